/*
 * Builds three companion sources for a year's report database: an acts database, a
 * dispensarisation database and a folder of dbf files. MakeYearLinks first completes the report
 * database where the acts need it, then reads cases and reports into memory once, reduces the
 * cases to persons, and hands these lists to one fill function per source. makeOnce wraps each
 * fill, so a source that exists is left alone and a half-made one never bears the final name. The
 * fills choose their rows by position and remainder, so their content depends on the order in
 * which the cases are read.
 */
#include "YearLinks.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/sourcedir/SourceDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QVariant>

#include <cstdio>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace zared::bench {

namespace {

// A case of the year with what the sources are made from.
struct YearCase {
    // readCases fills this struct by position, so a member added or moved here must be added or
    // moved in its brace list too.
    int idIll = 0;
    int repn = 0;
    QString family, name, father, number, diag, smo;
    QDate birth, out;
    QVariant mek, mee, ekmp, cost; // the case's sums, null where it has none
};

// What the sources need of a report, looked up by its REPN. A lookup that finds nothing yields
// hospital 0 and a null date.
struct YearReport {
    int lpu = 0;
    QDate end;
};

// Loads the whole year in the order of ID_ILL. That order settles each person's position in the
// list from persons() and the turn of the review reasons in fillActs, so sorting otherwise would
// change what the sources contain.
QList<YearCase> readCases(db::Connection& report)
{
    QList<YearCase> out;
    // The cost is summed over the stages only for cases with at least one of the three sums, since
    // fillActs is its only user and writes nothing for the others. This spares a subquery for the
    // bulk of the cases.
    db::Query q(report, QStringLiteral(
                            "select s.ID_ILL, s.REPN, s.FAMILY, s.NAME, s.FATHER, s.DR, s.NUMBER, s.OUT_STAC, s.STAC_DIAGS,"
                            " s.POLIS, s.SUM_MEK, s.SUM_MEE, s.SUM_EKMP,"
                            " iif(coalesce(s.SUM_MEK, s.SUM_MEE, s.SUM_EKMP) is null, null,"
                            "   (select sum(m.OCNCOST) from MTL m where m.ID_ILL = s.ID_ILL)) COST"
                            " from STACION s order by s.ID_ILL"));
    for (q.open(); !q.eof(); q.next()) {
        const auto f = [&](const char* n) { return q.fieldByName(QString::fromLatin1(n)); };
        // Sums are carried as text and keep their nulls. fillActs decides by the null whether a
        // case has a sanction of that kind, so a null turned into zero would give sanctions to
        // every case.
        const auto money = [&](const char* n) { return f(n).isNull() ? QVariant() : QVariant(f(n).asString()); };
        out << YearCase{f("ID_ILL").asInt(),          f("REPN").asInt(),    f("FAMILY").asString().trimmed(),
                        f("NAME").asString().trimmed(), f("FATHER").asString().trimmed(),
                        f("NUMBER").asString().trimmed(), f("STAC_DIAGS").asString().trimmed(),
                        f("POLIS").asString().trimmed(),  f("DR").asDate(),   f("OUT_STAC").asDate(),
                        money("SUM_MEK"),                 money("SUM_MEE"),   money("SUM_EKMP"),
                        money("COST")};
    }
    return out;
}

QHash<int, YearReport> readReports(db::Connection& report)
{
    // Keyed by REPN, the number a case carries; of two rows with one number the later read would
    // replace the earlier.
    QHash<int, YearReport> out;
    db::Query q(report, QStringLiteral("select REPN, LPU, DATE_END from REPORTS"));
    for (q.open(); !q.eof(); q.next())
        out.insert(q.fieldByName(QStringLiteral("REPN")).asInt(),
                   YearReport{q.fieldByName(QStringLiteral("LPU")).asInt(), q.fieldByName(QStringLiteral("DATE_END")).asDate()});
    return out;
}

// The persons of the year, each with its last stay: cases of one name and birth date are one
// person's (the year's readmissions).
QList<const YearCase*> persons(const QList<YearCase>& cases)
{
    // The result points into `cases`, so that list must outlive it and stay unchanged.
    QList<const YearCase*> out;
    // Maps a person's key to the index of that person's entry in `out`.
    QHash<QString, qsizetype> seen;
    for (const YearCase& c : cases) {
        const QString key = c.family + u'|' + c.name + u'|' + c.father + u'|' + c.birth.toString(Qt::ISODate);
        const auto it = seen.constFind(key);
        if (it == seen.cend()) {
            seen.insert(key, out.size());
            out << &c;
        } else if (c.out > out[*it]->out) {
            // A later stay replaces the earlier one in its place, so persons keep the order of
            // their first case. Dates are compared because a higher case number need not mean a
            // later stay: in a seeded year case 59 leaves in December and case 60, the same
            // person, in January, and case 59 is kept.
            out[*it] = &c;
        }
    }
    return out;
}

// Makes `path` with `fill` under a working name, renamed when whole; nothing when it is there.
bool makeOnce(const QString& path, const char* what, const std::function<QString(const QString&)>& fill)
{
    // Existence is the only test, so a source made from older cases is kept as it is; delete it to
    // have it made again.
    if (QFileInfo::exists(path))
        return false;
    const QString working = path + QStringLiteral(".part");
    // The source may be a folder or a single file, so both kinds of leftover from a broken-off run
    // are removed. A fill that throws leaves its working copy behind for this step of the next
    // run.
    QDir(working).removeRecursively();
    QFile::remove(working);
    QElapsedTimer t;
    t.start();
    const QString told = fill(working);
    // The fills keep their connections and tables as local objects, so these are gone before the
    // rename. It serves files and the register's folder alike.
    if (!QFile::rename(working, path))
        throw std::runtime_error(("cannot rename " + working + " to " + path).toStdString());
    std::printf("made %s in %.1f s: %s (%s)\n", what, t.elapsed() / 1000.0, qPrintable(path), qPrintable(told));
    std::fflush(stdout);
    return true;
}

// Creates an empty database at `path` from the named schema folder under db and returns the
// parameters to open it with.
db::ConnectionParams createDatabase(const QString& path, const char* schema)
{
    db::ConnectionParams params;
    params.database = path;
    db::createDatabaseFromFolder(params, zared::sourceDir() + QStringLiteral("/db/") + QLatin1String(schema), true,
                                 false);
    return params;
}

// The indexes were made on empty tables: their selectivities are counted on the rows, as they
// are in a database restored from its backup.
void recountIndexes(db::Connection& c)
{
    // The names are gathered and the query is closed before the first index is touched, so no
    // cursor is open on the system table while the statements run.
    QStringList names;
    // The system table pads names with blanks, hence the trim; the flag leaves out the database's
    // own indexes.
    db::Query q(c, QStringLiteral("select trim(RDB$INDEX_NAME) N from RDB$INDICES where coalesce(RDB$SYSTEM_FLAG, 0) = 0"));
    for (q.open(); !q.eof(); q.next())
        names << q.fieldByName(QStringLiteral("N")).asString();
    q.close();
    for (const QString& name : names)
        c.execute(QStringLiteral("set statistics index \"%1\"").arg(name));
}

// The quality-review reasons the ЭКМП sanctions are recorded under (a real acts database holds
// every reason of the fund's list; its seed only those of the intake's МЭК), and the МЭЭ one.
struct Reason {
    int kod;
    const char* code;
    const char* name;
};
// The KOD values are what sank.S_OSN refers to. They must differ from one another and from the two
// constants below.
constexpr Reason kReviewReasons[] = {
    {301, "3.2.3", "Невыполнение необходимых мероприятий, приведшее к ухудшению состояния здоровья"},
    {302, "3.2.4", "Невыполнение мероприятий, приведшее к инвалидизации"},
    {303, "3.2.5", "Выполнение непоказанных мероприятий, приведшее к ухудшению состояния здоровья"},
    {304, "3.3.2", "Преждевременное прекращение лечения"},
    {305, "3.6", "Необоснованная госпитализация"},
    {306, "3.8.1", "Повторное обоснованное обращение по поводу того же заболевания"},
    {307, "3.14.2", "Расхождение клинического и патологоанатомического диагнозов"},
    {308, "3.1.1", "Непредставление первичной медицинской документации"},
};
// fillActs inserts this reason itself, whereas the next one is expected to be there from the
// schema's seed.
constexpr int kMeeReason = 401;
constexpr int kMekReason = 53; // "5.1.4", of the seed

// Writes the reasons first, then goes through the cases twice, for the year before and for the
// year itself. A case gives one sanction for each sum it has, and some reviewed cases a second
// one. Acts are made on the way, when their first sanction turns up.
QString fillActs(const QString& path, const QList<YearCase>& cases, const QHash<int, YearReport>& reports,
                 const QHash<int, QString>& mcod, int year)
{
    db::Connection acts;
    acts.open(createDatabase(path, "acts"));
    db::Transaction t(acts);
    for (const Reason& r : kReviewReasons)
        acts.execute(QStringLiteral("insert into SANCTIONS (KOD, CODE, NAME) values (:k, :c, :n)"),
                     {{QStringLiteral("k"), r.kod}, {QStringLiteral("c"), QString::fromUtf8(r.code)},
                      {QStringLiteral("n"), QString::fromUtf8(r.name)}});
    acts.execute(QStringLiteral("insert into SANCTIONS (KOD, CODE, NAME) values (:k, '4.2', "
                                "'Отсутствие в документации результатов обследований')"),
                 {{QStringLiteral("k"), kMeeReason}});
    db::Query act(acts, QStringLiteral("insert into Acts (Id, ActNumber) values (:id, :n)"));
    db::Query sank(acts, QStringLiteral(
                             "insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, MCOD, SMO, S_SUM, S_PENALTY, SUMV,"
                             " S_TIP, S_OSN, S_COM, S_IST, PARAM_GROUP, ID_AKT) values (1, :repn, :drep, :idcase, :mcod,"
                             " :smo, :sum, :penalty, :sumv, :tip, :osn, '', 1, :grp, :akt)"));
    QHash<QString, int> actIds; // year, report and kind
    int rows = 0;
    const auto add = [&](int y, const YearCase& c, const YearReport& r, int tip, int osn, const QVariant& sum,
                         const QVariant& penalty, int group) {
        // Only the date is shifted for the earlier year: a report ending on 31 March 2018 gives 31
        // March 2017, while report numbers and case ids stay the same.
        const QDate drep = r.end.addYears(y - year);
        const QString key = QStringLiteral("%1/%2/%3").arg(y).arg(c.repn).arg(tip);
        // value() gives 0 for a key not yet seen, which works as "no act" because ids start at 1.
        // The next id is the number of acts so far plus one, so acts must not be taken out of the
        // hash.
        int id = actIds.value(key);
        if (id == 0) {
            id = int(actIds.size()) + 1;
            actIds.insert(key, id);
            act.setParam(QStringLiteral("id"), id);
            act.setParam(QStringLiteral("n"), QStringLiteral("%1-%2/%3").arg(c.repn).arg(tip).arg(y));
            act.exec();
        }
        sank.setParam(QStringLiteral("repn"), c.repn);
        sank.setParam(QStringLiteral("drep"), drep);
        sank.setParam(QStringLiteral("idcase"), c.idIll);
        // The code is stored as a number: hospital 7 has "340007" and gets 340007. A hospital
        // without a code gets 0.
        sank.setParam(QStringLiteral("mcod"), mcod.value(r.lpu).toInt());
        sank.setParam(QStringLiteral("smo"), c.smo);
        sank.setParam(QStringLiteral("sum"), sum);
        sank.setParam(QStringLiteral("penalty"), penalty);
        sank.setParam(QStringLiteral("sumv"), c.cost);
        sank.setParam(QStringLiteral("tip"), tip);
        sank.setParam(QStringLiteral("osn"), osn);
        sank.setParam(QStringLiteral("grp"), group);
        sank.setParam(QStringLiteral("akt"), id);
        sank.exec();
        ++rows;
    };
    // Zero is text like the other sums, so the parameters keep one type from row to row.
    const QVariant zero(QStringLiteral("0"));
    for (int y : {year - 1, year}) {
        // Starting again at 0 for each year gives a case the same reasons in both years.
        int reviewed = 0;
        for (const YearCase& c : cases) {
            const YearReport r = reports.value(c.repn);
            // The three tests are independent, since a case can have several sums: in a seeded
            // year case 360 has both a МЭЭ and an ЭКМП sum. The kind passed on is part of the
            // act's key, so these sanctions land in different acts.
            if (!c.mek.isNull())
                add(y, c, r, 1, kMekReason, c.mek, zero, 0);
            if (!c.mee.isNull())
                add(y, c, r, 2, kMeeReason, c.mee, zero, 1);
            if (!c.ekmp.isNull()) {
                constexpr int n = int(std::size(kReviewReasons));
                // Reasons are taken in rotation. The first reviewed case gets 301 and, as its
                // second finding, 304; the seventh gets 307 and, by (6 + 3) % 8 = 1, 302. The step
                // of 3 never leads back to the same reason while the list has eight. The second
                // finding has a sum of zero, so the case's sum is not counted twice.
                add(y, c, r, 3, kReviewReasons[reviewed % n].kod, c.ekmp, zero, 2);
                // Every third reviewed case has a second finding, with a fine.
                if (reviewed % 3 == 0)
                    add(y, c, r, 3, kReviewReasons[(reviewed + 3) % n].kod, zero, QVariant(QStringLiteral("500.00")), 2);
                ++reviewed;
            }
        }
    }
    t.commit();
    recountIndexes(acts);
    return QStringLiteral("%1 sanctions of %2 and %3 in %4 acts").arg(rows).arg(year - 1).arg(year).arg(actIds.size());
}

// Writes twelve monthly reports per hospital, then a card for every fifth person with its
// diagnoses. Reports come first, since a card refers to one by an id worked out from hospital and
// month.
QString fillDisp(const QString& path, const QList<const YearCase*>& people, const QHash<int, YearReport>& reports, int year)
{
    db::Connection disp;
    disp.open(createDatabase(path, "disp"));
    db::Transaction t(disp);
    db::Query rep(disp, QStringLiteral("insert into REPORT (ID_REP, LPU, DATE_BEG, DATE_END) values (:id, :lpu, :b, :e)"));
    // Used as a set of hospital numbers; the zeros stored as values mean nothing.
    QHash<int, int> lpus; // the polyclinics' reports: one a month of every hospital of the year
    for (const YearReport& r : reports)
        lpus.insert(r.lpu, 0);
    for (auto it = lpus.begin(); it != lpus.end(); ++it)
        for (int m = 1; m <= 12; ++m) {
            const QDate b(year, m, 1);
            // Hospital 7 in March gets 703. Months stay below 100, so ids cannot collide; the
            // cards below work out ID_REP by the same formula, and the two must change together.
            rep.setParam(QStringLiteral("id"), it.key() * 100 + m);
            rep.setParam(QStringLiteral("lpu"), it.key());
            rep.setParam(QStringLiteral("b"), b);
            rep.setParam(QStringLiteral("e"), b.addDays(b.daysInMonth() - 1));
            rep.exec();
        }
    db::Query card(disp, QStringLiteral("insert into KARTA (IDK, ID_REP, FAM, IM, OT, DR, SPOLIS, NPOLIS, ENP, TD)"
                                        " values (:k, :rep, :f, :i, :o, :dr, '', :n, :n, :td)"));
    db::Query ds(disp, QStringLiteral("insert into DS (ID_KARTA, DS_COD, DISP_DATE, IS_IN_DD) values (:k, :c, :d, :in)"));
    int cards = 0, diagnoses = 0;
    for (qsizetype k = 0; k < people.size(); k += 5) {
        const YearCase& p = *people[k];
        // Half of the cards found the disease of the stay, some weeks before it.
        const bool ownDisease = k % 10 == 0;
        // A stay ending on 15 February gives 6 January. The other cards are spread over the months
        // by position: k = 5 gives 10 June, k = 15 gives 10 April.
        QDate date = ownDisease ? p.out.addDays(-40) : QDate(year, 1 + int(k % 12), 10);
        // Reports exist only for months of this year, so a date that falls before it is moved. A
        // stay ending on 15 January would give 6 December and gets 10 January instead, still
        // before the discharge.
        if (date.year() != year)
            date = QDate(year, 1, 10);
        const int id = ++cards;
        card.setParam(QStringLiteral("k"), id);
        card.setParam(QStringLiteral("rep"), reports.value(p.repn).lpu * 100 + date.month());
        card.setParam(QStringLiteral("f"), p.family);
        card.setParam(QStringLiteral("i"), p.name);
        card.setParam(QStringLiteral("o"), p.father);
        card.setParam(QStringLiteral("dr"), p.birth);
        // The statement names :n twice, so this one value fills both NPOLIS and ENP.
        card.setParam(QStringLiteral("n"), p.number);
        // k moves in steps of five, so this marks one card in ten: k = 5, 55, 105. None of them is
        // a card with the stay's own disease, which need k divisible by 10.
        card.setParam(QStringLiteral("td"), k % 50 == 5 ? QStringLiteral("1") : QStringLiteral("0"));
        card.exec();
        // Each card has I10, with the stay's diagnosis before it and E11.9 after it where they
        // apply. Thus k = 0 has all three, k = 5 only I10, k = 10 two and k = 15 I10 and E11.9.
        QStringList codes{QStringLiteral("I10")};
        if (ownDisease)
            codes.prepend(p.diag);
        if (k % 3 == 0)
            codes << QStringLiteral("E11.9");
        for (const QString& code : codes) {
            ds.setParam(QStringLiteral("k"), id);
            ds.setParam(QStringLiteral("c"), code);
            ds.setParam(QStringLiteral("d"), date);
            // The running count of diagnoses shifts the pattern from row to row, so the zeros do
            // not stick to one kind of card. The first row of all gets 0, and so does the first
            // row of k = 10, where 10 + 4 is divisible by 7.
            ds.setParam(QStringLiteral("in"), (k + diagnoses) % 7 == 0 ? 0 : 1);
            ds.exec();
            ++diagnoses;
        }
    }
    t.commit();
    recountIndexes(disp);
    return QStringLiteral("%1 cards, %2 diagnoses").arg(cards).arg(diagnoses);
}

// Sorts the persons into insured and struck off by their position in the list, then has both dbf
// files written at once. The two groups do not overlap: a person struck off has no row in
// polis.dbf.
QString fillRegister(const QString& folder, const QList<const YearCase*>& people)
{
    QStringList insured;
    QList<ArchivedRecord> archive;
    int dead = 0;
    for (qsizetype k = 0; k < people.size(); ++k) {
        const YearCase& p = *people[k];
        // Made from the number of the person's last stay, which no other person shares. It has to
        // fit the ten characters of the PERSONAL column.
        const QString personal = QStringLiteral("P%1").arg(p.idIll);
        if (k % 50 == 7) {
            // One death in five is dated before the end of a stay the hospital billed.
            ++dead;
            // The count was raised just before, so the fifth and tenth deaths are the ones dated
            // three days before discharge; the others follow it by 20 days. Odd and even deaths
            // alternate between the two wordings, so readers meet both.
            archive << ArchivedRecord{personal, p.family, p.name, p.father, p.birth, p.number,
                                      p.out.addDays(dead % 5 == 0 ? -3 : 20),
                                      dead % 2 ? QStringLiteral("Умерший") : QStringLiteral("Смерть")};
        } else if (k % 50 == 31) {
            archive << ArchivedRecord{personal, p.family, p.name, p.father, p.birth, p.number, p.out.addDays(30),
                                      QStringLiteral("Выезд")};
        } else {
            insured << personal;
        }
    }
    WritePolicyRegister(folder, insured, archive);
    return QStringLiteral("%1 insured, %2 struck off, %3 of them dead").arg(insured.size()).arg(archive.size()).arg(dead);
}

} // namespace

