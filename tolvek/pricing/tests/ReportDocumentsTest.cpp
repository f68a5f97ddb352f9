/*
 * Runs the export of a hospital report's documents for one insurer at a time and reads the saved
 * workbooks back cell by cell. A test first changes the state it needs, be it the settings in
 * setup(), the program state in st() or rows of the database, because run() works from these. It
 * then checks the returned DocumentsOutcome, the messages caught in dialogs_ and the files under
 * out() or the temp folder. The expected amounts follow from the stored cases, so a changed row
 * there moves the figures here.
 */
#include "DocumentsFixture.h"

#include "platform/xlsx/TemplateNames.h"
#include "tolvek/core/TolvekUtils.h"
#include "tolvek/core/WorkbookNumbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace zared;
using namespace zared::pricing;
using namespace zared::pricing::testing;

namespace {

// Takes UTF-8 because some names, such as Счет1.xlsx, are Cyrillic; a Latin-1 conversion would
// look for another file.
QString outFile(const QString& folder, const char* name) { return QDir(folder).filePath(QString::fromUtf8(name)); }

} // namespace

TEST(DocumentNames, ShortenedNamesAndInsurerCodes)
{
    // Outer blanks are dropped and the two given names become initials with no space between them;
    // a name already shortened or of a single word comes back as it was.
    EXPECT_EQ(ShortenedName(QStringLiteral(" Иванов Иван Иванович ")), QStringLiteral("Иванов И.И."));
    EXPECT_EQ(ShortenedName(QStringLiteral("Петрова А.С.")), QStringLiteral("Петрова А.С."));
    EXPECT_EQ(ShortenedName(QStringLiteral("Петров")), QStringLiteral("Петров"));
    EXPECT_EQ(RunInsurerCode(PopulationFilter::insurer(QStringLiteral("2779"))), QStringLiteral("2779"));
    // This code falls back to "0", the same result as for a population from outside the territory,
    // and ZaredRowOf turns that "0" into 0, while the two insurer codes give 3 and 5.
    EXPECT_EQ(RunInsurerCode(PopulationFilter::insurer(QStringLiteral("1234"))), QStringLiteral("0"));
    EXPECT_EQ(RunInsurerCode(PopulationFilter::outOfTerritory(QStringLiteral("34"))), QStringLiteral("0"));
    EXPECT_EQ(ZaredRowOf(QStringLiteral("2778")), 3);
    EXPECT_EQ(ZaredRowOf(QStringLiteral("2989")), 5);
    EXPECT_EQ(ZaredRowOf(QStringLiteral("0")), 0);
}

