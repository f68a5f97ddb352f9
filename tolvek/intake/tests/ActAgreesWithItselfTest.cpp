// An intake act whose figures agree with each other, whoever takes the report in and however it
// comes: the hospital's own check and the fund's intake of its dBase report, an insurer's and the
// fund's intake of its packages, both populations. A repeat kept with its sanction, a repeat
// whose partner is refused, three stays of one person, records that belong to no stay. Each run
// goes through the Tolvek window's intake button; each is judged by its act, by the cases and
// sums the report database stores, and by what reached the acts database (other owners' rows
// there byte-identical).

#include "ActFile.h"
#include "CostReconciliation.h"
#include "LoadFixture.h"
#include "LocalChecks.h"
#include "OmsIntakeService.h"
#include "QtPrinters.h"
#include "RecordingProgress.h"
#include "FirstCheckSection.h"
#include "RunSanctions.h"
#include "SpoiledDbf.h"
#include "SummarySection.h"
#include "TolvekWindow.h"
#include "XmlPackage.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/core/TfmUnCorr.h"
#include "tolvek/core/TolvekUtils.h"
#include "vorlask/core/tests/ForeignSanctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;
using tolvek::Currency;

namespace {

struct Role {
    const char* name;
    int who;
    bool acts; // the acts database is configured
};
const Role kHospital{"the hospital's own check", 1, false};
const Role kFund{"the fund", 2, true};
const Role kInsurer{"insurer 2778", 2778, true};

const QString kRepeat = QStringLiteral("Запись дублируется в ОМС (КС)");

QString who(bool inog)
{
    return inog ? QStringLiteral("иногороднему") : QStringLiteral("местному");
}

QString differenceLine(bool inog, const QString& amount)
{
    return QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по ") + who(inog)
        + QStringLiteral(" населению: ") + amount;
}

const QString kAgree = QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.");
const QString kDisagree = QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись.");

// The verdict a run's act must end with.
void expectVerdict(const QStringList& act, bool agree, const std::string& text)
{
    EXPECT_TRUE(act.contains(agree ? kAgree : kDisagree)) << text;
    EXPECT_FALSE(act.contains(agree ? kDisagree : kAgree)) << text;
}

QList<int> recordsOfCase(const QString& path, int id)
{
    QList<int> out;
    if (!QFileInfo::exists(path))
        return out;
    const dbf::DbfTable t = dbf::DbfTable::open(path);
    for (int r = 0; r < t.recordCount(); ++r)
        if (!t.isDeleted(r) && t.record(r).toInt(QStringLiteral("ID")) == id)
            out << r;
    return out;
}

// A generated report of both populations whose every claim is what the fund computes.
struct GeneratedFolder {
    QString path;
    reportgen::GeneratedReport report;
    reportgen::GeneratorOptions options;

    // The first case of one stay of at least three days of the population, no newborn.
    reportgen::GeneratedCase plainCase(bool inog, int skip = 0) const
    {
        for (const reportgen::GeneratedCase& c : report.cases)
            if (c.inog == inog && c.stages == 1 && c.bedDays >= 3
                && recordsOfCase(QDir(path).filePath(QStringLiteral("parents.dbf")), c.id).isEmpty() && skip-- == 0)
                return c;
        throw std::runtime_error("no plain case");
    }

    // The case once more as a case of its own: the same patient and stay (its dates moved by
    // `shift` days), its own ID and case-history number, the same claim on a line of the
    // register, and the invoice grown by it. `change` edits the patient's record.
    QString addCopy(const reportgen::GeneratedCase& c, int newId, int shift = 0,
                    const std::function<void(dbf::FieldValues&)>& change = {}, bool withStays = true) const
    {
        const QDir dir(path);
        const QString nomib = QString::number(c.nomib.toInt() + 900 + newId % 100);
        dbf::OpenOptions rw;
        rw.mode = dbf::OpenMode::ReadWrite;
        {
            const QString file = dir.filePath(QStringLiteral("stacion.dbf"));
            dbf::FieldValues s = recordValues(dbf::DbfTable::open(file), recordsOfCase(file, c.id).value(0));
            const auto date = [&](const char* name) {
                for (const auto& [field, value] : s)
                    if (field == QLatin1String(name))
                        return value.toDate().addDays(shift);
                return QDate();
            };
            setField(s, "ID", newId);
            setField(s, "NOMIB", nomib.toInt());
            setField(s, "IN_STAC", date("IN_STAC"));
            setField(s, "OUT_STAC", date("OUT_STAC"));
            setField(s, "DZ", date("DZ"));
            QString polis;
            for (const auto& [field, value] : s)
                if (field == QLatin1String("POLIS"))
                    polis = value.toString().trimmed();
            setField(s, "HASH", c.inog ? tolvek::MD5String(QString::number(newId) + reportgen::HospitalCode(options))
                                       : tolvek::MD5String(QString::number(newId) + reportgen::HospitalCode(options) + polis));
            if (change)
                change(s);
            dbf::DbfTable::open(file, rw).append(s);
        }
        if (withStays) {
            const QString file = dir.filePath(QStringLiteral("mtl.dbf"));
            QList<dbf::FieldValues> stays;
            {
                const dbf::DbfTable t = dbf::DbfTable::open(file);
                for (int r : recordsOfCase(file, c.id))
                    stays << recordValues(t, r);
            }
            dbf::DbfTable t = dbf::DbfTable::open(file, rw);
            for (dbf::FieldValues m : stays) {
                for (auto& [field, value] : m)
                    if (field == QLatin1String("START") || field == QLatin1String("END"))
                        value = value.toDate().addDays(shift);
                setField(m, "ID", newId);
                t.append(m);
            }
        }
        // Its line in the register, before the register's total, which grows by it.
        const QString reg = dir.filePath(c.inog ? QStringLiteral("sreestri1.xls") : QStringLiteral("sreestr1.xls"));
        auto book = xlsx::Workbook::open(reg);
        xlsx::Worksheet& sheet = book->activeSheet();
        QString fio;
        int total = 0;
        for (int r = 8; r <= sheet.lastRow(); ++r) {
            if (sheet.valueText(r, 2).trimmed() == c.nomib)
                fio = sheet.valueText(r, 3);
            if (sheet.valueText(r, 3).trimmed() == QStringLiteral("ИТОГО:")) {
                total = r;
                break;
            }
        }
        if (total == 0 || fio.isEmpty())
            throw std::runtime_error("the register has no line of the case or no total");
        sheet.insertRows(total);
        sheet.setText(total, 2, nomib);
        sheet.setText(total, 3, fio);
        sheet.setNumber(total, 14, c.claimed.toDouble());
        sheet.setNumber(total + 2, 14, (Currency::fromText(sheet.valueText(total + 2, 14)) + c.claimed).toDouble());
        book->saveAs(reg);
        const QString invoice = dir.filePath(c.inog ? QStringLiteral("sfakti1.xls") : QStringLiteral("sfakt1.xls"));
        auto inv = xlsx::Workbook::open(invoice);
        xlsx::Worksheet& is = inv->activeSheet();
        is.setNumber(17, 8, (Currency::fromText(is.valueText(17, 8)) + c.claimed).toDouble());
        is.setNumber(17, 3, is.valueText(17, 3).toInt() + c.bedDays);
        inv->saveAs(invoice);
        return nomib;
    }

    // The case's patient record changed as `change` says.
    void changePatient(const reportgen::GeneratedCase& c, const std::function<void(dbf::FieldValues&)>& change) const
    {
        const QString file = QDir(path).filePath(QStringLiteral("stacion.dbf"));
        const int recno = recordsOfCase(file, c.id).value(0);
        dbf::FieldValues s = recordValues(dbf::DbfTable::open(file), recno);
        change(s);
        dbf::OpenOptions rw;
        rw.mode = dbf::OpenMode::ReadWrite;
        dbf::DbfTable::open(file, rw).update(recno, s);
    }

    // The case's last stage record names `id` instead of the case.
    void moveLastStage(const reportgen::GeneratedCase& c, int id) const
    {
        const QString file = QDir(path).filePath(QStringLiteral("mtl.dbf"));
        const int recno = recordsOfCase(file, c.id).last();
        dbf::OpenOptions rw;
        rw.mode = dbf::OpenMode::ReadWrite;
        dbf::DbfTable::open(file, rw).update(recno, {{QStringLiteral("ID"), id}});
    }

    // The hospital claims `extra` more for the case: on its line of the register, in the
    // register's total and in the invoice.
    void claimMore(const reportgen::GeneratedCase& c, Currency extra) const
    {
        const QDir dir(path);
        const QString reg = dir.filePath(c.inog ? QStringLiteral("sreestri1.xls") : QStringLiteral("sreestr1.xls"));
        auto book = xlsx::Workbook::open(reg);
        xlsx::Worksheet& sheet = book->activeSheet();
        const auto add = [&](int row) {
            sheet.setNumber(row, 14, (Currency::fromText(sheet.valueText(row, 14)) + extra).toDouble());
        };
        for (int r = 8; r <= sheet.lastRow(); ++r) {
            if (sheet.valueText(r, 2).trimmed() == c.nomib)
                add(r);
            if (sheet.valueText(r, 3).trimmed() == QStringLiteral("ИТОГО:")) {
                add(r + 1);
                break;
            }
        }
        book->saveAs(reg);
        const QString invoice = dir.filePath(c.inog ? QStringLiteral("sfakti1.xls") : QStringLiteral("sfakt1.xls"));
        auto inv = xlsx::Workbook::open(invoice);
        xlsx::Worksheet& is = inv->activeSheet();
        is.setNumber(17, 8, (Currency::fromText(is.valueText(17, 8)) + extra).toDouble());
        inv->saveAs(invoice);
    }

    // The first case of the population with two stages.
    reportgen::GeneratedCase twoStageCase(bool inog) const
    {
        for (const reportgen::GeneratedCase& c : report.cases)
            if (c.inog == inog && c.stages == 2)
                return c;
        throw std::runtime_error("no case of two stages");
    }

