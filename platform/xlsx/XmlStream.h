#pragma once

// XML read as a stream: the text of a document comes from a source a piece at a time, is
// decoded and checked against the bounds of hostile input as it comes, and is handed to
// libxml2's reader, so that what a register costs grows with one of its elements, not with
// the file.

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

#include <functional>
#include <initializer_list>
#include <memory>

namespace zared::xlsx {

// Where the text of an XML document comes from, a piece at a time.
class XmlSource {
public:
    virtual ~XmlSource() = default;
    // Up to `max` bytes into `to`; 0 at the end. Throws Error when the source cannot be read
    // or proves damaged.
    virtual qint64 read(char* to, qint64 max) = 0;
};

// The text held in memory.
std::unique_ptr<XmlSource> bytesSource(QByteArray data);
// A file, read as it is needed; throws Error naming the file when it cannot be opened.
std::unique_ptr<XmlSource> fileSource(const QString& path);

// The bounds every XML text from outside is held to, while it is read: only UTF-8,
// windows-1251 and UTF-16 with its byte order mark; no DTD and no entity declaration; at most
// kMaxXmlAttributes attributes an element, kMaxXmlDepth levels of nesting, kMaxXmlTextBytes a
// text, CDATA section or attribute value, kMaxXmlNames different names of elements and
// attributes and as many different runs of blanks between elements (the parser keeps each of
// them for the whole document).
inline constexpr int kMaxXmlAttributes = 256;
inline constexpr int kMaxXmlDepth = 256;
inline constexpr qsizetype kMaxXmlTextBytes = 8 * 1024 * 1024;
inline constexpr int kMaxXmlNames = 65536;

// A document read as a stream through libxml2's reader. No DTD is loaded, no external entity
// resolved and the network is never touched. A text beyond the bounds is refused as soon as the
// reading reaches it, with `what` (the file) and the bound named; one that is not well formed
// with the parser's own words on where and why.
class XmlReader {
public:
    XmlReader(std::unique_ptr<XmlSource> source, const QString& what); // throws Error
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Goes through the document in order and hands each element whose local name is one of
    // `names` to `take`, with everything below it; the element is freed once `take` returns,
    // and what lies inside it is not looked at again. Throws Error (see above) and whatever
    // `take` throws. Called once per reader.
    void forEach(std::initializer_list<const char*> names, const std::function<void(xmlNodePtr)>& take);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zared::xlsx
