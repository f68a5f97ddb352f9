#pragma once

// dBase tables (.dbf) as the hospital-side programs and the reference-book exchange write
// them: dBase III/IV and FoxPro layouts, field types C N F D L, plus M (memo text from a
// .dbt/.fpt file, read only) and the FoxPro binary types I B Y T (read only).
//
// Reading follows the old engine's rules: a blank field reads as NULL, character values lose
// their trailing blanks, rows marked as deleted are invisible to cursors, field names are
// case-insensitive. A malformed or truncated file is refused at open with an error naming it.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zared::os {
class FolderHandle;
}

namespace zared::dbf {

// Every failure of this layer: the message is complete and names the file.
class DbfError : public std::runtime_error {
public:
    DbfError(const QString& message, const QString& path);
    QString message() const { return message_; }
    QString path() const { return path_; }

private:
    QString message_;
    QString path_;
};

enum class CodePage {
    Unknown, // the header carries no known language byte: the caller's fallback applies
    Cp866,
    Cp1251,
};

// Code page named by a header's language byte; Unknown when the byte names none we know.
CodePage codePageFromLanguageByte(std::uint8_t byte);
std::uint8_t languageByteFor(CodePage cp);

struct FieldDef {
    QString name;     // as stored, upper case by convention (max 10 characters)
    char type = 'C';  // C N F D L M I B Y T
    int length = 0;   // bytes in the record
    int decimals = 0; // N and F only

    static FieldDef character(const QString& name, int length) { return {name, 'C', length, 0}; }
    static FieldDef numeric(const QString& name, int length, int decimals = 0)
    {
        return {name, 'N', length, decimals};
    }
    static FieldDef date(const QString& name) { return {name, 'D', 8, 0}; }
    static FieldDef logical(const QString& name) { return {name, 'L', 1, 0}; }
};

enum class OpenMode {
    Read,      // shared: any number of readers
    ReadWrite, // exclusive for the time the table is open: append, update, delete
    Exclusive, // the same lock; required by pack()
};

// The longest memo text read, in bytes as the memo file stores it. A longer memo is not read:
// its field reads as NULL and unconverted() names it, so that no file, whatever its memo blocks
// claim, makes the reader hold more than this for one value.
constexpr qint64 kDefaultMemoLimit = 1 << 20;

// A memo field of one record, read within a bound (DbfRecord::memo).
struct MemoText {
    QVariant value;     // the text; NULL when blank, longer than the bound, or unreadable
    qint64 length = 0;  // bytes as stored; -1 when a dBase III memo runs past the bound (its end unseen)
    bool over = false;  // longer than the bound: not read
    // Why the memo cannot be read at all: the memo file is missing or damaged, or the record
    // points past its end. The table is read all the same.
    QString fault;
};

struct OpenOptions {
    OpenMode mode = OpenMode::Read;
    // Used when the header's language byte names no code page (0 or an unknown driver).
    CodePage fallbackCodePage = CodePage::Cp866;
    // The longest memo read (at least 1 byte; see kDefaultMemoLimit).
    qint64 memoLimit = kDefaultMemoLimit;
};

struct CreateOptions {
    CodePage codePage = CodePage::Cp866;
    bool overwrite = false; // an existing file is an error unless set
    // A Visual FoxPro header (version byte 0x30, field offsets in the descriptors, the
    // 263-byte back-link area) in place of dBase III's; for files that FoxPro programs read.
    bool visualFoxPro = false;
};

class DbfTable;

// One record of a table, decoded lazily from its bytes.
class DbfRecord {
public:
    DbfRecord() = default;

    bool isValid() const { return table_ != nullptr; }
    int recordNumber() const { return recno_; } // 0-based physical position
    bool isDeleted() const;