    // What the hospital claims for a population in its invoice, as generated.
    Currency invoice(bool inog) const { return inog ? report.invoiceInog : report.invoiceLocal; }
};

class ActAgreesWithItselfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        dialogsGuard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        facts.host = QStringLiteral("ws-test");
        factsGuard_ = std::make_unique<os::ScopedHostFacts>(facts);
    }

    void TearDown() override
    {
        window.reset();
        UninstallTolvekServices();
        QLocale::setDefault(QLocale::system());
    }

    // A fresh pair of databases whose references price a stay of the sample standard (of the
    // dBase reports, or "20001" of the packages) at 15000.
    void freshDatabases(bool packages)
    {
        window.reset();
        UninstallTolvekServices();
        report_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        acts_ = zared::testing::TestDatabase::create(QStringLiteral("acts"));
        db::Connection& c = report_->connection();
        skipSeededNumbers(c);
        reportgen::GeneratorOptions o;
        if (packages)
            o.kodMes = 20001;
        reportgen::FillSampleReferences(c, o);
        c.execute(QStringLiteral("update or insert into profil_bed (bed_id, old_bed) values (55, 11) matching (bed_id)"));
    }

    // The dBase report of the run on fresh databases, in a folder of the name and the role.
    GeneratedFolder freshReport(const QString& name, const Role& role)
    {
        freshDatabases(false);
        return generate(name + QLatin1Char('-') + QString::number(role.who));
    }

    GeneratedFolder generate(const QString& name)
    {
        GeneratedFolder g;
        g.path = dir.file(name);
        g.options.cases = 20;
        g.options.claimed = reportgen::PriceAsTheFund(g.options);
        g.report = reportgen::GenerateReport(g.path, g.options);
        return g;
    }

    struct Stored {
        QString sumMek; // as text, "null" when none
        Currency cost;
    };
    struct Outcome {
        QStringList act;
        QStringList warnings;
        QStringList errors;
        QMap<QString, Stored> stored;         // by case-history number
        QMap<QString, QStringList> sanctions; // by case-history number: "code|kind|text|sum"
        QStringList strayed;                  // acts rows of the run whose case is not stored
        QStringList foreignChanged;
        int reportsAdded = 0;

        std::string text() const { return act.join('\n').toStdString(); }
    };

    // Takes the folder in through the intake button of a window opened in the role, with other
    // owners' rows in the acts database around the report and case numbers the run is going to
    // take.
    Outcome takeIn(const Role& role, const QString& folder, int cases)
    {
        window.reset();
        UninstallTolvekServices();
        QByteArray ini = "Who_Detail=" + QByteArray::number(role.who) + "\r\n";
        if (role.acts)
            ini += "AKTConStr=" + acts_->path().toUtf8() + "\r\n";
        ini += "[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\nRegionCode=34\r\n";
        window = OpenTolvekWindow(dir, dm, report_->path(), ini);
        EXPECT_GE(window->CurrentLpuId(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        tolvek::InstallIntakeDispatch();
        InstallOmsIntake();
        auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
        EXPECT_NE(service, nullptr);
        if (service) {
            service->ShowAct = [](const QString&, bool) {};
            service->Beep = [] {};
            if (progress.onPhase)
                service->Progress = &progress;
        }

        db::Connection& c = report_->connection();
        db::Connection& a = acts_->connection();
        const int repn = c.scalar(QStringLiteral("select gen_id(GEN_REPN, 0) from rdb$database")).toInt();
        const int idIll = c.scalar(QStringLiteral("select gen_id(GEN_ID_ILL, 0) from rdb$database")).toInt();
        QList<int> ids;
        for (int i = 1; i <= cases; ++i)
            ids << idIll + i;
        const QDate end(2018, 3, 31);
        std::optional<vorlask::testing::ForeignSanctions> foreign;
        if (role.acts)
            foreign.emplace(a, QList<vorlask::testing::OwnReport>{{repn + 1, end, ids}, {repn + 2, end, ids}},
                            QList<int>{repn + 3});
        const int sanksBefore = a.scalar(QStringLiteral("select coalesce(max(S_CODE), 0) from sank")).toInt();
        const int reportsBefore = c.scalar(QStringLiteral("select count(*) from reports")).toInt();

        // The hospital's registers are formed by the program's own version.
        for (const char* name : {"sreestr1.xls", "sreestri1.xls"}) {
            const QString reg = QDir(folder).filePath(QString::fromLatin1(name));
            if (!QFileInfo::exists(reg))
                continue;
            auto book = xlsx::Workbook::open(reg);
            xlsx::Worksheet& sheet = book->activeSheet();
            for (int r = 7; r <= sheet.lastRow(); ++r)
                if (sheet.valueText(r, 2).contains(QStringLiteral("Версия")))
                    sheet.setText(r, 2, tolvek::RunState().VersionLine);
            book->saveAs(reg);
        }

        script.clear();
        script.answer(dialogs::Answer::Ok); // the packages found are taken
        window->SetFolder(folder);
        window->bbTolvek->click();

        Outcome o;
        tolvek::TolvekRunState& st = tolvek::RunState();
        o.act = readActLines(st.ActFileName);
        o.warnings = script.texts(dialogs::DialogKind::Warning);
        o.errors = script.texts(dialogs::DialogKind::Error);
        o.reportsAdded = c.scalar(QStringLiteral("select count(*) from reports")).toInt() - reportsBefore;
        QHash<int, QString> nomibs;
        DatabaseSource db(c);
        for (const SqlRow& r : db.select(
                 QStringLiteral("select s.id_ill, s.nomib, coalesce(cast(s.sum_mek as varchar(20)), 'null') sum_mek, "
                                "(select cast(sum(m.ocncost) as varchar(20)) from mtl m where m.id_ill = s.id_ill) cost "
                                "from stacion s where s.repn > :repn"),
                 {{"repn", repn}})) {
            const QString nomib = r.value(QStringLiteral("NOMIB")).toString().trimmed();
            o.stored.insert(nomib, Stored{r.value(QStringLiteral("SUM_MEK")).toString(),
                                          CurrencyOf(r.value(QStringLiteral("COST")))});
            nomibs.insert(r.value(QStringLiteral("ID_ILL")).toInt(), nomib);
        }
        RunSanctions sanctions = ReadRunSanctions(a, sanksBefore, nomibs);
        o.sanctions = sanctions.byCase;
        o.strayed = sanctions.strayed;
        if (foreign)
            o.foreignChanged = foreign->changed();
        return o;
    }

    // Takes in the generated folder with `added` cases of the test's besides the generated ones;
    // the run shows no error.
    Outcome takeInGenerated(const Role& role, const GeneratedFolder& g, int added = 0)
    {
        Outcome o = takeIn(role, g.path, int(g.report.cases.size()) + added);
        EXPECT_TRUE(o.errors.isEmpty()) << o.errors.join('\n').toStdString();
        return o;
    }

    // Takes in, on fresh databases, a package of these patients from a folder of the name and
    // the role.
    Outcome takePackageIn(const struct PackageRun& run, const QString& name, const QList<Patient>& patients,
                          const PackageExtras& extras = {});

    // What the report database holds as computed for the population's generated cases.
    static Currency computed(const Outcome& o, const GeneratedFolder& g, bool inog)
    {
        Currency sum;
        for (const reportgen::GeneratedCase& c : g.report.cases)
            if (c.inog == inog)
                sum += o.stored.value(c.nomib).cost;
        return sum;
    }

    std::unique_ptr<zared::testing::TestDatabase> report_;
    std::unique_ptr<zared::testing::TestDatabase> acts_;
    zared::testing::TempDir dir;
    // The run's progress, recorded when something is to happen as a phase begins (onPhase).
    RecordingProgress progress;
    dialogs::ScriptedDialogs script;
    os::FixedHostFacts facts;
    tolvek::TDM dm;
    std::unique_ptr<tolvek::TfmTolvek> window;

private:
    std::unique_ptr<dialogs::ScopedDialogs> dialogsGuard_;
    std::unique_ptr<os::ScopedHostFacts> factsGuard_;
};

// What every run expects of its outcome: no acts row for a case that is not stored, and no
// other owner's row touched.
void expectNothingStrayed(const char* role, const QStringList& strayed, const QStringList& foreignChanged)
{
    EXPECT_TRUE(strayed.isEmpty()) << role << ": " << strayed.join('\n').toStdString();
    EXPECT_TRUE(foreignChanged.isEmpty()) << role << ": " << foreignChanged.join('\n').toStdString();
}

// The amount of the population's difference line as the act writes it; empty when it has none.
QString differenceOf(const QStringList& act, bool inog)
{
    const QString head = differenceLine(inog, QString());
    for (const QString& l : act)
        if (l.startsWith(head))
            return l.mid(head.size());
    return QString();
}

// The "ИТОГО" of the population's comparison of the registers; empty when the act has none.
QString comparisonTotal(const QStringList& act, bool inog)
{
    const QString head = QLatin1Char('|') + ActWriter::cell(QStringLiteral("ИТОГО"), 73) + QLatin1Char('|');
    qsizetype i = act.indexOf(differenceLine(inog, differenceOf(act, inog)));
    for (++i; i > 0 && i < act.size() && !act.at(i).startsWith(QStringLiteral("Обнаружена разница")); ++i)
        if (act.at(i).startsWith(head))
            return act.at(i).mid(head.size()).chopped(1).trimmed();
    return QString();
}

// Whether the act holds the line, after its section heading `from` when given.
bool hasLine(const QStringList& act, const QString& line, const QString& from = {})
{
    return act.indexOf(line, from.isEmpty() ? 0 : std::max<qsizetype>(0, act.indexOf(from))) >= 0;
}

// An insurer's intake of a package of local patients, the fund's of patients of elsewhere.
struct PackageRun {
    Role role;
    QString zipName;
    bool inog;
};
const PackageRun kPackageRuns[] = {{kInsurer, QStringLiteral("HM340001S34001_18031.ZIP"), false},
                                   {kFund, QStringLiteral("HM340001T34_18031.ZIP"), true}};

ActAgreesWithItselfTest::Outcome ActAgreesWithItselfTest::takePackageIn(const PackageRun& run, const QString& name,
                                                                        const QList<Patient>& patients,
                                                                        const PackageExtras& extras)
{
    freshDatabases(true);
    const QString folder = dir.file(name + QLatin1Char('-') + QString::number(run.role.who));
    QDir().mkpath(folder);
    writePackage(folder, run.zipName, patients, extras);
    Outcome o = takeIn(run.role, folder, int(patients.size()));
    EXPECT_TRUE(o.errors.isEmpty()) << o.errors.join('\n').toStdString();
    return o;
}

// A package patient claiming 15000 for a stay of the sample standard, March 1 to 10.
Patient packagePatient(const char* id, const char* family, const char* nhistory, bool inog)
{
    Patient p{QString::fromLatin1(id), QString::fromUtf8(family), QString::fromLatin1(nhistory)};
    p.code = QStringLiteral("20001");
    p.sumv = QStringLiteral("15000.00");
    if (inog)
        p.smoOk = QStringLiteral("45000");
    return p;
}

} // namespace

