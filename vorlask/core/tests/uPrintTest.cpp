// The invoice register and the expert act.

#include "CommonU.h"
#include "OutputFiles.h"
#include "ReportFixture.h"
#include "uPrint.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/docx/DocxDocument.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Fills the invoice register template from a test database and reads the cells back, then does the
// same with the placeholders of the expert act. Most register tests take the workbook straight
// from BuildInvoiceRegister; those on saving go through PrintInvoiceRegister, which writes into a
// temporary output folder and returns the path, or an empty one on failure. TemplateDir and the
// output folder are global settings, so SetUp points them at known places before each test. Each
// fixture shares one database for its suite, so a test that adds rows must remove them again.
class InvoiceRegisterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = zared::testing::TestDatabase::create(QStringLiteral("report")).release();
        auto& c = db->connection();
        // 45 hospital groups with one accepted round-the-clock report each: their rows must
        // pass over the template's fixed rows 35, 45, 53, 57 and 58.
        for (int i = 1; i <= 45; ++i) {
            // Hospital i gets the code 1000 followed by i in two digits, so hospital 1 has 100001
            // and hospital 45 has 100045.
            fixture::lpu(c, i, i, QStringLiteral("ЛПУ %1").arg(i), QStringLiteral("1000%1").arg(i, 2, 10, QLatin1Char('0')));
            fixture::Report r;
            r.repn = i;
            r.lpu = i;
            // The blanks around the number are there to be trimmed: the register must show "С-1".
            r.nSt = QStringLiteral(" С-%1 ").arg(i);
            fixture::report(c, r);
            fixture::Stage s;
            s.id = s.idIll = s.repn = i;
            // Bed days equal the hospital's number, so a written row shows by itself which
            // hospital it belongs to.
            s.kdoms = i;
            // With the 100 of ffoms taken off, the net cost is 900.5 for each hospital.
            s.ocncost = QStringLiteral("1000.50");
            s.ffoms = 100;
            s.mcod = QStringLiteral("1000%1").arg(i, 2, 10, QLatin1Char('0'));
            fixture::stage(c, s);
        }
        // Hospital 1: a day hospital at a polyclinic in March, with one unattached local case
        // (the attachment code differs) and one attached.
        fixture::Report day;
        day.repn = 100;
        day.lpu = 1;
        day.tipStac = 2;
        fixture::report(c, day);
        // The code 999999 belongs to no hospital here, which makes this case unattached; the next
        // one carries hospital 1's code. Together they give 7 + 3 = 10 bed days and 300 + 100 =
        // 400, and the unattached case alone gives 7.
        fixture::stage(c, {.id = 100, .idIll = 100, .repn = 100, .kdoms = 7, .ocncost = QStringLiteral("300"),
                           .mcod = QStringLiteral("999999")});
        fixture::stage(c, {.id = 101, .idIll = 101, .repn = 100, .kdoms = 3, .ocncost = QStringLiteral("100"),
                           .mcod = QStringLiteral("100001")});
        // The same hospital in May (for the period March to May) and a plan.
        day.repn = 101;
        day.dateBeg = QDate(2024, 5, 1);
        fixture::report(c, day);
        fixture::stage(c, {.id = 102, .idIll = 102, .repn = 101, .kdoms = 2, .ocncost = QStringLiteral("50.25"),
                           .mcod = QStringLiteral("100001")});
        // The plan has a row for month 3 and one for month 6. A register of March to May must take
        // only the first; the 99 and 9999 of the other would show up clearly in the sums.
        c.execute(QStringLiteral("insert into planindex (id, lpu, oplat, ts, profile) values (1, 1, 1, 2, 0)"));
        c.execute(QStringLiteral("insert into plan2month (plan_idx, n_month, ry_m, sy_m, gy_m, ky_m, sum_r, sum_s, sum_g, sum_k) "
                                 "values (1, 3, 10, 0, 0, 0, 1000, 0, 0, 0)"));
        c.execute(QStringLiteral("insert into plan2month (plan_idx, n_month, ry_m, sy_m, gy_m, ky_m, sum_r, sum_s, sum_g, sum_k) "
                                 "values (1, 6, 99, 0, 0, 0, 9999, 0, 0, 0)"));
    }
    // The database was released from its owning pointer into a raw one, so it has to be deleted by
    // hand.
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        // Set anew for each test because one of them points TemplateDir at a folder of its own and
        // does not put it back.
        TemplateDir = xlsx::sourceTemplateDir();
        SetOutputFolderOverride(out.path());
    }
    // The temporary folder goes away with the fixture, so the override must not outlive it.
    void TearDown() override { SetOutputFolderOverride(QString()); }

    // The months are inclusive and may be equal for a register of a single month. ForPeriod is
    // passed apart from them, as it picks the layout with plan columns.
    static InvoiceRegisterRequest request(int from, int to, bool unattached, bool period)
    {
        InvoiceRegisterRequest r;
        r.MonthFrom = from;
        r.MonthTo = to;
        r.UnattachedOnly = unattached;
        r.ForPeriod = period;
        r.WorkYear = 2024;
        return r;
    }

    static inline zared::testing::TestDatabase* db = nullptr;
    zared::testing::TempDir out;
};

