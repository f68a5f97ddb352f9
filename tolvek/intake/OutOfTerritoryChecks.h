#pragma once

// The control checks of the out-of-territory patients of a report: the checks of the local
// patients with this population's differences (field errors that block instead of costing a
// sanction, checks this population has of its own, checks it has not), and the three passes
// that list them in the act, remove the blocked cases and record the sanctions.

#include "ActWriter.h"
#include "CheckTable.h"
#include "CrossChecks.h"
#include "RegisterCaseSums.h"
#include "InogIdentification.h"
#include "LocalChecks.h"
#include "IntakeSanctions.h"
#include "IntakeSources.h"

#include "tolvek/core/Currency.h"
#include "tolvek/core/RunState.h"

#include <QList>
#include <optional>
#include <QSet>
#include <array>
#include <functional>
#include <memory>

namespace zared::xlsx {
class Workbook;
}

namespace zared::intake {

// What a row of an out-of-territory case needs beside the local context.
struct InogRowFacts {
    int ageMonths = 0;   // STACION.VOZRASTM of the case
    int lpuId = 0;       // the run's hospital
    QString identSanction; // upload mode: the identification's sanction-57 text, empty when it passed
};

// Pass 1 (after the leading group): blocking errors and МЭК sanctions, in their order.
QList<CheckHit> InogPass1Table(const SqlRow& row, const CheckContext& ctx, const InogRowFacts& facts);
// Pass 2: permissible errors and the blocking ones of this population.
QList<CheckHit> InogPass2Table(const SqlRow& row, const CheckContext& ctx, const InogRowFacts& facts);

class OutOfTerritoryCheckPasses {
public:
    OutOfTerritoryCheckPasses(ActWriter& act, SqlSource& reportDb, IntakeSanctions& sanctions,
                              tolvek::TolvekRunState& state);
    ~OutOfTerritoryCheckPasses();

    CheckContext Context;
    QList<int> Repns;
    QSet<int> FaultyDocCases;
    int LpuId = 0;
    // The cross-checks against the stored stays; none when null.
    StoredStayChecks* Stored = nullptr;
    // The identification database (upload mode); null when it is not connected.
    SqlSource* IdentDb = nullptr;
    // Errors of the XML register loading wait to be listed at the end of the first section.
    bool OshPending = false;
    std::function<void(const QString& text)> progress;
    // The position of a pass in its rows.
    std::function<void(int position, int maximum)> step;

    // The out-of-territory register ("sreestri" + n + ".xls") whose sums fill the "Сумма" column.
    void OpenRegister(const QString& path);
    void Run(const QList<SqlRow>& rows);
    // The register as OpenRegister read it; none when it was not read.
    std::optional<RegisterCaseSums> Register() const { return hasRegister_ ? std::optional(register_) : std::nullopt; }

    std::array<tolvek::Currency, 3> InogCheckListTotals{};
    // The claims the first section counts, by case.
    QHash<int, CheckSection::Claim> CheckListClaims;
    QList<int> DeletedCases;

private:
    void pass1(const QList<SqlRow>& rows);
    void pass2(const QList<SqlRow>& rows);
    // Returns the claims its section lists, by case.
    QHash<int, CheckSection::Claim> pass3(const QList<SqlRow>& rows);
    // The run's cases read at once (a case of none of the run's reports is asked on its own).
    void readCases();
    bool caseHasStays(int idIll);
    InogRowFacts facts(int idIll);
    // The case's part of the context: its stage of kind 1 and its report's XML values.
    void fillCase(int idIll, CheckContext& ctx);
    QString claimOf(const SqlRow& row, bool wholeClaim) const;

    ActWriter& act_;
    SqlSource& db_;
    IntakeSanctions& sanctions_;
    tolvek::TolvekRunState& state_;
    // The register's lines up to its version line, in sheet order.
    bool hasRegister_ = false;
    RegisterCaseSums register_;
    QHash<int, bool> stays_;
    QHash<int, InogRowFacts> facts_;
    struct CaseFacts;
    QHash<int, std::shared_ptr<CaseFacts>> cases_;
    // The report's XML values of a case from a row that holds them (an XML run of kind 2 only).
    void setReportValues(CaseFacts& c, const SqlRow& r) const;
};

} // namespace zared::intake
