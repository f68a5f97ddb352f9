// Both programs on a laptop: the one screen of these tests is 1366x768 (the platform's settings
// beside this file). With the placement both programs install at start, Tolvek's window in every
// role, its dialogs and Vorlask's main window open wholly on the screen and leave room for a
// title bar and a taskbar, the progress of a run stands over the intake window, and the
// reference books open on the screen the first time as every time after.

#include "common/WindowPlacement.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/core/TF_XML_load.h"
#include "tolvek/core/TfmCompany.h"
#include "tolvek/core/TfmConnect.h"
#include "tolvek/core/TfmPrgs.h"
#include "tolvek/core/TfmProp.h"
#include "tolvek/core/TfmUnCorr.h"
#include "tolvek/intake/tests/TolvekWindow.h"

#include "MainFormU.h"
#include "RefBookKinds.h"
#include "RefBooksU.h"
#include "WindowWalker.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace zared;

namespace {

// The frame a window manager gives the window: around its client rectangle, or at the position set
// before its first showing while that stands (smoke::ShowingsNoted notes it).
QRect frameOf(const QWidget& w)
{
    return smoke::ShowingsNoted::frameOf(w);
}

std::string describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class LaptopScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = zared::testing::TestDatabase::create(QStringLiteral("report"), true).release(); }
    static void TearDownTestSuite() { delete db; }

    void SetUp() override
    {
        screen = QGuiApplication::primaryScreen()->availableGeometry();
        ASSERT_EQ(screen, QRect(0, 0, 1366, 768)) << "the laptop screen's settings were not taken";
        qApp->installEventFilter(&placement);
        // After the placement, so that it notes where each window asked to be put.
        qApp->installEventFilter(&noted);
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&noted);
        qApp->removeEventFilter(&placement);
    }

    // Shown as the program shows it: the window with its frame on the screen, and able to shrink
    // into the screen less a taskbar.
    void expectOnScreen(QWidget& w)
    {
        w.show();
        QApplication::processEvents();
        EXPECT_TRUE(screen.contains(frameOf(w))) << describe(frameOf(w));
        const QSize least = w.minimumSize().expandedTo(w.minimumSizeHint()).grownBy(AssumedFrameMargins);
        EXPECT_LE(least.height(), SmallScreenHeight) << least.height();
        EXPECT_LE(least.width(), SmallScreenWidth) << least.width();
    }

    static inline zared::testing::TestDatabase* db = nullptr;
    QRect screen;
    WindowPlacement placement;
    smoke::ShowingsNoted noted;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};

} // namespace

TEST_F(LaptopScreenTest, TolvekInEveryRoleOpensOnTheScreenWithItsProgressOverIt)
{
    struct Role {
        const char* what;
        QByteArray ini;
    } roles[] = {
        {"hospital", "WHO=lpu\r\nWho_Detail=1\r\n"},
        {"fund", "WHO=lpu\r\nWho_Detail=2\r\n"},
        {"fund, combined report", "WHO=fund\r\nWho_Detail=2\r\n"},
        {"insurer", "WHO=lpu\r\nWho_Detail=2778\r\n"},
    };
    for (const Role& r : roles) {
        SCOPED_TRACE(r.what);
        zared::testing::TempDir dir;
        tolvek::TDM dm;
        std::unique_ptr<tolvek::TfmTolvek> w = intake::testing::OpenTolvekWindowIn(dir.path(), dm, db->path(), r.ini);
        expectOnScreen(*w);
        // Placed by the program in the middle of the screen, not left to a window manager that
        // may put it below other windows with its bottom off the screen.
        EXPECT_LE(std::abs(frameOf(*w).center().y() - screen.center().y()), 1) << describe(frameOf(*w));
        EXPECT_LE(std::abs(frameOf(*w).center().x() - screen.center().x()), 1) << describe(frameOf(*w));
        // A run's progress: over the window's top right corner, wholly on the window.
        tolvek::ShowProgress(QStringLiteral("Загрузка данных (мест.)..."));
        QApplication::processEvents();
        const QRect progress = tolvek::fmPrgs().frameGeometry();
        EXPECT_TRUE(w->frameGeometry().contains(progress)) << describe(progress) << " over " << describe(w->frameGeometry());
        EXPECT_LE(w->frameGeometry().right() - progress.right(), 30) << "at the window's right edge";
        EXPECT_LE(progress.top() - w->frameGeometry().top(), 30) << "at the window's top";
        tolvek::ShowProgress(QString());
        w.reset();
        intake::testing::UninstallTolvekServices();
    }
}

