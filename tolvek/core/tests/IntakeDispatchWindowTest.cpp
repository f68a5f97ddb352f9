// The dispatch through the intake window's own buttons: the folder button reads the hospital
// row's folder column and the window's period; the intake button hands the run to the engine.
#include "common/ProgramLocale.h"
#include "TfmUnCorr.h"
#include "IntakeDispatch.h"
#include "IntakeServices.h"
#include "RunState.h"
#include "TDM.h"
#include "TfmTolvek.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QCalendarWidget>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLocale>
#include <QMouseEvent>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

class RowsSource : public LpuSource {
public:
    std::shared_ptr<const db::ResultSet> open(const QDate&, int) override
    {
        auto rs = std::make_shared<db::ResultSet>();
        rs->names = {"ID", "NAME", "DIR", "DIRDN", "DIRDOM", "DIRDNST", "R_CNT", "UPL_CNT"};
        // DIR ends in a blank while the folder expected below is plain GB1, so the name has to be
        // trimmed before it goes into a path. GB1DN is where the day hospital choice has to lead.
        rs->rows.push_back({5, QStringLiteral("ГБ 1"), QStringLiteral("GB1 "), QStringLiteral("GB1DN"),
                            QVariant(), QVariant(), 0, 0});
        return rs;
    }
};

// Turns the calls that matter into lines of text in a list the fixture owns, so a test can compare
// the whole history at once. The list is held by pointer and has to outlive this object.
class RecordingIntake : public IReportIntake {
public:
    explicit RecordingIntake(QStringList* calls) : calls_(calls) {}
    void AcceptOmsReport(TfmTolvek& w) override { *calls_ << "oms " + QString::number(RunState().CurLpuId) + " " + w.CurrentFolder(); }
    void btChIngClick(TfmTolvek&) override {}
    void btnUPLClick(TfmTolvek&) override {}
    void PrepareFormingFolders(const QString& folder, const QString& oplatFolder, int, const UndoNote&) override
    {
        *calls_ << "prepare " + oplatFolder + " " + folder;
    }

private:
    QStringList* calls_;
};

// Builds a real window over a temporary folder, with scripted dialogs, fixed host facts and one
// hospital row, and puts the recording intake behind the dispatch. The process-wide state that
// SetUp touches is reset in TearDown, so one test does not feed the next.
class IntakeDispatchWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's own locale, as its start sets it: Russian texts and dates, "." in
        // numbers, which is what the run's decimal-separator check asks for.
        ApplyProgramLocale();
        dialogsGuard = std::make_unique<dialogs::ScopedDialogs>(script);
        factsGuard = std::make_unique<os::ScopedHostFacts>(facts);
        RunState() = TolvekRunState{};
        QFile f(dir.file("tolvek.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // REPPATH is the root of the report tree: the report folders expected below are
        // reports/year/MM_year/name.
        f.write("[Options]\r\nREPPATH=" + dir.file("reports").toUtf8() + "\r\nWho_Detail=1\r\n");
        f.close();
        SetDM(&dm);
        TolvekStartup s;
        s.startFolder = dir.path();
        s.programDir = dir.path();
        s.today = QDate(2024, 4, 10);   // the window proposes March 2024
        const QString regFile = dir.file("registry.ini");
        s.openRegistry = [regFile] { return std::make_unique<registry::Registry>(registry::Registry::atFile(regFile)); };
        s.lpuSource = [](db::Connection&, const db::ConnectionParams&) { return std::make_unique<RowsSource>(); };
        window = std::make_unique<TfmTolvek>(dm, s);
        InstallIntakeDispatch();
        setReportIntake(std::make_unique<RecordingIntake>(&calls));
    }

    void TearDown() override
    {
        // The window goes first, while the intake, the dispatch and the data module it was built
        // on still exist. dm itself is a member and dies after TearDown.
        window.reset();
        setReportIntake(nullptr);
        setIntakeDispatch(nullptr);
        SetDM(nullptr);
        RunState() = TolvekRunState{};
        QLocale::setDefault(QLocale::c());
    }

    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    // Declared after script because members are destroyed in reverse order: the guard lets go of
    // script before script is gone. The same holds for facts and factsGuard.
    std::unique_ptr<dialogs::ScopedDialogs> dialogsGuard;
    os::FixedHostFacts facts;
    std::unique_ptr<os::ScopedHostFacts> factsGuard;
    TDM dm;
    std::unique_ptr<TfmTolvek> window;
    QStringList calls;
};

} // namespace

