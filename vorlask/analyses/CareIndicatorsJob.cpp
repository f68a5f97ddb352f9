/*
 * Fills a seven-column grid, and on request a workbook, with cost, bed-days and stays per hospital
 * and then per chosen group. After validate has passed the inputs, CalcTS14 runs two statements
 * over the same reports: one sums all stages, the other finds the later stages that must be taken
 * off the stay counts. The hospital loop writes the rows and feeds the accumulators, from which
 * the group blocks are then filled. Each block ends in a local helper that derives the ratios and
 * pastes the rows, so its cells must be complete by then.
 */
#include "CareIndicatorsJob.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "MonthlySummaryJobs.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"

#include <limits>
#include <map>

namespace zared::vorlask {

namespace {

// Grid columns; Cost, BedDays and Stays also serve as the column key of the accumulators.
// CostPerDay and Length are never accumulated, since ratios cannot be added: they are worked out
// per row from the sums.
enum Col { Number = 0, Name = 1, Cost = 2, BedDays = 3, CostPerDay = 4, Stays = 5, Length = 6 };
// The accumulator's row of a group by hospital.
constexpr int kHospitalRow = -1;

// Zero becomes an empty cell, so an absent amount and a zero amount look alike on the page.
QString intCell(qint64 v)
{
    return v == 0 ? QString() : QString::number(v);
}

QString centsCell(qint64 v)
{
    return v == 0 ? QString() : CentsText(v);
}

} // namespace

QStringList CareIndicatorsJob::inputKeys() const
{
    return {QStringLiteral("from"),    QStringLiteral("to"),      QStringLiteral("ts"),
            QStringLiteral("residence"), QStringLiteral("lpus"),  QStringLiteral("groups"),
            QStringLiteral("excel"),   QStringLiteral("variant"), QStringLiteral("oplat"),
            QStringLiteral("nsz-oms"), QStringLiteral("nsz-vmp")};
}

void CareIndicatorsJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    if (inputs.variant < 0 || inputs.variant > 1)
        throw ReportInputError(QStringLiteral("Вариант расчета: 0 по ЛПУ, 1 по профилям"));
    // Without a payment kind the calculation would select nothing: it is not started.
    if (PayChoicesOf(inputs).isEmpty())
        throw ReportInputError(QStringLiteral("Выберите хотя бы один вид оплаты"));
    if (inputs.selLpu.isEmpty() && inputs.groups.isEmpty())
        throw ReportInputError(NoHospitalChosen(HospitalChoice::MarksOrGroups));
}

