// Hostile files, XML and zip input: refused with the file or the entry named, never parsed into a
// tree that costs more than its size, never read short or corrupt without an error.

#include "CellRef.h"
#include "Workbook.h"
#include "ZipPackage.h"

#include "platform/testing/TempDir.h"

#include <QFile>
#include <QStringEncoder>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The refusal of the same text read as a stream.
QString streamRefusal(const QByteArray& xml, const QString& what)
{
    try {
        XmlReader reader(bytesSource(xml), what);
        reader.forEach({"ZAP"}, [](xmlNodePtr) {});
        return {};
    } catch (const Error& e) {
        return e.message();
    }
}

// The ZAP elements of a text read as a stream, each as its text and its attribute FAM.
QStringList streamed(const QByteArray& xml, const QString& what)
{
    QStringList out;
    XmlReader reader(bytesSource(xml), what);
    reader.forEach({"ZAP"}, [&out](xmlNodePtr zap) { out << textOf(zap) + u'|' + attr(zap, "FAM"); });
    return out;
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
    // Names and runs of blanks all different: the parser's dictionary of them would take minutes.
    QByteArray names = "<ZL_LIST>";
    QByteArray blanks = "<ZL_LIST>";
    for (int i = 0; i < 70000; ++i) {
        names += "<N" + QByteArray::number(i) + "/>";
        QByteArray run(17, ' ');
        for (int bit = 0; bit < 17; ++bit)
            if (i & (1 << bit))
                run[bit] = '\t';
        blanks += "<a/>" + run;
    }
    names += "</ZL_LIST>";
    blanks += "</ZL_LIST>";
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
        {"70,000 different element names", names, "больше 65536 разных имен элементов и атрибутов"},
        {"70,000 different runs of blanks", blanks, "больше 65536 разных промежутков из пробелов"},
        {"long text", longText, "текст длиннее"},
        {"long attribute value", longAttribute, "текст длиннее"},
        {"long CDATA section", longCdata, "текст длиннее"},
        {"no markup", "ZL_LIST", "Неверный формат XML"},
        {"unclosed start tag", "<ZL_LIST a=\"1", "Неверный формат XML"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const QString& message : {refusal(row.xml, QStringLiteral("HM340001T34_18031.xml")),
                                       streamRefusal(row.xml, QStringLiteral("HM340001T34_18031.xml"))}) {
            EXPECT_TRUE(message.contains(QStringLiteral("HM340001T34_18031.xml"))) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(row.says))) << message.toStdString();
        }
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
    EXPECT_EQ(streamed(xml, QStringLiteral("ok.xml")), QStringList{QStringLiteral("1<!DOCTYPE> & И&|")});
}

