/*
 * Gathers a description of a report folder in memory and puts it on disk in one go when folder()
 * is first called. Stays, skipped files, dropped fields and the register column must therefore be
 * set before that call; later changes reach no file. The act is opened at construction in the same
 * temporary directory, written by the code under test, and closed by actLines() before it is read
 * back.
 */
#pragma once

// A small hospital report folder for the tests, written through the dBase and workbook
// layers and read back through the local SQL engine, and an act file beside it.

#include "ActFile.h"
#include "ActWriter.h"
#include "IntakeAdapters.h"
#include "QtPrinters.h"

#include "platform/dbf/HospitalTables.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/TolvekUtils.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <memory>

namespace zared::intake::testing {

inline const QString kHome = QStringLiteral("3400");

// Filled with designated initializers, which must follow the order of the fields here. The number,
// surname and dates have no useful default.
struct Stay {
    int id;
    QString nomib;
    QString family;
    QString name = QStringLiteral("Иван");
    QString father = QStringLiteral("Петрович");
    QDate dr = QDate(1970, 5, 1);
    QDate in;
    QDate out;
    int tipStac = 1;
    QString polObl = kHome;
    QString polis = QStringLiteral("2778");
    QString mcod = QStringLiteral("340101");
    // A QVariant, so that a test can leave the field empty with QVariant() as well as set it to 0.
    QVariant oplat = 1;
    int resLecen = 1;
    QString hash = QStringLiteral("auto"); // "auto": the correct three-part checksum
};

class ReportFixture {
public:
    ReportFixture() { act.open(dir.file(QStringLiteral("act.txt"))); }

    void add(const Stay& s) { stays_.append(s); }
    // A table or workbook left out of the folder ("operat.dbf", "sreestr1.xls").
    void skip(const QString& fileName) { skipped_.insert(fileName.toLower()); }
    // A field left out of a table's structure.
    void dropField(const QString& table, const QString& field) { dropped_[table.toLower()].insert(field.toUpper()); }
    // Column B of the register workbook from row 7 on.
    QStringList registerColumn;

    // The folder, written on first use.
    ReportFolder& folder()
    {
        // folder_ doubles as the mark that the files are written.
        if (!folder_) {
            write();
            folder_ = std::make_unique<LocalReportFolder>(dir.path());
        }
        return *folder_;
    }

    QStringList actLines()
    {
        // The act is not opened again, so call this after the checks are done; a further call just
        // reads the file once more.
        if (act.isOpen())
            act.close();
        return readActLines(act.fileName());
    }

    // Declared before act and folder_, so it is destroyed after both.
    zared::testing::TempDir dir;
    ActWriter act;

private:
    void write()
    {
        using namespace zared::hospital;
        // The names kept by skip() and dropField() are in lower case and are compared with
        // fileName as it stands. The operat and parents tables get their structure and no rows.
        for (const HospitalTable* t : {&stacionTable(), &mtlTable(), &operatTable(), &parentsTable()}) {
            if (skipped_.contains(t->fileName))
                continue;
            QList<dbf::FieldDef> fields = t->dbfStructure();
            const QSet<QString> drop = dropped_.value(t->fileName);
            fields.erase(std::remove_if(fields.begin(), fields.end(),
                                        [&](const dbf::FieldDef& f) { return drop.contains(f.name.toUpper()); }),
                         fields.end());
            dbf::DbfTable table = dbf::DbfTable::create(QDir(dir.path()).filePath(t->fileName), fields);
            for (const Stay& s : stays_) {
                if (t == &stacionTable()) {
                    // For ID 1 and the default mcod and polis the sum is taken of "13401012778".
                    const QString hash = s.hash == QLatin1String("auto")
                        ? tolvek::MD5String(QString::number(s.id) + s.mcod + s.polis)
                        : s.hash;
                    dbf::FieldValues values = {
                        {"ID", s.id}, {"TIP_STAC", s.tipStac}, {"FAMILY", s.family}, {"NAME", s.name},
                        {"FATHER", s.father}, {"POL", 1}, {"DR", s.dr}, {"OBL", 1}, {"NOMIB", s.nomib},
                        {"SOCIUM", "01"}, {"IN_STAC", s.in}, {"OUT_STAC", s.out}, {"DZ", s.out},
                        {"RES_LECEN", s.resLecen}, {"POL_OBL", s.polObl}, {"NUM_KARTA", 1}, {"POLIS", s.polis},
                        {"VPOLIS", 3}, {"MCOD", s.mcod}, {"HASH", hash}};
                    // A dropped field must lose its value too, or the row would name a field the
                    // table was created without.
                    values.erase(std::remove_if(values.begin(), values.end(),
                                                [&](const auto& v) { return drop.contains(v.first); }),
                                 values.end());
                    table.append(values);
                } else if (t == &mtlTable()) {
                    // One payment row for each stay, tied to it by ID. These values are not
                    // filtered by dropped fields, so a field dropped from this table should be
                    // another one, such as VR_SPEC.
                    table.append({{"ID", s.id}, {"NOM_MTL", 1}, {"OPLAT", s.oplat}});
                }
            }
        }
        if (!skipped_.contains(QStringLiteral("sreestr1.xls"))) {
            xlsx::Workbook book;
            for (int i = 0; i < registerColumn.size(); ++i)
                book.activeSheet().setText(7 + i, 2, registerColumn.at(i));
            // Saved even when registerColumn is empty, so the register is present unless skipped.
            book.saveAs(QDir(dir.path()).filePath(QStringLiteral("sreestr1.xls")));
        }
    }

    QList<Stay> stays_;
    QSet<QString> skipped_;
    QMap<QString, QSet<QString>> dropped_;
    std::unique_ptr<LocalReportFolder> folder_;
};

} // namespace zared::intake::testing
