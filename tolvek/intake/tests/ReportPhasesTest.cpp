// A local report taken in end to end by the intake run with the loading and checking phases:
// the report row with the invoice's sum, the cases loaded, a blocked case removed, the act's
// check sections.

#include "LoadFixture.h"
#include "QtPrinters.h"
#include "ReportPhases.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/TolvekUtils.h"

#include <QFile>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// Runs the whole intake against a scratch folder and a test database, then reads back the tables,
// the run state and the act. Each test writes the case tables and the hospital's workbooks, fills
// the run state and the selection, hangs the database and the phases into the environment, and
// starts the run once. Both tests share the suite's one database, so neither may count on an empty
// reports table: one filters by report number, the other compares the counts before and after.
class ReportPhasesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db_->connection());
        // The codes equal the first test's CurLpuId 1 and TipStac 1, and the dates reach well past
        // March 2018 on both sides.
        db_->connection().execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) "
                                                 "values (9001, 1, 1, 1, '2000-01-01', '2100-12-31')"));
    }
    static void TearDownTestSuite() { db_.reset(); }
    static std::unique_ptr<zared::testing::TestDatabase> db_;
};

std::unique_ptr<zared::testing::TestDatabase> ReportPhasesTest::db_;

dbf::FieldValues hashed(dbf::FieldValues s, int id)
{
    // The hash is taken over plain concatenated text, "13400042778" for id 1, so the id given here
    // must be the one the record was built with. The record came by value, and the caller's copy
    // keeps its old HASH.
    setField(s, "HASH", tolvek::MD5String(QString::number(id) + QStringLiteral("340004") + QStringLiteral("2778")));
    return s;
}

