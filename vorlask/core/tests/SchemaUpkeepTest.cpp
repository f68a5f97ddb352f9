#include "SchemaUpkeep.h"

#include "StartFixture.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/SchemaSync.h"
#include "platform/db/ScriptRunner.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/HistoricSchemas.h"
#include "platform/testing/TestDatabase.h"
#include "platform/testing/UpkeepCut.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TestDatabase;
using zared::vorlask::testing::StartFixture;

namespace {

// The tables of an old year's database, before any of the upkeep's columns.
const char* const OldSchema = R"(
create table STACION (ID_ILL integer, REPN integer, OUT_STAC timestamp);
create table MTL (ID integer, REPN integer, "START" date, KDOMS integer);
create table REPORTS (REPN integer, LPU integer);
create table PARENTS (ID_ILL integer, REPN integer);
create table SPEZ (KOD_ST char(3), NAME_ST varchar(45));
create table MONTHS (ID smallint, NAME varchar(8), "CLOSE" smallint);
insert into MONTHS values (1, 'январь', 1);
insert into MONTHS values (2, 'февраль', 0);
insert into MTL (ID, REPN, "START", KDOMS) values (1, 1, '2015-03-02', 5);
commit;
)";

std::unique_ptr<TestDatabase> oldDatabase()
{
    auto db = TestDatabase::createEmpty();
    db::ScriptRunner(db->connection()).run(QString::fromUtf8(OldSchema), QStringLiteral("old schema"));
    return db;
}

bool has(SchemaUpkeep& u, const char* table, const char* column)
{
    return u.columnExists(QString::fromLatin1(table), QString::fromLatin1(column));
}

} // namespace