void WritePolicyRegister(const QString& folder, const QStringList& insured, const QList<ArchivedRecord>& archive)
{
    using dbf::FieldDef;
    QDir().mkpath(folder);
    // The register of the insured needs nothing but the key; names and dates are kept only for the
    // archive.
    auto polis = dbf::DbfTable::create(QDir(folder).filePath(QStringLiteral("polis.dbf")),
                                       {FieldDef::character(QStringLiteral("PERSONAL"), 10)});
    for (const QString& personal : insured)
        polis.append({{QStringLiteral("PERSONAL"), personal}});
    auto table = dbf::DbfTable::create(
        QDir(folder).filePath(QStringLiteral("archive.dbf")),
        {FieldDef::character(QStringLiteral("PERSONAL"), 10), FieldDef::character(QStringLiteral("SERIA"), 10),
         FieldDef::character(QStringLiteral("NUMBER"), 20), FieldDef::character(QStringLiteral("PERSONAL1"), 16),
         FieldDef::character(QStringLiteral("TYPE_POLIS"), 1), FieldDef::character(QStringLiteral("FAMILY"), 40),
         FieldDef::character(QStringLiteral("NAME"), 40), FieldDef::character(QStringLiteral("FATHER"), 40),
         FieldDef::character(QStringLiteral("BIRTHDAY"), 10), FieldDef::character(QStringLiteral("SERIAPASP"), 10),
         FieldDef::character(QStringLiteral("NUMBERPASP"), 10), FieldDef::date(QStringLiteral("DATEDEL")),
         FieldDef::character(QStringLiteral("CAUSE"), 20)});
    // Columns not named here, such as SERIA and NUMBERPASP, get no value. BIRTHDAY is a text
    // column of ten characters and takes the date as dd.MM.yyyy, while DATEDEL is a true date
    // column.
    for (const ArchivedRecord& r : archive)
        table.append({{QStringLiteral("PERSONAL"), r.personal},
                      {QStringLiteral("TYPE_POLIS"), QStringLiteral("П")},
                      {QStringLiteral("PERSONAL1"), r.policy},
                      {QStringLiteral("FAMILY"), r.family},
                      {QStringLiteral("NAME"), r.name},
                      {QStringLiteral("FATHER"), r.father},
                      {QStringLiteral("BIRTHDAY"), r.birth.toString(QStringLiteral("dd.MM.yyyy"))},
                      {QStringLiteral("DATEDEL"), r.struckOff},
                      {QStringLiteral("CAUSE"), r.cause}});
}

