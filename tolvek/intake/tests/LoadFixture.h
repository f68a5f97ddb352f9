#pragma once

// A hospital's report folder with one valid case, written through the dBase layer, and the
// report database it is loaded into: the fixture of the load, report-row and check tests.

#include "CaseLoader.h"
#include "IntakeAdapters.h"
#include "ReportRows.h"

#include "platform/db/Connection.h"
#include "platform/dbf/HospitalTables.h"
#include "platform/testing/TempDir.h"

#include <QDir>

namespace zared::intake::testing {

inline const QString kHome = QStringLiteral("3400");

// The seeded reports carry numbers of their own: new ones start above them.
inline void skipSeededNumbers(db::Connection& c)
{
    c.execute(QStringLiteral("alter sequence GEN_REPN restart with 1000"));
    c.execute(QStringLiteral("alter sequence GEN_ID_ILL restart with 100000"));
    c.execute(QStringLiteral("alter sequence GEN_MTL_ID restart with 100000"));
}

inline void setField(dbf::FieldValues& values, const QString& name, const QVariant& value)
{
    for (auto& v : values)
        if (v.first.compare(name, Qt::CaseInsensitive) == 0) {
            v.second = value;
            return;
        }
    values.append({name, value});
}

// A patient of the home region, insured, with a valid identity document, one stay.
inline dbf::FieldValues validStacion(int id)
{
    return {{"ID", id},
            {"TIP_STAC", 1},
            {"FAMILY", "Иванов"},
            {"NAME", "Иван"},
            {"FATHER", "Петрович"},
            {"POL", 1},
            {"DR", QDate(1970, 5, 1)},
            {"OBL", 34},
            {"RAION", "Заречный"},
            {"PUNCT", "Заречье"},
            {"NOMIB", 100 + id},
            {"DOKUMENT", 14},
            {"D_SERIA", "34 01"},
            {"D_NOMBER", "123456"},
            {"SERIA", ""},
            {"NUMBER", "3400000000000001"},
            {"POLIS", "2778"},
            {"SOCIUM", "01"},
            {"IN_STAC", QDate(2018, 3, 1)},
            {"OUT_STAC", QDate(2018, 3, 10)},
            {"DZ", QDate(2018, 3, 10)},
            {"RES_LECEN", 1},
            {"ISHOD_LECE", 1},
            {"POL_OBL", kHome},
            {"MCOD", "340004"},
            {"VPOLIS", 3},
            {"STAC_DIAG", "I10"},
            {"NAPR_DIAG", "I10"}};
}

inline dbf::FieldValues validMtl(int id, int nom = 1)
{
    return {{"ID", id},
            {"NOM_MTL", nom},
            {"OPLAT", 1},
            {"OTDELENIE", 1},
            {"PROFILE", 11},
            {"START", QDate(2018, 3, 1)},
            {"END", QDate(2018, 3, 10)},
            {"STAC_DIAG", "I10"},
            {"RES_LECHEN", 1},
            {"ISHOD_LECE", 1},
            {"KURACIA", 1},
            {"STAN_OBSL", 1},
            {"STAN_LECEN", 1},
            {"KACH_MES", 1},
            {"EXTREN", 0},
            {"INTERRUPT", 0},
            {"VIDMTL", 0},
            {"VR_SPEC", "27"}};
}

struct FolderTables {
    QList<dbf::FieldValues> stacion;
    QList<dbf::FieldValues> mtl;
    QList<dbf::FieldValues> operat;
    QList<dbf::FieldValues> parents;
    QList<dbf::FieldValues> mtlusl;
    bool withParents = true;
    bool withServices = true;
    QList<dbf::FieldDef> extraStacionFields;
};

inline void writeTable(const QString& folder, const hospital::HospitalTable& t, const QList<dbf::FieldValues>& rows,
                       const QList<dbf::FieldDef>& extra = {})
{
    QList<dbf::FieldDef> fields = t.dbfStructure();
    fields.append(extra);
    dbf::DbfTable table = dbf::DbfTable::create(QDir(folder).filePath(t.fileName), fields);
    for (const auto& r : rows)
        table.append(r);
}

inline void writeFolder(const QString& folder, const FolderTables& t)
{
    writeTable(folder, hospital::stacionTable(), t.stacion, t.extraStacionFields);
    writeTable(folder, hospital::mtlTable(), t.mtl);
    writeTable(folder, hospital::operatTable(), t.operat);
    if (t.withParents)
        writeTable(folder, hospital::parentsTable(), t.parents);
    if (t.withServices) {
        QList<dbf::FieldDef> fields{dbf::FieldDef::numeric("ID", 10), dbf::FieldDef::numeric("NOM_MTL", 2),
                                    dbf::FieldDef::date("DOKAZ"), dbf::FieldDef::character("USLUG", 20),
                                    dbf::FieldDef::numeric("KOLVO", 4), dbf::FieldDef::numeric("STAGE", 2)};
        dbf::DbfTable table = dbf::DbfTable::create(QDir(folder).filePath("mtlusl.dbf"), fields);
        for (const auto& r : t.mtlusl)
            table.append(r);
    }
}

inline CaseLoadInput loadInput(int repn, int population = 0)
{
    CaseLoadInput in;
    in.population = population;
    in.tipStac = 1;
    in.oplat = 1;
    in.yearText = QStringLiteral("2018");
    in.periodBeg = QDate(2018, 3, 1);
    in.periodEnd = QDate(2018, 3, 31);
    in.curRepN = repn;
    in.homeRegionCode = kHome;
    return in;
}

// Inserts the report row and loads the folder's selected cases under it.
inline CaseLoadResult loadFolder(const QString& folder, SqlSource& db, CaseLoadInput in, int lpu = 1)
{
    ReportRowInput row;
    row.lpu = lpu;
    row.oplat = in.oplat;
    row.tipStac = in.tipStac;
    row.population = in.population;
    row.dateBeg = in.periodBeg;
    row.dateEnd = in.periodEnd;
    row.now = QDateTime(QDate(2018, 4, 5), QTime(9, 0));
    row.actFileName = QStringLiteral("Кр0504_0900.txt");
    row.computerName = QStringLiteral("ws-12");
    in.curRepN = InsertReportRow(db, row);
    LocalReportFolder f(folder);
    const QList<SqlRow> cases = SelectHalfCases(f, in);
    return LoadHalfCases(f, db, cases, in);
}

} // namespace zared::intake::testing
