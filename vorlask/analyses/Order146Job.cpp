#include "Order146Job.h"

#include "CommonU.h"
#include "ReportQueries.h"
#include "ReportShared.h"
#include "ReportSheet.h"
#include "uDM.h"

#include "common/ExcelBordersU.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <array>
#include <cmath>

namespace zared::vorlask {

namespace {

void checkMonth(int month)
{
    if (month < 1 || month > 12)
        throw ReportInputError(QStringLiteral("Не указан или неверно указан период расчета!"));
}

void borders(xlsx::Worksheet& s, int row1, int col1, int row2, int col2)
{
    SetSheetRangeBorders(s, ColumnLetters(row1, col1), ColumnLetters(row2, col2));
}

double money(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// The three groups of the figures: suffix of the names.
const char* const kGroups[] = {"", "_SPD", "_SPST"};

// The totals row under `n` data rows at `row`, columns from..to: a sum of the rows above, or 0
// when there are none (a formula would sum its own row).
void totalsRow(xlsx::Worksheet& s, int row, int n, int from, int to)
{
    for (int c = from; c <= to; ++c) {
        if (n > 0)
            s.setFormulaR1C1(row, c, QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(n));
        else
            s.setNumber(row, c, 0);
    }
}

} // namespace

// ---- Report 37 ----------------------------------------------------------------------------------

void Order146FormJob::validate(const ReportInputs& inputs) const
{
    checkMonth(inputs.monthFrom);
    if (!inputs.allLpu && inputs.lpu <= 0)
        throw ReportInputError(QStringLiteral("Не выбрано ЛПУ"));
}

void Order146FormJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int mon = in.monthFrom;
    const QString monthText = MonthName(mon) + QStringLiteral(" ") + QString::number(run.context().workYear)
        + QStringLiteral("г.");
    QString title;
    if (in.allLpu) {
        title = QStringLiteral("Все медицинские организации за ") + monthText;
    } else {
        db::Query n(run.report(), QStringLiteral("select NAME from LPU where ID = :id"));
        n.setParam(QStringLiteral("id"), in.lpu);
        n.open();
        if (n.isEmpty())
            throw ReportInputError(QStringLiteral("Нет ЛПУ с кодом %1").arg(in.lpu));
        title = n.fieldByName(QStringLiteral("NAME")).asString().trimmed() + QStringLiteral(" за ") + monthText;
    }

