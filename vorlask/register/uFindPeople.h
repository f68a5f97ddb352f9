#pragma once

// "Справка о стоимости лечения": a person's stays in every year database of the settings,
// with their cost and МЭК mark, the stays chosen and the certificate printed.

#include "WxDBaseU.h"

#include <QDate>
#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
namespace zared {
class DateBox;
}
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zared::vorlask {

struct FindPeopleInput {
    QString fam, name, fat;    // compared in upper case
    int day = 0;               // 0: none
    int month = 0;             // 1..12, 0: none
    int year = 0;              // 0: none
    QString seria, number;
    bool useFrom = true, useTo = true;
    QDate from, to;
};

// Surname, name and a full date of birth, or a policy number with a series or of 16 characters.
bool SufficientData(const FindPeopleInput& in);

struct FindPeopleResult {
    QList<CostRow> rows;
    QStringList unreachable;   // databases that could not be opened
    QDate firstBegin, lastEnd; // the reports' period when "С" or "ПО" was not set
};

// Searches the databases of data.BasePaths in their order through data.ibDB. `reading` is told
// which database is being read.
FindPeopleResult SearchAllYears(TWxDBase& data, const FindPeopleInput& in,
                                const std::function<void(const QString&)>& reading = {});

class TfmFindPeople : public QDialog {
    Q_OBJECT
public:
    explicit TfmFindPeople(TWxDBase& data, QWidget* parent = nullptr);

    // "Начать поиск"; false when nothing was searched.
    bool btn_FindClick();
    // Toggles the choice of a row.
    void ToggleRow(int row);
    // "Печать справки": the saved workbook's path (empty when none).
    QString btnPrintClick();
    QString DateFromText, DateToText;

    QLineEdit *le_Fam, *le_Name, *le_fat, *le_day, *le_Year, *le_Seria, *le_Number;
    QComboBox* cb_month;
    QCheckBox *cb1, *cb2;
    DateBox *d_from, *d_TO;
    QPushButton *btn_Find, *btnPrint;
    QLabel *lb4, *lbReading;
    QTableWidget* DBGridEh1;

protected:
    void done(int r) override;

private:
    void recount();
    void showRows();
    TWxDBase& data_;
};

} // namespace zared::vorlask