namespace {

QByteArray utf16(const QString& text, bool littleEndian)
{
    QStringEncoder e(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return e.encode(text);
}

} // namespace

// Only UTF-8, windows-1251 and UTF-16 with its byte order mark are read; any other encoding
// is refused by its name before anything is parsed: UTF-7 would carry markup as "+ADw-",
// which no bound on the bytes sees.
TEST(HostileXml, OnlyTheExchangeEncodingsAreRead)
{
    QByteArray utf7Attributes = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-ZL_LIST+AD4-+ADw-ZAP";
    for (int i = 0; i < 100000; ++i)
        utf7Attributes += " a" + QByteArray::number(i) + "+AD0AIg-1+ACI-";
    utf7Attributes += "/+AD4-+ADw-/ZL_LIST+AD4-";
    const struct {
        const char* what;
        QByteArray xml;
        const char* says;
    } refused[] = {
        {"UTF-7 carrying 100,000 attributes", utf7Attributes, "в кодировке UTF-7 не принимается"},
        {"UTF-7, lower case", "<?xml version='1.0' encoding='utf-7'?>+ADw-a/+AD4-", "в кодировке utf-7 не принимается"},
        {"another single-byte code page", "<?xml version=\"1.0\" encoding=\"ISO-8859-5\"?><a/>",
         "в кодировке ISO-8859-5 не принимается"},
        {"EBCDIC", "<?xml version=\"1.0\" encoding=\"IBM037\"?><a/>", "в кодировке IBM037 не принимается"},
        {"UTF-16 without its mark", utf16(QStringLiteral("<a>текст</a>"), true), "UTF-16 без метки порядка байтов"},
        {"UTF-16 declared in single bytes", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
         "в кодировке UTF-16 при метке порядка байтов UTF-8"},
        {"UTF-8 mark on a windows-1251 declaration", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>",
         "в кодировке windows-1251 при метке порядка байтов UTF-8"},
        {"UTF-32", QByteArray("\xFF\xFE\0\0<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 20), "в кодировке UTF-32 не принимается"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        for (const QString& message : {refusal(r.xml, QStringLiteral("HM340001T34_18031.xml")),
                                       streamRefusal(r.xml, QStringLiteral("HM340001T34_18031.xml"))}) {
            EXPECT_TRUE(message.startsWith(QStringLiteral("Файл \"HM340001T34_18031.xml\""))) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(r.says))) << message.toStdString();
        }
    }

    // What the exchange sends is read, its text as written.
    QStringEncoder cp1251("windows-1251");
    const QString text = QStringLiteral("<ZL_LIST><ZAP FAM=\"Ёлкина\">Пётр Щукин</ZAP></ZL_LIST>");
    const struct {
        const char* what;
        QByteArray xml;
    } read[] = {
        {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + cp1251.encode(text)},
        {"windows-1251, other spelling", "<?xml version='1.0' encoding='WINDOWS-1251' standalone='yes'?>" + cp1251.encode(text)},
        {"UTF-8 with its mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + text.toUtf8()},
        {"UTF-8 undeclared", text.toUtf8()},
        {"UTF-16 little-endian with its mark",
         QByteArray("\xFF\xFE", 2) + utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + text, true)},
        {"UTF-16 big-endian with its mark, undeclared", QByteArray("\xFE\xFF", 2) + utf16(text, false)},
    };
    for (const auto& r : read) {
        SCOPED_TRACE(r.what);
        try {
            const XmlDocument doc(r.xml, QStringLiteral("ok.xml"));
            const xmlNodePtr zap = firstChild(doc.root(), "ZAP");
            EXPECT_EQ(textOf(zap), QStringLiteral("Пётр Щукин"));
            EXPECT_EQ(attr(zap, "FAM"), QStringLiteral("Ёлкина"));
            EXPECT_EQ(streamed(r.xml, QStringLiteral("ok.xml")), QStringList{QStringLiteral("Пётр Щукин|Ёлкина")});
        } catch (const Error& e) {
            ADD_FAILURE() << e.what();
        }
    }

    // The bounds hold on the decoded text: markup of UTF-16 counted as it is read.
    QString manyAttributes = QStringLiteral("<a");
    for (int i = 0; i < 300; ++i)
        manyAttributes += QStringLiteral(" б%1='1'").arg(i);
    manyAttributes += QStringLiteral("/>");
    for (const auto& reading : {refusal, streamRefusal}) {
        EXPECT_TRUE(reading(QByteArray("\xFE\xFF", 2) + utf16(manyAttributes, false), QStringLiteral("u.xml"))
                        .contains(QStringLiteral("больше 256 атрибутов")));
        EXPECT_TRUE(reading("<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + cp1251.encode(manyAttributes),
                            QStringLiteral("w.xml"))
                        .contains(QStringLiteral("больше 256 атрибутов")));
    }
}

namespace {

// A register of `count` elements, each with `attributes` attributes of `valueLength` characters.
QByteArray attributeRegister(int count, int attributes, int valueLength)
{
    QByteArray element = "<ZAP";
    for (int i = 0; i < attributes; ++i)
        element += " a" + QByteArray::number(i) + "=\"" + QByteArray(valueLength, '7') + "\"";
    element += "/>\n";
    return "<ZL_LIST>" + repeated(element, count) + "</ZL_LIST>";
}

} // namespace

