// Update scripts on a fresh database: the check, header and body passes, the final checks and
// the version row; the script commands and upd_act_sum2016 over year databases.

#include "CommonU.h"
#include "MainFormU.h"
#include "MyCommandU.h"
#include "UpdateScriptU.h"
#include "WxDBaseU.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using dialogs::DialogKind;

// Feeds generated update scripts to TUpdateScript and compares what comes back with what is left
// in a real test database. The fixture keeps one database for the whole suite and puts its tables
// and sequence back to a known state in SetUp; scripts are written to a temporary file, applied
// through the TWxDBase member, and then checked through the database's own connection. Dialogs are
// scripted, so message texts and their order are part of the expected results. Further down, the
// script commands are parsed on their own, and upd_act_sum2016 is run over separate year and acts
// databases. The last test checks that the menu command refuses a connection that is not the
// administrator's.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The five versions rise in both their date and their trailing number. SetUp installs V1, so V0 is
// older than the database and V2 to V4 are newer.
const QString V0 = QStringLiteral("WxUpd!_2023.05.01_0000007");
const QString V1 = QStringLiteral("WxUpd!_2024.01.10_0000010");
const QString V2 = QStringLiteral("WxUpd!_2024.03.01_0000011");
const QString V3 = QStringLiteral("WxUpd!_2024.04.01_0000012");
const QString V4 = QStringLiteral("WxUpd!_2024.05.01_0000013");

// Message texts are compared whole, so a change of wording in the program must be repeated here.
const QString Success = QStringLiteral(
    "Обновление информационной базы данных прошло успешно. Сейчас программа завершит работу, запустите программу заново");
const QString NothingNew =
    QStringLiteral("В указанном файле программа не обнаружила данных для обновления. Операция отменена");
// Only the beginning of the message: the lowest version from the script's needVer line follows it
// directly.
const QString NeedHigher = QStringLiteral("Для установки данного обновления версия базы должна быть не ниже, чем ");
// Expected as the text of the thrown DbError and not as a dialog, and only when Debug is off.
const QString Replaced = QStringLiteral(
    "В процессе обновления базы возникла ошибка. База не была обновлена, либо обновлена частично. Требуется "
    "вмешательство специалиста. Для просмотра текущей версии базы необходимо выйти и зайти в программу снова");

// One script with everything expected of it. The rows below fill the fields by position, so a new
// field belongs at the end, or all rows must change; fields left out at the end of a row keep the
// defaults given here.
struct ScriptCase {
    const char* name;
    QString script;
    bool debug = false;
    // Messages as "I:text" (information), "E:text" (error); "I*" is a block listing.
    QStringList messages;
    // One inner list for each executed block, holding its statements without the "@" separators,
    // comments and script commands.
    QList<QStringList> executed;
    QString versionAfter;
    // The value gen_id(GEN_UPD, 1) returns after the script. SetUp restarts the sequence at 0, so
    // an untouched sequence gives 1.
    qint64 nextSequence = 1;
    bool endsProgram = false;
    QString error; // the text of the error a failing statement throws, else empty
};

// The last line gets a line break too, so every line of a script ends the same way.
QString lines(std::initializer_list<QString> l) { return QStringList(l).join(QLatin1Char('\n')) + QLatin1Char('\n'); }
QString marker(const QString& v) { return QStringLiteral("/*") + v + QStringLiteral("*/"); }
// The statement has no terminator: in a script a line with "@" parts it from the next one. The
// tests reuse the same text to check ExecutedBlocks.
QString ins(int id) { return QStringLiteral("insert into UPD_T (ID) values (%1)").arg(id); }

class UpdateScripts : public ::testing::Test {
protected:
    // Tables are created once, as building a database for each case would be slow. SEQ_T's highest
    // ID is 41, which the sequence reset case relies on; it is not refilled in SetUp, so no script
    // here may change it.
    static void SetUpTestSuite()
    {
        db = zared::testing::TestDatabase::createEmpty();
        auto& c = db->connection();
        c.execute("create table DBVERSIONS (DBVER varchar(60))");
        c.execute("create table UPD_T (ID integer)");
        c.execute("create table SEQ_T (ID integer)");
        c.execute("create sequence GEN_UPD");
        c.execute("insert into SEQ_T values (40)");
        c.execute("insert into SEQ_T values (41)");
    }
    static void TearDownTestSuite() { db.reset(); }

