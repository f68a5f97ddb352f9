#pragma once

// ОМС 9 "Выборка для анализа МЗ по адресу регистрации застрахованного": every treatment stage of
// the local insured treated by one hospital in a period, with the patient's identity, age,
// registration district and address, into t26.

#include "HospitalListModel.h"
#include "ReportJob.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace zared::vorlask {

// The job "oms9": "from", "to", "lpu".
class AddressListJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("oms9"); }
    QString title() const override
    {
        return QStringLiteral("Выборка для анализа МЗ по адресу регистрации застрахованного (ОМС 9)");
    }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

class TfAdresRegZ : public QDialog {
public:
    explicit TfAdresRegZ(QWidget* parent = nullptr);

    QTableView* DBGridLPU1 = nullptr;
    QCheckBox* AllLPU = nullptr;
    QComboBox* DBLCBFrom = nullptr;
    QComboBox* DBLCBTo = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton *BitBtn2, *BitBtn1;

    void FormShow();
    void AllLPUClick();
    void BitBtn2Click();

    static inline std::function<ReportContext()> contextFactory;
    static inline std::function<QList<ReportHospital>()> hospitals;

private:
    QList<ReportHospital> rows_;
    QStringList marks_;
    MarkedHospitalModel* model_ = nullptr;
};

void installAddressWindow(QWidget* mainWindow);

} // namespace zared::vorlask
