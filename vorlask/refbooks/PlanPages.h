#pragma once

// The plan pages of the reference-books window: the plans by profile with their months and
// the split of a month (kind 10), the general figures of a hospital's stay (kind 11) and the
// dated bed plan (kind 30). What they compute and store lives in PlanBook.

#include "LeftRowsPanel.h"
#include "PlanBook.h"

#include "platform/db/QueryTableModel.h"

#include <QColor>
#include <QDateTime>
#include <QDialog>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;

namespace zared::db {
class Connection;
class Query;
}

namespace zared::vorlask {

class RecordForm;

// Window state kept for the program run.
inline bool PlanNsz = false;
inline QSet<int> SplitMonthIds;
inline bool MonthsChanged = false;
inline bool SplitReminder = true;
inline QDateTime LastBedPlanStart;

// The colour of a month that has a split ($F9EFC2: blue F9, green EF, red C2).
inline const QColor kSplitColour(0xC2, 0xEF, 0xF9);

// A grid model that paints the rows whose ID is in a set.
class MarkedRowsModel : public db::QueryTableModel {
public:
    using db::QueryTableModel::QueryTableModel;
    QSet<int> marked;
    QColor colour;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// Kind 10: "Плановые показатели (по профилям)".
class TPlanProfilePage : public QWidget {
    Q_OBJECT
public:
    TPlanProfilePage(db::Connection& connection, QWidget* parent = nullptr);

    // Opening for a hospital (step 1); returns the page caption.
    QString Open(int lpu, const QString& lpuName);

    QRadioButton* rbOMS = nullptr;
    QRadioButton* rbVMP = nullptr;
    QRadioButton* rbReabil = nullptr;
    QRadioButton* rbBud = nullptr;
    QCheckBox* cbNSZ = nullptr;
    QTableView* grPlan = nullptr;
    QLabel* grPlanFooter = nullptr;
    QTableView* grPlanDetail = nullptr;
    QLabel* grPlanDetailFooter = nullptr;
    QWidget* monthPanel = nullptr;
    QPushButton* btAdd = nullptr;
    QPushButton* btEdit = nullptr;
    QPushButton* btDelete = nullptr;
    QPushButton* btSplit = nullptr;
    QPushButton* btComment = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QPushButton* BitBtn7 = nullptr;
    QPushButton* BitBtn8 = nullptr;
    // "Плановые показатели ЛПУ, которых нет в справочнике (N)": the page lists apart the plan rows
    // of hospitals the book no longer holds, for deletion only; shown while there are any.
    QCheckBox* cbLeft = nullptr;
    QProgressBar* pbPlan = nullptr;
    QLabel* Label157 = nullptr;
    QLineEdit* DBEdit32 = nullptr;

    // Handlers.
    void OplatClick(int oplat);
    void cbNSZClick();
    // A plan row edited in its dialog (`newRow`: a new one).
    void EditPlanRow(bool newRow);
    void DeletePlanRow();
    // A month's values edited in its dialog.
    void EditMonth();
    void grPlanDetailColumns0EditButtonClick();
    void grPlanDetailColumns7EditButtons0Click();
    void BitBtn4Click(const QString& outputFolder = QString());
    void BitBtn7Click(const QString& folder = QString());
    void BitBtn8Click(const QString& path = QString());

    // The current plan row's key and month's key (null when none).
    QVariant currentPlanId() const;
    QVariant currentMonthId() const;
    bool monthsOffered() const { return monthsOffered_; }
    // Reopens the plan rows (keeping the current one) and the months.
    void reopenPlans();
    void reopenMonths(const QVariant& keepMonth = QVariant());
    db::QueryTableModel* planModel() const { return planModel_; }
    MarkedRowsModel* monthModel() const { return monthModel_; }

    bool showsLeftRows() const;

private:
    void updateFooters();
    // A change of a plan row the page lists apart is refused, naming its hospital: true when so.
    bool refuseLeftRow();

