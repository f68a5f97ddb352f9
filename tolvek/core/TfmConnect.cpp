/*
 * Builds a small frameless splash with a drawn picture beside two lines of text, and centres it on
 * the primary screen. The constructor does everything except show it, which is left to its
 * creator.
 */
#include "TfmConnect.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace zared::tolvek {

namespace {

// A database drum with a plug: drawn here so that the splash needs no image file.
QPixmap SplashPicture()
{
    QPixmap pm(41, 41);
    // A new pixmap's contents are undefined until filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 70, 140), 2));
    p.setBrush(QColor(90, 150, 210));
    p.drawRect(6, 8, 24, 24);
    // Both ellipses are centred on an edge of the rectangle, at y 8 and y 32, and drawn after it,
    // so they cover its straight lines.
    p.drawEllipse(6, 3, 24, 10);
    p.drawEllipse(6, 27, 24, 10);
    p.setPen(QPen(QColor(200, 120, 0), 3));
    p.drawLine(30, 20, 39, 20);
    return pm;
}

} // namespace

TfmConnect::TfmConnect(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setAutoFillBackground(true);
    // At least the old size; wider when the desktop's font needs it.
    setMinimumSize(206, 74);
    auto* row = new QHBoxLayout(this);
    row->setSizeConstraint(QLayout::SetFixedSize);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(11);

    Image1 = new QLabel(this);
    Image1->setFixedSize(41, 41);
    Image1->setPixmap(SplashPicture());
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
    // The size must be settled before the move, which subtracts half of it. On a 1920x1040 area at
    // 0,0 a 206x74 window goes to 959-102, 519-36, that is 857, 483.
    adjustSize();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

} // namespace zared::tolvek