// The same stay twice, priced as claimed, a case of one stage or of two. At the hospital's own
// check both records are told as repeats of each other; at the fund the first is sanctioned (МЭК
// 71, kept, its sum recorded and left unpriced) and the second, whose partner now carries a
// sanction, is clean; an insurer's and the fund's package intake sanction the first at its claim
// and price it. Each stage of a case finds the repeat, and the case is told and sanctioned once
// (regression: a row and an acts row for each stage). Every act counts the listed claims once
// and shows no difference; it ends with "сошлись" where every claim was computed, "не сошлись" at
// the fund, which computed nothing for the sanctioned stay it keeps.
TEST_F(ActAgreesWithItselfTest, AKeptRepeatPricedAsClaimedLeavesNoDifference)
{
    for (const int stages : {1, 2}) {
        SCOPED_TRACE(stages == 1 ? "one stage" : "two stages");
        const QString suffix = QString::number(stages);
        // dBase reports, both populations.
        for (const Role& role : {kHospital, kFund}) {
            SCOPED_TRACE(role.name);
            const GeneratedFolder g = freshReport(QStringLiteral("repeat") + suffix, role);
            QHash<bool, std::pair<reportgen::GeneratedCase, QString>> repeats;
            int newId = 900;
            for (const bool inog : {false, true}) {
                const reportgen::GeneratedCase a = stages == 1 ? g.plainCase(inog) : g.twoStageCase(inog);
                repeats.insert(inog, {a, g.addCopy(a, ++newId)});
            }
            const Outcome o = takeInGenerated(role, g, 2);
            const std::string text = o.text();
            for (const bool inog : {false, true}) {
                SCOPED_TRACE(inog ? "out-of-territory" : "local");
                const auto& [a, copy] = repeats.value(inog);
                const FirstSection s = firstSection(o.act, inog);
                ASSERT_TRUE(s.found) << text;
                const QString claim = checkact::ShortNumber(a.claimed);
                // Both kept; at the hospital both are told, at the fund the first.
                ASSERT_TRUE(o.stored.contains(a.nomib) && o.stored.contains(copy)) << text;
                EXPECT_EQ(s.texts.value(a.nomib), QStringList{kRepeat}) << text;
                EXPECT_EQ(s.sums.value(a.nomib), QStringList{claim});
                if (role.who == 1) {
                    EXPECT_EQ(s.texts.value(copy), QStringList{kRepeat}) << text;
                    EXPECT_EQ(s.total, checkact::ShortNumber(a.claimed + a.claimed));
                    EXPECT_EQ(o.stored.value(a.nomib).sumMek, QStringLiteral("null"));
                    EXPECT_EQ(o.sanctions.value(a.nomib), QStringList{}) << "the hospital's own check sends no sanction";
                    // Both priced: their computed sum stays out of the difference, their claims in it.
                    const QString priced = QStringLiteral("Расчитанная сумма принятых случаев, учтенных в сумме по ошибкам "
                                                          "(в разницу не входит): ")
                        + checkact::ShortNumber(o.stored.value(a.nomib).cost + o.stored.value(copy).cost);
                    const qsizetype difference = o.act.indexOf(differenceLine(inog, QStringLiteral("0")));
                    ASSERT_GE(difference, 1) << text;
                    EXPECT_EQ(o.act.at(difference - 1), priced) << text;
                } else {
                    EXPECT_FALSE(s.texts.contains(copy)) << text;
                    EXPECT_EQ(s.total, claim);
                    // The sanction's sum is the case's claim as the dBase report states it: none.
                    EXPECT_EQ(o.stored.value(a.nomib).sumMek, QStringLiteral("0.00"));
                    EXPECT_EQ(o.stored.value(a.nomib).cost, Currency{}) << "a sanctioned case is not priced";
                    EXPECT_EQ(o.sanctions.value(a.nomib),
                              QStringList{QStringLiteral("71|1|") + kRepeat + QStringLiteral("|0.00")});
                }
                EXPECT_EQ(o.stored.value(copy).sumMek, QStringLiteral("null"));
                EXPECT_EQ(o.stored.value(copy).cost, a.claimed) << "the repeat is priced as claimed";
                EXPECT_EQ(o.sanctions.value(copy), QStringList{});
                EXPECT_EQ(s.rowsTotal, Currency::fromText(s.total)) << "the total is the sum of its rows";
                EXPECT_TRUE(o.act.contains(differenceLine(inog, QStringLiteral("0")))) << text;
            }
            expectVerdict(o.act, role.who == 1, text);
            // The run leaves no empty working folder in the report folder.
            EXPECT_FALSE(QFileInfo::exists(QDir(g.path).filePath(QStringLiteral("temp"))));
            expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
        }

        // Packages: the insurer's of local patients, the fund's of patients of elsewhere.
        for (const PackageRun& run : kPackageRuns) {
            SCOPED_TRACE(run.role.name);
            const bool inog = run.inog;
            const Role& role = run.role;
            const auto repeated = [&](const char* id, const char* nhistory) {
                Patient p = packagePatient(id, "Сидоров", nhistory, inog);
                // A case of two stages is priced at what a case of one is: each stage claims half.
                if (stages == 2) {
                    p.transfer = QStringLiteral("2018-03-05");
                    p.sumv = QStringLiteral("7500.00");
                }
                return p;
            };
            const Outcome o = takePackageIn(run, QStringLiteral("package-repeat") + suffix,
                                            {repeated("801", "9801"), repeated("802", "9802"),
                                             packagePatient("803", "Орлов", "9803", inog)});
            const Currency claimed = Currency::fromRoubles(15000);
            const std::string text = o.text();
            const FirstSection s = firstSection(o.act, inog);
            ASSERT_TRUE(s.found) << text;
            EXPECT_EQ(s.texts.value(QStringLiteral("9801")), QStringList{kRepeat}) << text;
            EXPECT_FALSE(s.texts.contains(QStringLiteral("9802"))) << text;
            EXPECT_EQ(s.total, checkact::ShortNumber(claimed));
            EXPECT_EQ(o.stored.size(), 3) << text;
            // The sanction's sum is the package's claim, and the case is priced all the same: its
            // computed sum stays out of the difference, which is nil.
            EXPECT_EQ(o.stored.value(QStringLiteral("9801")).sumMek, FixedMoney(claimed));
            EXPECT_EQ(o.stored.value(QStringLiteral("9801")).cost, claimed);
            EXPECT_EQ(o.sanctions.value(QStringLiteral("9801")),
                      QStringList{QStringLiteral("71|1|") + kRepeat + QLatin1Char('|') + FixedMoney(claimed)});
            EXPECT_EQ(o.sanctions.value(QStringLiteral("9802")), QStringList{});
            EXPECT_TRUE(o.act.contains(QStringLiteral("Расчитанная сумма принятых случаев, учтенных в сумме по ошибкам (в "
                                                      "разницу не входит): ")
                                       + checkact::ShortNumber(claimed)))
                << text;
            EXPECT_TRUE(o.act.contains(differenceLine(inog, QStringLiteral("0")))) << text;
            expectVerdict(o.act, true, text);
            expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
        }
    }
}

