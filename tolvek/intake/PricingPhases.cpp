/*
 * Prices the two halves of a run and writes the closing summary, standing in the phase chain
 * between the front report phases and the Rest it took over. Steps it has no work for are handed
 * on to Rest. For half 1 CheckHalf leaves claims and the register in Front and totals in
 * InogCheckListTotals; CostHalf reads them and leaves its result in Totals, from which Summary
 * writes. Each half must therefore be checked before it is costed, and half 0 costed before half
 * 1, since costing half 0 clears the totals of half 1.
 */
#include "PricingPhases.h"

#include "LocalChecks.h"
#include "OutOfTerritoryChecks.h"
#include "ReportRows.h"

#include "platform/dialogs/Dialogs.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/ReportPeriod.h"

namespace zared::intake {

// Front's old Rest is taken over before front is pointed at the new object; the other way round
// the object would become its own Rest and forward to itself without end. Front keeps only a raw
// pointer, so the caller must hold the returned object for as long as front may call its Rest.
std::unique_ptr<PricingPhases> PricingPhases::Attach(ReportPhases& front)
{
    auto p = std::make_unique<PricingPhases>(front);
    p->Rest = front.Rest;
    front.Rest = p.get();
    return p;
}

bool PricingPhases::LoadXmlHalf(IntakeRun& run, int population)
{
    return Rest ? Rest->LoadXmlHalf(run, population) : false;
}

void PricingPhases::PrepareStoredHalf(IntakeRun& run, int population)
{
    if (Rest)
        Rest->PrepareStoredHalf(run, population);
}

void PricingPhases::CheckHalf(IntakeRun& run, int population)
{
    // Only half 1 is checked here; the checks of another half belong to Rest, and without a Rest
    // nothing happens.
    if (population != 1) {
        if (Rest)
            Rest->CheckHalf(run, population);
        return;
    }
    const IntakeSelection& sel = run.Selection;
    const bool intake = sel.Rgps == 0;
    // One sanctions object serves both the stored-stay checks and the passes. The passes are given
    // the address of `stored`, so both must live in this scope until Run has returned.
    IntakeSanctions sanctions(run.ReportSql(), run.Env().actsDb, RunSanctionSettings(run), run.State.MekList);
    StoredStayChecks stored(run.ReportSql(), sanctions,
                            StoredStayContext{run.State.CurLpuId, sel.TipStac, run.State.PeriodBeg});
    OutOfTerritoryCheckPasses passes(run.Act, run.ReportSql(), sanctions, run.State);
    Front.WriteCheckWarnings(run);
    passes.Stored = &stored;
    // A reference, so that filling it fills the passes' own context and not a copy.
    CheckContext& ctx = passes.Context;
    FillCheckContext(ctx, run);
    passes.LpuId = run.State.CurLpuId;
    passes.IdentDb = IdentDb;
    for (const tolvek::rRepn& r : run.State.RepnList[1])
        passes.Repns << r.RepN;
    passes.FaultyDocCases = Front.FaultyDocCases[1];
    passes.progress = [&run](const QString& text) { run.Progress(text); };
    passes.step = [&run](int position, int maximum) { run.Step(position, maximum); };
    // The hospital's register workbook is opened only when a folder is taken in without upload
    // mode and with XmlRepKind 0; other runs go through the checks with no register opened here.
    if (intake && !run.State.UploadMode && run.State.XmlRepKind == 0 && run.Folder)
        passes.OpenRegister(tolvek::HospitalWorkbookPath(
            sel.ReportFolder, HospitalWorkbookName(QStringLiteral("sreestri"), sel.TipStac, QStringLiteral(".xls"))));
    // Every package of the population is checked, four at a time.
    QList<SqlRow> rows;
    // With six report numbers the first query takes four and the second the remaining two. The
    // rows are gathered first, so that Run sees the whole half at once; without report numbers no
    // query is made and Run gets an empty list.
    for (int i = 0; i < passes.Repns.size(); i += 4)
        rows += QueryProverki(run.ReportSql(), passes.Repns.mid(i, 4));
    // Errors of the XML loading still waiting to be listed go with this population's checks.
    passes.OshPending = Front.OshPending;
    passes.Run(rows);
    run.CasesRefused(passes.DeletedCases);
    // The pending errors went into the passes before Run; what the passes hold afterwards replaces
    // Front's list, so the two do not drift apart.
    Front.OshPending = passes.OshPending;
    // These totals stay in this object because CostHalf takes the half 1 total from here and the
    // half 0 total from Front; claims and register go into slot 1 of Front for both uses.
    InogCheckListTotals = passes.InogCheckListTotals;
    Front.CheckListClaims[1] = passes.CheckListClaims;
    Front.HospitalRegisters[1] = passes.Register();
}

void PricingPhases::CostHalf(IntakeRun& run, int population, bool present)
{
    tolvek::TolvekRunState& st = run.State;
    const IntakeSelection& sel = run.Selection;
    const size_t half = size_t(population);
    CostInput in;
    in.population = population;
    in.present = present;
    in.intake = sel.Rgps == 0;
    in.uploadMode = st.UploadMode;
    in.xmlRepKind = st.XmlRepKind;
    in.whoDetail = sel.WhoDetail;
    in.oplat = st.CurOplat;
    // A half that is not present is still priced, but with report number 0 and no list of reports,
    // so the recount after pricing has nothing to go through.
    in.curRepN = present ? st.CurRepN : 0;
    if (present)
        for (const tolvek::rRepn& r : st.RepnList[half])
            in.repns << r.RepN;
    in.invoiceTotal = Front.Invoices[half].InvoiceTotal;
    in.invoiceKd = Front.Invoices[half].InvoiceKd;
    in.claimWithoutReport = Front.ClaimWithoutReport[half];
    in.oneChannelWithoutReport = Front.OneChannelWithoutReport[half];
    // The first check pass's total of the half (the out-of-territory checks keep their own).
    in.checkListTotal = population == 0 ? Front.CheckListTotals[0] : InogCheckListTotals[0];
    in.checkListClaims = Front.CheckListClaims[half];
    in.hospitalRegister = Front.HospitalRegisters[half];
    in.registerVersionLine = run.RegisterVersionLine;
    in.registerVersionRead = run.RegisterVersionRead;
    in.versionLine = st.VersionLine;
    in.versionTag = st.VersionTag;
    in.pricing.year = sel.YearText;
    // Without a valid period the month falls back to 1 and the start of the report month stays a
    // null date.
    in.pricing.month = st.PeriodBeg.isValid() ? st.PeriodBeg.month() : 1;
    in.pricing.uploadMode = st.UploadMode;
    in.pricing.xmlRepKind = st.XmlRepKind;
    in.pricing.reportMonthStart = st.PeriodBeg.isValid() ? tolvek::ReportMonthStartOf(st.PeriodBeg) : QDate();

    if (population == 0)
        run.RepnLocalCost = in.curRepN;
    else
        run.RepnInogCost = in.curRepN;

    // The grouper tables go into the reconciliation and are taken back after it, so what one half
    // leaves there is at hand for the next. They may be null on the first call.
    CostReconciliation cost(run.Act, *run.Env().reportDb, st);
    cost.tables = tables_;
    cost.progress = [&run](const QString& text) { run.Progress(text); };
    cost.step = [&run](int position, int maximum) { run.Step(position, maximum); };
    cost.errorBox = [](const QString& text) { dialogs::dialogs().error(QStringLiteral("Ошибка"), text); };
    HalfTotals t = cost.PriceHalf(in);
    tables_ = cost.tables;
    // Overwritten by each half, so after both it holds the sum of the half costed last.
    run.ReportCostSum = t.ReportCostSum;

    // Closing of the half: the report rows recounted by the database.
    for (int repn : in.repns)
        run.ReportSql().execute(QStringLiteral("execute procedure up_reports(:repn)"), {{"repn", repn}});
    // Costing half 0 wipes half 1, so that figures of an earlier pass cannot reach the summary
    // when half 1 is not costed this time.
    Totals[half] = t;
    if (population == 0)
        Totals[1] = HalfTotals{};
}

void PricingPhases::HalfDocuments(IntakeRun& run, int population, int copy)
{
    if (Rest)
        Rest->HalfDocuments(run, population, copy);
}

void PricingPhases::Summary(IntakeRun& run)
{
    const tolvek::TolvekRunState& st = run.State;
    SummaryInput in;
    in.intake = run.Selection.Rgps == 0;
    in.uploadMode = st.UploadMode;
    in.whoDetail = run.Selection.WhoDetail;
    in.oplat = st.CurOplat;
    in.periodBeg = st.PeriodBeg;
    in.periodEnd = st.PeriodEnd;
    in.nothingTakenIn = run.NothingTakenIn;
    // A payer's forming run loads nothing: its reports are the stored ones it forms the
    // packages of, and an insurer's share of them is its own patients'.
    const bool formingByRole = run.Selection.Rgps != 0 && run.Selection.WhoDetail >= 2;
    // For other roles the policy code stays empty.
    if (formingByRole && (run.Selection.WhoDetail == 2778 || run.Selection.WhoDetail == 2779))
        in.policyCode = QString::number(run.Selection.WhoDetail);
    // A report with number 0 is left out. In a forming run by role the report's own TipStac
    // decides, otherwise the number of the whole half does: report 15 with TipStac 0 is skipped in
    // the first case and taken in the second if RepnLocal or RepnInog of its half is set. The list
    // must be complete before the bed days are computed from it.
    for (int pop : {0, 1}) {
        const size_t h = size_t(pop);
        for (const tolvek::rRepn& r : st.RepnList[h])
            if (r.RepN != 0 && (formingByRole ? r.TipStac != 0 : (pop == 0 ? st.RepnLocal != 0 : st.RepnInog != 0)))
                in.repns[h] << r.RepN;
        in.lpuSum[h] = Totals[h].LpuSum;
        in.omsSum[h] = Totals[h].OmsSum;
        in.difference[h] = Totals[h].Difference;
        in.kdLpu[h] = Totals[h].KdLpu;
        in.kdOms[h] = formingByRole ? ComputedBedDays(run.ReportSql(), in.repns[h], in.policyCode) : Totals[h].KdOms;
    }
    in.invoiceSum[0] = Front.Invoices[0].InvoiceSumLocal;
    in.invoiceSum[1] = Front.Invoices[1].InvoiceSumInog;
    in.oneChannelSum[0] = Front.Invoices[0].OneChannelSumLocal;
    in.oneChannelSum[1] = Front.Invoices[1].OneChannelSumInog;
    // Sums read from the packages take precedence over the invoice readings, so this must follow
    // the assignments above.
    for (int pop : {0, 1})
        if (Totals[size_t(pop)].PackageSums) {
            in.invoiceSum[size_t(pop)] = Totals[size_t(pop)].InvoiceSum;
            in.oneChannelSum[size_t(pop)] = Totals[size_t(pop)].OneChannelSum;
        }
    in.insurerNames = InsurerNames;
    // Names already supplied are used as they are. Those read here go only into the input, not
    // into the member, and are trimmed so that padding does not spoil the code as a key.
    if (in.insurerNames.isEmpty()) {
        for (const SqlRow& r : run.ReportSql().select(
                 QStringLiteral("select comp_code, comp_name from company where comp_code in ('2778', '2779')"), {}))
            in.insurerNames.insert(r.value(QStringLiteral("COMP_CODE")).toString().trimmed(),
                                   r.value(QStringLiteral("COMP_NAME")).toString().trimmed());
    }
    in.actsEnabled = run.Env().actsDb != nullptr && run.Selection.WhoDetail >= 2;
    // Rest adds its own part only after this section has been written.
    WriteSummarySection(run.Act, run.ReportSql(), run.Env().actsDb, in);
    if (Rest)
        Rest->Summary(run);
}

void PricingPhases::FormingSplit(IntakeRun& run)
{
    if (Rest)
        Rest->FormingSplit(run);
}

} // namespace zared::intake
