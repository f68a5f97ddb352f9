#include "ExpIndicators.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"

#include <array>
#include <map>
#include <tuple>

namespace zared::vorlask {

namespace {

// The titles name the type of stay as the main window's type-of-stay buttons do.
const QString kTypeNames[] = {QString(), QStringLiteral("стационар круглосуточный"),
                              QStringLiteral("дневной при поликлинике"), QStringLiteral("стационар на дому"),
                              QStringLiteral("стационар при стационаре")};

constexpr int BlockRows = 54;
constexpr int IndicatorRows = 51;

// One category query: what it selects as the category value (tmpPLS), its condition, the
// column it groups by, whether it joins the standard valid on the last day of the period.
// The readings take the conditions of 7 to 13 and the groupings into their statement; 1 to 6
// are worked out from each group's standard code and bed-days (InStayCategory).
struct CategoryQuery {
    const char* sel;
    const char* cond;
    const char* grp;
    bool mes;
};

const CategoryQuery kQueries[21] = {
    {"0 tmpPLS, sum(m.KD) SUMKD", "", "", false},
    {"0 tmpPLS", " and (m.kod_mes is not null) and (m.kod_mes <> '')", "", false},
    {"0 tmpPLS", " and m.kd < ms.srok * 0.9", "", true},
    {"0 tmpPLS", " and (m.kd >= ms.srok * 0.9) and (m.kd < ms.srok)", "", true},
    {"0 tmpPLS", " and m.kd = ms.srok", "", true},
    {"0 tmpPLS", " and (m.kd > ms.srok) and (m.kd <= ms.srok * 1.5)", "", true},
    {"0 tmpPLS", " and m.kd > ms.srok * 1.5", "", true},
    {"0 tmpPLS", " and m.accomp1 is null and m.accomp2 is null and m.accomp3 is null", "", false},
    {"0 tmpPLS", " and m.accomp1 is not null and m.accomp2 is null and m.accomp3 is null", "", false},
    {"0 tmpPLS", " and m.accomp1 is not null and m.accomp2 is not null and m.accomp3 is null", "", false},
    {"0 tmpPLS", " and m.accomp1 is not null and m.accomp2 is not null and m.accomp3 is not null", "", false},
    {"m.kuracia tmpPLS", "", "m.kuracia", false},
    {"0 tmpPLS, sum(m.intensiv) SUMKD", " and r.date_beg >= :p_INT", "", false},
    {"2 tmpPLS", " and m.intensiv = 0", "", false},
    {"1 - m.interrupt tmpPLS", "", "m.interrupt", false},
    {"m.res_lechen tmpPLS", "", "m.res_lechen", false},
    {"m.ishod_lece tmpPLS", "", "m.ishod_lece", false},
    {"m.stan_obsl tmpPLS", "", "m.stan_obsl", false},
    {"m.stan_lecen tmpPLS", "", "m.stan_lecen", false},
    {"m.kash_mes tmpPLS", "", "m.kash_mes", false},
    {"m.extren tmpPLS", "", "m.extren", false},
};

// One result row of a category query.
struct Reading {
    int profile = 0;
    QString profileName;
    bool valueNull = false;
    int value = 0;
    qint64 count = 0;
    qint64 sum = 0; // SUMKD of query 0, INTENSIV of query 12
};

// The indicator row a reading of query q counts in; 0 when its value is not accepted (with the
// memo line in `memo`) or not shown.
int RowOf(int q, const Reading& r, QString& memo)
{
    const auto bad = [&](const char* text, const QString& shown) {
        memo = QString::fromUtf8(text) + shown + QStringLiteral(")");
        return 0;
    };
    const QString shown = r.valueNull ? QString() : QString::number(r.value);
    const auto in = [&](int lo, int hi) { return !r.valueNull && r.value >= lo && r.value <= hi; };
    switch (q) {
    case 0: return 1;
    case 1: return 4;
    case 2: case 3: case 4: case 5: case 6: return q + 4;
    case 7: case 8: case 9: case 10: return q + 4;
    case 11: return in(1, 3) ? 14 + r.value : bad("- обнаружена не существующая степень курации (", shown);
    case 12: return 18;
    case 13: return 21;
    case 14:
        return in(0, 1) ? 22 + r.value
                        : bad("- обнаружено не установленное значение законченности случая (",
                              QString::number(r.valueNull ? 0 : 1 - r.value));
    case 15: return in(1, 6) ? 23 + r.value : bad("- обнаружено не установленное значение результата лечения (", shown);
    case 16: return in(1, 7) ? 29 + r.value : bad("- обнаружено не установленное значение исхода лечения (", shown);
    case 17: return in(1, 4) ? 36 + r.value : bad("- обнаружен не существующий стандарт обследования (", shown);
    case 18: return in(1, 4) ? 40 + r.value : bad("- обнаружен не существующий стандарт лечения (", shown);
    case 19: return in(1, 2) ? 44 + r.value : bad("- обнаружен не существующий критерий качества МЭС (", shown);
    case 20: return in(0, 1) ? 47 + r.value : 0;
    }
    return 0;
}

// The 21 readings of one hospital: per profile (ЭКСП1, only stages of kind 0) or for the
// whole hospital (ЭКСП2, stages of every kind). Every hospital's readings are taken in one
// pass over the period: each category's count is a conditional count, the categories of a
// value and of the standards are grouped by it.
// They come out as a query per category and hospital would give them: ЭКСП1 has a reading of a
// counted category only where some stage is in it; ЭКСП2 always one of a category without
// values; both in the order of profile and value. (That query per category and hospital read
// every hospital's stages 21 times.)
class HospitalReadings {
public:
    HospitalReadings(ReportRun& run, bool perHospital) : run_(run), perHospital_(perHospital) {}

