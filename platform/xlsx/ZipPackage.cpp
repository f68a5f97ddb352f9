#include "ZipPackage.h"

#include "CellRef.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlwriter.h>
#include <zip.h>
#include <zlib.h>

#include <QStringDecoder>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace zared::xlsx {

// ---------------------------------------------------------------- zip

ZipReader::ZipReader(const QString& path, ZipLimits limits)
    : path_(path)
    , limits_(limits)
{
    int err = 0;
    zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!zip_)
        throw Error(QStringLiteral("Не удается открыть файл \"%1\" как пакет zip").arg(path));
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    if (count < 0 || count > limits_.entries) {
        zip_discard(zip_);
        zip_ = nullptr;
        throw Error(QStringLiteral("Файл \"%1\" содержит слишком много частей (%2; допустимо не более %3)")
                        .arg(path)
                        .arg(qlonglong(count))
                        .arg(limits_.entries));
    }
    // Entries are looked up by name as the packages' readers see it: a second entry of a name
    // would never be read, and which of the two is read would be the archive's choice.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip_, zip_uint64_t(i), 0);
        if (!name)
            continue;
        const QString second = QString::fromUtf8(name);
        const QString key = entryKey(second);
        const auto earlier = index_.constFind(key);
        if (earlier == index_.constEnd()) {
            index_.insert(key, i);
            continue;
        }
        const QString first = QString::fromUtf8(zip_get_name(zip_, zip_uint64_t(*earlier), 0));
        zip_discard(zip_);
        zip_ = nullptr;
        throw Error(QStringLiteral("Файл \"%1\" содержит две части с одним именем: \"%2\" и \"%3\" (имена "
                                   "сравниваются без учета регистра букв, \"./\" и вида косой черты); такие файлы не "
                                   "принимаются")
                        .arg(path, first.left(200), second.left(200)));
    }
}

QString ZipReader::entryKey(const QString& name)
{
    QString n = name;
    n.replace(u'\\', u'/');
    QStringList parts;
    for (const QString& part : n.split(u'/', Qt::SkipEmptyParts))
        if (part != u".")
            parts << part;
    // A folder entry stays apart from a file of its name.
    return (parts.join(u'/') + (n.endsWith(u'/') ? QStringLiteral("/") : QString())).toCaseFolded();
}

qint64 ZipReader::locate(const QString& name) const
{
    return index_.value(entryKey(name), -1);
}

ZipReader::~ZipReader()
{
    if (zip_)
        zip_discard(zip_);
}

QStringList ZipReader::names() const
{
    QStringList out;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(zip_, zip_uint64_t(i), 0))
            out << QString::fromUtf8(name);
    return out;
}

bool ZipReader::contains(const QString& name) const
{
    return locate(name) >= 0;
}

QByteArray ZipReader::read(const QString& name) const
{
    const zip_int64_t index = locate(name);
    if (index < 0)
        throw Error(QStringLiteral("В файле \"%1\" нет части \"%2\"").arg(path_, name));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw Error(QStringLiteral("Часть \"%2\" файла \"%1\" повреждена").arg(path_, name));
    if (st.size > zip_uint64_t(limits_.entry) || st.size > zip_uint64_t(limits_.total - inflated_))
        throw Error(QStringLiteral("Файл \"%1\" распаковывается в слишком большой объем (часть \"%2\": %3 байт; "
                                   "допустимо не более %4 байт на часть и %5 байт на весь файл)")
                        .arg(path_, name)
                        .arg(qulonglong(st.size))
                        .arg(limits_.entry)
                        .arg(limits_.total));
    inflated_ += qint64(st.size);
    zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!f)
        throw Error(QStringLiteral("Не удается прочитать часть \"%2\" файла \"%1\"").arg(path_, name));
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    qint64 done = 0;
    bool failed = false;
    while (done < data.size()) {
        const zip_int64_t got = zip_fread(f, data.data() + done, zip_uint64_t(data.size() - done));
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        done += got;
    }
    // The entry is read to its end, so that the library checks what it inflated against the
    // directory; an entry longer than its declared size shows here as well.
    char extra = 0;
    const zip_int64_t beyond = failed ? 0 : zip_fread(f, &extra, 1);
    zip_fclose(f);
    if (failed || done != data.size() || beyond != 0
        || ((st.valid & ZIP_STAT_CRC)
            && crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.constData()), z_size_t(data.size()))
                != st.crc))
        throw Error(QStringLiteral("Часть \"%2\" файла \"%1\" повреждена: ее размер или контрольная сумма не "
                                   "совпадают с указанными в оглавлении архива")
                        .arg(path_, name));
    return data;
}

