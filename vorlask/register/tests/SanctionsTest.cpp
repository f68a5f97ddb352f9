/*
 * Checks how sanctions on treatment cases are saved, capped, listed, deleted and closed across two
 * databases. The acts database holds one sank row per sanction, while the report database holds
 * the per-kind sums and the expert mark in the case's stacion row. The first tests drive a
 * SanctionBook or SaveSankt directly with a SanktCase. Later ones go through the register form,
 * where lambdas stand in for the modal dialogs and queued answers for the user's replies. That
 * part also covers sampling marks, act files, certificates and the register print. Plain tests
 * without a database check the print template, the filter description, money parsing and the
 * marks. Sums compared as integers are in kopecks.
 */
#include "RegisterFixture.h"

#include "FormReestrU.h"
#include "ReestrCommands.h"
#include "ReestrPrint.h"
#include "ReportRules.h"
#include "Sankt_unit.h"
#include "fltrFormU.h"
#include "uAddSankt.h"

#include "platform/dbf/DbfTable.h"
#include "platform/log/Log.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QCheckBox>
#include <QComboBox>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>

using namespace zared;
using namespace zared::vorlask;
using dialogs::Answer;
using dialogs::DialogKind;

namespace {

// The sanctions against a real acts database and the seeded report database.
class SanctionsTest : public test::RegisterFixture {
protected:
    // The base suite is set up first because the statements below already use its report database.
    // The acts database is released into a raw static pointer, which this class then owns until
    // TearDownTestSuite deletes it. The derived suite inherits both functions, so it gets
    // databases of its own.
    static void SetUpTestSuite()
    {
        RegisterFixture::SetUpTestSuite();
        acts = zared::testing::TestDatabase::create(QStringLiteral("acts")).release();
        // Groups 0 and 7 are the two that input() assigns, 0 to МЭК and 7 to the other kinds. The
        // PARAM_GROUP check of the first test relies on them too.
        acts->connection().execute("insert into ParamGroups (ID, FullName) values (0, 'МЭК')");
        acts->connection().execute("insert into ParamGroups (ID, FullName) values (7, 'Дефекты оформления')");
        // The book's name of the diagnosis, in place of the seed's.
        report->connection().execute("delete from nozolog where code = 'I20.0'");
        report->connection().execute("insert into nozolog (id, code, naim) values (900, 'I20.0', 'Стенокардия')");
        // Reason 51 is what the listing test passes as reasonKod; its osn and komment come back
        // joined as "5.1.1 Нет лицензии".
        report->connection().execute("insert into protkaz (kod, osn, komment) values (51, '5.1.1', 'Нет лицензии')");
        const QDate oct(2018, 10, 1);
        // The last argument is the accepted flag. newCase() repeats it by comparing the report
        // number with 961, so another report that is not accepted would have to be added there as
        // well.
        insertReport(960, 1, 1, 1, "0", oct, 1, 1);
        insertReport(961, 1, 1, 1, "0", oct, 1, 0); // not accepted
        insertReport(962, 1, 1, 2, "0", oct, 1, 1); // budget round-the-clock: no condition-of-care code
    }
    static void TearDownTestSuite()
    {
        delete acts;
        acts = nullptr;
        RegisterFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        RegisterFixture::SetUp();
        // Tests take case ids from 9600 to 9699, so clearing that range in the report database and
        // all of sank lets every test start without rows left by the one before.
        acts->connection().execute("delete from sank");
        main().execute("delete from mtl where id_ill between 9600 and 9699");
        main().execute("delete from stacion where id_ill between 9600 and 9699");
        // The book works at WhoDetail 2, where all three kinds may be saved. The last argument is
        // the folder of a hospital-side SANK.DBF, used by the test that reads sanctions without
        // the acts database.
        book = std::make_unique<SanctionBook>(main(), &acts->connection(), 2, QString());
    }

    // A case of 1000.00 of report repn.
    static SanktCase newCase(int id, int repn = 960, const QString& cost = QStringLiteral("1000.00"))
    {
        // The case exists twice: as rows in the report database and as the SanktCase handed to the
        // book. Both must agree on id, report and cost. The cost text is parsed to kopecks, so
        // "1000.00" becomes 100000.
        insertCase({id, repn, "ИВАНОВ", "ПЁТР", "АБ", "1", "1", QDate(1950, 5, 1), 10, cost, 1});
        SanktCase c;
        c.CaseIdIll = id;
        c.CaseRepn = repn;
        c.CaseDateEnd = QDate(2018, 10, 31);
        c.CaseCost = ParseMoney(cost).value();
        c.CaseUslOk = 1;
        c.CaseMcod = QStringLiteral("340001");
        c.CaseSmo = 2778;
        c.CaseAccepted = repn != 961;
        return c;
    }
    static SanktInput input(int kind, const QString& sum)
    {
        // Kinds are 1 for МЭК, 2 for МЭЭ and 3 for ЭКМП. The sum stays text, as typed by a user,
        // and is parsed during the save.
        SanktInput in;
        in.SankType = kind;
        in.sum = sum;
        in.penalty = QStringLiteral("0");
        in.SankParamGroup = kind == 1 ? 0 : 7;
        return in;
    }
    QVariant caseValue(int id, const QString& column)
    {
        // The column goes into the statement as text and not as a parameter, so callers can pass
        // an expression. They use this to cast a sum to varchar and compare "250.50" exactly,
        // scale included.
        return main().scalar("select " + column + " from stacion where id_ill = :id", {{"id", id}});
    }
    QList<qint64> actsSums(int id)
    {
        // Ordering by S_CODE gives the sums in the order they were saved, provided codes grow from
        // save to save; the expected lists below depend on that.
        db::Query q(acts->connection(), "select S_SUM from sank where IDCASE = :id order by S_CODE");
        q.setParam("id", id);
        QList<qint64> out;
        for (q.open(); !q.eof(); q.next())
            out << q.field(0).asKopecks();
        return out;
    }
    int actsRows(int id) { return acts->connection().scalar("select count(*) from sank where IDCASE = :id", {{"id", id}}).toInt(); }

    // Static because one database serves the whole suite; the rows in it are cleared per test.
    static zared::testing::TestDatabase* acts;
    std::unique_ptr<SanctionBook> book;
};

zared::testing::TestDatabase* SanctionsTest::acts = nullptr;

// The cap at work: the case costs 1000.00 and 300.00 is already recorded, so a request for 1000 is
// written as 100000 - 30000 = 70000 kopecks. The two rows then add up to the full cost in sum_mek.
TEST_F(SanctionsTest, MekIsCappedAtTheUnsanctionedRemainderAndSumsAddUp)
{
    SanktCase c = newCase(9601);
    const SaveOutcome first = book->Save(c, input(1, "300"), false, 2);
    ASSERT_TRUE(first.written()) << first.message.toStdString();
    // Loading brings CaseSanctioned up to the sum already recorded, so that the next save starts
    // from a case that knows of the first 300.00.
    book->LoadSanctions(c);
    EXPECT_EQ(c.CaseSanctioned, 30000);
    const SaveOutcome o = book->Save(c, input(1, "1000"), false, 2);
    ASSERT_TRUE(o.written()) << o.message.toStdString();
    EXPECT_EQ(o.sum, 70000);
    EXPECT_EQ(actsSums(9601), (QList<qint64>{30000, 70000}));
    EXPECT_EQ(caseValue(9601, "cast(sum_mek as varchar(20))").toString(), "1000.00");
    // Mark 4 stands for МЭК alone. The column is read trimmed, here and in the other tests, so
    // padding does not matter.
    EXPECT_EQ(caseValue(9601, "expert").toString().trimmed(), "4");
    // The row carries the case's fields exactly.
    db::Query q(acts->connection(), "select USL_OK, ID_REPORT, DATE_REPORT, MCOD, SMO, S_TIP, S_IST, SUMV, ID_AKT, PARAM_GROUP "
                                    "from sank where S_CODE = :c");
    q.setParam("c", o.sCode);
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field(0).asInt(), 1);
    EXPECT_EQ(q.field(1).asInt(), 960);
    // The date is CaseDateEnd, the last day of the report's month, although the report itself was
    // inserted with 1 October.
    EXPECT_EQ(q.field(2).asDate(), QDate(2018, 10, 31));
    EXPECT_EQ(q.field(3).asInt(), 340001);
    EXPECT_EQ(q.field(4).asString(), "2778");
    EXPECT_EQ(q.field(5).asInt(), 1);
    // S_IST is the last argument of Save. The value 2 is what the list shows as "ТФОМС к МО"; 3
    // would address the insurer.
    EXPECT_EQ(q.field(6).asInt(), 2);
    EXPECT_EQ(q.field(7).asKopecks(), 100000);
    // For an accepted report ID_AKT stays null until an act takes the row. A case of a report not
    // accepted gets -1 here instead.
    EXPECT_TRUE(q.field(8).isNull());
    EXPECT_EQ(q.field(9).asInt(), 0);
}

