#pragma once

// The register of treated patients without its windows: the statement built from the
// register's conditions and filters (fixed text with bound values), the record filters
// evaluated on the fetched rows, the sort orders, the marks and the totals.

#include "platform/db/Query.h"
#include "platform/db/SqlFragment.h"

#include <QColor>
#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// ---- query conditions (filled by the filter dialog, read by every refresh) -------------------

struct MesFilter {
    enum Option {
        None,
        ByCode,         // "Поиск по МЭС"
        From90To100,    // "90% МЭСа<=срок<100% МЭСа"
        Over0To50,      // "Превышение срока МЭС 0 до 50%"
        Over50,         // "Превышение срока МЭС > 50%"
        WithoutMes,     // "Случаи без МЭС"
        WithMes,        // "Только случаи с МЭС"
        UnderX,         // "срок< X % МЭСа"
        Exact100,       // "срок=100% МЭСа"
        ByDigits,       // "По 2 и 3 цифре МЭС"
    };
    Option option = None;
    int number = 0;         // SEMES
    bool expFilter = false; // "С учётом проведённых экспертиз"
};

struct MkbFilter {
    enum Mode { None, Main, Accomp, Complic, AccompCount };
    Mode mode = None;
    QString from, to;
    QString count; // "0", "1", "2", "3", "?"
};

// What the register query is narrowed by; the integer switches live in the working state
// (RegFilterInterrupt, RegFilterIntensive, RegFilterExtren, RegFilterKuracia; -1 = off).
struct RegisterQueryFilters {
    QList<int> results;  // RES_LECHEN codes
    QList<int> ishods;   // ISHOD_LECE codes
    MkbFilter mkb;
    MesFilter mes;
    bool midKd = false;  // the MES term from the average length of stay book
    std::optional<int> profile;
    QString raion;
    bool mesStac = false;
    // The ready-made selections of "Доп.фильтры": every refresh drops them.
    std::optional<int> weekday;
    bool weekdayOverMes = false;
    bool svmes = false;
    bool mesProfileMismatch = false;
    std::optional<QDate> outStacDate;
    std::optional<std::pair<int, int>> ksg;

    void clearSelections();
    void clear();
};

// ---- record filters on the fetched rows ---------------------------------------------------------

struct RecordFilters {
    std::optional<std::pair<int, int>> kd;      // fltKD: KDMTL
    std::optional<int> pol;                     // fltPOL
    std::optional<std::pair<int, int>> mtl;     // fltMTL: CNT
    std::optional<std::pair<qint64, qint64>> cost; // fltCOST: MTLCOSTMTL, kopecks
    std::optional<QString> family;              // fltFAMILY: surname prefix
    std::optional<QString> nameInitial;         //            first-name initial
    std::optional<std::pair<QString, QString>> seria; // fltSERIA: series range (raw)
    std::optional<QString> seriaPolis;          //            or the insurer code
    std::optional<std::pair<QString, QString>> number; // fltNUMBER
    std::optional<QString> nomibExact;          // fltNOMIB
    std::optional<std::pair<QString, QString>> nomibRange;
    std::optional<std::pair<QDate, QDate>> dr;  // fltDR
    std::optional<bool> adults;                 // fltAC: true adults, false children
    bool pension = false;                       // fltNP
    std::optional<QString> compPolis;           // fltCOMP_NAME
    std::optional<std::pair<int, int>> kdf;     // fltKDF
    std::optional<std::pair<int, int>> oper;    // fltOper (with operations: 1..max)
    std::optional<QString> expert;              // fltExp: EXPERT code
    bool ekmp = false;                          // fltEKMP
    bool mod = false;                           // fltMod

    void clear() { *this = RecordFilters(); }
    bool any() const;
};

// Text padded on the left with blanks to width (the series and policy-number comparisons).
QString padLeft(const QString& text, int width);
// The widths the intake right-aligns a case's policy series and number in.
inline constexpr int SeriaWidth = 9;
inline constexpr int NumberWidth = 16;

// The captions of the result and outcome ticks of the filter dialog, "1 - выздоровление" and
// so on: the code before " - ", the name the print's heading uses after it.
const QStringList& ResultCaptions();
const QStringList& IshodCaptions();
// The name in the caption of a code ("выздоровление" for result 1); empty for an unknown code.
QString CaptionName(const QStringList& captions, int code);

