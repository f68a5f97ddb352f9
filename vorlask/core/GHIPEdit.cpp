/*
 * Four small line edits sit on one painted frame and together hold an IPv4 address. An octet edit
 * sorts each key first, reports it through the owner's signals and lets text through; a change of
 * its text then runs the owner's OctetsChanged, which checks all four edits, stores good numbers
 * through SetIP, moves the focus after a third digit and emits Change. ip_ is the stored address,
 * and UpdateText derives text_ and ipLong_ from it. SetText and SetIPLong go the other way, from a
 * whole address to the octets and their edits. Octets are numbered 1 to 4, one above their place
 * in edits_ and ip_.
 */
#include "GHIPEdit.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <arpa/inet.h>

namespace zared::vorlask {

// ---- octet edit ------------------------------------------------------------------------------

TGHIPMaskEdit::TGHIPMaskEdit(TGHIPEdit* owner, int octetIndex)
    : QLineEdit(owner)
    , OctetIndex(octetIndex)
    , owner_(owner)
{
    setMaxLength(3);
    setFrame(false);
    // Only the first octet is reached with Tab; the others by typing, arrows or the mouse.
    setFocusPolicy(octetIndex == 1 ? Qt::StrongFocus : Qt::ClickFocus);
    connect(this, &QLineEdit::textChanged, owner, [owner] { owner->OctetsChanged(); });
}

// Arrow keys are offered to the owner first and reach the line edit only when the focus did not
// move; otherwise one press would both cross over and shift a cursor. KeyPress is emitted before
// the filter, so a listener also hears characters that are then discarded. Paste by shortcut types
// no printable text and so passes the filter, which is why OctetsChanged has to check the number
// again.
void TGHIPMaskEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down) {
        const bool moved = owner_->MoveByArrow(OctetIndex, key);
        emit owner_->KeyDown(this, event);
        if (!moved)
            QLineEdit::keyPressEvent(event);
        return;
    }
    emit owner_->KeyDown(this, event);
    const QString text = event->text();
    if (key == Qt::Key_Backspace) {
        emit owner_->KeyPress(this, text);
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (text.isEmpty() || !text[0].isPrint()) {
        // Keys that type nothing (Tab, Delete, Home, shortcuts) keep their default handling.
        QLineEdit::keyPressEvent(event);
        return;
    }
    emit owner_->KeyPress(this, text);
    if (text == QLatin1String(".")) {
        owner_->MoveNext(OctetIndex);
        return;
    }
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9')
        QLineEdit::keyPressEvent(event);
    // Every other character is discarded.
}

void TGHIPMaskEdit::keyReleaseEvent(QKeyEvent* event)
{
    emit owner_->KeyUp(this, event);
    QLineEdit::keyReleaseEvent(event);
}

void TGHIPMaskEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    HasFocus = true;
    // With the whole octet selected, the first digit typed replaces the old number instead of
    // being added to it.
    selectAll();
    update();
}

void TGHIPMaskEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    HasFocus = false;
    update();
}

void TGHIPMaskEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    emit owner_->Click(this);
}

void TGHIPMaskEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    emit owner_->DblClick(this);
}

// ---- container -----------------------------------------------------------------------------

TGHIPEdit::TGHIPEdit(QWidget* parent)
    : QWidget(parent)
{
    color_ = palette().color(QPalette::Active, QPalette::Base);
    colorDisabled_ = palette().color(QPalette::Active, QPalette::Button);
    for (int i = 0; i < 4; ++i) {
        edits_[size_t(i)] = new TGHIPMaskEdit(this, i + 1);
        edits_[size_t(i)]->SetAlignment(alignment_);
    }
    setFocusProxy(edits_[0]);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(98, 21);
    layoutEdits();
}

int TGHIPEdit::cellWidth() const { return fontMetrics().horizontalAdvance(QStringLiteral("666")) + 1; }
int TGHIPEdit::cellHeight() const { return fontMetrics().height() + 2; }
int TGHIPEdit::dotWidth() const { return fontMetrics().horizontalAdvance(QLatin1Char('.')); }

QSize TGHIPEdit::sizeHint() const
{
    return {4 * cellWidth() + 3 * dotWidth() + 16, cellHeight() + 6};
}