TEST_F(DocumentsTest, InvoicesOfAnInsurerCellByCell)
{
    // Must be set before run(), as the one-off invoice Sfakt1_ON.xlsx depends on it; the test of
    // the second insurer leaves it unset and expects no such file.
    setup().localCostRepN = kRepn;
    const DocumentsOutcome o = run(QStringLiteral("2778"));
    ASSERT_FALSE(o.stopped);
    EXPECT_TRUE(dialogs_.messages().isEmpty());

    auto inv = book(outFile(out(), "Sfakt1.xlsx"));
    auto& s = inv->sheet(1);
    EXPECT_EQ(s.text(1, 1), QStringLiteral("СЧЕТ-ФАКТУРА № ____ от \" 31.03.2018 \""));
    EXPECT_EQ(s.text(3, 2), QStringLiteral("Областная клиническая больница (Специализированная медицинская помощь)\n"
                                           "УФК по области (ОКБ)\nКБК 39510202100080000160"));
    EXPECT_EQ(s.text(4, 2), QStringLiteral("г. Заречье, ул. Ленина, 1, тел. 22-33-44"));
    EXPECT_EQ(s.text(5, 2), QStringLiteral("40601810000000000001 Отделение Заречье"));
    EXPECT_EQ(s.text(6, 2), QStringLiteral("3444000001 / 344401001"));
    EXPECT_EQ(s.text(6, 1), QStringLiteral("Грузоотправитель и его адрес"));
    EXPECT_EQ(s.text(8, 1), QStringLiteral("К платежно-расчетному документу №"));
    // The payer is the insurer's row of ZARED.
    EXPECT_EQ(s.text(9, 2), QStringLiteral("СМО Альфа"));
    EXPECT_EQ(s.text(10, 2), QStringLiteral("ул. Речная, 3, тел. 33-33-33"));
    EXPECT_EQ(s.text(13, 2), QStringLiteral("041806300"));
    EXPECT_EQ(s.text(16, 1), QStringLiteral("Оказанная медицинская помощь с 01.03.2018 по 31.03.2018"));
    EXPECT_EQ(s.text(16, 2), QStringLiteral("к/дн."));
    // Ordinary cases of the insurer with payment kind 1: the stays of case 1001 (the stay of
    // payment kind 6 and the NSZ case are not in it). Cost less one-off and modernisation
    // costs, plus additional cost: 10000 - 1500 + 500 + 20000.50 - 700.
    EXPECT_EQ(s.number(16, 3), 15);
    // The 1500 and 700 taken off stand in invoices of their own below: 1200 in Sfakt1_FF and 300
    // in Sfakt1_TF for the first, 700 in Sfakt1_ON for the second.
    EXPECT_DOUBLE_EQ(s.number(16, 5), 28300.50);
    EXPECT_DOUBLE_EQ(s.number(16, 8), 28300.50);
    EXPECT_EQ(s.text(17, 1), QStringLiteral("Всего"));
    EXPECT_EQ(s.number(17, 3), 15);
    EXPECT_DOUBLE_EQ(s.number(17, 8), 28300.50);
    EXPECT_EQ(s.text(19, 2), QStringLiteral("/Иванов И.И./"));
    EXPECT_EQ(s.text(19, 6), QStringLiteral("Главный бухгалтер"));
    EXPECT_EQ(s.text(19, 8), QStringLiteral("/Петрова А.С./"));
    EXPECT_EQ(s.text(21, 1), QStringLiteral("М.П."));

    // The NSZ pass has its own file and only the NSZ case.
    auto nsz = book(outFile(out(), "Sfakt_NSZ1.xlsx"));
    EXPECT_EQ(nsz->sheet(1).number(16, 3), 4);
    EXPECT_DOUBLE_EQ(nsz->sheet(1).number(17, 8), 8000);

    // The one-off costs: the payer is the fund.
    auto on = book(outFile(out(), "Sfakt1_ON.xlsx"));
    EXPECT_EQ(on->sheet(1).text(9, 2), QStringLiteral("ТФОМС области"));
    EXPECT_DOUBLE_EQ(on->sheet(1).number(16, 5), 700);
    EXPECT_DOUBLE_EQ(on->sheet(1).number(17, 8), 700);
    EXPECT_EQ(on->sheet(1).number(16, 3), 19); // the paid days of every stay of payment kind 1

    // Modernisation: federal and territorial invoices and the federal bill.
    auto ff = book(outFile(out(), "Sfakt1_FF.xlsx"));
    auto& f = ff->sheet(1);
    EXPECT_EQ(f.text(5, 2), QStringLiteral("40302810000000000002 УФК по области (ОКБ) ГРКЦ Заречье"));
    EXPECT_EQ(f.text(8, 1), QStringLiteral("КБК"));
    EXPECT_EQ(f.text(10, 1), QStringLiteral("Покупатель"));
    EXPECT_EQ(f.text(10, 2), QStringLiteral("СМО Альфа"));
    EXPECT_TRUE(f.text(16, 1).startsWith(QStringLiteral("Оплата медицинской помощи по дополнительному тарифу на поэтапный")));
    EXPECT_TRUE(f.text(16, 1).endsWith(QStringLiteral("За период с 01.03.2018 по 31.03.2018")));
    EXPECT_EQ(f.number(16, 3), 10);
    EXPECT_EQ(f.number(16, 5), 4);
    EXPECT_DOUBLE_EQ(f.number(16, 9), 1200);
    EXPECT_EQ(f.text(17, 1), QStringLiteral("в том числе дети:"));
    EXPECT_DOUBLE_EQ(f.number(17, 9), 1200); // the stay's patient is 9 years old
    EXPECT_DOUBLE_EQ(f.number(18, 9), 1200);
    EXPECT_EQ(f.text(20, 9), QStringLiteral("/Петрова А.С./"));
    auto tf = book(outFile(out(), "Sfakt1_TF.xlsx"));
    EXPECT_EQ(tf->sheet(1).number(16, 5), 5);
    EXPECT_DOUBLE_EQ(tf->sheet(1).number(16, 9), 300);
    EXPECT_EQ(tf->sheet(1).text(12, 2), QStringLiteral("40702810000000000003 Банк Альфа"));
    EXPECT_EQ(tf->sheet(1).text(13, 2), QStringLiteral("041806300"));
    auto modern = book(outFile(out(), "Modern1_FF.xlsx"));
    EXPECT_EQ(modern->sheet(1).text(26, 1), QStringLiteral("Всего наименований 1 на сумму 1200.00 рублей"));
    // The expected words come from the same SumInWords, so the check proves which amount was
    // passed in, not how the words are spelled.
    EXPECT_EQ(modern->sheet(1).text(27, 1), tolvek::SumInWords(tolvek::Currency::fromRoubles(1200)));
    EXPECT_EQ(modern->sheet(1).text(18, 1), QStringLiteral("Адрес: 400003, ул. Речная, 3"));

    // The bill states the ordinary invoice, not the NSZ invoice built after it: its bed days,
    // amount and amount in words.
    auto bill = book(outFile(out(), "Счет1.xlsx"));
    auto& b = bill->sheet(1);
    EXPECT_EQ(b.text(16, 1), QStringLiteral("Плательщик: СМО Альфа"));
    EXPECT_EQ(b.text(21, 2), QStringLiteral("с 01.03.2018г. по 31.03.2018г."));
    // Compared with the cells of the ordinary invoice, which is why inv must still be alive here.
    // Had the bill taken the NSZ totals, it would show 4 days and 8000 instead of 15 and 28300.50.
    EXPECT_EQ(b.number(20, 6), s.number(16, 3));
    for (int r : {20, 22, 23})
        EXPECT_DOUBLE_EQ(b.number(r, 8), s.number(16, 8)) << r;
    EXPECT_EQ(b.text(25, 1), QStringLiteral("Всего наименований 1, на сумму 28300.50"));
    EXPECT_EQ(b.text(26, 1), tolvek::SumInWords(tolvek::Currency::fromKopecks(2830050)));
    EXPECT_EQ(b.text(28, 1), QStringLiteral("Руководитель учреждения__________________(Иванов И.И.)"));
    EXPECT_TRUE(o.skipped.isEmpty());

    // Money cells show their kopecks, bed days stay whole numbers; read back as the intake reads
    // a hospital's invoice, every amount is the one written.
    const struct {
        const char* what;
        xlsx::Worksheet* sheet;
        int row, col;
        const char* shown;
        qint64 kopecks; // -1: a count, no money
    } cells[] = {
        {"invoice line", &s, 16, 8, "28300.50", 2830050},
        {"invoice total", &s, 17, 8, "28300.50", 2830050},
        {"invoice price", &s, 16, 5, "28300.50", 2830050},
        {"invoice bed days", &s, 16, 3, "15", -1},
        {"NSZ invoice total", &nsz->sheet(1), 17, 8, "8000.00", 800000},
        {"one-off invoice", &on->sheet(1), 17, 8, "700.00", 70000},
        {"federal invoice", &f, 18, 9, "1200.00", 120000},
        {"territorial invoice", &tf->sheet(1), 16, 9, "300.00", 30000},
        {"bill line", &b, 20, 8, "28300.50", 2830050},
        {"bill total", &b, 23, 8, "28300.50", 2830050},
        {"bill bed days", &b, 20, 6, "15", -1},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.what);
        // Compares the displayed text and not the number, so 8000 has to appear as 8000.00, while
        // the day count must read 15 and not 15.00.
        EXPECT_EQ(c.sheet->text(c.row, c.col), QString::fromLatin1(c.shown));
        if (c.kopecks < 0)
            continue;
        EXPECT_EQ(c.sheet->style(c.row, c.col).numberFormat, QStringLiteral("0.00"));
        const std::optional<tolvek::Currency> read = tolvek::CellAmount(*c.sheet, c.row, c.col);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, tolvek::Currency::fromKopecks(c.kopecks));
    }
}

