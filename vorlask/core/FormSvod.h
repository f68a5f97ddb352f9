#pragma once

// "Сводная таблица отчётов": the accepted reports of one month, local residents first, then
// out-of-territory patients, and their print in the template "t17".

#include <QDialog>

#include <memory>

class QComboBox;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace zared::db {
class Connection;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

class TSvodForm : public QDialog {
    Q_OBJECT
public:
    explicit TSvodForm(db::Connection& db, QWidget* parent = nullptr);

    void FormCreate();
    // Writes Text into every cell from column ACol and row ARow to the grid's last column and row.
    static void ClearGrid(QTableWidget* Grid, int ACol, const QString& Text, int ARow);
    void BitBtn1Click();   // "Сформировать"; without a chosen month it says so
    QString BitBtn3Click(); // "Печать": the saved workbook's path

    // The type of stay chosen: 0..3 the four types, 4 "все".
    int typeIndex() const;
    void setTypeIndex(int index);

    QRadioButton* rgTip[5] = {};
    QComboBox* Monthcb = nullptr;
    QTableWidget* SGSvod = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    bool SummaryFormed = false;
    int SummaryRowCount = 0;

private:
    int writeReports(int tipStac, int inogor, int row);
    db::Connection& db_;
};

// Fills the print of the grid's rows 1 to rowCount - 1 into the template.
void FillSvodSheet(xlsx::Workbook& book, const QTableWidget& grid, int rowCount, const QString& typeText,
                   const QString& monthText, int workYear, const QString& chief, const QDateTime& now);

} // namespace zared::vorlask
