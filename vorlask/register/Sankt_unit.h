#pragma once

// Sanctions of a treated case: the rows of the acts database (table sank) and the case's sums
// SUM_MEK, SUM_MEE, SUM_EKMP in the report database, which move by exactly what is added,
// deleted or moved here. SanctionBook holds the list of one case and does every read and write;
// TSanktForm and TfmAddSankt are its windows.

#include <QDate>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "OwnSanctions.h"

#include <array>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

namespace zared::ini {
class IniFile;
}
namespace zared::db {
class Connection;
}

namespace zared::vorlask {

class TWxDBase;

// Kinds 1 МЭК, 2 МЭЭ, 3 ЭКМП.
QString KindName(int kind);
// "; СМО к МО", "; ТФОМС к МО", "; ТФОМС к СМО" for sources 1..3, else empty.
QString SourceText(int source);

// Money typed by the user ("700", "700.5", "700,50"): kopecks; nothing when it is not a number.
std::optional<qint64> ParseMoney(const QString& text);

// The case a sanction is recorded for (the public case fields of the sanctions window).
struct SanktCase {
    int CaseUslOk = 0;       // 0: the case's payment kind has no condition-of-care code
    int CaseRepn = 0;
    int CaseIdCase = 0;      // STACION.IDCASE (key of the hospital-side file)
    QDate CaseDateEnd;
    QString CaseExpert;
    QString CaseMcod;
    qint64 CaseCost = 0;       // kopecks
    qint64 CaseSanctioned = 0; // kopecks; SetList computes it
    int CaseIdIll = 0;
    int CaseSmo = 0;
    // The case's report is accepted (SEE1 = 1 and SEE2 = 1): as the caller's list showed it,
    // then as SaveSankt found it when it wrote (it reads the report, not this field).
    bool CaseAccepted = true;
};

// One marked case of the register (TSanktForm.rZapList).
struct rZapList {
    int ID_ILL = 0;
    int Smo = 0;
    QString MCOD;
    int REPN = 0;
    QDate DATE_END;
    int USL_OK = 0;
    qint64 Cost = 0;
    QString Expert;
};

// One entry of the list.
struct rSank {
    int code = 0;     // sank.S_CODE; 0 for summary entries and rows of the hospital-side file
    int kind = 0;
    int source = 0;
    qint64 sum = 0;   // kopecks
    qint64 penalty = 0;
    int reasonCode = 0;
    QString reasonText;
    QString actNumber;
    QString comment;
    QString group;
    bool summary = false;
    bool held = false; // an act holds the row (ID_AKT above 0): only the act changes it
};

// The case's sum column an entry stands for: a sanction row the column of its kind, whoever it is
// addressed to; a summary entry the column it was read from (SMO_MEE, SMO_EKMP for the
// insurer's summary entries).
QString ColumnOf(const rSank& e);

// What the add dialog hands to SaveSankt.
struct SanktInput {
    int SankType = 1;
    int SankParamGroup = 0;
    QString sum;       // the sum box
    QString penalty;   // the penalty box
    QString comment;
    int reasonKod = 0; // kod of the chosen reason; 0 for none
};

struct SaveOutcome {
    enum class Status {
        Written,
        SkippedEkmp,   // SkipIfEKMP and the case already has an ЭКМП
        NoCase,        // CaseIdIll <= 0
        Refused,       // a rule forbids it; message says which
        Failed,        // nothing stays written; message says why
        HalfWritten,   // the acts row stays although the case was not updated; message says so
    };
    Status status = Status::Refused;
    qint64 sum = 0;    // the amount recorded (after the cap)
    int sCode = 0;     // the acts row written
    QString message;
    bool caseNotUpdated = false; // the case's row refused the update (the failure is in message)
    bool written() const { return status == Status::Written; }
};

// Addressee codes of the acts database: the two insurers and the fund's own code (settings
// [Params] SmoAddressee2778, SmoAddressee2779, SmoAddresseeFund).
struct AddresseeCodes {
    int smo2778 = 2778;
    int smo2779 = 2779;
    int fund = 34;
    static AddresseeCodes fromSettings(const TWxDBase& data);
    static AddresseeCodes fromIni(const ini::IniFile* settings);
    // The single case: by POLIS; a marked case out of territory gets the fund's code.
    int forCase(const QString& polis, bool outOfTerritory = false) const;
};

// Records one sanction of in.SankType for the case: the acts row (sp_set_sank) and the case's
// sum (its amount added to the column of its kind, whatever its source) and mark in the report
// database, as one unit, in the case's turn (CaseTurn.h). The sum is capped at the part of the
// cost the caller's list leaves (c.CaseSanctioned), as the dialog offers it; a sum more than
// what the case, read in its turn, leaves of its cost (another workplace added meanwhile) is
// refused and nothing is written. Whether the case's report is accepted (the row free for an
// act, and the case's mark) is read as the sanction is written; a report accepted or rejected
// by another workplace while the row was on its way is followed too. When the case cannot be
// updated the acts row is taken back; a kill between the two writes is finished by the next
// writer of the case or start with the add's own amount. acts null or closed: the acts
// database is not connected. whoDetail limits what the workstation may record. Also called
// without a window by the register analyses.
SaveOutcome SaveSankt(db::Connection& report, db::Connection* acts, SanktCase& c, const SanktInput& in,
                      bool SkipIfEKMP, int Source, int whoDetail);

// The sanctions of one case and every change to them.
class SanctionBook {
public:
    SanctionBook(db::Connection& report, db::Connection* acts, int whoDetail, QString stacionarDir);

