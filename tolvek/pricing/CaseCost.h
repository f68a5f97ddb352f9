#pragma once

#include "GrouperTables.h"
#include "IntakeRoutines.h"
#include "Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <QStringList>
#include <optional>
#include <vector>

namespace zared::pricing {

// One row of the stage dataset: a treatment stage joined with its case, report and hospital.
struct StageRow {
    int isMek = 0;
    QString kodMes;
    int profile = 0;
    int id = 0;            // MTL.ID
    int idIll = 0;
    int nomMtl = 0;
    QDate startd, finish;
    int tipStac = 0;       // the report's type of stay
    int oms = 0;           // LST_KOIKI.OMS of the stage profile
    int prOms = 0;
    QString stacDiag;
    int lpu = 0;           // the report's hospital
    int mtlOplat = 0;
    QDate outStac, dz;
    int sresLechen = 0, sishodLece = 0;
    QString family, name, father;
    int pol = 0;
    QDate dr;
    int vozrast = 0;
    int intensiv = 0;
    int appKd = 0;
    int rsltMtl = 0;
    QString criteries;
    QString dreanim;
    std::optional<double> costSf;
    QString vmpMet;
    int stanObsl = 0, stanLecen = 0;
    std::optional<int> rankin;
    QString nomib;
    int repn = 0;
    QDate reportDateEnd;   // REPORTS.DATE_END
    QString urKsg;         // LPU.UR_KSG
};

struct OperRow {           // OPERAT
    int id = 0;
    int nomMtl = 0;
    QString uslug;
    QDate dateOper;
    std::optional<int> anaesthes;
    std::optional<int> multi;
    int npl = 0;
};

struct DiagRow { QString diag; int status = 0; };

// A stage left without cost, with the reason.
struct NullEntry { int id = 0; QString reason; };

// One candidate group of a stage (rGRP).
struct Candidate {
    int grp = 0, sgr = 0;
    double groupKf = 1.0;
    int operId = 0;
    int stageId = 0;
    int ksg = 0;
    Money pairCost = 0, cost = 0, baseCost = 0;
    double kslp = 1.0, time = 1.0, prv = 1.0;
    Money serviceSum = 0, invoiced = 0;
    double appliedKf = 1.0;
    int kd = 0, prOms = 0, level = 0;
    QString comment, kfText;
    int kfCode = 0;
    int link = -1;
    // The candidate's stage found no priced group and was written at once with its services:
    // the case writer neither pays nor writes it.
    bool unpricedStage = false;
};

// Candidates of one diagnosis letter of the open case (rLMKB).
struct LmkbEntry {
    QString letter;
    int firstStageId = 0;
    std::vector<Candidate> candidates;
};

// The values written to one MTL row.
struct StageWrite {
    int id = 0;
    int idIll = 0; // the stage's case
    int kd = 0, kdfmtl = 0;
    Money ocnCost = 0, dopCost = 0, cop1 = 0, cop2 = 0, cop3 = 0;
    int prOms = 0;
    int kdOms = 0, kdMes = 0, kdSvMes = 0, kdNot = 0;
    Money costPoMes = 0, costSvMes = 0, costIntensiv = 0, appCost = 0;
    Money ffoms = 0, zared = 0;
    int modKd = 0;
    Money modTrain = 0;
    int ksgId = 0;
    Money onech = 0;
    // Written only for period years other than 2014.
    bool extended = true;
    int careLevel = 0;
    std::optional<double> kf;
    QString comment;
    std::optional<QString> kfCodes;
};

// Where the calculation reads the rows of a case and writes its results.
class PricingStore {
public:
    virtual ~PricingStore() = default;
    // Called once before a run with all its rows, so that a store may read the rows of all its
    // cases at once instead of case by case.
    virtual void prefetch(const std::vector<StageRow>&) {}
    virtual std::vector<OperRow> caseOperations(int idIll) = 0;
    virtual std::vector<DiagRow> stageDiags(int mtlId) = 0;
    // GET_ECO_INFO of the case.
    virtual QString ecoStages(int idIll) = 0;
    // Period end of the report that carried the first stage of the stage's fertilisation cycle.
    virtual std::optional<QDate> ecoCycleStart(const StageRow& row) = 0;
    virtual void writeStage(const StageWrite& w) = 0;
    // STACION totals; the stage-cost sum is taken over the case's stages of the payment kind.
    virtual void writeCase(int idIll, int kdMtl, Money copAllCost, int oplat) = 0;
    // OPERAT.COST of a service: its tariff, or NULL for a service without one.
    virtual void writeServiceCost(int operId, std::optional<Money> cost) = 0;
    virtual void writeSanctionedStage(int mtlId, int kd) = 0;
    virtual void writeSanctionedCase(int idIll, int kdMtl) = 0;
    // Writes whatever the store keeps back to write several rows at once; the calculation
    // calls it at the end of a run.
    virtual void flush() {}
};

// Run facts the calculation reads from the intake window.
struct RunSettings {
    QString year;              // period year text (seYear)
    int month = 1;             // period month (cbMonth)
    bool uploadMode = false;
    int xmlRepKind = 0;
    QDate reportMonthStart;    // first day of the report's month
};

// Treatment-cost calculation: the case-cost state and the rule sets of the payment kinds.
class CaseCostCalculator {
public:
    CaseCostCalculator(const GrouperTables& tables, PricingStore& store);