// Documents of tens of thousands of elements with their attributes go on to the parser; a
// document whose tree would take more memory than the bound is refused before any tree is
// built, with what it holds and the bound named; read as a stream, it is read whole. Time and
// memory of these shapes are measured in bench/xlsx/bench_hostile_xml.
TEST(HostileXml, TreeBeyondTheMemoryBoundIsRefusedAndRegistersGoOn)
{
    const QString name = QStringLiteral("HM340001T34_18031.xml");
    const struct {
        const char* what;
        int count, attributes;
        qint64 refusedAttributes; // 0: goes on to the parser
    } rows[] = {
        {"20,000 elements of 64 attributes (10 MB)", 20000, 64, 0},
        {"10,000 elements of 128 attributes (10 MB)", 10000, 128, 0},
        {"15,585 elements of 256 attributes (34 MB)", 15585, 256, 15585LL * 256},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const QString refusal = XmlDocument::refusalBeforeParsing(attributeRegister(r.count, r.attributes, 1), name);
        if (r.refusedAttributes == 0) {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
            continue;
        }
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("Файл \"%1\" не принимается: его ").arg(name))) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QStringLiteral(" и %1 атрибутов заняли бы при разборе около ").arg(r.refusedAttributes)))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.endsWith(QStringLiteral("МБ памяти, а на один файл XML допустимо не более 384 МБ")))
            << refusal.toStdString();
        EXPECT_EQ(streamed(attributeRegister(r.count, r.attributes, 1), name).size(), r.count);
    }
    // Millions of empty elements: as large a tree without a single attribute.
    const QString empty = XmlDocument::refusalBeforeParsing("<ZL_LIST>" + repeated("<a/>", 6'000'001) + "</ZL_LIST>", name);
    EXPECT_TRUE(empty.startsWith(QStringLiteral("Файл \"%1\" не принимается: его 6000002 элементов и текстов и 0 атрибутов")
                                     .arg(name)))
        << empty.toStdString();

    // What the bounds let through the parser reads, also over 10 MB of long start tags.
    const QByteArray large = attributeRegister(20000, 8, 60);
    ASSERT_GT(large.size(), 10 * 1024 * 1024);
    const XmlDocument doc(large, name);
    const std::vector<xmlNodePtr> zap = children(doc.root(), "ZAP");
    ASSERT_EQ(zap.size(), 20000u);
    EXPECT_EQ(attr(zap.back(), "a7"), QString(60, u'7'));
}