TEST_F(InvoiceRegisterTest, MonthRegisterPassesOverTheFixedRows)
{
    auto book = BuildInvoiceRegister(db->connection(), TemplateDir, request(3, 3, false, false));
    auto& sp = book->sheet(QStringLiteral("СП"));
    EXPECT_EQ(sp.text(4, 1), QStringLiteral("Реестр счетов, предъявленных учреждениями здравоохранения за март 2024 г."));
    // Column 4 holds the bed days and is empty in the template's fixed rows, so a filled cell
    // marks a hospital row.
    QList<int> written;
    // 45 hospitals and 5 fixed rows take rows 11 to 60; looking on to row 70 would also show rows
    // written too many.
    for (int row = 11; row <= 70; ++row) {
        if (!sp.isEmpty(row, 4))
            written << row;
    }
    QList<int> expected;
    // Only hospital rows raise n, so the fixed rows push the rest down: the 24th hospital stands
    // in row 34 and the 25th in row 36.
    for (int row = 11, n = 0; n < 45; ++row) {
        if (row == 35 || row == 45 || row == 53 || row == 57 || row == 58)
            continue;
        expected << row;
        ++n;
    }
    EXPECT_EQ(written, expected); // row 35 goes to 36, row 57 to 59
    EXPECT_EQ(sp.text(35, 1), QStringLiteral("Итого по городским ЛПУ")) << "fixed row kept";
    // Every row holds trimmed invoice number, date, paid bed days and the net cost.
    for (int row : expected) {
        // The hospital is read from its bed days and not from the row's position, so these checks
        // do not depend on the order of the hospitals.
        const int group = int(sp.number(row, 4));
        EXPECT_EQ(sp.valueText(row, 2), QStringLiteral("С-%1").arg(group));
        EXPECT_EQ(sp.value(row, 3).number, xlsx::dateToSerial(QDate(2024, 4, 2)));
        EXPECT_DOUBLE_EQ(sp.number(row, 5), 900.5);
    }
    // The day hospital at a polyclinic: columns 3 to 6; "СЗП" sums every day hospital in
    // columns 3 and 4.
    auto& pol = book->sheet(QStringLiteral("Ст.пол."));
    auto& szp = book->sheet(QStringLiteral("СЗП"));
    // The flags make sure that each sheet has exactly one row: a second one fails inside the loop,
    // a missing one after it.
    bool seenPol = false;
    bool seenSzp = false;
    for (int row = 11; row <= 70; ++row) {
        if (!pol.isEmpty(row, 5)) {
            EXPECT_FALSE(seenPol);
            seenPol = true;
            EXPECT_EQ(pol.valueText(row, 3), QStringLiteral("1"));
            EXPECT_DOUBLE_EQ(pol.number(row, 5), 10);
            EXPECT_DOUBLE_EQ(pol.number(row, 6), 400);
        }
        if (!szp.isEmpty(row, 3)) {
            EXPECT_FALSE(seenSzp);
            seenSzp = true;
            EXPECT_DOUBLE_EQ(szp.number(row, 3), 10);
            EXPECT_DOUBLE_EQ(szp.number(row, 4), 400);
            // A register of one month has no plan, so its two figures stand in columns 3 and 4 and
            // column 5 stays empty. In a period register the facts move to columns 5 and 6.
            EXPECT_TRUE(szp.isEmpty(row, 5));
        }
    }
    EXPECT_TRUE(seenPol);
    EXPECT_TRUE(seenSzp);
}

