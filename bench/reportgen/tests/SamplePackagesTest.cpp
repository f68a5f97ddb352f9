// The March sample as it travels: taken in by the hospital's Tolvek and accepted; formed by the
// hospital into a package for each insurer and one for the fund, by the fund into the package of
// its out-of-territory patients and by an insurer into its own; each package taken in again by
// its addressee's Tolvek on a database of its own. Every case comes back with the stored values
// it left with, and every package's cases claim what its account does.

#include "ReportGenerator.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/ZipPackage.h"
#include "tolvek/core/Currency.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/OmsIntakeService.h"
#include "tolvek/intake/tests/ActFile.h"
#include "tolvek/intake/tests/LoadFixture.h"
#include "tolvek/intake/tests/RecordingProgress.h"
#include "tolvek/intake/tests/TolvekWindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QMap>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <memory>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// What a stored stay carries that a package must bring back.
struct StayValues {
    int profile = 0, prOms = 0, result = 0, outcome = 0, rslt = 0, ishod = 0, profilBed = 0;
    int oplat = 0, vmpMet = 0, bedDays = 0; // payment kind, high-tech method, paid bed days
    QString kodMes, diag;
    tolvek::Currency cost;
    bool operator==(const StayValues&) const = default;
};

std::ostream& operator<<(std::ostream& os, const StayValues& v)
{
    return os << "profile " << v.profile << ", pr_oms " << v.prOms << ", result " << v.result << ", outcome " << v.outcome
              << ", rslt " << v.rslt << ", ishod " << v.ishod << ", bed " << v.profilBed << ", oplat " << v.oplat
              << ", method " << v.vmpMet << ", bed days " << v.bedDays << ", code "
              << v.kodMes.toStdString() << ", diag " << v.diag.toStdString() << ", cost " << v.cost.toDouble();
}

// The stays of the reports `where` selects, by case-history number and stage number; `costColumn`
// the amount compared (the cost the fund computed, or the claim a package brought).
QMap<QString, StayValues> storedStays(db::Connection& c, const QString& where, const QString& costColumn)
{
    QMap<QString, StayValues> out;
    const QList<SqlRow> rows = DatabaseSource(c).select(
        QStringLiteral("select trim(s.nomib) nomib, m.nom_mtl, m.profile, m.pr_oms, m.res_lechen, m.ishod_lece, m.rslt, "
                       "m.ishod, m.profil_bed, m.oplat, m.vmp_met, m.kd, trim(m.kod_mes) kod_mes, "
                       "trim(m.stac_diag) stac_diag, cast(m.")
        + costColumn
        + QStringLiteral(" as varchar(30)) cost from stacion s join mtl m on m.id_ill = s.id_ill "
                         "join reports r on r.repn = s.repn where ")
        + where, {});
    for (const SqlRow& r : rows) {
        StayValues v;
        v.profile = r.value("PROFILE").toInt();
        v.prOms = r.value("PR_OMS").toInt();
        v.result = r.value("RES_LECHEN").toInt();
        v.outcome = r.value("ISHOD_LECE").toInt();
        v.rslt = r.value("RSLT").toInt();
        v.ishod = r.value("ISHOD").toInt();
        v.profilBed = r.value("PROFIL_BED").toInt();
        v.oplat = r.value("OPLAT").toInt();
        v.vmpMet = r.value("VMP_MET").toInt();
        v.bedDays = r.value("KD").toInt();
        v.kodMes = r.value("KOD_MES").toString();
        v.diag = r.value("STAC_DIAG").toString();
        const QString cost = r.value("COST").toString().trimmed();
        v.cost = cost.isEmpty() ? tolvek::Currency{} : tolvek::Currency::fromText(cost);
        out.insert(r.value("NOMIB").toString() + u'/' + r.value("NOM_MTL").toString(), v);
    }
    return out;
}

// The account's sum and the sums its cases and stays claim, from the register of a package.
struct PackageSums {
    tolvek::Currency summav, cases, stays;
    int zap = 0;
};

tolvek::Currency moneyText(xmlNodePtr n)
{
    xmlChar* t = xmlNodeGetContent(n);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(t)).trimmed();
    xmlFree(t);
    return s.isEmpty() ? tolvek::Currency{} : tolvek::Currency::fromText(s);
}

