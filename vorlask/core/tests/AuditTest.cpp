// The print audit's one routine, the sanction lists and the cost certificate.

#include "CommonU.h"
#include "StartFixture.h"
#include "WxDBaseU.h"

#include "platform/db/DatabaseCreator.h"
#include "platform/db/SchemaSync.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QCoreApplication>
#include <QDateTime>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

// gtest finds PrintTo by argument-dependent lookup, so the overload has to live in the namespace
// of QString. The macro opens that namespace when Qt was built with one and expands to nothing
// otherwise. With it a failed comparison shows readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The database is created once for the suite and shared, while `data` is new for each test. Tests
// write through data.MainSDB and read back through db->connection(), a second connection to the
// same database, so a row counts only once other connections can see it.
class Audit : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = zared::testing::TestDatabase::create("report"); }
    static void TearDownTestSuite() { db.reset(); }
    void SetUp() override
    {
        ResetWorkingState();
        data.MainSDBParams = db->params();
        data.MainSDB.open(db->params());
        // Comes after the open, so that rows left by an earlier test and rows the open itself may
        // journal are both gone before the test starts.
        db->connection().execute("delete from AUDIT");
    }
    static inline std::unique_ptr<zared::testing::TestDatabase> db;
    TWxDBase data;
};

// One journal row as read back. The defaults matter where a row is missing: value(0) on an empty
// list yields this empty row, which then fails the comparison.
struct AuditRow {
    QString user, host, action, comment;
    int typeP = 0;
    qint64 attId = 0;
    QDateTime ts;
};

// Reads only rows with action 'P', so login rows in the same table do not disturb the counts.
// Ordering by ID makes the index of a row predictable.
QList<AuditRow> printRows(db::Connection& c)
{
    QList<AuditRow> out;
    db::Query q(c, "select * from AUDIT where USER_ACTION = 'P' order by ID");
    for (q.open(); !q.eof(); q.next())
        out << AuditRow{q.fieldByName("USER_NAME").asString(), q.fieldByName("USER_HOST").asString(),
                        q.fieldByName("USER_ACTION").asString(), q.fieldByName("COMMENT").asString(),
                        q.fieldByName("TYPE_P").asInt(), q.fieldByName("ATT_ID").asInt64(),
                        q.fieldByName("USER_TS").asDateTime()};
    return out;
}

} // namespace

// Walks a table of kind and AuthMode. With AuthMode on, kinds 1 to 5 each leave one row; with it
// off, only kind 5 does, and the others return quietly without writing.
TEST_F(Audit, PrintKindsFollowTheLoginRuleAndTheConnectionFillsTheRow)
{
    struct Case {
        int kind;
        bool authMode;
        bool written;
    };
    const std::vector<Case> cases = {{1, true, true},  {2, true, true},  {3, true, true},  {4, true, true},
                                     {5, true, true},  {1, false, false}, {2, false, false}, {3, false, false},
                                     {4, false, false}, {5, false, true}};
    // User and attachment are asked of data.MainSDB, the connection that does the writing.
    // db->connection() is another attachment, and its number would not match ATT_ID.
    const QString me = data.MainSDB.scalar("select trim(current_user) from rdb$database").toString();
    const qint64 att = data.MainSDB.scalar("select current_connection from rdb$database").toLongLong();
    // A minute of slack, so that a small difference between the clock read here and the timestamp
    // stored in the row cannot fail the lower bound.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " AuthMode " << c.authMode);
        // Cleared for each case, so the count below is the effect of this one call and not a
        // running total.
        db->connection().execute("delete from AUDIT");
        AuthMode = c.authMode;
        // The numbers are joined by commas in the order given, not sorted: 101, 205, 3 must come
        // back as "101,205,3".
        data.AuditPrint(c.kind, {101, 205, 3});
        const QList<AuditRow> rows = printRows(db->connection());
        // An assertion rather than an expectation, because rows[0] below would be out of range on
        // an empty list.
        ASSERT_EQ(rows.size(), c.written ? 1 : 0);
        if (!c.written)
            continue;
        EXPECT_EQ(rows[0].comment, "101,205,3");
        EXPECT_EQ(rows[0].typeP, c.kind);
        EXPECT_EQ(rows[0].user, me);
        EXPECT_EQ(rows[0].host.trimmed(), ""); // an embedded attachment has no client address
        EXPECT_EQ(rows[0].attId, att);
        EXPECT_GE(rows[0].ts, before);
    }
    // AuthMode is off here, left so by the last case. An unknown kind therefore throws even in the
    // state where kinds 1 to 4 are silently skipped.
    EXPECT_THROW(data.AuditPrint(6, {1}), std::invalid_argument);
}