// The totals row of a case's stages ("ИТОГО:" in RPROFNAME) and the silver it is drawn on.
bool IsStageTotalsRow(const QVariant& profName);
QColor StageTotalsColor();

// The register's rows: the fetched result and the calculated columns.
class RegisterRows {
public:
    RegisterRows() = default;
    explicit RegisterRows(std::shared_ptr<const db::ResultSet> rs);

    int size() const;
    QVariant value(int row, const QString& field) const;
    int column(const QString& field) const;
    const db::ResultSet* result() const { return rs_.get(); }

private:
    std::shared_ptr<const db::ResultSet> rs_;
};

bool acceptsRow(const RecordFilters& f, const RegisterRows& rows, int row);

// Short names of the display columns; empty outside their ranges.
QString strTS(const QVariant& tipStac);
QString strOPLAT(const QVariant& oplat);
// "МЭК", "МЭЭ", "ЭКМП" of the case's sanction sums present, joined by "+".
QString expertText(const QVariant& sumMek, const QVariant& sumMee, const QVariant& sumEkmp);
// The doctor: "Surname N.P." for working years after 2014 when the surname is known, else the
// card's text.
QString vrFio(int workYear, const QString& surname, const QString& name, const QString& patr, const QString& fio);

// ---- sorting ------------------------------------------------------------------------------------

enum class SortKey { None, Nomib, Family, Dr, Kd, Cost, Raion, CompanyFio, Doctor };
struct SortState {
    SortKey key = SortKey::None;
    bool descending = false;
    // First choice of a key ascending, the same key again toggles the direction.
    void choose(SortKey k);
    void cancel() { key = SortKey::None; descending = false; }
    QString orderBy() const; // fixed program text, empty when none
};

// ---- the statement ------------------------------------------------------------------------------

struct RegisterScope {
    bool condRepn = true, condPeriod = true, condLpu = true, condOplat = true, condTipStac = true,
         condInogor = true, onlyNSZ = false, onlyRepeated = false;
    int repn = 0;
    int tipStac = 0;
    int lpu = 0;
    QDate period;      // DATE_BEG of the main window's report
    QString inogor;
    int curOplat = 0;
    QDate reportEndDate;
    // The working-state integers of the filter (-1 off).
    int interrupt = -1, intensive = -1, extren = -1, kuracia = -1;
};

// Builds and runs the register statement.
class ReestrStatement {
public:
    explicit ReestrStatement(db::Connection& connection);
    // Opens the register for the scope, filters and order; throws DbError.
    std::shared_ptr<const db::ResultSet> open(const RegisterScope& scope, const RegisterQueryFilters& filters,
                                              const SortState& sort);
    // The statement text last sent (with "?" for bound values).
    QString lastSql() const { return lastSql_; }
    static bool midKdAvailable(db::Connection& connection);

private:
    db::Connection& conn_;
    QString lastSql_;
};

// The stages of a case (sp_rMTLDetail), only of payment kind 1 when curOplat is 1.
std::shared_ptr<const db::ResultSet> openStages(db::Connection& c, int idIll, const QDate& onDate, int curOplat);
// The number of stages of the report of payment kind oplat (col_mtl); dopfond 1 only NSZ cases.
int colMtl(db::Connection& c, int repn, int oplat, bool onlyNSZ);
// Cases of the report with a PARENTS row; cases with a joint-stay stage of the payment kind.
QSet<int> getParentsID(db::Connection& c, int repn);
QSet<int> getAppList(db::Connection& c, int repn, int oplat);
// A stage's modernisation sums are above 0 (chModern).
bool chModern(db::Connection& c, int idIll, int nomMtl);

// ---- totals -------------------------------------------------------------------------------------

struct InsurerTotals {
    int cases = 0;
    qint64 kd = 0;
    qint64 cost = 0; // kopecks
};
struct ReestrTotals {
    int cases = 0;
    qint64 kd = 0;     // claimed bed days (KDMTL)
    qint64 kdoms = 0;  // paid bed days
    qint64 cost = 0;   // kopecks
    InsurerTotals i2778, i2779, i2989;
};
// Over the listed rows (in `listed`), only the marked ones when onlyMarked.
ReestrTotals calcTotals(const RegisterRows& rows, const std::vector<int>& listed, const QSet<int>& marks,
                        bool onlyMarked);

// Money as the register prints it: "1234.50".
QString moneyText(qint64 kopecks);

} // namespace zared::vorlask
