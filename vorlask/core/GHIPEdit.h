#pragma once

// An edit control for an IPv4 address: a frame with three dots and four small edits, one per
// octet. The address is offered as four bytes (IP1 ... IP4), as one 32-bit value (IPLong, IP1
// in the lowest byte) and as dotted text (Text).
//
// Only digits and backspace reach an octet; "." moves to the next octet once the current one
// holds text, as does a third digit; the arrow keys cross into the neighbouring octet at the
// edges of the text. An octet that is no number or above 255 gets its previous value back.

#include <QColor>
#include <QLineEdit>
#include <QWidget>

#include <array>

namespace zared::vorlask {

class TGHIPEdit;

class TGHIPMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    TGHIPMaskEdit(TGHIPEdit* owner, int octetIndex);

    int OctetIndex = 1;
    bool HasFocus = false;
    void SetAlignment(Qt::Alignment alignment) { setAlignment(alignment | Qt::AlignVCenter); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TGHIPEdit* owner_;
};

class TGHIPEdit : public QWidget {
    Q_OBJECT
public:
    enum class TBorderStyle { bsNone, bsSingle };

    explicit TGHIPEdit(QWidget* parent = nullptr);

    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QColor ColorDisabled() const { return colorDisabled_; }
    void SetColorDisabled(const QColor& color);
    bool Ctrl3D() const { return ctrl3D_; }
    void SetCtrl3D(bool on);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);

    quint8 IP1() const { return ip_[0]; }
    quint8 IP2() const { return ip_[1]; }
    quint8 IP3() const { return ip_[2]; }
    quint8 IP4() const { return ip_[3]; }
    quint8 IP(int index) const { return ip_[size_t(index - 1)]; }
    void SetIP1(quint8 v) { SetIP(1, v); }
    void SetIP2(quint8 v) { SetIP(2, v); }
    void SetIP3(quint8 v) { SetIP(3, v); }
    void SetIP4(quint8 v) { SetIP(4, v); }
    void SetIP(int index, quint8 value);
    qint32 IPLong() const { return ipLong_; }
    void SetIPLong(qint32 value);
    // Empty until an octet first changes.
    QString Text() const { return text_; }
    // Parsed as the C library's inet_addr parses ("10.1" is 10.0.0.1); a text that is no
    // address gives all ones, 255.255.255.255.
    void SetText(const QString& text);

    TGHIPMaskEdit* Edit(int index) const { return edits_[size_t(index - 1)]; }

    // Runs after every change of an octet edit's text.
    void OctetsChanged();
    void UpdateText();
    // Focus to the next octet when the octet `index` holds text.
    void MoveNext(int index);
    // The arrow rules; true when the focus moved.
    bool MoveByArrow(int index, int key);

    QSize sizeHint() const override;

signals:
    void Change(TGHIPEdit* sender);
    void KeyDown(QObject* sender, QKeyEvent* event);
    void KeyPress(QObject* sender, const QString& text);
    void KeyUp(QObject* sender, QKeyEvent* event);
    void Click(QObject* sender);
    void DblClick(QObject* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TGHIPMaskEdit;
    void PaintFrame();
    void layoutEdits();
    int cellWidth() const;
    int cellHeight() const;
    int dotWidth() const;

    std::array<TGHIPMaskEdit*, 4> edits_{};
    std::array<quint8, 4> ip_{};
    qint32 ipLong_ = 0;
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    bool autoSize_ = true;
    TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
    QColor color_;
    QColor colorDisabled_;
    bool ctrl3D_ = true;
    bool enabled_ = true;
    bool inOctetsChanged_ = false;
};

} // namespace zared::vorlask
