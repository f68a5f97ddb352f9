// A folder holding a hospital's workbook (".xls") and the one this program's forming made of it
// (".xlsx"), as the archives "ОМС" and "Бюджет" hold them: every reader takes the same file, the
// one the forming went on with.

#include "BudgetControlChecks.h"
#include "BudgetLoad.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/intake/ActWriter.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/ReportFileChecks.h"
#include "tolvek/intake/ReportRows.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zared;
using tolvek::Currency;

namespace {

// An invoice whose totals row (17) claims `sum` in the columns of both kinds of invoice (8 the
// compulsory insurance's, 9 the budget's), and a register of one patient claiming `sum`, with
// its version line.
void writeSet(const QString& folder, const char* invoice, const char* reg, double sum, const QString& version)
{
    xlsx::Workbook inv;
    auto& s = inv.activeSheet();
    s.setText(17, 1, QStringLiteral("ВСЕГО"));
    s.setNumber(17, 3, 10);
    s.setNumber(17, 8, sum);
    s.setNumber(17, 9, sum);
    inv.saveAs(QDir(folder).filePath(QString::fromLatin1(invoice)));
    xlsx::Workbook r;
    auto& t = r.activeSheet();
    t.setText(8, 2, QStringLiteral("5001"));
    t.setText(8, 3, QStringLiteral("Петров П.П."));
    t.setText(8, 4, QStringLiteral("01.02.1960"));
    t.setNumber(8, 14, sum);
    t.setText(9, 3, QStringLiteral("Итого:"));
    t.setNumber(9, 14, sum);
    t.setText(11, 2, version);
    r.saveAs(QDir(folder).filePath(QString::fromLatin1(reg)));
}

} // namespace

TEST(WorkbookChoice, EveryReaderTakesTheFormedWorkbookOfAFolderHoldingBoth)
{
    zared::testing::TempDir dir;
    writeSet(dir.path(), "sfakt1.xls", "sreestr1.xls", 100, QStringLiteral("Версия МЕДИКОРТ 4.0"));
    writeSet(dir.path(), "Sfakt1.xlsx", "Sreestr1.xlsx", 200.5, QStringLiteral("Версия TOLVEK 9.9"));
    const Currency formed = Currency::fromText(QStringLiteral("200.50"));

    EXPECT_EQ(QFileInfo(tolvek::HospitalWorkbookPath(dir.path(), QStringLiteral("sfakt1.xls"))).fileName(),
              QStringLiteral("Sfakt1.xlsx"));

    intake::ActWriter act;
    act.open(dir.file(QStringLiteral("act.txt")));
    intake::InvoiceReadings readings;
    intake::HalfDocumentsInput half;
    half.folder = dir.path();
    ASSERT_FALSE(intake::CheckHalfDocuments(act, half, readings));
    EXPECT_EQ(readings.InvoiceTotal, formed) << "the intake's invoice";

    intake::LocalReportFolder folder(dir.path());
    intake::FileCheckContext ctx;
    ctx.tipStac = 1;
    intake::ReportFileChecks checks(act, folder, ctx);
    checks.readRegisterVersion();
    EXPECT_EQ(checks.registerVersionLine, QStringLiteral("Версия TOLVEK 9.9")) << "the version line the comparison asks for";

    const budget::InvoiceTotals budgetInvoice = budget::CheckBudgetWorkbooks(folder, act, 1);
    ASSERT_FALSE(budgetInvoice.stop);
    EXPECT_EQ(budgetInvoice.sum, formed) << "the budget intake's invoice";
    const QString budgetRegister = budget::BudgetWorkbook(folder, QStringLiteral("sreestr1"));
    EXPECT_EQ(budgetRegister.toLower(), QStringLiteral("sreestr1.xlsx"));
    const budget::BudgetRegister reg = budget::BudgetRegister::read(folder.filePath(budgetRegister));
    ASSERT_EQ(reg.lines().size(), 1);
    EXPECT_EQ(reg.amount(reg.lines().first()), formed) << "the budget intake's register";

    // A folder of the hospital's workbooks alone is read as it is.
    for (const char* formedName : {"Sfakt1.xlsx", "Sreestr1.xlsx"})
        ASSERT_TRUE(QFile::remove(dir.file(QString::fromLatin1(formedName))));
    intake::LocalReportFolder own(dir.path());
    EXPECT_EQ(budget::CheckBudgetWorkbooks(own, act, 1).sum, Currency::fromText(QStringLiteral("100")));
    EXPECT_EQ(budget::BudgetWorkbook(own, QStringLiteral("sreestr1")).toLower(), QStringLiteral("sreestr1.xls"));
}