TEST_F(Audit, CommentsAreTrimmedAndCutTo250Characters)
{
    // A Cyrillic letter takes two bytes in UTF-8, so 300 letters are 600 bytes. A cut at 250 bytes
    // would keep only 125 letters and fail, which proves the limit counts characters.
    const QString long300 = QString(300, QChar(u'Ж'));
    const std::vector<std::pair<QString, QString>> cases = {
        {long300, long300.left(250)},
        {"   ", ""},
        {"  12,13  ", "12,13"},
    };
    for (const auto& [comment, stored] : cases) {
        db->connection().execute("delete from AUDIT");
        // Calls the writer below AuditPrint directly, because AuditPrint builds its comment from
        // numbers and could not pass blanks or long text. A comment of blanks alone still produces
        // a row, with an empty comment.
        data.WriteAudit('P', comment, 1);
        const QList<AuditRow> rows = printRows(db->connection());
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].comment, stored);
    }
    // One case alone.
    db->connection().execute("delete from AUDIT");
    // Kind 2 is written only with AuthMode on, so the flag is set here and not left to whatever an
    // earlier test chose.
    AuthMode = true;
    data.AuditPrint(2, {77});
    EXPECT_EQ(printRows(db->connection()).value(0).comment, "77");
}

// AuditPrint must not swallow a database error. AuthMode has to be on, since kind 1 writes nothing
// when it is off and the closed connection would then prove nothing.
TEST_F(Audit, FailureReachesThePrintingWindow)
{
    data.MainSDB.close();
    AuthMode = true;
    EXPECT_ANY_THROW(data.AuditPrint(1, {1}));
}

TEST(SanctionLists, ReasonsFromTheReportDatabaseAndGroupsFromTheActsDatabase)
{
    auto report = zared::testing::TestDatabase::create("report");
    auto acts = zared::testing::TestDatabase::create("acts");
    // The blanks around the code are deliberate: the list text is the trimmed code, one space and
    // the comment, so ' 5.1.2 ' becomes "5.1.2 Нет документов".
    report->connection().execute("insert into PROTKAZ (KOD, OSN, KOMMENT) values (1, ' 5.1.2 ', 'Нет документов')");
    acts->connection().execute("insert into ParamGroups (ID, FullName) values (12, 'Дефекты оформления')");
    acts->connection().execute("insert into ParamGroups (ID, FullName) values (3, 'Сроки')");

    ResetWorkingState();
    TWxDBase data;
    // Only the parameters are set and MainSDB stays closed, because OpenSanctionLists is expected
    // to open it itself. con1, by contrast, is opened by the test.
    data.MainSDBParams = report->params();
    data.con1.open(acts->params());
    data.OpenSanctionLists();
    ASSERT_TRUE(data.MainSDB.isOpen());
    ASSERT_EQ(data.RxQuery1->recordCount(), 1);
    EXPECT_EQ(data.RxQuery1->fieldByName("LST_KOMMENT").asString(), "5.1.2 Нет документов");
    EXPECT_EQ(data.RxQuery1->fieldByName("KOD").asInt(), 1);
    // locate moves the current row, and fieldByName reads from that row. A failed search must stop
    // the test, or the next line would check some other group.
    ASSERT_TRUE(data.qryPrich->locate("ID", 12));
    EXPECT_EQ(data.qryPrich->fieldByName("ID_NAME").asString(), "12 - Дефекты оформления");
    ASSERT_TRUE(data.qryPrich->locate("ID", 3));
    EXPECT_EQ(data.qryPrich->fieldByName("ID_NAME").asString(), "3 - Сроки");

    // The acts database unreachable: the error reaches the window.
    data.con1.close();
    data.AdoEnabled = false;
    EXPECT_ANY_THROW(data.OpenSanctionLists());
}

