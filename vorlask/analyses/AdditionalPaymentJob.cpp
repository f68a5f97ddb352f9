#include "AdditionalPaymentJob.h"

#include "AnalysisExcel.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "ReportQueries.h"
#include "ReportShared.h"
#include "common/ExcelBordersU.h"

#include "platform/db/Query.h"

#include <array>

namespace zared::vorlask {

namespace {

// A block's group: the procedures' code and the title's start; -1 is one hospital.
struct GroupDef {
    int box;  // the group code of ReportInputs
    int code; // P_GRPS
    const char* title;
};
const GroupDef kGroups[] = {{1, 1, "ЦРБ, "},
                            {2, 2, "г.Велигор, "},
                            {3, 3, "г.Тальмерск, "},
                            {4, 4, "Областные учреждения, "},
                            {5, 5, "Ведомственные учреждения, "},
                            {GroupAll, 0, "Вся область, "}};

double Money(qint64 kopecks)
{
    return double(kopecks) / 100.0;
}

} // namespace

QString AdditionalPaymentJob::title() const { return QString::fromUtf8(AnalysisPageOf(veterans_ ? 19 : 18).caption); }

QStringList AdditionalPaymentJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpus"), QStringLiteral("groups")};
}

void AdditionalPaymentJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const int page = veterans_ ? 19 : 18;
    const int width = veterans_ ? 4 : 10;

    // The hospitals: the marked ones in id order, then those of the checked groups.
    QMap<int, QString> names;
    for (const Hospital& h : LoadHospitals(run.report()))
        names.insert(h.id, h.name.trimmed());
    QList<int> list;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (in.selLpu.contains(it.key()))
            list << it.key();
    QList<int> checked;
    for (int g = 1; g <= 5; ++g)
        if (in.groups.contains(g))
            checked << g;
    if (!checked.isEmpty() || in.groups.contains(GroupAll)) {
        db::Query find(run.report(), QStringLiteral(
            "select l.ID from REPORTS r join LPU l on r.LPU = l.ID where r.SEE1 = 1 and r.SEE2 = 1 %lpu_grps"
            " group by l.ID order by l.ID"));
        // Every hospital for "Вся область", else those of the checked groups.
        db::SqlFragment groups;
        if (!in.groups.contains(GroupAll)) {
            const db::SqlFragment f = HospitalListFragment(QStringLiteral("l.LPU_GRPS"), checked);
            groups = db::SqlFragment(QStringLiteral("and ") + f.text());
            for (const auto& [name, value] : f.values())
                groups.bind(name, value);
        }
        find.setMacro(QStringLiteral("lpu_grps"), groups);
        for (find.open(); !find.eof(); find.next()) {
            const int id = find.fieldByName(QStringLiteral("ID")).asInt();
            if (!list.contains(id))
                list << id;
        }
    }

    PageWorkbook wb = OpenPageWorkbook(run, page);
    xlsx::Worksheet& s = wb.book->activeSheet();
    if (!veterans_)
        s.setText(2, 1, QStringLiteral("Дополнительная оплата при нахождении родителей в стационаре"));
    const QString period = MonthName(in.monthFrom) + QStringLiteral("-") + MonthName(in.monthTo) + QStringLiteral(" ")
        + QString::number(year) + QStringLiteral("г.");
    // The period as the procedures take it: the first days of the first and the last month.
    const QDate pDB(year, in.monthFrom, 1), pDE(year, in.monthTo, 1);

    db::Query q(run.report(), veterans_
        ? QStringLiteral("select v.PRF, v.KD, cast(v.COST as varchar(32)) COST, p.NAME PRFNAME"
                         " from VOV_ANALIZ(:p_grps, :p_lpu, :p_db, :p_de) v left join PROFIL p on p.TIP_PROF = v.PRF")
        : QStringLiteral("select g.PRF, g.RYKD, cast(g.RYSUM as varchar(32)) RYSUM, g.GYKD, cast(g.GYSUM as varchar(32)) GYSUM,"
                         " g.KYKD, cast(g.KYSUM as varchar(32)) KYSUM, p.NAME PRFNAME"
                         " from (select PRF, sum(RYKD) RYKD, sum(RYSUM) RYSUM, sum(GYKD) GYKD, sum(GYSUM) GYSUM,"
                         " sum(KYKD) KYKD, sum(KYSUM) KYSUM from GET_MOTHER(:p_grps, :p_lpu, :p_db, :p_de) group by PRF) g"
                         " left join PROFIL p on p.TIP_PROF = g.PRF order by g.PRF"));
    int row = veterans_ ? 5 : 7;
    int blocks = 0;
    // One block; false (nothing written) when the procedure returns no row.
    const auto outGroup = [&](int code, int lpu, const QString& titleText) {
        q.close();
        q.setParam(QStringLiteral("p_grps"), code);
        if (code == -1)
            q.setParam(QStringLiteral("p_lpu"), lpu);
        else
            q.setParamNull(QStringLiteral("p_lpu"));
        q.setParam(QStringLiteral("p_db"), QDateTime(pDB, QTime()));
        q.setParam(QStringLiteral("p_de"), QDateTime(pDE, QTime()));
        q.open();
        if (q.eof())
            return false;
        const int titleRow = row;
        s.range(titleRow, 1, titleRow, width).merge();
        s.setText(titleRow, 1, titleText + period);
        // Totals: bed-days and kopecks per level (Р, Г, К), or one pair for the veterans.
        std::array<qint64, 3> kd{}, money{};
        int n = 0;
        for (; !q.eof(); q.next()) {
            run.checkCancel();
            ++row;
            const auto f = [&](const char* name) { return q.fieldByName(QString::fromLatin1(name)); };
            s.setNumber(row, 1, ++n);
            const QString prof = f("PRFNAME").asString();
            s.setText(row, 2, veterans_ ? prof : prof.trimmed());
            if (veterans_) {
                kd[0] += f("KD").asInt64();
                money[0] += f("COST").asKopecks();
                if (!f("KD").isNull())
                    s.setNumber(row, 3, double(f("KD").asInt64()));
                if (!f("COST").isNull())
                    s.setNumber(row, 4, Money(f("COST").asKopecks()));
                continue;
            }
            const char* const kdCols[] = {"RYKD", "GYKD", "KYKD"};
            const char* const sumCols[] = {"RYSUM", "GYSUM", "KYSUM"};
            qint64 rowKd = 0, rowMoney = 0;
            for (int l = 0; l < 3; ++l) {
                if (!f(kdCols[l]).isNull())
                    s.setNumber(row, 3 + 2 * l, double(f(kdCols[l]).asInt64()));
                if (!f(sumCols[l]).isNull())
                    s.setNumber(row, 4 + 2 * l, Money(f(sumCols[l]).asKopecks()));
                rowKd += f(kdCols[l]).asInt64();
                rowMoney += f(sumCols[l]).asKopecks();
                kd[size_t(l)] += f(kdCols[l]).asInt64();
                money[size_t(l)] += f(sumCols[l]).asKopecks();
            }
            s.setNumber(row, 9, double(rowKd));
            s.setNumber(row, 10, Money(rowMoney));
        }
        ++row;
        s.setText(row, 2, QStringLiteral("Всего:"));
        if (veterans_) {
            s.setNumber(row, 3, double(kd[0]));
            s.setNumber(row, 4, Money(money[0]));
        } else {
            for (int l = 0; l < 3; ++l) {
                if (kd[size_t(l)] > 0)
                    s.setNumber(row, 3 + 2 * l, double(kd[size_t(l)]));
                if (money[size_t(l)] > 0)
                    s.setNumber(row, 4 + 2 * l, Money(money[size_t(l)]));
            }
            s.setNumber(row, 9, double(kd[0] + kd[1] + kd[2]));
            s.setNumber(row, 10, Money(money[0] + money[1] + money[2]));
        }
        s.range(row, 1, row, width).setBold(true);
        SetCellBorders(*wb.book, titleRow, 1, row, width);
        row += 2;
        ++blocks;
        return true;
    };

    run.progress(0, int(list.size()));
    int done = 0;
    for (int id : list) {
        run.checkCancel();
        const QString name = names.value(id);
        outGroup(-1, id, (name.isEmpty() ? QStringLiteral("ЛПУ %1").arg(id) : name) + QStringLiteral(", "));
        run.progress(++done);
    }
    for (const GroupDef& g : kGroups)
        if (in.groups.contains(g.box))
            outGroup(g.code, 0, QString::fromUtf8(g.title));
    if (blocks == 0)
        run.message(list.isEmpty() && in.groups.isEmpty()
                        ? QStringLiteral("Не выбрано ни одного ЛПУ и ни одной группы: книга содержит только шапку")
                        : QStringLiteral("За выбранный период нет данных для вывода: книга содержит только шапку"));
    FinishPageWorkbook(run, page, wb);
}

} // namespace zared::vorlask