TEST_F(InvoiceRegisterTest, UnattachedRegisterFillsFourSheetsAndCountsOnlyUnattachedLocals)
{
    // In the unattached register the sheet "СП" must stay as in the template, so its heading has
    // no month and row 11 has no figures, although the hospitals have accepted reports in March.
    auto book = BuildInvoiceRegister(db->connection(), TemplateDir, request(3, 3, true, false));
    auto& sp = book->sheet(QStringLiteral("СП"));
    EXPECT_EQ(sp.text(4, 1), QStringLiteral("Реестр счетов, предъявленных учреждениями здравоохранения"))
        << "the sheet СП keeps the template's content";
    EXPECT_TRUE(sp.isEmpty(11, 4));
    auto& pol = book->sheet(QStringLiteral("Ст.пол."));
    EXPECT_TRUE(pol.text(4, 1).endsWith(QStringLiteral("за март 2024 г.")));
    // Summing over all rows catches a case counted in any of them: with the attached case the sum
    // would be 10.
    double kd = 0;
    for (int row = 11; row <= 70; ++row)
        kd += pol.isEmpty(row, 5) ? 0 : pol.number(row, 5);
    EXPECT_DOUBLE_EQ(kd, 7); // the unattached case only
}

TEST_F(InvoiceRegisterTest, AHospitalOfSeveralCodesIsCountedOnce)
{
    // Hospitals 1 and 2 hold a second code; a case attached to either of a hospital's codes is
    // attached to it.
    auto& c = db->connection();
    c.execute(QStringLiteral("insert into lpu_mcod (lpu_id, mcod, name) values (1, '100098', 'ЛПУ 1')"));
    c.execute(QStringLiteral("insert into lpu_mcod (lpu_id, mcod, name) values (2, '100099', 'ЛПУ 2')"));
    // Takes the added codes away however the test ends, even by an exception. The database is
    // shared by the suite, and the other tests expect one code for each hospital.
    const struct Cleanup {
        db::Connection& c;
        ~Cleanup() { c.execute(QStringLiteral("delete from lpu_mcod where mcod in ('100098', '100099')")); }
    } cleanup{c};

    auto month = BuildInvoiceRegister(c, TemplateDir, request(3, 3, false, false));
    auto& sp = month->sheet(QStringLiteral("СП"));
    int rows = 0;
    for (int row = 11; row <= 70; ++row) {
        // Hospital 2 is found by its 2 bed days. If its second code doubled the figures, no row
        // would match or the cost would be 1801; if it doubled the rows, the count would be 2.
        if (sp.isEmpty(row, 4) || int(sp.number(row, 4)) != 2)
            continue;
        ++rows;
        EXPECT_DOUBLE_EQ(sp.number(row, 5), 900.5) << "the hospital's cost once";
    }
    EXPECT_EQ(rows, 1);

    auto unattached = BuildInvoiceRegister(c, TemplateDir, request(3, 3, true, false));
    auto& pol = unattached->sheet(QStringLiteral("Ст.пол."));
    // Counting the unattached case once for each code would give 14. Comparing the attached case
    // with the second code alone would add its 3 days.
    double kd = 0;
    for (int row = 11; row <= 70; ++row)
        kd += pol.isEmpty(row, 5) ? 0 : pol.number(row, 5);
    EXPECT_DOUBLE_EQ(kd, 7) << "the unattached case once, the attached one not at all";
}

