// A folder of XML register packages taken in from the intake button: the packages are found,
// confirmed through the message service, loaded, checked and priced; the act joins the report
// folder and the work folder goes. A package failing mid-way leaves nothing of the report.

#include "ActFile.h"
#include "XmlPackage.h"
#include "LoadFixture.h"
#include "TolvekWindow.h"
#include "OmsIntakeService.h"
#include "RecordingProgress.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/testing/FolderSwaps.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/ZipPackage.h"
#include "bench/reportgen/ReportGenerator.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <sys/stat.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

class UploadRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        acts_ = zared::testing::TestDatabase::create(QStringLiteral("acts"));
        skipSeededNumbers(db_->connection());
    }
    static void TearDownTestSuite()
    {
        db_.reset();
        acts_.reset();
    }

    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        dialogsGuard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        facts.host = QStringLiteral("ws-ins");
        factsGuard_ = std::make_unique<os::ScopedHostFacts>(facts);
        tolvek::RunState() = tolvek::TolvekRunState{};
        folder = dir.file(QStringLiteral("report"));
        ASSERT_TRUE(QDir().mkpath(folder));
        openWindow("2778");
    }

    // The intake window of the workstation `who` (an insurer's code, or 2 for the fund) on the
    // report folder.
    void openWindow(const QByteArray& who)
    {
        window.reset();
        UninstallTolvekServices();
        window = OpenTolvekWindow(dir, dm, db_->path(),
                                  "Who_Detail=" + who + "\r\nAKTConStr=" + acts_->path().toUtf8()
                                      + "\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\nRegionCode=34\r\n");
        ASSERT_GE(window->CurrentLpuId(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        tolvek::InstallIntakeDispatch();
        InstallOmsIntake();
        service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
        ASSERT_NE(service, nullptr);
        service->ShowAct = [this](const QString& path, bool) { shown << path; };
        service->Progress = &progress;
        service->Beep = [] {};
        window->SetFolder(folder);
    }

    void TearDown() override
    {
        window.reset();
        UninstallTolvekServices();
        QLocale::setDefault(QLocale::system());
    }

    int reports() { return db_->connection().scalar(QStringLiteral("select count(*) from reports where repn >= 1000")).toInt(); }

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    inline static std::unique_ptr<zared::testing::TestDatabase> acts_; // the insurer keeps its sanctions there
    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    os::FixedHostFacts facts;
    tolvek::TDM dm;
    std::unique_ptr<tolvek::TfmTolvek> window;
    OmsIntakeService* service = nullptr;
    QStringList shown;
    RecordingProgress progress;
    QString folder;

private:
    std::unique_ptr<dialogs::ScopedDialogs> dialogsGuard_;
    std::unique_ptr<os::ScopedHostFacts> factsGuard_;
};

// A package whose every case the checks refuse (its codes are in none of this database's books):
// found, confirmed, loaded and checked, the refused patients named in the act, and nothing of it
// kept. Regression: it was kept as a report of no case, with the sanctions of its refused cases
// in the acts database, and its act ended as if the sums had been compared.
TEST_F(UploadRunTest, PackagesAreFoundConfirmedLoadedAndCheckedAndAllRefusedTakeNothingIn)
{
    const QString zipName = QStringLiteral("HM340001S34001_18031.ZIP");
    writePackage(folder, zipName, {{"501", "Сидоров", "9001"}, {"502", "Орлов", "9002"}});
    script.answer(dialogs::Answer::Ok);
    const int before = reports();
    const int sanctions = acts_->connection().scalar(QStringLiteral("select count(*) from sank")).toInt();

    window->bbTolvek->click();

    ASSERT_EQ(script.messages(dialogs::DialogKind::Question).size(), 1)
        << script.texts(dialogs::DialogKind::Error).join('\n').toStdString()
        << script.texts(dialogs::DialogKind::Warning).join('\n').toStdString();
    EXPECT_TRUE(script.messages(dialogs::DialogKind::Question).first().text.contains(
        QStringLiteral("Областная больница")));
    EXPECT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
        << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    tolvek::TolvekRunState& st = tolvek::RunState();
    EXPECT_TRUE(st.UploadMode);
    // No report row, no sanction; the run names no report of its own.
    EXPECT_EQ(reports(), before);
    EXPECT_EQ(acts_->connection().scalar(QStringLiteral("select count(*) from sank")).toInt(), sanctions);
    EXPECT_EQ(st.RepnLocal, 0);
    // Both patients went in and through the checks, whose findings the act lists by name, and
    // the act says the report was not accepted.
    const QStringList lines = readActLines(st.ActFileName);
    const QString text = lines.join(QStringLiteral("\r\n"));
    EXPECT_TRUE(text.contains(QStringLiteral("СИДОРОВ")) && text.contains(QStringLiteral("ОРЛОВ"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Общая сумма по отчету")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Отчет не принят: в базу не принят ни один случай."))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("сошлись"))) << text.toStdString();
    EXPECT_TRUE(progress.calls.contains(QStringLiteral("phase Проверка ошибок (мест.)...")));
    EXPECT_TRUE(progress.calls.contains(QStringLiteral("phase Расчет стоимости лечения (мест.)...")));
    // The act went from the work folder to the report folder; the emptied work folder is gone.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(QFileInfo(st.ActFileName).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo::exists(st.ActFileName));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("temp"))));
    // Packages bring no register workbook whose program could be out of date.
    EXPECT_FALSE(text.contains(QStringLiteral("Необходимо установить последнюю версию программы"))) << text.toStdString();
}