    std::vector<Reading> read(int q, int lpu)
    {
        if (!loaded_)
            load();
        const auto found = readings_.find({q, lpu});
        if (found != readings_.end())
            return found->second;
        if (perHospital_ && !grouped(q))
            return {Reading{}}; // an aggregate without groups has its row even without stages
        return {};
    }

private:
    static bool grouped(int q) { return kQueries[q].grp[0] != '\0'; }
    static QString condOf(int q) { return QString::fromLatin1(kQueries[q].cond).mid(5); } // without " and "

    // One group of stages: hospital, profile (code and name, either NULL), value.
    struct Key {
        int lpu = 0;
        bool profileNull = true;
        int profile = 0;
        bool nameNull = true;
        QString name;
        bool valueNull = true;
        int value = 0;
        bool operator<(const Key& o) const
        {
            // NULLs first, as the database sorts them
            return std::make_tuple(lpu, !profileNull, profile, !nameNull, name, !valueNull, value)
                < std::make_tuple(o.lpu, !o.profileNull, o.profile, !o.nameNull, o.name, !o.valueNull, o.value);
        }
    };
    struct Sums {
        qint64 count = 0, sum = 0;
    };

    // The stages are grouped by hospital (and ОМС profile), standard, bed-days and the values
    // of the valued categories in one pass over the period; the profile's name is joined to
    // the groups, not to every stage, and the standards are looked up once per group here.
    // A profile code without its book row and the groups of one book row add up again in the
    // readings, as the rows of one group of the joined stages would have. Each counted
    // category is a conditional count; that the stage has a standard comes from its group.
    void open(db::Query& query, const QString& columns, const QString& groupBy)
    {
        QString inner = QStringLiteral("select r.lpu LPU");
        QString grouped = QStringLiteral(" group by r.lpu");
        if (!perHospital_) {
            inner += QStringLiteral(", m.pr_oms PR");
            grouped += QStringLiteral(", m.pr_oms");
        }
        inner += QStringLiteral(", m.kod_mes KOD, m.kd KD, ") + columns;
        grouped += QStringLiteral(", m.kod_mes, m.kd") + groupBy;
        inner += QStringLiteral(" from reports r left join mtl m on m.repn = r.repn"
                                " where r.oplat = :p_OPL and r.date_beg >= :p_DB and r.date_end <= :p_DE"
                                " and r.tip_stac = :p_TS and r.see1 = 1 and r.see2 = 1 and %inog");
        if (UseOplatFilter)
            inner += QStringLiteral(" and m.oplat = :p_MOPL");
        if (!perHospital_)
            inner += QStringLiteral(" and m.vidmtl = 0");
        inner += grouped;
        QString text = QStringLiteral("select x.LPU");
        if (!perHospital_)
            text += QStringLiteral(", p.tip_prof PRF, p.name PNAME");
        text += QStringLiteral(", x.* from (") + inner + QStringLiteral(") x");
        if (!perHospital_)
            text += QStringLiteral(" left join profil p on p.tip_prof = x.PR");
        query.setSql(text);
        const int pay = run_.context().payKind;
        query.setParam(QStringLiteral("p_OPL"), pay);
        query.setParam(QStringLiteral("p_DB"), QDateTime(run_.dateBeg(), QTime()));
        query.setParam(QStringLiteral("p_DE"), QDateTime(run_.dateEnd(), QTime()));
        query.setParam(QStringLiteral("p_TS"), run_.inputs().tipStac);
        if (UseOplatFilter)
            query.setParam(QStringLiteral("p_MOPL"), pay);
        query.setParam(QStringLiteral("p_INT"), QDateTime(QDate(2004, 8, 1), QTime()));
        query.setMacro(QStringLiteral("inog"), ResidenceFragment(run_.inputs().residence, QStringLiteral("r.inogor")));
        query.open();
    }