// A document that is not well formed is refused with the parser's own words on where and why.
TEST(HostileXml, MalformedDocumentIsRefusedSayingWhereAndWhy)
{
    // The same words whether the document is parsed whole or read as a stream.
    const struct {
        QByteArray xml;
        QString message;
    } rows[] = {
        {"<ZL_LIST>\n<ZAP>\n</ZL_LIST>",
         "Неверный формат XML: r.xml, строка 3: \"Opening and ending tag mismatch: ZAP line 2 and ZL_LIST\""},
        {"<ZL_LIST><ZAP>&e;</ZAP></ZL_LIST>", "Неверный формат XML: r.xml, строка 1: \"Entity 'e' not defined\""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(refusal(r.xml, QStringLiteral("r.xml")), r.message);
        EXPECT_EQ(streamRefusal(r.xml, QStringLiteral("r.xml")), r.message);
    }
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

// Two entries of one name as the readers see it (letter case, "./" and "\\" against "/" aside):
// only one of them would ever be read. The package is refused, naming both.
TEST(HostileZip, TwoEntriesOfOneNameAreRefusedNamingBoth)
{
    const struct {
        const char* what;
        QByteArray second; // the second entry's name, written over "LM340001T34_18031.XML"
    } patched[] = {
        {"the same name", "HM340001T34_18031.XML"},
        {"the same name in other letter case", "hm340001t34_18031.xml"},
    };
    zared::testing::TempDir dir;
    const QString path = dir.file("HM340001T34_18031.ZIP");
    const auto refusedWith = [&path](const QString& first, const QString& second) {
        try {
            const ZipReader reader(path);
            ADD_FAILURE() << "opened with entries " << reader.names().join(' ').toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Файл \"%1\" содержит две части с одним именем: \"%2\" и \"%3\" (имена "
                                                  "сравниваются без учета регистра букв, \"./\" и вида косой черты); такие "
                                                  "файлы не принимаются")
                                       .arg(path, first, second));
        }
    };
    for (const auto& row : patched) {
        SCOPED_TRACE(row.what);
        ZipWriter w;
        w.add(QStringLiteral("HM340001T34_18031.XML"), "<ZL_LIST><ZAP>1</ZAP></ZL_LIST>");
        w.add(QStringLiteral("LM340001T34_18031.XML"), "<PERS_LIST><PERS>2</PERS></PERS_LIST>");
        w.save(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray zip = f.readAll();
        ASSERT_EQ(zip.count("LM340001T34_18031.XML"), 2); // the local header and the directory
        zip.replace("LM340001T34_18031.XML", row.second);
        f.seek(0);
        f.write(zip);
        f.close();
        refusedWith(QStringLiteral("HM340001T34_18031.XML"), QString::fromLatin1(row.second));
    }
    const struct {
        const char* what;
        QString first, second;
    } written[] = {
        {"a name and the same after \"./\"", "a.xml", "./a.xml"},
        {"a backslash for a slash", "dir/a.xml", "dir\\a.xml"},
        {"all of it at once", "DIR/A.XML", "./dir\\.\\a.xml"},
    };
    for (const auto& row : written) {
        SCOPED_TRACE(row.what);
        ZipWriter w;
        w.add(row.first, "1");
        w.add(QStringLiteral("other.xml"), "2");
        w.add(row.second, "3");
        w.save(path);
        refusedWith(row.first, row.second);
    }

    // An entry stored under such a spelling is found by its plain name.
    ZipWriter w;
    w.add(QStringLiteral("./xl\\workbook.xml"), "<workbook/>");
    w.add(QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet/>");
    w.save(path);
    const ZipReader reader(path);
    EXPECT_TRUE(reader.contains(QStringLiteral("xl/workbook.xml")));
    EXPECT_EQ(reader.read(QStringLiteral("XL/Workbook.xml")), QByteArray("<workbook/>"));
    EXPECT_FALSE(reader.contains(QStringLiteral("xl/workbook")));
}

// A workbook whose sheet declares an encoding the formats do not use is refused as it is
// opened, the sheet named.
TEST(HostileZip, WorkbookSheetInUtf7IsRefused)
{
    zared::testing::TempDir dir;
    const QString good = dir.file("book.xlsx");
    {
        Workbook book;
        book.sheet(1).setValue(1, 1, CellValue::ofText(QStringLiteral("текст")));
        book.saveAs(good);
    }
    const ZipReader reader(good);
    ZipWriter w;
    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    for (const QString& name : reader.names())
        w.add(name, name == sheet ? QByteArray("<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-worksheet/+AD4-")
                                  : reader.read(name));
    const QString bad = dir.file("bad.xlsx");
    w.save(bad);
    try {
        Workbook::open(bad);
        ADD_FAILURE() << "the workbook was opened";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(sheet)) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("в кодировке UTF-7 не принимается"))) << e.what();
    }
}

// A hospital's folder may hold a named pipe under a workbook's or a package's name: opening it is
// refused at once, naming the file, instead of holding the program until something writes into
// the pipe.
TEST(HostileFile, ANamedPipeUnderAWorkbooksOrAPackagesNameIsRefusedAtOnce)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> open;
        QString refusal;
    } cases[] = {
        {"sfakt1.xls", [](const QString& p) { Workbook::open(p); }, QStringLiteral("Файл \"%1\" не является книгой Excel")},
        {"HM340001T34_1803.zip", [](const QString& p) { ZipReader{p}; },
         QStringLiteral("Не удается открыть файл \"%1\" как пакет zip")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        zared::testing::TempDir dir;
        const QString pipe = dir.file(QString::fromLatin1(k.name));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        auto opened = std::async(std::launch::async, [&] {
            try {
                k.open(pipe);
                return QStringLiteral("opened");
            } catch (const Error& e) {
                return e.message();
            }
        });
        const bool atOnce = opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!atOnce) {
            // A writer that comes and goes lets the waiting open go on and its read end, so that
            // the test ends.
            ::close(::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK));
            opened.wait();
        }
        EXPECT_TRUE(atOnce);
        EXPECT_EQ(opened.get(), k.refusal.arg(pipe));
    }
}