    auto book = run.openTemplate(QStringLiteral("t57.xlt"));
    TDM dm(run.report());
    const auto FillOrder146Sheet = [&](xlsx::Worksheet& s, db::Query& q) {
        s.setText(2, 1, title);
        q.open();
        if (!q.isEmpty()) {
            static const int rows[] = {11, 17, 18};
            for (int g = 0; g < 3; ++g) {
                const QString suffix = QString::fromUtf8(kGroups[g]);
                for (int all = 0; all < 2; ++all) {
                    const QString tail = suffix + (all ? QStringLiteral("_ALL") : QString());
                    const qint64 kd = q.fieldByName(QStringLiteral("KD") + tail).asInt64();
                    if (kd <= 0)
                        continue;
                    s.setNumber(rows[g], all ? 96 : 81, double(kd));
                    s.setNumber(rows[g], all ? 125 : 110, double(q.fieldByName(QStringLiteral("CNT") + tail).asInt64()));
                    s.setNumber(rows[g], all ? 154 : 139, money(q.fieldByName(QStringLiteral("COST") + tail).asDouble()));
                }
            }
        }
        q.close();
    };
    struct Section {
        QString sheet;
        bool inogor, inogor1;
        QString polis;
        int alls;
    };
    QList<Section> sections = {{QStringLiteral("Разд.II"), false, false, QString(), 1},
                               {QStringLiteral("Разд.III"), true, true, QString(), 1}};
    for (int code : {2778, 2779, 2989})
        sections << Section{InsurerShortName(run.context().settings, code), false, false, QString::number(code), 0};
    run.progress(0, int(sections.size()));
    for (int i = 0; i < sections.size(); ++i) {
        run.checkCancel();
        const Section& sec = sections[i];
        // The insurer sheets stand third to fifth under the insurers' short names.
        xlsx::Worksheet* s = book->findSheet(sec.sheet);
        if (!s) {
            if (i < 2)
                throw xlsx::Error(QStringLiteral("В шаблоне t57 нет листа ") + sec.sheet);
            s = &book->sheet(i + 1);
            book->renameSheet(i + 1, sec.sheet);
        }
        if (in.allLpu) {
            dm.setOrder146All(mon, sec.inogor, sec.inogor1, sec.polis, sec.alls);
            FillOrder146Sheet(*s, dm.ORDER146_ALL);
        } else {
            dm.setOrder146(in.lpu, mon, sec.inogor, sec.inogor1, sec.polis, sec.alls);
            FillOrder146Sheet(*s, dm.ORDER146);
        }
        run.progress(i + 1);
    }
    book->activate(book->sheetIndex(QStringLiteral("Разд.II")));
    run.save(*book, QStringLiteral("t57.xlt"));
}

// ---- Report 38 ----------------------------------------------------------------------------------

void Order146SummaryJob::validate(const ReportInputs& inputs) const
{
    checkMonth(inputs.monthFrom);
}

void Order146SummaryJob::run(ReportRun& run)
{
    const int mon = run.inputs().monthFrom;
    auto book = run.openTemplate(QStringLiteral("t58.xlt"));
    TDM dm(run.report());
    const QString monthText = QStringLiteral("Отчетный месяц: ") + MonthName(mon) + QStringLiteral(" ")
        + QString::number(run.context().workYear) + QStringLiteral("г.");
    const auto FillOrder146Summary = [&](xlsx::Worksheet& s, bool inogor1, bool inogor2) {
        db::Query& q = dm.ORDER146_SVOD;
        q.close();
        dm.setOrder146Svod(mon, inogor1, inogor2);
        int row = 9;
        for (q.open(); !q.eof(); q.next()) {
            run.checkCancel();
            std::array<qint64, 3> kdAll{};
            for (int g = 0; g < 3; ++g)
                kdAll[size_t(g)] = q.fieldByName(QStringLiteral("KD%1_ALL").arg(QString::fromUtf8(kGroups[g]))).asInt64();
            if (kdAll[0] < 1 && kdAll[1] < 1 && kdAll[2] < 1)
                continue;
            s.setText(row, 1, q.fieldByName(QStringLiteral("LPU_NAME")).asString().trimmed());
            for (int g = 0; g < 3; ++g) {
                if (kdAll[size_t(g)] <= 0)
                    continue;
                const QString suffix = QString::fromUtf8(kGroups[g]);
                const int c = 2 + 6 * g;
                s.setNumber(row, c, double(q.fieldByName(QStringLiteral("KD") + suffix).asInt64()));
                s.setNumber(row, c + 1, double(kdAll[size_t(g)]));
                s.setNumber(row, c + 2, double(q.fieldByName(QStringLiteral("CNT") + suffix).asInt64()));
                s.setNumber(row, c + 3, double(q.fieldByName(QStringLiteral("CNT%1_ALL").arg(suffix)).asInt64()));
                s.setNumber(row, c + 4, money(q.fieldByName(QStringLiteral("COST") + suffix).asDouble()));
                s.setNumber(row, c + 5, money(q.fieldByName(QStringLiteral("COST%1_ALL").arg(suffix)).asDouble()));
            }
            ++row;
        }
        q.close();
        const int t = row;
        s.setText(t, 1, QStringLiteral("ИТОГО"));
        s.range(t, 1, t, 19).setBold(true);
        totalsRow(s, t, t - 9, 2, 19);
        for (int c : {6, 7, 12, 13, 18, 19})
            s.range(t, c, t, c).setNumberFormat(QStringLiteral("#,##0.00"));
        borders(s, 9, 1, t, 19);
    };
    xlsx::Worksheet& all = book->sheet(QStringLiteral("Все"));
    all.setText(2, 1, monthText);
    all.setText(3, 1, QStringLiteral("Местное+иногороднее население"));
    FillOrder146Summary(all, false, true);
    xlsx::Worksheet& other = book->sheet(QStringLiteral("Иногородние"));
    other.setText(2, 1, monthText);
    other.setText(3, 1, QStringLiteral("Иногороднее население"));
    FillOrder146Summary(other, true, true);
    book->activate(book->sheetIndex(QStringLiteral("Все")));
    run.save(*book, QStringLiteral("t58.xlt"));
}

// ---- Report 29 ----------------------------------------------------------------------------------

void Order230Job::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
}

