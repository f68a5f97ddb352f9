// The budget run on the real schema: a generated budget report taken in and formed, its early
// ends, failures that leave nothing behind, the load's conversions, and the intake window
// reaching the budget engine.

#include "tolvek/intake/tests/LoadFixture.h"
#include "tolvek/intake/tests/SpoiledDbf.h"
#include "AcceptBudgetReport.h"
#include "BudgetIntakeService.h"
#include "BudgetLoad.h"
#include "BudgetPreLoadChecks.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dbf/HospitalTables.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/os/KillPoint.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/ExcelRoutines.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/core/TfmUnCorr.h"
#include "tolvek/intake/CostReconciliation.h"
#include "tolvek/intake/LocalChecks.h"
#include "tolvek/intake/RegisterCaseSums.h"
#include "tolvek/intake/tests/ActFile.h"
#include "tolvek/intake/tests/FolderTree.h"
#include "tolvek/intake/tests/KilledRun.h"
#include "tolvek/intake/tests/RecordingProgress.h"
#include "tolvek/intake/tests/TolvekWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QTest>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::budget;

namespace {

reportgen::GeneratorOptions budgetOptions()
{
    reportgen::GeneratorOptions o;
    o.oplat = 2;
    o.cases = 8;
    o.tipStac = 1;
    o.lpuId = 1;
    o.month = QDate(2018, 3, 1);
    o.leaveEvery = 3;
    o.kodMes = 3111001; // a round-the-clock standard of the district level for adults (4th digit 1)
    return o;
}

// Spoils a report folder: every stay of mtl.dbf gets the payment kind `oplat`.
std::function<void(const QString&)> oplatOfEveryStay(int oplat)
{
    return [oplat](const QString& f) {
        dbf::OpenOptions rw;
        rw.mode = dbf::OpenMode::ReadWrite;
        dbf::DbfTable t = dbf::DbfTable::open(QDir(f).filePath(QStringLiteral("mtl.dbf")), rw);
        for (int i = 0; i < t.recordCount(); ++i)
            t.update(i, {{"OPLAT", oplat}});
    };
}

intake::SqlRow one(db::Connection& c, const QString& sql, const QVariantMap& params = {})
{
    const QList<intake::SqlRow> rows = intake::DatabaseSource(c).select(sql, params);
    return rows.isEmpty() ? intake::SqlRow{} : rows.first();
}

QList<intake::SqlRow> rowsOf(db::Connection& c, const QString& sql, const QVariantMap& params = {})
{
    return intake::DatabaseSource(c).select(sql, params);
}

int count(db::Connection& c, const QString& sql, const QVariantMap& params = {})
{
    return c.scalar(sql, params).toInt();
}

using intake::testing::recordsOf;
using intake::testing::spoil;

// The round-the-clock budget cases of March 2018 of a folder, loaded under a new report row.
struct BudgetFolderLoad {
    int repn = 0;
    qsizetype selected = 0;
    int loaded = 0;
};

BudgetFolderLoad loadBudgetFolder(const QString& path, intake::SqlSource& db)
{
    intake::LocalReportFolder folder(path);
    BudgetLoadInput in;
    in.tipStac = 1;
    in.lpuId = 1;
    in.periodBeg = QDate(2018, 3, 1);
    in.periodEnd = QDate(2018, 3, 31);
    in.now = QDateTime(QDate(2018, 4, 5), QTime(9, 0));
    const QList<intake::SqlRow> cases = SelectBudgetCases(folder, 1, in.periodBeg, in.periodEnd);
    BudgetFolderLoad r;
    r.selected = cases.size();
    r.repn = InsertBudgetReport(db, in);
    r.loaded = LoadBudgetCases(folder, db, r.repn, cases, in).cases;
    return r;
}

struct Counts {
    int reports = 0, cases = 0, stages = 0, leave = 0, operations = 0;
    bool operator==(const Counts&) const = default;
};

} // namespace

class BudgetRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        db::Connection& c = db_->connection();
        c.execute(QStringLiteral("alter sequence GEN_REPN restart with 1000"));
        c.execute(QStringLiteral("alter sequence GEN_ID_ILL restart with 100000"));
        c.execute(QStringLiteral("alter sequence GEN_MTL_ID restart with 100000"));
        reportgen::FillSampleReferences(c, budgetOptions());
    }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override
    {
        guard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        state = tolvek::TolvekRunState{};
        state.CurLpuId = 1;
        state.PeriodBeg = QDate(2018, 3, 1);
        state.PeriodEnd = QDate(2018, 3, 31);
    }

    static Counts counts()
    {
        const auto c = db_->connect();
        return {count(*c, "select count(*) from reports"), count(*c, "select count(*) from stacion"),
                count(*c, "select count(*) from mtl"), count(*c, "select count(*) from otpusk"),
                count(*c, "select count(*) from operat")};
    }

    BudgetOutcome run(const QString& folder, int rgps, std::function<void(const char*)> fault = {},
                      QVariant urov = QStringLiteral("Р"))
    {
        shown.clear();
        shownTakenIn.clear();
        BudgetSelection s;
        s.Rgps = rgps;
        s.TipStac = 1;
        s.IntakeDateText = QStringLiteral("05.04.2018");
        s.ReportFolder = folder;
        s.LpuFullName = QStringLiteral("Областная клиническая больница");
        s.LpuUrov = urov;
        s.DatabaseName = QStringLiteral("report.fdb");
        s.FundPhone = fundPhone;
        s.FundContactDative = fundContact;
        BudgetEnvironment env;
        env.reportDb = &db_->connection();
        env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
        env.showAct = [this](const QString& p, bool takenIn) {
            shown << p;
            shownTakenIn << takenIn;
            if (whileShown)
                whileShown();
        };
        env.beep = [] {};
        env.progress = &progress;
        env.computerName = QStringLiteral("ws-12");
        env.runUser = QStringLiteral("ivanov");
        env.faultPoint = std::move(fault);
        BudgetRun r(state, s, std::move(env));
        const BudgetOutcome o = r.AcceptBudgetReport();
        act = intake::testing::readActLines(state.ActFileName);
        return o;
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    tolvek::TolvekRunState state;
    dialogs::ScriptedDialogs script;
    intake::testing::RecordingProgress progress;
    QStringList shown;
    QList<bool> shownTakenIn; // what each showing of the act said of the report
    std::function<void()> whileShown; // what another program does while the act is on the screen
    QStringList act;
    zared::testing::TempDir dir;
    QString fundPhone = QStringLiteral("(8442) 12-34-56");
    QString fundContact = QStringLiteral("Петровой Н.И.");

private:
    std::unique_ptr<dialogs::ScopedDialogs> guard_;
};

std::unique_ptr<zared::testing::TestDatabase> BudgetRunTest::db_;

TEST_F(BudgetRunTest, TakingInLoadsPricesAndShowsTheAct)
{
    const reportgen::GeneratedReport g = reportgen::GenerateReport(dir.path(), budgetOptions());
    const Counts before = counts();

    ASSERT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();

    db::Connection& c = db_->connection();
    const int repn = state.CurRepN;
    ASSERT_GT(repn, 0);
    const auto r = one(c, QStringLiteral("select * from reports where repn = :r"), {{"r", repn}});
    EXPECT_EQ(r.value("OPLAT").toInt(), 2);
    EXPECT_EQ(r.value("INOGOR").toString(), QStringLiteral("0"));
    EXPECT_EQ(r.value("TIP_STAC").toInt(), 1);
    EXPECT_EQ(r.value("LPU").toInt(), 1);
    EXPECT_EQ(r.value("DATE_BEG").toDate(), QDate(2018, 3, 1));
    EXPECT_EQ(r.value("DATE_END").toDate(), QDate(2018, 3, 31));
    EXPECT_EQ(r.value("DATE_PR").toDateTime(), QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)));
    EXPECT_EQ(r.value("WHO_PRIN").toString(), QStringLiteral("WS-12"));
    EXPECT_DOUBLE_EQ(r.value("SUM_SF").toDouble(), (g.invoiceLocal + g.invoiceInog).toDouble() == 0
                                                       ? 0
                                                       : g.invoiceLocal.toDouble());
    EXPECT_EQ(r.value("FILE_OSH").toString(), state.ActFileName);
    EXPECT_EQ(QFileInfo(state.ActFileName).fileName(), QStringLiteral("КрБ0504_0907.txt"));

    // Every case of the period, local and out-of-territory, in the one report.
    const Counts after = counts();
    EXPECT_EQ(after.reports - before.reports, 1);
    EXPECT_EQ(after.cases - before.cases, g.cases.size());
    EXPECT_EQ(after.stages - before.stages, g.stagesLocal + g.stagesInog);
    EXPECT_GT(after.leave - before.leave, 0);

    // Standard of 10 days at 9000.00: 900.00 a day inside the norm, 540.00 beyond it (the
    // generated stays are at most 12 days, within the limit of 15).
    int leaveStages = 0;
    for (const auto& m : rowsOf(c, QStringLiteral("select m.*, (select count(*) from otpusk o where o.id_ill = m.id_ill "
                                                 "and o.nom_mtl = m.nom_mtl) as LEAVE from mtl m where m.repn = :r"),
                                  {{"r", repn}})) {
        SCOPED_TRACE(m.value("ID").toInt());
        EXPECT_EQ(m.value("KD").toInt(), m.value("KDOMS").toInt() + m.value("KDNOT").toInt());
        EXPECT_EQ(m.value("KDNOT").toInt(), 0);
        EXPECT_EQ(m.value("KDMES").toInt(), std::min(m.value("KDOMS").toInt(), 10));
        EXPECT_EQ(m.value("KDSVMES").toInt(), m.value("KDOMS").toInt() - m.value("KDMES").toInt());
        EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(),
                         900.0 * m.value("KDMES").toInt() + 540.0 * m.value("KDSVMES").toInt());
        EXPECT_EQ(m.value("PR_OMS").toInt(), m.value("PROFILE").toInt() / 10);
        leaveStages += m.value("LEAVE").toInt() > 0;
    }
    EXPECT_GT(leaveStages, 0) << "the leave rows are loaded (their reduced rate is for profiles 35..38 only)";
    EXPECT_DOUBLE_EQ(r.value("SUM_DBF").toDouble(),
                     c.scalar(QStringLiteral("select sum(ocncost) from mtl where repn = :r"), {{"r", repn}}).toDouble());
    // The case sums, and MTLCNT naming the last stage.
    EXPECT_EQ(count(c, "select count(*) from stacion s where s.repn = :r and (s.mtlcnt is distinct from "
                       "(select max(nom_mtl) from mtl m where m.id_ill = s.id_ill) or s.ocncostmtl is distinct from "
                       "(select sum(ocncost) from mtl m where m.id_ill = s.id_ill) or s.kdmtl is distinct from "
                       "(select sum(kd) from mtl m where m.id_ill = s.id_ill))",
                    {{"r", repn}}),
              0);

    ASSERT_EQ(shown, QStringList{state.ActFileName});
    ASSERT_GE(act.size(), 10);
    EXPECT_EQ(act.mid(0, 10),
              (QStringList{"Акт первичного технологического контроля", "", "ЛПУ: Областная клиническая больница.",
                           "Вид оплаты: бюджет", "Отчет за период с 01.03.2018 по 31.03.2018.",
                           "Тип стационара: круглосуточный.", "Дата приема: 05.04.2018. Время приема: 09:07:30", "",
                           "База данных: report.fdb", ""}));
    EXPECT_EQ(act.last(), QStringLiteral("Подпись экономиста:"));
    // The generated report is clean: the three lists find nothing and no case leaves.
    EXPECT_TRUE(act.contains(QStringLiteral("Ошибки, по которым прием реестра пролеченных больных не возможен не обнаружены.")));
    EXPECT_TRUE(act.contains(QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных не обнаружены.")));
    EXPECT_TRUE(act.contains(QStringLiteral("Всего по некорректным данным : 0")));
    EXPECT_TRUE(progress.calls.contains(QStringLiteral("phase Проверка допустимых ошибок...")));
    // The hospital claims its own amounts: the difference is told, with the version advice.
    const QString diff = QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме: ");
    const int diffAt = int(std::find_if(act.begin(), act.end(), [&](const QString& l) { return l.startsWith(diff); }) - act.begin());
    ASSERT_LT(diffAt, act.size());
    EXPECT_EQ(act.at(diffAt), diff + intake::ShortestDecimal(intake::RoundHalfUp(
                                         tolvek::Currency::fromDouble(r.value("SUM_SF").toDouble())
                                         - tolvek::Currency::fromDouble(r.value("SUM_DBF").toDouble()))));
    EXPECT_TRUE(act.at(diffAt + 1).startsWith(QStringLiteral("Необходимо установить последнюю версию программы")));
    EXPECT_TRUE(progress.calls.contains(QStringLiteral("phase Загрузка данных...")));
    EXPECT_TRUE(progress.calls.contains(QStringLiteral("phase Расчет стоимости лечения...")));
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("Бюджет"))));

    // A second run of the same minute keeps the first act.
    const QString first = state.ActFileName;
    ASSERT_EQ(run(dir.path(), 0), BudgetOutcome::Finished);
    EXPECT_NE(state.ActFileName, first);
    EXPECT_TRUE(QFileInfo::exists(first));
}

