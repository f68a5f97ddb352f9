#pragma once

// The insurer-choice dialog "Выбор страховой компании": the chosen item gives a condition on
// the cases' insurer for the run's selections.

#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

namespace zared::tolvek {

class RadioGroup;

class TfmCompany : public QDialog {
    Q_OBJECT
public:
    explicit TfmCompany(const QString& homeRegionCode = QString(), QWidget* parent = nullptr);

    RadioGroup* CompanyGroup = nullptr;
    QPushButton* CloseMe = nullptr;

    // The condition of the chosen item (empty for "Все (для ЛПУ)").
    QString Condition;

    void CloseMeClick();

    // The condition of an item: none for all, the fund's out-of-territory and uninsured
    // patients, or one insurer.
    static QString ConditionFor(int item, const QString& homeRegionCode);

private:
    QString homeRegionCode_;
};

} // namespace zared::tolvek
