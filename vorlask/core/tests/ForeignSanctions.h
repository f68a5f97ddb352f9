#pragma once

// The acts database is shared. Next to this report database's own sanctions it holds rows of
// other kinds of care, of the databases of the years before and after (report numbers and case
// ids restart each year) and of a second database of the same year. ForeignSanctions writes
// such rows around the keys of this database's reports and cases, and tells afterwards which
// of them changed. A tool of this database must leave every one of them byte-identical.

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QDate>
#include <iterator>
#include <QList>
#include <QMap>
#include <QStringList>

namespace zared::vorlask::testing {

// One report of this database: its number, the last day of its period, and the case numbers
// its sanctions may carry (the cases' ID_ILL, and the register's case numbers of old rows).
struct OwnReport {
    int repn = 0;
    QDate dateEnd;
    QList<int> cases;
};

// The report and the acts database a child process of a crash test opens from its first two
// arguments, the paths its parent made them at.
struct ChildDatabases {
    explicit ChildDatabases(const QStringList& args)
    {
        report.open(params(args.value(0)));
        acts.open(params(args.value(1)));
    }
    db::Connection report;
    db::Connection acts;

private:
    static db::ConnectionParams params(const QString& path)
    {
        db::ConnectionParams p;
        p.database = path;
        p.user = QStringLiteral("SYSDBA");
        return p;
    }
};

// Every column of the acts rows, as text.
inline QMap<int, QString> sankRows(db::Connection& acts, const QString& where = QStringLiteral("1 = 1"))
{
    db::Query q(acts, QStringLiteral("select S_CODE, USL_OK, ID_REPORT, DATE_REPORT, IDCASE, MCOD, SMO, S_SUM, S_PENALTY, "
                                     "SUMV, S_TIP, S_OSN, S_COM, S_IST, PARAM_GROUP, ID_AKT from sank where ")
                          + where);
    QMap<int, QString> rows;
    for (q.open(); !q.eof(); q.next()) {
        QStringList cells;
        for (int i = 1; i < 16; ++i)
            cells << (q.field(i).isNull() ? QStringLiteral("<null>") : q.field(i).asString());
        rows.insert(q.field(0).asInt(), cells.join(QLatin1Char('|')));
    }
    return rows;
}

class ForeignSanctions {
public:
    // `absent`: report numbers this database does not have (given out or not), which a second
    // database of the same year has.
    ForeignSanctions(db::Connection& acts, const QList<OwnReport>& own, const QList<int>& absent)
        : acts_(acts)
    {
        const int before = acts.scalar(QStringLiteral("select coalesce(max(S_CODE), 0) from sank")).toInt();
        for (const OwnReport& r : own) {
            // Two months away within the year: the same number in another month is another
            // database's report.
            const QDate other = r.dateEnd.month() <= 10 ? r.dateEnd.addMonths(2) : r.dateEnd.addMonths(-2);
            const QDate otherEnd(other.year(), other.month(), other.daysInMonth());
            for (int idcase : r.cases) {
                add(3, r.repn, r.dateEnd, idcase, true);
                add(13, r.repn, r.dateEnd, idcase, true);
                add(1, r.repn, r.dateEnd.addYears(-1), idcase);
                add(1, r.repn, r.dateEnd.addYears(1), idcase);
                add(22, r.repn, r.dateEnd.addYears(1), idcase);
                add(1, r.repn, otherEnd, idcase);
                for (int number : absent)
                    add(1, number, r.dateEnd, idcase);
            }
        }
        written_ = sankRows(acts, QStringLiteral("S_CODE > %1").arg(before));
    }

    // The foreign rows that are gone or differ from what was written, as "S_CODE: before -> after".
    // `ownKinds`: kinds of care a tool's own list names besides the in-patient ones; their rows
    // under this database's report numbers and last days are the tool's, not foreign.
    QStringList changed(const QList<int>& ownKinds = {}) const
    {
        const QMap<int, QString> now = sankRows(acts_, QStringLiteral("S_CODE between %1 and %2")
                                                           .arg(written_.firstKey())
                                                           .arg(written_.lastKey()));
        QStringList out;
        for (auto it = written_.cbegin(); it != written_.cend(); ++it)
            if (now.value(it.key()) != it.value() && !(ownKinds.contains(ownKeyKind_.value(it.key(), -1))))
                out << QStringLiteral("%1: %2 -> %3").arg(it.key()).arg(it.value(), now.value(it.key(), QStringLiteral("<gone>")));
        return out;
    }
    bool contains(int code) const { return written_.contains(code); }
    int size() const { return int(written_.size()); }

private:
    // Four rows of each key, between them matching what every tool looks for: a free МЭК
    // without source and cost, a held-back repeated expertise, an insurer's МЭЭ, and a
    // sanction an act of its owner holds.
    void add(int uslOk, int repn, const QDate& date, int idcase, bool ownKey = false)
    {
        struct Variant {
            int tip;
            int ist;
            QVariant akt;
            QVariant sumv;
            const char* sum;
        };
        const Variant variants[] = {
            {1, 0, QVariant(), QVariant(), "1000.00"},
            {3, 2, -1, QVariant(), "0.00"},
            {2, 3, 0, QStringLiteral("5.00"), "200.00"},
            {1, 1, 5, QStringLiteral("5.00"), "300.00"},
        };
        for (const Variant& v : variants)
            acts_.execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, MCOD, SMO, S_SUM, "
                                         "S_PENALTY, SUMV, S_TIP, S_OSN, S_COM, S_IST, PARAM_GROUP, ID_AKT) values (:u, :r, :d, "
                                         ":c, 100009, '2778', cast(:s as numeric(15,2)), 0, cast(:v as numeric(15,2)), :t, 1, "
                                         "'чужая', :i, 7, :a)"),
                          {{"u", uslOk}, {"r", repn}, {"d", date}, {"c", idcase}, {"s", QString::fromLatin1(v.sum)},
                           {"v", v.sumv}, {"t", v.tip}, {"i", v.ist}, {"a", v.akt}});
        if (ownKey) {
            const int last = acts_.scalar(QStringLiteral("select max(S_CODE) from sank")).toInt();
            for (int code = last - int(std::size(variants)) + 1; code <= last; ++code)
                ownKeyKind_.insert(code, uslOk);
        }
    }

    db::Connection& acts_;
    QMap<int, QString> written_;
    QMap<int, int> ownKeyKind_; // rows under a report number and last day of this database: their kind
};

} // namespace zared::vorlask::testing