// A report whose claims the fund's pricing computes, with no plan to compare the month with:
// the act finds nothing, and its title says so. Regression: the line that the plan table cannot
// be formed ("... невозможно.") made the viewer call such an act one that found incorrect records.
TEST_F(BudgetRunTest, ACleanActIsTitledClean)
{
    reportgen::GeneratorOptions o = budgetOptions();
    o.registerVersion = QStringLiteral("Версия TOLVEK 5.1");
    o.claimed = reportgen::PriceAsTheFund(o);
    reportgen::GenerateReport(dir.path(), o);

    ASSERT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();

    const std::string all = act.join('\n').toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме: 0"))) << all;
    EXPECT_TRUE(act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись."))) << all;
    EXPECT_TRUE(act.contains(QStringLiteral("В связи с этим формирование таблицы невозможно."))) << all;
    EXPECT_EQ(act.filter(QStringLiteral("|    Показатели    |")).size(), 0) << "no frame of a table without figures";
    ASSERT_EQ(shownTakenIn, QList<bool>{true});
    EXPECT_EQ(tolvek::ActViewerTitle(act, shownTakenIn.first()), QStringLiteral("Некорректные записи не обнаружены")) << all;
}

// A big hospital's register runs past row 9,999, its version line after its last row. The
// line is found wherever it stands: the act is the one of the same report with a short
// register, the hospital's and the fund's sums compared patient by patient, and no advice to
// install another version.
TEST_F(BudgetRunTest, ARegisterLongerThan9999RowsIsComparedAsAShortOne)
{
    reportgen::GeneratorOptions o = budgetOptions();
    o.cases = 40;
    o.registerBirthDates = true;
    state.VersionLine = o.registerVersion;
    state.VersionTag = QStringLiteral("Tolvek v.5.1");
    QStringList acts[2];
    for (const bool longRegister : {false, true}) {
        SCOPED_TRACE(longRegister);
        zared::testing::TempDir folder;
        reportgen::GenerateReport(folder.path(), o);
        const QString reg = folder.file(QStringLiteral("sreestr1.xls"));
        if (longRegister) {
            // Rows of notes between the register's total and its version line.
            const auto book = xlsx::Workbook::open(reg);
            xlsx::Worksheet& sheet = book->activeSheet();
            const int versionRow = sheet.lastRow();
            ASSERT_TRUE(sheet.text(versionRow, 2).contains(QStringLiteral("Версия")));
            sheet.insertRows(versionRow, 10000);
            for (int r = versionRow; r < versionRow + 10000; r += 100)
                sheet.setText(r, 3, QStringLiteral("примечание"));
            book->saveAs(reg);
            ASSERT_GT(xlsx::Workbook::open(reg)->activeSheet().lastRow(), 10000);
        }
        ASSERT_EQ(run(folder.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
        acts[longRegister ? 1 : 0] = act;
    }
    const QString joined = acts[1].join(u'\n');
    EXPECT_FALSE(joined.contains(QStringLiteral("Необходимо установить последнюю версию"))) << joined.toStdString();
    const qsizetype listed = acts[1].indexOf(QStringLiteral("Получены следующие результаты:"));
    ASSERT_GE(listed, 0) << joined.toStdString();
    // Every patient is listed: the hospital claims more than the fund computes.
    int rows = 0;
    for (qsizetype i = listed + 4; i < acts[1].size() && !acts[1].at(i).startsWith(u'-'); ++i)
        ++rows;
    EXPECT_EQ(rows, o.cases) << joined.toStdString();
    // Both acts are the same but for the lines that name the run's own report and folder.
    ASSERT_EQ(acts[0].size(), acts[1].size());
    for (qsizetype i = 0; i < acts[0].size(); ++i)
        if (acts[0].at(i) != acts[1].at(i))
            EXPECT_TRUE(acts[0].at(i).contains(QStringLiteral("Отчет №")) || acts[0].at(i).contains(QStringLiteral("Папка")))
                << acts[0].at(i).toStdString() << "\n" << acts[1].at(i).toStdString();
}

TEST_F(BudgetRunTest, FormingArchivesTheFolderAndLeavesTheInvoiceSumEmpty)
{
    reportgen::GenerateReport(dir.path(), budgetOptions());
    ASSERT_EQ(run(dir.path(), 1), BudgetOutcome::Finished) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    db::Connection& c = db_->connection();
    const auto r = one(c, QStringLiteral("select * from reports where repn = :r"), {{"r", state.CurRepN}});
    EXPECT_TRUE(r.value("SUM_SF").isNull());
    EXPECT_GT(r.value("SUM_DBF").toDouble(), 0);
    const QString archive = QDir(dir.path()).filePath(QStringLiteral("Бюджет"));
    EXPECT_EQ(QFileInfo(state.ActFileName).path(), archive);
    EXPECT_EQ(r.value("FILE_OSH").toString(), state.ActFileName);
    EXPECT_TRUE(QFileInfo::exists(QDir(archive).filePath(QStringLiteral("stacion.dbf"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(archive).filePath(QStringLiteral("otpusk.dbf"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(archive).filePath(QStringLiteral("sfakt1.xls"))));
    EXPECT_FALSE(act.contains(QStringLiteral("Подпись экономиста:")));
    EXPECT_EQ(shown.size(), 1);
}

// Regression: the budget forming archived the hospital's tables as they were at its end, while
// only its load had checked that they were still the tables it read: a patient renamed by another
// program while the act stood on the screen went into "Бюджет" never checked or loaded. The forming
// now stops, naming the table, before the archive holds it, and keeps nothing it stored.
TEST_F(BudgetRunTest, FormingStopsWhenATableChangedAfterTheLoadAndKeepsNothing)
{
    reportgen::GenerateReport(dir.path(), budgetOptions());
    const QString stacion = dbf::resolveFile(dir.path(), QStringLiteral("stacion.dbf"));
    whileShown = [&] {
        intake::testing::rewriteTable(stacion, [](QList<dbf::FieldDef>&, QList<dbf::FieldValues>& records) {
            for (auto& [field, value] : records.first())
                if (field.compare(QLatin1String("FAMILY"), Qt::CaseInsensitive) == 0)
                    value = QStringLiteral("Подменов");
        });
    };
    const Counts before = counts();

    EXPECT_EQ(run(dir.path(), 1), BudgetOutcome::Stopped);
    whileShown = {};

    const QString stop = QStringLiteral("Дальнейший формирование/прием отчета не возможен, в связи с тем, что после "
                                        "проверки отчета другой программой изменены файлы: ")
        + QFileInfo(stacion).fileName() + QLatin1Char('.');
    EXPECT_EQ(script.texts(dialogs::DialogKind::Error), QStringList{stop + QLatin1Char('\n') + tolvek::kFormingNotEndedRemoved});
    EXPECT_EQ(act.mid(act.size() - 2), (QStringList{stop, tolvek::kFormingNotEndedRemoved}));
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("Бюджет/stacion.dbf"))));
    EXPECT_EQ(counts().reports, before.reports);
}

TEST_F(BudgetRunTest, EarlyEnds)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> spoil;
        std::optional<dialogs::Answer> answer;
        BudgetOutcome outcome;
        QStringList actLines;   // lines the act must hold
        bool shown;
        int reports;            // report rows written
    };
    const auto remove = [](const char* name) {
        return [name](const QString& f) { QFile::remove(QDir(f).filePath(QLatin1String(name))); };
    };
    const auto invoiceRow17 = [](QVariant label, QVariant days, QVariant sum) {
        return [=](const QString& f) {
            xlsx::Workbook b;
            if (!label.isNull())
                b.activeSheet().setText(17, 1, label.toString());
            if (!days.isNull())
                b.activeSheet().setText(17, 3, days.toString());
            if (!sum.isNull())
                b.activeSheet().setText(17, 9, sum.toString());
            b.saveAs(QDir(f).filePath(QStringLiteral("sfakt1.xls")));
        };
    };
    const QString stopLine = QStringLiteral(
        "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы.");
    const QString malformed = QStringLiteral("Неверный формат файла счет-фактуры! Дальнейший прием невозможен.");
    const QString noPatient = QStringLiteral("В базе не найден ни один больной, относящийся к выбранному периоду.");
    const Case cases[] = {
        {"missing invoice", remove("sfakt1.xls"), {}, BudgetOutcome::Stopped,
         {"Отсутствует файл sfakt1.xls или sfakt1.xlsx", stopLine, QString(65, '='), "Подпись экономиста:"}, true, 0},
        {"missing register", remove("sreestr1.xls"), {}, BudgetOutcome::Stopped,
         {"Отсутствует файл sreestr1.xls или sreestr1.xlsx", stopLine}, true, 0},
        {"row 17 without its totals word", invoiceRow17("Итого", "20", "1000"), {}, BudgetOutcome::Stopped,
         {malformed}, true, 0},
        {"row 17 without the sum", invoiceRow17("  всего к оплате ", "20", QVariant()), {}, BudgetOutcome::Stopped,
         {malformed}, true, 0},
        {"row 17 sum that is no number", invoiceRow17("ВСЕГО", "20", "тысяча"), {}, BudgetOutcome::Stopped,
         {"Строка 17 файла sfakt1.xls: в графе 9 не число \"тысяча\".", malformed}, true, 0},
        {"unreadable invoice", [](const QString& f) {
             QFile w(QDir(f).filePath(QStringLiteral("sfakt1.xls")));
             if (w.open(QIODevice::WriteOnly | QIODevice::Truncate))
                 w.write("no workbook");
         }, {}, BudgetOutcome::Stopped, {malformed}, true, 0},
        {"missing profile workbook goes on", remove("profils1.xls"), {}, BudgetOutcome::Finished,
         {"Отсутствует файл profils1.xls или profils1.xlsx"}, true, 1},
        {"no budget stay, \"Нет\"", oplatOfEveryStay(1), dialogs::Answer::No, BudgetOutcome::Finished,
         {noPatient, "Отчет не принят: в базу не принят ни один случай.", "Подпись экономиста:"}, true, 0},
        {"no budget stay, \"Да\"", oplatOfEveryStay(1), dialogs::Answer::Yes, BudgetOutcome::LoadedOnly, {noPatient}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zared::testing::TempDir folder;
        reportgen::GenerateReport(folder.path(), budgetOptions());
        c.spoil(folder.path());
        script.clear();
        if (c.answer)
            script.answer(*c.answer);
        const Counts before = counts();
        EXPECT_EQ(run(folder.path(), 0), c.outcome) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        for (const QString& line : c.actLines)
            EXPECT_TRUE(act.contains(line)) << line.toStdString() << "\n" << act.join('\n').toStdString();
        EXPECT_EQ(!shown.isEmpty(), c.shown);
        EXPECT_EQ(counts().reports - before.reports, c.reports);
        EXPECT_EQ(script.pendingAnswers(), 0);
    }
    // "Да" loaded the cases with their bed days, said so, and left no stage unpriced by days.
    EXPECT_TRUE(script.texts(dialogs::DialogKind::Information).contains(QStringLiteral("Все записи были успешно загружены.")));
    EXPECT_EQ(count(db_->connection(), "select count(*) from mtl where repn = :r and kd is null", {{"r", state.CurRepN}}), 0);
    EXPECT_GT(count(db_->connection(), "select count(*) from stacion where repn = :r and kdmtl > 0", {{"r", state.CurRepN}}), 0);
}

// Regression: a budget report whose every case the checks refused was kept as a report of no
// case; one the user would not load without budget stays ended "Суммы ... сошлись" over two zeros.
// Neither keeps anything, and the act says the report was not accepted in place of the verdicts.
TEST_F(BudgetRunTest, ARunThatKeepsNoCaseSaysTheReportWasNotAccepted)
{
    reportgen::GenerateReport(dir.path(), budgetOptions());
    const QString stacion = dir.file(QStringLiteral("stacion.dbf"));
    const int records = dbf::DbfTable::open(stacion).recordCount();
    for (int r = 0; r < records; ++r)
        spoil(stacion, r, QStringLiteral("RAION"), QByteArray());
    const Counts before = counts();
    ASSERT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    const std::string text = act.join('\n').toStdString();
    EXPECT_EQ(counts(), before) << text;
    EXPECT_TRUE(act.contains(QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных не возможен:")))
        << text;
    EXPECT_TRUE(act.contains(QStringLiteral("Отчет не принят: в базу не принят ни один случай."))) << text;
    for (const QString& line : act)
        EXPECT_FALSE(line.contains(QStringLiteral("сошлись")) || line.contains(QStringLiteral("сошлось"))) << text;
    EXPECT_EQ(act.last(), QStringLiteral("Подпись экономиста:"));
    EXPECT_EQ(state.CurRepN, 0);
}

TEST_F(BudgetRunTest, NoPatientOfThePeriodStopsWithItsMessage)
{
    reportgen::GeneratorOptions o = budgetOptions();
    o.month = QDate(2018, 5, 1);
    reportgen::GenerateReport(dir.path(), o);
    EXPECT_EQ(run(dir.path(), 0), BudgetOutcome::Stopped);
    EXPECT_TRUE(act.contains(QStringLiteral("В базе не найден ни один больной, относящийся к выбранному периоду.")));
    EXPECT_EQ(script.texts(dialogs::DialogKind::Question),
              QStringList{QStringLiteral("Не найден ни одной больной относящийся к выбранному периоду")});
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(BudgetRunTest, AFailureInTheLoadOrTheCostLeavesNothingAndTheNextRunWorks)
{
    for (const char* point : {"load", "checks", "cost", "end"}) {
        SCOPED_TRACE(point);
        zared::testing::TempDir folder;
        reportgen::GenerateReport(folder.path(), budgetOptions());
        script.clear();
        const Counts before = counts();
        const std::string where = point;
        EXPECT_EQ(run(folder.path(), 0,
                      [&](const char* p) {
                          if (where == p)
                              throw std::runtime_error("сбой диска");
                      }),
                  BudgetOutcome::Aborted);
        EXPECT_EQ(counts(), before);
        EXPECT_TRUE(act.contains(QStringLiteral("Работа с отчетом прервана из-за ошибки: сбой диска")));
        EXPECT_TRUE(act.contains(QStringLiteral("Данные отчета в базу не записаны, отчет не принят.")));
        EXPECT_EQ(shown.size(), 1);
        EXPECT_EQ(script.texts(dialogs::DialogKind::Error), QStringList{QStringLiteral("сбой диска")});
        EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral(".tolvek-intake.lock"))));

        EXPECT_EQ(run(folder.path(), 0), BudgetOutcome::Finished);
        EXPECT_EQ(counts().reports, before.reports + 1);
    }
}

// A hospital no longer in the book (another workplace deleted it) gets no report: the run is
// refused by name before anything is stored, in both modes, and its act says why.
TEST_F(BudgetRunTest, AHospitalNotInTheBookIsRefusedByNameBeforeAnythingIsStored)
{
    for (const int rgps : {0, 1}) {
        SCOPED_TRACE(rgps);
        zared::testing::TempDir folder;
        reportgen::GenerateReport(folder.path(), budgetOptions());
        script.clear();
        const Counts before = counts();
        state.CurLpuId = 9999;
        EXPECT_EQ(run(folder.path(), rgps), BudgetOutcome::Aborted);
        const QString refusal = QStringLiteral("ЛПУ 9999 нет в справочнике ЛПУ (оно удалено): отчет этого ЛПУ не может быть записан.");
        EXPECT_EQ(script.texts(dialogs::DialogKind::Error), QStringList{refusal});
        EXPECT_TRUE(act.contains(QStringLiteral("Работа с отчетом прервана из-за ошибки: ") + refusal)) << act.join('\n').toStdString();
        EXPECT_EQ(counts(), before);
    }
}

TEST_F(BudgetRunTest, AHospitalWithoutABudgetPriceColumnIsToldAndCostsNothing)
{
    reportgen::GenerateReport(dir.path(), budgetOptions());
    ASSERT_EQ(run(dir.path(), 0, {}, QStringLiteral("Z")), BudgetOutcome::Finished);
    EXPECT_TRUE(act.contains(QStringLiteral("Для ЛПУ с уровнем \"Z\" и группой \"\" нет бюджетного тарифа МЭС: стоимость "
                                            "лечения не рассчитана, отчет не может быть принят.")));
    EXPECT_EQ(db_->connection().scalar(QStringLiteral("select sum_dbf from reports where repn = :r"), {{"r", state.CurRepN}})
                  .toDouble(),
              0.0);
}

// The same stage taken in by the compulsory intake and by the budget intake: its first
// accompanying diagnosis given, the second blank, the third blanks only. Both store the empty
// ones alike, as no diagnosis.
TEST_F(BudgetRunTest, BothIntakesStoreAnEmptyAccompanyingDiagnosisAlike)
{
    using namespace zared::intake::testing;
    dbf::FieldValues stage = validMtl(1);
    setField(stage, "ACCOMP1", "e11");
    setField(stage, "ACCOMP2", "");
    setField(stage, "ACCOMP3", "   ");
    FolderTables oms;
    oms.stacion = {validStacion(1)};
    oms.mtl = {stage};
    FolderTables budget = oms;
    setField(budget.stacion.first(), "NUM_KARTA", 1);
    setField(budget.mtl.first(), "OPLAT", 2);
    zared::testing::TempDir omsDir, budgetDir;
    writeFolder(omsDir.path(), oms);
    writeFolder(budgetDir.path(), budget);

    db::Connection& c = db_->connection();
    db::Transaction t(c);
    intake::DatabaseSource db(c);
    ASSERT_EQ(loadFolder(omsDir.path(), db, loadInput(0)).cases, 1);
    const int omsRepn = c.scalar(QStringLiteral("select max(repn) from reports")).toInt();
    const BudgetFolderLoad budgetLoad = loadBudgetFolder(budgetDir.path(), db);
    ASSERT_EQ(budgetLoad.loaded, 1);
    const int budgetRepn = budgetLoad.repn;

    for (const int repn : {omsRepn, budgetRepn}) {
        SCOPED_TRACE(repn);
        const auto m = one(c, QStringLiteral("select accomp1, accomp2, accomp3 from mtl where repn = :r"), {{"r", repn}});
        EXPECT_EQ(m.value("ACCOMP1").toString(), QStringLiteral("E11"));
        EXPECT_TRUE(m.value("ACCOMP2").isNull()) << m.value("ACCOMP2").toString().toStdString();
        EXPECT_TRUE(m.value("ACCOMP3").isNull()) << m.value("ACCOMP3").toString().toStdString();
    }
    t.rollback();
}

TEST_F(BudgetRunTest, LoadConvertsTheHospitalsFields)
{
    using namespace zared::hospital;
    const QString f = dir.path();
    const auto table = [&](const HospitalTable& t, const QList<dbf::FieldValues>& rows, QStringList drop = {}) {
        QList<dbf::FieldDef> fields = t.dbfStructure();
        fields.erase(std::remove_if(fields.begin(), fields.end(), [&](const dbf::FieldDef& d) { return drop.contains(d.name); }),
                     fields.end());
        dbf::DbfTable tb = dbf::DbfTable::create(QDir(f).filePath(t.fileName), fields);
        for (const auto& r : rows)
            tb.append(r);
    };
    const auto patient = [](int id, QString seria, QString number, QString polis, QString diag, int ishod) {
        return dbf::FieldValues{{"ID", id}, {"TIP_STAC", 1}, {"FAMILY", "иванов"}, {"NAME", "Иван"}, {"FATHER", ""},
                                {"POL", 1}, {"DR", QDate(1970, 3, 3)}, {"OBL", 1}, {"NOMIB", 100 + id},
                                {"SOCIUM", "01"}, {"IN_STAC", QDate(2018, 3, 3)}, {"OUT_STAC", QDate(2018, 3, 5)},
                                {"DZ", QDate(2018, 3, 5)}, {"RES_LECEN", 1}, {"ISHOD_LECE", ishod}, {"POL_OBL", "3400"},
                                {"NUM_KARTA", 1}, {"SERIA", seria}, {"NUMBER", number}, {"POLIS", polis},
                                {"STAC_DIAG", diag}};
    };
    table(stacionTable(), {patient(1, "iv", "123456", "1775", "k35.", 8), patient(2, "", "", "2778", "K35.1", 1),
                           patient(3, " ab ", "1", "", "A09", 1)},
          {"DATE_N", "DATE_E", "CONSENT", "VOV"});
    table(mtlTable(), {{{"ID", 1}, {"NOM_MTL", 1}, {"OPLAT", 2}, {"PROFILE", 11}, {"KOD_MES", 4012345},
                        {"START", QDate(2018, 3, 3)}, {"END", QDate(2018, 3, 4)}, {"REANIM", 7}},
                       {{"ID", 1}, {"NOM_MTL", 2}, {"OPLAT", 2}, {"PROFILE", 21}, {"KOD_MES", 0},
                        {"START", QDate(2018, 3, 4)}, {"END", QDate(2018, 3, 5)}},
                       {{"ID", 2}, {"NOM_MTL", 1}, {"OPLAT", 2}, {"PROFILE", 11}, {"START", QDate(2018, 3, 3)},
                        {"END", QDate(2018, 3, 5)}}});
    table(operatTable(), {});
    table(otpuskTable(), {{{"ID", 2}, {"NOM_MTL", 1}, {"NACH", QDate(2018, 3, 4)}, {"KON", QDate(2018, 3, 5)}}});

    intake::DatabaseSource db(db_->connection());
    db::Transaction t(db_->connection());
    const BudgetFolderLoad load = loadBudgetFolder(f, db);
    ASSERT_EQ(load.selected, 3);
    ASSERT_EQ(load.loaded, 3);
    const int repn = load.repn;

    db::Connection& c = db_->connection();
    const auto stac = [&](int nomib) {
        return one(c, QStringLiteral("select * from stacion where repn = :r and nomib = :n"),
                           {{"r", repn}, {"n", QString::number(nomib)}});
    };
    struct Row {
        int nomib;
        const char* seria;
        const char* number;
        const char* polis;
        const char* diag;
        int kdf;
        int mtlcnt;
    } rows[] = {
        {101, "       IV", "          123456", "0", "K35", 3, 2},       // outcome 8: 2 nights + 1
        {102, "         ", "                ", "2778", "K35.1", 2, 1},
        {103, "       AB", "               1", "0", "A09", 2, 0},        // the placeholder stage
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nomib);
        const auto s = stac(r.nomib);
        EXPECT_EQ(s.value("SERIA").toString(), QLatin1String(r.seria));
        EXPECT_EQ(s.value("NUMBER").toString(), QLatin1String(r.number));
        EXPECT_EQ(s.value("POLIS").toString().trimmed(), QLatin1String(r.polis));
        EXPECT_EQ(s.value("STAC_DIAGS").toString(), QLatin1String(r.diag));
        EXPECT_EQ(s.value("KDF").toInt(), r.kdf);
        EXPECT_EQ(s.value("MTLCNT").toInt(), r.mtlcnt);
        EXPECT_EQ(s.value("FAMILY").toString(), QStringLiteral("ИВАНОВ"));
        EXPECT_EQ(s.value("VOZRAST").toInt(), 48);
        EXPECT_TRUE(s.value("DATE_N").isNull());
        EXPECT_TRUE(s.value("VOV").isNull());
        EXPECT_TRUE(s.value("KDMTL").isNull());
    }
    const auto stage = [&](int nomib, int nom) {
        return one(c, QStringLiteral("select m.* from mtl m join stacion s on s.id_ill = m.id_ill "
                                          "where s.repn = :r and s.nomib = :n and m.nom_mtl = :m"),
                           {{"r", repn}, {"n", QString::number(nomib)}, {"m", nom}});
    };
    EXPECT_EQ(stage(101, 1).value("URMES").toInt(), 4);
    EXPECT_EQ(stage(101, 1).value("KOD_MES_IT").toString(), QStringLiteral("7"));
    EXPECT_EQ(stage(101, 1).value("PR_OMS").toInt(), 1);
    EXPECT_EQ(stage(101, 1).value("KDGUZO").toInt(), 1);
    EXPECT_EQ(stage(101, 2).value("URMES").toInt(), 0);
    EXPECT_EQ(stage(101, 2).value("PR_OMS").toInt(), 2);
    const auto placeholder = stage(103, 0);
    EXPECT_EQ(placeholder.value("OPLAT").toInt(), 0);
    EXPECT_EQ(placeholder.value("STARTD").toDate(), QDate(1899, 12, 30));
    EXPECT_EQ(placeholder.value("VIDMTL").toInt(), -1);
    EXPECT_EQ(count(c, "select count(*) from mtl where repn = :r", {{"r", repn}}), 4);
    EXPECT_EQ(count(c, "select count(distinct id) from mtl where repn = :r", {{"r", repn}}), 4);
    EXPECT_EQ(count(c, "select count(*) from otpusk where repn = :r and nach = '2018-03-04' and kon = '2018-03-05'",
                    {{"r", repn}}),
              1);
    t.rollback();
}

TEST_F(BudgetRunTest, AValueThatCannotBeLoadedIsNamedAndOnlyItsCaseIsLeftOut)
{
    db::Connection& c = db_->connection();
    // What each case of the taken-in report costs; the report is removed again.
    const auto costs = [&] {
        QMap<QString, QString> out;
        for (const auto& row :
             rowsOf(c, QStringLiteral("select s.nomib, cast(sum(m.ocncost) as varchar(30)) as cost from stacion s "
                                      "join mtl m on m.id_ill = s.id_ill where s.repn = :r group by s.nomib"),
                    {{"r", state.CurRepN}}))
            out.insert(row.value("NOMIB").toString().trimmed(), row.value("COST").toString());
        tolvek::RemoveReportRows(c, state.CurRepN);
        return out;
    };
    const reportgen::GeneratedReport generated = reportgen::GenerateReport(dir.path(), budgetOptions());
    ASSERT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
    const QMap<QString, QString> whole = costs();
    ASSERT_EQ(whole.size(), generated.cases.size());
    EXPECT_FALSE(act.join('\n').contains(QStringLiteral("не могут быть загружены")));

    const struct {
        const char* what;
        const char* file;
        const char* field;
        QByteArray found;
        const char* says;
    } faults[] = {
        {"letters for the sex", "stacion.dbf", "POL", "X", "не является числом."},
        {"an admission on 31 February", "stacion.dbf", "IN_STAC", "20180231", "не является датой."},
        {"a discharge that is no date", "stacion.dbf", "OUT_STAC", "2018AB01", "не является датой."},
        {"days with a parent below zero", "mtl.dbf", "APP_KD", "-5", "не может быть отрицательным."},
        {"a stay beginning on 30 February", "mtl.dbf", "START", "20180230", "не является датой."},
        {"intensive-care days beyond the database's column", "mtl.dbf", "REANIM", "99999",
         "не помещается в поле MTL.REANIM (вне допустимого для SMALLINT диапазона от -32768 до 32767)."},
    };
    int turn = 0;
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        zared::testing::TempDir spoilt;
        reportgen::GenerateReport(spoilt.path(), budgetOptions());
        const QString file = QString::fromLatin1(f.file);
        // A different case each time, one with a record in the file.
        const reportgen::GeneratedCase* victim = nullptr;
        for (int i = 0; i < generated.cases.size() && !victim; ++i) {
            const reportgen::GeneratedCase& g = generated.cases[(turn + i) % generated.cases.size()];
            if (!recordsOf(spoilt.file(file), g.id).isEmpty())
                victim = &g;
        }
        ASSERT_NE(victim, nullptr);
        ++turn;
        const int record = recordsOf(spoilt.file(file), victim->id).first();
        spoil(spoilt.file(file), record, QString::fromLatin1(f.field), f.found);

        ASSERT_EQ(run(spoilt.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
        const QString line = QStringLiteral("%1, запись %2, ист.бол. %3, поле %4: значение \"%5\" %6")
                                 .arg(file)
                                 .arg(record + 1)
                                 .arg(victim->nomib, QString::fromLatin1(f.field), QString::fromLatin1(f.found),
                                      QString::fromUtf8(f.says));
        EXPECT_TRUE(act.contains(line)) << line.toStdString() << "\n" << act.join('\n').toStdString();
        EXPECT_TRUE(act.contains(QStringLiteral("Не принято случаев: 1."))) << act.join('\n').toStdString();
        // Every other case is there with its cost; the named one is not.
        QMap<QString, QString> expected = whole;
        expected.remove(victim->nomib);
        EXPECT_EQ(costs(), expected);
    }
}

// The stays' table of a hospital's report copied without its memo file: every stay's memo reads
// as empty and stops nothing, every case goes in with its cost, and the act names the memos in
// one line for the table (the first ten records and their count).
TEST_F(BudgetRunTest, MemosThatCannotBeReadAreNamedInTheActAndEveryCaseGoesIn)
{
    reportgen::GeneratorOptions options = budgetOptions();
    options.cases = 12;
    const reportgen::GeneratedReport generated = reportgen::GenerateReport(dir.path(), options);
    const QString stays = QDir(dir.path()).filePath(QStringLiteral("mtl.dbf"));
    const int records = dbf::DbfTable::open(stays).recordCount();
    ASSERT_GT(records, 10);
    intake::testing::addMemoField(stays, "NOTE");

    ASSERT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
    const qsizetype heading =
        act.indexOf(QStringLiteral("Не прочитаны поля примечаний (при приеме они не используются и прочитаны как пустые):"));
    ASSERT_GE(heading, 0) << act.join('\n').toStdString();
    EXPECT_EQ(act.value(heading + 1), QStringLiteral("mtl.dbf, поле NOTE, записи 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, … (всего %1): "
                                                     "нет файла примечаний mtl.fpt или mtl.dbt.")
                                          .arg(records));
    EXPECT_FALSE(act.join('\n').contains(QStringLiteral("не могут быть загружены"))) << act.join('\n').toStdString();
    EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from stacion where repn = :r"), {{"r", state.CurRepN}}).toInt(),
              generated.cases.size());
}

TEST(DoubleIdContact, NamesOnlyWhatTheSettingsGive)
{
    const struct {
        const char* phone;
        const char* person;
        const char* line;
    } cases[] = {
        {"(8442) 12-34-56", "Петровой Н.И.", "Для устранения ошибки ЛПУ должно обратиться по тел. (8442) 12-34-56 к Петровой Н.И."},
        {" 12-34-56 ", "Петровой", "Для устранения ошибки ЛПУ должно обратиться по тел. 12-34-56 к Петровой."},
        {"12-34-56", "", "Для устранения ошибки ЛПУ должно обратиться по тел. 12-34-56."},
        {"", "Петровой Н.И.", "Для устранения ошибки ЛПУ должно обратиться к Петровой Н.И."},
        {"  ", " ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DoubleIdContactLine(QString::fromUtf8(c.phone), QString::fromUtf8(c.person)), QString::fromUtf8(c.line))
            << c.phone << "|" << c.person;
}

TEST(BudgetLoadConversions, PaddingAndPolicyRules)
{
    EXPECT_EQ(bload::Seria(QStringLiteral("iv")), QStringLiteral("       IV"));
    EXPECT_EQ(bload::Seria(QStringLiteral("ABCDEFGHIJK")), QStringLiteral("ABCDEFGHIJK"));
    EXPECT_EQ(bload::Number(QStringLiteral("123456")), QStringLiteral("          123456"));
    EXPECT_EQ(bload::Polis(QStringLiteral("1775")), QStringLiteral("0"));
    EXPECT_EQ(bload::Polis(QStringLiteral("  ")), QStringLiteral("0"));
    EXPECT_EQ(bload::Polis(QStringLiteral("2778")), QStringLiteral("2778"));
    EXPECT_EQ(bload::Urmes(4012345), 4);
    EXPECT_EQ(bload::Urmes(0), 0);
}

// The intake window with "бюджет" chosen reaches the budget engine.
class BudgetWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        reportgen::FillSampleReferences(db_->connection(), budgetOptions());
        QLocale::setDefault(QLocale::c());
        guard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        facts.host = QStringLiteral("ws-12");
        factsGuard_ = std::make_unique<os::ScopedHostFacts>(facts);
        tolvek::RunState() = tolvek::TolvekRunState{};
        window = intake::testing::OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=1\r\n");
        tolvek::InstallIntakeDispatch();
        InstallBudgetIntake();
        auto* service = dynamic_cast<BudgetIntakeService*>(&tolvek::budgetIntake());
        ASSERT_NE(service, nullptr);
        service->ShowAct = [this](const QString& path, bool) { shown << path; };
        service->Progress = &progress;
        service->Beep = [] {};
    }
    void TearDown() override
    {
        window.reset();
        tolvek::setBudgetIntake(nullptr);
        tolvek::setIntakeDispatch(nullptr);
        tolvek::SetDM(nullptr);
        tolvek::RunState() = tolvek::TolvekRunState{};
        QLocale::setDefault(QLocale::system());
        db_.reset();
    }

    std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    os::FixedHostFacts facts;
    tolvek::TDM dm;
    std::unique_ptr<tolvek::TfmTolvek> window;
    QStringList shown;
    intake::testing::RecordingProgress progress;

private:
    std::unique_ptr<dialogs::ScopedDialogs> guard_;
    std::unique_ptr<os::ScopedHostFacts> factsGuard_;
};

TEST_F(BudgetWindowTest, BudgetChosenInTheWindowIsTakenInByTheBudgetEngine)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GenerateReport(folder, budgetOptions());
    window->cbVidOp->setCurrentIndex(1);
    window->SetFolder(folder);
    window->deDTolvek->setDate(QDate(2018, 4, 12));

    window->bbTolvek->click();

    EXPECT_TRUE(script.texts(dialogs::DialogKind::Information).filter(QStringLiteral("не реализован")).isEmpty());
    ASSERT_EQ(shown.size(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString()
                               << script.texts(dialogs::DialogKind::Information).join('\n').toStdString()
                               << script.texts(dialogs::DialogKind::Warning).join('\n').toStdString();
    EXPECT_EQ(QFileInfo(shown.first()).fileName(), QStringLiteral("КрБ1204_") + tolvek::RunState().ActTimeTag
                                                       + QStringLiteral(".txt"));
    const auto r = one(db_->connection(), QStringLiteral("select * from reports where oplat = 2 and lpu = 1 "
                                                              "and date_beg = '2018-03-01'"));
    EXPECT_EQ(r.value("FILE_OSH").toString(), shown.first());
    EXPECT_GT(r.value("SUM_DBF").toDouble(), 0);
    // Regression: the look for packages left an empty "temp" in the report folder.
    EXPECT_EQ(intake::testing::EmptyFoldersUnder(folder), QStringList());
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("temp"))));
}

