// Time and peak memory of reading XML files and workbooks shaped as registers, as hostile
// senders shape them, and as large as a register package lets an entry be (200 MB): each must
// be read, or refused with its cause, as a stream in memory of one element, or, parsed whole as
// the small parts are, within kMaxXmlTreeBytes for the tree plus the text it was parsed from.
// Every shape is read in a process of its own, so that the peak printed is that read's alone.
// Run by hand: bench_hostile_xml [megabytes of the entry-sized shapes, default 200].
#include "CellRef.h"
#include "Workbook.h"
#include "ZipPackage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace zared::xlsx;

namespace {

qsizetype kEntry = 200LL * 1024 * 1024; // or the megabytes of the argument

QByteArray fill(const QByteArray& head, const QByteArray& unit, const QByteArray& tail, qsizetype size = kEntry)
{
    QByteArray out = head;
    out.reserve(size + tail.size());
    while (out.size() + unit.size() + tail.size() <= size)
        out += unit;
    return out + tail;
}

// `count` elements of `attributes` attributes each, one a line.
QByteArray attributeElements(int count, int attributes)
{
    QByteArray element = "<ZAP";
    for (int i = 0; i < attributes; ++i)
        element += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i % 10) + "\"";
    element += "/>\n";
    QByteArray out = "<ZL_LIST>";
    out.reserve(qsizetype(count) * element.size() + 20);
    for (int i = 0; i < count; ++i)
        out += element;
    return out + "</ZL_LIST>";
}

