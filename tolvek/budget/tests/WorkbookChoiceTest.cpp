// A folder holding a hospital's workbook (".xls") and the one this program's forming made of it
// (".xlsx"): every reader (the report intake's invoice, the budget intake's invoice and register,
// the version line's check, the forming's copies) reads the one the rule chooses, the one the
// folder's tables were formed with or else the newer, and the act says which it read and what
// stood beside it; where neither can be told right, none is read and both are named.

#include "BudgetControlChecks.h"
#include "BudgetLoad.h"

#include "platform/dbf/DbfTable.h"
#include "platform/os/FolderHandle.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/WorkbookChoice.h"
#include "tolvek/intake/ActWriter.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/ReportFileChecks.h"
#include "tolvek/intake/ReportRows.h"
#include "tolvek/intake/tests/ActFile.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace zared;
using tolvek::Currency;

namespace {

// An invoice whose totals row (17) claims `sum` in the columns of both kinds of invoice (8 the
// compulsory insurance's, 9 the budget's), a register of one patient claiming `sum` with its
// version line, and a bed-profile workbook.
void writeSet(const QString& folder, const QString& invoice, const QString& reg, const QString& profiles, double sum)
{
    xlsx::Workbook inv;
    auto& s = inv.activeSheet();
    s.setText(17, 1, QStringLiteral("ВСЕГО"));
    s.setNumber(17, 3, 10);
    s.setNumber(17, 8, sum);
    s.setNumber(17, 9, sum);
    inv.saveAs(QDir(folder).filePath(invoice));
    xlsx::Workbook r;
    auto& t = r.activeSheet();
    t.setText(8, 2, QStringLiteral("5001"));
    t.setText(8, 3, QStringLiteral("Петров П.П."));
    t.setNumber(8, 14, sum);
    t.setText(9, 3, QStringLiteral("Итого:"));
    t.setNumber(9, 14, sum);
    t.setText(11, 2, QStringLiteral("Версия TOLVEK %1").arg(sum));
    r.saveAs(QDir(folder).filePath(reg));
    xlsx::Workbook p;
    p.activeSheet().setText(7, 1, QStringLiteral("ИТОГО"));
    p.saveAs(QDir(folder).filePath(profiles));
}

// The file's last change, `minutes` after a fixed moment.
void touch(const QString& path, int minutes)
{
    const qint64 base = QDateTime(QDate(2018, 4, 2), QTime(10, 0)).toSecsSinceEpoch();
    struct timespec times[2] = {{time_t(base + minutes * 60), 0}, {time_t(base + minutes * 60), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

QString when(int minutes)
{
    return QDateTime(QDate(2018, 4, 2), QTime(10, 0)).addSecs(minutes * 60).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

constexpr int kNone = -1000;    // the file is not there
constexpr int kLink = -2000;    // a link stands under the name

} // namespace

TEST(WorkbookChoice, TheWorkbookTheTablesWereFormedWithOrTheNewerIsReadAndTheActSaysWhatStoodBeside)
{
    const double kOwn = 100, kFormed = 200.5;
    const struct {
        const char* what;
        int own, formed, table; // minutes; kNone: not there
        double read;            // the sum of the set read; 0: none read
        QString note;           // the act's line of the choice (empty: none)
        QString refusal;        // why none is read
    } cases[] = {
        {"the hospital's alone", 10, kNone, 5, kOwn, {}, {}},
        {"the formed alone", kNone, 10, 5, kFormed, {}, {}},
        {"formed from the tables as they are, the hospital's older", 0, 10, 5, kFormed,
         QStringLiteral("Прочитан файл Sfakt1.xlsx (изменен %1), сформированный программой по таблицам отчета; лежащий рядом "
                        "файл sfakt1.xls (изменен %2) не читался.").arg(when(10), when(0)),
         {}},
        {"the archive: the tables copied, the formed and then the hospital's moved in", 2, 1, 0, kFormed,
         QStringLiteral("Прочитан файл Sfakt1.xlsx (изменен %1), сформированный программой по таблицам отчета; лежащий рядом "
                        "файл sfakt1.xls (изменен %2) не читался.").arg(when(1), when(2)),
         {}},
        {"a new report's tables and workbook beside a formed one of the last", 6, 0, 5, kOwn,
         QStringLiteral("Прочитан файл sfakt1.xls (изменен %1); лежащий рядом файл Sfakt1.xlsx (изменен %2), сформированный "
                        "раньше по другим таблицам отчета, не читался.").arg(when(6), when(0)),
         {}},
        {"tables changed after both", 0, 1, 5, 0, {},
         QStringLiteral("В папке отчета лежат файлы sfakt1.xls (изменен %1) и Sfakt1.xlsx (изменен %2) одного вида, и какой из "
                        "них относится к таблицам отчета, определить нельзя: не прочитан ни один. Оставьте в папке только тот, "
                        "что относится к отчету.").arg(when(0), when(1))},
        {"no tables, the formed newer", 0, 1, kNone, kFormed,
         QStringLiteral("Прочитан файл Sfakt1.xlsx (изменен %1), сформированный программой по таблицам отчета; лежащий рядом "
                        "файл sfakt1.xls (изменен %2) не читался.").arg(when(1), when(0)),
         {}},
        {"no tables, the hospital's newer", 1, 0, kNone, kOwn,
         QStringLiteral("Прочитан файл sfakt1.xls (изменен %1); лежащий рядом файл Sfakt1.xlsx (изменен %2), сформированный "
                        "раньше по другим таблицам отчета, не читался.").arg(when(1), when(0)),
         {}},
        {"no tables, both of one moment", 3, 3, kNone, 0, {},
         QStringLiteral("В папке отчета лежат файлы sfakt1.xls (изменен %1) и Sfakt1.xlsx (изменен %1) одного вида, и какой из "
                        "них относится к таблицам отчета, определить нельзя: не прочитан ни один. Оставьте в папке только тот, "
                        "что относится к отчету.").arg(when(3))},
        {"a link under the hospital's name beside the formed", kLink, 3, 0, kFormed, QStringLiteral("является ссылкой"), {}},
        {"a link under the hospital's name alone", kLink, kNone, 0, 0, {}, QStringLiteral("sfakt1.xls является ссылкой")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir top;
        const QString folder = top.file(QStringLiteral("report"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QDir dir(folder);
        const auto file = [&](const QString& name) { return dir.filePath(name); };
        if (c.table != kNone) {
            dbf::DbfTable::create(file(QStringLiteral("stacion.dbf")), {dbf::FieldDef::numeric(QStringLiteral("ID"), 10)});
            touch(file(QStringLiteral("stacion.dbf")), c.table);
        }
        const QStringList own = {QStringLiteral("sfakt1.xls"), QStringLiteral("sreestr1.xls"), QStringLiteral("profils1.xls")};
        const QStringList formed = {QStringLiteral("Sfakt1.xlsx"), QStringLiteral("Sreestr1.xlsx"), QStringLiteral("Profils1.xlsx")};
        if (c.own >= 0) {
            writeSet(folder, own[0], own[1], own[2], kOwn);
            for (const QString& n : own)
                touch(file(n), c.own);
        }
        if (c.formed >= 0) {
            writeSet(folder, formed[0], formed[1], formed[2], kFormed);
            for (const QString& n : formed)
                touch(file(n), c.formed);
        }
        if (c.own == kLink) {
            // Another hospital's workbooks, linked in under the names hospitals send them by.
            const QString outside = top.file(QStringLiteral("outside"));
            ASSERT_TRUE(QDir().mkpath(outside));
            writeSet(outside, own[0], own[1], own[2], 999);
            for (const QString& n : own)
                ASSERT_TRUE(QFile::link(QDir(outside).filePath(n), file(n)));
        }
        const QString readName = c.read == kOwn ? own[0] : c.read == kFormed ? formed[0] : QString();

        // The rule itself, through the folder's handle and by the folder's path.
        const tolvek::WorkbookChoice choice = tolvek::ChooseHospitalWorkbook(os::FolderHandle::open(folder), own[0]);
        EXPECT_EQ(choice.read, readName);
        if (c.note.startsWith(QStringLiteral("Прочитан")))
            EXPECT_EQ(choice.note, c.note);
        else
            EXPECT_TRUE(choice.note.contains(c.note)) << choice.note.toStdString();
        EXPECT_TRUE(c.refusal.isEmpty() ? choice.refusal.isEmpty() : choice.refusal.contains(c.refusal))
            << choice.refusal.toStdString();
        EXPECT_EQ(QFileInfo(tolvek::HospitalWorkbookPath(folder, own[0])).fileName(), readName);

        // The report intake: the invoice it stores and what its act says.
        {
            intake::ActWriter act;
            act.open(top.file(QStringLiteral("oms-act.txt")));
            intake::InvoiceReadings readings;
            intake::HalfDocumentsInput half;
            half.folder = folder;
            const bool stopped = intake::CheckHalfDocuments(act, half, readings);
            act.close();
            const QStringList lines = intake::testing::readActLines(top.file(QStringLiteral("oms-act.txt")));
            EXPECT_EQ(stopped, c.read == 0) << lines.join('\n').toStdString();
            if (c.read != 0)
                EXPECT_EQ(readings.InvoiceTotal, Currency::fromDouble(c.read)) << "the invoice the intake stores";
            if (!c.note.isEmpty())
                EXPECT_TRUE(lines.join('\n').contains(c.note)) << lines.join('\n').toStdString();
            if (!c.refusal.isEmpty())
                EXPECT_TRUE(lines.join('\n').contains(c.refusal)) << lines.join('\n').toStdString();
            // Each workbook's choice is said once, in the act that read it.
            if (c.note.startsWith(QStringLiteral("Прочитан")))
                EXPECT_EQ(lines.filter(QStringLiteral("Прочитан файл ")).size(), 3)
                    << lines.join('\n').toStdString();
        }

        // The budget intake: its invoice, its register and the version line the comparison asks for.
        {
            intake::ActWriter act;
            act.open(top.file(QStringLiteral("budget-act.txt")));
            intake::LocalReportFolder reportFolder(folder);
            const budget::InvoiceTotals invoice = budget::CheckBudgetWorkbooks(reportFolder, act, 1);
            act.close();
            const QString told = intake::testing::readActLines(top.file(QStringLiteral("budget-act.txt"))).join('\n');
            EXPECT_EQ(invoice.stop, c.read == 0) << told.toStdString();
            if (c.read != 0) {
                EXPECT_EQ(invoice.sum, Currency::fromDouble(c.read)) << "the budget intake's invoice";
                const QString reg = budget::BudgetWorkbook(reportFolder, QStringLiteral("sreestr1"));
                const budget::BudgetRegister r = budget::BudgetRegister::read(reportFolder.filePath(reg));
                ASSERT_EQ(r.lines().size(), 1);
                EXPECT_EQ(r.amount(r.lines().first()), Currency::fromDouble(c.read)) << "the budget intake's register";
                EXPECT_EQ(intake::FindRegisterVersionLine(reportFolder, reg), QStringLiteral("Версия TOLVEK %1").arg(c.read));
            }
            if (!c.note.isEmpty())
                EXPECT_TRUE(told.contains(c.note)) << told.toStdString();
            if (!c.refusal.isEmpty())
                EXPECT_TRUE(told.contains(c.refusal)) << told.toStdString();
        }
    }
}