    // Brings back the starting state: the one version row V1, an empty UPD_T and the sequence at
    // 0. The long case test also calls it by hand for each case, so it must work more than once on
    // the same fixture object.
    void SetUp() override
    {
        ResetWorkingState();
        auto& c = db->connection();
        c.execute("delete from DBVERSIONS");
        c.execute("insert into DBVERSIONS values (:v)", {{"v", V1}});
        c.execute("delete from UPD_T");
        c.execute("alter sequence GEN_UPD restart with 0");
        // The update works through data with its own connection to the same database, apart from
        // the connection the checks use.
        data.MainSDBParams = db->params();
        data.MainSDB.open(db->params());
    }

    // The file name is fixed and the file is truncated, so each script replaces the one before.
    // The QFile is closed when the function returns, which puts the text on disk before Apply
    // reads the path.
    QString write(const QString& text)
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("update.sql"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return path;
    }
    // There is no condition in the select, so it relies on DBVERSIONS holding a single row.
    QString version() { return db->connection().scalar("select DBVER from DBVERSIONS").toString(); }
    QList<int> rows()
    {
        QList<int> ids;
        db::Query q(db->connection(), "select ID from UPD_T order by ID");
        for (q.open(); !q.eof(); q.next())
            ids << q.fieldByName("ID").asInt();
        return ids;
    }

    static inline std::unique_ptr<zared::testing::TestDatabase> db;
    zared::testing::TempDir dir;
    TWxDBase data;
};

// Turns the dialogs shown into the short form of ScriptCase::messages. An information text that
// mentions UPD_T can only be a block listing here, as the fixed messages don't name the table; it
// shrinks to "I*", and its exact text is left to the listing test. Kinds other than information
// and error become "W".
QStringList recorded(const dialogs::ScriptedDialogs& d)
{
    QStringList out;
    for (const auto& m : d.messages()) {
        const QString k = m.kind == DialogKind::Information ? "I" : m.kind == DialogKind::Error ? "E" : "W";
        out << (k == "I" && m.text.contains(QLatin1String("UPD_T")) ? QStringLiteral("I*") : k + ":" + m.text);
    }
    return out;
}

} // namespace

