/*
 * Prices a stage paid by a high-tech method and works out the care level of a stage. The method
 * row is found by code, method and month, then checked against the diagnosis, the last service and
 * either anaesthesia or the number of stents. A failed check lists the stage in NullList and
 * leaves it without a price. Results stay in the calculator's fields, such as CaseKD, CareLevel,
 * KsgId and StayCost, instead of being returned. StageCareLevel also serves the KSG grouping,
 * where its result picks the tariff column.
 */
#include "CaseCost.h"

#include "DiagCode.h"

namespace zared::pricing {

int CaseCostCalculator::StageCareLevel(const StageRow& row)
{
    if (row.tipStac != 1 || CurOplat == 6) {
        const int month = row.outStac.month();
        // The first matching plan row decides, and its fields are tested in the order ry, gy, ky;
        // a matching row with none of them above zero gives 5.
        for (const auto& p : tables_.plans) {
            if (p.lpu == row.lpu && p.oplat == CurOplat && p.ts == row.tipStac && p.profile == row.prOms
                && p.month == month) {
                if (p.ry > 0)
                    return 1;
                if (p.gy > 0)
                    return 3;
                if (p.ky > 0)
                    return 4;
                return 5;
            }
        }
        NullList.push_back({row.id, QStringLiteral("Не найдена лицензия")});
        return 0;
    }
    const QString code = row.kodMes.trimmed();
    const int pos = code.size() < 12 ? 0 : 11;
    // An empty code gives a null QChar, which compares below '0' and so takes the same error path
    // as a letter.
    const QChar c = pos < code.size() ? code.at(pos) : QChar();
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
        // Collected with the stages left without cost instead of one message box per stage.
        NullList.push_back({row.id, QStringLiteral("Не указан код МЭС ") + row.family + QLatin1Char(' ') + row.name
                                        + QLatin1Char(' ') + row.father + QLatin1Char('\n') + row.kodMes});
        return 0;
    }
    const int digit = c.digitValue();
    // In a long code the digit 1 gives 2 and then 1, and 3 gives 4, or 5 for a federal hospital.
    // In a short code 4 gives 3.
    int level = code.size() < 12 ? digit - 1 : digit + 1;
    if (level == 2)
        level = 1;
    if (level == 4 && tables_.federalHospitals.contains(row.lpu))
        level = 5;
    return level;
}

void CaseCostCalculator::PriceHighTechStage(const StageRow& row)
{
    CaseKD = CountBedDays(row.tipStac, row.startd, row.finish, row.lpu);
    CareLevel = StageCareLevel(row);

    int stents = 0;
    int withAnaesthesia = 0;
    QString lastService;
    for (const auto& o : operationsOfCase(row.idIll)) {
        if (o.nomMtl != row.nomMtl)
            continue;
        const QString usl = o.uslug.trimmed();
        if (usl == QLatin1String("A16.12.004.009"))
            stents += settings.xmlRepKind == 2 ? o.multi.value_or(0) : 1;
        if (o.anaesthes.value_or(0) != 0)
            ++withAnaesthesia;
        lastService = usl;
    }
    const int anaesthesiaFlag = withAnaesthesia > 0 ? 1 : 0;

    const VmpMethod* method = nullptr;
    for (const auto& v : tables_.vmp) {
        // A row without a start date is not used, while one without an end date is still open.
        if (v.vmpMes == row.kodMes && v.metKod == row.vmpMet && v.valid.beg.isValid() && v.valid.beg <= PriceMonthEnd
            && (!v.valid.end.isValid() || PriceMonthEnd <= v.valid.end)) {
            method = &v;
            break;
        }
    }

    const QString d = NormalizeDiagCode(row.stacDiag);
    const QString d3 = d.left(3);
    const QString d5 = d.size() < 5 ? d : d.left(5);
    const int year = settings.year.toInt();
    QString verdict;
    if (!method) {
        verdict = QStringLiteral("Код ВМП, либо метод ВМП не найден в справочнике");
    } else {
        VmpCost = method->cost.value_or(0);
        KsgId = method->id;
        // The commas on both sides keep a code from matching inside a longer one: ",I20," is not
        // found in ",I20.1,".
        auto framed = [](const QString& s) { return QLatin1Char(',') + s + QLatin1Char(','); };
        const QString diags = method->diags.trimmed();
        if (!diags.isEmpty() && !diags.contains(framed(d3)) && !diags.contains(framed(d5)) && !diags.contains(framed(d)))
            verdict = QStringLiteral("МКБ по осн.заболеванию не подходит для данного вида ВМП");
        const QString usl = method->uslug.trimmed();
        // A later check overwrites the verdict of an earlier one, so NullList gets a single
        // message per stage.
        if (!usl.isEmpty() && !usl.contains(framed(lastService)))
            verdict = QStringLiteral("Услуга не подходит для данного вида ВМП");
        const QString an = method->anaestes.trimmed();
        if (!an.isEmpty() && an != QLatin1String("0") && an != QString::number(anaesthesiaFlag) && year <= 2017)
            verdict = QStringLiteral("Значение анест.не соотв.требованию данного метода ВМП");
        if (year >= 2018 && method->grp) {
            const int g = *method->grp;
            bool bad = false;
            if (g == 31 || g == 34)
                bad = stents != 1;
            else if (g == 32 || g == 35)
                bad = stents != 2;
            else if (g == 33 || g == 36)
                bad = stents < 3;
            if (bad)
                verdict = QStringLiteral("Несовпадение метода ВМП с кол-вом стентов");
        }
    }
    // The price was already taken from the method row, so a verdict has to clear it before the
    // test below.
    if (!verdict.isEmpty()) {
        VmpCost = 0;
        KsgId = 0;
        NullList.push_back({row.id, verdict});
    }
    if (VmpCost > 0) {
        CaseKDOms = CaseKDMes = CaseKD;
        StayCost = VmpCost;
        CostPoMes = StayCost;
    } else {
        CaseKDOms = CaseKDMes = 0;
        StayCost = 0;
        CostPoMes = 0;
    }
    CurCaseId = row.idIll;
}

} // namespace zared::pricing
