// A single value of the hospital's tables that cannot be loaded as it stands (letters in a
// number, a date that does not exist, a negative count, a number beyond its column) is named in
// the act with its file, record, case-history number and field and the value as found; its case
// is not taken in, every other case is, with the cost it has without the fault.

#include "SpoiledDbf.h"
#include "ActFile.h"
#include "LoadFixture.h"
#include "MarchIntake.h"
#include "PricingPhases.h"
#include "ReportPhases.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/TolvekUtils.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;

namespace {

using zared::intake::testing::recordsOf;
using zared::intake::testing::spoil;

class UnloadableValuesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        intake::testing::skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), options());
    }
    static void TearDownTestSuite() { db_.reset(); }

    static reportgen::GeneratorOptions options()
    {
        reportgen::GeneratorOptions o;
        o.cases = 8;
        o.inogEvery = 4;
        return o;
    }

    struct Run {
        RunOutcome outcome = RunOutcome::Finished;
        QStringList act;
        QMap<QString, QString> costs; // case-history number -> its cost, every case taken in
    };

    // One intake of the folder; what it took in is removed again afterwards.
    Run takeIn(const QString& folder)
    {
        db::Connection& c = db_->connection();
        tolvek::TolvekRunState state;
        IntakeSelection s;
        intake::testing::marchIntake(state, s, folder);
        ReportPhases front;
        front.ComputerName = QStringLiteral("ws-12");
        auto pricing = PricingPhases::Attach(front);
        IntakeEnvironment env;
        env.reportDb = &c;
        env.phases = &front;
        env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
        dialogs::ScriptedDialogs dialogs;
        dialogs::ScopedDialogs scoped(dialogs);
        Run out;
        {
            IntakeRun r(state, s, env);
            out.outcome = r.AcceptOmsReport();
        }
        out.act = intake::testing::readActLines(state.ActFileName);
        for (int repn : {state.RepnLocal, state.RepnInog}) {
            if (repn == 0)
                continue;
            const QList<SqlRow> rows = DatabaseSource(c).select(
                QStringLiteral("select s.nomib, cast(sum(m.ocncost) as varchar(30)) as cost from stacion s "
                               "join mtl m on m.id_ill = s.id_ill join reports r on r.repn = s.repn "
                               "where s.repn = :r and m.oplat = r.oplat group by s.nomib"),
                {{"r", repn}});
            for (const SqlRow& row : rows)
                out.costs.insert(row.value(QStringLiteral("NOMIB")).toString().trimmed(),
                                 row.value(QStringLiteral("COST")).toString());
            tolvek::RemoveReportRows(c, repn);
        }
        return out;
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
};

std::unique_ptr<zared::testing::TestDatabase> UnloadableValuesTest::db_;

} // namespace

