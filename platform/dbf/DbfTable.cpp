/*
 * Reads and writes dBase and FoxPro tables in place, together with reading their memo files.
 * Opening and creating both lead to opened(), which locks the file, checks the header against the
 * file length and builds the field layout that later calls rely on. Record reads share a cached
 * run of records; a DbfRecord takes its own copy of the bytes and converts a field when asked.
 * Writes go to the file and then drop the cache, while pack builds a new file beside the table and
 * swaps it in.
 */
#include "DbfTable.h"

#include "platform/os/FolderHandle.h"
#include "platform/os/SafeFile.h"

#include <cctype>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zared::dbf {

// The text for what() becomes UTF-8; the QString and the path are kept beside it, so that neither
// has to be recovered from the finished message.
DbfError::DbfError(const QString& message, const QString& path)
    : std::runtime_error(message.toStdString()), message_(message), path_(path)
{
}

namespace {

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;
// The terminator closes the list of field descriptors in the header. The marker below it follows
// the last record, and in dBase III memo files it also ends each memo.
constexpr char kTerminator = 0x0D;
constexpr char kEofMarker = 0x1A;
// Sets both how much recordBytes reads at a time and how much pack gathers before it writes.
constexpr qint64 kChunkBytes = 256 * 1024;

// Numbers are put together byte by byte, so neither the alignment of the buffer nor the byte order
// of the machine matters. Bytes 61 00 (hex) give 97.
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
// FoxPro memo files store their lengths with the high byte first, unlike the table header.
std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}
void putLe16(char* p, std::uint16_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}
void putLe32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

// Single-byte code page as two lookup tables, built once.
struct Charset {
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, char> fromUnicode;
};

// Each table is built on the first call and lives until the program ends, which is why Impl can
// keep a plain pointer to it. Any code page other than Cp1251 gets the 866 table.
const Charset& charsetFor(CodePage cp)
{
    static const Charset cs866 = [] {
        Charset c;
        QStringDecoder dec("IBM866");
        for (int b = 0; b < 256; ++b) {
            const char ch = char(b);
            // One byte is decoded at a time, so the position in the array is the byte itself; the
            // reverse map serves encodeField.
            const QString s = dec.decode(QByteArrayView(&ch, 1));
            c.toUnicode[b] = s.isEmpty() ? u'?' : s.at(0).unicode();
            c.fromUnicode.insert(c.toUnicode[b], ch);
        }
        return c;
    }();
    static const Charset cs1251 = [] {
        Charset c;
        QStringDecoder dec("windows-1251");
        for (int b = 0; b < 256; ++b) {
            const char ch = char(b);
            const QString s = dec.decode(QByteArrayView(&ch, 1));
            c.toUnicode[b] = s.isEmpty() ? u'?' : s.at(0).unicode();
            c.fromUnicode.insert(c.toUnicode[b], ch);
        }
        return c;
    }();
    return cp == CodePage::Cp1251 ? cs1251 : cs866;
}

// One byte gives exactly one character, so the result has n characters. The cast to unsigned
// matters: as a signed char, byte 0x80 would index the table at -128.
QString decodeText(const Charset& cs, const char* p, int n)
{
    QString s(n, Qt::Uninitialized);
    QChar* out = s.data();
    for (int i = 0; i < n; ++i)
        out[i] = QChar(cs.toUnicode[static_cast<unsigned char>(p[i])]);
    return s;
}

// Zero bytes count as blanks because some programs fill unused fields with them.
bool isBlank(const char* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\0')
            return false;
    return true;
}

// A date field "yyyyMMdd". Eight plain digits are read directly, as most dates are written;
// anything else goes through Qt's parser.
QDate parseDbfDate(const char* p, int n)
{
    int b = 0, e = n;
    while (b < e && std::isspace(static_cast<unsigned char>(p[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(p[e - 1])))
        --e;
    // "20240229" gives year 2024, month 2, day 29. Eight digits that form no real date, such as
    // "20230230", return an invalid QDate from here without trying the parser. Year 0000 does go
    // on to the parser.
    if (e - b == 8) {
        int v[8] = {};
        bool digits = true;
        for (int i = 0; i < 8 && digits; ++i) {
            v[i] = p[b + i] - '0';
            digits = v[i] >= 0 && v[i] <= 9;
        }
        // The digits are read only when all eight are digits.
        const int year = digits ? v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3] : 0;
        if (year > 0)
            return QDate(year, v[4] * 10 + v[5], v[6] * 10 + v[7]);
    }
    return QDate::fromString(QString::fromLatin1(p, n).trimmed(), u"yyyyMMdd");
}

// Trimmed ASCII view of a numeric field.
QByteArray trimmedAscii(const char* p, int n)
{
    // Only blanks and zero bytes at the two ends are removed, so "  12.50" becomes "12.50" and a
    // field of blanks becomes empty. The result is a copy, independent of the record buffer.
    int b = 0, e = n;
    while (b < e && (p[b] == ' ' || p[b] == '\0'))
        ++b;
    while (e > b && (p[e - 1] == ' ' || p[e - 1] == '\0'))
        --e;
    return QByteArray(p + b, e - b);
}

// Parses "[-]digits[.digits]" exactly into units of 10^-scale; nullopt for anything else.
std::optional<qint64> parseScaled(const QByteArray& t, int scale)
{
    if (t.isEmpty())
        return std::nullopt;
    int i = 0;
    bool neg = false;
    if (t[0] == '-' || t[0] == '+') {
        neg = t[0] == '-';
        ++i;
    }
    // The digits are gathered as one integer and the point is only remembered. With scale 2,
    // "12.345" collects 1234 and drops the 5, so the value is cut, not rounded.
    qint64 value = 0;
    int digits = 0, frac = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.' || c == ',') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        // This test comes before the dropping of surplus digits, so "1.23x" is refused even at
        // scale 1, where the x would lie past the digits that count.
        if (c < '0' || c > '9')
            return std::nullopt;
        if (point) {
            if (frac >= scale) {
                continue; // digits below the scale are dropped
            }
            ++frac;
        }
        // Checked before multiplying, because signed overflow is undefined. Subtracting 9 leaves
        // room for the largest next digit; a number too long gives nullopt instead of a wrapped
        // value.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
        ++digits;
    }
    // A lone sign or a lone point has no digits and is not taken for zero.
    if (digits == 0)
        return std::nullopt;
    // Missing decimals are filled with zeros: "7" at scale 2 becomes 700 and "0.5" becomes 50.
    for (; frac < scale; ++frac) {
        if (value > std::numeric_limits<qint64>::max() / 10)
            return std::nullopt;
        value *= 10;
    }
    return neg ? -value : value;
}

QDate julianToDate(qint64 jd) { return QDate::fromJulianDay(jd); }

// The version bytes of the dBase family: dBase III to V, FoxBASE, FoxPro and Visual FoxPro,
// with and without memo files.
bool knownVersion(std::uint8_t v)
{
    switch (v) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x07: case 0x30: case 0x31: case 0x32: case 0x43: case 0x63:
    case 0x7B: case 0x83: case 0x87: case 0x8B: case 0x8E: case 0xCB: case 0xE5: case 0xF5: case 0xFB:
        return true;
    default:
        return false;
    }
}

// A byte of a header as a message shows it: the character when it is printable, and its code.
QString shownByte(unsigned char b)
{
    // Byte 0x41 is shown as "A" (0x41), while an unprintable 0x05 is shown by its code alone.
    const QString code = QStringLiteral("0x") + QString::number(b, 16).toUpper().rightJustified(2, u'0');
    return b >= 0x20 && b <= 0x7E ? QStringLiteral("\"%1\" (%2)").arg(QChar(b), code) : code;
}

} // namespace

CodePage codePageFromLanguageByte(std::uint8_t byte)
{
    switch (byte) {
    case 0x26: // Russian OEM (dBase)
    case 0x65: // Russian MS-DOS
        return CodePage::Cp866;
    case 0x57: // Windows ANSI: the Russian workstations' code page
    case 0xC9: // Russian Windows
        return CodePage::Cp1251;
    default:
        return CodePage::Unknown;
    }
}

