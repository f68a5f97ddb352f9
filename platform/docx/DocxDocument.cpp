/*
 * Fills Word templates by editing the XML of their text parts and leaving the rest of the package
 * as read. Loading keeps the bytes of each accepted part and also parses those that hold text.
 * Replacement changes only the parsed trees, so saving has to serialise these and take the stored
 * bytes for the other parts. The search runs on the joined text of a paragraph, and each match is
 * mapped back to the text nodes it covers.
 */
#include "DocxDocument.h"

#include "CellRef.h"
#include "ZipPackage.h"

#include <libxml/tree.h>

#include <vector>

namespace zared::docx {

using xlsx::Error;
using xlsx::XmlDocument;

namespace {

// Takes parts lying directly in word/, so word/theme/theme1.xml is refused by its second slash.
// Headers and footers are matched by prefix because they are numbered, as in header1.xml.
bool isTextPart(const QString& name)
{
    if (!name.startsWith(QStringLiteral("word/")) || !name.endsWith(QStringLiteral(".xml")) || name.count(u'/') != 1)
        return false;
    const QString base = name.mid(5);
    return base == u"document.xml" || base.startsWith(QStringLiteral("header")) || base.startsWith(QStringLiteral("footer"))
        || base == u"footnotes.xml" || base == u"endnotes.xml";
}

// Lists paragraphs in document order and also descends into them, so a paragraph nested in a text
// box gets its own entry. collectTexts() stops at nested paragraphs, which keeps a text node from
// being handled twice.
void collectParagraphs(xmlNodePtr n, std::vector<xmlNodePtr>& out)
{
    for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (xlsx::isElement(c, "p"))
            out.push_back(c);
        collectParagraphs(c, out);
    }
}

// Text nodes (w:t) of one paragraph, without those of paragraphs nested in it (text boxes).
void collectTexts(xmlNodePtr n, std::vector<xmlNodePtr>& out)
{
    for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || xlsx::isElement(c, "p"))
            continue;
        if (xlsx::isElement(c, "t"))
            out.push_back(c);
        else
            collectTexts(c, out);
    }
}

void setText(xmlNodePtr t, const QString& text)
{
    // xmlNodeSetContent() expects escaped markup, while xmlNodeAddContent() takes raw text.
    // Clearing with one and adding with the other lets a value hold "&" or "<" as it is.
    xmlNodeSetContent(t, nullptr);
    xmlNodeAddContent(t, BAD_CAST text.toUtf8().constData());
    // Leading and trailing blanks must survive.
    xmlNsPtr xmlNs = xmlSearchNsByHref(t->doc, t, BAD_CAST "http://www.w3.org/XML/1998/namespace");
    xmlSetNsProp(t, xmlNs, BAD_CAST "space", BAD_CAST "preserve");
}

int replaceInParagraph(xmlNodePtr p, const QString& placeholder, const QString& value)
{
    std::vector<xmlNodePtr> nodes;
    collectTexts(p, nodes);
    if (nodes.empty())
        return 0;
    std::vector<QString> texts;
    QString full;
    for (xmlNodePtr n : nodes) {
        texts.push_back(xlsx::textOf(n));
        full += texts.back();
    }
    int count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = full.indexOf(placeholder, from);
        if (at < 0)
            break;
        // Take nodes "Акт от ", "###Da", "t", "e& г." and the placeholder "###Date&": at is 7 and
        // end is 15. The scan gives first = 1 with offset 0 and last = 3 with offset 2, so the
        // nodes become "Акт от ", the value, "" and " г.".
        const qsizetype end = at + placeholder.size(); // exclusive
        // Locate the nodes holding the first and the last character.
        qsizetype pos = 0;
        size_t first = 0;
        size_t last = 0;
        qsizetype firstOff = 0;
        qsizetype lastOff = 0;
        bool foundFirst = false;
        for (size_t i = 0; i < texts.size(); ++i) {
            const qsizetype len = texts[i].size();
            // The strict comparison puts a match that starts on a node boundary into the following
            // node. The end is exclusive, so its test allows equality and a match ending with a
            // node does not reach into the next.
            if (!foundFirst && at < pos + len) {
                first = i;
                firstOff = at - pos;
                foundFirst = true;
            }
            if (foundFirst && end <= pos + len) {
                last = i;
                lastOff = end - pos;
                break;
            }
            pos += len;
        }
        if (first == last) {
            texts[first] = texts[first].left(firstOff) + value + texts[first].mid(lastOff);
        } else {
            texts[first] = texts[first].left(firstOff) + value;
            for (size_t i = first + 1; i < last; ++i)
                texts[i].clear();
            texts[last] = texts[last].mid(lastOff);
        }
        for (size_t i = first; i <= last; ++i)
            setText(nodes[i], texts[i]);
        // The next search needs offsets that agree with the edited nodes.
        full.clear();
        for (const QString& t : texts)
            full += t;
        // Continuing behind the inserted value keeps a value that contains the placeholder from
        // being replaced again without end.
        from = at + value.size();
        ++count;
    }
    return count;
}

} // namespace

