/*
 * Turns short text specifications into descriptions of the six report tables and answers questions
 * about them. Each table function parses its specification on first call into a function-local
 * static, so the references and pointers handed out stay valid until the program's statics are
 * destroyed. The lookups, required-field checks and generated dBase structures all derive from
 * those parsed lists, in specification order. A field left untyped there gets its type and width
 * from a separate list, used only when a structure is built.
 */
#include "HospitalTables.h"

namespace zared::hospital {

namespace {

// Field lists in the compact form "NAME TYPE", TYPE one of Cn, D, N1 (small integer),
// N2 (integer), N (number), ? (untyped); a trailing "!" marks a field the compulsory-insurance
// intake requires, "#" one the budget intake requires.
QList<HospitalField> parseFields(const char* spec)
{
    QList<HospitalField> out;
    // The specifications are adjacent literals joined by the compiler, so the comma ending each
    // line separates fields. Without it "OBL N1" and "RAION C20" would join as "OBL N1RAION C20":
    // OBL would turn untyped and RAION would vanish without an error.
    const QStringList items = QString::fromLatin1(spec).split(u',', Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const QStringList parts = item.simplified().split(u' ');
        HospitalField f;
        f.name = parts.at(0);
        // A name without a type yields an empty string here, which ends up as Untyped.
        QString t = parts.value(1);
        // Marks come off before the type is compared, since "N1#" would not equal "N1". The loop
        // takes them one by one, so a field may carry both, in either order.
        while (t.endsWith(u'!') || t.endsWith(u'#')) {
            (t.endsWith(u'!') ? f.requiredOms : f.requiredBudget) = true;
            t.chop(1);
        }
        if (t.startsWith(u'C')) {
            f.kind = FieldKind::Text;
            // "C150" gives width 150; a bare "C" would give 0, as toInt() returns 0 for text that
            // is no number.
            f.width = t.mid(1).toInt();
        } else if (t == u"D") {
            f.kind = FieldKind::Date;
        } else if (t == u"N1") {
            f.kind = FieldKind::SmallInt;
        } else if (t == u"N2") {
            f.kind = FieldKind::Integer;
        } else if (t == u"N") {
            f.kind = FieldKind::Number;
        } else {
            // "?" lands here, and so does any misspelt type: nothing is reported.
            f.kind = FieldKind::Untyped;
        }
        out.append(f);
    }
    return out;
}

HospitalTable make(const char* file, const char* sql, Presence presence, QStringList key, const char* spec)
{
    HospitalTable t;
    t.fileName = QString::fromLatin1(file);
    t.sqlName = QString::fromLatin1(sql);
    t.presence = presence;
    t.key = std::move(key);
    t.fields = parseFields(spec);
    return t;
}

// Widths and types for writing the fields whose types the hospital-side program leaves open.
dbf::FieldDef untypedStructure(const QString& name)
{
    // The list is searched by field name alone, so one entry serves every table with that untyped
    // field. ID (10) and NOM_MTL (2) have the widths dbfStructure() gives them where they are
    // typed N and N1, which keeps the key columns alike across tables.
    static const QList<dbf::FieldDef> chosen = {
        dbf::FieldDef::numeric("CONSENT", 1),  dbf::FieldDef::date("DATE_CONS"),
        dbf::FieldDef::numeric("VOV", 1),      dbf::FieldDef::numeric("DOPFOND", 1),
        dbf::FieldDef::numeric("REPEAT_UPL", 1), dbf::FieldDef::numeric("VMP_MET", 10),
        dbf::FieldDef::numeric("VID_POM", 2),  dbf::FieldDef::character("CRITERIES", 50),
        dbf::FieldDef::numeric("ID", 10),      dbf::FieldDef::numeric("NOM_MTL", 2),
        dbf::FieldDef::date("DOKAZ"),          dbf::FieldDef::character("USLUG", 20),
        dbf::FieldDef::numeric("KOLVO", 5),    dbf::FieldDef::numeric("STAGE", 2),
        dbf::FieldDef::date("NACH"),           dbf::FieldDef::date("KON"),
    };
    for (const auto& f : chosen)
        if (f.name == name)
            return f;
    // An untyped field not listed above becomes text of 20 characters.
    return dbf::FieldDef::character(name, 20);
}

} // namespace

// The pointer refers into this table's own list, so it must not outlive the table or a change to
// its fields.
const HospitalField* HospitalTable::field(const QString& name) const
{
    for (const auto& f : fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// For mtl.dbf, Oms gives APPEND, APP_KD, VR_SPEC and Budget gives REANIM, OPLAT, OTDELENIE. A
// table without marks gives an empty list for both.
QStringList HospitalTable::requiredFields(IntakeKind intake) const
{
    QStringList out;
    for (const auto& f : fields)
        if (intake == IntakeKind::Oms ? f.requiredOms : f.requiredBudget)
            out << f.name;
    return out;
}

QStringList HospitalTable::missingRequiredFields(const dbf::DbfTable& table, IntakeKind intake) const
{
    QStringList out;
    // Only the presence of the name is tested, in any letter case; a required field of another
    // type or width is not reported.
    for (const QString& name : requiredFields(intake))
        if (!table.hasField(name))
            out << name;
    return out;
}

QList<dbf::FieldDef> HospitalTable::dbfStructure() const
{
    QList<dbf::FieldDef> out;
    for (const auto& f : fields) {
        // There is no default branch: a kind added to FieldKind without a case here would drop its
        // fields from the structure.
        switch (f.kind) {
        case FieldKind::Text:
            out << dbf::FieldDef::character(f.name, f.width);
            break;
        case FieldKind::Date:
            out << dbf::FieldDef::date(f.name);
            break;
        case FieldKind::SmallInt:
            // A region of residence is a four-digit code ("3400"); the other small numbers are
            // codes of one or two digits.
            out << dbf::FieldDef::numeric(f.name, f.name == u"OBL" ? 4 : 2);
            break;
        case FieldKind::Integer:
            out << dbf::FieldDef::numeric(f.name, 10);
            break;
        case FieldKind::Number:
            // Standard codes run to 16 digits; identifiers and the rest fit in 10.
            out << dbf::FieldDef::numeric(f.name, f.name.startsWith(u"KOD_MES") || f.name.startsWith(u"MES_ACC") ? 16 : 10);
            break;
        case FieldKind::Untyped:
            out << untypedStructure(f.name);
            break;
        }
    }
    return out;
}

const HospitalTable& stacionTable()
{
    static const HospitalTable t = make(
        "stacion.dbf", "STACION", Presence::Required, {"ID"},
        "ID N, TIP_STAC N1, UROV C1, FAMILY C20, NAME C20, FATHER C20, POL N1, DR D, RESP C20, OBL N1,"
        "RAION C20, PUNCT C20, STRIT C30, HOUSE C4, COURP C2, FLAT C4, G_S N1, NOMIB N, DOKUMENT N1,"
        "SERIA C9, NUMBER C16, POLIS C4, OPLAT N1, SOCIUM C2, INVALID N1, INTOXICAT N1, OTDELENIE N1,"
        "PROFILE N1, EMERGENCY N1, DISE_TIME N1, IN_STAC D, IN_STAC_T C5, OUT_STAC D, OUT_STAC_T C5,"
        "PROF_DIAG N1, FIRST N1, ACCOMP_L1 N1, ACCOMP_L2 N1, ACCOMP_L3 N1, RW_DATE D, RW_RESULT N1,"
        "AIDS_RESUL N1, TRAVMA N1, KOD_MES N, KURACIA N1, STAN_OBSL N1, STAN_LECEN N1, RES_LECEN N1,"
        "ISHOD_LECE N1, KACH_MES N1, SOOTVTSTV N1, RUN_STAND N1, BL1_START D, BL1_END D, BL1_FIRST N1,"
        "BL1_POVOD N1, BL1_POL N1, BL1_VOZR N1, FIO C20, DATA_ZAPOL D, DZ D, NAPRAVLEN N1, D_SERIA C10,"
        "D_NOMBER C10, MES_ACC1 N, MES_ACC2 N, MES_ACC3 N, POL_OBL C4, KATEGOR N1, KOD_LPU C3,"
        "NUM_KARTA N1, NAPR_DIAG C7, COMP1 C7, COMP2 C7, COMP3 C7, ACCOMP1 C7, ACCOMP2 C7, ACCOMP3 C7,"
        "STAC_DIAG C7, F_PLACEW C150, F_STREET N1, F_NPUNKT N1, F_OKSM C3, F_DELEGAT N1, F_STATUS N1,"
        "F_DOCS N1, DATE_N D, DATE_E D, VPOLIS N2!, MCOD C6!, HASH C32!, CONSENT ?, DATE_CONS ?, VOV ?,"
        "DOPFOND ?, REPEAT_UPL ?");
    return t;
}

const HospitalTable& mtlTable()
{
    // OPLAT, OTDELENIE and REANIM are required by the budget intake, APPEND, APP_KD and VR_SPEC
    // by the compulsory-insurance intake.
    static const HospitalTable t = make(
        "mtl.dbf", "MTL", Presence::Required, {"ID", "NOM_MTL"},
        "ID N, KURACIA N1, STAN_OBSL N1, STAN_LECEN N1, KACH_MES N1, RUN_STAND N1, INTERRUPT N1,"
        "KOD_MES N, START D, NOM_MTL N1, MES_ACC1 N, ACCOMP_L1 N1, MES_ACC2 N, ACCOMP_L2 N1, MES_ACC3 N,"
        "ACCOMP_L3 N1, RES_LECHEN N1, ISHOD_LECE N1, EXTREN N1, PROFILE N1, END D, DETECT C100,"
        "INTENSIV N1, REANIM N#, OPLAT N1#, OTDELENIE N1#, COMP1 C7, COMP2 C7, COMP3 C7, ACCOMP1 C7,"
        "ACCOMP2 C7, ACCOMP3 C7, STAC_DIAG C7, DREANIM C7, VIDMTL N1, APPEND N1!, APP_KD N1!,"
        "VR_SPEC C9!, VR_FIO C20, VMP_MET ?, VID_POM ?, CRITERIES ?");
    return t;
}

const HospitalTable& operatTable()
{
    static const HospitalTable t = make(
        "operat.dbf", "OPERAT", Presence::Required, {"ID"},
        "ID N, OPERATION N1, COMPLIC C6, ANAESTHES N1, DATA_OPER D, TIME_OPER C5, FIO C20, APP_ENDOK N1,"
        "APP_LASER N1, APP_KRIOG N1, USLUG C20");
    return t;
}

const HospitalTable& parentsTable()
{
    static const HospitalTable t = make(
        "parents.dbf", "PARENTS", Presence::Optional, {"ID"},
        "ID N, SERIA C6, NUMBER C16, FAMILY C20, NAME C20, FATHER C20, DR D, POLIS C4, DOC_S C10,"
        "DOC_N C10, ADR C250, OBL C4");
    return t;
}

// With each field untyped, the whole layout comes from untypedStructure(): 10 + 2 + 8 + 20 + 5 + 2
// bytes, plus the deletion mark, make a 48-byte record.
const HospitalTable& mtluslTable()
{
    static const HospitalTable t = make("mtlusl.dbf", "MTLUSL", Presence::Optional, {"ID", "NOM_MTL"},
                                        "ID ?, NOM_MTL ?, DOKAZ ?, USLUG ?, KOLVO ?, STAGE ?");
    return t;
}

const HospitalTable& otpuskTable()
{
    static const HospitalTable t = make("otpusk.dbf", "OTPUSK", Presence::Budget, {"ID", "NOM_MTL"},
                                        "ID ?, NOM_MTL ?, NACH ?, KON ?");
    return t;
}

// Building the list calls all six functions, so the first use parses every specification. A new
// table must be added here to be seen by hospitalTable() and keyFields().
const QList<const HospitalTable*>& hospitalTables()
{
    static const QList<const HospitalTable*> all = {&stacionTable(), &mtlTable(),    &operatTable(),
                                                    &parentsTable(), &mtluslTable(), &otpuskTable()};
    return all;
}

const HospitalTable* hospitalTable(const QString& name)
{
    // Whole names are compared, so "mtl" cannot match MTLUSL.
    for (const HospitalTable* t : hospitalTables())
        if (t->fileName.compare(name, Qt::CaseInsensitive) == 0 || t->sqlName.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

// The hash is built anew on each call. Its keys are the lower-case file names and QHash lookup
// respects case, so "STACION.DBF" finds nothing.
QHash<QString, QStringList> keyFields()
{
    QHash<QString, QStringList> keys;
    for (const HospitalTable* t : hospitalTables())
        keys.insert(t->fileName, t->key);
    return keys;
}

// Presence is not consulted: an empty result for an Optional table looks the same as for a
// Required one, and the caller must tell them apart.
QString hospitalFile(const QString& folder, const HospitalTable& table)
{
    return dbf::resolveFile(folder, table.fileName);
}

} // namespace zared::hospital