// Cases taken in from a package that pass the checks are priced: the stays' costs are the
// tariff of their group, the act's totals compare them with the hospital's claim. The report
// row keeps the package's account and names the act where it lies.
TEST_F(UploadRunTest, PackageCasesThatPassTheChecksArePriced)
{
    db::Connection& c = db_->connection();
    // The references of the packages' standard; the seed maps their results and outcomes.
    reportgen::GeneratorOptions references;
    references.kodMes = 20001;
    reportgen::FillSampleReferences(c, references);
    c.execute(QStringLiteral("update or insert into profil_bed (bed_id, old_bed) values (55, 11) matching (bed_id)"));
    const QString zipName = QStringLiteral("HM340001S34001_18031.ZIP");
    Patient a{"801", "Сидоров", "9801"};
    a.code = "20001";
    a.sumv = "15000.00";
    // Two stays of one patient.
    Patient b{"802", "Орлов", "9802"};
    b.transfer = "2018-03-05";
    b.code = "20001";
    b.diag = "J18.9";
    b.sumv = "7500.00"; // per stay: the case is priced as one group
    writePackage(folder, zipName, {a, b});
    script.answer(dialogs::Answer::Ok);
    const int before = reports();

    window->bbTolvek->click();

    ASSERT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
        << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    tolvek::TolvekRunState& st = tolvek::RunState();
    ASSERT_GT(st.RepnLocal, 0);
    EXPECT_EQ(reports(), before + 1);
    QFile act(st.ActFileName);
    ASSERT_TRUE(act.open(QIODevice::ReadOnly));
    const QString text = QStringDecoder("windows-1251").decode(act.readAll());
    // Neither patient is held by a check.
    EXPECT_FALSE(text.contains(QStringLiteral("СИДОРОВ")) || text.contains(QStringLiteral("ОРЛОВ"))) << text.toStdString();
    const auto cost = [&](const QString& nomib) {
        return c.scalar(QStringLiteral("select sum(m.ocncost) from mtl m join stacion s on s.id_ill = m.id_ill "
                                       "where s.repn = :r and s.nomib = :n"),
                        {{"r", st.RepnLocal}, {"n", nomib}})
            .toDouble();
    };
    EXPECT_DOUBLE_EQ(cost("9801"), 15000.0);
    EXPECT_DOUBLE_EQ(cost("9802"), 15000.0);
    EXPECT_TRUE(text.contains(QStringLiteral("      Сумма по расчетам: 30000.00 р.\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("         Сумма с учётом МЭК: 30000.00 р.\r\n"))) << text.toStdString();
    EXPECT_EQ(c.scalar(QStringLiteral("select smo_mcod from xml_files where repn = :r"), {{"r", st.RepnLocal}})
                  .toString()
                  .trimmed(),
              "34001");
    EXPECT_EQ(c.scalar(QStringLiteral("select nschet from xml_files where repn = :r"), {{"r", st.RepnLocal}})
                  .toString()
                  .trimmed(),
              "15");
    // The act went from the work folder to the report folder, and the report row names it there:
    // the register's act button opens it.
    EXPECT_EQ(QFileInfo(st.ActFileName).absolutePath(), folder);
    const QString fileOsh =
        c.scalar(QStringLiteral("select file_osh from reports where repn = :r"), {{"r", st.RepnLocal}}).toString().trimmed();
    EXPECT_EQ(fileOsh, st.ActFileName);
    EXPECT_TRUE(QFileInfo(fileOsh).isFile()) << fileOsh.toStdString();
}

// Regression: a case refused in a package run was listed with an empty sum, so the act counted
// nothing for it ("ИТОГО СУММА 0") and found its claim as a difference. A refused case is
// listed with what its package claims for it (the SUMV of its stays), and that claim is the
// whole difference between the packages and the fund's sum.
TEST_F(UploadRunTest, ARefusedCaseCountsThePackagesClaimForIt)
{
    db::Connection& c = db_->connection();
    reportgen::GeneratorOptions references;
    references.kodMes = 20001;
    reportgen::FillSampleReferences(c, references);
    c.execute(QStringLiteral("update or insert into profil_bed (bed_id, old_bed) values (55, 11) matching (bed_id)"));
    Patient kept{"811", "Сидоров", "9811"};
    kept.code = "20001";
    kept.sumv = "15000.00";
    // A standard no book knows, on both stays: the case is refused.
    Patient refused{"812", "Орлов", "9812"};
    refused.transfer = "2018-03-05";
    refused.code = "9001";
    refused.sumv = "4250.25";
    writePackage(folder, QStringLiteral("HM340001S34001_18032.ZIP"), {kept, refused});
    script.answer(dialogs::Answer::Ok);

    window->bbTolvek->click();

    ASSERT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
        << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    tolvek::TolvekRunState& st = tolvek::RunState();
    ASSERT_GT(st.RepnLocal, 0);
    const QStringList lines = readActLines(st.ActFileName);
    const std::string text = lines.join('\n').toStdString();
    const qsizetype head = lines.indexOf(
        QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по местному населению не возможен:"));
    ASSERT_GE(head, 0) << text;
    EXPECT_TRUE(lines.at(head + 4).startsWith(QStringLiteral("|           9812|               ОРЛОВ|    8500.5|"))) << text;
    EXPECT_TRUE(lines.contains(QStringLiteral("|                        ИТОГО СУММА |    8500.5|"))) << text;
    EXPECT_TRUE(lines.contains(QStringLiteral("Всего по некорректным данным по местному населению: 8500.5"))) << text;
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: 0")))
        << text;
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from stacion where repn = :r"), {{"r", st.RepnLocal}}).toInt(), 1);
}

// The out-of-territory cases of a package are identified against the identification database
// the workstation has set: a patient it answers for passes, one it does not know is refused with
// the identification's finding. Without the database connected the run goes on unidentified, and
// the user is told why rather than left to read an act without findings as all identified.
TEST_F(UploadRunTest, OutOfTerritoryCasesAreIdentifiedAgainstTheIdentificationDatabaseOrTheUserIsTold)
{
    db::Connection& c = db_->connection();
    reportgen::GeneratorOptions references;
    references.kodMes = 20001;
    reportgen::FillSampleReferences(c, references);
    c.execute(QStringLiteral("update or insert into profil_bed (bed_id, old_bed) values (55, 11) matching (bed_id)"));
    const auto ident = zared::testing::TestDatabase::createEmpty();
    db::Connection& i = ident->connection();
    i.execute(QStringLiteral(
        "create table pacient (fam varchar(40), im varchar(40), ot varchar(40), dr date, fam_p varchar(40), "
        "im_p varchar(40), ot_p varchar(40), dr_p date, terr_oms varchar(5), spolis varchar(20), npolis varchar(20), "
        "docser varchar(10), docnum varchar(20), date_1 date, date_2 date, answer varchar(1), date_edit date, "
        "name_reply varchar(60))"));
    // The exchange's answer for the first patient (its territory coded as the loaded case's), in
    // the letters the hospital wrote and in capitals.
    i.execute(QStringLiteral("insert into pacient (fam, im, ot, dr, terr_oms, spolis, npolis, docser, docnum, date_1, "
                             "date_2, answer, date_edit) values ('Сидоров', 'Иван', 'Петрович', '1970-05-01', '5000', "
                             "'', '3400000000000821', '3401', '123456', '2018-01-01', '2018-12-31', '1', '2018-02-01')"));
    i.execute(QStringLiteral("insert into pacient (fam, im, ot, dr, terr_oms, spolis, npolis, docser, docnum, date_1, "
                             "date_2, answer, date_edit) values ('СИДОРОВ', 'ИВАН', 'ПЕТРОВИЧ', '1970-05-01', '5000', "
                             "'', '3400000000000821', '3401', '123456', '2018-01-01', '2018-12-31', '1', '2018-02-01')"));
    Patient known{"821", "Сидоров", "9821"};
    Patient unknown{"822", "Орлов", "9822"};
    for (Patient* p : {&known, &unknown}) {
        p->code = "20001";
        p->sumv = "15000.00";
        p->smoOk = "45000";
    }
    const struct {
        const char* what;
        QString database;
        bool identified;
    } cases[] = {{"connected", ident->path(), true}, {"not reachable", dir.file(QStringLiteral("nowhere.fdb")), false}};
    // The fund takes in the packages of patients of elsewhere.
    openWindow("2");
    int number = 3;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        script.clear();
        dm.CS_baseName = k.database;
        for (const QString& earlier : QDir(folder).entryList({QStringLiteral("*.ZIP")}, QDir::Files))
            QFile::remove(QDir(folder).filePath(earlier));
        writePackage(folder, QStringLiteral("HM340001T34_1803%1.ZIP").arg(number++), {known, unknown});
        script.answer(dialogs::Answer::Ok);
        window->bbTolvek->click();
        ASSERT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
            << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        const QString text = readActLines(tolvek::RunState().ActFileName).join(QLatin1Char('\n'));
        const QStringList warnings = script.texts(dialogs::DialogKind::Warning);
        if (k.identified) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
            const qsizetype line = text.indexOf(QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС"));
            EXPECT_GE(line, 0) << text.toStdString();
            EXPECT_EQ(text.count(QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС")), 1) << text.toStdString();
            // Each line of a case names its finding; the known patient has none of identification.
            for (const QString& l : text.split(QLatin1Char('\n'))) {
                if (l.contains(QStringLiteral("|           9822|")))
                    EXPECT_TRUE(l.contains(QStringLiteral("ОРЛОВ")) && (l.contains(QStringLiteral("идентификац"))
                                                                        || l.contains(QStringLiteral("специальность"))))
                        << l.toStdString();
                if (l.contains(QStringLiteral("|           9821|")))
                    EXPECT_FALSE(l.contains(QStringLiteral("идент"))) << l.toStdString();
            }
            EXPECT_TRUE(text.contains(QStringLiteral("|           9822|               ОРЛОВ|     15000|Запись не проходила "
                                                     "страховую идентификацию в ТФ ОМС")))
                << text.toStdString();
        } else {
            ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
            EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Не удалось подключиться к базе идентификации: ")))
                << warnings.first().toStdString();
            EXPECT_TRUE(warnings.first().contains(QStringLiteral("Страховая идентификация иногородних пациентов выполнена не будет.")));
            EXPECT_FALSE(text.contains(QStringLiteral("страховую идентификацию"))) << text.toStdString();
        }
        dm.CS_base.close();
        // The next package is another report of the hospital: this one's report goes.
        c.execute(QStringLiteral("delete from reports where repn = :r"), {{"r", tolvek::RunState().RepnLocal}});
    }
}

// Day-stay cases in a package whose detection offered round-the-clock care only: the run takes
// the round-the-clock case, and its act says how many of the others it left and which type of
// stay takes them in.
TEST_F(UploadRunTest, TheActTellsOfCasesOfAnotherTypeOfStayLeftInThePackage)
{
    // The round-the-clock case passes the checks, so the report is kept and its act is whole.
    reportgen::GeneratorOptions references;
    references.kodMes = 20001;
    reportgen::FillSampleReferences(db_->connection(), references);
    db_->connection().execute(
        QStringLiteral("update or insert into profil_bed (bed_id, old_bed) values (55, 11) matching (bed_id)"));
    const QString zipName = QStringLiteral("HM340001S34001_18033.ZIP");
    Patient round{"550", "Сидоров", "9550"};
    round.code = "20001";
    round.sumv = "15000.00";
    Patient day1{"551", "Дневной", "9551"};
    day1.uslOk = "24";
    Patient day2{"552", "Второй", "9552"};
    day2.uslOk = "24";
    writePackage(folder, zipName, {round, day1, day2});
    script.answer(dialogs::Answer::Ok);

    window->bbTolvek->click();

    ASSERT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
        << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    tolvek::TolvekRunState& st = tolvek::RunState();
    ASSERT_GT(st.RepnLocal, 0);
    // Only the round-the-clock patient was read in (the checks then judge him as any other).
    ASSERT_EQ(st.PacientList.size(), 1);
    EXPECT_EQ(st.PacientList.first().IdPac, QStringLiteral("550"));
    QFile act(st.ActFileName);
    ASSERT_TRUE(act.open(QIODevice::ReadOnly));
    const QString text = QStringDecoder("windows-1251").decode(act.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Пакет HM340001S34001_18033.ZIP: не приняты записи (ZAP) типа стационара "
                                             "\"Дневной при стационаре\": 2. Чтобы принять их, выберите при приеме пакета "
                                             "тип стационара \"Дневной при стационаре\".\r\n")))
        << text.toStdString();
}

// A package is taken in once: the same package again is refused before anything is stored,
// naming the report it went into; another package of the hospital and month goes in; once that
// report is deleted the package goes in again. Regression: nothing compared a package with the
// packages already stored, and taking it in again stored its cases twice.
TEST_F(UploadRunTest, APackageIsTakenInOnceUntilItsReportIsDeleted)
{
    db::Connection& c = db_->connection();
    reportgen::GeneratorOptions references;
    references.kodMes = 20001;
    reportgen::FillSampleReferences(c, references);
    c.execute(QStringLiteral("update or insert into profil_bed (bed_id, old_bed) values (55, 11) matching (bed_id)"));
    // Two people, so that neither stay meets the other in the checks.
    const auto patient = [](const char* id) {
        Patient p{QString::fromLatin1(id), QString::fromLatin1(id) == QLatin1String("821") ? QStringLiteral("Сидоров")
                                                                                           : QStringLiteral("Орлов"),
                  QStringLiteral("9") + QString::fromLatin1(id)};
        p.code = "20001";
        p.sumv = "15000.00";
        return p;
    };
    const QString first = QStringLiteral("HM340001S34001_18034.ZIP");
    int firstReport = 0;
    const struct {
        const char* what;
        QString zipName;
        const char* patient;
        bool deleteFirstReport;
        bool refused;
    } rows[] = {
        {"taken in", first, "821", false, false},
        {"the same package again", first, "821", false, true},
        {"another package of the hospital and month", QStringLiteral("HM340001S34001_18035.ZIP"), "822", false, false},
        {"the same package, its report deleted", first, "821", true, false},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.deleteFirstReport)
            tolvek::RemoveReportRows(c, firstReport);
        const QString received = dir.file(QStringLiteral("received%1").arg(++n));
        QDir().mkpath(received);
        writePackage(received, r.zipName, {patient(r.patient)});
        window->SetFolder(received);
        script.clear();
        script.answer(dialogs::Answer::Ok);
        const int before = reports();
        const int cases = c.scalar(QStringLiteral("select count(*) from stacion")).toInt();
        const qsizetype actsShown = shown.size();

        window->bbTolvek->click();

        ASSERT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
            << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        const QStringList warnings = script.texts(dialogs::DialogKind::Warning);
        if (r.refused) {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Пакет %1 не принят: его данные уже есть в базе, отчет %2 "
                                                                   "(круглосуточный, принят ")
                                                        .arg(r.zipName)
                                                        .arg(firstReport)))
                << warnings.first().toStdString();
            EXPECT_EQ(reports(), before);
            EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from stacion")).toInt(), cases);
            EXPECT_EQ(shown.size(), actsShown) << "no run";
            continue;
        }
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        EXPECT_EQ(reports(), before + 1);
        if (!firstReport)
            firstReport = tolvek::RunState().RepnLocal;
    }
    ASSERT_GT(firstReport, 0);
}