// A stay whose repeat the checks then refuse is stored alone: the sanction it took for repeating
// that stay is taken back (no acts row, no МЭК sum, priced as claimed), and the act says why
// under the first section. Regression: it kept МЭК 71 for a copy that was never stored. The
// refused partner's claim is counted, and the acts show no difference line; the claims are not
// what was computed, so the sums do not agree.
TEST_F(ActAgreesWithItselfTest, ARepeatOfARefusedStayLosesItsSanctionAndTheActSaysWhy)
{
    const auto withdrawn = [](const QString& nomib, const QString& partner) {
        return std::pair{QStringLiteral("Санкция МЭК 71 по ист.бол. ") + nomib + QStringLiteral(" ("),
                         QStringLiteral(") снята: дублируемая запись ист.бол. ") + partner + QStringLiteral(" не принята.")};
    };
    const auto said = [](const FirstSection& s, const std::pair<QString, QString>& line) {
        for (const QString& l : s.after)
            if (l.startsWith(line.first) && l.endsWith(line.second))
                return true;
        return false;
    };
    // dBase reports: the copy's identity document is faulty, which refuses it.
    for (const Role& role : {kHospital, kFund}) {
        SCOPED_TRACE(role.name);
        const GeneratedFolder g = freshReport(QStringLiteral("refused"), role);
        QHash<bool, std::pair<reportgen::GeneratedCase, QString>> repeats;
        int newId = 900;
        for (const bool inog : {false, true}) {
            const reportgen::GeneratedCase a = g.plainCase(inog);
            repeats.insert(inog, {a, g.addCopy(a, ++newId, 0, [](dbf::FieldValues& s) {
                                      setField(s, "DOKUMENT", 1);
                                      setField(s, "D_SERIA", QStringLiteral("XX"));
                                  })});
        }
        const Outcome o = takeInGenerated(role, g, 2);
        const std::string text = o.text();
        for (const bool inog : {false, true}) {
            SCOPED_TRACE(inog ? "out-of-territory" : "local");
            const auto& [a, copy] = repeats.value(inog);
            const FirstSection s = firstSection(o.act, inog);
            ASSERT_TRUE(s.found) << text;
            EXPECT_EQ(s.texts.value(a.nomib), QStringList{kRepeat}) << text;
            ASSERT_EQ(s.texts.value(copy).size(), 1) << text;
            EXPECT_TRUE(s.texts.value(copy).first().contains(QStringLiteral("Нарушение заполнения док.уд.лич."))) << text;
            EXPECT_TRUE(said(s, withdrawn(a.nomib, copy))) << text;
            EXPECT_EQ(s.total, checkact::ShortNumber(a.claimed + a.claimed));
            EXPECT_EQ(s.rowsTotal, Currency::fromText(s.total));
            ASSERT_TRUE(o.stored.contains(a.nomib)) << text;
            EXPECT_FALSE(o.stored.contains(copy)) << text;
            EXPECT_EQ(o.stored.value(a.nomib).sumMek, QStringLiteral("null"));
            EXPECT_EQ(o.stored.value(a.nomib).cost, a.claimed) << "no longer sanctioned, the stay is priced";
            EXPECT_EQ(o.sanctions.value(a.nomib), QStringList{});
            EXPECT_TRUE(o.act.contains(differenceLine(inog, QStringLiteral("0")))) << text;
        }
        expectVerdict(o.act, false, text);
        expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
    }

    // Packages: the copy's standard is in no book, which refuses it.
    for (const PackageRun& run : kPackageRuns) {
        SCOPED_TRACE(run.role.name);
        const bool inog = run.inog;
        const Role& role = run.role;
        const QString name = QStringLiteral("package-refused");
        Patient refused = packagePatient("812", "Сидоров", "9812", inog);
        refused.code = QStringLiteral("9001");
        const Outcome o = takePackageIn(
            run, name,
            {packagePatient("811", "Сидоров", "9811", inog), refused, packagePatient("813", "Орлов", "9813", inog)});
        const std::string text = o.text();
        const FirstSection s = firstSection(o.act, inog);
        ASSERT_TRUE(s.found) << text;
        EXPECT_EQ(s.texts.value(QStringLiteral("9811")), QStringList{kRepeat}) << text;
        EXPECT_TRUE(s.texts.contains(QStringLiteral("9812"))) << text;
        EXPECT_TRUE(said(s, withdrawn(QStringLiteral("9811"), QStringLiteral("9812")))) << text;
        EXPECT_EQ(s.total, QStringLiteral("30000"));
        EXPECT_EQ(o.stored.keys(), (QStringList{QStringLiteral("9811"), QStringLiteral("9813")})) << text;
        EXPECT_EQ(o.stored.value(QStringLiteral("9811")).sumMek, QStringLiteral("null"));
        EXPECT_EQ(o.stored.value(QStringLiteral("9811")).cost, Currency::fromRoubles(15000));
        EXPECT_TRUE(o.sanctions.isEmpty()) << o.sanctions.keys().join(',').toStdString();
        EXPECT_TRUE(o.act.contains(differenceLine(inog, QStringLiteral("0")))) << text;
        expectVerdict(o.act, false, text);
        expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
    }
}

// Three stays of one person: A and B the same stay, C overlapping it. A, sanctioned as B's
// repeat, is still checked against C, and all three are refused for overlapping, each naming
// the stays it overlaps: none is stored, none leaves an acts row, each claim is counted.
// Regression: A was kept with МЭК 71 for a copy that was refused, never checked against C.
TEST_F(ActAgreesWithItselfTest, ThreeStaysOfOnePersonAreEachCheckedForOverlap)
{
    const auto overlap = [](const QString& nomib) {
        return QStringLiteral("Пересечение сроков с №") + nomib + QStringLiteral(" ОМС (КС);");
    };
    // dBase reports: C begins and ends a day before A and B.
    for (const Role& role : {kHospital, kFund}) {
        SCOPED_TRACE(role.name);
        const GeneratedFolder g = freshReport(QStringLiteral("three"), role);
        struct Three {
            reportgen::GeneratedCase a;
            QString b, c;
        };
        QHash<bool, Three> three;
        int newId = 900;
        for (const bool inog : {false, true}) {
            const reportgen::GeneratedCase a = g.plainCase(inog);
            const QString b = g.addCopy(a, ++newId);
            three.insert(inog, Three{a, b, g.addCopy(a, ++newId, -1)});
        }
        const Outcome o = takeInGenerated(role, g, 4);
        const std::string text = o.text();
        for (const bool inog : {false, true}) {
            SCOPED_TRACE(inog ? "out-of-territory" : "local");
            const Three& t = three.value(inog);
            const FirstSection s = firstSection(o.act, inog);
            ASSERT_TRUE(s.found) << text;
            EXPECT_EQ(s.texts.value(t.a.nomib), QStringList{kRepeat + overlap(t.c)}) << text;
            EXPECT_EQ(s.texts.value(t.b), QStringList{overlap(t.c)}) << text;
            EXPECT_EQ(s.texts.value(t.c), QStringList{overlap(t.a.nomib) + overlap(t.b)}) << text;
            for (const QString& nomib : {t.a.nomib, t.b, t.c}) {
                EXPECT_FALSE(o.stored.contains(nomib)) << nomib.toStdString();
                EXPECT_EQ(s.sums.value(nomib), QStringList{checkact::ShortNumber(t.a.claimed)});
            }
            EXPECT_EQ(s.total, checkact::ShortNumber(t.a.claimed + t.a.claimed + t.a.claimed));
            EXPECT_TRUE(o.act.contains(differenceLine(inog, QStringLiteral("0")))) << text;
        }
        expectVerdict(o.act, false, text);
        EXPECT_TRUE(o.sanctions.isEmpty());
        expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
    }

    // Packages: A and B from the 1st to the 10th, C from the 5th to the 15th.
    for (const PackageRun& run : kPackageRuns) {
        SCOPED_TRACE(run.role.name);
        const bool inog = run.inog;
        const Role& role = run.role;
        const QString name = QStringLiteral("package-three");
        Patient c = packagePatient("823", "Сидоров", "9823", inog);
        c.date1 = QStringLiteral("2018-03-05");
        c.date2 = QStringLiteral("2018-03-15");
        const Outcome o = takePackageIn(run, name,
                                        {packagePatient("821", "Сидоров", "9821", inog),
                                         packagePatient("822", "Сидоров", "9822", inog), c,
                                         packagePatient("824", "Орлов", "9824", inog)});
        const std::string text = o.text();
        const FirstSection s = firstSection(o.act, inog);
        ASSERT_TRUE(s.found) << text;
        EXPECT_EQ(s.texts.value(QStringLiteral("9821")), QStringList{kRepeat + overlap(QStringLiteral("9823"))}) << text;
        EXPECT_EQ(s.texts.value(QStringLiteral("9822")), QStringList{overlap(QStringLiteral("9823"))}) << text;
        EXPECT_EQ(s.texts.value(QStringLiteral("9823")),
                  QStringList{overlap(QStringLiteral("9821")) + overlap(QStringLiteral("9822"))})
            << text;
        EXPECT_EQ(s.total, QStringLiteral("45000"));
        EXPECT_EQ(o.stored.keys(), QStringList{QStringLiteral("9824")}) << text;
        EXPECT_TRUE(o.sanctions.isEmpty());
        EXPECT_TRUE(o.act.contains(differenceLine(inog, QStringLiteral("0")))) << text;
        expectVerdict(o.act, false, text);
        expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
    }
}

// Two overlapping stays of one person, both refused: each stands in the first section with its
// claim and the difference line is nil, but the hospital claims what was not computed, and the
// act says so. Regression: "Разница в суммах: 30000.00 р." and then "Суммы ... сошлись".
TEST_F(ActAgreesWithItselfTest, OverlappingStaysBothRefusedLeaveTheSumsApart)
{
    const auto overlap = [](const QString& nomib) {
        return QStringList{QStringLiteral("Пересечение сроков с №") + nomib + QStringLiteral(" ОМС (КС);")};
    };
    const auto baseDifference = [](Currency amount) {
        return QStringLiteral("       Разница в суммах: ") + SummaryMoney(amount);
    };
    // dBase reports: the copy begins and ends a day before the stay.
    for (const Role& role : {kHospital, kFund}) {
        SCOPED_TRACE(role.name);
        const GeneratedFolder g = freshReport(QStringLiteral("overlap"), role);
        QHash<bool, std::pair<reportgen::GeneratedCase, QString>> pairs;
        int newId = 900;
        for (const bool inog : {false, true}) {
            const reportgen::GeneratedCase a = g.plainCase(inog);
            pairs.insert(inog, {a, g.addCopy(a, ++newId, -1)});
        }
        const Outcome o = takeInGenerated(role, g, 2);
        const std::string text = o.text();
        for (const bool inog : {false, true}) {
            SCOPED_TRACE(inog ? "out-of-territory" : "local");
            const auto& [a, copy] = pairs.value(inog);
            const FirstSection s = firstSection(o.act, inog);
            ASSERT_TRUE(s.found) << text;
            EXPECT_EQ(s.texts.value(a.nomib), overlap(copy)) << text;
            EXPECT_EQ(s.texts.value(copy), overlap(a.nomib)) << text;
            EXPECT_FALSE(o.stored.contains(a.nomib) || o.stored.contains(copy)) << text;
            EXPECT_EQ(s.total, checkact::ShortNumber(a.claimed + a.claimed));
            EXPECT_EQ(differenceOf(o.act, inog), QStringLiteral("0")) << text;
            // What the database holds as computed is the claim without the two refused stays.
            const Currency claimed = g.invoice(inog) + a.claimed;
            EXPECT_EQ(claimed - computed(o, g, inog), a.claimed + a.claimed);
            EXPECT_TRUE(o.act.contains(baseDifference(a.claimed + a.claimed))) << text;
        }
        expectVerdict(o.act, false, text);
        expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
    }

    // Packages: the 1st to the 10th and the 5th to the 15th of March, and a stay of another person.
    for (const PackageRun& run : kPackageRuns) {
        SCOPED_TRACE(run.role.name);
        const bool inog = run.inog;
        Patient later = packagePatient("852", "Сидоров", "9852", inog);
        later.date1 = QStringLiteral("2018-03-05");
        later.date2 = QStringLiteral("2018-03-15");
        const Outcome o = takePackageIn(run, QStringLiteral("package-overlap"),
                                        {packagePatient("851", "Сидоров", "9851", inog), later,
                                         packagePatient("853", "Орлов", "9853", inog)});
        const std::string text = o.text();
        const FirstSection s = firstSection(o.act, inog);
        ASSERT_TRUE(s.found) << text;
        EXPECT_EQ(s.texts.value(QStringLiteral("9851")), overlap(QStringLiteral("9852"))) << text;
        EXPECT_EQ(s.texts.value(QStringLiteral("9852")), overlap(QStringLiteral("9851"))) << text;
        EXPECT_EQ(s.total, QStringLiteral("30000"));
        EXPECT_EQ(o.stored.keys(), QStringList{QStringLiteral("9853")}) << text;
        EXPECT_EQ(o.stored.value(QStringLiteral("9853")).cost, Currency::fromRoubles(15000));
        EXPECT_EQ(differenceOf(o.act, inog), QStringLiteral("0")) << text;
        EXPECT_TRUE(o.act.contains(baseDifference(Currency::fromRoubles(30000)))) << text;
        expectVerdict(o.act, false, text);
        expectNothingStrayed(run.role.name, o.strayed, o.foreignChanged);
    }
}

