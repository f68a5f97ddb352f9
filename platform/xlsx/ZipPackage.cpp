#include "ZipPackage.h"

#include "CellRef.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlwriter.h>
#include <zip.h>

#include <cstdio>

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
    return zip_name_locate(zip_, name.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
}

QByteArray ZipReader::read(const QString& name) const
{
    const zip_int64_t index = zip_name_locate(zip_, name.toUtf8().constData(), ZIP_FL_NOCASE);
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
    while (done < data.size()) {
        const zip_int64_t got = zip_fread(f, data.data() + done, zip_uint64_t(data.size() - done));
        if (got <= 0)
            break;
        done += got;
    }
    zip_fclose(f);
    if (done != data.size())
        throw Error(QStringLiteral("Не удается прочитать часть \"%2\" файла \"%1\"").arg(path_, name));
    return data;
}

bool ZipReader::isLink(const QString& name) const
{
    const zip_int64_t index = zip_name_locate(zip_, name.toUtf8().constData(), ZIP_FL_NOCASE);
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

XmlDocument::XmlDocument(const QByteArray& data, const QString& what)
{
    // No DTD loading, no entity substitution, no network.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
    doc_ = xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr, options);
    if (!doc_ || !xmlDocGetRootElement(doc_))
        throw Error(QStringLiteral("Неверный формат XML: %1").arg(what));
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
    xmlChar* v = xmlNodeGetContent(n);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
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