YearLinks MakeYearLinks(db::Connection& report, const QString& stem, int year)
{
    const YearLinks links{stem + QStringLiteral("-acts.fdb"), stem + QStringLiteral("-disp.fdb"),
                          stem + QStringLiteral("-polis")};
    // With all three in place the report database is neither read nor changed.
    if (QFileInfo::exists(links.acts) && QFileInfo::exists(links.disp) && QFileInfo::exists(links.polis))
        return links;
    // This has to come before readCases and the reading of LPU_MCOD below: the acts are filled
    // from what those return, and would otherwise lack the ЭКМП sanctions and the codes.
    if (!QFileInfo::exists(links.acts)) {
        // What the program writes into the report database with the acts: the hospitals' codes,
        // and the ЭКМП sum of a case beside its sanctions. Both only where missing, so that a fill
        // broken off and made again writes them once.
        db::Transaction t(report);
        // Hospital 7 gets '340007'. A hospital that already has a code keeps it.
        report.execute(QStringLiteral("insert into LPU_MCOD (LPU_ID, MCOD) select l.ID, '34' || lpad(l.ID, 4, '0')"
                                      " from LPU l where not exists (select 1 from LPU_MCOD m where m.LPU_ID = l.ID)"));
        report.execute(QStringLiteral("update STACION set SUM_EKMP = 300.10 where mod(ID_ILL, 45) = 0 and SUM_EKMP is null"));
        // Committed before the cases are read, and apart from the fill of the acts, so these
        // changes stay in the report database even if that fill fails.
        t.commit();
        // The old versions of the cases updated are collected here, not by the first job.
        report.scalar(QStringLiteral("select count(*) from STACION"));
    }
    // `people` points into this list, which therefore has to live and stay unchanged until the
    // last fill is done.
    const QList<YearCase> cases = readCases(report);
    const QHash<int, YearReport> reports = readReports(report);
    const QList<const YearCase*> people = persons(cases);
    QHash<int, QString> mcod;
    {
        // min() settles on one code for a hospital that has several.
        db::Query q(report, QStringLiteral("select LPU_ID, min(MCOD) MCOD from LPU_MCOD group by LPU_ID"));
        for (q.open(); !q.eof(); q.next())
            mcod.insert(q.fieldByName(QStringLiteral("LPU_ID")).asInt(), q.fieldByName(QStringLiteral("MCOD")).asString());
    }
    // The three fills do not depend on one another, and each is skipped when its target exists. If
    // one throws, those already made stay and the next call makes only the rest.
    makeOnce(links.acts, "the acts database", [&](const QString& path) { return fillActs(path, cases, reports, mcod, year); });
    makeOnce(links.disp, "the dispensarisation database", [&](const QString& path) { return fillDisp(path, people, reports, year); });
    makeOnce(links.polis, "the insured-persons register", [&](const QString& path) { return fillRegister(path, people); });
    return links;
}

} // namespace zared::bench
