/*
 * Holds a settings file as a vector of lines that keep their raw bytes and endings beside the
 * decoded text, so that an edit and save give back the other lines unchanged. reload() settles the
 * encoding from the whole data before parse() splits it, because each line is decoded by it.
 * Lookups walk the lines afresh, and values are cut from the raw bytes, since one file may mix
 * CP1251 and CP866. A write runs from writeText() through writeBytes() to save(); when saving
 * fails, the first two put back the encoding and the lines.
 */
#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zared::ini {

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

// Space and tab alone, as this is used on undecoded bytes: 0xA0 is a no-break space in CP1251, but
// the letter "а" in CP866 and the second byte of "Р" in UTF-8.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmedBytes(const QByteArray& bytes)
{
    qsizetype b = 0;
    qsizetype e = bytes.size();
    while (b < e && isBlank(bytes[b]))
        ++b;
    // The bound is b, not 0, so a value of nothing but blanks ends with b equal to e and gives an
    // empty result.
    while (e > b && isBlank(bytes[e - 1]))
        --e;
    return bytes.mid(b, e - b);
}

// A value in matching single or double quotes loses them.
QByteArray unquoted(const QByteArray& value)
{
    // The size test keeps a lone quote, which is its own first and last character, from being
    // taken for a pair. One pair goes at most: ""x"" becomes "x".
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasNonAscii(const QByteArray& data)
{
    // char may be signed, and then a byte such as 0xD0 is negative and would compare below 0x80
    // without the cast.
    for (char c : data)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

bool isValidUtf8(const QByteArray& data)
{
    // Stateless makes a sequence cut off at the end of the data an error, instead of keeping it
    // for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts when its result becomes a QString, so this variable is needed for
    // hasError() to have anything to tell.
    const QString text = decoder(data);
    return !decoder.hasError();
}

// The text in a single-byte code page; `lost` set when the code page cannot hold all of it.
QByteArray inCodePage(const char* codePage, const QString& text, bool* lost)
{
    QStringEncoder encoder(codePage);
    const QByteArray bytes = encoder(text);
    // The flag is set but never cleared, so a caller starts it at false and may gather several
    // texts in one flag.
    if (encoder.hasError())
        *lost = true;
    return bytes;
}

// Also serves as a marker: reload() compares problem_ with this text to tell a thing that is no
// file from a file that cannot be read.
const QString notAFile = QStringLiteral("не обычный файл (канал, устройство или папка)");

// A lone "\r" counts too: at the end of a value in a file with "\n" endings, parse() would take it
// for part of the line ending.
bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// The file's own byte order mark is taken off before its lines are read: a value or name that
// begins with U+FEFF keeps it, as it was written.
QString fromUtf8Whole(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// Why the file cannot be opened for reading, in Russian; empty for a file that is not there.
QString openFailure(int error, const QString& fileName)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        // An empty answer leaves problem_ empty, and so save() stays allowed and the first write
        // can create the file.
        return QString();
    case EACCES:
    case EPERM: {
        const QFileInfo info(fileName);
        // An owner id that has no account name gives an empty owner(), and the message then shows
        // the number.
        const QString owner = info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner();
        return QStringLiteral("нет прав на чтение файла (его владелец %1)").arg(owner);
    }
    case EISDIR:
        return notAFile;
    case ELOOP:
        return QStringLiteral("ссылка, которая ведет по кругу к самой себе (или через слишком много ссылок)");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла или пути");
    case EIO:
        return QStringLiteral("ошибка чтения с диска");
    default:
        return QStringLiteral("ошибка чтения файла (код ошибки системы %1)").arg(error);
    }
}

} // namespace

QString decodeOem(const QByteArray& bytes)
{
    QStringDecoder decoder("IBM866");
    return decoder(bytes);
}

// A failed reading is not thrown or returned: the object is then one without keys, and problem()
// says why.
IniFile::IniFile(QString fileName) : fileName_(std::move(fileName))
{
    reload();
}

