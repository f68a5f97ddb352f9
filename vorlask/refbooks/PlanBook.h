#pragma once

// The plans of the hospitals without widgets: storing a yearly plan row with its months, the
// yearly roll-up from the months, the split of a month between adults and children, the
// dated bed periods, and the exchange of the plan tables with dBase files. Each change runs
// in one transaction: a failure leaves the tables as they were.

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <optional>

namespace zared::db {
class Connection;
struct RowEdit;
}

namespace zared::vorlask {

// "select CAST(count(*) AS INTEGER) as CNT from <table>" for one of the plan tables
// ("planindex", "plan2month", "plan_div"); any other name is refused with DbError.
int getCountRow(db::Connection& connection, const QString& table);

// What a plan row of the page belongs to.
struct PlanScope {
    int lpu = 0;
    int ts = 0;
    int oplat = 0;
    int year = 0;
    bool nsz = false;
};

class PlanBook {
public:
    explicit PlanBook(db::Connection& connection) : connection_(connection) {}

    // Stores a plan row with its months made to agree (upd_month), in one unit of work.
    // `id` null: a new row of the page's hospital, type of stay, payment kind, year and NSZ flag
    // with the edit's values. Else the columns the user changed, over what the form read: when
    // another workplace changed one of them or deleted the row meanwhile nothing is written and
    // db::RowChangedError says so. Returns the row's key; an empty PROFILE is refused with its
    // message (nullopt).
    std::optional<int> storePlanRow(const QVariant& id, const db::RowEdit& edit, const PlanScope& scope);
    // Removes a plan row with its months and their splits.
    void deletePlanRow(int id);
    // Rebuilds the yearly bed days, hospitalisations and money of plan row `id` from its
    // months (an empty month value counts as 0) and its average costs: РУ the plain
    // quotient cut to kopecks, the other levels rounded to kopecks; a count of 0 gives 0.
    // Within the caller's unit of work (or one of its own), after taking the plan row.
    void rollUp(int id);
    // Stores the values and comment of one month the user changed, over what was read (as a
    // plan row), and the year rebuilt from the months, in one unit of work that takes the plan
    // row first: nothing of it is written when it is refused.
    void storeMonth(int monthId, const db::RowEdit& edit);

    // The months of plan row `id` that have a split.
    QSet<int> splitMonthIds(int id) const;
    // Stores the split of a month (one row per month), applies it to every month of its plan
    // row when `fillAll`, then brings the months' money and the year up to date; one unit of
    // work that takes the plan row first.
    void storeSplit(int monthId, const QVariantMap& values, bool fillAll);
    // Removes the split of a month, with the months' money and the year brought up to date.
    void deleteSplit(int monthId);

    // The latest start of the bed periods of a hospital, type of stay and profile (null
    // when there is none).
    QDateTime lastBedPlanStart(int lpu, int ts, int profil) const;
    // Why a new bed period starting at `start` is refused (empty: accepted).
    static QString bedPeriodRefusal(const QDateTime& start, const QDateTime& now, const QDateTime& lastStart);
    // Stores a new bed period: the previous one closes on `start` and the new one opens, in
    // one unit of work that takes the hospital first, so that two workplaces opening periods
    // at once take turns. Returns the refusal (the row is not stored) or empty.
    QString storeNewBedPeriod(int lpu, int ts, int profil, const QVariantMap& values, const QDateTime& now);
    // Stores what the user changed of an existing bed period, over what was read (as a plan
    // row).
    void storeBedPeriod(int id, const db::RowEdit& edit);
    // Remove a bed period, or a row of the general figures, that a hospital the book no longer
    // holds left (an earlier version's deletion kept it), in a unit of work of its own; a row of a
    // hospital the book holds (added under the code meanwhile) stays.
    void deleteLeftBedPeriod(int id);
    void deleteLeftGeneralFigures(int id);

    // Writes "ProfPlan.dbf", "PlanIdx.dbf" and "PlanDiv.dbf" (every row of the tables) into
    // `folder`; false with the message told when a file cannot be created.
    bool exportPlans(const QString& folder);
    // Replaces the plan tables by the three files of `folder`, keeping their keys; YEARS
    // becomes `workYear`. False (told) when a file is missing or the load fails.
    bool importPlans(const QString& folder, int workYear);
    // "PlanCommon.dbf" out of and into PISTAC.
    bool exportPistac(const QString& folder);
    bool importPistac(const QString& path);

private:
    // How a refusal because another workplace holds the plan's rows names them: the plan row of
    // a hospital, year and profile, or a month of it ("плановый показатель ЛПУ «Первая» на 2018
    // год по профилю «Терапия», месяц «март»"); a hospital by its name, its code when it has
    // none.
    QString hospitalName(int lpu) const;
    QString planName(int lpu, int year, const QVariant& profile, bool nsz) const;
    QString planRowName(int id) const;
    QString planMonthName(int monthId) const;
    // A bed period by its hospital and start ("период плана коек ЛПУ «Первая» с 01.03.2018").
    QString bedPeriodName(int lpu, const QDateTime& start) const;
    // Runs `work` as a unit that takes its turn on the plan's rows (db::inTurn); a refusal names
    // what `name()` tells.
    template <class Name, class Work>
    auto inPlanTurn(Name&& name, Work&& work);

    // Within the unit of work: takes the plan row (waiting while another workplace's unit holds
    // it); false when there is none.
    bool takePlanRow(int id);
    // Takes the plan row of month `monthId` and returns its key; db::RowChangedError (gone) when
    // the month or its plan row was deleted meanwhile.
    int takePlanOfMonth(int monthId);

    db::Connection& connection_;
};

// The adult / child split of one month as the split dialog edits it, level by level (0 РУ,
// 1 ГУ, 2 КУ).
class DivSplit {
public:
    DivSplit(std::array<int, 3> monthValues, std::array<std::optional<int>, 3> adults,
             std::array<std::optional<int>, 3> children);
    // A level's pair of edits is enabled only when the month has bed days of that level.
    bool enabled(int level) const { return month_[size_t(level)] > 0; }
    // Leaving an edit: the value is held to 0..month and the other edit of the pair gets
    // the rest of the month.
    void edit(int level, bool adultsEdit, int value);
    std::optional<int> adults(int level) const { return adults_[size_t(level)]; }
    std::optional<int> children(int level) const { return children_[size_t(level)]; }
    // The plan_div columns (V_RY, D_RY, V_GY, D_GY, V_KY, D_KY).
    QVariantMap values() const;

private:
    std::array<int, 3> month_;
    std::array<std::optional<int>, 3> adults_;
    std::array<std::optional<int>, 3> children_;
};

} // namespace zared::vorlask