// Forming moves the report's files into its archive folder: the window's lists show the folder
// as the run left it, so that nothing gone is offered for viewing or printing.
TEST_F(BudgetWindowTest, FormingLeavesTheListsShowingTheFolderAsItIsNow)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GenerateReport(folder, budgetOptions());
    window->cbVidOp->setCurrentIndex(1);
    window->SetFolder(folder);
    window->deDTolvek->setDate(QDate(2018, 4, 12));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(window->rgps->button(1), Qt::LeftButton);
    QTest::mouseClick(window->cbExl, Qt::LeftButton); // the workbooks listed too
    const auto items = [](QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    };
    ASSERT_TRUE(items(window->flb).contains(QStringLiteral("sfakt1.xls"))) << items(window->flb).join(' ').toStdString();
    ASSERT_EQ(window->bbTolvek->text(), QStringLiteral("&Сформировать"));

    QTest::mouseClick(window->bbTolvek, Qt::LeftButton);

    ASSERT_EQ(shown.size(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    const QStringList files = items(window->flb);
    EXPECT_FALSE(files.contains(QStringLiteral("sfakt1.xls"))) << files.join(' ').toStdString();
    for (const QString& f : files)
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(f)).isFile()) << f.toStdString();
    EXPECT_TRUE(items(window->dlb).contains(QStringLiteral("Бюджет")));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Бюджет/sfakt1.xls"))));
    EXPECT_EQ(intake::testing::EmptyFoldersUnder(folder), QStringList());
}

