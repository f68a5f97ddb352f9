// ОМС 7, the deaths in hospital: the listed cases and their columns, the sampling mark 40 that
// only rises, the ЭКМП referrals recorded once per case, the reviewed-cases filter and the
// insurer sorting, a case another workplace holds left unmarked and named; on seeded report and
// acts databases through the driver.

#include "AnSmert.h"
#include "DriverRun.h"
#include "HeldCase.h"
#include "PatientLists.h"
#include "ReportFixture.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Checks the report on deaths in hospital by running the driver and then reading three places: the
// saved workbook, the VASEXP marks in STACION and the sank rows of the acts database. Both
// databases live for the whole suite, so marks and referrals left by one test are there for the
// next, and tests reset the cases or empty sank where they depend on them. The temporary directory
// with the workbooks is new for each test. Two tests leave the driver out, one raising marks
// directly and one pressing the window's button, and the last looks at the template.
class DeathsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        acts = zared::testing::TestDatabase::create("acts");
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "Первая"}, {2, "Вторая"}});
        // The stages carry the hospital's own bed code (PROFILE) beside the ОМС profile (PR_OMS);
        // a book row under a bed code would show its name if the list joined the wrong one.
        fx->rows("PROFIL", {"TIP_PROF", "NAME"},
                 {{901, "Терапия-т"}, {902, "Хирургия-т"}, {951, "Код койки ЛПУ"}, {952, "Код койки ЛПУ 2"}});
        // Reports 1, 2 and 4 fall into the January to March period that run() asks for. They
        // differ in hospital, territory and kind of care, so each filter has a case to drop.
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 2, 1, 1, true); // out of territory
        fx->report(3, 1, 2018, 4);             // after the period
        fx->report(4, 2, 2018, 3, 2);          // day hospital
        // id, repn, family, result, outcome, polis, vasexp, sum_mek
        addCase(10, 1, "БОРИСОВ", 6, 1, "2779", 0, QVariant());
        // Either field is enough to count as a death: case 10 has result 6 with outcome 1, case 11
        // has result 1 with outcome 9, and both are listed, while case 12 with 1 and 1 is not.
        addCase(11, 2, "ВАСИЛЬЕВ", 1, 9, "2778", 20, QVariant());
        addCase(12, 1, "ГРИГОРЬЕВ", 1, 1, "2778", 0, QVariant()); // lived
        addCase(13, 1, "ДМИТРИЕВ", 6, 9, "2778", 50, QVariant()); // marked above 40
        addCase(14, 1, "ЕГОРОВ", 6, 1, "2778", 0, 100.0);         // already sanctioned
        addCase(15, 3, "ЖУКОВ", 6, 1, "2778", 0, QVariant());     // April
        addCase(16, 4, "АНТОНОВ", 6, 1, "9999", 0, QVariant());   // day hospital, another insurer
    }
    static void TearDownTestSuite()
    {
        fx.reset();
        acts.reset();
    }

    // Adds one case with two stages, whose ids are id * 100 + 1 and id * 100 + 2. The case's
    // IDCASE is id + 1000, different from ID_ILL on purpose of telling the two apart in later
    // checks.
    static void addCase(int id, int repn, const char* family, int result, int outcome, const char* polis, int vasexp,
                        const QVariant& sumMek)
    {
        // The padded series, number and town and the empty building field show whether the list
        // trims its texts. The discharge has an invalid QTime, which QDateTime turns into
        // midnight. MTLCOSTMTL is 25000, unlike the sum of the stage costs, so the cost column
        // reveals its source.
        fx->rows("STACION",
                 {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "SERIA", "NUMBER", "NOMIB", "VOZRAST", "PUNCT",
                  "STRIT", "HOUSE", "COURP", "FLAT", "STAC_DIAGS", "POLIS", "IDCASE", "SRES_LECHEN", "SISHOD_LECE",
                  "VASEXP", "SUM_MEK", "MTLCOSTMTL", "IN_STAC", "OUT_STAC", "OPLAT"},
                 {{id, repn, family, "ИВАН", "ПЕТРОВИЧ", QDate(1940, 4, 2), " AB ", " 123 ", "ИБ" + QString::number(id),
                   78, "Велигор ", "Ленина", "5", "", "12", "I21.0", polis, id + 1000, result, outcome, vasexp, sumMek,
                   25000.0, QDateTime(QDate(2018, 1, 3), QTime(10, 0)), QDateTime(QDate(2018, 1, 9), QTime())}});
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PROFILE", "PR_OMS", "OCNCOST", "VIDMTL"},
                 {{id * 100 + 1, id, 1, repn, 1, 951, 901, 1000.25, 0}, {id * 100 + 2, id, 2, repn, 1, 952, 902, 2000.5, 0}});
    }

    // Returns the driver's exit code and leaves its printed text in out. Settings are written anew
    // on each call, so a test can drop the acts database or change Who_Detail for a single run.
    int run(const QStringList& inputs, QString* out, bool withActs = true, int whoDetail = 2)
    {
        // The SmoAddressee keys turn an insurer's code into the SMO value of a referral, 2778 into
        // 27780. A code without a key, such as 9999 of case 16, gets the fund's 34.
        QString ini = QStringLiteral("[Params]\nWho_Detail=%1\nSmoAddressee2778=27780\nSmoAddressee2779=27790\n"
                                     "SmoAddresseeFund=34\n")
                          .arg(whoDetail);
        if (withActs)
            ini += "AKTConStr=" + acts->path() + "\n";
        EXPECT_TRUE(WriteSettings(dir, ini));
        // The test's own inputs come after the default months, so a later --from or --to replaces
        // them; the test of reversed months relies on this.
        return RunAnalysisDriver(*fx, dir, QStringLiteral("oms7"), 2018, QStringList{"--from", "1", "--to", "3"} + inputs, out);
    }
    std::unique_ptr<xlsx::Workbook> lastBook() const
    {
        // QDir::Time puts the newest file first, so after several runs in one test this is the
        // last run's book. A run must have saved one before, since first() needs a non-empty list.
        const QStringList files = QDir(dir.file("out")).entryList({"t22_15*.xlsx"}, QDir::Files, QDir::Time);
        return xlsx::Workbook::open(QDir(dir.file("out")).filePath(files.first()));
    }
    static QStringList families(xlsx::Worksheet& s)
    {
        QStringList out;
        // Reads surnames from row 8 down to the first blank one and keeps their order, so a
        // comparison checks the selection and the sorting together.
        for (int r = 8; !s.valueText(r, 5).isEmpty(); ++r)
            out << s.valueText(r, 5);
        return out;
    }
    static int vasexp(int id)
    {
        return fx->connection().scalar("select VASEXP from STACION where ID_ILL = :id", {{"id", id}}).toInt();
    }

    static inline std::unique_ptr<ReportFixture> fx;
    static inline std::unique_ptr<zared::testing::TestDatabase> acts;
    zared::testing::TempDir dir;
};

