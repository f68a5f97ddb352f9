/*
 * Reads and writes zip packages through libzip and gives helpers for walking and writing XML
 * through libxml2. A ZipReader checks the entry count and name clashes while it is being
 * constructed, then serves parts by a normalized name; whole reads, streams and extraction share
 * one path, which applies the size limits and ends in a check of length and checksum. A ZipWriter
 * collects parts, builds the archive in memory and only then touches the target folder. XmlWriter
 * fills a buffer from start, attr, text and end calls, and its bytes are complete only after
 * finish. Failures in the zip half are thrown as Error.
 */
#include "ZipPackage.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/KillPoint.h"
#include "platform/os/MadeFiles.h"
#include "platform/os/SafeFile.h"

#include "CellRef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <optional>

#include <fcntl.h>
#include <unistd.h>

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
    index();
}

// Opens the name through the folder's descriptor, so the file comes from the folder already held;
// path_ is put together for messages here and is not used for opening.
ZipReader::ZipReader(const os::FolderHandle& folder, const QString& name, ZipLimits limits)
    : path_(folder.filePath(name))
    , limits_(limits)
{
    const int fd = folder.openFile(name, O_RDONLY);
    if (fd < 0) {
        // Kept at once, since the folder lookup that follows may change errno before the message
        // is made.
        const int why = errno;
        const os::FolderEntry there = folder.entry(name);
        if (there.exists() && !there.isFile())
            throw Error(os::notAFileReason(path_, there.kind));
        throw Error(QStringLiteral("Не удается открыть файл \"%1\": %2").arg(os::shownPath(path_), dialogs::systemReason(why)));
    }
    int err = 0;
    zip_ = zip_fdopen(fd, ZIP_RDONLY, &err); // the archive owns the descriptor once open
    // A failed zip_fdopen leaves the descriptor with the caller, so it is closed here; after
    // success zip_discard takes care of it.
    if (!zip_) {
        ::close(fd);
        throw Error(QStringLiteral("Не удается открыть файл \"%1\" как пакет zip").arg(path_));
    }
    index();
}

// Builds the map from normalized name to entry number that locate() relies on. Both constructors
// call it last, with zip_ already open.
void ZipReader::index()
{
    const QString& path = path_;
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    // libzip gives -1 for a missing archive, so a negative count is refused along with one over
    // the limit, before a single name is looked at.
    if (count < 0 || count > limits_.entries) {
        // A constructor that throws never gets its destructor run, so the archive has to be closed
        // here, and again at the duplicate name below.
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
        // An entry whose name libzip cannot give is skipped: it stays out of the map, so no lookup
        // finds it.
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
        // Both names are copied into QStrings before the archive is discarded, because the
        // pointers zip_get_name returns belong to the archive.
        const QString first = QString::fromUtf8(zip_get_name(zip_, zip_uint64_t(*earlier), 0));
        zip_discard(zip_);
        zip_ = nullptr;
        throw Error(QStringLiteral("Файл \"%1\" содержит две части с одним именем: \"%2\" и \"%3\" (имена "
                                   "сравниваются без учета регистра букв, \"./\" и вида косой черты); такие файлы не "
                                   "принимаются")
                        .arg(path, first.left(200), second.left(200)));
    }
}

// The form in which names are compared: backslashes become slashes, empty and "." pieces drop out,
// letter case is folded. "/XL\\.\\Sheet1.xml" becomes "xl/sheet1.xml". A ".." piece is kept as it
// is, and extract() refuses such names by itself.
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

// The entry number for a name in any spelling entryKey() treats as equal, or -1 when there is
// none. Entry 0 is a valid answer, so callers test for a negative number.
qint64 ZipReader::locate(const QString& name) const
{
    return index_.value(entryKey(name), -1);
}

ZipReader::~ZipReader()
{
    if (zip_)
        zip_discard(zip_);
}

// Names as the archive stores them, in archive order, not the folded keys of the map; each can be
// passed back to the other methods.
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

// One entry being inflated: its declared size and checksum are held against what comes out.
struct ZipReader::Entry : XmlSource {
    Entry(zip_file_t* file, zip_uint64_t size, std::optional<zip_uint32_t> crc, QString path, QString name)
        : file(file)
        , size(size)
        , crc(crc)
        , path(std::move(path))
        , name(std::move(name))
    {
    }
    ~Entry() override { zip_fclose(file); }

