// The joint act built from an act the intake itself wrote: a generated hospital report with
// local and out-of-territory patients taken in by the whole run, the act found through its
// report row, and the workbook read back cell by cell against the act's own lines.

#include "ActFile.h"
#include "LoadFixture.h"
#include "PricingPhases.h"
#include "ReportPhases.h"
#include "IntakeAdapters.h"
#include "SummarySection.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/JointAct.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

bool IsRule(const QString& text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && t.count(u'-') + t.count(u'|') + t.count(u'+') == t.size() && t.contains(u'-');
}

// The sheet as text, for the failure messages.
std::string Dump(xlsx::Worksheet& s)
{
    QString out;
    for (int row = 1; row <= s.lastRow(); ++row) {
        QStringList cells;
        for (int col = 1; col <= std::max(8, s.lastColumn()); ++col)
            cells << s.valueText(row, col);
        out += QString::number(row) + u'\t' + cells.join(u'\t') + u'\n';
    }
    return out.toStdString();
}

// The cell of the sheet that holds `text` exactly, as {row, column}; {0, 0} when none does,
// {-1, -1} when more than one does.
std::pair<int, int> Find(xlsx::Worksheet& s, const QString& text)
{
    std::pair<int, int> at{0, 0};
    for (int row = 1; row <= s.lastRow(); ++row)
        for (int col = 1; col <= s.lastColumn(); ++col)
            if (s.valueText(row, col) == text) {
                if (at.first != 0)
                    return {-1, -1};
                at = {row, col};
            }
    return at;
}

// The row whose column A holds `text`, 0 when none.
int RowOf(xlsx::Worksheet& s, const QString& text, int from = 1)
{
    for (int row = from; row <= s.lastRow(); ++row)
        if (s.valueText(row, 1) == text)
            return row;
    return 0;
}

// A population's block of the report totals: from its "По местным: " / "По иногородним: " line
// to the empty line that closes it.
QStringList Block(const QStringList& act, qsizetype from)
{
    QStringList block;
    for (qsizetype i = from; i < act.size() && !act.at(i).trimmed().isEmpty(); ++i)
        block << act.at(i);
    return block;
}

// The report totals of `act` on the sheet: each pair of population blocks side by side, the
// local one in column A and the out-of-territory one in column F from the same row; nothing
// else in column F; every line of the totals, from "Общая сумма по отчету: " to the end of the
// additional tariff's lines, on the sheet as often as in the act.
void ExpectTotalsInTheirCells(const QStringList& act, xlsx::Worksheet& s, const std::string& dump)
{
    const qsizetype total = act.indexOf(QStringLiteral("Общая сумма по отчету: "));
    const qsizetype base = act.indexOf(QStringLiteral("В том чисте по базовому тарифу: "));
    const qsizetype extra = act.indexOf(QStringLiteral("В том числе по дополнительному тарифу: "));
    const qsizetype extraInog = act.indexOf(QStringLiteral("В том числе по иногородним: "));
    ASSERT_TRUE(total > 0 && base > total && extra > base && extraInog > extra);
    const qsizetype end = extraInog + Block(act, extraInog).size();
    struct Pair {
        const char* what;
        qsizetype local;
        qsizetype inog;
    };
    const Pair pairs[] = {
        {"report", act.indexOf(QStringLiteral("По местным: "), total), act.indexOf(QStringLiteral("По иногородним: "), total)},
        {"base tariff", act.indexOf(QStringLiteral("По местным: "), base), act.indexOf(QStringLiteral("По иногородним: "), base)},
    };
    int previousRow = 0;
    QSet<int> pairRows;
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        ASSERT_GT(p.local, 0);
        ASSERT_GT(p.inog, p.local);
        const QStringList local = Block(act, p.local);
        const QStringList inog = Block(act, p.inog);
        ASSERT_GE(inog.size(), 2);
        const int row = RowOf(s, local.first(), previousRow + 1);
        ASSERT_GT(row, previousRow) << dump;
        for (int k = 0; k < local.size(); ++k)
            EXPECT_EQ(s.valueText(row + k, 1), local.at(k)) << k << "\n" << dump;
        for (int k = 0; k < inog.size(); ++k) {
            EXPECT_EQ(s.valueText(row + k, 6), inog.at(k)) << k << "\n" << dump;
            pairRows.insert(row + k);
        }
        previousRow = row + int(std::max(local.size(), inog.size()));
    }
    const int first = RowOf(s, QStringLiteral("Общая сумма по отчету: "));
    const int extraRow = RowOf(s, QStringLiteral("В том числе по дополнительному тарифу: "));
    EXPECT_GT(extraRow, previousRow) << dump;
    ASSERT_GT(first, 0);
    for (int row = first; row <= extraRow + int(end - extra); ++row)
        if (!pairRows.contains(row))
            EXPECT_EQ(s.valueText(row, 6), QString()) << row << "\n" << dump;

    QHash<QString, int> wanted;
    for (qsizetype i = total; i < end; ++i)
        if (!act.at(i).trimmed().isEmpty())
            ++wanted[act.at(i)];
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        int found = 0;
        for (int row = 1; row <= s.lastRow(); ++row)
            for (int col = 1; col <= s.lastColumn(); ++col)
                found += s.valueText(row, col) == it.key();
        EXPECT_EQ(found, it.value()) << it.key().toStdString() << "\n" << dump;
    }
}

class JointActOfIntakeActTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        intake::testing::skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), reportgen::GeneratorOptions{});
    }
    static void TearDownTestSuite() { db_.reset(); }

    // A whole intake run of the report in `folder`, as the intake window starts it.
    RunOutcome run(const QString& folder)
    {
        state_ = tolvek::TolvekRunState{};
        state_.CurLpuId = 1;
        state_.CurOplat = 1;
        state_.PeriodBeg = QDate(2018, 3, 1);
        state_.PeriodEnd = QDate(2018, 3, 31);
        state_.VersionTag = QStringLiteral("Tolvek v.2.1.0 от 01.02.2018");
        state_.VersionLine = QStringLiteral("Версия TOLVEK 5.1");
        IntakeSelection s;
        s.Rgps = 0;
        s.TipStac = 1;
        s.IntakeDateText = QStringLiteral("05.04.2018");
        s.ReportFolder = folder;
        s.LpuFullName = QStringLiteral("Областная клиническая больница");
        s.WhoDetail = 1;
        s.YearText = QStringLiteral("2018");
        s.DatabaseName = QStringLiteral("stac2018.fdb");
        s.HomeRegionCode = intake::testing::kHome;
        s.FundSite = QStringLiteral("www.fund.example");

        ReportPhases front;
        front.ComputerName = QStringLiteral("ws-12");
        auto pricing = PricingPhases::Attach(front);
        IntakeEnvironment env;
        env.reportDb = &db_->connection();
        env.phases = &front;
        env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
        env.showAct = [](const QString&, bool) {};
        env.beep = [] {};
        dialogs::ScriptedDialogs dialogs;
        dialogs::ScopedDialogs scoped(dialogs);
        IntakeRun r(state_, s, env);
        const RunOutcome outcome = r.AcceptOmsReport();
        abortReason_ = r.AbortReason;
        return outcome;
    }

    // The act of the last run as the joint act finds it: through the local report row.
    QString localActPath() const
    {
        return db_->connection()
            .scalar(QStringLiteral("select file_osh from reports where repn=:r"), {{"r", state_.RepnLocal}})
            .toString()
            .trimmed();
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    tolvek::TolvekRunState state_;
    QString abortReason_;
};

std::unique_ptr<zared::testing::TestDatabase> JointActOfIntakeActTest::db_;

} // namespace