// A sum of 0 is a valid sanction of kind 2: it adds a row and sets sum_mee to 0.00. Zero and null
// differ throughout: zero means a sanction of that kind is recorded without money, null means the
// column stands for nothing.
TEST_F(SanctionsTest, ReferralIsRecordedWithZeroAndKeepsTheEarlierSum)
{
    SanktCase c = newCase(9602);
    ASSERT_TRUE(book->Save(c, input(1, "250.50"), false, 2).written());
    const SaveOutcome o = book->Save(c, input(2, "0"), false, 2);
    ASSERT_TRUE(o.written());
    EXPECT_EQ(actsSums(9602), (QList<qint64>{25050, 0}));
    EXPECT_EQ(caseValue(9602, "cast(sum_mek as varchar(20))").toString(), "250.50");
    EXPECT_EQ(caseValue(9602, "cast(sum_mee as varchar(20))").toString(), "0.00");
    EXPECT_EQ(caseValue(9602, "expert").toString().trimmed(), "5"); // МЭК+МЭЭ
}

// The existing mark "1" must survive although an ЭКМП sanction is written; for an accepted case
// the two kinds together would give "3". The sum column is still filled, so only the mark and
// ID_AKT show that the report is not accepted.
TEST_F(SanctionsTest, CaseOfAReportNotAcceptedWaitsWithMinusOneAndKeepsItsMark)
{
    SanktCase c = newCase(9603, 961);
    main().execute("update stacion set expert = '1' where id_ill = 9603");
    c.CaseExpert = QStringLiteral("1");
    ASSERT_TRUE(book->Save(c, input(3, "0"), false, 2).written());
    EXPECT_EQ(acts->connection().scalar("select ID_AKT from sank where IDCASE = 9603").toInt(), -1);
    EXPECT_EQ(caseValue(9603, "expert").toString().trimmed(), "1");
    EXPECT_FALSE(caseValue(9603, "sum_ekmp").isNull());
}

TEST_F(SanctionsTest, FailedCaseUpdateTakesTheActsRowBack)
{
    // The case's row refuses the sum (a rule of the database): the acts row is taken back.
    main().execute("create exception e_no_sum 'Сумма санкций случая не принята'");
    // The trigger stops one change only: sum_mek of case 9604. The old value is null, so "is
    // distinct from" is needed; a plain inequality with null is not true and the trigger would let
    // the update pass.
    main().execute("create trigger t_no_sum for stacion before update as begin "
                   "if (new.id_ill = 9604 and new.sum_mek is distinct from old.sum_mek) then exception e_no_sum; end");
    SanktCase c = newCase(9604);
    const SaveOutcome o = book->Save(c, input(1, "100"), false, 2);
    // The trigger uses the exception, so it is dropped first. Both go before the checks, which
    // leaves other tests free to update stacion.
    main().execute("drop trigger t_no_sum");
    main().execute("drop exception e_no_sum");
    EXPECT_EQ(o.status, SaveOutcome::Status::Failed);
    EXPECT_TRUE(o.message.contains("Санкция не записана")) << o.message.toStdString();
    // Failed means the write was tried and undone, and caseNotUpdated tells that the case's row
    // was the part that refused. Nothing may remain on either side: no sank row, a null sum and an
    // empty SANK_PENDING.
    EXPECT_TRUE(o.caseNotUpdated);
    EXPECT_EQ(actsRows(9604), 0);
    EXPECT_TRUE(caseValue(9604, "sum_mek").isNull());
    EXPECT_EQ(main().scalar("select count(*) from SANK_PENDING").toInt(), 0);

    // A case gone from the report database is refused before anything is written.
    c.CaseIdIll = 9699;
    // Only the id in memory changes, and no stacion row has it. The result is Refused and not
    // Failed, because the check comes before the first write.
    const SaveOutcome gone = book->Save(c, input(1, "100"), false, 2);
    EXPECT_EQ(gone.status, SaveOutcome::Status::Refused);
    EXPECT_EQ(gone.message, "Случай 9699 удален на другом рабочем месте; санкция не записана.");
    EXPECT_EQ(actsRows(9699), 0);
}

// Each table entry breaks a single condition and keeps the other values acceptable, so the
// expected message fragment shows which check answered. After a refusal both databases must look
// as before.
TEST_F(SanctionsTest, RefusalsWriteNothing)
{
    struct Row {
        const char* name;
        int whoDetail;
        int kind;
        int source;
        int uslOk;
        bool actsOpen;
        const char* message;
    };
    const Row rows[] = {
        {"МЭЭ at WhoDetail 1", 1, 2, 2, 1, true, "только санкции МЭК"},
        {"ЭКМП at WhoDetail 1", 1, 3, 2, 1, true, "только санкции МЭК"},
        {"to the insurer outside WhoDetail 2", 3, 2, 3, 1, true, "к СМО"},
        {"no condition-of-care code", 2, 1, 2, 0, true, "нет кода условий"},
        {"acts database not connected", 2, 1, 2, 1, false, "Нет подключения к базе актов"},
    };
    // A connection object that was never opened, passed by address, stands for an acts database
    // that is not connected.
    db::Connection closed;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The entries share id 9605, so the case is removed and inserted again on every pass;
        // otherwise the insert would meet the row of the previous pass.
        main().execute("delete from mtl where id_ill = 9605");
        main().execute("delete from stacion where id_ill = 9605");
        SanktCase c = newCase(9605);
        c.CaseUslOk = r.uslOk;
        // SaveSankt is called without a book, because WhoDetail, source and connection vary from
        // entry to entry while a book fixes WhoDetail and the connections when it is built.
        const SaveOutcome o = SaveSankt(main(), r.actsOpen ? &acts->connection() : &closed, c, input(r.kind, "10"), false,
                                        r.source, r.whoDetail);
        EXPECT_EQ(o.status, SaveOutcome::Status::Refused);
        EXPECT_TRUE(o.message.contains(QString::fromUtf8(r.message))) << o.message.toStdString();
        EXPECT_EQ(actsRows(9605), 0);
        EXPECT_TRUE(caseValue(9605, "sum_mek").isNull());
        EXPECT_TRUE(caseValue(9605, "sum_mee").isNull());
    }
    // The register gives a budget round-the-clock case no code.
    EXPECT_EQ(UslOk(1, 2), 0);
}

