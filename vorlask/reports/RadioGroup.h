#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace zared::vorlask {

// A radio group: a titled box of exclusive items, none chosen until one is.
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent);
    void SetItems(const QStringList& items);
    QStringList Items() const;
    int ItemIndex() const;     // -1: none
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;

private:
    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
};

} // namespace zared::vorlask
