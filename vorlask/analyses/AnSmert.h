#pragma once

// ОМС 7 "Анализ случаев госпитализации (смерть)": the cases of the accepted reports of a period
// that ended in the patient's death, listed into t22_15; every listed case's sampling mark
// VASEXP is raised to 40, and on request each gets a quality-of-care review (ЭКМП) in the acts
// database through the sanctions' one writer, once per case.

#include "HospitalListModel.h"
#include "ReportJob.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableView;

namespace zared::vorlask {

// The job "oms7": "from", "to", "lpu" (the hospital when "all-lpu" is 0), "residence",
// "smo-sort", "exp-filter" and "ekmp" ("Отметить всех найденных на ЭКМП").
class DeathsJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("oms7"); }
    QString title() const override { return QStringLiteral("Анализ случаев госпитализации (смерть) (ОМС 7)"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

// The residence boxes both cleared select nobody: the run is refused with this text.
inline const QString NoResidenceText = QStringLiteral("Выберите местных и (или) иногородних");

class TfAnSmert : public QDialog {
public:
    explicit TfAnSmert(QWidget* parent = nullptr);

    QTableView* DBGridLPU1 = nullptr;
    QComboBox* DBLCBFrom = nullptr;
    QComboBox* DBLCBTo = nullptr;
    QCheckBox *AllLPU, *cbSMOgrp, *chk1, *cbExpFiltr, *cb1, *cb2;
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

void installDeathsWindow(QWidget* mainWindow);

} // namespace zared::vorlask
