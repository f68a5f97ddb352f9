// What an intake run leaves behind, compared with a recorded copy: the acts of two generated
// reports, the first carrying faults of every kind in both populations, and every table row the
// runs wrote. The second report, of another hospital, repeats the first one's patients, so the
// checks against stored stays fire too. A third recording holds a report with stays sent twice,
// overlapping stays and records that cannot be loaded, in both populations. Any change of an act
// line, of a row or of the order of either fails here; a deliberate change of what the intake
// does records new copies with ZARED_RECORD_INTAKE_RESULTS=1.

#include "ActFile.h"
#include "SpoiledDbf.h"
#include "LoadFixture.h"
#include "PricingPhases.h"
#include "ReportPhases.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"

#include <QFile>
#include <QMap>
#include <tuple>
#include <gtest/gtest.h>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;
using namespace zared::intake;

namespace {

const QString kRecorded = (zared::sourceDir() + QStringLiteral("/tolvek/intake/tests/data/intake-results.txt"));
const QString kRecordedPairs =
    (zared::sourceDir() + QStringLiteral("/tolvek/intake/tests/data/intake-results-pairs.txt"));

QString valueText(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("<null>");
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toHex());
    default: return v.toString();
    }
}

// Every user table, each row as one line, in the order of all its sortable columns.
QMap<QString, QStringList> dumpTables(db::Connection& c)
{
    QMap<QString, QStringList> tables;
    db::Query names(c, QStringLiteral("select trim(rdb$relation_name) from rdb$relations "
                                      "where coalesce(rdb$system_flag, 0)=0 and rdb$view_blr is null "
                                      "and coalesce(rdb$relation_type, 0)=0"));
    QStringList list;
    for (names.open(); !names.eof(); names.next())
        list << names.field(0).asString();
    for (const QString& table : list) {
        db::Query cols(c, QStringLiteral("select rf.rdb$field_position, f.rdb$field_type from rdb$relation_fields rf "
                                         "join rdb$fields f on f.rdb$field_name=rf.rdb$field_source "
                                         "where rf.rdb$relation_name=:t order by rf.rdb$field_position"));
        cols.setParam(QStringLiteral("t"), table);
        QStringList order;
        int n = 0;
        for (cols.open(); !cols.eof(); cols.next()) {
            ++n;
            if (cols.field(1).asInt() != 261) // blobs cannot be sorted on
                order << QString::number(n);
        }
        // The table name comes from the system tables of our own database.
        db::Query rows(c, QStringLiteral("select * from \"%1\"%2").arg(table, order.isEmpty() ? QString() : QStringLiteral(" order by ") + order.join(QLatin1Char(','))));
        rows.open();
        QStringList lines;
        for (const auto& r : rows.resultSet()->rows) {
            QStringList cells;
            for (const QVariant& v : r)
                cells << valueText(v);
            lines << cells.join(QLatin1Char('|'));
        }
        tables.insert(table, lines);
    }
    return tables;
}

struct RunResult {
    QStringList act;
    RunOutcome outcome;
    QString abortReason;
};

RunResult takeIn(db::Connection& c, const QString& folder, const reportgen::GeneratorOptions& o)
{
    tolvek::TolvekRunState state;
    state.CurLpuId = o.lpuId;
    state.CurOplat = 1;
    state.PeriodBeg = QDate(2018, 3, 1);
    state.PeriodEnd = QDate(2018, 3, 31);
    state.VersionTag = QStringLiteral("Tolvek v.2.1.0 от 01.02.2018");
    state.VersionLine = QStringLiteral("Версия TOLVEK 5.1");
    IntakeSelection s;
    s.Rgps = 0;
    s.TipStac = o.tipStac;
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
    env.reportDb = &c;
    env.phases = &front;
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
    env.showAct = [](const QString&, bool) {};
    env.beep = [] {};
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    IntakeRun r(state, s, env);
    RunResult out{{}, r.AcceptOmsReport(), r.AbortReason};
    out.act = intake::testing::readActLines(state.ActFileName);
    return out;
}

// Compares what a run left with the recorded copy at `path`, line by line; records it instead
// when ZARED_RECORD_INTAKE_RESULTS is set.
void expectAsRecorded(const QStringList& out, const QString& path)
{
    if (qEnvironmentVariableIsSet("ZARED_RECORD_INTAKE_RESULTS")) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        GTEST_SKIP() << "recorded " << path.toStdString();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QStringList recorded = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!recorded.isEmpty() && recorded.last().isEmpty())
        recorded.removeLast();
    ASSERT_GT(recorded.size(), 100);
    for (qsizetype i = 0; i < std::max(out.size(), recorded.size()); ++i) {
        const QString got = out.value(i, QStringLiteral("<missing>"));
        const QString want = recorded.value(i, QStringLiteral("<missing>"));
        ASSERT_EQ(got, want) << path.toStdString() << ", line " << i + 1;
    }
}

} // namespace

// Tolvek runs its intakes through the client library itself; the driver serves the other
// windows. Both must leave the very same acts and rows.
class IntakeResults : public ::testing::TestWithParam<db::StatementPath> {};

INSTANTIATE_TEST_SUITE_P(Paths, IntakeResults, ::testing::Values(db::StatementPath::Direct, db::StatementPath::Driver),
                         [](const ::testing::TestParamInfo<db::StatementPath>& info) {
                             return info.param == db::StatementPath::Direct ? "Direct" : "Driver";
                         });

