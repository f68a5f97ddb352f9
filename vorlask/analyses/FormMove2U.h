#pragma once

// The window "Анализ частоты госпитализации" (ЭКСП4): the search by the identity boxes, the
// statistics and person lists, one person's hospitalisations with their stages, the case card
// and the four workbooks. Made once at start; keeps its results between openings.

#include "FrequencyAnalysis.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace zared::vorlask {

class TWxDBase;

class TFormMove2 : public QDialog {
public:
    explicit TFormMove2(QWidget* parent = nullptr);
    ~TFormMove2() override;

    QComboBox* CBFrom = nullptr;
    QComboBox* CBTo = nullptr;
    QCheckBox *CB1, *CB2, *CB3, *CB4;
    QCheckBox *CBF, *CBN, *CBFN, *CBFT, *CBYR, *CBP, *CBPS;
    QSpinBox* RSECNT = nullptr;
    QCheckBox* CBLpu = nullptr;
    QPushButton *BitBtn2, *BitBtn7, *BitBtnStat, *BitBtn5, *BitBtn3, *RxSpeedButton3, *RxSpeedButton2;
    QTableWidget* DBGrid2Grp2 = nullptr; // statistics
    QTableWidget* DBGrid2Grp1 = nullptr; // persons
    QTableWidget* DBGrid2Grp0 = nullptr; // hospitalisations
    QTableWidget* DBGrid2MTL = nullptr;  // stages

    void FormActivate();
    void BitBtn2Click();
    void BitBtn7Click();
    void BitBtnStatClick();
    void BitBtn5Click();
    void BitBtn3Click();
    void RxSpeedButton2Click();
    void RxSpeedButton3Click();
    void MDMove2Grp2AfterScroll();
    void SQLMove2Grp0AfterScroll();
    void CBFNClick(QCheckBox* box);

    // The persons the list shows under the chosen statistics row.
    const QList<FrequencyPerson>& ListedPersons() const { return listed_; }
    const QList<FrequencyStay>& Stays() const { return stays_; }

    // The program's state for a run, the current hospital (id, name) and the data module
    // (tests put their own).
    static inline std::function<ReportContext()> contextFactory;
    static inline std::function<std::pair<int, QString>()> currentLpu;
    static inline std::function<TWxDBase*()> dataModule;
    // Shows the case card of a hospitalisation (tests replace it).
    static inline std::function<void(const FrequencyStay&, bool hasStages)> showCard;

private:
    FrequencyChoice Choice() const;
    ReportContext Context() const;
    void fillPersons();
    // Saves into the output folder and returns the path; empty, the failure told, when it cannot.
    QString saveBook(xlsx::Workbook& book, const QString& oldName);
    std::unique_ptr<FrequencyAnalysis> analysis_;
    QList<FrequencyPerson> listed_;
    QList<FrequencyStay> stays_;
};

// Installs the window behind the command FrequencyAnalysis; the window is made at start.
void installFrequencyWindow(QWidget* mainWindow);

} // namespace zared::vorlask
