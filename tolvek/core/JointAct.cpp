#include "JointAct.h"

#include "platform/os/FolderHandle.h"

#include "common/ExcelBordersU.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace zared::tolvek {

namespace {

bool IsRowLine(const QString& line) { return line.startsWith(u'|'); }

// A rule of a table: "-----", "+---+" or "|-----|-----|" (the act draws its rules either way);
// never a row of the table, though it may start with "|".
bool IsRuleLine(const QString& line)
{
    const QString t = line.trimmed();
    bool dash = false;
    for (const QChar c : t) {
        if (c == u'-' || c == u'=')
            dash = true;
        else if (c != u'|' && c != u'+')
            return false;
    }
    return dash;
}

// A rule of dashes with no table line on either side: the act's mark of a repeated stay, written
// before the error table that lists the stay has opened. It is no line of the joint act.
bool IsLoneStayMark(const QStringList& lines, int i)
{
    const QString t = lines[i].trimmed();
    if (t.isEmpty() || t.count(u'-') != t.size())
        return false;
    return (i == 0 || !IsRowLine(lines[i - 1])) && (i + 1 >= lines.size() || !IsRowLine(lines[i + 1]));
}

// The cells of a row line as the spans between its bars: [start, end) in the line.
QList<std::pair<int, int>> CellSpans(const QString& line)
{
    QList<int> bars;
    for (int k = 0; k < line.size(); ++k)
        if (line.at(k) == u'|')
            bars << k;
    QList<std::pair<int, int>> spans;
    for (int k = 0; k + 1 < bars.size(); ++k)
        spans << std::pair{bars[k] + 1, bars[k + 1]};
    return spans;
}

// Cells a row line closes with "|".
int ClosedCells(const QString& line) { return int(line.trimmed().count(u'|')) - 1; }

} // namespace

ActTable ReadActTable(const QStringList& lines, int from)
{
    ActTable t;
    t.last = from - 1;
    // Rows before the rule under the heading are heading lines; rows after it are the table's
    // rows. A table drawn without that rule has its first row line as the heading.
    QStringList heading;
    QStringList rows;
    bool inRows = false;
    for (int j = from; j < lines.size(); ++j) {
        const QString& line = lines[j];
        if (IsRuleLine(line)) {
            if (!heading.isEmpty())
                inRows = true;
        } else if (IsRowLine(line)) {
            (inRows ? rows : heading) << line;
        } else {
            break;
        }
        t.last = j;
    }
    if (!inRows && !heading.isEmpty()) {
        rows = heading.mid(1);
        heading = heading.mid(0, 1);
    }

    // The columns are those of the heading line with most cells; a heading cell that spans
    // several of them (a group heading such as "В том числе") is named in each.
    QList<std::pair<int, int>> columns;
    for (const QString& h : heading) {
        const auto spans = CellSpans(h);
        if (spans.size() > columns.size())
            columns = spans;
    }
    t.heading.resize(columns.size());
    for (const QString& h : heading) {
        for (const auto& [start, end] : CellSpans(h)) {
            const QString text = h.mid(start, end - start).trimmed();
            if (text.isEmpty())
                continue;
            for (int c = 0; c < columns.size(); ++c) {
                const int middle = (columns[c].first + columns[c].second) / 2;
                if (middle >= start && middle < end)
                    t.heading[c] = t.heading[c].isEmpty() ? text : t.heading[c] + u' ' + text;
            }
        }
    }
    int count = int(t.heading.size());
    for (const QString& r : rows)
        count = std::max(count, ClosedCells(r));
    t.heading.resize(count);
    for (const QString& r : rows)
        t.rows << JointActWriter::RowFields(r, count);
    return t;
}

