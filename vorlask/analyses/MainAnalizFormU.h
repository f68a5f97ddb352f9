#pragma once

// The analysis window "Анализ реестров стационаров": nineteen pages, one analysis each, with the
// inputs they share (hospital list with marks, group boxes, period, payment kinds, residence,
// sample type, export). "Расчет" checks the period and runs the active page's job
// ("page-<n>", AnalysisPages.h) with the window's choices; a page whose calculation is not
// built says so in the memo. The window is created at program start and keeps its marks,
// boxes and grids between openings.

#include "AnalysisGrid.h"
#include "HospitalListModel.h"
#include "RadioGroup.h"
#include "ReportJob.h"
#include "VorlaskServices.h"

#include <QDialog>
#include <QElapsedTimer>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace zared::vorlask {

class TMainAnalizForm : public QDialog {
public:
    TMainAnalizForm(QWidget* parent, const QList<ReportHospital>& hospitals);
    ~TMainAnalizForm() override;

    // Handlers.
    void FormActivate();
    void DBGridLPUADblClick();
    void N3Click();
    void CB1Click();
    void CB7Click();
    void cbOpl2Click();
    void cbOpl3Click();
    void rgTipClick();
    void CBTypeCalcChange();
    void CBExcelClick();
    void SpeedButtonCalcClick();
    void N1Click(); // "Копировать": the selection of the active page's grid
    void N2Click(); // "Выделить все"

    // The active page, 1..19.
    int ActivePage() const;
    // The window's choices as the job's inputs.
    ReportInputs Inputs() const;
    int CurrentLpu() const;
    bool LocateLpu(int id);
    // The height of GroupBox1 in the old window's pixels (72: three rows of boxes, 88: four);
    // the box is laid out a quarter taller, as this toolkit's boxes are.
    void SetGroupBox1Height(int height);
    int GroupBox1Height() const { return groupBox1Height_; }
    // The hospital list again (the program's list may have changed between openings).
    void SetHospitals(const QList<ReportHospital>& hospitals);
    // Each opening starts with an empty log and time: the lines of an earlier opening, of this
    // page or another, are not this opening's.
    void OpenClean();

    // A page's grid laid out so that every text shows whole: a caption of a fixed row followed by
    // empty cells of its row (a group's, over the columns below it) spans them, and every column
    // is as wide as its widest text, a spanning caption's columns widened as far as it needs.
    void FitGrid(int page);

    // The context of a run (the program's connections and settings); tests replace it.
    static inline std::function<ReportContext()> contextFactory;
    // Showing modally; tests replace it (the default runs exec()).
    static inline std::function<void(TMainAnalizForm&)> showModal;

    QTabWidget* PCAnaliz = nullptr;
    std::array<QWidget*, 20> TabSheet{}; // 1..19
    // The page grids: SGKDProfile, SGKD, SGOneKD, SGLevel, SGExp, SGExpLPU, SGOMS1 .. SGOMS5,
    // SGEXP3, SGEcon7, SGEcon8, SGOMS6, SGEXP6, StringGrid1 .. StringGrid3 (pages 1..19).
    std::array<TextGrid, 20> Grid;
    std::array<TextGridModel*, 20> GridModel{};
    std::array<QTableView*, 20> GridView{};
    TextGrid tmpSG{360, 400};
    QCheckBox* CBProf = nullptr;
    QCheckBox* CBMonth = nullptr;
    QComboBox* CBTypeCalc = nullptr;
    QCheckBox* CBPrf = nullptr;

    QTableView* DBGridLPUA = nullptr;
    QMenu* PMSelLPU = nullptr;
    QStringList MarkedLPU;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* CB1 = nullptr;
    QCheckBox* CB2 = nullptr;
    QCheckBox* CB3 = nullptr;
    QCheckBox* CB4 = nullptr;
    QCheckBox* CB5 = nullptr;
    QCheckBox* CB6 = nullptr;
    QCheckBox* CB7 = nullptr;
    QPlainTextEdit* MemoRezCalc = nullptr;
    QWidget* PanelCalc = nullptr;
    QLabel* LabelCalcTime = nullptr;
    QComboBox* DBLCBFrom = nullptr;
    QComboBox* DBLCBTo = nullptr;
    TRadioGroup* rg2 = nullptr;
    TRadioGroup* rgTip = nullptr;
    QCheckBox* chk_MEE = nullptr;
    QCheckBox* chk_EKMP = nullptr;
    QCheckBox* CBExcel = nullptr;
    QCheckBox* cbOpl1 = nullptr;
    QCheckBox* cbOpl2 = nullptr;
    QCheckBox* cbOpl3 = nullptr;
    QCheckBox* cbOpl4 = nullptr;
    QCheckBox* cbNSZ_OMS = nullptr;
    QCheckBox* cbNSZ_VMP = nullptr;
    QPushButton* SpeedButtonCalc = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setCalculating(bool on);
    void memo(const QString& line);
    void writeHeaders();
    QList<ReportHospital> hospitals_;
    MarkedHospitalModel* hospitalModel_ = nullptr;
    bool running_ = false;
    bool cancel_ = false;
    int groupBox1Height_ = 72;
};

// The window created at start, while it exists.
inline TMainAnalizForm* MainAnalizForm = nullptr;

// Creates the window and installs its provider (vorlask/main.cpp at start).
void installAnalysisWindowAtStart(QWidget* mainWindow);

} // namespace zared::vorlask
