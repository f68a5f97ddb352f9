// zared-fuzz-seeds <folder>: the seed corpora of the fuzz targets, made by the same fixtures
// the tests use: a generated hospital report folder (dBase tables and workbooks), the parts
// of its workbooks, the legacy .xls of the workbook tests, settings files of both encodings,
// a register package and records of tables with valid headers. One subfolder per target: dbf,
// ini, xlsx, xls, xml, xmlpkg, dbfrec, budget.

#include "bench/reportgen/ReportGenerator.h"
#include "fuzz/FuzzReaders.h"
#include "platform/ini/IniFile.h"
#include "platform/xlsx/ZipPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;

namespace {

void copyInto(const QString& from, const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    const QString to = QDir(folder).filePath(name);
    QFile::remove(to);
    QFile::copy(from, to);
}

void writeInto(const QString& folder, const QString& name, const QByteArray& data)
{
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zared-fuzz-seeds <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir work;

    int n = 0;
    for (int tipStac : {1, 2}) {
        const QString folder = QDir(work.path()).filePath(QString::number(tipStac));
        QDir().mkpath(folder);
        reportgen::GeneratorOptions o;
        o.cases = 6;
        o.tipStac = tipStac;
        o.faults = reportgen::FaultNames().mid(0, 3);
        reportgen::GenerateReport(folder, o);
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) {
            const QString kind = f.suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0 ? "dbf" : "xlsx";
            const QString name = QStringLiteral("%1-%2").arg(tipStac).arg(f.fileName());
            copyInto(f.filePath(), out.filePath(kind), name);
            if (kind == QLatin1String("xlsx") && tipStac == 1) {
                xlsx::ZipReader zip(f.filePath());
                for (const QString& part : zip.names())
                    if (part.endsWith(QLatin1String(".xml")) || part.endsWith(QLatin1String(".rels")))
                        writeInto(out.filePath("xml"), QStringLiteral("%1-%2").arg(++n).arg(QFileInfo(part).fileName()),
                                  zip.read(part));
            }
        }
    }
    copyInto((zared::sourceDir() + QStringLiteral("/platform/xlsx/tests/data/legacy.xls")), out.filePath("xls"), "legacy.xls");

    for (const bool utf8 : {false, true}) {
        const QString path = QDir(work.path()).filePath(utf8 ? "utf8.ini" : "cp1251.ini");
        if (utf8)
            writeInto(work.path(), "utf8.ini", "\xEF\xBB\xBF[Options]\r\n");
        ini::IniFile f(path);
        f.writeString("Options", "IBDBase", "/data/stac2018.fdb");
        f.writeString("Options", "REPPATH", utf8 ? "/data/отчеты" : "C:\\Отчеты");
        f.writeInteger("Options", "Who_Detail", 2);
        f.writeString("DataBases", "2018", "База 2018 года");
        // A value in quotes, as people write them: the reader takes them off, so no writer puts
        // them there.
        QFile quoted(path);
        if (quoted.open(QIODevice::Append))
            quoted.write("[Region]\r\nHomeRegionCode=\"3400\"\r\n");
        quoted.close();
        copyInto(path, out.filePath("ini"), QFileInfo(path).fileName());
    }

    // A register package as a hospital sends it: the register, the persons file and a directory.
    QFile reg(zared::sourceDir() + QStringLiteral("/tolvek/pricing/tests/data/register-insurer-forming.xml"));
    if (reg.open(QIODevice::ReadOnly)) {
        const QByteArray registerXml = reg.readAll();
        const QByteArray persons =
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<PERS_LIST><ZGLV><VERSION>2.1</VERSION>"
            "<DATA>2018-04-02</DATA><FILENAME>LS34001M340001_18031</FILENAME><FILENAME1>HS34001M340001_18031"
            "</FILENAME1></ZGLV><PERS><ID_PAC>1001</ID_PAC><FAM>\xC8\xE2\xE0\xED\xEE\xE2</FAM><IM>\xC8\xE2\xE0\xED</IM>"
            "<W>1</W><DR>1980-02-29</DR><DOCTYPE>14</DOCTYPE><DOCSER>18 00</DOCSER><DOCNUM>123456</DOCNUM></PERS>"
            "</PERS_LIST>";
        const QByteArray departments =
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?><DEP_LIST><DEP><CODE>101</CODE><NAME>\xD2\xE5\xF0</NAME>"
            "</DEP></DEP_LIST>";
        xlsx::ZipWriter zip;
        zip.add(QStringLiteral("HS34001M340001_18031.XML"), registerXml);
        zip.add(QStringLiteral("LS34001M340001_18031.XML"), persons);
        zip.add(QStringLiteral("DEP_LIST_340001.XML"), departments);
        QDir().mkpath(out.filePath("xmlpkg"));
        zip.save(QDir(out.filePath("xmlpkg")).filePath("HS34001M340001_18031.ZIP"));
        writeInto(out.filePath("xml"), QStringLiteral("register.xml"), registerXml);
        writeInto(out.filePath("xml"), QStringLiteral("persons.xml"), persons);
    }

    for (const int count : {1, 5}) {
        writeInto(out.filePath("dbfrec"), QStringLiteral("records-%1").arg(count), fuzz::SampleRecords(count));
        writeInto(out.filePath("budget"), QStringLiteral("records-%1").arg(count), fuzz::SampleRecords(count * 2));
    }
    return 0;
}