xmlNodePtr child(xmlNodePtr parent, const char* name)
{
    for (xmlNodePtr n = parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            return n;
    return nullptr;
}

PackageSums sumsOf(const QString& zipPath)
{
    xlsx::ZipReader zip(zipPath);
    const QString reg = QFileInfo(zipPath).completeBaseName() + QStringLiteral(".xml");
    const QByteArray bytes = zip.read(reg);
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc)
        throw std::runtime_error("the register of the package does not read");
    PackageSums out;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    out.summav = moneyText(child(child(root, "SCHET"), "SUMMAV"));
    for (xmlNodePtr zap = root->children; zap; zap = zap->next) {
        if (zap->type != XML_ELEMENT_NODE || xmlStrcmp(zap->name, reinterpret_cast<const xmlChar*>("ZAP")) != 0)
            continue;
        ++out.zap;
        for (xmlNodePtr sl = zap->children; sl; sl = sl->next) {
            if (sl->type != XML_ELEMENT_NODE || xmlStrcmp(sl->name, reinterpret_cast<const xmlChar*>("SLUCH")) != 0)
                continue;
            xmlChar* num = xmlNodeGetContent(child(sl, "NUM_MTL"));
            const bool card = xmlStrcmp(num, reinterpret_cast<const xmlChar*>("0")) == 0;
            xmlFree(num);
            (card ? out.cases : out.stays) += moneyText(child(sl, "SUMV"));
        }
    }
    xmlFreeDoc(doc);
    return out;
}

QStringList filesUnder(const QString& folder, const QString& suffix)
{
    QStringList out;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString f = it.next();
        if (f.endsWith(suffix, Qt::CaseInsensitive))
            out << f;
    }
    return out;
}

class SamplePackagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        dialogsGuard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        facts.host = QStringLiteral("ws-12");
        factsGuard_ = std::make_unique<os::ScopedHostFacts>(facts);
        tolvek::RunState() = tolvek::TolvekRunState{};
    }

    void TearDown() override
    {
        closeWindow();
        QLocale::setDefault(QLocale::system());
    }

    // A seeded database with the sample's references and plan, as scripts/run makes it.
    static std::unique_ptr<zared::testing::TestDatabase> sampleDatabase(reportgen::GeneratorOptions& o)
    {
        auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        db::Transaction t(db->connection());
        reportgen::FillSampleReferences(db->connection(), o);
        reportgen::FillSamplePlan(db->connection(), o);
        t.commit();
        return db;
    }

    // Tolvek as a workstation of `role` opens it, with the intake installed.
    void openWindow(const QString& database, const QByteArray& role)
    {
        closeWindow();
        window = OpenTolvekWindow(dir, dm, database,
                                  role + "\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8()
                                      + "\r\nRegionCode=34\r\n");
        tolvek::InstallIntakeDispatch();
        InstallOmsIntake();
        auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
        ASSERT_NE(service, nullptr);
        service->ShowAct = [](const QString&, bool) {};
        service->Progress = &progress;
        service->Beep = [] {};
        tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
    }

    void closeWindow()
    {
        window.reset();
        UninstallTolvekServices();
    }

    // Presses the intake button on `folder` in `mode` (0 take in, 1 form), confirming what it asks;
    // `vidOp` the payment kind chosen (its list position), -1 the payment kind of the sample.
    void press(const QString& folder, int mode, int vidOp = -1)
    {
        script.clear();
        script.answer(dialogs::Answer::Ok);
        window->cbVidOp->setCurrentIndex(vidOp >= 0 ? vidOp : paymentKind - 1);
        window->SetFolder(folder);
        window->rgps->setItemIndex(mode);
        tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
        window->bbTolvek->click();
    }

    QString boxes() const
    {
        QStringList all;
        for (const auto& m : script.messages())
            all << m.caption + QStringLiteral(": ") + m.text;
        return all.join(u'\n');
    }

    // The sample of `o` (its payment kind) taken in, accepted, formed into insurer 2778's package
    // and, `fundToo`, the fund's, and each package taken in by the fund's Tolvek on a database of
    // its own.
    void roundTrip(reportgen::GeneratorOptions o, bool fundToo = true);

    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    os::FixedHostFacts facts;
    tolvek::TDM dm;
    std::unique_ptr<tolvek::TfmTolvek> window;
    RecordingProgress progress;
    int paymentKind = 1;

private:
    std::unique_ptr<dialogs::ScopedDialogs> dialogsGuard_;
    std::unique_ptr<os::ScopedHostFacts> factsGuard_;
};