QString ZipReader::label(const QString& name) const
{
    return QStringLiteral("%1, часть %2").arg(path_, name);
}

bool ZipReader::isLink(const QString& name) const
{
    const zip_int64_t index = locate(name);
    if (index < 0)
        return false;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip_, zip_uint64_t(index), 0, &opsys, &attributes) != 0)
        return false;
    // Unix mode in the high half: the file-type bits of a link.
    constexpr zip_uint32_t typeMask = 0170000;
    constexpr zip_uint32_t linkType = 0120000;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & typeMask) == linkType;
}

void ZipReader::extract(const QString& name, const QString& folder, const QString& fileName) const
{
    const bool plainTarget = !fileName.isEmpty() && !fileName.contains(u'/') && !fileName.contains(u'\\')
        && fileName != u"." && fileName != u".." && !fileName.contains(QChar(0));
    if (!plainTarget)
        throw Error(QStringLiteral("Недопустимое имя файла \"%1\"").arg(fileName));
    const QString stored = QString(name).replace(u'\\', u'/');
    const bool climbs = stored.split(u'/').contains(QStringLiteral(".."));
    const bool absolute = stored.startsWith(u'/') || (stored.size() > 1 && stored.at(1) == u':');
    if (climbs || absolute || isLink(name))
        throw Error(QStringLiteral("Часть \"%2\" файла \"%1\" недопустима: ссылка, абсолютный путь или выход "
                                   "за пределы папки")
                        .arg(path_, name));
    const QByteArray data = read(name);
    // Written beside the target and renamed over it: a link planted at the target is
    // replaced, not followed.
    const QString target = QDir(folder).filePath(fileName);
    const QString tmp = target + QStringLiteral(".part");
    QFile::remove(tmp);
    QFile out(tmp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(data) != data.size() || !out.flush()) {
        out.close();
        QFile::remove(tmp);
        throw Error(QStringLiteral("Не удается записать файл \"%1\"").arg(target));
    }
    out.close();
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(tmp);
        throw Error(QStringLiteral("Не удается записать файл \"%1\"").arg(target));
    }
}

void ZipWriter::add(const QString& name, QByteArray data)
{
    entries_.emplace_back(name, std::move(data));
}

void ZipWriter::save(const QString& path) const
{
    const QString tmp = path + QStringLiteral(".part");
    QFile::remove(tmp);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(tmp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw Error(QStringLiteral("Не удается создать файл \"%1\"").arg(path));
    for (const auto& [name, data] : entries_) {
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index =
            src ? zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 || (level_ > 0 && zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE,
                                                                  zip_uint32_t(level_)) < 0)) {
            if (src && index < 0)
                zip_source_free(src); // owned by the archive once added
            zip_discard(z);
            QFile::remove(tmp);
            throw Error(QStringLiteral("Не удается записать файл \"%1\"").arg(path));
        }
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        QFile::remove(tmp);
        throw Error(QStringLiteral("Не удается записать файл \"%1\"").arg(path));
    }
    QFile::remove(path);
    if (!QFile::rename(tmp, path)) {
        QFile::remove(tmp);
        throw Error(QStringLiteral("Не удается записать файл \"%1\"").arg(path));
    }
}

