#include "RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace zared::vorlask {

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent)
    , group_(new QButtonGroup(this))
{
    SetItems(items);
}

void TRadioGroup::SetItems(const QStringList& items)
{
    qDeleteAll(buttons_);
    buttons_.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setGeometry(8, 16 + 17 * i, width() - 16, 17);
        b->show();
        group_->addButton(b, i);
        buttons_ << b;
    }
}

QStringList TRadioGroup::Items() const
{
    QStringList out;
    for (QRadioButton* b : buttons_)
        out << b->text();
    return out;
}

int TRadioGroup::ItemIndex() const
{
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < buttons_.size()) {
        buttons_[index]->setChecked(true);
        return;
    }
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_)
        b->setChecked(false);
    group_->setExclusive(true);
}

QRadioButton* TRadioGroup::Button(int index) const
{
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

} // namespace zared::vorlask