    // A code as the database compares it: trailing blanks do not count.
    static QString StoredCode(const QString& code)
    {
        qsizetype n = code.size();
        while (n > 0 && code[n - 1] == u' ')
            --n;
        return code.left(n);
    }

    // The lengths of stay of the standards valid on the last day of the period, by code: every
    // standard row a stage's code matches counts it once.
    std::multimap<QString, qint64> standards() const
    {
        db::Query query(run_.report(), QStringLiteral("select ms.kod KOD, ms.srok SROK from mes ms"
                                                      " where ms.DATEFROM <= :p_D1 and (ms.DATETO >= :p_D2 or ms.DATETO is null)"
                                                      " and ms.srok is not null"));
        query.setParam(QStringLiteral("p_D1"), run_.dateEnd());
        query.setParam(QStringLiteral("p_D2"), run_.dateEnd());
        std::multimap<QString, qint64> srok;
        for (query.open(); !query.eof(); query.next())
            srok.emplace(StoredCode(query.field(0).asString()), query.field(1).asInt64());
        return srok;
    }

    // Whether `kd` bed-days fall in the length-of-stay category 2..6 against a standard of
    // `srok` (under 90 %, 90 % up to the standard, the standard, over it up to 150 %, over
    // 150 %), in whole numbers. Each is tested on its own: a nonsensical standard may put a
    // stage in more than one.
    static bool InStayCategory(int q, qint64 kd, qint64 srok)
    {
        switch (q) {
        case 2: return kd * 10 < srok * 9;
        case 3: return kd * 10 >= srok * 9 && kd < srok;
        case 4: return kd == srok;
        case 5: return kd > srok && kd * 10 <= srok * 15;
        case 6: return kd * 10 > srok * 15;
        }
        return false;
    }