namespace {

// Builds one hospital stay. The names are in lower case and the surname is padded, so the
// certificate has to trim and capitalise them. `cost` is in hundredths: 1000050 stands for
// 10000.50. `tip` 1 prints as round-the-clock treatment and 2 as day treatment.
CostRow stay(int lpu, const QString& lpuName, QDate in, QDate out, int tip, qint64 cost, bool check)
{
    CostRow r;
    r.family = " иванова-петрова ";
    r.name = "анна";
    r.father = "сергеевна";
    r.lpu = lpu;
    r.lpu_name = lpuName;
    r.in_stac = in;
    r.out_stac = out;
    r.tip_stac = tip;
    r.cost = cost;
    r.check = check;
    return r;
}

// Opens the template anew on each call, so one test's filled rows never show up in another's
// workbook.
std::unique_ptr<xlsx::Workbook> costSpr()
{
    return xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "CostSpr.xlt"));
}

// True only if the merged area at the first cell is exactly this rectangle. A larger merge, or one
// that starts further up or left, does not pass.
bool merged(xlsx::Worksheet& s, int r1, int c1, int r2, int c2)
{
    const xlsx::RangeRect m = s.mergeArea(r1, c1);
    return m.row1 == r1 && m.col1 == c1 && m.row2 == r2 && m.col2 == c2;
}

bool framed(xlsx::Worksheet& s, int row, int col)
{
    const auto& b = s.style(row, col).borders;
    return b.left.style == xlsx::LineStyle::Thin && b.right.style == xlsx::LineStyle::Thin
        && b.top.style == xlsx::LineStyle::Thin && b.bottom.style == xlsx::LineStyle::Thin;
}

// Ends in a space because the amount is appended directly. Amounts carry no padding zeros: 1250050
// gives "12500.5" and 200 gives "2".
const QString Total = QStringLiteral("Стоимость оказанных медицинских услуг, по медицинской организации, составила: ");

} // namespace

// Pins the layout the other tests count from: headings in row 10, blank rows 11 to 13, signatures
// from row 14. If the template shifts, this test fails first and explains the rest.
TEST(CostCertificate, TemplateHoldsTheFormTheBuilderFills)
{
    auto book = costSpr();
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(book->sheetCount(), 1);
    EXPECT_EQ(s.text(10, 1), "Медицинская организация");
    EXPECT_EQ(s.text(10, 5), "Вид медицинской помощи");
    for (int r : {11, 12, 13})
        for (int c = 1; c <= 5; ++c)
            EXPECT_TRUE(s.isEmpty(r, c)) << r << "," << c;
    EXPECT_TRUE(s.text(14, 1).startsWith("Руководитель"));
}