    bool actsConnected() const;
    // Default source of a new sanction: 2 ("ТФОМС к МО") below WhoDetail 3, else 1.
    int SankSource() const { return whoDetail_ < 3 ? 2 : 1; }
    int whoDetail() const { return whoDetail_; }

    // Builds the list of the case; true when it came from the hospital-side file "sank.dbf"
    // (the window then only reads which kinds the case has). Throws on database errors.
    bool LoadSanctions(SanktCase& c);
    // The list box lines; sets SankKindPresent and c.CaseSanctioned.
    QStringList SetList(SanktCase& c);

    // Deletes entry `index` after the user's confirmation (dialogs service): its acts row, and
    // with it, when its sum is the whole cost and the user agrees, moves that sum onto the first
    // other stored row of the same column that no act holds, in one unit of work on the acts
    // database. Decided in the case's turn on the case as it stands then: an entry (or the row
    // the sum moves onto) changed or gone since the list was read is refused, naming what it
    // holds now. Without a transfer the column the entry stands for loses exactly the entry's
    // amount (never going below 0), or becomes null when no other entry stands for it now and
    // it held no more than that amount; a transfer leaves the column as it is. The list is read
    // again. Returns false when nothing was deleted; every refusal and failure is told.
    bool DeleteSanction(SanktCase& c, int index);

    // On closing the window (not at WhoDetail 1), in the case's turn: every kind's column that
    // no entry of the list stands for becomes null, unless the acts database now holds a
    // sanction of that kind for the case or the column no longer holds what the list read (both
    // written by another workstation meanwhile). Without the acts database nothing is emptied.
    void CloseCase(const SanktCase& c);
    // After the window (the register), in the case's turn: the case's expert mark from the
    // kinds of sanctions the case has now.
    void WriteExpertMark(const SanktCase& c);

    // A new showing of the window: forgets the failures of the last one.
    void beginCase() { failedCase_ = 0; }

    SaveOutcome Save(SanktCase& c, const SanktInput& in, bool SkipIfEKMP, int Source)
    {
        SaveOutcome out = SaveSankt(report_, acts_, c, in, SkipIfEKMP, Source, whoDetail_);
        if (out.caseNotUpdated)
            failedCase_ = c.CaseIdIll;
        return out;
    }

    // The case whose row refused an update, told to the user once: the window's later updates
    // of the same row (its sums on closing, the expert mark) fail for the same reason, and go
    // to the log only. A new window starts with none.
    bool caseFailureShown(int idIll) const { return idIll > 0 && failedCase_ == idIll; }
    void clearCaseFailure() { failedCase_ = 0; }
    void noteCaseFailure(int idIll) { failedCase_ = idIll; }

    QList<rSank> SanctionList;
    std::array<bool, 4> SankKindPresent{}; // [1..3]

private:
    db::Connection& report_;
    db::Connection* acts_;
    int whoDetail_;
    QString stacionarDir_;
    int failedCase_ = 0;
    // What the case's sum columns held when the list was read, in kopecks: together, and each.
    qint64 storedSanctioned_ = 0;
    QMap<QString, std::optional<qint64>> readColumns_;
};

// "Санкции": the sanctions of the case with their details.
class TSanktForm : public QDialog {
    Q_OBJECT
public:
    TSanktForm(TWxDBase& data, SanctionBook& book, QWidget* parent = nullptr);

    SanktCase Case;
    // Lists the case (FormActivate); false when the window closed itself (hospital-side file).
    bool FormActivate();
    void ListBox1Click();
    void DeleteCurrent();
    void AddClick(int kind);
    void FormClose();

    QListWidget* ListBox1;
    QLabel *lbPaid, *lbSum, *lbPenalty, *lbOsn, *lbCom, *lbGroup, *lb_akt;
    QPushButton *btnMEK, *btnMEE, *btnEKMP;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;

private:
    void resetLabels();
    void refill();
    TWxDBase& data_;
    SanctionBook& book_;
};

} // namespace zared::vorlask
