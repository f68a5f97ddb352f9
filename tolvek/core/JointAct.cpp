#include "JointAct.h"

#include "common/ExcelBordersU.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace zared::tolvek {

namespace {

bool IsRowLine(const QString& line) { return line.startsWith(u'|'); }

} // namespace

QStringList ReadActLines(const QString& path, bool* ok)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return {};
    }
    QStringDecoder dec("windows-1251");
    QString text = dec.decode(f.readAll());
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
                ActTotalsToSheet(lines, i, localRow);
                --Row;
            }
        } else if (line.contains(QStringLiteral("|    Наименование СМО"))) {
            --Row;
            ActInsurerTableToSheet(lines, i);
        } else if (line.contains(QStringLiteral("Исполнение МЗ и сметы"))) {
            writeLine(line);
            ActPlanTableToSheet(lines, i);
        } else {
            writeLine(line);
        }
    }
}

void JointActWriter::ActErrorTableToSheet(const QStringList& lines, int& index)
{
    const int row0 = Row;
    merge(Row, "D", "H");
    put(Row, 1, QStringLiteral("Ист.бол."));
    put(Row, 2, QStringLiteral("Фамилия"));
    put(Row, 3, QStringLiteral("Сумма"));
    put(Row, 4, QStringLiteral("Ошибка:"));
    int j = index + 4;
    for (; j < lines.size() && IsRowLine(lines[j]); ++j) {
        ++Row;
        const QStringList f = RowFields(lines[j], 4);
        put(Row, 1, f[0]);
        put(Row, 2, f[1]);
        put(Row, 3, f[2]);
        merge(Row, "D", "H");
        put(Row, 4, f[3]);
    }
    index = std::min(j + 2, int(lines.size()) - 1);
    SetCellBorders(book_, row0, 1, Row, 8);
    ++Row;
}

void JointActWriter::ActPlanTableToSheet(const QStringList& lines, int& index)
{
    const int row0 = Row;
    merge(Row, "A", "B");
    const int cols[] = {1, 3, 4, 5, 6, 7};
    const char* heads[] = {"Показатели", "МЗ", "Смета (ОМС)", "Предъявлено", "%исп. МЗ", "%исп. сметы"};
    for (int k = 0; k < 6; ++k)
        put(Row, cols[k], QString::fromUtf8(heads[k]));
    int j = index + 4;
    for (; j < lines.size() && IsRowLine(lines[j]); ++j) {
        ++Row;
        merge(Row, "A", "B");
        const QStringList f = RowFields(lines[j], 6);
        for (int k = 0; k < 6; ++k)
            put(Row, cols[k], f[k]);
    }
    index = std::min(j + 2, int(lines.size()) - 1);
    SetCellBorders(book_, row0, 1, Row, 7);
    ++Row;
}

void JointActWriter::ActInsurerTableToSheet(const QStringList& lines, int& index)
{
    const int row0 = Row;
    merge(Row, "A", "B");
    const int cols[] = {1, 3, 4, 5, 6};
    const char* heads[] = {"Наименование СМО", "За счет терр. прогр.", "ФФ ОМС", "ТФ ОМС", "Перепо дготовка"};
    for (int k = 0; k < 5; ++k)
        put(Row, cols[k], QString::fromUtf8(heads[k]));
    book_.activeSheet()
        .range(Row, 1, Row, 6)
        .setWrapText(true)
        .setVerticalAlignment(xlsx::VAlign::Center)
        .setHorizontalAlignment(xlsx::HAlign::Center);
    int j = index + 3;
    for (; j < lines.size() && IsRowLine(lines[j]); ++j) {
        ++Row;
        merge(Row, "A", "B");
        const QStringList f = RowFields(lines[j], 5);
        for (int k = 0; k < 5; ++k)
            put(Row, cols[k], f[k]);
    }
    index = std::min(j + 1, int(lines.size()) - 1);
    SetCellBorders(book_, row0, 1, Row, 6);
    Row += 2;
}

void JointActWriter::ActTotalsToSheet(const QStringList& lines, int& index, int localRow)
{
    int row = localRow;
    for (int written = 1;; ++written) {
        put(row++, 6, lines[index]);
        if (lines[index].contains(QStringLiteral("Разница в койко-днях:")) || written == 11
            || index + 1 >= lines.size())
            break;
        ++index;
    }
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
        if (!QFileInfo(path).isFile()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Файл не найден %1").arg(path));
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
