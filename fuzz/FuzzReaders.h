#pragma once

// What a fuzz target does with one input, shared with the regression tests that replay the
// inputs the fuzzers found: read everything a reader offers, the way the intake reads it.
// Each function returns normally or throws the reader's own error; anything else (a crash, a
// sanitizer report, another exception) is a fault.

#include "platform/dbf/DbfTable.h"
#include "platform/ini/IniFile.h"
#include "platform/localsql/LocalSql.h"
#include "platform/xlsx/Workbook.h"
#include "platform/xlsx/ZipPackage.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstring>
#include <vector>

namespace zared::fuzz {

// Opens a dBase table and reads every field of every record as value and text.
inline void ReadDbf(const QString& path)
{
    const dbf::DbfTable table = dbf::DbfTable::open(path);
    for (int r = 0; r < table.recordCount(); ++r) {
        const dbf::DbfRecord rec = table.record(r);
        (void)rec.isDeleted();
        for (int f = 0; f < table.fieldCount(); ++f) {
            const QString name = table.fields().at(f).name;
            (void)rec.text(name);
            if (const char t = table.fields().at(f).type; t == 'N' || t == 'F' || t == 'I')
                (void)rec.toInt(name);
        }
    }
}

// Reads an INI file and every value of every section, as text, number and DOS text.
inline void ReadIni(const QString& path)
{
    const ini::IniFile file(path);
    for (const QString& section : file.sections())
        for (const QString& key : file.readSection(section)) {
            (void)file.readString(section, key, QString());
            (void)file.readInteger(section, key, 0);
            (void)file.readOemString(section, key, QString());
        }
}

// Opens a workbook (.xlsx in process, .xls through its child process) and reads every cell
// of every sheet.
inline void ReadWorkbook(const QString& path)
{
    auto book = xlsx::Workbook::open(path);
    for (int s = 1; s <= book->sheetCount(); ++s) {
        xlsx::Worksheet& sheet = book->sheet(s);
        const int rows = std::min(sheet.lastRow(), 2000);
        const int cols = std::min(sheet.lastColumn(), 64);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c)
                (void)sheet.valueText(r, c);
    }
}

// Reads an XML document as the registers are read (a stream) and as the small parts are
// (parsed whole), and walks it.
inline void ReadXml(const QByteArray& data, const QString& what)
{
    try {
        xlsx::XmlReader reader(xlsx::bytesSource(data), what);
        reader.forEach({"ZAP", "PERS", "SLUCH", "row", "si"}, [](xmlNodePtr n) {
            (void)xlsx::textOf(n);
            (void)xlsx::attr(n, "r");
        });
    } catch (const xlsx::Error&) {
        // Refused as a stream; parsed whole it is refused too, which names the file below.
    }
    const xlsx::XmlDocument doc(data, what);
    std::vector<xmlNodePtr> stack{doc.root()};
    int seen = 0;
    while (!stack.empty() && seen < 100000) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        ++seen;
        (void)xlsx::textOf(n);
        (void)xlsx::attr(n, "r");
        for (xmlNodePtr c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                stack.push_back(c);
    }
}

// The bounds of a register package as the package detection opens it: 200 MB an entry, 256 MB
// in all, 256 entries.
inline constexpr xlsx::ZipLimits kPackageLimits{200LL * 1024 * 1024, 256LL * 1024 * 1024, 256};

// A register package (zip) the way the intake takes it: every entry that is not a link is
// written into the folder under a plain name and read back as a stream; the records the
// detection and the register loading read (account header, persons, cases, directory entries)
// and their parts (stays and their children) are read as text and attributes.
// Errors name the package, as the detection reports them.
inline void ReadXmlPackageEntries(const QString& path, const QString& folder);
inline void ReadXmlPackage(const QString& path, const QString& folder)
{
    try {
        ReadXmlPackageEntries(path, folder);
    } catch (const xlsx::Error& e) {
        throw xlsx::Error(QStringLiteral("Пакет %1: %2").arg(QFileInfo(path).fileName(), e.message()));
    }
}