    // Hands out at most the declared size, then checks the end. With 10 bytes declared, a stream
    // that stops after 8 fails when the next read yields nothing, and one of 12 fails when the
    // extra byte can still be read. Before the end, `max` must be above zero, since a read of
    // nothing counts as damage.
    qint64 read(char* to, qint64 max) override
    {
        if (done == size) {
            // Read to its end, so that the library checks what it inflated against the
            // directory; an entry longer than its declared size shows here as well.
            char extra = 0;
            if (!checked && (zip_fread(file, &extra, 1) != 0 || (crc && sum != *crc)))
                throw damaged();
            // Once the end has been checked, further reads return 0 without touching the file
            // again.
            checked = true;
            return 0;
        }
        // Capped at what is left of the declared size, so a longer entry cannot bring in more than
        // the limits were checked for.
        const zip_int64_t got = zip_fread(file, to, zip_uint64_t(std::min<qint64>(max, qint64(size - done))));
        if (got <= 0)
            throw damaged();
        // The checksum runs along piece by piece, so a part that is streamed is verified without
        // being held whole.
        sum = crc32_z(sum, reinterpret_cast<const Bytef*>(to), z_size_t(got));
        done += zip_uint64_t(got);
        return got;
    }

    Error damaged() const
    {
        return Error(QStringLiteral("Часть \"%2\" файла \"%1\" повреждена: ее размер или контрольная сумма не "
                                    "совпадают с указанными в оглавлении архива")
                         .arg(path, name));
    }

    // Owned by the entry and closed in its destructor. It was opened from the reader's archive, so
    // the entry has to be read while that ZipReader still exists.
    zip_file_t* file;
    zip_uint64_t size;
    // Empty when the directory gives no checksum; then the length is compared here, but not the
    // sum.
    std::optional<zip_uint32_t> crc;
    QString path, name;
    zip_uint64_t done = 0;
    uLong sum = crc32(0L, Z_NULL, 0);
    bool checked = false;
};

// The common way to a part's content for open(), read() and extract(): finds it, checks its
// declared size against both limits, counts it and opens it.
std::unique_ptr<ZipReader::Entry> ZipReader::openEntry(const QString& name) const
{
    const zip_int64_t index = locate(name);
    if (index < 0)
        throw Error(QStringLiteral("В файле \"%1\" нет части \"%2\"").arg(path_, name));
    zip_stat_t st;
    zip_stat_init(&st);
    // Without a declared size neither the limits nor the end check could work, so such an entry is
    // refused.
    if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw Error(QStringLiteral("Часть \"%2\" файла \"%1\" повреждена").arg(path_, name));
    // The second test compares with what is left of the total instead of adding first, so the sum
    // cannot overflow. With a total of 100 and 70 already counted, a part of 40 is refused because
    // only 30 remain.
    if (st.size > zip_uint64_t(limits_.entry) || st.size > zip_uint64_t(limits_.total - inflated_))
        throw Error(QStringLiteral("Файл \"%1\" распаковывается в слишком большой объем (часть \"%2\": %3 байт; "
                                   "допустимо не более %4 байт на часть и %5 байт на весь файл)")
                        .arg(path_, name)
                        .arg(qulonglong(st.size))
                        .arg(limits_.entry)
                        .arg(limits_.total));
    // Counted by declared size at opening, not by bytes read. Opening the same part twice counts
    // it twice, so the total bounds the work done through this reader and not just the archive's
    // content.
    inflated_ += qint64(st.size);
    zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!f)
        throw Error(QStringLiteral("Не удается прочитать часть \"%2\" файла \"%1\"").arg(path_, name));
    return std::make_unique<Entry>(f, st.size, (st.valid & ZIP_STAT_CRC) ? std::optional<zip_uint32_t>(st.crc) : std::nullopt,
                                   path_, name);
}

std::unique_ptr<XmlSource> ZipReader::open(const QString& name) const
{
    return openEntry(name);
}

// Gives the whole part in memory. The buffer can be made at the declared size up front because
// openEntry() has already held that size to the limit.
QByteArray ZipReader::read(const QString& name) const
{
    const std::unique_ptr<Entry> entry = openEntry(name);
    QByteArray data(qsizetype(entry->size), Qt::Uninitialized);
    qint64 done = 0;
    // Cannot spin: until the declared size is reached, a read gives at least one byte or throws.
    while (done < data.size())
        done += entry->read(data.data() + done, data.size() - done);
    // The null buffer is not written to, since at this point the entry takes its end branch.
    // Without this call a wrong checksum would pass unnoticed; for an empty part it is the only
    // read made.
    entry->read(nullptr, 0); // the end: its length and checksum
    return data;
}