// The cost phase on hand-made rows of the real schema.
TEST_F(BudgetRunTest, CostPhasePricesEachStageByItsOwnStandardAndTheServiceStagesOfHospital25)
{
    db::Connection& c = db_->connection();
    db::Transaction t(c);
    intake::DatabaseSource db(c);
    const auto exec = [&](const char* sql, const QVariantMap& p = {}) { db.execute(QString::fromUtf8(sql), p); };
    exec("insert into lst_koiki (tip, oms) values (361, 36)");
    exec("insert into mes (kod, datefrom, srok, costrayongb) values ('7001', '2016-01-01', 10, 1000)");
    exec("insert into mes (kod, datefrom, srok, costrayongb) values ('7003', '2016-01-01', 10, 3000)");
    exec("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) values "
         "(next value for gen_pass_lpu_id, 25, 1, 1, '2000-01-01', '2100-12-31')");
    exec("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) values "
         "(next value for gen_pass_lpu_id, 25, 1, 36, '2000-01-01', '2100-12-31')");
    exec("insert into lst_usl (kod, cost, date_beg) values ('U1', 150.50, '2016-01-01')");
    exec("insert into reports (repn, lpu, oplat, tip_stac) values (9001, 25, 2, 1)");
    const auto stacion = [&](int id, const char* in, const char* out) {
        db.execute(QStringLiteral("insert into stacion (id_ill, repn, in_stac, out_stac) values (:id, 9001, :i, :o)"),
                   {{"id", id}, {"i", QDate::fromString(QLatin1String(in), Qt::ISODate).startOfDay()},
                    {"o", QDate::fromString(QLatin1String(out), Qt::ISODate).startOfDay()}});
    };
    const auto mtl = [&](int id, int ill, int nom, int profile, const char* kod, const char* s, const char* f, int res,
                         int vidmtl = 0) {
        db.execute(QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, pr_oms, kod_mes, startd, "
                                  "finish, res_lechen, ishod_lece, intensiv, vidmtl) values (:id, :ill, :nom, 9001, 2, "
                                  ":p, (select oms from lst_koiki where tip = :p), :k, :s, :f, :r, 1, 0, :v)"),
                   {{"id", id}, {"ill", ill}, {"nom", nom}, {"p", profile}, {"k", QLatin1String(kod)},
                    {"s", QDate::fromString(QLatin1String(s), Qt::ISODate)},
                    {"f", QDate::fromString(QLatin1String(f), Qt::ISODate)}, {"r", res}, {"v", vidmtl}});
    };
    // A death of two stages of different standards.
    stacion(900001, "2018-03-01", "2018-03-05");
    mtl(900011, 900001, 1, 11, "7001", "2018-03-01", "2018-03-03", 6);
    mtl(900012, 900001, 2, 11, "7003", "2018-03-03", "2018-03-05", 6);
    // Profile 36 begun on 25 February, priced from 1 March; a leave day on 2 March.
    stacion(900002, "2018-02-25", "2018-03-04");
    mtl(900021, 900002, 1, 361, "7001", "2018-02-25", "2018-03-04", 1);
    exec("insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (900002, 9001, 1, '2018-03-02', '2018-03-03')");
    // A service-kind stage only: priced from its two services, the case's own bed days cleared.
    stacion(900003, "2018-03-10", "2018-03-12");
    mtl(900031, 900003, 1, 11, "0", "2018-03-10", "2018-03-12", 1, 1);
    exec("insert into mtlusl (id_ill, repn, nom_mtl, dokaz, uslug, kolvo) values (900003, 9001, 1, '2018-03-10', 'U1', 2)");
    exec("update stacion set kdf = 3 where id_ill = 900003");

    BudgetCostInput in;
    in.repn = 9001;
    in.lpuId = 25;
    in.tipStac = 1;
    in.periodEnd = QDate(2018, 3, 31);
    in.rateColumn = BudgetRateColumn(QStringLiteral("Р"), QVariant());
    const BudgetCostTotals totals = CostBudgetReport(db, in);

    const auto stage = [&](int id) { return one(c, QStringLiteral("select * from mtl where id = :id"), {{"id", id}}); };
    // 2 days each at 100.00 and 300.00 a day: each stage by its own standard.
    EXPECT_DOUBLE_EQ(stage(900011).value("OCNCOST").toDouble(), 200.0);
    EXPECT_DOUBLE_EQ(stage(900012).value("OCNCOST").toDouble(), 600.0);
    // Norm end 7 March, limit 12 March from 25 February; walked from 1 March for the 3 nights
    // to the 4th: 2 days at 100.00, the leave day of 2 March at 14.00.
    const auto leave = stage(900021);
    EXPECT_EQ(leave.value("KDOMS").toInt(), 3);
    EXPECT_EQ(leave.value("KDFMTL").toInt(), 7);
    EXPECT_DOUBLE_EQ(leave.value("OCNCOST").toDouble(), 214.0);
    const auto services = stage(900031);
    EXPECT_DOUBLE_EQ(services.value("OCNCOST").toDouble(), 301.0);
    EXPECT_EQ(services.value("KD").toInt(), 0);
    const auto case1 = one(c, QStringLiteral("select * from stacion where id_ill = 900001"));
    EXPECT_EQ(case1.value("KDMTL").toInt(), 4);
    EXPECT_DOUBLE_EQ(case1.value("OCNCOSTMTL").toDouble(), 800.0);
    EXPECT_EQ(one(c, QStringLiteral("select kdf from stacion where id_ill = 900003")).value("KDF").toInt(), 0);
    EXPECT_EQ(totals.reportCostSum, tolvek::Currency::fromText(QStringLiteral("1315")));
    EXPECT_DOUBLE_EQ(one(c, QStringLiteral("select sum_dbf from reports where repn = 9001")).value("SUM_DBF").toDouble(),
                     1315.0);
    t.rollback();
}

