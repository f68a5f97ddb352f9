/*
 * Fills seven Excel templates with report figures, one for each report type from 30 to 36, all
 * through one job class whose run method switches on the type. Each branch opens its template,
 * sets parameters on queries held by a shared TDM object, walks the results and saves the
 * workbook. In several reports the position of a figure is fixed by the template: lookup functions
 * turn a hospital, disease group or insurer code into a row or column, and 0 means there is no
 * place for it. The other reports write their rows one after another and add a totals row below
 * them. Helpers keep money exact to the kopeck and turn zeros stored as text into numbers.
 */
#include "ModernReports.h"

#include "CommonU.h"
#include "GuzoReports.h"
#include "ReportSheet.h"
#include "uDM.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <cmath>
#include <map>

namespace zared::vorlask {

namespace {

// id -> first row; the ids of the second list in order with their rows.
int lookup(const std::map<int, int>& table, int lpu)
{
    // Sheet rows start at 1, so 0 is free to mean that the hospital has no block; callers test for
    // it before writing.
    const auto it = table.find(lpu);
    return it == table.end() ? 0 : it->second;
}

const std::map<int, int>& modernRows()
{
    // The table is built on the first call and then shared. Each hospital owns six rows: id 1
    // starts at 7 and id 30 at 181.
    static const std::map<int, int> rows = [] {
        std::map<int, int> m;
        for (int id = 1; id <= 30; ++id)
            m[id] = 6 * id + 1;
        const int ids[] = {33, 34, 35, 36, 37, 38, 40, 41, 42, 50, 51, 53, 55, 69, 70, 75, 76, 78};
        // Here the position in the list, not the id, sets the row: 33 starts at 187, 34 at 193 and
        // the last, 78, at 289. Inserting an id moves all those after it, so the order must match
        // the template.
        for (int k = 0; k < int(std::size(ids)); ++k)
            m[ids[k]] = 187 + 6 * k;
        return m;
    }();
    return rows;
}

const std::map<int, int>& groupRows()
{
    // Two rows per hospital: id 1 starts at 7, id 26 at 57, and the listed ids go on from 59 for
    // 28 to 79 for 78. Id 27 has no entry and so yields 0.
    static const std::map<int, int> rows = [] {
        std::map<int, int> m;
        for (int id = 1; id <= 26; ++id)
            m[id] = 2 * id + 5;
        const int ids[] = {28, 29, 33, 34, 51, 53, 69, 70, 75, 76, 78};
        for (int k = 0; k < int(std::size(ids)); ++k)
            m[ids[k]] = 59 + 2 * k;
        return m;
    }();
    return rows;
}

const std::map<int, int>& modernRows2()
{
    static const std::map<int, int> rows = [] {
        std::map<int, int> m;
        for (int id = 1; id <= 30; ++id)
            m[id] = 2 * id + 4;
        const int ids[] = {31, 33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 44, 48, 50, 51, 52, 53, 55, 69, 70, 75, 76, 78, 85};
        // Rows are paired with the ids by position, because the template does not follow id order
        // here: 31 goes to 108, 33 to 70 and 55 to 66. The loop runs over the length of the first
        // list, so both lists must stay equally long.
        const int first[] = {108, 70, 72, 74, 76, 78, 80, 82, 84, 86, 88, 90, 110, 94, 96, 98, 100, 66, 104, 68, 92, 102, 106, 112};
        for (int k = 0; k < int(std::size(ids)); ++k)
            m[ids[k]] = first[k];
        return m;
    }();
    return rows;
}

QString periodTitle(const ReportRun& run)
{
    return QStringLiteral("За период: ") + MonthName(run.inputs().monthFrom) + QStringLiteral(" - ")
        + MonthName(run.inputs().monthTo) + QStringLiteral(" ") + QString::number(run.context().workYear)
        + QStringLiteral(". ");
}

// The names of the hospitals of a row table into column A of their blocks.
void writeNames(ReportRun& run, xlsx::Worksheet& s, const std::map<int, int>& table)
{
    db::Query q(run.report(), QStringLiteral("select ID, NAME from LPU order by ID"));
    for (q.open(); !q.eof(); q.next()) {
        // Hospitals unknown to the table are passed over, so the name column gets only those with
        // a block.
        const int row = lookup(table, q.fieldByName(QStringLiteral("ID")).asInt());
        if (row)
            s.setText(row, 1, q.fieldByName(QStringLiteral("NAME")).asString().trimmed());
    }
}

// Money of a field as a number with two decimals, exact.
double money(const db::Field& f)
{
    // A null amount counts as 0, so callers need no test of their own.
    return f.isNull() ? 0.0 : double(f.asKopecks()) / 100;
}

// Adds into a cell: an empty cell takes the value, a filled one the sum (to the kopeck).
void addInto(xlsx::Worksheet& s, int row, int col, double value)
{
    // Several result rows can fall into one cell, for example those of different insurer codes
    // that share a column group. Rounding after each addition stops binary fractions from piling
    // up: 0.1 + 0.2 is stored as 0.3.
    if (s.valueText(row, col).trimmed().isEmpty())
        s.setNumber(row, col, value);
    else
        s.setNumber(row, col, std::round((s.number(row, col) + value) * 100) / 100);
}

void zeroPass(ReportRun& run, xlsx::Worksheet& s, int row1, int row2, int col1, int col2, bool progress)
{
    if (progress)
        run.progress(0, row2);
    // Going row by row lets the user cancel and see progress during a long pass.
    for (int r = row1; r <= row2; ++r) {
        ZeroTextsToNumbers(s, r, r, col1, col2);
        if (progress)
            run.progress(r);
        run.checkCancel();
    }
    if (progress)
        run.progress(0);
}

void writeIfPositive(xlsx::Worksheet& s, int row, int col, double value)
{
    // Zero and negative values leave the cell as the template has it.
    if (value > 0)
        s.setNumber(row, col, value);
}

} // namespace

void ZeroTextsToNumbers(xlsx::Worksheet& s, int row1, int row2, int col1, int col2)
{
    for (int r = row1; r <= row2; ++r)
        for (int c = col1; c <= col2; ++c) {
            // Empty cells stay empty and real numbers are left alone; only what remains is tried
            // as text.
            if (s.isEmpty(r, c) || s.value(r, c).kind == xlsx::CellValue::Number)
                continue;
            bool ok = false;
            const double v = s.valueText(r, c).trimmed().toDouble(&ok);
            // Text such as "0" or "0.00" becomes the number 0, while words and non-zero figures
            // kept as text are not touched.
            if (ok && v == 0)
                s.setNumber(r, c, 0);
        }
}

int ModernRow(int lpu)
{
    // Gives the first row of the hospital's six-row block, or 0 when it has none; the two
    // functions below do the same for their two-row tables.
    return lookup(modernRows(), lpu);
}

int GroupRow(int lpu)
{
    return lookup(groupRows(), lpu);
}

int ModernRow2(int lpu)
{
    return lookup(modernRows2(), lpu);
}

int ModernGroupColumn(int Group)
{
    // Both groups of a pair share a column, since the report shows them on two rows of one block.
    // A block is four columns wide. Columns 19, 35, 51 and 63 are not returned for any group, so
    // the numbering has gaps that a plain formula would miss.
    switch (Group) {
    case 1: case 2: return 3;
    case 3: case 4: return 7;
    case 5: case 6: return 11;
    case 36: case 37: return 15;
    case 7: case 8: return 23;
    case 38: case 39: return 27;
    case 9: case 10: return 31;
    case 11: case 12: return 39;
    case 13: case 14: return 43;
    case 15: case 16: return 47;
    case 40: case 41: return 55;
    case 42: case 43: return 59;
    case 17: case 18: return 67;
    case 34: case 35: return 131;
    default: break;
    }
    // These groups stand alone in consecutive blocks: 19 gives 71, 20 gives 75 and 33 gives 127,
    // just before the 131 of groups 34 and 35.
    if (Group >= 19 && Group <= 33)
        return 71 + 4 * (Group - 19);
    return 0;
}

int ModernSummaryColumn(int tipStac, const QString& polis)
{
    if (tipStac < 1 || tipStac > 4)
        return 0;
    const QString p = polis.trimmed();
    // Three insurer codes have their own place; any other text, an empty one included, falls into
    // the fourth group.
    const int group = p == u"2779" ? 0 : p == u"2778" ? 1 : p == u"2989" ? 2 : 3;
    // Each type of stay takes 15 columns and each insurer group three of them. Type 2 with code
    // 2778 gives 4 + 15 + 3 = 22, so its figures go to columns 22 to 24.
    return 4 + 15 * (tipStac - 1) + 3 * group;
}

QString ModernReportJob::title() const
{
    switch (type_) {
    case 30: return QStringLiteral("Общий свод по модернизации");
    case 31: return QStringLiteral("Свод в разрезе групп заболеваний");
    case 32: return QStringLiteral("Объемы и денежные средства");
    case 33: return QStringLiteral("Свод в разрезе профилей коек");
    case 34: return QStringLiteral("Свод по переподготовке");
    case 35: return QStringLiteral("Общий свод по модернизации 2");
    default: return QStringLiteral("Свод по одноканальному финансированию");
    }
}

QStringList ModernReportJob::inputKeys() const
{
    QStringList keys = {QStringLiteral("from"), QStringLiteral("to")};
    // The keys must agree with what validate checks and run reads: one hospital for 32 and 33, a
    // type of stay for 33 and the residence for 36.
    if (type_ == 32 || type_ == 33)
        keys << QStringLiteral("lpu");
    if (type_ == 33)
        keys << QStringLiteral("ts");
    if (type_ == 36)
        keys << QStringLiteral("residence");
    return keys;
}

void ModernReportJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if ((type_ == 32 || type_ == 33) && inputs.lpu <= 0)
        throw ReportInputError(QStringLiteral("Не выбрано ЛПУ"));
    // The run uses this value minus 1 as an index into a list of four names, so the range 1 to 4
    // must hold before it starts.
    if (type_ == 33 && (inputs.tipStac < 1 || inputs.tipStac > 4))
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
}

void ModernReportJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const QDate db = run.dateBeg(), de = run.dateEnd();
    TDM dm(run.report());
    const auto bold = [](xlsx::Worksheet& s, const QString& a, const QString& b) { s.range(a, b).setBold(true); };

    switch (type_) {
    case 30: { // BuildModernSummary
        auto book = run.openTemplate(QStringLiteral("t50.xlt"));
        xlsx::Worksheet& s = book->sheet(1);
        s.setText(2, 1, periodTitle(run));
        writeNames(run, s, modernRows());
        // The query runs twice, once for each value of the flag, and both passes fill the same
        // hospital blocks on different rows.
        for (bool children : {false, true}) { // FillModernSummary
            dm.setSvodM(db, de, children);
            dm.svodM.open();
            run.progress(0, dm.svodM.recordCount());
            int done = 0;
            for (; !dm.svodM.eof(); dm.svodM.next()) {
                // Progress moves before the skip below, so it counts the rows that have no place
                // in the template too.
                run.progress(++done);
                run.checkCancel();
                int r = ModernRow(dm.svodM.fieldByName(QStringLiteral("LPU")).asInt());
                const int c = ModernSummaryColumn(dm.svodM.fieldByName(QStringLiteral("TIP_STAC")).asInt(),
                                                  dm.svodM.fieldByName(QStringLiteral("POLIS")).asString());
                if (r == 0 || c == 0)
                    continue;
                // Within a block the first pass uses rows 0 and 1 and the children's pass rows 2
                // and 3. Hospital 3 starts at row 19, so its children are on 21 and 22.
                if (children)
                    r += 2;
                const double cnt = dm.svodM.fieldByName(QStringLiteral("CNT")).asDouble();
                const double kd = dm.svodM.fieldByName(QStringLiteral("KDOMS")).asDouble();
                addInto(s, r, c, cnt);
                addInto(s, r, c + 1, kd);
                addInto(s, r, c + 2, money(dm.svodM.fieldByName(QStringLiteral("FFOMS"))));
                const double zared = money(dm.svodM.fieldByName(QStringLiteral("ZARED")));
                // The lower row repeats the count and days beside the ZARED amount, and only when
                // that amount is above zero, so cases without it do not enter the row.
                if (zared > 0) {
                    addInto(s, r + 1, c, cnt);
                    addInto(s, r + 1, c + 1, kd);
                    addInto(s, r + 1, c + 2, zared);
                }
            }
            dm.svodM.close();
            run.progress(0);
        }
        zeroPass(run, s, 7, 303, 4, 78, true);
        run.save(*book, QStringLiteral("t50.xlt"));
        return;
    }
    case 31: { // BuildModernGroups
        auto book = run.openTemplate(QStringLiteral("t51.xlt"));
        xlsx::Worksheet& s = book->sheet(1);
        s.setText(2, 1, periodTitle(run));
        writeNames(run, s, groupRows());
        // Each entry is one block: the first number picks the column, and a second number above 0
        // also gets the lower row to itself. A 0 in second place means that no lower row is
        // written.
        static const int pairs[][2] = {{2, 1},   {4, 3},   {6, 5},   {37, 36}, {8, 7},   {39, 38}, {10, 9},  {12, 11},
                                       {14, 13}, {16, 15}, {41, 40}, {43, 42}, {18, 17}, {19, 19}, {20, 0},  {21, 0},
                                       {22, 0},  {23, 0},  {24, 0},  {25, 0},  {26, 0},  {27, 0},  {28, 0},  {29, 0},
                                       {30, 0},  {31, 0},  {32, 0},  {33, 0},  {35, 34}};
        // FillModernGroups: the pair together on the block's row, the second group alone below.
        // Every group's figures per hospital are read once; a block adds up those of its groups
        // (a query per block read the year 52 times).
        struct Figures {
            qint64 cnt = 0, kdoms = 0, ff = 0, tf = 0; // ff, tf in kopecks
        };
        std::map<int, std::map<int, Figures>> figures; // hospital: group: figures
        {
            QList<int> all;
            for (const auto& p : pairs)
                for (int g : p)
                    if (!all.contains(g))
                        all << g;
            dm.setSvodM2(db, de, all);
            for (dm.svodM2.open(); !dm.svodM2.eof(); dm.svodM2.next()) {
                const auto f = [&](const char* name) { return dm.svodM2.fieldByName(QString::fromLatin1(name)); };
                Figures& x = figures[f("LPU").asInt()][f("MGROUP").asInt()];
                // Adding instead of assigning keeps the result right when a hospital and group
                // come in more than one row.
                x.cnt += f("CNT").asInt64();
                x.kdoms += f("KDOMS").asInt64();
                x.ff += f("COSTFF").isNull() ? 0 : f("COSTFF").asKopecks();
                x.tf += f("COSTTF").isNull() ? 0 : f("COSTTF").asKopecks();
            }
            dm.svodM2.close();
        }
        const auto fill = [&](const QList<int>& groups, int col, int rowOffset) {
            for (const auto& [lpu, byGroup] : figures) {
                Figures sum;
                bool any = false;
                for (int g : groups) {
                    const auto found = byGroup.find(g);
                    if (found == byGroup.end())
                        continue;
                    any = true;
                    sum.cnt += found->second.cnt;
                    sum.kdoms += found->second.kdoms;
                    sum.ff += found->second.ff;
                    sum.tf += found->second.tf;
                }
                const int r = GroupRow(lpu);
                // A hospital without figures for these groups is skipped, so its cells keep the
                // template's content instead of getting zeros.
                if (!any || r == 0 || col <= 0)
                    continue;
                // These cells are overwritten, not added to, so each must get its full sum in one
                // call. The kopecks are divided by 100 only after summing.
                s.setNumber(r + rowOffset, col, double(sum.cnt));
                s.setNumber(r + rowOffset, col + 1, double(sum.kdoms));
                s.setNumber(r + rowOffset, col + 2, double(sum.ff) / 100);
                s.setNumber(r + rowOffset, col + 3, double(sum.tf) / 100);
            }
        };
        for (const auto& p : pairs) {
            run.checkCancel();
            // The pair 19, 19 is passed as one group, otherwise its figures would be counted
            // twice. For 37 and 36 the column is 15, so hospital 28 gets the joint sum on row 59
            // and group 36 alone on row 60.
            fill(p[0] == p[1] ? QList<int>{p[0]} : QList<int>{p[0], p[1]}, ModernGroupColumn(p[0]), 0);
            if (p[1] > 0)
                fill({p[1]}, ModernGroupColumn(p[1]), 1);
        }
        zeroPass(run, s, 7, 102, 3, 142, false);
        run.save(*book, QStringLiteral("t51.xlt"));
        return;
    }
    case 35: { // BuildModernSummary2
        auto book = run.openTemplate(QStringLiteral("t55.xlt"));
        const QString head = QStringLiteral("Предъявлено счетов по дополнительному тарифу в рамках реализации программы "
                                            "модернизации здравоохранения Велигорской области за ")
            + MonthName(in.monthFrom) + QStringLiteral(" - ") + MonthName(in.monthTo);
        // FillModernSummary2
        const auto fill = [&](xlsx::Worksheet& s, int ts) {
            static const char* const groups[] = {"2778", "2779", "2989", "INOG"};
            dm.setNewModern(ts, db, de);
            for (dm.new_modern.open(); !dm.new_modern.eof(); dm.new_modern.next()) {
                const int r = ModernRow2(dm.new_modern.fieldByName(QStringLiteral("LPU")).asInt());
                if (r == 0)
                    continue;
                for (int g = 0; g < 4; ++g) {
                    // Type 1 goes to its own sheet in steps of four columns, of which three are
                    // written. Types 2, 3 and 4 share the other sheet in steps of two, starting at
                    // columns 12, 22 and 2, so they do not overlap. Type 3 with the third code
                    // gives 22 + 4 = 26.
                    const int col = ts == 1 ? 2 + 4 * g : ts == 2 ? 12 + 2 * g : ts == 3 ? 22 + 2 * g : 2 + 2 * g;
                    for (int set = 0; set < 2; ++set) {
                        // Field names are put together from prefix, code and suffix, such as
                        // KD_2778 for the upper row and KD_2778_D for the lower one.
                        const QString suffix = QString::fromLatin1(groups[g]) + (set ? QStringLiteral("_D") : QString());
                        const auto field = [&](const char* f) { return dm.new_modern.fieldByName(QString::fromLatin1(f) + suffix); };
                        writeIfPositive(s, r + set, col, field("KD_").asDouble());
                        writeIfPositive(s, r + set, col + 1, money(field("FF_")));
                        if (ts == 1)
                            writeIfPositive(s, r + set, col + 2, money(field("TF_")));
                    }
                }
                run.checkCancel();
            }
            dm.new_modern.close();
        };
        xlsx::Worksheet& smp = book->sheet(QStringLiteral("СМП"));
        xlsx::Worksheet& szp = book->sheet(QStringLiteral("СЗП"));
        writeNames(run, smp, modernRows2());
        writeNames(run, szp, modernRows2());
        run.progress(0, 4);
        smp.setText(2, 1, head + QStringLiteral(", стационарная медицинская помощь"));
        fill(smp, 1);
        run.progress(1);
        szp.setText(2, 1, head + QStringLiteral(", помощь в условиях дневных стационаров всех типов"));
        // One sheet takes three passes, one per type of stay, each running the query again with
        // its own parameters.
        for (int ts = 2; ts <= 4; ++ts) {
            fill(szp, ts);
            run.progress(ts);
        }
        book->activate(smp.index());
        run.progress(0);
        run.save(*book, QStringLiteral("t55.xlt"));
        return;
    }
    case 32: { // BuildModernVolumes
        auto book = run.openTemplate(QStringLiteral("t52.xlt"));
        xlsx::Worksheet& s = book->sheet(1);
        s.setText(2, 1, periodTitle(run));
        s.setText(4, 1, HospitalName(run.report(), in.lpu).trimmed());
        dm.setModVol(in.lpu, db, de);
        for (dm.mod_vol.open(); !dm.mod_vol.eof(); dm.mod_vol.next()) {
            run.checkCancel();
            const auto f = [&](const char* name) { return dm.mod_vol.fieldByName(QString::fromLatin1(name)); };
            const int mon = f("MON").asInt();
            const int ts = f("TS").asInt();
            // Rows follow the template's order, not the type's number: type 1 fills rows 9 to 12,
            // type 4 rows 13 and 14, type 2 rows 15 and 16, type 3 rows 17 and 18.
            const int base = ts == 1 ? 9 : ts == 4 ? 13 : ts == 2 ? 15 : ts == 3 ? 17 : 0;
            if (base == 0 || mon < 1 || mon > 12)
                continue;
            // Each month has two columns, days and money: month 1 gives 3 and 4, month 12 gives 25
            // and 26.
            const int c = 2 * mon + 1;
            writeIfPositive(s, base, c, f("KD").asDouble());
            writeIfPositive(s, base, c + 1, money(f("COST_FF")));
            writeIfPositive(s, base + 1, c, f("KD_CHILD").asDouble());
            writeIfPositive(s, base + 1, c + 1, money(f("COST_FF_CHILD")));
            // Only type 1 has a second pair of rows; it repeats the same days beside the COST_TF
            // amounts.
            if (ts == 1) {
                writeIfPositive(s, base + 2, c, f("KD").asDouble());
                writeIfPositive(s, base + 2, c + 1, money(f("COST_TF")));
                writeIfPositive(s, base + 3, c, f("KD_CHILD").asDouble());
                writeIfPositive(s, base + 3, c + 1, money(f("COST_TF_CHILD")));
            }
        }
        dm.mod_vol.close();
        run.save(*book, QStringLiteral("t52.xlt"));
        return;
    }
    case 33: { // BuildModernProfiles
        auto book = run.openTemplate(QStringLiteral("t53.xlt"));
        xlsx::Worksheet& s = book->sheet(1);
        static const char* const kinds[] = {"Круглосуточный", "При поликлинике", "На дому", "При стационаре"};
        s.setText(4, 2, HospitalName(run.report(), in.lpu).trimmed());
        // The index is in range because validate has limited the type to 1 to 4.
        s.setText(5, 2, QString::fromUtf8(kinds[in.tipStac - 1]));
        s.setText(6, 2, periodTitle(run));
        dm.setMod2Prof(in.lpu, in.tipStac, db, de);
        int row = 11;
        for (dm.mod2prof.open(); !dm.mod2prof.eof(); dm.mod2prof.next(), ++row) {
            run.checkCancel();
            const auto f = [&](const char* name) { return dm.mod2prof.fieldByName(QString::fromLatin1(name)); };
            s.setText(row, 1, f("PRF_NAME").asString().trimmed());
            s.setNumber(row, 2, f("CNT").asDouble());
            s.setNumber(row, 3, f("KDOMS").asDouble());
            s.setNumber(row, 4, f("MOD_KD").asDouble());
            s.setNumber(row, 5, money(f("COSTALL")));
            s.setNumber(row, 6, money(f("COST_TP")));
            // The order of the names sets the columns from 7 to 15, so a name moved here moves its
            // figures on the sheet.
            const char* rest[] = {"FF_ALL", "FF_VZR", "FF_DET", "TF_ALL", "TF_VZR", "TF_DET", "PER_ALL", "PER_VZR", "PER_DET"};
            for (int k = 0; k < 9; ++k)
                writeIfPositive(s, row, 7 + k, money(f(rest[k])));
        }
        dm.mod2prof.close();
        // After the loop the row counter stands just below the last profile, so it is the totals
        // row. Three profiles fill rows 11 to 13, which gives a total on row 14 over 3 rows.
        const int t = row, n = row - 11;
        bold(s, QStringLiteral("A%1").arg(t), QStringLiteral("O%1").arg(t));
        s.setText(t, 1, QStringLiteral("ИТОГО"));
        for (int c = 2; c <= 15; ++c)
            SetSumOfRowsAbove(s, t, c, n);
        SetSheetRangeBorders(s, QStringLiteral("A11"), QStringLiteral("O%1").arg(t));
        run.save(*book, QStringLiteral("t53.xlt"));
        return;
    }
    case 34: { // BuildRetraining
        auto book = run.openTemplate(QStringLiteral("t54.xlt"));
        xlsx::Worksheet& s = book->sheet(1);
        s.setText(2, 1, periodTitle(run));
        const auto insurerColumn = [](const QString& polis) {
            const QString p = polis.trimmed();
            // Each of the three insurers owns four columns: this query fills the first two and the
            // nested one the last two. Other codes give 0 and are left out.
            return p == u"2778" ? 2 : p == u"2779" ? 6 : p == u"2989" ? 10 : 0;
        };
        // The row counter is raised before the first write, so data starts on row 7, and -1 makes
        // the first hospital count as new.
        int row = 6, previous = -1, count = 0;
        dm.setMod2Per(db, de);
        for (dm.mod2per.open(); !dm.mod2per.eof(); dm.mod2per.next()) {
            run.checkCancel();
            const int lpu = dm.mod2per.fieldByName(QStringLiteral("LPU")).asInt();
            // A row opens when the hospital changes, so the result must bring all rows of a
            // hospital together; if they were split, it would get a second line.
            if (lpu != previous) {
                ++row;
                s.setText(row, 1, dm.mod2per.fieldByName(QStringLiteral("NAME")).asString().trimmed());
                // The nested query is a separate object, so the outer one keeps its place while
                // this one is read to the end.
                dm.setMod2PerC(lpu, db, de);
                for (dm.mod2per_c.open(); !dm.mod2per_c.eof(); dm.mod2per_c.next()) {
                    const int c = insurerColumn(dm.mod2per_c.fieldByName(QStringLiteral("POLIS")).asString());
                    if (c == 0)
                        continue;
                    s.setNumber(row, c + 2, dm.mod2per_c.fieldByName(QStringLiteral("KDOMS")).asDouble());
                    s.setNumber(row, c + 3, money(dm.mod2per_c.fieldByName(QStringLiteral("TRAIN"))));
                }
                dm.mod2per_c.close();
                ++count;
                previous = lpu;
                // Columns 14 to 17 add the matching columns of the three insurers; 14 takes 2, 6
                // and 10. As formulas they follow later edits of the cells.
                for (int c = 14; c <= 17; ++c)
                    s.setFormulaR1C1(row, c, QStringLiteral("=RC[-12]+RC[-8]+RC[-4]"));
            }
            const int c = insurerColumn(dm.mod2per.fieldByName(QStringLiteral("POLIS")).asString());
            if (c == 0)
                continue;
            s.setNumber(row, c, dm.mod2per.fieldByName(QStringLiteral("KDOMS")).asDouble());
            s.setNumber(row, c + 1, money(dm.mod2per.fieldByName(QStringLiteral("TRAIN"))));
        }
        dm.mod2per.close();
        const int t = row + 1;
        s.setText(t, 1, QStringLiteral("ИТОГО"));
        bold(s, QStringLiteral("A%1").arg(t), QStringLiteral("I%1").arg(t));
        // The count of hospitals equals the number of rows written from 7 on, so the sums cover
        // just those rows.
        for (int c = 2; c <= 17; ++c)
            SetSumOfRowsAbove(s, t, c, count);
        SetSheetRangeBorders(s, QStringLiteral("A7"), QStringLiteral("Q%1").arg(t));
        run.save(*book, QStringLiteral("t54.xlt"));
        return;
    }
    default: { // 36, BuildOneChannel
        // Local residence gives false and false, the other one true and true, and no restriction
        // false and true.
        const bool i1 = in.residence == Residence::Other;
        const bool i2 = in.residence != Residence::Local;
        dm.setSvodOnech(db, de, i1, i2);
        dm.SVOD_ONECH.open();
        // The test comes before the template is opened, so an empty period ends with a warning and
        // no workbook.
        if (dm.SVOD_ONECH.eof()) {
            run.warning(QStringLiteral("За выбранный период данные отсутствуют"));
            return;
        }
        auto book = run.openTemplate(QStringLiteral("t56.xlt"));
        xlsx::Worksheet& common = book->sheet(QStringLiteral("ОБЩИЙ"));
        xlsx::Worksheet& szp = book->sheet(QStringLiteral("СЗП"));
        common.setText(2, 1, periodTitle(run));
        szp.setText(2, 1, periodTitle(run));
        int row = 7;
        for (db::Query& q = dm.SVOD_ONECH; !q.eof(); q.next(), ++row) {
            run.checkCancel();
            const auto f = [&](const char* name) { return q.fieldByName(QString::fromLatin1(name)); };
            common.setText(row, 1, f("LPU_NAME").asString().trimmed());
            const auto triple = [&](int col, qint64 vol, qint64 tp, qint64 on) {
                // Without a volume all three cells stay as in the template, the amounts included.
                if (vol <= 0)
                    return;
                common.setNumber(row, col, double(vol));
                common.setNumber(row, col + 1, double(tp) / 100);
                common.setNumber(row, col + 2, double(on) / 100);
            };
            const qint64 stVol = f("ST_VOL").asInt64(), attVol = f("SZP_ATT_VOL").asInt64(),
                         forVol = f("SZP_FOR_VOL").asInt64();
            const qint64 stTp = f("ST_TP").asKopecks(), stOn = f("ST_ON").asKopecks();
            const qint64 attTp = f("SZP_ATT_TP").asKopecks(), attOn = f("SZP_ATT_ON").asKopecks();
            const qint64 forTp = f("SZP_FOR_TP").asKopecks(), forOn = f("SZP_FOR_ON").asKopecks();
            triple(2, stVol, stTp, stOn);
            triple(5, attVol, attTp, attOn);
            triple(8, forVol, forTp, forOn);
            triple(11, attVol + forVol, attTp + forTp, attOn + forOn);
            // This total is written for every hospital, even when it is 0, and is summed in
            // kopecks before the division.
            common.setNumber(row, 14, double(stOn + attOn + forOn) / 100);
        }
        dm.SVOD_ONECH.close();
        const auto totals = [&](xlsx::Worksheet& s, int t, int lastCol) {
            s.setText(t, 1, QStringLiteral("ИТОГО"));
            s.range(t, 1, t, lastCol).setBold(true);
            for (int c = 2; c <= lastCol; ++c)
                SetSumOfRowsAbove(s, t, c, t - 7);
            SetSheetRangeBorders(s, QStringLiteral("A7"), ColumnLetters(t, lastCol));
        };
        totals(common, row, 14);

        dm.setSvodOnech2(db, de, i1, i2);
        // The second sheet has its own query and its own row count, so its totals row may differ
        // from that of the first.
        row = 7;
        for (dm.SVOD_ONECH2.open(); !dm.SVOD_ONECH2.eof(); dm.SVOD_ONECH2.next(), ++row) {
            run.checkCancel();
            db::Query& q = dm.SVOD_ONECH2;
            szp.setText(row, 1, q.fieldByName(QStringLiteral("LPU_NAME")).asString().trimmed());
            for (int k = 2; k <= 4; ++k) {
                // Each type of stay takes nine columns, starting at 2, 11 and 20: three for ATT,
                // three for FOR and three for their sum. The last block ends at column 28, the
                // width given to the totals below.
                const int base = 2 + 9 * (k - 2);
                int part = 0;
                for (const char* p : {"ATT", "FOR"}) {
                    const auto f = [&](const char* what) {
                        // The type's number closes the field name, as in ATT_VOL2 or FOR_TP4.
                        return q.fieldByName(QStringLiteral("%1_%2%3").arg(QString::fromLatin1(p), QString::fromLatin1(what)).arg(k));
                    };
                    const int col = base + 3 * part++;
                    if (f("VOL").asInt64() > 0) {
                        szp.setNumber(row, col, f("VOL").asDouble());
                        szp.setNumber(row, col + 1, money(f("TP")));
                        szp.setNumber(row, col + 2, money(f("ON")));
                    }
                }
                // The sums are formulas and are written even when both parts were skipped, so
                // every hospital row has them.
                for (int c = 0; c < 3; ++c)
                    szp.setFormulaR1C1(row, base + 6 + c, QStringLiteral("=RC[-6]+RC[-3]"));
            }
        }
        dm.SVOD_ONECH2.close();
        totals(szp, row, 28);
        book->activate(common.index());
        run.save(*book, QStringLiteral("t56.xlt"));
        return;
    }
    }
}

void registerModernReportJobs(JobRegistry& registry)
{
    // The type is captured by value because the factory is called after the loop variable is gone.
    // A type added here also needs its own case in run, otherwise it falls into the default branch
    // meant for 36.
    for (int type : {30, 31, 32, 33, 34, 35, 36})
        registry.add(QStringLiteral("report-%1").arg(type), [type] { return std::make_unique<ModernReportJob>(type); });
}

} // namespace zared::vorlask