TEST_F(LaptopScreenTest, TolvekDialogsAndVorlaskMainWindowOpenOnTheScreen)
{
    tolvek::TDM dm;
    struct Window {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;
    } windows[] = {
        {"Tolvek's settings", [&] { return std::make_unique<tolvek::TfmProp>(dm); }},
        {"act viewer", [] { return std::make_unique<tolvek::TfmUnCorr>(); }},
        {"insurer choice", [] { return std::make_unique<tolvek::TfmCompany>(QStringLiteral("34")); }},
        {"package choice", [] { return std::make_unique<tolvek::TF_XML_load>(); }},
        {"connection splash", [] { return std::make_unique<tolvek::TfmConnect>(); }},
        {"progress", [] { return std::make_unique<tolvek::TfmPrgs>(); }},
        {"Vorlask", [] { return std::make_unique<vorlask::TMainForm>(); }},
    };
    for (const Window& c : windows) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> w = c.make();
        expectOnScreen(*w);
    }
    // Vorlask's main window naming a database on a server deep in its folders: the path does not
    // widen the window past the screen.
    vorlask::TMainForm vorlask;
    vorlask.WxDBName->setText(QStringLiteral("fbserver.oms.zarechye.local/3050:") + QStringLiteral("/srv/zared/archive").repeated(8)
                              + QStringLiteral("/stac2018.fdb"));
    expectOnScreen(vorlask);
}

// The reference books as the program opens them: the window placed by its own rule (a quarter of
// the screen in, as the old window was) and shown modally. Its first opening after a start put
// its frame there and the window's bottom 12 pixels below a 768-pixel screen; each book is opened
// twice in a window of its own, the first time as after a start.
TEST_F(LaptopScreenTest, TheReferenceBooksOpenWhollyOnTheScreenFromTheFirstTime)
{
    struct Book {
        const char* what;
        int kind;
    } books[] = {{"the fund's requisites", 16}, {"licences", 1}, {"departments", 2}, {"standards", 3}, {"insurers", 4}};
    for (const Book& b : books) {
        SCOPED_TRACE(b.what);
        vorlask::TRefBooksForm w(db->connection(), [] { return vorlask::ChosenHospital{1, QStringLiteral("ЦРБ 1")}; });
        for (int opening = 1; opening <= 2; ++opening) {
            SCOPED_TRACE(opening);
            bool shown = false;
            QTimer::singleShot(0, [&] {
                shown = w.isVisible();
                EXPECT_TRUE(screen.contains(frameOf(w))) << describe(frameOf(w));
                w.reject();
            });
            w.Enter2RefBook(b.kind);
            EXPECT_TRUE(shown);
        }
    }
}

// The frame a window asked for as it is shown, before the placement fits it, as a window manager
// reads the request: at its first showing move() places the frame's corner; shown again without
// a frame the platform tells, the window asks for its client rectangle, the frame around it.
class FrameAsked : public QObject {
public:
    QRect frame;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            const auto* w = static_cast<QWidget*>(watched);
            const QMargins m = FrameMarginsOf(*w);
            const bool again = shown_.contains(w);
            shown_.insert(w);
            frame = again && w->windowHandle()->frameMargins().isNull() ? w->geometry().marginsAdded(m)
                                                                         : QRect(w->pos(), w->size().grownBy(m));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QSet<const QWidget*> shown_;
};

// The one window of the reference books as Vorlask keeps it: every book opened in turn, each
// after the books before it, the plans (which take the screen's height) among them. Each asks for
// a frame on the screen, whatever size the book before left, and opens with its frame there.
// Regression: every book opened after the first asked for the screen's height without its frame,
// and stood with its bottom at 780 pixels on a 768-pixel screen.
TEST_F(LaptopScreenTest, EveryReferenceBookOpenedAfterAnotherStaysOnTheScreen)
{
    // Seen before the placement, which the program installs first.
    FrameAsked asked;
    qApp->installEventFilter(&asked);
    vorlask::TRefBooksForm w(db->connection(), [] { return vorlask::ChosenHospital{1, QStringLiteral("ЦРБ 1")}; });
    for (int round = 1; round <= 2; ++round)
        for (int kind = 1; kind <= 30; ++kind) {
            if (!vorlask::KindBuilt(kind))
                continue;
            SCOPED_TRACE(QStringLiteral("book %1, round %2").arg(kind).arg(round).toStdString());
            bool shown = false;
            QTimer::singleShot(0, [&] {
                shown = w.isVisible();
                EXPECT_TRUE(screen.contains(asked.frame)) << "asked for " << describe(asked.frame);
                EXPECT_TRUE(screen.contains(frameOf(w))) << describe(frameOf(w));
                w.reject();
            });
            w.Enter2RefBook(kind);
            EXPECT_TRUE(shown);
        }
    qApp->removeEventFilter(&asked);
}
