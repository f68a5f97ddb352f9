// Times the reading of hostile XML files as large as a register package lets an entry be
// (64 MB) beside an ordinary register of that size: each must be refused or read in seconds.
// Run by hand: bench_hostile_xml [megabytes].
#include "CellRef.h"
#include "ZipPackage.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>

using namespace zared::xlsx;

namespace {

qsizetype kEntry = 64LL * 1024 * 1024; // or the megabytes of the argument

QByteArray fill(const QByteArray& head, const QByteArray& unit, const QByteArray& tail)
{
    QByteArray out = head;
    out.reserve(kEntry + tail.size());
    while (out.size() + unit.size() + tail.size() <= kEntry)
        out += unit;
    return out + tail;
}

void time(const char* what, const QByteArray& xml)
{
    QElapsedTimer t;
    t.start();
    QString outcome = QStringLiteral("read");
    try {
        const XmlDocument doc(xml, QStringLiteral("bench.xml"));
        (void)textOf(doc.root());
    } catch (const Error& e) {
        outcome = e.message().left(60);
    }
    std::printf("%-34s %6.1f MB %8.3f s  %s\n", what, double(xml.size()) / 1e6, double(t.nsecsElapsed()) / 1e9,
                outcome.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        kEntry = QByteArray(argv[1]).toLongLong() * 1024 * 1024;
    QByteArray attributes;
    for (int i = 0; i < 256; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    time("ordinary register",
         fill("<ZL_LIST>", "<ZAP><N_ZAP>1</N_ZAP><PACIENT><ID_PAC>1001</ID_PAC></PACIENT><SLUCH><DS1>J18.9</DS1>"
                           "<SUMV>30500.50</SUMV></SLUCH></ZAP>\n",
              "</ZL_LIST>"));
    time("entity used 20,000 times",
         "<!DOCTYPE ZL_LIST [<!ENTITY e \"" + QByteArray(50 * 1024, 'x') + "\">]><ZL_LIST><ZAP>"
             + QByteArray("&e;").repeated(20000) + "</ZAP></ZL_LIST>");
    time("one element, 100,000 attributes", [] {
        QByteArray x = "<ZL_LIST><ZAP";
        for (int i = 0; i < 100000; ++i)
            x += " a" + QByteArray::number(i) + "=\"1\"";
        return x + "/></ZL_LIST>";
    }());
    time("elements of 256 attributes each", fill("<ZL_LIST>", "<ZAP" + attributes + "/>", "</ZL_LIST>"));
    time("UTF-7, one element of 100,000 attributes", [] {
        QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-ZL_LIST+AD4-+ADw-ZAP";
        for (int i = 0; i < 100000; ++i)
            x += " a" + QByteArray::number(i) + "+AD0AIg-1+ACI-";
        return x + "/+AD4-+ADw-/ZL_LIST+AD4-";
    }());
    time("windows-1251 register", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                  + fill("<ZL_LIST>", "<ZAP><FAM>\xC8\xE2\xE0\xED\xEE\xE2</FAM><SUMV>30500.50</SUMV></ZAP>\n",
                                         "</ZL_LIST>"));
    time("nesting 256 deep, repeated",
         fill("<ZL_LIST>", QByteArray("<S>").repeated(255) + QByteArray("</S>").repeated(255), "</ZL_LIST>"));
    time("nesting without end", fill("", "<S>", ""));
    time("one text of 8 MB, repeated", fill("<ZL_LIST>", "<ZAP>" + QByteArray(8 * 1024 * 1024 - 16, 'x') + "</ZAP>", "</ZL_LIST>"));
    time("comments and CDATA", fill("<ZL_LIST>", "<!-- <ZAP a='1'> --><![CDATA[<ZAP>]]>", "</ZL_LIST>"));
    return 0;
}