TEST_F(IntakeDispatchWindowTest, FolderButtonThenIntakeButton)
{
    // Today is 10 April 2024, so the period is March and gives 2024/03_2024, and the row's DIR
    // gives GB1. GB1DN is not created, which the day hospital step relies on.
    const QString folder = dir.file("reports/2024/03_2024/GB1");
    ASSERT_TRUE(QDir().mkpath(folder));
    window->bbGoDir->click();
    EXPECT_EQ(window->CurrentFolder(), folder);

    // Day hospital at a polyclinic: its folder is missing, and the folder of the
    // round-the-clock report is not taken in its place.
    window->rgStac->setItemIndex(1);
    window->bbGoDir->click();
    EXPECT_EQ(window->CurrentFolder(), QString());
    EXPECT_EQ(window->lbFullPath->text(), QString());
    EXPECT_EQ(script.texts(dialogs::DialogKind::Error),
              QStringList{"Не найдена папка " + dir.file("reports/2024/03_2024/GB1DN")});
    window->bbTolvek->click();
    EXPECT_TRUE(calls.isEmpty()) << "no run without a folder";
    ASSERT_EQ(script.texts(dialogs::DialogKind::Warning).size(), 1);
    EXPECT_TRUE(script.texts(dialogs::DialogKind::Warning).first().startsWith("Папка отчета не выбрана."));

    window->rgStac->button(0)->click();
    window->bbGoDir->click();
    EXPECT_EQ(window->CurrentFolder(), folder);
    window->bbTolvek->click();
    EXPECT_EQ(calls, QStringList{"oms 5 " + folder});
    EXPECT_EQ(RunState().PeriodBeg, QDate(2024, 3, 1));
    EXPECT_TRUE(window->centralWidget()->isEnabled());
}

TEST_F(IntakeDispatchWindowTest, AChangeOfChoiceClearsTheFolderFound)
{
    const QString folder = dir.file("reports/2024/03_2024/GB1");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each entry changes one choice the folder was found for: month, year, payment kind, stay.
    // QComboBox emits activated only on a user's choice, so the month's entry emits it by hand
    // after setCurrentIndex.
    const std::function<void()> changes[] = {
        [&] { window->cbMonth->setCurrentIndex(1); emit window->cbMonth->activated(1); },
        [&] { window->seYear->setValue(2023); },
        [&] { window->cbVidOp->setCurrentIndex(5); },
        [&] { window->rgStac->button(3)->click(); },
    };
    for (const auto& change : changes) {
        window->bbGoDir->click();
        // Checked before the change, so that the empty folder afterwards is due to the change and
        // not to a search that found nothing.
        ASSERT_EQ(window->CurrentFolder(), folder);
        change();
        EXPECT_EQ(window->CurrentFolder(), QString());
        window->bbTolvek->click();
        EXPECT_TRUE(calls.isEmpty());
        // Back to March 2024, ОМС, round-the-clock.
        window->seYear->setValue(2024);
        // Month indexes start at zero, so 2 is March, while the folder name carries 03. Without
        // this return the next round would search another period and fail the assertion above.
        window->cbMonth->setCurrentIndex(2);
        window->cbVidOp->setCurrentIndex(0);
        window->rgStac->button(0)->click();
    }
}

TEST_F(IntakeDispatchWindowTest, ControlsAreDisabledWhileTheRunLastsAndAfterAFailure)
{
    const QString folder = dir.file("reports/2024/03_2024/GB1");
    ASSERT_TRUE(QDir().mkpath(folder));
    window->bbGoDir->click();
    class Probe : public IReportIntake {
    public:
        TfmTolvek* w = nullptr;
        bool fail = false;
        QList<bool> enabledDuring;
        void AcceptOmsReport(TfmTolvek&) override
        {
            enabledDuring << w->centralWidget()->isEnabled();
            // A second press while the run lasts starts nothing.
            w->RunBusy([this] { enabledDuring << true; });
            if (fail)
                throw std::runtime_error("сбой");
        }
        void btChIngClick(TfmTolvek&) override {}
        void btnUPLClick(TfmTolvek&) override {}
        void PrepareFormingFolders(const QString&, const QString&, int, const UndoNote&) override {}
    };
    auto probe = std::make_unique<Probe>();
    // setReportIntake takes ownership, so a plain pointer is kept to read the results; it is
    // needed only until TearDown replaces the intake.
    Probe* p = probe.get();
    p->w = window.get();
    setReportIntake(std::move(probe));
    window->bbTolvek->click();
    p->fail = true;
    // The exception must not leave click(): it has to be caught behind the button, and its text is
    // expected in an error dialog.
    window->bbTolvek->click();
    // Two runs leave one false each. Had the nested RunBusy call run its function, a true would
    // follow each false.
    EXPECT_EQ(p->enabledDuring, (QList<bool>{false, false}));
    EXPECT_TRUE(window->centralWidget()->isEnabled());
    EXPECT_FALSE(window->Busy());
    EXPECT_EQ(script.texts(dialogs::DialogKind::Error), QStringList{"сбой"});
}

