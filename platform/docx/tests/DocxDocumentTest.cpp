/*
 * Checks template filling from end to end: small packages are written to a temporary folder,
 * loaded, filled, saved and read back. Results are judged both through the document's own text and
 * through the raw bytes of the saved package, because formatting and content types do not show in
 * the text. Further tests cover input that is not a Word document and saving through a folder
 * handle after the folder's path has been given to something else.
 */
#include "DocxDocument.h"

#include "CellRef.h"
#include "ZipPackage.h"
#include "platform/os/FolderHandle.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using zared::docx::DocxDocument;
using zared::testing::TempDir;

namespace {

// The body and the header are separate XML documents, so each root element has to declare the w
// prefix for itself.
const char* const kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A minimal template: the date placeholder split over three runs of different formatting, a
// placeholder twice in one run, one inside a table cell and one in the page header.
QString makeTemplate(const TempDir& dir)
{
    zared::xlsx::ZipWriter z;
    z.add(QStringLiteral("[Content_Types].xml"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml\"/>"
          "</Types>");
    z.add(QStringLiteral("_rels/.rels"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
          "</Relationships>");
    // "&amp;" in the XML reads as "&", so the first placeholder is "###Date&" once its three runs
    // are joined. The leading QByteArray makes the "+" join strings instead of adding pointers.
    z.add(QStringLiteral("word/document.xml"),
          QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ") + kW + "><w:body>"
          "<w:p><w:r><w:t xml:space=\"preserve\">Акт от </w:t></w:r>"
          "<w:r><w:rPr><w:b/></w:rPr><w:t>###Da</w:t></w:r><w:r><w:t>t</w:t></w:r>"
          "<w:proofErr w:type=\"spellEnd\"/><w:r><w:rPr><w:i/></w:rPr><w:t>e&amp; г.</w:t></w:r></w:p>"
          "<w:p><w:r><w:t>###KD&amp; и ###KD&amp; дней</w:t></w:r></w:p>"
          "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>###LPU&amp;</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
          "<w:p><w:r><w:t>###SOPUT&amp;</w:t></w:r></w:p>"
          "</w:body></w:document>");
    z.add(QStringLiteral("word/header1.xml"),
          QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:hdr ") + kW + "><w:p><w:r><w:t>###SMO&amp;</w:t></w:r></w:p></w:hdr>");
    // This name points outside the package; loading must drop it, and the saved copy is checked
    // for its absence.
    z.add(QStringLiteral("../outside.txt"), "not a part");
    const QString path = dir.file(QStringLiteral("act.dotx"));
    z.save(path);
    return path;
}

} // namespace

TEST(DocxDocument, PlaceholdersReplacedAlsoWhenSplitOverRuns)
{
    TempDir dir;
    auto doc = DocxDocument::fromTemplate(makeTemplate(dir));
    // The cases run in order on one document. They cover a split placeholder, two matches in one
    // run, characters that XML must escape, outer blanks, an empty value and a placeholder that
    // does not occur.
    struct Case {
        const char* placeholder;
        const char* value;
        int count;
    } cases[] = {
        {"###Date&", "05.03.2024", 1},
        {"###KD&", "12", 2},
        {"###LPU&", "ГБУЗ <Больница> & Ко", 1},
        {"###SMO&", "  СМО  ", 1},
        {"###SOPUT&", "", 1},
        {"###NONE&", "x", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doc->replaceAll(QString::fromUtf8(c.placeholder), QString::fromUtf8(c.value)), c.count) << c.placeholder;
    const QString out = dir.file(QStringLiteral("act.docx"));
    doc->saveAs(out);

    // Loading the saved file again tests what was written, not the trees still in memory.
    auto back = DocxDocument::fromTemplate(out);
    // The final line break comes from the last paragraph, whose placeholder was replaced by
    // nothing: it stays as an empty line. The header's text is not part of text().
    EXPECT_EQ(back->text(), QStringLiteral("Акт от 05.03.2024 г.\n12 и 12 дней\nГБУЗ <Больница> & Ко\n"));
    // The header was replaced too, with its blanks kept.
    EXPECT_EQ(back->replaceAll(QStringLiteral("  СМО  "), QStringLiteral("x")), 1);

    zared::xlsx::ZipReader zip(out);
    const QByteArray body = zip.read(QStringLiteral("word/document.xml"));
    // The value takes the run where the placeholder began (bold), the rest of the last run stays italic.
    EXPECT_TRUE(body.contains("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">05.03.2024</w:t>")) << body.toStdString();
    // The last run loses only "e&", its share of the placeholder, and keeps the blank before "г.",
    // which needs the preserve attribute to survive.
    EXPECT_TRUE(body.contains("<w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\"> г.</w:t>"));
    // The template declared the template type, so finding the document type shows that saving
    // changed it.
    EXPECT_TRUE(zip.read(QStringLiteral("[Content_Types].xml")).contains("wordprocessingml.document.main+xml"));
    EXPECT_FALSE(zip.names().contains(QStringLiteral("../outside.txt")));
    EXPECT_TRUE(zip.names().contains(QStringLiteral("word/header1.xml")));
}

TEST(DocxDocument, NotADocumentIsAnError)
{
    TempDir dir;
    zared::xlsx::ZipWriter z;
    // A valid archive without word/document.xml has to fail just as a file that does not exist
    // does.
    z.add(QStringLiteral("a.txt"), "x");
    z.save(dir.file(QStringLiteral("a.docx")));
    EXPECT_THROW(DocxDocument::fromTemplate(dir.file(QStringLiteral("a.docx"))), zared::xlsx::Error);
    EXPECT_THROW(DocxDocument::fromTemplate(dir.file(QStringLiteral("missing.docx"))), zared::xlsx::Error);
}

// A document saved at a folder's handle goes into that folder whatever stands at its path by then,
// and replaces a link under its own name instead of writing through it.
TEST(DocxDocument, SavedAtTheFolderHandleNeverThroughALink)
{
    TempDir dir;
    const QString folder = dir.file(QStringLiteral("acts"));
    const QString outside = dir.file(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(outside));
    QFile theirs(outside + QStringLiteral("/act.docx"));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("theirs");
    theirs.close();
    // The handle must be opened before the folder is renamed, so that it refers to the folder
    // itself while the path comes to mean something else.
    const zared::os::FolderHandle handle = zared::os::FolderHandle::open(folder);
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".moved")));
    // From here on the old path leads to the other folder, so a save that went by path would land
    // there.
    ASSERT_TRUE(QFile::link(outside, folder));
    // Inside the moved folder, the target name is itself a link to the other file. Writing through
    // it would overwrite "theirs".
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/act.docx"), folder + QStringLiteral(".moved/act.docx")));

    auto doc = DocxDocument::fromTemplate(makeTemplate(dir));
    doc->replaceAll(QStringLiteral("###KD&"), QStringLiteral("7"));
    doc->saveAs(handle, QStringLiteral("act.docx"));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs");
    // Hidden entries are included so that a working file left in the wrong folder would be noticed
    // as well.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"act.docx"});
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral(".moved/act.docx")).isSymLink());
    // The document is found in the renamed folder under the name given, and the 7 filled in twice
    // shows that it is the one just saved.
    EXPECT_TRUE(DocxDocument::fromTemplate(folder + QStringLiteral(".moved/act.docx"))->text().contains(QStringLiteral("7 и 7 дней")));
}
