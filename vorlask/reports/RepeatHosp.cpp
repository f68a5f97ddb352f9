#include "RepeatHosp.h"

#include "CommonU.h"
#include "PatientLists.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

namespace zared::vorlask {

namespace {

// The pass of a report: 1 round-the-clock, 2 every day hospital (no pass without a type).
const char* const kPassOf = "case when r.TIP_STAC = 1 then 1 when r.TIP_STAC <> 1 then 2 end";

// The conditions of a case: accepted ОМС reports of the period with a type of stay, and the
// reviewed-cases filter.
const char* const kCaseConditions =
    " r.OPLAT = 1 and r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :pDB and r.DATE_BEG <= :pDE and r.TIP_STAC is not null"
    " and (0 = :EXPF or (s.SUM_MEK is null and s.SUM_MEE is null and s.SUM_EKMP is null and coalesce(s.VASEXP, 0) <= 21))";

// A cheap key of a person: the birth date and a hash of the first name. Cases of one person
// always share it (trailing blanks do not count, as in the database's comparison); cases of
// different people may share it too, which only lets more rows through to the exact comparison.
const char* const kPersonDate = "coalesce(s.DR, date '0001-01-01')";
const char* const kNameHash = "hash(trim(trailing from coalesce(s.NAME, '')))";

// Every ОМС stage, of the diagnoses of the check, of the cases of the period whose person may
// have another case of the period, in one statement, ordered as the person list is ((insurer,)
// person, diagnosis); which person and diagnosis have more than one case in a pass is decided
// on the rows read. The candidates are found by a grouping of the period's cases on the cheap
// key and a hash join to it: a lookup of every case in the person index, or a grouping on the
// whole person, cost several times more on a year. The cheap keys are grouped from a union with
// an empty branch: the engine then sorts the two keys alone, where a grouping straight over the
// join carries the case's and its report's records through the sort (on a year some 300 MB
// written to and read back from the sort's temporary file, against some 40 MB). The candidates
// are grouped by case so that their stages are looked up after the hash join, not for every
// case of the period. The hospital is named by the code, so that a case of a report without its
// hospital still counts for its person.
QString stagesSql()
{
    const QString cases = QString::fromUtf8(kCaseConditions);
    const QString date = QString::fromUtf8(kPersonDate);
    const QString name = QString::fromUtf8(kNameHash);
    return QStringLiteral("select ") + QString::fromUtf8(kPassOf)
        + QStringLiteral(" PASS, r.LPU LPU_ID, s.ID_ILL, m.NOM_MTL, s.POLIS, s.SERIA, s.NUMBER,"
                         " m.STARTD, m.FINISH, m.OCNCOST, s.NOMIB, m.PR_OMS, e.EXPERT_TEXT,"
                         " s.FAMILY, s.NAME PNAME, s.FATHER, s.DR, m.STAC_DIAG,"
                         " (select first 1 n.NAIM from NOZOLOG n where n.CODE = m.STAC_DIAG) NAIM"
                         " from (select s.ID_ILL from REPORTS r join STACION s on s.REPN = r.REPN"
                         "  join (select k.DR, k.H from (select ")
        + date + QStringLiteral(" DR, ") + name
        + QStringLiteral(" H from REPORTS r join STACION s on s.REPN = r.REPN where ") + cases
        + QStringLiteral(" union all select null, null from RDB$DATABASE where 1 = 0) k"
                         " group by k.DR, k.H having count(*) > 1) c on c.DR = ")
        + date + QStringLiteral(" and c.H = ") + name + QStringLiteral("  where ") + cases
        + QStringLiteral("  group by s.ID_ILL) x"
                         " join STACION s on s.ID_ILL = x.ID_ILL join REPORTS r on r.REPN = s.REPN"
                         " join MTL m on m.ID_ILL = s.ID_ILL"
                         " left join EXPERT_LOCKUP e on e.ID = s.EXPERT"
                         " where m.OPLAT = 1"
                         " and not (m.STAC_DIAG starting with 'C' or m.STAC_DIAG starting with 'O' or m.STAC_DIAG starting with 'Z3')"
                         " order by 1, %smo s.FAMILY, s.NAME, s.FATHER, s.DR, m.STAC_DIAG");
}

// The columns of the statement's rows, looked up by name once (by name for every field of a
// year's rows cost more than reading them).
enum Column {
    Pass, LpuId, IdIll, NomMtl, Polis, Seria, Number, StartD, Finish,
    OcnCost, Nomib, PrOms, ExpertText, Family, PName, Father, Dr, StacDiag, Naim,
    kColumns
};
const char* const kColumnNames[kColumns] = {
    "PASS",    "LPU_ID", "ID_ILL", "NOM_MTL",     "POLIS",  "SERIA", "NUMBER", "STARTD", "FINISH",    "OCNCOST",
    "NOMIB",   "PR_OMS", "EXPERT_TEXT", "FAMILY", "PNAME",  "FATHER", "DR",    "STAC_DIAG", "NAIM"};

// The names of a book (key, name) by key: the hospitals' and the profiles' names are looked up
// here rather than joined to the stages, which the statement sorts (joined, the two names of up
// to a hundred characters widened every row of the sort).
QHash<int, QString> Names(db::Connection& c, const QString& sql)
{
    QHash<int, QString> names;
    db::Query q(c, sql);
    for (q.open(); !q.eof(); q.next())
        names.insert(q.field(0).asInt(), q.field(1).asString());
    return names;
}

// The person and diagnosis of a row as the database compares them: NULL matches only NULL
// (is not distinct from) and trailing blanks do not count.
QString TrailingBlanksCut(const QString& v)
{
    qsizetype n = v.size();
    while (n > 0 && v.at(n - 1) == u' ')
        --n;
    return v.left(n);
}

QString PersonKey(const db::Field& family, const db::Field& name, const db::Field& father, const db::Field& dr,
                  const db::Field& diag)
{
    QString key;
    for (const db::Field* f : {&family, &name, &father, &diag})
        key += f->isNull() ? QStringLiteral("\x01") : QLatin1Char('\x02') + TrailingBlanksCut(f->asString());
    key += dr.isNull() ? QStringLiteral("\x01") : QLatin1Char('\x02') + dr.asDate().toString(Qt::ISODate);
    return key;
}

struct Stay {
    int idIll = 0;
    int nomMtl = 0;
    QString hospital, profile, nomib, insurer, seria, number, remark;
    QDate start, finish;
    qint64 cost = 0;
};

// A row of the person list: a person and diagnosis (by insurer when asked) with more than one
// case in the pass.
struct Person {
    QString key; // of its stays, whatever the insurer
    QString family, name, father, diag, naim;
    QDate dr;
};

QString dates(const Stay& s)
{
    return s.start.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" - ")
        + s.finish.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

QStringList RepeatHospJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("smo-sort"), QStringLiteral("exp-filter")};
}