inline void ReadXmlPackageEntries(const QString& path, const QString& folder)
{
    const xlsx::ZipReader zip(path, kPackageLimits);
    QDir().mkpath(folder);
    int n = 0;
    for (const QString& entry : zip.names()) {
        if (entry.endsWith(u'/'))
            continue;
        const QString target = QStringLiteral("entry%1.xml").arg(++n);
        zip.extract(entry, folder, target);
        QFile file(QDir(folder).filePath(target));
        if (!file.open(QIODevice::ReadOnly))
            throw xlsx::Error(QStringLiteral("Не удается прочитать часть \"%1\" файла \"%2\"").arg(entry, path));
        const QString what = entry.section(u'/', -1);
        file.close();
        // Read as a stream, as the intake reads it: each record whole, then its parts.
        xlsx::XmlReader reader(xlsx::fileSource(file.fileName()), what);
        reader.forEach({"ZGLV", "SCHET", "PERS", "ZAP", "EMPLOYEE", "DEPARTMENT", "HOLDING"}, [](xmlNodePtr record) {
            for (const char* name : {"PACIENT", "SLUCH", "USL", "DS2", "DS3", "LEKAR", "SANK", "PROFILE_LIST"})
                for (xmlNodePtr node : xlsx::descendants(record, name)) {
                    (void)xlsx::textOf(node);
                    for (xmlNodePtr c = node->children; c; c = c->next)
                        if (c->type == XML_ELEMENT_NODE) {
                            (void)xlsx::textOf(c);
                            (void)xlsx::attr(c, "N");
                        }
                }
            (void)xlsx::textOf(record);
        });
        file.remove();
    }
}

// The fields of the tables with valid headers: a field of every type the reference books and
// the report tables use.
struct FuzzField {
    const char* name;
    char type;
    int length, decimals;
};
inline const std::vector<FuzzField>& FuzzTableFields()
{
    static const std::vector<FuzzField> fields = {
        {"KOD", 'C', 10, 0},   {"NAME", 'C', 60, 0}, {"ID", 'N', 10, 0},      {"TARIF", 'N', 12, 2},
        {"KOEF", 'N', 8, 5},   {"K_F", 'F', 10, 3},  {"DATEBEG", 'D', 8, 0},  {"DATEEND", 'D', 8, 0},
        {"ACTIVE", 'L', 1, 0}, {"NUM", 'I', 4, 0},   {"SUMMA", 'B', 8, 0},    {"MONEY", 'Y', 8, 4},
        {"STAMP", 'T', 8, 0},  {"N1", 'N', 1, 0},    {"BIG", 'N', 20, 0},
    };
    return fields;
}

// A dBase table with the fixed, valid header of FuzzTableFields and the records from
// `records` after its first byte (the tail of the last record is blank); the first byte
// chooses the code page. Written at `path`.
inline void WriteDbfWithRecords(const QString& path, const QByteArray& records)
{
    static const unsigned char codePages[] = {0x26, 0x65, 0x57, 0xC9, 0x00};
    int recordLength = 1;
    QByteArray descriptors;
    for (const FuzzField& f : FuzzTableFields()) {
        QByteArray d(32, '\0');
        std::memcpy(d.data(), f.name, std::strlen(f.name));
        d[11] = f.type;
        d[16] = char(f.length);
        d[17] = char(f.decimals);
        descriptors += d;
        recordLength += f.length;
    }
    const QByteArray body = records.mid(1);
    const int count = int((body.size() + recordLength - 1) / recordLength);
    const int headerLength = 32 + int(descriptors.size()) + 1;
    QByteArray header(32, '\0');
    header[0] = 0x03;
    header[1] = 124;
    header[2] = 1;
    header[3] = 1;
    header[4] = char(count & 0xFF);
    header[5] = char((count >> 8) & 0xFF);
    header[6] = char((count >> 16) & 0xFF);
    header[8] = char(headerLength & 0xFF);
    header[9] = char(headerLength >> 8);
    header[10] = char(recordLength & 0xFF);
    header[11] = char(recordLength >> 8);
    header[29] = char(codePages[records.isEmpty() ? 0 : static_cast<unsigned char>(records[0]) % 5]);
    QByteArray out = header + descriptors + QByteArray(1, 0x0D) + body;
    out += QByteArray(qsizetype(count) * recordLength - body.size(), ' ');
    out += char(0x1A);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(out);
}