QStringList ReadActLines(const QString& path, bool* ok)
{
    // An act lies in a report folder, which others write: it is read as a file of the folder's own,
    // never through a link, never waited on, and no further than the size it states (an act is
    // a few hundred kilobytes; far larger is no act).
    constexpr qint64 kMaxActBytes = 64LL * 1024 * 1024;
    const QFileInfo at(path);
    const std::optional<QByteArray> bytes = os::FolderHandle::open(at.absolutePath()).readFile(at.fileName(), kMaxActBytes);
    if (!bytes) {
        if (ok)
            *ok = false;
        return {};
    }
    QStringDecoder dec("windows-1251");
    QString text = dec.decode(*bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (ok)
        *ok = true;
    return lines;
}

JointActWriter::JointActWriter(xlsx::Workbook& book) : book_(book) {}

void JointActWriter::put(int row, int col, const QString& text)
{
    xlsx::Worksheet& sheet = book_.activeSheet();
    if (text.isEmpty())
        sheet.clearContents(row, col);
    else
        sheet.setText(row, col, text);
}

void JointActWriter::merge(int row, const char* col1, const char* col2)
{
    book_.activeSheet()
        .range(QString::fromLatin1(col1) + QString::number(row) + u':' + QString::fromLatin1(col2) + QString::number(row))
        .merge();
}

void JointActWriter::bold(int row)
{
    SelectCellRange(book_, row, 1, row, 1);
    SetSelectionBold(book_, true);
}

QStringList JointActWriter::RowFields(const QString& line, int count)
{
    QString rest = line.trimmed().mid(1);
    QStringList fields;
    for (int k = 0; k < count; ++k) {
        const int bar = rest.indexOf(u'|');
        if (bar < 0) {
            fields << QString();
            continue;
        }
        fields << rest.left(bar).trimmed();
        rest = rest.mid(bar + 1);
    }
    return fields;
}

bool JointActWriter::ActTextToSheet(const QString& path)
{
    bool ok = false;
    const QStringList lines = ReadActLines(path, &ok);
    if (ok)
        ActLinesToSheet(lines);
    return ok;
}

void JointActWriter::ActLinesToSheet(const QStringList& lines)
{
    int start = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().contains(QStringLiteral("ЛПУ:"))) {
            start = i;
            break;
        }
    }
    if (start < 0)
        return;
    int localRow = 0;
    auto writeLine = [this](const QString& line) {
        put(Row, 1, line);
        ++Row;
    };
    auto header = [&](bool& done, const QString& line) {
        if (done)
            return;
        writeLine(line);
        done = true;
    };
    for (int i = start; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.contains(QStringLiteral("экономиста")))
            continue;
        if (line.contains(QStringLiteral("По местным:")))
            localRow = Row;
        if (line.contains(QStringLiteral("ЛПУ:"))) {
            if (!Flags.LpuDone) {
                put(Row, 1, line);
                bold(Row);
                Flags.LpuDone = true;
                ++Row;
            }
        } else if (line.contains(QStringLiteral("Вид оплаты:"))) {
            header(Flags.OplatDone, line);
        } else if (line.contains(QStringLiteral("Отчет за период"))) {
            header(Flags.PeriodDone, line);
        } else if (line.contains(QStringLiteral("Тип стационара:"))) {
            ++Row;
            put(Row, 1, line);
            bold(Row);
            ++Row;
        } else if (line.contains(QStringLiteral("База данных"))) {
            header(Flags.BaseDone, line);
        } else if (line.contains(QStringLiteral("Обнаружены ошибки"))) {
            writeLine(line);
            ActErrorTableToSheet(lines, i);
        } else if (line.contains(QStringLiteral("По иногородним:"))) {
            if (localRow > 0) {
                // The out-of-territory block stands beside the local one, from its first row;
                // the empty rows that closed the local block go to whatever follows both.
                for (int k = i - 1; Row - 1 > localRow && k >= start && lines[k].trimmed().isEmpty(); --k)
                    --Row;
                const int written = ActTotalsToSheet(lines, i, localRow);
                Row = std::max(Row, localRow + written);
                localRow = 0;
            }
        } else if (line.contains(QStringLiteral("|    Наименование СМО"))) {
            // The rule above the heading has been copied as a line: the heading takes its row.
            if (i > start && IsRuleLine(lines[i - 1]))
                --Row;
            ActInsurerTableToSheet(lines, i);
        } else if (line.contains(QStringLiteral("Исполнение МЗ и сметы"))) {
            writeLine(line);
            ActPlanTableToSheet(lines, i);
        } else if (IsLoneStayMark(lines, i)) {
            continue;
        } else {
            writeLine(line);
        }
    }
}

