#pragma once

// The end of a forming run: the report split into the parts that go to their payers (a copy
// of the out-of-territory patients, one copy per insurer reduced to its patients, each with its
// documents; in upload mode the documents and packages only), then the hospital's source files
// archived. Plugged in behind the package phases; every other phase goes on to `Rest`.

#include "AcceptOmsReport.h"

#include "tolvek/pricing/ReportDocuments.h"

namespace zared::intake {

// The out-of-territory copy of a report folder: in "Отчет по стационару"/<stay folder>/
// "Иногородние" the hospital's tables and out-of-territory workbooks of the type of stay, only
// the out-of-territory patients kept; "onechcost.dat" beside the copies; the one-time invoices
// in the split root (moved there when the report has no out-of-territory patient). Each copy is
// made afresh from the report folder as it is now: one an earlier run left is never taken for it.
struct SplitInput {
    QString ReportFolder;
    int TipStac = 1;
    QString HomeRegionCode;
    QString StacFolder;
    std::function<void(const QString& text, int position, int maximum)> Progress;
    tolvek::UndoNote Note; // notes the hospital's files the split moves, before it moves them
    // The workbooks this run formed in the report folder (their names): each goes to the payers
    // in place of the hospital's of its kind, whatever times the hospital's files bear.
    QStringList Formed;
};
// Whether the report has out-of-territory patients of the type of stay (and the copy was made).
bool SplitOutOfTerritory(const SplitInput& in);

// Appends lines to an act that the run has already closed (CP1251, CR LF), after an empty
// line; nothing when the act file is missing or a link.
void AppendToAct(const QString& actFile, const QStringList& lines);

class FormingPhases : public IntakePhases {
public:
    IntakePhases* Rest = nullptr;
    db::Connection* ActsDb = nullptr;              // the acts connection when open
    QMap<QString, QString> InsurerShortNames;      // by insurer code
    // Every document the split could not build (its template missing), after the run.
    QStringList NotFormed;

    bool SelectHalf(IntakeRun& run, int population) override;
    bool LoadXmlHalf(IntakeRun& run, int population) override;
    bool CheckHospitalDocuments(IntakeRun& run, int population) override;
    void LoadHalf(IntakeRun& run, int population) override;
    void PrepareStoredHalf(IntakeRun& run, int population) override;
    void CheckHalf(IntakeRun& run, int population) override;
    void CostHalf(IntakeRun& run, int population, bool present) override;
    void HalfDocuments(IntakeRun& run, int population, int copy) override;
    void Summary(IntakeRun& run) override;
    void FormingSplit(IntakeRun& run) override;

private:
    pricing::DocumentsSetup setup(IntakeRun& run) const;
    // Each insurer's documents (in its copy of the tables, or with its package in upload mode)
    // and, in upload mode, the out-of-territory package (with its documents when asked). False
    // when a stop ended them.
    bool PayersDocuments(IntakeRun& run, const pricing::DocumentsSetup& docs, bool outOfTerritoryDocuments);
    QStringList documentsMissing_; // the out-of-territory documents' missing templates
    QStringList formed_;           // every file this run's documents saved
};

} // namespace zared::intake
