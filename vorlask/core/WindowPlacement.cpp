#include "WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zared::vorlask {

QRect FitClientIntoArea(const QRect& client, const QMargins& margins, const QRect& area, const QSize& minimum)
{
    if (!area.isValid())
        return client;
    const int roomW = area.width() - margins.left() - margins.right();
    const int roomH = area.height() - margins.top() - margins.bottom();
    QSize size = client.size();
    size.setWidth(std::max(std::min(size.width(), roomW), minimum.width()));
    size.setHeight(std::max(std::min(size.height(), roomH), minimum.height()));
    // The frame's top-left corner, moved so the right and bottom edges come inside, then the
    // left and top (which win when the window cannot shrink enough).
    QPoint frame = client.topLeft() - QPoint(margins.left(), margins.top());
    const int frameW = size.width() + margins.left() + margins.right();
    const int frameH = size.height() + margins.top() + margins.bottom();
    frame.setX(std::max(std::min(frame.x(), area.right() + 1 - frameW), area.left()));
    frame.setY(std::max(std::min(frame.y(), area.bottom() + 1 - frameH), area.top()));
    return QRect(frame + QPoint(margins.left(), margins.top()), size);
}

int TitleWidth(const QString& title)
{
    // The title bar's font is the window manager's; the application font in bold is close.
    QFont font = QApplication::font();
    font.setBold(true);
    // Room for the window icon and the close, minimise and maximise buttons.
    constexpr int titleBarControls = 150;
    return QFontMetrics(font).horizontalAdvance(title) + titleBarControls;
}

void FitOnScreen(QWidget& window)
{
    QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QMargins margins = AssumedFrameMargins;
    if (window.windowFlags() & Qt::FramelessWindowHint)
        margins = QMargins();
    else if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
        margins = handle->frameMargins();
    const int roomW = area.width() - margins.left() - margins.right();

    // Message boxes size themselves to their text and title when shown.
    if (qobject_cast<QDialog*>(&window) && !qobject_cast<QMessageBox*>(&window) && !window.windowTitle().isEmpty()) {
        const int need = std::min(TitleWidth(window.windowTitle()), roomW);
        if (window.minimumWidth() < need) {
            if (window.maximumWidth() < need)
                window.setMaximumWidth(need);
            window.setMinimumWidth(need);
            if (window.width() < need)
                window.resize(need, window.height());
        }
    }

    const QRect client = window.geometry();
    const QRect fitted = FitClientIntoArea(client, margins, area, window.minimumSize());
    if (fitted == client)
        return;
    // A window nobody placed is left to the window manager, which puts a window that fits
    // on the screen; only its size is brought down.
    if (window.testAttribute(Qt::WA_Moved))
        window.setGeometry(fitted);
    else
        window.resize(fitted.size());
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool)
            && !w->isFullScreen() && !w->isMaximized())
            FitOnScreen(*w);
    }
    return QObject::eventFilter(watched, event);
}

void InstallWindowPlacement(QApplication& app)
{
    app.installEventFilter(new WindowPlacement(&app));
}

} // namespace zared::vorlask