TEST_F(UnloadableValuesTest, EachValueIsNamedAndOnlyItsCaseIsLeftOut)
{
    // The report as sent, taken in whole: what every case costs.
    zared::testing::TempDir clean;
    const reportgen::GeneratedReport generated = reportgen::GenerateReport(clean.path(), options());
    const Run whole = takeIn(clean.path());
    ASSERT_EQ(whole.outcome, RunOutcome::Finished) << whole.act.join('\n').toStdString();
    ASSERT_EQ(whole.costs.size(), generated.cases.size());
    EXPECT_FALSE(whole.act.join('\n').contains(QStringLiteral("не могут быть загружены")));

    const struct {
        const char* what;
        const char* file;
        const char* field;
        QByteArray found; // the bytes in the file (code page 866)
        const char* shown; // the value as the act shows it
        const char* says;  // the end of the act's line after the value
        bool textKeys = false; // the tables' keys written as text, twenty wide
    } cases[] = {
        {"letters for the sex", "stacion.dbf", "POL", "X", "\"X\"", "не является числом."},
        {"a Cyrillic letter for the sex", "stacion.dbf", "POL", "\x86", "\"Ж\"", "не является числом."},
        // A byte the act's code page has no letter for, and one that prints nothing: each named
        // by its code, so that the operator finds it in the file.
        {"a spoiled byte for the sex", "stacion.dbf", "POL", "\xC6", "\"?\" (коды байтов: C6)", "не является числом."},
        {"a control byte in the kind of policy", "stacion.dbf", "VPOLIS", "1\x01", "\"1?\" (коды байтов: 01)",
         "не является числом."},
        {"letters for the kind of policy", "stacion.dbf", "VPOLIS", "ABC", "\"ABC\"", "не является числом."},
        {"an admission on 31 February", "stacion.dbf", "IN_STAC", "20180231", "\"20180231\"", "не является датой."},
        {"a sick leave from 31 February", "stacion.dbf", "BL1_START", "20180231", "\"20180231\"", "не является датой."},
        {"days with a parent below zero", "mtl.dbf", "APP_KD", "-5", "\"-5\"", "не может быть отрицательным."},
        {"a department below zero", "mtl.dbf", "OTDELENIE", "-1", "\"-1\"", "не может быть отрицательным."},
        {"a case's department below zero", "stacion.dbf", "OTDELENIE", "-1", "\"-1\"", "не может быть отрицательным."},
        {"an operation on a day that does not exist", "operat.dbf", "DATA_OPER", "20180230", "\"20180230\"",
         "не является датой."},
        {"letters in the case's key", "stacion.dbf", "ID", "A1", "\"A1\"", "не является числом."},
        {"letters in the case's text key", "stacion.dbf", "ID", "12A", "\"12A\"", "не является числом.", true},
        // Regression: named "не является числом".
        {"a text key of more digits than a number holds", "stacion.dbf", "ID", "12345678901234567890",
         "\"12345678901234567890\"", "вне допустимого диапазона целых чисел.", true},
        {"an id beyond the database's column", "stacion.dbf", "ID", "3000000000", "\"3000000000\"",
         "не помещается в поле STACION.IDCASE (вне допустимого для INTEGER диапазона от -2147483648 до 2147483647)."},
    };
    // A local case and an out-of-territory one take turns, each one with a record in the file.
    bool inog = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir dir;
        reportgen::GenerateReport(dir.path(), options());
        if (c.textKeys)
            for (const char* table : {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf"})
                if (QFile::exists(dir.file(QString::fromLatin1(table))))
                    intake::testing::writeKeysAsText(dir.file(QString::fromLatin1(table)), intake::testing::KeyShape::Left, 20);
        const QString file = QString::fromLatin1(c.file);
        const QString field = QString::fromLatin1(c.field);
        const reportgen::GeneratedCase* chosen = nullptr;
        for (const reportgen::GeneratedCase& g : generated.cases)
            if (!chosen && g.inog == inog && !recordsOf(dir.file(file), g.id).isEmpty())
                chosen = &g;
        ASSERT_NE(chosen, nullptr);
        inog = !inog;
        const reportgen::GeneratedCase& victim = *chosen;
        const QList<int> records = recordsOf(dir.file(file), victim.id);
        if (field == u"ID") {
            // The case keeps its rows and its check sum under the new number.
            for (const char* table : {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf"})
                if (QFile::exists(dir.file(QString::fromLatin1(table))))
                    for (int r : recordsOf(dir.file(QString::fromLatin1(table)), victim.id))
                        spoil(dir.file(QString::fromLatin1(table)), r, QStringLiteral("ID"), c.found);
            dbf::DbfTable t = dbf::DbfTable::open(dir.file("stacion.dbf"), {dbf::OpenMode::ReadWrite});
            const dbf::DbfRecord rec = t.record(records.first());
            t.update(records.first(), {{"HASH", tolvek::MD5String(QString::fromLatin1(c.found) + rec.text("MCOD")
                                                                  + rec.text("POLIS"))}});
        } else {
            spoil(dir.file(file), records.first(), field, c.found);
        }

        const Run r = takeIn(dir.path());
        ASSERT_EQ(r.outcome, RunOutcome::Finished) << r.act.join('\n').toStdString();
        const QString line = QStringLiteral("%1, запись %2, ист.бол. %3, поле %4: значение %5 %6")
                                 .arg(file)
                                 .arg(records.first() + 1)
                                 .arg(victim.nomib, field, QString::fromUtf8(c.shown), QString::fromUtf8(c.says));
        EXPECT_TRUE(r.act.contains(line)) << line.toStdString() << "\n" << r.act.join('\n').toStdString();
        EXPECT_TRUE(r.act.contains(QStringLiteral("Не принято случаев: 1."))) << r.act.join('\n').toStdString();
        // The case is named once, by the value as found: a key that does not read is no empty
        // key, and its records belong to their case. Regression: its records were also listed as
        // belonging to no stay, "ID не заполнен".
        EXPECT_FALSE(r.act.join('\n').contains(QStringLiteral("не относящиеся ни к одному этапу лечения")))
            << r.act.join('\n').toStdString();
        // Every other case is there with its cost; the named one is not.
        QMap<QString, QString> expected = whole.costs;
        expected.remove(victim.nomib);
        EXPECT_EQ(r.costs, expected);
    }
}