// A day-hospital case of two stages: each stage is walked from its own start and paid its own
// days, never again the days of the stage before it.
TEST_F(BudgetRunTest, EachDayHospitalStageIsPaidItsOwnDays)
{
    db::Connection& c = db_->connection();
    db::Transaction t(c);
    intake::DatabaseSource db(c);
    const auto exec = [&](const char* sql) { db.execute(QString::fromUtf8(sql), {}); };
    exec("insert into mes (kod, datefrom, srok, costrayongb) values ('7001', '2016-01-01', 10, 1000)");
    exec("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) values "
         "(next value for gen_pass_lpu_id, 25, 2, (select oms from lst_koiki where tip = 11), '2000-01-01', '2100-12-31')");
    exec("insert into reports (repn, lpu, oplat, tip_stac) values (9002, 25, 2, 2)");
    exec("insert into stacion (id_ill, repn, in_stac, out_stac) values (900101, 9002, '2018-03-12', '2018-03-23')");
    for (const char* sql : {"insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, pr_oms, kod_mes, startd, finish, "
                            "res_lechen, ishod_lece, intensiv, vidmtl) values (900111, 900101, 1, 9002, 2, 11, "
                            "(select oms from lst_koiki where tip = 11), '7001', '2018-03-12', '2018-03-16', 1, 1, 0, 0)",
                            "insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, pr_oms, kod_mes, startd, finish, "
                            "res_lechen, ishod_lece, intensiv, vidmtl) values (900112, 900101, 2, 9002, 2, 11, "
                            "(select oms from lst_koiki where tip = 11), '7001', '2018-03-19', '2018-03-23', 1, 1, 0, 0)"})
        exec(sql);

    BudgetCostInput in;
    in.repn = 9002;
    in.lpuId = 25;
    in.tipStac = 2;
    in.periodEnd = QDate(2018, 3, 31);
    in.rateColumn = BudgetRateColumn(QStringLiteral("Р"), QVariant());
    const BudgetCostTotals totals = CostBudgetReport(db, in);

    // Norm 10 at 1000.00: 100.00 a day. Walked from the admission, the second stage would
    // count the 12 days from 12 March and be paid the 10 of the norm.
    struct Expected { int id; int kdoms, kdmes, kdnot; double cost; };
    for (const Expected& e : {Expected{900111, 5, 5, 0, 500.0}, Expected{900112, 5, 5, 0, 500.0}}) {
        SCOPED_TRACE(e.id);
        const auto stage = one(c, QStringLiteral("select * from mtl where id = :id"), {{"id", e.id}});
        EXPECT_EQ(stage.value("KDOMS").toInt(), e.kdoms);
        EXPECT_EQ(stage.value("KDMES").toInt(), e.kdmes);
        EXPECT_EQ(stage.value("KDNOT").toInt(), e.kdnot);
        EXPECT_DOUBLE_EQ(stage.value("OCNCOST").toDouble(), e.cost);
    }
    const auto stay = one(c, QStringLiteral("select * from stacion where id_ill = 900101"));
    EXPECT_EQ(stay.value("KDMTL").toInt(), 10);
    EXPECT_DOUBLE_EQ(stay.value("OCNCOSTMTL").toDouble(), 1000.0);
    EXPECT_EQ(totals.reportCostSum, tolvek::Currency::fromText(QStringLiteral("1000")));
    t.rollback();
}

namespace {

// Rewrites a table of the folder, empty, with the given structure.
void rewriteTable(const QString& folder, const QString& file, const QList<dbf::FieldDef>& fields)
{
    const QString path = QDir(folder).filePath(file);
    QFile::remove(path);
    dbf::DbfTable::create(path, fields);
}

QList<dbf::FieldDef> mtlWithout(const QStringList& names)
{
    QList<dbf::FieldDef> out;
    for (const dbf::FieldDef& f : hospital::mtlTable().dbfStructure())
        if (!names.contains(f.name, Qt::CaseInsensitive))
            out << f;
    return out;
}

// Every record of a dBase table, as {field: value}.
QList<QVariantMap> recordsOf(const QString& path)
{
    dbf::DbfTable t = dbf::DbfTable::open(path);
    QList<QVariantMap> out;
    for (int i = 0; i < t.recordCount(); ++i) {
        const dbf::DbfRecord r = t.record(i);
        QVariantMap m;
        for (int f = 0; f < t.fieldCount(); ++f)
            m.insert(t.fields().at(f).name, r.value(f));
        out << m;
    }
    return out;
}

void appendRecord(const QString& path, const QVariantMap& values)
{
    dbf::OpenOptions rw;
    rw.mode = dbf::OpenMode::ReadWrite;
    dbf::DbfTable t = dbf::DbfTable::open(path, rw);
    dbf::FieldValues v;
    for (auto it = values.begin(); it != values.end(); ++it)
        v.append({it.key(), it.value()});
    t.append(v);
}

void updateRecord(const QString& path, int recno, const QVariantMap& values)
{
    dbf::OpenOptions rw;
    rw.mode = dbf::OpenMode::ReadWrite;
    dbf::DbfTable t = dbf::DbfTable::open(path, rw);
    dbf::FieldValues v;
    for (auto it = values.begin(); it != values.end(); ++it)
        v.append({it.key(), it.value()});
    t.update(recno, v);
}

} // namespace

TEST_F(BudgetRunTest, StopsBeforeLoading)
{
    const QString filesStop = QStringLiteral(
        "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы.");
    const QString sig = QStringLiteral("Подпись экономиста:");
    const QString eq(65, QLatin1Char('='));
    const auto remove = [](const char* name) {
        return [name](const QString& f) { QFile::remove(QDir(f).filePath(QLatin1String(name))); };
    };
    const auto mtlLacking = [](QStringList names) {
        return [names](const QString& f) { rewriteTable(f, QStringLiteral("mtl.dbf"), mtlWithout(names)); };
    };
    const auto oplatEmptyOnFirstStay = [](const QString& f) {
        dbf::OpenOptions rw;
        rw.mode = dbf::OpenMode::ReadWrite;
        dbf::DbfTable t = dbf::DbfTable::open(QDir(f).filePath(QStringLiteral("mtl.dbf")), rw);
        t.update(0, {{"OPLAT", 0}});
    };
    const QStringList reanim = {"", "Дальнейший прием отчета не возможен, в связи с тем, что не верная",
                                "структура файла mtl.dbf(нет поля REANIM).", "", eq, "", sig};
    const QStringList oplat = {"", "Формирование и прием отчета не возможен, в связи с тем, что не верная",
                               "структура файла mtl.dbf(нет поля OPLAT или OTDELENIE).", "", eq, "", sig};
    struct Case {
        const char* name;
        std::function<void(const QString&)> spoil;
        int rgps;
        int lpu;
        QStringList tail;    // the act's last lines, after the header
    };
    const Case cases[] = {
        {"missing mtl.dbf and otpusk.dbf, taking in", [&](const QString& f) {
             remove("mtl.dbf")(f);
             remove("otpusk.dbf")(f);
         }, 0, 1, {"Отсутствует файл mtl.dbf.", "Отсутствует файл otpusk.dbf.", "", filesStop, "", eq, "", sig}},
        {"missing stacion.dbf, forming: the files only", remove("stacion.dbf"), 1, 1, {"Отсутствует файл stacion.dbf."}},
        {"missing operat.dbf", remove("operat.dbf"), 0, 1, {"Отсутствует файл operat.dbf.", "", filesStop, "", eq, "", sig}},
        {"hospital 25 without mtlusl.dbf", remove("mtlusl.dbf"), 0, 25,
         {"Отсутствует файл mtlusl.dbf", "", filesStop, "", eq, "", sig}},
        {"missing register, taking in", remove("sreestr1.xls"), 0, 1,
         {"Отсутствует файл sreestr1.xls или sreestr1.xlsx", "", filesStop, "", eq, "", sig}},
        {"no REANIM nor OPLAT, taking in: the REANIM stop", mtlLacking({"REANIM", "OPLAT"}), 0, 1, reanim},
        {"no REANIM, forming: no text", mtlLacking({"REANIM"}), 1, 1, {}},
        {"no OTDELENIE, forming", mtlLacking({"OTDELENIE"}), 1, 1, oplat},
        {"no OPLAT, taking in", mtlLacking({"OPLAT"}), 0, 1, oplat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zared::testing::TempDir folder;
        reportgen::GenerateReport(folder.path(), budgetOptions());
        // The header alone: what a stop without text leaves.
        c.spoil(folder.path());
        state.CurLpuId = c.lpu;
        script.clear();
        const Counts before = counts();
        EXPECT_EQ(run(folder.path(), c.rgps), BudgetOutcome::Stopped);
        const int header = act.indexOf(QStringLiteral("База данных: report.fdb")) + 2;
        ASSERT_GT(header, 1);
        EXPECT_EQ(act.mid(header), c.tail) << act.join('\n').toStdString();
        EXPECT_EQ(shown.size(), 1);
        EXPECT_EQ(counts(), before);
    }
    state.CurLpuId = 1;

    // Hospital 1 needs no mtlusl.dbf.
    reportgen::GenerateReport(dir.path(), budgetOptions());
    QFile::remove(dir.file("mtlusl.dbf"));
    EXPECT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
    EXPECT_FALSE(act.join('\n').contains(QStringLiteral("mtlusl")));

    // A stay without payment kind: the patient is listed, in both modes.
    for (int rgps : {0, 1}) {
        zared::testing::TempDir folder;
        reportgen::GenerateReport(folder.path(), budgetOptions());
        oplatEmptyOnFirstStay(folder.path());
        const QVariantMap first = recordsOf(QDir(folder.path()).filePath("mtl.dbf")).first();
        QVariantMap patient;
        for (const QVariantMap& s : recordsOf(QDir(folder.path()).filePath("stacion.dbf")))
            if (s.value("ID") == first.value("ID"))
                patient = s;
        const Counts before = counts();
        EXPECT_EQ(run(folder.path(), rgps), BudgetOutcome::Stopped);
        const int at = act.indexOf(QStringLiteral("не у всех больных заполнен вид оплаты в mtl.dbf."));
        ASSERT_GT(at, 0) << act.join('\n').toStdString();
        const QString rule(75, QLatin1Char('-'));
        const QString caption = QStringLiteral("|       Ист.бол.|             Фамилия|            Имя|            Отчество|");
        const QString row = intake::ActWriter::row(
            {{patient.value("NOMIB").toString().trimmed() + '/' + patient.value("NUM_KARTA").toString().trimmed(), 15},
             {patient.value("FAMILY").toString().trimmed(), 20},
             {patient.value("NAME").toString().trimmed(), 15},
             {patient.value("FATHER").toString().trimmed(), 20}});
        EXPECT_EQ(act.mid(at - 1), (QStringList{"Формирование и прием отчета не возможен, в связи с тем, что",
                                                "не у всех больных заполнен вид оплаты в mtl.dbf.", "", rule, caption,
                                                rule, row, rule, "", "Подпись экономиста:"}));
        EXPECT_EQ(counts(), before);
    }
}

// A run that stops or takes nothing in is told to the act viewer so, and titled "Отчет не
// принят". Regression: a stop whose act says nothing of its own (forming without REANIM, the
// header alone), a missing file in forming, no patient of the period, and "Нет" to loading a
// report without budget stays were titled "Некорректные записи не обнаружены".
TEST_F(BudgetRunTest, RunsThatStopOrTakeNothingInAreTitledNotTakenIn)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> spoil;
        int rgps;
        std::optional<dialogs::Answer> answer;
        QDate month; // of the generated report; the run's is March
    };
    const Case cases[] = {
        {"forming, mtl.dbf without REANIM", [](const QString& f) { rewriteTable(f, QStringLiteral("mtl.dbf"), mtlWithout({"REANIM"})); },
         1, {}, QDate(2018, 3, 1)},
        {"forming, no otpusk.dbf", [](const QString& f) { QFile::remove(QDir(f).filePath(QStringLiteral("otpusk.dbf"))); },
         1, {}, QDate(2018, 3, 1)},
        {"no patient of the period", [](const QString&) {}, 0, {}, QDate(2018, 5, 1)},
        {"\"Нет\" to loading without budget stays, forming", oplatOfEveryStay(1), 1, dialogs::Answer::No, QDate(2018, 3, 1)},
        {"\"Нет\" to loading without budget stays, taking in", oplatOfEveryStay(1), 0, dialogs::Answer::No,
         QDate(2018, 3, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zared::testing::TempDir folder;
        reportgen::GeneratorOptions o = budgetOptions();
        o.month = c.month;
        reportgen::GenerateReport(folder.path(), o);
        c.spoil(folder.path());
        script.clear();
        if (c.answer)
            script.answer(*c.answer);
        const Counts before = counts();
        run(folder.path(), c.rgps);
        EXPECT_EQ(counts(), before);
        ASSERT_EQ(shownTakenIn, QList<bool>{false}) << act.join('\n').toStdString();
        EXPECT_EQ(tolvek::ActViewerTitle(act, shownTakenIn.first()), QStringLiteral("Отчет не принят"))
            << act.join('\n').toStdString();
    }
}

TEST_F(BudgetRunTest, DoubledIdsAndCaseHistoriesAreToldAndTheRunGoesOn)
{
    reportgen::GenerateReport(dir.path(), budgetOptions());
    const QString stacion = dir.file("stacion.dbf");
    const QList<QVariantMap> rows = recordsOf(stacion);
    // The first case entered twice under its own id: both its id and its case history repeat.
    appendRecord(stacion, rows.first());
    EXPECT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
    const int at = act.indexOf(QStringLiteral("Обнаружены двойные ID."));
    ASSERT_GT(at, 0) << act.join('\n').toStdString();
    EXPECT_EQ(act.at(at - 1), QStringLiteral("В Н И М А Н И Е !"));
    EXPECT_EQ(act.at(at + 2).toStdString(),
              "Для устранения ошибки ЛПУ должно обратиться по тел. (8442) 12-34-56 к Петровой Н.И.");
    EXPECT_TRUE(act.contains(QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории "
                                            "болезни. Прием отчета Н Е В О З М О Ж Е Н.")));
    EXPECT_TRUE(act.contains(QStringLiteral("Номера историй болезни: ") + rows.first().value("NOMIB").toString().trimmed()
                             + '/' + rows.first().value("NUM_KARTA").toString().trimmed() + '.'))
        << act.join('\n').toStdString();

    // Without the fund's telephone and contact in the settings the act names neither.
    fundPhone.clear();
    fundContact.clear();
    EXPECT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
    const int again = act.indexOf(QStringLiteral("Обнаружены двойные ID."));
    ASSERT_GT(again, 0) << act.join('\n').toStdString();
    EXPECT_FALSE(act.join('\n').contains(QStringLiteral("обратиться"))) << act.join('\n').toStdString();
    EXPECT_TRUE(act.at(again + 1).startsWith(QStringLiteral("Прием отчета Н Е В О З М О Ж Е Н")));

    // A clean report says neither.
    zared::testing::TempDir clean;
    reportgen::GenerateReport(clean.path(), budgetOptions());
    EXPECT_EQ(run(clean.path(), 1), BudgetOutcome::Finished);
    EXPECT_FALSE(act.join('\n').contains(QStringLiteral("В Н И М А Н И Е")));
}

