#pragma once

// "Удаление лишних ЛПУ": the hospital to keep.

#include <QDialog>
#include <QList>
#include <QString>

#include <utility>

class QComboBox;

namespace zared::db {
class Query;
}

namespace zared::vorlask {

// The hospitals the main window's list shows, by ID as it shows them (ID, NAME).
using HospitalChoices = QList<std::pair<int, QString>>;
// The rows of an open hospital list (the main window's LPUSQL); none when it is not open.
HospitalChoices HospitalsOfList(const db::Query* list);

class TfmDellpu : public QDialog {
    Q_OBJECT
public:
    // Offers the hospitals of the main window's list, in its order, by name.
    explicit TfmDellpu(const HospitalChoices& listed, QWidget* parent = nullptr);
    QComboBox* lpucb = nullptr; // the list's hospitals shown by NAME, key ID
    // The chosen hospital's ID, or 0 when the box's text is empty.
    int chosenId() const;
};

} // namespace zared::vorlask
