/*
 * Starts the main window on a test database and reads back what its lists, labels, colours and
 * settings files hold. The MainFormTest cases share one database but get a new form each, already
 * created, shown and activated; they click buttons or call handlers and compare the results. The
 * other tests build TMainForm or TWxDBase themselves, because they need another working year, an
 * older table or a separate connection. Type of stay and payment kind are globals that the form
 * writes, so the tests read them beside the widgets.
 */
#include "MainFormU.h"
#include "StartFixture.h"

#include "ReportRules.h"

#include "common/DateEdits.h"
#include "common/ProgramLocale.h"
#include "common/ProgramStart.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/ini/IniFile.h"
#include "platform/testing/TestDatabase.h"

#include <QApplication>
#include <QBrush>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QTreeView>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <csignal>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TestDatabase;
using zared::vorlask::testing::StartFixture;

namespace {

// The fixture is declared before the form and so outlives it: the folder and settings it provides
// are still there when the form is destroyed.
class MainFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = TestDatabase::create(QStringLiteral("report"), true).release(); }
    static void TearDownTestSuite() { delete db; }

    void SetUp() override
    {
        // StacionarPath is the value that the closing and termination tests expect to find in the
        // intake program's settings; TolvekPath decides in which folder that file lies.
        fixture.oneDatabase(db->path(), 2018,
                            QStringLiteral("TolvekPath=%1/tolvek/tolvek\nStacionarPath=/srv/medicort/")
                                .arg(fixture.dir.path()));
        ASSERT_EQ(form.FormCreate(fixture.env()).outcome, StartResult::Outcome::Connected);
        form.show();
        form.FormActivate();
    }

    // Returns the report numbers in the order of the rows, so comparing with it checks the sorting
    // as well as the filter.
    QList<int> repns()
    {
        QList<int> r;
        for (int i = 0; i < form.ReportCount(); ++i)
            r << form.ReportValue(i, "REPN").toInt();
        return r;
    }

    static TestDatabase* db;
    StartFixture fixture;
    TMainForm form;
};

TestDatabase* MainFormTest::db = nullptr;

} // namespace

// Walks through the two radio groups and the hospital list in one long session; each step builds
// on the state left by the step before. The filter is compared as exact text, spaces included.
TEST_F(MainFormTest, ListsFollowTypeOfStayAndPaymentKind)
{
    // Hospitals with in-patient beds only; the polyclinic (4) is left out.
    EXPECT_EQ(form.LpuCount(), 3);
    ASSERT_TRUE(form.SelectLpu(1));
    EXPECT_EQ(TipStac, 1);
    EXPECT_EQ(CurOplat, 1);
    // Accepted ОМС reports of the round-the-clock hospital: local first, then out-of-territory;
    // the unaccepted February report is not listed.
    EXPECT_EQ(repns(), (QList<int>{1, 2}));
    EXPECT_EQ(form.ReportValue(0, "MONTH").toString(), QStringLiteral("январь"));
    EXPECT_EQ(form.ReportValue(0, "INOG").toString(), QStringLiteral("мест."));
    EXPECT_EQ(form.ReportValue(1, "INOG").toString(), QStringLiteral("иног."));
    EXPECT_EQ(form.ReportValue(0, "CNT_CASES").toInt(), 2);
    EXPECT_EQ(form.ReportValue(0, "KDOMS").toInt(), 20);
    EXPECT_EQ(form.ReportValue(1, "SEE3COLOR").toString(), QStringLiteral("V"));

    form.rbBud->click();
    EXPECT_EQ(CurOplat, 2);
    EXPECT_EQ(repns(), (QList<int>{4}));
    EXPECT_EQ(form.ReportsFilter, QStringLiteral("SEE1 = 1 and SEE2 = 1 and TIP_STAC = 1 and OPLAT=2"));

    // The day hospital's report of another hospital.
    form.rbOMS->click();
    ASSERT_TRUE(form.SelectLpu(2));
    EXPECT_TRUE(repns().isEmpty());
    // The choice of hospital keeps the type of stay: hospital 2 has nothing under type 1, and its
    // report 5 appears only after this click.
    form.RadioButtonS2->click();
    EXPECT_EQ(TipStac, 2);
    EXPECT_EQ(repns(), (QList<int>{5}));

    // ВМП while "стационар на дому" is chosen lists the round-the-clock ВМП reports and
    // leaves the type of stay; the next type-of-stay click lists type 3 of ВМП.
    ASSERT_TRUE(form.SelectLpu(3));
    form.RadioButtonS3->click();
    EXPECT_TRUE(repns().isEmpty());
    form.rbVMP->click();
    EXPECT_EQ(TipStac, 3);
    EXPECT_EQ(repns(), (QList<int>{6}));
    // A click on the button already checked still builds the filter again, this time from type 3
    // and payment kind 6, and report 6 drops out. The payment buttons behave differently, as the
    // end of the test shows.
    form.RadioButtonS3->click();
    EXPECT_EQ(form.ReportsFilter, QStringLiteral("SEE1 = 1 and SEE2 = 1 and TIP_STAC = 3 and OPLAT = 6"));
    EXPECT_TRUE(repns().isEmpty());

    // Clicking the checked payment button changes nothing.
    form.RadioButtonS1->click();
    const QString before = form.ReportsFilter;
    form.rbVMP->click();
    EXPECT_EQ(form.ReportsFilter, before);
}