QStringList readAct(const QString& path)
{
    QFile f(path);
    // An unreadable act gives an empty list, the same as an empty file, so a check on its lines
    // fails instead of crashing.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder dec("windows-1251");
    const QString all = dec.decode(f.readAll());
    QStringList lines = all.split(QStringLiteral("\r\n"));
    // A closing line break leaves one empty piece after the split. Only that one is dropped; blank
    // lines inside the act stay, and the offsets counted from a heading depend on them.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST_F(ReportPhasesTest, LocalReportIsLoadedAndChecked)
{
    zared::testing::TempDir dir;
    FolderTables t;
    // Case 2 gets a null RAION, which is the blocking error that has it removed. The changed
    // surname makes its act line recognisable.
    dbf::FieldValues noRaion = validStacion(2);
    setField(noRaion, "RAION", QVariant());
    setField(noRaion, "FAMILY", "Петров");
    // Case 3 has a one-letter surname. The act lists it under both headings, yet the case stays in
    // the database.
    dbf::FieldValues oneLetter = validStacion(3);
    setField(oneLetter, "FAMILY", "Ю");
    t.stacion = {hashed(validStacion(1), 1), hashed(noRaion, 2), hashed(oneLetter, 3)};
    t.mtl = {validMtl(1), validMtl(2), validMtl(3)};
    // The only operation belongs to case 2, so an empty operat afterwards proves that removing a
    // case takes its operations along.
    t.operat = {{{"ID", 2}, {"OPERATION", 1}, {"USLUG", "A16"}}};
    writeFolder(dir.path(), t);
    {
        xlsx::Workbook inv;
        inv.activeSheet().setText(17, 1, QStringLiteral("Всего"));
        // Column 3 of the total row comes back as InvoiceKd, and column 8 as sum_sf of the report
        // row.
        inv.activeSheet().setNumber(17, 3, 27);
        inv.activeSheet().setNumber(17, 8, 4500.75);
        inv.saveAs(dir.file(QStringLiteral("sfakt1.xls")));
        xlsx::Workbook reg;
        reg.activeSheet().setText(9, 2, QStringLiteral("Версия Медикорт 5.1"));
        // Number 102 ties this register line to case 2, whose act line then shows 1500.25. Case
        // 103 has no line here, so its sum in the act stays blank.
        reg.activeSheet().setNumber(10, 2, 102);
        reg.activeSheet().setText(10, 3, QStringLiteral("Петров Иван Петрович"));
        reg.activeSheet().setNumber(10, 14, 1500.25);
        reg.activeSheet().setText(12, 3, QStringLiteral("ИТОГО"));
        reg.saveAs(dir.file(QStringLiteral("sreestr1.xls")));
        xlsx::Workbook prof;
        // An empty workbook is enough here, as the test needs nothing from its cells.
        prof.saveAs(dir.file(QStringLiteral("profils1.xls")));
    }

    tolvek::TolvekRunState state;
    state.CurLpuId = 1;
    state.CurOplat = 1;
    state.PeriodBeg = QDate(2018, 3, 1);
    state.PeriodEnd = QDate(2018, 3, 31);
    state.VersionTag = QStringLiteral("Tolvek v.2.1.0 от 01.02.2018");
    IntakeSelection s;
    s.Rgps = 0;
    // The stay type is also the digit in the workbook names: 1 goes with sfakt1.xls, 2 with
    // sfakt2.xls in the next test.
    s.TipStac = 1;
    s.IntakeDateText = QStringLiteral("05.04.2018");
    s.ReportFolder = dir.path();
    s.LpuFullName = QStringLiteral("Областная клиническая больница");
    s.WhoDetail = 2;
    s.YearText = QStringLiteral("2018");
    s.DatabaseName = QStringLiteral("rep2018.fdb");
    s.HomeRegionCode = kHome;
    s.FundSite = QStringLiteral("www.fund.example");

    ReportPhases phases;
    phases.ComputerName = QStringLiteral("ws-12");
    IntakeEnvironment env;
    // The environment holds bare pointers, so the database and the phases must outlive the run.
    env.reportDb = &db_->connection();
    env.phases = &phases;
    // A fixed clock keeps the result independent of the day the test is run.
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
    QStringList shown;
    env.showAct = [&](const QString& path, bool) { shown << path; };
    env.beep = [] {};
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    IntakeRun run(state, s, env);
    // An assertion, since everything below reads the number and the act this run leaves in the
    // state.
    ASSERT_EQ(run.AcceptOmsReport(), RunOutcome::Finished) << run.AbortReason.toStdString();

    db::Connection& c = db_->connection();
    const int repn = state.RepnLocal;
    ASSERT_GT(repn, 0);
    EXPECT_EQ(state.RepnInog, 0) << "the half without patients takes no number";
    EXPECT_DOUBLE_EQ(c.scalar(QStringLiteral("select sum_sf from reports where repn=:r"), {{"r", repn}}).toDouble(), 4500.75);
    // The computer name was given as "ws-12" and is stored in capitals.
    EXPECT_EQ(c.scalar(QStringLiteral("select who_prin from reports where repn=:r"), {{"r", repn}}).toString(), "WS-12");
    // Counts over both halves, so it also shows that no row was made for the half without
    // patients.
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from reports where repn>=1000")).toInt(), 1);
    // The case without its district was removed with its operation; the others stay.
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from stacion where repn=:r"), {{"r", repn}}).toInt(), 2);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from mtl where repn=:r"), {{"r", repn}}).toInt(), 2);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from operat where repn=:r"), {{"r", repn}}).toInt(), 0);
    EXPECT_EQ(c.scalar(QStringLiteral("select min(mtlcnt) from stacion where repn=:r"), {{"r", repn}}).toInt(), 1);

    const QStringList act = readAct(state.ActFileName);
    // Matches a whole line, padding included, and gives -1 when there is none.
    const auto at = [&](const QString& line) { return act.indexOf(line); };
    // Positive widths pad on the left and -65 pads on the right, so "102" stands behind twelve
    // blanks. The surname is expected in capitals although it was loaded as "Петров".
    const QString rowB = QStringLiteral("|%1|%2|%3|%4|").arg("102", 15).arg("ПЕТРОВ", 20).arg("1500.25", 10).arg("Не зап.поле RAION.", -65);
    const QString rowC = QStringLiteral("|%1|%2|%3|%4|")
                             .arg("103", 15)
                             .arg("Ю", 20)
                             .arg("", 10)
                             .arg("Фамилия не может состоять из одного символа(Ю).", -65);
    const qsizetype blocking = at(QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по местному "
                                                 "населению не возможен:"));
    ASSERT_GE(blocking, 0) << act.join('\n').toStdString();
    // The rows start four lines below the heading, and the order of the two cases is checked as
    // well.
    EXPECT_EQ(act.mid(blocking + 4, 2), (QStringList{rowB, rowC}));
    const qsizetype permissible = at(
        QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных по местному населению:"));
    // Also fails when the second heading is absent, since -1 is below the blocking index; the line
    // lookup below needs a real position.
    ASSERT_GT(permissible, blocking);
    EXPECT_EQ(act.at(permissible + 4), rowC);
    EXPECT_GE(at(QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по местному населению по "
                                "программе \"Медикорт\" не обнаружены.")),
              0);
    // Only case 2 adds to this total, because the one-letter case has no sum in the register.
    EXPECT_GE(at(QStringLiteral("Всего по некорректным данным по местному населению: 1500.25")), 0);
    EXPECT_GE(at(QStringLiteral("В базе не найден ни один больной по иногороднему населению, относящийся к выбранному "
                                "периоду.")),
              0);
    EXPECT_EQ(phases.Invoices[0].InvoiceKd, 27);
}