TEST_F(BudgetRunTest, BudgetLicencesEndingWithinThirtyDaysAreToldUnlessAProfileIsLicencedTwice)
{
    db::Connection& c = db_->connection();
    db::Transaction tr(c);
    c.execute(QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (9001, 'Хирургия ')"));
    c.execute(QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (9002, 'Терапия')"));
    c.execute(QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (9003, 'Неврология')"));
    c.execute(QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (9004, 'Урология')"));
    const auto licence = [&](int id, int prof, int mz, QDate beg, QDate end, const char* urB = "1") {
        c.execute(QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE, MZ, UR_B, DATE_BEG, DATE_END) "
                                 "values (:id, 77, 1, :p, :mz, :ur, :b, :e)"),
                  {{"id", id}, {"p", prof}, {"mz", mz}, {"ur", QString::fromLatin1(urB)}, {"b", beg}, {"e", end}});
    };
    const QDate on(2018, 4, 5);
    licence(90001, 9001, 2, QDate(2017, 1, 1), on.addDays(30));   // the window's last day: told
    licence(90002, 9002, 3, QDate(2017, 1, 1), on.addDays(31));   // a day beyond it
    licence(90003, 9003, 2, on.addDays(1), on.addDays(10));       // not yet in force
    licence(90004, 9004, 1, QDate(2017, 1, 1), on.addDays(5));    // compulsory insurance only
    intake::DatabaseSource db(c);
    zared::testing::TempDir d;
    intake::ActWriter a;
    a.open(d.file("act.txt"));
    const QString message = WarnExpiringLicencesB(a, db, 77, 1, on);
    a.close();
    EXPECT_EQ(message, QStringLiteral("Хирургия. Окончание лицензии: 05.05.2018\r"));
    EXPECT_EQ(intake::testing::readActLines(d.file("act.txt")),
              (QStringList{"Обнаружены заканчивающиеся лицензии:", "Хирургия. Окончание лицензии: 05.05.2018"}));
    EXPECT_FALSE(HasDuplicatedBudgetLicences(db, 77, 1));
    // Renewed: two rows of one profile and level, whatever their dates.
    licence(90005, 9001, 3, on.addDays(31), QDate(2020, 1, 1));
    EXPECT_TRUE(HasDuplicatedBudgetLicences(db, 77, 1));
    licence(90006, 9002, 2, QDate(2010, 1, 1), QDate(2011, 1, 1), "2");  // another level: no double
    EXPECT_FALSE(HasDuplicatedBudgetLicences(db, 77, 2));
    tr.rollback();
}

TEST_F(BudgetRunTest, TheLicenceWarningIsShownInTheRunAndSuppressedByATwiceLicencedProfile)
{
    db::Connection& c = db_->connection();
    c.execute(QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (9101, 'Кардиология')"));
    c.execute(QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE, MZ, UR_B, DATE_BEG, DATE_END) "
                             "values (91001, 1, 1, 9101, 2, '1', '2017-01-01', '2018-04-20')"));
    reportgen::GenerateReport(dir.path(), budgetOptions());
    EXPECT_EQ(run(dir.path(), 1), BudgetOutcome::Finished);
    EXPECT_TRUE(act.contains(QStringLiteral("Кардиология. Окончание лицензии: 20.04.2018")));
    EXPECT_EQ(script.texts(dialogs::DialogKind::Information).count(QStringLiteral("Кардиология. Окончание лицензии: 20.04.2018\r")), 1);

    c.execute(QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE, MZ, UR_B, DATE_BEG, DATE_END) "
                             "values (91002, 1, 1, 9101, 3, '1', '2018-04-21', '2019-04-20')"));
    zared::testing::TempDir again;
    reportgen::GenerateReport(again.path(), budgetOptions());
    script.clear();
    EXPECT_EQ(run(again.path(), 1), BudgetOutcome::Finished);
    EXPECT_FALSE(act.join('\n').contains(QStringLiteral("Окончание лицензии")));
    c.execute(QStringLiteral("delete from PASS_LPU where ID in (91001, 91002)"));
    c.execute(QStringLiteral("delete from PROFIL where TIP_PROF = 9101"));
}

TEST_F(BudgetRunTest, DuplicatesAndOverlapsOfThePeriodsInnerDays)
{
    reportgen::GenerateReport(dir.path(), budgetOptions());
    const QString stacion = dir.file("stacion.dbf");
    const QString fmt = QStringLiteral("dd.MM.yyyy");
    // Stays of one patient outside the report (fields missing): A 2nd-20th, B 5th-6th, C 10th-12th
    // of the period, D ending on its last day.
    const auto stay = [&](int id, int tip, QDate in, QDate out, const char* karta = "1") {
        appendRecord(stacion, {{"ID", id}, {"FAMILY", QStringLiteral("Сидоров")}, {"NAME", QStringLiteral("Петр")},
                               {"FATHER", QStringLiteral("Ильич")}, {"DR", QDate(1970, 2, 3)}, {"TIP_STAC", tip},
                               {"IN_STAC", in}, {"OUT_STAC", out}, {"RES_LECEN", 1}, {"NOMIB", 700 + id % 100},
                               {"NUM_KARTA", QString::fromLatin1(karta)}, {"DOKUMENT", 14},
                               {"SERIA", QStringLiteral("18 04")}, {"NUMBER", QStringLiteral("123456")}});
    };
    stay(990001, 2, QDate(2018, 3, 2), QDate(2018, 3, 20));
    stay(990002, 1, QDate(2018, 3, 5), QDate(2018, 3, 6));
    stay(990003, 2, QDate(2018, 3, 10), QDate(2018, 3, 12));
    stay(990004, 1, QDate(2018, 3, 30), QDate(2018, 3, 31));
    // B again under another card number: rows and distinct rows are as many, nothing is listed.
    stay(990005, 1, QDate(2018, 3, 5), QDate(2018, 3, 6), "2");

    EXPECT_EQ(run(dir.path(), 1), BudgetOutcome::Finished) << act.join('\n').toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral("Двойных записей в базе не обнаружено."))) << act.join('\n').toStdString();
    int at = act.indexOf(QStringLiteral("В базе обнаружены случаи госпитализации с перекрытием сроков лечения:"));
    ASSERT_GT(at, 0) << act.join('\n').toStdString();
    const QString rule(107, QLatin1Char('-'));
    const auto overlapRow = [&](const char* nomib, int tip, QDate in, QDate out) {
        return intake::ActWriter::row({{QString::fromLatin1(nomib), 15}, {"Сидоров", 20}, {"Петр", 15}, {"Ильич", 15},
                                       {"03.02.1970", 10}, {QString::number(tip), 3}, {in.toString(fmt), 10},
                                       {out.toString(fmt), 10}});
    };
    // Sorted by admission: A overlaps B, B overlaps the second B; C (after them) does not; D lies
    // on the period's last day.
    EXPECT_EQ(act.mid(at + 1, 8),
              (QStringList{rule,
                           "|       Ист.бол.|             Фамилия|            Имя|       Отчество|Дата рожд.| ТС|Дата пост.| Дата вып.|",
                           rule, overlapRow("701/1", 2, QDate(2018, 3, 2), QDate(2018, 3, 20)), rule,
                           overlapRow("702/1", 1, QDate(2018, 3, 5), QDate(2018, 3, 6)), rule,
                           overlapRow("705/2", 1, QDate(2018, 3, 5), QDate(2018, 3, 6))}))
        << act.join('\n').toStdString();
    EXPECT_EQ(act.at(at + 9), rule);

    // Once a row repeats whole, the first of equal entries counts both B rows: listed.
    stay(990006, 2, QDate(2018, 3, 10), QDate(2018, 3, 12));
    EXPECT_EQ(run(dir.path(), 1), BudgetOutcome::Finished);
    at = act.indexOf(QStringLiteral("Обнаружены двойные записи в базе:"));
    ASSERT_GT(at, 0) << act.join('\n').toStdString();
    const QString rule109(109, QLatin1Char('-'));
    EXPECT_EQ(act.mid(at + 1, 5),
              (QStringList{rule109,
                           "|             Фамилия|            Имя|       Отчество|  Вид документа|Серия|Номер док.|Дата пост.| Дата вып.|",
                           rule109,
                           "|             Сидоров|           Петр|          Ильич|             14|18 04|    123456|05.03.2018|06.03.2018|",
                           rule109}))
        << act.join('\n').toStdString();
    // C's two rows (day hospital only) are not among the duplicates: the list ends after B.
}

namespace {

// The index of the first generated case that is local (in sreestr1.xls) with that many stages.
int localCase(const reportgen::GeneratedReport& g, int stages, int after = -1)
{
    for (int i = after + 1; i < g.cases.size(); ++i)
        if (!g.cases.at(i).inog && g.cases.at(i).stages == stages)
            return i;
    return -1;
}

QStringList listedRows(const QStringList& act, const QString& heading)
{
    const int at = act.indexOf(heading);
    if (at < 0)
        return {};
    QStringList rows;
    for (int i = at + 4; i < act.size() && !act.at(i).startsWith(QLatin1Char('-')); ++i)
        rows << act.at(i);
    return rows;
}

const QString kBlockingHeading =
    QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных не возможен:");
const QString kPermissibleHeading =
    QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных:");

} // namespace

