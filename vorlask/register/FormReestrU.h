#pragma once

// "Реестр пролеченных больных": the treated cases of one received report (or of the accepted
// reports that match the remaining conditions) with the stages of the current case, totals,
// marks, sorting and the filters.

#include "RegisterModel.h"

#include "platform/db/QueryTableModel.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QSet>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;

namespace zared::vorlask {

class TWxDBase;
class TFormReestr;
class TfltrForm;
class TCaseForm;
class SanctionBook;
class TSanktForm;
class TfmAddSankt;
class TFormMovePls;
class TStatCardForm;

// The act of the report ("Ошибки"): the text of a regular file in CP1251, read without following
// a link under its name and no further than an act may be long; nothing when the path names no
// regular file, with the reason in `why` (when given) when something other than a readable file
// stands there.
std::optional<QString> ReadActFile(const QString& path, QString* why = nullptr);

// The case grid: the listed rows of the register with their calculated columns.
class ReestrTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReestrTableModel(TFormReestr& form);
    struct Column {
        QString field;
        QString title;
    };
    static const std::vector<Column>& columns();
    static int columnOf(const QString& field);

    void reset();
    int rowCount(const QModelIndex& = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return int(columns().size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    TFormReestr& form_;
};

// The stage grid: sp_rMTLDetail of the current case; the totals row silver.
class StageTableModel : public db::QueryTableModel {
    Q_OBJECT
public:
    StageTableModel(TFormReestr& form, QObject* parent);
    QVariant data(const QModelIndex& index, int role) const override;

private:
    TFormReestr& form_;
};

class TFormReestr : public QDialog {
    Q_OBJECT
public:
    explicit TFormReestr(TWxDBase& data, QWidget* parent = nullptr);
    ~TFormReestr() override;

    // ---- what the other windows set and read -------------------------------------------------
    bool CondRepn = true, CondPeriod = true, CondLpu = true, CondOplat = true, CondTipStac = true,
         CondInogor = true;
    bool SortBySmo = false;
    bool OnlyNSZ = false;
    bool OnlyRepeated = false;
    bool MarkOnRefresh = false;
    short MarkValue = 0;

    QSet<int> MarkList;
    QSet<int> ParentCaseList;
    QSet<int> JointStayList;
    RegisterQueryFilters QueryFilters;
    RecordFilters Records;
    SortState Sort;

    // ---- operations ---------------------------------------------------------------------------
    // Opens the register of the current ReportsAll row; shows the window unless `show` is off
    // (tests) or it is visible.
    void Enter2Reestr(bool Reset, bool show = true);
    void RefreshReestr();
    void ShowRegisterHeader();
    // Totals; fromButton: the user pressed "Расчет".
    void CalcReestr(bool fromButton);
    void ResetFilter();
    // "Сброс ф-ра" and Esc: reset, refresh, the last totals back in the labels.
    void ResetAndRefresh();
    // The same with the sorting cancelled (Esc, "Сбросить" of a ready-made selection).
    void ResetAndCancelSort();
    // Marks.
    void ToggleMark();
    void MarkAll();
    void UnmarkAll();
    // Sorting; SortKey::None cancels it.
    void SortBy(SortKey key);
    // Applies the record filters to the fetched rows and repaints.
    void ApplyRecordFilters();
    // The column-title filter command of a field (the key Z for FAMILY).
    void TitleFilter(const QString& field);
    // What follows the filter dialog's result for a column (also run by tests).
    void ApplyTitleFilterResult(const QString& field, int result);
    // The ready-made selections of "Доп.фильтры" (pages 24, 27, 28, 29, 31).
    void ExtraFilter(int page);
    void ApplyExtraFilterResult(int page, int result);
    void FiltrBtnClick();
    void ColumnsClick();

    // The register's rows and the listed ones (record filters applied), in order.
    const RegisterRows& Rows() const { return rows_; }
    const std::vector<int>& Listed() const { return listed_; }
    // The current case: its row of Rows(), -1 when none; a field of it (ReestrSQL's current row).
    int CurrentRow() const;
    QVariant ReestrField(const QString& field) const;
    void SetCurrent(int listedIndex);
    const ReestrTotals& LastTotals() const { return totals_; }
    int StageCount() const { return stageCount_; }
    QString lastError() const { return lastError_; }
    TWxDBase& data() { return data_; }

    // ---- the commands on the current or the marked cases ---------------------------------
    // "Добавить/Удалить санкции": the sanctions of the current case, then its expert mark.
    void N32Click();
    // "Отправить выделеные на МЭЭ (к МО)" (kind 2) and "... на ЭКМП (к МО)" (kind 3).
    void SendMarkedToExpertise(int kind);
    // "Снять отметки о выборках".
    void N16Click();
    // "Печать" (F3): the marked cases into the workbook of "t33.xlt", then the print's audit
    // row; returns the saved workbook's path (empty when none was made).
    QString BitBtn5Click();
    // Double click on the stage grid: the reference book of the clicked column's entry.
    void StageDoubleClick(int column);
    // "Данные представителя": the parent's data of the current case.
    void sbParentsClick();
    // "Ст. карта" (F1): the case card of the current case (shown unless `show` is off).
    void BitBtnStatClick(bool show = true);
    TStatCardForm& StatCard();
    // "Движение" (F2): the patient search prefilled from the current case.
    void BitBtn7Click(bool show = true);
    TFormMovePls& MovePls();
    // "Печать справки о стоимости": the saved workbook's path (empty when none was made).
    QString N17Click();
    // "Ошибки": the report's act in a read-only viewer.
    void RxSpeedButton1Click();
    // Reopens the register keeping marks and filters and returns to the case it stood on.
    void ReopenRegister();
    SanctionBook& Sanctions();
    // How the modal windows of the commands are shown (tests answer for the user).
    std::function<int(TSanktForm&)> runSanktForm;
    std::function<int(TfmAddSankt&)> runAddSankt;
    // TfmClearLabel: the ticked kinds (over-long, over-short, repeated, fatal); none when cancelled.
    std::function<std::optional<std::array<bool, 4>>()> askClearLabels;
    std::function<void(const QString& title, const QString& text)> showText;

    // ---- components ------------------------------------------------------------------------
    QLabel *LabelLPU, *LabelTS, *LabelM, *LabelInog, *LabelILL, *LabelKD, *lbKDOMS, *LabelCOST, *lbSelCount;
    QCheckBox *CBSelect, *chkNCZ, *chkRepeat;
    QPushButton *FiltrBtn, *BitBtnStat, *BitBtn2, *BitBtn7, *BitBtn3, *BitBtn5, *RxSpeedButton1, *sbParents;
    QToolButton *BitBtn4, *BitBtn6, *RxSpeedButton3, *RxSpeedButton2;
    QMenu *PMSel, *PMSort, *pmFilter, *pmSettings, *pmReestr;
    QAction *N8, *N1, *N14, *ExpertActItem, *N32, *N24, *N25, *N16, *N17;
    QAction* sortItems[9]; // 0..7 the sort keys, 8 "отменить сортировку (Esc)"
    QAction *N15, *N18, *N19, *N20, *btnN23;
    QTableView *RxDBGrid2, *RxDBGrid1;
    ReestrTableModel* caseModel;
    StageTableModel* stageModel;
    std::unique_ptr<db::Query> ReestrSQLMTL;
    TfltrForm* fltrForm;
    TCaseForm* caseForm;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void rowChanged();
    void updateMarkCount();
    void showTotals(const ReestrTotals& t, bool withStages, bool plainCost = false);
    void disableTotals();
    void applyOwnColumnVisibility();
    RegisterScope scope() const;
    int reportRepn() const;

    TWxDBase& data_;
    std::unique_ptr<SanctionBook> sanctions_;
    TFormMovePls* movePls_ = nullptr;
    TStatCardForm* statCard_ = nullptr;
    RegisterRows rows_;
    std::vector<int> listed_;
    ReestrTotals totals_;
    int stageCount_ = 0;
    QString lastError_;
    bool modernVisible_ = false;
    std::vector<bool> userHidden_;
};

// The global instance, created at start.
inline TFormReestr* FormReestr = nullptr;

} // namespace zared::vorlask
