#include "TfmPrgs.h"

#include "TfmTolvek.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace zared::tolvek {

TfmPrgs::TfmPrgs(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setFixedSize(260, 49);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    Label1 = new QLabel(QStringLiteral("Загрузка данных..."), this);
    pb = new QProgressBar(this);
    pb->setFormat(QStringLiteral("%p%"));
    pb->setTextVisible(true);
    pb->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: #1e50c8; }"));
    layout->addWidget(Label1);
    layout->addWidget(pb);
    Mode = [] {
        TfmTolvek* w = fmTolvek();
        return w && w->rgps ? w->rgps->itemIndex() : 0;
    };
    FormCreate();
}

void TfmPrgs::FormCreate()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 0;
    move(screenWidth - width() - 15, 15);
}

void TfmPrgs::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TfmPrgs::FormShow()
{
    const int mode = Mode ? Mode() : 0;
    if (mode == 0)
        setWindowTitle(QStringLiteral("Прием отчета"));
    else if (mode == 1)
        setWindowTitle(QStringLiteral("Формирование отчета"));
}

TfmPrgs& fmPrgs()
{
    static TfmPrgs* window = new TfmPrgs;
    return *window;
}

void ShowProgress(const QString& text)
{
    TfmPrgs& w = fmPrgs();
    if (text.isEmpty()) {
        w.close();
        return;
    }
    w.Label1->setText(text);
    if (!w.isVisible())
        w.show();
    w.repaint();
}

} // namespace zared::tolvek
