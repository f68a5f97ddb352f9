#pragma once

// The joint act: the newest compulsory-insurance acts of the local patients of one hospital and
// month, for the four types of stay, gathered into one workbook made from the template
// "act.xlt" (act.xlsx). Header lines common to all acts are written once; the error, plan and
// insurer tables of each act become bordered sheet tables; the out-of-territory totals stand in
// column F beside the local totals.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace zared::xlsx {
class Workbook;
}

namespace zared::tolvek {

// Which header lines of an act have been written already, for all acts of one joint act.
struct TDoubleRec {
    bool LpuDone = false;
    bool OplatDone = false;
    bool PeriodDone = false;
    bool BaseDone = false;
};

// A table of the act as it is drawn: rules (a line of "-", or "|---|---|"), heading lines,
// a rule, the rows and a closing rule. `heading` has one text per column (the column's texts
// from every heading line, in order); every row has as many fields as there are columns.
struct ActTable {
    QStringList heading;
    QList<QStringList> rows;
    int last = -1; // the last line of the table
};

// Reads the table whose first line (a rule or a heading line) is `from`; stops at the first
// line that is neither a rule nor starts with "|".
ActTable ReadActTable(const QStringList& lines, int from);

// Copies act texts into the active sheet of a workbook from row 3 on.
class JointActWriter {
public:
    explicit JointActWriter(xlsx::Workbook& book);

    // One act file (CP1251); false when it cannot be read.
    bool ActTextToSheet(const QString& path);
    // One act's lines.
    void ActLinesToSheet(const QStringList& lines);

    // The table readers: `index` stands on the table's title (or heading) line and is left on
    // the last line the table used. The plan and insurer tables take their headings from the
    // act's own heading lines, each over its column's figures.
    void ActErrorTableToSheet(const QStringList& lines, int& index);
    void ActPlanTableToSheet(const QStringList& lines, int& index);
    void ActInsurerTableToSheet(const QStringList& lines, int& index);
    // The out-of-territory totals from the line "По иногородним:" at `index` to the end of their
    // block (an empty line, or a line that is not indented) into column F from `localRow` down,
    // beside the local totals of column A; `index` is left on the last line written. Returns the
    // number of lines written.
    int ActTotalsToSheet(const QStringList& lines, int& index, int localRow);

    // The economist's signature line after the last act.
    void Finish();

    // The fields of a table row line: trimmed, its first character dropped, then the trimmed
    // texts between "|" (a missing last "|" gives an empty field).
    static QStringList RowFields(const QString& line, int count);

    TDoubleRec Flags;
    int Row = 3;

private:
    void put(int row, int col, const QString& text);
    void merge(int row, const char* col1, const char* col2);
    void bold(int row);
    // A table of the act from sheet row `Row`: the first field in A:B merged, the others from
    // column C on; bordered; `Row` is left on the row after it.
    void tableToSheet(const ActTable& table, bool wrapHeading);

    xlsx::Workbook& book_;
};

// Reads an act file's lines (CP1251, CR LF or LF).
QStringList ReadActLines(const QString& path, bool* ok = nullptr);

// One press of "Объединенный акт": `actPath` gives the trimmed FILE_OSH of the newest act of
// a type of stay (1-4), empty when there is none. A named act file that is missing stops the
// joint act with "Файл не найден %s"; a template that cannot be read stops it silently. Returns
// the workbook, or null when nothing was built.
std::unique_ptr<xlsx::Workbook> BuildJointAct(const std::function<QString(int tipStac)>& actPath,
                                              const QString& templateDir);

} // namespace zared::tolvek
