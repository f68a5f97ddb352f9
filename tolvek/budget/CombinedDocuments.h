#pragma once

// The workbooks of a combined report: one pair of same-named hospital workbooks at a time, the
// base (already in the combined folder) receiving the rows or sums of the workbook of the
// insurer being added. The added workbook is only read. The base is written to a temporary
// file and put in place at the end, so a stop leaves it as it was. A legacy .xls base is
// saved in the newer format under its own name (the intake reads either); its cell formats
// are not carried over.

#include <QString>

#include <stdexcept>

namespace zared::os {
class FolderHandle;
}

namespace zared::budget {

// A stop of the combined report: the message box it shows; the intake is not started.
class CombineStop : public std::runtime_error {
public:
    CombineStop(const QString& caption, const QString& message)
        : std::runtime_error(message.toStdString())
        , Caption(caption)
        , Message(message)
    {
    }
    QString Caption;
    QString Message;
};

enum class InvoiceKind { Main, ON, Neprik, FF, TF, TR };

struct InvoiceMergeOptions {
    bool RoundTheClock = true; // the type of stay is the round-the-clock one
    int LpuAttach = 0;         // the hospital's attachment flag
    // The unattached-population invoice loses its rows between row 17 and the signatures
    // (the merge of the second insurer into the 2778 base).
    bool DropNeprikRows = false;
    // How the messages name the two workbooks (\2779\sfakt1.xls); empty: by their file names.
    QString BaseName;
    QString AddedName;
};

// A workbook of a folder others write: its folder, held by its handle, and its name there. The
// workbook is read and written only at the folder's descriptor, never by its path again.
struct WorkbookFile {
    const os::FolderHandle* folder = nullptr;
    QString name; // empty: none
    bool isEmpty() const { return !folder || name.isEmpty(); }
};

// Appends the added register's cases below the base's, with a bold line of the added
// register's heading, and writes the combined totals above the base's version line.
void MergeRegister(const WorkbookFile& base, const WorkbookFile& added);

// Sums the counts and amounts of the added invoice into the base invoice. An ON invoice with
// no added file (empty) is left as it is. A malformed pair stops with the message that names the
// workbook and the cell at fault.
void MergeInvoice(InvoiceKind kind, const WorkbookFile& base, const WorkbookFile& added,
                  const InvoiceMergeOptions& options);

// Sums the bed-profile tables, columns B to H from row 7 down to the "ИТОГО" row.
void MergeProfiles(const WorkbookFile& base, const WorkbookFile& added);

// The same for workbooks given by their paths: each folder reached as a handle (links on the way
// to it followed, as the user reaches it), the file's own name never followed.
void MergeRegister(const QString& baseFile, const QString& addedFile);
void MergeInvoice(InvoiceKind kind, const QString& baseFile, const QString& addedFile,
                  const InvoiceMergeOptions& options);
void MergeProfiles(const QString& baseFile, const QString& addedFile);

} // namespace zared::budget