// The day hospital has figures in March and May: 7 + 3 + 2 = 12 bed days and 300 + 100 + 50.25 =
// 450.25. Both months must fall into one row, with the plan in the two columns before them.
TEST_F(InvoiceRegisterTest, PeriodRegisterWritesThePlanBeforeTheFacts)
{
    auto book = BuildInvoiceRegister(db->connection(), TemplateDir, request(3, 5, false, true));
    auto& szp = book->sheet(QStringLiteral("СЗП"));
    EXPECT_EQ(szp.text(4, 1),
              QStringLiteral("Реестр счетов, предъявленных учреждениями здравоохранения за март - май 2024 г."));
    int found = 0;
    for (int row = 11; row <= 70; ++row) {
        if (szp.isEmpty(row, 5))
            continue;
        ++found;
        EXPECT_DOUBLE_EQ(szp.number(row, 3), 10);   // plan bed days of March (June is outside)
        EXPECT_DOUBLE_EQ(szp.number(row, 4), 1000); // plan sum
        EXPECT_DOUBLE_EQ(szp.number(row, 5), 12);   // March and May
        EXPECT_DOUBLE_EQ(szp.number(row, 6), 450.25);
    }
    EXPECT_EQ(found, 1);
    // "СП" of a period: plan in columns 2 and 3 (none planned), facts in 4 and 5.
    auto& sp = book->sheet(QStringLiteral("СП"));
    // A hospital without a plan still gets its row: the plan cell stays empty and is not filled
    // with 0, and the facts keep their columns.
    EXPECT_TRUE(sp.isEmpty(11, 2));
    EXPECT_FALSE(sp.isEmpty(11, 4));
}

TEST_F(InvoiceRegisterTest, TemplateLackingASheetIsReportedAndNothingSaved)
{
    // The damaged template goes into a folder of its own, so the source template stays whole for
    // the other tests.
    zared::testing::TempDir templates;
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t48.xlt")));
    book->deleteSheet(book->sheetIndex(QStringLiteral("Ст.дом")));
    book->saveAs(templates.file(QStringLiteral("t48.xlsx")));
    // PrintInvoiceRegister has no parameter for the template folder and reads this global, unlike
    // BuildInvoiceRegister.
    TemplateDir = templates.path();
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    EXPECT_TRUE(PrintInvoiceRegister(db->connection(), request(3, 3, false, false)).isEmpty());
    const QStringList errors = script.texts(dialogs::DialogKind::Error);
    // Stops before errors[0] is read from an empty list.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Не верная структура файла-шаблона"))) << errors[0].toStdString();
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
    // Called directly with a sheet it cannot fill, the function throws, while PrintInvoiceRegister
    // above answers with an error message and an empty path.
    EXPECT_THROW(FillInvoiceRegisterSheet(*book, db->connection(), QStringLiteral("Итого"), request(3, 3, false, false)),
                 std::runtime_error);
}

TEST_F(InvoiceRegisterTest, SavedUnderTheTemplatesNameNeverOverTheTemplate)
{
    // Two runs into the same folder: the second must not overwrite the first and gets " (2)"
    // before the extension.
    const QString first = PrintInvoiceRegister(db->connection(), request(3, 3, false, false));
    const QString second = PrintInvoiceRegister(db->connection(), request(3, 3, false, false));
    EXPECT_EQ(first, QDir(out.path()).filePath(QStringLiteral("t48.xlsx")));
    EXPECT_EQ(second, QDir(out.path()).filePath(QStringLiteral("t48 (2).xlsx")));
    // Opened again from disk to show that the figures went only into the copies: the first
    // hospital row of the template is still empty.
    auto templ = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t48.xlt")));
    EXPECT_TRUE(templ->sheet(QStringLiteral("СП")).isEmpty(11, 4));
}

// ---- Expert act -------------------------------------------------------------------------------

