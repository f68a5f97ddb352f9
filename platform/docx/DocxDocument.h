#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace zared::xlsx {
class XmlDocument;
}

namespace zared::docx {

// A Word document made from a .docx (or .dotx) template. Placeholders are replaced in the body,
// headers, footers and notes, also where the editor has split a placeholder over several runs;
// the replacement takes the formatting of the run where the placeholder begins. Errors are
// zared::xlsx::Error.
class DocxDocument {
public:
    static std::unique_ptr<DocxDocument> fromTemplate(const QString& path);
    ~DocxDocument();

    // Replaces every occurrence (case-sensitive); returns how many were replaced.
    int replaceAll(const QString& placeholder, const QString& value);
    // The body's text, one line per paragraph.
    QString text() const;
    void saveAs(const QString& path) const;

private:
    DocxDocument() = default;
    std::map<QString, QByteArray> entries_;       // every part of the package, in name order
    QStringList order_;                           // parts in their original order
    std::map<QString, std::unique_ptr<xlsx::XmlDocument>> textParts_;
    QString mainPart_;
};

} // namespace zared::docx