TEST_F(UpdateScripts, CasesOfVersionsCommandsCommentsBlocksAndFailures)
{
    // V2 is above the installed V1 and "any" sets no lowest version, so scripts with this header
    // pass the version check.
    const QString header = lines({marker(V2), "/*needVer=any*/"});
    // A body marker ends the block before it and gives the version of the block after it; the
    // header's version belongs to the first block. With markers V3 and V4 under header V2 there
    // are three blocks, and the version ends at V4. A listing is expected for each block closed by
    // a marker but not for the last one, hence two "I*" for three blocks. When the second of two
    // blocks fails, the first stays done with its version V2. The sequence case restarts at 41,
    // the highest ID in SEQ_T, so the next value is 42.
    const std::vector<ScriptCase> cases = {
        {"newer version, any lowest version: one block, the header's tag",
         header + lines({ins(1), "@", ins(2)}), false, {"I:" + Success}, {{ins(1), ins(2)}}, V2, 1, true},
        {"equal version runs again and keeps the version",
         lines({marker(V1), "/*needVer=any*/", ins(1)}), false, {"I:" + Success}, {{ins(1)}}, V1, 1, true},
        {"older version with a lower lowest version runs and keeps the current version",
         lines({marker(V0), "/*needVer=2023.01.01_0000001*/", ins(1)}), false, {"I:" + Success}, {{ins(1)}}, V1, 1, true},
        {"newer version, higher lowest version: refused with the version",
         lines({marker(V2), "/*needVer=2024.02.01_0000001*/", ins(1)}), false,
         {"I:" + NeedHigher + "2024.02.01_0000001"}, {}, V1},
        {"not newer, higher lowest version: nothing to update",
         lines({marker(V1), "/*needVer=2024.02.01_0000001*/", ins(1)}), false, {"I:" + NothingNew}, {}, V1},
        {"a known command runs where it stands (a no-op at Who_Detail 1)",
         header + lines({ins(1), "@", "/*$upd_act_sum2016 % Нужна программа новее */", ins(2)}), false,
         {"I:" + Success}, {{ins(1), ins(2)}}, V2, 1, true},
        {"an unknown command ends the program before anything runs",
         header + lines({ins(1), "/*$upd_other % Установите новую версию программы */"}), false,
         {"E:Установите новую версию программы"}, {}, V1, 1, true},
        {"a comment at a line's end is not sent",
         header + lines({ins(3) + " /* третий */", "@", "/* одна строка */", ins(4)}), false, {"I:" + Success},
         {{ins(3), ins(4)}}, V2, 1, true},
        {"two body markers: three blocks, each with its version",
         header + lines({ins(1), marker(V3), ins(2), marker(V4), ins(3)}), false, {"I*", "I*", "I:" + Success},
         {{ins(1)}, {ins(2)}, {ins(3)}}, V4, 1, true},
        {"a sequence reset runs at the start of the first block",
         lines({marker(V2), "/*needVer=any*/", "/*d_ver(SEQ_T, ID, GEN_UPD)*/", "@", ins(1)}), false, {"I:" + Success},
         {{"ALTER SEQUENCE GEN_UPD RESTART WITH 41", ins(1)}}, V2, 42, true},
        {"a failing statement: the earlier block and its version stay, the message is replaced",
         header + lines({ins(1), marker(V3), "insert into NO_SUCH_TABLE values (1)"}), false, {"I*"}, {{ins(1)}}, V2, 1,
         false, Replaced},
        {"with -debug the server's own message",
         header + lines({"insert into NO_SUCH_TABLE values (1)"}), true, {}, {}, V1, 1, false, "NO_SUCH_TABLE"},
        {"a comment over two lines is sent from its second line on",
         header + lines({"/* начало примечания", "конец примечания */", ins(5)}), true, {}, {}, V1, 1, false,
         "Token unknown"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest has run SetUp once for the whole test, but each case needs the version, table
        // and sequence afresh.
        SetUp();
        dialogs::ScriptedDialogs d;
        dialogs::ScopedDialogs scope(d);
        TUpdateScript update(data);
        update.Debug = c.debug;
        // If Apply throws, this starting value stays, so a failed script counts as not ending the
        // program.
        TUpdateScript::Outcome outcome = TUpdateScript::Outcome::Stopped;
        QString error;
        try {
            outcome = update.Apply(write(c.script));
        } catch (const db::DbError& e) {
            error = e.message();
        }
        // No error expected means none may be thrown. The replaced message must match whole, while
        // a server message is only searched for a part, since the server puts further text around
        // it.
        if (c.error.isEmpty())
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        else if (c.error == Replaced)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        EXPECT_EQ(recorded(d), c.messages);
        EXPECT_EQ(update.ExecutedBlocks, c.executed);
        EXPECT_EQ(version(), c.versionAfter);
        // Reading with a step of 1 also moves the sequence on, so it may be read only once for a
        // case; the next SetUp restarts it.
        EXPECT_EQ(db->connection().scalar("select gen_id(GEN_UPD, 1) from rdb$database").toLongLong(), c.nextSequence);
        // Tells EndProgram from the other outcomes together; which of the others it was is not
        // checked here.
        EXPECT_EQ(outcome == TUpdateScript::Outcome::EndProgram, c.endsProgram);
        data.MainSDB.close();
    }
}

// The first block is closed by marker V3 and so gets a listing. Its text starts with an empty
// line, and each statement is followed by "@". The comment is cut from the first statement, but
// the blank before it stays, hence ins(1) + " ".
TEST_F(UpdateScripts, BlockListingShowsTheStatementsBeforeTheyRun)
{
    dialogs::ScriptedDialogs d;
    dialogs::ScopedDialogs scope(d);
    TUpdateScript update(data);
    update.Apply(write(lines({marker(V2), "/*needVer=any*/", ins(1) + " /* x */", "@", ins(2), marker(V3), ins(7)})));
    // Stops the test here if nothing was shown, as the next line reads the first message.
    ASSERT_GE(d.messages().size(), 1);
    EXPECT_EQ(d.messages()[0].text, QStringList({"", ins(1) + " ", "@", ins(2), "@"}).join('\n'));
    EXPECT_EQ(rows(), (QList<int>{1, 2, 7}));
    EXPECT_EQ(version(), V3);
}

// An empty file answer stands for a cancelled choice. The warning still appears once, so it does
// not depend on a file being chosen, and the version stays V1.
TEST_F(UpdateScripts, CancelledFileChoiceChangesNothing)
{
    dialogs::ScriptedDialogs d;
    d.fileAnswer(QString());
    dialogs::ScopedDialogs scope(d);
    TUpdateScript update(data);
    EXPECT_EQ(update.N16Click(), TUpdateScript::Outcome::Cancelled);
    ASSERT_EQ(d.messages(DialogKind::Warning).size(), 1);
    EXPECT_TRUE(d.messages(DialogKind::Warning)[0].text.startsWith("ВАЖНО!!! Для обновления базы"));
    EXPECT_EQ(version(), V1);
}

TEST(ScriptCommands, ParseAndKnownCommands)
{
    struct Row {
        QString command, name, argument;
        bool known;
    };
    const std::vector<Row> rows = {
        {"$upd_act_sum2016 % Обновите программу */", "upd_act_sum2016", "Обновите программу", true},
        {"$ upd_act_sum2016 % x */", "upd_act_sum2016", "x", true},
        {"$upd_act_sum2016", "upd_act_sum2016", "", true},
        {"$upd_act_sum2016*/", "upd_act_sum2016*/", "", false},
        {"$UPD_ACT_SUM2016 % Регистр важен */", "UPD_ACT_SUM2016", "Регистр важен", false},
        {"$new_cmd % Нужна версия 5 */", "new_cmd", "Нужна версия 5", false},
        {"$short %", "short", "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command.toStdString());
        // The starting text shows whether error was written at all: a known command leaves it, an
        // unknown one replaces it with its argument, even an empty one, as with "$short %".
        QString argument, name, error = "unchanged";
        ParseScriptCommand(r.command, argument, name);
        EXPECT_EQ(name, r.name);
        EXPECT_EQ(argument, r.argument);
        EXPECT_EQ(IsKnownScriptCommand(r.command, error), r.known);
        EXPECT_EQ(error, r.known ? QString("unchanged") : r.argument);
    }
}

namespace {

// A case of report repn of the given month.
void addCase(db::Connection& c, int repn, const QDate& month, int idIll, int see, std::initializer_list<double> costs)
{
    // Matching on REPN lets several cases share a report, the last call's values winning. Month
    // must be a first day: for 1 March the report ends on 31 March. The value see goes into both
    // acceptance fields.
    c.execute("update or insert into REPORTS (REPN, OPLAT, SEE1, SEE2, DATE_BEG, DATE_END) values (:r, 1, :s, :s, :b, :e) "
              "matching (REPN)",
              {{"r", repn}, {"s", see}, {"b", month}, {"e", month.addMonths(1).addDays(-1)}});
    c.execute("insert into STACION (ID_ILL, REPN, OPLAT) values (:i, :r, 1)", {{"i", idIll}, {"r", repn}});
    int n = 0;
    for (double cost : costs)
        c.execute("insert into MTL (ID, ID_ILL, REPN, OPLAT, OCNCOST) values (:id, :i, :r, 1, :c)",
                  {{"id", idIll * 10 + ++n}, {"i", idIll}, {"r", repn}, {"c", cost}});
}

// SUMV is not given, so it is null until the command fills it; the tests use this to tell an
// untouched row from a sum of zero.
void addSanction(db::Connection& acts, int uslOk, int repn, const QDate& date, int idCase)
{
    acts.execute("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE) values (:u, :r, :d, :c)",
                 {{"u", uslOk}, {"r", repn}, {"d", date}, {"c", idCase}});
}

// Expects one sanction for a case and USL_OK. The test with two years has two such rows and
// therefore reads them with its own query.
QVariant sumv(db::Connection& acts, int idCase, int uslOk = 1)
{
    return acts.scalar("select SUMV from sank where IDCASE = :c and USL_OK = :u", {{"c", idCase}, {"u", uslOk}});
}

// Two decimals hide the rounding of binary doubles. A null would also read as 0.00, so null is
// checked apart.
QString money(const QVariant& v) { return QString::number(v.toDouble(), 'f', 2); }

} // namespace

// Case 101 costs 1000.10 + 200.25 = 1200.35. Case 102 is in a report that was not accepted and
// gets 0, which differs from null: the row was handled. USL_OK 22 is filled like 1, while the row
// with 3 keeps its 7 although its case, report and date are the same as those of the filled one.
TEST(FillActSums2016, FillsCaseCostsFromTheYearDatabases)
{
    auto y2016 = zared::testing::TestDatabase::create("report");
    auto y2017 = zared::testing::TestDatabase::create("report");
    auto acts = zared::testing::TestDatabase::create("acts");
    addCase(y2016->connection(), 1, QDate(2016, 3, 1), 101, 1, {1000.10, 200.25});
    addCase(y2016->connection(), 2, QDate(2016, 3, 1), 102, 0, {500}); // report not accepted: no accepted stage
    addCase(y2017->connection(), 3, QDate(2017, 2, 1), 201, 1, {3333.33});
    auto& a = acts->connection();
    addSanction(a, 1, 1, QDate(2016, 3, 1), 101);
    addSanction(a, 1, 2, QDate(2016, 3, 1), 102);
    addSanction(a, 22, 3, QDate(2017, 2, 1), 201);
    addSanction(a, 3, 3, QDate(2017, 2, 1), 201); // polyclinic sanction: not in-patient
    a.execute("update sank set SUMV = 7 where IDCASE = 201 and USL_OK = 3");

    ResetWorkingState();
    TWxDBase data;
    // With 1 the command would return at once without touching the acts, as the end of this test
    // shows.
    data.WhoDetail = 2;
    data.con1.open(acts->params());
    // Each path is paired with its year, by which a sanction finds the database holding its report
    // and case.
    data.BasePaths = {{y2016->path(), 2016}, {y2017->path(), 2017}};
    QString error;
    ASSERT_TRUE(RunScriptCommand(data, "$upd_act_sum2016 % x */", error)) << error.toStdString();
    EXPECT_EQ(money(sumv(a, 101)), "1200.35");
    EXPECT_EQ(sumv(a, 102).toDouble(), 0.0);
    EXPECT_FALSE(sumv(a, 102).isNull());
    EXPECT_EQ(money(sumv(a, 201, 22)), "3333.33");
    EXPECT_EQ(sumv(a, 201, 3).toDouble(), 7.0);
    // The year databases are opened in turn on ibDB, which must not stay open on the last one.
    EXPECT_FALSE(data.ibDB.isOpen());

    // A year without its database stops with its message.
    addSanction(a, 1, 9, QDate(2018, 1, 1), 301);
    EXPECT_FALSE(RunScriptCommand(data, "$upd_act_sum2016 % x */", error));
    EXPECT_EQ(error, "Отсутствует подключение к базе экспертизы стационаров 2018 года");
    EXPECT_TRUE(sumv(a, 301).isNull());

    // Without the acts database.
    data.con1.close();
    // Called directly, the function has no error parameter and leaves its message in
    // ScriptCommandError.
    EXPECT_FALSE(FillActSums2016(data));
    EXPECT_EQ(ScriptCommandError, "Отсутствует подключение к базе актов");

    // Workplaces with Who_Detail 1 have nothing to do.
    data.WhoDetail = 1;
    // The acts connection is still closed here, so success shows that the workplace is checked
    // before the connection.
    EXPECT_TRUE(FillActSums2016(data));
}

TEST(FillActSums2016, EachYearsCaseCostGoesToThatYearsSanctionOnly)
{
    // Report 1 and case 1 exist in the databases of both years; 2017's case costs 1000 more.
    auto y2016 = zared::testing::TestDatabase::create("report");
    auto y2017 = zared::testing::TestDatabase::create("report");
    auto acts = zared::testing::TestDatabase::create("acts");
    addCase(y2016->connection(), 1, QDate(2016, 1, 1), 1, 1, {24800});
    addCase(y2017->connection(), 1, QDate(2017, 1, 1), 1, 1, {25800});
    auto& a = acts->connection();
    addSanction(a, 1, 1, QDate(2016, 1, 31), 1);
    addSanction(a, 1, 1, QDate(2017, 1, 31), 1);
    ResetWorkingState();
    TWxDBase data;
    data.WhoDetail = 2;
    data.con1.open(acts->params());
    data.BasePaths = {{y2016->path(), 2016}, {y2017->path(), 2017}};
    // The inner select sorts the rows before LIST joins them, which puts 2016 first. A row whose
    // SUMV is still null makes the whole joined text null, and LIST leaves it out, so an unfilled
    // sanction would show as a missing entry.
    const QString costs = "select list(DATE_REPORT || '=' || SUMV, ' ') from (select * from sank order by DATE_REPORT)";
    // The second run meets rows that are already filled and must give the same sums, not add to
    // them.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        QString error;
        ASSERT_TRUE(RunScriptCommand(data, "$upd_act_sum2016 % x */", error)) << error.toStdString();
        EXPECT_EQ(a.scalar(costs).toString(), "2016-01-31=24800.00 2017-01-31=25800.00");
    }
}

// The refusal must come before N16Click's warning about the update, so one error and no warning is
// expected.
TEST(UpdateScriptsCommand, OnlyTheAdministratorsConnectionRunsScripts)
{
    dialogs::ScriptedDialogs d;
    dialogs::ScopedDialogs scope(d);
    TMainForm form;
    form.ServerAdmin = false;
    TUpdateScriptsCommand().Run(form);
    EXPECT_EQ(d.texts(DialogKind::Error),
              QStringList{"Обновление базы выполняет только администратор базы данных (SYSDBA)"});
    EXPECT_TRUE(d.messages(DialogKind::Warning).isEmpty());
}