// Unknown is written as 0, which codePageFromLanguageByte reads back as Unknown, so a reader of
// such a table uses its fallback. For Cp1251 only 0xC9 is written, although 0x57 is understood
// too.
std::uint8_t languageByteFor(CodePage cp)
{
    switch (cp) {
    case CodePage::Cp866:
        return 0x65;
    case CodePage::Cp1251:
        return 0xC9;
    default:
        return 0;
    }
}

// The state of one open table. Even const reads change the mutable caches for records and memos,
// so two threads must not read through the same Impl at once. The layout fields are filled by
// parseHeader and stay fixed afterwards; of the header values only recordCount changes, in append.
struct DbfTable::Impl {
    QString path;
    // Owned here and closed by the destructor. The flock belongs to this descriptor, so the table
    // stays locked for as long as it is open.
    int fd = -1;
    // The folder the table lies in and its name there: a pack writes the new file beside it and
    // renames it into place relative to the folder, never through a link.
    os::FolderHandle folder;
    QString fileName;
    // The table was reached through a folder handle, no link followed: so is its memo file.
    bool noFollow = false;
    OpenMode mode = OpenMode::Read;
    // Holds the caller's fallback until parseHeader finds a language byte it knows, which then
    // takes precedence.
    CodePage codePage = CodePage::Cp866;
    std::uint8_t version = 0x03;
    int headerLength = 0;
    int recordLength = 0;
    int recordCount = 0;
    QList<FieldDef> fields;
    QList<int> offsets; // byte offset of each field inside a record (after the flag byte)
    // Keys are upper case, matching the way fieldIndex prepares the name it looks for.
    QHash<QString, int> byName;
    const Charset* charset = nullptr;

    // Read cache: a run of whole records.
    mutable QByteArray chunk;
    // The cache holds records chunkFirst up to, but not including, chunkFirst + chunkCount. A
    // count of 0 means that nothing is cached.
    mutable int chunkFirst = 0;
    mutable int chunkCount = 0;

    // Memo file, opened on first use.
    mutable bool memoTried = false;
    mutable QString memoPath;
    mutable int memoFd = -1;
    mutable QString memoFault; // why the memo file cannot be read: every memo is unreadable
    mutable bool memoFox = false;
    mutable int memoBlockSize = 512;
    mutable bool memoDbase4 = false;
    qint64 memoLimit = kDefaultMemoLimit;
    // Counts the bytes of memo blocks fetched from the file, block headers included; an answer
    // from memoCached adds nothing.
    mutable qint64 memoBytesRead = 0;
    // The memo last read, by its block: records that point at one block read it once.
    struct MemoRead {
        QString text;
        qint64 length = 0; // bytes stored; -1 when it runs past the limit without its end
        bool over = false; // longer than the limit: not read
        qint64 limit = 0;  // the limit it was read within
        QString fault;     // why it cannot be read at all
    };
    // Zero means that nothing is cached. It cannot be confused with a real block, because readMemo
    // returns early for block 0.
    mutable std::uint32_t memoCachedBlock = 0;
    mutable MemoRead memoCached;

    ~Impl()
    {
        if (memoFd >= 0)
            ::close(memoFd);
        if (fd >= 0)
            ::close(fd); // also releases the lock
    }

    // Adds the path to the message and throws. Since it never returns, the checks that call it
    // need no else branch.
    [[noreturn]] void fail(const QString& what) const { throw DbfError(what + ": " + path, path); }

