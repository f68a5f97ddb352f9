#pragma once

#include "Money.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace zared::pricing {

// A validity period; an invalid end means open.
struct Validity {
    QDate beg;
    QDate end;
    // Valid for a case when it begins on or before the month's first day and ends on or after
    // the month's last day (or is open). A missing begin date never matches, as in SQL.
    bool validFor(const QDate& monthBeg, const QDate& monthEnd) const
    {
        return beg.isValid() && beg <= monthBeg && (!end.isValid() || end >= monthEnd);
    }
};

struct KsgGroupRule {           // SPR_KSG_GROUP
    int id = 0;
    int ksgId = 0;
    std::optional<QString> mkb, uslug, dopMkb, criteriaCode;
    std::optional<int> los, pol, vozr;
    int ts = 0;
    Validity valid;
};

struct KsgRow {                 // SPR_KSG
    int ksgId = 0;
    int ts = 0;
    int oplat = 0;
    std::optional<int> gr, sgr;
    int ovShort = 0;
    int ovLong = 0;
    std::optional<QString> recKsg;
    Validity valid;
};

// Level-of-care columns of SPR_KSG_COST, in their fixed order.
enum class TariffColumn { R_UR, G_UR, K_UR, N_UR, F_UR };
std::optional<TariffColumn> tariffColumnByName(const QString& name);
QString tariffColumnName(TariffColumn column);

struct KsgCostRow {             // SPR_KSG_COST
    int ksg = 0;
    int ts = 0;
    std::optional<Money> cost[5];
    Validity valid;
};

struct GroupKfRow { int grp = 0; double kf = 0; Validity valid; };            // GROUP_KF
struct PolitraumaRow { QString mkb; std::optional<int> kodObl; };              // KSG16_POLITRAVM
struct StageKsgRow {            // STAGE_KSG
    int ksg = 0;
    std::optional<QString> uslug;
    std::optional<int> stage;
    std::optional<Money> cost;
    std::optional<double> kv;
    Validity valid;
};
struct UslCostRow { QString uslug; int ts = 0; std::optional<Money> cost; std::optional<int> typeUslug; Validity valid; };
struct UslGroupRow { QString uslug; int ts = 0; std::optional<int> grp, sgr; Validity valid; };
struct CopKfRow { QString mkb; std::optional<int> grp; double kf = 0; Validity valid; };
struct VmpMethod {              // VMP
    int id = 0;
    QString vmpMes, metKod, vmpKod, diags, uslug, anaestes;
    std::optional<Money> cost;
    std::optional<int> grp;
    Validity valid;             // DATEFROM..DATETO
};
struct PlanRow {                // PLANINDEX joined with PLAN2MONTH
    int lpu = 0, oplat = 0, ts = 0, profile = 0, month = 0;
    double ry = 0, gy = 0, ky = 0;
};
struct HolidayException { QDate day; int dayType = 0; };

// The grouper and tariff tables of one year database, read once per run: the rules compare
// them with each stage in code, so no value of a hospital's report ever becomes SQL text.
struct GrouperTables {
    std::vector<KsgGroupRule> groups;
    std::vector<KsgRow> ksgs;
    std::vector<KsgCostRow> costs;
    std::vector<GroupKfRow> groupKf;
    std::vector<PolitraumaRow> politrauma;
    std::vector<StageKsgRow> stageKsg;
    std::vector<UslCostRow> uslCost;
    std::vector<UslGroupRow> uslGroup;
    std::vector<CopKfRow> copKf;
    std::vector<VmpMethod> vmp;
    std::vector<PlanRow> plans;
    QHash<QString, QString> mkbToMkb14;
    QHash<QString, int> mesSrok;        // MES.SROK by standard code
    QHash<QString, int> mesItSrok;      // MES_IT.SROK by standard code
    QSet<int> federalHospitals;         // LPU.FED_LPU = 1
    QSet<QDate> holidays;               // HOLIDAY
    QHash<int, std::vector<HolidayException>> exceptions; // HOLIDAY_EXCEPT by hospital

    // Build the look-up indexes; call after filling the vectors.
    void index();

    // Rules of a service code and type of stay; for rules without service ("") only those whose
    // diagnosis begins with the letter given, or that have no diagnosis (letter "").
    const std::vector<int>* rulesFor(const QString& uslug, int ts, const QString& letter = QString()) const;
    // Rows of SPR_KSG and SPR_KSG_COST of a group and type of stay.
    const std::vector<int>* ksgRows(int ksg, int ts) const;
    const std::vector<int>* costRows(int ksg, int ts) const;

    QHash<QString, std::vector<int>> rulesByUslug; // key: ts | uslug | letter
    QHash<qint64, std::vector<int>> ksgByKey, costByKey;
};

} // namespace zared::pricing