TEST(SchemaUpkeep, ColumnsAddedByWorkingYear)
{
    struct Case {
        quint16 year;
        bool parents;   // PARENTS.DOC_S, DOC_N, ADR, OBL: 2009 or later
        bool reportsFt; // REPORTS.N_ST_FF, N_ST_TF: 2011 or earlier
        bool onech;     // MTL.ONECH_COST: before 2012
    };
    const Case cases[] = {
        {2008, false, true, true},
        {2011, true, true, true},
        {2012, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        auto db = oldDatabase();
        db::Connection second;
        SchemaUpkeep u(db->connection(), c.year);
        u.UpgradeSchema(second);

        // Added whatever the year.
        for (auto [t, f] : {std::pair{"STACION", "VOV"}, {"STACION", "EXPERT"}, {"STACION", "EKMP"},
                            {"STACION", "WEEK_DAY"}, {"MTL", "APPEND"}, {"MTL", "APP_KD"}, {"MTL", "VR_SPEC"},
                            {"SPEZ", "KOD2"}, {"MTL", "VR_FIO"}, {"REPORTS", "N_ST"}, {"REPORTS", "D_ST"}})
            EXPECT_TRUE(has(u, t, f)) << t << "." << f;
        for (const char* f : {"DOC_S", "DOC_N", "ADR", "OBL"})
            EXPECT_EQ(has(u, "PARENTS", f), c.parents) << f;
        EXPECT_EQ(has(u, "REPORTS", "N_ST_FF"), c.reportsFt);
        EXPECT_EQ(has(u, "REPORTS", "N_ST_TF"), c.reportsFt);
        EXPECT_EQ(has(u, "MTL", "ONECH_COST"), c.onech);
        // The upkeep leaves the conversion's columns alone.
        EXPECT_FALSE(has(u, "MTL", "STARTD"));
        EXPECT_FALSE(second.isOpen());

        // A second run finds every column and executes nothing.
        SchemaUpkeep again(db->connection(), c.year);
        again.UpgradeSchema(second);
        EXPECT_TRUE(again.executed().isEmpty()) << again.executed().join("; ").toStdString();
    }
}

// The program's main connection carries a page cache of its own, which the second connection
// (the driver's) cannot ask for: the invoice columns are added through it all the same.
TEST(SchemaUpkeep, InvoiceColumnsAreAddedBesideAMainConnectionWithAPageCache)
{
    auto db = oldDatabase();
    db::ConnectionParams sized = db->connection().params();
    sized.cachePages = 3000;
    db::Connection main(db::StatementPath::Direct);
    main.open(sized);
    db::Connection second;
    SchemaUpkeep u(main, 2015);
    u.UpgradeSchema(second);
    EXPECT_TRUE(has(u, "REPORTS", "N_ST"));
    EXPECT_TRUE(has(u, "REPORTS", "D_ST"));
    EXPECT_FALSE(second.isOpen());
}

TEST(SchemaUpkeep, EachStatementKeepsItsOwnGuard)
{
    // SPEZ already has KOD2 while MTL lacks the appended columns: the script adds the rest.
    auto db = oldDatabase();
    db->connection().execute(QStringLiteral("alter table SPEZ add KOD2 char(9)"));
    db::Connection second;
    SchemaUpkeep u(db->connection(), 2015);
    u.UpgradeSchema(second);
    EXPECT_TRUE(has(u, "MTL", "APPEND"));
    EXPECT_TRUE(has(u, "MTL", "VR_SPEC"));
    EXPECT_FALSE(u.executed().contains(QStringLiteral("ALTER TABLE SPEZ ADD KOD2 CHAR(9)")));
}

TEST(SchemaUpkeep, TableMissingIsSkipped)
{
    auto db = oldDatabase();
    db->connection().execute(QStringLiteral("drop table PARENTS"));
    db::Connection second;
    SchemaUpkeep u(db->connection(), 2015);
    EXPECT_NO_THROW(u.UpgradeSchema(second));
    EXPECT_TRUE(has(u, "STACION", "VOV"));
}

TEST(SchemaUpkeep, FreshDatabaseNeedsNothing)
{
    auto db = TestDatabase::create(QStringLiteral("report"), true);
    db::Connection second;
    for (quint16 year : {2008, 2011, 2018}) {
        SchemaUpkeep u(db->connection(), year);
        EXPECT_FALSE(u.conversionDue());
        u.UpgradeSchema(second);
        EXPECT_TRUE(u.executed().isEmpty()) << year << ": " << u.executed().join("; ").toStdString();
    }
}

TEST(SchemaConversion, ByWorkingYearAndAnswer)
{
    struct Case {
        quint16 year;
        bool answer;
        bool due;
        bool converted;  // STARTD and CLOSEM exist, filled from the old columns
        bool oldKept;    // START and CLOSE still there
    };
    const Case cases[] = {
        {2006, true, false, false, true},
        {2009, true, true, true, true},
        {2015, true, true, true, false},
        {2015, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.year << (c.answer ? " yes" : " no"));
        auto db = oldDatabase();
        SchemaUpkeep u(db->connection(), c.year);
        EXPECT_EQ(u.conversionDue(), c.due);
        if (!c.due)
            continue;
        QStringList labels;
        int asked = 0;
        const bool result = u.ConvertSchema([&] { ++asked; return c.answer; },
                                            [&](const QString& t) { labels << t; });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(result, c.answer);
        EXPECT_EQ(has(u, "MTL", "STARTD"), c.converted);
        EXPECT_EQ(has(u, "MONTHS", "CLOSEM"), c.converted);
        EXPECT_EQ(has(u, "MTL", "START"), c.oldKept);
        EXPECT_EQ(has(u, "MONTHS", "CLOSE"), c.oldKept);
        if (c.converted) {
            EXPECT_EQ(labels, (QStringList{QStringLiteral("Конвертация схемы..."), QStringLiteral("Подключение...")}));
            EXPECT_EQ(db->connection().scalar(QStringLiteral("select STARTD from MTL where ID = 1")).toDate(),
                      QDate(2015, 3, 2));
            EXPECT_EQ(db->connection().scalar(QStringLiteral("select CLOSEM from MONTHS where ID = 1")).toInt(), 1);
            EXPECT_FALSE(u.conversionDue());
        } else {
            EXPECT_TRUE(u.executed().isEmpty());
        }
    }
}

namespace {

// Two of the intake's check procedures of an old database, reading the old stage start.
const char* const OldProcedures = R"(
set term ^ ;
create procedure SP_KOL_MTL (REPN integer, ID_ILL integer)
returns (KOL integer, FIRST_DAY date, SUMMA numeric(15,2), NOTE varchar(20), OSH34 char(1))
as
begin
  select count(*), min(m."START") from MTL m where m.REPN = :REPN into :KOL, :FIRST_DAY;
  SUMMA = 0; NOTE = 'start'; OSH34 = '0'; -- start of the stage
  suspend;
end^
create procedure OTPUSK_VALID (ID integer, NM integer, STARTD date, FINISH date)
returns (ERR2 integer)
as
begin
  ERR2 = (select count(*) from MTL where "START" < :STARTD);
  suspend;
end^
set term ; ^
commit;
)";

} // namespace