// The third argument of Save asks to skip a case that already has an ЭКМП sanction. The first call
// finds none and writes; the second finds that row and reports SkippedEkmp without adding another.
TEST_F(SanctionsTest, SkipIfEkmpLeavesACaseAlreadySent)
{
    SanktCase c = newCase(9606);
    ASSERT_TRUE(book->Save(c, input(3, "0"), true, 2).written());
    EXPECT_EQ(book->Save(c, input(3, "0"), true, 2).status, SaveOutcome::Status::SkippedEkmp);
    EXPECT_EQ(actsRows(9606), 1);
}

// The list mixes two sources. Rows of sank appear one by one, and for a sum column that no row
// accounts for SetList adds an entry marked "общая". Both sorts count towards CaseSanctioned, here
// 12000 + 4000 + 1500 = 17500 kopecks.
TEST_F(SanctionsTest, ListShowsRowsAndSummaryEntries)
{
    SanktCase c = newCase(9607);
    SanktInput mek = input(1, "120");
    mek.reasonKod = 51;
    mek.comment = QStringLiteral("  без лицензии ");
    ASSERT_TRUE(book->Save(c, mek, false, 2).written());
    // Sums that no acts row stands for: the ЭКМП sum and the insurer-addressed МЭЭ.
    main().execute("update stacion set sum_ekmp = 40, smo_mee = 15 where id_ill = 9607");
    // The return value tells where the sanctions came from: false for the acts database, true for
    // the hospital-side file.
    EXPECT_FALSE(book->LoadSanctions(c));
    const QStringList lines = book->SetList(c);
    EXPECT_EQ(lines, (QStringList{"МЭК (120.00; ТФОМС к МО)", "ЭКМП, общая (40.00)", "МЭЭ, общая (15.00; ТФОМС к СМО)"}));
    ASSERT_EQ(book->SanctionList.size(), 3);
    EXPECT_EQ(book->SanctionList[0].reasonText, "5.1.1 Нет лицензии");
    EXPECT_EQ(book->SanctionList[0].comment, "без лицензии");
    // SankKindPresent is indexed by the kind number, so 1 to 3 are meaningful. An entry addressed
    // to the insurer is enough to set МЭЭ.
    EXPECT_TRUE(book->SankKindPresent[1] && book->SankKindPresent[2] && book->SankKindPresent[3]);
    EXPECT_EQ(c.CaseSanctioned, 12000 + 4000 + 1500);
}

TEST_F(SanctionsTest, DeletionRefusedWhenAnActHoldsTheRow)
{
    SanktCase c = newCase(9608);
    const SaveOutcome o = book->Save(c, input(1, "100"), false, 2);
    // The act number is set behind the book's back, then the list is loaded again so that entry 0
    // carries it. No answer is queued, since the warning must come in place of the confirmation.
    acts->connection().execute("update sank set ID_AKT = 5 where S_CODE = :c", {{"c", o.sCode}});
    book->LoadSanctions(c);
    EXPECT_FALSE(book->DeleteSanction(c, 0));
    EXPECT_EQ(dlg.texts(DialogKind::Warning), QStringList{"Невозможно удалить санкцию, на которую уже создан акт!"});
    EXPECT_EQ(actsRows(9608), 1);
}

TEST_F(SanctionsTest, DeletingAnEntryChangesOnlyWhatItStandsFor)
{
    // The case: МЭК 100 and ЭКМП 30 in the acts database, a hospital МЭЭ of 300 and the
    // insurer-addressed МЭЭ 200 and ЭКМП 20 that no acts row stands for.
    const char* const columns[] = {"sum_mek", "sum_mee", "sum_ekmp", "smo_mee", "smo_ekmp"};
    const QStringList full{"100.00", "300.00", "30.00", "200.00", "20.00"};
    // Reads the five columns as texts, with "null" for an empty one, so that a cleared column
    // cannot pass for 0.00.
    auto sums = [&] {
        QStringList out;
        for (const char* col : columns) {
            const QVariant v = caseValue(9613, QStringLiteral("cast(%1 as varchar(20))").arg(QLatin1String(col)));
            out << (v.isNull() ? QStringLiteral("null") : v.toString());
        }
        return out;
    };
    auto with = [&](int column, const QString& value) {
        QStringList out = full;
        out[column] = value;
        return out;
    };
    struct Row {
        const char* entry;
        QStringList afterDeletion;
        int actsRowsLeft;
    };
    // Two sank rows exist before each deletion, one МЭК and one ЭКМП. Deleting either entry leaves
    // one row; deleting an "общая" entry touches a column alone and leaves both. In each case
    // exactly one of the five columns becomes null.
    const Row rows[] = {
        {"МЭЭ, общая (200.00; ТФОМС к СМО)", with(3, "null"), 2},
        {"МЭЭ, общая (300.00)", with(1, "null"), 2},
        {"МЭК (100.00; ТФОМС к МО)", with(0, "null"), 1},
        {"ЭКМП (30.00; ТФОМС к МО)", with(2, "null"), 1},
        {"ЭКМП, общая (20.00; ТФОМС к СМО)", with(4, "null"), 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.entry);
        acts->connection().execute("delete from sank where IDCASE = 9613");
        main().execute("delete from mtl where id_ill = 9613");
        main().execute("delete from stacion where id_ill = 9613");
        SanktCase c = newCase(9613);
        ASSERT_TRUE(book->Save(c, input(1, "100"), false, 2).written());
        ASSERT_TRUE(book->Save(c, input(3, "30"), false, 2).written());
        // Written straight into the case after both saves, so these three sums have no sank rows
        // and must surface as "общая" entries.
        main().execute("update stacion set sum_mee = 300, smo_mee = 200, smo_ekmp = 20 where id_ill = 9613");
        ASSERT_EQ(sums(), full);
        // The book outlives the passes and remembers deleted entries, yet all passes use case
        // 9613. beginCase starts the case afresh; the list must have five entries again, including
        // the one deleted a pass earlier.
        book->beginCase();
        book->LoadSanctions(c);
        const QStringList lines = book->SetList(c);
        ASSERT_EQ(lines.size(), 5) << lines.join(" | ").toStdString();
        // The entry is looked up by its text because the test does not depend on the list order;
        // DeleteSanction takes the index in that list.
        const int index = lines.indexOf(QString::fromUtf8(r.entry));
        ASSERT_GE(index, 0) << lines.join(" | ").toStdString();
        // Answers are queued before the call that asks, so the confirmation finds its reply
        // waiting.
        dlg.answer(Answer::Ok);
        ASSERT_TRUE(book->DeleteSanction(c, index));
        // The entry's column follows what is left of its rows at once (none here); the entry
        // stays out of the list, also when the list is read again (as after adding a sanction).
        EXPECT_EQ(sums(), r.afterDeletion);
        EXPECT_EQ(actsRows(9613), r.actsRowsLeft);
        book->LoadSanctions(c);
        EXPECT_FALSE(book->SetList(c).contains(QString::fromUtf8(r.entry)));
        EXPECT_EQ(book->SanctionList.size(), 4);
        // Closing also writes the sum columns, so they are compared again: it must neither bring
        // the deleted sum back nor clear another.
        book->CloseCase(c);
        EXPECT_EQ(sums(), r.afterDeletion);
    }
}

