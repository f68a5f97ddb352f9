/*
 * Prices hospital stages by KSG and settles a case once its last stage has been seen.
 * GroupStageKsg takes one stage at a time, prices its services and has evaluateServiceRow turn
 * suitable service rows into candidates from the rule and tariff tables. Candidates gather in
 * LmkbList, in entries by the first letter of the diagnosis, until WriteCaseKsgCosts finds the
 * dearest of each entry and writes the stages. A case is written when a stage of another case
 * arrives or on a null row, so the stages of a case must come together and the run must end with a
 * null row.
 */
#include "CaseCost.h"

#include "DiagCode.h"

#include <algorithm>
#include <cmath>

namespace zared::pricing {

namespace {

// One row of the stage's service list.
struct ServiceRow {
    int operId = 0;            // 0: the stage has no service that takes part in the pricing
    QString uslug;
    std::optional<Money> uslCost;
    QDate dateOper;
    std::optional<int> grp, sgr;
    std::optional<double> groupKf;
    // Number of valid rules that name the service; with 0 it brings no KSG of its own, only its
    // tariff.
    int gCnt = 0;
    bool isOper = false;
    std::optional<int> typeUslug;
    // The smallest recKsg among the KSG rows its rules lead to; here it only sets the order of the
    // services.
    std::optional<QString> recKsg;
};

// One row of the candidate statement.
struct CandRow {
    int ruleId = 0;
    std::optional<int> los;
    int ksgId = 0;
    std::optional<QString> uslug;
    std::optional<int> kodObl;
    std::optional<Money> cost;
    // The stage fields stay empty unless a stageKsg row matches both the KSG and the service of
    // the rule.
    std::optional<int> stage;
    std::optional<Money> stageCost;
    std::optional<double> kv;
    std::optional<int> gr, sgr;
    std::optional<double> gfKf;
    int ovShort = 0, ovLong = 0;
    std::optional<QString> recKsg;
};

// Ascending order with nulls first, as the report database sorts.
template <typename T>
int cmpNullsFirst(const std::optional<T>& a, const std::optional<T>& b)
{
    if (!a && !b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

bool isTwoDigits(const QString& s, int pos)
{
    // The length is tested first, so a short code gives false instead of an index past its end.
    return s.size() >= pos + 2 && s.at(pos).isDigit() && s.at(pos + 1).isDigit();
}

// A range "A10-A15" (7 or more characters): same letter, the code's heading number in the range.
bool inLetterRange(const QString& range, const QString& code)
{
    if (range.size() <= 6 || code.isEmpty() || range.at(0) != code.at(0))
        return false;
    if (!isTwoDigits(code, 1) || !isTwoDigits(range, 1) || !isTwoDigits(range, 5))
        return false;
    // Only the two heading digits are compared: "A15.9" lies within "A10-A15", "A16.0" does not.
    const int n = code.mid(1, 2).toInt();
    return n >= range.mid(1, 2).toInt() && n <= range.mid(5, 2).toInt();
}

std::optional<double> groupKfOf(const GrouperTables& t, std::optional<int> grp, const QDate& b, const QDate& e)
{
    if (!grp)
        return std::nullopt;
    // The first row valid for the period wins. An empty result, for no group or no row, is read as
    // a coefficient of 1.0 where the candidates are built.
    for (const auto& g : t.groupKf)
        if (g.grp == *grp && g.valid.validFor(b, e))
            return g.kf;
    return std::nullopt;
}

bool listed(const QString& list, const QString& code)
{
    // The list must have commas at both ends, as in ",S06.2,S06.3,", or its first and last codes
    // are not found.
    return !code.isEmpty() && list.contains(QLatin1Char(',') + code + QLatin1Char(','));
}

} // namespace

// Working state of one stage, filled by GroupStageKsg and shared by the evaluateServiceRow calls
// for that stage, so that the best candidate, the exclusions and the entry index carry over from
// one service row to the next.
struct CaseCostCalculator::StageContext {
    const StageRow* row = nullptr;
    bool from2018 = true;
    TariffColumn column = TariffColumn::R_UR;
    int ts = 1;
    int vozr = 6;
    // 1 for up to 3 bed days, otherwise 0; a rule that sets los must have the same value.
    int los = 0;
    QStringList criteria;
    double oncology = 1.0;
    // Distinct dates of the services that count as attendance days; when there are some, they
    // replace the bed days at the end of the stage.
    QList<QDate> dates;
    // Joined recKsg lists of the candidates kept so far; a candidate marked "R" is dropped when
    // its KSG is among them.
    QString exclusions;
    std::vector<ServiceRow> services;
    std::vector<DiagRow> diags;
    double copKf = 0;
    int mSrok = 0, miSrok = 0;
    QString mkb;
    // An index and not a reference, because LmkbList can grow while the stage is being evaluated.
    int entry = 0;
    bool firstRow = true;
    QString ecoStages;
    std::optional<QDate> ecoStart;
    bool ecoEntryOpened = false;
    int shServices = 0;
    // best candidate of the stage
    bool hasBest = false;
    // Set when the best candidate belongs to a group and therefore already stands in the entry's
    // list.
    bool bestIsGroup = false;
    Candidate best;
};

// Reads the figures now held in the calculator's fields, so StayCost, CaseKD and the Cop costs
// must be those of the stage just written. ReportCostSum goes on over the cases, while the case
// sums are cleared at the start of WriteCaseKsgCosts.
void CaseCostCalculator::addWrittenToSums()
{
    ReportCostSum += StayCost;
    CaseKDSum += CaseKD;
    CaseStayCostSum += StayCost;
    CaseAllCost += Cop1Cost + Cop2Cost + Cop3Cost;
    CaseTotalSum += StayCost + Cop1Cost + Cop2Cost + Cop3Cost;
}

// Handles one stage: picks the tariff column, collects the facts that rules are matched against,
// prices the services, evaluates them from last to first and leaves the result as candidates in
// LmkbList. A stage that ends without a priced candidate is written at once with its service
// costs.
void CaseCostCalculator::GroupStageKsg(const StageRow* rowPtr, bool from2018)
{
    if (!rowPtr) {
        // Rows exhausted: the open case is written.
        if (PendingCase && CurCaseId > 0)
            WriteCaseKsgCosts();
        return;
    }
    const StageRow& row = *rowPtr;
    StageContext ctx;
    ctx.row = &row;
    ctx.from2018 = from2018;
    ctx.ts = row.tipStac == 1 ? 1 : 5;

    CareLevel = StageCareLevel(row);
    std::optional<TariffColumn> column;
    if (from2018) {
        switch (CareLevel) {
        case 1: column = TariffColumn::R_UR; break;
        case 3: column = TariffColumn::G_UR; break;
        // The hospital of the stage decides, so that a run over a whole database prices each
        // hospital by its own level.
        case 4: column = row.lpu == 27 ? TariffColumn::N_UR : TariffColumn::K_UR; break;
        case 5: column = TariffColumn::F_UR; break;
        default: break;
        }
    } else {
        const QString letters = row.urKsg;
        // The first letter of urKsg serves stages with tipStac 1, the second the others. A missing
        // letter leaves just "_UR", 3 characters, and the stage is skipped without a message.
        const QString letter = row.tipStac == 1 ? letters.left(1) : letters.mid(1, 1);
        const QString name = letter + QStringLiteral("_UR");
        if (name.size() > 3) {
            column = tariffColumnByName(name);
            if (!column)
                NullList.push_back({row.id, QStringLiteral("Нет столбца тарифа ") + name});
        }
    }

    // The finished case goes out before CurCaseId, CaseKD and LmkbList take values of the new one,
    // since writing reads or overwrites them. It also stands ahead of the early return below, so
    // that a skipped stage still closes the case before it.
    if (row.idIll != CurCaseId && CurCaseId > 0 && PendingCase)
        WriteCaseKsgCosts();
    const auto& caseOps = operationsOfCase(row.idIll);
    CaseKD = CountBedDays(row.tipStac, row.startd, row.finish, row.lpu);
    // A skipped stage does not take over CurCaseId; if it is the first of its case, the next stage
    // that can be priced opens the case.
    if (!column || row.isMek != 0)
        return;
    ctx.column = *column;

    ServiceCostSum = 0;
    if (row.idIll != CurCaseId) {
        // The list restarts with one filler entry, which the search by letter further down steps
        // over.
        LmkbList.assign(1, LmkbEntry{});
        CurCaseId = row.idIll;
        PendingCase = true;
    }

    // Services of the case and of the stage.
    int a07 = 0, a16 = 0, chemo = 0, b05 = 0, b06 = 0;
    if (from2018) {
        // These counts run over the operations of the whole case, unlike the next loop, which
        // takes those of this stage only.
        for (const auto& o : caseOps) {
            const QString u = o.uslug.trimmed();
            if (u.contains(QLatin1String("A07.")))
                ++a07;
            if (u.contains(QLatin1String("A16.")))
                ++a16;
            if (u.contains(QLatin1String("sh")) || u == QLatin1String("A25.30.033"))
                ++chemo;
        }
    }
    for (const auto& o : caseOps) {
        if (o.nomMtl != row.nomMtl)
            continue;
        const QString u = o.uslug.trimmed();
        if (u.contains(QLatin1String("sh")))
            ++ctx.shServices;
        if (u == QLatin1String("B05.069.005"))
            ++b05;
        if (u == QLatin1String("B05.069.006"))
            ++b06;
    }
    // Two different kinds among a07, a16 and chemo are needed, or two of a07 or of chemo; a16 = 2
    // with nothing else leaves the coefficient at 1.0.
    if (from2018 && (row.lpu == 25 || row.lpu == 26 || row.lpu == 76) && row.tipStac == 1
        && ((a07 >= 1 && a16 >= 1) || (a07 >= 1 && chemo >= 1) || (a16 >= 1 && chemo >= 1) || a07 >= 2 || chemo >= 2))
        ctx.oncology = 1.8;
    if (from2018) {
        for (const QString& c : row.criteries.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            ctx.criteria << c.trimmed();
        // The criterion is added only when both services occur in this stage; one of them is not
        // enough.
        if (b05 > 0 && b06 > 0)
            ctx.criteria << QStringLiteral("rbs");
        ctx.ecoStages = store_.ecoStages(row.idIll);
    } else {
        ctx.ecoStart = store_.ecoCycleStart(row);
    }

    if (row.vozrast >= 18) {
        ctx.vozr = 6;
    } else {
        // The tests go from the widest age class to the narrowest, so the last one that holds
        // wins. At age 0 and 40 days the value goes 5, 4, 3, 2 and stays at 2, because 40 is not
        // below 29.
        ctx.vozr = 5;
        const int days = DaysBetweenNoLeap(row.dr, row.startd);
        if (row.vozrast < 3)
            ctx.vozr = 4;
        if (row.vozrast == 0)
            ctx.vozr = 3;
        if (days < 91)
            ctx.vozr = 2;
        if (days < 29)
            ctx.vozr = 1;
    }
    ctx.los = CaseKD <= 3 ? 1 : 0;
    ctx.mkb = NormalizeDiagCode(row.stacDiag);

    const QString letter = row.stacDiag.left(1);
    ctx.entry = -1;
    // The first entry with the letter is taken, so stages with the same diagnosis letter compete
    // with each other when the case is written.
    for (int i = 0; i < static_cast<int>(LmkbList.size()); ++i)
        if (LmkbList[i].letter == letter && i > 0) {
            ctx.entry = i;
            break;
        }
    if (ctx.entry < 0) {
        LmkbList.push_back(LmkbEntry{letter, row.id, {}});
        ctx.entry = static_cast<int>(LmkbList.size()) - 1;
        ServiceCostSum = 0;
    }

    // The stage's service list.
    ctx.diags = store_.stageDiags(row.id);
    const QDate& mb = PriceMonthBeg;
    const QDate& me = PriceMonthEnd;
    for (const auto& cf : tables_.copKf) {
        if (!cf.valid.validFor(mb, me))
            continue;
        // Only diagnoses of status 22 and 23 count. The largest coefficient found is kept, not a
        // sum; a row with grp 1 matches on the first three characters, the others on the full
        // code.
        for (const auto& d : ctx.diags) {
            if (d.status != 22 && d.status != 23)
                continue;
            if (cf.mkb == d.diag || (cf.grp.value_or(0) == 1 && cf.mkb == d.diag.left(3)))
                ctx.copKf = std::max(ctx.copKf, cf.kf);
        }
    }
    ctx.mSrok = tables_.mesSrok.value(row.kodMes.trimmed(), 0);
    ctx.miSrok = tables_.mesItSrok.value(row.kodMes.trimmed(), 0);
    for (const auto& o : caseOps) {
        if (o.nomMtl != row.nomMtl || o.npl != 0)
            continue;
        ServiceRow s;
        s.operId = o.id;
        s.uslug = o.uslug;
        s.dateOper = o.dateOper;
        // The first tariff valid for the month is taken, which makes the order of the table
        // matter.
        for (const auto& uc : tables_.uslCost)
            if (uc.uslug == o.uslug && uc.ts == ctx.ts && uc.valid.validFor(mb, me)) {
                s.uslCost = uc.cost;
                s.typeUslug = uc.typeUslug;
                break;
            }
        if (const auto* rules = tables_.rulesFor(o.uslug, ctx.ts)) {
            for (int gi : *rules) {
                const auto& g = tables_.groups[gi];
                if (!g.valid.validFor(mb, me))
                    continue;
                ++s.gCnt;
                if (const auto* ksgRows = tables_.ksgRows(g.ksgId, g.ts))
                    for (int ki : *ksgRows) {
                        const auto& k = tables_.ksgs[ki];
                        // Texts are compared as strings, and the smallest one becomes the sort key
                        // of the service.
                        if (k.recKsg && (!s.recKsg || *k.recKsg < *s.recKsg))
                            s.recKsg = k.recKsg;
                    }
            }
        }
        // A service with neither a tariff nor a valid rule can change nothing in the price and is
        // left out.
        if (!s.uslCost && s.gCnt == 0)
            continue;
        const QString u = o.uslug.trimmed();
        // Before 2018 the bounds are compared as text, which works because the codes have parts of
        // fixed width: "A16.12.004" falls between "A16.01.001" and "A16.30.056".
        s.isOper = from2018 ? u.startsWith(QLatin1String("A16."))
                            : (u >= QLatin1String("A16.01.001") && u <= QLatin1String("A16.30.056"));
        // A service of several groups gives a row for each of them, so that it may pair in
        // every group; a service of none gives one row without a group.
        bool grouped = false;
        for (const auto& ug : tables_.uslGroup)
            if (ug.uslug == o.uslug && ug.ts == ctx.ts && ug.valid.validFor(mb, me)) {
                ServiceRow g = s;
                g.grp = ug.grp;
                g.sgr = ug.sgr;
                g.groupKf = groupKfOf(tables_, g.grp, mb, me);
                ctx.services.push_back(g);
                grouped = true;
            }
        if (!grouped)
            ctx.services.push_back(s);
    }
    // Copies of one service share recKsg and operId, so they end up side by side. The loop below
    // relies on this to charge a service once.
    std::stable_sort(ctx.services.begin(), ctx.services.end(), [](const ServiceRow& a, const ServiceRow& b) {
        if (int c = cmpNullsFirst(a.recKsg, b.recKsg))
            return c < 0;
        if (a.operId != b.operId)
            return a.operId < b.operId;
        if (int c = cmpNullsFirst(a.grp, b.grp))
            return c < 0;
        return cmpNullsFirst(a.sgr, b.sgr) < 0;
    });
    // An empty row with operId 0 lets a stage without services still be grouped by its diagnosis.
    if (ctx.services.empty())
        ctx.services.push_back(ServiceRow{});

    int prevId = -1;
    const int year = settings.year.toInt();
    const int month = settings.month;
    for (int si = static_cast<int>(ctx.services.size()) - 1; si >= 0; --si) {
        const ServiceRow& s = ctx.services[si];
        // True for the first row met of each service; its further group rows add no second cost
        // and no second date.
        if (s.operId != prevId) {
            if (s.typeUslug && ctx.ts == 5 && s.dateOper.isValid()) {
                // In 2017 services of type 1 count from April and those of type 2 from August.
                const bool type1 = *s.typeUslug == 1
                                   && (from2018 ? (year == 2017 && month >= 4) || year >= 2018 : year >= 2017 && month >= 4);
                const bool type2 = *s.typeUslug == 2
                                   && (from2018 ? (year == 2017 && month >= 8) || year >= 2018 : year >= 2017 && month >= 8);
                if ((type1 || type2) && !ctx.dates.contains(s.dateOper))
                    ctx.dates.push_back(s.dateOper);
            }
            if (s.operId != 0) {
                // A service that only groups has no tariff: its cost stays empty.
                const std::optional<Money> c =
                    s.uslCost ? std::optional<Money>(roundKopecks(*s.uslCost)) : std::nullopt;
                ServiceCostSum += c.value_or(0);
                store_.writeServiceCost(s.operId, c);
            }
        }
        prevId = s.operId;
        const bool haveCode = !s.uslug.trimmed().isEmpty() && s.dateOper.isValid();
        // A row that cannot group leaves the first-row mark to the next one.
        if ((haveCode && (s.gCnt > 0 || ctx.firstRow)) || (!haveCode && s.gCnt == 0)) {
            evaluateServiceRow(ctx, si);
            ctx.firstRow = false;
        }
    }

    // A best candidate of zero cost counts as no price, for example when the KSG has no tariff row
    // for the month.
    if (ctx.hasBest && ctx.best.cost > 0) {
        if (!ctx.dates.isEmpty())
            CaseKD = CountWorkingDays(ctx.dates, row.lpu);
        static const int shKsg[] = {54, 55, 58, 59, 63};
        // For these KSG numbers the day count becomes the number of "sh" services in the stage,
        // replacing even the working days just counted.
        if (from2018 && row.tipStac != 1 && std::find(std::begin(shKsg), std::end(shKsg), ctx.best.ksg) != std::end(shKsg))
            CaseKD = ctx.shServices;
        auto& entry = LmkbList[ctx.entry];
        if (ctx.bestIsGroup) {
            // Grouped candidates were stored with a service sum of 0. Putting the sum on the last
            // one is enough, because WriteCaseKsgCosts takes the largest sum found for the stage.
            if (ServiceCostSum > 0 && !entry.candidates.empty())
                entry.candidates.back().serviceSum = ServiceCostSum;
        } else {
            // Without a group only the best candidate of the stage is stored, once, with neutral
            // group values and the day count as corrected above.
            Candidate c = ctx.best;
            c.grp = c.sgr = 0;
            c.kd = CaseKD;
            c.prOms = row.prOms;
            c.level = CareLevel;
            c.serviceSum = ServiceCostSum;
            c.appliedKf = 1.0;
            c.comment = QStringLiteral("MKBG_") + QString::number(ctx.entry) + QStringLiteral("||") + ctx.best.comment;
            c.link = -1;
            entry.candidates.push_back(c);
        }
    } else {
        // Nothing could be priced by KSG, so the KSG fields are cleared to keep values of an
        // earlier stage out of the record, and the stage gets its service costs alone.
        KsgId = 0;
        CaseKDOms = CaseKDMes = CaseKDSvMes = CaseKDNot = 0;
        StayCost = ServiceCostSum;
        Cop1Cost = Cop2Cost = Cop3Cost = 0;
        CalcComment = QStringLiteral("NULL_COST");
        WriteStageCost(row.id, row.prOms, QString(), CareLevel);
        // The stage is written with its service tariffs, so they belong to the run's total.
        ReportCostSum += StayCost;
        // Candidates it left without a price (a group whose tariff is missing) are not the case
        // writer's to pay or to write again.
        for (auto& e : LmkbList)
            for (auto& c : e.candidates)
                if (c.stageId == row.id)
                    c.unpricedStage = true;
    }
}

// Collects the rules that fit the stage and this service, makes a candidate row for each tariff
// and applies the coefficients from the last row to the first. Grouped candidates go straight into
// the LmkbList entry, while an ungrouped one survives only as ctx.best.
void CaseCostCalculator::evaluateServiceRow(StageContext& ctx, int serviceIndex)
{
    const StageRow& row = *ctx.row;
    const ServiceRow& s = ctx.services[serviceIndex];
    const QDate& mb = PriceMonthBeg;
    const QDate& me = PriceMonthEnd;
    const int year = settings.year.toInt();
    const int month = settings.month;
    // Diagnosis ranges and criteria are read only when the year setting is exactly "2018";
    // otherwise rules match by equality or prefix.
    const bool rangeForm = settings.year == QLatin1String("2018") && ctx.from2018;
    const QString uslug = s.uslug.trimmed();
    const QString& mkb = ctx.mkb;

    // Politrauma heading of the main diagnosis.
    std::optional<int> kodObl;
    // The full code or its first five characters may be listed. A hit only marks the candidates;
    // whether polytrauma applies is decided later from all the diagnoses.
    for (const auto& kp : tables_.politrauma)
        if (listed(kp.mkb, mkb) || listed(kp.mkb, mkb.left(5))) {
            kodObl = kp.kodObl;
            break;
        }

    std::vector<CandRow> cands;
    // Filters one list of rules, which may be null. An empty field in a rule sets no condition,
    // and each KSG row that passes brings one candidate per valid tariff.
    auto collect = [&](const std::vector<int>* rules) {
        if (!rules)
            return;
        for (int gi : *rules) {
            const auto& g = tables_.groups[gi];
            if (!g.valid.validFor(mb, me))
                continue;
            if (g.los && *g.los != ctx.los)
                continue;
            if (g.pol && *g.pol != row.pol)
                continue;
            // A rule also covers the narrower age classes below it, except that class 6 stands
            // alone. A stage of class 2 fits rules with 2, 3, 4 or 5, but not 1 or 6.
            if (g.vozr && !((*g.vozr > ctx.vozr && *g.vozr != 6) || *g.vozr == ctx.vozr))
                continue;
            const QString gm = g.mkb.value_or(QString());
            if (rangeForm) {
                // Accepts an empty rule, the same code, a heading range, or a two-character rule,
                // of which only the letter is compared.
                const bool ok = gm.isEmpty() || gm == mkb || inLetterRange(gm, mkb)
                                || (gm.size() == 2 && !mkb.isEmpty() && gm.at(0) == mkb.at(0));
                if (!ok)
                    continue;
                if (g.criteriaCode && !ctx.criteria.contains(*g.criteriaCode))
                    continue;
                if (g.dopMkb && !g.dopMkb->isEmpty()) {
                    bool found = false;
                    for (const auto& d : ctx.diags)
                        if (d.status == 23 && (d.diag == *g.dopMkb || inLetterRange(*g.dopMkb, d.diag)))
                            found = true;
                    if (!found)
                        continue;
                }
            } else {
                // A rule acts as a prefix unless it has three characters: "C34.1" fits "C34.12",
                // while "C34" fits only "C34" itself.
                const bool ok = !g.mkb || gm == mkb || (mkb.startsWith(gm) && gm.size() != 3);
                if (!ok)
                    continue;
                if (g.dopMkb) {
                    bool found = false;
                    for (const auto& d : ctx.diags)
                        if (d.status == 23 && d.diag == *g.dopMkb)
                            found = true;
                    if (!found)
                        continue;
                }
            }
            const auto* ksgRows = tables_.ksgRows(g.ksgId, g.ts);
            if (!ksgRows)
                continue;
            for (int ki : *ksgRows) {
                const auto& k = tables_.ksgs[ki];
                if (k.oplat != CurOplat || !k.valid.validFor(mb, me))
                    continue;
                CandRow c;
                c.ruleId = g.id;
                c.los = g.los;
                c.ksgId = g.ksgId;
                c.uslug = g.uslug;
                c.kodObl = kodObl;
                if (g.uslug) {
                    // The first row valid for the month that has the rule's KSG and service
                    // supplies the stage number, its price and its coefficient.
                    for (const auto& st : tables_.stageKsg)
                        if (st.ksg == g.ksgId && st.uslug == g.uslug && st.valid.validFor(mb, me)) {
                            c.stage = st.stage;
                            c.stageCost = st.cost;
                            c.kv = st.kv;
                            break;
                        }
                }
                c.gr = k.gr;
                c.sgr = k.sgr;
                c.gfKf = groupKfOf(tables_, k.gr, mb, me);
                c.ovShort = k.ovShort;
                c.ovLong = k.ovLong;
                c.recKsg = k.recKsg;
                // Every tariff row valid for the month is a candidate row of its own: a row
                // left open beside a newer one does not decide the price by its place.
                bool priced = false;
                if (const auto* costRows = tables_.costRows(g.ksgId, g.ts))
                    for (int kci : *costRows) {
                        const auto& kc = tables_.costs[kci];
                        if (kc.valid.validFor(mb, me)) {
                            CandRow t = c;
                            t.cost = kc.cost[static_cast<int>(ctx.column)];
                            cands.push_back(t);
                            priced = true;
                        }
                    }
                // Without a valid tariff the rule still gives one row, whose empty cost later
                // counts as 0.
                if (!priced)
                    cands.push_back(c);
            }
        }
    };
    // Rules that need no service are gathered for every evaluated row, first the general ones and
    // then those of the diagnosis letter, so they compete with the rules of the service itself.
    collect(tables_.rulesFor(QString(), ctx.ts));
    if (!mkb.isEmpty())
        collect(tables_.rulesFor(QString(), ctx.ts, mkb.left(1)));
    if (!uslug.isEmpty())
        collect(tables_.rulesFor(uslug, ctx.ts));
    // The loop below runs from the end, so rows with los 1 come first, then the larger recKsg,
    // group and cost. The rule id settles the order of rows equal in all of these.
    std::sort(cands.begin(), cands.end(), [](const CandRow& a, const CandRow& b) {
        if (int c = cmpNullsFirst(a.los, b.los))
            return c < 0;
        if (int c = cmpNullsFirst(a.recKsg, b.recKsg))
            return c < 0;
        if (int c = cmpNullsFirst(a.gr, b.gr))
            return c < 0;
        if (int c = cmpNullsFirst(a.cost, b.cost))
            return c < 0;
        return a.ruleId < b.ruleId;
    });

    // The stage's services, each once: a service of several groups stands on a row per group.
    int serviceCount = 0;
    {
        std::vector<int> ids;
        for (const ServiceRow& r : ctx.services)
            if (r.operId != 0 && std::find(ids.begin(), ids.end(), r.operId) == ids.end())
                ids.push_back(r.operId);
        serviceCount = static_cast<int>(ids.size());
    }
    for (int ci = static_cast<int>(cands.size()) - 1; ci >= 0; --ci) {
        const CandRow& cr = cands[ci];
        // Needs both a rule that names a service and a service row that is an operation; a rule by
        // diagnosis alone does not set it.
        const bool operMark = cr.uslug && !cr.uslug->trimmed().isEmpty() && s.isOper;
        // time and the bonus factors are added together, while prv multiplies the result. eco
        // starts at 0 because it is worked into the cost directly.
        double cop = 1.0, app = 1.0, time = 1.0, prv = 1.0, eco = 0, bartel = 1.0, kv = 1.0;
        Money cost = roundKopecks(cr.cost.value_or(0));
        // Keeps the table price for the comparisons below, since cost may be replaced by a fixed
        // amount before they run.
        const Money tariff = cost;
        int ksg = cr.ksgId;
        QString comment, codes, ecoCode;

        if (ctx.from2018) {
            if (row.tipStac == 1 && ksg == 339 && row.vozrast > 60 && ctx.criteria.contains(QStringLiteral("bartel")))
                bartel = 1.1;
            if (!ctx.ecoStages.isEmpty()) {
                // The KSG and the price of the candidate are both replaced. A set of stages that
                // matches no branch leaves eco at 0, and the cost becomes 0 with it.
                ksg = 5;
                comment = QStringLiteral("ECO; ");
                prv = 1.0;
                const QString st = ctx.ecoStages;
                if (st == QLatin1String("1") || st == QLatin1String("12") || st == QLatin1String("123")) {
                    eco = 0.6;
                    ecoCode = QStringLiteral("t=314,");
                } else if (st == QLatin1String("6")) {
                    eco = 0.19;
                    ecoCode = QStringLiteral("t=313,");
                } else if (st == QLatin1String("1234") || st == QLatin1String("1235")) {
                    eco = 1.0;
                } else if (st == QLatin1String("12345")) {
                    eco = 1.1;
                    ecoCode = QStringLiteral("t=312,");
                }
                const Money base = ctx.column == TariffColumn::R_UR ? moneyFromRoubles(104858, 19)
                                                                    : moneyFromRoubles(121414, 74);
                // For the R_UR column and stages "12" this is 104858.19 * 0.6, about 62914.91.
                cost = mulMoney(base, eco);
            }
        } else {
            // Only the price and the comment change here; the candidate keeps KSG 307, and the
            // sub-number appears in the text alone.
            if (((year == 2017 && month >= 7) || year > 2017) && ksg == 307 && (row.lpu == 8 || row.lpu == 77)
                && row.rankin && *row.rankin >= 0 && *row.rankin <= 5) {
                const int rk = *row.rankin;
                QString sub;
                if (rk <= 3) {
                    cost = moneyFromRoubles(23562, 13);
                    sub = QStringLiteral("307.1");
                } else if (rk == 4) {
                    cost = moneyFromRoubles(47107, 25);
                    sub = QStringLiteral("307.2");
                } else {
                    cost = moneyFromRoubles(55698, 50);
                    sub = QStringLiteral("307.3");
                }
                comment += QStringLiteral("Rankin=") + QString::number(rk) + QStringLiteral(" -> KSG=") + sub
                           + QStringLiteral("; ");
            }
            if (ctx.ecoStart && *ctx.ecoStart <= QDate(2017, 2, 28) && ksg == 5 && ctx.ts == 5
                && !ctx.ecoEntryOpened) {
                // A cycle begun under the old rules is paid on its own.
                LmkbList.push_back(LmkbEntry{row.stacDiag.left(1), row.id, {}});
                ctx.entry = static_cast<int>(LmkbList.size()) - 1;
                // The mark limits this to one new entry per stage, although several candidates may
                // meet the condition.
                ctx.ecoEntryOpened = true;
                ServiceCostSum = 0;
            }
        }

        // Politrauma.
        bool politrauma = false;
        if (cr.kodObl) {
            const QString m = row.stacDiag.trimmed();
            const QString reanim = row.dreanim.trimmed();
            QList<int> regions;
            for (const auto& kp : tables_.politrauma) {
                if (!kp.kodObl)
                    continue;
                // The code of dreanim is looked up only for heading 8; status 22 likewise counts
                // only there, status 23 in any heading.
                bool hit = listed(kp.mkb, m) || listed(kp.mkb, m.left(5))
                           || (*kp.kodObl == 8 && (listed(kp.mkb, reanim) || listed(kp.mkb, reanim.left(5))));
                for (const auto& d : ctx.diags) {
                    if (d.status == 23 || (d.status == 22 && *kp.kodObl == 8))
                        hit = hit || listed(kp.mkb, d.diag) || listed(kp.mkb, d.diag.left(5));
                }
                if (hit && !regions.contains(*kp.kodObl))
                    regions << *kp.kodObl;
            }
            std::sort(regions.begin(), regions.end());
            int count = 0;
            // After sorting, 8 can only stand last. It must be present but is not counted, and 7
            // counts twice: {7, 8} gives 2 and qualifies, {3, 8} gives 1 and does not.
            if (!regions.isEmpty() && regions.last() == 8)
                for (int i = 0; i + 1 < regions.size(); ++i)
                    count += regions[i] == 7 ? 2 : 1;
            if (count >= 2) {
                politrauma = true;
                ksg = ctx.from2018 ? 233 : 220;
                // The cost is cleared first, so that a missing tariff gives 0 and not the price of
                // the KSG being replaced.
                cost = 0;
                for (const auto& kc : tables_.costs)
                    if (kc.ksg == ksg && kc.ts == ctx.ts && kc.valid.validFor(mb, me)) {
                        cost = roundKopecks(kc.cost[static_cast<int>(ctx.column)].value_or(0));
                        break;
                    }
            }
        }
        // Polytrauma gets no coefficient for accompanying diagnoses; elsewhere it is rounded to
        // one decimal.
        if (!politrauma && ctx.copKf > 0)
            cop = roundTo(ctx.copKf, 1);

        if (ctx.from2018) {
            // KSG rows with ovShort 1 skip the short-stay reduction and are judged by the outcome
            // code, as stays of more than 3 days are.
            if (cr.ovShort == 1 || CaseKD > 3) {
                const int r = row.rsltMtl;
                const QString head = QStringLiteral("interrupted; rslt=") + QString::number(r);
                if (r == 102 || r == 107 || r == 108 || r == 110 || r == 202 || r == 207 || r == 208) {
                    if (s.isOper || operMark) {
                        time = 1.0;
                        comment += head + QStringLiteral("; operational(1.0); ");
                    } else if (row.tipStac == 1 && row.outStac >= QDate(2018, 3, 1)) {
                        time = 0.9;
                        comment += head + QStringLiteral("; no_operation(0.9); ");
                    } else {
                        time = 0.5;
                        comment += head + QStringLiteral("; no_operation(0.5); ");
                    }
                    // With two or more services the reduction is lifted if it falls below the
                    // table price: 1000 at 0.9 gives 900, so time returns to 1.0. It can stay only
                    // where cost was replaced by a higher amount.
                    if (time < 1 && serviceCount >= 2 && roundKopecks(mulMoney(cost, time)) < tariff) {
                        time = 1.0;
                        comment += head + QStringLiteral("; operational(1.0); ");
                    }
                } else if (r == 105 || r == 106 || r == 205 || r == 206) {
                    time = 1.0;
                    comment += QStringLiteral("interrupted; KD > 3; Death (1.0); ");
                }
            } else {
                if (s.isOper || operMark) {
                    time = 0.8;
                    comment += QStringLiteral("interrupted; KD <= 3; operational(0.8); ");
                } else {
                    time = 0.5;
                    comment += QStringLiteral("interrupted; KD <= 3; no_operation(0.5); ");
                    // The floor is 0.8 of the table price: at a tariff of 1000 the half gives 500,
                    // below 800, so several services raise time to 0.8.
                    if (serviceCount > 1 && roundKopecks(mulMoney(cost, 0.5)) < mulMoney(tariff, 0.8)) {
                        time = 0.8;
                        comment += QStringLiteral("interrupted; KD <= 3; operational(0.8); ");
                    }
                }
            }
        }

        // Extra pay for long stays, for tipStac 1 only. When the threshold is passed it overwrites
        // any time value set before, including a reduction.
        auto overLong = [&]() {
            if (row.tipStac != 1)
                return;
            const int threshold = cr.ovLong * 15 + 30;
            if (CaseKD > threshold) {
                // With ovLong 0 the threshold is 30 days, with 1 it is 45. A stay of 45 days
                // against 30, with intensiv below 1, gives 1 + 15/30 * 0.25 = 1.125.
                time = roundTo(1.0 + double(CaseKD - threshold) / threshold * (row.intensiv < 1 ? 0.25 : 0.4), 7);
                if (time > 1)
                    comment += QStringLiteral("overlong; ");
            }
        };
        if (ctx.from2018) {
            overLong();
        } else {
            const bool obsl = row.stanObsl == 1 || row.stanObsl == 4;
            const bool lecen = row.stanLecen == 1 || row.stanLecen == 4;
            // Both fields must be 1 or 4 for the stage to count as complete; only then can the
            // long-stay increase apply.
            if (!obsl || !lecen) {
                if (PriceMonthBeg < QDate(2017, 3, 1)) {
                    const int term = ctx.mSrok >= 1 ? ctx.mSrok : ctx.miSrok;
                    // Half of the standard term is the border: with a term of 10, 6 days give 0.75
                    // and 5 days give 0.5. miSrok stands in when mSrok is not set.
                    prv = CaseKD > term / 2.0 ? 0.75 : 0.5;
                    comment += QStringLiteral("not_full; ");
                } else if (!(row.tipStac == 1 && CaseKD <= 3)) {
                    time = operMark ? 0.8 : 0.5;
                    comment += QStringLiteral("not_full; ");
                }
            } else {
                overLong();
            }
            const bool shortStay = (PriceMonthBeg < QDate(2017, 3, 1) && CaseKD <= 2)
                                   || (PriceMonthBeg >= QDate(2017, 3, 1) && CaseKD <= 3);
            if (row.tipStac == 1 && shortStay && cr.ovShort != 1) {
                // This overwrites the time chosen above. operMark gives 0.8 in any month, a plain
                // operation only up to the date shown.
                if ((s.isOper && PriceMonthEnd <= QDate(2016, 5, 1)) || operMark)
                    time = 0.8;
                else
                    time = (month < 8 || year < 2017) ? 0.2 : 0.5;
                // Comparing doubles for equality works here because time was just set from the
                // same literals.
                if ((time == 0.2 || time == 0.5) && serviceCount > 1
                    && roundKopecks(mulMoney(cost, time)) < mulMoney(tariff, 0.8))
                    time = 0.8;
            }
            if (row.tipStac == 1 && cr.ovLong == 1 && time > 1)
                comment += QStringLiteral("overl(45); ");
        }

        if (time >= 1 && CaseKD < 3)
            comment += QStringLiteral("ex_oversh; ");
        // A reduction moves from time into prv, so that it multiplies the whole price. Left in
        // time it would be added to the bonus factors.
        if (time < 1) {
            if (!ctx.from2018) {
                if (time < 0.8) {
                    if (ksg == 69 && row.tipStac == 1) {
                        time = 0.8;
                        comment += QStringLiteral("oversh+KSG69; ");
                    } else {
                        comment += QStringLiteral("oversh; ");
                    }
                } else if (time == 0.8) {
                    comment += QStringLiteral("oversh+oper; ");
                }
            }
            // The stronger of the two reductions applies; they are not multiplied together.
            if (time < prv)
                prv = time;
            time = 1.0;
        }

        if (!ctx.from2018 && cr.stage && *cr.stage > 0) {
            // A priced stage drops any reduction found so far, so this has to come after the block
            // that fills prv.
            prv = 1.0;
            comment += QStringLiteral("stage_") + QString::number(*cr.stage) + QStringLiteral("; ");
            // With no cycle start the early default date leads to the first branch, which keeps
            // the tariff and applies kv.
            const QDate fd = ctx.ecoStart.value_or(QDate(1899, 12, 30));
            if (fd <= QDate(2017, 2, 28))
                kv = cr.kv.value_or(1.0);
            else
                cost = roundKopecks(cr.stageCost.value_or(0));
        }

        if (row.appKd > 0)
            app = 1.05;

        comment += moneyText(cost) + QStringLiteral("*(1");
        const int openLen = comment.size();
        const double oncology = ctx.from2018 ? ctx.oncology : 1.0;
        // The factors add up by their excess over 1: cop 1.2, app 1.05 and bartel 1.1 give 1.35,
        // not their product.
        double kslp = ctx.from2018 ? cop + (app - 1) + (bartel - 1) + (oncology - 1) : cop + (app - 1) + (kv - 1);
        // Takes off the binary residue of the sums before the comparison with the 1.8 limit and
        // the later one with 1.
        kslp = roundTo(kslp, 10);
        if (kslp <= 1.8) {
            if (time > 1)
                comment += QLatin1Char('+') + numberText(roundTo(time - 1, 7)) + QStringLiteral("(time)");
            if (cop != 1)
                comment += QLatin1Char('+') + numberText(roundTo(cop - 1, 10)) + QStringLiteral("(cop)");
            if (app != 1)
                comment += QLatin1Char('+') + numberText(roundTo(app - 1, 10)) + QStringLiteral("(app)");
            if (!ctx.from2018 && kv < 1)
                comment += QLatin1Char('-') + numberText(roundTo(kv - 1, 10));
            if (eco != 0)
                comment += numberText(eco) + QStringLiteral("(ЭКО)");
            if (oncology > 1)
                comment += QLatin1Char('+') + numberText(roundTo(oncology - 1, 10)) + QStringLiteral(" (onko)");
            if (bartel > 1)
                comment += QLatin1Char('+') + numberText(roundTo(bartel - 1, 10)) + QStringLiteral(" (bartel)");
        } else {
            // An oncology factor of 1.8 with app 1.05 gives 1.85 and is cut to 1.8. The time
            // excess is added separately and is not cut.
            kslp = 1.8;
            // Removes the "1" after the open bracket, since the text of the limit takes its place.
            comment.chop(1);
            if (time > 1)
                comment += QStringLiteral("MAX_KF_1.8+") + numberText(roundTo(time - 1, 7)) + QStringLiteral("(time))");
            else
                comment += QStringLiteral("MAX_KF_1.8");
        }
        // An empty bracket is dropped; anything written after it is closed.
        if (kslp == 1 && comment.size() == openLen)
            comment.chop(3);
        else
            comment += QLatin1Char(')');

        // Kept without coefficients, because WriteCaseKsgCosts computes the price again once the
        // group coefficient is known.
        const Money baseCost = cost;
        // With a cost of 1000, kslp 1.35 and time 1.125 this gives 1000 * 1.475 = 1475.
        cost = mulRound2(cost, static_cast<long double>(time) - 1 + kslp);
        if (prv < 1) {
            cost = mulMoney(cost, prv);
            comment += QLatin1Char('*') + numberText(prv) + QStringLiteral("(prv)");
        }

        if (time > 1)
            codes += (row.intensiv < 1 ? QStringLiteral("t=6,") : QStringLiteral("t=7,")) + QStringLiteral("k=")
                     + numberText(time) + QLatin1Char(';');
        if (prv != 1) {
            QString t = QStringLiteral("t=17,");
            // The code is chosen by nearness to 0.5, 0.75 or 0.8; a value of 0.9 is close to none
            // of them and keeps t=17.
            if (std::fabs(prv - 0.5) < 0.05)
                t = QStringLiteral("t=2,");
            else if (std::fabs(prv - 0.75) < 0.05)
                t = QStringLiteral("t=3,");
            else if (std::fabs(prv - 0.8) < 0.05)
                t = QStringLiteral("t=5,");
            codes += t + QStringLiteral("k=") + numberText(prv) + QLatin1Char(';');
        }
        if (cop != 1)
            codes += (month >= 3 ? QStringLiteral("t=14,") : QStringLiteral("t=13,")) + QStringLiteral("k=")
                     + numberText(cop) + QLatin1Char(';');
        if (app != 1)
            codes += QStringLiteral("t=1,k=") + numberText(app) + QLatin1Char(';');
        if (ctx.from2018) {
            if (oncology > 1)
                codes += QStringLiteral("t=12,k=") + numberText(oncology) + QLatin1Char(';');
            if (eco != 0 && !ecoCode.isEmpty())
                codes += ecoCode + QStringLiteral("k=") + numberText(eco) + QLatin1Char(';');
        } else if (kv != 1 && cr.stage) {
            codes += QStringLiteral("t=") + QString::number(*cr.stage + 7) + QStringLiteral(",k=") + numberText(kv)
                     + QLatin1Char(';');
        }
        const Money invoiced = roundKopecks(moneyFromDouble(row.costSf.value_or(0)));

        // Keeping or dropping.
        const QString recKsg = cr.recKsg.value_or(QString()).trimmed();
        const bool endsVisit = cr.los && *cr.los == 1;
        // The test uses the final KSG number, after any replacement above, and sees only lists
        // added by candidates evaluated earlier in this stage.
        if (recKsg == QLatin1String("R")
            && ctx.exclusions.contains(QLatin1Char(',') + QString::number(ksg) + QLatin1Char(','))) {
            // Even a dropped candidate with los 1 ends the walk, so the rows that follow it in the
            // order are not tried.
            if (endsVisit)
                break;
            continue;
        }
        if (!recKsg.isEmpty() && recKsg != QLatin1String("R"))
            ctx.exclusions += recKsg;

        const QString diag = row.stacDiag.trimmed();
        // A KSG group counts from 6 days on, or at any length for subgroup 2; from 2 to 5 days
        // only the listed diagnoses qualify.
        const bool ksgGroup = cr.gr.value_or(0) >= 1
                              && (CaseKD >= 6 || cr.sgr.value_or(0) == 2
                                  || (CaseKD >= 2 && CaseKD <= 5
                                      && (diag == QLatin1String("O14.1") || diag == QLatin1String("O34.2")
                                          || diag == QLatin1String("O36.3") || diag == QLatin1String("O36.4")
                                          || diag == QLatin1String("O42.2"))));
        const bool serviceGroup = s.grp.value_or(0) >= 1;
        const bool isGroup = serviceGroup || ksgGroup;

        Candidate c;
        c.operId = s.operId;
        c.stageId = row.id;
        c.ksg = ksg;
        c.cost = cost;
        c.baseCost = baseCost;
        c.invoiced = invoiced;
        c.kslp = kslp;
        c.time = time;
        c.prv = prv;
        c.kd = CaseKD;
        c.prOms = row.prOms;
        c.level = CareLevel;
        c.comment = comment;
        c.kfText = codes;

        if (isGroup) {
            auto& cl = LmkbList[ctx.entry].candidates;
            Candidate g = c;
            g.comment = QStringLiteral("MKBG_") + QString::number(ctx.entry) + QStringLiteral("||") + comment;
            g.serviceSum = 0;
            g.link = -1;
            g.appliedKf = 1.0;
            // Counts the rows added for this candidate, so that only these look for partners
            // below.
            int appended = 0;
            if (serviceGroup) {
                g.grp = *s.grp;
                g.sgr = s.sgr.value_or(0);
                g.groupKf = s.groupKf.value_or(1.0);
                g.kfCode = g.grp < 3 ? 12 : (g.grp < 22 ? 15 : 16);
                cl.push_back(g);
                ++appended;
                if (ksgGroup) {
                    Candidate copy = g;
                    // A link of -2 marks a row that may still take a partner from another stage;
                    // -1 means none, and 0 or more is the partner's index.
                    copy.link = -2;
                    cl.push_back(copy);
                    ++appended;
                }
            }
            if (ksgGroup) {
                if (!serviceGroup) {
                    cl.push_back(g);
                    ++appended;
                }
                // When both kinds of group apply this rewrites the copy, leaving the row before it
                // with the service group. The candidate then stands twice, once per group.
                auto& last = cl.back();
                last.grp = *cr.gr;
                last.sgr = cr.sgr.value_or(0);
                last.groupKf = cr.gfKf.value_or(1.0);
                last.kfCode = 11;
                last.link = -2;
            }
            const int n = static_cast<int>(cl.size());
            for (int k = n - appended; k < n; ++k) {
                Candidate& a = cl[k];
                // Subgroup -1 needs no partner: the coefficient applies at once and the search is
                // skipped.
                if (a.sgr == -1) {
                    a.appliedKf = a.groupKf;
                    a.kfText += QStringLiteral("t=") + QString::number(a.kfCode) + QStringLiteral(",k=")
                                + numberText(a.groupKf) + QLatin1Char(';');
                    continue;
                }
                for (int j = 0; j < k; ++j) {
                    Candidate& b = cl[j];
                    if (b.grp != a.grp)
                        continue;
                    // Partners in a group must come from different subgroups, except that subgroup
                    // 0 pairs with any.
                    if (!(a.sgr != b.sgr || a.sgr == 0 || b.sgr == 0))
                        continue;
                    // A pair is passed over when both rows already have their coefficient or when
                    // they come from the same service.
                    if (!(a.appliedKf == 1.0 || b.appliedKf == 1.0) || a.operId == b.operId)
                        continue;
                    auto apply = [&](Candidate& x, int otherIndex, Candidate& other) {
                        // Keeps a coefficient other than 1.0 from being applied or noted a second
                        // time.
                        if (x.appliedKf != 1.0)
                            return;
                        x.appliedKf = roundTo(x.groupKf, 2);
                        x.comment += QLatin1Char('*') + numberText(x.appliedKf) + QStringLiteral("(G")
                                     + QString::number(x.grp) + QLatin1Char('.') + QString::number(x.sgr)
                                     + QLatin1Char(')');
                        x.kfText += QStringLiteral("t=") + QString::number(x.kfCode) + QStringLiteral(",k=")
                                    + numberText(x.groupKf) + QLatin1Char(';');
                        if (x.link == -2 && other.stageId != x.stageId) {
                            // Indexes work as links because candidates are only appended to the
                            // list. The pair is priced as a sum, which lets two linked stages
                            // compete as one against the rest.
                            x.link = otherIndex;
                            x.pairCost = x.cost + other.cost;
                        }
                    };
                    apply(a, j, b);
                    apply(b, k, a);
                }
            }
        }

        // The strict comparison keeps the first of equal candidates; the very first one is taken
        // even at cost 0, and GroupStageKsg tests for that.
        if (!ctx.hasBest || cost > ctx.best.cost) {
            ctx.hasBest = true;
            ctx.best = c;
            ctx.bestIsGroup = isGroup;
        }
        if (endsVisit)
            break;
    }
}

// Settles the open case from LmkbList, entry by entry, then writes the case totals. The list
// itself is left as it is and is reset when the next case opens.
void CaseCostCalculator::WriteCaseKsgCosts()
{
    CaseKDSum = 0;
    CaseStayCostSum = CaseAllCost = CaseTotalSum = 0;

    auto effective = [](const Candidate& c) {
        // A linked candidate is ranked by the cost of the pair. Otherwise the excesses are added:
        // appliedKf 1.2, kslp 1.1 and time 1 give 1.3 of the base.
        if (c.pairCost != 0)
            return roundKopecks(c.pairCost);
        return mulRound2(c.baseCost, (static_cast<long double>(c.appliedKf) + c.kslp - 1 + c.time - 1) * c.prv);
    };
    auto cut = [](const QString& s) { return s.left(150); };
    // A difference below 150 Money units from the invoiced amount is settled in favour of the
    // invoice.
    auto nearInvoiced = [](Money cost, const Candidate& c) { return std::llabs(cost - c.invoiced) < 150 ? c.invoiced : cost; };
    // Expects StayCost and CaseKD to be set already, because the sums are taken from those fields
    // right after the write.
    auto write = [&](const Candidate& c, const QString& comment) {
        KsgId = c.ksg;
        CalcComment = cut(comment);
        WriteStageCost(c.stageId, c.prOms, c.kfText, c.level);
        addWrittenToSums();
    };

    // Within one diagnosis letter the dearest candidate is paid its group (with its linked
    // pair); every other stage of the letter is paid its own services only and notes its own
    // cost beside the dearest. Each stage is paid its own services, whatever the order of the
    // stages and however many there are.
    for (const auto& entry : LmkbList) {
        const auto& cl = entry.candidates;
        struct EntryStage {
            int id = 0;
            Money services = 0;   // the stage's separately paid services
            int best = 0;         // its dearest candidate (the first of equal ones)
            Money bestCost = 0;
            bool superseded = false; // it held the letter's dearest candidate for a while
        };
        std::vector<EntryStage> stages;
        int q = -1;
        Money B = 0;
        for (int i = 0; i < static_cast<int>(cl.size()); ++i) {
            const Candidate& c = cl[i];
            if (c.unpricedStage)
                continue;
            const Money b = effective(c);
            auto st = std::find_if(stages.begin(), stages.end(), [&](const EntryStage& s) { return s.id == c.stageId; });
            if (st == stages.end()) {
                stages.push_back({c.stageId, c.serviceSum, i, b, false});
                st = stages.end() - 1;
            } else {
                // Only one of a stage's grouped candidates may carry the service sum while the
                // others hold 0, so the largest is taken and not a total.
                st->services = std::max(st->services, c.serviceSum);
                if (b > st->bestCost) {
                    st->best = i;
                    st->bestCost = b;
                }
            }
            // Strictly greater again, so the earliest of equally dear candidates wins the letter.
            if (q < 0 || b > B) {
                q = i;
                B = b;
                st->superseded = true;
            }
        }
        if (q < 0)
            continue;
        const Candidate& w = cl[q];
        int d = w.link;
        // A partner from the same stage or from one already written without a price is ignored;
        // following it would write that stage twice.
        if (d < 0 || cl[d].stageId == w.stageId || cl[d].unpricedStage)
            d = -1;
        for (const EntryStage& st : stages) {
            if (st.id == w.stageId) {
                CaseKD = CaseKDOms = w.kd;
                Money cost;
                // The group and bonus factors share the 1.8 limit, and the time excess stays
                // outside it. kslp 1.5 with appliedKf 1.4 gives 1.9 and is cut; the small
                // tolerance absorbs rounding.
                if (w.appliedKf + w.kslp - 1 <= 1.8 + 1e-9)
                    cost = mulRound2(w.baseCost, static_cast<long double>(w.prv) * (w.time - 1 + w.kslp + w.appliedKf - 1));
                else if (w.time > 1)
                    cost = mulRound2(w.baseCost, static_cast<long double>(w.prv) * (w.time - 1 + 1.8));
                else
                    cost = mulRound2(w.baseCost, 1.8L * w.prv);
                StayCost = nearInvoiced(cost + st.services, w);
                write(w, w.comment);
            } else if (d >= 0 && st.id == cl[d].stageId) {
                const Candidate& dc = cl[d];
                CaseKD = CaseKDOms = dc.kd;
                // The linked stage is paid its group as well, from its own base, coefficients and
                // day count.
                const Money cost =
                    mulRound2(dc.baseCost, (static_cast<long double>(dc.appliedKf) + dc.kslp - 1 + dc.time - 1) * dc.prv);
                StayCost = nearInvoiced(cost + st.services, dc);
                write(dc, dc.comment);
            } else {
                const Candidate& x = cl[st.best];
                const QString text = x.comment + QStringLiteral("; ZERO(") + moneyText(st.bestCost) + QLatin1Char('<')
                                     + moneyText(B) + QLatin1Char(')');
                if (st.superseded && text.size() > 150)
                    NullList.push_back({x.stageId, QStringLiteral("Слишком длинный комментарий:\n") + cut(text)});
                CaseKD = CaseKDOms = x.kd;
                // Only the services are paid, but the record still names the KSG and coefficients
                // of the stage's own best candidate.
                StayCost = st.services;
                write(x, text);
            }
        }
    }
    store_.writeCase(CurCaseId, CaseKDSum, CaseAllCost, CurOplat);
    // Keeps the case from being written again if the following stages are skipped or the null row
    // comes next.
    PendingCase = false;
}

} // namespace zared::pricing
