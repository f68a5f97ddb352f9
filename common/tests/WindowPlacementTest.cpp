#include "WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace zared;

namespace {

QRect frameOf(const QRect& client, const QMargins& m)
{
    return client.marginsAdded(m);
}

// Installs the program's filter for one test.
struct ScopedPlacement {
    WindowPlacement filter;
    ScopedPlacement() { qApp->installEventFilter(&filter); }
    ~ScopedPlacement() { qApp->removeEventFilter(&filter); }
};

} // namespace

TEST(WindowPlacement, FrameIsMovedAndShrunkIntoTheAvailableArea)
{
    const QRect laptop(0, 0, 1366, 728); // 1366x768 less a taskbar
    const QMargins m = AssumedFrameMargins;
    struct Case {
        const char* what;
        QRect client;
        QSize minimum;
        QRect expected; // client rectangle
    };
    const Case cases[] = {
        // The reference books at a quarter of the screen: moved left and up, shortened to the
        // screen's height less the title bar.
        {"reference books", QRect(342, 212, 1131, 711), QSize(), QRect(231, 32, 1131, 692)},
        {"already inside", QRect(100, 100, 600, 400), QSize(), QRect(100, 100, 600, 400)},
        // Taller than the screen: shrunk to it.
        {"too tall", QRect(50, 60, 800, 900), QSize(), QRect(50, 32, 800, 728 - 36)},
        {"too wide, off to the left", QRect(-300, 40, 1500, 300), QSize(), QRect(4, 40, 1366 - 8, 300)},
        // Cannot shrink below its minimum: its title bar and left edge stay on screen.
        {"minimum larger", QRect(200, 200, 700, 800), QSize(700, 800), QRect(200, 32, 700, 800)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect fitted = FitClientIntoArea(c.client, m, laptop, c.minimum);
        EXPECT_EQ(fitted, c.expected);
        if (c.minimum.isEmpty())
            EXPECT_TRUE(laptop.contains(frameOf(fitted, m))) << "the whole frame on screen";
    }
    // A second screen to the right: the area's own corner counts, not the origin.
    const QRect right(1366, 0, 1920, 1040);
    EXPECT_EQ(FitClientIntoArea(QRect(2900, 500, 800, 700), m, right), QRect(3286 - 800 - 4, 1040 - 700 - 4, 800, 700));
}

TEST(WindowPlacement, WindowsShownAreWhollyOnTheirScreenAndDialogTitlesWhole)
{
    ScopedPlacement placement;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    // A window placed partly off the screen and larger than it.
    QWidget big;
    big.setWindowTitle(QStringLiteral("Справочники"));
    big.setGeometry(area.left() + area.width() / 4, area.top() + area.height() / 4, area.width() + 200, area.height() - 50);
    big.show();
    QApplication::processEvents();
    EXPECT_LT(big.width(), area.width()) << "shrunk to the screen";
    EXPECT_TRUE(area.contains(big.frameGeometry()))
        << big.geometry().x() << "," << big.geometry().y() << " " << big.width() << "x" << big.height() << " in "
        << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();

    // Small dialogs with long titles: widened to show them whole.
    for (const char* title : {"Отключение условий", "Добавление санкции", "Анализ использования коечного фонда по койко-дням"}) {
        SCOPED_TRACE(title);
        QDialog dialog;
        dialog.setWindowTitle(QString::fromUtf8(title));
        auto* lay = new QVBoxLayout(&dialog);
        lay->addWidget(new QLabel(QStringLiteral("Да")));
        dialog.setFixedSize(120, 60);
        dialog.show();
        QApplication::processEvents();
        EXPECT_GE(dialog.width(), std::min(TitleWidth(dialog.windowTitle()), area.width() - 8));
        EXPECT_TRUE(area.contains(dialog.frameGeometry()));
        dialog.hide();
    }
}

// A main window nobody placed (Tolvek's, Vorlask's), or a window of one that is no dialog (the
// stage count analysis), is not left to the window manager, which may put it below other windows
// with its bottom off the screen: it opens in the middle of the screen, and where the user moved
// it when it opens again.
TEST(WindowPlacement, AWindowNobodyPlacedOpensInTheMiddleOfItsScreen)
{
    ScopedPlacement placement;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    QWidget ofMain(&main, Qt::Window);
    ofMain.setWindowTitle(QStringLiteral("Анализ количества МТЛ (ЭКСП5)"));
    ofMain.resize(area.width() / 3, area.height() / 3);
    ofMain.show();
    QApplication::processEvents();
    EXPECT_LE(std::abs(ofMain.frameGeometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(ofMain.frameGeometry().center().y() - area.center().y()), 1);
    QWidget w;
    w.setWindowTitle(QStringLiteral("Прием отчетов"));
    w.resize(area.width() / 2, area.height() / 2);
    w.show();
    QApplication::processEvents();
    const QRect frame = w.frameGeometry();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
    // Moved by the user, hidden and shown again.
    const QPoint moved = area.topLeft() + QPoint(40, 60);
    w.windowHandle()->setFramePosition(moved);
    QApplication::processEvents();
    w.hide();
    QApplication::processEvents();
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.frameGeometry().topLeft(), moved);
}

TEST(WindowPlacement, MessageBoxesShowTheirTitlesWhole)
{
    ScopedPlacement placement;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* title;
        const char* text;
    } cases[] = {
        {"Подтверждение", "Удалить запись?"}, // the report history's question
        {"Информация", "Да"},
        {"Ошибка открытия реестра по компаниям", "Нет"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(c.title), QString::fromUtf8(c.text),
                        QMessageBox::Yes | QMessageBox::No);
        box.show();
        QApplication::processEvents();
        EXPECT_GE(box.width(), std::min(TitleWidth(box.windowTitle()), area.width() - 8));
        EXPECT_TRUE(area.contains(box.frameGeometry()));
        // Shown again under a longer title, it follows the title.
        box.hide();
        box.setWindowTitle(box.windowTitle() + QStringLiteral(" и еще несколько слов заголовка"));
        box.show();
        QApplication::processEvents();
        EXPECT_GE(box.width(), std::min(TitleWidth(box.windowTitle()), area.width() - 8));
        box.hide();
    }
}

