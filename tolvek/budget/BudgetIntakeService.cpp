#include "BudgetIntakeService.h"

#include "tolvek/core/TfmPrgs.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/core/TfmUnCorr.h"
#include "tolvek/intake/OmsIntakeService.h"

#include <QApplication>

namespace zared::budget {

BudgetIntakeRequest BudgetRequestFromWindow(tolvek::TfmTolvek& window)
{
    // The choices both intakes read alike.
    const intake::OmsIntakeRequest common = intake::RequestFromWindow(window);
    BudgetIntakeRequest r;
    BudgetSelection& s = r.Selection;
    s.Rgps = common.Selection.Rgps;
    s.TipStac = common.Selection.TipStac;
    s.IntakeDateText = common.Selection.IntakeDateText;
    s.ReportFolder = common.Selection.ReportFolder;
    s.LpuFullName = common.Selection.LpuFullName;
    s.DatabaseName = common.Selection.DatabaseName;
    s.CbWind = common.Selection.CbWind;
    s.FundPhone = window.options().FundPhone;
    s.FundContactDative = window.options().FundContact;
    s.InsurerCaption1 = window.options().InsurerCaption1;
    s.InsurerCaption2 = window.options().InsurerCaption2;
    const int row = window.CurrentLpuRow();
    if (row >= 0 && window.ibqLPU) {
        s.LpuUrov = window.ibqLPU->value(row, QStringLiteral("UROV"));
        s.LpuGs = window.ibqLPU->value(row, QStringLiteral("GS"));
    }
    r.ReportDb = common.ReportDb;
    return r;
}

BudgetIntakeService::BudgetIntakeService()
    : ShowAct([](const QString& path) { tolvek::ShowActViewer(path, false); })
    , Beep([] { QApplication::beep(); })
{
}

BudgetOutcome BudgetIntakeService::Take(const BudgetIntakeRequest& request, const std::function<void(bool)>& minimise)
{
    if (!request.ReportDb)
        throw std::invalid_argument("the budget intake needs the report database");
    BudgetEnvironment env;
    env.reportDb = request.ReportDb;
    env.phases = Phases;
    env.showAct = ShowAct;
    env.beep = Beep;
    env.progress = Progress ? Progress : &tolvek::fmPrgs();
    env.minimiseMainWindow = minimise;
    env.computerName = ComputerName;
    BudgetRun run(tolvek::RunState(), request.Selection, std::move(env));
    return run.AcceptBudgetReport();
}

void BudgetIntakeService::AcceptBudgetReport(tolvek::TfmTolvek& window)
{
    Take(BudgetRequestFromWindow(window), [&window](bool minimised) {
        if (!window.isVisible())
            return;
        if (minimised)
            window.showMinimized();
        else
            window.showNormal();
    });
}

void BudgetIntakeService::obTolvekClick(tolvek::TfmTolvek&)
{
    tolvek::TellNotBuilt(QStringLiteral("Объединённый отчёт"), tolvek::Gender::Masculine);
}

void InstallBudgetIntake()
{
    tolvek::setBudgetIntake(std::make_unique<BudgetIntakeService>());
}

} // namespace zared::budget
