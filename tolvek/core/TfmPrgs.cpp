#include "TfmPrgs.h"

#include "TfmTolvek.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace zared::tolvek {

TfmPrgs::TfmPrgs(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    Label1 = new QLabel(QStringLiteral("Загрузка данных..."), this);
    pb = new QProgressBar(this);
    pb->setFormat(QStringLiteral("%p%"));
    pb->setTextVisible(true);
    pb->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: #1e50c8; }"));
    layout->addWidget(Label1);
    layout->addWidget(pb);
    btStop = new QPushButton(QStringLiteral("Прервать после текущего ЛПУ"), this);
    btStop->hide();
    connect(btStop, &QPushButton::clicked, this, [this] {
        cancelRequested_ = true;
        btStop->setEnabled(false);
    });
    layout->addWidget(btStop);
    // Wide enough for the longest phase text in the desktop's own font; the height follows
    // the font too.
    const QString longest = QStringLiteral("Проверка допустимых ошибок (иног.)...");
    setMinimumWidth(std::max(260, Label1->fontMetrics().horizontalAdvance(longest) + 24));
    adjustSize();
    Mode = [] {
        TfmTolvek* w = fmTolvek();
        return w && w->rgps ? w->rgps->itemIndex() : 0;
    };
    FormCreate();
}

void TfmPrgs::FormCreate()
{
    // Over the top right corner of the intake window, 15 pixels in from its edges: the run's
    // progress shows on the window it belongs to, on that window's screen, not at a far corner
    // of the desktop. With the window minimised for the run (or none), the corner of the screen.
    const QWidget* owner = fmTolvek();
    const bool overOwner = owner && owner->isVisible() && !owner->isMinimized();
    const QScreen* screen = overOwner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect under = overOwner ? owner->frameGeometry().intersected(area) : area;
    const QSize frame = frameGeometry().size();
    const int x = std::max(area.left(), std::min(under.right() + 1 - frame.width() - 15, area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(under.top() + 15, area.bottom() + 1 - frame.height()));
    move(x, y);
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

void TfmPrgs::Phase(const QString& text)
{
    if (text.isEmpty()) {
        Close();
        return;
    }
    // The loops name their phase at every step: only a new phase changes the window.
    if (Label1->text() == text && isVisible())
        return;
    Label1->setText(text);
    // No range until the phase's loop gives one: the bar shows that work goes on.
    pb->setRange(0, 0);
    pb->setValue(0);
    if (!isVisible()) {
        // Placed by its size as shown, frame included (known once the window is shown).
        adjustSize();
        FormCreate();
        show();
        FormCreate();
    }
    repaint();
}

void TfmPrgs::Step(int position, int maximum)
{
    if (maximum <= 0)
        return;
    if (pb->maximum() != maximum)
        pb->setRange(0, maximum);
    pb->setValue(std::clamp(position, 0, maximum));
    // Painting every step would cost more than the step; a new percent is enough.
    if (maximum < 100 || position % (maximum / 100) == 0)
        pb->repaint();
}

void TfmPrgs::AllowCancel(bool allowed)
{
    cancelRequested_ = false;
    btStop->setEnabled(true);
    btStop->setVisible(allowed);
}

void TfmPrgs::Close()
{
    close();
    pb->setRange(0, 100);
    pb->reset();
}

TfmPrgs& fmPrgs()
{
    static TfmPrgs* window = new TfmPrgs;
    return *window;
}

void ShowProgress(const QString& text)
{
    fmPrgs().Phase(text);
}

} // namespace zared::tolvek