class FakeRegister : public IExpertActSource {
public:
    // Open to the tests, so they can change one field at a time. A field that is not in the map
    // gives an invalid QVariant, as a field without a value.
    QVariantMap values;
    QString LabelLPU() const override { return QStringLiteral("ГБУЗ Больница №1"); }
    QVariant ReestrValue(const QString& field) const override { return values.value(field); }
};

class ExpertActTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = zared::testing::TestDatabase::create(QStringLiteral("report")).release();
        // The name ends in blanks, which must not reach the act.
        db->connection().execute(QStringLiteral("insert into nozolog (id, naim, code) values (1, 'Гипертензия   ', 'I10')"));
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        TemplateDir = xlsx::sourceTemplateDir();
        SetOutputFolderOverride(out.path());
        // Texts carry blanks on purpose: "АБ  " and "123456  " must come out as "АБ 123456", and "
        // I10 " must be trimmed before it can match the code in nozolog. The admission is at
        // midnight and the discharge at 14:30 because the act shows a time only for the second.
        reg.values = {{"COMP_NAME", "СМО Здоровье   "}, {"N_ST", " 15 "}, {"SERIA", "АБ  "}, {"NUMBER", "123456  "},
                      {"NOMIB", "777"}, {"NAIM", "Пневмония  "}, {"ACCOMP1", " I10 "},
                      {"IN_STAC", QDateTime(QDate(2024, 3, 1), QTime(0, 0))},
                      {"OUT_STAC", QDateTime(QDate(2024, 3, 11), QTime(14, 30))}, {"MTLCOSTMTL", 15234.5},
                      {"KDMTL", 10}, {"FIO", "Петров П.П."}};
    }
    void TearDown() override { SetOutputFolderOverride(QString()); }
    static inline zared::testing::TestDatabase* db = nullptr;
    zared::testing::TempDir out;
    FakeRegister reg;
};

TEST_F(ExpertActTest, PlaceholdersReplacedInTheSavedAct)
{
    const QString path = PrintExpertAct(db->connection(), &reg, QDate(2024, 4, 5));
    // The saved file is opened next, so a wrong or empty path ends the test here.
    ASSERT_EQ(path, QDir(out.path()).filePath(QStringLiteral("act.docx")));
    const QString text = docx::DocxDocument::fromTemplate(path)->text();
    // Placeholders begin with these signs, so any left in the text was not replaced.
    EXPECT_FALSE(text.contains(QStringLiteral("###")));
    // Each string joins the template's label with the value, so a value put in the wrong place
    // fails too. The cost appears as 15234.5, without a second decimal.
    for (const char* line : {"Дата: 05.04.2024", "Страховая медицинская организация: СМО Здоровье",
                             "Медицинская организация: ГБУЗ Больница №1", "Счет №: 15", "Полис: АБ 123456",
                             "№ истории болезни: 777", "Основной диагноз: Пневмония",
                             "Сопутствующий диагноз: Гипертензия",
                             "Поступил: 01.03.2024   Выписан: 11.03.2024 14:30:00",
                             "Стоимость: 15234.5 р.   Койко-дней: 10", "Лечащий врач: Петров П.П."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
}

TEST_F(ExpertActTest, AbsentAccompanyingDiagnosisLeftEmpty)
{
    // Three ways to have no diagnosis: no value, only blanks, and a code that nozolog does not
    // hold. Each must give an empty text and not the code itself.
    for (const QVariant& accomp : {QVariant(), QVariant(QStringLiteral("   ")), QVariant(QStringLiteral("Z99"))}) {
        reg.values[QStringLiteral("ACCOMP1")] = accomp;
        const auto values = ExpertActValues(db->connection(), reg, QDate(2024, 4, 5));
        // The pairs are found by position, so the name is checked first: if the order changes, the
        // test stops here and does not compare another field's value.
        ASSERT_EQ(values[7].first, QStringLiteral("###SOPUT&"));
        EXPECT_EQ(values[7].second, QString());
    }
    EXPECT_TRUE(PrintExpertAct(db->connection(), nullptr).isEmpty()) << "no register window: nothing";
}

} // namespace
