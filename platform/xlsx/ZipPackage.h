#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "XmlStream.h"

#include <libxml/tree.h>

#include <memory>
#include <utility>
#include <vector>

struct zip;

namespace zared::os {
class FolderHandle;
}

namespace zared::xlsx {

// How much a package may decompress to: per entry and in total over every entry read. A
// small file can claim gigabytes; both bounds are checked before an entry is inflated.
struct ZipLimits {
    qint64 entry = 256LL * 1024 * 1024;
    qint64 total = 512LL * 1024 * 1024;
    qint64 entries = 65536; // entries the archive may hold at all
};

// Read access to the parts of an Office package (a zip file). Entries are read into memory
// only, never extracted; what would pass the limits is refused with the file named. Entry
// names are compared as the readers of the packages see them: "\" as "/", without "./" and
// repeated "/", whatever the letter case; an archive with two entries of one such name is
// refused, both named.
class ZipReader {
public:
    explicit ZipReader(const QString& path, ZipLimits limits = {}); // throws Error
    // The regular file `name` of `folder`, opened at the folder's descriptor: a link, a pipe or a
    // folder under the name is refused, naming it.
    ZipReader(const os::FolderHandle& folder, const QString& name, ZipLimits limits = {}); // throws Error
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    QStringList names() const;
    bool contains(const QString& name) const;
    QByteArray read(const QString& name) const; // throws Error when missing or too large
    // The entry as a stream, for the XML reader; throws Error when it is missing or too large.
    // The source refuses the entry when what it inflates proves shorter or longer than the
    // directory says or its checksum differs. It lives no longer than the reader.
    std::unique_ptr<XmlSource> open(const QString& name) const;
    // How messages name an entry: the package's path and the entry ("book.xlsx, часть xl/workbook.xml").
    QString label(const QString& name) const;

    // Whether the entry is stored as a symbolic link (Unix attributes of the archive).
    bool isLink(const QString& name) const;
    // Writes the entry `name` as the file `fileName` of `folder`, which must be one plain name;
    // the entry is read within the limits. Refused (Error) when the entry is a link, when its
    // stored name is absolute or climbs with "..", or when it cannot be written. What lies at
    // the target (a file or a link planted there) is replaced, never written through.
    void extract(const QString& name, const QString& folder, const QString& fileName) const;
    // The same into `folder` held by its handle: written under a working name made at its
    // descriptor and renamed there.
    void extract(const QString& name, const os::FolderHandle& folder, const QString& fileName) const;

private:
    void index(); // throws Error
    static QString entryKey(const QString& name);
    qint64 locate(const QString& name) const; // the entry's index; -1 when none
    struct Entry;
    std::unique_ptr<Entry> openEntry(const QString& name) const;

    zip* zip_ = nullptr;
    QString path_;
    ZipLimits limits_;
    mutable qint64 inflated_ = 0;
    QHash<QString, qint64> index_;
};

// Collects entries and writes them as a new zip file; the file appears complete or not at all.
// Entries are written in the order they were added, deflated at the chosen level.
class ZipWriter {
public:
    void add(const QString& name, QByteArray data);
    // 1 fastest to 9 smallest; 0 the library's default.
    void setCompressionLevel(int level) { level_ = level; }
    // Writes the package as `name` of `folder`: built whole in memory, written under a working
    // name made exclusively at the folder's descriptor and renamed over `name` there (a link
    // standing there is replaced, never written through; a folder there stays and is named).
    // Noted as made (os::noteMaking, os::noteMade). Throws Error saying why.
    void save(const os::FolderHandle& folder, const QString& name) const;
    // The same in the folder of `path`, reached as a handle (links on the way to it followed, the
    // file's own name never).
    void save(const QString& path) const;
    // The package as the bytes of a zip file; `path` names it in a failure. Throws Error.
    QByteArray bytes(const QString& path = {}) const;

private:
    std::vector<std::pair<QString, QByteArray>> entries_;
    int level_ = 0;
};

// A package part name resolved against the folder of the part that refers to it
// ("xl/", "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml"); empty when it leaves the package.
QString resolvePartName(const QString& baseFolder, const QString& target);

// The most memory the tree of one parsed XML document (XmlDocument) may take, estimated from
// its text before the tree is built (libxml2's nodes, attributes and texts). Trees are built
// only of the small parts: a workbook's directory, styles and relationships, a document
// template's parts. Registers, their directories and workbook sheets are read as streams
// (XmlReader), whose memory grows with one element, not with the file.
inline constexpr qint64 kMaxXmlTreeBytes = 384LL * 1024 * 1024;

// A parsed XML document, freed with the object. The text is held to the bounds of XmlReader
// (XmlStream.h) before it is parsed, and to kMaxXmlTreeBytes for its tree, the file (`what`) and
// the bound it passes named; one that is not well formed is refused with the parser's own
// words on where and why.
class XmlDocument {
public:
    explicit XmlDocument(const QByteArray& data, const QString& what); // throws Error
    // What refuses the text before it is parsed (its encoding, a DTD, a bound, the size of its
    // tree); empty when it goes on to the parser.
    static QString refusalBeforeParsing(const QByteArray& data, const QString& what);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    xmlNodePtr root() const;
    xmlDocPtr doc() const { return doc_; }
    QByteArray serialise() const;

private:
    xmlDocPtr doc_ = nullptr;
};

// Helpers over libxml2 nodes, namespaces ignored (the parts use several prefixes).
bool isElement(xmlNodePtr n, const char* localName);
xmlNodePtr firstChild(xmlNodePtr parent, const char* localName);
std::vector<xmlNodePtr> children(xmlNodePtr parent, const char* localName);
// The node itself when it has that name, then every element of that name below it, in
// document order.
std::vector<xmlNodePtr> descendants(xmlNodePtr node, const char* localName);
QString attr(xmlNodePtr n, const char* localName); // any namespace
bool hasAttr(xmlNodePtr n, const char* localName);
QString textOf(xmlNodePtr n); // the text and CDATA below the node; entity references not followed
QByteArray nodeXml(xmlDocPtr doc, xmlNodePtr n);

// Streaming XML output through libxml2's writer, UTF-8.
class XmlWriter {
public:
    XmlWriter();
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;
    void start(const char* name);
    void attr(const char* name, const QString& value);
    void attr(const char* name, const char* value);
    void attr(const char* name, double value);
    void attrInt(const char* name, long long value);
    // officeEscape: cell texts, whose control characters become _xHHHH_.
    void text(const QString& value, bool officeEscape = false);
    void raw(const QByteArray& xml);
    void end();
    void element(const char* name, const QString& text); // <name>text</name>
    QByteArray finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Text for XML: characters XML cannot carry are written as _xHHHH_, as the Office formats do.
QString escapeForXml(const QString& s);
QString unescapeFromXml(const QString& s);

} // namespace zared::xlsx
