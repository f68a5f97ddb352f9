#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace zared::xlsx {
class XmlDocument;
class ZipWriter;
}

namespace zared::os {
class FolderHandle;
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
    // Saves the document whole under a working name in the folder of `path` and renames it over
    // the file's name at the folder's descriptor (a link there is replaced, never written
    // through). Throws Error.
    void saveAs(const QString& path) const;
    // The same as the file `name` of `folder`, held by its handle.
    void saveAs(const os::FolderHandle& folder, const QString& name) const;

private:
    void fill(xlsx::ZipWriter& zip) const;
    DocxDocument() = default;
    std::map<QString, QByteArray> entries_;       // every part of the package, in name order
    QStringList order_;                           // parts in their original order
    std::map<QString, std::unique_ptr<xlsx::XmlDocument>> textParts_;
    QString mainPart_;
};

} // namespace zared::docx
