#pragma once

// The modernisation reference books: federal standards, the retraining supplement, the
// day-hospital extra tariff, the monthly participation flags, the clinical-statistical groups
// and the single-channel financing costs. ModernBooks loads and erases them; TfmNewRef shows
// one book per use, on the data module's datasets.

#include "DatedBook.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
namespace zared {
class DateBox;
}
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace zared::db {
class Connection;
class QueryTableModel;
}

namespace zared::vorlask {

class LeftRowsPanel;
class TDM;

// The loads of the modernisation books. Each tells what refuses or fails it; a load that came
// through is told by the window, once its list shows what was loaded.
class ModernBooks {
public:
    explicit ModernBooks(db::Connection& connection);

    // The federal standards from "group.dbf" and "fmes.dbf" of the folder of `pickedFile`
    // (asked through the dialogs service when empty) for [from, to]: the dated-book rules,
    // closing and loading in one transaction.
    DatedBook::Outcome loadFmes(const QDate& from, const QDate& to, const QString& pickedFile = QString());
    int eraseFmesOnDate(const QDate& date, const QString& typed);
    // The retraining supplements ("training.dbf") and the day-hospital tariffs ("feddop.dbf"):
    // every row replaced in one transaction. The count, or -1.
    int loadTraining(const QString& path);
    int loadFeddop(const QString& path);
    // The single-channel costs ("onech_cost.dbf") for [from, to] under their own period rules,
    // closing and loading in one transaction.
    DatedBook::Outcome loadOnech(const QDate& from, const QDate& to, const QString& pickedFile = QString());
    int eraseOnechOnDate(const QDate& date, const QString& typed);

private:
    // The single-channel book with its wording and the columns that name its rows.
    DatedBook onechBook();

    db::Connection& connection_;
};

// The items of the standards' group list: "Все группы", then "Взр. " or "Дет. " and the
// trimmed name of every group of adults or children, in ID order.
struct FedMesGroupItem {
    QString text;
    QChar voz; // null for "Все группы"
    QString name;
};
QList<FedMesGroupItem> FedMesGroupItems(TDM& dm);
// The group an item's text stands for ("Дет." → 'Д', "Взр." → 'В'; the name after the first
// full stop, trimmed); a null letter for any other text.
FedMesGroupItem FedMesGroupOf(const QString& text);
// The group-number edit: the number, or -1 when the text is not a whole number (empty is 0).
int KsgNumberOf(const QString& text);

class TfmNewRef : public QDialog {
    Q_OBJECT
public:
    // `hospital` gives the hospital chosen in the main window (the modernisation flags' page).
    TfmNewRef(TDM& dm, std::function<int()> hospital, QWidget* parent = nullptr);
    ~TfmNewRef() override;

    void Enter2NewRef(int PageIndex, const QString& Caption);

    // Page 0.
    void actFMESKeyPress();
    void cbGroupChange();
    void SBLoadMESClick();
    void SBEraseMESClick();
    // Pages 1, 2.
    void BitBtn3Click(const QString& path = QString());
    void BitBtn5Click(const QString& path = QString());
    // Page 3.
    void btSaveClick();
    void BitBtn6Click();
    bool avlModified() const { return avlModified_; }
    // Page 4.
    void EditKSGChange();
    void deKSGChange();
    void btn2Click();
    // Page 5.
    void onechDAChange();
    void BitBtn10Click();
    void BitBtn11Click();

    QTabWidget* pcNRef = nullptr;
    DateBox* actFMES = nullptr;
    QComboBox* cbGroup = nullptr;
    QTableView* DBGridEh1 = nullptr;
    QPushButton* SBLoadMES = nullptr;
    QPushButton* SBEraseMES = nullptr;
    QProgressBar* pbLoadFMes = nullptr;
    QTableView* DBGridEh2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QTableView* DBGridEh3 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QTableWidget* DBGridEh4 = nullptr;
    QPushButton* btSave = nullptr;
    QPushButton* BitBtn6 = nullptr;
    // The months of modernisation of hospitals the book no longer holds, listed apart for
    // deletion only.
    LeftRowsPanel* leftModern = nullptr;
    QLineEdit* EditKSG = nullptr;
    DateBox* deKSG = nullptr;
    QPushButton* btn2 = nullptr;
    QTableView* DBGridEh5 = nullptr;
    DateBox* onechDA = nullptr;
    QTableView* DBGridEh6 = nullptr;
    QPushButton* BitBtn10 = nullptr;
    QPushButton* BitBtn11 = nullptr;

    db::QueryTableModel* gridModel(int page) const;

private:
    void openFedMes();
    void fillGroups();
    void openAvl();
    void openKsg();
    void openOnec(const QDate& on);
    // Stores the flags; false (told) when the store failed.
    bool saveAvl();

    TDM& dm_;
    ModernBooks books_;
    std::function<int()> hospital_;
    db::QueryTableModel* models_[6] = {};
    bool avlModified_ = false;
    bool filling_ = false;
    int avlLpu_ = 0;
};

// Installs TfmNewRef as the main window's modernisation commands.
void InstallNewRef(TDM& dm, std::function<int()> hospital);

} // namespace zared::vorlask