    void load()
    {
        loaded_ = true;
        const std::vector<int> counted = {7, 8, 9, 10, 12, 13}; // besides 0 and 1, without the standards
        const std::vector<int> valued = {11, 14, 15, 16, 17, 18, 19, 20};
        const std::multimap<QString, qint64> srok = standards();
        QString columns = QStringLiteral("count(m.ID) C0, sum(m.KD) S0");
        for (int q : counted)
            columns += QStringLiteral(", count(iif(%1, m.ID, null)) C%2").arg(condOf(q)).arg(q);
        columns += QStringLiteral(", sum(iif(%1, m.intensiv, null)) S12").arg(condOf(12));
        QString groupBy;
        for (int q : valued) {
            columns += QStringLiteral(", %1 V%2").arg(QString::fromLatin1(kQueries[q].grp)).arg(q);
            groupBy += QStringLiteral(", ") + QString::fromLatin1(kQueries[q].grp);
        }
        db::Query query(run_.report());
        open(query, columns, groupBy);
        // The columns by position: the groups can be many, and a name is looked up in every row.
        const auto column = [&](const QString& name) { return query.resultSet()->indexOf(name); };
        const int colLpu = column(QStringLiteral("LPU")), colPrf = column(QStringLiteral("PRF")),
                  colName = column(QStringLiteral("PNAME")), colKod = column(QStringLiteral("KOD")),
                  colKd = column(QStringLiteral("KD")), colStages = column(QStringLiteral("C0")),
                  colDays = column(QStringLiteral("S0")), colIntensive = column(QStringLiteral("S12"));
        std::array<int, 21> col{};
        for (int q : counted)
            col[size_t(q)] = column(QStringLiteral("C%1").arg(q));
        for (int q : valued)
            col[size_t(q)] = column(QStringLiteral("V%1").arg(q));
        // The categories without values by group, then those of a value by group and value.
        std::map<Key, std::array<Sums, 21>> byGroup;
        std::array<std::map<Key, Sums>, 21> groups;
        for (; !query.eof(); query.next()) {
            Key k;
            k.lpu = query.field(colLpu).asInt();
            if (!perHospital_) {
                const db::Field prf = query.field(colPrf);
                const db::Field name = query.field(colName);
                k.profileNull = prf.isNull();
                k.profile = prf.isNull() ? 0 : prf.asInt();
                k.nameNull = name.isNull();
                k.name = name.asString();
            }
            std::array<Sums, 21>& sums = byGroup[k];
            const qint64 stages = query.field(colStages).asInt64();
            sums[0].count += stages;
            sums[0].sum += query.field(colDays).asInt64();
            const db::Field kod = query.field(colKod);
            const QString code = kod.isNull() ? QString() : StoredCode(kod.asString());
            sums[1].count += code.isEmpty() ? 0 : stages;
            for (int q : counted)
                sums[size_t(q)].count += query.field(col[size_t(q)]).asInt64();
            sums[12].sum += query.field(colIntensive).asInt64();
            for (int q : valued) {
                const db::Field v = query.field(col[size_t(q)]);
                Key kv = k;
                kv.valueNull = v.isNull();
                kv.value = v.isNull() ? 0 : q == 14 ? 1 - v.asInt() : v.asInt(); // 1 - interrupt
                groups[size_t(q)][kv].count += stages;
            }
            const db::Field kd = query.field(colKd);
            if (kod.isNull() || kd.isNull() || stages <= 0)
                continue;
            for (auto [at, end] = srok.equal_range(code); at != end; ++at)
                for (int q = 2; q <= 6; ++q)
                    if (InStayCategory(q, kd.asInt64(), at->second))
                        sums[size_t(q)].count += stages;
        }
        for (const auto& [k, sums] : byGroup)
            for (int q = 0; q <= 20; ++q)
                if (!grouped(q))
                    groups[size_t(q)][k] = sums[size_t(q)];
        for (int q = 0; q <= 20; ++q) {
            if (perHospital_ && !grouped(q)) {
                // one reading per hospital
                std::map<int, Reading> perLpu;
                for (const auto& [k, sums] : groups[size_t(q)]) {
                    Reading& r = perLpu[k.lpu];
                    r.count += sums.count;
                    r.sum += sums.sum;
                }
                for (const auto& [lpu, r] : perLpu)
                    readings_[{q, lpu}].push_back(r);
                continue;
            }
            for (const auto& [k, sums] : groups[size_t(q)]) {
                // a category counted by its condition has no row where no stage meets it
                if (!perHospital_ && !grouped(q) && q != 0 && sums.count == 0)
                    continue;
                Reading r;
                r.profile = k.profile;
                r.profileName = k.name;
                r.valueNull = k.valueNull;
                r.value = k.value;
                r.count = sums.count;
                r.sum = sums.sum;
                readings_[{q, k.lpu}].push_back(r);
            }
        }
    }

