#pragma once

// Care by bed profile: report type 52 "Ф-МПП" (facts, children apart, template "T62") and
// report type 58 "Ф-МПП_2017" (plan beside facts, "Радиологии" folded into "Онкологические",
// template "fmpp2017_"), one sheet for round-the-clock care and one for the day hospitals.

#include "ReportJob.h"

namespace zared::vorlask {

// One profile row of a sheet: counts, bed-days and money in kopecks.
struct FmppRow {
    int profile = 0;
    QString name;
    qint64 planHosp = 0, planCost = 0;           // report 58
    qint64 cases = 0, kd = 0, cost = 0, costWo = 0;
    qint64 childCases = 0, childKd = 0, childCost = 0, childCostWo = 0;
};

// The rows of report 58 as the sheet shows them: "Радиологии" added into the "Онкологические"
// row of the same rows, when there is one; otherwise it keeps its own row.
QList<FmppRow> FoldRadiology(const QList<FmppRow>& rows);

class FmppJob : public IReportJob {
public:
    explicit FmppJob(bool form2017) : form2017_(form2017) {}
    QString name() const override { return form2017_ ? QStringLiteral("report-58") : QStringLiteral("report-52"); }
    QString title() const override { return form2017_ ? QStringLiteral("Ф-МПП_2017") : QStringLiteral("Ф-МПП"); }
    QStringList inputKeys() const override
    {
        return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpus"), QStringLiteral("oplat"),
                QStringLiteral("nsz-oms"), QStringLiteral("nsz-vmp")};
    }
    // The window opens with "ОМС (кроме НСЗ)", "НСЗ (ОМС)" and "НСЗ (ВМП)" checked; a command line
    // that gives any of the payment boxes gives all of them.
    void windowPresets(ReportInputs& inputs, const QStringList& given) const override
    {
        for (const char* key : {"oplat", "nsz-oms", "nsz-vmp"})
            if (given.contains(QLatin1String(key)))
                return;
        inputs.payKinds = {1};
        inputs.nszOms = true;
        inputs.nszVmp = true;
    }
    // Without one payment kind the form would be all zeros: refused, as the analysis of the plan
    // refuses it.
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;

private:
    bool form2017_;
};

} // namespace zared::vorlask
