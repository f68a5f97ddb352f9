#include "RepeatHosp.h"

#include "CommonU.h"
#include "PatientLists.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <QHash>
#include <algorithm>
#include <map>
#include <vector>

namespace zared::vorlask {

namespace {

// The conditions rep_gosp and rg_det share: accepted ОМС reports of the period, ОМС stages,
// the diagnoses of the check, the type of stay (5: every day hospital) and the reviewed-cases
// filter.
const char* const kConditions =
    " where r.OPLAT = 1 and m.OPLAT = 1 and r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :pDB and r.DATE_BEG <= :pDE"
    " and not (m.STAC_DIAG starting with 'C' or m.STAC_DIAG starting with 'O' or m.STAC_DIAG starting with 'Z3')"
    " and (r.TIP_STAC = :TIP_STAC or (r.TIP_STAC <> 1 and 5 = :TIP_STAC))"
    " and (0 = :EXPF or (s.SUM_MEK is null and s.SUM_MEE is null and s.SUM_EKMP is null and coalesce(s.VASEXP, 0) <= 21))";

QString repGospSql()
{
    return QStringLiteral("select %smo s.FAMILY, s.NAME, s.FATHER, s.DR, m.STAC_DIAG,"
                          " (select first 1 n.NAIM from NOZOLOG n where n.CODE = m.STAC_DIAG) NAIM,"
                          " count(distinct s.ID_ILL) CNT"
                          " from REPORTS r join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL")
        + QString::fromUtf8(kConditions)
        + QStringLiteral(" group by %smo s.FAMILY, s.NAME, s.FATHER, s.DR, m.STAC_DIAG"
                         " having count(distinct s.ID_ILL) > 1"
                         " order by %smo s.FAMILY, s.NAME, s.FATHER, s.DR, m.STAC_DIAG");
}

// The stages of the pass whose person and diagnosis have more than one case, read once and
// sorted by discharge; the stages of each person are picked out of them in C++. (One query per
// person scanned the period's reports again for every person.) The repeating persons are found
// as the person list finds them, their stages through the person index.
QString rgDetSql()
{
    return QStringLiteral("select l.NAME, s.ID_ILL, s.POLIS, s.SERIA, s.NUMBER, m.STARTD, m.FINISH, m.OCNCOST, s.NOMIB,"
                          " p.NAME PROF_NAME, e.EXPERT_TEXT, s.FAMILY, s.NAME PNAME, s.FATHER, s.DR, m.STAC_DIAG"
                          " from (select s.FAMILY, s.NAME, s.FATHER, s.DR, m.STAC_DIAG"
                          "  from REPORTS r join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL")
        + QString::fromUtf8(kConditions)
        + QStringLiteral("  group by s.FAMILY, s.NAME, s.FATHER, s.DR, m.STAC_DIAG having count(distinct s.ID_ILL) > 1) g"
                         " join STACION s on s.FAMILY is not distinct from g.FAMILY and s.NAME is not distinct from g.NAME"
                         " and s.FATHER is not distinct from g.FATHER and s.DR is not distinct from g.DR"
                         " join REPORTS r on r.REPN = s.REPN join MTL m on m.ID_ILL = s.ID_ILL and m.STAC_DIAG = g.STAC_DIAG"
                         " join LPU l on l.ID = r.LPU left join PROFIL p on p.TIP_PROF = m.PR_OMS"
                         " left join EXPERT_LOCKUP e on e.ID = s.EXPERT")
        + QString::fromUtf8(kConditions) + QStringLiteral(" order by m.FINISH, s.ID_ILL, m.NOM_MTL");
}

// The person and diagnosis of a row as the database compares them: NULL matches only NULL
// (is not distinct from) and trailing blanks do not count.
QString PersonKey(const db::Field& family, const db::Field& name, const db::Field& father, const db::Field& dr,
                  const db::Field& diag)
{
    QString key;
    for (const db::Field* f : {&family, &name, &father, &diag}) {
        if (f->isNull()) {
            key += QLatin1Char('\x01');
            continue;
        }
        QString v = f->asString();
        qsizetype n = v.size();
        while (n > 0 && v.at(n - 1) == u' ')
            --n;
        key += QLatin1Char('\x02') + v.left(n);
    }
    key += dr.isNull() ? QStringLiteral("\x01") : QLatin1Char('\x02') + dr.asDate().toString(Qt::ISODate);
    return key;
}

struct Stay {
    int idIll = 0;
    QString hospital, profile, nomib, insurer, seria, number, remark;
    QDate start, finish;
    qint64 cost = 0;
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
    for (int pass = 1; pass <= 2; ++pass) {
        const int tipStac = pass == 1 ? 1 : 5;
        xlsx::Worksheet& ws = book->sheet(pass);
        ws.setText(3, 1, QStringLiteral("За период: ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
                             + MonthName(in.monthTo) + QLatin1Char(' ') + QString::number(ctx.workYear));
        ws.setText(4, 1, QStringLiteral("По состоянию базы на: ") + run.now().date().toString(QStringLiteral("dd.MM.yyyy")));

        db::Query people(run.report(), repGospSql());
        people.setMacro(QStringLiteral("smo"), smo);
        db::Query detail(run.report(), rgDetSql());
        for (db::Query* q : {&people, &detail}) {
            q->setParam(QStringLiteral("pDB"), QDateTime(run.dateBeg(), QTime()));
            q->setParam(QStringLiteral("pDE"), QDateTime(run.dateEnd(), QTime()));
            q->setParam(QStringLiteral("TIP_STAC"), tipStac);
            q->setParam(QStringLiteral("EXPF"), in.expFilter ? 1 : 0);
        }
        people.open();
        run.progress(0, people.recordCount());
        const auto keyOf = [](const db::Query& q, const char* name) {
            return PersonKey(q.fieldByName(QStringLiteral("FAMILY")), q.fieldByName(QString::fromUtf8(name)),
                             q.fieldByName(QStringLiteral("FATHER")), q.fieldByName(QStringLiteral("DR")),
                             q.fieldByName(QStringLiteral("STAC_DIAG")));
        };
        // Each person's stages in the order of discharge, case and stage.
        QHash<QString, std::vector<Stay>> stays;
        for (; !people.eof(); people.next())
            stays.insert(keyOf(people, "NAME"), {});
        for (detail.open(); !detail.eof(); detail.next()) {
            run.checkCancel();
            const auto it = stays.find(keyOf(detail, "PNAME"));
            if (it == stays.end())
                continue;
            const auto f = [&](const char* name) { return detail.fieldByName(QString::fromUtf8(name)); };
            Stay cur;
            cur.idIll = f("ID_ILL").asInt();
            cur.hospital = f("NAME").asString().trimmed();
            cur.profile = f("PROF_NAME").asString().trimmed();
            cur.nomib = f("NOMIB").asString().trimmed();
            cur.insurer = InsurerText(ctx.settings, f("POLIS").asString(), QStringLiteral("Иногор."));
            cur.seria = f("SERIA").asString().trimmed();
            cur.number = f("NUMBER").asString().trimmed();
            cur.remark = f("EXPERT_TEXT").asString().trimmed();
            cur.start = f("STARTD").asDate();
            cur.finish = f("FINISH").asDate();
            cur.cost = f("OCNCOST").asKopecks();
            it->push_back(std::move(cur));
        }
        detail.close();
        int row = 8;
        int pairs = 0;
        int done = 0;
        // The later case of each pair and its mark, raised together after the pass.
        std::map<int, int> marks;
        for (people.first(); !people.eof(); people.next()) {
            run.checkCancel();
            const auto pf = [&](const char* name) { return people.fieldByName(QString::fromUtf8(name)); };
            const QString fio = RepGospFio(pf("FAMILY").asString(), pf("NAME").asString(), pf("FATHER").asString());
            const QString diag = pf("STAC_DIAG").asString().trimmed();
            const Stay* prev = nullptr;
            int lastId = 0;
            for (const Stay& cur : *stays.constFind(keyOf(people, "NAME"))) {
                // Consecutive rows of one case are taken once, at the earliest-finishing one.
                if (cur.idIll == lastId)
                    continue;
                lastId = cur.idIll;
                if (prev) {
                    const int mark = RepeatMark(prev->finish.daysTo(cur.start));
                    if (mark > 0) {
                        int& m = marks[cur.idIll];
                        m = std::max(m, mark);
                        ++pairs;
                        // WriteRepeatPair: the person in A..E over both rows, each case on its row.
                        for (int c = 1; c <= 5; ++c)
                            ws.range(row, c, row + 1, c).merge();
                        ws.setNumber(row, 1, pairs);
                        ws.setText(row, 2, fio);
                        ws.setText(row, 3, pf("DR").asDate().toString(QStringLiteral("dd.MM.yyyy")));
                        ws.setText(row, 4, diag);
                        ws.setText(row, 5, pf("NAIM").asString().trimmed());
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
        marked += RaiseSamplingMarks(run.report(), marks);
        if (row > 8)
            SetSheetRangeBorders(ws, QStringLiteral("A8"), QStringLiteral("N%1").arg(row - 1));
        run.memo(QStringLiteral("%1: пар случаев %2").arg(pass == 1 ? QStringLiteral("Круглосуточный стационар")
                                                                   : QStringLiteral("Дневные стационары"))
                     .arg(pairs));
        pairsAll += pairs;
    }
    run.memo(QStringLiteral("Отмечено на экспертизу случаев: %1").arg(marked));
    if (pairsAll == 0)
        run.message(QStringLiteral("Повторных госпитализаций за период не найдено"));
    run.save(*book, QStringLiteral("t47_15.xlt"));
}

} // namespace zared::vorlask
