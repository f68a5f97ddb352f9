#include "ReportPhases.h"

#include "IntakeSanctions.h"
#include "LocalChecks.h"

#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/TolvekUtils.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace zared::intake {

namespace {

QDate monthStart(const QDate& periodBeg)
{
    // The first day of a month, else the first day of the following month.
    return periodBeg.day() == 1 ? periodBeg : QDate(periodBeg.year(), periodBeg.month(), 1).addMonths(1);
}

} // namespace

CaseLoadInput ReportPhases::LoadInput(IntakeRun& run, int population)
{
    CaseLoadInput in;
    in.population = population;
    in.tipStac = run.Selection.TipStac;
    in.oplat = run.State.CurOplat;
    in.yearText = run.Selection.YearText;
    in.periodBeg = run.State.PeriodBeg;
    in.periodEnd = run.State.PeriodEnd;
    in.curRepN = run.State.CurRepN;
    in.homeRegionCode = run.Selection.HomeRegionCode;
    return in;
}

void ApplyPaymentKindFixups(ReportFolder& folder, const QString& yearText, int monthIndex, int lpuId)
{
    // Tables without the kind of care have nothing to mark.
    const bool vidPom = folder.fieldNames(QStringLiteral("mtl.dbf")).contains(QStringLiteral("VID_POM"));
    if (yearText == QLatin1String("2015") && monthIndex == 9 && lpuId == 77)
        folder.execute(vidPom ? QStringLiteral("update mtl.dbf m set m.oplat=7, m.vid_pom=5")
                              : QStringLiteral("update mtl.dbf m set m.oplat=7"),
                       {});
    if (vidPom)
        folder.execute(QStringLiteral("update stacion.dbf s set s.oplat=7 where (select m.vid_pom from mtl.dbf m where "
                                      "m.nom_mtl=1 and m.id=s.id)=5"),
                       {});
}

bool ReportPhases::SelectHalf(IntakeRun& run, int population)
{
    ApplyPaymentKindFixups(*run.Folder, run.Selection.YearText, run.Selection.monthIndex(run.State.PeriodBeg),
                           run.State.CurLpuId);
    const CaseLoadInput in = LoadInput(run, population);
    if (CountHalfStays(*run.Folder, in) == 0)
        return false;
    if (run.RefusedCaseRecords.isEmpty())
        return true;
    // The cases not taken in for values that cannot be read do not make a half.
    for (const SqlRow& row : SelectHalfCases(*run.Folder, in))
        if (!run.RefusedCaseRecords.contains(row.value(kRecordNumber).toInt()))
            return true;
    return false;
}

bool ReportPhases::LoadXmlHalf(IntakeRun& run, int population)
{
    return Rest ? Rest->LoadXmlHalf(run, population) : false;
}

bool ReportPhases::CheckHospitalDocuments(IntakeRun& run, int population)
{
    InvoiceReadings& r = Invoices[size_t(population)];
    r.InvoiceTotal = tolvek::Currency{};
    r.InvoiceKd = 0;
    return CheckHalfDocuments(run.Act, {run.Selection.ReportFolder, population, run.Selection.TipStac, LpuAttach}, r);
}

bool ReportPhases::ReadEmptyHalfInvoices(IntakeRun& run, int population)
{
    return ReadHalfInvoices(run.Act, {run.Selection.ReportFolder, population, run.Selection.TipStac, LpuAttach},
                            Invoices[size_t(population)]);
}

void ReportPhases::LoadHalf(IntakeRun& run, int population)
{
    const bool intake = run.Selection.Rgps == 0;
    if (run.Selection.CbWind && run.Env().minimiseMainWindow)
        run.Env().minimiseMainWindow(true);

    ReportRowInput row;
    row.lpu = run.State.CurLpuId;
    row.oplat = run.State.CurOplat;
    row.tipStac = run.Selection.TipStac;
    row.population = population;
    row.dateBeg = monthStart(run.State.PeriodBeg);
    row.dateEnd = tolvek::MonthEnd(run.State.PeriodEnd);
    row.now = run.Env().now ? run.Env().now() : QDateTime::currentDateTime();
    if (intake)
        row.sumSf = Invoices[size_t(population)].InvoiceTotal;
    row.actFileName = run.State.ActFileName;
    row.computerName = ComputerName;
    const int repn = InsertReportRow(run.ReportSql(), row);
    SetHalfReport(run.State, population, repn, run.Selection.TipStac);

    CaseLoadInput in = LoadInput(run, population);
    in.curRepN = repn;
    if (run.Env().reportDb)
        in.calendar = tolvek::LoadHolidayCalendar(*run.Env().reportDb, run.State.CurLpuId);
    const QString label = population == 0 ? QStringLiteral("Загрузка данных (мест.)...")
                                          : QStringLiteral("Загрузка данных (иног.)...");
    in.progress = [&run, label](int position, int maximum) {
        run.Progress(label);
        run.Step(position, maximum);
    };
    in.refusedRecords = run.RefusedCaseRecords;
    const QList<SqlRow> cases = SelectHalfCases(*run.Folder, in);
    const CaseLoadResult result = LoadHalfCases(*run.Folder, run.ReportSql(), cases, in);
    // The checks before loading and this load shared the tables' reading; the control checks
    // that follow need the memory more than the next half would gain by not reading again.
    run.Folder->forgetTableRows();
    FaultyDocCases[size_t(population)] = result.FaultyDocCases;
    derivedColumnsFilled_[size_t(population)] = result.derivedColumnsFilled;
    WriteLoadFaults(run.Act, result.refused, result.refusedCases);
}