TEST(SchemaConversion, CheckProceduresReadTheNewStartBeforeTheOldIsDropped)
{
    auto db = oldDatabase();
    db::ScriptRunner(db->connection()).run(QString::fromUtf8(OldProcedures), QStringLiteral("old procedures"));
    SchemaUpkeep u(db->connection(), 2015);
    ASSERT_TRUE(u.ConvertSchema([] { return true; }));
    EXPECT_FALSE(has(u, "MTL", "START"));
    EXPECT_TRUE(has(u, "MTL", "STARTD"));
    EXPECT_TRUE(u.executed().contains(QStringLiteral("ALTER PROCEDURE SP_KOL_MTL")));
    EXPECT_TRUE(u.executed().contains(QStringLiteral("ALTER PROCEDURE OTPUSK_VALID")));
    EXPECT_FALSE(u.executed().join('\n').contains(QStringLiteral("SP_PROVERKI"))) << "a procedure the database lacks is skipped";
    db::Connection& c = db->connection();
    EXPECT_EQ(c.scalar(QStringLiteral("select FIRST_DAY from SP_KOL_MTL(1, 0)")).toDate(), QDate(2015, 3, 2));
    EXPECT_EQ(c.scalar(QStringLiteral("select SUMMA from SP_KOL_MTL(1, 0)")).toDouble(), 0.0);
    EXPECT_EQ(c.scalar(QStringLiteral("select NOTE from SP_KOL_MTL(1, 0)")).toString(), QStringLiteral("start"))
        << "a literal of the body is kept";
    EXPECT_EQ(c.scalar(QStringLiteral("select ERR2 from OTPUSK_VALID(1, 1, '2015-04-01', '2015-04-10')")).toInt(), 1);
}

TEST(SchemaConversion, ObjectStillReadingTheOldStartStopsTheConversionAndIsNamed)
{
    auto db = oldDatabase();
    db->connection().execute(QStringLiteral("create view V_STARTS as select \"START\" as S from MTL"));
    SchemaUpkeep u(db->connection(), 2015);
    try {
        u.ConvertSchema([] { return true; });
        FAIL() << "the conversion went on";
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.contains(QStringLiteral("MTL.START"))) << e.what();
        EXPECT_TRUE(message.contains(QStringLiteral("V_STARTS"))) << e.what();
    }
    EXPECT_TRUE(has(u, "MTL", "START")) << "nothing is dropped";
    EXPECT_TRUE(has(u, "MTL", "STARTD"));
}

namespace {

// Stops a conversion right after the step whose statement names `column` was committed, as a
// killed program would leave it.
struct ConversionCut {};

void convertAndCutAfter(TestDatabase& db, quint16 year, const QString& stepSql)
{
    SchemaUpkeep u(db.connection(), year);
    u.setStepDone([&](const UpkeepStatement& st) {
        if (st.sql == stepSql)
            throw ConversionCut();
    });
    EXPECT_THROW(u.ConvertSchema([] { return true; }), ConversionCut);
}

} // namespace

