#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace zared::vorlask {

// A radio group: a titled box of exclusive items, one under the other, none chosen until one is.
// Each item is at least as wide as its text, and the box asks a layout for room for them all.
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent);
    void SetItems(const QStringList& items);
    QStringList Items() const;
    int ItemIndex() const;     // -1: none
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

private:
    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
};

} // namespace zared::vorlask
