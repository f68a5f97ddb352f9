/*
 * Builds the form 14 workbooks from one query, build_f14, run over the chosen dates and hospitals.
 * Each row holds one hospital and one kind (P_TP); its figures go into that hospital's row of a
 * two-sheet workbook and are added to an accumulator per kind, from which FillForm14Summary fills
 * the summary form. The name list in Form14Figures ties everything together: its order is the
 * index into the value arrays, and its names are the query's columns. Money stays in whole kopecks
 * until a cell is written, so the sums carry no rounding.
 */
#include "Form14Job.h"

#include "CommonU.h"
#include "ReportShared.h"
#include "ReportSheet.h"
#include "common/ExcelBordersU.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "platform/dialogs/Failure.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace zared::vorlask {

const std::array<const char*, Form14FigureCount>& Form14Figures()
{
    // The position of a name is its index in every values array, so the names here and
    // Form14FigureCount have to change together. The names are also read as query columns, so a
    // name the query does not return cannot simply be added.
    static const std::array<const char*, Form14FigureCount> names = {
        "KOL",       "KOL_CHILD",     "KOL_TRUD",      "KOL_REABIL", "KOL_INOGR",  "KD",
        "KD_CHILD",  "KD_TRUD",       "KD_REABIL",     "KD_INOGR",   "SUM_LECH",   "SUM_LECH_CHILD",
        "SUM_LECH_TRUD", "SUM_REABIL", "SUM_LECH_INOGR", "KOL_VMP",  "KOL_VMP_CHILD", "KOL_VMP_TRUD",
        "KOL_VMP_I", "KD_VMP",        "KD_VMP_CHILD",  "KD_VMP_TRUD", "KD_VMP_I",   "SUM_VMP",
        "SUM_VMP_CHILD", "SUM_VMP_TRUD", "SUM_VMP_I",  "ECO_KOLM",   "ECO_KOLI",   "ECO_SUMM",
        "ECO_SUMI"};
    return names;
}

bool Form14IsMoney(int figure)
{
    // Money is told by the name's prefix: ECO_SUMM and ECO_SUMI are money, ECO_KOLM and ECO_KOLI
    // are counts. A new money figure without one of these prefixes would be read and written as a
    // count.
    const QString n = QString::fromUtf8(Form14Figures()[size_t(figure)]);
    return n.startsWith(QStringLiteral("SUM_")) || n.startsWith(QStringLiteral("ECO_SUM"));
}

