#include "RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>

#include <algorithm>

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
        // As wide as the box, and never narrower than its own text.
        b->setGeometry(8, 16 + 17 * i, std::max(width() - 16, b->sizeHint().width()), 17);
        b->show();
        group_->addButton(b, i);
        buttons_ << b;
    }
    updateGeometry();
}

QSize TRadioGroup::minimumSizeHint() const
{
    // The items stand where they were put: a layout gives the box room for all of them, each
    // with its whole text.
    QSize least = QGroupBox::minimumSizeHint();
    for (const QRadioButton* b : buttons_)
        least = least.expandedTo(QSize(b->geometry().right() + 1 + 8, b->geometry().bottom() + 1 + 4));
    return least;
}

QSize TRadioGroup::sizeHint() const
{
    return QGroupBox::sizeHint().expandedTo(minimumSizeHint());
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
