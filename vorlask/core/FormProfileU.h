#pragma once

// The register by bed profile of one received report ("Реестр по профилям коек").

#include "VorlaskServices.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class QLabel;
class QTableWidget;

namespace zared::db {
class Connection;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

class TWxDBase;

// Rounds to 2 decimals: × 100, to the nearest whole number with halves to the even neighbour, ÷ 100.
double Round2(double value);
// To the nearest whole number, halves to the even neighbour.
double RoundEven(double value);

// One row of ProfileSQL with its computed fields. Money in kopecks; NULL sums stay empty.
struct ProfileRow {
    int PR_OMS = 0;
    QString NAME;
    int CNT = 0;
    int KD = 0;
    int KDOMS = 0;
    double COST = 0;
    std::optional<qint64> FFOMS, ZARED, TRAIN, TER_PR;
    // Computed (ProfileSQLCalcFields).
    double COST2 = 0;
    int KDCNT = 0;
    double COST2CNT = 0;
    double COST2KD = 0;
};

// The four computed fields of a row.
void ProfileSQLCalcFields(ProfileRow& row);

// The profiles of report `repn`; with a payment kind (UseOplatFilter) only its stages.
QList<ProfileRow> ReadProfiles(db::Connection& db, int repn, std::optional<int> oplat);

// The header of the window and of the print.
struct ProfileHeader {
    QString lpu, tipStac, month, population;
    QString sumFact, sumCalc; // money with 2 decimals
    int patients = 0, kd = 0, kdoms = 0;
};

// Fills the template "t38": the header, one row per profile from row 11 and the totals row
// with the R1C1 SUM and AVERAGE formulas, bordered.
void FillProfileSheet(xlsx::Workbook& book, const ProfileHeader& header, const QList<ProfileRow>& rows);

class TFormProfile : public QDialog {
    Q_OBJECT
public:
    explicit TFormProfile(QWidget* parent = nullptr);

    // Fills the window for the current row of the data module's ReportsAll and shows it
    // modally; an empty ReportsAll does nothing. `modal` false leaves it unshown (tests).
    void Enter2Profile(TWxDBase& data, bool modal = true);
    // "Печать": the copy in t38, saved to the output folder and opened; returns its path.
    QString SpeedButtonCalcClick();

    QLabel* LabelLPU = nullptr;
    QLabel* LabelTS = nullptr;
    QLabel* LabelMonth = nullptr;
    QLabel* LabelInog = nullptr;
    QLabel* LabelSumSF = nullptr;
    QLabel* LabelSumCalc = nullptr;
    QLabel* LabelCnt = nullptr;
    QLabel* LabelKD = nullptr;
    QLabel* LabelKDOMS = nullptr;
    QTableWidget* DBGridProfile = nullptr;

    const ProfileHeader& header() const { return header_; }
    const QList<ProfileRow>& rows() const { return rows_; }

private:
    void showRows();
    ProfileHeader header_;
    QList<ProfileRow> rows_;
};

// The window created at start; P4's report history calls Enter2Profile() for "Реестр по
// профилям коек" on the row of ReportsAll it has located.
inline TFormProfile* FormProfile = nullptr;
void Enter2Profile();

// The provider of the main window's button "Реестр по профилям" (Command::ProfileRegister).
class TProfileRegisterCommand : public IWindowCommand {
public:
    void Run(TMainForm& main) override;
};

} // namespace zared::vorlask