namespace {

struct Mapping {
    const char* field;
    // Not the column itself: the cell column is offset + kind + 1, so KOL (offset 1) of kind 1
    // lands in column 3.
    int offset;
};
// rSootv: the sheet's field and column offset; sheet 2 has no high-tech or rehabilitation
// columns, sheet 1 no IVF columns.
const Mapping kSheet1[] = {{"KOL", 1},        {"KOL_CHILD", 5},      {"KOL_INOGR", 17},      {"KOL_TRUD", 9},
                           {"KD", 21},        {"KD_INOGR", 29},      {"KD_TRUD", 25},        {"KD_CHILD", 23},
                           {"SUM_LECH", 3},   {"SUM_LECH_TRUD", 11}, {"SUM_LECH_CHILD", 7},  {"SUM_LECH_INOGR", 19},
                           {"KOL_VMP", 2},    {"KD_VMP", 22},        {"SUM_VMP", 4},         {"KOL_VMP_I", 18},
                           {"KD_VMP_I", 30},  {"SUM_VMP_I", 20},     {"KOL_VMP_CHILD", 6},   {"KD_VMP_CHILD", 24},
                           {"SUM_VMP_CHILD", 8}, {"KOL_VMP_TRUD", 10}, {"KD_VMP_TRUD", 26},  {"SUM_VMP_TRUD", 12},
                           {"KOL_REABIL", 13}, {"KD_REABIL", 27},    {"SUM_REABIL", 15}};
// Kinds share a block side by side: KOL of kind 2 goes to column 4 and of kind 3 to column 5,
// while column 3 is left for the total that Form14TotalColumns describes.
const Mapping kSheet2[] = {{"KOL", 1},         {"KOL_CHILD", 5},      {"KOL_INOGR", 17},     {"KOL_TRUD", 9},
                           {"KD", 21},         {"KD_INOGR", 37},      {"KD_TRUD", 29},       {"KD_CHILD", 25},
                           {"SUM_LECH", 41},   {"SUM_LECH_TRUD", 49}, {"SUM_LECH_CHILD", 45}, {"SUM_LECH_INOGR", 57},
                           {"ECO_KOLM", 60},   {"ECO_KOLI", 63},      {"ECO_SUMM", 66},      {"ECO_SUMI", 69}};

// Indexed by sheet number, which starts at 1, so element 0 is only a filler. These widths bound
// the subtotal formulas, the grey fill and the borders.
constexpr int kLastColumn[] = {0, 32, 74};

const char* groupName(int group)
{
    switch (group) {
    case 1: return "Итого по ЦРБ";
    case 2: return "Итого по г.Велигору";
    case 3: return "Итого по г.Тальмерску";
    case 4: return "Итого по областным ЛПУ";
    case 5: return "Итого по ведомственным ЛПУ";
    case 6: return "Итого по иногородним ЛПУ";
    default: return "Неизвестная группа";
    }
}

void greyBold(xlsx::Worksheet& s, int row, int lastCol)
{
    xlsx::Color grey;
    grey.rgb = QStringLiteral("FFC0C0C0"); // colour index 15
    s.range(row, 1, row, lastCol).setBold(true).setFill(grey);
}

// The value of a figure as the cell takes it: money from kopecks, counts as they are.
double cellValue(int figure, qint64 v)
{
    return Form14IsMoney(figure) ? double(v) / 100.0 : double(v);
}

// The match is exact and case-sensitive, so a query field name has to be upper-cased first. The
// answer is -1 for a name outside the list; callers that index with the result unchecked must pass
// a listed name.
int figureIndex(const char* field)
{
    const auto& f = Form14Figures();
    for (int i = 0; i < Form14FigureCount; ++i)
        if (qstrcmp(f[size_t(i)], field) == 0)
            return i;
    return -1;
}

} // namespace

// Ignores the case of the field. 0 means the sheet has no column for it, which is unambiguous
// because the real offsets start at 1.
int Form14Offset(int sheet, const QString& field)
{
    const QString up = field.toUpper();
    if (sheet == 1) {
        for (const Mapping& m : kSheet1)
            if (up == QLatin1String(m.field))
                return m.offset;
    } else if (sheet == 2) {
        for (const Mapping& m : kSheet2)
            if (up == QLatin1String(m.field))
                return m.offset;
    }
    return 0;
}

// Pairs of a total column of sheet 2 and the number of columns to its right that it adds up. {3,
// 2} makes column 3 the sum of columns 4 and 5; {63, 1} makes column 63 repeat column 64. The
// columns must agree with the offsets in kSheet2.
const QList<std::pair<int, int>>& Form14TotalColumns()
{
    static const QList<std::pair<int, int>> cols = {
        {3, 2},  {7, 2},  {11, 2}, {15, 2}, {19, 2}, {23, 2}, {27, 2}, {31, 2}, {35, 2}, {39, 2},
        {43, 2}, {47, 2}, {51, 2}, {55, 2}, {59, 2}, {63, 1}, {66, 1}, {69, 1}, {72, 1}};
    return cols;
}

double TextToFloat(const QString& s)
{
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok);
    return ok ? v : 0;
}

// Only a final "ь" is replaced, so "июнь" becomes "июня"; other text comes back merely trimmed.
QString Form14Genitive(const QString& month)
{
    const QString t = month.trimmed();
    return t.endsWith(QStringLiteral("ь")) ? t.left(t.size() - 1) + QStringLiteral("я") : t;
}