// N126Click adds the fourth hospital, the polyclinic without in-patient beds, and N125Click goes
// back to the shorter list.
TEST_F(MainFormTest, AllHospitalsOnRequest)
{
    form.N126Click();
    EXPECT_EQ(form.LpuCount(), 4);
    form.N125Click();
    EXPECT_EQ(form.LpuCount(), 3);
}

// Row 0 is report 1 and has no colour of its own; row 1 is report 2, marked "V" in SEE3COLOR, and
// is green. After rbBud the same model shows report 4 in row 0, blue with white text.
TEST_F(MainFormTest, ReportRowColours)
{
    ASSERT_TRUE(form.SelectLpu(1));
    auto* model = form.DBGridRep->model();
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::BackgroundRole).isValid());
    EXPECT_EQ(model->data(model->index(1, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 255, 0));
    form.rbBud->click();
    EXPECT_EQ(model->data(model->index(0, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 0, 255));
    EXPECT_EQ(model->data(model->index(0, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 255, 255));
}

// SetUp has activated the form once already. The two further activations would lengthen the title
// if the suffix were added each time.
TEST_F(MainFormTest, VersionLabelsAndCaptionSuffixOnce)
{
    EXPECT_EQ(form.LVersionDB->text(), RequiredDBVersion);
    EXPECT_EQ(form.LVersionDBReq->text(), RequiredDBVersion);
    EXPECT_TRUE(form.LabelUpdDB->text().isEmpty());
    const QString caption = form.windowTitle();
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Vorlask (v."))) << caption.toStdString();
    EXPECT_TRUE(caption.endsWith(QStringLiteral(" )")));
    form.FormActivate();
    form.FormActivate();
    EXPECT_EQ(form.windowTitle(), caption);
    EXPECT_EQ(form.WxDBName->text(), db->path().toLower());
    // Shown shortened when the window gives it less room, the path is whole in its tooltip.
    EXPECT_EQ(form.WxDBName->toolTip(), db->path().toLower());
}

TEST_F(MainFormTest, ClosingCompletesIntakeSettingsOnlyWhenEmpty)
{
    const QString tolvekIni = fixture.dir.file("tolvek/Tolvek.ini");
    QDir().mkpath(fixture.dir.file("tolvek"));
    // The folder exists but the file does not, so closing has to create it. The default "?" tells
    // a missing key from an empty value when reading back.
    form.FormCloseQuery();
    ini::IniFile written(tolvekIni);
    EXPECT_EQ(written.readString("Options", "StacionarPath", "?"), QStringLiteral("/srv/medicort/"));

    // A value already there is never overwritten.
    vorlask::testing::writeFile(tolvekIni, QStringLiteral("[Options]\nStacionarPath=/other/\n"));
    // Called directly with the global path, so the rule is tested without closing the form again.
    form.data()->CompleteIntakeSettings(IntakeProgramPath);
    ini::IniFile kept(tolvekIni);
    EXPECT_EQ(kept.readString("Options", "StacionarPath", "?"), QStringLiteral("/other/"));
}

// Started in its own folder, the intake program reads "tolvek.ini" there: the key goes into that
// file, not into a "Tolvek.ini" beside it that the program never reads it from.
TEST_F(MainFormTest, IntakeSettingsGoIntoTheFileTheIntakeProgramReads)
{
    QDir().mkpath(fixture.dir.file("tolvek"));
    // The name differs from the other test's file only in the case of its first letter, which
    // makes two files where the file system tells case apart.
    const QString read = fixture.dir.file("tolvek/tolvek.ini");
    vorlask::testing::writeFile(read, QStringLiteral("[Options]\nIBDBase=/data/stac2018.fdb\n"));
    form.data()->CompleteIntakeSettings(IntakeProgramPath);
    ini::IniFile written(read);
    EXPECT_EQ(written.readString("Options", "StacionarPath", "?"), QStringLiteral("/srv/medicort/"));
    // The key that was there before has to survive the writing of the new one.
    EXPECT_EQ(written.readString("Options", "IBDBase", "?"), QStringLiteral("/data/stac2018.fdb"));
    EXPECT_FALSE(QFileInfo::exists(fixture.dir.file("tolvek/Tolvek.ini")));
}

// Places ReportsAll on the report that is current in the list, here the first one of hospital 1.
TEST_F(MainFormTest, MakeDetailRepLocatesCurrentReport)
{
    ASSERT_TRUE(form.SelectLpu(1));
    ASSERT_TRUE(form.MakeDetailRep());
    EXPECT_EQ(form.data()->ReportsAll->fieldByName("REPN").asInt(), 1);
}

// A hospital saved or deleted in the reference books reads the hospital list again as it was
// (the analyses take the hospitals it shows): the older list of a year before 2016 stays the
// list of every hospital, and one the menu chose stays so.
TEST(HospitalListReopened, TheListStaysAsItWasAndStandsOnTheHospital)
{
    const auto db = TestDatabase::create(QStringLiteral("report"), true);
    // A null menu means that no menu command is run and the list stays as the working year opens
    // it: 4 hospitals for 2015, 3 for 2018.
    const struct Case {
        int year;
        void (TMainForm::*menu)();
        int listed;
        bool all;
    } cases[] = {
        {2015, nullptr, 4, true},
        {2015, &TMainForm::N125Click, 3, false},
        {2015, &TMainForm::N126Click, 4, true},
        {2018, nullptr, 3, false},
        {2018, &TMainForm::N126Click, 4, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.year << (k.menu ? " menu" : "") << ", " << k.listed << " listed");
        // Each case has its own settings and form for its year; only the database is shared.
        StartFixture start;
        start.oneDatabase(db->path(), k.year);
        TMainForm form;
        ASSERT_EQ(form.FormCreate(start.env()).outcome, StartResult::Outcome::Connected);
        if (k.menu)
            (form.*k.menu)();
        // These two establish the starting state; without them, the equal values after reopening
        // would prove little.
        ASSERT_EQ(form.LpuCount(), k.listed);
        ASSERT_EQ(form.data()->LpuListShowsAll(), k.all);
        // Hospital 2 is in both the short and the full list, so the form must stand on it in every
        // case.
        form.data()->ReopenLPUSQL(2);
        EXPECT_EQ(form.LpuCount(), k.listed);
        EXPECT_EQ(form.data()->LpuListShowsAll(), k.all);
        EXPECT_EQ(form.CurrentLpu(), 2);
    }
}

// Works on TWxDBase alone, with tables made by hand. LPU has no OLD_GRPS column here, so a
// statement that named it would fail when opened; BuildLpuSql has to look at the table and leave
// it out.
TEST(HospitalListQuery, OlderLpuTableWithoutOldGroups)
{
    auto db = TestDatabase::createEmpty();
    db->connection().execute("create table LPU (ID integer, NAME varchar(60), UROV varchar(5), LPU_GRPS integer, "
                             "LPU_SELO smallint, IS_STAC smallint)");
    db->connection().execute("create table REPORTS (REPN integer, LPU integer, SEE1 smallint, SEE2 smallint)");
    db->connection().execute("insert into LPU values (7, 'ЦРБ', 'К', 3, 1, 1)");
    db->connection().execute("insert into REPORTS values (1, 7, 1, 1)");
    TWxDBase dm;
    dm.MainSDB.open(db->params());
    dm.LpuWhere = LpuWhereStac;
    const QString sql = dm.BuildLpuSql();
    EXPECT_FALSE(sql.contains("OLD_GRPS")) << sql.toStdString();
    db::Query q(dm.MainSDB, sql);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    // Counts the one report inserted for hospital 7.
    EXPECT_EQ(q.fieldByName("CNT").asInt(), 1);
}

TEST(Connections, CurrentAttachmentsThroughSecondConnection)
{
    auto db = TestDatabase::createEmpty();
    ResetWorkingState();
    // Set after ResetWorkingState, so the reset cannot undo it before ConnectIBBase.
    CurUserName = QStringLiteral("SYSDBA");
    TWxDBase dm;
    ASSERT_TRUE(dm.ConnectIBBase(db->path()));
    const QList<ConnRow> rows = dm.ListConnections();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const ConnRow& r) { return r.UserName == "SYSDBA"; }));
}