// With 100 and 50 recorded, deleting entry 0 lowers sum_mek from 150.00 to 50.00 at once. Deleting
// the last one leaves null and not 0.00, because no sanction of the kind remains.
TEST_F(SanctionsTest, DeletingTheLastEntryEmptiesItsColumnAtOnce)
{
    SanktCase c = newCase(9609);
    book->Save(c, input(1, "100"), false, 2);
    book->Save(c, input(1, "50"), false, 2);
    book->LoadSanctions(c);
    dlg.answer(Answer::Ok);
    ASSERT_TRUE(book->DeleteSanction(c, 0));
    // The deleted sum leaves the case's column with its row.
    EXPECT_EQ(caseValue(9609, "cast(sum_mek as varchar(20))").toString(), "50.00");
    EXPECT_EQ(actsSums(9609), QList<qint64>{5000});
    dlg.answer(Answer::Ok);
    // Index 0 now means the sanction of 50: the deletion itself shortened the list, and no load
    // happens in between.
    ASSERT_TRUE(book->DeleteSanction(c, 0));
    EXPECT_TRUE(caseValue(9609, "sum_mek").isNull());
    EXPECT_EQ(actsRows(9609), 0);
    // Cancelled: nothing deleted.
    book->Save(c, input(1, "10"), false, 2);
    book->LoadSanctions(c);
    dlg.answer(Answer::Cancel);
    EXPECT_FALSE(book->DeleteSanction(c, 0));
    EXPECT_EQ(actsRows(9609), 1);

    // The only entry an insurer's sum: its own column goes.
    main().execute("delete from mtl where id_ill = 9614");
    main().execute("delete from stacion where id_ill = 9614");
    SanktCase insurer = newCase(9614);
    main().execute("update stacion set smo_mee = 200 where id_ill = 9614");
    // The book turns to a different case, so beginCase comes first, before its sanctions are
    // loaded and listed.
    book->beginCase();
    book->LoadSanctions(insurer);
    ASSERT_EQ(book->SetList(insurer), QStringList{"МЭЭ, общая (200.00; ТФОМС к СМО)"});
    dlg.answer(Answer::Ok);
    ASSERT_TRUE(book->DeleteSanction(insurer, 0));
    EXPECT_TRUE(caseValue(9614, "smo_mee").isNull());
}

// A first МЭК of 1000 uses up the cost, so the second is stored with 0. Deleting the first would
// free the whole cost; on consent its sum moves to the remaining row, and sum_mek stays 1000.00.
TEST_F(SanctionsTest, WholeCostMovesToTheOtherSanctionOfItsKind)
{
    SanktCase c = newCase(9610);
    book->Save(c, input(1, "1000"), false, 2);
    book->LoadSanctions(c);
    // A second МЭК recorded with 0 (the remainder is nothing).
    book->Save(c, input(1, "5"), false, 2);
    EXPECT_EQ(actsSums(9610), (QList<qint64>{100000, 0}));
    book->LoadSanctions(c);
    // Two answers are needed: the first confirms the deletion, the second accepts moving the sum.
    dlg.answer(Answer::Ok).answer(Answer::Ok);
    ASSERT_TRUE(book->DeleteSanction(c, 0));
    EXPECT_EQ(actsSums(9610), QList<qint64>{100000});
    EXPECT_EQ(caseValue(9610, "cast(sum_mek as varchar(20))").toString(), "1000.00");
    EXPECT_EQ(dlg.texts(DialogKind::Question).last(), "Перенести сумму санкции на другую санкцию того же типа?");
}

// CloseCase clears the sum of a kind whose SankKindPresent flag is off. The 3.00 in sum_mee gives
// an "общая" entry, which the test takes out of the list by hand to turn that flag off while the
// column is still filled.
TEST_F(SanctionsTest, ClosingClearsTheSumsOfKindsNoLongerPresentExceptAtWhoDetail1)
{
    SanktCase c = newCase(9611);
    book->Save(c, input(1, "10"), false, 2);
    main().execute("update stacion set sum_mee = 3 where id_ill = 9611");
    book->LoadSanctions(c);
    book->SanctionList.removeAt(1); // the МЭЭ summary gone from the list
    // SetList runs again so that the presence flags follow the shortened list, and only then are
    // they copied to the second book.
    book->SetList(c);
    SanctionBook limited(main(), &acts->connection(), 1, QString());
    limited.SankKindPresent = book->SankKindPresent;
    // The book at WhoDetail 1 closes first, as it must leave sum_mee alone. In the other order the
    // column would already be null and the check could not tell the two apart.
    limited.CloseCase(c);
    EXPECT_FALSE(caseValue(9611, "sum_mee").isNull());
    book->CloseCase(c);
    EXPECT_TRUE(caseValue(9611, "sum_mee").isNull());
    EXPECT_FALSE(caseValue(9611, "sum_mek").isNull());
}

TEST_F(SanctionsTest, HospitalSideFileIsReadWithoutTheActsDatabase)
{
    QTemporaryDir dir;
    {
        // The inner block destroys the table object before the book reads the same file. Of the
        // three records only the first fits: the second has the right ID but is dated September,
        // the third belongs to ID 78.
        dbf::DbfTable t = dbf::DbfTable::create(dir.filePath("SANK.DBF"),
                                                {dbf::FieldDef::numeric("ID", 10), dbf::FieldDef::numeric("USL_OK", 3),
                                                 dbf::FieldDef::date("DATEREP"), dbf::FieldDef::numeric("S_TIP", 1),
                                                 dbf::FieldDef::numeric("S_SUM", 15, 2), dbf::FieldDef::numeric("S_OSN", 5),
                                                 dbf::FieldDef::character("S_COM", 50)});
        t.append({{"ID", 77}, {"USL_OK", 1}, {"DATEREP", QDate(2018, 10, 1)}, {"S_TIP", 1}, {"S_SUM", "12.30"}, {"S_COM", "x"}});
        t.append({{"ID", 77}, {"USL_OK", 1}, {"DATEREP", QDate(2018, 9, 1)}, {"S_TIP", 2}, {"S_SUM", "5"}});
        t.append({{"ID", 78}, {"USL_OK", 1}, {"DATEREP", QDate(2018, 10, 1)}, {"S_TIP", 3}, {"S_SUM", "5"}});
    }
    db::Connection closed;
    SanctionBook fileBook(main(), &closed, 2, dir.path());
    SanktCase c = newCase(9612);
    // Records of the file are matched by CaseIdCase, which differs from the CaseIdIll of 9612 used
    // in the databases.
    c.CaseIdCase = 77;
    EXPECT_TRUE(fileBook.LoadSanctions(c));
    ASSERT_EQ(fileBook.SanctionList.size(), 1);
    EXPECT_EQ(fileBook.SanctionList[0].sum, 1230);
    // The file has no column for a sanction code, so the code stays 0. The sum "12.30" is read as
    // 1230 kopecks.
    EXPECT_EQ(fileBook.SanctionList[0].code, 0);
    EXPECT_TRUE(fileBook.SankKindPresent[1]);
    EXPECT_FALSE(fileBook.SankKindPresent[3]);
}