// A case the register lists on two lines and their total, stored with one stage (its second
// stage names an ID no patient has) and refused: the first section shows the whole claim, which
// the comparison of the registers leaves out as counted; the comparison's "ИТОГО" is the
// difference, here another patient's claim above what was computed. Regression: the first
// section showed the first line only, and the comparison's "ИТОГО" left the second unexplained.
TEST_F(ActAgreesWithItselfTest, ARefusedCaseOfTwoRegisterLinesStandsWithItsWholeClaim)
{
    for (const Role& role : {kHospital, kFund}) {
        SCOPED_TRACE(role.name);
        const GeneratedFolder g = freshReport(QStringLiteral("twolines"), role);
        const Currency extra = Currency::fromRoubles(100);
        QHash<bool, std::pair<reportgen::GeneratedCase, reportgen::GeneratedCase>> cases;
        for (const bool inog : {false, true}) {
            const reportgen::GeneratedCase twoLines = g.twoStageCase(inog);
            const reportgen::GeneratedCase more = g.plainCase(inog);
            g.moveLastStage(twoLines, inog ? 992 : 991);
            g.changePatient(twoLines, [](dbf::FieldValues& s) {
                setField(s, "DOKUMENT", 1);
                setField(s, "D_SERIA", QStringLiteral("XX"));
            });
            g.claimMore(more, extra);
            cases.insert(inog, {twoLines, more});
        }
        const Outcome o = takeInGenerated(role, g);
        const std::string text = o.text();
        for (const bool inog : {false, true}) {
            SCOPED_TRACE(inog ? "out-of-territory" : "local");
            const auto& [twoLines, more] = cases.value(inog);
            const FirstSection s = firstSection(o.act, inog);
            ASSERT_TRUE(s.found) << text;
            EXPECT_FALSE(o.stored.contains(twoLines.nomib)) << text;
            EXPECT_EQ(s.sums.value(twoLines.nomib).value(0), checkact::ShortNumber(twoLines.claimed)) << text;
            // Every rouble of the claim on a line: the difference is the claim less what the
            // database holds as computed and what the first section lists, and the comparison's
            // total explains it.
            const Currency difference = g.invoice(inog) + extra - computed(o, g, inog) - Currency::fromText(s.total);
            EXPECT_EQ(difference, extra) << text;
            EXPECT_EQ(differenceOf(o.act, inog), checkact::ShortNumber(difference)) << text;
            EXPECT_EQ(comparisonTotal(o.act, inog), checkact::ShortNumber(difference)) << text;
        }
        expectVerdict(o.act, false, text);
        expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
    }
}

// A case kept with a permissible finding is listed in the first section and again in the second,
// each with its claim; "Всего по некорректным данным" counts it once, and the act agrees.
// Regression: it counted the case twice.
TEST_F(ActAgreesWithItselfTest, AKeptCaseWithAPermissibleFindingCountsOnceInTheTotal)
{
    const QString finding = QStringLiteral("В имени бол.есть недоп.символы(,).");
    const auto listedIn = [](const QStringList& act, const QString& heading, const QString& nomib) {
        const qsizetype at = act.indexOf(heading);
        return at >= 0 && act.size() > at + 4 && act.at(at + 4).mid(1, 15).trimmed() == nomib;
    };
    const auto expectOnce = [&](const Outcome& o, bool inog, const QString& nomib, Currency claim) {
        const std::string text = o.text();
        const QString w = who(inog);
        EXPECT_TRUE(listedIn(o.act, QStringLiteral("Обнаружены ошибки по ") + w
                                 + QStringLiteral(" населению, на которые были наложены санкции МЭК:"), nomib))
            << text;
        EXPECT_TRUE(listedIn(o.act, QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных "
                                                   "больных по ") + w + QStringLiteral(" населению:"), nomib))
            << text;
        EXPECT_EQ(firstSection(o.act, inog).texts.value(nomib), QStringList{finding}) << text;
        // The second section totals 0: its cases are taken in as claimed, and the sections'
        // totals add up to "Всего". The local one shows no claim; the out-of-territory one shows
        // what the register claims. Regression: its "ИТОГО СУММА" counted the claim again.
        const QString second = QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных "
                                              "больных по ") + w + QStringLiteral(" населению:");
        EXPECT_EQ(o.act.value(o.act.indexOf(second) + 4).mid(38, 10).trimmed(),
                  inog ? checkact::ShortNumber(claim) : QString())
            << text;
        EXPECT_TRUE(hasLine(o.act, QStringLiteral("|                        ИТОГО СУММА |         0|"), second)) << text;
        EXPECT_TRUE(o.act.contains(QStringLiteral("Всего по некорректным данным по ") + w + QStringLiteral(" населению: ")
                                   + checkact::ShortNumber(claim)))
            << text;
        EXPECT_EQ(o.stored.value(nomib).cost, claim) << "kept and priced as claimed";
        EXPECT_EQ(differenceOf(o.act, inog), QStringLiteral("0")) << text;
    };
    for (const Role& role : {kHospital, kFund}) {
        SCOPED_TRACE(role.name);
        const GeneratedFolder g = freshReport(QStringLiteral("permissible"), role);
        QHash<bool, reportgen::GeneratedCase> warned;
        for (const bool inog : {false, true}) {
            warned.insert(inog, g.plainCase(inog));
            g.changePatient(warned.value(inog), [](dbf::FieldValues& s) { setField(s, "NAME", QStringLiteral("Анна,")); });
        }
        const Outcome o = takeInGenerated(role, g);
        for (const bool inog : {false, true}) {
            SCOPED_TRACE(inog ? "out-of-territory" : "local");
            expectOnce(o, inog, warned.value(inog).nomib, warned.value(inog).claimed);
            EXPECT_EQ(g.invoice(inog), computed(o, g, inog));
        }
        expectVerdict(o.act, true, o.text());
        expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
    }
    for (const PackageRun& run : kPackageRuns) {
        SCOPED_TRACE(run.role.name);
        Patient warned = packagePatient("861", "Сидоров", "9861", run.inog);
        warned.name = QStringLiteral("Анна,");
        const Outcome o = takePackageIn(run, QStringLiteral("package-permissible"),
                                        {warned, packagePatient("862", "Орлов", "9862", run.inog)});
        expectOnce(o, run.inog, QStringLiteral("9861"), Currency::fromRoubles(15000));
        expectVerdict(o.act, true, o.text());
        expectNothingStrayed(run.role.name, o.strayed, o.foreignChanged);
    }
}

