#pragma once

// What a fuzz target does with one input, shared with the regression tests that replay the
// inputs the fuzzers found: read everything a reader offers, the way the intake reads it.
// Each function returns normally or throws the reader's own error; anything else (a crash, a
// sanitizer report, another exception) is a fault.

#include "platform/dbf/DbfTable.h"
#include "platform/ini/IniFile.h"
#include "platform/xlsx/Workbook.h"
#include "platform/xlsx/ZipPackage.h"

#include <QString>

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

// Parses an XML document as the package and register readers do, and walks it.
inline void ReadXml(const QByteArray& data)
{
    const xlsx::XmlDocument doc(data, QStringLiteral("fuzz"));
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

} // namespace zared::fuzz
