#pragma once

// "Средняя продолжительность лечения": the average paid bed days per stage of each main
// diagnosis of a month, kept as numbered reference books in MID_KD_FOR_MKB.

#include "VorlaskServices.h"

#include <QDate>
#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace zared::db {
class Connection;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

enum class MidKdState { NotCalculated = 0, Calculated = 1, NeedsRecalculation = 2 };
QString MidKdStateText(MidKdState state);


struct MidKdStatus {
    MidKdState state = MidKdState::NotCalculated;
    bool hasCases = false; // the month has stages to average
};

// The state of a month of Year: stored stages against the accepted round-the-clock reports.
MidKdStatus ReadMidKdStatus(db::Connection& db, int month, int year);
// "Рассчитать": removes (state 2) or supersedes (state 1) what the month holds and stores a new
// reference book numbered one above the highest; one unit of work. Returns its number.
int CalculateMidKd(db::Connection& db, int month, int year, MidKdState state);
// "Показать": the month's reference book in the template "tm1504".
std::unique_ptr<xlsx::Workbook> MidKdWorkbook(db::Connection& db, const QString& templateDir, int month, int year);
// kdoms / kolvo rounded to kopecks with halves to the even neighbour, in hundredths.
qint64 MidKdHundredths(qint64 kdoms, qint64 kolvo);

class TFmid_KD : public QDialog {
    Q_OBJECT
public:
    explicit TFmid_KD(db::Connection& db, QWidget* parent = nullptr);

    // 31, 28 (29 when Year / 4 is whole), 31, 30, ... for months 1 to 12.
    static int DaysInMonth(int Month, int Year);

    void FormActivate();
    void cbMonthChange();
    void ShowStatus();
    void Button1Click(); // "Рассчитать"
    QString Button2Click(); // "Показать": the saved workbook's path

    QComboBox* cbMonth = nullptr;
    QLabel* LabelStatus = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    MidKdState MidKdStateValue = MidKdState::NotCalculated;
    bool MidKdHasCases = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int month() const;
    db::Connection& db_;
};

class TMidKdCommand : public IWindowCommand {
public:
    void Run(TMainForm& main) override;
private:
    std::unique_ptr<TFmid_KD> form_;
};

} // namespace zared::vorlask