// A patient record of the report's tables with no stay, and a stay of no patient, are named in
// the act with their file and record, nothing of them is stored, and the patient's claim is
// the comparison's row against nothing: the difference is that claim, the table's total too.
// In a package, a person no case names is told under the first section. Regression: such a
// patient was left out without a line, under a difference that "ИТОГО 0" did not explain.
TEST_F(ActAgreesWithItselfTest, ARecordOfNoStayIsNamedAndItsClaimExplained)
{
    for (const Role& role : {kHospital, kFund}) {
        SCOPED_TRACE(role.name);
        const GeneratedFolder g = freshReport(QStringLiteral("nostay"), role);
        QHash<bool, std::pair<reportgen::GeneratedCase, QString>> dropped;
        int newId = 900;
        for (const bool inog : {false, true}) {
            const reportgen::GeneratedCase a = g.plainCase(inog);
            dropped.insert(inog, {a, g.addCopy(a, ++newId, 0, {}, false)});
        }
        // A stay whose patient is not in stacion.dbf.
        const QString mtl = QDir(g.path).filePath(QStringLiteral("mtl.dbf"));
        int orphanRecord = 0;
        {
            dbf::OpenOptions rw;
            rw.mode = dbf::OpenMode::ReadWrite;
            dbf::FieldValues stay = recordValues(dbf::DbfTable::open(mtl), 0);
            setField(stay, "ID", 999);
            orphanRecord = dbf::DbfTable::open(mtl, rw).append(stay) + 1;
        }
        const Outcome o = takeInGenerated(role, g);
        const std::string text = o.text();
        const qsizetype named = o.act.indexOf(
            QStringLiteral("Обнаружены записи, не относящиеся ни к одному этапу лечения; они не приняты:"));
        ASSERT_GE(named, 0) << text;
        const QStringList lines = o.act.mid(named + 1, 3);
        EXPECT_TRUE(lines.contains(QStringLiteral("mtl.dbf, запись %1, ID 999: в stacion.dbf нет больного с этим ID.")
                                       .arg(orphanRecord)))
            << text;
        for (const bool inog : {false, true}) {
            SCOPED_TRACE(inog ? "out-of-territory" : "local");
            const auto& [a, nomib] = dropped.value(inog);
            const QString record = QStringLiteral("stacion.dbf, запись %1, ID %2, ист.бол. %3 ")
                                       .arg(g.report.cases.size() + (inog ? 2 : 1))
                                       .arg(inog ? 902 : 901)
                                       .arg(nomib);
            EXPECT_EQ(lines.filter(record).size(), 1) << record.toStdString() << "\n" << text;
            EXPECT_TRUE(lines.filter(record).value(0).endsWith(
                QStringLiteral(": в mtl.dbf нет ни одного этапа лечения с этим ID.")));
            EXPECT_FALSE(o.stored.contains(nomib));
            // The difference is the claim of the patient left out, and the comparison says so.
            const QString claim = checkact::ShortNumber(a.claimed);
            const qsizetype difference = o.act.indexOf(differenceLine(inog, claim));
            ASSERT_GE(difference, 0) << text;
            const QStringList table = o.act.mid(difference, 12).filter(QRegularExpression(QStringLiteral("^\\|")));
            ASSERT_EQ(table.size(), 3) << text; // the heading, the patient, the total
            EXPECT_TRUE(table.at(1).startsWith(QLatin1Char('|') + ActWriter::cell(nomib, 10) + QLatin1Char('|'))) << text;
            EXPECT_TRUE(table.at(1).endsWith(QLatin1Char('|') + ActWriter::cell(claim, 15) + QLatin1Char('|')
                                             + ActWriter::cell(QStringLiteral("0"), 15) + QLatin1Char('|')
                                             + ActWriter::cell(claim, 16) + QLatin1Char('|')))
                << text;
            EXPECT_TRUE(table.at(2).endsWith(QLatin1Char('|') + ActWriter::cell(claim, 16) + QLatin1Char('|'))) << text;
        }
        EXPECT_TRUE(o.act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись."))) << text;
        EXPECT_EQ(tolvek::ActViewerTitle(o.act), QStringLiteral("Обнаружены некорректные записи"));
        expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
    }

    for (const PackageRun& run : kPackageRuns) {
        SCOPED_TRACE(run.role.name);
        const bool inog = run.inog;
        const Role& role = run.role;
        const QString name = QStringLiteral("package-nostay");
        Patient caseless = packagePatient("832", "Петров", "", inog);
        caseless.caseless = true;
        const Outcome o = takePackageIn(run, name, {packagePatient("831", "Сидоров", "9831", inog), caseless});
        const std::string text = o.text();
        EXPECT_TRUE(o.errors.isEmpty()) << o.errors.join('\n').toStdString();
        const QString stem = run.zipName.left(run.zipName.size() - 4);
        const QString told = QStringLiteral("Запись ID_PAC 832 файла L") + stem.mid(1)
            + QStringLiteral(".xml не относится ни к одному случаю реестра ") + stem;
        const QString row = QLatin1Char('|') + ActWriter::cell(QString(), 15) + QLatin1Char('|')
            + ActWriter::cell(QStringLiteral("Петров"), 20) + QLatin1Char('|') + QString(10, QLatin1Char(' '))
            + QLatin1Char('|') + ActWriter::cell(told, 65) + QLatin1Char('|');
        EXPECT_TRUE(hasLine(o.act, row)) << text;
        EXPECT_EQ(o.stored.keys(), QStringList{QStringLiteral("9831")}) << text;
        EXPECT_TRUE(o.act.contains(differenceLine(inog, QStringLiteral("0")))) << text;
        expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
    }
}

// A package that holds a register of another name besides its own is refused before anything is
// stored, naming each register it holds. Regression: the second register was never unpacked and
// its cases were lost without a word.
TEST_F(ActAgreesWithItselfTest, APackageOfTwoRegistersIsRefusedNamingEach)
{
    for (const PackageRun& run : kPackageRuns) {
        SCOPED_TRACE(run.role.name);
        const bool inog = run.inog;
        const Role& role = run.role;
        const QString name = QStringLiteral("package-two");
        const QString stem = run.zipName.left(run.zipName.size() - 4);
        const QString second = stem.left(stem.size() - 1) + QStringLiteral("2.XML");
        PackageExtras extras;
        extras.entries.append({second, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZL_LIST/>")});
        const Outcome o = takePackageIn(run, name, {packagePatient("841", "Сидоров", "9841", inog)}, extras);
        ASSERT_EQ(o.warnings.size(), 1) << o.warnings.join('\n').toStdString() << o.text();
        const QString w = o.warnings.first();
        EXPECT_TRUE(w.startsWith(QStringLiteral("Пакет ") + run.zipName + QStringLiteral(": Файл "))) << w.toStdString();
        for (const QString& name :
             {QStringLiteral("L") + stem.mid(1) + QStringLiteral(".XML"), stem + QStringLiteral(".XML"), second})
            EXPECT_TRUE(w.contains(QLatin1Char('"') + name + QLatin1Char('"'))) << w.toStdString();
        EXPECT_EQ(o.reportsAdded, 0);
        EXPECT_TRUE(o.stored.isEmpty());
        EXPECT_TRUE(o.sanctions.isEmpty());
        expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
    }
}

namespace {

// Where a field's descriptor lies in the header.
int descriptorOf(const QList<dbf::FieldDef>& fields, const QString& name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name == name)
            return 32 + 32 * i;
    return -1;
}

} // namespace

// A date field four characters wide (the year alone), and a field named with a blank, are
// refused as the table is opened, naming the file and the field: nothing is stored and nothing
// reaches the acts database. Regressions: every case was refused for "1940 is no date"; the run
// ended with the engine's "no such column".
TEST_F(ActAgreesWithItselfTest, DbfFieldsOfAnImpossibleWidthOrNameAreRefusedNamingFileAndField)
{
    const struct {
        const char* what;
        QString field;
        QString expected;
    } cases[] = {
        {"a date of four characters", QStringLiteral("DR"), QStringLiteral("Поле DR типа D имеет длину 4 вместо 8: ")},
        {"a blank in a name", QStringLiteral("OUT_STAC"),
         QStringLiteral("Поле \"OUT STAC\" имеет недопустимое имя: в имени поля допустимы только буквы, цифры и знак "
                        "подчеркивания: ")},
    };
    for (const Role& role : {kHospital, kFund}) {
        SCOPED_TRACE(role.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            freshDatabases(false);
            const GeneratedFolder g = generate(QStringLiteral("field-%1-%2").arg(role.who).arg(c.field));
            const QString stacion = QDir(g.path).filePath(QStringLiteral("stacion.dbf"));
            int at = -1;
            rewriteTable(
                stacion,
                [&](QList<dbf::FieldDef>& fields, QList<dbf::FieldValues>& records) {
                    at = descriptorOf(fields, c.field);
                    if (c.field != QLatin1String("DR"))
                        return;
                    for (dbf::FieldDef& f : fields)
                        if (f.name == c.field)
                            f = dbf::FieldDef::character(c.field, 4);
                    for (dbf::FieldValues& r : records)
                        for (auto& [name, value] : r)
                            if (name == c.field)
                                value = QString::number(value.toDate().year());
                },
                [&](QByteArray& bytes) {
                    if (c.field == QLatin1String("DR"))
                        bytes[at + 11] = 'D';
                    else
                        bytes[at + 3] = ' ';
                });
            ASSERT_GT(at, 0);
            const Outcome o = takeIn(role, g.path, int(g.report.cases.size()));
            const QString expected = c.expected + stacion;
            EXPECT_TRUE(o.errors.join('\n').contains(expected) || o.act.join('\n').contains(expected))
                << expected.toStdString() << "\n" << o.errors.join('\n').toStdString() << "\n" << o.text();
            EXPECT_EQ(o.reportsAdded, 0);
            EXPECT_TRUE(o.stored.isEmpty());
            EXPECT_TRUE(o.sanctions.isEmpty());
            expectNothingStrayed(role.name, o.strayed, o.foreignChanged);
        }
    }
}

namespace {

// The rows the report database stores of the run's cases, table by table, each row as text
// with its case-history number in front (what a case's key was in the hospital's tables does
// not show).
QMap<QString, QStringList> storedRows(db::Connection& c)
{
    const QList<std::pair<QString, QString>> statements = {
        {QStringLiteral("STACION"), QStringLiteral("select s.nomib, s.family, s.idcase, s.mtlcnt from stacion s")},
        {QStringLiteral("MTL"), QStringLiteral("select s.nomib, m.nom_mtl, m.oplat, m.profile, m.kod_mes, m.startd, "
                                               "m.finish, cast(m.ocncost as varchar(20)) from mtl m "
                                               "join stacion s on s.id_ill = m.id_ill")},
        {QStringLiteral("OPERAT"), QStringLiteral("select s.nomib, o.oper, o.date_oper, o.nom_mtl, o.uslug from operat o "
                                                  "join stacion s on s.id_ill = o.id_ill")},
        {QStringLiteral("MTLUSL"), QStringLiteral("select s.nomib, u.nom_mtl, u.uslug, u.kolvo from mtlusl u "
                                                  "join stacion s on s.id_ill = u.id_ill")},
        {QStringLiteral("PARENTS"), QStringLiteral("select s.nomib, p.family, p.dr from parents p "
                                                   "join stacion s on s.id_ill = p.id_ill")},
    };
    QMap<QString, QStringList> out;
    DatabaseSource db(c);
    for (const auto& [table, sql] : statements) {
        QStringList rows;
        for (const SqlRow& r : db.select(sql + QStringLiteral(" where s.repn >= 1000"), {})) {
            QStringList values;
            for (const QString& key : r.keys())
                values << key + QLatin1Char('=') + r.value(key).toString().trimmed();
            rows << values.join(QLatin1Char(';'));
        }
        rows.sort();
        out.insert(table, rows);
    }
    return out;
}

void copyFolder(const QString& from, const QString& to)
{
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QString& name : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name))) << name.toStdString();
}

// The line of the summary after the population's heading ("Сумма по счету" of an intake).
QString claimLine(const QStringList& act, bool inog)
{
    const qsizetype at = act.indexOf(inog ? QStringLiteral("По иногородним: ") : QStringLiteral("По местным: "));
    return at >= 0 && at + 1 < act.size() ? act.at(at + 1) : QString();
}

} // namespace