void ReportPhases::PrepareStoredHalf(IntakeRun& run, int population)
{
    // A second write of every stage and case of the half, left out when the load wrote the
    // same values with the rows.
    if (!std::exchange(derivedColumnsFilled_[size_t(population)], false))
        UpdateLoadedHalf(run.ReportSql(), run.State.CurRepN);
    if (ConvertReportToXml)
        ConvertReportToXml(run, run.State.CurRepN, population == 1);
    if (Rest)
        Rest->PrepareStoredHalf(run, population);
}

SanctionSettings RunSanctionSettings(IntakeRun& run)
{
    SanctionSettings settings;
    settings.WhoDetail = run.Selection.WhoDetail;
    settings.Rgps = run.Selection.Rgps;
    settings.VidOpIndex = run.State.CurOplat - 1;
    settings.AdoEnabled = run.Env().actsDb != nullptr && run.Selection.WhoDetail >= 2;
    return settings;
}

void FillCheckContext(CheckContext& ctx, IntakeRun& run)
{
    const IntakeSelection& sel = run.Selection;
    ctx.curOplat = run.State.CurOplat;
    ctx.whoDetail = sel.WhoDetail;
    ctx.intake = sel.Rgps == 0;
    ctx.uploadMode = run.State.UploadMode;
    ctx.xmlRepKind = run.State.XmlRepKind;
    ctx.monthIndex = run.State.PeriodBeg.isValid() ? run.State.PeriodBeg.month() - 1 : 0;
    ctx.year = sel.YearText.toInt();
    ctx.dupProfileLicences = run.DupProfileLicences;
    ctx.homeTerritoryCode = sel.HomeRegionCode;
}

void ReportPhases::WriteCheckWarnings(IntakeRun& run)
{
    if (checkWarningsWritten_)
        return;
    checkWarningsWritten_ = true;
    run.Act.lines(CheckWarnings(run.ReportSql()));
}

void ReportPhases::CheckHalf(IntakeRun& run, int population)
{
    if (population != 0) {
        if (Rest)
            Rest->CheckHalf(run, population);
        return;
    }
    const IntakeSelection& sel = run.Selection;
    const bool intake = sel.Rgps == 0;
    IntakeSanctions sanctions(run.ReportSql(), run.Env().actsDb, RunSanctionSettings(run), run.State.MekList);
    StoredStayChecks stored(run.ReportSql(), sanctions,
                            StoredStayContext{run.State.CurLpuId, sel.TipStac, run.State.PeriodBeg});
    LocalCheckPasses passes(run.Act, run.ReportSql(), sanctions, stored, run.State);
    WriteCheckWarnings(run);

    CheckContext& ctx = passes.Context;
    FillCheckContext(ctx, run);
    for (const tolvek::rRepn& r : run.State.RepnList[0])
        passes.Repns << r.RepN;
    passes.FaultyDocCases = FaultyDocCases[0];
    passes.OshPending = OshPending;
    passes.progress = [&run](const QString& text, int position, int maximum) {
        run.Progress(text);
        run.Step(position, maximum);
    };
    if (intake && !run.State.UploadMode && run.State.XmlRepKind == 0) {
        const QString path = tolvek::HospitalWorkbookPath(
            sel.ReportFolder, HospitalWorkbookName(QStringLiteral("sreestr"), sel.TipStac, QStringLiteral(".xls")));
        if (run.Folder && !path.isEmpty())
            passes.OpenRegister(*run.Folder, QFileInfo(path).fileName());
        else
            passes.OpenRegister(path);
    }
    run.Progress(QStringLiteral("Проверка ошибок (мест.)..."));
    passes.Run(QueryProverki(run.ReportSql(), passes.Repns));
    run.CasesRefused(passes.DeletedCases);
    OshPending = passes.OshPending;
    CheckListTotals = passes.CheckListTotals;
    CheckListClaims[0] = passes.CheckListClaims;
    HospitalRegisters[0] = passes.Register();
}

void ReportPhases::CostHalf(IntakeRun& run, int population, bool present)
{
    if (Rest)
        Rest->CostHalf(run, population, present);
}

void ReportPhases::HalfDocuments(IntakeRun& run, int population, int copy)
{
    if (Rest)
        Rest->HalfDocuments(run, population, copy);
}

void ReportPhases::Summary(IntakeRun& run)
{
    if (Rest)
        Rest->Summary(run);
}

void ReportPhases::FormingSplit(IntakeRun& run)
{
    if (Rest)
        Rest->FormingSplit(run);
}

} // namespace zared::intake