TEST(Connections, OneRowPerUserAndHostOnTheServer)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.uniqueFileName("vorlask-attachments");
    db::createDatabase(server.sysdba(file));
    // Both stay open to the end of the test. With the one that dm opens they make three
    // attachments of the same user.
    db::Connection first, second;
    first.open(server.sysdba(file));
    second.open(server.sysdba(file));
    ResetWorkingState();
    CurUserName = QStringLiteral("SYSDBA");
    CurPassword = server.password;
    TWxDBase dm;
    ASSERT_TRUE(dm.ConnectIBBase(server.address(file)));
    const QList<ConnRow> rows = dm.ListConnections();
    // Three attachments from this host, each with its own port: one row, the address alone.
    const auto sysdba = std::count_if(rows.begin(), rows.end(), [](const ConnRow& r) { return r.UserName == "SYSDBA"; });
    // Has to be an ASSERT: with no row found, the iterator below would be the end and must not be
    // read.
    ASSERT_EQ(sysdba, 1);
    const auto it = std::find_if(rows.begin(), rows.end(), [](const ConnRow& r) { return r.UserName == "SYSDBA"; });
    EXPECT_EQ(it->UserHost, QStringLiteral("127.0.0.1"));
}

// SIGTERM goes the way of "Выход": the closing writes the intake program's settings.
TEST_F(MainFormTest, TerminationSignalClosesTheWindowAndWritesTheSettings)
{
    const QString tolvekIni = fixture.dir.file("tolvek/Tolvek.ini");
    QDir().mkpath(fixture.dir.file("tolvek"));
    // Has to exist before the signal is raised, or the default action of SIGTERM would end the
    // test program.
    TerminationSignals termination([this] { CloseForTermination([this] { form.close(); }); });
    std::raise(SIGTERM);
    // The close is handled in the event loop, so events are processed until the window is hidden,
    // for at most 100 rounds.
    for (int i = 0; i < 100 && form.isVisible(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(form.isVisible());
    ini::IniFile written(tolvekIni);
    EXPECT_EQ(written.readString("Options", "StacionarPath", "?"), QStringLiteral("/srv/medicort/"));
}

TEST_F(MainFormTest, TheProgramSpeaksRussianAndKeepsThePointInNumbers)
{
    // After the start: Russian texts and dates, "." in numbers, calendars at the database's year.
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    EXPECT_EQ(QLocale().monthName(12), QStringLiteral("декабря"));
    EXPECT_EQ(DecimalSeparator(), QChar(u'.'));
    EXPECT_EQ(WorkingYearForCalendars(), 2018);

    // A file dialog of the program lists its dates with Russian month names.
    zared::testing::TempDir dir;
    const QString path = dir.file(QStringLiteral("PlanCommon.dbf"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // Empties the buffer before the time is set; otherwise the write on closing would change
        // the modification time again.
        f.flush();
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2018, 5, 7), QTime(9, 15)), QFileDevice::FileModificationTime));
    }
    QString shown;
    // Queued before openFile, which does not return while the dialog is open; the timer fires
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        const QDeadlineTimer deadline(10000);
        // The file list is filled in the background, so the row may be missing at first. The loop
        // stops when it appears or after ten seconds, and column 3 holds the modification date.
        while (list && shown.isEmpty() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            const QModelIndex root = list->rootIndex();
            for (int r = 0; r < list->model()->rowCount(root); ++r)
                if (list->model()->index(r, 0, root).data().toString() == QLatin1String("PlanCommon.dbf"))
                    shown = list->model()->index(r, 3, root).data().toString();
        }
        // Runs even if the row never appeared, since openFile would otherwise wait for a user.
        // Rejecting is also why it returns an empty string.
        dialog->reject();
    });
    dialogs::WidgetDialogs widgets;
    EXPECT_EQ(widgets.openFile(QStringLiteral("Файл плановых показателей"), dir.path(),
                               QStringLiteral("Файл плановых показателей (PlanCommon.dbf)")),
              QString());
    EXPECT_EQ(shown, QStringLiteral("07 мая 2018 09:15"));
}
