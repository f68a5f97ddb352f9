#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zared::tolvek {

class TDM;

// "Настройки программы": the folder of the hospital-side program's database.
class TfmProp : public QDialog {
    Q_OBJECT
public:
    explicit TfmProp(TDM& dm, QWidget* parent = nullptr);

    QPushButton* btn1 = nullptr; // "..."
    QPushButton* btn2 = nullptr; // "Принять"
    QPushButton* btn3 = nullptr; // "Отмена"
    QLabel* lbledt1Label = nullptr;
    QLineEdit* lbledt1 = nullptr;

    void FormActivate();
    void btn1Click();
    void btn2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDM& dm_;
};

// The folder part of a chosen file name, up to and including its last separator.
QString FolderOfFile(const QString& fileName);

} // namespace zared::tolvek