// Of the five files looked up here only the ordinary invoice may exist; with no NSZ cases to
// state, that invoice has to be left out, not saved with zeros.
TEST_F(DocumentsTest, SecondInsurerHasNoBillAndSavesNoEmptyNszInvoice)
{
    const DocumentsOutcome o = run(QStringLiteral("2779"));
    ASSERT_FALSE(o.stopped);
    auto inv = book(outFile(out(), "Sfakt1.xlsx"));
    EXPECT_EQ(inv->sheet(1).text(9, 2), QStringLiteral("СМО Бета"));
    EXPECT_DOUBLE_EQ(inv->sheet(1).number(17, 8), 15000);
    EXPECT_FALSE(QFile::exists(outFile(out(), "Sfakt_NSZ1.xlsx")));
    EXPECT_FALSE(QFile::exists(outFile(out(), "Счет1.xlsx")));
    EXPECT_FALSE(QFile::exists(outFile(out(), "Sfakt1_FF.xlsx")));
    EXPECT_FALSE(QFile::exists(outFile(out(), "Sfakt1_ON.xlsx"))); // no local cost report
    // The invoice totals start again: the first insurer's run does not carry into this one.
    EXPECT_EQ(ProgramDocTotals().InvTotal, tolvek::Currency{});
}

// Switches the hospital to attached population and shows that the invoice then takes the stay's
// cost_trp, 1234.56, in place of the 15000 on this insurer's ordinary invoice. The unit changes
// too, from к/дн. to п/дн., and the file is Sfakt2 instead of Sfakt1.
TEST_F(DocumentsTest, AttachedPopulationTakesItsOwnSums)
{
    ibdb().execute(QStringLiteral("update lpu set attach = 1"));
    ibdb().execute(QStringLiteral("update reports set tip_stac = 2 where repn = 101"));
    ibdb().execute(QStringLiteral("update stacion set mcod = '340001' where id_ill = 1002"));
    ibdb().execute(QStringLiteral("update mtl set cost_trp = 1234.56 where id = 5003"));
    // The report list in memory holds its own TipStac, so it is changed along with the database
    // row to keep the two in agreement.
    st().RepnList[0][0].TipStac = 2;
    setup().stacIndex = 1;
    const DocumentsOutcome o = run(QStringLiteral("2779"));
    // These updates come before the ASSERT below, because a failed ASSERT leaves the test at once
    // and they would not run after it.
    ibdb().execute(QStringLiteral("update lpu set attach = 0"));
    ibdb().execute(QStringLiteral("update reports set tip_stac = 1 where repn = 101"));
    ibdb().execute(QStringLiteral("update stacion set mcod = null where id_ill = 1002"));
    ASSERT_FALSE(o.stopped);
    auto inv = book(outFile(out(), "Sfakt2.xlsx"));
    EXPECT_EQ(inv->sheet(1).text(16, 2), QStringLiteral("п/дн."));
    EXPECT_DOUBLE_EQ(inv->sheet(1).number(16, 5), 1234.56);
}