// Input for WriteDbfWithRecords: a code-page byte and `count` records of plausible values
// (the seeds of the targets that fuzz records).
inline QByteArray SampleRecords(int count)
{
    QByteArray out(1, '\x02');
    for (int r = 0; r < count; ++r) {
        QByteArray rec(r % 3 == 2 ? "*" : " ");
        for (const FuzzField& f : FuzzTableFields()) {
            QByteArray v;
            switch (f.type) {
            case 'C': v = (f.length == 10 ? "A0" + QByteArray::number(r) : "\x8F\xE0\xA8\xAC\xA5\xE0 " + QByteArray::number(r)); break;
            case 'N': case 'F': v = QByteArray::number(r * 1234.5678 * (r % 2 ? -1 : 1), 'f', f.decimals); break;
            case 'D': v = r % 4 == 3 ? QByteArray("        ") : "2024" + QByteArray::number(10 + r % 3) + "1" + QByteArray::number(r % 9); break;
            case 'L': v = r % 2 ? "T" : "F"; break;
            case 'I': { const qint32 i = r * 1000 - 7; v = QByteArray(reinterpret_cast<const char*>(&i), 4); break; }
            case 'B': { const double d = r * 0.1; v = QByteArray(reinterpret_cast<const char*>(&d), 8); break; }
            case 'Y': { const qint64 y = qint64(r) * 123456; v = QByteArray(reinterpret_cast<const char*>(&y), 8); break; }
            case 'T': { const qint32 t[2] = {2460325 + r, r * 3600000}; v = QByteArray(reinterpret_cast<const char*>(t), 8); break; }
            }
            v = v.left(f.length);
            rec += (f.type == 'N' || f.type == 'F') ? v.rightJustified(f.length, ' ') : v.leftJustified(f.length, ' ');
        }
        out += rec;
    }
    return out;
}

// Every field of every record of a valid table read in every way the loads read them: value,
// text, whole and scaled numbers, date, logical, null.
inline void ReadDbfFields(const QString& path)
{
    const dbf::DbfTable table = dbf::DbfTable::open(path);
    for (dbf::DbfCursor c(table); !c.eof(); c.next()) {
        const dbf::DbfRecord& rec = c.record();
        for (int f = 0; f < table.fieldCount(); ++f) {
            const QString name = table.fields().at(f).name;
            (void)rec.value(f);
            (void)rec.isNull(name);
            (void)rec.text(name);
            (void)rec.toInt(name);
            (void)rec.toDouble(name);
            (void)rec.toDate(name);
            (void)rec.toBool(name);
            (void)rec.toScaled(name, 2);
            (void)rec.toScaled(name, 5);
        }
    }
}

// The budget intake's reading of a report folder: local SQL over "stacion.dbf" and "mtl.dbf"
// (records from `records`, split in two), with the selections, distinct sets, counts and the
// join the checks run.
inline void ReadBudgetFolder(const QString& folder, const QByteArray& records)
{
    const qsizetype half = records.size() / 2;
    WriteDbfWithRecords(QDir(folder).filePath(QStringLiteral("stacion.dbf")), records.left(half));
    WriteDbfWithRecords(QDir(folder).filePath(QStringLiteral("mtl.dbf")), records.mid(half));
    localsql::LocalDatabase db(folder);
    for (const char* sql :
         {"select s.* from stacion s where s.ID in (select m.ID from mtl m where m.N1 is null or m.N1<1)",
          "select distinct s.KOD, s.NAME, s.DATEBEG from stacion s where s.DATEEND>=:d",
          "select s.KOD, s.DATEBEG, CAST(count(*) AS INTEGER) as CN from stacion s group by s.KOD, s.DATEBEG "
          "having count(*)>1",
          "select s.ID, s.TARIF, m.KOEF, m.DATEBEG from stacion s join mtl m on m.ID=s.ID order by s.ID, m.NUM",
          "select sum(s.TARIF) as T, max(s.BIG) as B, min(s.STAMP) as S from stacion s where s.ACTIVE"}) {
        localsql::LocalQuery q(db, QString::fromLatin1(sql));
        if (q.paramCount() > 0)
            q.bindValue(QStringLiteral("d"), QDate(2024, 1, 1));
        q.exec();
        while (q.next())
            for (int i = 0; i < q.fieldCount(); ++i)
                (void)q.value(i);
    }
}

} // namespace zared::fuzz
