/*
 * Fixed tables and small switches that turn a reference-book kind into its window pages, its ZARED
 * row and its availability, and a page index into its caption. Kinds and page indexes are separate
 * numberings: kind 7 shows page 6, and kind 30 shows page 27. A kind therefore goes through
 * PagesOfKind before PageCaption is asked for a title. The functions keep no state between calls
 * beyond constant tables built on first use.
 */
#include "RefBookKinds.h"

#include <map>

namespace zared::vorlask {

QList<int> PagesOfKind(int kind)
{
    // Kind 6 alone opens two pages. The keys are the same kinds KindBuilt accepts, so a new kind
    // has to be entered in both places.
    static const std::map<int, QList<int>> pages = {
        {1, {PageLicences}}, {2, {PageBranches}}, {3, {PageMes}}, {4, {PageCompanies}}, {5, {PageKoiki}},
        {6, {PageLpu, PageLpu2}}, {7, {PageProfiles}}, {8, {PageTerr}}, {9, {PageNozolog}},
        {10, {PagePlanProfile}}, {11, {PagePlanStac}}, {12, {PageProfileLst}}, {13, {PageOperations}},
        {14, {PageAllTables}}, {15, {PageHolidays}}, {16, {PageZaredFund}}, {17, {PageMesIter}},
        {18, {PagePolLicences}}, {19, {PageZaredGuzo}}, {20, {PageZared2778}}, {21, {PageZared2779}},
        {22, {PageMtlServices}}, {23, {PageDiagGroups}}, {24, {PageVeterans}}, {25, {PageZared2989}},
        {26, {PageKsgExtra}}, {28, {PageDrugs}}, {30, {PageBedPlan}},
    };
    const auto it = pages.find(kind);
    return it == pages.end() ? QList<int>() : it->second;
}

int ZaredRowOfKind(int kind)
{
    // Rows do not follow kind order (20 gives 3, 21 gives 2), so the number cannot be computed
    // from the kind.
    switch (kind) {
    case 16: return 1;
    case 19: return 4;
    case 20: return 3;
    case 21: return 2;
    case 25: return 5;
    default: return 0;
    }
}

bool KindBuilt(int kind)
{
    switch (kind) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25:
    case 26: case 28: case 30:
        return true;
    default:
        return false;
    }
}

QString PageCaption(int page)
{
    // Position is the RefPage value, so entries must stay in enum order; one inserted midway would
    // shift every later caption.
    static const QStringList captions = {
        QStringLiteral("Лицензии ЛПУ"), QStringLiteral("Отделения ЛПУ"), QStringLiteral("МЭС"),
        QStringLiteral("Компании"), QStringLiteral("\"koiki.dbf\""), QStringLiteral("Реквизиты ЛПУ"),
        QStringLiteral("Профили"), QStringLiteral("Территории"), QStringLiteral("Нозологии"),
        QStringLiteral("Плановые показатели (по профилям) ОМС"), QStringLiteral("Плановые показатели по стационару"),
        QStringLiteral("Остальные реквизиты ЛПУ (продолжение)"), QStringLiteral("Соответствие профилей"),
        QStringLiteral("Операции, анастезия, осложнения"), QStringLiteral("Все справочники"),
        QStringLiteral("Праздники"), QStringLiteral("Реквизиты ВТФОМС"), QStringLiteral("МЭС реанимации"),
        QStringLiteral("Лицензии поликлинник"), QStringLiteral("Реквизиты ГУЗО"), QStringLiteral("Реквизиты СМО 2778"),
        QStringLiteral("Реквизиты СМО 2779"), QStringLiteral("Услуги для МТЛ на услугу"),
        QStringLiteral("Группы диагнозов"), QStringLiteral("Реестр ветеранов ВОВ"), QStringLiteral("Реквизиты СМО 2989"),
        QStringLiteral("Доп. справочник по КСГ"), QStringLiteral("План коек (по профилям)"),
        QStringLiteral("Лек. препараты"),
    };
    return page >= 0 && page < captions.size() ? captions[page] : QString();
}

QString CostColumnField(const QString& field, int curOplat, const QString& budgetSuffix)
{
    // With suffix "_B", "COST_B" becomes "COST", and a name without the suffix falls through
    // unchanged.
    if (curOplat == 1 && field.endsWith(budgetSuffix))
        return field.left(field.size() - budgetSuffix.size());
    // The suffix test keeps a repeated call from giving "COST_B_B"; the match is case-sensitive.
    if (curOplat == 2 && !field.endsWith(budgetSuffix))
        return field + budgetSuffix;
    return field;
}

} // namespace zared::vorlask