TEST_F(DeathsTest, ListsTheDeathsWithTheirColumnsAndRaisesTheMarkTo40Only)
{
    // Earlier tests may have raised these marks. Case 10 has to start below 40 for its rise to be
    // visible, and case 12 has to start at 0 to show that it was left alone.
    fx->connection().execute("update STACION set VASEXP = 0 where ID_ILL in (10, 12)");
    QString out;
    ASSERT_EQ(run({"--all-lpu", "1"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Формирование завершено")) << out.toStdString();
    auto b = lastBook();
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), "Список умерших граждан прошедших в отчетах за период январь-март 2018 года");
    // The list starts in row 8; the prototype row above it is gone, values and formats.
    for (int c = 1; c <= 23; ++c) {
        EXPECT_TRUE(s.isEmpty(7, c)) << "column " << c;
        EXPECT_EQ(s.styleId(7, c), 0) << "column " << c;
    }
    // The order is by hospital and then by surname: АНТОНОВ of hospital 2 comes after ЕГОРОВ of
    // hospital 1.
    EXPECT_EQ(families(s), QStringList({"БОРИСОВ", "ДМИТРИЕВ", "ЕГОРОВ", "АНТОНОВ", "ВАСИЛЬЕВ"}));
    // Admission and discharge as text: the time only where there is one (a discharge at
    // midnight is its date alone).
    const QStringList row = {"1", "AB", "123", "ИБ10", "БОРИСОВ", "ИВАН", "ПЕТРОВИЧ", "02.04.1940", "09.01.2018",
                             "78", "январь", "январь", "ОМС", "Велигор Ленина 5 12", "Первая",
                             "стационар круглосуточный", "Хирургия-т", "I21.0", "Здоровье", "03.01.2018 10:00:00", "09.01.2018",
                             "3000.75", ""};
    // The profile is that of the second stage, 902 by PR_OMS, and the cost is the sum of the
    // stages, 1000.25 + 2000.5 = 3000.75, not the case's 25000.
    for (int c = 0; c < row.size(); ++c)
        EXPECT_EQ(s.valueText(8, c + 1), row[c]) << "column " << c + 1;
    EXPECT_EQ(s.valueText(11, 19), "Иног.");
    EXPECT_EQ(s.valueText(12, 19), "Заречье-Мед");
    // Five cases fill rows 8 to 12, and no total row follows them.
    EXPECT_EQ(s.valueText(13, 1), "");
    EXPECT_EQ(vasexp(10), 40);
    // Case 11 was seeded with 20 and is lifted to 40, while case 13 keeps its 50: the mark is a
    // minimum, not a value to overwrite. Case 15 is of April and stays at 0.
    EXPECT_EQ(vasexp(11), 40);
    EXPECT_EQ(vasexp(12), 0);
    EXPECT_EQ(vasexp(13), 50);
    EXPECT_EQ(vasexp(15), 0);
}

TEST_F(DeathsTest, ACaseAnotherWorkplaceHoldsIsListedLeftUnmarkedAndNamedAndTheOthersAreMarked)
{
    fx->connection().execute("update STACION set VASEXP = 0 where ID_ILL in (10, 11)");
    // This run does not ask for referrals, so the count of sanctions has to be the same
    // afterwards.
    const QString sanctionsBefore = acts->connection().scalar("select count(*) from sank").toString();
    QString out, why;
    // Starting at -1 means that a callback which did not run cannot pass for a successful exit
    // code of 0.
    int code = -1;
    ASSERT_TRUE(zared::vorlask::testing::WhileCaseHeldElsewhere(fx->database().path(), 10, dir.path(),
                                                                [&] { code = run({"--all-lpu", "1"}, &out); }, &why))
        << why.toStdString();
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(families(lastBook()->sheet(1)), QStringList({"БОРИСОВ", "ДМИТРИЕВ", "ЕГОРОВ", "АНТОНОВ", "ВАСИЛЬЕВ"}));
    // The held case costs only its own mark: case 11, listed in the same run, still reaches 40.
    EXPECT_EQ(vasexp(10), 0);
    EXPECT_EQ(vasexp(11), 40);
    EXPECT_TRUE(out.contains(QStringLiteral("Отметка на экспертизу не поставлена случаям, с которыми сейчас работают на "
                                            "другом рабочем месте:\nслучай 10: БОРИСОВ И.П., история болезни ИБ10, Первая\n"
                                            "Остальные отметки поставлены.")))
        << out.toStdString();
    EXPECT_EQ(acts->connection().scalar("select count(*) from sank").toString(), sanctionsBefore);

    // Let go, the case is marked by the next run.
    ASSERT_EQ(run({"--all-lpu", "1"}, &out), 0) << out.toStdString();
    EXPECT_EQ(vasexp(10), 40);
    EXPECT_FALSE(out.contains(QStringLiteral("не поставлена"))) << out.toStdString();
}

// With referrals asked for, a case another workplace is working on is listed but neither referred
// nor marked, and named; every other case is referred and marked and the workbook is saved. The
// next run, the case let go, refers and marks it.
TEST_F(DeathsTest, AReferralOfACaseAnotherWorkplaceHoldsIsLeftAndNamedAndTheOthersAreReferredAndMarked)
{
    // Without old referrals the printed count can be predicted: five cases are listed, one is
    // held, so 4 are referred.
    acts->connection().execute("delete from sank");
    // Case 13 is not reset, because its mark is above 40 and a run would not change it.
    fx->connection().execute("update STACION set VASEXP = 0 where ID_ILL in (10, 11, 14, 16)");
    QString out, why;
    int code = -1;
    ASSERT_TRUE(zared::vorlask::testing::WhileCaseHeldElsewhere(
        fx->database().path(), 10, dir.path(), [&] { code = run({"--all-lpu", "1", "--ekmp", "1"}, &out); }, &why))
        << why.toStdString();
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(families(lastBook()->sheet(1)), QStringList({"БОРИСОВ", "ДМИТРИЕВ", "ЕГОРОВ", "АНТОНОВ", "ВАСИЛЬЕВ"}));
    EXPECT_TRUE(out.contains("Сохранено: ")) << out.toStdString();
    EXPECT_TRUE(out.contains("Направлено на ЭКМП: 4")) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Направление на ЭКМП не записано случаям, с которыми сейчас работают на другом "
                                            "рабочем месте:\nслучай 10: БОРИСОВ И.П., история болезни ИБ10, Первая\n")))
        << out.toStdString();
    // The held case is named once, under the referral message; the separate message about marks
    // must not repeat it.
    EXPECT_FALSE(out.contains(QStringLiteral("Отметка на экспертизу не поставлена"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("deadlock"))) << out.toStdString();
    // LIST promises no order of its own, so the rows are sorted in the inner select before they
    // are joined. The numbers are ID_ILL values: IDCASE in sank holds 11, not the 1011 stored in
    // STACION.IDCASE.
    EXPECT_EQ(acts->connection().scalar("select list(IDCASE) from (select IDCASE from sank order by IDCASE)").toString().toStdString(),
              "11,13,14,16");
    EXPECT_EQ(vasexp(10), 0);
    for (int id : {11, 14, 16})
        EXPECT_EQ(vasexp(id), 40) << id;

    ASSERT_EQ(run({"--all-lpu", "1", "--ekmp", "1"}, &out), 0) << out.toStdString();
    // The four cases referred by the first run are passed over, so only the released case 10 is
    // counted.
    EXPECT_TRUE(out.contains("Направлено на ЭКМП: 1")) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("не записано"))) << out.toStdString();
    EXPECT_EQ(acts->connection().scalar("select count(*) from sank where IDCASE = 10").toInt(), 1);
    EXPECT_EQ(vasexp(10), 40);
}