void JointActWriter::ActErrorTableToSheet(const QStringList& lines, int& index)
{
    // The act draws the table as a rule, its heading line, a rule, the rows (a row whose error
    // text runs long goes on in continuation rows with the first three cells blank), a rule, the
    // "ИТОГО СУММА" row and a last rule. A rule may also stand among the rows: the act marks a
    // repeated stay with one before its row. Rules are skipped wherever they stand; the total
    // row is no error row and is left out, as the sheet's table has no total.
    const auto isTotal = [](const QString& line) {
        return RowFields(line, 1).first().startsWith(QStringLiteral("ИТОГО"));
    };
    int last = index;
    bool inRows = false;  // past the rule under the heading
    bool heading = false; // the heading line has been passed
    bool closed = false;  // the total row has been passed
    QList<QStringList> rows;
    for (int j = index + 1; j < lines.size(); ++j) {
        const QString& line = lines[j];
        if (IsRuleLine(line)) {
            inRows = inRows || heading;
        } else if (!IsRowLine(line) || closed) {
            break;
        } else if (!inRows) {
            heading = true;
        } else if (isTotal(line)) {
            closed = true;
        } else {
            rows << RowFields(line, 4);
        }
        last = j;
    }
    // A title without its table: nothing to draw.
    if (last == index)
        return;
    index = last;
    const int row0 = Row;
    merge(Row, "D", "H");
    put(Row, 1, QStringLiteral("Ист.бол."));
    put(Row, 2, QStringLiteral("Фамилия"));
    put(Row, 3, QStringLiteral("Сумма"));
    put(Row, 4, QStringLiteral("Ошибка:"));
    for (const QStringList& f : rows) {
        ++Row;
        put(Row, 1, f[0]);
        put(Row, 2, f[1]);
        put(Row, 3, f[2]);
        merge(Row, "D", "H");
        put(Row, 4, f[3]);
    }
    SetCellBorders(book_, row0, 1, Row, 8);
    ++Row;
}

void JointActWriter::tableToSheet(const ActTable& table, bool wrapHeading)
{
    // A title without its table: nothing to draw.
    if (table.heading.isEmpty() && table.rows.isEmpty())
        return;
    const int row0 = Row;
    const int lastCol = std::max(1, int(table.heading.size()) + 1);
    const auto column = [](int field) { return field == 0 ? 1 : field + 2; };
    const auto putFields = [&](const QStringList& fields) {
        merge(Row, "A", "B");
        for (int k = 0; k < fields.size(); ++k)
            put(Row, column(k), fields[k]);
    };
    putFields(table.heading);
    if (wrapHeading)
        book_.activeSheet()
            .range(Row, 1, Row, lastCol)
            .setWrapText(true)
            .setVerticalAlignment(xlsx::VAlign::Center)
            .setHorizontalAlignment(xlsx::HAlign::Center);
    for (const QStringList& fields : table.rows) {
        ++Row;
        putFields(fields);
    }
    SetCellBorders(book_, row0, 1, Row, lastCol);
    ++Row;
}

void JointActWriter::ActPlanTableToSheet(const QStringList& lines, int& index)
{
    const ActTable table = ReadActTable(lines, index + 1);
    index = std::max(index, table.last);
    tableToSheet(table, false);
}

void JointActWriter::ActInsurerTableToSheet(const QStringList& lines, int& index)
{
    const ActTable table = ReadActTable(lines, index);
    index = std::max(index, table.last);
    tableToSheet(table, true);
}

int JointActWriter::ActTotalsToSheet(const QStringList& lines, int& index, int localRow)
{
    int row = localRow;
    for (;;) {
        put(row++, 6, lines[index]);
        if (index + 1 >= lines.size())
            break;
        const QString& next = lines[index + 1];
        if (next.trimmed().isEmpty() || !next.at(0).isSpace())
            break;
        ++index;
    }
    return row - localRow;
}

void JointActWriter::Finish() { put(Row, 1, QStringLiteral("Подпись экономиста:")); }

std::unique_ptr<xlsx::Workbook> BuildJointAct(const std::function<QString(int tipStac)>& actPath,
                                              const QString& templateDir)
{
    std::unique_ptr<xlsx::Workbook> book;
    std::unique_ptr<JointActWriter> writer;
    for (int ts = 1; ts <= 4; ++ts) {
        const QString path = actPath(ts).trimmed();
        if (path.isEmpty())
            continue;
        // The act is taken only as a file of its folder's own: a link or a named pipe planted
        // under its name is named and never read.
        const QFileInfo at(path);
        const os::FolderEntry act = os::FolderHandle::open(at.absolutePath()).entry(at.fileName());
        if (!act.exists()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Файл не найден %1").arg(path));
            return nullptr;
        }
        if (!act.isFile()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), os::notAFileReason(path, act.kind));
            return nullptr;
        }
        if (!book) {
            try {
                book = xlsx::Workbook::fromTemplate(xlsx::templatePath(templateDir, QStringLiteral("act.xlt")));
            } catch (const std::exception&) {
                return nullptr;
            }
            writer = std::make_unique<JointActWriter>(*book);
        }
        writer->ActTextToSheet(path);
        ++writer->Row;
    }
    if (!book)
        return nullptr;
    writer->Finish();
    return book;
}

} // namespace zared::tolvek