TEST_F(JointActOfIntakeActTest, TotalsAndTablesOfARealActStandInTheirCells)
{
    zared::testing::TempDir dir;
    reportgen::GeneratorOptions o;
    o.cases = 30;
    o.faults = {QStringLiteral("sex")};
    o.faultCases = {1, 4}; // a local and an out-of-territory patient: both error tables
    reportgen::GenerateReport(dir.path(), o);
    ASSERT_EQ(run(dir.path()), RunOutcome::Finished) << abortReason_.toStdString();
    ASSERT_GT(state_.RepnLocal, 0);
    ASSERT_GT(state_.RepnInog, 0);

    const QString path = localActPath();
    const QStringList act = readActLines(path);
    ASSERT_FALSE(act.isEmpty()) << path.toStdString();
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    const auto book = tolvek::BuildJointAct([&](int ts) { return ts == 1 ? path : QString(); }, xlsx::sourceTemplateDir());
    ASSERT_TRUE(book);
    EXPECT_TRUE(dlg.messages().isEmpty());
    xlsx::Worksheet& s = book->activeSheet();
    const std::string dump = Dump(s);

    // --- The report totals: every line of the block once, each population in its column,
    // the out-of-territory lines beside the local lines they answer.
    ExpectTotalsInTheirCells(act, s, dump);
    // The faults of reading the totals literally: the out-of-territory "Сумма с учётом МЭК" of the
    // report lost, the base-tariff heading and the local base-tariff lines gone.
    const QStringList inogReport = Block(act, act.indexOf(QStringLiteral("По иногородним: ")));
    const QString inogMek = inogReport.filter(QStringLiteral("Сумма с учётом МЭК")).value(0);
    ASSERT_FALSE(inogMek.isEmpty());
    EXPECT_EQ(s.valueText(RowOf(s, QStringLiteral("По местным: ")) + int(inogReport.indexOf(inogMek)), 6), inogMek) << dump;
    EXPECT_EQ(Find(s, QStringLiteral("В том чисте по базовому тарифу: ")).second, 1) << dump;

    // --- The insurer table: the act's own headings over the act's figures.
    const int insurer = RowOf(s, QStringLiteral("Наименование СМО"));
    ASSERT_GT(insurer, 0) << dump;
    EXPECT_EQ(s.valueText(insurer, 3), QStringLiteral("За счет терр. программы"));
    EXPECT_EQ(s.valueText(insurer, 4), QStringLiteral("В том числе Базовый тариф"));
    EXPECT_EQ(s.valueText(insurer, 5), QStringLiteral("В том числе Доп. тариф"));
    EXPECT_EQ(s.valueText(insurer, 6), QString());
    const qsizetype insurerLine = act.indexOf(QStringLiteral("|    Наименование СМО    | За счет терр. |               В том числе          |"));
    ASSERT_GT(insurerLine, 0);
    EXPECT_TRUE(IsRule(act.at(insurerLine - 1)) && IsRule(act.at(insurerLine + 2)));
    int row = insurer;
    qsizetype line = insurerLine + 3;
    for (; !IsRule(act.at(line)); ++line) {
        ++row;
        const QStringList cells = act.at(line).split(u'|');
        ASSERT_EQ(cells.size(), 6) << act.at(line).toStdString();
        EXPECT_EQ(s.valueText(row, 1), cells.at(1).trimmed()) << dump;
        for (int k = 2; k <= 4; ++k)
            EXPECT_EQ(s.valueText(row, k + 1), cells.at(k).trimmed()) << row << "\n" << dump;
    }
    EXPECT_GE(row, insurer + 2) << "an insurer and the out-of-territory line";
    EXPECT_EQ(s.valueText(row, 1), QStringLiteral("Иногородние"));
    // The table's closing rule is no row; an empty row parts the tables.
    EXPECT_EQ(s.valueText(row + 1, 1), QString()) << dump;
    EXPECT_EQ(s.style(row, 5).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.style(insurer, 4).wrap);

    // --- The plan table, from its title.
    const qsizetype planLine = act.indexOf(QStringLiteral("Исполнение МЗ и сметы за март 2018 (местное и иногороднее население)."));
    ASSERT_GT(planLine, 0);
    const int planTitle = RowOf(s, act.at(planLine));
    ASSERT_EQ(planTitle, row + 2) << dump;
    const QStringList planHeading{"Показатели", "МЗ", "Предъявлено (баз. тариф)", "в т.ч. местные (баз. тариф)",
                                  "в т.ч. иногорд. (баз. тариф)", "%исп.МЗ"};
    const int planColumns[] = {1, 3, 4, 5, 6, 7};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(s.valueText(planTitle + 1, planColumns[k]), planHeading.at(k)) << k << "\n" << dump;
    for (int r = 0; r < 3; ++r) {
        const QStringList cells = act.at(planLine + 5 + r).split(u'|');
        ASSERT_EQ(cells.size(), 8) << act.at(planLine + 5 + r).toStdString();
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(s.valueText(planTitle + 2 + r, planColumns[k]), cells.at(k + 1).trimmed()) << r << "," << k;
    }
    EXPECT_EQ(s.valueText(planTitle + 2, 1), QStringLiteral("Количество к/д"));
    EXPECT_TRUE(s.valueText(planTitle + 3, 7).endsWith(u'%'));
    // After the table only the economist's line of the joint act.
    EXPECT_EQ(s.valueText(planTitle + 5, 1), QString()) << dump;
    EXPECT_EQ(s.valueText(planTitle + 6, 1), QStringLiteral("Подпись экономиста:")) << dump;
    EXPECT_EQ(s.lastRow(), planTitle + 6);

    // --- No table row is a rule: no cell of the tables' rows, nor any cell beyond column A,
    // holds a run of dashes.
    for (int r = 1; r <= s.lastRow(); ++r)
        for (int c = 2; c <= s.lastColumn(); ++c)
            EXPECT_FALSE(IsRule(s.valueText(r, c))) << r << "," << c << "\n" << dump;
    for (int r = insurer; r <= planTitle + 4; ++r)
        EXPECT_FALSE(IsRule(s.valueText(r, 1))) << r << "\n" << dump;
}

