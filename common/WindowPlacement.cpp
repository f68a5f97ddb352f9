#include "WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zared {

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

namespace {
const char* const kLastFrame = "zaredLastFrameMargins";
} // namespace

QMargins FrameMarginsOf(const QWidget& window)
{
    if (window.windowFlags() & Qt::FramelessWindowHint)
        return QMargins();
    if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    const QVariant last = window.property(kLastFrame);
    return last.isValid() ? last.value<QMargins>() : AssumedFrameMargins;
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

void WidenMessageBoxToTitle(QMessageBox& box, int width)
{
    // A message box gives itself a fixed size when shown, from its layout's least width (and
    // its title in a font smaller than the title bar's): a row of the width the title needs
    // makes that least width. The row is added once and follows a later title.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const QMargins m = grid->contentsMargins();
    const int inner = std::max(0, width - m.left() - m.right());
    static const char* const kRow = "zaredTitleRow";
    if (auto* row = static_cast<QSpacerItem*>(box.property(kRow).value<void*>()); row && grid->indexOf(row) >= 0) {
        row->changeSize(inner, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        grid->invalidate();
        return;
    }
    auto* row = new QSpacerItem(inner, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addItem(row, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    box.setProperty(kRow, QVariant::fromValue(static_cast<void*>(row)));
}

void FitOnScreen(QWidget& window)
{
    QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins margins = FrameMarginsOf(window);
    const int roomW = area.width() - margins.left() - margins.right();

    if (auto* box = qobject_cast<QMessageBox*>(&window); box && !box->windowTitle().isEmpty())
        WidenMessageBoxToTitle(*box, std::min(TitleWidth(box->windowTitle()), roomW));
    else if (qobject_cast<QDialog*>(&window) && !window.windowTitle().isEmpty()) {
        const int need = std::min(TitleWidth(window.windowTitle()), roomW);
        if (window.minimumWidth() < need) {
            if (window.maximumWidth() < need)
                window.setMaximumWidth(need);
            window.setMinimumWidth(need);
            if (window.width() < need)
                window.resize(need, window.height());
        }
    }

    // A position set before the window's first showing is where its frame goes: Qt hands it to
    // the window manager so, with a title bar still to come above the client rectangle. It
    // stands when that frame fits; else the window gets the client rectangle that does.
    static const char* const kShown = "zaredShown";
    const bool framePosition = window.testAttribute(Qt::WA_Moved) && !window.property(kShown).toBool();
    window.setProperty(kShown, true);
    QRect client = window.geometry();
    // pos() is the frame's corner whether or not Qt has put the client rectangle inside it yet.
    if (framePosition)
        client.moveTopLeft(window.pos() + QPoint(margins.left(), margins.top()));
    QRect fitted = FitClientIntoArea(client, margins, area, window.minimumSize());
    if (framePosition) {
        if (fitted != client)
            window.setGeometry(fitted);
        return;
    }
    // Once: a window the user moved afterwards opens again where he left it.
    static const char* const kPlaced = "zaredPlaced";
    const bool centredByQt = window.parentWidget() && qobject_cast<QDialog*>(&window);
    if (!window.testAttribute(Qt::WA_Moved) && !centredByQt && !window.property(kPlaced).toBool()) {
        // A program's own window nobody placed (but a dialog of a window, which Qt centres on
        // it): left to the window manager, it may be put below other windows with its bottom off
        // the screen, so it goes to the middle of the screen.
        window.setProperty(kPlaced, true);
        const QSize frame = fitted.size().grownBy(margins);
        fitted.moveTopLeft(area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2)
                           + QPoint(margins.left(), margins.top()));
        window.setGeometry(FitClientIntoArea(fitted, margins, area, window.minimumSize()));
        return;
    }
    if (fitted == client)
        return;
    // A dialog nobody placed is centred on its parent, on the screen; only its size is brought
    // down.
    if (window.testAttribute(Qt::WA_Moved))
        window.setGeometry(fitted);
    else
        window.resize(fitted.size());
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    // The frame the window manager gave a window, kept for its next showing: seen while it is up
    // (as it is hidden the window may know it no more).
    if ((event->type() == QEvent::Hide || event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (const QWindow* handle = w->isWindow() ? w->windowHandle() : nullptr; handle && !handle->frameMargins().isNull())
            w->setProperty(kLastFrame, QVariant::fromValue(handle->frameMargins()));
    }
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

} // namespace zared