QString resolvePartName(const QString& baseFolder, const QString& target)
{
    QString joined = target.startsWith(u'/') ? target.mid(1) : baseFolder + target;
    QStringList parts;
    for (const QString& p : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (p == u".")
            continue;
        if (p == u"..") {
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts << p;
    }
    return parts.join(u'/');
}

// ---------------------------------------------------------------- XML reading

namespace {

// What an XML file from outside may hold. The files read (packages, directories, workbook and
// document parts) need no DTD, a few dozen attributes per element at most and no deep nesting;
// anything beyond these bounds is refused before the tree is built, since libxml2 spends time
// far beyond linear on some of it (entity expansion, thousands of attributes of one element).
constexpr int kMaxAttributes = 256;
constexpr int kMaxDepth = 256;
constexpr qsizetype kMaxTextBytes = 8 * 1024 * 1024; // one text, CDATA section or attribute value

// What libxml2's tree of a document costs: a node for every element, text, comment,
// instruction and CDATA section, an attribute and the node of its value for every attribute,
// each a block of the allocator; a copy of every text or value longer than what a node holds
// itself; the document's size once more for what grows in pieces; and the dictionary of names.
// The different strings the dictionary takes in (names of elements and attributes, runs of
// blanks between elements, which the parser also shares) are few in any file the programs
// read; their number is bounded, since a dictionary of millions of them takes minutes.
constexpr qint64 blockBytes(qint64 n) { return std::max<qint64>(32, (n + 8 + 15) / 16 * 16); }
constexpr qint64 kNodeBytes = blockBytes(sizeof(xmlNode));
constexpr qint64 kAttributeBytes = blockBytes(sizeof(xmlAttr)) + kNodeBytes;
constexpr qsizetype kInlineText = 2 * sizeof(void*) - 1; // what a node holds itself (XML_PARSE_COMPACT)
constexpr int kMaxNames = 65536;
constexpr int kMaxBlankRuns = 65536;
constexpr qint64 kDictionaryEntryBytes = 48;

class XmlBounds {
public:
    XmlBounds(const QByteArray& data, const QString& what)
        : p_(data.constData())
        , n_(data.size())
        , what_(what)
    {
    }

    // Empty when the text keeps within the bounds; else the message for the user.
    QString check()
    {
        qsizetype i = 0;
        if (n_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
            i = 3;
        while (i < n_ && isSpace(p_[i]))
            ++i;
        if (i >= n_ || p_[i] != '<')
            return malformed();
        int depth = 0;
        while (i < n_) {
            const char* lt = static_cast<const char*>(std::memchr(p_ + i, '<', size_t(n_ - i)));
            const qsizetype at = lt ? lt - p_ : n_;
            if (at - i > kMaxTextBytes)
                return tooLong();
            if (at > i && !text(i, at - i))
                return QStringLiteral("Файл \"%1\" содержит больше %2 разных промежутков из пробелов между элементами")
                    .arg(what_)
                    .arg(kMaxBlankRuns);
            if (!lt)
                break;
            i = at;
            if (startsWith(i, "<!--")) {
                const qsizetype end = after(i + 4, "-->");
                if (end > 0)
                    node(end - i);
                i = end;
            } else if (startsWith(i, "<![CDATA[")) {
                const qsizetype end = after(i + 9, "]]>");
                if (end > 0 && end - i > kMaxTextBytes + 12)
                    return tooLong();
                if (end > 0)
                    node(end - i);
                i = end;
            } else if (startsWith(i, "<!")) {
                return QStringLiteral("Файл \"%1\" содержит объявление типа документа или сущностей (<!DOCTYPE, "
                                      "<!ENTITY); такие файлы не принимаются")
                    .arg(what_);
            } else if (startsWith(i, "<?")) {
                const qsizetype end = after(i + 2, "?>");
                if (end > 0)
                    node(end - i);
                i = end;
            } else if (startsWith(i, "</")) {
                --depth;
                i = after(i + 2, ">");
            } else {
                QString error;
                bool closed = false;
                i = startTag(i + 1, closed, error);
                if (!error.isEmpty())
                    return error;
                if (!closed && ++depth > kMaxDepth)
                    return QStringLiteral("Файл \"%1\": вложенность элементов больше %2 уровней").arg(what_).arg(kMaxDepth);
            }
            if (i < 0)
                return malformed();
        }
        const qint64 tree = nodes_ * kNodeBytes + attributes_ * kAttributeBytes + copies_ + qint64(n_) + dictionary_;
        if (tree > kMaxXmlTreeBytes)
            return QStringLiteral("Файл \"%1\" не принимается: его %2 элементов и текстов и %3 атрибутов заняли бы при "
                                  "разборе около %4 МБ памяти, а на один файл XML допустимо не более %5 МБ")
                .arg(what_)
                .arg(nodes_)
                .arg(attributes_)
                .arg(megabytes(tree))
                .arg(megabytes(kMaxXmlTreeBytes));
        return {};
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static qint64 megabytes(qint64 bytes) { return (bytes + 1024 * 1024 - 1) / (1024 * 1024); }

    // A node whose own text is `length` bytes long.
    void node(qsizetype length)
    {
        ++nodes_;
        if (length > kInlineText)
            copies_ += blockBytes(length + 1);
    }

    // The text between two pieces of markup; false when it is one run of blanks too many.
    bool text(qsizetype from, qsizetype length)
    {
        node(length);
        if (length <= kInlineText || length >= 60)
            return true;
        for (qsizetype k = from; k < from + length; ++k)
            if (!isSpace(p_[k]))
                return true;
        return distinct(blankRuns_, from, length, kMaxBlankRuns);
    }

    // Adds the string to the set of different ones, which the dictionary holds once each;
    // false when that makes more than `limit`.
    bool distinct(QSet<QByteArray>& set, qsizetype from, qsizetype length, int limit)
    {
        const QByteArray s = QByteArray::fromRawData(p_ + from, length);
        if (set.contains(s))
            return true;
        set.insert(QByteArray(p_ + from, length));
        dictionary_ += length + 1 + kDictionaryEntryBytes;
        return set.size() <= limit;
    }

    bool startsWith(qsizetype i, const char* s) const
    {
        const size_t len = std::strlen(s);
        return n_ - i >= qsizetype(len) && std::memcmp(p_ + i, s, len) == 0;
    }

    // The position after the first `s` at or after i; -1 when there is none.
    qsizetype after(qsizetype i, const char* s) const
    {
        const std::string_view text(p_, size_t(n_));
        const size_t at = text.find(s, size_t(i));
        return at == std::string_view::npos ? -1 : qsizetype(at + std::strlen(s));
    }

    // A start tag from its name on: counts it and its attributes; returns the position after
    // it, -1 when it is not well formed.
    qsizetype startTag(qsizetype i, bool& closed, QString& error)
    {
        const qsizetype nameStart = i;
        while (i < n_ && !isSpace(p_[i]) && p_[i] != '>' && p_[i] != '/' && p_[i] != '<' && p_[i] != '=')
            ++i;
        if (i == nameStart || static_cast<unsigned char>(p_[nameStart]) < 0x20)
            return -1;
        const qsizetype nameLength = i - nameStart;
        ++nodes_;
        if (!distinct(names_, nameStart, nameLength, kMaxNames)) {
            error = tooManyNames();
            return i;
        }
        int attributes = 0;
        for (;;) {
            while (i < n_ && isSpace(p_[i]))
                ++i;
            if (i >= n_)
                return -1;
            if (p_[i] == '>')
                return i + 1;
            if (startsWith(i, "/>")) {
                closed = true;
                return i + 2;
            }
            const qsizetype attrStart = i;
            while (i < n_ && !isSpace(p_[i]) && p_[i] != '=' && p_[i] != '>' && p_[i] != '/' && p_[i] != '<')
                ++i;
            if (i == attrStart)
                return -1;
            if (!distinct(names_, attrStart, i - attrStart, kMaxNames)) {
                error = tooManyNames();
                return i;
            }
            while (i < n_ && isSpace(p_[i]))
                ++i;
            if (i >= n_ || p_[i] != '=')
                return -1;
            ++i;
            while (i < n_ && isSpace(p_[i]))
                ++i;
            if (i >= n_ || (p_[i] != '"' && p_[i] != '\''))
                return -1;
            const char* end = static_cast<const char*>(std::memchr(p_ + i + 1, p_[i], size_t(n_ - i - 1)));
            if (!end)
                return -1;
            const qsizetype valueLength = end - (p_ + i + 1);
            if (valueLength > kMaxTextBytes) {
                error = tooLong();
                return i;
            }
            i = end - p_ + 1;
            ++attributes_;
            if (valueLength > kInlineText)
                copies_ += blockBytes(valueLength + 1);
            if (++attributes > kMaxAttributes) {
                const QString name = QString::fromUtf8(p_ + nameStart, std::min<qsizetype>(nameLength, 64));
                error = QStringLiteral("Файл \"%1\": у элемента \"%2\" больше %3 атрибутов").arg(what_, name).arg(kMaxAttributes);
                return i;
            }
        }
    }

    QString malformed() const { return QStringLiteral("Неверный формат XML: %1").arg(what_); }
    QString tooLong() const
    {
        return QStringLiteral("Файл \"%1\" содержит текст длиннее %2 байт").arg(what_).arg(kMaxTextBytes);
    }
    QString tooManyNames() const
    {
        return QStringLiteral("Файл \"%1\" содержит больше %2 разных имен элементов и атрибутов").arg(what_).arg(kMaxNames);
    }

    const char* p_;
    qsizetype n_;
    QString what_;
    qint64 nodes_ = 0;
    qint64 attributes_ = 0;
    qint64 copies_ = 0;     // bytes of the texts and values copied out of the nodes
    qint64 dictionary_ = 0; // bytes of the different names and runs of blanks
    QSet<QByteArray> names_, blankRuns_;
};

// The text of an XML file in UTF-8. Only the encodings the exchange and the office formats
// use are read: UTF-8, windows-1251 and UTF-16 with its byte order mark; any other (UTF-7
// among them, which would let markup pass the bounds unseen) is refused by its name. The
// bounds then hold on the text the parser reads.
class XmlText {
public:
    XmlText(const QByteArray& data, const QString& what)
        : what_(what)
    {
        const auto at = [&](qsizetype i) { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0x100; };
        QStringConverter::Encoding wide = QStringConverter::Utf8;
        qsizetype bom = 0;
        if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
            bom = 3;
        } else if ((at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0)
                   || (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF)) {
            error_ = refusedEncoding(QStringLiteral("UTF-32"));
            return;
        } else if (at(0) == 0xFF && at(1) == 0xFE) {
            wide = QStringConverter::Utf16LE;
            bom = 2;
        } else if (at(0) == 0xFE && at(1) == 0xFF) {
            wide = QStringConverter::Utf16BE;
            bom = 2;
        } else if ((at(0) == 0 && at(1) == '<') || (at(0) == '<' && at(1) == 0)) {
            error_ = refusedEncoding(QStringLiteral("UTF-16 без метки порядка байтов"));
            return;
        }
        const bool sixteen = wide != QStringConverter::Utf8;

        // The declaration, read from the first bytes as they stand.
        const QByteArray head = data.mid(bom, 1024);
        QString start;
        if (sixteen)
            start = QStringDecoder(wide).decode(head.left(head.size() & ~qsizetype(1)));
        else
            start = QString::fromLatin1(head);
        QString declared;
        if (start.startsWith(QStringLiteral("<?xml"))) {
            static const QRegularExpression encoding(QStringLiteral("^<\\?xml[^>]*?\\sencoding\\s*=\\s*([\"'])([^\"']*)\\1"));
            const QRegularExpressionMatch m = encoding.match(start);
            if (m.hasMatch())
                declared = m.captured(2).trimmed();
        }
        const QString name = declared.toUpper();
        enum { Utf8, Cp1251, Utf16 } kind;
        if (name.isEmpty())
            kind = sixteen ? Utf16 : Utf8;
        else if (name == u"UTF-8" || name == u"UTF8")
            kind = Utf8;
        else if (name == u"WINDOWS-1251" || name == u"CP1251")
            kind = Cp1251;
        else if (name == u"UTF-16" || name == u"UTF-16LE" || name == u"UTF-16BE")
            kind = Utf16;
        else {
            error_ = refusedEncoding(declared.left(40));
            return;
        }
        // The byte order mark and the declaration must tell the same.
        if ((kind == Utf16) != sixteen || (bom == 3 && kind != Utf8)) {
            error_ = refusedEncoding(QStringLiteral("%1 при метке порядка байтов %2")
                                         .arg(declared.isEmpty() ? QStringLiteral("UTF-8") : declared.left(40),
                                              sixteen ? QStringLiteral("UTF-16") : QStringLiteral("UTF-8")));
            return;
        }
        if (kind == Utf8) {
            utf8_ = data; // shared, not copied
            return;
        }
        QStringDecoder decoder(kind == Cp1251 ? QStringDecoder("windows-1251") : QStringDecoder(wide));
        if (!decoder.isValid()) {
            error_ = refusedEncoding(declared);
            return;
        }
        // Decoded a piece at a time: the whole text is never held twice over as UTF-16.
        utf8_.reserve(data.size() - bom + data.size() / 4);
        constexpr qsizetype piece = 1024 * 1024;
        for (qsizetype i = bom; i < data.size(); i += piece)
            utf8_ += QString(decoder.decode(QByteArrayView(data.constData() + i, std::min(piece, data.size() - i)))).toUtf8();
        if (decoder.hasError()) {
            error_ = QStringLiteral("Файл \"%1\" содержит байты, недопустимые в кодировке %2")
                         .arg(what_, declared.isEmpty() ? QStringLiteral("UTF-16") : declared);
            utf8_.clear();
        }
    }

    // Empty when the text was read; else the message for the user.
    const QString& error() const { return error_; }
    const QByteArray& utf8() const { return utf8_; }

private:
    QString refusedEncoding(const QString& name) const
    {
        return QStringLiteral("Файл \"%1\" в кодировке %2 не принимается: допустимы UTF-8, windows-1251 и UTF-16 с "
                              "меткой порядка байтов")
            .arg(what_, name);
    }

    QString what_;
    QString error_;
    QByteArray utf8_;
};

} // namespace

namespace {

QString refusalOf(const XmlText& text, const QString& what)
{
    return text.error().isEmpty() ? XmlBounds(text.utf8(), what).check() : text.error();
}

} // namespace

QString XmlDocument::refusalBeforeParsing(const QByteArray& data, const QString& what)
{
    return refusalOf(XmlText(data, what), what);
}

XmlDocument::XmlDocument(const QByteArray& data, const QString& what)
{
    const XmlText text(data, what);
    if (const QString refused = refusalOf(text, what); !refused.isEmpty())
        throw Error(refused);
    // No DTD loading, no entity substitution, no network. The text is UTF-8 whatever its
    // declaration says: it was decoded here when it was not. It is fed in pieces, so that the
    // parser holds no copy of it and keeps none of its own limits on the length of what it
    // looks ahead at (a register of long start tags over 10 MB), which the bounds above
    // replace.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT
        | XML_PARSE_IGNORE_ENC;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    if (!ctxt)
        throw Error(QStringLiteral("Неверный формат XML: %1").arg(what));
    xmlCtxtUseOptions(ctxt, options);
    const QByteArray& utf8 = text.utf8();
    constexpr qsizetype piece = 256 * 1024;
    bool failed = false;
    for (qsizetype i = 0; i < utf8.size() && !failed; i += piece)
        failed = xmlParseChunk(ctxt, utf8.constData() + i, int(std::min(piece, utf8.size() - i)), 0) != 0;
    if (!failed)
        failed = xmlParseChunk(ctxt, nullptr, 0, 1) != 0;
    doc_ = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    const bool wellFormed = ctxt->wellFormed;
    QString cause;
    if (ctxt->lastError.message)
        cause = QStringLiteral(", строка %1: \"%2\"")
                    .arg(ctxt->lastError.line)
                    .arg(QString::fromUtf8(ctxt->lastError.message).trimmed().left(200));
    xmlFreeParserCtxt(ctxt);
    const auto refuse = [this](const QString& message) {
        if (doc_)
            xmlFreeDoc(doc_);
        doc_ = nullptr;
        throw Error(message);
    };
    if (failed || !wellFormed || !doc_ || !xmlDocGetRootElement(doc_))
        refuse(QStringLiteral("Неверный формат XML: %1%2").arg(what, cause));
    if (doc_->intSubset || doc_->extSubset)
        refuse(QStringLiteral("Файл \"%1\" содержит объявление типа документа или сущностей (<!DOCTYPE, "
                                   "<!ENTITY); такие файлы не принимаются")
                        .arg(what));
}

XmlDocument::~XmlDocument()
{
    if (doc_)
        xmlFreeDoc(doc_);
}

xmlNodePtr XmlDocument::root() const
{
    return xmlDocGetRootElement(doc_);
}

QByteArray XmlDocument::serialise() const
{
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc_, &mem, &size, "UTF-8");
    QByteArray out(reinterpret_cast<const char*>(mem), size);
    xmlFree(mem);
    return out;
}

bool isElement(xmlNodePtr n, const char* localName)
{
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST localName) == 0;
}