    ReportRun& run_;
    bool perHospital_;
    bool loaded_ = false;
    std::map<std::pair<int, int>, std::vector<Reading>> readings_; // (category, hospital)
};

QString IntCell(qint64 v) { return v ? QString::number(v) : QString(); }
QString TwoDecimals(qint64 v) { return v ? CentsText(v * 100) : QString(); }

// Shares in per cent with two decimals: round(x * 10000 / base) / 100, in cents.
qint64 ShareCents(const QString& x, const QString& base)
{
    const __int128 b = ReadReal(base);
    return b == 0 ? 0 : qint64(DivRoundHalfEven(ReadReal(x) * 10000, b));
}

// Pastes the row labels and the value columns Col1..Col2 of the block with head row `head`,
// then moves the output down by `advance` rows and pastes the spacer row.
void PasteBlock(PageWorkbook& wb, const TextGrid& grid, int head, int col1, int col2, int advance)
{
    const int row = wb.ExcelRow;
    PasteGridToExcel(*wb.book, grid, QStringLiteral("A3:B54"), wb.ExcelCol, wb.ExcelRow, 2, head + 1, 3,
                     head + 1 + IndicatorRows, 1, row, 'C');
    for (int c = col1; c <= col2; ++c) {
        const int atCol = wb.ExcelCol;
        PasteGridToExcel(*wb.book, grid, QStringLiteral("D3:D54"), wb.ExcelCol, wb.ExcelRow, c + 1, head + 1, c + 1,
                         head + 1 + IndicatorRows, atCol, row, 'C');
    }
    wb.ExcelCol = 1;
    wb.ExcelRow += advance;
    const TextGrid none;
    PasteGridToExcel(*wb.book, none, QStringLiteral("A55:A55"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
}

// ЭКСП1's accumulator: per bed-profile code 0..99 its name and the values of the indicator rows.
struct ProfileValues {
    QString name;
    std::array<qint64, IndicatorRows + 1> v{};
};
using ProfileTable = std::map<int, ProfileValues>;

} // namespace

QString ExpIndicatorsJob::name() const { return perHospital_ ? QStringLiteral("page-6") : QStringLiteral("page-5"); }

QString ExpIndicatorsJob::title() const { return QString::fromUtf8(AnalysisPageOf(perHospital_ ? 6 : 5).caption); }

QStringList ExpIndicatorsJob::inputKeys() const
{
    QStringList keys = {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ts"), QStringLiteral("residence"),
                        QStringLiteral("groups"), QStringLiteral("excel")};
    if (!perHospital_)
        keys << QStringLiteral("lpus");
    return keys;
}

void ExpIndicatorsJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    if (perHospital_ ? inputs.groups.isEmpty() : inputs.selLpu.isEmpty() && inputs.groups.isEmpty())
        throw ReportInputError(NoHospitalChosen(perHospital_ ? HospitalChoice::Groups : HospitalChoice::MarksOrGroups));
}

void ExpIndicatorsJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const QString tsText = kTypeNames[in.tipStac];
    const QString fromText = MonthName(in.monthFrom);
    const QString toText = MonthName(in.monthTo);
    const QList<Hospital> all = ListedHospitals(run);
    HospitalReadings readings(run, perHospital_);
    auto grid = std::make_shared<TextGrid>(5, 1);
    run.output().grids[QStringLiteral("page")] = grid;
    const int page = perHospital_ ? 6 : 5;
    PageWorkbook wb;
    if (in.exportExcel)
        wb = OpenPageWorkbook(run, page);
    const auto searchMemo = [&](int id) { run.memo(QStringLiteral("Поиск отчетов по ЛПУ (%1) ...").arg(id)); };
    const auto notFound = [&](int id) { run.memo(QStringLiteral("- по ЛПУ (%1) не найден ни один отчет").arg(id)); };

