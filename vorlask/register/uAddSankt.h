#pragma once

// "Добавление санкции": records one sanction for the case of the sanctions window or for each
// case marked in the register.

#include "Sankt_unit.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace zared::vorlask {

class TWxDBase;

class TfmAddSankt : public QDialog {
    Q_OBJECT
public:
    TfmAddSankt(TWxDBase& data, SanctionBook& book, QWidget* parent = nullptr);

    int SankType = 1;
    int SankParamGroup = 0;
    SanktCase Case;
    QList<rZapList> MarkedCases;
    int MarkedCount = 0;

    // Prepares the boxes for SankType.
    void FormActivate();
    // "Добавить": records the sanction(s); the outcome of each case, in order.
    QList<SaveOutcome> btn1Click();

    QLineEdit *Edit1, *Edit2, *Edit4;
    QComboBox *rxdblkpcmb2, *cbGroup;
    QLabel* lbReason;
    QRadioButton *rbMO, *rbSMO;

private:
    SanktInput input() const;
    TWxDBase& data_;
    SanctionBook& book_;
};

} // namespace zared::vorlask