int RepeatMark(qint64 gap)
{
    if (gap > 30)
        return 0;
    return gap > 28 ? 20 : 21;
}

QString RepGospFio(const QString& family, const QString& name, const QString& father)
{
    return family.trimmed() + QLatin1Char(' ') + name.trimmed().left(1) + QLatin1Char('.') + father.trimmed().left(1)
        + QLatin1Char('.');
}

void RepeatHospJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const ReportContext& ctx = run.context();
    std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("t47_15.xlt"));
    const db::SqlFragment smo = in.smoSort ? db::SqlFragment(QStringLiteral("s.POLIS,")) : db::SqlFragment();
    int marked = 0;
    int pairsAll = 0;
    // The cases left unmarked because another workplace was working on them, as the sheet shows
    // them.
    QStringList held;

    // Both passes' person lists and each person's stays in the order of discharge, case and stage.
    std::vector<Person> persons[2];
    std::map<QString, std::vector<Stay>> stays[2];
    {
        const QHash<int, QString> hospitals = Names(run.report(), QStringLiteral("select ID, NAME from LPU"));
        const QHash<int, QString> profiles = Names(run.report(), QStringLiteral("select TIP_PROF, NAME from PROFIL"));
        db::Query q(run.report(), stagesSql());
        q.setMacro(QStringLiteral("smo"), smo);
        q.setParam(QStringLiteral("pDB"), QDateTime(run.dateBeg(), QTime()));
        q.setParam(QStringLiteral("pDE"), QDateTime(run.dateEnd(), QTime()));
        q.setParam(QStringLiteral("EXPF"), in.expFilter ? 1 : 0);
        QString listKey;     // the person list's row of the rows read: the pass, (insurer,) person
        QSet<int> listCases; // and its cases
        // A row of one case is no repeat: dropped (its stays are kept but never listed).
        const auto closeRow = [&](int pass) {
            if (listCases.size() < 2)
                persons[pass - 1].pop_back();
        };
        int pass = 0;
        q.open();
        std::array<int, kColumns> at{};
        for (int c = 0; c < kColumns; ++c)
            at[size_t(c)] = int(q.fieldNames().indexOf(QLatin1String(kColumnNames[c])));
        for (; !q.eof(); q.next()) {
            run.checkCancel();
            const auto f = [&](Column c) { return q.field(at[size_t(c)]); };
            const QString key = PersonKey(f(Family), f(PName), f(Father), f(Dr), f(StacDiag));
            const db::Field polis = f(Polis);
            const QString rowKey = f(Pass).asString() + key
                + (!in.smoSort     ? QString()
                       : polis.isNull() ? QStringLiteral("\x01")
                                        : QLatin1Char('\x02') + TrailingBlanksCut(polis.asString()));
            if (rowKey != listKey) {
                if (pass > 0)
                    closeRow(pass);
                pass = f(Pass).asInt();
                listKey = rowKey;
                listCases.clear();
                persons[pass - 1].push_back({key, f(Family).asString(), f(PName).asString(), f(Father).asString(),
                                             f(StacDiag).asString(), f(Naim).asString(), f(Dr).asDate()});
            }
            listCases.insert(f(IdIll).asInt());
            // A case of a report without its hospital counts for the person but is not shown.
            const auto hospital = f(LpuId).isNull() ? hospitals.cend() : hospitals.constFind(f(LpuId).asInt());
            if (hospital == hospitals.cend())
                continue;
            Stay cur;
            cur.idIll = f(IdIll).asInt();
            cur.nomMtl = f(NomMtl).asInt();
            cur.hospital = hospital->trimmed();
            cur.profile = f(PrOms).isNull() ? QString() : profiles.value(f(PrOms).asInt()).trimmed();
            cur.nomib = f(Nomib).asString().trimmed();
            cur.insurer = InsurerText(ctx.settings, polis.asString(), QStringLiteral("Иногор."));
            cur.seria = f(Seria).asString().trimmed();
            cur.number = f(Number).asString().trimmed();
            cur.remark = f(ExpertText).asString().trimmed();
            cur.start = f(StartD).asDate();
            cur.finish = f(Finish).asDate();
            cur.cost = f(OcnCost).asKopecks();
            stays[pass - 1][key].push_back(std::move(cur));
        }
        if (pass > 0)
            closeRow(pass);
        // By discharge, case and stage, as the database orders them (no date first).
        for (auto& byPerson : stays)
            for (auto& [key, list] : byPerson)
                std::stable_sort(list.begin(), list.end(), [](const Stay& a, const Stay& b) {
                    const auto order = [](const Stay& s) {
                        return std::make_tuple(s.finish.isValid(), s.finish, s.idIll, s.nomMtl);
                    };
                    return order(a) < order(b);
                });
    }

    for (int pass = 1; pass <= 2; ++pass) {
        xlsx::Worksheet& ws = book->sheet(pass);
        ws.setText(3, 1, QStringLiteral("За период: ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
                             + MonthName(in.monthTo) + QLatin1Char(' ') + QString::number(ctx.workYear));
        ws.setText(4, 1, QStringLiteral("По состоянию базы на: ") + run.now().date().toString(QStringLiteral("dd.MM.yyyy")));

        const std::vector<Person>& people = persons[pass - 1];
        run.progress(0, int(people.size()));
        int row = 8;
        int pairs = 0;
        int done = 0;
        // The later case of each pair and its mark, raised together after the pass, and how the
        // sheet names it.
        std::map<int, int> marks;
        QHash<int, QString> named;
        for (const Person& person : people) {
            run.checkCancel();
            const QString fio = RepGospFio(person.family, person.name, person.father);
            const QString diag = person.diag.trimmed();
            const Stay* prev = nullptr;
            int lastId = 0;
            for (const Stay& cur : stays[pass - 1][person.key]) {
                // Consecutive rows of one case are taken once, at the earliest-finishing one.
                if (cur.idIll == lastId)
                    continue;
                lastId = cur.idIll;
                if (prev) {
                    const int mark = RepeatMark(prev->finish.daysTo(cur.start));
                    if (mark > 0) {
                        int& m = marks[cur.idIll];
                        m = std::max(m, mark);
                        named.insert(cur.idIll, HeldCaseName(cur.idIll, fio, cur.nomib, cur.hospital));
                        ++pairs;
                        // WriteRepeatPair: the person in A..E over both rows, each case on its row.
                        for (int c = 1; c <= 5; ++c)
                            ws.range(row, c, row + 1, c).merge();
                        ws.setNumber(row, 1, pairs);
                        ws.setText(row, 2, fio);
                        ws.setText(row, 3, person.dr.toString(QStringLiteral("dd.MM.yyyy")));
                        ws.setText(row, 4, diag);
                        ws.setText(row, 5, person.naim.trimmed());
                        const Stay* both[] = {prev, &cur};
                        for (int k = 0; k < 2; ++k) {
                            const Stay& s = *both[k];
                            ws.setText(row + k, 6, s.profile);
                            ws.setText(row + k, 7, s.hospital);
                            ws.setText(row + k, 8, dates(s));
                            ws.setText(row + k, 9, s.nomib);
                            ws.setText(row + k, 10, s.insurer);
                            ws.setText(row + k, 11, s.seria);
                            ws.setText(row + k, 12, s.number);
                            ws.setNumber(row + k, 13, double(s.cost) / 100.0);
                            ws.setText(row + k, 14, s.remark);
                        }
                        row += 2;
                    }
                }
                prev = &cur;
            }
            run.progress(++done);
        }
        const SamplingMarks raised = RaiseSamplingMarks(run.report(), marks);
        marked += raised.written;
        for (int idIll : raised.held)
            held << named.value(idIll);
        if (row > 8)
            SetSheetRangeBorders(ws, QStringLiteral("A8"), QStringLiteral("N%1").arg(row - 1));
        run.memo(QStringLiteral("%1: пар случаев %2").arg(pass == 1 ? QStringLiteral("Круглосуточный стационар")
                                                                   : QStringLiteral("Дневные стационары"))
                     .arg(pairs));
        pairsAll += pairs;
    }
    run.memo(QStringLiteral("Отмечено на экспертизу случаев: %1").arg(marked));
    if (!held.isEmpty())
        run.warning(HeldCasesWarning(held));
    if (pairsAll == 0)
        run.message(QStringLiteral("Повторных госпитализаций за период не найдено"));
    run.save(*book, QStringLiteral("t47_15.xlt"));
}

} // namespace zared::vorlask