void CareIndicatorsJob::CalcTS14(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const bool byProfile = in.variant == 1;
    const QList<Hospital> hospitals
        = SelectHospitals(ListedHospitals(run), QSet<int>(in.selLpu.begin(), in.selLpu.end()), in.groups);

    // The output receives this same object before it is filled, so whatever is written through g
    // later appears on the page.
    auto grid = std::make_shared<TextGrid>(7, 2);
    grid->FixedCols = 2;
    grid->FixedRows = 1;
    TextGrid& g = *grid;
    const QStringList heads = {QStringLiteral("№ п/п"),      QStringLiteral("Наименование ЛПУ"),
                               QStringLiteral("Сумма, руб."), QStringLiteral("Кол-во к/д"),
                               QStringLiteral("Стоимость 1 к/д, руб."), QStringLiteral("Кол-во госп."),
                               QStringLiteral("Средн. длит. госпит.")};
    for (int c = 0; c < heads.size(); ++c)
        g.SetCell(c, 0, heads[c]);
    run.output().grids[QStringLiteral("page")] = grid;

    PageWorkbook wb;
    if (in.exportExcel) {
        // The title goes in before the headings, and each block follows later, because the
        // position in wb.ExcelCol and wb.ExcelRow is carried from one paste to the next. Changing
        // the order of the calls changes the order of the sheet.
        wb = OpenPageWorkbook(run, 14);
        const QString title = MonthName(in.monthFrom) + QStringLiteral(" - ") + MonthName(in.monthTo) + u' '
            + QString::number(year) + QStringLiteral(", ") + TipStacText(in.tipStac) + QStringLiteral(" (")
            + ResidenceText(in.residence) + QStringLiteral("), ") + StateOfBaseTitle(run.now());
        PasteTitleToExcel(*wb.book, QStringLiteral("A6:G6"), wb.ExcelCol, wb.ExcelRow, 'R', title);
        PasteGridToExcel(*wb.book, g, QStringLiteral("A2:G2"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    }
    // Grid row 5 is passed on as 6, with columns 1 to 7. A negative row passes -1 instead of the
    // first column, as the heading call does, and is used for the row A6:G6 that follows a block
    // by profile.
    const auto paste = [&](const char* range, int gridRow) {
        if (in.exportExcel)
            PasteGridToExcel(*wb.book, g, QString::fromLatin1(range), wb.ExcelCol, wb.ExcelRow,
                             gridRow < 0 ? -1 : 1, gridRow + 1, 7, gridRow + 1, wb.ExcelCol, wb.ExcelRow, 'R');
    };
    // Finishes a block: by profile the total line over rows first..last; the cost of one
    // bed-day and the average length; the workbook. Returns the row after the empty row.
    const auto finish = [&](int head, int first, int last) {
        // By hospital the block is the single row head. By profile, with the heading in row 1 and
        // profiles in rows 2 to 4, the total goes to row 5 and the next block starts in row 7.
        int end = head;
        if (byProfile) {
            end = last + 1;
            g.SetCell(Name, end, QStringLiteral("ИТОГО"));
            CalcGridR(g, Cost, first, Cost, end, 'C');
            CalcGrid(g, BedDays, first, BedDays, end, 'C');
            CalcGrid(g, Stays, first, Stays, end, 'C');
        }
        // This must come after the total line is summed: the range head to end includes that line,
        // so its ratios come from the summed columns and are not sums of ratios. The divisor
        // column is passed first.
        CalcColR(g, BedDays, Cost, CostPerDay, head, end, '/', 'R');
        CalcColA(g, Stays, BedDays, Length, head, end, '/');
        if (byProfile) {
            paste("A3:G3", head);
            for (int r = first; r <= last; ++r)
                paste("A4:G4", r);
            paste("A5:G5", end);
            paste("A6:G6", -1);
        } else {
            paste("A4:G4", head);
        }
        return end + 2;
    };

    // Every hospital in one statement (one per hospital read the period once per hospital),
    // grouped by hospital (and ОМС profile) before the profile's name is joined to the sums. The
    // stays are counted over every stage here, and the stages that are no hospitalisation (a later
    // stage of a staged treatment) are taken off below: found from their few services, not
    // looked up for each of the period's stages.
    const QString where = QStringLiteral(
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :db and r.DATE_END <= :de"
        " and r.TIP_STAC = :ts and %inog and %pay");
    // The coalesce calls matter because one NULL part would make the whole stage's cost NULL and
    // drop it from the sum: 1000 + 200 - 50 with two NULL deductions gives 1150. The sum is also
    // returned as text in MTLCOST, the field read for the cost in kopecks.
    db::Query q(run.report(), QStringLiteral(
        "select x.*, cast(x.MTLSUM as varchar(32)) MTLCOST%name from (select r.LPU, %sel"
        " sum(coalesce(m.OCNCOST, 0) + coalesce(m.DOPCOST, 0) - coalesce(m.MOD_FFOMS_COST, 0)"
        "   - coalesce(m.MOD_ZARED_COST, 0) - coalesce(m.MOD_TRAIN_COST, 0)) MTLSUM,"
        " sum(m.KDOMS) KD, %cnt CNT"
        " from REPORTS r join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT")
        + where + QStringLiteral(" group by r.LPU%grp) x %join order by x.LPU%order"));
    // The later stages of the same stays, per case and ОМС profile, with the number of the case's
    // stages counted above.
    db::Query later(run.report(), QStringLiteral(
        "select r.LPU, m.PR_OMS, m.ID_ILL, count(*) LATER,"
        " (select count(*) from MTL a where a.ID_ILL = m.ID_ILL and a.OPLAT = r.OPLAT) STAGES"
        " from %later d join MTL m on m.ID_ILL = d.ID_ILL and m.NOM_MTL = d.NOM_MTL and m.KSG_ID = d.KSG"
        " join STACION s on s.ID_ILL = m.ID_ILL join REPORTS r on r.REPN = s.REPN and m.OPLAT = r.OPLAT")
        + where + QStringLiteral(" group by r.LPU, m.PR_OMS, m.ID_ILL, r.OPLAT"));
    later.setMacro(QStringLiteral("later"), db::SqlFragment(LaterStagesTable()));
    // By profile count(*) counts stages, so a case with three stages in one profile adds 3. By
    // hospital the distinct count adds 1 for it. The deduction below has to differ in the same
    // way.
    if (byProfile) {
        q.setMacro(QStringLiteral("sel"), db::SqlFragment(QStringLiteral("m.PR_OMS,")));
        q.setMacro(QStringLiteral("name"), db::SqlFragment(QStringLiteral(", p.NAME")));
        q.setMacro(QStringLiteral("join"), db::SqlFragment(QStringLiteral("left join PROFIL p on p.TIP_PROF = x.PR_OMS")));
        q.setMacro(QStringLiteral("grp"), db::SqlFragment(QStringLiteral(", m.PR_OMS")));
        q.setMacro(QStringLiteral("order"), db::SqlFragment(QStringLiteral(", x.PR_OMS")));
        q.setMacro(QStringLiteral("cnt"), db::SqlFragment(QStringLiteral("cast(count(*) as INTGER)")));
    } else {
        // The placeholders still have to be replaced, here with nothing. The rows then have no
        // PR_OMS or NAME, so those fields may be read by profile only.
        for (const char* macro : {"sel", "name", "join", "grp", "order"})
            q.setMacro(QString::fromLatin1(macro), db::SqlFragment());
        q.setMacro(QStringLiteral("cnt"), db::SqlFragment(QStringLiteral("cast(count(distinct s.ID_ILL) as INTGER)")));
    }
    // Both statements must get identical filters. If one were narrower, the deduction would cover
    // other stages than the count it is taken from. The empty QTime gives midnight, so both date
    // bounds are the start of a day.
    for (db::Query* each : {&q, &later}) {
        each->setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
        each->setMacro(QStringLiteral("pay"), PayKindsFragment(PayChoicesOf(in), QStringLiteral("r.OPLAT"), QStringLiteral("s.DOPFOND")));
        each->setParam(QStringLiteral("ts"), in.tipStac);
        each->setParam(QStringLiteral("db"), QDateTime(run.dateBeg(), QTime()));
        each->setParam(QStringLiteral("de"), QDateTime(run.dateEnd(), QTime()));
    }
    const auto rows = RowsByHospital(q);
    // What each row's count loses: by hospital the cases all of whose stages are later stages,
    // by profile the later stages. A profile is keyed with NULL apart from every number.
    const auto profileKey = [](const db::Field& f) {
        return f.isNull() ? std::numeric_limits<qint64>::min() : f.asInt64();
    };
    // Keyed by hospital and profile, or by hospital and 0 when there is no split by profile. A
    // missing key means that nothing is taken off.
    std::map<std::pair<int, qint64>, qint64> notStays;
    {
        std::map<int, std::pair<int, qint64>> cases; // case: hospital, its later stages
        std::map<int, qint64> stages;                // case: its stages
        for (later.open(); !later.eof(); later.next()) {
            const int lpu = later.fieldByName(QStringLiteral("LPU")).asInt();
            const qint64 n = later.fieldByName(QStringLiteral("LATER")).asInt64();
            if (byProfile) {
                notStays[{lpu, profileKey(later.fieldByName(QStringLiteral("PR_OMS")))}] += n;
            } else {
                const int id = later.fieldByName(QStringLiteral("ID_ILL")).asInt();
                // The statement groups by profile too, so a case treated in two profiles arrives
                // as two rows whose later stages are added here: 1 and 2 give 3. STAGES counts the
                // case's stages across profiles, so it is stored and not added.
                cases[id] = {lpu, cases[id].second + n};
                stages[id] = later.fieldByName(QStringLiteral("STAGES")).asInt64();
            }
        }
        later.close();
        // With 3 later stages out of 3 the case is taken off; with 3 out of 4 one real
        // hospitalisation remains and the distinct count already holds it once. This test has to
        // wait until all rows of a case are read.
        for (const auto& [id, lpuLater] : cases)
            if (lpuLater.second == stages[id])
                ++notStays[{lpuLater.first, 0}];
    }
    // For example, 12 stages of a profile with 3 later ones give 9 stays; 10 distinct cases of a
    // hospital with 2 made up wholly of later stages give 8.
    const auto stayCount = [&](int lpu, const FieldRow& r) {
        const auto found = notStays.find({lpu, byProfile ? profileKey(r.at(QStringLiteral("PR_OMS"))) : 0});
        return r.at(QStringLiteral("CNT")).asInt64() - (found == notStays.end() ? 0 : found->second);
    };

    // The one correction of the period August 2010 of hospital 29: its profile 4 is shown one
    // kopeck lower (the totals keep the full amount).
    const bool correction = byProfile && year == 2010 && in.tipStac == 1 && in.monthFrom == 8 && in.monthTo == 8
        && in.residence != Residence::Other && in.payKinds.contains(1);

    // Accumulators: (group, profile or kHospitalRow, column) with cost in kopecks; the names
    // of the profiles per group.
    GroupTotals totals;
    // The ordered inner map makes a group's block list its profiles by number, as the statement
    // does for a hospital. It also records which profiles a group has, and so which keys are
    // carried to the region.
    std::map<int, std::map<int, QString>> names;
    int row = 1;
    // Numbering runs on from the hospitals into the group blocks. A skipped hospital uses up no
    // number.
    int number = 1;
    int done = 0;
    run.progress(0, int(hospitals.size()));
    for (const Hospital& h : hospitals) {
        run.checkCancel();
        run.progress(done++);
        run.memo(QStringLiteral("Поиск отчетов по ЛПУ (%1) ...").arg(h.id));
        const auto found = rows.find(h.id);
        // By hospital there is one row per hospital, so front() is the whole result. If its stays
        // come to zero the hospital is skipped along with its cost and bed-days, which then do not
        // reach the group totals either. By profile such rows stay, with an empty stays cell.
        if (found == rows.end() || (!byProfile && stayCount(h.id, found->second.front()) == 0)) {
            run.memo(QStringLiteral(" - отчет не найден"));
            continue;
        }
        const int group = TotalsGroup(h, year);
        const int head = row;
        g.SetCell(Number, head, QString::number(number++));
        g.SetCell(Name, head, h.name);
        if (byProfile)
            ++row;
        for (const FieldRow& r : found->second) {
            const auto f = [&](const char* name) { return r.at(QString::fromLatin1(name)); };
            const qint64 cost = f("MTLCOST").asKopecks();
            const qint64 kd = f("KD").asInt64();
            const qint64 cnt = stayCount(h.id, r);
            int key = kHospitalRow;
            qint64 shown = cost;
            if (byProfile) {
                key = f("PR_OMS").asInt();
                QString name = f("NAME").asString().trimmed();
                // The left join gives no name for a profile missing from PROFIL; such a profile 12
                // is listed as "12".
                if (name.isEmpty())
                    name = QString::number(key);
                g.SetCell(Name, row, name);
                names[group][key] = name;
                names[5][key] = name; // the whole region lists every profile met
                if (correction && h.id == 29 && key == 4)
                    shown -= 1;
            }
            g.SetCell(Cost, row, centsCell(shown));
            g.SetCell(BedDays, row, intCell(kd));
            g.SetCell(Stays, row, intCell(cnt));
            // The accumulators take cost, not shown, so the one-kopeck correction does not reach
            // the group blocks.
            totals.add(group, key, Cost, cost);
            totals.add(group, key, BedDays, kd);
            totals.add(group, key, Stays, cnt);
            if (byProfile)
                ++row;
        }
        // The loop leaves row one past the last profile. With head 1 and three profiles row is 5,
        // so the call is finish(1, 2, 4).
        row = byProfile ? finish(head, head + 1, row - 1) : finish(head, head, head);
    }
    run.progress(done);

    // The whole region: the departmental hospitals taken part plus groups 1 to 4.
    for (int grp = 1; grp <= 4; ++grp) {
        // Amounts are added to whatever group 5 already holds, so this must run once, after the
        // last hospital. The names need no copying, because names[5] was filled along with each
        // group's own.
        QList<int> keys{kHospitalRow};
        if (byProfile) {
            keys.clear();
            for (const auto& [key, name] : names[grp])
                keys << key;
        }
        for (int key : keys)
            for (int col : {Cost, BedDays, Stays})
                totals.add(5, key, col, totals.value(grp, key, col));
    }

    // Both choices lead to the same block 1 and the same sums; only the label differs. When both
    // are chosen the block appears once, as "ЦРБ".
    const bool onlyRural = in.groups.contains(GroupRural) && !in.groups.contains(1);
    const struct {
        int group;
        bool shown;
        QString label;
    } blocks[] = {
        {1, in.groups.contains(1) || in.groups.contains(GroupRural), onlyRural ? QStringLiteral("ЦРБ Село") : QStringLiteral("ЦРБ")},
        {2, in.groups.contains(2), QStringLiteral("г.Велигор")},
        {3, in.groups.contains(3), QStringLiteral("г. Тальмерск")},
        {4, in.groups.contains(4), QStringLiteral("Областные")},
        {5, in.groups.contains(GroupAll), QStringLiteral("Вся область")},
    };
    bool firstGroup = true;
    for (const auto& b : blocks) {
        if (!b.shown)
            continue;
        if (firstGroup)
            ++row; // one empty row between the hospitals and the groups
        firstGroup = false;
        const int head = row;
        g.SetCell(Number, head, QString::number(number++));
        g.SetCell(Name, head, b.label);
        const auto fill = [&](int r, int key) {
            g.SetCell(Cost, r, centsCell(totals.value(b.group, key, Cost)));
            g.SetCell(BedDays, r, intCell(totals.value(b.group, key, BedDays)));
            g.SetCell(Stays, r, intCell(totals.value(b.group, key, Stays)));
        };
        if (byProfile) {
            for (const auto& [key, name] : names[b.group]) {
                ++row;
                g.SetCell(Name, row, name);
                fill(row, key);
            }
            // Here row is incremented before each line, so it already stands on the last profile
            // and is passed as it is, unlike in the hospital loop. A chosen group without profiles
            // still gets its heading, with the total line directly below.
            row = finish(head, head + 1, row);
        } else {
            fill(head, kHospitalRow);
            row = finish(head, head, head);
        }
    }
    // Cuts the empty row left by the last block: if that block ended in row 10, row is 12 and 11
    // rows remain, 0 to 10. The minimum of 2 keeps one row under the headings when nothing was
    // found.
    g.SetRowCount(std::max(row - 1, 2));

    if (in.exportExcel)
        FinishPageWorkbook(run, 14, wb);
}

} // namespace zared::vorlask