    bool isNull(int field) const;
    bool isNull(const QString& field) const;
    QVariant value(int field) const; // NULL as an invalid QVariant
    QVariant value(const QString& field) const;
    // The field's text as stored when it is not blank and yet does not read as the field's type
    // (letters in a number field, a date that does not exist, a logical field of another
    // letter), so that value() gives NULL for it; empty when the field reads or is blank. For a
    // memo longer than the table's memo limit, or one that cannot be read (no memo file, a
    // pointer past its end): what it is, since its text is not read.
    QString unconverted(int field) const;
    // A memo field read only when its text is at most `limit` bytes as stored: a longer one
    // costs no more than its block's header (dBase III: `limit` + 1 bytes). value() reads within
    // the table's memo limit.
    MemoText memo(int field, qint64 limit) const;
    QString text(const QString& field) const; // NULL as ""
    qint64 toInt(const QString& field) const; // NULL or no number as 0
    double toDouble(const QString& field) const;
    QDate toDate(const QString& field) const;
    bool toBool(const QString& field) const;
    // The numeric field as an exact integer of 1/10^scale units (money without double).
    std::optional<qint64> toScaled(const QString& field, int scale) const;
    // A number field's digits as the file holds them, trimmed ("930000000000000000.0", which
    // value() and text() read into a double and give as "9.3e+17"); of any other field its text.
    QString numberAsWritten(const QString& field) const;
    // The field's bytes as stored (for copies that must not reformat values).
    QByteArray raw(int field) const;

private:
    friend class DbfTable;
    const DbfTable* table_ = nullptr;
    int recno_ = -1;
    QByteArray bytes_;
};

// Values to write into a record: by field name (case-insensitive); a missing key leaves the
// field as it was (blank for a new record); an invalid QVariant writes a blank (NULL).
using FieldValues = QList<QPair<QString, QVariant>>;

class DbfTable {
public:
    DbfTable();
    ~DbfTable();
    DbfTable(DbfTable&&) noexcept;
    DbfTable& operator=(DbfTable&&) noexcept;
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

    // Opens and validates the file; throws DbfError when it cannot be opened, is locked in
    // a way that conflicts with the mode, or is malformed.
    static DbfTable open(const QString& path, const OpenOptions& options = {});
    // Opens the table `name` (one name, or names joined by "/") of a folder others write, reached
    // through its handle: no link is followed, neither to the table nor to its memo file; a link
    // is refused by name as one.
    static DbfTable openAt(const os::FolderHandle& folder, const QString& name, const OpenOptions& options = {});
    // Creates an empty table with the given structure and opens it ReadWrite. The table is
    // written whole under a working name in its folder and then takes its name: never through a
    // link standing there (with `overwrite` the link is replaced, else it counts as a file there).
    static DbfTable create(const QString& path, const QList<FieldDef>& fields,
                           const CreateOptions& options = {});

    bool isOpen() const;
    void close();
    QString path() const;
    OpenMode mode() const;
    CodePage codePage() const; // the one in effect (header or fallback)
    std::uint8_t versionByte() const;

    const QList<FieldDef>& fields() const;
    int fieldCount() const;
    int fieldIndex(const QString& name) const; // -1 when missing; case-insensitive
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    int headerLength() const;
    int recordLength() const;

    // Physical records, deleted ones included.
    int recordCount() const;
    DbfRecord record(int recno) const;
    bool isDeleted(int recno) const;
    // Records not marked as deleted, in file order.
    int liveRecordCount() const;

    // Writes (ReadWrite or Exclusive). Each change reaches the file before the call returns.
    int append(const FieldValues& values); // returns the new record's number
    void update(int recno, const FieldValues& values);
    void setDeleted(int recno, bool deleted = true);
    // Removes the deleted records (Exclusive). The table is rewritten into a new file beside it,
    // in its own folder, that replaces the old one only when complete, so a failure leaves the
    // old file untouched; a link under the table's name is replaced, never written through.
    void pack();

    // Encodes one value as the field's bytes (used by the local SQL write-back as well).
    QByteArray encodeField(int field, const QVariant& value) const;

    // The memo limit in force, and the bytes read from the memo file since the table was opened
    // (block headers included): what reading the memos cost.
    qint64 memoLimit() const;
    qint64 memoBytesRead() const;

private:
    friend class DbfRecord;
    struct Impl;
    static DbfTable opened(std::unique_ptr<Impl> impl, const OpenOptions& options);
    std::unique_ptr<Impl> d;
};

// A cursor over the live (not deleted) records, in file order.
//   for (DbfCursor c(table); !c.eof(); c.next()) c.record().text("FAMILY");
class DbfCursor {
public:
    explicit DbfCursor(const DbfTable& table);
    bool eof() const { return current_.recordNumber() < 0; }
    void first();
    void next();
    const DbfRecord& record() const { return current_; }

private:
    void seek(int from);
    const DbfTable& table_;
    DbfRecord current_;
};

// The regular file in `folder` whose name equals `name` ignoring letter case ("STACION.DBF" finds
// "stacion.dbf"); an exact match wins. Empty when there is none: a link, a named pipe or a
// device under the name is no file of the folder (os::FolderHandle::find tells what it is).
// `name` must be a plain file name: one with a path separator or ".." finds nothing.
QString resolveFile(const QString& folder, const QString& name);
bool fileExistsIn(const QString& folder, const QString& name);

// Opens `tableName` of `folder` exclusively (never through a link) and removes its deleted
// records.
void PackDbf(const QString& folder, const QString& tableName);
void PackDbf(const os::FolderHandle& folder, const QString& tableName);

} // namespace zared::dbf
