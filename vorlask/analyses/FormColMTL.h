#pragma once

// The window "Анализ количества МТЛ (ЭКСП5)": the period, the types of stay and the payment
// kind, the calculation into the grid sg1 and the workbook t28 from it. Shown without blocking
// from the main window's menu; the chosen months stay between calculations.

#include "AnalysisGrid.h"
#include "ReportJob.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTableView;

namespace zared::vorlask {

class TFormColMTL : public QWidget {
public:
    explicit TFormColMTL(QWidget* parent = nullptr);

    QComboBox* cbFrom = nullptr;
    QComboBox* cbTo = nullptr;
    QCheckBox* cg1[4] = {};
    QRadioButton* RadioButton1 = nullptr; // ОМС
    QRadioButton* RadioButton2 = nullptr; // Бюджет
    QRadioButton* RadioButton3 = nullptr; // ОМС+Бюджет
    QTableView* sg1 = nullptr;
    QPushButton* RzBitBtn2 = nullptr;     // Расчёт
    QPushButton* RzBitBtn3 = nullptr;     // Excel
    QPushButton* RzBitBtn1 = nullptr;     // Выход

    void FormShow();
    void RzBitBtn2Click();
    void RzBitBtn3Click();
    const TextGrid& grid() const { return *grid_; }

    // The program's state for a run (tests put their own).
    static inline std::function<ReportContext()> contextFactory;

private:
    ReportInputs Inputs() const;
    std::shared_ptr<TextGrid> grid_;
    std::unique_ptr<TextGridModel> model_;
    ReportInputs lastInputs_;
};

// Installs the window behind the command StageCountAnalysis; the window is made at start.
void installStageCountWindow(QWidget* mainWindow);

} // namespace zared::vorlask
