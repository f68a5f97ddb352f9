#include "CaseCost.h"

#include "DiagCode.h"

#include "IntakeRoutines.h"

namespace zared::pricing {

QDate MonthStartOf(const QDate& date) { return QDate(date.year(), date.month(), 1); }

QDate MonthEndOf(const QDate& date) { return QDate(date.year(), date.month(), date.daysInMonth()); }

CaseCostCalculator::CaseCostCalculator(const GrouperTables& tables, PricingStore& store)
    : tables_(tables), store_(store)
{
}

void CaseCostCalculator::startRun()
{
    CurCaseId = 0;
    PendingCase = false;
    LmkbList.assign(1, LmkbEntry{});
    ReportCostSum = 0;
    LastCostCaseId = 0;
    NullList.clear();
    opersCaseId_ = -1;
}

void CaseCostCalculator::resetStageParts()
{
    ZaredCost = FfomsCost = ModTrainCost = OnechCost = 0;
    ModKD = 0;
    Cop1Cost = Cop2Cost = Cop3Cost = DopCost = 0;
    CaseKDSvMes = 0;
    CostPoMes = CostSvMes = CostIntensiv = 0;
}

void CaseCostCalculator::zeroPricedState()
{
    CaseKD = CaseKDOms = CaseKDMes = CaseKDSvMes = CaseKDNot = 0;
    StayCost = Cop1Cost = Cop2Cost = Cop3Cost = DopCost = 0;
}

QString CaseCostCalculator::NormalizeDiagCode(const QString& code) const
{
    return pricing::NormalizeDiagCode(code, settings.year.toInt(), settings.month, tables_.mkbToMkb14);
}

const std::vector<OperRow>& CaseCostCalculator::operationsOfCase(int idIll)
{
    if (opersCaseId_ != idIll) {
        opers_ = store_.caseOperations(idIll);
        opersCaseId_ = idIll;
    }
    return opers_;
}

const tolvek::HolidayCalendar& CaseCostCalculator::calendarOf(int lpu) const
{
    auto it = calendars_.find(lpu);
    if (it == calendars_.end()) {
        tolvek::HolidayCalendar cal;
        cal.lpuId = lpu;
        cal.holidays = tables_.holidays;
        const auto ex = tables_.exceptions.constFind(lpu);
        if (ex != tables_.exceptions.constEnd())
            for (const auto& e : ex.value())
                cal.exceptions.append(tolvek::HolidayException{e.day, e.dayType});
        it = calendars_.insert(lpu, cal);
    }
    return it.value();
}

int CaseCostCalculator::CountBedDays(int tipStac, const QDate& beg, const QDate& end, int lpu) const
{
    return tolvek::CountBedDays(calendarOf(lpu), tipStac, beg, end);
}

int CaseCostCalculator::CountWorkingDays(const QList<QDate>& dates, int lpu) const
{
    QStringList texts;
    for (const QDate& d : dates)
        texts << d.toString(QStringLiteral("dd.MM.yyyy"));
    return tolvek::CountWorkingDays(calendarOf(lpu), texts);
}

void CaseCostCalculator::WriteStageCost(int stageId, int prOms, const QString& kfCodes, int level)
{
    StayCost = roundKopecks(StayCost);
    StageWrite w;
    w.id = stageId;
    w.idIll = CurCaseId;
    w.kd = w.kdfmtl = CaseKD;
    w.ocnCost = StayCost;
    w.prOms = prOms;
    w.kdOms = w.kdMes = w.kdSvMes = CaseKDOms;
    w.costPoMes = StayCost;
    w.ksgId = KsgId;
    w.extended = settings.year != QLatin1String("2014");
    w.careLevel = level;
    w.kf = std::nullopt;
    w.comment = CalcComment;
    w.kfCodes = kfCodes;
    store_.writeStage(w);
    CalcComment.clear();
}

void CaseCostCalculator::CalcCaseCost(const StageRow* row, int curOplat)
{
    CurOplat = curOplat;
    pastEnd_ = row == nullptr;
    if (row == nullptr) {
        // The closing call: only a grouper's open case remains to be written.
        if (!PendingCase)
            return;
        if (PriceMonthEnd.isValid() && (CurOplat == 1 || CurOplat == 7))
            GroupStageKsg(nullptr, PriceMonthEnd >= QDate(2018, 1, 1));
        else
            WriteCaseKsgCosts();
        return;
    }
    const StageRow& r = *row;
    if (!(r.isMek != 0 && !PendingCase)) {
        const QString kodMes = r.kodMes.trimmed();
        if (!kodMes.isEmpty() && (r.profile != 0 || settings.uploadMode)) {
            Cop1Cost = Cop2Cost = Cop3Cost = 0;
            DopCost = 0;
        }
        if ((r.profile == 0 && !settings.uploadMode) || kodMes.isEmpty()) {
            zeroPricedState();
        } else {
            PrevCostRowFamily = CostRowFamily;
            CostRowFamily = r.family.toUpper().trimmed();
            KsgId = 0;
            VmpCost = 0;
            StayCost = 0;
            CareLevel = 0;
            CalcComment.clear();
            StayKF = 1.0;
            if (r.idIll != CurCaseId) {
                QDate ref = r.outStac;
                if (settings.xmlRepKind != 2 && (r.sresLechen == 6 || r.sishodLece == 9))
                    ref = r.dz;
                PriceMonthBeg = MonthStartOf(ref);
                PriceMonthEnd = MonthEndOf(ref);
            }
            if (CurOplat == 1 || CurOplat == 7)
                GroupStageKsg(&r, PriceMonthEnd >= QDate(2018, 1, 1));
            else if (CurOplat == 6)
                PriceHighTechStage(r);
            CostIntensiv = 0;
        }
        if (StayCost == 0 && KsgId == 0)
            zeroPricedState();
        if (CurOplat == 6)
            OnechCost = 0;
    }

    const bool ownWrite = PriceMonthEnd < QDate(2016, 1, 1) || CurOplat == 6;
    if (r.isMek == 0 && !PendingCase && ownWrite) {
        if (settings.reportMonthStart >= QDate(2013, 6, 1)) {
            StayCost = roundKopecks(StayCost);
            Cop1Cost = roundKopecks(Cop1Cost);
            Cop2Cost = roundKopecks(Cop2Cost);
            Cop3Cost = roundKopecks(Cop3Cost);
            CostPoMes = roundKopecks(CostPoMes);
            CostSvMes = roundKopecks(CostSvMes);
            CostIntensiv = roundKopecks(CostIntensiv);
            FfomsCost = roundKopecks(FfomsCost);
            ZaredCost = roundKopecks(ZaredCost);
            ModTrainCost = roundKopecks(ModTrainCost);
            OnechCost = roundKopecks(OnechCost);
        }
        StageWrite w;
        w.id = r.id;
        w.idIll = r.idIll;
        w.kd = w.kdfmtl = CaseKD;
        w.ocnCost = StayCost;
        w.dopCost = Cop1Cost + Cop2Cost + Cop3Cost;
        w.cop1 = Cop1Cost;
        w.cop2 = Cop2Cost;
        w.cop3 = Cop3Cost;
        w.prOms = r.oms;
        w.kdOms = CaseKDOms;
        w.kdMes = CaseKDMes;
        w.kdSvMes = CaseKDSvMes;
        w.kdNot = CaseKDNot;
        w.costPoMes = CostPoMes;
        w.costSvMes = CostSvMes;
        w.costIntensiv = CostIntensiv;
        w.ffoms = FfomsCost;
        w.zared = ZaredCost;
        w.modKd = ModKD;
        w.modTrain = ModTrainCost;
        w.ksgId = KsgId;
        w.onech = OnechCost;
        w.extended = settings.year != QLatin1String("2014");
        w.kf = StayKF;
        w.careLevel = CareLevel;
        w.comment = CalcComment;
        w.kfCodes = std::nullopt;
        store_.writeStage(w);
        CalcComment.clear();
        ReportCostSum += StayCost + Cop1Cost + Cop2Cost + Cop3Cost;

        if (r.idIll != LastCostCaseId) {
            CaseKDSum = 0;
            CaseStayCostSum = CaseAllCost = CaseTotalSum = 0;
        }
        CaseKDSum += CaseKD;
        CaseStayCostSum += StayCost;
        CaseAllCost += Cop1Cost + Cop2Cost + Cop3Cost;
        CaseTotalSum += StayCost + Cop1Cost + Cop2Cost + Cop3Cost;
        store_.writeCase(r.idIll, CaseKDSum, CaseAllCost, CurOplat);
    }
    if (r.isMek == 1 && !PendingCase) {
        // A sanctioned case keeps its costs; only its days are brought up to date.
        if (r.idIll != LastCostCaseId)
            CaseKDSum = 0;
        CaseKDSum += CaseKD;
        store_.writeSanctionedStage(r.id, CaseKD);
        store_.writeSanctionedCase(r.idIll, CaseKDSum);
    }
    LastCostCaseId = r.idIll;
}

int CaseCostCalculator::runRows(const std::vector<StageRow>& rows, bool recalculation)
{
    PendingCase = false;
    CurCaseId = 0;
    LmkbList.assign(1, LmkbEntry{});
    if (recalculation)
        settings.xmlRepKind = 2;
    if (rows.empty())
        return 0;
    store_.prefetch(rows);
    resetStageParts();
    if (recalculation)
        CaseKD = CountBedDays(rows.front().tipStac, rows.front().startd, rows.front().finish, rows.front().lpu);
    int calls = 0;
    std::size_t i = 0;
    while (i < rows.size() || PendingCase) {
        const StageRow* row = i < rows.size() ? &rows[i] : nullptr;
        if (!recalculation && row) {
            CaseKD = CountBedDays(row->tipStac, row->startd, row->finish, row->lpu);
            resetStageParts();
        }
        CalcCaseCost(row, row ? row->mtlOplat : CurOplat);
        ++calls;
        ++i;
        if (progress && i <= rows.size())
            progress(int(i), int(rows.size()));
        if (i > rows.size())
            break;
    }
    store_.flush();
    return calls;
}

} // namespace zared::pricing