TEST_F(BudgetRunTest, BlockedCasesAreListedWithTheirRegisterSumsAndLeaveTheReportBeforeCosting)
{
    reportgen::GeneratorOptions o = budgetOptions();
    o.cases = 12;
    {
        zared::testing::TempDir probe;
        const reportgen::GeneratedReport p = reportgen::GenerateReport(probe.path(), o);
        const int one = localCase(p, 1);
        const int two = localCase(p, 2);
        const int named = localCase(p, 1, one);
        ASSERT_TRUE(one >= 0 && two >= 0 && named >= 0);
        // The sex of two patients is not 1 or 2 (blocking); another patient's surname carries a
        // digit, which the name rules let pass.
        o.faults = {QStringLiteral("sex")};
        o.faultCases = {one, two};
    }
    const reportgen::GeneratedReport g = reportgen::GenerateReport(dir.path(), o);
    const QList<int> blocked = g.casesWith(QStringLiteral("sex"));
    ASSERT_EQ(blocked.size(), 2);
    const Counts before = counts();

    ASSERT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
    const int repn = state.CurRepN;
    db::Connection& c = db_->connection();

    // Listed once each, in the order of the report, with the register's sum (the patient's
    // total row for two stages) and the list's total.
    tolvek::Currency total;
    QStringList expected;
    for (const reportgen::GeneratedCase& gc : g.cases) {
        if (!blocked.contains(gc.id))
            continue;
        total += gc.claimed;
        expected << intake::checkact::RowLines(gc.nomib, gc.family.toUpper(), intake::checkact::ShortNumber(gc.claimed),
                                               QStringLiteral("Невозм.зн.поля POL."));
    }
    EXPECT_EQ(listedRows(act, kBlockingHeading).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    const int at = act.indexOf(kBlockingHeading);
    ASSERT_GT(at, 0);
    EXPECT_EQ(act.mid(at + 1, 3), (QStringList{intake::checkact::Rule(), intake::checkact::Head(), intake::checkact::Rule()}));
    EXPECT_EQ(act.mid(at + 4 + expected.size(), 3), intake::checkact::TotalLines(total));
    EXPECT_TRUE(act.contains(QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных не обнаружены.")));
    EXPECT_TRUE(act.contains(QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по программе "
                                            "\"Медикорт\" не обнаружены.")));
    EXPECT_TRUE(act.contains(QStringLiteral("Всего по некорректным данным : ") + intake::checkact::ShortNumber(total)));
    EXPECT_FALSE(act.join('\n').contains(QStringLiteral("Контрольные проверки")));

    // The blocked cases are gone with every row they brought; the others are loaded and priced.
    const Counts after = counts();
    EXPECT_EQ(after.cases - before.cases, g.cases.size() - 2);
    for (const char* table : {"mtl", "otpusk", "mtlusl", "operat"})
        EXPECT_EQ(count(c, QStringLiteral("select count(*) from %1 t where t.repn = :r and not exists "
                                          "(select 1 from stacion s where s.id_ill = t.id_ill)").arg(table),
                        {{"r", repn}}),
                  0)
            << table;
    for (const reportgen::GeneratedCase& gc : g.cases)
        EXPECT_EQ(count(c, "select count(*) from stacion where repn = :r and nomib = :n", {{"r", repn}, {"n", gc.nomib}}),
                  blocked.contains(gc.id) ? 0 : 1)
            << gc.nomib.toStdString();
    EXPECT_EQ(count(c, "select count(*) from mtl where repn = :r and coalesce(ocncost, 0) = 0", {{"r", repn}}), 0);
}

TEST_F(BudgetRunTest, FormingListsWithoutSumsAndPermissibleFindingsKeepTheirCases)
{
    reportgen::GeneratorOptions o = budgetOptions();
    o.faults = {QStringLiteral("sex"), QStringLiteral("birthdate")};
    o.faultCases = {2};
    const reportgen::GeneratedReport g = reportgen::GenerateReport(dir.path(), o);
    // One patient's surname ends in a comma: permissible, the case stays.
    const QString stacion = dir.file("stacion.dbf");
    QList<QVariantMap> rows = recordsOf(stacion);
    ASSERT_GT(rows.size(), 3);
    const QString nomib3 = rows.at(3).value("NOMIB").toString().trimmed();
    const QString family3 = rows.at(3).value("FAMILY").toString().trimmed() + QLatin1Char(',');
    updateRecord(stacion, 3, {{"FAMILY", family3}});

    ASSERT_EQ(run(dir.path(), 1), BudgetOutcome::Finished) << act.join('\n').toStdString();
    // The findings of 107 characters: a row line with the first 65, a continuation line with the
    // rest padded to 65.
    const QString text = QStringLiteral("Невозм.зн.поля POL.Отс.дата рожд.Не введена или не корректная дата рождения."
                                        "Год рожд.долж.нач.на 19 или 20.");
    ASSERT_EQ(text.size(), 107);
    EXPECT_EQ(listedRows(act, kBlockingHeading),
              (QStringList{QLatin1Char('|') + g.cases.at(2).nomib.rightJustified(15) + QLatin1Char('|')
                               + g.cases.at(2).family.toUpper().rightJustified(20) + QLatin1Char('|') + QString(10, ' ')
                               + QLatin1Char('|') + text.left(65) + QLatin1Char('|'),
                           QLatin1Char('|') + QString(15, ' ') + QLatin1Char('|') + QString(20, ' ') + QLatin1Char('|')
                               + QString(10, ' ') + QLatin1Char('|') + text.mid(65).leftJustified(65) + QLatin1Char('|')}))
        << act.join('\n').toStdString();
    EXPECT_EQ(listedRows(act, kPermissibleHeading),
              intake::checkact::RowLines(nomib3, family3.toUpper(), QString(),
                                         QStringLiteral("В фамилии бол.есть недоп.символы(,).")));
    EXPECT_EQ(act.count(intake::checkact::TotalLines({}).at(1)), 2);
    EXPECT_FALSE(act.join('\n').contains(QStringLiteral("Всего по некорректным данным")));
    EXPECT_EQ(count(db_->connection(), "select count(*) from stacion where repn = :r and nomib = :n",
                    {{"r", state.CurRepN}, {"n", nomib3}}),
              1);
}

// A sum the hospital typed by hand, not a number, is shown as typed beside the blocked case and
// claims nothing; the run goes on.
TEST_F(BudgetRunTest, ARegisterSumThatIsNoNumberNeverStopsTheRun)
{
    reportgen::GeneratorOptions o = budgetOptions();
    o.faults = {QStringLiteral("sex")};
    o.faultCases = {0};
    const reportgen::GeneratedReport g = reportgen::GenerateReport(dir.path(), o);
    ASSERT_FALSE(g.cases.first().inog);
    const QString path = dir.file("sreestr1.xls");
    int row = 0;
    {
        auto book = xlsx::Workbook::open(path);
        auto& sheet = book->activeSheet();
        for (int r = 7; r <= sheet.lastRow() && row == 0; ++r)
            if (sheet.valueText(r, 2).trimmed() == g.cases.first().nomib)
                row = r;
        ASSERT_GT(row, 0);
        sheet.setText(row, 14, QStringLiteral("12,50 руб"));
        book->saveAs(path);
    }
    ASSERT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
    const QString all = act.join('\n');
    EXPECT_TRUE(all.contains(QLatin1Char('|') + g.cases.first().nomib.rightJustified(15) + QLatin1Char('|')))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("| 12,50 руб|"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Работа с отчетом прервана")));
}

// A register whose total row lost its caption still gives the cases it holds their sums; the
// act says how the register was read.
TEST_F(BudgetRunTest, ARegisterWithoutItsTotalRowKeepsTheSumsOfItsCases)
{
    reportgen::GeneratorOptions o = budgetOptions();
    o.cases = 8;
    {
        zared::testing::TempDir probe;
        const int one = localCase(reportgen::GenerateReport(probe.path(), o), 1);
        ASSERT_GE(one, 0);
        o.faults = {QStringLiteral("sex")};
        o.faultCases = {one};
    }
    const reportgen::GeneratedReport g = reportgen::GenerateReport(dir.path(), o);
    const QList<int> blocked = g.casesWith(QStringLiteral("sex"));
    ASSERT_EQ(blocked.size(), 1);
    const QString path = dir.file("sreestr1.xls");
    {
        auto book = xlsx::Workbook::open(path);
        auto& sheet = book->activeSheet();
        int cleared = 0;
        for (int r = 7; r <= sheet.lastRow(); ++r)
            if (sheet.valueText(r, 3).toUpper().contains(QStringLiteral("ИТОГО"))) {
                sheet.setText(r, 3, QString());
                ++cleared;
            }
        ASSERT_GT(cleared, 0);
        book->saveAs(path);
    }
    ASSERT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral("В файле sreestr1.xls нет строки \"ИТОГО\": суммы по реестру взяты до "
                                            "последней заполненной строки.")))
        << act.join('\n').toStdString();
    for (const reportgen::GeneratedCase& gc : g.cases) {
        if (!blocked.contains(gc.id))
            continue;
        EXPECT_EQ(listedRows(act, kBlockingHeading),
                  intake::checkact::RowLines(gc.nomib, gc.family.toUpper(), intake::checkact::ShortNumber(gc.claimed),
                                             QStringLiteral("Невозм.зн.поля POL.")))
            << act.join('\n').toStdString();
        EXPECT_TRUE(act.contains(QStringLiteral("Всего по некорректным данным : ") + intake::checkact::ShortNumber(gc.claimed)));
    }
}

// Regression: a blocked case of two stages whose register lists it on one row, with no total of
// its own, was counted 0, and the difference line took its claim for a difference. Its own row
// gives its sum, as the checks of the other kinds of care take it.
TEST_F(BudgetRunTest, ABlockedCaseOfSeveralStagesWithoutATotalOfItsOwnCountsItsRow)
{
    reportgen::GeneratorOptions o = budgetOptions();
    {
        zared::testing::TempDir probe;
        const int two = localCase(reportgen::GenerateReport(probe.path(), o), 2);
        ASSERT_GE(two, 0);
        o.faults = {QStringLiteral("sex")};
        o.faultCases = {two};
    }
    const reportgen::GeneratedReport g = reportgen::GenerateReport(dir.path(), o);
    const QList<int> blocked = g.casesWith(QStringLiteral("sex"));
    ASSERT_EQ(blocked.size(), 1);
    reportgen::GeneratedCase refused;
    for (const reportgen::GeneratedCase& gc : g.cases)
        if (gc.id == blocked.first())
            refused = gc;
    ASSERT_EQ(refused.stages, 2);
    // The register lists the case on its first row with the whole claim; its other rows and its
    // "ИТОГО" row are left blank.
    const QString path = dir.file("sreestr1.xls");
    {
        auto book = xlsx::Workbook::open(path);
        auto& sheet = book->activeSheet();
        int first = 0;
        for (int r = 7; r <= sheet.lastRow(); ++r) {
            const QString number = sheet.valueText(r, 2).trimmed();
            if (first == 0 && number == refused.nomib) {
                first = r;
                sheet.setNumber(r, 14, refused.claimed.toDouble());
            } else if (first != 0 && (number == refused.nomib || intake::IsRegisterTotal(number))) {
                for (int col : {2, 3, 14})
                    sheet.setText(r, col, QString());
                if (!number.isEmpty() && number != refused.nomib)
                    break;
            }
        }
        ASSERT_GT(first, 0);
        book->saveAs(path);
    }
    ASSERT_EQ(run(dir.path(), 0), BudgetOutcome::Finished) << act.join('\n').toStdString();
    EXPECT_EQ(listedRows(act, kBlockingHeading),
              intake::checkact::RowLines(refused.nomib, refused.family.toUpper(), intake::checkact::ShortNumber(refused.claimed),
                                         QStringLiteral("Невозм.зн.поля POL.")))
        << act.join('\n').toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral("Всего по некорректным данным : ") + intake::checkact::ShortNumber(refused.claimed)))
        << act.join('\n').toStdString();
}

TEST(BudgetTemplates, SreestrSfaktAndProfilsHoldWhatTheBudgetDocumentsAddress)
{
    const QString dir = xlsx::sourceTemplateDir();
    {
        // The stage block the patient register repeats: rows 8 to 13, columns A to S.
        auto book = xlsx::Workbook::open(xlsx::templatePath(dir, QStringLiteral("\\sreestr.xls")));
        ASSERT_GE(book->sheetCount(), 1);
        EXPECT_GE(book->activeSheet().lastRow(), 13);
        EXPECT_GE(book->activeSheet().lastColumn(), 19);
        EXPECT_NO_THROW(CopyRangeTo(*book, QStringLiteral("A8:S13"), 14, 1));
    }
    for (const char* name : {"\\sfakt.xls", "\\profils.xls"}) {
        SCOPED_TRACE(name);
        auto book = xlsx::Workbook::open(xlsx::templatePath(dir, QString::fromLatin1(name)));
        EXPECT_GE(book->sheetCount(), 1);
    }
}

TEST_F(BudgetRunTest, FormingBuildsTheThreeWorkbooksFromTheTemplates)
{
    reportgen::GenerateReport(dir.path(), budgetOptions());
    db::Connection& c = db_->connection();
    const intake::SqlRow lpu = one(c, "select gl_vr, gl_bx from lpu where id = 1");
    c.execute(QStringLiteral("update lpu set gl_vr = 'Петров Петр Петрович', gl_bx = 'Сидорова А.А.' where id = 1"));
    state.TemplateDir = xlsx::sourceTemplateDir();
    state.VersionLine = QStringLiteral("Версия Tolvek, на которой сформирован данный отчет: v.5.2");
    const BudgetOutcome outcome = run(dir.path(), 1);
    c.execute(QStringLiteral("update lpu set gl_vr = :v, gl_bx = :b where id = 1"),
              {{"v", lpu.value("GL_VR")}, {"b", lpu.value("GL_BX")}});
    ASSERT_EQ(outcome, BudgetOutcome::Finished) << act.join('\n').toStdString();
    const int repn = state.CurRepN;
    const QDir archive(QDir(dir.path()).filePath(QStringLiteral("Бюджет")));

    // The summary invoice: the report's bed days and amounts, the signatories' short names.
    const intake::SqlRow sum = one(c, "select cast(sum(kdoms) as integer) kd, cast(sum(ocncost + coalesce(dopcost, 0)) "
                                      "as varchar(30)) cost, count(*) cnt from mtl where repn = :r and oplat = 2",
                                   {{"r", repn}});
    {
        auto book = xlsx::Workbook::open(archive.filePath(QStringLiteral("Sfakt1.xlsx")));
        const auto& s = book->activeSheet();
        EXPECT_EQ(s.valueText(16, 1), QStringLiteral("Оказанная медицинская помощь с 01.03.2018 по 31.03.2018"));
        EXPECT_EQ(s.valueText(16, 3), sum.value("KD").toString());
        EXPECT_EQ(s.valueText(16, 5), QStringLiteral("18"));
        EXPECT_EQ(intake::CurrencyOf(s.valueText(16, 9)), intake::CurrencyOf(sum.value("COST")));
        EXPECT_EQ(s.valueText(17, 1), QStringLiteral("ВСЕГО"));
        EXPECT_EQ(s.valueText(19, 2), QStringLiteral("Петров П.П."));
        EXPECT_EQ(s.valueText(19, 9), QStringLiteral("Сидорова А.А."));
        EXPECT_TRUE(s.valueText(3, 2).endsWith(QStringLiteral(" (стационарная медицинская помощь)")));
        // The database is created with the fund's row of ZARED empty: the act says so and the
        // invoice leaves the fund's details blank.
        EXPECT_TRUE(act.contains(QStringLiteral("Реквизиты фонда (таблица ZARED, строка 4) не заполнены: в сводном реестре "
                                                "они оставлены пустыми.")))
            << act.join('\n').toStdString();
        for (int row = 10; row <= 13; ++row)
            EXPECT_TRUE(s.valueText(row, 2).isEmpty()) << row;
    }
    // The bed profiles: their stage counts add up on the total row.
    {
        auto book = xlsx::Workbook::open(archive.filePath(QStringLiteral("Profils1.xlsx")));
        const auto& s = book->activeSheet();
        int row = 7;
        int stages = 0;
        while (s.valueText(row, 1) != QStringLiteral("Итого:") && row < 100)
            stages += s.valueText(row++, 7).toInt();
        ASSERT_LT(row, 100);
        EXPECT_EQ(s.valueText(row, 7).toInt(), stages);
        EXPECT_EQ(stages, sum.value("CNT").toInt());
    }
    // The patients: one block of six rows a stage, a patient of several stages closed by three
    // total rows, the report's total and the version line five rows below it.
    {
        auto book = xlsx::Workbook::open(archive.filePath(QStringLiteral("Sreestr1.xlsx")));
        const auto& s = book->activeSheet();
        const QList<intake::SqlRow> cases =
            rowsOf(c, QStringLiteral("select s.id_ill, s.nomib, s.family from stacion s where s.repn = :r "
                                     "order by s.family, s.name, s.father, s.id_ill"),
                   {{"r", repn}});
        int r = 8;
        int several = 0;
        for (const intake::SqlRow& cs : cases) {
            SCOPED_TRACE(cs.value("NOMIB").toString().toStdString());
            const QList<intake::SqlRow> stages =
                rowsOf(c, QStringLiteral("select kod_mes, kdoms, cast(ocncost as varchar(30)) ocn from mtl "
                                         "where id_ill = :i order by nom_mtl"),
                       {{"i", cs.value("ID_ILL")}});
            for (int k = 0; k < stages.size(); ++k) {
                const int at = r + 6 * k;
                EXPECT_EQ(s.valueText(at, 2), cs.value("NOMIB").toString().trimmed());
                EXPECT_EQ(s.valueText(at + 1, 6), stages.at(k).value("KOD_MES").toString().trimmed());
                EXPECT_EQ(s.valueText(at + 1, 8), stages.at(k).value("KDOMS").toString());
                EXPECT_EQ(intake::CurrencyOf(s.valueText(at + 1, 14)), intake::CurrencyOf(stages.at(k).value("OCN")));
            }
            r += 6 * int(stages.size() - 1);
            if (stages.size() > 1) {
                ++several;
                EXPECT_EQ(s.valueText(r + 6, 2), QStringLiteral("ИТОГО"));
                EXPECT_EQ(s.valueText(r + 7, 3), QStringLiteral("в т.ч. по основн."));
                EXPECT_TRUE(s.style(r + 6, 3).font.italic);
                r += 9;
            } else {
                EXPECT_NE(s.valueText(r + 6, 2), QStringLiteral("ИТОГО"));
                r += 6;
            }
        }
        EXPECT_GT(several, 0);
        EXPECT_EQ(s.valueText(r + 1, 3), QStringLiteral("Итого:"));
        EXPECT_EQ(s.valueText(r + 1, 8), sum.value("KD").toString());
        EXPECT_EQ(s.valueText(r + 6, 2), state.VersionLine);
    }
    EXPECT_FALSE(act.join('\n').contains(QStringLiteral("не сформирован")));
}