qint64 Form14Accumulator::value(const char* field) const
{
    const int i = figureIndex(field);
    return i < 0 ? 0 : values[size_t(i)];
}

// Kind 1 fills sheet 1; the other kinds fill sheet 2, one column per kind. A figure that is zero
// or negative is not written, so the template's own cell content stays.
void FillForm14Summary(xlsx::Workbook& book, const QList<Form14Accumulator>& accumulators)
{
    // The field must be one of Form14Figures, since the index is used without a check for -1.
    const auto put = [](xlsx::Worksheet& s, int row, int col, const Form14Accumulator& a, const char* field) {
        const int i = figureIndex(field);
        const qint64 v = a.values[size_t(i)];
        if (v > 0)
            s.setNumber(row, col, cellValue(i, v));
    };
    static const char* const fifteen[] = {"KOL",      "KOL_CHILD", "KOL_TRUD",      "KOL_REABIL",    "KOL_INOGR",
                                          "KD",       "KD_CHILD",  "KD_TRUD",       "KD_REABIL",     "KD_INOGR",
                                          "SUM_LECH", "SUM_LECH_CHILD", "SUM_LECH_TRUD", "SUM_REABIL", "SUM_LECH_INOGR"};
    for (const Form14Accumulator& a : accumulators) {
        if (a.kind == 1) {
            xlsx::Worksheet& s = book.sheet(1);
            static const char* const kol[] = {"KOL", "KOL_CHILD", "KOL_TRUD", "KOL_REABIL", "KOL_INOGR"};
            // The nullptr keeps this list in step with kol, whose fourth entry is rehabilitation:
            // there is no high-tech figure for it, and the loop skips those cells.
            static const char* const vmp[] = {"KOL_VMP", "KOL_VMP_CHILD", "KOL_VMP_TRUD", nullptr, "KOL_VMP_I"};
            static const char* const sum[] = {"SUM_LECH", "SUM_LECH_CHILD", "SUM_LECH_TRUD", "SUM_REABIL",
                                              "SUM_LECH_INOGR"};
            static const char* const svmp[] = {"SUM_VMP", "SUM_VMP_CHILD", "SUM_VMP_TRUD", nullptr, "SUM_VMP_I"};
            static const char* const kd[] = {"KD", "KD_CHILD", "KD_TRUD", "KD_REABIL", "KD_INOGR"};
            static const char* const kdvmp[] = {"KD_VMP", "KD_VMP_CHILD", "KD_VMP_TRUD", nullptr, "KD_VMP_I"};
            // Rows 16 to 20 take cases and money, rows 21 to 25 the bed-days, in the same order of
            // five. Cases and money are each written twice, into neighbouring columns.
            for (int k = 0; k < 5; ++k) {
                put(s, 16 + k, 4, a, kol[k]);
                put(s, 16 + k, 5, a, kol[k]);
                put(s, 16 + k, 7, a, sum[k]);
                put(s, 16 + k, 8, a, sum[k]);
                put(s, 21 + k, 5, a, kd[k]);
                if (vmp[k]) {
                    put(s, 16 + k, 6, a, vmp[k]);
                    put(s, 16 + k, 9, a, svmp[k]);
                    put(s, 21 + k, 6, a, kdvmp[k]);
                }
            }
        } else if (a.kind == 5) {
            xlsx::Worksheet& s = book.sheet(2);
            for (int k = 0; k < 15; ++k) {
                const int i = figureIndex(fifteen[k]);
                const qint64 v = a.values[size_t(i)];
                // Column 5 is a formula, so that it also takes in columns 6 and 7, where kinds 2
                // and 3 are put. A count of 12 gives "=RC[1]+RC[2]+12".
                if (v > 0)
                    s.setFormulaR1C1(16 + k, 5,
                                     QStringLiteral("=RC[1]+RC[2]+") + xlsx::generalNumberText(cellValue(i, v)));
            }
        } else {
            xlsx::Worksheet& s = book.sheet(2);
            // The column follows from the kind: 2 goes to column 6, 3 to column 7, 4 to column 8.
            for (int k = 0; k < 15; ++k)
                put(s, 16 + k, a.kind + 4, a, fifteen[k]);
            static const char* const eco[] = {"ECO_KOLM", "ECO_KOLI", "ECO_SUMM", "ECO_SUMI"};
            for (int k = 0; k < 4; ++k) {
                const int i = figureIndex(eco[k]);
                const qint64 v = a.values[size_t(i)];
                if (v <= 0)
                    continue;
                // These four cells are shared by the kinds handled in this branch, so the value is
                // added to what the cell holds instead of replacing it. A count of 3 over a cell
                // showing 2 gives 5; 25050 kopecks over 1000.5 give 1251.
                const double before = TextToFloat(s.valueText(31 + k, 7));
                s.setNumber(31 + k, 7, k < 2 ? std::trunc(before) + double(v) : before + cellValue(i, v));
            }
        }
    }
}