    // pread may deliver less than was asked, so the loop goes on until all n bytes are there. An
    // interrupted call is repeated; a result of 0 means the file ends too early and counts as a
    // failure.
    void readExact(qint64 pos, char* buf, qint64 n) const
    {
        qint64 done = 0;
        while (done < n) {
            const ssize_t r = ::pread(fd, buf + done, size_t(n - done), off_t(pos + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                fail(QStringLiteral("Файл таблицы обрезан или не читается"));
            done += r;
        }
    }

    // Like readExact it works with explicit positions, so reads and writes do not disturb a shared
    // file offset, and partial writes are continued where they stopped.
    void writeExact(qint64 pos, const char* buf, qint64 n) const
    {
        qint64 done = 0;
        while (done < n) {
            const ssize_t r = ::pwrite(fd, buf + done, size_t(n - done), off_t(pos + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                fail(QStringLiteral("Не удалось записать в таблицу (%1)")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
            done += r;
        }
    }

    void invalidateCache() const { chunkCount = 0; }

    // Returns a pointer into the cache that holds only until another run is loaded. Callers
    // therefore use it at once or copy the bytes, as record, update and pack do. Numbers start at
    // 0, and one outside the table throws.
    const char* recordBytes(int recno) const
    {
        if (recno < 0 || recno >= recordCount)
            fail(QStringLiteral("Номер записи %1 вне таблицы").arg(recno));
        if (recno < chunkFirst || recno >= chunkFirst + chunkCount) {
            // A miss loads a run that starts at the wanted record, which suits reading forward:
            // with records of 100 bytes, 262144 / 100 gives 2621 records in one read. Near the end
            // the run is cut to the records that remain.
            const int per = std::max<int>(1, int(kChunkBytes / recordLength));
            const int n = std::min(per, recordCount - recno);
            chunk.resize(qsizetype(n) * recordLength);
            readExact(qint64(headerLength) + qint64(recno) * recordLength, chunk.data(), chunk.size());
            // A record is live (blank) or deleted ("*"); any other mark is damage, not a live
            // record to read.
            for (int k = 0; k < n; ++k) {
                const unsigned char mark = static_cast<unsigned char>(chunk[qsizetype(k) * recordLength]);
                if (mark != ' ' && mark != '*')
                    fail(QStringLiteral("Запись %1: признак удаления %2 вместо пробела или \"*\"")
                             .arg(recno + k + 1)
                             .arg(shownByte(mark)));
            }
            chunkFirst = recno;
            chunkCount = n;
        }
        return chunk.constData() + qsizetype(recno - chunkFirst) * recordLength;
    }

    // Rewrites the first eight bytes: version, date as year within the century, month and day,
    // then the record count with the low byte first. A count of 300 is stored as 2C 01 00 00
    // (hex).
    void writeHeaderCountAndDate() const
    {
        char h[8];
        const QDate today = QDate::currentDate();
        h[0] = char(version);
        h[1] = char(today.year() % 100);
        h[2] = char(today.month());
        h[3] = char(today.day());
        putLe32(h + 4, std::uint32_t(recordCount));
        writeExact(0, h, 8);
    }

    void parseHeader(qint64 fileSize);
    void lock(OpenMode m);
    MemoRead readMemo(const char* p, int n, qint64 limit) const;
    void openMemo() const;
};

// Readers share the lock; ReadWrite and Exclusive both take it alone. LOCK_NB makes a busy table
// fail at once instead of waiting. The lock is advisory, so it is noticed only by programs that
// use flock too.
void DbfTable::Impl::lock(OpenMode m)
{
    const int op = (m == OpenMode::Read ? LOCK_SH : LOCK_EX) | LOCK_NB;
    while (::flock(fd, op) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            fail(QStringLiteral("Таблица занята другой программой"));
        fail(QStringLiteral("Не удалось заблокировать таблицу"));
    }
}

// Fills the layout and refuses a header that does not agree with itself or with the file. Offsets,
// lengths and the record count are used without further checks by the readers, so a check dropped
// here would let them reach outside a record.
void DbfTable::Impl::parseHeader(qint64 fileSize)
{
    // The smallest conceivable header is its 32 fixed bytes plus the terminator.
    if (fileSize < kHeaderSize + 1)
        fail(QStringLiteral("Заголовок таблицы обрезан"));
    unsigned char h[kHeaderSize];
    readExact(0, reinterpret_cast<char*>(h), kHeaderSize);
    version = h[0];
    if (!knownVersion(version))
        fail(QStringLiteral("Неизвестный байт версии таблицы %1").arg(shownByte(version)));
    const std::uint32_t count = le32(h + 4);
    headerLength = le16(h + 8);
    recordLength = le16(h + 10);
    const CodePage fromHeader = codePageFromLanguageByte(h[29]);
    if (fromHeader != CodePage::Unknown)
        codePage = fromHeader;
    charset = &charsetFor(codePage);

    if (headerLength < kHeaderSize + 1)
        fail(QStringLiteral("Неверная длина заголовка таблицы (%1)").arg(headerLength));
    if (headerLength > fileSize)
        fail(QStringLiteral("Заголовок таблицы длиннее файла (%1 > %2)").arg(headerLength).arg(fileSize));
    // A record has the deletion mark and at least one byte of data. The length is also a divisor
    // further down, so zero must not get through.
    if (recordLength < 2)
        fail(QStringLiteral("Неверная длина записи таблицы (%1)").arg(recordLength));

    QByteArray desc(headerLength - kHeaderSize, Qt::Uninitialized);
    readExact(kHeaderSize, desc.data(), desc.size());
    const auto* p = reinterpret_cast<const unsigned char*>(desc.constData());
    int pos = 0;
    // Starts at 1 because byte 0 of each record is the deletion mark.
    int offset = 1;
    bool terminated = false;
    while (pos < desc.size()) {
        // Whatever follows the terminator inside the header, such as the block Visual FoxPro keeps
        // there, is not looked at.
        if (p[pos] == kTerminator) {
            terminated = true;
            break;
        }
        if (pos + kDescriptorSize > desc.size())
            break;
        const unsigned char* f = p + pos;
        int nameLen = 0;
        // A name takes up to 11 bytes and ends at the first zero byte.
        while (nameLen < 11 && f[nameLen] != 0)
            ++nameLen;
        // Control bytes and the erased byte 0xFF make a damaged descriptor, not a field to guess
        // at; other high bytes are letters of a DOS code page (Russian tables name fields so).
        for (int k = 0; k < nameLen; ++k)
            if (f[k] < 0x20 || f[k] == 0x7F || f[k] == 0xFF)
                fail(QStringLiteral("Поле %1 в заголовке таблицы имеет нечитаемое имя (байты %2)")
                         .arg(fields.size() + 1)
                         .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(f), nameLen).toHex(' ').toUpper())));
        FieldDef fd;
        fd.name = QString::fromLatin1(reinterpret_cast<const char*>(f), nameLen).trimmed();
        fd.type = char(std::toupper(f[11]));
        fd.length = f[16];
        fd.decimals = f[17];
        if (fd.name.isEmpty())
            fail(QStringLiteral("Поле без имени в заголовке таблицы"));
        // A field is named by letters (those of a DOS code page too), digits and "_": statements
        // name it so, and a name with a blank or a sign would never be found by them.
        for (int k = 0; k < nameLen; ++k) {
            // The comparison with the trimmed size tolerates blanks that pad the end: in "NAME  "
            // only positions 0 to 3 are checked. A blank inside, as in "A B", is still refused.
            const unsigned char c = f[k];
            if (!(std::isalnum(c) || c == '_' || c >= 0x80) && k < fd.name.size())
                fail(QStringLiteral("Поле \"%1\" имеет недопустимое имя: в имени поля допустимы только буквы, цифры и "
                                    "знак подчеркивания")
                         .arg(fd.name));
        }
        // The types the programs read, and those of Visual FoxPro they never read but its tables
        // carry (general, picture, varchar, varbinary, blob and the hidden null flags of a table
        // with nullable fields): such a table is read for the rest.
        if (!QByteArrayView("CNFDLMIBYTGPVQW0").contains(fd.type))
            fail(QStringLiteral("Поле %1 имеет неизвестный тип %2").arg(fd.name, shownByte(f[11])));
        if (fd.type == 'C') {
            // Clipper and FoxPro keep wide character fields' high byte in the decimals byte.
            fd.length = f[16] | (f[17] << 8);
            fd.decimals = 0;
        }
        if (fd.length <= 0)
            fail(QStringLiteral("Поле %1 имеет нулевую длину").arg(fd.name));
        if ((fd.type == 'N' || fd.type == 'F') && fd.decimals > 0 && fd.decimals >= fd.length)
            fail(QStringLiteral("Поле %1 (%2,%3): десятичных знаков не меньше длины поля")
                     .arg(fd.name)
                     .arg(fd.length)
                     .arg(fd.decimals));
        // Where the descriptor states the field's place in the record (FoxPro), it lies inside.
        // dBase III kept the field's address in its own memory there, a far pointer no record
        // could reach (a record is at most 65,535 bytes long): such tables are read as before.
        const std::uint32_t displacement = le32(f + 12);
        // The room is computed by subtraction after the first test has shown that the displacement
        // is below the record length, so the unsigned result cannot wrap. In a record of 20 bytes,
        // displacement 10 leaves 10, enough for a field of 8.
        if (displacement != 0 && displacement <= 0xFFFF && (displacement >= std::uint32_t(recordLength)
                                  || std::uint32_t(fd.length) > std::uint32_t(recordLength) - displacement))
            fail(QStringLiteral("Поле %1: смещение %2 длиной %3 за пределами записи длиной %4")
                     .arg(fd.name)
                     .arg(displacement)
                     .arg(fd.length)
                     .arg(recordLength));
        // Binary, date and logical fields have one width: a binary one of any other would be read
        // past the field, a date of any other holds no date (every record's date would be refused),
        // a logical one is one character.
        const int fixedWidth = fd.type == 'I'                                             ? 4
            : (fd.type == 'B' || fd.type == 'Y' || fd.type == 'T' || fd.type == 'D') ? 8
            : fd.type == 'L'                                                         ? 1
                                                                                     : 0;
        if (fixedWidth && fd.length != fixedWidth)
            fail(QStringLiteral("Поле %1 типа %2 имеет длину %3 вместо %4")
                     .arg(fd.name, QString(QLatin1Char(fd.type)))
                     .arg(fd.length)
                     .arg(fixedWidth));
        // The place used for reading is the running sum of the lengths, not the displacement
        // stated in the descriptor. offsets and fields grow together, so one index serves both.
        offsets.append(offset);
        offset += fd.length;
        // If two fields share a name, the lookup by name finds the later one; the earlier can
        // still be reached by its index.
        byName.insert(fd.name.toUpper(), int(fields.size()));
        fields.append(fd);
        pos += kDescriptorSize;
    }
    if (!terminated)
        fail(QStringLiteral("В заголовке таблицы нет признака конца описания полей"));
    if (fields.isEmpty())
        fail(QStringLiteral("Таблица не содержит полей"));
    // The sum includes the deletion mark: fields of 10, 8 and 1 bytes need a record length of 20.
    if (offset != recordLength)
        fail(QStringLiteral("Длина записи (%1) не совпадает с суммой длин полей (%2)")
                 .arg(recordLength)
                 .arg(offset));
    // The header's count, its length and the record length must account for the file to the
    // byte (an end-of-file marker after the records or none): a count short of the file would
    // leave records unread without a word, one beyond it would read past the end.
    qint64 data = fileSize - headerLength;
    // With a header of 97 bytes and three records of 20, the file has 157 bytes, or 158 with the
    // marker. Then 61 % 20 is 1, the last byte is 0x1A, and 60 bytes of records remain.
    if (data % recordLength == 1) {
        char last = 0;
        readExact(fileSize - 1, &last, 1);
        if (last == kEofMarker)
            --data;
    }
    const qint64 need = qint64(headerLength) + qint64(count) * recordLength;
    if (data % recordLength != 0)
        fail(QStringLiteral("Число записей в заголовке (%1) не совпадает с длиной файла (%2 байт, по заголовку %3 байт)")
                 .arg(count)
                 .arg(fileSize)
                 .arg(need));
    // The division leaves no remainder at this point, so the quotient is the number of records
    // really present, to be compared with the header's count.
    if (data / recordLength != qint64(count))
        fail(QStringLiteral("Число записей в заголовке (%1) не совпадает с числом записей в файле (%2)")
                 .arg(count)
                 .arg(data / recordLength));
    recordCount = int(count);
}

// Finds the memo file and reads its block size. The outcome, good or bad, is kept: later calls
// return at once, and a failure stays in memoFault, which readMemo hands on for each memo.
void DbfTable::Impl::openMemo() const
{
    if (memoTried)
        return;
    memoTried = true;
    // Only the last suffix is cut off, so the memo file of "a.b.dbf" is looked for as "a.b.fpt"
    // and then "a.b.dbt".
    const QString base = QFileInfo(fileName).completeBaseName();
    for (const QString& ext : {QStringLiteral(".fpt"), QStringLiteral(".dbt")}) {
        const os::FolderEntry memo = folder.find(base + ext);
        // A plain file is accepted in either case. Something else that exists, such as a link, is
        // tried only when the table was opened by path.
        if (!memo.isFile() && (noFollow || !memo.exists()))
            continue;
        const QString found = folder.filePath(memo.name);
        memoPath = found;
        memoFox = ext == QLatin1String(".fpt");
        // Beside a table reached through a folder handle only a file of its own is its memo.
        memoFd = noFollow ? folder.openFile(memo.name, O_RDONLY) : os::openFileNeverWaiting(found, O_RDONLY | O_CLOEXEC);
        if (memoFd < 0) {
            memoFault = QStringLiteral("файл примечаний %1 не открывается (%2)")
                            .arg(QFileInfo(found).fileName(), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        unsigned char h[32];
        if (::pread(memoFd, h, sizeof h, 0) != ssize_t(sizeof h)) {
            memoFault = QStringLiteral("заголовок файла примечаний %1 обрезан").arg(QFileInfo(found).fileName());
            return;
        }
        // The block size lies in different places: FoxPro has it in bytes 6 and 7, high byte
        // first; dBase IV at byte 20, low byte first; dBase III uses 512 throughout.
        if (memoFox) {
            memoBlockSize = (h[6] << 8) | h[7];
        } else {
            memoDbase4 = (version & 0x0F) == 0x0B || version == 0x8B;
            memoBlockSize = memoDbase4 ? le16(h + 20) : 512;
        }
        // A stored size of zero would place every block at the start of the file, so the usual 512
        // is taken.
        if (memoBlockSize <= 0)
            memoBlockSize = 512;
        return;
    }
    // A table copied without its memo file (only "*.dbf"): its other fields read as ever.
    memoFault = QStringLiteral("нет файла примечаний %1.fpt или %1.dbt").arg(base);
}

// Turns a memo field into text: finds the block number, asks the cache, then reads the block by
// the rules of the file's format. Damage is reported in fault instead of thrown, so the record's
// other fields stay readable.
DbfTable::Impl::MemoRead DbfTable::Impl::readMemo(const char* p, int n, qint64 limit) const
{
    std::uint32_t block = 0;
    // A field of four bytes holds the block number in binary; a wider one holds it as digits
    // padded with blanks. Text that is no number is treated as no memo.
    if (n == 4) {
        block = le32(reinterpret_cast<const unsigned char*>(p));
    } else {
        const QByteArray t = trimmedAscii(p, n);
        bool ok = false;
        block = t.toUInt(&ok);
        if (!ok)
            return {};
    }
    if (block == 0)
        return {};
    if (block == memoCachedBlock) {
        // Records that point at one block read it once, unless a wider limit asks for more.
        const MemoRead& c = memoCached;
        // A cached result serves if it is a fault, if the text fits the limit now asked for, or if
        // the memo was already too long for a limit at least this wide.
        if (!c.fault.isEmpty() || (!c.over && c.length <= limit) || (c.over && limit <= c.limit))
            return c;
        // The text is cached but longer than this caller accepts. With 5000 bytes cached and a
        // limit of 1000 the answer is over, length 5000, without a read and with the cache left as
        // it is.
        if (!c.over)
            return {QString(), c.length, true, limit, QString()};
    }
    openMemo();
    MemoRead read;
    read.limit = limit;
    // Each outcome after this point goes through keep, so faults and overlong memos are remembered
    // as well as texts. read has been moved from afterwards and must not be used again.
    const auto keep = [&]() -> const MemoRead& {
        memoCachedBlock = block;
        memoCached = std::move(read);
        return memoCached;
    };
    if (memoFd < 0 || !memoFault.isEmpty()) {
        read.fault = memoFault;
        return keep();
    }
    struct stat st {};
    ::fstat(memoFd, &st);
    // The product is taken in 64 bits, since a large block number times the block size can exceed
    // 32. Block 3 at 512 bytes starts at 1536.
    const qint64 pos = qint64(block) * memoBlockSize;
    const QString pastEnd = QStringLiteral("ссылка на блок %1 за пределами файла примечаний %2")
                                .arg(block)
                                .arg(QFileInfo(memoPath).fileName());
    if (pos >= st.st_size) {
        read.fault = pastEnd;
        return keep();
    }
    QByteArray data;
    if (memoFox || memoDbase4) {
        unsigned char h[8];
        if (::pread(memoFd, h, 8, pos) != 8) {
            read.fault = pastEnd;
            return keep();
        }
        memoBytesRead += 8;
        // FoxPro's length counts only the text, while dBase IV's includes the 8 bytes of the block
        // header: a stored 28 there means 20 bytes of text.
        const qint64 len = memoFox ? qint64(be32(h + 4)) : qint64(le32(h + 4)) - 8;
        // The length is held against the file size before any buffer is sized by it, so a damaged
        // value cannot ask for gigabytes.
        if (len < 0 || pos + 8 + len > st.st_size) {
            read.fault = pastEnd;
            return keep();
        }
        read.length = len;
        // The block says how long the memo is: one over the limit is not read at all.
        read.over = len > limit;
        if (!read.over) {
            data.resize(len);
            if (len > 0 && ::pread(memoFd, data.data(), size_t(len), pos + 8) != len) {
                read.fault = pastEnd;
                return keep();
            }
            memoBytesRead += len;
        }
    } else {
        // dBase III ends a memo with 0x1A: one byte past the limit tells a longer memo.
        const qint64 len = std::min<qint64>(st.st_size - pos, limit + 1);
        data.resize(len);
        if (::pread(memoFd, data.data(), size_t(len), pos) != len) {
            read.fault = pastEnd;
            return keep();
        }
        memoBytesRead += len;
        const qsizetype end = data.indexOf(kEofMarker);
        if (end >= 0) {
            data.truncate(end);
        } else if (len > limit) {
            read.over = true;
            // This format stores no length, so for an overlong memo the true size stays unknown.
            read.length = -1;
            data.clear();
        }
        if (!read.over)
            read.length = data.size();
    }
    // Padding is removed after the length was noted, so length can be larger than the text. A memo
    // made up of padding alone ends as an empty text.
    while (!data.isEmpty() && (data.endsWith(' ') || data.endsWith('\0')))
        data.chop(1);
    if (!data.isEmpty())
        read.text = decodeText(*charset, data.constData(), int(data.size()));
    return keep();
}

// ---- DbfTable --------------------------------------------------------------------------

DbfTable::DbfTable() = default;
DbfTable::~DbfTable() = default;
DbfTable::DbfTable(DbfTable&&) noexcept = default;
DbfTable& DbfTable::operator=(DbfTable&&) noexcept = default;

namespace {

// The commonest causes get their own sentence; any other error is shown in the words of the
// system.
[[noreturn]] void failOpen(const QString& path, int error)
{
    const QString why = error == ENOENT ? QStringLiteral("Таблица не найдена")
        : error == ELOOP ? QStringLiteral("Таблица является ссылкой на другой файл: по ссылкам в этой папке программа не "
                                          "читает и не записывает")
        : error == EINVAL ? QStringLiteral("Не является файлом таблицы")
                          : QStringLiteral("Не удалось открыть таблицу (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
    throw DbfError(why + QStringLiteral(": ") + path, path);
}

} // namespace

// The shared end of open and openAt; both have set the descriptor, the folder and the name. The
// lock comes before fstat and parseHeader, so that a program respecting it cannot change the size
// or the count between the two.
DbfTable DbfTable::opened(std::unique_ptr<Impl> impl, const OpenOptions& options)
{
    DbfTable t;
    t.d = std::move(impl);
    Impl& d = *t.d;
    d.mode = options.mode;
    // Set before parseHeader, which replaces it if the header names a code page. Without a usable
    // choice from the caller, 866 applies.
    d.codePage = options.fallbackCodePage == CodePage::Unknown ? CodePage::Cp866 : options.fallbackCodePage;
    d.memoLimit = std::max<qint64>(1, options.memoLimit);
    d.lock(options.mode);
    struct stat st {};
    if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode))
        d.fail(QStringLiteral("Не является файлом таблицы"));
    d.parseHeader(st.st_size);
    return t;
}

DbfTable DbfTable::open(const QString& path, const OpenOptions& options)
{
    auto d = std::make_unique<Impl>();
    d->path = path;
    d->fileName = QFileInfo(path).fileName();
    // Kept even though the table itself is opened by path: openMemo looks for the memo file in
    // this folder, and pack creates and renames its working file there.
    d->folder = os::FolderHandle::open(QFileInfo(path).absolutePath());
    const int flags = (options.mode == OpenMode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    d->fd = os::openFileNeverWaiting(path, flags);
    if (d->fd < 0)
        failOpen(path, errno);
    return opened(std::move(d), options);
}

DbfTable DbfTable::openAt(const os::FolderHandle& folder, const QString& name, const OpenOptions& options)
{
    auto d = std::make_unique<Impl>();
    d->path = folder.filePath(name);
    // The name may contain subfolders: "a/b/t.dbf" is split into folder "a/b", resolved from the
    // given handle, and file "t.dbf".
    d->fileName = name.section(QLatin1Char('/'), -1);
    d->noFollow = true;
    d->folder = name.contains(QLatin1Char('/')) ? folder.folder(name.section(QLatin1Char('/'), 0, -2)) : folder;
    d->fd = d->folder.openFile(d->fileName, options.mode == OpenMode::Read ? O_RDONLY : O_RDWR);
    // These two codes come from the folder part being no folder or not open; for the caller that
    // amounts to a table that was not found.
    if (d->fd < 0)
        failOpen(d->path, errno == ENOTDIR || errno == EBADF ? ENOENT : errno);
    return opened(std::move(d), options);
}

// Checks all fields and builds the complete empty table in memory before touching the disk, then
// writes it under a working name and renames it. The final openAt runs the new file through
// parseHeader like any other table.
DbfTable DbfTable::create(const QString& path, const QList<FieldDef>& fields, const CreateOptions& options)
{
    if (fields.isEmpty())
        throw DbfError(QStringLiteral("Таблица без полей не создаётся: ") + path, path);
    // The folder is the one named (a link to it followed); the name in it is never followed.
    const os::FolderHandle folder = os::FolderHandle::open(QFileInfo(path).absolutePath());
    const QString name = QFileInfo(path).fileName();
    if (!folder.isOpen())
        throw DbfError(QStringLiteral("Не удалось создать таблицу: ") + folder.error(), path);
    const os::FolderEntry there = folder.entry(name);
    if (there.exists()) {
        if (!options.overwrite)
            throw DbfError(QStringLiteral("Файл уже существует: ") + path, path);
        if (there.isFolder())
            throw DbfError(QStringLiteral("Не удалось создать таблицу: на ее месте папка: ") + path, path);
        // A table another program holds is not replaced under it. A link or anything else that
        // is no file of its own is replaced, never written through.
        const int fd = folder.openFile(name, O_RDONLY);
        // A trial only: closing the descriptor gives the lock back. If the file cannot be opened
        // this way there is nothing to test, and the rename later decides.
        if (fd >= 0) {
            const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            ::close(fd);
            if (locked)
                throw DbfError(QStringLiteral("Таблица занята другой программой: ") + path, path);
        }
    }
    // Bytes that are not set below stay zero, among them the record count at 4 to 7: a new table
    // has no records.
    QByteArray header(kHeaderSize, '\0');
    int recordLength = 1;
    QByteArray desc;
    QSet<QString> names;
    for (const FieldDef& f : fields) {
        // toLatin1 replaces letters it cannot express, so comparing with the original finds them.
        // Ten characters at most leave the eleventh byte of the descriptor's name as its closing
        // zero.
        const QByteArray name = f.name.toUpper().toLatin1();
        if (name.isEmpty() || name.size() > 10 || f.name.toUpper() != QString::fromLatin1(name))
            throw DbfError(QStringLiteral("Недопустимое имя поля \"%1\": ").arg(f.name) + path, path);
        if (names.contains(f.name.toUpper()))
            throw DbfError(QStringLiteral("Поле %1 указано дважды: ").arg(f.name) + path, path);
        names.insert(f.name.toUpper());
        int length = f.length;
        int decimals = f.decimals;
        switch (f.type) {
        case 'C':
            if (length < 1 || length > 254)
                throw DbfError(QStringLiteral("Недопустимая длина поля %1: ").arg(f.name) + path, path);
            decimals = 0;
            break;
        case 'N':
        case 'F':
            // The point and one digit before it need room: a field of 5 with 3 decimals holds
            // "9.999", while 4 with 3 is refused.
            if (length < 1 || length > 20 || decimals < 0 || (decimals > 0 && decimals > length - 2))
                throw DbfError(QStringLiteral("Недопустимая длина поля %1: ").arg(f.name) + path, path);
            break;
        case 'D':
            length = 8;
            decimals = 0;
            break;
        case 'L':
            length = 1;
            decimals = 0;
            break;
        default:
            throw DbfError(QStringLiteral("Тип поля %1 (%2) не поддерживается при создании таблицы: ")
                               .arg(f.name)
                               .arg(QChar(f.type)) +
                               path,
                           path);
        }
        QByteArray d(kDescriptorSize, '\0');
        std::memcpy(d.data(), name.constData(), size_t(name.size()));
        d[11] = f.type;
        d[16] = char(length);
        d[17] = char(decimals);
        if (options.visualFoxPro) {
            // FoxPro keeps each field's displacement in the record (after the deletion mark).
            const int displacement = recordLength;
            // The value is the record length so far, so the first field gets 1 and, after a field
            // of 10 bytes, the second gets 11.
            d[12] = char(displacement & 0xFF);
            d[13] = char((displacement >> 8) & 0xFF);
        }
        desc += d;
        recordLength += length;
    }
    // The header stores the record length in 16 bits; a larger one would be cut off without
    // notice.
    if (recordLength > 65535)
        throw DbfError(QStringLiteral("Слишком длинная запись таблицы: ") + path, path);
    constexpr int kFoxProBacklink = 263;
    // Three fields give 32 + 96 + 1 = 129 bytes, and 392 with the extra block of Visual FoxPro,
    // which follows the terminator and is left zero.
    const int headerLength = kHeaderSize + int(desc.size()) + 1 + (options.visualFoxPro ? kFoxProBacklink : 0);
    const QDate today = QDate::currentDate();
    header[0] = options.visualFoxPro ? 0x30 : 0x03;
    header[1] = char(today.year() % 100);
    header[2] = char(today.month());
    header[3] = char(today.day());
    putLe16(header.data() + 8, std::uint16_t(headerLength));
    putLe16(header.data() + 10, std::uint16_t(recordLength));
    header[29] = char(languageByteFor(options.codePage));
    QByteArray all = header + desc;
    all += kTerminator;
    if (options.visualFoxPro)
        all += QByteArray(kFoxProBacklink, '\0');
    all += kEofMarker;

    // Written whole under a working name, then put in place: with overwrite over what stands
    // there (a link replaced, not followed), else only where nothing does.
    const QString working = os::workingName(name);
    // Clears away what an interrupted run may have left under the working name. A folder of that
    // name is not removed.
    if (folder.entry(working).kind != os::EntryKind::Folder)
        folder.remove(working);
    const auto cannot = [&](int error) {
        return DbfError(QStringLiteral("Не удалось создать таблицу: %1 (%2)").arg(path, os::systemReason(error)), path);
    };
    // As any file the account makes: what its umask leaves of read and write for all.
    const int fd = folder.createFile(working, 0666);
    // fsync comes before the rename, so that the table's name does not come to stand for content
    // that has not reached the disk.
    const bool written = fd >= 0 && os::writeAll(fd, all) && ::fsync(fd) == 0;
    // Saved at once, because close and remove can overwrite errno before the message is built.
    const int writeError = errno;
    if (fd >= 0)
        ::close(fd);
    if (!written) {
        folder.remove(working);
        throw cannot(writeError);
    }
    const bool placed = options.overwrite ? folder.rename(working, folder, name) : folder.renameNoReplace(working, folder, name);
    if (!placed) {
        const int error = errno;
        folder.remove(working);
        if (error == EEXIST || error == EISDIR)
            throw DbfError(QStringLiteral("Файл уже существует: ") + path, path);
        throw cannot(error);
    }
    return openAt(folder, name, {OpenMode::ReadWrite, options.codePage});
}

bool DbfTable::isOpen() const { return d && d->fd >= 0; }
// Destroying Impl closes both descriptors and with them releases the lock. Afterwards isOpen and
// path still answer; the accessors that read through d need an open table.
void DbfTable::close() { d.reset(); }
QString DbfTable::path() const { return d ? d->path : QString(); }
OpenMode DbfTable::mode() const { return d->mode; }
CodePage DbfTable::codePage() const { return d->codePage; }
std::uint8_t DbfTable::versionByte() const { return d->version; }
const QList<FieldDef>& DbfTable::fields() const { return d->fields; }
int DbfTable::fieldCount() const { return int(d->fields.size()); }
// Blanks around the name and its case do not matter. A name that is not there gives -1, which
// callers must test before using it as an index.
int DbfTable::fieldIndex(const QString& name) const { return d->byName.value(name.trimmed().toUpper(), -1); }
int DbfTable::headerLength() const { return d->headerLength; }
int DbfTable::recordLength() const { return d->recordLength; }
int DbfTable::recordCount() const { return d->recordCount; }
qint64 DbfTable::memoLimit() const { return d->memoLimit; }
qint64 DbfTable::memoBytesRead() const { return d->memoBytesRead; }

// The bytes are copied, so the record survives later reads and writes with the contents it had. It
// keeps a pointer to this table for layout and memos, so the table must outlive it and stay at its
// address.
DbfRecord DbfTable::record(int recno) const
{
    DbfRecord r;
    r.table_ = this;
    r.recno_ = recno;
    r.bytes_ = QByteArray(d->recordBytes(recno), d->recordLength);
    return r;
}

bool DbfTable::isDeleted(int recno) const { return d->recordBytes(recno)[0] == '*'; }

// The header counts deleted records too, so the marks have to be read one by one, which takes the
// whole table through the cache.
int DbfTable::liveRecordCount() const
{
    int n = 0;
    for (int i = 0; i < d->recordCount; ++i)
        if (!isDeleted(i))
            ++n;
    return n;
}

// Gives the field's bytes as stored in a record, padded to the width of the field, and throws when
// the value cannot be represented. append and update copy the result straight into the record.
QByteArray DbfTable::encodeField(int field, const QVariant& value) const
{
    const FieldDef& f = d->fields.at(field);
    QByteArray out(f.length, ' ');
    if (!value.isValid() || value.isNull())
        return out;
    const auto tooLong = [&] {
        return DbfError(QStringLiteral("Значение \"%1\" не помещается в поле %2 (%3,%4)")
                                .arg(value.toString(), f.name)
                                .arg(f.length)
                                .arg(f.decimals) +
                            ": " + d->path,
                        d->path);
    };
    switch (f.type) {
    case 'C': {
        const QString s = value.typeId() == QMetaType::QDate ? value.toDate().toString(u"dd.MM.yyyy")
                                                              : value.toString();
        // A character the code page lacks becomes a question mark; a text shorter than the field
        // keeps the blanks of out behind it.
        const int n = std::min<int>(int(s.size()), f.length); // the engine cut long texts to the width
        for (int i = 0; i < n; ++i) {
            const auto it = d->charset->fromUnicode.constFind(s.at(i).unicode());
            out[i] = it == d->charset->fromUnicode.constEnd() ? '?' : it.value();
        }
        return out;
    }
    case 'N':
    case 'F': {
        QByteArray text;
        bool isNumber = false;
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::Bool: {
            const qint64 v = value.toLongLong();
            text = QByteArray::number(v);
            // A whole number gets its decimals as zeros: 12 in a field with 2 decimals is written
            // "12.00".
            if (f.decimals > 0)
                text += '.' + QByteArray(f.decimals, '0');
            isNumber = true;
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double v = value.toDouble();
            if (!std::isfinite(v))
                throw tooLong();
            // Doubles are rounded to the field's decimals. A small negative such as -0.004 becomes
            // "-0.00"; it consists of zeros apart from sign and point, so the next step removes
            // the minus.
            text = QByteArray::number(v, 'f', f.decimals);
            if (text == "-0" || (text.startsWith("-0.") && text.count('0') == text.size() - 2))
                text.remove(0, 1);
            isNumber = true;
            break;
        }
        default: {
            const QByteArray t = value.toString().trimmed().toLatin1();
            if (t.isEmpty())
                return out;
            // Text goes through parseScaled and not through double, so it is exact, and surplus
            // decimals are cut off: "1.239" in a field with 2 decimals gives 1.23.
            const auto scaled = parseScaled(t, f.decimals);
            if (!scaled)
                throw DbfError(QStringLiteral("Значение \"%1\" не является числом для поля %2: ")
                                       .arg(value.toString(), f.name) +
                                   d->path,
                               d->path);
            qint64 v = *scaled;
            const bool neg = v < 0;
            if (neg)
                v = -v;
            QByteArray digits = QByteArray::number(v);
            if (f.decimals > 0) {
                // Zeros are put in front until a digit stands before the point: 5 with 2 decimals
                // becomes "005" and then "0.05".
                if (digits.size() <= f.decimals)
                    digits = QByteArray(f.decimals - digits.size() + 1, '0') + digits;
                digits.insert(digits.size() - f.decimals, '.');
            }
            text = (neg && v != 0 ? "-" : "") + digits;
            isNumber = true;
        }
        }
        // A number is never shortened to fit, since that would change its value. One that fits is
        // aligned to the right.
        if (!isNumber || text.size() > f.length)
            throw tooLong();
        std::memcpy(out.data() + (f.length - text.size()), text.constData(), size_t(text.size()));
        return out;
    }
    case 'D': {
        QDate date;
        if (value.typeId() == QMetaType::QDate)
            date = value.toDate();
        else if (value.typeId() == QMetaType::QDateTime)
            date = value.toDateTime().date();
        else {
            const QString s = value.toString().trimmed();
            if (s.isEmpty())
                return out;
            // The three notations are tried in turn: 2024-02-01, then 01.02.2024 with the day
            // first, then 20240201.
            date = QDate::fromString(s, Qt::ISODate);
            if (!date.isValid())
                date = QDate::fromString(s, u"dd.MM.yyyy");
            if (!date.isValid())
                date = QDate::fromString(s, u"yyyyMMdd");
        }
        if (!date.isValid())
            throw DbfError(QStringLiteral("Значение \"%1\" не является датой для поля %2: ")
                                   .arg(value.toString(), f.name) +
                               d->path,
                           d->path);
        return date.toString(u"yyyyMMdd").toLatin1();
    }
    case 'L': {
        bool b = false;
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().trimmed().toUpper();
            if (s.isEmpty())
                return out;
            // Any other text that is not empty counts as false.
            b = s == u"T" || s == u"Y" || s == u"1" || s == u"TRUE";
        } else {
            b = value.toBool();
        }
        out[0] = b ? 'T' : 'F';
        return out;
    }
    case 'I': {
        putLe32(out.data(), std::uint32_t(qint32(value.toLongLong())));
        return out;
    }
    default:
        throw DbfError(QStringLiteral("Запись в поле %1 типа %2 не поддерживается: ")
                               .arg(f.name)
                               .arg(QChar(f.type)) +
                           d->path,
                       d->path);
    }
}

namespace {
void requireWritable(const DbfTable& t, OpenMode mode)
{
    if (mode == OpenMode::Read)
        throw DbfError(QStringLiteral("Таблица открыта только для чтения: ") + t.path(), t.path());
}
} // namespace

// Starts from a blank record, lays the encoded values over it and returns the number of the new
// record. Every value is encoded before the first write, so an unknown field or a bad value leaves
// the file as it was.
int DbfTable::append(const FieldValues& values)
{
    requireWritable(*this, d->mode);
    QByteArray rec(d->recordLength, ' ');
    // These fields are binary: four blanks would read back as 0x20202020, which is 538976288, so
    // they start as zero.
    for (int i = 0; i < d->fields.size(); ++i)
        if (d->fields[i].type == 'I')
            std::memset(rec.data() + d->offsets[i], 0, size_t(d->fields[i].length));
    for (const auto& [name, value] : values) {
        const int i = fieldIndex(name);
        if (i < 0)
            d->fail(QStringLiteral("Поле %1 не найдено").arg(name));
        const QByteArray b = encodeField(i, value);
        std::memcpy(rec.data() + d->offsets[i], b.constData(), size_t(b.size()));
    }
    const int recno = d->recordCount;
    // The write begins where the old end marker stood, so a new one goes with the record. The
    // header is updated after it, so that it does not count a record that has not been written.
    rec += kEofMarker;
    d->writeExact(qint64(d->headerLength) + qint64(recno) * d->recordLength, rec.constData(), rec.size());
    d->recordCount = recno + 1;
    d->writeHeaderCountAndDate();
    d->invalidateCache();
    return recno;
}

void DbfTable::update(int recno, const FieldValues& values)
{
    requireWritable(*this, d->mode);
    // A copy of the stored record, deletion mark included, so fields that values does not name
    // keep their bytes.
    QByteArray rec(d->recordBytes(recno), d->recordLength);
    for (const auto& [name, value] : values) {
        const int i = fieldIndex(name);
        if (i < 0)
            d->fail(QStringLiteral("Поле %1 не найдено").arg(name));
        const QByteArray b = encodeField(i, value);
        std::memcpy(rec.data() + d->offsets[i], b.constData(), size_t(b.size()));
    }
    d->writeExact(qint64(d->headerLength) + qint64(recno) * d->recordLength, rec.constData(), rec.size());
    d->writeHeaderCountAndDate();
    d->invalidateCache();
}

void DbfTable::setDeleted(int recno, bool deleted)
{
    requireWritable(*this, d->mode);
    d->recordBytes(recno); // range check
    // Only the mark is written. The record's data stays in the file, so a deleted record can be
    // brought back until pack leaves it out.
    const char flag = deleted ? '*' : ' ';
    d->writeExact(qint64(d->headerLength) + qint64(recno) * d->recordLength, &flag, 1);
    d->invalidateCache();
}

// Copies the header and the records not marked as deleted into a new file, then renames that over
// the table. Record numbers change, so numbers kept from before are no longer valid. Memo files
// are not touched; the copied records keep their block numbers.
void DbfTable::pack()
{
    if (d->mode != OpenMode::Exclusive)
        d->fail(QStringLiteral("Сжатие таблицы требует монопольного доступа"));
    // The whole header is copied as it is, with field descriptors and anything behind them; only
    // the date and the count are changed.
    QByteArray header(d->headerLength, Qt::Uninitialized);
    d->readExact(0, header.data(), header.size());

    // The new file is written beside the table in its own folder, never through a link, and
    // takes the table's name only once whole: a failure leaves the table as it was.
    const os::FolderHandle& folder = d->folder;
    const QString working = os::workingName(d->fileName);
    if (!folder.isOpen())
        d->fail(QStringLiteral("Не удалось создать файл для сжатия таблицы"));
    if (folder.entry(working).kind != os::EntryKind::Folder)
        folder.remove(working);
    // The packed table keeps the rights the table had.
    struct stat was {};
    const mode_t mode = ::fstat(d->fd, &was) == 0 ? (was.st_mode & 0777) : 0644;
    // The mode given at creation is reduced by the umask, so fchmod sets it again in full.
    const int out = folder.createFile(working, mode);
    if (out < 0)
        d->fail(QStringLiteral("Не удалось создать файл для сжатия таблицы"));
    ::fchmod(out, mode);
    const QDate today = QDate::currentDate();
    header[1] = char(today.year() % 100);
    header[2] = char(today.month());
    header[3] = char(today.day());
    bool written = os::writeAll(out, header);
    // One buffer for the whole table, taken once: the kept records are gathered in it and
    // written a chunk at a time.
    QByteArray body(qsizetype(kChunkBytes) + d->recordLength + 1, Qt::Uninitialized);
    // Stays below kChunkBytes at the start of each round, so one more record and the end marker
    // always fit into body.
    qsizetype filled = 0;
    int kept = 0;
    for (int i = 0; i < d->recordCount && written; ++i) {
        const char* r = d->recordBytes(i);
        if (r[0] == '*')
            continue;
        std::memcpy(body.data() + filled, r, size_t(d->recordLength));
        filled += d->recordLength;
        ++kept;
        if (filled >= kChunkBytes) {
            written = os::writeAll(out, QByteArray::fromRawData(body.constData(), filled));
            filled = 0;
        }
    }
    body[filled++] = kEofMarker;
    char count[4];
    // The number of kept records is known only after the loop, so it is written over the old count
    // at byte 4, before fsync and the rename.
    putLe32(count, std::uint32_t(kept));
    written = written && os::writeAll(out, QByteArray::fromRawData(body.constData(), filled))
        && ::pwrite(out, count, 4, 4) == 4 && ::fsync(out) == 0;
    ::close(out);
    if (!written || !folder.rename(working, folder, d->fileName)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        folder.remove(working);
        d->fail(QStringLiteral("Не удалось записать сжатую таблицу (%1)").arg(reason));
    }

    // The old inode (and its lock) is gone: take the new file under the same lock.
    const os::FolderHandle at = folder;
    const QString name = d->fileName;
    const QString path = d->path;
    const CodePage cp = d->codePage;
    const qint64 memoLimit = d->memoLimit;
    DbfTable packed = openAt(at, name, {OpenMode::Exclusive, cp, memoLimit});
    packed.d->path = path;
    *this = std::move(packed);
}

// ---- DbfRecord -------------------------------------------------------------------------

bool DbfRecord::isDeleted() const { return !bytes_.isEmpty() && bytes_[0] == '*'; }

QByteArray DbfRecord::raw(int field) const
{
    const auto& d = *table_->d;
    return bytes_.mid(d.offsets.at(field), d.fields.at(field).length);
}

// True for an empty field and also for one whose content cannot be converted; unconverted tells
// the two apart.
bool DbfRecord::isNull(int field) const { return !value(field).isValid(); }

bool DbfRecord::isNull(const QString& field) const { return !value(field).isValid(); }

QVariant DbfRecord::value(const QString& field) const
{
    const int i = table_->fieldIndex(field);
    if (i < 0)
        throw DbfError(QStringLiteral("Поле %1 не найдено: ").arg(field) + table_->path(), table_->path());
    return value(i);
}

// An invalid QVariant stands for no value. Content of the wrong form usually gives the same, while
// a number out of range throws, so that damage is not passed on as data.
QVariant DbfRecord::value(int field) const
{
    const auto& d = *table_->d;
    const FieldDef& f = d.fields.at(field);
    const char* p = bytes_.constData() + d.offsets.at(field);
    const int n = f.length;
    switch (f.type) {
    case 'C': {
        int e = n;
        while (e > 0 && (p[e - 1] == ' ' || p[e - 1] == '\0'))
            --e;
        if (e == 0)
            return {};
        return decodeText(*d.charset, p, e);
    }
    case 'N':
    case 'F': {
        const QByteArray t = trimmedAscii(p, n);
        if (t.isEmpty())
            return {};
        // Whole numbers come back as qint64 and so stay exact. Text that toLongLong refuses, such
        // as "5.0", goes on to the conversion as double.
        if (f.type == 'N' && f.decimals == 0) {
            bool ok = false;
            const qint64 v = t.toLongLong(&ok);
            if (ok)
                return v;
        }
        bool ok = false;
        // Some programs write a decimal comma, so it is turned into a point first.
        const double v = QByteArray(t).replace(',', '.').toDouble(&ok);
        // A dBase number is at most 20 characters written plainly; an exponent beyond that
        // (1e300) or a NaN is damage, and no later integer conversion may meet it.
        if (ok && !(std::fabs(v) < 1e18))
            throw DbfError(QStringLiteral("Значение \"%1\" поля %2 вне допустимого диапазона (запись %3): ")
                                   .arg(QString::fromLatin1(t), f.name)
                                   .arg(recno_ + 1)
                               + d.path,
                           d.path);
        return ok ? QVariant(v) : QVariant();
    }
    case 'D': {
        if (isBlank(p, n))
            return {};
        const QDate date = parseDbfDate(p, n);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case 'L': {
        switch (p[0]) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
            return true;
        case 'F':
        case 'f':
        case 'N':
        case 'n':
            return false;
        default:
            return {};
        }
    }
    case 'M':
        return memo(field, d.memoLimit).value;
    case 'I':
        // The cast to qint32 restores the sign: four bytes of FF (hex) are -1, not 4294967295.
        return qint64(qint32(le32(reinterpret_cast<const unsigned char*>(p))));
    case 'B': {
        if (n != 8)
            return {};
        double v;
        std::memcpy(&v, p, 8);
        if (!std::isfinite(v))
            throw DbfError(QStringLiteral("Значение поля %1 вне допустимого диапазона: ").arg(f.name) + d.path, d.path);
        return v;
    }
    case 'Y': {
        if (n != 8)
            return {};
        // The currency type is stored as an integer in ten-thousandths: 123456 stands for 12.3456.
        qint64 v;
        std::memcpy(&v, p, 8);
        return double(v) / 10000.0;
    }
    case 'T': {
        if (n != 8)
            return {};
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        // Two integers: the Julian day and the milliseconds since midnight. Day 2451545 with
        // 45000000 is 1 January 2000, 12:30. Day 0 marks an empty field.
        const qint64 jd = qint32(le32(u));
        const qint64 ms = qint32(le32(u + 4));
        if (jd == 0)
            return {};
        return QDateTime(julianToDate(jd), QTime::fromMSecsSinceStartOfDay(int(ms)));
    }
    default: {
        int e = n;
        while (e > 0 && (p[e - 1] == ' ' || p[e - 1] == '\0'))
            --e;
        if (e == 0)
            return {};
        return decodeText(*d.charset, p, e);
    }
    }
}

// Returns what stands in a field when value cannot make sense of it, and an empty string when the
// field is blank or converts. A date field holding "20241399" gives just that text; for a memo the
// result is the reason it was not read.
QString DbfRecord::unconverted(int field) const
{
    const auto& d = *table_->d;
    const FieldDef& f = d.fields.at(field);
    const char* p = bytes_.constData() + d.offsets.at(field);
    switch (f.type) {
    case 'N':
    case 'F':
    case 'D':
        break;
    case 'L':
        // dBase writes a question mark for a logical value not yet set, so it counts as empty and
        // not as damage.
        if (p[0] == '?')
            return {};
        break;
    case 'M': {
        const MemoText m = memo(field, d.memoLimit);
        if (!m.fault.isEmpty())
            return m.fault;
        if (!m.over)
            return {};
        return m.length >= 0
            ? QStringLiteral("примечание длиной %1 байт, больше предела %2 байт").arg(m.length).arg(d.memoLimit)
            : QStringLiteral("примечание длиннее предела %1 байт").arg(d.memoLimit);
    }
    default:
        return {};
    }
    if (isBlank(p, f.length) || value(field).isValid())
        return {};
    const QByteArray t = trimmedAscii(p, f.length);
    return decodeText(*d.charset, t.constData(), int(t.size()));
}

// Other field types and blank fields give an empty result with no fault. A negative limit counts
// as 0.
MemoText DbfRecord::memo(int field, qint64 limit) const
{
    const auto& d = *table_->d;
    const FieldDef& f = d.fields.at(field);
    const char* p = bytes_.constData() + d.offsets.at(field);
    if (f.type != 'M' || isBlank(p, f.length))
        return {};
    const DbfTable::Impl::MemoRead read = d.readMemo(p, f.length, std::max<qint64>(0, limit));
    MemoText out;
    out.length = read.length;
    out.over = read.over;
    out.fault = read.fault;
    // An empty text leaves value invalid, so an empty memo reads as null, just as a blank
    // character field does.
    if (!read.text.isEmpty())
        out.value = read.text;
    return out;
}

QString DbfRecord::text(const QString& field) const
{
    const QVariant v = value(field);
    if (!v.isValid())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(u"dd.MM.yyyy");
    return v.toString();
}

// Fractions are cut towards zero: 12.9 gives 12 and -12.9 gives -12. A missing value gives 0.
qint64 DbfRecord::toInt(const QString& field) const
{
    const QVariant v = value(field);
    if (v.typeId() == QMetaType::Double) {
        // Outside the range of a 64-bit integer the conversion would be undefined.
        const double x = v.toDouble();
        // The bound lies a little inside the qint64 range of about 9.22e18, and the negated form
        // would also catch a NaN.
        if (!(x > -9.2e18 && x < 9.2e18))
            throw DbfError(QStringLiteral("Значение %1 поля %2 не помещается в целое число: ")
                                   .arg(QString::number(x), field)
                               + table_->path(),
                           table_->path());
        return qint64(x);
    }
    return v.toLongLong();
}

double DbfRecord::toDouble(const QString& field) const { return value(field).toDouble(); }
QDate DbfRecord::toDate(const QString& field) const
{
    const QVariant v = value(field);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}
bool DbfRecord::toBool(const QString& field) const { return value(field).toBool(); }

// Reads the digits as stored, without passing through double, so amounts stay exact: "12.50" at
// scale 2 is 1250. A blank field, one that is not numeric or one that does not parse gives
// nullopt.
std::optional<qint64> DbfRecord::toScaled(const QString& field, int scale) const
{
    const int i = table_->fieldIndex(field);
    if (i < 0)
        throw DbfError(QStringLiteral("Поле %1 не найдено: ").arg(field) + table_->path(), table_->path());
    const auto& d = *table_->d;
    const FieldDef& f = d.fields.at(i);
    if (f.type != 'N' && f.type != 'F')
        return std::nullopt;
    return parseScaled(trimmedAscii(bytes_.constData() + d.offsets.at(i), f.length), scale);
}

// Keeps what a conversion would lose, such as closing zeros: "12.50" stays so, where value would
// give 12.5.
QString DbfRecord::numberAsWritten(const QString& field) const
{
    const int i = table_->fieldIndex(field);
    if (i < 0)
        throw DbfError(QStringLiteral("Поле %1 не найдено: ").arg(field) + table_->path(), table_->path());
    const auto& d = *table_->d;
    const FieldDef& f = d.fields.at(i);
    if (f.type != 'N' && f.type != 'F')
        return text(field);
    return QString::fromLatin1(trimmedAscii(bytes_.constData() + d.offsets.at(i), f.length));
}

// ---- DbfCursor -------------------------------------------------------------------------

DbfCursor::DbfCursor(const DbfTable& table) : table_(table) { first(); }

void DbfCursor::first() { seek(0); }

// At the end it does nothing, so calling it once too often does no harm.
void DbfCursor::next()
{
    if (!eof())
        seek(current_.recordNumber() + 1);
}

// Moves to the first record from the given number on that is not deleted. If there is none,
// current_ becomes an empty record, and that is how the end is marked.
void DbfCursor::seek(int from)
{
    for (int i = from; i < table_.recordCount(); ++i) {
        if (!table_.isDeleted(i)) {
            current_ = table_.record(i);
            return;
        }
    }
    current_ = DbfRecord();
}

// ---- folder helpers --------------------------------------------------------------------

QString resolveFile(const QString& folder, const QString& name)
{
    // Only a bare file name is accepted; anything with a path separator, or a dot name, could lead
    // out of the folder.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"." || name == u"..")
        return {};
    const os::FolderEntry found = os::FolderHandle::open(folder).find(name);
    return found.isFile() ? QDir(folder).filePath(found.name) : QString();
}

bool fileExistsIn(const QString& folder, const QString& name) { return !resolveFile(folder, name).isEmpty(); }

void PackDbf(const QString& folder, const QString& tableName)
{
    PackDbf(os::FolderHandle::open(folder), tableName);
}

void PackDbf(const os::FolderHandle& dir, const QString& tableName)
{
    // Uses the name as the folder lists it. If nothing was found the given name goes to openAt,
    // whose error then names the missing table.
    const os::FolderEntry found = dir.find(tableName);
    DbfTable t = DbfTable::openAt(dir, found.exists() ? found.name : tableName, {OpenMode::Exclusive});
    t.pack();
}

} // namespace zared::dbf
