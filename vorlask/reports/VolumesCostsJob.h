#pragma once

// "Объёмы и затраты (ЭКОН 0)": report type 24 for one type of stay, type 50 for all day
// hospitals together. Per hospital the bed (or patient) days paid, the cases and three cost
// figures (the territorial programme's cost, the same less one-channel financing, and the
// one-channel financing), on six sheets: all residents and local residents, each accepted
// without a МЭК sanction, with one, and everything presented. On the all-residents sheets a
// figure splits into local and out-of-territory residents, on the local-residents sheets into
// the insurers 2778 and 2779; local cases of any other insurer count in the total column only.
// Workbook "t39_0315"; a hospital's row is its ordinal number LPU.NPP + 8.
//
// All sums are exact: money in kopecks from the database's decimals, the split columns by
// integer subtraction, the total row as formulas over the written cells.

#include "ReportJob.h"

#include <QString>

namespace zared::vorlask {

// The payment arguments of the volumes query from the window's five boxes.
struct VolCostArgs {
    int oplat1 = 0;     // 1 when "ОМС (кроме НСЗ)" or "НСЗ (ОМС)" is checked
    int dopFondOms = 0; // 2 both, 0 only the plain box, 1 only the НСЗ box
    int oplat2 = 0;     // 6 when "ВМП (кроме НСЗ)" or "НСЗ (ВМП)" is checked
    int dopFondVmp = 0;
    int oplat3 = 0;     // 7 when "Реабилитация" is checked
    bool operator==(const VolCostArgs&) const = default;
};
VolCostArgs VolCostArgsOf(const ReportInputs& inputs);

// " (НСЗ+СМП+ВМП+МР)" of the checked boxes, its last "+" made ")"; " )" with none.
QString VolCostSuffix(const ReportInputs& inputs);

class VolumesCostsJob : public IReportJob {
public:
    explicit VolumesCostsJob(int reportType) : type_(reportType) {}
    QString name() const override { return QStringLiteral("report-%1").arg(type_); }
    QString title() const override;
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;

private:
    int type_;
};

} // namespace zared::vorlask
