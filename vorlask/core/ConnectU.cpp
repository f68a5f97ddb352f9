/*
 * Builds a small frameless splash window with an icon beside two lines of text, and gets it drawn
 * before control goes back to the caller.
 */
#include "ConnectU.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace zared::vorlask {

TfmConnect::TfmConnect(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fmConnect"));
    // At least the old size; wider when the desktop's font needs it.
    setMinimumSize(206, 74);
    auto* row = new QHBoxLayout(this);
    row->setSizeConstraint(QLayout::SetFixedSize);
    Image1 = new QLabel(this);
    Image1->setFixedSize(41, 41);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(41, 41));
    Image1->setScaledContents(true);
    row->addWidget(Image1);
    auto* texts = new QVBoxLayout;
    Label1 = new QLabel(QStringLiteral("Подключение..."), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label2 = new QLabel(QStringLiteral("Пожалуйста, подождите"), this);
    texts->addWidget(Label1);
    texts->addWidget(Label2);
    row->addLayout(texts);
}

void TfmConnect::showAndPaint()
{
    // With no screen attached primaryScreen() is null, and the window is then shown without being
    // centred.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // show() alone leaves the drawing to the event loop. repaint() and processEvents() get it done
    // now, so the text is there even if the caller blocks the thread next.
    show();
    repaint();
    QApplication::processEvents();
}

} // namespace zared::vorlask
