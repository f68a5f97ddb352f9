#pragma once

// The window "Справочники базы": one page per reference book, every call showing exactly the
// page(s) of one book, prepared for the hospital chosen in the main window.

#include "LicenceBook.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
namespace zared {
class DateBox;
}
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QResizeEvent;
class QTabWidget;
class QTableView;
class QWidget;

namespace zared::db {
class Connection;
class Query;
class QueryTableModel;
}

namespace zared::vorlask {

class LeftRowsPanel;
class RecordForm;
class ReportEvents;
class TPlanProfilePage;
class TPlanStacPage;
class TBedPlanPage;
class THolidaysPage;
class TDrugsPage;
class TVeteransPage;
class TDiagGroupsPage;
class TServicesPage;
class TKsgExtraPage;
class TKoikiPage;
class TMesPage;
class TMesItPage;
class TNozologPage;

// The hospital chosen in the main window.
struct ChosenHospital {
    int id = 0;
    QString name;
};

// A grid over one query: the view, its model and the rows.
struct BookGrid {
    QTableView* view = nullptr;
    db::QueryTableModel* model = nullptr;
    std::unique_ptr<db::Query> query;
    void reload();
    // The value of `field` on the current row (null when none).
    QVariant current(const QString& field) const;
    bool locate(const QString& field, const QVariant& value);
};

class TRefBooksForm : public QDialog {
    Q_OBJECT
public:
    // `connection`: the report database (TWxDBase::MainSDB); `hospital` tells the hospital
    // chosen in the main window; `events` guards report deletions (may be null: none).
    TRefBooksForm(db::Connection& connection, std::function<ChosenHospital()> hospital,
                  std::function<ReportEvents*()> events = {}, QWidget* parent = nullptr);
    ~TRefBooksForm() override;

    // Prepares the page(s) of `Kind`, shows the window modally, then finishes pending edits.
    void Enter2RefBook(int Kind, const QString& Key = QString(), const QDate& OnDate = QDate(), int Code = 0);
    // The preparation alone (steps 1 and 2): false when the kind shows nothing.
    bool Prepare(int Kind, const QString& Key, const QDate& OnDate, int Code);
    // What happens after the window closed with `result`.
    void AfterClose(int result);

    // Pages whose tabs are shown now.
    QList<int> VisiblePages() const;
    int CurRefBookKind = 0;
    bool BranchLoading = false;

    // What a test or the menu reads of the pages.
    BookGrid& grid(const QString& name);
    RecordForm* form(const QString& name) const;
    ChosenHospital hospital() const { return hospital_; }

    // ---- controls -------------------------------------------------------------------------
    QWidget* Panel1 = nullptr;
    QLabel* LabelLPU = nullptr;
    QTabWidget* PCRefBooks = nullptr;
    // Progress of a running load (hidden otherwise).
    QProgressBar* PBLoad = nullptr;
    // Licences.
    QCheckBox* cbDateStac = nullptr;
    DateBox* DEActual = nullptr;
    QCheckBox* CBPL = nullptr;
    QPushButton* SBLoadLic = nullptr;
    QPushButton* SBSaveLic = nullptr;
    QPushButton* sbDelBud = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    QCheckBox* cbDatePol = nullptr;
    DateBox* DEActualPol = nullptr;
    QPushButton* SpeedButton10 = nullptr;
    QPushButton* SpeedButton11 = nullptr;
    QPushButton* SpeedButton16 = nullptr;
    QPushButton* SpeedButton17 = nullptr;
    QList<QPushButton*> licenceEditButtons;
    // "Лицензии ЛПУ, которых нет в справочнике (N)": the page lists apart the licences of
    // hospitals the book no longer holds, for deletion only; shown while there are any.
    QCheckBox* cbLeftLic = nullptr;
    QCheckBox* cbLeftPol = nullptr;
    // Hospitals.
    QPushButton* SBAdd = nullptr;
    QPushButton* SBSave = nullptr;
    QPushButton* SBErase = nullptr;
    QPushButton* SpeedButton18 = nullptr;
    // The federal codes of hospitals the book no longer holds, with what the registers brought
    // under them: listed apart on the requisites page, for deletion only.
    LeftRowsPanel* leftFederalCodes = nullptr;
    // Departments, insurers, territories, operations, all tables.
    QPushButton* SBLoad = nullptr;
    // The departments hospitals the book no longer holds left, listed apart for deletion only.
    LeftRowsPanel* leftBranches = nullptr;
    QLineEdit* SEComp = nullptr;
    QCheckBox* CBDelAllComp = nullptr;
    QCheckBox* CBOEMChar = nullptr;
    QPushButton* SBLoadComp = nullptr;
    QLineEdit* RSETERRSearch = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QLineEdit* RSEPrfSearch = nullptr;
    QRadioButton* RB1 = nullptr;
    QRadioButton* RB2 = nullptr;
    QRadioButton* RB3 = nullptr;
    QCheckBox* CBOEMRef = nullptr;
    QPushButton* SpeedButton4 = nullptr;
    QComboBox* CBTables = nullptr;
    QPushButton* SpeedButton5 = nullptr;
    QPushButton* SpeedButton6 = nullptr;
    QPushButton* SpeedButton9 = nullptr;
    QLabel* Label110 = nullptr;
    // Plans and the small books (their own page classes).
    TPlanProfilePage* TabSheet10 = nullptr;
    TPlanStacPage* TabSheet11 = nullptr;
    TBedPlanPage* TabSheet30 = nullptr;
    THolidaysPage* TabSheet16 = nullptr;
    TDrugsPage* tab_drugs = nullptr;
    TVeteransPage* TabSheet27 = nullptr;
    TDiagGroupsPage* TabSheet24 = nullptr;
    TServicesPage* TabSheet23 = nullptr;
    TKsgExtraPage* TabSheet29 = nullptr;
    // Bed fund (kind 5).
    TKoikiPage* TabSheet5 = nullptr;
    // Standards (kind 3), intensive-care standards (kind 17), nozologies (kind 9).
    TMesPage* TabSheet3 = nullptr;
    TMesItPage* TabSheet18 = nullptr;
    TNozologPage* TabSheet9 = nullptr;