TEST(SchemaConversion, CutAfterTheNewColumnIsAddedIsFinishedByTheNextStart)
{
    for (quint16 year : {quint16(2009), quint16(2015)}) {
        SCOPED_TRACE(year);
        auto db = oldDatabase();
        db::Connection& c = db->connection();
        c.execute(QStringLiteral("insert into MTL (ID, REPN, \"START\", KDOMS) values (2, 1, '2015-03-20', 2)"));
        // A stage without a start has nothing to copy and must not keep the conversion due.
        c.execute(QStringLiteral("insert into MTL (ID, REPN, \"START\", KDOMS) values (3, 1, null, 1)"));
        convertAndCutAfter(*db, year, QStringLiteral("ALTER TABLE MTL ADD STARTD DATE"));
        {
            SchemaUpkeep probe(c, year);
            ASSERT_TRUE(has(probe, "MTL", "STARTD"));
            EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from MTL where STARTD is null")).toInt(), 3)
                << "the cut left the copy undone";
            EXPECT_TRUE(probe.conversionDue()) << "a conversion cut after STARTD exists is still due";
        }
        SchemaUpkeep again(c, year);
        int asked = 0;
        ASSERT_TRUE(again.ConvertSchema([&] { ++asked; return true; }));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(c.scalar(QStringLiteral("select STARTD from MTL where ID = 1")).toDate(), QDate(2015, 3, 2));
        EXPECT_EQ(c.scalar(QStringLiteral("select STARTD from MTL where ID = 2")).toDate(), QDate(2015, 3, 20));
        EXPECT_TRUE(c.scalar(QStringLiteral("select STARTD from MTL where ID = 3")).isNull());
        EXPECT_EQ(has(again, "MTL", "START"), year < 2010);
        EXPECT_FALSE(again.conversionDue()) << "a row without an old start keeps nothing due";
        SchemaUpkeep third(c, year);
        EXPECT_FALSE(third.conversionDue());
    }
}

TEST(SchemaConversion, CutBetweenAnyTwoStepsIsFinishedByTheNextStart)
{
    // Every committed step of the full conversion, as a place the program may die.
    const QStringList steps = {
        QStringLiteral("ALTER TABLE MONTHS ADD CLOSEM SMALLINT"),
        QStringLiteral("UPDATE MONTHS SET CLOSEM=\"CLOSE\" WHERE CLOSEM IS NULL AND \"CLOSE\" IS NOT NULL"),
        QStringLiteral("ALTER TABLE MTL ADD STARTD DATE"),
        QStringLiteral("UPDATE MTL SET STARTD=\"START\" WHERE STARTD IS NULL AND \"START\" IS NOT NULL"),
        QStringLiteral("ALTER TABLE MONTHS DROP \"CLOSE\""),
    };
    for (const QString& step : steps) {
        SCOPED_TRACE(step.toStdString());
        auto db = oldDatabase();
        convertAndCutAfter(*db, 2015, step);
        SchemaUpkeep again(db->connection(), 2015);
        ASSERT_TRUE(again.conversionDue());
        ASSERT_TRUE(again.ConvertSchema([] { return true; }));
        EXPECT_FALSE(has(again, "MTL", "START"));
        EXPECT_FALSE(has(again, "MONTHS", "CLOSE"));
        EXPECT_EQ(db->connection().scalar(QStringLiteral("select STARTD from MTL where ID = 1")).toDate(), QDate(2015, 3, 2));
        EXPECT_EQ(db->connection().scalar(QStringLiteral("select CLOSEM from MONTHS where ID = 1")).toInt(), 1);
        EXPECT_FALSE(again.conversionDue());
    }
}

TEST(SchemaConversion, StoppedByAnObjectReadingTheOldColumnFinishesOnReconnect)
{
    auto db = oldDatabase();
    db::Connection& c = db->connection();
    c.execute(QStringLiteral("create view V_STARTS as select \"START\" as S from MTL"));
    {
        SchemaUpkeep u(c, 2015);
        EXPECT_THROW(u.ConvertSchema([] { return true; }), std::exception);
    }
    SchemaUpkeep stillDue(c, 2015);
    EXPECT_TRUE(stillDue.conversionDue()) << "the reconnect must ask again";
    // The user corrects the view and connects again.
    c.execute(QStringLiteral("drop view V_STARTS"));
    SchemaUpkeep reconnect(c, 2015);
    ASSERT_TRUE(reconnect.conversionDue());
    ASSERT_TRUE(reconnect.ConvertSchema([] { return true; }));
    EXPECT_FALSE(has(reconnect, "MTL", "START"));
    EXPECT_FALSE(has(reconnect, "MONTHS", "CLOSE"));
    EXPECT_EQ(c.scalar(QStringLiteral("select STARTD from MTL where ID = 1")).toDate(), QDate(2015, 3, 2));
    EXPECT_FALSE(reconnect.conversionDue());
}

