#include "OverlapJob.h"

#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "ReportQueries.h"
#include "ReportShared.h"
#include "common/ExcelBordersU.h"

#include "platform/db/Query.h"

#include <QSet>

namespace zared::vorlask {

namespace {

QString DateText(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// One listed case with what the grid and the workbook show.
struct Listed {
    OverlapStay stay;
    QString nomib, seria, number, diag, lpuName, stacName, polObl, polis;
    int lpu = 0;
    qint64 kd = 0, kdInt = 0, cost = 0; // cost in kopecks
};

} // namespace

QString PersonText(const QString& family, const QString& name, const QString& father)
{
    QString text = family.trimmed();
    const QString n = name.trimmed(), f = father.trimmed();
    if (!n.isEmpty()) {
        text += QLatin1Char(' ') + n.left(1) + QLatin1Char('.');
        if (!f.isEmpty())
            text += f.left(1) + QLatin1Char('.');
    }
    return text;
}

std::vector<int> OverlappingStays(const std::vector<OverlapStay>& stays)
{
    std::vector<bool> listed(stays.size(), false);
    for (size_t i = 1; i < stays.size(); ++i) {
        const OverlapStay& held = stays[i - 1];
        const OverlapStay& cur = stays[i];
        const bool overlap = held.person == cur.person && held.dr == cur.dr && held.out > cur.in && held.in <= cur.in
            && !held.dialysis && !cur.dialysis;
        if (overlap)
            listed[i - 1] = listed[i] = true;
    }
    std::vector<int> out;
    for (size_t i = 0; i < stays.size(); ++i)
        if (listed[i])
            out.push_back(int(i));
    return out;
}

QString OverlapJob::title() const { return QString::fromUtf8(AnalysisPageOf(16).caption); }

QStringList OverlapJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("residence"), QStringLiteral("lpus"),
            QStringLiteral("excel")};
}

void OverlapJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const QDate ps = run.dateBeg(), pp = run.dateEnd();
    const QString period = QStringLiteral("Отчетный период: с ") + DateText(ps) + QStringLiteral(" по ") + DateText(pp);
    run.memo(period);

    auto grid = std::make_shared<TextGrid>(12, 2);
    grid->FixedRows = 1;
    run.output().grids[QStringLiteral("page")] = grid;
    const QStringList heads = {"№ п/п", "№ ист.б.", "ФИО", "ДР", "Серия мед.п.", "№ мед.п.", "Дата пост.", "Дата вып.",
                               "Диагноз", "Наименование ЛПУ", "Тип стационара", "Иног."};
    for (int c = 0; c < heads.size(); ++c)
        grid->SetCell(c, 0, heads[c]);

    db::Query q(run.report(), QStringLiteral(
        "select s.ID_ILL, s.NOMIB, s.FAMILY, s.NAME, s.FATHER, s.SERIA, s.NUMBER, s.DR, s.IN_STAC, s.OUT_STAC,"
        " s.STAC_DIAGS, s.POL_OBL, s.POLIS, l.ID LPU_ID, l.NAME LPU_NAME, st.NAME STAC_NAME,"
        " cast(coalesce(sum(m.KD), 0) as integer) KD, cast(coalesce(sum(m.INTENSIV), 0) as integer) KDINT,"
        " cast(coalesce(sum(m.OCNCOST), 0) as varchar(32)) COST,"
        " iif(exists (select 1 from OPERAT o join USL_COST u on u.USLUG = o.USLUG where o.ID_ILL = s.ID_ILL), 1, 0) IS_DIAL"
        " from STACION s join REPORTS r on r.REPN = s.REPN join LPU l on l.ID = r.LPU"
        " left join STACIONAR st on st.ID = r.TIP_STAC left join MTL m on m.ID_ILL = s.ID_ILL"
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :PS and r.DATE_END <= :PP and %inog and r.OPLAT = :vid_op"
        " group by s.ID_ILL, s.NOMIB, s.FAMILY, s.NAME, s.FATHER, s.SERIA, s.NUMBER, s.DR, s.IN_STAC, s.OUT_STAC,"
        " s.STAC_DIAGS, s.POL_OBL, s.POLIS, l.ID, l.NAME, st.NAME"
        " order by s.FAMILY, s.NAME, s.FATHER, s.DR, s.IN_STAC, s.OUT_STAC, s.ID_ILL"));
    q.setParam(QStringLiteral("PS"), QDateTime(ps, QTime()));
    q.setParam(QStringLiteral("PP"), QDateTime(pp, QTime()));
    q.setParam(QStringLiteral("vid_op"), run.context().payKind);
    q.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    std::vector<Listed> all;
    std::vector<OverlapStay> stays;
    for (q.open(); !q.eof(); q.next()) {
        run.checkCancel();
        const auto f = [&](const char* n) { return q.fieldByName(QString::fromLatin1(n)); };
        Listed l;
        l.stay.person = PersonText(f("FAMILY").asString(), f("NAME").asString(), f("FATHER").asString());
        l.stay.dr = f("DR").asDate();
        l.stay.in = f("IN_STAC").asDate();
        l.stay.out = f("OUT_STAC").asDate();
        l.stay.dialysis = f("IS_DIAL").asInt() == 1;
        l.nomib = f("NOMIB").asString().trimmed();
        l.seria = f("SERIA").asString().trimmed();
        l.number = f("NUMBER").asString().trimmed();
        l.diag = f("STAC_DIAGS").asString().trimmed();
        l.lpu = f("LPU_ID").asInt();
        l.lpuName = f("LPU_NAME").asString().trimmed();
        l.stacName = f("STAC_NAME").asString().trimmed();
        l.polObl = f("POL_OBL").asString().trimmed();
        l.polis = f("POLIS").asString().trimmed();
        l.kd = f("KD").asInt64();
        l.kdInt = f("KDINT").asInt64();
        l.cost = f("COST").asKopecks();
        stays.push_back(l.stay);
        all.push_back(std::move(l));
    }
    const std::vector<int> found = OverlappingStays(stays);
    if (found.empty()) {
        run.memo(QStringLiteral("За выбранный период в базе не обнаружены случаи госпитализации с перекрытием сроков"));
        return;
    }

    const QSet<int> marked(in.selLpu.begin(), in.selLpu.end());
    const QString home = HomeTerritoryCode(run.context().settings);
    PageWorkbook wb;
    if (in.exportExcel) {
        wb = OpenPageWorkbook(run, 16);
        xlsx::Worksheet& s = wb.book->activeSheet();
        s.setText(2, 1, period);
        if (!marked.isEmpty())
            for (const Hospital& h : LoadHospitals(run.report()))
                if (marked.contains(h.id)) {
                    s.setText(3, 1, h.name);
                    break;
                }
    }

    int gridRow = 1, xlRow = 6, persons = 0;
    for (size_t i = 0; i < found.size();) {
        run.checkCancel();
        // One person: the following listed stays with the same person text and birth date.
        size_t j = i;
        bool inMarked = marked.isEmpty();
        const OverlapStay& first = all[size_t(found[i])].stay;
        while (j < found.size() && all[size_t(found[j])].stay.person == first.person && all[size_t(found[j])].stay.dr == first.dr) {
            if (marked.contains(all[size_t(found[j])].lpu))
                inMarked = true;
            ++j;
        }
        if (inMarked) {
            ++persons;
            for (size_t k = i; k < j; ++k) {
                const Listed& l = all[size_t(found[k])];
                const bool head = k == i;
                const QString residence = l.polObl != home ? QStringLiteral("и") : QStringLiteral("м");
                const QString cells[] = {head ? QString::number(persons) : QString(), l.nomib,
                                         head ? l.stay.person : QString(), head ? DateText(l.stay.dr) : QString(),
                                         l.seria, l.number, DateText(l.stay.in), DateText(l.stay.out), l.diag, l.lpuName,
                                         l.stacName, head ? residence : QString()};
                for (int c = 0; c < 12; ++c)
                    grid->SetCell(c, gridRow, cells[c]);
                ++gridRow;
                if (in.exportExcel) {
                    xlsx::Worksheet& s = wb.book->activeSheet();
                    for (int c = 0; c < 12; ++c)
                        if (!cells[c].isEmpty())
                            s.setText(xlRow, c + 1, cells[c]);
                    if (head)
                        s.setNumber(xlRow, 1, persons);
                    bool okCode = false;
                    const int code = l.polis.toInt(&okCode);
                    if (okCode && (code == 2778 || code == 2779))
                        s.setText(xlRow, 12, InsurerShortName(run.context().settings, code));
                    else if (l.polObl != home)
                        s.setText(xlRow, 12, QStringLiteral("иног."));
                    s.setNumber(xlRow, 13, double(l.kd));
                    if (l.kdInt > 0)
                        s.setNumber(xlRow, 14, double(l.kdInt));
                    s.setNumber(xlRow, 15, double(l.cost) / 100.0);
                    ++xlRow;
                }
            }
        }
        i = j;
    }
    grid->SetRowCount(std::max(gridRow, 2));
    if (!marked.isEmpty())
        run.memo(persons > 0
                     ? QStringLiteral("В базе обнаружены случаи госпитализации с перекрытием сроков по выбранному ЛПУ...")
                     : QStringLiteral("В базе не обнаружены случаи госпитализации с перекрытием сроков по выбранному ЛПУ..."));
    if (in.exportExcel) {
        if (xlRow > 6)
            SetCellBorders(*wb.book, 6, 1, xlRow - 1, 15);
        FinishPageWorkbook(run, 16, wb);
    }
}

} // namespace zared::vorlask