xmlNodePtr firstChild(xmlNodePtr parent, const char* localName)
{
    if (!parent)
        return nullptr;
    for (xmlNodePtr c = parent->children; c; c = c->next)
        if (isElement(c, localName))
            return c;
    return nullptr;
}

std::vector<xmlNodePtr> children(xmlNodePtr parent, const char* localName)
{
    std::vector<xmlNodePtr> out;
    if (!parent)
        return out;
    for (xmlNodePtr c = parent->children; c; c = c->next)
        if (isElement(c, localName))
            out.push_back(c);
    return out;
}

namespace {

void collectDescendants(xmlNodePtr node, const char* localName, std::vector<xmlNodePtr>& out)
{
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (isElement(c, localName))
            out.push_back(c);
        collectDescendants(c, localName, out);
    }
}

} // namespace

std::vector<xmlNodePtr> descendants(xmlNodePtr node, const char* localName)
{
    std::vector<xmlNodePtr> out;
    if (!node)
        return out;
    if (isElement(node, localName))
        out.push_back(node);
    collectDescendants(node, localName, out);
    return out;
}

QString attr(xmlNodePtr n, const char* localName)
{
    if (!n)
        return {};
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        if (xmlStrcmp(a->name, BAD_CAST localName) == 0) {
            xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
            const QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
            xmlFree(v);
            return s;
        }
    }
    return {};
}

