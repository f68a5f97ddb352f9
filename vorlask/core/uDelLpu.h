#pragma once

// "Удаление лишних ЛПУ": the hospital to keep.

#include <QDialog>

class QComboBox;

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

class TfmDellpu : public QDialog {
    Q_OBJECT
public:
    explicit TfmDellpu(db::Connection& db, QWidget* parent = nullptr);
    QComboBox* lpucb = nullptr; // hospitals by NAME, key ID
    // The chosen hospital's ID, or 0 when the box's text is empty.
    int chosenId() const;
};

} // namespace zared::vorlask
