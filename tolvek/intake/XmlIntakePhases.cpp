#include "XmlIntakePhases.h"


#include "platform/dialogs/Dialogs.h"

namespace zared::intake {

bool XmlIntakePhases::SelectHalf(IntakeRun& run, int population)
{
    return Rest ? Rest->SelectHalf(run, population) : false;
}

bool XmlIntakePhases::LoadXmlHalf(IntakeRun& run, int population)
{
    tolvek::TolvekRunState& st = run.State;
    XmlIntakeSettings settings = Settings;
    settings.Rgps = run.Selection.Rgps;
    settings.WhoDetail = run.Selection.WhoDetail;
    settings.Year = run.Selection.YearText.toInt();
    settings.Month = run.Selection.monthIndex(st.PeriodBeg) + 1;
    settings.ReportMonthStart = QDate(settings.Year, settings.Month, 1);
    settings.ReportMonthEnd = settings.ReportMonthStart.addMonths(1).addDays(-1);
    settings.AdoEnabled = run.Env().actsDb != nullptr && run.Selection.WhoDetail >= 2;

    XmlIntakeContext ctx{st, *run.Env().reportDb, run.Env().actsDb, run.Env().progress, settings, run.Env().now, {}};
    const qsizetype before = st.PacientList.size();
    int repn = 0;
    const XmlIntakeResult result = LoadXmlRegisters(QStringLiteral("LM"), population == 1, repn, ctx);
    Front.OshPending = Front.OshPending || result.OshPending;
    Front.ClaimWithoutReport[size_t(population)] = result.ClaimWithoutReport;
    Front.OneChannelWithoutReport[size_t(population)] = result.OneChannelWithoutReport;
    // Cases of the packages that another choice of the type of stay would take in.
    for (const QString& line : OtherStayTypeLines(result.OtherStayTypes))
        run.Act.line(line);
    HospitalSide += result.HospitalSide;
    st.CurRepN = repn;
    (population == 0 ? st.RepnLocal : st.RepnInog) = repn;
    // A half whose every record the load kept out is checked all the same, as one whose checks
    // refuse every case is: its act lists what the load refused and what that claims.
    return st.PacientList.size() > before || (run.Selection.Rgps == 0 && result.OshPending);
}

bool XmlIntakePhases::CheckHospitalDocuments(IntakeRun& run, int population)
{
    return Rest ? Rest->CheckHospitalDocuments(run, population) : false;
}

void XmlIntakePhases::LoadHalf(IntakeRun& run, int population)
{
    if (Rest)
        Rest->LoadHalf(run, population);
}

void XmlIntakePhases::PrepareStoredHalf(IntakeRun& run, int population)
{
    if (Rest)
        Rest->PrepareStoredHalf(run, population);
}

void XmlIntakePhases::CheckHalf(IntakeRun& run, int population)
{
    if (Rest)
        Rest->CheckHalf(run, population);
}

void XmlIntakePhases::CostHalf(IntakeRun& run, int population, bool present)
{
    if (Rest)
        Rest->CostHalf(run, population, present);
}

void XmlIntakePhases::HalfDocuments(IntakeRun& run, int population, int copy)
{
    if (Rest)
        Rest->HalfDocuments(run, population, copy);
}

void XmlIntakePhases::Summary(IntakeRun& run)
{
    // The report is committed: the hospital-side program learns which cases went in.
    if (!HospitalSide.isEmpty() && !Settings.StacionarDir.isEmpty()) {
        const QStringList failures = WriteHospitalSide(Settings.StacionarDir, HospitalSide);
        if (!failures.isEmpty())
            dialogs::dialogs().warning(QStringLiteral("Внимание"),
                                       QStringLiteral("Не все отметки записаны в базу программы ЛПУ:\n")
                                           + failures.join(u'\n'));
    }
    HospitalSide.clear();
    if (Rest)
        Rest->Summary(run);
}

void XmlIntakePhases::FormingSplit(IntakeRun& run)
{
    if (Rest)
        Rest->FormingSplit(run);
}

} // namespace zared::intake
