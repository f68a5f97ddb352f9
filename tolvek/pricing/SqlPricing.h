#pragma once

#include "CaseCost.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/StatementBatch.h"

#include <QHash>
#include <QSet>

#include <memory>

namespace zared::pricing {

// Reads the grouper and tariff tables of the report database. Tables that a database of an
// older year lacks (MES, MES_IT) are read as empty.
GrouperTables loadGrouperTables(db::Connection& connection);

// The stage rows of one report that the pricing of payment kind `oplat` takes in the month
// beginning on `monthStart`, in the order the intake prices them (discharge date, case, stage
// number): stages of the ordinary kind and of that payment kind; of kinds 1 and 7 those without
// a standard code and those whose standard is valid over the whole month (MES for codes of seven
// characters and more, MES_IT for shorter ones); of kind 6 those with a standard code.
std::vector<StageRow> loadReportStages(db::Connection& connection, int repn, int oplat, const QDate& monthStart);

// The stage rows the recalculation prices again: the stages of accepted reports of the day
// hospitals, of every payment kind but high-tech care, of cases without a MEK sum: every stage
// of theirs, whatever its kind or standard.
std::vector<StageRow> loadRecalculationStages(db::Connection& connection);

// The report database as the calculation's store. Writes go through the caller's transaction,
// several rows to a call; they are all written before the store reads anything, and at flush().
class SqlPricingStore : public PricingStore {
public:
    explicit SqlPricingStore(db::Connection& connection);
    ~SqlPricingStore() override;

    void prefetch(const std::vector<StageRow>& rows) override;
    std::vector<OperRow> caseOperations(int idIll) override;
    std::vector<DiagRow> stageDiags(int mtlId) override;
    QString ecoStages(int idIll) override;
    std::optional<QDate> ecoCycleStart(const StageRow& row) override;
    void writeStage(const StageWrite& w) override;
    void writeCase(int idIll, int kdMtl, Money copAllCost, int oplat) override;
    void writeServiceCost(int operId, std::optional<Money> cost) override;
    void writeSanctionedStage(int mtlId, int kd) override;
    void writeSanctionedCase(int idIll, int kdMtl) override;
    // Writes what is still kept for a later call: stages, then case totals, then services.
    void flush() override;

    // Time spent in the database by this store (reads and writes), for the benchmark.
    qint64 elapsedNs() const { return elapsedNs_; }
    // The same split by statement, in the order of the methods above.
    const qint64* statementNs() const { return statementNs_; }

private:
    db::Connection& connection_;
    std::unique_ptr<db::Query> opers_, diags_, eco_, ecoStart_, mekMtl_, mekStac_;
    std::unique_ptr<db::StatementBatch> upMtl_, upMtl2014_, upStac_, upOper_;
    db::StatementBatch* lastStageBatch_ = nullptr;
    // Case totals waiting, the latest per case in the order the cases came, and the stage writes
    // that came after their case's waiting totals.
    QHash<int, QVariantList> caseWrites_;
    std::vector<int> caseOrder_;
    std::vector<std::pair<int, QVariantList>> trailingStages_;
    qint64 elapsedNs_ = 0;
    // Rows read ahead for the reports of a run.
    bool prefetched_ = false;
    QHash<int, std::vector<OperRow>> opersByCase_;
    QHash<int, std::vector<DiagRow>> diagsByStage_;
    QSet<int> casesWithCycle_;
    qint64 statementNs_[9] = {};
};

// Outcome of pricing the stages of one report.
struct ReportPricingResult {
    int calls = 0;
    Money reportCostSum = 0;          // the stage costs written by the run
    std::vector<NullEntry> nullList;  // stages left without cost, with the reason
};

// Prices the stages of a loaded report that its intake prices (loadReportStages, under the
// report's payment kind, in the month of `settings`) as the intake does after loading and
// checking it; the writes join the caller's transaction.
ReportPricingResult PriceReport(db::Connection& connection, int repn, const RunSettings& settings);

// Outcome of a recalculation of stored cases.
struct RecalculationResult {
    int calls = 0;
    int rows = 0;
    std::vector<NullEntry> nullList;
    QString message; // "Done!!! <calls> Records changed"
};

// Prices again every stored day-hospital stage of accepted reports (the hidden "Перерасчёт"
// command of the intake window) in one transaction; the same path as the intake's pricing.
RecalculationResult RecalculateStoredCases(db::Connection& connection, const RunSettings& settings);

} // namespace zared::pricing