// A position set before a window is first shown (move(), as the reference books and Tolvek's
// progress window place themselves) is where Qt asks the window manager to put the frame, with the
// title bar below it and the client rectangle below that. Such a window stands where it asked to
// when that frame fits the screen; else its frame is brought to the screen's edge, a pixel in each
// case here. (On a platform that knows no frame before a window is mapped, as X11, the laptop
// screen's tests show the reading: smoke/tests/laptop.)
TEST(WindowPlacement, APositionSetBeforeTheFirstShowingIsTheFrames)
{
    ScopedPlacement placement;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(400, 300);
    struct Case {
        const char* what;
        QPoint frame; // where the window is moved before its first showing
        QPoint shown; // its frame's top left corner once shown
    };
    // This platform's frame, as the window will have it (the placement reads it once known).
    QDialog probe;
    probe.show();
    QApplication::processEvents();
    const QMargins m = probe.windowHandle()->frameMargins();
    probe.hide();
    ASSERT_FALSE(m.isNull()) << "the platform of these tests puts a frame around its windows";
    const int belowX = area.right() + 1 - size.width() - m.left() - m.right() + 1;
    const int belowY = area.bottom() + 1 - size.height() - m.top() - m.bottom() + 1;
    const Case cases[] = {
        {"room for the frame: it stays", area.topLeft() + QPoint(100, 100), area.topLeft() + QPoint(100, 100)},
        {"the frame's bottom a pixel below the screen: moved up", QPoint(area.left() + 100, belowY),
         QPoint(area.left() + 100, belowY - 1)},
        {"the frame's right edge a pixel off the screen: moved left", QPoint(belowX, area.top() + 50),
         QPoint(belowX - 1, area.top() + 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Справочники базы"));
        dialog.resize(size);
        dialog.move(c.frame);
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(dialog.frameGeometry().topLeft(), c.shown);
        EXPECT_EQ(dialog.size(), size);
        EXPECT_TRUE(area.contains(dialog.frameGeometry()));
        // Hidden and moved there again: on the screen all the same.
        dialog.hide();
        dialog.move(c.frame);
        dialog.show();
        QApplication::processEvents();
        EXPECT_TRUE(area.contains(dialog.frameGeometry()));
    }
}