void SamplePackagesTest::roundTrip(reportgen::GeneratorOptions o, bool fundToo)
{
    o.lpuId = 1;
    o.month = QDate(2018, 3, 1);
    const QString folder = dir.file(QStringLiteral("kind%1/reports/2018/03_2018/OKB").arg(o.oplat));
    const reportgen::GeneratedReport g = reportgen::GenerateCleanReport(folder, o);
    auto sender = sampleDatabase(o);
    db::Connection& a = sender->connection();

    // The hospital's Tolvek takes the sample in; the fund accepts both reports.
    openWindow(sender->path(), "Who_Detail=1");
    paymentKind = o.oplat;
    press(folder, 0);
    const int local = tolvek::RunState().RepnLocal, inog = tolvek::RunState().RepnInog;
    ASSERT_GT(local, 0) << boxes().toStdString();
    ASSERT_GT(inog, 0) << boxes().toStdString();
    a.execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where repn in (:l, :i)"), {{"l", local}, {"i", inog}});
    const QMap<QString, StayValues> left = storedStays(a, QStringLiteral("r.repn in (%1, %2)").arg(local).arg(inog),
                                                       QStringLiteral("ocncost"));
    ASSERT_EQ(left.size(), g.stagesLocal + g.stagesInog);
    tolvek::Currency leftCost;
    for (auto it = left.begin(); it != left.end(); ++it) {
        // What the packages must carry is there to carry.
        leftCost += it->cost;
        EXPECT_NE(it->profilBed, 0) << it.key().toStdString();
        EXPECT_NE(it->rslt, 0) << it.key().toStdString();
        EXPECT_NE(it->ishod, 0) << it.key().toStdString();
    }
    EXPECT_EQ(leftCost.raw, (g.invoiceLocal + g.invoiceInog).raw);

    // The hospital forms its report into a package for each insurer and one for the fund of its
    // out-of-territory patients; the fund forms the out-of-territory package of the accepted
    // report, the insurer 2778 its own. Each package is taken in by its addressee's Tolvek on a
    // database of its own.
    struct Package {
        const char* part;     // the folder the package lies in
        const char* receiver; // the role that takes it in
        QString polis;        // the cases it holds: of this insurer, or (empty) out of territory
    };
    struct Former {
        const char* role;
        const char* name;
        bool ownReport; // the forming takes the hospital's tables in again and forms its own report
        QList<Package> packages;
    };
    const Former formers[] = {
        {"Who_Detail=1", "hospital", true,
         {{"/2778/", "Who_Detail=2778", QStringLiteral("2778")},
          {"/2779/", "Who_Detail=2779", QStringLiteral("2779")},
          {"/Иногородние/", "Who_Detail=2", QString()}}},
        {"Who_Detail=2", "fund", false, {{"/Иногородние/", "Who_Detail=2", QString()}}},
        {"Who_Detail=2778", "insurer 2778", false, {{"/2778/", "Who_Detail=2", QStringLiteral("2778")}}},
    };
    for (const Former& f : formers) {
        SCOPED_TRACE(f.name);
        QList<Package> packages;
        for (const Package& p : f.packages)
            if (fundToo || !p.polis.isEmpty())
                packages << p;
        if (packages.isEmpty())
            continue;
        const QString tag = QString::fromLatin1(f.name).section(u' ', 0, 0);
        const QString forming = f.ownReport ? folder : dir.file(QStringLiteral("kind%1/forming-").arg(o.oplat) + tag);
        ASSERT_TRUE(QDir().mkpath(forming));
        openWindow(sender->path(), f.role);
        press(forming, 1);
        EXPECT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty()) << boxes().toStdString();
        const int formedLocal = f.ownReport ? tolvek::RunState().RepnLocal : local;
        const int formedInog = f.ownReport ? tolvek::RunState().RepnInog : inog;
        ASSERT_GT(formedLocal, 0) << boxes().toStdString();
        const QString formedFolder = QDir(forming).filePath(QStringLiteral("%1_%2").arg(tolvek::RunState().OplatTag,
                                                                                       QStringLiteral("март2018")));
        const QStringList formed = filesUnder(formedFolder, QStringLiteral(".zip"));
        ASSERT_EQ(formed.size(), f.packages.size())
            << formed.join(u'\n').toStdString() << "\n" << boxes().toStdString();
        // The forming act names no element written empty.
        for (const QString& act : filesUnder(forming, QStringLiteral(".txt")))
            EXPECT_FALSE(readActLines(act).join(u'\n').contains(QStringLiteral("записаны пустыми"))) << act.toStdString();
        closeWindow();

        for (const Package& p : packages) {
            SCOPED_TRACE(p.part);
            QStringList zips;
            for (const QString& z : formed)
                if (z.contains(QString::fromUtf8(p.part)))
                    zips << z;
            ASSERT_EQ(zips.size(), 1) << formed.join(u'\n').toStdString();
            const QString where = p.polis.isEmpty() ? QStringLiteral("r.repn = %1").arg(formedInog)
                                                    : QStringLiteral("r.repn = %1 and s.polis = '%2'").arg(formedLocal).arg(p.polis);

            // The account's sum is what its cases and its stays claim.
            const PackageSums sums = sumsOf(zips.first());
            const QMap<QString, StayValues> sent = storedStays(a, where, QStringLiteral("ocncost"));
            ASSERT_FALSE(sent.isEmpty());
            tolvek::Currency sentCost;
            QSet<QString> sentCases;
            for (auto it = sent.begin(); it != sent.end(); ++it) {
                sentCost += it->cost;
                sentCases.insert(it.key().section(u'/', 0, 0));
            }
            EXPECT_EQ(sums.zap, sentCases.size());
            EXPECT_EQ(sums.summav.raw, sentCost.raw) << sums.summav.toDouble() << " / " << sentCost.toDouble();
            EXPECT_EQ(sums.cases.raw, sums.summav.raw) << sums.cases.toDouble() << " / " << sums.summav.toDouble();
            EXPECT_EQ(sums.stays.raw, sums.summav.raw) << sums.stays.toDouble() << " / " << sums.summav.toDouble();

            // The addressee's Tolvek takes the package in on a database of its own.
            auto receiver = sampleDatabase(o);
            const QString incoming = dir.file(QStringLiteral("kind%1/incoming-").arg(o.oplat) + tag
                                              + QString::fromUtf8(p.part).remove(u'/'));
            ASSERT_TRUE(QDir().mkpath(incoming));
            ASSERT_TRUE(QFile::copy(zips.first(), QDir(incoming).filePath(QFileInfo(zips.first()).fileName())));
            openWindow(receiver->path(), p.receiver);
            press(incoming, 0);
            const tolvek::TolvekRunState& st = tolvek::RunState();
            ASSERT_TRUE(st.UploadMode) << boxes().toStdString();
            const int taken = p.polis.isEmpty() ? st.RepnInog : st.RepnLocal;
            ASSERT_GT(taken, 0) << boxes().toStdString();
            const QString act = readActLines(st.ActFileName).join(u'\n');

            // Every case with its stays, profiles, results, outcomes and costs; the claim it
            // brought is the cost it left with.
            db::Connection& b = receiver->connection();
            const QString back = QStringLiteral("r.repn = %1").arg(taken);
            EXPECT_EQ(storedStays(b, back, QStringLiteral("ocncost")), sent) << act.toStdString();
            const QMap<QString, StayValues> claimed = storedStays(b, back, QStringLiteral("cost_sf"));
            for (auto it = sent.begin(); it != sent.end(); ++it)
                EXPECT_EQ(claimed.value(it.key()).cost.raw, it->cost.raw) << it.key().toStdString();
            EXPECT_EQ(b.scalar(QStringLiteral("select count(*) from stacion where repn = :r"), {{"r", taken}}).toInt(),
                      sentCases.size())
                << act.toStdString();
            EXPECT_FALSE(act.contains(QStringLiteral("не найден в справочнике"))) << act.toStdString();
            closeWindow();
        }
    }
}