TEST(CostCertificate, TwoHospitalsCellByCell)
{
    TWxDBase data;
    // Expected layout: rows 11 and 12 for the first hospital's stays, 13 for its total, a gap at
    // 14, row 15 for the second hospital's checked stay and 16 for its total.
    data.dsF1 = {stay(7, "ГБУЗ Больница А", {2024, 1, 3}, {2024, 1, 10}, 1, 1000050, true),
                 stay(7, "ГБУЗ Больница А", {2024, 2, 1}, {2024, 2, 5}, 2, 250000, true),
                 stay(9, "ГБУЗ Больница Б", {2024, 3, 4}, {2024, 3, 9}, 1, 99999, true),
                 stay(9, "ГБУЗ Больница Б", {2024, 4, 4}, {2024, 4, 9}, 1, 500, false)};
    auto book = costSpr();
    data.PrintCostCertificate(*book, 0, "01.01.2024", "31.12.2024", QDate(2024, 12, 13));
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.text(2, 4), "13.12.2024");
    // The capital after the hyphen is checked too: each part of a double surname gets its own.
    EXPECT_EQ(s.text(4, 2), "Иванова-Петрова Анна Сергеевна");
    EXPECT_EQ(s.text(6, 2), "с 01.01.2024 по 31.12.2024");

    EXPECT_EQ(s.text(11, 1), "ГБУЗ Больница А");
    // The hospital's name is written once and merged down over its two stays.
    EXPECT_TRUE(merged(s, 11, 1, 12, 1));
    // Stays are numbered through the whole certificate, not per hospital, so the second hospital
    // begins at 3 in row 15.
    EXPECT_EQ(s.value(11, 2), xlsx::CellValue::ofNumber(1));
    EXPECT_EQ(s.value(12, 2), xlsx::CellValue::ofNumber(2));
    // Dates in the table are stored as serial numbers, which keeps them real dates for the
    // spreadsheet. The dates in the heading are plain text.
    EXPECT_EQ(s.value(11, 3), xlsx::CellValue::ofNumber(xlsx::dateToSerial({2024, 1, 3})));
    EXPECT_EQ(s.value(12, 4), xlsx::CellValue::ofNumber(xlsx::dateToSerial({2024, 2, 5})));
    EXPECT_EQ(s.text(11, 5), "Лечение в круглосуточном стационаре");
    EXPECT_EQ(s.text(12, 5), "Лечение в дневном стационаре");
    for (int r : {11, 12})
        for (int c = 1; c <= 5; ++c)
            EXPECT_TRUE(framed(s, r, c)) << r << "," << c;

    // 1000050 + 250000 = 1250050 hundredths, hence 12500.5. Had the unchecked stay been counted,
    // the second total would read 1004.99 instead of 999.99.
    EXPECT_EQ(s.text(13, 1), Total + "12500.5");
    EXPECT_TRUE(merged(s, 13, 1, 13, 5));
    EXPECT_EQ(s.rowHeight(13), 21);

    EXPECT_EQ(s.text(15, 1), "ГБУЗ Больница Б");
    EXPECT_EQ(s.value(15, 2), xlsx::CellValue::ofNumber(3));
    EXPECT_TRUE(framed(s, 15, 5));
    // The unchecked last stay is left out; its hospital's group is still closed.
    EXPECT_EQ(s.text(16, 1), Total + "999.99");
    EXPECT_TRUE(merged(s, 16, 1, 16, 5));
    EXPECT_TRUE(s.isEmpty(17, 1));
    // The signatures moved below the inserted rows.
    EXPECT_TRUE(s.text(21, 1).startsWith("Руководитель"));
}

// The patient's name still appears although the only stay is unchecked, so the heading does not
// depend on a checked row. No rows are inserted, and the signatures stay in row 14 where the
// template has them.
TEST(CostCertificate, NothingCheckedFillsOnlyTheHeading)
{
    TWxDBase data;
    data.dsF1 = {stay(7, "ГБУЗ Больница А", {2024, 1, 3}, {2024, 1, 10}, 1, 100, false)};
    auto book = costSpr();
    data.PrintCostCertificate(*book, 0, "01.01.2024", "31.01.2024", QDate(2024, 2, 1));
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.text(4, 2), "Иванова-Петрова Анна Сергеевна");
    EXPECT_EQ(s.text(6, 2), "с 01.01.2024 по 31.01.2024");
    EXPECT_TRUE(s.isEmpty(11, 1));
    EXPECT_TRUE(s.isEmpty(13, 1));
    EXPECT_TRUE(s.text(14, 1).startsWith("Руководитель"));
}