void IniFile::reload()
{
    // Everything is reset first, so that each early return below leaves an object without lines,
    // whatever an earlier reading had found.
    lines_.clear();
    bom_ = false;
    encoding_ = Encoding::Cp1251;
    problem_.clear();
    unreadable_ = false;
    // Opened without waiting, and read only when it is a regular file: a named pipe would hold
    // the program until some other program wrote into it.
    int fd;
    do {
        fd = ::open(QFile::encodeName(fileName_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A file the account may not read is not one without keys: reading it so would put the
        // defaults in place of what it says.
        const int error = errno;
        // The error code is kept in a variable because it is needed again below, when the calls
        // made in openFailure() may already have changed errno.
        problem_ = openFailure(error, fileName_);
        // A link that leads round to itself is no file to read: it is removed or pointed at one.
        unreadable_ = !problem_.isEmpty() && problem_ != notAFile && error != ELOOP;
        return;
    }
    // The check is made on the open descriptor, not on the name, so it speaks of the very thing
    // that will be read even if the name is pointed elsewhere meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A folder can be opened read-only on Linux, so it is refused here and not by the EISDIR
        // case. unreadable_ stays false, which makes remedy() advise removing or renaming it.
        problem_ = notAFile;
        return;
    }
    QFile file;
    // From a successful open on, the QFile closes the descriptor; before that, each way out has to
    // close it by itself.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        problem_ = openFailure(EIO, fileName_);
        unreadable_ = true;
        return;
    }
    QByteArray data = file.readAll();
    // readAll() returns what it got before an error. Parsing that would make the later keys look
    // missing, and the next write would save the file cut short.
    if (file.error() != QFileDevice::NoError) {
        problem_ = openFailure(EIO, fileName_);
        unreadable_ = true;
        lines_.clear();
        return;
    }
    // A byte order mark decides alone; without one, non-ASCII bytes must form valid UTF-8. "Пр" in
    // CP1251 is CF F0, and CF has to be followed by a byte from 80 to BF, so the file stays
    // CP1251. So does pure ASCII, which writeText() treats apart. The mark is cut off so that a
    // "[" after it starts the first line, and bom_ makes save() put it back.
    if (data.startsWith(utf8Bom)) {
        bom_ = true;
        encoding_ = Encoding::Utf8;
        data.remove(0, utf8Bom.size());
    } else if (hasNonAscii(data) && isValidUtf8(data)) {
        encoding_ = Encoding::Utf8;
    }
    parse(data);
}

QString IniFile::decode(const QByteArray& bytes) const
{
    if (encoding_ == Encoding::Utf8)
        return fromUtf8Whole(bytes);
    QStringDecoder decoder("windows-1251");
    return decoder(bytes);
}

// A character missing from CP1251 is not reported here: writeText() has by then refused it or
// switched the file to UTF-8.
QByteArray IniFile::encode(const QString& text) const
{
    if (encoding_ == Encoding::Utf8)
        return text.toUtf8();
    QStringEncoder encoder("windows-1251");
    return encoder(text);
}

// Cuts the data so that raw and eol of all lines, joined in order, give the same bytes again;
// save() rests on this. "a=1\r\nb=2" gives "a=1" with "\r\n", then "b=2" with an empty eol. Data
// ending in "\n" makes no extra empty line.
void IniFile::parse(const QByteArray& data)
{
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype nl = data.indexOf('\n', start);
        Line line;
        if (nl < 0) {
            line.raw = data.mid(start);
            start = data.size();
        } else {
            qsizetype end = nl;
            // Without the first test, an empty line would look at the byte before its own start,
            // which at the top of the file is index -1.
            if (end > start && data[end - 1] == '\r')
                --end;
            line.raw = data.mid(start, end - start);
            line.eol = data.mid(end, nl + 1 - end);
            start = nl + 1;
        }
        line.text = decode(line.raw).trimmed();
        if (line.text.startsWith(QLatin1Char('['))) {
            // The first "]" ends the name and the rest is ignored: in "[ Options ] ; the intake"
            // it is at 10, and the 9 characters before it trim to "Options". A line with no "]"
            // stays Other, even when it holds "=", and does not end the section around it.
            const qsizetype close = line.text.indexOf(QLatin1Char(']'));
            if (close > 0) {
                line.kind = Line::Section;
                line.name = line.text.mid(1, close - 1).trimmed();
            }
        } else if (!line.text.isEmpty() && !line.text.startsWith(QLatin1Char(';'))) {
            // The first "=" ends the name, so "MainDisp=Database=disp.fdb" has the key "MainDisp".
            // A line that begins with "=" has no name and stays Other, though it is kept for
            // saving.
            const qsizetype eq = line.text.indexOf(QLatin1Char('='));
            if (eq > 0) {
                line.kind = Line::Key;
                line.name = line.text.left(eq).trimmed();
            }
        }
        lines_.push_back(std::move(line));
    }
}

int IniFile::findSection(const QString& section) const
{
    const QString wanted = section.trimmed();
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && sameName(lines_[i].name, wanted))
            return int(i);
    return -1;
}