// A hospital program that writes the keys of its tables as text, right-aligned after blanks as a
// number field holds them, left-aligned or after zeros, or each table its own way: every stage,
// operation, service and parent is stored, as the same report with number keys stores them, and
// no record is named as belonging to no stay. The identification's checksums may be made over the
// number a key holds or over the key's text ("0000001000"): both pass. Regressions: with the keys
// right-aligned every case was stored without one of its stages, operations or services, and the
// act said nothing; with checksums over zero-padded keys' text every local record was refused
// ("Неверная контрольная сумма записи") and the report with it.
TEST_F(ActAgreesWithItselfTest, KeysWrittenAsTextLoadWhatNumberKeysLoad)
{
    using enum KeyShape;
    const struct {
        const char* what;
        QMap<QString, KeyShape> shapes; // by table; a table not named keeps its number key
        bool hashOverText = false;      // the checksums made over the keys' text
    } cases[] = {
        {"right-aligned", {{"stacion.dbf", Right}, {"mtl.dbf", Right}, {"operat.dbf", Right}, {"parents.dbf", Right},
                           {"mtlusl.dbf", Right}}},
        {"left-aligned", {{"stacion.dbf", Left}, {"mtl.dbf", Left}, {"operat.dbf", Left}, {"parents.dbf", Left},
                          {"mtlusl.dbf", Left}}},
        {"after zeros", {{"stacion.dbf", Zeros}, {"mtl.dbf", Zeros}, {"operat.dbf", Zeros}, {"parents.dbf", Zeros},
                         {"mtlusl.dbf", Zeros}}},
        {"each table its own way", {{"stacion.dbf", Right}, {"mtl.dbf", Number}, {"operat.dbf", Left},
                                    {"parents.dbf", Zeros}, {"mtlusl.dbf", Right}}},
        {"after zeros, checksums over the text",
         {{"stacion.dbf", Zeros}, {"mtl.dbf", Zeros}, {"operat.dbf", Zeros}, {"parents.dbf", Zeros}, {"mtlusl.dbf", Zeros}},
         true},
    };
    freshDatabases(false);
    const GeneratedFolder g = generate(QStringLiteral("keys-number"));
    const Outcome numbers = takeInGenerated(kFund, g);
    const QMap<QString, QStringList> expected = storedRows(report_->connection());
    for (const QString& table : expected.keys())
        ASSERT_FALSE(expected.value(table).isEmpty()) << table.toStdString() << ": the report must hold such rows";
    ASSERT_EQ(expected.value(QStringLiteral("STACION")).size(), g.report.cases.size()) << numbers.text();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshDatabases(false);
        const QString folder = dir.file(QStringLiteral("keys-") + QString::fromLatin1(c.what).replace(' ', '-'));
        copyFolder(g.path, folder);
        for (auto it = c.shapes.cbegin(); it != c.shapes.cend(); ++it)
            writeKeysAsText(QDir(folder).filePath(it.key()), it.value());
        if (c.hashOverText)
            ASSERT_EQ(hashOverKeysAsWritten(QDir(folder).filePath(QStringLiteral("stacion.dbf"))), int(g.report.cases.size()));
        const Outcome o = takeInGenerated(kFund, GeneratedFolder{folder, g.report, g.options});
        const std::string text = o.text();
        EXPECT_EQ(storedRows(report_->connection()), expected) << text;
        EXPECT_FALSE(o.act.join('\n').contains(QStringLiteral("не относящиеся ни к одному этапу лечения"))) << text;
        EXPECT_FALSE(o.act.join('\n').contains(QStringLiteral("не могут быть загружены"))) << text;
        EXPECT_FALSE(o.act.join('\n').contains(QStringLiteral("не прошедшие идентификацию"))) << text;
        EXPECT_EQ(o.act.contains(kAgree), numbers.act.contains(kAgree)) << text;
    }
}