namespace {

// The person and stay of one case given to another: the intake then finds the first case's
// stays repeated.
void RepeatStay(const QString& stacion, int fromId, int toId)
{
    dbf::DbfTable t = dbf::DbfTable::open(stacion, {dbf::OpenMode::ReadWrite});
    int from = -1;
    int to = -1;
    for (int r = 0; r < t.recordCount(); ++r) {
        const qint64 id = t.record(r).value(QStringLiteral("ID")).toLongLong();
        from = id == fromId ? r : from;
        to = id == toId ? r : to;
    }
    ASSERT_TRUE(from >= 0 && to >= 0);
    const dbf::DbfRecord source = t.record(from);
    dbf::FieldValues values;
    for (const char* f : {"FAMILY", "NAME", "FATHER", "DR", "IN_STAC", "IN_STAC_T", "OUT_STAC", "OUT_STAC_T"})
        values.append({QString::fromLatin1(f), source.value(QString::fromLatin1(f))});
    t.update(to, values);
}

// The error tables of the act: for each title "Обнаружены ошибки...", the fields of its rows
// as the act draws them (every line of the table that starts with "|", but its heading and its
// total), in order.
QList<std::pair<QString, QList<QStringList>>> ErrorTables(const QStringList& act)
{
    QList<std::pair<QString, QList<QStringList>>> tables;
    for (qsizetype i = 0; i < act.size(); ++i) {
        if (!act.at(i).startsWith(QStringLiteral("Обнаружены ошибки")))
            continue;
        QList<QStringList> rows;
        for (qsizetype j = i + 1; j < act.size(); ++j) {
            const QString& line = act.at(j);
            if (IsRule(line))
                continue;
            if (!line.startsWith(u'|'))
                break;
            const QStringList cells = line.split(u'|');
            if (cells.at(1).trimmed() == QStringLiteral("ИТОГО СУММА"))
                break;
            if (cells.at(1).trimmed() == QStringLiteral("Ист.бол."))
                continue;
            QStringList fields;
            for (int k = 1; k <= 4; ++k)
                fields << cells.value(k).trimmed();
            rows << fields;
        }
        tables.append({act.at(i), rows});
    }
    return tables;
}

} // namespace