QString ZipReader::label(const QString& name) const
{
    return QStringLiteral("%1, часть %2").arg(path_, name);
}

// Tells whether the entry is stored as a Unix symbolic link. A mode of 0120777 masked with 0170000
// gives 0120000, a link; a regular file's 0100644 gives 0100000. An unknown name answers false,
// and extract() then fails on it in openEntry().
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
    const os::FolderHandle at = os::FolderHandle::open(folder);
    if (!at.isOpen())
        throw Error(at.error());
    extract(name, at, fileName);
}

void ZipReader::extract(const QString& name, const os::FolderHandle& folder, const QString& fileName) const
{
    // The target must be one plain name within the folder: no separators of either kind, no "." or
    // "..", no zero character that would cut the name short in a system call.
    const bool plainTarget = !fileName.isEmpty() && !fileName.contains(u'/') && !fileName.contains(u'\\')
        && fileName != u"." && fileName != u".." && !fileName.contains(QChar(0));
    if (!plainTarget)
        throw Error(QStringLiteral("Недопустимое имя файла \"%1\"").arg(fileName));
    // The name stored in the archive is judged apart from the target name. It is split into
    // pieces, so "a/../b" is refused while "a..b" passes; a colon in second place catches drive
    // paths such as "C:/x".
    const QString stored = QString(name).replace(u'\\', u'/');
    const bool climbs = stored.split(u'/').contains(QStringLiteral(".."));
    const bool absolute = stored.startsWith(u'/') || (stored.size() > 1 && stored.at(1) == u':');
    if (climbs || absolute || isLink(name))
        throw Error(QStringLiteral("Часть \"%2\" файла \"%1\" недопустима: ссылка, абсолютный путь или выход "
                                   "за пределы папки")
                        .arg(path_, name));
    // Opened before anything is written, so a part that is missing or too large fails without a
    // working file being made.
    const std::unique_ptr<Entry> entry = openEntry(name);
    // Written under a working name at the folder's descriptor and renamed over the target there:
    // a link planted at the target is replaced, not followed. The entry goes through in pieces.
    const QString working = folder.filePath(os::workingName(fileName));
    // Carries an error of the archive out of the callback, which reports failure by returning
    // false instead of throwing through writeWith().
    std::optional<Error> broken;
    QString why;
    const bool written = folder.writeWith(
        fileName,
        [&](int fd) {
            // Made new by this call, it stays the same file while it is written: a kill while a
            // big register is written leaves a working file the next start knows as the run's own.
            os::noteMade(working);
            QByteArray piece(1024 * 1024, Qt::Uninitialized);
            try {
                // The loop ends on the read that returns 0, and that read has checked length and
                // checksum. The callback therefore reports success only for a verified part.
                for (qint64 got; (got = entry->read(piece.data(), piece.size())) > 0;) {
                    // A write may take fewer bytes than offered, so the rest of the piece is
                    // offered again from where it stopped.
                    for (qint64 done = 0; done < got;) {
                        const ssize_t n = ::write(fd, piece.constData() + done, size_t(got - done));
                        // Interrupted by a signal before anything was written: the same bytes are
                        // tried again.
                        if (n < 0 && errno == EINTR)
                            continue;
                        // Zero counts as failure too, or the loop could repeat without getting
                        // further.
                        if (n <= 0)
                            return false;
                        done += n;
                    }
                    os::killPoint("zip.extract");
                }
            } catch (const Error& e) {
                broken = e;
                return false;
            }
            return true;
        },
        true, "zip.extract.part", &why, 0644);
    // The archive's own error goes first: it names the damaged part, while `why` can only speak of
    // the writing.
    if (broken)
        throw *broken;
    if (!written)
        throw Error(why);
}

namespace {

// A regular file (S_IFREG) of mode 0644, in the upper half of the external attributes as Unix
// archivers keep them.
constexpr zip_uint32_t kEntryAttributes = (0100644u) << 16;

} // namespace

// Only keeps the bytes; the archive is built in bytes(). When a name is added twice, the later
// part takes the place of the earlier one there.
void ZipWriter::add(const QString& name, QByteArray data)
{
    entries_.emplace_back(name, std::move(data));
}