// Another program changes the stays' table between the checks before loading and the load
// (the run shows "Загрузка данных (мест.)..."): it appends a stay, or writes the table anew
// without its last one. The run loads nothing of what it did not check: the act names the table,
// nothing is stored. Regression: the table was loaded as it then stood (10 stays checked, 11
// loaded), the records refused by the checks taken by their numbers in the changed file.
TEST_F(ActAgreesWithItselfTest, AStayTableChangedAfterTheChecksIsNotLoaded)
{
    const struct {
        const char* what;
        std::function<void(const QString& mtl)> change;
    } cases[] = {
        {"a stay appended",
         [](const QString& mtl) {
             dbf::DbfTable t = dbf::DbfTable::open(mtl, {dbf::OpenMode::ReadWrite});
             const dbf::FieldValues first = recordValues(t, 0);
             t.append(first);
         }},
        {"written anew without its last stay",
         [](const QString& mtl) {
             rewriteTable(mtl, [](QList<dbf::FieldDef>&, QList<dbf::FieldValues>& records) { records.removeLast(); });
         }},
    };
    freshDatabases(false);
    const GeneratedFolder g = generate(QStringLiteral("changed-after-checks"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshDatabases(false);
        const QString folder = dir.file(QStringLiteral("changed-") + QString::fromLatin1(c.what).replace(' ', '-'));
        copyFolder(g.path, folder);
        const QString mtl = QDir(folder).filePath(QStringLiteral("mtl.dbf"));
        bool changed = false;
        progress.onPhase = [&](const QString& phase) {
            if (phase == u"Загрузка данных (мест.)..." && !std::exchange(changed, true))
                c.change(mtl);
        };
        const Outcome o = takeInGenerated(kFund, GeneratedFolder{folder, g.report, g.options});
        progress.onPhase = {};
        const std::string text = o.text();
        ASSERT_TRUE(changed) << text;
        EXPECT_TRUE(o.act.contains(QStringLiteral("Дальнейший формирование/прием отчета не возможен, в связи с тем, что "
                                                  "после проверки отчета другой программой изменены файлы: mtl.dbf.")))
            << text;
        EXPECT_TRUE(o.act.contains(QStringLiteral("Данные отчета в базу не записаны, отчет не принят."))) << text;
        EXPECT_EQ(o.reportsAdded, 0) << text;
        EXPECT_TRUE(o.stored.isEmpty()) << text;
        expectNothingStrayed(c.what, o.strayed, o.foreignChanged);
    }
}

// A table without a field the load reads stops the run before anything is stored, the act
// naming the table and the field under the stop for a wrong structure. Regression: the load
// stopped half-way with "Ошибка выполнения операции", naming neither.
TEST_F(ActAgreesWithItselfTest, ATableWithoutAFieldTheLoadReadsStopsTheRunNamingIt)
{
    const struct {
        const char* table;
        const char* field;
    } cases[] = {{"stacion.dbf", "RESP"}, {"mtl.dbf", "VR_FIO"}, {"operat.dbf", "USLUG"}, {"parents.dbf", "ADR"}};
    freshDatabases(false);
    const GeneratedFolder g = generate(QStringLiteral("missing-field"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const QString table = QString::fromLatin1(c.table);
        const QString field = QString::fromLatin1(c.field);
        const QString folder = dir.file(QStringLiteral("missing-") + field);
        copyFolder(g.path, folder);
        rewriteTable(
            QDir(folder).filePath(table),
            [&](QList<dbf::FieldDef>& fields, QList<dbf::FieldValues>& records) {
                fields.removeIf([&](const dbf::FieldDef& f) { return f.name == field; });
                for (dbf::FieldValues& r : records)
                    r.removeIf([&](const auto& v) { return v.first == field; });
            },
            [](QByteArray&) {});
        const Outcome o = takeIn(kFund, folder, int(g.report.cases.size()));
        const std::string text = o.text();
        EXPECT_TRUE(o.errors.isEmpty()) << o.errors.join('\n').toStdString();
        const qsizetype stop = o.act.indexOf(QStringLiteral("структура файла ") + table);
        ASSERT_GT(stop, 0) << text;
        EXPECT_EQ(o.act.at(stop - 1), QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что не верная"));
        EXPECT_EQ(o.act.at(stop + 1),
                  QStringLiteral("В файле %1 нет поля %2, без которого случаи не загружаются.").arg(table, field));
        EXPECT_EQ(o.reportsAdded, 0);
        EXPECT_TRUE(o.stored.isEmpty());
    }
}

// A half without patients in the period whose invoice claims a sum: the claim stands in the act,
// in "Сумма по счету" and as the half's difference line, and the sums do not agree. The other
// half goes in clean. Regression: such an invoice was never read ("Сумма по счету: 0.00") and the
// act said "сошлись".
TEST_F(ActAgreesWithItselfTest, TheInvoiceOfAHalfWithoutPatientsStandsInTheAct)
{
    for (const bool inog : {false, true}) {
        SCOPED_TRACE(inog ? "no out-of-territory patient" : "no local patient");
        freshDatabases(false);
        GeneratedFolder g;
        g.path = dir.file(inog ? QStringLiteral("no-inog") : QStringLiteral("no-local"));
        g.options.cases = 6;
        g.options.inogEvery = inog ? 0 : 1;
        g.options.claimed = reportgen::PriceAsTheFund(g.options);
        g.report = reportgen::GenerateReport(g.path, g.options);
        xlsx::Workbook invoice;
        xlsx::Worksheet& sheet = invoice.activeSheet();
        sheet.setText(1, 1, QStringLiteral("СЧЕТ-ФАКТУРА"));
        sheet.setText(17, 1, QStringLiteral("Всего к оплате"));
        sheet.setNumber(17, 3, 10);
        sheet.setNumber(17, 8, 97500);
        invoice.saveAs(QDir(g.path).filePath(inog ? QStringLiteral("sfakti1.xls") : QStringLiteral("sfakt1.xls")));

        const Outcome o = takeInGenerated(kFund, g);
        const std::string text = o.text();
        EXPECT_TRUE(o.act.contains(QStringLiteral("В базе не найден ни один больной по ") + who(inog)
                                   + QStringLiteral(" населению, относящийся к выбранному периоду.")))
            << text;
        EXPECT_EQ(claimLine(o.act, inog), QStringLiteral("         Сумма по счету: 97500.00 р.")) << text;
        EXPECT_EQ(differenceOf(o.act, inog), QStringLiteral("97500")) << text;
        EXPECT_EQ(differenceOf(o.act, !inog), QStringLiteral("0")) << text;
        expectVerdict(o.act, false, text);
        EXPECT_TRUE(o.act.contains(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное ТФ ОМС не сошлось.")))
            << text;
        EXPECT_EQ(o.reportsAdded, 1);
        EXPECT_EQ(o.stored.size(), g.report.cases.size());
    }
}

// A package case one of whose stays has no place of its own (NUM_MTL empty) is not taken in:
// nothing of it is stored and no sanction of it written; its line under the first section
// carries its claim, which the section's total counts, and every stay stands in the packages'
// claim. The act does not say "сошлись". Regression: the stay's SUMV left the claim with no line
// ("Сумма по счету" below what the package claims), the case stood under the МЭК heading without
// a sum, stored without a stay, and the act said "сошлись".
TEST_F(ActAgreesWithItselfTest, APackageCaseWithAStayOfNoPlaceIsKeptOutWithItsClaimOnALine)
{
    for (const PackageRun& run : kPackageRuns) {
        SCOPED_TRACE(run.role.name);
        Patient broken = packagePatient("871", "Орлов", "9871", run.inog);
        broken.numMtl = QString();
        const Outcome o = takePackageIn(run, QStringLiteral("package-no-place"),
                                        {packagePatient("872", "Сидоров", "9872", run.inog), broken});
        const std::string text = o.text();
        const QString w = who(run.inog);
        const qsizetype head = o.act.indexOf(QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по ")
                                             + w + QStringLiteral(" населению не возможен:"));
        ASSERT_GE(head, 0) << text;
        EXPECT_TRUE(o.act.value(head + 4).startsWith(
            QStringLiteral("|           9871|               ОРЛОВ|     15000|Случай не принят: этап лечения с NUM_MTL \"\" "
                           "не загружен")))
            << text;
        EXPECT_TRUE(hasLine(o.act, QStringLiteral("|                        ИТОГО СУММА |     15000|"), o.act.value(head)))
            << text;
        EXPECT_EQ(differenceOf(o.act, run.inog), QStringLiteral("0")) << text;
        EXPECT_EQ(claimLine(o.act, run.inog), QStringLiteral("         Сумма по счету: 30000.00 р.")) << text;
        expectVerdict(o.act, false, text);
        EXPECT_TRUE(o.stored.contains(QStringLiteral("9872")));
        EXPECT_FALSE(o.stored.contains(QStringLiteral("9871")));
        EXPECT_FALSE(o.sanctions.contains(QStringLiteral("9871")));
        expectNothingStrayed(run.role.name, o.strayed, o.foreignChanged);
    }
}

// A package record kept out before it has a place of its own in the report, its person missing
// from the persons file or its stays sent without their case card, stands under the first
// section with its claim, which the section's total, "Всего по некорректным данным" and "Сумма
// по счету" count: the difference line stays at 0 and the act does not say "сошлись". Where
// the other case's claim differs from its computation, the comparison of the registers shows
// that case alone and totals what the difference line says. Regression: such a record's claim
// left the act with no line, and the act said "сошлись".
TEST_F(ActAgreesWithItselfTest, APackageRecordKeptOutBeforeItsPlaceHasItsClaimOnALine)
{
    const struct {
        const char* what;
        std::function<void(Patient&)> spoil;
        QString nomib, family, error; // the record's line
        QString otherClaim; // what the case taken in claims; it is computed at 15000
        QString difference;
    } records[] = {
        {"person missing from the persons file", [](Patient& p) { p.personless = true; },
         QStringLiteral("9873"), QString(), QStringLiteral("Запись ID_PAC 873 не найдена в файле PERS_LIST"),
         QStringLiteral("15000.00"), QStringLiteral("0")},
        {"no case card", [](Patient& p) { p.cardless = true; }, QString(), QStringLiteral("Петров"),
         QStringLiteral("У пациента ID_PAC 873 не заполнена стат.карта"), QStringLiteral("15000.00"), QStringLiteral("0")},
        {"no case card, the other case claiming more than computed", [](Patient& p) { p.cardless = true; }, QString(),
         QStringLiteral("Петров"), QStringLiteral("У пациента ID_PAC 873 не заполнена стат.карта"),
         QStringLiteral("16000.00"), QStringLiteral("1000")},
    };
    for (const PackageRun& run : kPackageRuns) {
        int n = 0;
        for (const auto& r : records) {
            SCOPED_TRACE(std::string(run.role.name) + ", " + r.what);
            Patient kept = packagePatient("873", "Петров", "9873", run.inog);
            kept.sumv = QStringLiteral("7000.00");
            r.spoil(kept);
            Patient taken = packagePatient("872", "Сидоров", "9872", run.inog);
            taken.sumv = r.otherClaim;
            const Outcome o = takePackageIn(run, QStringLiteral("package-kept-out-%1").arg(++n), {taken, kept});
            const std::string text = o.text();
            const QString w = who(run.inog);
            const qsizetype head = o.act.indexOf(QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных "
                                                                "больных по ")
                                                 + w + QStringLiteral(" населению не возможен:"));
            ASSERT_GE(head, 0) << text;
            EXPECT_EQ(o.act.value(head + 4), QLatin1Char('|') + ActWriter::cell(r.nomib, 15) + QLatin1Char('|')
                                                 + ActWriter::cell(r.family, 20) + QStringLiteral("|      7000|")
                                                 + ActWriter::cell(r.error, 65) + QLatin1Char('|'))
                << text;
            EXPECT_EQ(o.act.value(head + 5), QStringLiteral("-").repeated(115)) << text;
            EXPECT_EQ(o.act.value(head + 6), QStringLiteral("|                        ИТОГО СУММА |      7000|")) << text;
            EXPECT_TRUE(hasLine(o.act, QStringLiteral("Всего по некорректным данным по ") + w
                                           + QStringLiteral(" населению: 7000")))
                << text;
            EXPECT_EQ(differenceOf(o.act, run.inog), r.difference) << text;
            EXPECT_EQ(comparisonTotal(o.act, run.inog), r.difference == u"0" ? QString() : r.difference) << text;
            EXPECT_FALSE(o.act.join('\n').contains(QStringLiteral("Разница счета и реестра ЛПУ"))) << text;
            const Currency claimed = Currency::fromText(r.otherClaim) + Currency::fromText(QStringLiteral("7000"));
            EXPECT_EQ(claimLine(o.act, run.inog),
                      QStringLiteral("         Сумма по счету: ") + FixedMoney(claimed) + QStringLiteral(" р."))
                << text;
            expectVerdict(o.act, false, text);
            EXPECT_TRUE(o.stored.contains(QStringLiteral("9872")));
            EXPECT_FALSE(o.stored.contains(QStringLiteral("9873")));
            EXPECT_TRUE(o.sanctions.value(QStringLiteral("9873")).isEmpty());
            expectNothingStrayed(run.role.name, o.strayed, o.foreignChanged);
        }
    }
}

// A package whose only record the load keeps out (no case card): the half stores no case, yet it
// lists the record with its claim under its first section, its difference line stays at 0, and
// the act says the report was not taken in, never "сошлись". Regression: a half that stored no
// case never listed what its load refused; the claim stood only in the difference and as
// "Разница счета и реестра ЛПУ".
TEST_F(ActAgreesWithItselfTest, AHalfWhoseEveryRecordIsKeptOutListsThemWithTheirClaim)
{
    for (const PackageRun& run : kPackageRuns) {
        SCOPED_TRACE(run.role.name);
        Patient kept = packagePatient("873", "Петров", "9873", run.inog);
        kept.sumv = QStringLiteral("7000.00");
        kept.cardless = true;
        const Outcome o = takePackageIn(run, QStringLiteral("half-kept-out"), {kept});
        const std::string text = o.text();
        const QString w = who(run.inog);
        const qsizetype head = o.act.indexOf(QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных "
                                                            "больных по ")
                                             + w + QStringLiteral(" населению не возможен:"));
        ASSERT_GE(head, 0) << text;
        EXPECT_EQ(o.act.value(head + 4),
                  QStringLiteral("|               |              Петров|      7000|")
                      + ActWriter::cell(QStringLiteral("У пациента ID_PAC 873 не заполнена стат.карта"), 65) + QLatin1Char('|'))
            << text;
        EXPECT_EQ(o.act.value(head + 6), QStringLiteral("|                        ИТОГО СУММА |      7000|")) << text;
        EXPECT_TRUE(hasLine(o.act, QStringLiteral("Всего по некорректным данным по ") + w
                                       + QStringLiteral(" населению: 7000")))
            << text;
        EXPECT_EQ(differenceOf(o.act, run.inog), QStringLiteral("0")) << text;
        EXPECT_FALSE(o.act.join('\n').contains(QStringLiteral("Разница счета и реестра ЛПУ"))) << text;
        EXPECT_EQ(claimLine(o.act, run.inog), QStringLiteral("         Сумма по счету: 7000.00 р.")) << text;
        EXPECT_TRUE(o.act.contains(QStringLiteral("Отчет не принят: в базу не принят ни один случай."))) << text;
        EXPECT_FALSE(o.act.contains(kAgree)) << text;
        EXPECT_EQ(o.reportsAdded, 0);
        EXPECT_TRUE(o.stored.isEmpty());
        expectNothingStrayed(run.role.name, o.strayed, o.foreignChanged);
    }
}

// A package case of a type of stay the run does not take is left for the run of its type: the
// act says so, and its claim is none of this run's, neither in "Сумма по счету" nor in the
// difference. The case taken in is computed as claimed, and the act says "сошлись".
TEST_F(ActAgreesWithItselfTest, ACaseOfATypeOfStayTheRunDoesNotTakeClaimsNothingInIt)
{
    for (const PackageRun& run : kPackageRuns) {
        SCOPED_TRACE(run.role.name);
        Patient dayStay = packagePatient("874", "Козлов", "9874", run.inog);
        dayStay.uslOk = QStringLiteral("22");
        dayStay.sumv = QStringLiteral("9000.00");
        const Outcome o = takePackageIn(run, QStringLiteral("package-other-type"),
                                        {packagePatient("872", "Сидоров", "9872", run.inog), dayStay});
        const std::string text = o.text();
        EXPECT_EQ(o.act.filter(QStringLiteral("не приняты записи (ZAP) типа стационара")).size(), 1) << text;
        EXPECT_EQ(claimLine(o.act, run.inog), QStringLiteral("         Сумма по счету: 15000.00 р.")) << text;
        EXPECT_EQ(differenceOf(o.act, run.inog), QStringLiteral("0")) << text;
        expectVerdict(o.act, true, text);
        EXPECT_EQ(o.stored.keys(), QStringList{QStringLiteral("9872")});
    }
}