// The register's commands over its rows.
class ReestrSanctionsTest : public SanctionsTest {
protected:
    // Builds on the sanctions fixture with three cases of report 960. The sampling marks are 20,
    // 10 and 20, so clearing one kind can be told from clearing another; case 9621 costs 500.00 so
    // that a cost filter can single it out.
    void SetUp() override
    {
        SanctionsTest::SetUp();
        newCase(9620);
        newCase(9621, 960, QStringLiteral("500.00"));
        newCase(9622);
        main().execute("update stacion set vasexp = 20 where id_ill = 9620");
        main().execute("update stacion set vasexp = 10 where id_ill = 9621");
        main().execute("update stacion set vasexp = 20 where id_ill = 9622");
        // The form gets its own connection to the same acts database; the tests read the results
        // through the fixture's connection. WhoDetail and the position on report 960 are set
        // before the form is built and enters the register.
        data->con1.open(acts->params());
        data->WhoDetail = 2;
        data->OpenReportsAll();
        ASSERT_TRUE(data->ReportsAll->locate("REPN", 960));
        form = std::make_unique<TFormReestr>(*data);
        form->Enter2Reestr(true, false);
        ASSERT_TRUE(form->lastError().isEmpty()) << form->lastError().toStdString();
    }
    // Listed() holds indexes into Rows(), with filters applied. The value returned is the position
    // in Listed(), as SetCurrent expects, or -1 when the case is not listed.
    int listedIndexOf(int id)
    {
        for (int i = 0; i < int(form->Listed().size()); ++i)
            if (form->Rows().value(form->Listed()[i], "ID_ILL").toInt() == id)
                return i;
        return -1;
    }
    std::unique_ptr<TFormReestr> form;
};

TEST_F(ReestrSanctionsTest, CaseSanctionsWriteTheExpertMarkAndReturnToTheCase)
{
    form->SetCurrent(listedIndexOf(9621));
    // Builds the case from the register's row alone, so the checks below show that cost, care
    // code, month end and acceptance come through as newCase() would set them.
    const SanktCase c = SanktCaseOfRow(form->Rows(), form->CurrentRow(), AddresseeCodes());
    EXPECT_EQ(c.CaseCost, 50000);
    EXPECT_EQ(c.CaseUslOk, 1);
    EXPECT_EQ(c.CaseDateEnd, QDate(2018, 10, 31));
    EXPECT_TRUE(c.CaseAccepted);
    // Takes the place of the modal form and acts as its user. The request for 999 is cut to the
    // cost of 500.00, and the ЭКМП with 0 is added, so the mark after closing is 6 for МЭК with
    // ЭКМП.
    form->runSanktForm = [&](TSanktForm& f) {
        EXPECT_EQ(f.Case.CaseIdIll, 9621);
        SanktInput in;
        in.SankType = 1;
        in.sum = "999";
        EXPECT_TRUE(form->Sanctions().Save(f.Case, in, false, 2).written());
        in.SankType = 3;
        in.sum = "0";
        EXPECT_TRUE(form->Sanctions().Save(f.Case, in, false, 2).written());
        form->Sanctions().LoadSanctions(f.Case);
        return 1;
    };
    form->N32Click();
    EXPECT_EQ(caseValue(9621, "expert").toString().trimmed(), "6");
    EXPECT_EQ(caseValue(9621, "cast(sum_mek as varchar(20))").toString(), "500.00");
    // The command must leave the user on the case it was opened for.
    EXPECT_EQ(form->ReestrField("ID_ILL").toInt(), 9621);
}

TEST_F(ReestrSanctionsTest, MarkedCasesAreSentToExpertiseOneRowEach)
{
    form->SendMarkedToExpertise(2); // nothing marked: nothing happens
    EXPECT_EQ(actsRows(9620) + actsRows(9622), 0);
    // Marks are case ids and not row numbers, so they keep their meaning when the list is filtered
    // or sorted.
    form->MarkList = {9620, 9622};
    form->runAddSankt = [&](TfmAddSankt& d) {
        EXPECT_EQ(d.MarkedCount, 2);
        EXPECT_EQ(d.Edit1->text(), "0");
        const QList<SaveOutcome> o = d.btn1Click();
        EXPECT_EQ(o.size(), 2);
        return 1;
    };
    // The argument is the kind of expertise; the row's S_TIP of 3 and the mark 2, for ЭКМП alone,
    // both follow from it. One outcome comes back per marked case.
    form->SendMarkedToExpertise(3);
    EXPECT_EQ(actsRows(9620), 1);
    EXPECT_EQ(actsRows(9622), 1);
    EXPECT_EQ(actsRows(9621), 0);
    EXPECT_EQ(acts->connection().scalar("select S_TIP from sank where IDCASE = 9622").toInt(), 3);
    EXPECT_EQ(caseValue(9620, "expert").toString().trimmed(), "2");
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Санкции ЭКМП записаны для 2 из 2 случаев.");

    // At WhoDetail 1 the command refuses.
    data->WhoDetail = 1;
    form->SendMarkedToExpertise(2);
    EXPECT_EQ(dlg.texts(DialogKind::Warning).last(), "На этом рабочем месте можно добавлять только санкции МЭК.");
    EXPECT_EQ(actsRows(9620), 1);
}

TEST_F(ReestrSanctionsTest, ClearingSamplingMarksTouchesOnlyTheTickedKinds)
{
    // The four flags stand for kinds of sampling mark. Position 2 covers value 20, so cases 9620
    // and 9622 drop to 0, while the 10 of case 9621 belongs to position 0, which is not ticked
    // here.
    form->askClearLabels = [] { return std::array<bool, 4>{false, false, true, false}; }; // "Повторные"
    form->N16Click();
    EXPECT_EQ(caseValue(9620, "vasexp").toInt(), 0);
    EXPECT_EQ(caseValue(9621, "vasexp").toInt(), 10);
    EXPECT_EQ(caseValue(9622, "vasexp").toInt(), 0);
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Отметки сняты");
}

TEST_F(ReestrSanctionsTest, ClearingMarksLeavesTheCasesARecordFilterHides)
{
    // The cost filter lists the case of 500.00 only.
    TfltrForm& f = *form->fltrForm;
    // EnterFilter runs the lambda where the user would fill in the fields, and its result goes to
    // ApplyTitleFilterResult. The range 400 to 600 is in roubles and lets the case of 500.00
    // through.
    const int r = f.EnterFilter(QStringLiteral("MTLCOSTMTL"), [&] {
        f.CECOSTFrom->setValue(400);
        f.CECOSTTo->setValue(600);
        return int(mrYes);
    });
    form->ApplyTitleFilterResult(QStringLiteral("MTLCOSTMTL"), r);
    ASSERT_EQ(form->Listed().size(), 1u);
    // Both ticked kinds occur: 10 on the listed case and 20 on the two hidden ones. The hidden
    // cases keep their 20 only because the command works on the listed rows.
    form->askClearLabels = [] { return std::array<bool, 4>{true, false, true, false}; }; // long and repeated stays
    form->N16Click();
    EXPECT_EQ(caseValue(9621, "vasexp").toInt(), 0);
    EXPECT_EQ(caseValue(9620, "vasexp").toInt(), 20);
    EXPECT_EQ(caseValue(9622, "vasexp").toInt(), 20);
}

TEST_F(ReestrSanctionsTest, ActFileIsShownReadOnlyOrNamedWhenMissing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("КрБ.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The act is stored in windows-1251, so the reader has to decode it; the line end must come
    // back as CR LF. A folder or an empty path gives no value, which differs from an empty act.
    f.write(QStringEncoder("windows-1251").encode(QStringLiteral("Акт ПТК\r\n")));
    f.close();
    EXPECT_EQ(ReadActFile(path), QStringLiteral("Акт ПТК\r\n"));
    EXPECT_FALSE(ReadActFile(dir.path())); // a folder is not an act
    EXPECT_FALSE(ReadActFile(QString()));
    main().execute("update reports set file_osh = :p where repn = 960", {{"p", dir.filePath("нет.txt")}});
    // The form reads the path from ReportsAll, so the table is opened again to see the new
    // file_osh, and then put back on report 960.
    data->OpenReportsAll();
    ASSERT_TRUE(data->ReportsAll->locate("REPN", 960));
    form->RxSpeedButton1Click();
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(),
              "Не найден файл с ошибками расчета реестра (" + dir.filePath("нет.txt") + ")");
}

