#pragma once

// The window "Анализ заболеваемости жителей " (fmAnDiag): hospitals marked by double click, the
// boxes of hospital groups, the period and "Расчет", which runs the diagnosis-group analysis
// (DiagGroupJob) into the workbook t30. Created at program start; the reference books' page of
// diagnosis groups shows it modally. Marks, boxes and months stay between openings.

#include "HospitalListModel.h"
#include "ReportJob.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QTableView;

namespace zared::vorlask {

class TfmAnDiag : public QDialog {
public:
    TfmAnDiag(QWidget* parent, const QList<ReportHospital>& hospitals);

    QTableView* RxDBGrid1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QCheckBox* CheckBox1 = nullptr; // ЦРБ
    QCheckBox* CheckBox2 = nullptr; // г.Велигор
    QCheckBox* CheckBox3 = nullptr; // г.Тальмерск
    QCheckBox* CheckBox4 = nullptr; // Областные
    QCheckBox* CheckBox5 = nullptr; // Вся область
    QComboBox* ComboBox1 = nullptr; // С
    QComboBox* ComboBox2 = nullptr; // по
    QPushButton* BitBtn1 = nullptr; // Расчет
    QPushButton* BitBtn2 = nullptr; // Выход
    QStringList Marked;             // ids of the marked hospitals, sorted as texts

    void RxDBGrid1DblClick();
    void N1Click();
    void BitBtn1Click();
    // The window's choices as the job's inputs.
    ReportInputs Inputs() const;
    void SetHospitals(const QList<ReportHospital>& hospitals);
    bool LocateLpu(int id);

    // The context of a run (the program's connections and settings); tests replace it.
    static inline std::function<ReportContext()> contextFactory;

private:
    QList<ReportHospital> hospitals_;
    MarkedHospitalModel* model_ = nullptr;
};

// The window while it exists (created at start).
inline TfmAnDiag* fmAnDiag = nullptr;

// Creates the window and installs it behind the reference books' "Провести анализ".
void installDiagGroupWindow(QWidget* mainWindow);

} // namespace zared::vorlask