TEST_F(DeathsTest, ReviewedFilterResidenceHospitalAndInsurerSorting)
{
    QString out;
    // The filter leaves out case 13 with its mark of 50 and case 14 with its SUM_MEK of 100, and
    // residence 1 leaves out case 11 from the out-of-territory report.
    ASSERT_EQ(run({"--all-lpu", "1", "--exp-filter", "1", "--residence", "1"}, &out), 0) << out.toStdString();
    EXPECT_EQ(families(lastBook()->sheet(1)), QStringList({"БОРИСОВ", "АНТОНОВ"}));
    ASSERT_EQ(run({"--all-lpu", "0", "--lpu", "2"}, &out), 0) << out.toStdString();
    auto b = lastBook();
    EXPECT_EQ(b->sheet(1).valueText(2, 1), "по Вторая");
    EXPECT_EQ(families(b->sheet(1)), QStringList({"АНТОНОВ", "ВАСИЛЬЕВ"}));
    // The insurer's code comes first, then hospital and surname: the three cases of 2778, then
    // 2779, then 9999. Within 2778, ВАСИЛЬЕВ is last because his hospital is number 2.
    ASSERT_EQ(run({"--all-lpu", "1", "--smo-sort", "1"}, &out), 0) << out.toStdString();
    EXPECT_EQ(families(lastBook()->sheet(1)), QStringList({"ДМИТРИЕВ", "ЕГОРОВ", "ВАСИЛЬЕВ", "БОРИСОВ", "АНТОНОВ"}));
    // The next run is not sorted by insurer.
    ASSERT_EQ(run({"--all-lpu", "1"}, &out), 0) << out.toStdString();
    EXPECT_EQ(families(lastBook()->sheet(1)), QStringList({"БОРИСОВ", "ДМИТРИЕВ", "ЕГОРОВ", "АНТОНОВ", "ВАСИЛЬЕВ"}));
}