    if (!perHospital_) {
        // ---- ЭКСП1: a block per hospital, a column per profile; then the group blocks ----
        std::array<ProfileTable, 6> groups; // 1..5; 5 becomes the whole region
        const QSet<int> marked(in.selLpu.begin(), in.selLpu.end());

        // Steps 5 to 9 of a block: profile columns from 5, totals, derived rows, shares.
        const auto writeBlock = [&](const ProfileTable& table, int h, const QString& people, int advance) {
            int last = 4;
            for (const auto& [code, p] : table) {
                if (p.name.isEmpty())
                    continue;
                ++last;
                grid->SetCell(last, h, p.name);
                for (int k = 1; k <= 48; ++k)
                    grid->SetCell(last, h + k, IntCell(p.v[size_t(k)]));
                if (people != QStringLiteral("0"))
                    grid->SetCell(last, h + 49, people);
            }
            if (last > 4)
                CalcGridBack(*grid, 4, h + 1, last, h + 47, 'R');
            if (people != QStringLiteral("0"))
                grid->SetCell(4, h + 49, people);
            CalcColC(*grid, h + 21, h + 1, h + 20, 4, last, '-');
            CalcColC(*grid, h + 4, h + 1, h + 5, 4, last, '-');
            CalcColR(*grid, h + 49, h + 1, h + 50, 4, last, '/', 'C');
            CalcColR(*grid, h + 49, h + 2, h + 51, 4, last, '/', 'C');
            CalcColR(*grid, h + 1, h + 2, h + 3, 4, last, '/', 'C');
            CalcColC(*grid, h + 47, h + 1, h + 48, 4, last, '-');
            const QString base = grid->Cells(4, h + 1);
            for (int k = 4; k <= 48; ++k) {
                if (k == 18 || grid->Cells(4, h + k).isEmpty())
                    continue;
                grid->SetCell(3, h + k, CentsText(ShareCents(grid->Cells(4, h + k), base)));
            }
            for (int c = 4; c <= std::min(last, 30); ++c) {
                const QString kd = grid->Cells(c, h + 2), intensive = grid->Cells(c, h + 18);
                if (kd.isEmpty() || intensive.isEmpty() || DivRoundHalfEven(ReadReal(kd), 1000000000) == 0
                    || DivRoundHalfEven(ReadReal(intensive), 1000000000) == 0)
                    continue;
                grid->SetCell(c, h + 19, CentsText(ShareCents(intensive, kd)));
            }
            if (in.exportExcel)
                PasteBlock(wb, *grid, h, 3, last, advance);
        };

        int h = 1;
        int found = 0;
        const QList<Hospital> taking = SelectHospitals(all, marked, in.groups);
        run.progress(0, int(taking.size()));
        for (const Hospital& hosp : taking) {
            run.checkCancel();
            searchMemo(hosp.id);
            const int g = TotalsGroup(hosp, year);
            ProfileTable own;
            bool any = false;
            for (int q = 0; q <= 20; ++q) {
                for (const Reading& r : readings.read(q, hosp.id)) {
                    if (q == 0)
                        any = true;
                    QString memo;
                    const int row = RowOf(q, r, memo);
                    if (!memo.isEmpty())
                        run.memo(memo);
                    if (row == 0 || r.profile < 0 || r.profile > 99)
                        continue;
                    const auto add = [&](ProfileTable& t) {
                        ProfileValues& p = t[r.profile];
                        if (q == 0) {
                            p.name = r.profileName + QStringLiteral(" (абс.)");
                            p.v[1] += r.count;
                            p.v[2] += r.sum;
                        } else {
                            p.v[size_t(row)] += q == 12 ? r.sum : r.count;
                        }
                    };
                    add(own);
                    if (g >= 1 && g <= 5)
                        add(groups[size_t(g)]);
                }
            }
            if (!any) {
                notFound(hosp.id);
            } else {
                ++found;
                grid->SetRowCount(grid->RowCount() + BlockRows);
                OutHeader5(*grid, h);
                const QString title = hosp.name + QStringLiteral(", ") + fromText + QStringLiteral(" - ") + toText
                    + QStringLiteral(", ") + QString::number(year) + QStringLiteral(", ") + tsText + QStringLiteral(", ")
                    + StateOfBaseTitle(run.now());
                grid->SetCell(0, h - 1, title);
                if (in.exportExcel)
                    PasteTitleToExcel(*wb.book, QStringLiteral("A2:A2"), wb.ExcelCol, wb.ExcelRow, 'R', title);
                writeBlock(own, h, GetPeopleCount(run.report(), hosp.id), BlockRows);
                h += BlockRows;
            }
            run.progress(found);
        }
        // The whole region: group 5's columns plus those of groups 1 to 4.
        for (int g = 1; g <= 4; ++g)
            for (const auto& [code, p] : groups[size_t(g)]) {
                ProfileValues& region = groups[5][code];
                if (region.name.isEmpty())
                    region.name = p.name;
                for (int k = 1; k <= 49; ++k)
                    region.v[size_t(k)] += p.v[size_t(k)];
            }
        const struct {
            int box;
            int group;
            const char* label;
        } blocks[] = {{1, 1, "ЦРБ"}, {2, 2, "г. Велигор"}, {3, 3, "г. Тальмерск"}, {4, 4, "Областные"},
                      {GroupAll, 5, "Вся область"}};
        int t = h - 1; // the row after the last block
        for (const auto& b : blocks) {
            if (!in.groups.contains(b.box))
                continue;
            run.checkCancel();
            const QString title = QString::fromUtf8(b.label) + QStringLiteral(", ") + tsText + QStringLiteral(", ")
                + fromText + QStringLiteral(" - ") + toText + QStringLiteral(", ") + QString::number(year)
                + QStringLiteral(", ") + StateOfBaseTitle(run.now());
            grid->SetRowCount(t + 1 + BlockRows);
            grid->SetCell(0, t, title);
            if (in.exportExcel)
                PasteTitleToExcel(*wb.book, QStringLiteral("A2:A2"), wb.ExcelCol, wb.ExcelRow, 'R', title);
            const int head = t + 1;
            OutHeader5(*grid, head);
            writeBlock(groups[size_t(b.group)], head, GetPeopleCount(run.report(), -b.group), BlockRows - 2);
            t = head + BlockRows;
        }
    } else {
        // ---- ЭКСП2: a block per chosen group, a column per hospital, "Итого" ----
        const struct {
            int box;
            int group; // LPU_GRPS; 0 all hospitals
            const char* prefix;
        } blocks[] = {{1, 1, "ЦРБ, "}, {2, 2, "г.Велигор, "}, {3, 3, "г. Тальмерск, "}, {4, 4, "Областные, "},
                      {GroupAll, 0, "Вся область, "}, {5, 5, "Ведомственные,"}};
        int h = 2;
        int p = 0;
        for (const auto& b : blocks) {
            ++p;
            if (!in.groups.contains(b.box))
                continue;
            grid->SetRowCount(grid->RowCount() + BlockRows);
            OutHeader5(*grid, h);
            const QString title = QString::fromUtf8(b.prefix) + tsText + QStringLiteral(", ") + fromText
                + QStringLiteral(" - ") + toText + QStringLiteral(", ") + QString::number(year);
            grid->SetCell(0, h - 1, title);
            if (in.exportExcel)
                PasteTitleToExcel(*wb.book, QStringLiteral("A2:A2"), wb.ExcelCol, wb.ExcelRow, 'R', title);
            int col = 2;
            for (const Hospital& hosp : all) {
                if (b.group != 0 && hosp.group != b.group)
                    continue;
                run.checkCancel();
                searchMemo(hosp.id);
                std::vector<std::vector<Reading>> results;
                for (int q = 0; q <= 20; ++q)
                    results.push_back(readings.read(q, hosp.id));
                if (results[0].empty() || results[0][0].count == 0) {
                    notFound(hosp.id);
                    continue;
                }
                ++col;
                grid->SetCell(col, h, hosp.name);
                grid->SetCell(col, h + 1, IntCell(results[0][0].count));
                grid->SetCell(col, h + 2, IntCell(results[0][0].sum));
                for (int q = 1; q <= 20; ++q)
                    for (const Reading& r : results[size_t(q)]) {
                        QString memo;
                        const int row = RowOf(q, r, memo);
                        if (!memo.isEmpty())
                            run.memo(memo);
                        if (row != 0)
                            grid->SetCell(col, h + row, TwoDecimals(q == 12 ? r.sum : r.count));
                    }
                const QString people = GetPeopleCount(run.report(), hosp.id);
                if (people != QStringLiteral("0"))
                    grid->SetCell(col, h + 49, people);
            }
            const int total = col + 1;
            grid->SetCell(total, h, QStringLiteral("Итого"));
            CalcColR(*grid, h + 4, h + 1, h + 5, 3, total, '-', 'C');
            CalcGrid(*grid, 3, h + 1, total, h + 2, 'R');
            CalcGridR(*grid, 3, h + 3, total, h + 49, 'R');
            CalcColR(*grid, h + 1, h + 2, h + 3, 3, total, '/', 'C');
            const QString people = GetPeopleCount(run.report(), -p);
            if (people != QStringLiteral("0"))
                grid->SetCell(total, h + 49, people);
            CalcColR(*grid, h + 49, h + 1, h + 50, 3, total, '/', 'C');
            CalcColR(*grid, h + 49, h + 2, h + 51, 3, total, '/', 'C');
            CalcColR(*grid, h + 21, h + 1, h + 20, 3, total, '-', 'C');
            for (int c = 3; c <= total; ++c) {
                const QString s = grid->Cells(c, h + 1);
                if (s.isEmpty())
                    continue;
                for (int k = 4; k <= 48; ++k) {
                    if (k == 18 || k == 19 || grid->Cells(c, h + k).isEmpty())
                        continue;
                    if (const qint64 share = ShareCents(grid->Cells(c, h + k), s))
                        grid->SetCell(c, h + k, CentsText(share));
                }
                const QString kd = grid->Cells(c, h + 2), intensive = grid->Cells(c, h + 18);
                if (!kd.isEmpty() && !intensive.isEmpty()) {
                    if (const qint64 share = ShareCents(intensive, kd)) {
                        grid->SetCell(c, h + 18, QString::number(qint64(DivRoundHalfEven(ReadReal(intensive), 1000000000))));
                        grid->SetCell(c, h + 19, CentsText(share));
                    }
                }
            }
            if (in.exportExcel)
                PasteBlock(wb, *grid, h, 3, total, BlockRows);
            h += BlockRows;
        }
    }
    if (in.exportExcel)
        FinishPageWorkbook(run, page, wb);
}

} // namespace zared::vorlask
