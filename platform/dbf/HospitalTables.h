#pragma once

// The dBase tables of a hospital's monthly in-patient report folder: their files, fields,
// types and the fields the intake cannot do without. One description for the structure
// checks, the loaders and the test fixtures.

#include "DbfTable.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace zared::hospital {

// How the program reads a field. Numeric widths are not fixed by the hospital-side program.
enum class FieldKind {
    Text,     // C(n)
    Date,     // D
    SmallInt, // N read as a small integer
    Integer,  // N read as an integer
    Number,   // N read as a real number (identifiers and codes among them)
    Untyped,  // named by the program without a declared type
};

struct HospitalField {
    QString name;
    FieldKind kind = FieldKind::Text;
    int width = 0;         // C(n) only; 0 otherwise
    bool requiredOms = false;    // the compulsory-insurance intake refuses the report without it
    bool requiredBudget = false; // the budget intake refuses the report without it
};

enum class IntakeKind {
    Oms,    // compulsory insurance, high-tech care, rehabilitation
    Budget, // budget-paid reports
};

enum class Presence {
    Required, // every report
    Optional, // read when present
    Budget,   // budget-paid reports
};

struct HospitalTable {
    QString fileName; // lower case, as the program looks for it: "stacion.dbf"
    QString sqlName;  // its name in local SQL on the folder: "STACION"
    Presence presence = Presence::Required;
    QStringList key;  // "ID" (+ "NOM_MTL")
    QList<HospitalField> fields;

    const HospitalField* field(const QString& name) const;
    QStringList requiredFields(IntakeKind intake) const;
    // Required fields that the opened table lacks, in the description's order.
    QStringList missingRequiredFields(const dbf::DbfTable& table, IntakeKind intake) const;
    // A dBase structure for writing such a table (test fixtures, merged copies). Types the
    // program leaves open get the widths chosen here; numbers carry no decimals.
    QList<dbf::FieldDef> dbfStructure() const;
};

const HospitalTable& stacionTable();
const HospitalTable& mtlTable();
const HospitalTable& operatTable();
const HospitalTable& parentsTable();
const HospitalTable& mtluslTable();
const HospitalTable& otpuskTable();

// All six, in the order above.
const QList<const HospitalTable*>& hospitalTables();
// By file name or local-SQL name, ignoring letter case ("STACION.DBF", "stacion"); null if none.
const HospitalTable* hospitalTable(const QString& name);

// The key fields of every table by its file name ("stacion.dbf": "ID"; "mtl.dbf": "ID", "NOM_MTL"),
// for local SQL on a report folder's tables: a hospital program may write them as text, and they
// are the numbers they hold all the same (localsql::LocalDatabaseOptions::numericKeys).
QHash<QString, QStringList> keyFields();

// The file of `table` in a report folder, found ignoring letter case; empty when absent.
QString hospitalFile(const QString& folder, const HospitalTable& table);

} // namespace zared::hospital