// Defined here because the header only declares XmlDocument, and destroying the unique_ptr map
// needs the complete type.
DocxDocument::~DocxDocument() = default;

std::unique_ptr<DocxDocument> DocxDocument::fromTemplate(const QString& path)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<DocxDocument> d(new DocxDocument);
    xlsx::ZipReader zip(path);
    for (const QString& name : zip.names()) {
        // Folders, and names that would point outside the package, are not parts of it.
        if (name.endsWith(u'/') || xlsx::resolvePartName(QString(), name) != name)
            continue;
        d->order_ << name;
        d->entries_[name] = zip.read(name);
        if (isTextPart(name))
            d->textParts_[name] = std::make_unique<XmlDocument>(d->entries_[name], zip.label(name));
    }
    if (!d->textParts_.count(QStringLiteral("word/document.xml")))
        throw Error(QStringLiteral("Файл \"%1\" не является документом Word").arg(path));
    d->mainPart_ = QStringLiteral("word/document.xml");
    return d;
}

int DocxDocument::replaceAll(const QString& placeholder, const QString& value)
{
    // An empty placeholder would match at every position, and the loop in replaceInParagraph()
    // would never finish.
    if (placeholder.isEmpty())
        return 0;
    int count = 0;
    for (auto& [name, doc] : textParts_) {
        std::vector<xmlNodePtr> paragraphs;
        collectParagraphs(doc->root(), paragraphs);
        for (xmlNodePtr p : paragraphs)
            count += replaceInParagraph(p, placeholder, value);
    }
    return count;
}

QString DocxDocument::text() const
{
    QStringList lines;
    std::vector<xmlNodePtr> paragraphs;
    // The lookup cannot fail, since fromTemplate() throws when the main part is absent. A
    // paragraph without text still yields an empty line.
    collectParagraphs(textParts_.at(mainPart_)->root(), paragraphs);
    for (xmlNodePtr p : paragraphs) {
        std::vector<xmlNodePtr> nodes;
        collectTexts(p, nodes);
        QString line;
        for (xmlNodePtr n : nodes)
            line += xlsx::textOf(n);
        lines << line;
    }
    return lines.join(u'\n');
}

void DocxDocument::fill(xlsx::ZipWriter& zip) const
{
    for (const QString& name : order_) {
        // A copy is edited, so the stored bytes stay as loaded and the document can be changed and
        // saved again.
        QByteArray data = entries_.at(name);
        const auto part = textParts_.find(name);
        if (part != textParts_.end())
            data = part->second->serialise();
        // A document made from a template is a document, not a template.
        if (name == u"[Content_Types].xml")
            data.replace("wordprocessingml.template.main+xml", "wordprocessingml.document.main+xml");
        zip.add(name, data);
    }
}

void DocxDocument::saveAs(const QString& path) const
{
    xlsx::ZipWriter zip;
    fill(zip);
    zip.save(path);
}

void DocxDocument::saveAs(const os::FolderHandle& folder, const QString& name) const
{
    xlsx::ZipWriter zip;
    fill(zip);
    zip.save(folder, name);
}

} // namespace zared::docx
