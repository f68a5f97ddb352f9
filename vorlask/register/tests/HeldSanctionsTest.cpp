// Every program path that writes the acts database's sanctions, run against a sanction an act
// holds and a free one of the same report: the held one never changes, the free one changes as
// the path means it to.

#include "RegisterFixture.h"

#include "HistoryModel.h"
#include "MaintenanceTools.h"
#include "ReportEvents.h"
#include "Sankt_unit.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/testing/TempDir.h"

#include <QFile>

#include <functional>
#include <optional>

using namespace zared;
using namespace zared::vorlask;
using dialogs::Answer;
using dialogs::DialogKind;

namespace {

// Last day of the month the three reports are inserted for. insertSank writes it as DATE_REPORT
// and the SanktCase values carry it too, so a sanction and the case it is looked up for agree on
// the date.
const QDate kDateEnd(2018, 11, 30);
// A positive ID_AKT marks a row as held by an act. Null and -1 both stand for a free one, and
// several writers do no more than switch a free row between those two.
constexpr int kHeldAct = 5;

// The acts database, the reports 970 to 972 and their cases are built once and shared by the
// tests. SetUp empties sank and resets the case columns before each test, but edits made to the
// reports table stay.
class HeldSanctionsTest : public test::RegisterFixture {
protected:
    static void SetUpTestSuite()
    {
        RegisterFixture::SetUpTestSuite();
        // The raw pointer owns the database from release() until TearDownTestSuite deletes it,
        // before the base fixture is torn down.
        acts = zared::testing::TestDatabase::create(QStringLiteral("acts")).release();
        const QDate nov(2018, 11, 1);
        insertReport(970, 1, 1, 1, "0", nov, 1, 1); // accepted, local
        insertReport(971, 1, 1, 1, "0", nov, 1, 0); // not accepted
        insertReport(972, 2, 1, 6, "0", nov, 1, 1); // high-tech care
        for (int id : {9701, 9711, 9721}) {
            // The case number carries its report number: 9701 / 10 = 970, 9711 / 10 = 971, 9721 /
            // 10 = 972.
            const int repn = id / 10;
            insertCase({id, repn, "ИВАНОВ", "ПЁТР", "АБ", "1", "1", QDate(1950, 5, 1), 10, "1000.00", 1});
            // The mtl row takes the payment kind of its report, so the row of case 9721 gets 6
            // from report 972 while the other two get 1.
            report->connection().execute("update mtl set oplat = (select oplat from reports where repn = :r) where id_ill = :id",
                                         {{"r", repn}, {"id", id}});
        }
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
        actsDb().execute("delete from sank");
        // The range covers all three cases. idcase becomes 77, different from id_ill, which gives
        // the case-number repair something to correct: a sanction stored under 77 has to end under
        // 9701.
        main().execute("update stacion set idcase = 77, sum_mek = null, sum_mee = null, sum_ekmp = 300 "
                       "where id_ill between 9700 and 9729");
    }

    static db::Connection& actsDb() { return acts->connection(); }

    // The defaults describe a free repeated expertise of case 9701: S_TIP 3 with S_IST 2 and a
    // null ID_AKT. Tests name only what differs, and designated initializers must keep the order
    // of these fields.
    struct Row {
        int uslOk = 1;
        int repn = 970;
        int idcase = 9701;
        int sTip = 3;
        int sIst = 2;
        QString sum = QStringLiteral("100.00");
        QVariant idAkt;
    };
    // S_CODE is not in the insert, so the database assigns it and the highest code is read back as
    // the new row's. This holds only while codes rise and nothing else inserts in between. The sum
    // is passed as text and cast, which keeps it an exact decimal.
    static int insertSank(const Row& r)
    {
        actsDb().execute("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, MCOD, SMO, S_SUM, S_PENALTY, SUMV, S_TIP, "
                         "S_OSN, S_COM, S_IST, PARAM_GROUP, ID_AKT) values (:u, :r, :d, :c, 340001, '2778', "
                         "cast(:s as numeric(15,2)), 0, 1000, :t, 1, 'x', :i, 7, :a)",
                         {{"u", r.uslOk}, {"r", r.repn}, {"d", kDateEnd}, {"c", r.idcase}, {"s", r.sum}, {"t", r.sTip},
                          {"i", r.sIst}, {"a", r.idAkt}});
        return actsDb().scalar("select max(S_CODE) from sank").toInt();
    }
    // Every column of one row as text; empty when the row is gone.
    static QString snapshot(int code)
    {
        db::Query q(actsDb(), "select * from sank where S_CODE = :c");
        q.setParam("c", code);
        q.open();
        if (q.eof())
            return QString();
        QStringList cells;
        for (int i = 0; i < q.fieldCount(); ++i)
            cells << q.field(i).asString();
        return cells.join(QLatin1Char('|'));
    }
    static QVariant column(int code, const QString& name)
    {
        // The name is joined into the statement as it stands, so callers can pass a whole
        // expression such as coalesce(ID_AKT, 0) as well as a plain column. Pass only text written
        // in the tests.
        return actsDb().scalar("select " + name + " from sank where S_CODE = :c", {{"c", code}});
    }
    // The file is closed when f goes out of scope, so the line is on disk before the caller starts
    // runKeySet. The function returns void because ASSERT_TRUE needs that.
    static void keySet(const QString& folder, const char* line)
    {
        QFile f(folder + "/key.set");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(line);
    }

