// What a hospital's forming wrote, taken in again after the fund changed a few of its prices: the
// combined report of the insurers' parts and a plain intake of the archived set (ОМС), and a
// plain intake of the archived budget set. The comparison of the registers lists exactly the
// patients whose claim, as the forming stored it, differs from the cost the intake stored (the
// database read back in the test), one stay or several, whatever their names, and nothing of a
// register's heading.

#include "BudgetIntakeService.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/core/WorkbookNumbers.h"
#include "tolvek/intake/ActWriter.h"
#include "tolvek/intake/CostReconciliation.h"
#include "tolvek/intake/OmsIntakeService.h"
#include "tolvek/intake/tests/ActFile.h"
#include "tolvek/intake/tests/LoadFixture.h"
#include "tolvek/intake/tests/RecordingProgress.h"
#include "tolvek/intake/tests/TolvekWindow.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace zared;
using tolvek::Currency;

namespace {

const QString kRule = intake::ActWriter::rule(92);

// A money cell of the act or the database, in kopecks.
qint64 kopecks(const QString& text)
{
    const std::optional<Currency> v = tolvek::AmountFromCellText(text.trimmed());
    return v ? tolvek::RoundToKopecks(*v).raw / (Currency::Scale / 100) : std::numeric_limits<qint64>::min();
}

QString row(const QString& nomib, qint64 lpu, qint64 cost, qint64 difference)
{
    return QStringLiteral("%1: %2 - %3 = %4").arg(nomib).arg(lpu).arg(cost).arg(difference);
}

struct Comparison {
    QStringList rows;          // "number: claim - cost = difference", kopecks, sorted
    qint64 total = 0;          // the table's "ИТОГО"
};

// The comparison table under the line `heading` of the act; none when the act has no such line.
std::optional<Comparison> comparisonIn(const QStringList& act, const QString& heading)
{
    const qsizetype at = act.indexOf(heading);
    if (at < 0)
        return std::nullopt;
    // The heading's lines, the rule, the columns' heading, the rule; the rows; the rule, the
    // total, the rule.
    qsizetype i = at + 1;
    while (i < act.size() && act.at(i) != kRule)
        ++i;
    i += 3;
    Comparison c;
    for (; i < act.size() && act.at(i) != kRule; ++i) {
        const QStringList cells = act.at(i).split(u'|');
        if (cells.size() != 7)
            return Comparison{{QStringLiteral("not a row: ") + act.at(i)}, 0};
        c.rows << row(cells.at(1).trimmed(), kopecks(cells.at(3)), kopecks(cells.at(4)), kopecks(cells.at(5)));
    }
    const QStringList total = act.value(i + 1).split(u'|');
    c.total = total.size() == 4 && total.at(1).trimmed() == QStringLiteral("ИТОГО") ? kopecks(total.at(2))
                                                                                   : std::numeric_limits<qint64>::min();
    c.rows.sort();
    return c;
}

// The first patient of the hospital's tables takes a surname that begins as the register's total
// row does ("Итогов"): the registers formed of them list the patient among the others, and every
// reader takes the patients after it too. Regression: the readers ended the register at the first
// patient whose name held "ИТОГО", and the patients after it were compared with nothing.
void nameFirstPatientItogov(const QString& folder)
{
    dbf::OpenOptions rw;
    rw.mode = dbf::OpenMode::ReadWrite;
    dbf::DbfTable::open(QDir(folder).filePath(QStringLiteral("stacion.dbf")), rw).update(0, {{QStringLiteral("FAMILY"), QStringLiteral("Итогов")}});
}

QString inList(const QList<int>& repns)
{
    QStringList s;
    for (int r : repns)
        s << QString::number(r);
    return QLatin1Char('(') + s.join(u',') + QLatin1Char(')');
}

// What the database says the comparison must list for the report `taken`: each of its patients
// whose cost of the payment kind differs from what the forming's reports `formed` stored for the
// patient of the same case-history number (the claim of the register the forming wrote), with
// the stays of the patient.
struct Expected {
    QStringList rows;
    qint64 total = 0;
    int severalStays = 0; // listed patients of more than one stay
};

Expected expectedFor(db::Connection& c, int oplat, int taken, const QList<int>& formed)
{
    const QString costs = QStringLiteral(
        "(select s.NOMIB, count(*) as STAYS, sum(m.OCNCOST) as COST from STACION s join MTL m on m.ID_ILL = s.ID_ILL "
        "and m.OPLAT = %1 where s.REPN in %2 group by s.NOMIB)");
    db::Query q(c, QStringLiteral("select n.NOMIB, n.STAYS, cast(f.COST as varchar(30)) as CLAIM, "
                                  "cast(n.COST as varchar(30)) as COST from ")
                       + costs.arg(oplat).arg(inList({taken})) + QStringLiteral(" n join ")
                       + costs.arg(oplat).arg(inList(formed))
                       + QStringLiteral(" f on f.NOMIB = n.NOMIB where f.COST <> n.COST"));
    Expected e;
    for (q.open(); !q.eof(); q.next()) {
        const qint64 claim = kopecks(q.fieldByName("CLAIM").asString());
        const qint64 cost = kopecks(q.fieldByName("COST").asString());
        e.rows << row(q.fieldByName("NOMIB").asString().trimmed(), claim, cost, claim - cost);
        e.total += claim - cost;
        e.severalStays += q.fieldByName("STAYS").asInt() > 1 ? 1 : 0;
    }
    e.rows.sort();
    return e;
}

class FormedSetRoundTripTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        intake::testing::skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), omsOptions());
        reportgen::FillSampleReferences(db_->connection(), budgetOptions());
    }
    static void TearDownTestSuite() { db_.reset(); }

    // The samples' reports, of March (the month the window opens on).
    static reportgen::GeneratorOptions omsOptions()
    {
        reportgen::GeneratorOptions o;
        o.cases = 30;
        return o;
    }
    static reportgen::GeneratorOptions budgetOptions()
    {
        reportgen::GeneratorOptions o;
        o.cases = 20;
        o.oplat = 2;
        return o;
    }

    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        guard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        facts.host = QStringLiteral("ws-12");
        factsGuard_ = std::make_unique<os::ScopedHostFacts>(facts);
        tolvek::RunState() = tolvek::TolvekRunState{};
    }
    void TearDown() override
    {
        window.reset();
        tolvek::setBudgetIntake(nullptr);
        intake::testing::UninstallTolvekServices();
        QLocale::setDefault(QLocale::system());
    }

    // The hospital's workplace, or the fund's combined-report one, each a program of its own.
    void open(bool fund)
    {
        window.reset();
        tolvek::RunState() = tolvek::TolvekRunState{};
        window = intake::testing::OpenTolvekWindow(dir, dm, db_->path(),
                                                   QByteArray("Who_Detail=1\r\n") + (fund ? "WHO=fund\r\n" : "")
                                                       + "[Region]\r\nHomeRegionCode=" + intake::testing::kHome.toUtf8()
                                                       + "\r\n");
        tolvek::InstallIntakeDispatch();
        intake::InstallOmsIntake();
        budget::InstallBudgetIntake();
        auto* oms = dynamic_cast<intake::OmsIntakeService*>(&tolvek::reportIntake());
        ASSERT_NE(oms, nullptr);
        oms->ShowAct = [this](const QString& path, bool) { shown << path; };
        oms->Progress = &progress;
        oms->Beep = [] {};
        auto* budget = dynamic_cast<budget::BudgetIntakeService*>(&tolvek::budgetIntake());
        ASSERT_NE(budget, nullptr);
        budget->ShowAct = [this](const QString& path, bool) { shown << path; };
        budget->Progress = &progress;
        budget->Beep = [] {};
        tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Presses `button` on `folder` and gives the act shown and the reports the run stored.
    struct Run {
        QStringList act;
        QList<int> local, inog;
    };
    Run press(QPushButton* button, const QString& folder)
    {
        const int before = maxRepn();
        shown.clear();
        script.clear();
        window->SetFolder(folder);
        [&] { ASSERT_TRUE(button->isVisible() && button->isEnabled()); }();
        QTest::mouseClick(button, Qt::LeftButton);
        Run r;
        [&] {
            ASSERT_EQ(shown.size(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString()
                                       << script.texts(dialogs::DialogKind::Warning).join('\n').toStdString();
        }();
        if (!shown.isEmpty())
            r.act = intake::testing::readActLines(shown.first());
        db::Query q(db_->connection(), QStringLiteral("select REPN, INOGOR from REPORTS where REPN > :r order by REPN"));
        q.setParam(QStringLiteral("r"), before);
        for (q.open(); !q.eof(); q.next())
            (q.fieldByName("INOGOR").asString() == QLatin1String("1") ? r.inog : r.local) << q.fieldByName("REPN").asInt();
        return r;
    }

    static int maxRepn()
    {
        return db_->connection().scalar(QStringLiteral("select coalesce(max(REPN), 0) from REPORTS")).toInt();
    }

    // The comparison of `half` of the act against the database.
    void expectComparison(const Run& run, const QString& heading, const QString& differenceLine, int oplat, int taken,
                          const QList<int>& formed, const char* what)
    {
        SCOPED_TRACE(what);
        const std::string text = run.act.join(u'\n').toStdString();
        const Expected e = expectedFor(db_->connection(), oplat, taken, formed);
        ASSERT_FALSE(e.rows.isEmpty()) << "the changed prices changed no patient's cost";
        const std::optional<Comparison> c = comparisonIn(run.act, heading);
        ASSERT_TRUE(c) << text;
        EXPECT_EQ(c->rows.join(u'\n').toStdString(), e.rows.join(u'\n').toStdString()) << text;
        EXPECT_EQ(c->total, e.total) << text;
        const QString total = intake::ShortestDecimal(Currency::fromKopecks(e.total));
        EXPECT_TRUE(run.act.contains(differenceLine + total)) << differenceLine.toStdString() << total.toStdString() << "\n" << text;
        EXPECT_TRUE(run.act.filter(QStringLiteral("Разница счета и реестра ЛПУ")).isEmpty()) << text;
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    os::FixedHostFacts facts;
    tolvek::TDM dm;
    std::unique_ptr<tolvek::TfmTolvek> window;
    QStringList shown;
    intake::testing::RecordingProgress progress;

private:
    std::unique_ptr<dialogs::ScopedDialogs> guard_;
    std::unique_ptr<os::ScopedHostFacts> factsGuard_;
};

std::unique_ptr<zared::testing::TestDatabase> FormedSetRoundTripTest::db_;

const QString kLocalHeading = QStringLiteral(
    "В связи с этим проведено сравнение реестров пролеченных больных по местному населению, предоставленного ЛПУ и");
const QString kInogHeading = QStringLiteral(
    "В связи с этим проведено сравнение реестров пролеченных больных по иногороднему населению, предоставленного ЛПУ и");
const QString kLocalDifference =
    QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: ");
const QString kInogDifference =
    QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по иногороднему населению: ");

} // namespace

TEST_F(FormedSetRoundTripTest, CompulsoryInsuranceComparisonListsThePatientsWhosePricesChanged)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions o = omsOptions();
    reportgen::GenerateCleanReport(folder, o);
    nameFirstPatientItogov(folder);

    // The hospital forms its report: the insurers' parts and the archive "ОМС" with the whole
    // report's registers.
    open(false);
    window->rgps->setItemIndex(1);
    const Run formed = press(window->bbTolvek, folder);
    ASSERT_FALSE(formed.local.isEmpty());
    ASSERT_FALSE(formed.inog.isEmpty());
    const QList<int> formedRepns = formed.local + formed.inog;
    QString split;
    for (QDirIterator it(folder, {QStringLiteral("stacion.dbf")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo f(it.next());
        if (f.dir().dirName() == QLatin1String("2778"))
            split = QFileInfo(f.dir().path()).path();
    }
    ASSERT_FALSE(split.isEmpty());

    // The fund's prices of two tariff groups change: the stages of their diagnoses (I20.0, J18.9)
    // cost more, whichever stay of a patient they are.
    db_->connection().execute(QStringLiteral("update SPR_KSG_COST set R_UR = 16100.50, G_UR = 16100.50, K_UR = 16100.50, "
                                             "N_UR = 16100.50, F_UR = 16100.50 where KSG in (select g.KSG_ID from "
                                             "SPR_KSG_GROUP g where g.MKB in ('I20.0', 'J18.9'))"));

    // The parts combined by the fund's workplace and taken in whole.
    open(true);
    const Run combined = press(window->obTolvek, split);
    ASSERT_EQ(combined.local.size(), 1) << split.toStdString() << "\n" << combined.act.join('\n').toStdString();
    ASSERT_EQ(combined.inog.size(), 1);
    expectComparison(combined, kLocalHeading, kLocalDifference, 1, combined.local.first(), formedRepns, "combined, local");
    expectComparison(combined, kInogHeading, kInogDifference, 1, combined.inog.first(), formedRepns,
                     "combined, out-of-territory");
    EXPECT_GT(expectedFor(db_->connection(), 1, combined.local.first(), formedRepns).severalStays, 0);

    // The archived set taken in as it lies: its registers are those the forming wrote.
    open(false);
    window->rgps->setItemIndex(0);
    const Run archive = press(window->bbTolvek, QDir(folder).filePath(QStringLiteral("ОМС")));
    ASSERT_EQ(archive.local.size(), 1);
    ASSERT_EQ(archive.inog.size(), 1);
    expectComparison(archive, kLocalHeading, kLocalDifference, 1, archive.local.first(), formedRepns, "archive, local");
    expectComparison(archive, kInogHeading, kInogDifference, 1, archive.inog.first(), formedRepns,
                     "archive, out-of-territory");
}

TEST_F(FormedSetRoundTripTest, BudgetComparisonListsEveryPatientOfTheDifferenceOneStayOrSeveral)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions o = budgetOptions();
    reportgen::GenerateCleanReport(folder, o);
    nameFirstPatientItogov(folder);

    open(false);
    window->cbVidOp->setCurrentIndex(1);
    window->rgps->setItemIndex(1);
    const Run formed = press(window->bbTolvek, folder);
    ASSERT_EQ(formed.local.size(), 1);

    // The budget prices of both standards change, by different amounts: every patient's cost.
    const qint64 code = reportgen::StandardCode(o);
    for (const auto& [kod, price] : {std::pair{code, "9350.25"}, {code + 1, "9877.75"}}) {
        QStringList sets;
        for (const char* level : {"TOWN", "RAYON", "OBL"})
            for (const char* group : {"G", "S", "H"})
                sets << QStringLiteral("COST%1%2B = %3").arg(QLatin1String(level), QLatin1String(group), QLatin1String(price));
        db_->connection().execute(QStringLiteral("update MES set ") + sets.join(QStringLiteral(", "))
                                      + QStringLiteral(" where KOD = :kod"),
                                  {{"kod", QString::number(kod)}});
    }

    window->rgps->setItemIndex(0);
    const Run archive = press(window->bbTolvek, QDir(folder).filePath(QStringLiteral("Бюджет")));
    ASSERT_EQ(archive.local.size(), 1);
    expectComparison(archive,
                     QStringLiteral("В связи с этим проведено сравнение реестров пролеченных больных, предоставленного ЛПУ и"),
                     QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме: "), 2,
                     archive.local.first(), formed.local, "budget archive");
    const Expected e = expectedFor(db_->connection(), 2, archive.local.first(), formed.local);
    EXPECT_GT(e.severalStays, 0);
    EXPECT_EQ(e.rows.size(), db_->connection()
                                 .scalar(QStringLiteral("select count(*) from STACION where REPN = :r"),
                                         {{"r", archive.local.first()}})
                                 .toInt());
}
