/*
 * Builds an in-memory set of pricing tables with round tariffs, so that an expected price can be
 * worked out by hand. Two local helpers append the groups: ksg() writes a group together with its
 * tariff, and group() writes a rule that leads to it. The two are tied only by the group number
 * and ts, which must agree in both calls. Services, coefficients, injuries, the high-tech method
 * and plans are pushed directly.
 */
#include "PricingFixture.h"

namespace zared::pricing::testing {

namespace {

void group(GrouperTables& t, int ksg, int ts, std::optional<QString> mkb, std::optional<QString> uslug,
           std::optional<int> los = std::nullopt)
{
    KsgGroupRule g;
    // Rules are numbered from 1 in the order of the calls: J18.9 for group 10 gets id 1, and
    // moving a call changes the ids after it.
    g.id = static_cast<int>(t.groups.size()) + 1;
    g.ksgId = ksg;
    g.ts = ts;
    g.mkb = mkb;
    g.uslug = uslug;
    g.los = los;
    g.valid = from(2016);
    t.groups.push_back(g);
}

void ksg(GrouperTables& t, int id, int ts, double tariff, int ovLong = 0, int ovShort = 0,
         std::optional<int> gr = std::nullopt, std::optional<int> sgr = std::nullopt)
{
    KsgRow k;
    k.ksgId = id;
    k.ts = ts;
    k.oplat = 1;
    k.gr = gr;
    k.sgr = sgr;
    k.ovLong = ovLong;
    k.ovShort = ovShort;
    k.valid = from(2016);
    t.ksgs.push_back(k);
    KsgCostRow c;
    c.ksg = id;
    c.ts = ts;
    c.cost[0] = rub(tariff);            // R_UR
    // The second level costs a tenth more, so group 10 has 20000 at R_UR and 22000 at G_UR, and a
    // price taken at the wrong level shows.
    c.cost[1] = rub(tariff * 1.1);      // G_UR
    c.valid = from(2016);
    t.costs.push_back(c);
}

} // namespace

GrouperTables makeFixtureTables()
{
    GrouperTables t;
    // Round-the-clock groups.
    ksg(t, 10, 1, 20000);                 // pneumonia, by diagnosis
    group(t, 10, 1, QStringLiteral("J18.9"), std::nullopt);
    ksg(t, 20, 1, 50000);                 // an operation, any diagnosis
    group(t, 20, 1, std::nullopt, QStringLiteral("A16.20.001"));
    ksg(t, 30, 1, 30000);                 // appendicitis
    group(t, 30, 1, QStringLiteral("K35.8"), std::nullopt);
    ksg(t, 40, 1, 40000);                 // head injury
    group(t, 40, 1, QStringLiteral("S06.5"), std::nullopt);
    // No group() call follows, so no diagnosis or service rule in these tables leads to 233.
    ksg(t, 233, 1, 150000);               // politrauma tariff
    ksg(t, 50, 1, 40000);                 // two operations of one service group
    group(t, 50, 1, std::nullopt, QStringLiteral("A16.30.001"));
    ksg(t, 51, 1, 30000);
    group(t, 51, 1, std::nullopt, QStringLiteral("A16.30.002"));
    ksg(t, 69, 1, 10000);                 // a group whose short stays keep 0.8 (2016-2017)
    group(t, 69, 1, QStringLiteral("O21.0"), std::nullopt);
    // Group 10 already has its tariff, so only a second rule is added. J15.9 then has two rules:
    // this one without a length of stay, at 20000, and the one for group 80 with los 1, at 5000.
    group(t, 10, 1, QStringLiteral("J15.9"), std::nullopt);
    ksg(t, 80, 1, 5000);                  // the short-stay group of the same diagnosis
    group(t, 80, 1, QStringLiteral("J15.9"), std::nullopt, 1);
    ksg(t, 70, 1, 25000, 0, 1);           // a group paid in full also for short stays
    group(t, 70, 1, QStringLiteral("K80.0"), std::nullopt);
    ksg(t, 339, 1, 80000);                // stroke, with the Barthel criterion
    group(t, 339, 1, QStringLiteral("I63.9"), std::nullopt);
    ksg(t, 307, 1, 60000);                // rehabilitation
    group(t, 307, 1, QStringLiteral("I69.3"), std::nullopt);
    // Day hospitals.
    ksg(t, 2, 5, 12000);
    group(t, 2, 5, QStringLiteral("N97.9"), std::nullopt);
    ksg(t, 5, 5, 100000);                 // a fertilisation cycle
    group(t, 5, 5, QStringLiteral("N97.0"), std::nullopt);

    t.uslCost.push_back({QStringLiteral("B01.001"), 1, rub(500), std::nullopt, from(2016)});
    // The service has one price per ts, 500 for 1 and 300 for 5. A day-hospital stage of group 2
    // with one such service comes to 12000 + 300 = 12300.
    t.uslCost.push_back({QStringLiteral("B01.001"), 5, rub(300), 1, from(2016)});
    t.uslGroup.push_back({QStringLiteral("A16.30.001"), 1, 5, 1, from(2016)});
    t.uslGroup.push_back({QStringLiteral("A16.30.002"), 1, 5, 2, from(2016)});
    // A tariffed service that stands in two service groups.
    t.uslCost.push_back({QStringLiteral("B03.016.002"), 1, rub(500), std::nullopt, from(2016)});
    t.uslGroup.push_back({QStringLiteral("B03.016.002"), 1, 9, 1, from(2016)});
    t.uslGroup.push_back({QStringLiteral("B03.016.002"), 1, 10, 1, from(2016)});
    t.groupKf.push_back({5, 1.25, from(2016)});
    t.copKf.push_back({QStringLiteral("E11.9"), std::nullopt, 1.5, from(2016)});
    t.politrauma.push_back({QStringLiteral(",S06.5,"), 1});
    t.politrauma.push_back({QStringLiteral(",S32.0,"), 2});
    t.politrauma.push_back({QStringLiteral(",T79.4,"), 8});

    VmpMethod v;
    v.id = 900;
    v.vmpMes = QStringLiteral("VMP01");
    v.metKod = QStringLiteral("12");
    v.diags = QStringLiteral(",I20,I25.1,");
    v.uslug = QStringLiteral(",A16.12.004.009,");
    v.anaestes = QStringLiteral("1");
    v.cost = rub(180000);
    v.grp = 34;
    v.valid = from(2016);
    t.vmp.push_back(v);

    // Plan of hospital 10: day hospital at district level; high-tech at regional level.
    t.plans.push_back({10, 1, 2, 5, 3, 4.0, 0, 0});
    // Differs from the row above only in the month, January instead of March; the high-tech pair
    // below covers March and April.
    t.plans.push_back({10, 1, 2, 5, 1, 4.0, 0, 0});
    t.plans.push_back({10, 6, 1, 7, 3, 0, 0, 2.0});
    t.plans.push_back({10, 6, 1, 7, 4, 0, 0, 2.0});
    t.federalHospitals.insert(11);
    t.mkbToMkb14.insert(QStringLiteral("A00.1*"), QStringLiteral("A00.1"));
    // Comes after the last push, so that it works on the complete tables.
    t.index();
    return t;
}

} // namespace zared::pricing::testing