namespace {

// The upkeep Vorlask runs at the administrator's start on the database args[0] of the year
// args[1]: the conversion, answered "yes", and the column additions.
ZARED_CHILD_TASK(ColumnUpkeep)
{
    db::Connection c;
    c.open({args.value(0), {}, {}, {}});
    SchemaUpkeep u(c, quint16(args.value(1).toInt()));
    if (u.conversionDue())
        u.ConvertSchema([] { return true; });
    db::Connection second;
    u.UpgradeSchema(second);
    return 0;
}

// The columns of every table and the values the conversion copies, one line each.
std::string upkeptState(db::Connection& c)
{
    QStringList out;
    db::Query q(c, QStringLiteral("select trim(rdb$relation_name) || '.' || trim(rdb$field_name) as N from rdb$relation_fields "
                                  "where coalesce(rdb$system_flag, 0) = 0 order by 1"));
    for (q.open(); !q.eof(); q.next())
        out << q.fieldByName(QStringLiteral("N")).asString();
    out << c.scalar(QStringLiteral("select list(ID || '=' || coalesce(STARTD, 'null'), ',') from (select ID, STARTD from MTL order by ID)")).toString();
    out << c.scalar(QStringLiteral("select list(ID || '=' || coalesce(CLOSEM, 'null'), ',') from (select ID, CLOSEM from MONTHS order by ID)")).toString();
    return out.join(u'\n').toStdString();
}

} // namespace

// A real kill before any step of Vorlask's column upkeep and conversion: the next start
// finishes it as a start that went through would have.
TEST(SchemaConversion, AKillBeforeAnyStepIsFinishedByTheNextStart)
{
    // Slow by need: a cut before every step of the conversion, each cut a child process killed for real and a start after it on a
    // fresh copy of one prepared database.
    auto old = oldDatabase();
    old->connection().close();
    zared::testing::TempDir dir;
    auto copyOfOld = [&](const QString& name) {
        const QString path = dir.file(name + QStringLiteral(".fdb"));
        EXPECT_TRUE(QFile::copy(old->path(), path));
        return path;
    };
    // The upkeep of a start, here.
    auto upkeep = [](db::Connection& c) {
        SchemaUpkeep u(c, 2015);
        if (u.conversionDue())
            u.ConvertSchema([] { return true; });
        db::Connection second;
        u.UpgradeSchema(second);
        return u.executed().size();
    };
    std::string whole;
    qsizetype statements = 0;
    {
        db::Connection c;
        c.open({copyOfOld(QStringLiteral("whole")), {}, {}, {}});
        statements = upkeep(c);
        whole = upkeptState(c);
    }
    int cuts = 0;
    for (int k = 1;; ++k) {
        ASSERT_LT(k, 100) << "the upkeep never ended";
        SCOPED_TRACE(k);
        const QString path = copyOfOld(QStringLiteral("k%1").arg(k));
        const auto end = zared::testing::runChildTask(QStringLiteral("ColumnUpkeep"), {path, QStringLiteral("2015")},
                                                      QStringLiteral("schemaUpkeep.step:%1").arg(k));
        if (!end.killed) {
            EXPECT_EQ(end.exitCode, 0) << end.output.constData();
            break;
        }
        ++cuts;
        db::Connection c;
        c.open({path, {}, {}, {}});
        upkeep(c);
        EXPECT_EQ(upkeptState(c), whole);
        SchemaUpkeep third(c, 2015);
        EXPECT_FALSE(third.conversionDue());
    }
    // Every statement of a start that went through had a cut before it.
    EXPECT_GE(cuts, statements);
}

namespace {

// Vorlask's start as the administrator on the year database args[0], "Подключиться" pressed.
ZARED_CHILD_TASK(VorlaskStart)
{
    StartFixture f;
    f.oneDatabase(args.value(0), 2018);
    TWxDBase dm;
    dm.Start(f.env());
    return 0;
}

} // namespace