// Runs `read` in a child process; prints its time, its peak resident memory and its outcome.
void measure(const char* what, qsizetype size, const std::function<QString()>& reader)
{
    std::fflush(stdout);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        QString outcome;
        try {
            outcome = reader();
        } catch (const Error& e) {
            outcome = e.message();
        }
        const QByteArray text = outcome.left(110).toUtf8();
        (void)!write(pipeFds[1], text.constData(), size_t(text.size()));
        _exit(0);
    }
    close(pipeFds[1]);
    QElapsedTimer t;
    t.start();
    QByteArray outcome;
    char buf[512];
    for (ssize_t got; (got = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        outcome.append(buf, got);
    close(pipeFds[0]);
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    std::printf("%-46s %6.1f MB %8.2f s %7.0f MB peak  %s\n", what, double(size) / 1e6, double(t.nsecsElapsed()) / 1e9,
                double(usage.ru_maxrss) / 1024.0, outcome.constData());
}

// Read as the registers are: a stream, an element at a time.
void xml(const char* what, const QByteArray& text)
{
    measure(what, text.size(), [&text] {
        int zap = 0;
        XmlReader reader(bytesSource(text), QStringLiteral("bench.xml"));
        reader.forEach({"ZAP"}, [&zap](xmlNodePtr) { ++zap; });
        return QStringLiteral("read, %1 ZAP elements").arg(zap);
    });
}

// Parsed whole, as the small parts of workbooks and documents are.
void tree(const char* what, const QByteArray& text)
{
    measure(what, text.size(), [&text] {
        const XmlDocument doc(text, QStringLiteral("bench.xml"));
        return QStringLiteral("parsed, %1 elements under the root").arg(children(doc.root(), "ZAP").size());
    });
}

// A workbook of one sheet whose shared strings part is `strings` and whose sheet part is `sheet`
// (either empty: the part as our writer makes it).
QString workbook(const QString& folder, const QByteArray& strings, const QByteArray& sheet)
{
    const QString plain = folder + QStringLiteral("/plain.xlsx");
    {
        Workbook book;
        book.sheet(1).setValue(1, 1, CellValue::ofText(QStringLiteral("текст")));
        book.saveAs(plain);
    }
    const ZipReader reader(plain);
    ZipWriter w;
    w.setCompressionLevel(9);
    for (const QString& name : reader.names()) {
        if (name == u"xl/sharedStrings.xml" && !strings.isEmpty())
            w.add(name, strings);
        else if (name == u"xl/worksheets/sheet1.xml" && !sheet.isEmpty())
            w.add(name, sheet);
        else
            w.add(name, reader.read(name));
    }
    const QString path = folder + QStringLiteral("/book%1.xlsx").arg(strings.size() + sheet.size());
    w.save(path);
    return path;
}

void book(const char* what, const QString& path)
{
    measure(what, QFileInfo(path).size(), [&path] {
        const auto b = Workbook::open(path);
        return QStringLiteral("read");
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        kEntry = QByteArray(argv[1]).toLongLong() * 1024 * 1024;
    std::printf("registers read as streams; bound of one parsed tree: %lld MB\n\n", kMaxXmlTreeBytes / (1024 * 1024));

    const QByteArray zap = "<ZAP><N_ZAP>1</N_ZAP><PACIENT><ID_PAC>1001</ID_PAC></PACIENT><SLUCH><DS1>J18.9</DS1>"
                           "<SUMV>30500.50</SUMV></SLUCH></ZAP>\n";
    xml("register of short elements, 20 MB", fill("<ZL_LIST>", zap, "</ZL_LIST>", 20LL * 1024 * 1024));
    xml("register of short elements, entry-sized", fill("<ZL_LIST>", zap, "</ZL_LIST>"));
    tree("register of short elements, 20 MB, parsed whole", fill("<ZL_LIST>", zap, "</ZL_LIST>", 20LL * 1024 * 1024));
    tree("register of short elements, entry-sized, parsed whole", fill("<ZL_LIST>", zap, "</ZL_LIST>"));
    xml("windows-1251 register, 20 MB",
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
            + fill("<ZL_LIST>", "<ZAP><FAM>\xC8\xE2\xE0\xED\xEE\xE2</FAM><SUMV>30500.50</SUMV></ZAP>\n", "</ZL_LIST>",
                   20LL * 1024 * 1024));
    xml("20,000 elements of 64 attributes", attributeElements(20000, 64));
    xml("10,000 elements of 128 attributes", attributeElements(10000, 128));
    xml("15,585 elements of 256 attributes", attributeElements(15585, 256));
    xml("elements of 256 attributes, entry-sized", [] {
        QByteArray attributes;
        for (int i = 0; i < 256; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"1\"";
        return fill("<ZL_LIST>", "<ZAP" + attributes + "/>", "</ZL_LIST>");
    }());
    xml("3,999,000 attributes and 5,990,000 elements", [] {
        QByteArray x = attributeElements(15621, 256);
        x.chop(10);
        return x + QByteArray("<a/>").repeated(5'974'000) + "</ZL_LIST>";
    }());
    xml("1,400,000 different element names", [] {
        QByteArray x = "<ZL_LIST>";
        for (int i = 0; i < 1'400'000; ++i)
            x += "<n" + QByteArray::number(i) + "/>";
        return x + "</ZL_LIST>";
    }());
    xml("entity used 20,000 times",
        "<!DOCTYPE ZL_LIST [<!ENTITY e \"" + QByteArray(50 * 1024, 'x') + "\">]><ZL_LIST><ZAP>"
            + QByteArray("&e;").repeated(20000) + "</ZAP></ZL_LIST>");
    xml("one element, 100,000 attributes", [] {
        QByteArray x = "<ZL_LIST><ZAP";
        for (int i = 0; i < 100000; ++i)
            x += " a" + QByteArray::number(i) + "=\"1\"";
        return x + "/></ZL_LIST>";
    }());
    xml("UTF-7, one element of 100,000 attributes", [] {
        QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-ZL_LIST+AD4-+ADw-ZAP";
        for (int i = 0; i < 100000; ++i)
            x += " a" + QByteArray::number(i) + "+AD0AIg-1+ACI-";
        return x + "/+AD4-+ADw-/ZL_LIST+AD4-";
    }());
    xml("nesting 256 deep, repeated",
        fill("<ZL_LIST>", QByteArray("<S>").repeated(255) + QByteArray("</S>").repeated(255), "</ZL_LIST>"));
    xml("nesting without end", fill("", "<S>", ""));
    xml("one text of 8 MB, repeated", fill("<ZL_LIST>", "<ZAP>" + QByteArray(8 * 1024 * 1024 - 16, 'x') + "</ZAP>", "</ZL_LIST>"));
    xml("comments and CDATA", fill("<ZL_LIST>", "<!-- <ZAP a='1'> --><![CDATA[<ZAP>]]>", "</ZL_LIST>"));

    QTemporaryDir dir;
    const QByteArray sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const QByteArray sheetHead = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const QByteArray emptyStrings = sst + QByteArray("<si><t/></si>").repeated(2'400'000) + "</sst>";
    QByteArray cells = sheetHead;
    for (int row = 1; cells.size() < 31LL * 1024 * 1024; ++row) {
        cells += "<row r=\"" + QByteArray::number(row) + "\">";
        for (const char* col : {"A", "B", "C", "D", "E", "F", "G", "H"})
            cells += "<c r=\"" + QByteArray(col) + QByteArray::number(row) + "\" t=\"s\"><v>0</v></c>";
        cells += "</row>";
    }
    cells += "</sheetData></worksheet>";
    book("workbook, 2.4 million empty shared strings", workbook(dir.path(), emptyStrings, {}));
    book("workbook, the same strings and a 31 MB sheet", workbook(dir.path(), emptyStrings, cells));
    QByteArray rows = sheetHead;
    for (int row = 1; row <= 5000; ++row) {
        rows += "<row r=\"" + QByteArray::number(row) + "\">";
        for (int col = 0; col < 30; ++col)
            rows += "<c r=\"" + columnLetters(col + 1).toLatin1() + QByteArray::number(row) + "\"><v>"
                + QByteArray::number(row * 31 + col) + "</v></c>";
        rows += "</row>";
    }
    rows += "</sheetData></worksheet>";
    book("register workbook, 5,000 rows of 30 columns", workbook(dir.path(), {}, rows));
    return 0;
}