TEST_P(IntakeResults, ActsAndTablesStayAsRecorded)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    const auto run = db->connect(GetParam());
    db::Connection& c = *run;
    intake::testing::skipSeededNumbers(c);
    reportgen::GeneratorOptions first;
    first.cases = 120;
    // Every fault the checks find in a loaded report; a record failing its checksum stops the
    // run before loading.
    first.faults = reportgen::FaultNames();
    first.faults.removeAll(QStringLiteral("checksum"));
    first.faultCount = 3;
    reportgen::FillSampleReferences(c, first);
    // Another hospital's clean report of the same month. Its patients are not the first
    // report's: the faults planted there draw on the same random sequence.
    reportgen::GeneratorOptions second = first;
    second.lpuId = 2;
    second.mcod = QStringLiteral("340002");
    second.cases = 60;
    second.faults.clear();
    reportgen::FillSampleReferences(c, second);
    const QMap<QString, QStringList> before = dumpTables(c);

    QStringList out;
    zared::testing::TempDir dir;
    const QList<std::pair<reportgen::GeneratorOptions, QString>> reports = {{first, QStringLiteral("r1")},
                                                                           {second, QStringLiteral("r2")}};
    for (const auto& [options, name] : reports) {
        const QString folder = dir.path() + QLatin1Char('/') + name;
        reportgen::GenerateReport(folder, options);
        const RunResult r = takeIn(c, folder, options);
        ASSERT_EQ(r.outcome, RunOutcome::Finished) << r.abortReason.toStdString() << r.act.join(QLatin1Char('\n')).toStdString();
        out << QStringLiteral("== act ") + name;
        out << r.act;
        // The first report is reviewed, so the second one's stays are checked against it.
        c.execute(QStringLiteral("update reports set see1=1, see2=1"));
    }
    const QMap<QString, QStringList> after = dumpTables(c);
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) == it.value())
            continue;
        out << QStringLiteral("== table ") + it.key();
        // The act's path names the scratch folder of this run.
        for (const QString& line : it.value())
            out << QString(line).replace(dir.path(), QStringLiteral("<folder>"));
    }

    expectAsRecorded(out, kRecorded);
}

// A report whose patients come twice, as big hospitals' reports do: every 9th stay sent a second
// time and every 14th overlapping the stay before it, in both populations. Some records cannot
// be loaded as they stand: a case whose key does not read, a case of the period whose sex,
// admission or type of stay does not read, an operation on a day that does not exist; one
// more case whose type of stay does not read lies outside the period, and one stage's key names
// no case. A second hospital's report has a stage whose key does not read: its case, whose sex
// does not read either, is found through that stage alone. The intake finds those cases,
// refuses the overlapping ones and stores the rest, recorded once.
TEST_P(IntakeResults, RepeatsOverlapsAndUnloadableRecordsStayAsRecorded)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    const auto run = db->connect(GetParam());
    db::Connection& c = *run;
    intake::testing::skipSeededNumbers(c);
    reportgen::GeneratorOptions first;
    first.cases = 200;
    first.repeatEvery = 9;
    first.overlapEvery = 14;
    first.inogEvery = 4;
    reportgen::FillSampleReferences(c, first);
    reportgen::GeneratorOptions second = first;
    second.lpuId = 2;
    second.mcod = QStringLiteral("340002");
    second.cases = 40;
    second.seed = 2;
    reportgen::FillSampleReferences(c, second);
    const QMap<QString, QStringList> before = dumpTables(c);

    struct Spoiled {
        const char* table;
        int id;
        const char* field;
        QByteArray found;
    };
    const QList<Spoiled> firstSpoiled = {
        {"stacion.dbf", 1010, "ID", "A10"}, // the case's key
        {"stacion.dbf", 1042, "POL", "X"},  // a selection field: the sex
        {"stacion.dbf", 1055, "IN_STAC", "20180231"},
        {"stacion.dbf", 1067, "TIP_STAC", "T"},
        {"stacion.dbf", 1077, "TIP_STAC", "T"}, // ... of a case discharged in April
        {"stacion.dbf", 1077, "OUT_STAC", "20180415"},
        {"stacion.dbf", 1077, "DZ", "20180415"},
        {"mtl.dbf", 1086, "ID", "999999"}, // a stage of no case
        {"operat.dbf", 1094, "DATA_OPER", "20180230"},
    };
    const QList<Spoiled> secondSpoiled = {
        {"mtl.dbf", 1022, "ID", "B22"}, // the one stage of the case
        {"stacion.dbf", 1022, "POL", "X"},
    };

    QStringList out;
    zared::testing::TempDir dir;
    for (const auto& [o, spoiled, name] : {std::tuple{first, firstSpoiled, QStringLiteral("r1")},
                                           std::tuple{second, secondSpoiled, QStringLiteral("r2")}}) {
        const QString folder = dir.path() + QLatin1Char('/') + name;
        const reportgen::GeneratedReport generated = reportgen::GenerateReport(folder, o);
        ASSERT_GT(generated.repeatCount(), 0);
        ASSERT_GT(generated.overlapCount(), 0);
        for (const Spoiled& v : spoiled) {
            const QString file = folder + QLatin1Char('/') + QLatin1String(v.table);
            const QList<int> records = intake::testing::recordsOf(file, v.id);
            ASSERT_FALSE(records.isEmpty()) << v.table << " " << v.id;
            intake::testing::spoil(file, records.first(), QString::fromLatin1(v.field), v.found);
        }
        const RunResult r = takeIn(c, folder, o);
        ASSERT_EQ(r.outcome, RunOutcome::Finished)
            << r.abortReason.toStdString() << r.act.join(QLatin1Char('\n')).toStdString();
        out << QStringLiteral("== act ") + name;
        out << r.act;
    }
    const QMap<QString, QStringList> after = dumpTables(c);
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) == it.value())
            continue;
        out << QStringLiteral("== table ") + it.key();
        for (const QString& line : it.value())
            out << QString(line).replace(dir.path(), QStringLiteral("<folder>"));
    }
    expectAsRecorded(out, kRecordedPairs);
}