// Each numbered call fills the current form and leaves a fresh copy behind it for the next, so two
// calls end with three sheets. Sheets are counted from 1.
TEST(CostCertificate, RepeatedCallsFillOneSheetEach)
{
    TWxDBase data;
    auto book = costSpr();
    data.dsF1 = {stay(7, "А", {2024, 1, 3}, {2024, 1, 10}, 1, 100, true)};
    data.PrintCostCertificate(*book, 1, "01.01.2024", "31.01.2024", QDate(2024, 2, 1));
    // The list is replaced, not extended, so anything of the first patient on the second sheet
    // would have to come from the workbook.
    data.dsF1 = {stay(8, "Б", {2024, 5, 3}, {2024, 5, 10}, 2, 200, true)};
    data.PrintCostCertificate(*book, 2, "01.05.2024", "31.05.2024", QDate(2024, 6, 1));
    ASSERT_EQ(book->sheetCount(), 3);
    EXPECT_EQ(book->sheet(1).text(11, 1), "А");
    EXPECT_EQ(book->sheet(1).text(6, 2), "с 01.01.2024 по 31.01.2024");
    EXPECT_EQ(book->sheet(2).text(11, 1), "Б");
    EXPECT_EQ(book->sheet(2).text(12, 1), Total + "2");
    // The last copy stays a clean form.
    EXPECT_TRUE(book->sheet(3).isEmpty(11, 1));
    EXPECT_TRUE(book->sheet(3).isEmpty(6, 2));
    // The active sheet is the last one filled, not the clean form after it.
    EXPECT_EQ(book->activeIndex(), 2);
    // Named by their numbers, the clean form by the next one.
    EXPECT_EQ(book->sheet(1).name(), "Справка (1)");
    EXPECT_EQ(book->sheet(2).name(), "Справка (2)");
    EXPECT_EQ(book->sheet(3).name(), "Справка (3)");
}

namespace {

// The column R of every row of a select, in order.
QStringList column(db::Connection& c, const char* sql)
{
    QStringList out;
    db::Query q(c, QString::fromLatin1(sql));
    for (q.open(); !q.eof(); q.next())
        out << q.fieldByName("R").asString();
    return out;
}

// The rights the two roles hold on the journal, as "ROLE:privilege".
QStringList journalRights(db::Connection& admin)
{
    // The privilege is a single letter, S for select. System names can be padded with blanks,
    // hence the trims, and the fixed order lets the result be compared with a literal list.
    return column(admin, "select trim(rdb$user) || ':' || trim(rdb$privilege) as R from rdb$user_privileges "
                         "where rdb$relation_name = 'AUDIT' and rdb$user in ('ECONOMIST', 'EXPERT') order by 1");
}

// Every right the roles hold, for a run of the upkeep that must change none of them.
QStringList roleRights(db::Connection& admin)
{
    // The object's name is part of each entry, so a right moved from one table to another shows up
    // as a change.
    return column(admin, "select trim(rdb$user) || ':' || trim(rdb$relation_name) || ':' || trim(rdb$privilege) as R "
                         "from rdb$user_privileges where rdb$user in ('ECONOMIST', 'EXPERT') order by 1");
}

QStringList journal(db::Connection& admin)
{
    // In SQL, joining with a null makes the whole string null, so each nullable column is wrapped
    // in coalesce. A row reads like "7|NAME|P|101,205|1".
    return column(admin, "select ID || '|' || coalesce(USER_NAME, '') || '|' || coalesce(USER_ACTION, '') || '|' || "
                         "coalesce(COMMENT, '') || '|' || coalesce(cast(TYPE_P as varchar(6)), '') as R from AUDIT "
                         "order by ID");
}

// A user of `role` (made for this process, password "secret1") logged in through Vorlask's own
// start on `file` of the server.
struct RoleLogin {
    // The user must exist and hold the role before Start runs. With stem "J", role ECONOMIST and
    // process 1234 the name is JECON_1234, so the two tests and parallel runs do not share users.
    // "create or alter" also copes with a user left from an earlier run.
    explicit RoleLogin(db::Connection& admin, const zared::testing::TestServer& server, const QString& file,
                       const QString& role, const char* stem)
        : user(QStringLiteral("%1%2_%3").arg(QLatin1String(stem), role.left(4)).arg(QCoreApplication::applicationPid()))
    {
        admin.execute(QStringLiteral("create or alter user %1 password 'secret1' using plugin Srp").arg(user));
        admin.execute(QStringLiteral("grant %1 to %2").arg(role, user));
        f.domain = true;
        f.user = user;
        f.password = QStringLiteral("secret1");
        f.oneDatabase(server.address(file));
        // The role is checked as well as the outcome: a session that connected without it would be
        // refused everything for the wrong reason. The && keeps the query from running on a failed
        // login.
        connected = dm.Start(f.env()).outcome == StartResult::Outcome::Connected
            && dm.MainSDB.scalar("select current_role from rdb$database").toString().trimmed() == role;
    }
    QString user;
    // Declared before `dm`, so it is destroyed after it and outlives the session started from its
    // environment.
    zared::vorlask::testing::StartFixture f;
    TWxDBase dm;
    bool connected = false;
};

} // namespace