void Form14Job::run(ReportRun& run)
{
    bool ok = false;
    const QString version = run.context().dbVersion.trimmed();
    // The update number is the last three characters of the version: "5.0.333" passes, "5.0.332"
    // is refused. So is "5.0.45", because ".45" does not read as an integer.
    const int update = version.right(3).toInt(&ok);
    if (!ok || version.size() < 3 || update < 333) {
        run.message(QStringLiteral("Форма 14-МЕД строится по базе данных с обновлением 333 и выше; версия открытой базы: ")
                    + version);
        return;
    }
    BuildForm14Current(run);
}

void Form14Job::BuildForm14Current(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    // 1. The hospital list and the query.
    QString lpuList;
    // Hospitals 12 and 7 give ",12,7,". With a comma on both sides of each id, 7 can be told from
    // 17. With nothing selected the list stays empty.
    if (!in.selLpu.isEmpty()) {
        lpuList = QStringLiteral(",");
        for (int id : in.selLpu)
            lpuList += QString::number(id) + QLatin1Char(',');
    }
    db::Query q14(run.report(), QStringLiteral("select * from build_f14(:p_DB, :p_DE, :lpu_list)"));
    q14.setParam(QStringLiteral("p_DB"), run.dateBeg());
    q14.setParam(QStringLiteral("p_DE"), run.dateEnd());
    q14.setParam(QStringLiteral("lpu_list"), lpuList);
    try {
        q14.open();
    } catch (const db::DbError& e) {
        run.message(QStringLiteral("При выполнении запроса q14 возникла ошибка\n") + dialogs::describeFailure(e));
        return;
    }

    // The product depends on the working year: a year before 2015 has no summary form.
    const bool perHospital = in.selLpu.size() != 1 || year < 2015;
    const bool summary = year >= 2015;
    // A missing template is reported with its path and returned as null, on which the caller
    // stops. Both templates are opened before the rows are read, so a missing one ends the run
    // with nothing saved.
    const auto openTemplate = [&](const QString& name) -> std::unique_ptr<xlsx::Workbook> {
        const QString path = xlsx::templatePath(run.context().templateDir, name);
        if (!QFile::exists(path)) {
            run.message(QStringLiteral("Не найден шаблон ") + path);
            return nullptr;
        }
        return run.openTemplate(name);
    };
    std::unique_ptr<xlsx::Workbook> book;
    if (perHospital) {
        book = openTemplate(QStringLiteral("t41_14.xlt"));
        if (!book)
            return;
        for (int sh = 1; sh <= 2; ++sh) {
            xlsx::Worksheet& s = book->sheet(sh);
            s.setText(2, 1, s.text(2, 1) + QStringLiteral("  за ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
                                + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(year));
        }
    }
    std::unique_ptr<xlsx::Workbook> form;
    if (summary) {
        form = openTemplate(QStringLiteral("t41_1506.xlt"));
        if (!form)
            return;
    }

    // The label of the summary: the one hospital's name, or which hospitals.
    QString label = in.selLpu.isEmpty() ? QStringLiteral("Все ЛПУ") : QStringLiteral("Несколько ЛПУ");
    if (in.selLpu.size() == 1)
        label = HospitalName(run.report(), in.selLpu.first()).trimmed();

    // Writes a total only where a cell it adds up is filled, leaving other blocks blank. It
    // therefore has to run after all figures of the row are in: when the next hospital begins, and
    // once more after the loop. It uses book, so it needs the hospital workbook to be open.
    const auto totalColumns = [&](int row) {
        xlsx::Worksheet& s = book->sheet(2);
        for (const auto& [col, span] : Form14TotalColumns()) {
            if (span == 1) {
                if (!s.isEmpty(row, col + 1))
                    s.setFormulaR1C1(row, col, QStringLiteral("=RC[1]"));
            } else if (!s.isEmpty(row, col + 1) || !s.isEmpty(row, col + 2)) {
                s.setFormulaR1C1(row, col, QStringLiteral("=SUM(RC[1]:RC[2])"));
            }
        }
    };
    // Row 6 is the line above the first hospital, which moves on to row 7. A curGroup of -1 means
    // no group has begun. The walk compares neighbouring rows only, so a hospital's rows, and a
    // group's hospitals, must arrive together; otherwise a hospital would get a second line.
    int curLpu = 0, row = 6, curGroup = -1, groupFirst = 7, hospNo = 0;
    bool groupChanged = false, before = false;
    QList<int> subtotals;
    const auto subtotalRow = [&](xlsx::Worksheet& s, int sheetNo, int at, int group) {
        s.setText(at, 2, QString::fromUtf8(groupName(group)));
        greyBold(s, at, kLastColumn[sheetNo]);
        // With hospitals in rows 7 to 9 and the subtotal in row 10, the offset is 10 - 7 = 3 and
        // the formula is "=SUM(R[-1]C:R[-3]C)".
        for (int c = 3; c <= kLastColumn[sheetNo]; ++c)
            s.setFormulaR1C1(at, c, QStringLiteral("=SUM(R[-1]C:R[-%1]C)").arg(at - groupFirst));
    };
    QList<Form14Accumulator> accumulators;
    const auto& figures = Form14Figures();
    const QStringList fields = q14.fieldNames();

    for (; !q14.eof(); q14.next()) {
        run.checkCancel();
        const int lpuId = q14.fieldByName(QStringLiteral("LPU_ID")).asInt();
        const int group = q14.fieldByName(QStringLiteral("GP_LPU")).asInt();
        const int kind = q14.fieldByName(QStringLiteral("P_TP")).asInt();
        if (perHospital && lpuId != curLpu) {
            if (group != curGroup) {
                if (curGroup == -1)
                    curGroup = group;
                else
                    groupChanged = true;
            }
            if (curLpu != 0)
                before = true;
            curLpu = lpuId;
            ++hospNo;
            if (before)
                totalColumns(row);
            ++row;
            for (int sh = 1; sh <= 2; ++sh) {
                xlsx::Worksheet& s = book->sheet(sh);
                if (groupChanged) {
                    // Closes the previous group, so curGroup must still hold the old value here;
                    // it is updated only after both sheets are done.
                    subtotalRow(s, sh, row, curGroup);
                    ++row;
                }
                s.setNumber(row, 1, hospNo);
                s.setText(row, 2, q14.fieldByName(QStringLiteral("LPU")).asString().trimmed());
                // Both sheets must use the same row numbers. If the subtotal goes to row 9, sheet
                // 1 writes the hospital in row 10 and steps back to 9, so that sheet 2 repeats the
                // same two rows and leaves row at 10.
                if (sh == 1 && groupChanged)
                    --row;
            }
            if (groupChanged) {
                curGroup = group;
                // Remembers the subtotal row for the grand total; the new group starts on the row
                // just below it.
                subtotals << row - 1;
                groupFirst = row;
                groupChanged = false;
            }
        }
        // The figures of the row.
        std::array<qint64, Form14FigureCount> values{};
        for (int i = 0; i < Form14FigureCount; ++i) {
            const db::Field f = q14.fieldByName(QString::fromUtf8(figures[size_t(i)]));
            values[size_t(i)] = f.isNull() ? 0 : Form14IsMoney(i) ? f.asKopecks() : f.asInt64();
        }
        if (perHospital) {
            const int sheetNo = kind == 1 ? 1 : 2;
            xlsx::Worksheet& s = book->sheet(sheetNo);
            for (const QString& field : fields) {
                const int offset = Form14Offset(sheetNo, field);
                const int i = figureIndex(field.toUpper().toUtf8().constData());
                // Zeros are left out so that the cell stays empty, which is what totalColumns
                // tests. Query fields that are not figures, such as LPU_ID, drop out here as well.
                if (offset == 0 || i < 0 || values[size_t(i)] == 0)
                    continue;
                s.setNumber(row, offset + kind + 1, cellValue(i, values[size_t(i)]));
            }
        }
        auto it = std::find_if(accumulators.begin(), accumulators.end(),
                               [kind](const Form14Accumulator& a) { return a.kind == kind; });
        // The first row of a kind creates its accumulator with zeros. The iterator is taken again
        // because appending may move the list's storage.
        if (it == accumulators.end()) {
            accumulators << Form14Accumulator{kind, {}};
            it = accumulators.end() - 1;
        }
        for (int i = 0; i < Form14FigureCount; ++i)
            it->values[size_t(i)] += values[size_t(i)];
    }

    if (perHospital) {
        if (hospNo > 0) {
            // The last hospital and the last group have no following row to close them, so their
            // totals are written here.
            totalColumns(row);
            ++row;
            for (int sh = 1; sh <= 2; ++sh) {
                xlsx::Worksheet& s = book->sheet(sh);
                const int last = kLastColumn[sh];
                subtotalRow(s, sh, row, curGroup);
                ++row;
                s.setText(row, 2, QStringLiteral("Итого:"));
                greyBold(s, row, last);
                SetSheetRangeBorders(s, ColumnLetters(7, 1), ColumnLetters(row, last));
                // Adds up the group subtotals, not the hospital rows, so nothing is counted twice.
                // With an earlier subtotal in row 10 and the grand total in row 14 it reads
                // "=R[-4]C+R[-1]C", the last term being the final group's subtotal just above.
                QString grand = QStringLiteral("=");
                for (int sub : subtotals)
                    grand += QStringLiteral("R[-%1]C+").arg(row - sub);
                grand += QStringLiteral("R[-1]C");
                for (int c = 3; c <= last; ++c)
                    s.setFormulaR1C1(row, c, grand);
                // Steps back so that sheet 2 puts its subtotal and grand total in the same rows as
                // sheet 1.
                if (sh == 1)
                    --row;
            }
            run.save(*book, QStringLiteral("t41_14.xlt"));
        } else {
            run.message(QStringLiteral("За выбранный период нет данных ни по одному ЛПУ"));
        }
    }

    // Does not depend on any rows having been found: without data the form is still saved, with
    // its label and period filled in.
    if (form) {
        const QString period = QStringLiteral("за период с ") + Form14Genitive(MonthName(in.monthFrom))
            + QStringLiteral(" по ") + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(year)
            + QStringLiteral("г.");
        for (int sh = 1; sh <= 2; ++sh) {
            form->sheet(sh).setText(2, 1, label);
            form->sheet(sh).setText(3, 1, period);
        }
        FillForm14Summary(*form, accumulators);
        run.save(*form, QStringLiteral("t41_1506.xlt"));
    }
}

} // namespace zared::vorlask