    static zared::testing::TestDatabase* acts;
};

zared::testing::TestDatabase* HeldSanctionsTest::acts = nullptr;

// No writer changes a sanction an act holds, but the case-number repair, which moves it to its
// case's number as it moves a free one (the act's row of the case with it) and changes nothing
// else of it.
TEST_F(HeldSanctionsTest, NoWriterChangesASanctionAnActHolds)
{
    // One path to run. The test inserts the free row as given and a held twin that differs only in
    // ID_AKT, so a difference in outcome can come only from the act.
    struct Writer {
        const char* name;
        Row free;
        std::function<void(int freeCode)> run;
        QString column;     // the free row's column the writer sets; empty: the row is removed
        QVariant expected;  // its value afterwards (as text)
        bool caseFollows = false; // the held row's case number and addressee move as the free row's
    };
    // Builds a writer that posts one edit of the report and ignores the sanction's code. The copy
    // taken before the edit goes to post() as the old state beside the changed row.
    auto post = [this](int repn) {
        return [this, repn](int) {
            ReportEvents ev(main(), &actsDb(), true);
            ReportRow row;
            ASSERT_TRUE(ev.load(repn, row));
            const ReportRow read = row;
            row.nSt = QStringLiteral("15"); // typing an invoice number is enough
            ASSERT_EQ(ev.post(read, row), PostResult::Posted);
        };
    };
    // Each run gets its own folder, so a key.set left by one writer is not seen by the next. The
    // table passes one line with a line end and one without, and both have to be carried out.
    auto keySetRun = [this](const char* line) {
        return [this, line](int) {
            zared::testing::TempDir dir;
            keySet(dir.path(), line);
            const KeySetOutcome o = runKeySet(dir.path(), main(), actsDb());
            ASSERT_TRUE(o.repaired) << o.error.toStdString();
        };
    };
    // Each free row starts with a value the writer must change: ID_AKT goes from -1 to null or 0
    // for the accepted report and from null to -1 for the other, USL_OK from 1 to 11, S_IST from 0
    // to 2. Without such a start a writer that did nothing would pass.
    const Writer writers[] = {
        {"history post of an accepted report", {.idAkt = -1}, post(970), "coalesce(ID_AKT, 0)", "0"},
        {"history post of a report not accepted", {.repn = 971, .idcase = 9711}, post(971), "ID_AKT", "-1"},
        {"key.set Verify AKT", {.repn = 971, .idcase = 9711}, keySetRun("Verify AKT\r\n"), "ID_AKT", "-1"},
        {"key.set Verify USL_OK", {.repn = 972, .idcase = 9721}, keySetRun("Verify USL_OK"), "USL_OK", "11"},
        {"source code of sanctions", {.sIst = 0}, [this](int) { FixActsSourceCode(main(), actsDb(), 2); },
         "S_IST", "2"},
        {"status of reports", {.repn = 971, .idcase = 9711},
         [this](int) { FixActsReportStatus(main(), actsDb()); }, "ID_AKT", "-1"},
        {"repeated expertises", {}, [this](int) { DeleteReExpertises(main(), actsDb()); },
         QString(), QVariant()},
        {"case numbers", {.idcase = 77},
         [this](int) {
             InsurerCodes codes;
             codes.OwnPolicyCode = 34;
             codes.InsurerFedCode2778 = QStringLiteral("34002");
             codes.InsurerFedCode2779 = QStringLiteral("34003");
             FixActsCaseNumbers(main(), actsDb(), codes);
         },
         "IDCASE", "9701", true},
        {"sanction deleted in the sanctions window", {},
         [this](int freeCode) {
             SanctionBook book(main(), &actsDb(), 2, QString());
             SanktCase c;
             c.CaseIdIll = 9701;
             c.CaseRepn = 970;
             c.CaseDateEnd = kDateEnd;
             c.CaseCost = 100000;
             ASSERT_FALSE(book.LoadSanctions(c)); // from the acts database
             int index = -1;
             // DeleteSanction takes a position in the list, not a code, so the position is
             // searched for. It stays -1 when the row was not loaded, and the assertion then stops
             // before the list is indexed with it.
             for (int i = 0; i < book.SanctionList.size(); ++i)
                 if (book.SanctionList[i].code == freeCode)
                     index = i;
             ASSERT_GE(index, 0);
             // The answer is queued before the call because the question is asked inside it. One
             // is enough: the only other sanction of the kind is the held one, so no transfer is
             // offered.
             dlg.answer(Answer::Ok);
             ASSERT_TRUE(book.DeleteSanction(c, index));
         },
         QString(), QVariant()},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        actsDb().execute("delete from sank");
        Row heldRow = w.free;
        heldRow.idAkt = kHeldAct;
        const int held = insertSank(heldRow);
        const int free = insertSank(w.free);
        // Taken after both inserts and before the run, so the later comparison covers exactly what
        // the writer did to the held row.
        const QString before = snapshot(held);
        w.run(free);
        if (w.caseFollows) {
            // The two columns that may move are compared with the free row's, then put back by
            // hand: the held row goes 77, 9701, 77 again. The snapshot comparison below can then
            // demand that nothing else changed. That the number moved at all is shown by the free
            // row's check against 9701.
            const QString caseAndAddressee = QStringLiteral("IDCASE || '/' || SMO");
            EXPECT_EQ(column(held, caseAndAddressee), column(free, caseAndAddressee));
            // Everything else as it was.
            actsDb().execute("update sank set IDCASE = :c, SMO = '2778' where S_CODE = :s", {{"c", heldRow.idcase}, {"s", held}});
        }
        EXPECT_EQ(snapshot(held), before);
        if (w.column.isEmpty())
            EXPECT_TRUE(snapshot(free).isEmpty());
        else
            EXPECT_EQ(column(free, w.column).toString(), w.expected.toString());
    }
}

TEST_F(HeldSanctionsTest, HistoryDeletionOfAReportWithAHeldSanctionIsRefusedAfterAnEdit)
{
    // An edit of the accepted report no longer frees the held sanction, so the deletion still
    // sees the act and keeps report and sanctions.
    const int held = insertSank({.idAkt = kHeldAct});
    ReportEvents ev(main(), &actsDb(), true);
    ReportRow row;
    ASSERT_TRUE(ev.load(970, row));
    const ReportRow read = row;
    row.nSt = QStringLiteral("7");
    ASSERT_EQ(ev.post(read, row), PostResult::Posted);
    // The refusal rests on ID_AKT still being 5 in the acts database. Had the post above cleared
    // it, as it does for a free row of an accepted report, the deletion would find no act.
    EXPECT_FALSE(ev.deleteReport(970));
    EXPECT_EQ(dlg.texts(DialogKind::Error).value(0), "По этому отчёту был создан акт. Сначала удалите акт.");
    EXPECT_EQ(column(held, "ID_AKT").toInt(), kHeldAct);
    EXPECT_EQ(main().scalar("select count(*) from reports where repn = 970").toInt(), 1);
}

TEST_F(HeldSanctionsTest, TransferPassesOverASanctionAnActHolds)
{
    // The insertion order matters: the row to delete comes first, the held one second and the free
    // target last, so a transfer that simply took the next row would hit the held one. S_TIP 1 is
    // the kind summed in sum_mek.
    const int free = insertSank({.sTip = 1, .sum = QStringLiteral("1000.00")});
    const int held = insertSank({.sTip = 1, .sum = QStringLiteral("0.00"), .idAkt = kHeldAct});
    const int other = insertSank({.sTip = 1, .sum = QStringLiteral("0.00")});
    main().execute("update stacion set sum_mek = 1000 where id_ill = 9701");
    SanctionBook book(main(), &actsDb(), 2, QString());
    SanktCase c;
    c.CaseIdIll = 9701;
    c.CaseRepn = 970;
    c.CaseDateEnd = kDateEnd;
    c.CaseCost = 100000;
    ASSERT_FALSE(book.LoadSanctions(c)); // from the acts database
    ASSERT_EQ(book.SanctionList.value(0).code, free);
    // Two answers are queued, one for the deletion and one for the offered transfer.
    dlg.answer(Answer::Ok).answer(Answer::Ok);
    ASSERT_TRUE(book.DeleteSanction(c, 0));
    // The first sanction of the kind is the held one: the sum moves onto the next, free one.
    EXPECT_EQ(column(held, "cast(S_SUM as varchar(20))").toString(), "0.00");
    EXPECT_EQ(column(other, "cast(S_SUM as varchar(20))").toString(), "1000.00");
    EXPECT_TRUE(snapshot(free).isEmpty());
    // The case's total is unchanged because the 1000.00 only moved from one row to another.
    EXPECT_EQ(main().scalar("select cast(sum_mek as varchar(20)) from stacion where id_ill = 9701").toString(), "1000.00");

    // When only a held sanction of the kind is left, no transfer is offered: the deleted sum
    // leaves the case's column with its row.
    main().execute("update stacion set sum_mek = 1000 where id_ill = 9701");
    book.LoadSanctions(c);
    // The dialog texts add up over the whole test, so the questions already asked are counted and
    // only the increase is checked.
    const int questions = dlg.texts(DialogKind::Question).size();
    int index = -1;
    for (int i = 0; i < book.SanctionList.size(); ++i)
        if (book.SanctionList[i].code == other)
            index = i;
    ASSERT_GE(index, 0);
    dlg.answer(Answer::Ok);
    ASSERT_TRUE(book.DeleteSanction(c, index));
    EXPECT_EQ(dlg.texts(DialogKind::Question).size(), questions + 1); // only "удалить?"
    EXPECT_EQ(column(held, "cast(S_SUM as varchar(20))").toString(), "0.00");
    EXPECT_EQ(main().scalar("select cast(sum_mek as varchar(20)) from stacion where id_ill = 9701").toString(), "0.00");
}

TEST_F(HeldSanctionsTest, RepeatedExpertiseRemovalTakesItsSumsOffTheCases)
{
    struct Case {
        const char* name;
        QList<Row> rows;
        QString storedBefore; // SUM_EKMP before
        QString storedAfter;  // "NULL": emptied
        int rowsLeft;
    };
    // Only S_TIP 3 counts in SUM_EKMP, and of those only free rows with S_IST 2 are removed. Thus
    // 120.00 + 80.00 = 200.00 drops to 80.00 when the second is a first expertise. In the last
    // case the S_TIP 1 row survives but adds nothing, so the column is emptied although one row is
    // left.
    const Case cases[] = {
        {"only repeated expertises", {{.sum = "120.00"}, {.sum = "30.50"}}, "150.50", "NULL", 0},
        {"a first expertise stays", {{.sum = "120.00"}, {.sIst = 1, .sum = "80.00"}}, "200.00", "80.00", 1},
        {"an act holds one", {{.sum = "120.00"}, {.sum = "40.00", .idAkt = kHeldAct}}, "160.00", "40.00", 1},
        {"another kind of sanction", {{.sum = "120.00"}, {.sTip = 1, .sum = "10.00"}}, "120.00", "NULL", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        actsDb().execute("delete from sank");
        // insertSank writes to the acts database only, so the matching total in the main database
        // is set by hand.
        main().execute("update stacion set sum_ekmp = cast(:s as numeric(15,2)) where id_ill = 9701", {{"s", k.storedBefore}});
        for (const Row& r : k.rows)
            insertSank(r);
        DeleteReExpertises(main(), actsDb());
        // Null is turned into a word so that an emptied column is told apart from a sum of zero.
        EXPECT_EQ(main().scalar("select coalesce(cast(sum_ekmp as varchar(20)), 'NULL') from stacion where id_ill = 9701")
                      .toString(),
                  k.storedAfter);
        EXPECT_EQ(actsDb().scalar("select count(*) from sank").toInt(), k.rowsLeft);
    }
}

TEST_F(HeldSanctionsTest, RepeatedExpertiseRemovalIsOneUnitOverBothDatabases)
{
    insertSank({.sum = "120.00"});
    main().execute("update stacion set sum_ekmp = 120 where id_ill = 9701");
    // The case's sum cannot be written: the sanction stays as well.
    main().execute("create exception E_NO_SUM 'refused'");
    // "is distinct from" treats null as a value, so the trigger also fires when 120 is replaced by
    // null, which is the change this removal makes. A plain <> would yield unknown there and let
    // the update through.
    main().execute("create trigger T_NO_SUM for stacion before update as begin "
                   "if (new.sum_ekmp is distinct from old.sum_ekmp) then exception E_NO_SUM; end");
    EXPECT_THROW(DeleteReExpertises(main(), actsDb()), db::DbError);
    // The trigger goes first because it depends on the exception. Both must go, or later updates
    // of sum_ekmp, SetUp's among them, would be refused. EXPECT_THROW does not end the test on
    // failure, so these lines are still reached.
    main().execute("drop trigger T_NO_SUM");
    main().execute("drop exception E_NO_SUM");
    EXPECT_EQ(actsDb().scalar("select count(*) from sank").toInt(), 1);
    EXPECT_EQ(main().scalar("select cast(sum_ekmp as varchar(20)) from stacion where id_ill = 9701").toString(), "120.00");
}

TEST_F(HeldSanctionsTest, NoRowEntersAnActThroughTheFreeSanctions)
{
    const int free = insertSank({});
    // The row is free and so can be reached through free_sank, but an update there must not give
    // it an act number. The value is then read from sank itself to show that it is still null.
    EXPECT_THROW(actsDb().execute("update free_sank set ID_AKT = 9 where S_CODE = :c", {{"c", free}}), db::DbError);
    EXPECT_TRUE(column(free, "ID_AKT").isNull());
}

} // namespace
