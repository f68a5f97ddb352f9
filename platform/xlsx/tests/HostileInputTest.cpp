// Hostile XML and zip input: refused with the file or the entry named, never parsed into a
// tree that costs more than its size, never read short or corrupt without an error.

#include "CellRef.h"
#include "ZipPackage.h"

#include "platform/testing/TempDir.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zip.h>

using namespace zared::xlsx;

namespace {

QByteArray repeated(const QByteArray& unit, int times)
{
    QByteArray out;
    out.reserve(unit.size() * times);
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

QString refusal(const QByteArray& xml, const QString& what)
{
    try {
        XmlDocument doc(xml, what);
        return {};
    } catch (const Error& e) {
        return e.message();
    }
}

} // namespace

TEST(HostileXml, RefusedWithTheFileNamed)
{
    struct Row {
        const char* what;
        QByteArray xml;
        const char* says; // a part of the message besides the file name
    };
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";
    // One internal entity of 50 KB referred to 20,000 times: a small file that expands to a gigabyte.
    const QByteArray expansion = head + "<!DOCTYPE ZL_LIST [<!ENTITY e \"" + QByteArray(50 * 1024, 'x') + "\">]>\n<ZL_LIST><ZAP>"
        + repeated("&e;", 20000) + "</ZAP></ZL_LIST>";
    QByteArray attributes = "<ZL_LIST><ZAP";
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    attributes += "/></ZL_LIST>";
    const QByteArray deep = repeated("<SLUCH>", 100000) + repeated("</SLUCH>", 100000);
    const QByteArray longText = "<ZL_LIST><ZAP>" + QByteArray(9 * 1024 * 1024, 'x') + "</ZAP></ZL_LIST>";
    const QByteArray longAttribute = "<ZL_LIST><ZAP N=\"" + QByteArray(9 * 1024 * 1024, 'x') + "\"/></ZL_LIST>";
    const QByteArray longCdata = "<ZL_LIST><ZAP><![CDATA[" + QByteArray(9 * 1024 * 1024, 'x') + "]]></ZAP></ZL_LIST>";
    // The same declaration in UTF-16 (a BOM and two bytes a character).
    QByteArray utf16("\xFF\xFE", 2);
    for (const char c : QByteArray("<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>&xxe;</a>"))
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');

    const std::vector<Row> rows = {
        {"entity expansion", expansion, "<!DOCTYPE"},
        {"external entity", head + "<!DOCTYPE PERS_LIST SYSTEM \"file:///etc/passwd\">\n<PERS_LIST>&xxe;</PERS_LIST>", "<!DOCTYPE"},
        {"declaration after a comment", head + "<!-- <!DOCTYPE in a comment is text --><!DOCTYPE a []><a/>", "<!DOCTYPE"},
        {"entity in UTF-16", utf16, "<!DOCTYPE"},
        {"undeclared entity", "<ZL_LIST><ZAP>&e;</ZAP></ZL_LIST>", "Неверный формат XML"},
        {"many attributes", attributes, "\"ZAP\""},
        {"deep nesting", deep, "вложенность"},
        {"long text", longText, "текст длиннее"},
        {"long attribute value", longAttribute, "текст длиннее"},
        {"long CDATA section", longCdata, "текст длиннее"},
        {"no markup", "ZL_LIST", "Неверный формат XML"},
        {"unclosed start tag", "<ZL_LIST a=\"1", "Неверный формат XML"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString message = refusal(row.xml, QStringLiteral("HM340001T34_18031.xml"));
        EXPECT_TRUE(message.contains(QStringLiteral("HM340001T34_18031.xml"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(row.says))) << message.toStdString();
    }
}

TEST(HostileXml, ValidDocumentsWithinTheBoundsAreRead)
{
    // Markup-like text in comments, CDATA, attribute values and instructions does not count
    // as markup; attributes and nesting up to the bounds are read.
    QByteArray manyAttributes = "<a";
    for (int i = 0; i < 256; ++i)
        manyAttributes += " a" + QByteArray::number(i) + "='" + QByteArray::number(i) + "'";
    manyAttributes += ">z</a>";
    const QByteArray xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?pi <!DOCTYPE?>"
                           "<!-- <!DOCTYPE x [<!ENTITY e 'y'>]> <b a=1 -->"
                           "<ZL_LIST x=\"a > b &amp; &lt;!DOCTYPE\" y = 'c'>"
                           "<ZAP><N_ZAP>1</N_ZAP><![CDATA[<!DOCTYPE> & ]]>&#1048;&amp;</ZAP>"
        + manyAttributes + repeated("<d>", 200) + "deep" + repeated("</d>", 200) + "</ZL_LIST>";
    const XmlDocument doc(xml, QStringLiteral("ok.xml"));
    EXPECT_EQ(attr(doc.root(), "x"), QStringLiteral("a > b & <!DOCTYPE"));
    EXPECT_EQ(textOf(firstChild(doc.root(), "ZAP")), QStringLiteral("1<!DOCTYPE> & И&"));
    EXPECT_EQ(attr(firstChild(doc.root(), "a"), "a255"), QStringLiteral("255"));
    EXPECT_EQ(descendants(doc.root(), "d").size(), 200u);
    EXPECT_TRUE(textOf(doc.root()).endsWith(QStringLiteral("zdeep")));
}

namespace {

// A package with one entry; `store` keeps the data uncompressed.
QByteArray package(const QString& path, const QByteArray& name, const QByteArray& data, bool store)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
    const zip_int64_t i = zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE);
    EXPECT_GE(i, 0);
    zip_set_file_compression(z, zip_uint64_t(i), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    EXPECT_EQ(zip_close(z), 0);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Sets a 32-bit field of the local header and of the central directory entry, at the given
// offsets from their signatures, to what `change` makes of it.
template <typename Change>
void patch(QByteArray& zip, int localOffset, int centralOffset, Change change)
{
    for (const auto& [signature, offset] : {std::pair{QByteArray("PK\x03\x04"), localOffset},
                                            std::pair{QByteArray("PK\x01\x02"), centralOffset}}) {
        const qsizetype at = zip.indexOf(signature);
        ASSERT_GE(at, 0);
        uchar* p = reinterpret_cast<uchar*>(zip.data() + at + offset);
        qToLittleEndian<quint32>(change(qFromLittleEndian<quint32>(p)), p);
    }
}

} // namespace

TEST(HostileZip, EntryOfAnotherSizeOrChecksumIsRefusedWithTheEntryNamed)
{
    // Fields of the local header / the central directory entry: CRC 14 / 16, size 22 / 24.
    struct Row {
        const char* what;
        int localOffset, centralOffset;
        quint32 (*change)(quint32);
    };
    const std::vector<Row> rows = {
        {"size lowered", 22, 24, [](quint32 v) { return v - 100; }},
        {"size raised", 22, 24, [](quint32 v) { return v + 100; }},
        {"checksum changed", 14, 16, [](quint32 v) { return v ^ 1u; }},
    };
    zared::testing::TempDir dir;
    const QString path = dir.file("HM340001T34_18031.ZIP");
    QByteArray data;
    for (int i = 0; data.size() < 20000; ++i)
        data += "<ZAP><N_ZAP>" + QByteArray::number(i) + "</N_ZAP></ZAP>\n";
    for (const bool store : {false, true}) {
        // Untouched, the entry reads whole.
        package(path, "HM340001T34_18031.XML", data, store);
        EXPECT_EQ(ZipReader(path).read(QStringLiteral("HM340001T34_18031.XML")), data);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (store ? ", stored" : ", deflated"));
            QByteArray zip = package(path, "HM340001T34_18031.XML", data, store);
            patch(zip, row.localOffset, row.centralOffset, row.change);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(zip);
            f.close();
            try {
                const ZipReader reader(path);
                const QByteArray got = reader.read(QStringLiteral("HM340001T34_18031.XML"));
                ADD_FAILURE() << "read " << got.size() << " bytes of " << data.size() << " without an error";
            } catch (const Error& e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("\"HM340001T34_18031.XML\""))) << e.what();
                EXPECT_TRUE(e.message().contains(path)) << e.what();
            }
        }
    }
}