TEST_F(UploadRunTest, APackageFailingMidwayLeavesNothingOfTheReport)
{
    writePackage(folder, QStringLiteral("HM340001S34001_18036.ZIP"),
                 {{"601", "Сидоров", "9101"}, {"602", "Неверов", "9102", "2018-13-45"}});
    script.answer(dialogs::Answer::Ok);
    const int before = reports();
    const int cases = db_->connection().scalar(QStringLiteral("select count(*) from stacion")).toInt();

    window->bbTolvek->click();

    // The message and the act name the patient whose ZAP is broken (not the one read before
    // it) and, on a line of their own, the element, its value and what it should be.
    const QString reason = QStringLiteral("пакет HM340001S34001_18036.ZIP, ZAP 2 (ID_PAC 602): элемент DATE_2 = "
                                          "\"2018-13-45\": ожидается дата ГГГГ-ММ-ДД");
    const QStringList errors = script.texts(dialogs::DialogKind::Error);
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_EQ(errors.first(), QStringLiteral("Ошибка при загрузке XML на пациенте НЕВЕРОВ\nПричина: ") + reason);
    QFile act(tolvek::RunState().ActFileName);
    ASSERT_TRUE(act.open(QIODevice::ReadOnly)) << act.fileName().toStdString();
    const QString text = QStringDecoder("windows-1251").decode(act.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Работа с отчетом прервана из-за ошибки: Ошибка при загрузке XML на пациенте "
                                             "НЕВЕРОВ\r\nПричина: ")
                              + reason + QStringLiteral("\r\n")))
        << text.toStdString();
    EXPECT_EQ(reports(), before);
    EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from stacion")).toInt(), cases);
}