// The fault that made year databases unopenable for good: Vorlask's start on a database of the
// oldest schema killed inside the commit of the first table its upkeep makes, leaving that
// table's id behind. The next start finishes the upkeep, tells nothing and works on the database.
TEST(SchemaUpkeepAtStart, AStartKilledInsideItsFirstNewTableIsFinishedByTheNextStart)
{
    // Slow by need: the oldest schema is built from its scripts as that version made it, then
    // the whole upkeep of a start runs on it twice (cut, then finished).
    zared::testing::TempDir dir;
    const QString oldest = dir.file("oldest.fdb");
    QString whyNot;
    if (!zared::testing::createOldestReportDatabase(oldest, dir.file("old"), &whyNot))
        GTEST_SKIP() << "the oldest report schema could not be taken from git: " << whyNot.toStdString();
    const QString path = dir.file("year.fdb");
    ASSERT_TRUE(zared::testing::cutInsideFirstNewTable(oldest, path, QStringLiteral("VorlaskStart"), {path}, &whyNot))
        << whyNot.toStdString();

    StartFixture f;
    f.oneDatabase(path, 2018);
    TWxDBase dm;
    ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected);
    for (const auto& m : f.dlg.messages())
        ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
    EXPECT_EQ(db::storedStamp(dm.MainSDB), db::scriptStamp(db::reportScriptFolder()));
    EXPECT_TRUE(db::unownedTableIds(dm.MainSDB).isEmpty());
    // The tables the upkeep made take rows, the reports are listed.
    dm.MainSDB.execute(QStringLiteral("insert into FED_TO_ZARED (KOD_OLD, KOD_NEW) values (1, 2)"));
    EXPECT_EQ(dm.MainSDB.scalar(QStringLiteral("select count(*) from FED_TO_ZARED")).toInt(), 1);
    dm.OpenReportsAll();
    EXPECT_TRUE(dm.ReportsAll->isOpen());
}

// A step the next start does not get past either, in the year's database or in the acts
// database, is named with the object, its place in the scripts and what restores the database,
// instead of "Произошла ошибка" or a word on the connection settings; the program goes on
// connected to the year's database, as after any failure of the upkeep.
TEST(SchemaUpkeepAtStart, AStepThatStillFailsIsNamedWithWhatRestoresTheDatabase)
{
    const struct {
        bool inActs; // the blocked step is in the acts database, else in the year's
        const char* table;
        const char* place;
        const char* caption;
    } cases[] = {
        {false, "NR_PENSION", "810-refbooks.sql", "Ошибка"},
        {true, "SELECTIONS", "860-selections.sql", "Подключение к базе актов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        auto report = TestDatabase::create(QStringLiteral("report"));
        auto acts = TestDatabase::create(QStringLiteral("acts"));
        auto& blocked = c.inActs ? acts : report;
        zared::testing::blockATableOfTheScripts(blocked->connection(), QString::fromLatin1(c.table));
        report->connection().close();
        acts->connection().close();
        StartFixture f;
        f.oneDatabase(report->path(), 2018, QStringLiteral("AKTConStr=%1").arg(acts->path()));
        TWxDBase dm;
        EXPECT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected);
        ASSERT_EQ(f.dlg.messages().size(), 1);
        const dialogs::DialogCall shown = f.dlg.messages().first();
        EXPECT_EQ(shown.caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(shown.kind, dialogs::DialogKind::Error);
        EXPECT_TRUE(shown.text.startsWith(QStringLiteral("Схема базы данных %1 не приведена к версии программы: не выполнен шаг "
                                                         "обновления «таблица %2» (%3, строка ")
                                              .arg(blocked->path(), QString::fromLatin1(c.table), QString::fromLatin1(c.place))))
            << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(QStringLiteral("Восстановить базу данных можно резервным копированием и восстановлением "
                                                       "утилитой Firebird gbak, когда к базе никто не подключен: «gbak -b %1 копия.fbk»")
                                            .arg(blocked->path())))
            << shown.text.toStdString();
        EXPECT_FALSE(shown.text.contains(QStringLiteral("Произошла ошибка")));
        EXPECT_TRUE(dm.MainSDB.isOpen());
        EXPECT_EQ(dm.con1.isOpen(), !c.inActs);
    }
}