TEST_F(IntakeDispatchWindowTest, CalendarsAndFileDialogsSpeakRussian)
{
    // The intake date's calendar, opened by its button.
    window->show();
    DateBox* date = window->deDTolvek;
    // Only direct children are searched, because a calendar has tool buttons of its own, such as
    // the month button looked up below.
    auto* button = date->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QCalendarWidget* calendar = date->calendarWidget();
    ASSERT_TRUE(calendar && calendar->isVisible()) << "the calendar did not open";
    const auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(calendar->monthShown(), 4);
    EXPECT_EQ(month->text(), QStringLiteral("апрель"));
    calendar->window()->hide();

    // The act viewer's save dialog lists its folder's dates with Russian month names and the
    // sizes in Russian.
    const QString folder = dir.file("acts");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile f(folder + "/Акт.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // The byte is written out before the time is set, since a later write at close would
        // replace that time with the present one.
        f.flush();
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 2, 9), QTime(11, 5)), QFileDevice::FileModificationTime));
    }
    TfmUnCorr viewer;
    viewer.OutputFolder = folder;
    QString shown;
    // SvD does not return while its dialog is open, so the inspection is queued beforehand and
    // runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        // The file dialog's model reads the folder in the background, so events are processed
        // until the row appears, for ten seconds at most. Column 3 holds the date and column 1 the
        // size.
        const QDeadlineTimer deadline(10000);
        while (list && shown.isEmpty() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            const QModelIndex root = list->rootIndex();
            for (int r = 0; r < list->model()->rowCount(root); ++r)
                if (list->model()->index(r, 0, root).data().toString() == QStringLiteral("Акт.txt"))
                    shown = list->model()->index(r, 3, root).data().toString() + QStringLiteral(", ")
                            + list->model()->index(r, 1, root).data().toString();
        }
        // Closing the dialog lets SvD return, with an empty name since nothing was chosen.
        dialog->reject();
    });
    EXPECT_EQ(viewer.SvD(QStringLiteral("Текст (*.txt)"), QStringLiteral("txt"), QStringLiteral("Акт2.txt")), QString());
    EXPECT_EQ(shown, QStringLiteral("09 февр. 2024 11:05, 1 байт"));
}

// A payment kind no intake takes is refused at the press, naming it and the kinds that are
// taken; nothing of a run is done and the folder found stays.
TEST_F(IntakeDispatchWindowTest, AKindTheIntakeDoesNotTakeIsRefusedNamingTheKindsItTakes)
{
    const QString folder = dir.file("reports/2024/03_2024/GB1");
    ASSERT_TRUE(QDir().mkpath(folder));
    window->show();
    const struct {
        const char* kind;
        int mode; // 0 "Принять", 1 "Сформировать"
    } cases[] = {{"платные услуги", 0}, {"ДМС", 0}, {"другое", 0}, {"ДМС", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.mode ? ", forming" : ", intake"));
        script.clear();
        // A started run would put 5 here, so a zero left after the press shows that the refusal
        // came before the hospital was stored.
        RunState().CurLpuId = 0;
        window->rgps->button(c.mode)->click();
        window->cbVidOp->setCurrentIndex(window->cbVidOp->findText(QString::fromUtf8(c.kind)));
        // The search comes after the kind is chosen, since a change of kind clears the folder.
        window->bbGoDir->click();
        ASSERT_EQ(window->CurrentFolder(), folder);
        QTest::mouseClick(window->bbTolvek, Qt::LeftButton);
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_EQ(RunState().CurLpuId, 0) << "a run was started";
        EXPECT_EQ(window->CurrentFolder(), folder);
        const QStringList said = script.texts(dialogs::DialogKind::Warning);
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].startsWith(QStringLiteral("Отчеты вида оплаты \"%1\" программа не принимает и не формирует.")
                                           .arg(QString::fromUtf8(c.kind))))
            << said[0].toStdString();
    }
    // A kind that is taken runs at once.
    window->rgps->button(0)->click();
    window->cbVidOp->setCurrentIndex(0);
    window->bbGoDir->click();
    QTest::mouseClick(window->bbTolvek, Qt::LeftButton);
    EXPECT_EQ(calls, QStringList{"oms 5 " + folder});
}