TEST_F(SamplePackagesTest, FundAndInsurerPackagesOfTheMarchSampleComeBackWhole)
{
    reportgen::GeneratorOptions o;
    o.cases = 30;
    roundTrip(o);
}

// High-tech care (its standard and its method) leaves in its packages and comes back priced as
// it was sent, stay by stay. Regression: a high-tech stay came back under the digits of its type
// of care, which no method of the book holds, and was priced at 0.00.
TEST_F(SamplePackagesTest, HighTechPackagesComeBackPricedAsSent)
{
    reportgen::GeneratorOptions o;
    o.cases = 10;
    o.oplat = 6;
    roundTrip(o, false);
}

// Rehabilitation leaves in its packages and comes back as rehabilitation, priced as it was sent.
TEST_F(SamplePackagesTest, RehabilitationPackagesComeBackPricedAsSent)
{
    reportgen::GeneratorOptions o;
    o.cases = 10;
    o.oplat = 7;
    roundTrip(o, false);
}

// Regression: a rehabilitation stage the hospital sent without its kind of care was stored as
// high-tech care (32), went out in the package so, and an insurer taking the package in under
// "Реабилитация" found nothing to take (under "ВМП" it filed the cases as high-tech care). Such
// a stage is stored with rehabilitation's own kind of care, 5, and comes back as rehabilitation.
TEST_F(SamplePackagesTest, RehabilitationWithoutItsKindOfCareComesBackAsRehabilitation)
{
    constexpr int kRehabilitation = 6; // the payment kind's list position (kind 7)
    reportgen::GeneratorOptions o;
    o.cases = 6;
    o.lpuId = 1;
    o.month = QDate(2018, 3, 1);
    o.oplat = 7;
    o.kindOfCareSent = false;
    o.inogEvery = 0;
    const QString folder = dir.file(QStringLiteral("reports/2018/03_2018/OKB"));
    const reportgen::GeneratedReport g = reportgen::GenerateCleanReport(folder, o);
    for (const SqlRow& r : LocalReportFolder(folder).select(QStringLiteral("select vid_pom from mtl"), {}))
        ASSERT_TRUE(r.value(QStringLiteral("VID_POM")).isNull()) << "the hospital gives no kind of care";
    auto sender = sampleDatabase(o);
    db::Connection& a = sender->connection();

    openWindow(sender->path(), "Who_Detail=1");
    press(folder, 0, kRehabilitation);
    const int local = tolvek::RunState().RepnLocal;
    ASSERT_GT(local, 0) << boxes().toStdString();
    EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from mtl where repn = :r and (vid_pom <> 5 or oplat <> 7)"), {{"r", local}})
                  .toInt(),
              0);
    a.execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where repn = :r"), {{"r", local}});

    // The insurer forms its package: its stays carry the kind of care stored.
    const QString forming = dir.file(QStringLiteral("forming"));
    ASSERT_TRUE(QDir().mkpath(forming));
    openWindow(sender->path(), "Who_Detail=2778");
    press(forming, 1, kRehabilitation);
    const QStringList zips = filesUnder(forming, QStringLiteral(".zip"));
    ASSERT_EQ(zips.size(), 1) << boxes().toStdString();
    const QString reg = QString::fromUtf8(
        xlsx::ZipReader(zips.first()).read(QFileInfo(zips.first()).completeBaseName() + QStringLiteral(".xml")));
    EXPECT_TRUE(reg.contains(QStringLiteral("<VIDPOM>5</VIDPOM>"))) << reg.left(3000).toStdString();
    EXPECT_FALSE(reg.contains(QStringLiteral("<VIDPOM>32</VIDPOM>")));
    const QString where = QStringLiteral("r.repn = %1 and s.polis = '2778'").arg(local);
    const QMap<QString, StayValues> sent = storedStays(a, where, QStringLiteral("ocncost"));
    ASSERT_FALSE(sent.isEmpty());

    // Taken in on a database of its own, the package offers rehabilitation and its cases go in
    // as rehabilitation.
    closeWindow();
    auto receiver = sampleDatabase(o);
    const QString incoming = dir.file(QStringLiteral("incoming"));
    ASSERT_TRUE(QDir().mkpath(incoming));
    ASSERT_TRUE(QFile::copy(zips.first(), QDir(incoming).filePath(QFileInfo(zips.first()).fileName())));
    openWindow(receiver->path(), "Who_Detail=2");
    press(incoming, 0, kRehabilitation);
    const tolvek::TolvekRunState& st = tolvek::RunState();
    ASSERT_TRUE(st.UploadMode) << boxes().toStdString();
    EXPECT_EQ(st.CurOplat, 7);
    EXPECT_EQ(st.OplatTag, QStringLiteral("Реабилитация"));
    ASSERT_GT(st.RepnLocal, 0) << boxes().toStdString();
    db::Connection& b = receiver->connection();
    EXPECT_EQ(storedStays(b, QStringLiteral("r.repn = %1").arg(st.RepnLocal), QStringLiteral("ocncost")).keys(), sent.keys())
        << readActLines(st.ActFileName).join(u'\n').toStdString();
    EXPECT_EQ(b.scalar(QStringLiteral("select count(*) from mtl where repn = :r and (vid_pom <> 5 or oplat <> 7)"),
                       {{"r", st.RepnLocal}})
                  .toInt(),
              0);
    EXPECT_EQ(b.scalar(QStringLiteral("select oplat from reports where repn = :r"), {{"r", st.RepnLocal}}).toInt(), 7);
}

} // namespace