// header must be the index of a section line. The last section ends at lines_.size(), so the
// result may be one past the last line.
int IniFile::sectionEnd(int header) const
{
    size_t i = size_t(header) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return int(i);
}

// Looks in the first section of that name alone; a key that stands only in a later section of the
// same name is not found. The index holds until lines_ changes.
int IniFile::findKey(const QString& section, const QString& key) const
{
    const int header = findSection(section);
    if (header < 0)
        return -1;
    const QString wanted = key.trimmed();
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && sameName(lines_[i].name, wanted))
            return i;
    return -1;
}

// Takes the index of a Key line, which is sure to have "=". The bytes stay undecoded so that the
// caller picks the code page. Blanks go before quotes: from [ "/a b" ] after the "=" comes "/a b"
// and then /a b, while blanks inside the quotes are kept.
QByteArray IniFile::rawValue(int line) const
{
    const QByteArray& raw = lines_[size_t(line)].raw;
    return unquoted(trimmedBytes(raw.mid(raw.indexOf('=') + 1)));
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Line& line : lines_) {
        if (line.kind != Line::Section)
            continue;
        if (!names.contains(line.name, Qt::CaseInsensitive))
            names << line.name;
    }
    return names;
}

bool IniFile::sectionExists(const QString& section) const
{
    return findSection(section) >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return findKey(section, key) >= 0;
}

QStringList IniFile::readSection(const QString& section) const
{
    QStringList keys;
    const int header = findSection(section);
    if (header < 0)
        return keys;
    const int end = sectionEnd(header);
    // A repeated key is listed once, in its first spelling, which matches findKey() returning the
    // first such line.
    for (int i = header + 1; i < end; ++i)
        if (lines_[size_t(i)].kind == Line::Key && !keys.contains(lines_[size_t(i)].name, Qt::CaseInsensitive))
            keys << lines_[size_t(i)].name;
    return keys;
}

