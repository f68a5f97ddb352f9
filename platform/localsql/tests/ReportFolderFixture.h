/*
 * Builds a folder of five dBase tables whose records give filters something to find and something
 * to leave out. The list of cases becomes the main table, the list of stays becomes three tables
 * with one record per stay each, and three of the cases get a parent record. The ID field links
 * the tables. Tests rely on exact numbers, such as six live cases and eight stays, so adding or
 * changing a record here shifts their expected results.
 */
#pragma once

// A small hospital report folder written through our own dBase layer: six cases of March 2024
// with their stays, operations, parents and services. Home region "4600".

#include "DbfTable.h"
#include "HospitalTables.h"

#include "platform/testing/TempDir.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>

namespace fixture {

inline const QString kHome = QStringLiteral("4600");
inline const QDate kPs(2024, 3, 1);
inline const QDate kPp(2024, 3, 31);

// Upper-case hex of the digest of the UTF-8 bytes. The writer fills HASH with it and a test
// recomputes it, so both sides depend on the same letter case and encoding.
inline QString md5(const QString& s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

struct Case {
    int id;
    int tip;
    const char* family;
    const char* name;
    const char* father;
    QDate dr;
    QDate in;
    QDate out;
    QDate dz;
    int res;
    const char* polObl;
    const char* polis; // "" = blank
    int nomib;
};

// The differences matter to the filters: 103 has region 4500 and a blank polis, 104 repeats the
// person and dates of 101 under another tip, 105 leaves in February but has dz in March with res
// 6, and 106 leaves on April 2, after kPp.
inline QList<Case> cases()
{
    return {
        {101, 1, "Иванов", "Иван", "Иванович", QDate(1970, 5, 1), QDate(2024, 3, 1), QDate(2024, 3, 10),
         QDate(2024, 3, 10), 1, "4600", "2778", 1001},
        {102, 1, "Петров", "Пётр", "Петрович", QDate(1980, 6, 2), QDate(2024, 3, 5), QDate(2024, 3, 15),
         QDate(2024, 3, 15), 1, "4600", "2779", 1002},
        {103, 1, "Сидоров", "Семён", "Ильич", QDate(1990, 7, 3), QDate(2024, 3, 11), QDate(2024, 3, 20),
         QDate(2024, 3, 20), 1, "4500", "", 1003},
        {104, 2, "Иванов", "Иван", "Иванович", QDate(1970, 5, 1), QDate(2024, 3, 1), QDate(2024, 3, 10),
         QDate(2024, 3, 10), 1, "4600", "2778", 1004},
        {105, 1, "Козлова", "Анна", "Сергеевна", QDate(1950, 1, 9), QDate(2024, 2, 20), QDate(2024, 2, 28),
         QDate(2024, 3, 5), 6, "4600", "2778", 1005},
        {106, 1, "Орлов", "Олег", "Олегович", QDate(1960, 2, 8), QDate(2024, 3, 25), QDate(2024, 4, 2),
         QDate(2024, 4, 2), 1, "4600", "2779", 1006},
    };
}

struct Stay {
    int id;
    int nom;
    QVariant oplat;
};

// The second stay of 101 has an invalid variant, which statements read back as NULL; the stay of
// 104 has 0. Cases 101 and 102 have two stays, so a join can repeat them.
inline QList<Stay> stays()
{
    return {{101, 1, 1}, {101, 2, QVariant()}, {102, 1, 1}, {102, 2, 1}, {103, 1, 1},
            {104, 1, 0}, {105, 1, 1}, {106, 1, 1}};
}

// Writes the folder; a deleted copy of case 101 sits in "stacion.dbf" as the hospital-side
// program leaves such rows until the file is packed.
inline void writeReportFolder(const QString& folder, zared::dbf::CodePage cp = zared::dbf::CodePage::Cp866)
{
    using namespace zared;
    QDir().mkpath(folder);
    dbf::DbfTable st = dbf::DbfTable::create(QDir(folder).filePath("STACION.DBF"),
                                             hospital::stacionTable().dbfStructure(), {cp});
    // HASH covers the id followed by the polis: "1012778" for case 101, and just "103" for the
    // case whose polis is blank.
    auto caseValues = [](const Case& c) {
        return dbf::FieldValues{
            {"ID", c.id},         {"TIP_STAC", c.tip},       {"FAMILY", QString::fromUtf8(c.family)},
            {"NAME", QString::fromUtf8(c.name)}, {"FATHER", QString::fromUtf8(c.father)}, {"POL", 1},
            {"DR", c.dr},         {"OBL", 46},               {"NOMIB", c.nomib},
            {"SOCIUM", "1"},      {"IN_STAC", c.in},         {"OUT_STAC", c.out},
            {"DZ", c.dz},         {"RES_LECEN", c.res},      {"POL_OBL", c.polObl},
            {"POLIS", c.polis},   {"NUM_KARTA", 1},          {"OPLAT", 1},
            {"HASH", md5(QString::number(c.id) + QString::fromUtf8(c.polis))},
        };
    };
    for (const Case& c : cases()) {
        st.append(caseValues(c));
        // The copy takes the second record, so the table has seven records of which six are live.
        if (c.id == 101)
            st.setDeleted(st.append(caseValues(c)));
    }
    dbf::DbfTable mtl = dbf::DbfTable::create(QDir(folder).filePath("mtl.dbf"), hospital::mtlTable().dbfStructure(), {cp});
    dbf::DbfTable op = dbf::DbfTable::create(QDir(folder).filePath("Operat.dbf"), hospital::operatTable().dbfStructure(), {cp});
    dbf::DbfTable par =
        dbf::DbfTable::create(QDir(folder).filePath("parents.dbf"), hospital::parentsTable().dbfStructure(), {cp});
    dbf::DbfTable usl = dbf::DbfTable::create(QDir(folder).filePath("mtlusl.dbf"), hospital::mtluslTable().dbfStructure(), {cp});
    for (const Stay& s : stays()) {
        mtl.append({{"ID", s.id}, {"NOM_MTL", s.nom}, {"OPLAT", s.oplat}, {"VID_POM", 0}, {"START", QDate(2024, 3, 1)},
                    {"END", QDate(2024, 3, 10)}});
        usl.append({{"ID", s.id}, {"NOM_MTL", s.nom}, {"USLUG", "A16.01"}, {"KOLVO", 1}});
        op.append({{"ID", s.id}, {"OPERATION", s.nom}, {"USLUG", "A16"}});
    }
    // Cases 101, 104 and 106 stay without parents.
    for (int id : {102, 103, 105})
        par.append({{"ID", id}, {"FAMILY", QStringLiteral("Родитель")}, {"POLIS", "2778"}});
}

} // namespace fixture
