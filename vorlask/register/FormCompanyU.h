#pragma once

// "Реестр по компаниям": one report broken down by the insurer of its patients, with the
// report's totals against the invoice sum and a workbook printout.

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QTableWidget;

namespace zared::db {
class Connection;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

class TWxDBase;

struct CompanyRow {
    QString COMP_NAME;
    QString POLIS;
    int CNT = 0;
    qint64 KDMTL = 0;
    qint64 COST = 0; // kopecks
};

struct CompanyReport {
    QList<CompanyRow> rows;  // CompSQL: cases with stages of the report's payment kind
    qint64 totalCost = 0;    // CompanySQL's totals, every case of the report
    qint64 totalKd = 0;
    int totalPatients = 0;
};

// Reads both queries for report repn; with the payment-kind conditions in force only the
// stages of curOplat count. Throws DbError.
CompanyReport LoadCompanyReport(db::Connection& c, int repn, int curOplat, bool useOplatFilter);

// The share cnt x 100 / total with 3 significant digits and 2 decimals ("33.30"); a report
// without patients gives "0.00".
QString ShareText(int cnt, int total);

// The printout into a new workbook's first sheet.
struct CompanyHeader {
    QString caption, lpu, month, tipStac;
    int workYear = 0;
};
void FillCompanyWorkbook(xlsx::Workbook& book, const CompanyHeader& h, const CompanyReport& r);

class TFormCompany : public QDialog {
    Q_OBJECT
public:
    explicit TFormCompany(TWxDBase& data, QWidget* parent = nullptr);

    // Fills the window for the current ReportsAll row and shows it (modally unless `show` is
    // off); nothing when there is no current report.
    void Enter2Company(bool show = true);
    // "Печать": the workbook, saved and opened; returns its path (empty when it failed).
    QString ExcelOutClick();

    const CompanyReport& Report() const { return report_; }

    QLabel *LabelLPU, *LabelTS, *LabelM, *LabelInog, *LabelFACT, *LabelCALC, *LabelCOST, *LabelILL, *LabelKD;
    QTableWidget* RxDBGrid1;
    QPushButton *ExcelOut, *CloseForm;

private:
    TWxDBase& data_;
    CompanyReport report_;
};

} // namespace zared::vorlask