QList<QPair<QString, QString>> IniFile::readSectionValues(const QString& section) const
{
    QList<QPair<QString, QString>> values;
    // Each key is looked up again by name, so the cost grows with keys times lines. The values are
    // decoded in the file's own encoding, not in CP866.
    for (const QString& key : readSection(section))
        values.append({key, readString(section, key, QString())});
    return values;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int line = findKey(section, key);
    // The default stands for a missing key alone; a key with nothing after "=" gives an empty
    // string.
    return line < 0 ? defaultValue : decode(rawValue(line));
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    // The empty default here makes a missing key and an empty value look alike, and both then give
    // the caller's default.
    const QString text = readString(section, key, QString()).trimmed();
    if (text.isEmpty())
        return defaultValue;
    bool ok = false;
    int value = 0;
    // "$1F" is read as 1F in base 16, which is 31. A number beyond the range of int, such as
    // "$FFFFFFFF", fails the conversion and gives the default.
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toInt(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    // Words such as "true" or "yes" are no numbers, so they give the default, not true.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QString IniFile::readOemString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int line = findKey(section, key);
    if (line < 0)
        return defaultValue;
    // Works from the raw bytes because the line's text has already been decoded as CP1251, which
    // garbles a CP866 name.
    const QByteArray raw = rawValue(line);
    return encoding_ == Encoding::Utf8 ? fromUtf8Whole(raw) : decodeOem(raw);
}

QByteArray IniFile::lineEnding() const
{
    // In a file of mixed endings the first one found wins. A file that is empty, or a single line
    // without an ending, gets "\r\n".
    for (const Line& line : lines_)
        if (!line.eol.isEmpty())
            return line.eol;
    return QByteArrayLiteral("\r\n");
}

QString IniFile::unwritable(const QString& section, const QString& key, const QString& value)
{
    // Names are judged trimmed, as writeBytes() writes them, so blanks around them are accepted.
    // The value is written as given, so its blanks count.
    const QString s = section.trimmed(), k = key.trimmed();
    if (s.isEmpty())
        return QStringLiteral("пустое имя раздела");
    // The reader ends the name at the first "]", so a section "a]b" would come back as "a".
    if (s.contains(QLatin1Char(']')) || hasLineBreak(s))
        return QStringLiteral("имя раздела \"%1\" содержит \"]\" или перевод строки").arg(section);
    if (k.isEmpty())
        return QStringLiteral("пустое имя ключа");
    // Each of these would make parse() see another line: "a=b" would become key "a", ";a" a
    // comment and "[a" a broken header.
    if (k.contains(QLatin1Char('=')) || hasLineBreak(k) || k.startsWith(QLatin1Char(';')) || k.startsWith(QLatin1Char('[')))
        return QStringLiteral("имя ключа \"%1\" содержит \"=\" или перевод строки или начинается с \";\" или \"[\"")
            .arg(key);
    if (hasLineBreak(value))
        return QStringLiteral("значение содержит перевод строки");
    // The reader trims a value's blanks and tabs and takes off a pair of quotes around it; other
    // spaces (a no-break space) it keeps.
    if (!value.isEmpty() && (isBlank(value.front().toLatin1()) || isBlank(value.back().toLatin1())))
        return QStringLiteral("значение начинается или кончается пробелом или табуляцией");
    // This has to match the test in unquoted(). A lone quote, or one at one end only, passes
    // because the reader leaves it in place.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        return QStringLiteral("значение заключено в кавычки, которые снимаются при чтении");
    return QString();
}

QString IniFile::remedy() const
{
    if (problem_.isEmpty())
        return QString();
    return unreadable_ ? QStringLiteral("дайте своей учетной записи право читать этот файл (или работайте в своей папке "
                                        "с файлом настроек, который можете читать)")
                       : QStringLiteral("удалите или переименуйте его");
}

QString IniFile::cannotHold(const QString& section, const QString& key, const QString& value, bool oem) const
{
    // UTF-8 holds everything; so does a file of ASCII alone, which takes UTF-8 for what CP1251
    // cannot hold.
    if (encoding_ == Encoding::Utf8 || asciiOnly())
        return QString();
    // One flag serves all three checks, as the function returns at the first text that sets it.
    bool lost = false;
    inCodePage("windows-1251", section.trimmed(), &lost);
    if (lost)
        return QStringLiteral("имя раздела \"%1\"").arg(section.trimmed());
    inCodePage("windows-1251", key.trimmed(), &lost);
    if (lost)
        return QStringLiteral("имя ключа \"%1\"").arg(key.trimmed());
    // The value alone may be in CP866; section and key names are in CP1251 even on a line that
    // holds such a value.
    inCodePage(oem ? "IBM866" : "windows-1251", value, &lost);
    if (lost)
        return QStringLiteral("значение \"%1\"").arg(value);
    return QString();
}

// True as well for a file without lines, such as a missing one. Line endings need no check, since
// parse() puts nothing but "\r" and "\n" there.
bool IniFile::asciiOnly() const
{
    for (const Line& line : lines_)
        if (hasNonAscii(line.raw))
            return false;
    return true;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    return writeText(section, key, value, false);
}

bool IniFile::writeOemString(const QString& section, const QString& key, const QString& value)
{
    return writeText(section, key, value, true);
}

bool IniFile::writeText(const QString& section, const QString& key, const QString& value, bool oem)
{
    if (!unwritable(section, key, value).isEmpty() || !cannotHold(section, key, value, oem).isEmpty())
        return false;
    // encoding_ is changed before the save because encode() and decode() depend on it, so the old
    // one is kept for a save that fails.
    const Encoding before = encoding_;
    // A file of ASCII alone reads as UTF-8 once it holds non-ASCII bytes that are valid UTF-8:
    // a value whose CP1251 (or CP866) bytes happen to be so is written in UTF-8, as is one
    // CP1251 cannot hold; the file then reads back as written.
    if (encoding_ == Encoding::Cp1251 && asciiOnly()) {
        bool lost = false;
        // The pieces can be checked one by one because "=", brackets or line endings stand between
        // them in the file, and no UTF-8 sequence runs across an ASCII byte.
        const QList<QByteArray> pieces = {inCodePage(oem ? "IBM866" : "windows-1251", value, &lost),
                                          inCodePage("windows-1251", key.trimmed(), &lost),
                                          inCodePage("windows-1251", section.trimmed(), &lost)};
        bool nonAscii = false, allUtf8 = true;
        for (const QByteArray& piece : pieces) {
            nonAscii = nonAscii || hasNonAscii(piece);
            allUtf8 = allUtf8 && isValidUtf8(piece);
        }
        // "сон" in CP866 is E1 AE AD, one valid UTF-8 sequence, so the file turns to UTF-8.
        // "/данные" in CP1251 has E4 followed by E0, which is not valid, so it stays CP1251. A
        // pure ASCII value changes nothing.
        if (lost || (nonAscii && allUtf8))
            encoding_ = Encoding::Utf8;
    }
    QByteArray bytes;
    if (encoding_ == Encoding::Utf8)
        bytes = value.toUtf8();
    else if (oem) {
        QStringEncoder dos("IBM866");
        bytes = dos(value);
    } else
        bytes = encode(value);
    if (!writeBytes(section, key, bytes)) {
        encoding_ = before;
        return false;
    }
    return true;
}

// encoding_ must already be the one the file will have, since names are encoded by it here. The
// change is made in memory first and then saved whole.
bool IniFile::writeBytes(const QString& section, const QString& key, const QByteArray& encodedValue)
{
    const std::vector<Line> before = lines_;
    const QByteArray eol = lineEnding();
    auto makeLine = [&](const QByteArray& raw) {
        Line line;
        line.raw = raw;
        line.eol = eol;
        // A CP866 value is misread here, but after parsing the text serves only to tell whether a
        // line is blank; kind and name are set separately.
        line.text = decode(raw).trimmed();
        return line;
    };

    const int existing = findKey(section, key);
    if (existing >= 0) {
        Line& line = lines_[size_t(existing)];
        // keep the key and any blanks after "=" exactly as they were
        qsizetype at = line.raw.indexOf('=') + 1;
        while (at < line.raw.size() && isBlank(line.raw[at]))
            ++at;
        // Everything after the kept blanks is replaced, old quotes and trailing blanks included:
        // "GVV= 1 " set to 0 becomes "GVV= 0". The line's own ending is left alone.
        line.raw = line.raw.left(at) + encodedValue;
        line.text = decode(line.raw).trimmed();
    } else {
        Line keyLine = makeLine(encode(key.trimmed()) + '=' + encodedValue);
        keyLine.kind = Line::Key;
        keyLine.name = key.trimmed();
        const int header = findSection(section);
        if (header >= 0) {
            // after the section's last non-blank line, so blank separators stay in place
            int at = sectionEnd(header);
            // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, the
            // place moves from 3 to 2, before the blank line. It never goes above the line after
            // the header.
            while (at - 1 > header && lines_[size_t(at - 1)].text.isEmpty())
                --at;
            // A last line without an ending needs one now, or the new key would be glued to its
            // value.
            if (lines_[size_t(at - 1)].eol.isEmpty())
                lines_[size_t(at - 1)].eol = eol;
            lines_.insert(lines_.begin() + at, keyLine);
        } else {
            if (!lines_.empty() && lines_.back().eol.isEmpty())
                lines_.back().eol = eol;
            Line header = makeLine(encode(QLatin1Char('[') + section.trimmed() + QLatin1Char(']')));
            header.kind = Line::Section;
            header.name = section.trimmed();
            lines_.push_back(header);
            lines_.push_back(keyLine);
        }
    }
    // The old lines come back, so later reads give what the file still holds and not a value that
    // was never stored.
    if (!save()) {
        lines_ = before;
        return false;
    }
    return true;
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::save() const
{
    // What is no regular file (a named pipe, a device, a folder) stays as it is.
    struct stat st {};
    // With a problem, lines_ is empty, and saving would replace the unread file by the one new
    // key. The type is checked again by name because it may have changed since reload(); a missing
    // file fails stat() and goes on to be created.
    if (!problem_.isEmpty()
        || (::stat(QFile::encodeName(fileName_).constData(), &st) == 0 && !S_ISREG(st.st_mode)))
        return false;
    QByteArray data;
    if (bom_)
        data += utf8Bom;
    for (const Line& line : lines_)
        data += line.raw + line.eol;
    // A CP1251 file whose bytes outside ASCII all happen to read as UTF-8 once a value is written
    // (the only other ones were in the value replaced) would be read as UTF-8, every other
    // Russian text of it changed: a comment in CP1251 keeps it read as it is written.
    if (encoding_ == Encoding::Cp1251 && hasNonAscii(data) && isValidUtf8(data)) {
        // The last line may have no ending, and the comment would then become part of its value.
        if (!data.isEmpty() && !data.endsWith('\n'))
            data += lineEnding();
        // The comment's own CP1251 bytes break UTF-8: "фа" is F4 E0, and E0 cannot follow F4. It
        // goes into the data but not into lines_, so a second save from this object tests afresh
        // and does not pile up copies.
        QStringEncoder cp1251("windows-1251");
        data += cp1251(QStringLiteral("; файл настроек в кодировке windows-1251")) + lineEnding();
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure before
    // that, such as a short write, leaves the old settings whole.
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

} // namespace zared::ini