    RunSettings settings;

    // Start of a run (the caller's resets before the first row).
    void startRun();
    // Prices one row; nullptr is the closing call after the last row.
    void CalcCaseCost(const StageRow* row, int curOplat);
    // Called after each row of runRows with the count of rows priced and of all rows.
    std::function<void(int position, int maximum)> progress;
    // Recalculation of stored rows: the whole loop with its resets. Returns the number of calls.
    int runRows(const std::vector<StageRow>& rows, bool recalculation);

    // --- case-cost state ---
    int CaseKD = 0, CaseKDOms = 0, CaseKDMes = 0, CaseKDSvMes = 0, CaseKDNot = 0;
    Money StayCost = 0, Cop1Cost = 0, Cop2Cost = 0, Cop3Cost = 0, DopCost = 0;
    Money CostPoMes = 0, CostSvMes = 0, CostIntensiv = 0;
    Money ZaredCost = 0, FfomsCost = 0, ModTrainCost = 0, OnechCost = 0;
    int ModKD = 0;
    Money VmpCost = 0;
    int KsgId = 0;
    int CareLevel = 0;
    double StayKF = 1.0;
    QString CalcComment;
    QDate PriceMonthBeg, PriceMonthEnd;
    int CurCaseId = 0;
    bool PendingCase = false;
    int CaseKDSum = 0;
    Money CaseStayCostSum = 0, CaseAllCost = 0, CaseTotalSum = 0;
    Money ReportCostSum = 0;
    int LastCostCaseId = 0;
    QString CostRowFamily, PrevCostRowFamily;
    std::vector<LmkbEntry> LmkbList;
    std::vector<NullEntry> NullList;
    Money ServiceCostSum = 0;
    int CurOplat = 0;

    // --- rules used by the rule sets (public for the tests) ---
    int StageCareLevel(const StageRow& row);
    void PriceHighTechStage(const StageRow& row);
    void GroupStageKsg(const StageRow* row, bool from2018);
    void WriteCaseKsgCosts();
    void WriteStageCost(int stageId, int prOms, const QString& kfCodes, int level);
    QString NormalizeDiagCode(const QString& code) const;
    int CountBedDays(int tipStac, const QDate& beg, const QDate& end, int lpu) const;
    int CountWorkingDays(const QList<QDate>& dates, int lpu) const;

private:
    struct StageContext;
    void resetStageParts();
    void zeroPricedState();
    const std::vector<OperRow>& operationsOfCase(int idIll);
    void evaluateServiceRow(StageContext& ctx, int serviceIndex);
    void addWrittenToSums();

    const tolvek::HolidayCalendar& calendarOf(int lpu) const;

    const GrouperTables& tables_;
    mutable QHash<int, tolvek::HolidayCalendar> calendars_;
    PricingStore& store_;
    int opersCaseId_ = -1;
    std::vector<OperRow> opers_;
    bool pastEnd_ = false;
};

QDate MonthStartOf(const QDate& date);
QDate MonthEndOf(const QDate& date);

} // namespace zared::pricing
