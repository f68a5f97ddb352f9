#pragma once

// What the analysis and report windows take from the program: the hospital list of the
// windows: "Код ЛПУ", "Наименование ЛПУ", the
// marked hospitals (ids as decimal texts, sorted as texts) painted white on grey.

#include "ReportJob.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <functional>

namespace zared::vorlask {

// A row of the windows' hospital list: its code and name, and its group, former group and rural
// mark as the list read them.
using ReportHospital = Hospital;

// The rows of the program's hospital list (TWxDBase::LPUSQL) as it read them; empty without it.
QList<ReportHospital> ProgramHospitals();
// The context of a run from the windows: the working state, the hospitals the hospital list
// shows (its rows as it read them), the program's connections and settings, the template folder;
// the payment kind of a calculation is 1.
ReportContext ProgramReportContext();

class MarkedHospitalModel : public QAbstractTableModel {
public:
    MarkedHospitalModel(const QList<ReportHospital>& rows, const QStringList& marked, QObject* parent);
    int rowCount(const QModelIndex& p = {}) const override;
    int columnCount(const QModelIndex& p = {}) const override;
    QVariant data(const QModelIndex& i, int role) const override;
    QVariant headerData(int s, Qt::Orientation o, int role) const override;
    const ReportHospital& hospital(int row) const { return rows_[row]; }
    int rowOf(int id) const; // -1 when absent
    void repaint();
    // Replaces the rows through `change`, which assigns the list the model shows.
    void resetRows(const std::function<void()>& change);

private:
    const QList<ReportHospital>& rows_;
    const QStringList& marked_;
};

// Adds the id to the marks when absent, else removes it; keeps the marks sorted as texts.
void ToggleMark(QStringList& marked, int id);

} // namespace zared::vorlask