bool hasAttr(xmlNodePtr n, const char* localName)
{
    if (!n)
        return false;
    for (xmlAttrPtr a = n->properties; a; a = a->next)
        if (xmlStrcmp(a->name, BAD_CAST localName) == 0)
            return true;
    return false;
}

QString textOf(xmlNodePtr n)
{
    if (!n)
        return {};
    // The text and CDATA below the node, in document order; references to entities are not
    // followed (a document never declares any, and expanding them would multiply the text).
    QByteArray out;
    const auto take = [&out](xmlNodePtr t) {
        if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content)
            out += reinterpret_cast<const char*>(t->content);
    };
    if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE) {
        take(n);
        return QString::fromUtf8(out);
    }
    for (xmlNodePtr c = n->children; c && c != n;) {
        take(c);
        if (c->children && (c->type == XML_ELEMENT_NODE)) {
            c = c->children;
            continue;
        }
        while (c != n && !c->next)
            c = c->parent;
        if (c == n)
            break;
        c = c->next;
    }
    return QString::fromUtf8(out);
}

QByteArray nodeXml(xmlDocPtr doc, xmlNodePtr n)
{
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, doc, n, 0, 0);
    QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
}

// ---------------------------------------------------------------- XML writing

struct XmlWriter::Impl {
    xmlBufferPtr buf = nullptr;
    xmlTextWriterPtr w = nullptr;
};