TEST_F(DeathsTest, ReferralsAreRecordedOncePerCase)
{
    // The first run takes local residents only and refers cases 10, 13, 14 and 16. The second
    // takes both kinds of residence and adds just case 11, so a count of 1 per case shows that the
    // other four were not written twice.
    acts->connection().execute("delete from sank");
    QString out;
    ASSERT_EQ(run({"--all-lpu", "1", "--residence", "1", "--ekmp", "1"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Направлено на ЭКМП: 4")) << out.toStdString();
    ASSERT_EQ(run({"--all-lpu", "1", "--ekmp", "1"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Направлено на ЭКМП: 1")) << out.toStdString();
    // Grouping by case keeps a duplicate visible in CNT instead of as a further row. USL_OK
    // separates the kinds of care, 1 for the inpatient cases and 22 for day hospital case 16, and
    // SMO follows the addressee settings.
    db::Query q(acts->connection(),
                "select IDCASE, count(*) CNT, min(S_TIP) TIP, min(USL_OK) USL, min(SMO) SMO, max(S_SUM) SUMS,"
                " min(PARAM_GROUP) PG, min(S_IST) IST from sank group by IDCASE order by IDCASE");
    QStringList rows;
    for (q.open(); !q.eof(); q.next())
        rows << QStringLiteral("%1:%2:%3:%4:%5:%6:%7:%8")
                    .arg(q.fieldByName("IDCASE").asInt())
                    .arg(q.fieldByName("CNT").asInt())
                    .arg(q.fieldByName("TIP").asInt())
                    .arg(q.fieldByName("USL").asInt())
                    .arg(q.fieldByName("SMO").asString())
                    .arg(q.fieldByName("SUMS").asString())
                    .arg(q.fieldByName("PG").asInt())
                    .arg(q.fieldByName("IST").asInt());
    EXPECT_EQ(rows, QStringList({"10:1:3:1:27790:0:10:2", "11:1:3:1:27780:0:10:2", "13:1:3:1:27780:0:10:2",
                                 "14:1:3:1:27780:0:10:2", "16:1:3:22:34:0:10:2"}));
}

TEST_F(DeathsTest, ReferralsWithoutTheActsDatabaseAreRefusedBeforeAnyWrite)
{
    fx->connection().execute("update STACION set VASEXP = 0 where ID_ILL = 10");
    QString out;
    // Exit code 2 stands for inputs or settings refused at the start; a referral refused during
    // the run gives 1, as the next tests show. The unchanged mark proves that the check comes
    // before the writes.
    EXPECT_EQ(run({"--all-lpu", "1", "--ekmp", "1"}, &out, false), 2);
    EXPECT_TRUE(out.contains("Нет подключения к базе актов")) << out.toStdString();
    EXPECT_EQ(vasexp(10), 0);
    EXPECT_EQ(run({"--from", "3", "--to", "1"}, &out), 2);
    EXPECT_TRUE(out.contains("Проверьте порядок заданных месяцев")) << out.toStdString();
}

TEST_F(DeathsTest, AReferralRefusedEndsTheRunWithItsMessage)
{
    acts->connection().execute("delete from sank");
    fx->connection().execute("update STACION set VASEXP = 0 where ID_ILL = 10");
    QString out;
    // The economists' workplace may record only МЭК: the first referral is refused.
    EXPECT_EQ(run({"--all-lpu", "1", "--ekmp", "1"}, &out, true, 1), 1);
    EXPECT_TRUE(out.contains("только санкции МЭК")) << out.toStdString();
    EXPECT_EQ(acts->connection().scalar("select count(*) from sank").toInt(), 0);
    EXPECT_EQ(vasexp(10), 0);
    // The output folder may not exist at all after an early end, so its absence is accepted as
    // well as a folder without workbooks.
    EXPECT_FALSE(QDir(dir.file("out")).exists() && !QDir(dir.file("out")).entryList({"*.xlsx"}, QDir::Files).isEmpty());
}

// A referral refused after others were written ends the run, but each case referred before it
// keeps its sampling mark beside its referral: a rerun with the reviewed-cases filter no longer
// lists a referred case, so a mark not raised now is never raised.
TEST_F(DeathsTest, CasesReferredBeforeARefusedReferralKeepTheirMarks)
{
    acts->connection().execute("delete from sank");
    // Case 13 normally has 50, which a raise to 40 would leave as it is. Set to 0, it shows
    // whether its mark was touched.
    fx->connection().execute("update STACION set VASEXP = 0 where ID_ILL in (10, 13)");
    // The acts database refuses the second listed case (ДМИТРИЕВ, case 13).
    acts->connection().execute("create exception E_REFUSED_CASE 'refused'");
    // The trigger refuses only case 13. Case 10 comes before it in the list, so its referral is
    // already written when the error ends the run, and the cases after it are not reached.
    acts->connection().execute("create trigger T_REFUSE_CASE for sank before insert as begin "
                               "if (new.IDCASE = 13) then exception E_REFUSED_CASE; end");
    QString out;
    const int code = run({"--all-lpu", "1", "--ekmp", "1"}, &out);
    // Removed before the results are checked, so the shared acts database takes referrals again in
    // later tests. The trigger goes first because it uses the exception.
    acts->connection().execute("drop trigger T_REFUSE_CASE");
    acts->connection().execute("drop exception E_REFUSED_CASE");
    EXPECT_EQ(code, 1) << out.toStdString();
    EXPECT_TRUE(out.contains("Случай 13")) << out.toStdString();
    EXPECT_EQ(acts->connection().scalar("select list(IDCASE) from sank").toString().toStdString(), "10");
    EXPECT_EQ(vasexp(10), 40);
    EXPECT_EQ(vasexp(13), 0);
}

// The marks go through an attachment of their own that writes a few rows: it takes the engine's
// page cache, not the one the workplace's connection was sized with for reading a year
// (in-process every attachment maps a cache of its own).
TEST_F(DeathsTest, TheMarksAttachmentTakesNoPageCacheOfTheWorkplacesSize)
{
    const QString buffers = QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE");
    // This update comes before the trigger is created; afterwards it would add a row of its own to
    // MARK_PAGES.
    fx->connection().execute("update STACION set VASEXP = 0 where ID_ILL = 12");
    fx->connection().execute("create table MARK_PAGES (PAGES integer)");
    // MON$DATABASE describes the cache as seen by the attachment that runs the trigger, so each
    // update of STACION records the page buffers of whoever wrote the mark.
    fx->connection().execute("create trigger T_MARK_PAGES for STACION after update as begin "
                             "insert into MARK_PAGES select MON$PAGE_BUFFERS from MON$DATABASE; end");
    const int configured = fx->connection().scalar(buffers).toInt();
    db::ConnectionParams sized = fx->connection().params();
    sized.cachePages = 3000;
    // If the default were 3000 as well, the two attachments could not be told apart and the test
    // would prove nothing.
    ASSERT_NE(configured, sized.cachePages);
    db::Connection workplace(db::StatementPath::Direct);
    workplace.open(sized);
    // Confirms that the workplace's connection really has the large cache, so that a different
    // number in MARK_PAGES can only come from another attachment.
    ASSERT_EQ(workplace.scalar(buffers).toInt(), sized.cachePages);
    const SamplingMarks marked = RaiseSamplingMarks(workplace, {{12, 40}});
    workplace.close();
    // LIST joins the recorded values, so a second update would give two numbers and fail the
    // comparison with the single configured one.
    const QString pages = fx->connection().scalar("select list(PAGES) from MARK_PAGES").toString();
    // The trigger goes before the table it writes to, and both go before the closing update of
    // case 12, which would otherwise fire it.
    fx->connection().execute("drop trigger T_MARK_PAGES");
    fx->connection().execute("drop table MARK_PAGES");
    EXPECT_EQ(marked.written, 1);
    EXPECT_EQ(pages.toStdString(), QString::number(configured).toStdString());
    EXPECT_EQ(vasexp(12), 40);
    fx->connection().execute("update STACION set VASEXP = 0 where ID_ILL = 12");
}

TEST_F(DeathsTest, WindowRefusesBothResidenceBoxesCleared)
{
    dialogs::ScriptedDialogs script;
    // Messages go to the script while this object lives, so a click on the button returns without
    // anyone having to close a dialog.
    dialogs::ScopedDialogs scoped(script);
    // The hospital list is a static hook: it is set before the window is built and cleared at the
    // end, otherwise it would stay in place for later windows.
    TfAnSmert::hospitals = [] { return QList<ReportHospital>{{1, "Первая"}}; };
    TfAnSmert w;
    w.FormShow();
    EXPECT_TRUE(w.DBGridLPU1->isEnabled());
    w.cb1->setChecked(false);
    w.cb2->setChecked(false);
    // No period has been chosen either, yet the residence text is the last message, so that check
    // stops the click before the period is looked at.
    w.BitBtn2Click();
    ASSERT_FALSE(script.messages().isEmpty());
    EXPECT_EQ(script.messages().last().text, NoResidenceText);
    // One box is enough to pass the residence check; the click then gets as far as the missing
    // period.
    w.cb1->setChecked(true);
    w.BitBtn2Click();
    EXPECT_EQ(script.messages().last().text, "Выберите период формирования данных");
    TfAnSmert::hospitals = nullptr;
}

// Row 7 is the empty prototype whose borders the list rows take, and column 23 is its last. A
// template with other rows or columns would shift the cells that the report tests read from row 8
// on.
TEST(DeathsTemplate, T22_15HoldsTheTitleCellsAndThePrototypeRow)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t22_15.xlt"));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(6, 1), "№");
    EXPECT_EQ(s.valueText(6, 23), "Экспертиза");
    EXPECT_EQ(s.style(7, 23).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.valueText(7, 1), "");
}

} // namespace
