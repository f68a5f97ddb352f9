#pragma once

// Every window and dialog of both programs opens wholly on the screen it starts on: its frame
// within the screen's available geometry, and a dialog at least as wide as its title needs.
// One application-wide filter does it for every top-level window when it is shown, so no
// window needs code of its own.

#include <QMargins>
#include <QObject>
#include <QRect>

class QApplication;
class QMessageBox;
class QWidget;

namespace zared {

// The screen room the windows are laid out for: a 1366x768 laptop less its taskbar.
inline constexpr int SmallScreenWidth = 1366;
inline constexpr int SmallScreenHeight = 728;

// The decoration a window manager adds around a window not yet mapped (title bar and borders),
// when the platform cannot tell it yet.
inline constexpr QMargins AssumedFrameMargins{4, 32, 4, 4};

// The decoration of `window` as the window manager frames it: the platform's, once the window is
// framed; else the frame it had when it was last hidden, for a window shown again is not framed
// yet when it is shown, and window managers' frames differ from the assumed one; else
// AssumedFrameMargins. None for a frameless window.
QMargins FrameMarginsOf(const QWidget& window);

// The client rectangle a window with client rectangle `client` and decoration `margins` takes
// once its whole frame fits in `area`: shrunk to the area (never below `minimum`), then moved
// inside it. A frame larger than the area even at its minimum keeps its top-left corner inside.
QRect FitClientIntoArea(const QRect& client, const QMargins& margins, const QRect& area,
                        const QSize& minimum = QSize(0, 0));

// The width a dialog needs for its title to show whole beside the title bar's icon and buttons.
int TitleWidth(const QString& title);

// A message box at least `width` wide once it sizes itself when shown (called before).
void WidenMessageBoxToTitle(QMessageBox& box, int width);

// Fits one top-level window: a dialog or message box widened to its title (no wider than the
// screen), then its frame moved and shrunk into the available geometry of its screen. A window
// that nobody placed is put in the middle of the screen, but a dialog of a window, which Qt
// centres on that window. A position set before the window is first shown (move()) is read as
// its frame's, as the window manager reads it.
void FitOnScreen(QWidget& window);

// The application-wide filter; installed once at program start.
class WindowPlacement : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

void InstallWindowPlacement(QApplication& app);

} // namespace zared