    db::Connection& connection_;
    int lpu_ = 0;
    QString lpuName_;
    bool monthsOffered_ = false;
    db::QueryTableModel* planModel_ = nullptr;
    MarkedRowsModel* monthModel_ = nullptr;
    std::unique_ptr<db::Query> planQuery_;
    std::unique_ptr<db::Query> monthQuery_;
};

// Tdiv_form "План койко-дней": the split of one month between adults and children.
class Tdiv_form : public QDialog {
    Q_OBJECT
public:
    // Results: OK "Сохранить", No "Отмена", Abort "Удалить".
    enum Result { Ok = 1, No = 2, Abort = 3 };
    Tdiv_form(const std::array<int, 3>& month, const QVariantMap& existing, QWidget* parent = nullptr);
    QLineEdit* DBEdit4 = nullptr; // РУ взрослые
    QLineEdit* DBEdit5 = nullptr; // РУ дети
    QLineEdit* DBEdit6 = nullptr; // ГУ взрослые
    QLineEdit* DBEdit7 = nullptr; // ГУ дети
    QLineEdit* DBEdit8 = nullptr; // КУ взрослые
    QLineEdit* DBEdit9 = nullptr; // КУ дети
    QCheckBox* cbFill = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    // Leaving one of the six edits.
    void DBEdit4Exit(QLineEdit* edit);
    const DivSplit& split() const { return split_; }

private:
    DivSplit split_;
    QList<QLineEdit*> edits_;
    QStringList captions_; // the boxes as a refusal names them: "Взрослые, РУ"
};

// Kind 11: "Плановые показатели по стационару".
class TPlanStacPage : public QWidget {
    Q_OBJECT
public:
    TPlanStacPage(db::Connection& connection, QWidget* parent = nullptr);
    void Open(int lpu, int ts);
    // Stores a changed row when the window closes; false (shown) when the store failed.
    bool StoreOnClose();
    void DBEdit27Exit();
    void BitBtn9Click(const QString& folder = QString());
    void BitBtn10Click(const QString& path = QString());

    RecordForm* form = nullptr;
    QLabel* CETotal = nullptr;
    QPushButton* BitBtn9 = nullptr;
    QPushButton* BitBtn10 = nullptr;
    // "Плановые показатели по стационару ЛПУ, которых нет в справочнике (N): только удаление":
    // in place of the hospital's figures the page lists apart the rows of hospitals the book no
    // longer holds, each under its code, for deletion only; shown while there are any.
    // (LeftRowsPanel: its box, list and "Удалить".)
    QCheckBox* cbLeft = nullptr;
    QTableView* grLeft = nullptr;
    QPushButton* btDeleteLeft = nullptr;
    db::QueryTableModel* leftModel() const;
    bool showsLeftRows() const;
    // Reads again whether such rows are there and, while they are listed, the rows.
    void reopenLeft();
    void DeleteLeftRow();

private:
    db::Connection& connection_;
    int lpu_ = 0;
    int ts_ = 0;
    QVariant id_;
    QWidget* ownPanel_ = nullptr;
    LeftRowsPanel* left_ = nullptr;
};

// Kind 30: "План коек (по профилям)".
class TBedPlanPage : public QWidget {
    Q_OBJECT
public:
    TBedPlanPage(db::Connection& connection, QWidget* parent = nullptr);
    void Open(int lpu);
    void grPlanBedCellClick();
    // A new period (`newRow`) or the current one edited in its dialog.
    void EditPeriod(bool newRow);
    // The beds of the current plan row ("Всего коек", "Детских коек") edited in their dialog.
    void EditBeds();

    QTableView* grPlanBed = nullptr;
    QLabel* grPlanBedFooter = nullptr;
    QTableView* grPlanBedDetail = nullptr;
    QPushButton* btNewPeriod = nullptr;
    QPushButton* btEditPeriod = nullptr;
    // "Периоды плана коек ЛПУ, которых нет в справочнике (N): только удаление": the period grid
    // lists apart the bed periods of hospitals the book no longer holds, each under its code,
    // hospital, type of stay and profile, for deletion only ("Удалить", shown only then); shown
    // while there are any.
    QCheckBox* cbLeft = nullptr;
    QPushButton* btDeletePeriod = nullptr;
    db::QueryTableModel* bedModel() const { return bedModel_; }
    db::QueryTableModel* periodModel() const { return periodModel_; }
    bool showsLeftRows() const;
    void DeletePeriod();

private:
    int currentProfile() const;
    // Reads the periods again: the chosen profile's, or those listed apart.
    void reopenPeriods();
    db::Connection& connection_;
    QWidget* bedPanel_ = nullptr;
    int lpu_ = 0;
    db::QueryTableModel* bedModel_ = nullptr;
    db::QueryTableModel* periodModel_ = nullptr;
    std::unique_ptr<db::Query> bedQuery_;
    std::unique_ptr<db::Query> periodQuery_;
};

} // namespace zared::vorlask
