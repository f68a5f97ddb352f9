#pragma once

// "Выгрузка в файл": each hospital's paid bed days and costs of accepted compulsory-insurance
// reports of one month, written into a copy of the fund's workbook "Ввод данных".

#include "VorlaskServices.h"

#include <QDialog>

class QComboBox;

namespace zared::db {
class Connection;
}
namespace zared::xlsx {
class Workbook;
class Worksheet;
}

namespace zared::vorlask {

// The row of a hospital in the input workbook; 0 for a hospital the workbook does not list.
int InputDataRow(int LpuId);

// Writes the month's block of one sheet: for local residents bed days and cost into columns
// 2 + 6·(month − 1) and + 1, for out-of-territory patients into + 2 and + 3.
void ExportSheet(db::Connection& db, xlsx::Worksheet& sheet, int month, int workYear, int TipStac, const QString& Op);

// Every sheet of the workbook in its order ("СМП", "СЗП", "при пол.", "при стац.", "на дому"),
// columns A:BW made visible first. A missing sheet throws.
void ExportInputData(db::Connection& db, xlsx::Workbook& book, int month, int workYear);

// The fund's workbook path of the settings ([Params] InputDataPath of "vorlask.ini").
QString InputDataPath();

class TfmInputData : public QDialog {
    Q_OBJECT
public:
    explicit TfmInputData(db::Connection& db, QWidget* parent = nullptr);
    // "OK": fills a copy of the fund's workbook and opens it; the dialog stays open. An .xlsx
    // copy goes to the output folder; the fund's .xls gets its filled copy as an .xlsx beside
    // it, and a message says where. Returns the saved path (empty when the workbook does not
    // open, with a message naming it).
    QString BitBtn1Click();
    QComboBox* lcMonth = nullptr;
    // The fund's workbook, from the settings when the dialog is made.
    QString FundPath;

private:
    db::Connection& db_;
};

class TInputDataCommand : public IWindowCommand {
public:
    void Run(TMainForm& main) override;
};

} // namespace zared::vorlask