// The journal records who logged in and who printed whose data: the economists and experts it
// records may read it but neither erase nor change nor write a row of it; rows come from
// SP_AUDIT and the login triggers. A database of an earlier version, whose roles could do
// anything with it, is narrowed by the schema upkeep, and running that again changes nothing.
TEST(AuditJournal, RolesReadItAndOnlyTheJournalsOwnProceduresWriteIt)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.fromTemplate("audit-roles", "report", false);
    db::Connection admin;
    admin.open(server.sysdba(file));
    const QStringList readOnly = {"ECONOMIST:S", "EXPERT:S"};
    EXPECT_EQ(journalRights(admin), readOnly);

    // What earlier versions granted; the upkeep of such a database takes it back.
    admin.execute("grant all on AUDIT to role ECONOMIST");
    admin.execute("grant all on AUDIT to role EXPERT");
    // Shows that the wide grants really took effect; otherwise the narrowing below could pass with
    // nothing to narrow.
    ASSERT_NE(journalRights(admin), readOnly);
    // A foreign stamp makes the upkeep due. It is set again before the second run, because a run
    // that was not due would leave the rights unchanged without proving anything.
    db::recordStamp(admin, "earlier version");
    EXPECT_TRUE(db::syncReportDatabase(admin).due);
    EXPECT_EQ(journalRights(admin), readOnly);
    const QStringList rights = roleRights(admin);
    db::recordStamp(admin, "earlier version");
    EXPECT_TRUE(db::syncReportDatabase(admin).due);
    EXPECT_EQ(roleRights(admin), rights);

    for (const QString role : {QStringLiteral("ECONOMIST"), QStringLiteral("EXPERT")}) {
        SCOPED_TRACE(role.toStdString());
        RoleLogin login(admin, server, file, role, "J");
        ASSERT_TRUE(login.connected);
        TWxDBase& dm = login.dm;
        const QString& user = login.user;

        // Taken after the login, which writes rows of its own, so that later differences come only
        // from this session's statements.
        const QStringList before = journal(admin);
        ASSERT_FALSE(before.isEmpty()); // the login's own rows
        // The role's count must equal the administrator's: it can read the whole journal, not just
        // its own rows.
        EXPECT_EQ(dm.MainSDB.scalar("select count(*) from AUDIT").toInt(), before.size());
        for (const char* sql : {"delete from AUDIT", "delete from AUDIT where USER_NAME = 'SYSDBA'",
                                "update AUDIT set COMMENT = 'x'", "update AUDIT set USER_NAME = 'SOMEONE'",
                                "insert into AUDIT (ID, USER_NAME, USER_ACTION) values (-1, 'SOMEONE', 'C')"}) {
            SCOPED_TRACE(sql);
            EXPECT_THROW(dm.MainSDB.execute(QString::fromLatin1(sql)), db::DbError);
        }
        // Compares the full contents, so a changed field is noticed even when the number of rows
        // is the same.
        EXPECT_EQ(journal(admin), before);

        // A print is still journaled, under the user's own name.
        dm.AuditPrint(1, {101, 205});
        const QStringList after = journal(admin);
        ASSERT_EQ(after.size(), before.size() + 1);
        // Only the end of the row is compared, because the ID in front is not known in advance.
        EXPECT_TRUE(after.last().endsWith(QStringLiteral("|%1|P|101,205|1").arg(user))) << after.last().toStdString();
    }
}