// Regression: the blocking list took for a refused case of several stages the first register
// total whose name held the surname: the February sample's case 5013 (Петрова, two stages, its
// district left blank) got the total of 5001, another Петрова's, and the act found a difference
// that was not there. The case's own total is the one that closes its rows.
TEST(BudgetRefusedCase, OfSeveralStagesCountsTheTotalClosingItsOwnRows)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    db::Connection& c = db->connection();
    zared::testing::TempDir dir;
    reportgen::GeneratorOptions o;
    o.cases = 20;
    o.lpuId = 1;
    o.month = QDate(2018, 2, 1);
    o.oplat = 2;
    const reportgen::GeneratedReport g = reportgen::GenerateCleanReport(dir.path(), o);
    {
        db::Transaction t(c);
        reportgen::FillSampleReferences(c, o);
        t.commit();
    }
    // The refused case and the namesake whose total comes first in the register.
    const reportgen::GeneratedCase refused = g.cases.at(13);
    const reportgen::GeneratedCase namesake = g.cases.at(1);
    ASSERT_EQ(refused.id, 1013);
    ASSERT_EQ(refused.stages, 2);
    ASSERT_EQ(namesake.stages, 2);
    ASSERT_EQ(refused.family, namesake.family);
    ASSERT_NE(refused.claimed, namesake.claimed) << "the fixture tells the two totals apart";
    const QString stacion = dir.file(QStringLiteral("stacion.dbf"));
    const QList<int> records = recordsOf(stacion, refused.id);
    ASSERT_EQ(records.size(), 1);
    spoil(stacion, records.first(), QStringLiteral("RAION"), QByteArray());

    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    tolvek::TolvekRunState state;
    state.CurLpuId = 1;
    state.PeriodBeg = QDate(2018, 2, 1);
    state.PeriodEnd = QDate(2018, 2, 28);
    BudgetSelection s;
    s.TipStac = 1;
    s.IntakeDateText = QStringLiteral("05.03.2018");
    s.ReportFolder = dir.path();
    s.LpuFullName = c.scalar(QStringLiteral("select fname from lpu where id = 1")).toString();
    s.LpuUrov = c.scalar(QStringLiteral("select urov from lpu where id = 1"));
    s.LpuGs = c.scalar(QStringLiteral("select gs from lpu where id = 1"));
    s.DatabaseName = QStringLiteral("stac2018.fdb");
    BudgetEnvironment env;
    env.reportDb = &c;
    env.now = [] { return QDateTime(QDate(2018, 3, 5), QTime(10, 0)); };
    env.computerName = QStringLiteral("WS-1");
    env.runUser = QStringLiteral("economist");
    BudgetRun run(state, s, std::move(env));
    ASSERT_EQ(run.AcceptBudgetReport(), BudgetOutcome::Finished) << run.AbortReason.toStdString();

    const QStringList act = intake::testing::readActLines(state.ActFileName);
    const std::string text = act.join(u'\n').toStdString();
    const qsizetype head =
        act.indexOf(QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных не возможен:"));
    ASSERT_GE(head, 0) << text;
    qsizetype total = head;
    while (total < act.size() && !act.at(total).contains(QStringLiteral("ИТОГО СУММА ")))
        ++total;
    ASSERT_LT(total, act.size()) << text;
    EXPECT_EQ(act.at(total).section(u'|', 2, 2).trimmed(), intake::ShortestDecimal(refused.claimed)) << text;
    EXPECT_TRUE(act.contains(QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме: 0"))) << text;
}

namespace {

ZARED_CHILD_TASK(BudgetButtonRun)
{
    return intake::testing::PressIntakeButton(intake::testing::ButtonRun::fromArgs(args), [] {
        InstallBudgetIntake();
        auto* service = dynamic_cast<BudgetIntakeService*>(&tolvek::budgetIntake());
        static intake::testing::RecordingProgress progress;
        // A kill may be asked for while the act is on screen.
        service->ShowAct = [](const QString&, bool) { os::killPoint("act.viewer"); };
        service->Progress = &progress;
        service->Beep = [] {};
    });
}

class BudgetKilledRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        reportgen::FillSampleReferences(db_->connection(), budgetOptions());
    }
    static void TearDownTestSuite() { db_.reset(); }

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
};

} // namespace

// Regression: the budget intake kept no journal of its act: killed, its act stayed the line that
// it was not finished, for good, with an empty working file beside it, even for a report taken
// in. Killed at each phase for real, the act holds every line written before the kill, then
// what became of the report.
TEST_F(BudgetKilledRunTest, IntakeKilledAtEachPhaseKeepsItsActUpToTheKill)
{
    // Slow by need (about 25 s): every phase of the run is cut for real, each cut a run of its
    // own in a child process and a start of the program after it, on one shared database and a
    // small generated report.
    intake::testing::ButtonRun base;
    base.startFolder = dir.path();
    base.database = db_->path();
    base.ini = "Who_Detail=1\r\n";
    base.vidOp = 1;
    QStringList whole;
    const QList<intake::testing::Kill> kills = intake::testing::KillAtEveryPhase(
        "BudgetButtonRun", base, dir.path(), [](const QString& f) { reportgen::GenerateReport(f, budgetOptions()); },
        db_->connection(), {1}, &whole);
    ASSERT_GE(kills.size(), 6) << "the act's first line, the checks, the load, the cost, the commit";
    bool lost = false, taken = false;
    for (const intake::testing::Kill& k : kills) {
        SCOPED_TRACE(k.at.toStdString());
        if (k.reportsKept > 0) {
            taken = true;
            EXPECT_EQ(k.reportsKept, 1);
            EXPECT_EQ(k.act.mark, tolvek::kActOfTakenReportInterrupted);
            // The act of the report taken in is whole: header, findings, sums and verdicts.
            EXPECT_EQ(intake::testing::ComparableLines(k.act.written).join(u'\n').toStdString(),
                      intake::testing::ComparableLines(whole).join(u'\n').toStdString());
        } else {
            lost = true;
            EXPECT_EQ(k.act.mark, tolvek::kActOfLostReportInterrupted);
        }
    }
    EXPECT_TRUE(lost);
    EXPECT_TRUE(taken);
}

// Regression: the budget forming stores its report and shows its act before it archives the
// report folder; killed then (the act on screen), its act said to form the report again, and
// doing so stored the same cases a second time. The next start takes out what the dead run
// stored and ends its act saying the forming did not end, so that forming again as the act
// says stores the report once; the act stays in the report folder, where the start says it is.
TEST_F(BudgetKilledRunTest, FormingKilledAfterItsCommitIsStoredOnceWhenFormedAgain)
{
    db::Connection& c = db_->connection();
    intake::testing::ButtonRun run;
    run.startFolder = dir.path();
    run.database = db_->path();
    run.ini = "Who_Detail=1\r\n";
    run.vidOp = 1;
    run.forming = true;
    run.reportFolder = dir.file(QStringLiteral("forming"));
    reportgen::GenerateReport(run.reportFolder, budgetOptions());
    const int before = intake::testing::LastReport(c);
    const auto reportsAfter = [&] {
        return c.scalar(QStringLiteral("select count(*) from reports where repn > :r"), {{"r", before}}).toInt();
    };
    const auto casesAfter = [&] {
        return c.scalar(QStringLiteral("select count(*) from stacion where repn > :r"), {{"r", before}}).toInt();
    };

    const zared::testing::ChildEnd killed = zared::testing::runChildTask("BudgetButtonRun", run.args(), "act.viewer");
    ASSERT_TRUE(killed.killed) << killed.output.constData();
    ASSERT_EQ(reportsAfter(), 1) << "killed after the report was stored";
    const int cases = casesAfter();
    ASSERT_GT(cases, 0);

    const QStringList told = intake::testing::StartTolvekAgain(run.startFolder, run.database, run.ini);

    EXPECT_EQ(reportsAfter(), 0);
    EXPECT_EQ(casesAfter(), 0);
    const QStringList acts = intake::testing::ActsIn(run.reportFolder);
    ASSERT_EQ(acts.size(), 1) << acts.join(u' ').toStdString();
    const QString act = acts.first();
    EXPECT_EQ(QFileInfo(act).absolutePath(), run.reportFolder);
    const QStringList lines = intake::testing::readActLines(act);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), tolvek::kRunAfterActInterrupted);
    EXPECT_TRUE(told.join(u'\n').contains(act)) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("Сформируйте эти отчеты заново")));
    QFile first(act);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray actBytes = first.readAll();
    first.close();

    // Formed again, as the act says: one copy of the report, the killed run's act as it was.
    const zared::testing::ChildEnd again = zared::testing::runChildTask("BudgetButtonRun", run.args());
    ASSERT_EQ(again.exitCode, 0) << again.output.constData();
    EXPECT_EQ(reportsAfter(), 1);
    EXPECT_EQ(casesAfter(), cases);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), actBytes);
    intake::testing::TakeOutReportsAfter(c, before);
}

// Regression: the budget intake killed while its act was on screen left its folder lock naming the
// dead process after the start (its journal entry had gone as the act closed): every other
// workstation was refused the folder. The entry now goes with the lock: after the start the report
// stands, its act is whole and says nothing more, and the next workstation takes the folder in.
TEST_F(BudgetKilledRunTest, IntakeKilledWithItsActOnScreenLeavesNoLock)
{
    db::Connection& c = db_->connection();
    intake::testing::ButtonRun run;
    run.startFolder = dir.path();
    run.database = db_->path();
    run.ini = "Who_Detail=1\r\n";
    run.vidOp = 1;
    run.reportFolder = dir.file(QStringLiteral("intake"));
    reportgen::GenerateReport(run.reportFolder, budgetOptions());
    const int before = intake::testing::LastReport(c);
    const QString lock = QDir(run.reportFolder).filePath(tolvek::IntakeLockFileName);

    const zared::testing::ChildEnd killed = zared::testing::runChildTask("BudgetButtonRun", run.args(), "act.viewer");
    ASSERT_TRUE(killed.killed) << killed.output.constData();
    ASSERT_TRUE(QFileInfo::exists(lock));
    const QStringList acts = intake::testing::ActsIn(run.reportFolder);
    ASSERT_EQ(acts.size(), 1);
    const QByteArray act = [&] {
        QFile f(acts.first());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    const QStringList told = intake::testing::StartTolvekAgain(run.startFolder, run.database, run.ini);

    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from reports where repn > :r"), {{"r", before}}).toInt(), 1);
    QFile kept(acts.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), act);
    intake::testing::TakeOutReportsAfter(c, before);

    intake::testing::ButtonRun next = run;
    next.host = QStringLiteral("ws-7");
    const zared::testing::ChildEnd again = zared::testing::runChildTask("BudgetButtonRun", next.args());
    ASSERT_EQ(again.exitCode, 0) << again.output.constData();
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from reports where repn > :r"), {{"r", before}}).toInt(), 1)
        << "taken in on the next workstation";
    EXPECT_FALSE(QFileInfo::exists(lock));
    intake::testing::TakeOutReportsAfter(c, before);
}