void TGHIPEdit::layoutEdits()
{
    // Each octet starts one cell, one dot and 4 pixels after the one before. With W = 22 and D = 4
    // the edits stand at x = 2, 32, 62 and 92; the last ends at 114, and sizeHint gives 116, so 2
    // pixels stay free on both sides. PaintFrame uses the same sums for the dots, so change the
    // three together.
    const int W = cellWidth();
    const int H = cellHeight();
    const int D = dotWidth();
    if (autoSize_)
        resize(sizeHint());
    QPalette pal = palette();
    pal.setColor(QPalette::Base, enabled_ ? color_ : colorDisabled_);
    for (int i = 1; i <= 4; ++i) {
        TGHIPMaskEdit* e = edits_[size_t(i - 1)];
        e->SetAlignment(alignment_);
        e->setFont(font());
        e->setPalette(pal);
        e->setGeometry((i - 1) * (W + D) + 4 * i - 2, 3, W, H);
    }
}

void TGHIPEdit::PaintFrame()
{
    QPainter p(this);
    const QColor background = enabled_ ? color_ : colorDisabled_;
    p.fillRect(rect(), background);
    if (borderStyle_ == TBorderStyle::bsSingle) {
        if (ctrl3D_) {
            QStyleOptionFrame frame;
            frame.initFrom(this);
            frame.rect = rect();
            frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
            frame.state |= QStyle::State_Sunken;
            style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &p, this);
        } else {
            p.setPen(palette().color(QPalette::WindowText));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    const int W = cellWidth();
    const int D = dotWidth();
    p.setFont(font());
    p.setPen(palette().color(enabled_ ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    for (int i = 1; i <= 3; ++i)
        p.drawText(QPoint(i * W + (i - 1) * D + 4 * i - 2, 3 + fontMetrics().ascent()), QStringLiteral("."));
}

void TGHIPEdit::paintEvent(QPaintEvent*)
{
    PaintFrame();
}

void TGHIPEdit::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layoutEdits();
}

void TGHIPEdit::SetAlignment(Qt::Alignment alignment)
{
    if (alignment_ == alignment)
        return;
    alignment_ = alignment;
    layoutEdits();
    update();
}

void TGHIPEdit::SetAutoSize(bool on)
{
    if (autoSize_ == on)
        return;
    autoSize_ = on;
    layoutEdits();
    update();
}

void TGHIPEdit::SetBorderStyle(TBorderStyle style)
{
    if (borderStyle_ == style)
        return;
    borderStyle_ = style;
    update();
}

void TGHIPEdit::SetColor(const QColor& color)
{
    if (color_ == color)
        return;
    color_ = color;
    layoutEdits();
    update();
}

void TGHIPEdit::SetColorDisabled(const QColor& color)
{
    if (colorDisabled_ == color)
        return;
    colorDisabled_ = color;
    layoutEdits();
    update();
}

void TGHIPEdit::SetCtrl3D(bool on)
{
    if (ctrl3D_ == on)
        return;
    ctrl3D_ = on;
    update();
}

void TGHIPEdit::SetEnabled(bool on)
{
    if (enabled_ == on)
        return;
    enabled_ = on;
    // Only the octet edits are disabled. The container keeps its own enabled_ flag, which picks
    // the background and the colour of the dots.
    for (TGHIPMaskEdit* e : edits_)
        e->setEnabled(on);
    layoutEdits();
    update();
}

void TGHIPEdit::SetIP(int index, quint8 value)
{
    // The index must be 1 to 4; it is not checked. The octet is stored before the edit is written,
    // because setText can lead back here through OctetsChanged: that inner call finds the value
    // equal and stops.
    quint8& octet = ip_[size_t(index - 1)];
    if (octet == value)
        return;
    octet = value;
    edits_[size_t(index - 1)]->setText(QString::number(value));
    UpdateText();
}

void TGHIPEdit::UpdateText()
{
    text_ = QStringLiteral("%1.%2.%3.%4").arg(ip_[0]).arg(ip_[1]).arg(ip_[2]).arg(ip_[3]);
    ipLong_ = qint32(quint32(ip_[0]) | quint32(ip_[1]) << 8 | quint32(ip_[2]) << 16 | quint32(ip_[3]) << 24);
}

void TGHIPEdit::SetIPLong(qint32 value)
{
    if (ipLong_ == value)
        return;
    ipLong_ = value;
    const quint32 v = quint32(value);
    SetIP4(quint8(v >> 24));
    SetIP3(quint8(v >> 16));
    SetIP2(quint8(v >> 8));
    SetIP1(quint8(v));
    text_ = QStringLiteral("%1.%2.%3.%4").arg(v & 0xff).arg(v >> 8 & 0xff).arg(v >> 16 & 0xff).arg(v >> 24);
    // Each SetIP above that changed an octet ran UpdateText on a half-replaced address, so the
    // full value is put back.
    ipLong_ = value;
    for (int i = 0; i < 4; ++i)
        edits_[size_t(i)]->setText(QString::number(ip_[size_t(i)]));
}

void TGHIPEdit::SetText(const QString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    // inet_addr gives the bytes in network order (the first octet first in memory); read them
    // as bytes so the value does not depend on the machine's byte order.
    const in_addr_t parsed = ::inet_addr(text.toLatin1().constData());
    const quint32 host = ntohl(parsed); // first octet in the highest byte
    const quint32 value = (host >> 24 & 0xff) | (host >> 16 & 0xff) << 8 | (host >> 8 & 0xff) << 16 | (host & 0xff) << 24;
    SetIPLong(qint32(value));
}

void TGHIPEdit::MoveNext(int index)
{
    if (index < 1 || index > 3)
        return;
    if (edits_[size_t(index - 1)]->text().isEmpty())
        return;
    // As index counts from 1, edits_[index] is already the next octet: 1 leads to edits_[1], the
    // second one. The fourth has no neighbour and was turned away above.
    edits_[size_t(index)]->setFocus(Qt::TabFocusReason);
    edits_[size_t(index)]->selectAll();
}

bool TGHIPEdit::MoveByArrow(int index, int key)
{
    // Left and Up cross at the start of the text, Right and Down at its end; an empty octet is at
    // both, so it can be left either way. Setting the cursor afterwards also drops the selection
    // made when the focus came in.
    TGHIPMaskEdit* e = edits_[size_t(index - 1)];
    if ((key == Qt::Key_Left || key == Qt::Key_Up) && index > 1 && e->cursorPosition() == 0) {
        TGHIPMaskEdit* prev = edits_[size_t(index - 2)];
        prev->setFocus(Qt::OtherFocusReason);
        prev->setCursorPosition(prev->text().size());
        return true;
    }
    if ((key == Qt::Key_Right || key == Qt::Key_Down) && index < 4 && e->cursorPosition() == e->text().size()) {
        TGHIPMaskEdit* next = edits_[size_t(index)];
        next->setFocus(Qt::OtherFocusReason);
        next->setCursorPosition(0);
        return true;
    }
    return false;
}

void TGHIPEdit::OctetsChanged()
{
    // Writing an octet back into its edit changes the edit again; that change is this one.
    if (inOctetsChanged_)
        return;
    inOctetsChanged_ = true;
    // An empty edit is passed over, so an octet being retyped keeps its stored value until a digit
    // arrives.
    for (int i = 1; i <= 4; ++i) {
        TGHIPMaskEdit* e = edits_[size_t(i - 1)];
        if (e->text().isEmpty())
            continue;
        bool ok = false;
        const int v = e->text().toInt(&ok);
        if (!ok || v > 255 || v < 0)
            e->setText(QString::number(ip_[size_t(i - 1)]));
        else
            SetIP(i, quint8(v));
    }
    // Runs after the bad values are put back, so the length is that of the accepted text. Typing
    // 2, 5, 6 stores 25, then 256 is refused and becomes "25" again: two characters, and the focus
    // stays.
    for (int i = 1; i <= 4; ++i) {
        TGHIPMaskEdit* e = edits_[size_t(i - 1)];
        if (e->hasFocus()) {
            if (e->text().size() == 3)
                MoveNext(i);
            break;
        }
    }
    // Cleared before Change is emitted, so that a listener which sets an octet gets its edits
    // checked as well.
    inOctetsChanged_ = false;
    emit Change(this);
}

} // namespace zared::vorlask