// Nor can they blind it another way: the journal's sequence (stepped back, every later login
// would clash on the journal's key and the triggers would drop the row) and the keys of reports,
// cases and stages are stepped only through their procedures, and the version row, which every
// start compares with the program, is read only. Every other sequence their work takes still
// steps for them.
TEST(AuditJournal, RolesCanStepNeitherItsSequenceNorTheKeysNorWriteTheVersion)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.fromTemplate("audit-sequences", "report", false);
    db::Connection admin;
    admin.open(server.sysdba(file));
    const QString version = admin.scalar("select DBVER from DBVERSIONS").toString();
    const QStringList closed = {"GEN_AUDIT_ID", "GEN_REPN", "GEN_ID_ILL", "GEN_MTL_ID"};
    // The open sequences are read from the database, so one added to the schema later is tested
    // without touching this list. The four excluded names repeat `closed`, and the two must be
    // kept in step.
    const QStringList open = column(admin, "select trim(rdb$generator_name) as R from rdb$generators where "
                                           "coalesce(rdb$system_flag, 0) = 0 and rdb$generator_name not in "
                                           "('GEN_AUDIT_ID', 'GEN_REPN', 'GEN_ID_ILL', 'GEN_MTL_ID') order by 1");
    // Two known names guard against a query that returns nothing, with which the loop over `open`
    // would pass without testing anything.
    ASSERT_TRUE(open.contains("GEN_SANK_PENDING"));
    ASSERT_TRUE(open.contains("GEN_BRANCH_ID"));

    for (const QString role : {QStringLiteral("ECONOMIST"), QStringLiteral("EXPERT")}) {
        SCOPED_TRACE(role.toStdString());
        RoleLogin login(admin, server, file, role, "Q");
        ASSERT_TRUE(login.connected);
        TWxDBase& dm = login.dm;

        // gen_id with a step of 0 reads the value without moving it. It is read after the login,
        // whose journal row takes a number itself.
        const qint64 audit = admin.scalar("select gen_id(GEN_AUDIT_ID, 0) from rdb$database").toLongLong();
        for (const QString& seq : closed) {
            SCOPED_TRACE(seq.toStdString());
            // Both ways of stepping are tried, gen_id backwards by 1000 and the standard form
            // forwards.
            EXPECT_THROW(dm.MainSDB.scalar(QStringLiteral("select gen_id(%1, -1000) from rdb$database").arg(seq)), db::DbError);
            EXPECT_THROW(dm.MainSDB.scalar(QStringLiteral("select next value for %1 from rdb$database").arg(seq)), db::DbError);
        }
        // Sequences lie outside transactions, so a step would survive a rollback. An unchanged
        // value shows that the refused statements moved nothing.
        EXPECT_EQ(admin.scalar("select gen_id(GEN_AUDIT_ID, 0) from rdb$database").toLongLong(), audit);
        for (const char* sql : {"update DBVERSIONS set DBVER = 'WxUpd!_2099.01.01_9999999'", "delete from DBVERSIONS",
                                "insert into DBVERSIONS (DBVER) values ('WxUpd!_2099.01.01_9999999')"}) {
            SCOPED_TRACE(sql);
            EXPECT_THROW(dm.MainSDB.execute(QString::fromLatin1(sql)), db::DbError);
        }
        EXPECT_EQ(dm.MainSDB.scalar("select DBVER from DBVERSIONS").toString(), version);
        // These calls really advance the sequences, which is harmless because the test works on
        // its own database file.
        for (const QString& seq : open)
            EXPECT_NO_THROW(dm.MainSDB.scalar(QStringLiteral("select next value for %1 from rdb$database").arg(seq))) << seq.toStdString();

        // Logins and logouts are journaled, every one of them.
        const int rows = journal(admin).size();
        for (int i = 0; i < 5; ++i) {
            db::Connection again;
            // Starts from the administrator's parameters for the server and file, then replaces
            // user, password and role. The connection is opened directly, without Start, so the
            // rows can come only from the database's own triggers.
            db::ConnectionParams p = server.sysdba(file);
            p.user = login.user;
            p.password = QStringLiteral("secret1");
            p.role = role;
            again.open(p);
            // Closed before the count, since the logout row is written only when the connection
            // ends.
            again.close();
        }
        // Five rounds of one login row and one logout row make ten.
        EXPECT_EQ(journal(admin).size(), rows + 10);
    }
}