XmlWriter::XmlWriter()
    : d(std::make_unique<Impl>())
{
    d->buf = xmlBufferCreate();
    d->w = xmlNewTextWriterMemory(d->buf, 0);
    xmlTextWriterStartDocument(d->w, nullptr, "UTF-8", "yes");
}

XmlWriter::~XmlWriter()
{
    if (d->w)
        xmlFreeTextWriter(d->w);
    if (d->buf)
        xmlBufferFree(d->buf);
}

void XmlWriter::start(const char* name)
{
    xmlTextWriterStartElement(d->w, BAD_CAST name);
}

namespace {
// Characters XML 1.0 cannot carry are dropped from names and formulas.
QString stripInvalidXml(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}
} // namespace

void XmlWriter::attr(const char* name, const QString& value)
{
    xmlTextWriterWriteAttribute(d->w, BAD_CAST name, BAD_CAST stripInvalidXml(value).toUtf8().constData());
}

void XmlWriter::attr(const char* name, const char* value)
{
    xmlTextWriterWriteAttribute(d->w, BAD_CAST name, BAD_CAST value);
}

void XmlWriter::attr(const char* name, double value)
{
    attr(name, QString::number(value, 'g', 15));
}

void XmlWriter::attrInt(const char* name, long long value)
{
    attr(name, QString::number(value));
}