TEST_F(ReportPhasesTest, MalformedRegisterStopsTheRunBeforeTheReportRow)
{
    zared::testing::TempDir dir;
    FolderTables t;
    dbf::FieldValues s1 = hashed(validStacion(1), 1);
    // Setting the stay type after hashing is harmless: the hash is built from the id alone.
    setField(s1, "TIP_STAC", 2);
    t.stacion = {s1};
    t.mtl = {validMtl(1)};
    writeFolder(dir.path(), t);
    {
        xlsx::Workbook inv;
        inv.activeSheet().setText(17, 1, QStringLiteral("Всего"));
        inv.activeSheet().setNumber(17, 3, 9);
        inv.activeSheet().setNumber(17, 8, 900);
        inv.saveAs(dir.file(QStringLiteral("sfakt2.xls")));
        xlsx::Workbook reg; // no total row
        reg.activeSheet().setText(9, 2, QStringLiteral("Версия Медикорт 5.1"));
        // The sum is there, but no cell says "ИТОГО", and that alone makes the register malformed.
        reg.activeSheet().setNumber(10, 14, 900);
        reg.saveAs(dir.file(QStringLiteral("sreestr2.xls")));
        xlsx::Workbook prof;
        prof.saveAs(dir.file(QStringLiteral("profils2.xls")));
    }
    tolvek::TolvekRunState state;
    state.CurLpuId = 1;
    state.CurOplat = 1;
    state.PeriodBeg = QDate(2018, 3, 1);
    state.PeriodEnd = QDate(2018, 3, 31);
    state.VersionTag = QStringLiteral("Tolvek v.2.1.0 от 01.02.2018");
    IntakeSelection s;
    s.Rgps = 0;
    s.TipStac = 2;
    s.IntakeDateText = QStringLiteral("05.04.2018");
    s.ReportFolder = dir.path();
    s.LpuFullName = QStringLiteral("Областная клиническая больница");
    s.WhoDetail = 2;
    s.YearText = QStringLiteral("2018");
    s.HomeRegionCode = kHome;
    ReportPhases phases;
    // Together with TipStac 2 this is the combination in which the register's total is needed; the
    // first test finishes with no sum under its total.
    phases.LpuAttach = 1;
    IntakeEnvironment env;
    env.reportDb = &db_->connection();
    env.phases = &phases;
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(10, 0)); };
    env.showAct = [](const QString&, bool) {};
    env.beep = [] {};
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    // Taken before the run because the other test may already have left its row in the shared
    // database.
    const int reportsBefore = db_->connection().scalar(QStringLiteral("select count(*) from reports")).toInt();
    IntakeRun run(state, s, env);
    EXPECT_EQ(run.AcceptOmsReport(), RunOutcome::Stopped) << run.AbortReason.toStdString();
    const QStringList act = readAct(state.ActFileName);
    EXPECT_TRUE(act.contains(QStringLiteral("Неверный формат файла реестра sreestr2.xls! Дальнейший прием невозможен.")))
        << act.join('\n').toStdString();
    // The stop has to come before the insert, or a refused report would leave a row and use up a
    // number.
    EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from reports")).toInt(), reportsBefore);
}

} // namespace