// The hospital leaves the book (another workplace deletes it) while the user confirms its
// packages: the run stores nothing for it and says why, by name.
TEST_F(UploadRunTest, APackageOfAHospitalNoLongerInTheBookIsRefusedByNameBeforeAnythingIsStored)
{
    writePackage(folder, QStringLiteral("HM340001S34001_18037.ZIP"), {{"701", "Сидоров", "9201"}});
    const int lpu = window->CurrentLpuId();
    const auto other = db_->connect();
    struct DeletedMeanwhile : dialogs::ScriptedDialogs {
        std::function<void()> meanwhile;
        dialogs::Answer question(const QString& caption, const QString& text, dialogs::Buttons buttons,
                                 dialogs::Answer defaultAnswer, dialogs::QuestionIcon icon) override
        {
            if (meanwhile)
                std::exchange(meanwhile, {})();
            return ScriptedDialogs::question(caption, text, buttons, defaultAnswer, icon);
        }
    } user;
    user.answer(dialogs::Answer::Ok);
    // Under another number the hospital is not in the book under its own; it comes back after.
    user.meanwhile = [&] { other->execute(QStringLiteral("update lpu set id = 9001 where id = :id"), {{"id", lpu}}); };
    const int before = reports();
    const int sanctions = acts_->connection().scalar(QStringLiteral("select count(*) from sank")).toInt();
    {
        dialogs::ScopedDialogs scoped(user);
        window->bbTolvek->click();
    }
    other->execute(QStringLiteral("update lpu set id = :id where id = 9001"), {{"id", lpu}});

    const QString refusal =
        QStringLiteral("ЛПУ %1 нет в справочнике ЛПУ (оно удалено): отчет этого ЛПУ не может быть записан.").arg(lpu);
    ASSERT_EQ(user.messages(dialogs::DialogKind::Question).size(), 1);
    ASSERT_EQ(user.texts(dialogs::DialogKind::Error).size(), 1) << user.texts(dialogs::DialogKind::Warning).join('\n').toStdString();
    EXPECT_TRUE(user.texts(dialogs::DialogKind::Error).first().startsWith(refusal))
        << user.texts(dialogs::DialogKind::Error).first().toStdString();
    EXPECT_TRUE(readActLines(tolvek::RunState().ActFileName).contains(QStringLiteral("Работа с отчетом прервана из-за ошибки: ") + refusal));
    EXPECT_EQ(reports(), before);
    EXPECT_EQ(acts_->connection().scalar(QStringLiteral("select count(*) from sank")).toInt(), sanctions);
}