TEST_F(JointActOfIntakeActTest, RepeatedStayRowsOfARealActStandInTheirCells)
{
    zared::testing::TempDir dir;
    reportgen::GeneratorOptions o;
    o.cases = 30;
    o.faults = {QStringLiteral("sex")};
    o.faultCases = {0};
    const reportgen::GeneratedReport generated = reportgen::GenerateReport(dir.path(), o);
    // Local cases 1 and 5 (two stages each) repeat in cases 2 and 6, listed after the fault of
    // case 0; the out-of-territory case 14 repeats in case 19 and opens its table.
    const std::pair<int, int> pairs[] = {{1, 2}, {5, 6}, {14, 19}};
    for (const auto& [from, to] : pairs) {
        ASSERT_EQ(generated.cases.at(from).inog, generated.cases.at(to).inog);
        RepeatStay(dir.file(QStringLiteral("stacion.dbf")), generated.cases.at(from).id, generated.cases.at(to).id);
    }
    ASSERT_EQ(generated.cases.at(1).stages, 2);
    ASSERT_TRUE(generated.cases.at(14).inog);
    ASSERT_EQ(run(dir.path()), RunOutcome::Finished) << abortReason_.toStdString();
    ASSERT_GT(state_.RepnLocal, 0);
    ASSERT_GT(state_.RepnInog, 0);

    const QString path = localActPath();
    const QStringList act = readActLines(path);
    const std::string actText = act.join(u'\n').toStdString();
    // The act draws what the joint act must read: a rule among a table's rows and one before a
    // table's title.
    const QString mark(74, u'-');
    int marksAmongRows = 0;
    int marksBeforeTitle = 0;
    for (qsizetype i = 1; i + 1 < act.size(); ++i) {
        if (act.at(i) != mark)
            continue;
        marksAmongRows += act.at(i - 1).startsWith(u'|') && act.at(i + 1).startsWith(u'|');
        marksBeforeTitle += act.at(i + 1).startsWith(QStringLiteral("Обнаружены ошибки"));
    }
    ASSERT_GE(marksAmongRows, 2) << actText;
    ASSERT_GE(marksBeforeTitle, 1) << actText;
    const auto tables = ErrorTables(act);
    ASSERT_GE(tables.size(), 2) << actText;

    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    const auto book = tolvek::BuildJointAct([&](int ts) { return ts == 1 ? path : QString(); }, xlsx::sourceTemplateDir());
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->activeSheet();
    const std::string dump = Dump(s);

    // Every error table: its title, the heading row under it, then every row of the act with
    // its continuations, each field in its cell, and nothing more.
    int previous = 0;
    for (const auto& [title, rows] : tables) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_FALSE(rows.isEmpty());
        const int at = RowOf(s, title, previous + 1);
        ASSERT_GT(at, previous) << dump;
        EXPECT_EQ(s.valueText(at + 1, 1), QStringLiteral("Ист.бол.")) << dump;
        EXPECT_EQ(s.valueText(at + 1, 4), QStringLiteral("Ошибка:")) << dump;
        for (int k = 0; k < rows.size(); ++k)
            for (int col = 1; col <= 4; ++col)
                EXPECT_EQ(s.valueText(at + 2 + k, col), rows.at(k).at(col - 1)) << k << "," << col << "\n" << dump;
        const int after = at + 2 + int(rows.size());
        EXPECT_EQ(s.valueText(after, 2), QString()) << dump;
        EXPECT_EQ(s.style(after - 1, 8).borders.bottom.style, xlsx::LineStyle::Thin) << dump;
        previous = after;
    }
    // No line of an error table is copied raw, nor the act's mark of a repeated stay.
    QSet<QString> raw{mark};
    for (qsizetype i = 0; i < act.size(); ++i)
        if (act.at(i).startsWith(QStringLiteral("Обнаружены ошибки")))
            for (qsizetype j = i + 1; j < act.size() && (act.at(j).startsWith(u'|') || IsRule(act.at(j))); ++j)
                raw.insert(act.at(j));
    for (int r = 1; r <= s.lastRow(); ++r)
        for (int c = 1; c <= s.lastColumn(); ++c)
            EXPECT_FALSE(raw.contains(s.valueText(r, c))) << r << "," << c << "\n" << dump;
    // The tables after them stand in their columns.
    ExpectTotalsInTheirCells(act, s, dump);
    const int insurer = RowOf(s, QStringLiteral("Наименование СМО"));
    ASSERT_GT(insurer, previous) << dump;
    EXPECT_EQ(s.valueText(insurer, 3), QStringLiteral("За счет терр. программы"));
    EXPECT_EQ(s.valueText(s.lastRow(), 1), QStringLiteral("Подпись экономиста:"));
}

