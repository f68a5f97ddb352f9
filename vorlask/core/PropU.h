#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zared::vorlask {

class TWxDBase;

// The folder of a chosen file with its trailing separator (the text up to and including the
// last "/" or "\"); empty when the name holds none.
QString folderWithSeparator(const QString& fileName);

// Settings dialog: the hospital-side database folder and the folder of the register "polis.dbf".
class TfmProp : public QDialog {
    Q_OBJECT
public:
    explicit TfmProp(TWxDBase& data, QWidget* parent = nullptr);

    QLineEdit* lbledt1 = nullptr; // "Путь к базе "Медикорта""
    QLineEdit* lbledt2 = nullptr; // "Путь к POLIS.DBF"
    QPushButton* btn1 = nullptr;
    QPushButton* btn4 = nullptr;
    QPushButton* btn2 = nullptr; // "Принять"
    QPushButton* btn3 = nullptr; // "Отмена"

    // Fills the edits from the data module (on activation).
    void FormActivate();
    void btn1Click();
    void btn4Click();
    void btn2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chooseInto(QLineEdit* edit);

    TWxDBase& data_;
};

} // namespace zared::vorlask
