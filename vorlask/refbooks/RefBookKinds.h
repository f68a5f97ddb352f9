#pragma once

// The table of reference-book kinds: which page(s) of the window each kind shows, which
// kinds this build offers, and the switch of the cost columns between the compulsory
// insurance (ОМС) and the budget variant.

#include <QList>
#include <QString>
#include <QStringList>

namespace zared::vorlask {

// Page indexes of the window.
enum RefPage {
    PageLicences = 0, PageBranches = 1, PageMes = 2, PageCompanies = 3, PageKoiki = 4,
    PageLpu = 5, PageProfiles = 6, PageTerr = 7, PageNozolog = 8, PagePlanProfile = 9,
    PagePlanStac = 10, PageLpu2 = 11, PageProfileLst = 12, PageOperations = 13, PageAllTables = 14,
    PageHolidays = 15, PageZaredFund = 16, PageMesIter = 17, PagePolLicences = 18, PageZaredGuzo = 19,
    PageZared2778 = 20, PageZared2779 = 21, PageMtlServices = 22, PageDiagGroups = 23, PageVeterans = 24,
    PageZared2989 = 25, PageKsgExtra = 26, PageBedPlan = 27, PageDrugs = 28,
    RefPageCount = 29,
};

// The pages a kind shows (empty for a kind outside the table: 27, 29 and unknown kinds).
QList<int> PagesOfKind(int kind);
// The ZARED row a requisites kind stands on (16 → 1, 19 → 4, 20 → 3, 21 → 2, 25 → 5); 0 otherwise.
int ZaredRowOfKind(int kind);
// The kinds whose pages this build has.
bool KindBuilt(int kind);
// The caption of a page (the insurers' requisites pages take the insurer's name as well).
QString PageCaption(int page);

// The cost column `field` of the standards or bed grid as shown for payment kind `curOplat`:
// 1 drops the budget suffix, 2 adds it, other kinds leave the column as it is.
QString CostColumnField(const QString& field, int curOplat, const QString& budgetSuffix);

} // namespace zared::vorlask
