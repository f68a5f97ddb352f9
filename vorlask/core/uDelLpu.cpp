/*
 * Lets the user pick the one hospital to keep. HospitalsOfList turns the rows of an open query
 * into ID and name pairs, the dialog offers them in a box, and chosenId reports the pick. Nothing
 * is deleted here; that is left to whoever reads chosenId.
 */
#include "uDelLpu.h"

#include "platform/db/Query.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zared::vorlask {

HospitalChoices HospitalsOfList(const db::Query* list)
{
    HospitalChoices hospitals;
    if (!list)
        return hospitals;
    if (const auto rows = list->resultSet()) {
        const int id = rows->indexOf(QStringLiteral("ID"));
        const int name = rows->indexOf(QStringLiteral("NAME"));
        // Without both columns no pairs can be built, so the result is the same empty list as for
        // a closed query.
        if (id < 0 || name < 0)
            return hospitals;
        for (const auto& row : rows->rows)
            hospitals.append({row.value(id).toInt(), row.value(name).toString().trimmed()});
    }
    return hospitals;
}

TfmDellpu::TfmDellpu(const HospitalChoices& listed, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Удаление лишних ЛПУ"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Выберите своё лечебное учреждение и нажмите OK. \n"
                                                "Все ЛПУ, кроме выбранного, будут удалены из справочника."),
                                 this));
    lpucb = new QComboBox(this);
    lpucb->setMaxVisibleItems(25);
    // The main window's list as it shows it: the hospitals it holds, by ID.
    for (const auto& [id, name] : listed)
        lpucb->addItem(name, id);
    // Adding items to an empty box selects the first one, so the selection is cleared to make the
    // user choose deliberately.
    lpucb->setCurrentIndex(-1);
    layout->addWidget(lpucb);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// OK accepts the dialog even with nothing chosen, so the caller has to test for 0 before acting on
// the ID.
int TfmDellpu::chosenId() const
{
    if (lpucb->currentIndex() < 0 || lpucb->currentText().trimmed().isEmpty())
        return 0;
    return lpucb->currentData().toInt();
}

} // namespace zared::vorlask