// The act lies in the hospital's report folder: a link planted under its name is not read through
// (what it leads to is no act of this report); the user is told what stands there instead.
TEST_F(ReestrSanctionsTest, ALinkUnderTheActsNameIsNotReadThrough)
{
    // The target lives in a second folder outside the report's, so its text could be shown only by
    // following the link.
    QTemporaryDir dir, elsewhere;
    const QString outside = elsewhere.filePath("чужой.txt");
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringEncoder("windows-1251").encode(QStringLiteral("Чужой текст\r\n")));
    f.close();
    const QString act = dir.filePath("КрБ.txt");
    ASSERT_TRUE(QFile::link(outside, act));
    main().execute("update reports set file_osh = :p where repn = 960", {{"p", act}});
    data->OpenReportsAll();
    ASSERT_TRUE(data->ReportsAll->locate("REPN", 960));
    QString shown;
    // Captures what would be displayed. It must stay empty, while the information message names
    // the act's path and says that it is a link.
    form->showText = [&](const QString&, const QString& text) { shown = text; };
    form->RxSpeedButton1Click();
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    ASSERT_FALSE(dlg.texts(DialogKind::Information).isEmpty());
    const QString told = dlg.texts(DialogKind::Information).last();
    EXPECT_TRUE(told.contains(act) && told.contains(QStringLiteral("является ссылкой"))) << told.toStdString();
}

TEST_F(ReestrSanctionsTest, CertificatesSkipCasesWithMekAndAreNumberedWithoutGaps)
{
    // Case 9621 stands between the other two and gets a МЭК, so it is left out. Three marks give
    // two certificates, and the second sheet must be filled: a skipped case leaves no blank sheet.
    main().execute("update stacion set sum_mek = 10 where id_ill = 9621");
    main().execute("update stacion set in_stac = '2018-10-02' where id_ill between 9620 and 9622");
    // The register works on rows it has already read, so changes made directly in the database
    // need a refresh before printing.
    form->RefreshReestr();
    auto book = xlsx::Workbook::fromTemplate(xlsx::templatePath(xlsx::sourceTemplateDir(), "CostSpr.xlt"));
    EXPECT_EQ(PrintRegisterCertificates(*data, *book, form->Rows(), form->Listed(), {9620, 9621, 9622}), 2);
    ASSERT_EQ(book->sheetCount(), 2);
    // Only in_stac was set above; the end date is the one the fixture gave the case. The check is
    // about taking over and formatting both dates, not about their order.
    EXPECT_EQ(book->sheet(1).text(6, 2), "с 02.10.2018 по 20.03.2018");
    EXPECT_FALSE(book->sheet(2).isEmpty(6, 2));
    // Nothing marked: nothing printed.
    EXPECT_EQ(PrintRegisterCertificates(*data, *book, form->Rows(), form->Listed(), {}), 0);
}

TEST_F(ReestrSanctionsTest, CertificatesWorkbookHasOneSheetPerCertificateNamedByNumber)
{
    // Five marked cases, one of them with a МЭК: four certificates.
    for (int id : {9623, 9624, 9625})
        newCase(id);
    main().execute("update stacion set sum_mek = 10 where id_ill = 9621");
    form->RefreshReestr();
    form->MarkAll();
    ASSERT_EQ(form->MarkList.size(), 6);
    // MarkAll gives six marks; removing 9625 leaves five, and 9621 drops out for its МЭК, hence
    // the four sheets numbered 1 to 4.
    form->MarkList.remove(9625);
    QTemporaryDir out;
    const QString before = xlsx::outputFolderSetting();
    xlsx::setOutputFolderSetting(out.path());
    TemplateDir = xlsx::sourceTemplateDir();
    const QString path = form->N17Click();
    // The output folder is a global setting. It is restored before the assertion, so a failing
    // test does not leave later ones writing to a folder that is gone.
    xlsx::setOutputFolderSetting(before);
    ASSERT_FALSE(path.isEmpty()) << dlg.texts(DialogKind::Error).join("\n").toStdString();
    auto book = xlsx::Workbook::open(path);
    QStringList names;
    for (int i = 1; i <= book->sheetCount(); ++i) {
        names << book->sheet(i).name();
        // Every sheet a certificate: a patient and a stay.
        EXPECT_FALSE(book->sheet(i).text(4, 2).trimmed().isEmpty()) << i;
        EXPECT_EQ(book->sheet(i).number(11, 2), 1) << i;
    }
    EXPECT_EQ(names, (QStringList{"Справка (1)", "Справка (2)", "Справка (3)", "Справка (4)"}));
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Печать справок завершена!");
}

