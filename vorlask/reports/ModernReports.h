#pragma once

// The modernisation programme's reports, over the report queries of the data module TDM:
//
//   report-30  BuildModernSummary   "t50"  svodM per hospital, type of stay and insurer, all ages
//                                          and children, into the hospitals' fixed blocks
//   report-31  BuildModernGroups    "t51"  svodM2 per pair of standard groups
//   report-35  BuildModernSummary2  "t55"  new_modern per type of stay, sheets "СМП" and "СЗП"
//   report-32  BuildModernVolumes   "t52"  modern_vol of one hospital per month and type of stay
//   report-33  BuildModernProfiles  "t53"  modern2profile of one hospital per bed profile
//   report-34  BuildRetraining      "t54"  mod2per / mod2per_c per hospital in retraining
//   report-36  BuildOneChannel      "t56"  SVOD_ONECH and SVOD_ONECH2
//
// The fixed-row reports write each hospital's name from the hospital list into column A of its
// block; a hospital without a block in the row table is left out.

#include "ReportJob.h"

namespace zared::xlsx {
class Worksheet;
}

namespace zared::vorlask {

// First row of a hospital's block in t50, t51 and t55; 0 for a hospital without one.
int ModernRow(int lpu);
int GroupRow(int lpu);
int ModernRow2(int lpu);
// The first column of a standard group in t51; 0 for a group the sheet has no column for.
int ModernGroupColumn(int Group);
// The first column of a type of stay and policy code in t50.
int ModernSummaryColumn(int tipStac, const QString& polis);
// The cells of the area whose trimmed text reads as the number 0 become the number 0; other
// texts stay as they are.
void ZeroTextsToNumbers(xlsx::Worksheet& s, int row1, int row2, int col1, int col2);

class ModernReportJob : public IReportJob {
public:
    explicit ModernReportJob(int type) : type_(type) {}
    QString name() const override { return QStringLiteral("report-%1").arg(type_); }
    QString title() const override;
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;

private:
    int type_;
};

void registerModernReportJobs(JobRegistry& registry);

} // namespace zared::vorlask
