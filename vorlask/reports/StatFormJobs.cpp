#include "StatFormJobs.h"

#include "CommonU.h"
#include "FmppJob.h"
#include "Form14Job.h"
#include "ReportSheet.h"
#include "common/ExcelBordersU.h"
#include "uPrint.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <array>
#include <functional>
#include <optional>

namespace zared::vorlask {

namespace {

QString monthsText(const ReportInputs& in, const QString& joint)
{
    return MonthName(in.monthFrom) + joint + MonthName(in.monthTo);
}

void borders(xlsx::Worksheet& s, int row1, int col1, int row2, int col2)
{
    SetSheetRangeBorders(s, ColumnLetters(row1, col1), ColumnLetters(row2, col2));
}

// An integer figure; 0 and NULL leave the cell as it is.
void countCell(xlsx::Worksheet& s, int row, int col, const db::Field& f)
{
    if (!f.isNull() && f.asInt64() != 0)
        s.setNumber(row, col, double(f.asInt64()));
}

// Kopecks as "1234.56", "-0.05".
QString centsText(qint64 kop)
{
    const qint64 a = kop < 0 ? -kop : kop;
    return (kop < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char('.')
        + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

// ---- ОМС 10 -----------------------------------------------------------------------------------

void InsuredAnalysisJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    auto book = run.openTemplate(QStringLiteral("t31.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    s.setText(3, 1, QStringLiteral("за период ") + monthsText(in, QStringLiteral("-")) + QStringLiteral(" ")
                        + QString::number(run.context().workYear));

    db::Query q(run.report(), QStringLiteral("select * from sp_OMS10(:p_DB, :p_DE)"));
    q.setParam(QStringLiteral("p_DB"), run.dateBeg());
    q.setParam(QStringLiteral("p_DE"), run.dateEnd());
    q.open();
    int row = 4;
    int n = 0;
    qint64 stages = 0;
    // The means of the shares over the hospitals that have one (a hospital's share is not
    // weighted by its stages); a NULL share is an empty cell and no share.
    double shareSum[2] = {0, 0};
    int shareCount[2] = {0, 0};
    const QString shareFields[2] = {QStringLiteral("SMO_2778"), QStringLiteral("SMO_2779")};
    for (; !q.eof(); q.next()) {
        run.checkCancel();
        ++row;
        ++n;
        s.setNumber(row, 1, n);
        s.setText(row, 2, q.fieldByName(QStringLiteral("LPU_NAME")).asString().trimmed());
        const qint64 all = q.fieldByName(QStringLiteral("ALL_MTL")).asInt64();
        s.setNumber(row, 3, double(all));
        stages += all;
        for (int k = 0; k < 2; ++k) {
            const db::Field f = q.fieldByName(shareFields[k]);
            if (f.isNull())
                continue;
            const double v = f.asDouble();
            s.setNumber(row, 4 + k, v);
            shareSum[k] += v;
            ++shareCount[k];
        }
    }
    s.setText(row + 1, 2, QStringLiteral("Итого по всем ЛПУ"));
    s.setNumber(row + 1, 3, double(stages));
    for (int k = 0; k < 2; ++k)
        if (shareCount[k] > 0)
            s.setNumber(row + 1, 4 + k, shareSum[k] / shareCount[k]);
    borders(s, 5, 1, row + 1, 5);
    if (n == 0)
        run.message(QStringLiteral("За выбранный период нет данных ни по одному ЛПУ"));
    run.save(*book, QStringLiteral("t31.xlt"));
}

// ---- ЭКОН 10 ----------------------------------------------------------------------------------

void BillCountsJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    // Without one of its payment kinds the procedure selects nothing: an empty workbook would
    // pass for a period without bills.
    if (!inputs.payKinds.contains(1) && !inputs.payKinds.contains(6) && !inputs.payKinds.contains(7))
        throw ReportInputError(QStringLiteral("Выберите хотя бы один вид оплаты"));
}

void BillCountsJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int oplat1 = in.payKinds.contains(1) ? 1 : 0;
    const int oplat2 = in.payKinds.contains(6) ? 6 : 0;
    const int oplat3 = in.payKinds.contains(7) ? 7 : 0;
    QString kinds;
    if (oplat1)
        kinds += QStringLiteral("ОМС+");
    if (oplat2)
        kinds += QStringLiteral("ВМП+");
    if (oplat3)
        kinds += QStringLiteral("Реаб+");
    static const char* const tsText[] = {"", "Стационарная медицинская помощь", "Дневной стационар при поликлинике",
                                         "Дневной стационар на дому", "Дневной стационар при стационаре"};

    auto book = run.openTemplate(QStringLiteral("t32.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    s.setText(1, 1, QStringLiteral("Количество счетов (количество пролеченных больных).  ") + kinds
                        + QString::fromUtf8(tsText[in.tipStac]));
    s.setText(2, 1, QStringLiteral("за период с ") + MonthName(in.monthFrom) + QStringLiteral(" по ")
                        + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(run.context().workYear)
                        + QStringLiteral("г."));

    const auto bind = [&](db::Query& q) {
        q.setParam(QStringLiteral("TS"), in.tipStac);
        q.setParam(QStringLiteral("pDB"), run.dateBeg());
        q.setParam(QStringLiteral("pDE"), run.dateEnd());
        q.setParam(QStringLiteral("Oplat1"), oplat1);
        q.setParam(QStringLiteral("Oplat2"), oplat2);
        q.setParam(QStringLiteral("Oplat3"), oplat3);
    };
    db::Query econ10(run.report(),
                     QStringLiteral("select * from GET_KOL_BOL(:TS, :pDB, :pDE, :Oplat1, :Oplat2, :Oplat3)"));
    bind(econ10);
    // The totals are the sums of the rows, taken as they are read (a second call of the
    // procedure for them read the period again); a column without a number has none.
    const QString totals[] = {QStringLiteral("SUMM"), QStringLiteral("MEST"), QStringLiteral("INGOR")};
    std::array<std::optional<qint64>, 3> sums;
    int row = 6;
    for (econ10.open(); !econ10.eof(); econ10.next()) {
        run.checkCancel();
        s.setNumber(row, 1, row - 5);
        s.setText(row, 2, econ10.fieldByName(QStringLiteral("LPU_NAME")).asString().trimmed());
        for (int k = 0; k < 3; ++k) {
            const db::Field f = econ10.fieldByName(totals[k]);
            countCell(s, row, 3 + k, f);
            if (!f.isNull())
                sums[size_t(k)] = sums[size_t(k)].value_or(0) + f.asInt64();
        }
        ++row;
    }
    s.range(row, 1, row, 5).setBold(true);
    s.setText(row, 2, QStringLiteral("Итого"));
    for (int k = 0; k < 3; ++k)
        if (sums[size_t(k)])
            s.setNumber(row, 3 + k, double(*sums[size_t(k)]));
    borders(s, 6, 1, row, 5);
    s.setText(row + 2, 1, QStringLiteral("Дата формирования ") + run.now().date().toString(QStringLiteral("dd.MM.yyyy")));
    run.save(*book, QStringLiteral("t32.xlt"));
}

// ---- ЭКОН 12 ----------------------------------------------------------------------------------

void TpVolumesJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    auto book = run.openTemplate(QStringLiteral("t34.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    s.setText(3, 1, QStringLiteral("Период: ") + monthsText(in, QStringLiteral(" - ")) + QStringLiteral(" ")
                        + QString::number(run.context().workYear));
    db::Query q(run.report(), QStringLiteral("select * from sp_econ12(:p_DB, :p_DE, :p_lpu)"));
    q.setParam(QStringLiteral("p_DB"), run.dateBeg());
    q.setParam(QStringLiteral("p_DE"), run.dateEnd());
    q.setParam(QStringLiteral("p_lpu"), in.allLpu ? 0 : in.lpu);
    q.open();
    // The kinds of care and the first of their three rows; kind 4 stands above kind 3.
    static const struct {
        const char* kind;
        int row;
    } rows[] = {{"STAC1", 6}, {"SPEC", 12}, {"STACDN", 24}, {"STAC2", 32}, {"STAC4", 35}, {"STAC3", 38}};
    static const char* const suffix[] = {"_KD", "_ZK", "_BOL"};
    for (const auto& r : rows)
        for (int k = 0; k < 3; ++k) {
            const db::Field f = q.isEmpty() ? db::Field()
                                            : q.fieldByName(QString::fromUtf8(r.kind) + QString::fromUtf8(suffix[k]));
            if (f.isNull())
                s.setText(r.row + k, 4, QString());
            else
                s.setNumber(r.row + k, 4, double(f.asInt64()));
        }
    run.save(*book, QStringLiteral("t34.xlt"));
}

// ---- ЭКОН 13 ----------------------------------------------------------------------------------

std::pair<QString, QString> NosologyBounds(const QString& range)
{
    const QString t = range.trimmed();
    const int dash = t.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return {QString(), t + QStringLiteral("9")};
    return {t.left(dash), t.mid(dash + 1) + QStringLiteral("9")};
}

// Whether `diag` lies between `low` and `high` as the database compares strings: byte by byte
// in UTF-8 with the shorter one padded with blanks.
bool DiagBetween(const QString& diag, const QString& low, const QString& high)
{
    const auto compare = [](QByteArray a, QByteArray b) {
        const qsizetype n = std::max(a.size(), b.size());
        a = a.leftJustified(n, ' ');
        b = b.leftJustified(n, ' ');
        return a.compare(b);
    };
    const QByteArray d = diag.toUtf8();
    return compare(d, low.toUtf8()) >= 0 && compare(d, high.toUtf8()) <= 0;
}

void NosologyCostJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    auto book = run.openTemplate(QStringLiteral("t35.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    s.setText(2, 1, QStringLiteral("Период: ") + monthsText(in, QStringLiteral(" - ")) + QStringLiteral(" ")
                        + QString::number(run.context().workYear));
    int step = 0;
    run.progress(0, 4 * 22);

    // The period's stages summed once by diagnosis, type of stay and whether the hospital is one
    // of the selected nine; each column adds up the groups of its rows' ranges of diagnoses.
    // (A query per row and column read the period 88 times.)
    struct Group {
        QString diag;
        QVariant tipStac;
        bool selected = false;
        qint64 count = 0, kopecks = 0;
    };
    std::vector<Group> groups;
    {
        db::Query q(run.report(), QStringLiteral(
            "select m.STAC_DIAG, r.TIP_STAC, iif(r.LPU in (25, 26, 27, 28, 29, 30, 31, 55, 70), 1, 0) as SEL,"
            " cast(count(*) as integer) as CNT,"
            " cast(sum(m.OCNCOST - coalesce(m.MOD_FFOMS_COST, 0) - coalesce(m.MOD_ZARED_COST, 0)"
            " - coalesce(m.MOD_TRAIN_COST, 0)) as varchar(32)) as COST"
            " from REPORTS r join MTL m on m.REPN = r.REPN"
            " where (r.DATE_BEG between :pDB and :pDE) and r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = 1"
            " and m.OPLAT = 1 and m.STAC_DIAG is not null"
            " group by 1, 2, 3"));
        q.setParam(QStringLiteral("pDB"), run.dateBeg());
        q.setParam(QStringLiteral("pDE"), run.dateEnd());
        for (q.open(); !q.eof(); q.next())
            groups.push_back({q.fieldByName(QStringLiteral("STAC_DIAG")).asString(),
                              q.fieldByName(QStringLiteral("TIP_STAC")).value(),
                              q.fieldByName(QStringLiteral("SEL")).asInt() == 1,
                              q.fieldByName(QStringLiteral("CNT")).asInt64(),
                              q.fieldByName(QStringLiteral("COST")).asKopecks()});
    }

    const auto FillNosologyColumn = [&](const std::function<bool(const Group&)>& taken, int col) {
        for (int i = 9; i <= 30; ++i) {
            run.checkCancel();
            const auto [d1, d2] = NosologyBounds(s.text(i, 2));
            qint64 cnt = 0, kop = 0;
            for (const Group& g : groups)
                if (taken(g) && DiagBetween(g.diag, d1, d2)) {
                    cnt += g.count;
                    kop += g.kopecks;
                }
            if (cnt > 0) {
                s.setNumber(i, col, double(cnt));
                if (col != 4) {
                    // thousands of roubles to four decimals: kopecks / 10 in 1/10000 of a thousand
                    const qint64 tenThousandths = (kop >= 0 ? kop + 5 : kop - 5) / 10;
                    s.setNumber(i, col + 1, double(tenThousandths) / 10000.0);
                    // the average of a stage, to the kopeck, as text
                    const qint64 avg = (2 * kop + (kop >= 0 ? cnt : -cnt)) / (2 * cnt);
                    s.setText(i, col + 2, centsText(avg));
                }
            }
            run.progress(++step);
        }
    };
    const auto tip = [](const Group& g) { return g.tipStac.isNull() ? 0 : g.tipStac.toInt(); };
    FillNosologyColumn([](const Group&) { return true; }, 4);
    FillNosologyColumn([&](const Group& g) { return tip(g) == 1; }, 5);
    FillNosologyColumn([&](const Group& g) { return tip(g) == 1 && g.selected; }, 11);
    FillNosologyColumn([&](const Group& g) { return !g.tipStac.isNull() && tip(g) != 1; }, 23);
    run.save(*book, QStringLiteral("t35.xlt"));
}

// ---- State assignment -------------------------------------------------------------------------------

void StateAssignmentJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    if (PrintInvoiceRegister) {
        PrintInvoiceRegister(run, in.monthFrom, in.monthTo, false, true);
        return;
    }
    InvoiceRegisterRequest request;
    request.MonthFrom = in.monthFrom;
    request.MonthTo = in.monthTo;
    request.UnattachedOnly = false;
    request.ForPeriod = true;
    request.WorkYear = run.context().workYear;
    auto book = BuildInvoiceRegister(run.report(), run.context().templateDir, request);
    run.save(*book, QStringLiteral("t48M.xlt"));
}

void registerStatFormJobs(JobRegistry& registry)
{
    registry.add(QStringLiteral("report-20"), [] { return std::make_unique<InsuredAnalysisJob>(); });
    registry.add(QStringLiteral("report-21"), [] { return std::make_unique<BillCountsJob>(); });
    registry.add(QStringLiteral("report-22"), [] { return std::make_unique<TpVolumesJob>(); });
    registry.add(QStringLiteral("report-23"), [] { return std::make_unique<NosologyCostJob>(); });
    registry.add(QStringLiteral("report-25"), [] { return std::make_unique<Form14Job>(); });
    registry.add(QStringLiteral("report-52"), [] { return std::make_unique<FmppJob>(false); });
    registry.add(QStringLiteral("report-58"), [] { return std::make_unique<FmppJob>(true); });
    registry.add(QStringLiteral("report-77"), [] { return std::make_unique<StateAssignmentJob>(); });
}

} // namespace zared::vorlask