// The print writes its audit row once, also with nothing marked.
TEST_F(ReestrSanctionsTest, RegisterPrintFillsTheStageRowsAndWritesOneAuditRow)
{
    QTemporaryDir out;
    const QString before = xlsx::outputFolderSetting();
    xlsx::setOutputFolderSetting(out.path());
    TemplateDir = xlsx::sourceTemplateDir();
    AuthMode = true;
    // Emptied so that the later count of one audit row can only come from this print.
    main().execute("delete from audit");
    main().execute("update stacion set sum_mek = 5 where id_ill = 9622");
    // The volumes of examination and treatment against the standard, each of the four codes.
    main().execute("update mtl set stan_obsl = 1, stan_lecen = 2 where id_ill = 9620");
    main().execute("update mtl set stan_obsl = 3, stan_lecen = 4 where id_ill = 9622");
    form->RefreshReestr();
    form->MarkList = {9622, 9620};
    const QString path = form->BitBtn5Click();
    xlsx::setOutputFolderSetting(before);
    ASSERT_FALSE(path.isEmpty()) << dlg.texts(DialogKind::Error).join("\n").toStdString();
    auto book = xlsx::Workbook::open(path);
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.text(3, 2), "тип стационара: " + form->LabelTS->text());
    EXPECT_EQ(s.text(7, 2), "без критериев отбора");
    EXPECT_EQ(s.text(9, 21), "Обслед.");
    EXPECT_EQ(s.text(9, 26), "Номер КСГ");
    EXPECT_EQ(s.text(9, 27), "Экспертиза");
    EXPECT_EQ(s.text(9, 28), "СМО"); // the optional columns follow the expertise
    EXPECT_TRUE(s.isEmpty(9, 29));
    // One stage each, in the register's order.
    QStringList printed;
    // Data begins in row 10, below the headers of row 9, and the first empty cell in column 1 ends
    // it. Unlisted or unmarked cases would show up as extra rows.
    for (int r = 10; !s.isEmpty(r, 1); ++r)
        printed << s.text(r, 5);
    EXPECT_EQ(printed.size(), 2);

    EXPECT_EQ(s.text(10, 1), "ИВАНОВ П..");
    EXPECT_EQ(s.text(10, 9), "I20.0");
    EXPECT_EQ(s.text(10, 10), "Стенокардия");
    // The expected amount is asked from the same database procedure for the month's last day, so
    // the test holds for whatever tariffs the seed contains.
    const double rocn = main().scalar("select rocncost from sp_rMTLDetail(9620, :d) where rnmtl = 1",
                                      {{"d", QDate(2018, 10, 31)}}).toDouble();
    EXPECT_DOUBLE_EQ(s.number(10, 13), rocn);
    // Column 14 is derived: column 13 less columns 15, 16 and 19.
    EXPECT_DOUBLE_EQ(s.number(10, 14), s.number(10, 13) - s.number(10, 15) - s.number(10, 16) - s.number(10, 19));
    EXPECT_EQ(s.text(10, 28), "2778");
    EXPECT_EQ(s.text(9, 22), "Лечение");
    QStringList volumes;
    for (int r = 10; r <= 11; ++r)
        volumes << s.text(r, 5) + ": " + s.text(r, 21) + " / " + s.text(r, 22);
    // Each line starts with the case's nomib and the list is sorted, so the comparison does not
    // depend on which case was printed first.
    volumes.sort();
    EXPECT_EQ(volumes, (QStringList{caseValue(9620, "nomib").toString().trimmed() + ": весь объём / частич.объём",
                                    caseValue(9622, "nomib").toString().trimmed() + ": не выполн. / перевыполн."}));
    QStringList experts{s.text(10, 27), s.text(11, 27)};
    EXPECT_TRUE(experts.contains("МЭК"));
    EXPECT_EQ(main().scalar("select count(*) from audit").toInt(), 1);
    // The marks were given as 9622, 9620; the audit comment lists them in ascending order.
    EXPECT_EQ(main().scalar("select comment from audit").toString(), "9620,9622");
    EXPECT_EQ(main().scalar("select type_p from audit").toInt(), 1);

    // Every optional column keeps its own place after the expertise.
    {
        auto wide = xlsx::Workbook::fromTemplate(xlsx::templatePath(xlsx::sourceTemplateDir(), "t33.xlt"));
        RegisterPrintHeader h;
        h.workYear = 2018;
        h.onDate = QDate(2018, 10, 31);
        // With both conditions off, the print adds "ЛПУ" and "Оплата" ahead of "СМО", filling
        // columns 28 to 30. In the print above "СМО" came directly after the expertise, in column
        // 28.
        h.condLpu = false;
        h.condOplat = false;
        // A volume outside the four codes shows nothing.
        main().execute("update mtl set stan_obsl = 0, stan_lecen = 5 where id_ill = 9620");
        ASSERT_EQ(PrintRegister(*wide, main(), h, form->Rows(), form->Listed(), {9620}), 1);
        xlsx::Worksheet& w = wide->activeSheet();
        EXPECT_EQ(w.text(10, 21), "");
        EXPECT_EQ(w.text(10, 22), "");
        EXPECT_EQ(QStringList({w.text(9, 28), w.text(9, 29), w.text(9, 30)}), QStringList({"ЛПУ", "Оплата", "СМО"}));
        EXPECT_EQ(w.text(10, 29), "ОМС");
        EXPECT_EQ(w.text(10, 30), "2778");
        EXPECT_EQ(w.text(9, 27), "Экспертиза");
    }

    // A second print is a workbook of its own: the first stays as it was.
    xlsx::setOutputFolderSetting(out.path());
    // The bytes of the first workbook are kept before the second print, to prove afterwards that
    // it was not rewritten. Both prints go to the same folder, so the second gets the name "t33
    // (2).xlsx".
    const QByteArray firstBytes = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    form->MarkList = {9620};
    const QString second = form->BitBtn5Click();
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, path);
    EXPECT_EQ(QFileInfo(path).fileName(), "t33.xlsx");
    EXPECT_EQ(QFileInfo(second).fileName(), "t33 (2).xlsx");
    QFile first(path);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), firstBytes);
    EXPECT_EQ(xlsx::Workbook::open(second)->activeSheet().text(11, 1), QString()); // one stage this time

    // Nothing marked in the list (a mark of a case the list does not show counts for nothing):
    // no workbook, no audit row, and the user is told how to mark rows.
    main().execute("delete from audit");
    // Case 9699 is not in the list, so this mark counts as none. The number of files in the folder
    // and the empty audit table show that the command stopped before producing anything.
    form->MarkList = {9699};
    const int files = QDir(out.path()).entryList(QDir::Files).size();
    EXPECT_EQ(form->BitBtn5Click(), QString());
    xlsx::setOutputFolderSetting(before);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), files);
    EXPECT_EQ(main().scalar("select count(*) from audit").toInt(), 0);
    EXPECT_TRUE(dlg.texts(DialogKind::Information).last().contains("Отметьте случай клавишей «Пробел»"));
    AuthMode = false;
}

TEST_F(ReestrSanctionsTest, RegisterPrintHeadingNamesEveryFilter)
{
    main().execute("update mtl set res_lechen = 1, ishod_lece = 1 where id_ill between 9620 and 9622");
    // Gives one case another insurer, so the filter on 2778 leaves two of the three and the print
    // can be seen to respect it.
    main().execute("update stacion set polis = '2779' where id_ill = 9622");
    main().execute("update lpu set ogph = '1023400000001' where id = 1");
    TfltrForm& f = *form->fltrForm;
    // Applies one title filter as a user would. Filters stay in force from call to call, so the
    // four below add up, and lastError is checked after each to show which one failed.
    auto filter = [&](const char* field, const std::function<void()>& inputs) {
        const int r = f.EnterFilter(QString::fromLatin1(field), [&] {
            inputs();
            return int(mrYes);
        });
        form->ApplyTitleFilterResult(QString::fromLatin1(field), r);
        ASSERT_TRUE(form->lastError().isEmpty()) << field << ": " << form->lastError().toStdString();
    };
    filter("RRES_LECHEN", [&] { f.cbResult[0]->setChecked(true); });
    filter("RISHOD_LECE", [&] {
        f.cbIshod[0]->setChecked(true);
        f.cbIshod[7]->setChecked(true);
    });
    // The profile is chosen by its stored value 1, not by its place in the box; the same value is
    // used below to read its name from the database.
    filter("RPROFNAME", [&] { f.cbProfile->setCurrentIndex(f.cbProfile->findData(1)); });
    filter("COMP_NAME", [&] { f.rbComp2778->setChecked(true); });
    ASSERT_EQ(form->Listed().size(), 2u); // the case of the other insurer is not listed
    form->MarkAll();

    QTemporaryDir out;
    const QString before = xlsx::outputFolderSetting();
    xlsx::setOutputFolderSetting(out.path());
    TemplateDir = xlsx::sourceTemplateDir();
    const QString path = form->BitBtn5Click();
    xlsx::setOutputFolderSetting(before);
    ASSERT_FALSE(path.isEmpty()) << dlg.texts(DialogKind::Error).join("\n").toStdString();
    auto book = xlsx::Workbook::open(path);
    xlsx::Worksheet& s = book->activeSheet();
    const QString profile = main().scalar("select name from profil where tip_prof = 1").toString().trimmed();
    const QString insurer = main().scalar("select comp_name from company where comp_code = '2778'").toString().trimmed();
    ASSERT_FALSE(profile.isEmpty());
    ASSERT_FALSE(insurer.isEmpty());
    // The heading has its own fixed order: the profile comes first although it was set third. The
    // two ticked outcomes are joined by a comma within one part.
    EXPECT_EQ(s.text(7, 2), "Профиль койки: " + profile + "; Результат лечения: выздоровление; "
                                "Исход лечения: выписан, продолжает лечение; Страховая компания: " + insurer + "; ");
    EXPECT_EQ(s.text(2, 2), "1023400000001");
    QStringList printed;
    for (int r = 10; !s.isEmpty(r, 1); ++r)
        printed << s.text(r, 1);
    EXPECT_EQ(printed.size(), 2);
}

