#include "uDelLpu.h"

#include "platform/db/Query.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zared::vorlask {

TfmDellpu::TfmDellpu(db::Connection& db, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Удаление лишних ЛПУ"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Выберите своё лечебное учреждение и нажмите OK. \n"
                                                "Все ЛПУ, кроме выбранного, будут удалены из справочника."),
                                 this));
    lpucb = new QComboBox(this);
    lpucb->setMaxVisibleItems(25);
    db::Query q(db, QStringLiteral("select id, name from lpu order by name"));
    q.open();
    for (; !q.eof(); q.next())
        lpucb->addItem(q.fieldByName(QStringLiteral("NAME")).asString(), q.fieldByName(QStringLiteral("ID")).asInt());
    lpucb->setCurrentIndex(-1);
    layout->addWidget(lpucb);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int TfmDellpu::chosenId() const
{
    if (lpucb->currentIndex() < 0 || lpucb->currentText().trimmed().isEmpty())
        return 0;
    return lpucb->currentData().toInt();
}

} // namespace zared::vorlask
