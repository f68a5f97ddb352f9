/*
 * Adds one insurer's workbook into the same-named base workbook: register cases are appended and
 * their totals recomputed, while invoice and bed-profile cells are summed in place. A merge opens
 * both files as Book values, reads and checks cells through the helpers, changes the base's active
 * sheet in memory and saves it as the last step. A fault found in the cells leaves as a
 * CombineStop before that save, so the base on disk keeps its old content. Sums are added as whole
 * ten-thousandths and turned back into decimals only on writing. The overloads taking paths open
 * the folders and hand over to those taking WorkbookFile.
 */
#include "CombinedDocuments.h"

#include "platform/os/FolderHandle.h"
#include "platform/xlsx/Workbook.h"
#include "platform/xlsx/WorkbookAt.h"
#include "platform/dialogs/Failure.h"
#include "tolvek/core/WorkbookNumbers.h"

#include <QFileInfo>

#include <cmath>
#include <memory>
#include <optional>

namespace zared::budget {

namespace {

const QString ErrorCaption = QStringLiteral("Ошибка");
// Money in the workbooks is held to the ten-thousandth.
constexpr qint64 Scale = 10000;
// A heading or version line longer than this is no heading of a register.
constexpr int MaxLabelLength = 1000;

// Sheet columns counted from 1, as the worksheet calls take them; letters no merge needs are left
// out.
enum Col { A = 1, B = 2, C = 3, E = 5, G = 7, H = 8, I = 9, J = 10, K = 11, N = 14, O = 15, P = 16, Q = 17, R = 18, S = 19 };

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// An open workbook with what is needed to save it again. The folder handle is borrowed from the
// WorkbookFile, so the caller must keep it alive until saveInPlace has run.
struct Book {
    QString path; // for the messages
    const os::FolderHandle* folder = nullptr;
    QString name;
    std::unique_ptr<xlsx::Workbook> book;
    // Points into the workbook owned by `book`. Moving a Book keeps it valid, because the workbook
    // itself stays where it is on the heap.
    xlsx::Worksheet* sheet = nullptr;
};

Book openBook(const WorkbookFile& f)
{
    Book b;
    b.folder = f.folder;
    b.name = f.name;
    b.path = f.folder ? f.folder->filePath(f.name) : f.name;
    try {
        // Thrown inside the try so that a missing folder gets the same "could not open" message as
        // a failure of the library.
        if (!f.folder)
            throw xlsx::Error(QStringLiteral("нет папки файла"));
        b.book = xlsx::openWorkbookAt(*f.folder, f.name);
        b.sheet = &b.book->activeSheet();
    } catch (const std::exception& e) {
        throw CombineStop(ErrorCaption,
                          QStringLiteral("Не удалось открыть файл %1: %2").arg(fileName(b.path), dialogs::describeFailure(e)));
    }
    return b;
}

// Written whole under a working name in its folder and put in its place at the folder's
// descriptor only when complete.
void saveInPlace(Book& b)
{
    try {
        b.book->saveAs(*b.folder, b.name);
    } catch (const std::exception& e) {
        throw CombineStop(ErrorCaption,
                          QStringLiteral("Не удалось сохранить файл %1: %2").arg(fileName(b.path), dialogs::describeFailure(e)));
    }
}

QString cellText(const Book& b, int row, int col)
{
    return b.sheet->valueText(row, col);
}

// The number a cell holds or spells; nullopt for an empty cell or one that is no number.
std::optional<double> cellNumber(const Book& b, int row, int col)
{
    // The limit below also protects the integer sums: 1e13 times Scale is 1e17, and two of those
    // still fit a qint64, which holds about 9.2e18.
    const std::optional<double> d = tolvek::CellNumber(*b.sheet, row, col);
    // Beyond this a ten-thousandth is no longer exact.
    if (!d || std::fabs(*d) > 1e13)
        return std::nullopt;
    return d;
}

QString cellName(int row, int col)
{
    return xlsx::RangeRect(row, col, row, col).address();
}

// Quotes at most 40 characters of the cell, so a long text does not swamp the message.
QString notNumberMessage(const Book& b, int row, int col)
{
    return QStringLiteral("В файле %1 в ячейке %2 не число: \"%3\"")
        .arg(fileName(b.path), cellName(row, col), cellText(b, row, col).left(40));
}

// A sum cell: empty counts as zero, anything else must be a number.
qint64 amountOf(const Book& b, int row, int col)
{
    if (cellText(b, row, col).isEmpty())
        return 0;
    const std::optional<double> d = cellNumber(b, row, col);
    if (!d)
        throw CombineStop(ErrorCaption, notNumberMessage(b, row, col));
    // Rounded, not truncated, since the product of a binary fraction can fall just under the whole
    // number: 1234.56 becomes 12345600.
    return std::llround(*d * Scale);
}

// As amountOf, but unscaled and only for whole numbers: empty gives 0, 12 gives 12, and 12.5 stops
// the merge instead of being rounded.
qint64 countOf(const Book& b, int row, int col)
{
    if (cellText(b, row, col).isEmpty())
        return 0;
    const std::optional<double> d = cellNumber(b, row, col);
    if (!d || *d != std::floor(*d))
        throw CombineStop(ErrorCaption, QStringLiteral("В файле %1 в ячейке %2 не целое число: \"%3\"")
                                            .arg(fileName(b.path), cellName(row, col), cellText(b, row, col).left(40)));
    return qint64(*d);
}

// The inverse of amountOf's scaling: 12345600 units are written as 1234.56.
void writeAmount(Book& b, int row, int col, qint64 units)
{
    b.sheet->setNumber(row, col, double(units) / Scale);
}

// For text that is carried over into the base; an overlong one means the cell is not the expected
// label, and the merge stops.
QString labelText(const Book& b, int row, int col)
{
    const QString text = cellText(b, row, col);
    if (text.size() > MaxLabelLength)
        throw CombineStop(ErrorCaption, QStringLiteral("Неверный формат файла %1: слишком длинный текст в ячейке %2")
                                            .arg(fileName(b.path), xlsx::RangeRect(row, col, row, col).address()));
    return text;
}

// The first row from `from` down whose column text contains `word` (upper- or lower-cased as
// given); the search ends at the sheet's last used row with a message naming file and label.
int findLabelRow(const Book& b, int from, int col, const QString& word, bool lower)
{
    const int last = b.sheet->lastRow();
    for (int row = from; row <= last; ++row) {
        const QString t = cellText(b, row, col).trimmed();
        if ((lower ? t.toLower() : t.toUpper()).contains(word))
            return row;
    }
    throw CombineStop(ErrorCaption,
                      QStringLiteral("Неверный формат файла %1: не найдена строка \"%2\"").arg(fileName(b.path), word));
}

// Cases start at row 8, so the search does too. The smallest row accepted is 12, which puts the
// two total rows at 8 and 9; a version line at 11 is refused.
int versionRow(const Book& b)
{
    const int v = findLabelRow(b, 8, B, QStringLiteral("ВЕРСИЯ"), false);
    // The two total rows stand four and three rows above the version line, below the heading.
    if (v - 4 < 8)
        throw CombineStop(ErrorCaption, QStringLiteral("Неверный формат файла %1: нет строк итогов над строкой \"ВЕРСИЯ\"")
                                            .arg(fileName(b.path)));
    return v;
}

// A register's totals: slots 0 to 4 come from columns G to K of the upper total row, slots 5 to 9
// from N, O, P, R and S of the lower one. Q is not read, as MergeRegister derives it from R and S.
struct RegisterRow {
    qint64 slot[10] = {};
};

RegisterRow readRegisterSums(const Book& b, int v)
{
    RegisterRow r;
    const int first[] = {G, H, I, J, K};
    const int second[] = {N, O, P, R, S};
    for (int k = 0; k < 5; ++k) {
        r.slot[k] = amountOf(b, v - 4, first[k]);
        r.slot[5 + k] = amountOf(b, v - 3, second[k]);
    }
    return r;
}

} // namespace

void MergeRegister(const WorkbookFile& baseFile, const WorkbookFile& addedFile)
{
    Book base = openBook(baseFile);
    Book added = openBook(addedFile);

    // The base's sums and version text must be read before the tail is cleared below, since they
    // stand in the very rows that are wiped.
    const int v1 = versionRow(base);
    const RegisterRow baseSums = readRegisterSums(base, v1);
    const QString version = labelText(base, v1, B);
    const int v2 = versionRow(added);
    const RegisterRow addedSums = readRegisterSums(added, v2);
    // The added insurer's name, where the patient register puts it: A4.
    const QString heading = labelText(added, 4, A);

    // The base's totals and version line give way to the added cases.
    const xlsx::RangeRect tail(v1 - 4, A, v1, S);
    // Merged ranges left here would lie across the heading and the cases written into these rows
    // next.
    base.sheet->unmerge(tail);
    for (int row = tail.row1; row <= tail.row2; ++row)
        for (int col = A; col <= S; ++col) {
            base.sheet->clearContents(row, col);
            base.sheet->setStyleId(row, col, 0);
        }
    // The heading takes the row of the base's upper totals. With the version line at 20, rows 16
    // to 20 are cleared, the heading goes to 16 and the added cases begin at 17.
    const int t = v1 - 4;
    base.sheet->setText(t, B, heading);
    base.sheet->cells(t, B).setBold(true);

    // The added cases and their totals rows, formats included.
    added.sheet->copyRange(xlsx::RangeRect(8, A, v2 - 2, S), *base.sheet, t + 1, A);
    // The copy moves row 8 to t + 1, a shift of t - 7, and the version line gets the same shift so
    // that it keeps its distance from the copied total rows. With t = 16 and v2 = 15, rows 8 to 13
    // land on 17 to 22, the totals on 20 and 21, and the version line on 24.
    base.sheet->setText(v2 + t - 7, B, version);

    // Starts below the heading, so a heading that happens to contain the word is not taken for the
    // version line.
    const int v = findLabelRow(base, t + 1, B, QStringLiteral("ВЕРСИЯ"), false);
    qint64 sum[10];
    for (int k = 0; k < 10; ++k)
        sum[k] = baseSums.slot[k] + addedSums.slot[k];
    const int first[] = {G, H, I, J, K};
    for (int k = 0; k < 5; ++k)
        writeAmount(base, v - 4, first[k], sum[k]);
    // The copied total rows still hold the added register's own figures, which these writes
    // replace. The N sum goes into both rows, and Q is the sum of R and S.
    writeAmount(base, v - 4, N, sum[5]);
    writeAmount(base, v - 3, N, sum[5]);
    writeAmount(base, v - 3, O, sum[6]);
    writeAmount(base, v - 3, P, sum[7]);
    writeAmount(base, v - 3, Q, sum[8] + sum[9]);
    writeAmount(base, v - 3, R, sum[8]);
    writeAmount(base, v - 3, S, sum[9]);
    saveInPlace(base);
}

namespace {

// Where one kind of invoice keeps its figures, as (row, column) pairs. Cells in `filled` must not
// be empty; those in `counts` and `amounts` are summed, and an empty one that is not in `filled`
// counts as zero.
struct InvoiceLayout {
    int labelRow;            // 0: no label test
    const char* labelWord;
    bool labelLower;         // lower-cased test, on the base only
    std::vector<std::pair<int, int>> filled;
    std::vector<std::pair<int, int>> counts;
    std::vector<std::pair<int, int>> amounts;
};

// The options matter for Main and ON only. The label row proves that the fixed rows are where the
// layout expects them.
InvoiceLayout layoutOf(InvoiceKind kind, const InvoiceMergeOptions& o)
{
    switch (kind) {
    case InvoiceKind::Main:
    case InvoiceKind::ON:
        if (!o.RoundTheClock && o.LpuAttach != 0)
            // A day hospital with an attached population fills its first line only.
            return {0, "", false, {{16, C}}, {{16, C}, {17, C}}, {{16, E}, {16, H}, {17, H}}};
        return {17, "ВСЕГО", false, {{16, C}, {16, H}, {17, C}, {17, H}, {16, E}}, {{16, C}, {17, C}},
                {{16, E}, {16, H}, {17, H}}};
    case InvoiceKind::Neprik:
        return {16, "медицинская помощь", true, {{16, C}, {16, H}, {16, E}}, {{16, C}}, {{16, E}, {16, H}}};
    case InvoiceKind::FF:
    case InvoiceKind::TF:
        return {18, "ВСЕГО", false, {{16, C}, {16, I}, {18, C}, {18, I}, {16, E}}, {{16, C}, {18, C}},
                {{16, E}, {16, I}, {18, I}}};
    case InvoiceKind::TR:
        return {17, "ВСЕГО", false, {{16, C}, {16, I}, {17, C}, {17, I}, {16, E}}, {{16, C}, {17, C}},
                {{16, E}, {16, I}, {17, I}}};
    }
    return {};
}

// What makes the invoice malformed, naming the cell ("ячейка H16 пуста"); empty when it is not.
QString invoiceFault(const Book& b, const InvoiceLayout& l, bool isBase)
{
    // A lower-cased label is tested in the base alone, so an added Neprik invoice is held only to
    // its filled cells.
    if (l.labelRow != 0 && (isBase || !l.labelLower)) {
        const QString t = cellText(b, l.labelRow, A).trimmed();
        const QString word = QString::fromUtf8(l.labelWord);
        if (!(l.labelLower ? t.toLower() : t.toUpper()).contains(word))
            return QStringLiteral("в ячейке %1 нет текста \"%2\"").arg(cellName(l.labelRow, A), word)
                + (t.isEmpty() ? QString() : QStringLiteral(" (в ней \"%1\")").arg(t.left(40)));
    }
    for (const auto& [row, col] : l.filled)
        if (cellText(b, row, col).isEmpty())
            return QStringLiteral("ячейка %1 пуста").arg(cellName(row, col));
    return {};
}

} // namespace

void MergeInvoice(InvoiceKind kind, const WorkbookFile& baseFile, const WorkbookFile& addedFile,
                  const InvoiceMergeOptions& options)
{
    // The ON invoice of the base alone stays as it came.
    if (kind == InvoiceKind::ON && addedFile.isEmpty())
        return;
    Book base = openBook(baseFile);
    Book added = openBook(addedFile);
    const InvoiceLayout layout = layoutOf(kind, options);
    const QString baseFault = invoiceFault(base, layout, true);
    // The added invoice is examined only when the base passes, so the message names a single
    // workbook and its first faulty cell.
    const QString addedFault = baseFault.isEmpty() ? invoiceFault(added, layout, false) : QString();
    if (!baseFault.isEmpty() || !addedFault.isEmpty()) {
        const bool atBase = !baseFault.isEmpty();
        const QString shown = atBase ? options.BaseName : options.AddedName;
        const QString file = shown.isEmpty() ? fileName(atBase ? base.path : added.path) : shown;
        throw CombineStop(ErrorCaption, (kind == InvoiceKind::Neprik
                                             ? QStringLiteral("Неверный формат файла счет-фактуры по неприкрепленному населению!")
                                             : QStringLiteral("Неверный формат файла счет-фактуры!"))
                                            + QStringLiteral("\nФайл %1: %2.").arg(file, atBase ? baseFault : addedFault));
    }
    // A filled cell can still hold text; countOf and amountOf then stop the merge, and the sums
    // already made exist only in memory.
    for (const auto& [row, col] : layout.counts) {
        const qint64 total = countOf(base, row, col) + countOf(added, row, col);
        base.sheet->setNumber(row, col, double(total));
    }
    for (const auto& [row, col] : layout.amounts)
        writeAmount(base, row, col, amountOf(base, row, col) + amountOf(added, row, col));
    if (kind == InvoiceKind::Neprik && options.DropNeprikRows) {
        // Deletes from row 17 down to two rows above the signature, keeping the row just before
        // it. A signature at 25 drops rows 17 to 23, seven rows, and moves up to 18. The summed
        // cells stand in row 16 and do not shift.
        const int k = findLabelRow(base, 17, A, QStringLiteral("руководитель"), true);
        // A signature row at 17 or 18 leaves no rows to drop.
        if (k - 2 >= 17)
            base.sheet->deleteRows(17, k - 2 - 17 + 1);
    }
    saveInPlace(base);
}

// Rows are paired by number alone, so both tables must list the same profiles in the same rows.
// Unlike in an invoice, an empty cell is a fault here, not a zero.
void MergeProfiles(const WorkbookFile& baseFile, const WorkbookFile& addedFile)
{
    Book base = openBook(baseFile);
    Book added = openBook(addedFile);
    const int last = base.sheet->lastRow();
    for (int col = B; col <= H; ++col) {
        for (int row = 7;; ++row) {
            // The inner loop has no other bound: without this test a base lacking the total row
            // would be read past its end.
            if (row > last)
                throw CombineStop(ErrorCaption, QStringLiteral("Неверный формат файла %1: не найдена строка \"ИТОГО\"")
                                                    .arg(fileName(base.path)));
            const std::optional<double> a = cellNumber(base, row, col);
            const std::optional<double> b = cellNumber(added, row, col);
            if (!a || !b)
                throw CombineStop(ErrorCaption, QStringLiteral("Неверный формат файла профилей!\n")
                                                    + notNumberMessage(a ? added : base, row, col));
            writeAmount(base, row, col, std::llround(*a * Scale) + std::llround(*b * Scale));
            // Tested after the write, so the total row is itself summed before the column ends.
            // Only the base's column A decides where that is.
            if (cellText(base, row, A).trimmed().toUpper().contains(QStringLiteral("ИТОГО")))
                break;
        }
    }
    saveInPlace(base);
}

namespace {

// A path's folder as a handle, and its name.
struct PathFile {
    // An empty path gives an unopened handle and an empty name, which WorkbookFile::isEmpty
    // reports as no file; MergeInvoice relies on this for an ON invoice without an added one.
    explicit PathFile(const QString& path)
        : folder(path.isEmpty() ? os::FolderHandle() : os::FolderHandle::open(QFileInfo(path).path()))
        , name(path.isEmpty() ? QString() : QFileInfo(path).fileName())
    {
    }
    // The result points at this object's folder, so the PathFile must outlive its use.
    WorkbookFile file() const { return {&folder, name}; }
    os::FolderHandle folder;
    QString name;
};

} // namespace

void MergeRegister(const QString& baseFile, const QString& addedFile)
{
    // Both temporaries live until the end of this full expression, so the folder pointers stay
    // valid throughout the merge.
    MergeRegister(PathFile(baseFile).file(), PathFile(addedFile).file());
}

void MergeInvoice(InvoiceKind kind, const QString& baseFile, const QString& addedFile, const InvoiceMergeOptions& options)
{
    const PathFile base(baseFile), added(addedFile);
    MergeInvoice(kind, base.file(), added.file(), options);
}

void MergeProfiles(const QString& baseFile, const QString& addedFile)
{
    MergeProfiles(PathFile(baseFile).file(), PathFile(addedFile).file());
}

} // namespace zared::budget
