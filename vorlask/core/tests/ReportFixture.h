/*
 * Puts rows straight into the report tables through the connection it is given, using SQL with
 * bound values. A test fills a Report or Stage, changing just the fields it cares about, and
 * passes it on. Hospitals come first, then reports, then stages; stage adds the case itself when
 * it is not there yet. Nothing checks that the numbers linking these rows agree, so the caller
 * must keep them matched. clear empties the same tables again.
 */
#pragma once

// Small fixtures of the report database for the print-outs and tools: hospitals, reports,
// cases and their stages, inserted with the few columns the tests need.

#include "platform/db/Connection.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace fixture {

// The code goes to a second table, tied to the hospital by id; both rows get the same name.
inline void lpu(zared::db::Connection& db, int id, int id2, const QString& name, const QString& mcod)
{
    db.execute(QStringLiteral("insert into lpu (id, id2, name) values (:id, :id2, :name)"),
               {{"id", id}, {"id2", id2}, {"name", name}});
    db.execute(QStringLiteral("insert into lpu_mcod (lpu_id, mcod, name) values (:id, :mcod, :name)"),
               {{"id", id}, {"mcod", mcod}, {"name", name}});
}

struct Report {
    int repn = 1;
    int lpu = 1;
    int tipStac = 1;
    int oplat = 1;
    QString inogor = QStringLiteral("0");
    QDate dateBeg = QDate(2024, 3, 1);
    // Sets see1 and see2 together: both 1 or both 0.
    bool accepted = true;
    QString nSt = QStringLiteral("1");
    QDate dSt = QDate(2024, 4, 2);
    // The sums are stored as null unless a test sets them, which differs from a sum of zero.
    QVariant sumSf;
    QVariant sumDbf;
};

inline void report(zared::db::Connection& db, const Report& r)
{
    // The last day of the starting month, leap years included: 2024-02-01 gives 2024-02-29. The
    // receipt date is five days later, so the default March report gets 2024-04-05.
    const QDate end(r.dateBeg.year(), r.dateBeg.month(), r.dateBeg.daysInMonth());
    db.execute(QStringLiteral(
                   "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, date_pr, see1, see2, "
                   "n_st, d_st, sum_sf, sum_dbf) values (:repn, :lpu, :ts, :oplat, :inogor, :db, :de, :dpr, :see, :see, "
                   ":nst, :dst, :sf, :dbf)"),
               {{"repn", r.repn}, {"lpu", r.lpu}, {"ts", r.tipStac}, {"oplat", r.oplat}, {"inogor", r.inogor},
                {"db", QDateTime(r.dateBeg, QTime(0, 0))}, {"de", QDateTime(end, QTime(0, 0))},
                {"dpr", QDateTime(end.addDays(5), QTime(0, 0))}, {"see", r.accepted ? 1 : 0}, {"nst", r.nSt},
                {"dst", r.dSt}, {"sf", r.sumSf}, {"dbf", r.sumDbf}});
}

struct Stage {
    int id = 1;
    int idIll = 1;
    int repn = 1;
    int oplat = 1;
    int kd = 0;
    int kdoms = 0;
    // Kept as text and cast to numeric in the insert, so the amount never passes through a binary
    // fraction.
    QString ocncost = QStringLiteral("0");
    QVariant ffoms;
    int prOms = 1;
    QString diag = QStringLiteral("I10");
    QString mcod = QStringLiteral("100001");
};

// The case (once per idIll) and its stage.
inline void stage(zared::db::Connection& db, const Stage& s)
{
    // Only the first stage of a case writes it. A later stage with the same idIll but another repn
    // or mcod leaves the case as it was.
    if (db.scalar(QStringLiteral("select count(*) from stacion where id_ill=:id"), {{"id", s.idIll}}).toInt() == 0)
        db.execute(QStringLiteral("insert into stacion (id_ill, repn, mcod, family, name, father) "
                                  "values (:id, :repn, :mcod, 'Иванов', 'Иван', 'Иванович')"),
                   {{"id", s.idIll}, {"repn", s.repn}, {"mcod", s.mcod}});
    db.execute(QStringLiteral("insert into mtl (id, id_ill, repn, oplat, kd, kdoms, ocncost, cop1cost, cop2cost, "
                              "cop3cost, mod_ffoms_cost, pr_oms, stac_diag) values (:id, :ill, :repn, :oplat, :kd, "
                              ":kdoms, cast(:cost as numeric(15,2)), 0, 0, 0, :ffoms, :pr, :diag)"),
               {{"id", s.id}, {"ill", s.idIll}, {"repn", s.repn}, {"oplat", s.oplat}, {"kd", s.kd},
                {"kdoms", s.kdoms}, {"cost", s.ocncost}, {"ffoms", s.ffoms}, {"pr", s.prOms}, {"diag", s.diag}});
}

inline void clear(zared::db::Connection& db)
{
    // Rows that refer to others go first: stages, cases, reports, then hospital codes and
    // hospitals. The deletes have no condition, so rows from any other source go too.
    for (const char* t : {"mtl", "stacion", "reports", "lpu_mcod", "lpu"})
        db.execute(QStringLiteral("delete from ") + QLatin1String(t));
}

} // namespace fixture