// In upload mode the files go to a folder under temp/ named after the insurer code instead of
// out(), and the type of stay and the insurer's short name are added: Sfakt1.xlsx becomes
// Sfakt1(ОМС)_Альфа.xlsx.
TEST_F(DocumentsTest, UploadModeNamesCarryTypeOfStayAndShortName)
{
    st().UploadMode = true;
    const DocumentsOutcome o = run(QStringLiteral("2778"));
    ASSERT_FALSE(o.stopped);
    const QString temp = repDir() + QStringLiteral("temp/2778/");
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("Sfakt1(ОМС)_Альфа.xlsx")));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("Sfakt_NSZ1(ОМС)_Альфа.xlsx")));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("Profils(ОМС)_Альфа.xlsx")));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("Profils_NCZ(ОМС)_Альфа.xlsx")));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("Sreestr1(ОМС)_Альфа.xlsx")));
    // The bill lies one level higher, directly in temp/, and carries no insurer name.
    EXPECT_TRUE(QFile::exists(repDir() + QStringLiteral("temp/Счет(ОМС).xlsx")));
    EXPECT_TRUE(QDir(out()).entryList(QDir::Files).isEmpty());
}

TEST_F(DocumentsTest, MissingAndUnreadableTemplates)
{
    zared::testing::TempDir templates;
    // Copies four templates and leaves out those of the bills and of the one-off invoice, so that
    // the first two runs meet a missing file.
    for (const char* name : {"sfakt.xlsx", "sfaktM.xlsx", "profils.xlsx", "sreestr.xlsx"})
        QFile::copy(QDir(xlsx::sourceTemplateDir()).filePath(QString::fromLatin1(name)), templates.file(QString::fromLatin1(name)));
    st().TemplateDir = templates.path();

    // A missing bill template leaves the bill out and tells the caller.
    DocumentsOutcome o = run(QStringLiteral("2778"));
    EXPECT_FALSE(o.stopped);
    // Both names and their order are compared; they are reported with the .xlt ending although the
    // copied templates are .xlsx files.
    EXPECT_EQ(o.skipped, QStringList{QStringLiteral("Modern.xlt")} << QStringLiteral("Bill.xlt"));
    EXPECT_FALSE(QFile::exists(outFile(out(), "Счет1.xlsx")));
    EXPECT_TRUE(QFile::exists(outFile(out(), "Sfakt1.xlsx")));

    // The one-off-cost template missing ends the run with its message, before any register.
    clearOut();
    // Asks for the one-off invoice, whose template is not in the folder. The output was emptied
    // first, since a register left by the run before would fail the last check of this part.
    setup().localCostRepN = kRepn;
    o = run(QStringLiteral("2778"));
    EXPECT_TRUE(o.stopped);
    ASSERT_EQ(dialogs_.messages().size(), 1);
    EXPECT_EQ(dialogs_.messages().first().caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs_.messages().first().text,
              QStringLiteral("Не найден файл-шаблон ") + templates.file(QStringLiteral("sfakt_on.xlsx")));
    EXPECT_FALSE(QFile::exists(outFile(out(), "Sreestr1.xlsx")));

    // A template that cannot be read is the spreadsheet failing.
    dialogs_.clear();
    // Back to 0, so that the missing one-off template cannot be what stops this run.
    setup().localCostRepN = 0;
    QFile bad(templates.file(QStringLiteral("sfakt.xlsx")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("not a workbook");
    bad.close();
    o = run(QStringLiteral("2778"));
    EXPECT_TRUE(o.stopped);
    ASSERT_EQ(dialogs_.messages().size(), 1);
    EXPECT_EQ(dialogs_.messages().first().caption, QStringLiteral("Ошибка!"));
    EXPECT_EQ(dialogs_.messages().first().text, QStringLiteral("Выгрузка в Excel не возможна!"));
}

// Runs twice in a row to prove that the sum kept in ProgramDocTotals() does not survive into the
// next run; if it did, a bill would be saved for invoices that were not built.
TEST_F(DocumentsTest, BillTakesNothingFromAnEarlierRun)
{
    ASSERT_FALSE(run(QStringLiteral("2778")).stopped);
    // Without this the absence checked at the end would prove little, since the bill might not
    // have been written in the first place. No clearOut() stands between the runs, so that check
    // also requires this first bill to be gone.
    ASSERT_TRUE(QFile::exists(outFile(out(), "Счет1.xlsx")));
    // Outside forming mode no invoice is built: the bill has no sum and is not saved again.
    setup().forming = false;
    ASSERT_FALSE(run(QStringLiteral("2778")).stopped);
    EXPECT_FALSE(QFile::exists(outFile(out(), "Счет1.xlsx")));
    EXPECT_EQ(ProgramDocTotals().InvSum, tolvek::Currency{});
}
