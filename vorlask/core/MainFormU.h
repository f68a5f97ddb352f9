#pragma once

// The main window of the analysis program: hospitals with their accepted reports, the choice
// of the type of stay and of the payment kind, the database version check, and what the
// program writes back when it closes.

#include "WxDBaseU.h"

#include <QMainWindow>

#include <exception>

class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QToolButton;

namespace zared::db {
class QueryTableModel;
}

namespace zared::vorlask {

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Creation: the data module with its start sequence, the version, the shared tables,
    // the first type of stay and the decimal separator. A result other than Connected
    // ends the program (quietly: the start sequence has shown its messages).
    StartResult FormCreate(const TWxDBase::Environment& env);

    // The data module (owned by the window).
    TWxDBase* data() const { return data_; }

    // ---- controls -----------------------------------------------------------------------
    QTabWidget* PageControl1 = nullptr;
    QTableView* DBGridLPU = nullptr;
    QCheckBox* CBOplat = nullptr;
    QGroupBox* GroupBoxStac = nullptr;
    QRadioButton* RadioButtonS1 = nullptr;
    QRadioButton* RadioButtonS2 = nullptr;
    QRadioButton* RadioButtonS3 = nullptr;
    QRadioButton* RadioButtonS4 = nullptr;
    QLabel* LVersionDB = nullptr;
    QTableView* DBGridRep = nullptr;
    QPushButton* SpeedButtonReestr = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButtonAnaliz = nullptr;
    QToolButton* SBReports = nullptr;
    QToolButton* BitBtn4 = nullptr;
    QPushButton* SBHistory = nullptr;
    QLabel* WxDBName = nullptr;
    QLabel* LVersionDBReq = nullptr;
    QLabel* LabelUpdDB = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QRadioButton* rbOMS = nullptr;
    QRadioButton* rbBud = nullptr;
    QRadioButton* rbVMP = nullptr;
    QRadioButton* rbReabil = nullptr;
    QPushButton* ButtonExit = nullptr;
    QMenu* pmShowLPU = nullptr;

    // The register by insurers is live once its window exists; until then the payment-kind
    // rule alone does not enable it.
    bool SpeedButton2Live = false;

    // Filter of the report list, as the handlers set it.
    QString ReportsFilter;

    // ---- handlers -----------------------------------------------------------------------
    void FormShow();
    void FormActivate();
    void RadioButtonS1Click(int tipStac);
    void SetOplat(int kind); // rbOMSClick, rbBudClick, rbVMPClick, rbReabilClick
    void N125Click();        // only hospitals with in-patient beds
    void N126Click();        // every hospital
    void ButtonExitClick();
    bool MakeDetailRep();
    void N105Click();        // settings dialog

    // The selected hospital (0 when none) and the report rows shown.
    int CurrentLpu() const;
    int ReportCount() const;
    QVariant ReportValue(int row, const QString& field) const;
    int LpuCount() const;
    bool SelectLpu(int id);

    // Writes back the settings (the closing of the window; never refuses).
    void FormCloseQuery();

    // The application-wide error handler.
    static void ApplicationEvents1Exception(const std::exception& e);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void reopenLpu(const QString& sql);
    void reopenReports();
    void updatePaymentButtons();

    TWxDBase* data_ = nullptr;
    db::QueryTableModel* lpuModel_ = nullptr;
    db::QueryTableModel* reportsModel_ = nullptr;
    int reportsTipStac_ = 1;
    int reportsOplat_ = 1;
    bool shown_ = false;
    bool activatedOnce_ = false;
    bool closed_ = false;
    QString title_ = QStringLiteral("Vorlask");
};

inline TMainForm* MainForm = nullptr;

} // namespace zared::vorlask
