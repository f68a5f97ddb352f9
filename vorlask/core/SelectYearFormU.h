#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zared::vorlask {

// Choice of the year's database, the starting payment kind and, when logins are in force,
// the user name and password.
class TSelectYearForm : public QDialog {
    Q_OBJECT
public:
    // Result of the dialog when "Подключиться" was pressed.
    static constexpr int ResultYes = 6;

    TSelectYearForm(bool authMode, QWidget* parent = nullptr);

    QComboBox* ComboBoxYears = nullptr;
    QGroupBox* gbAuth = nullptr;
    QLineEdit* edUserName = nullptr;
    QLineEdit* edPassword = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* rb1 = nullptr;
    QRadioButton* rb2 = nullptr;
    QPushButton* ButtonOpen = nullptr;

    // The payment kind chosen by "Подключиться": 1 ОМС, 2 Бюджет; 0 before.
    int chosenOplat() const { return chosenOplat_; }

    void ButtonOpenClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool authMode_;
    int chosenOplat_ = 0;
};

} // namespace zared::vorlask