// Builds the whole archive in a memory buffer and returns it; `path` serves only the error
// message.
QByteArray ZipWriter::bytes(const QString& path) const
{
    const auto failed = [&path] { return Error(QStringLiteral("Не удается записать файл \"%1\"").arg(os::shownPath(path))); };
    // The package is built in memory, so that it reaches its folder in one whole write.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer)
        throw failed();
    zip_source_keep(buffer); // read back once the archive is closed
    // Gives back the reference taken by zip_source_keep. The archive holds one of its own, which
    // closing or discarding it releases.
    const auto freed = [&] { zip_source_free(buffer); };
    zip_error_init(&error);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!z) {
        freed();
        throw failed();
    }
    for (const auto& [name, data] : entries_) {
        // The source points at the bytes in entries_ without copying them, and libzip reads them
        // only in zip_close. The entries must therefore stay unchanged until then.
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index =
            src ? zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        // Stored as a file its owner writes and others read: libzip's own default (0666) unpacks
        // as a file anyone may change.
        if (index < 0
            || zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, kEntryAttributes) < 0
            || (level_ > 0 && zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE,
                                                       zip_uint32_t(level_)) < 0)) {
            // A source the archive did not accept is still ours to free. If a later step failed,
            // the index is valid and zip_discard releases the source along with the archive.
            if (src && index < 0)
                zip_source_free(src); // owned by the archive once added
            zip_discard(z);
            freed();
            throw failed();
        }
    }
    // Compression and writing into the buffer happen here. When zip_close fails the archive stays
    // allocated, so it still has to be discarded.
    if (zip_close(z) != 0) {
        zip_discard(z);
        freed();
        throw failed();
    }
    zip_stat_t st;
    zip_stat_init(&st);
    QByteArray out;
    // The buffer now holds the finished archive: its size is asked for first, then it is opened
    // for reading like any other source.
    if (zip_source_stat(buffer, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(buffer) != 0) {
        freed();
        throw failed();
    }
    out.resize(qsizetype(st.size));
    const zip_int64_t got = zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    freed();
    // A short read would give a cut-off package, so anything but the full size is a failure.
    if (got < 0 || zip_uint64_t(got) != st.size)
        throw failed();
    return out;
}

// The bytes are complete before the folder is touched, so a failure in building leaves the
// existing file as it was.
void ZipWriter::save(const os::FolderHandle& folder, const QString& name) const
{
    const QByteArray data = bytes(folder.filePath(name));
    QString why;
    if (!folder.writeWith(
            name, [&data](int fd) { return os::writeAll(fd, data); }, true, "zip.save", &why))
        throw Error(why);
}

// The same for a path: its folder is opened first and the file is then written by name inside it.
void ZipWriter::save(const QString& path) const
{
    const QFileInfo target(path);
    const os::FolderHandle folder = os::FolderHandle::open(target.absolutePath());
    if (!folder.isOpen())
        throw Error(QStringLiteral("Не удается записать файл \"%1\": %2").arg(os::shownPath(path), folder.error()));
    // A folder of the caller's own: the name is the caller's, whatever it holds.
    const QByteArray data = bytes(path);
    QString why;
    if (!folder.writeOwnFile(target.fileName(), data, "zip.save", &why))
        throw Error(why);
}

