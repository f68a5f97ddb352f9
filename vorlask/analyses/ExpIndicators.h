#pragma once

// The experts' indicator pages of the analysis window: ЭКСП1 (page 5, "page-5", grid of one
// block per hospital with a column per bed profile, then group blocks) and ЭКСП2 (page 6,
// "page-6", one block per chosen group with a column per hospital and "Итого").
//
// Both count the treatment stages of the accepted reports of the period in 21 category
// queries per hospital (the same set in both) and derive the remaining rows of the 51
// indicator rows that OutHeader5 labels. Blocks are 54 grid rows apart. With "excel" they fill
// "t7.xlt" / "t8.xlt": title prototype A2, row-label block A3:B54, value column D3:D54,
// spacer A55, output from row 56.

#include "ReportJob.h"

namespace zared::vorlask {

class ExpIndicatorsJob : public IReportJob {
public:
    explicit ExpIndicatorsJob(bool perHospital) : perHospital_(perHospital) {}
    QString name() const override;
    QString title() const override;
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;

private:
    bool perHospital_; // true: ЭКСП2 (columns are hospitals)
};

} // namespace zared::vorlask