TEST(RegisterPrintTest, TemplateHoldsTheCaptionsAndTheFixedHeaders)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t33.xlt"));
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.text(1, 1), "ЛПУ:");
    EXPECT_EQ(s.text(7, 1), "Условия отбора:");
    // The template supplies headers for columns 1 to 20 and leaves row 10 empty, where the data
    // starts. Text in either free area would mix with what the program writes.
    for (int col = 1; col <= 20; ++col)
        EXPECT_FALSE(s.isEmpty(9, col)) << col;
    EXPECT_TRUE(s.isEmpty(9, 21)); // the program writes 21 on
    EXPECT_TRUE(s.isEmpty(10, 1));
}

TEST(RegisterPrintTest, FilterDescriptionNamesTheFiltersInForce)
{
    // These three filters are globals in which -1 means not in force. Zero cannot play that part,
    // since 0 in RegFilterIntensive is the choice "Без интенсивной терапии". They are put back to
    // -1 at the end for the tests that follow.
    RegFilterInterrupt = RegFilterIntensive = RegFilterKuracia = -1;
    RegisterQueryFilters q;
    RecordFilters r;
    EXPECT_EQ(FilterDescription(q, r, {}, {}, {}, {}), "без критериев отбора");
    RegFilterInterrupt = 1;
    RegFilterIntensive = 0;
    RegFilterKuracia = 3;
    q.mkb.mode = MkbFilter::AccompCount;
    q.mkb.count = "2";
    q.mes.option = MesFilter::Over50;
    r.pol = 2;
    r.kd = std::make_pair(3, 9);
    // The cost range is in kopecks, so 100 and 250050 are printed as 1.00 and 2500.50. The whole
    // text is compared exactly, including the double space before "Степень курации".
    r.cost = std::make_pair(qint64(100), qint64(250050));
    EXPECT_EQ(FilterDescription(q, r, {}, {}, {}, {}),
              "Законченные случаи; Без интенсивной терапии;  Степень курации: тяжелая; C 2 сопутствующим заболеванием; "
              "МЭС: срок больше на 50%; Пол: женский; Количество койко-дней от 3 до 9; "
              "Сумма за пролеченного больного, руб. от 1.00 до 2500.50");
    RegFilterInterrupt = RegFilterIntensive = RegFilterKuracia = -1;
}

TEST(SanctionRulesTest, MoneyTextsAndExpertMarks)
{
    // A comma works as the decimal sign, outer spaces are ignored and half a kopeck rounds up:
    // 0.005 gives 1. Text that is no number, and empty text, give no value instead of 0.
    EXPECT_EQ(ParseMoney("700"), 70000);
    EXPECT_EQ(ParseMoney("700,5"), 70050);
    EXPECT_EQ(ParseMoney(" 0.005 "), 1);
    EXPECT_FALSE(ParseMoney("abc"));
    EXPECT_FALSE(ParseMoney(""));
    // The marks as checked in this document: 1 МЭЭ, 2 ЭКМП, 3 both, 4 МЭК, 5 МЭК with МЭЭ, 6 МЭК
    // with ЭКМП. All three kinds also give 6, so a 6 does not tell whether a МЭЭ is present.
    EXPECT_EQ(ExpertMark(false, false, false), "");
    EXPECT_EQ(ExpertMark(true, true, true), "6");
    EXPECT_EQ(ExpertMark(false, true, true), "3");
    // Adding a kind to a mark keeps the kinds it holds ("2" + ЭКМП stays "2", not "4").
    EXPECT_EQ(ExpertMarkWith("2", 3), "2");
    EXPECT_EQ(ExpertMarkWith("4", 3), "6");
    EXPECT_EQ(ExpertMarkWith("", 2), "1");
    AddresseeCodes codes;
    codes.smo2778 = 11;
    codes.smo2779 = 12;
    codes.fund = 13;
    EXPECT_EQ(codes.forCase("2778"), 11);
    EXPECT_EQ(codes.forCase("2779"), 12);
    // Insurers other than 2778 and 2779 fall back to the fund's code, and a true second argument
    // gives the fund's code even for 2778.
    EXPECT_EQ(codes.forCase("2989"), 13);
    EXPECT_EQ(codes.forCase("2778", true), 13);
}

} // namespace

// A case row the engine refuses to update: the sanction, the sums on closing and the expert
// mark all fail for that one reason, and the user reads it once, in Russian, without the
// statement; the engine's text is in the log.
TEST_F(ReestrSanctionsTest, AFailingCaseUpdateIsToldOnceInRussian)
{
    QTemporaryDir logDir;
    const QString logPath = logDir.filePath(QStringLiteral("vorlask.log"));
    // Sends the log to a file of this test for as long as the object lives, so the entries can be
    // read back below.
    log::ScopedFile logFile(logPath);
    // The row of case 9622 refuses every update (an arithmetic failure of the engine); the
    // suite's other tests insert their rows anew and are not touched.
    main().execute("update stacion set vasexp = 77 where id_ill = 9622");
    // The trigger fires for any case but fails only where the old vasexp is 77, which marks row
    // 9622. Dividing by zero yields an error text of the engine itself, and that text is what the
    // log is searched for.
    main().execute("create trigger stacion_refuses for stacion before update as "
                   "begin if (old.vasexp = 77) then new.sum_mek = 1 / 0; end");
    // Drops the trigger on every way out, a failed assertion included. The destructor must not let
    // an exception escape, since that would end the program, so a failed drop is swallowed.
    struct Drop {
        db::Connection& c;
        ~Drop()
        {
            try {
                c.execute("drop trigger stacion_refuses");
            } catch (const std::exception&) {
                // in use by another attachment: it refuses the marked row only
            }
        }
    } drop{main()};

    form->SetCurrent(listedIndexOf(9622));
    // Plays the user through the whole path: adding a МЭК fails, then closing the form writes the
    // sums and fails again, and N32Click fails a third time on the expert mark. Both forms work on
    // the same book of the register form.
    form->runSanktForm = [&](TSanktForm& f) {
        TfmAddSankt add(*data, form->Sanctions(), &f);
        add.SankType = 1;
        add.Case = f.Case;
        add.FormActivate();
        const QList<SaveOutcome> out = add.btn1Click();
        EXPECT_EQ(out.value(0).status, SaveOutcome::Status::Failed);
        f.FormClose();
        return 1;
    };
    form->N32Click();

    const QStringList errors = dlg.texts(DialogKind::Error);
    ASSERT_EQ(errors.size(), 1) << errors.join("\n---\n").toStdString();
    // Counting all messages, not just errors, makes sure that the later failures did not appear as
    // warnings or information either.
    ASSERT_EQ(dlg.messages().size(), 1) << errors.join("\n---\n").toStdString();
    QString text = errors.first();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Случай 9622: не удалось записать сумму санкции в реестр (Ошибка при работе с базой данных ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(logPath)) << text.toStdString();
    // The two paths may hold Latin letters and are legitimate parts of the message, so they are
    // cut out first. Any Latin letter left would come from the statement or the engine's text.
    text.remove(logPath).remove(report->path());
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << text.toStdString();
    // The acts row was written before the case's update failed, or not at all; either way none may
    // remain.
    EXPECT_EQ(actsRows(9622), 0);

    QFile logged(logPath);
    ASSERT_TRUE(logged.open(QIODevice::ReadOnly));
    const QString entries = QString::fromUtf8(logged.readAll());
    EXPECT_TRUE(entries.contains(QStringLiteral("divide by zero"), Qt::CaseInsensitive)) << entries.toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("update stacion"))) << entries.toStdString();
    // The closing and the mark were logged, not shown.
    EXPECT_GE(entries.count(QStringLiteral("divide by zero"), Qt::CaseInsensitive), 3) << entries.toStdString();
}