// Turns a target found in one part into a part name. `baseFolder` is put directly in front, so it
// must be empty or end in a slash: "xl/worksheets/" with "../media/a.png" gives "xl/media/a.png".
// A target starting with a slash counts from the package root, and the base is ignored.
QString resolvePartName(const QString& baseFolder, const QString& target)
{
    QString joined = target.startsWith(u'/') ? target.mid(1) : baseFolder + target;
    QStringList parts;
    for (const QString& p : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (p == u".")
            continue;
        if (p == u"..") {
            // More ".." than folders would leave the package; the answer is then an empty string,
            // which callers have to tell from a name.
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts << p;
    }
    return parts.join(u'/');
}

// ---------------------------------------------------------------- XML nodes

bool isElement(xmlNodePtr n, const char* localName)
{
    // Compares the local name only: libxml2 keeps the prefix apart, so "x:row" and "row" both
    // match "row". A null node is simply no match.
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

// Direct children only, in document order; descendants() is the one that goes deeper.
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

// Puts a match in the list before looking below it, which keeps document order, and goes on inside
// matches too, so nested elements of the same name are all found. The recursion is as deep as the
// tree.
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

// The node itself is included when it matches, ahead of whatever lies below it.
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

// The value of the first attribute with this local name, whatever its prefix. A missing attribute
// and an empty one both come back as an empty string; hasAttr() tells them apart.
QString attr(xmlNodePtr n, const char* localName)
{
    if (!n)
        return {};
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        if (xmlStrcmp(a->name, BAD_CAST localName) == 0) {
            // libxml2 allocates this string for the caller, so it is copied and then freed.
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
    // A node that is neither element nor document gives only its own text, and nothing if it is
    // not text or CDATA.
    if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE) {
        take(n);
        return QString::fromUtf8(out);
    }
    // Walks the tree without recursion. For <a>x<b>y</b>z</a> it takes x, goes down into b, takes
    // y, climbs back to b and moves on to z, giving "xyz".
    for (xmlNodePtr c = n->children; c && c != n;) {
        take(c);
        if (c->children && (c->type == XML_ELEMENT_NODE)) {
            c = c->children;
            continue;
        }
        // After a last child, climbs until a node has a next sibling or the start is reached.
        // Stopping at the start keeps the walk from running on into the siblings of `n`.
        while (c != n && !c->next)
            c = c->parent;
        if (c == n)
            break;
        c = c->next;
    }
    return QString::fromUtf8(out);
}

// Serializes without added indentation, so no blanks appear that were not in the tree. Namespaces
// declared on ancestors are not repeated in the result.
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
    // Writes into `buf` and so has to be freed before it.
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
    // Null after finish(), which has already freed the writer; the buffer is still there to be
    // freed.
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
    // Works on UTF-16 units, so both halves of a surrogate pair pass through; tab, line feed and
    // carriage return are kept.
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

// Written without the filter of the QString overload: the value must already be UTF-8 that XML can
// carry. Markup characters are still escaped by libxml2.
void XmlWriter::attr(const char* name, const char* value)
{
    xmlTextWriterWriteAttribute(d->w, BAD_CAST name, BAD_CAST value);
}

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3. The decimal sign
// is a point in any locale.
void XmlWriter::attr(const char* name, double value)
{
    attr(name, QString::number(value, 'g', 15));
}

// Keeps every digit. Through the double overload 1234567890123456 would become
// 1.23456789012346e+15.
void XmlWriter::attrInt(const char* name, long long value)
{
    attr(name, QString::number(value));
}

// With `officeEscape`, characters XML cannot carry are kept as _xHHHH_ sequences; without it they
// are dropped. Markup characters are escaped by libxml2 in both cases.
void XmlWriter::text(const QString& value, bool officeEscape)
{
    const QString t = officeEscape ? escapeForXml(value) : stripInvalidXml(value);
    xmlTextWriterWriteString(d->w, BAD_CAST t.toUtf8().constData());
}

// Goes in as it stands, with no escaping, so the caller must pass well-formed UTF-8 markup. It is
// handed over as a C string and ends at the first zero byte.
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

// Closes elements still open, then frees the writer so that what it holds back is flushed; only
// then is the buffer complete. Nothing may be written afterwards, as the writer is gone.
QByteArray XmlWriter::finish()
{
    xmlTextWriterEndDocument(d->w);
    xmlFreeTextWriter(d->w);
    d->w = nullptr;
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(d->buf)), xmlBufferLength(d->buf));
}

// Writes characters XML cannot carry as _xHHHH_ with four hex digits, so U+000B becomes "_x000B_".
// unescapeFromXml() is the way back.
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
    // Most of the cost is avoided here: text with no such character and no "_x" is returned
    // unchanged.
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
            // Only the underscore is replaced and the rest follows as plain characters: "_x0041_"
            // becomes "_x005F_x0041_". Reading turns "_x005F_" back into "_", and the original
            // text is there again.
            out += QStringLiteral("_x005F_");
            continue;
        }
        out += s[i];
    }
    return out;
}

// Goes over the text once, left to right, and does not look again at what it has put in. That is
// why "_x005F_x0041_" gives "_x0041_" and not "A".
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
        // The text between the previous match and this one is copied as it is; what follows the
        // last match is added after the loop.
        out += QStringView(s).mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUInt(nullptr, 16)));
        last = int(m.capturedEnd());
    }
    out += QStringView(s).mid(last);
    return out;
}

} // namespace zared::xlsx