// Between the packages' unpacking and the run, the work folder the act is written in is put away
// and something else planted under its name: a link to another hospital's folder, or a named
// pipe. The run writes nothing through it and stops, naming what stands there; the folder the
// link leads to stays byte for byte.
TEST_F(UploadRunTest, SomethingPlantedAsTheWorkFolderIsRefusedByName)
{
    struct Case {
        const char* what;
        bool link;
        const char* named;
    };
    const Case cases[] = {
        {"a link to another hospital's folder", true, "является ссылкой на другую папку"},
        {"a named pipe", false, "не является папкой: это именованный канал"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QString outside = dir.file(QStringLiteral("outside-") + (k.link ? "link" : "pipe"));
        ASSERT_TRUE(QDir().mkpath(outside));
        {
            QFile f(QDir(outside).filePath(QStringLiteral("stacion.dbf")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("another hospital's table");
        }
        const QMap<QString, QByteArray> before = zared::testing::treeSnapshot(outside);
        const QString temp = QDir(folder).filePath(QStringLiteral("temp"));
        writePackage(folder, QStringLiteral("HM340001S34001_18031.ZIP"), {{"701", "Сидоров", "9201"}});
        struct PlantedMeanwhile : dialogs::ScriptedDialogs {
            std::function<void()> meanwhile;
            dialogs::Answer question(const QString& caption, const QString& text, dialogs::Buttons buttons,
                                     dialogs::Answer defaultAnswer, dialogs::QuestionIcon icon) override
            {
                if (meanwhile)
                    std::exchange(meanwhile, {})();
                return ScriptedDialogs::question(caption, text, buttons, defaultAnswer, icon);
            }
        } user;
        user.answer(dialogs::Answer::Ok);
        bool planted = false;
        user.meanwhile = [&] {
            planted = QDir().rename(temp, temp + QStringLiteral("-aside"))
                && (k.link ? QFile::link(outside, temp) : ::mkfifo(QFile::encodeName(temp).constData(), 0644) == 0);
        };
        const int reportsBefore = reports();
        {
            dialogs::ScopedDialogs scoped(user);
            window->bbTolvek->click();
        }
        ASSERT_TRUE(planted);
        const QStringList errors = user.texts(dialogs::DialogKind::Error);
        ASSERT_EQ(errors.size(), 1) << user.texts(dialogs::DialogKind::Warning).join('\n').toStdString();
        EXPECT_TRUE(errors.first().contains(temp) && errors.first().contains(QString::fromUtf8(k.named)))
            << errors.first().toStdString();
        EXPECT_EQ(reports(), reportsBefore);
        EXPECT_EQ(zared::testing::treeSnapshot(outside), before);
        QFileInfo standing(temp);
        EXPECT_TRUE(k.link ? standing.isSymLink() : !standing.isDir());
        // The next case starts from a report folder without either.
        QFile::remove(temp);
        QDir(temp + QStringLiteral("-aside")).removeRecursively();
    }
}

// The moment the act appears in the work folder the run checked, a watcher puts the folder away
// and a link to another hospital's folder in its place, racing the run as another program would.
// The act is written whole and takes its name in the folder the run checked; nothing reaches the
// folder the link leads to.
TEST_F(UploadRunTest, TheWorkFolderSwappedForALinkAsTheActAppearsLeadsTheActNowhereElse)
{
    const QString outside = dir.file(QStringLiteral("other-hospital"));
    ASSERT_TRUE(QDir().mkpath(outside));
    {
        QFile f(QDir(outside).filePath(QStringLiteral("stacion.dbf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("another hospital's table");
    }
    const QMap<QString, QByteArray> before = zared::testing::treeSnapshot(outside);
    const QString temp = QDir(folder).filePath(QStringLiteral("temp"));
    writePackage(folder, QStringLiteral("HM340001S34001_18031.ZIP"), {{"701", "Сидоров", "9201"}});
    script.answer(dialogs::Answer::Ok);
    const int reportsBefore = reports();
    zared::testing::SwapWatcher watcher(temp, QStringLiteral(".txt"), outside);

    window->bbTolvek->click();

    ASSERT_TRUE(watcher.waitSwapped(1000)) << watcher.report();
    EXPECT_EQ(zared::testing::treeSnapshot(outside), before);
    // The act is whole where the run wrote it, under its final name, its working file gone.
    const QDir moved(temp + QStringLiteral(".moved"));
    const QStringList acts = moved.entryList({QStringLiteral("*.txt*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(acts.size(), 1) << acts.join(' ').toStdString();
    EXPECT_TRUE(acts.first().endsWith(QStringLiteral(".txt")));
    const QStringList lines = readActLines(moved.filePath(acts.first()));
    EXPECT_EQ(lines.value(0), QStringLiteral("Акт первичного технологического контроля"));
    // The run either went on to its end or stopped, saying so in the act and storing nothing.
    if (lines.last() != QStringLiteral("Подпись экономиста:")) {
        EXPECT_EQ(lines.last(), QStringLiteral("Данные отчета в базу не записаны, отчет не принят.")) << lines.join('\n').toStdString();
        EXPECT_EQ(reports(), reportsBefore);
        EXPECT_FALSE(script.texts(dialogs::DialogKind::Error).isEmpty());
    }
}

TEST_F(UploadRunTest, CancelledWindowStartsNoRun)
{
    writePackage(folder, QStringLiteral("HM340001S34001_18031.ZIP"), {{"701", "Сидоров", "9201"}});
    script.answer(dialogs::Answer::Cancel);
    const int before = reports();
    window->bbTolvek->click();
    EXPECT_EQ(reports(), before);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(progress.calls.isEmpty());
}

} // namespace