    // ---- handlers -------------------------------------------------------------------------
    void SBLoadLicClick(const QString& path = QString());
    void SBSaveLicClick(const QString& path = QString());
    void sbDelBudClick();
    void SpeedButton2Click();
    void SpeedButton16Click(const QString& path = QString());
    void SpeedButton10Click(const QString& path = QString());
    void SpeedButton17Click();
    void SpeedButton11Click();
    void EditLicence(bool polyclinic, bool newRow);
    void DeleteLicence(bool polyclinic);
    // Puts `date` into DATE_BEG or DATE_END of the current licence row, checked and journaled
    // as every edit; false when refused.
    bool SetLicenceDate(bool polyclinic, const QString& field, const QDate& date);
    void SBAddClick();
    void SBSaveClick();
    void SBEraseClick();
    void B1Click(int which);
    void SpeedButton18Click();
    void SBLoadClick(const QString& folder = QString());
    void SBLoadCompClick(const QString& path = QString());
    void SECompChange();
    // A click on a column title sorts the insurers by that column (not by the territory's name).
    void RxDBGrid3TitleBtnClick(int column);
    void BitBtn3Click(const QString& path = QString());
    void RSETERRSearchChange();
    void RSEPrfSearchChange();
    void SpeedButton4Click(const QString& path = QString());
    void SpeedButton5Click();
    void CBTablesChange();
    void SpeedButton9Click(const QString& path = QString());
    void EditBranchRow(bool profileRow);

    // Places and sizes the window for the book of CurRefBookKind on its screen, or within
    // `available` when given (and fixes the plan grid's columns where that page is wide).
    void FormShow(const QRect& available = QRect());
    // Fits the book's grid columns to the window's width and height; runs on every resize.
    void FormResize();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildLicencePage(bool polyclinic);
    void buildBranchPage();
    void buildCompanyPage();
    void buildLpuPages();
    void buildSimpleGrids();
    void buildOperationsPage();
    void buildAllTablesPage();
    void buildZaredPage(int page);
    void openLicences(bool polyclinic);
    int leftLicenceCount(bool polyclinic);
    bool showsLeftLicences(bool polyclinic) const;
    // A change of a licence the page lists apart is refused, naming its hospital: true when so.
    bool refuseLeftLicence(bool polyclinic);
    void openLpu();
    void reopenBranches();
    QString chooseFile(const QString& caption, const QString& filter);
    // The folder of an unload and the file "license.dbf" in it (empty: cancelled).
    QString chooseUnloadFile();
    void afterHospitalChange(int positionOn);
    // Runs a load with its progress shown and the pages locked, once at a time.
    void runLoad(const std::function<void()>& load);

    db::Connection& connection_;
    std::function<ChosenHospital()> hospitalSource_;
    std::function<ReportEvents*()> events_;
    ChosenHospital hospital_;
    std::map<QString, BookGrid> grids_;
    std::map<QString, RecordForm*> forms_;
    QString lastFolder_;
    int zaredRow_ = 0;
    bool lpuFound_ = false;
    bool insertingLpu_ = false;
    bool loading_ = false;
};

inline TRefBooksForm* RefBooksForm = nullptr;

// Installs the window as the main window's reference books (the kinds it builds).
void InstallRefBooks(db::Connection& connection, std::function<ChosenHospital()> hospital,
                     std::function<ReportEvents*()> events, QWidget* parent);

} // namespace zared::vorlask