void XmlWriter::text(const QString& value, bool officeEscape)
{
    const QString t = officeEscape ? escapeForXml(value) : stripInvalidXml(value);
    xmlTextWriterWriteString(d->w, BAD_CAST t.toUtf8().constData());
}

void XmlWriter::raw(const QByteArray& xml)
{
    xmlTextWriterWriteRaw(d->w, BAD_CAST xml.constData());
}

void XmlWriter::end()
{
    xmlTextWriterEndElement(d->w);
}

void XmlWriter::element(const char* name, const QString& value)
{
    start(name);
    text(value);
    end();
}

QByteArray XmlWriter::finish()
{
    xmlTextWriterEndDocument(d->w);
    xmlFreeTextWriter(d->w);
    d->w = nullptr;
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(d->buf)), xmlBufferLength(d->buf));
}

QString escapeForXml(const QString& s)
{
    QString out;
    bool plain = true;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF) {
            plain = false;
            break;
        }
    }
    if (plain && !s.contains(QStringLiteral("_x")))
        return s;
    out.reserve(s.size() + 8);
    for (int i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF) {
            out += QStringLiteral("_x%1_").arg(QString::number(int(u), 16).toUpper().rightJustified(4, u'0'));
            continue;
        }
        // A literal "_x0041_" in the text is itself escaped, so that reading gives it back.
        if (u == u'_' && QStringView(s).mid(i).size() >= 7
            && QRegularExpression(QStringLiteral("^_x[0-9A-Fa-f]{4}_")).match(QStringView(s).mid(i)).hasMatch()) {
            out += QStringLiteral("_x005F_");
            continue;
        }
        out += s[i];
    }
    return out;
}

QString unescapeFromXml(const QString& s)
{
    if (!s.contains(QStringLiteral("_x")))
        return s;
    static const QRegularExpression re(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    int last = 0;
    auto it = re.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(s).mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUInt(nullptr, 16)));
        last = int(m.capturedEnd());
    }
    out += QStringView(s).mid(last);
    return out;
}

} // namespace zared::xlsx
