#pragma once

// "История отчетов": the received reports of one month, type of stay and (optionally)
// hospital and payment kind, where the review marks and invoice fields are set, a report is
// deleted and its register is opened.

#include "HistoryModel.h"
#include "ReportEvents.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QTableView>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace zared::vorlask {

class TWxDBase;
class TMainForm;

// A grid whose first `frozenCount` columns (in the order shown) stay in place while the others
// scroll: a second view over the same model and selection lies on the left of the viewport and
// shows only those columns; widths, row heights, vertical scrolling and sorting follow each
// other. Keyboard and focus stay with the grid; an edit of a fixed cell opens in the overlay.
class FrozenColumnsView : public QTableView {
public:
    explicit FrozenColumnsView(int frozenCount, QWidget* parent = nullptr);
    using QTableView::edit;

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // The view of the fixed columns (give it its own delegate: delegates are not shared).
    QTableView* frozenView() const;
    int frozenCount() const { return frozenCount_; }
    bool isFrozenColumn(int logicalColumn) const;
    // The width the fixed columns take on the left of the viewport.
    int frozenWidth() const;
    // Copies the order, hidden state and widths of the fixed columns to the overlay.
    void syncFrozenColumns();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    class Overlay;
    void placeOverlay();

    int frozenCount_;
    Overlay* frozen_;
};

// The grid's model over the rows of ReportsAll that fltHistory lets through; edits are held
// for the current row until it is posted through the report events.
class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit HistoryTableModel(TWxDBase& data, QObject* parent = nullptr);

    struct Column {
        QString field;
        QString title;
        bool readOnly;
        bool hidden;
    };
    static const std::vector<Column>& columns();
    static int columnOf(const QString& field);

    void load(std::vector<int> rows);
    int sourceRow(int row) const { return row >= 0 && row < int(rows_.size()) ? rows_[row] : -1; }
    QVariant raw(int row, const QString& field) const;
    // The month of the list is closed: nothing is editable.
    void setFrozen(bool frozen);
    bool frozen() const { return frozen_; }

    // The edit held for a row, if any, and the row as the edit read it.
    const std::optional<ReportRow>& pending() const { return pending_; }
    const std::optional<ReportRow>& pendingRead() const { return pendingRead_; }
    int pendingRow() const { return pendingRow_; }
    void dropPending();
    // Changes one field of a row's held edit (creating it from the stored row). A text its
    // column cannot hold is refused (db::ColumnValueError told by the column's title).
    bool edit(int row, const QString& field, const QVariant& value);

    int rowCount(const QModelIndex& = QModelIndex()) const override { return int(rows_.size()); }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return int(columns().size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    QString display(int row, const QString& field) const;
    // A new hospital (LPUNAME) or payment kind (OPLATNAIM) of a row asked of the user, naming the
    // report, what it is and what it would become; true when it may go into the edit (also when
    // nothing changes).
    bool moveAsked(int row, const QString& field, const QVariant& value) const;
    TWxDBase& data_;
    std::vector<int> rows_;
    bool frozen_ = false;
    std::optional<ReportRow> pending_;
    std::optional<ReportRow> pendingRead_;
    int pendingRow_ = -1;
};

class TFormHistory : public QDialog {
    Q_OBJECT
public:
    TFormHistory(TWxDBase& data, TMainForm* main, QWidget* parent = nullptr);

    int MakeReport();
    void ButtonSelClick();
    // Posts the held edit; false when the events refused it.
    bool PostPending();
    // Ctrl+Del on the current row, after the confirmation.
    bool DeleteCurrent();
    void RadioButtonS1Click(int tipStac);
    void rgOplatClick();
    void BitBtn1Click();
    void FormActivate();
    // Puts the date into D_ST of the current row (de1's OnAcceptDate).
    void AcceptInvoiceDate(const QDate& date);
    // Moves to a row of the list (the grid's current row).
    void SetCurrentRow(int row);

    // The unit's payment kind of this window (1, 2, 6, 7).
    static inline int HistOplat = 1;
    // The widest the hospital-name column grows with the window.
    static constexpr int HistoryNameWidthCap = 320;

    QRadioButton *RadioButtonS1, *RadioButtonS2, *RadioButtonS3, *RadioButtonS4;
    QComboBox* ComboBoxM;
    QCheckBox* CheckBoxLPU;
    QCheckBox* CBShowAll;
    QGroupBox* rgOplat;
    QRadioButton* rgOplatItems[5];
    QPushButton *ButtonSel, *BitBtn1, *BitBtn2, *BitBtn3, *ButtonClose;
    QLabel* LabelRALL;
    FrozenColumnsView* RxDBGrid1;
    HistoryTableModel* model;
    HistoryFilter fltHistory;

    // How the window asks before deleting (tests answer by script through the dialogs
    // service) and the register it opens.
    std::function<void()> openRegister;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void currentRowChanged(int row, int previous);
    void cellClicked(const QModelIndex& index);
    void applyMonthLock();
    void updateCommandButtons();
    int rgOplatIndex() const;

    TWxDBase& data_;
    TMainForm* main_;
    bool moving_ = false;
};

} // namespace zared::vorlask
