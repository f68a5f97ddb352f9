#include "TfmConnect.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace zared::tolvek {

namespace {

// A database drum with a plug: drawn here so that the splash needs no image file.
QPixmap SplashPicture()
{
    QPixmap pm(41, 41);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 70, 140), 2));
    p.setBrush(QColor(90, 150, 210));
    p.drawRect(6, 8, 24, 24);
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
    setFixedSize(206, 74);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setGeometry(12, 16, 41, 41);
    Image1->setPixmap(SplashPicture());
    Image1->setScaledContents(true);

    Label1 = new QLabel(QStringLiteral("Подключение..."), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setGeometry(64, 16, 136, 18);

    Label2 = new QLabel(QStringLiteral("Пожалуйста, подождите"), this);
    Label2->setGeometry(64, 40, 140, 18);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

} // namespace zared::tolvek