namespace {

// The closing summary written by the intake's own writer over a small stored report whose
// local and out-of-territory reports each hold a case of the kind "НСЗ" (their blocks carry
// the НСЗ lines), in the modes that change the blocks' lines.
class JointActOfSummaryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"));
        db::Connection& c = db_->connection();
        for (const char* sql : {
                 "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end) values (1, 7, 1, 1, '0', "
                 "'2018-12-01', '2018-12-31')",
                 "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end) values (2, 7, 1, 1, '1', "
                 "'2018-12-01', '2018-12-31')",
                 "insert into stacion (id_ill, repn, family, polis, sum_mek) values (1, 1, 'A', '2778', 100)",
                 "insert into stacion (id_ill, repn, family, polis, dopfond) values (2, 1, 'B', '2779', 1)",
                 "insert into stacion (id_ill, repn, family, polis, dopfond) values (3, 2, 'C', '5001', 1)",
                 "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost, onech_cost, cost_trp, cost_sf, kdoms) values "
                 "(1, 1, 1, 1, 1, 1000.50, 100, 900, 1000.50, 10)",
                 "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost, onech_cost, cost_trp, cost_sf, kdoms) values "
                 "(2, 2, 1, 1, 1, 2000.25, 0, 1800, 2100, 5)",
                 "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost, onech_cost, cost_trp, cost_sf, kdoms) values "
                 "(3, 3, 1, 2, 1, 500, 20, 450, 510, 4)",
             })
            c.execute(QString::fromUtf8(sql));
    }
    static void TearDownTestSuite() { db_.reset(); }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
};

std::unique_ptr<zared::testing::TestDatabase> JointActOfSummaryTest::db_;

} // namespace

TEST_F(JointActOfSummaryTest, EveryTotalsLineBesideItsCounterpartInEveryMode)
{
    const struct Mode {
        const char* what;
        bool intake;
        bool upload;
        int who;
    } modes[] = {
        {"intake", true, false, 2},
        {"upload: no bed-day difference closes the blocks", true, true, 2},
        {"forming", false, false, 2},
        {"forming for the fund's detail: no sanctions line", false, false, 1},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.what);
        zared::testing::TempDir dir;
        const QString path = dir.file(QStringLiteral("Кр0501_0907.txt"));
        {
            ActWriter act;
            act.open(path);
            ActHeader h;
            h.versionTag = QStringLiteral("Tolvek v.2.1.0 от 01.02.2018");
            h.lpuFullName = QStringLiteral("Городская больница N 2");
            h.periodBeg = QDate(2018, 12, 1);
            h.periodEnd = QDate(2018, 12, 31);
            h.intakeDateText = QStringLiteral("05.01.2019");
            h.startTime = QTime(9, 7, 30);
            h.databaseName = QStringLiteral("stac2018.fdb");
            act.writeHeader(h);
            SummaryInput in;
            in.intake = m.intake;
            in.uploadMode = m.upload;
            in.whoDetail = m.who;
            in.periodBeg = h.periodBeg;
            in.periodEnd = h.periodEnd;
            in.repns = {QList<int>{1}, QList<int>{2}};
            in.invoiceSum = {tolvek::Currency::fromText(QStringLiteral("3000.75")), tolvek::Currency::fromText(QStringLiteral("480"))};
            in.oneChannelSum = {tolvek::Currency::fromText(QStringLiteral("100")), tolvek::Currency::fromText(QStringLiteral("20"))};
            in.kdLpu = {15, 5};
            in.kdOms = {15, 4};
            DatabaseSource db(db_->connection());
            WriteSummarySection(act, db, nullptr, in);
            act.close();
        }
        const QStringList act = readActLines(path);
        ASSERT_GT(act.filter(QStringLiteral("В т.ч. за счёт НСЗ")).size(), 3) << act.join(u'\n').toStdString();
        ASSERT_EQ(act.filter(QStringLiteral("Разница в койко-днях")).size(), m.intake && !m.upload ? 2 : 0);

        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        const auto book = tolvek::BuildJointAct([&](int ts) { return ts == 1 ? path : QString(); }, xlsx::sourceTemplateDir());
        ASSERT_TRUE(book);
        xlsx::Worksheet& s = book->activeSheet();
        ExpectTotalsInTheirCells(act, s, Dump(s));
        // The act's tables, when it has them, keep no rule as a row.
        for (int r = 1; r <= s.lastRow(); ++r)
            for (int c = 1; c <= s.lastColumn(); ++c)
                EXPECT_FALSE(IsRule(s.valueText(r, c))) << r << "," << c;
    }
}