void Order230Job::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    static const char* const tsCaption[] = {"", "Круглосуточный", "При поликлинике", "На дому", "При стационаре"};
    auto book = run.openTemplate(QStringLiteral("t49.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    s.setText(2, 1, QStringLiteral("За период: ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
                        + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(run.context().workYear)
                        + QStringLiteral(". Тип стационара: ") + QString::fromUtf8(tsCaption[in.tipStac]));
    s.setText(3, 1, QStringLiteral("По состоянию на: ") + run.now().date().toString(QStringLiteral("dd.MM.yyyy")));

    TDM dm(run.report());
    struct Lpu {
        int id;
        QString name;
    };
    QList<Lpu> hospitals;
    dm.setListLpu(in.tipStac, run.dateBeg(), run.dateEnd(), run.context().payKind);
    for (dm.list_lpu.open(); !dm.list_lpu.eof(); dm.list_lpu.next())
        hospitals << Lpu{dm.list_lpu.fieldByName(QStringLiteral("LPU")).asInt(),
                         dm.list_lpu.fieldByName(QStringLiteral("NAME")).asString().trimmed()};
    dm.list_lpu.close();
    // The cases of every hospital by month and policy code in one statement, as q230 counts
    // them for one hospital: a case once, when it has an ОМС stage in its report (one statement
    // per hospital, and a row per stage made distinct, took the period's reports one at a time).
    db::Query cases(run.report(), QStringLiteral(
        "select r.LPU, extract(month from r.DATE_BEG) as MONTHS, s.POLIS, count(*) as CNT"
        " from REPORTS r join STACION s on s.REPN = r.REPN"
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.TIP_STAC = :ts and r.OPLAT = 1 and r.DATE_BEG between :pDB and :pDE"
        " and exists (select 1 from MTL m where m.ID_ILL = s.ID_ILL and m.REPN + 0 = r.REPN and m.OPLAT = 1)"
        " group by r.LPU, extract(month from r.DATE_BEG), s.POLIS"
        " order by r.LPU, extract(month from r.DATE_BEG), s.POLIS"));
    cases.setParam(QStringLiteral("ts"), in.tipStac);
    cases.setParam(QStringLiteral("pDB"), run.dateBeg());
    cases.setParam(QStringLiteral("pDE"), run.dateEnd());
    const auto casesOf = RowsByHospital(cases);
    run.progress(0, int(hospitals.size()));
    int row = 7;
    for (const Lpu& h : hospitals) {
        run.checkCancel();
        // Month x insurer group (2778, 2779, 2989, the others); 64-bit, so no count wraps.
        qint64 table[13][4] = {};
        const auto found = casesOf.find(h.id);
        static const std::vector<FieldRow> none;
        for (const FieldRow& c : found == casesOf.end() ? none : found->second) {
            const int m = c.at(QStringLiteral("MONTHS")).asInt();
            if (m < 1 || m > 12)
                continue;
            const QString polis = c.at(QStringLiteral("POLIS")).asString().trimmed();
            const qint64 cnt = c.at(QStringLiteral("CNT")).asInt64();
            if (polis == QLatin1String("2778"))
                table[m][0] = cnt;
            else if (polis == QLatin1String("2779"))
                table[m][1] = cnt;
            else if (polis == QLatin1String("2989"))
                table[m][2] = cnt;
            else
                table[m][3] += cnt;
        }
        s.setText(row, 1, h.name);
        qint64 totals[4] = {};
        for (int m = 1; m <= 12; ++m)
            for (int g = 0; g < 4; ++g)
                if (table[m][g] != 0) {
                    s.setNumber(row, 4 * m - 2 + g, double(table[m][g]));
                    totals[g] += table[m][g];
                }
        for (int g = 0; g < 4; ++g)
            if (totals[g] != 0)
                s.setNumber(row, 50 + g, double(totals[g]));
        ++row;
        run.progress(row - 7);
    }
    const int n = row - 7;
    s.setText(row, 1, QStringLiteral("ИТОГО"));
    s.range(row, 1, row, 53).setBold(true);
    totalsRow(s, row, n, 2, 53);
    borders(s, 7, 1, row, 53);
    run.save(*book, QStringLiteral("t49.xlt"));
}

} // namespace zared::vorlask
