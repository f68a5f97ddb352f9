/*
 * Loads the XML packages of one group of recipients into the report database and lists what cannot
 * be taken. run() draws the report numbers, calls loadPackage for the recipients of its half,
 * writes the report rows last and commits it all as one transaction. loadPackage reads the persons
 * file into memory first, because it names the register and because each ZAP is joined to its
 * person by ID_PAC. A ZAP then passes through loadZap, placeRecord, writeCase and writeStays,
 * which share the claim of the current case and the cached look-ups. WriteHospitalSide stands
 * apart and writes collected sanctions to the hospital's own tables.
 */
#include "LoadXmlRegisters.h"

#include "common/SankScope.h"

#include "AcceptOmsReport.h"
#include "IntakeSanctions.h"
#include "PackageFolders.h"

#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/TF_XML_load.h"

#include "platform/os/FolderHandle.h"
#include "platform/os/HeldFile.h"
#include "platform/os/MadeFiles.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/localsql/LocalSql.h"
#include "platform/xlsx/CellRef.h"
#include "platform/xlsx/ZipPackage.h"
#include "platform/dialogs/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <map>
#include <memory>
#include <optional>

namespace zared::intake {

using tolvek::ConversionError;
using tolvek::Currency;

// ---------------------------------------------------------------------------------------------
// Readers

namespace {

ConversionError notInteger(const QString& t)
{
    return ConversionError(("'" + t + "' is not a valid integer value").toStdString());
}

// The text is parsed as a 64-bit number first, so a value beyond int is refused instead of being
// cut: "2147483648" parses but fails the range check. Empty text throws as well, so callers that
// allow a blank must test for it before the call.
int toInteger(const QString& t)
{
    bool ok = false;
    const qlonglong v = t.trimmed().toLongLong(&ok);
    if (!ok || v < INT_MIN || v > INT_MAX)
        throw notInteger(t);
    return int(v);
}

} // namespace

// A missing element, an index out of range and a blank text are treated alike: the default of
// `defaultKey` is returned, or else the blank value of the kind. The four keyed defaults are texts
// whatever the kind is, so with the key "RSLT" even NodeInt gives the text "104" and not a number.
QVariant ReadNodeValue(const std::vector<xmlNodePtr>& list, int index, int kind, const QString& defaultKey)
{
    QString t;
    // The sign is tested before the cast, because a negative index turned into size_t would become
    // a huge position.
    if (index >= 0 && size_t(index) < list.size())
        t = xlsx::textOf(list[size_t(index)]).trimmed();
    if (t.isEmpty()) {
        static const QMap<QString, QString> defaults = {
            {QStringLiteral("RSLT"), QStringLiteral("104")},
            {QStringLiteral("ISHOD"), QStringLiteral("102")},
            {QStringLiteral("SPEC_CODE"), QStringLiteral("null")},
            {QStringLiteral("NOVOR"), QStringLiteral("0")},
        };
        // An empty key matches none of the entries, so a caller that passes no key gets the plain
        // blank value of its kind.
        const auto it = defaults.constFind(defaultKey);
        if (it != defaults.constEnd())
            return *it;
        // A kind that is none of these three gives null for a blank, and in the second switch it
        // is parsed as an integer. NodeIntOrNull therefore differs from NodeInt just for a blank
        // or missing element: null against 0.
        switch (kind) {
        case NodeInt: return 0;
        case NodeText: return QString();
        case NodeReal: return 0.0;
        default: return QVariant();
        }
    }
    switch (kind) {
    case NodeText:
        return t;
    case NodeReal: {
        bool ok = false;
        QString n = t;
        // A decimal comma is accepted: "1234,50" is read as 1234.50. The replacement is made on a
        // copy, so the error message still quotes the text as it was found.
        n.replace(QLatin1Char(','), QLatin1Char('.'));
        const double v = n.toDouble(&ok);
        if (!ok)
            throw ConversionError(("'" + t + "' is not a valid floating point value").toStdString());
        return v;
    }
    default:
        return toInteger(t);
    }
}

// Cuts `s` at its first space, "-" or ":": "2016-06-15" gives the head "2016" and the rest
// "06-15". XmlDateToText passes one string as both `s` and `rest`, so `s` must be read completely
// before `rest` is written; keep that order in each branch.
void SplitDatePart(const QString& s, QString& rest, QString& head)
{
    if (s.isEmpty()) {
        rest.clear();
        head.clear();
        return;
    }
    qsizetype i = -1;
    for (qsizetype k = 0; k < s.size(); ++k) {
        const QChar c = s.at(k);
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char(':')) {
            i = k;
            break;
        }
    }
    if (i < 0) {
        // With no separator the whole text is the head. It is copied before `rest` is cleared,
        // since both names may refer to the same string.
        head = s;
        rest.clear();
        return;
    }
    head = s.left(i);
    QString r = s.mid(i + 1);
    qsizetype d = 0;
    // Whatever stands before the next digit is dropped, so several separators in a row count as
    // one: the rest of "2016 - 06" is "06", not "- 06".
    while (d < r.size() && !r.at(d).isDigit())
        ++d;
    rest = r.mid(d);
}

// Turns "2016-06-15" into "15.06.2016", the form that dateOfText and typed() then parse. A time
// after a space is ignored: "2016-06-15 10:30" gives the same result. Text of another shape comes
// back unchanged, so "15.06.2016" passes through and is still read as a date by the callers.
QString XmlDateToText(const QString& s)
{
    QString rest, y, m, d, p4, p5;
    SplitDatePart(s, rest, y);
    SplitDatePart(rest, rest, m);
    SplitDatePart(rest, rest, d);
    SplitDatePart(rest, rest, p4);
    SplitDatePart(rest, rest, p5);
    const auto digits = [](const QString& t, int n) {
        if (t.size() != n)
            return false;
        for (const QChar c : t)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        return true;
    };
    // Just the shape is checked here, not the calendar. "2016-02-30" becomes "30.02.2016", and it
    // is the QDate parsing in the callers that finds no such day.
    if (digits(y, 4) && digits(m, 2) && digits(d, 2))
        return d + QLatin1Char('.') + m + QLatin1Char('.') + y;
    return s;
}

// ---------------------------------------------------------------------------------------------
// The intake of one population's packages

namespace {

// A null parent is answered with an empty list here and with null in kid(). Chains such as
// intOf(kid(l, "DOZ"), "ED") rely on this: when DOZ is missing, ED reads as missing too instead of
// a null node being followed.
std::vector<xmlNodePtr> kids(xmlNodePtr parent, const char* name)
{
    return parent ? xlsx::children(parent, name) : std::vector<xmlNodePtr>{};
}

xmlNodePtr kid(xmlNodePtr parent, const char* name)
{
    return parent ? xlsx::firstChild(parent, name) : nullptr;
}

bool has(xmlNodePtr parent, const char* name)
{
    return kid(parent, name) != nullptr;
}

// The trimmed text of the first child of that name; empty when there is none.
QString txt(xmlNodePtr parent, const char* name)
{
    const xmlNodePtr n = kid(parent, name);
    return n ? xlsx::textOf(n).trimmed() : QString();
}

// Why a value of the register cannot be taken: the element, its text and what it should be.
ConversionError badValue(xmlNodePtr parent, const char* name, const QString& expected)
{
    // A missing element has no text to quote, so the message for it differs from the one for an
    // element that is present with a wrong value.
    if (!has(parent, name))
        return ConversionError(QStringLiteral("нет элемента %1 (ожидается %2)").arg(QLatin1String(name), expected).toStdString());
    return ConversionError(
        QStringLiteral("элемент %1 = \"%2\": ожидается %3").arg(QLatin1String(name), txt(parent, name), expected).toStdString());
}

const QString kInteger = QStringLiteral("целое число");
const QString kNumber = QStringLiteral("число");
const QString kDate = QStringLiteral("дата ГГГГ-ММ-ДД");

// Reads the first child of that name. ReadNodeValue knows the text but not the element it came
// from, so its error is replaced by one that names the element and what was expected of it.
QVariant val(xmlNodePtr parent, const char* name, int kind, const QString& defaultKey = {})
{
    try {
        return ReadNodeValue(kids(parent, name), 0, kind, defaultKey);
    } catch (const ConversionError&) {
        // NodeText accepts whatever it is given, so an error can come just from the real kind or
        // from one of the integer kinds, and two expectations are enough.
        throw badValue(parent, name, kind == NodeReal ? kNumber : kInteger);
    }
}

// The trimmed text of a required element as an integer.
int intText(xmlNodePtr parent, const char* name)
{
    // A blank or missing element fails the conversion and throws, which is how intText makes its
    // element required. intOf reads the same blank as 0.
    bool ok = false;
    const qlonglong v = txt(parent, name).toLongLong(&ok);
    if (!ok || v < INT_MIN || v > INT_MAX)
        throw badValue(parent, name, kInteger);
    return int(v);
}

// For elements that may be left out: a blank reads as 0, while a text that is no integer still
// throws. Use intText where 0 would hide a missing value.
int intOf(xmlNodePtr parent, const char* name)
{
    return val(parent, name, NodeInt).toInt();
}

// A date text of the element `name` as the register writes it; empty: an invalid date (null).
QDate dateOfText(const QString& text, const char* name)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QDate();
    const QDate d = QDate::fromString(XmlDateToText(t), QStringLiteral("dd.MM.yyyy"));
    // An invalid date is returned for a blank text and for nothing else; a text that is no date
    // throws. Callers can therefore take an invalid QDate to mean "not given".
    if (!d.isValid())
        throw ConversionError(QStringLiteral("элемент %1 = \"%2\": ожидается %3").arg(QLatin1String(name), t, kDate).toStdString());
    return d;
}

// A blank becomes null, but a malformed date still throws and is not turned into null.
QVariant dateOrNull(xmlNodePtr parent, const char* name)
{
    const QDate d = dateOfText(txt(parent, name), name);
    return d.isValid() ? QVariant(d) : QVariant();
}

// Both a blank and a malformed date throw here, so the result can be compared and counted with
// without a further check.
QDate requiredDate(xmlNodePtr parent, const char* name)
{
    const QDate d = dateOfText(txt(parent, name), name);
    if (!d.isValid())
        throw badValue(parent, name, kDate);
    return d;
}

// A sum of the element `name` ("," read as ".").
Currency moneyOfText(const QString& text, const char* name)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    try {
        // Currency's own error does not know the element, so it is replaced by one with the name
        // and with the text as it stood before the comma was changed.
        return Currency::fromText(t);
    } catch (const ConversionError&) {
        throw ConversionError(
            QStringLiteral("элемент %1 = \"%2\": ожидается сумма").arg(QLatin1String(name), text.trimmed()).toStdString());
    }
}

QVariant nullIfEmpty(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// A name of the package that must stay inside the package folder.
void requireBareName(const QString& name, const QString& package)
{
    // The names come from the run's package list and from inside the persons file, and they become
    // names of files and folders. Both kinds of slash are refused whatever the platform, as are
    // "." and "..", because each would lead to another folder. A NUL would end the name early in a
    // system call, and an empty name would point at no file.
    const bool bad = name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name == QLatin1String(".") || name == QLatin1String("..") || QDir::isAbsolutePath(name)
        || name.contains(QChar(0));
    if (bad)
        throw std::runtime_error(QStringLiteral("Пакет %1: недопустимое имя файла \"%2\"").arg(package, name).toStdString());
}

// The regular file of that name in the folder (held by its handle), whatever its letter case;
// empty when none.
QString folderFile(const os::FolderHandle& folder, const QString& name)
{
    const os::FolderEntry found = folder.find(name);
    // The spelling found in the folder is returned, not the one asked for, so later opening and
    // removal use the name that is really there.
    return found.isFile() ? found.name : QString();
}

// A file of the package read as a stream: what the intake reads of it costs one element's
// memory at a time, whatever the file's length. The file found in the package's folder is the
// one read, at the folder's descriptor: whatever is put under its name meanwhile is not.
std::unique_ptr<xlsx::XmlReader> readXml(const os::FolderHandle& folder, const QString& name, const QString& package)
{
    // An empty name, which is what folderFile returns when it finds nothing, gives a file that is
    // not open. A missing file and one that cannot be opened thus end in the same error, and
    // callers need not test the name first.
    const os::HeldFile held = name.isEmpty() ? os::HeldFile() : os::HeldFile::open(folder, name);
    if (!held.isOpen())
        throw std::runtime_error(QStringLiteral("Пакет %1: не удалось прочитать файл %2").arg(package, name).toStdString());
    try {
        return std::make_unique<xlsx::XmlReader>(xlsx::fileSource(held.path()), name);
    } catch (const xlsx::Error& e) {
        throw xlsx::Error(held.told(e.message()));
    }
}

// How many elements of that name the file holds (for the progress gauge).
int countElements(const os::FolderHandle& folder, const QString& file, const char* name)
{
    // This reads the whole file once just to count. A directory with a progress gauge is therefore
    // parsed twice, first here and then by the pass that loads it.
    int n = 0;
    readXml(folder, file, file)->forEach({name}, [&n](xmlNodePtr) { ++n; });
    return n;
}

// Moves a directory file of the package to the run's "temp" folder, unless something of that
// name is already there; the package's file goes in any case. Both folders are held by their
// handles: nothing is written through a link.
void moveToTemp(const os::FolderHandle& package, const QString& file, const os::FolderHandle& temp,
                const QString& targetName)
{
    // When the copy fails, the function returns before the removal, so the package's file stays
    // where it was. When the target name is already taken, nothing is copied, the earlier file is
    // kept and the package's own is removed.
    if (!temp.find(targetName).exists()) {
        // Noted as made by the run before it is made, and once it is.
        if (!temp.copyFile(package, file, targetName))
            return;
    }
    package.remove(file);
}

// Column kinds of a table, as the binding of values needs them.
enum class ColKind { Text, Number, Date };

// Reads the column types from Firebird's system tables. `table` must be in upper case, as unquoted
// names are stored there. A column that is not in the result is treated as Text by the callers.
QMap<QString, ColKind> columnKinds(db::Connection& conn, const QString& table)
{
    db::Query q(conn, QStringLiteral(
        "select trim(rf.rdb$field_name) as name, f.rdb$field_type as ftype from rdb$relation_fields rf\n"
        "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source\n"
        "where rf.rdb$relation_name = :rel"));
    q.setParam("rel", table);
    QMap<QString, ColKind> kinds;
    for (q.open(); !q.eof(); q.next()) {
        // In RDB$FIELD_TYPE, 14, 37 and 261 are CHAR, VARCHAR and BLOB, and 12, 13 and 35 are
        // DATE, TIME and TIMESTAMP. The remaining types are bound as numbers.
        const int t = q.fieldByName("FTYPE").asInt();
        const ColKind k = (t == 14 || t == 37 || t == 261) ? ColKind::Text
            : (t == 12 || t == 13 || t == 35)              ? ColKind::Date
                                                           : ColKind::Number;
        kinds.insert(q.fieldByName("NAME").asString().trimmed().toUpper(), k);
    }
    return kinds;
}

// A value bound as its column takes it: empty texts are null in number and date columns,
// date texts of the register become dates.
QVariant typed(ColKind kind, const QVariant& v)
{
    if (v.isNull())
        return QVariant();
    // A text column gets text: the number 5 is bound as "5", and an empty text stays empty. The
    // rule that turns empty into null applies to number and date columns further down.
    if (kind == ColKind::Text)
        return v.typeId() == QMetaType::QString ? v : QVariant(v.toString());
    // Numbers and dates that already have their own type are bound as they are; only texts need
    // the conversion below.
    if (v.typeId() != QMetaType::QString)
        return v;
    const QString s = v.toString().trimmed();
    if (s.isEmpty())
        return QVariant();
    if (kind == ColKind::Date) {
        const QDate d = QDate::fromString(XmlDateToText(s), QStringLiteral("dd.MM.yyyy"));
        if (d.isValid())
            return d;
    }
    // A text that is no date, or any text for a number column, is bound trimmed and left to the
    // database to convert or refuse. A refusal then leads to the column-by-column write, where the
    // act names the field.
    return s;
}

QString shownValue(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("null");
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    return v.toString();
}

// Insert statements of the case and the stay, in their column order.
const QStringList& caseColumns()
{
    // These names serve as the columns of the insert, as its parameter names and as the keys of
    // the value map in writeCase. The three must agree: a column added here without a value in
    // that map is bound as null, with no error.
    static const QStringList cols = QStringLiteral(
        "ID_ILL FAMILY NAME FATHER POL DR D_SERIA D_NOMBER REPN HASH OBL RESP RAION PUNCT STRIT HOUSE COURP FLAT G_S "
        "NOMIB DOKUMENT POLIS POL_OBL SOCIUM KATEGOR PODR IN_STAC OUT_STAC NAPR_DIAG PROF_DIAG FIRST RW_RESULT "
        "AIDS_RESULT TRAVMA BL1_START BL1_END BL1_FIRST BL1_POVOD BL1_POL BL1_VOZR NAPRAVLEN VOZRAST STAC_DIAGS "
        "KOD_MESS SRES_LECHEN SISHOD_LECE DISE_TIME IN_STAC_T OUT_STAC_T PRIK_START PRIK_FINISH SOOTVTSTV DATA_ZAPOL "
        "KOD_LPU NUM_KARTA VOZRASTM DATE_CONS CONSENT F_PLACEW F_STREET F_NPUNKT F_OKSM F_DELEGAT F_STATUS VOV DATE_N "
        "DATE_E F_DOCS VPOLIS MCOD PENSION SERIA NUMBER SNILS OKATOG OKATOP RSLT ISHOD IDCASE NOVOR VNOV_D VNOV_M "
        "SPRAV_DATE SUM_MEK SUM_MEE SUM_EKMP DOPFOND PR_NOV DZ EXPERT MR DOST KL_REG KL_RAY KL_G KL_PUNKT KL_STREET "
        "MTLCOSTMTL P_PER TAL_D TAL_P")
                                     .split(QLatin1Char(' '));
    return cols;
}

const QStringList& stayColumns()
{
    // As with the case columns, each name is also a parameter and a key of the value map, here the
    // one writeStay fills.
    static const QStringList cols = QStringLiteral(
        "ID ID_ILL NOM_MTL OPLAT PODR PROFILE PR_OMS STAC_DIAG KOD_MES STAN_OBSL STAN_LECEN KASH_MES RSLT ISHOD "
        "TELEMED KURACIA EXTREN INTENSIV KOD_MES_IT INTERRUPT STARTD FINISH REPN REANIM DREANIM DETECT APPEND VIDMTL "
        "KDGUZO ACCOMP1 ACCOMP2 ACCOMP3 MES_ACC1 MES_ACC2 MES_ACC3 COMP1 COMP2 COMP3 URMES APP_KD IDDOKT VR_SPEC "
        "VR_FIO VID_POM PR_FED TIP_VRSPR PRVS RES_LECHEN ISHOD_LECE VMP_MET PROFIL_BED OPLAT_RMIS COST_SF OCNCOST "
        "CRITERIES")
                                     .split(QLatin1Char(' '));
    return cols;
}

// The table and column names go into the statement text itself, so they must come from the fixed
// lists above and not from package data. The columns A and B of table T give "insert into T (A,
// B)" and "values (:A, :B)".
QString insertSql(const QString& table, const QStringList& cols)
{
    QStringList params;
    for (const QString& c : cols)
        params << QLatin1Char(':') + c;
    return QStringLiteral("insert into %1 (%2)\nvalues (%3)").arg(table, cols.join(QStringLiteral(", ")),
                                                                  params.join(QStringLiteral(", ")));
}

// Payment kind of a stay from its VIDPOM.
int oplatOfVidpom(int vidpom)
{
    // Several codes fold into one kind, so 11 and 31 both give 1 and 32 gives 6, while a code not
    // listed stands for itself. paysRun compares this result with the run's payment kind;
    // writeStay may still replace it according to FUNDING.
    switch (vidpom) {
    case 1: case 11: case 12: case 13: case 31: return 1;
    case 5: return 7;
    case 32: return 6;
    default: return vidpom;
    }
}

// One PERS entry, held in memory while its package is loaded. The fields ending in _P, DOST_P
// among them, describe a second person and go to the Parents table when FAM_P is filled.
struct Pers {
    QString ID_PAC, FAM, IM, OT;
    int W = 0;
    QDate DR;
    QString FAM_P, IM_P, OT_P;
    int W_P = 0;
    QDate DR_P;
    QString SNILS, DOCTYPE, DOCSER, DOCNUM, OKATOG, KLADRG, OKATOP, MR, DOST, DOST_P;
};

// A missing date is kept as 1 January 1900. For the patient, writeCase tests for that day and
// stores null in its place. A date that is present but malformed still throws.
QDate persDate(xmlNodePtr p, const char* name)
{
    const QString t = val(p, name, NodeText).toString();
    if (t.isEmpty())
        return QDate(1900, 1, 1);
    return dateOfText(t, name);
}

// Repeated elements are put together with nothing between them, in the order of the file: DOST "1"
// and DOST "3" give "13".
QString joined(xmlNodePtr p, const char* name)
{
    QString s;
    for (xmlNodePtr n : kids(p, name))
        s += xlsx::textOf(n).trimmed();
    return s;
}

// The field names do not match their source exactly: compOkato holds the SMOCOD column and is what
// an insurer's code is compared with, while terrOkato holds TERR_OKATO. An empty compOkato is how
// writeCase recognises an insurer that was not found.
struct SmoRow {
    QString compCode, terrCode, compOkato, terrOkato;
};

// A group of 0 means that the slot is empty or that its diagnosis belongs to no group. Such a slot
// is the first to be given away in writeStay.
struct DiagSlot {
    QVariant code, mes;
    int group = 0;
};

// One object serves one call. Its half is fixed by `outOfTerritory`, which selects the recipients
// and, as index 0 or 1, the list of reports in the run state. Prepared statements, look-up answers
// and drawn numbers belong to this object and to the connection in its context.
class XmlIntake {
public:
    XmlIntake(XmlIntakeContext& ctx, bool outOfTerritory)
        : ctx_(ctx), st_(ctx.State), set_(ctx.Settings), oot_(outOfTerritory), p_(outOfTerritory ? 1 : 0)
    {
    }

    XmlIntakeResult run(int& repN);

    // Public together with patient_, because LoadXmlRegisters reads both after an exception to
    // tell at which person the load stopped.
    XmlIntakeResult res;
    // The patient of the ZAP being read; empty before the first one.
    QString patient_;

private:
    void osh(const QString& text, const QString& nomIb = {}, const QString& family = {})
    {
        // This line carries no case number and no claimed sum, so it changes no total. It suits
        // warnings and records that are not claims of this run.
        st_.OshList.append(tolvek::rOsh{text, nomIb, family});
    }
    // An error that keeps the case out: its line carries what the case claims.
    void refuseCase(const QString& text, const QString& nomIb, const QString& family, int idIll)
    {
        // The sum comes from caseClaim_, so writeCase must have set it for the current case before
        // this is called; otherwise the line would show the claim of the case before.
        st_.OshList.append(tolvek::rOsh{text, nomIb, family, idIll, caseClaim_.SumV});
    }
    // What a case's stays claim (intake mode), each stay's SUMV and SUMV_ONE by its element.
    struct CaseClaim {
        Currency SumV;
        Currency SumVOne;
        // The key is the element's address in the tree of the current ZAP, so the entries have a
        // meaning just as long as that ZAP is being handled.
        QHash<xmlNodePtr, std::pair<Currency, Currency>> ByStay;
    };
    CaseClaim claimOf(xmlNodePtr zap, xmlNodePtr card, const QString& nHistory, const QString& family);
    // The report of the run the card places the record in (null: another type of stay, counted
    // for the act), and whether the run takes it: a stay of its payment kind, discharged in its
    // period.
    bool placeRecord(xmlNodePtr zap, xmlNodePtr card, const QString& smoKey, const tolvek::rFile& f, const QString& h,
                     tolvek::rRepn*& rp);
    // Whether a stay of the record other than its card is of the run's payment kind.
    bool paysRun(xmlNodePtr zap, xmlNodePtr card) const;
    // A record kept out before it has a case: its error line carries what it claims, which counts
    // with its report (rp), or with its half when no report can be told (null).
    void keepOut(xmlNodePtr zap, xmlNodePtr card, tolvek::rRepn* rp, const QString& text, const QString& nHistory,
                 const QString& family);
    // The stays of a case by their numbers; what keeps a stay from its place, by stay.
    struct PlacedStays {
        // The map is ordered, so the stays are written by ascending number however the file orders
        // them.
        std::map<int, xmlNodePtr> ByNumber;
        QStringList Refusals;
    };
    static PlacedStays placeStays(xmlNodePtr zap);
    db::Connection& db() { return ctx_.ReportDb; }
    // A new number from an id procedure; its statement is prepared once per call.
    int nextId(const QString& procedure, const char* field)
    {
        // The statement is stored under the procedure's name alone; the field is just the column
        // its answer is read from. Closing it after the read lets the next open run the procedure
        // again and bring a new number.
        std::unique_ptr<db::Query>& q = idProcs_[procedure];
        if (!q)
            q = std::make_unique<db::Query>(db(), QStringLiteral("execute procedure ") + procedure);
        q->open();
        // A procedure that returns no row is an error. Going on would store rows under the number
        // 0.
        if (q->eof())
            throw std::runtime_error(QStringLiteral("%1: нет результата").arg(procedure).toStdString());
        const int id = q->fieldByName(QLatin1String(field)).asInt();
        q->close();
        return id;
    }
    void loadSmo();
    SmoRow lookSmo(const QString& okatoKey, const QString& smoKey, bool byTerritory);
    void readPerson(xmlNodePtr p);
    void loadPackage(const tolvek::rAdresat& rec);
    void loadZap(xmlNodePtr zap, const tolvek::rAdresat& rec, const tolvek::rFile& f, const QString& h);
    void writeCase(xmlNodePtr zap, xmlNodePtr card, const Pers& pers, tolvek::rRepn& rp, const SmoRow& smo,
                   const tolvek::rAdresat& rec, int pacIndex);
    int writeStays(xmlNodePtr zap, tolvek::rRepn& rp, const Pers& pers, const QDate& outStac, bool sanctioned,
                   int pacIndex);
    void writeStay(xmlNodePtr sl, int n, tolvek::rRepn& rp, const Pers& pers, const QDate& outStac, bool sanctioned,
                   int pacIndex);
    void WriteStayByColumns(const QVariantMap& v, int mtlId);
    QVariant lookupOld(db::Query& q, int code, const QDate& out, const char* field);
    int groupOf(const QString& mkb, const QDate& out, int ts);
    // The standard (KOD_MES) a high-tech stay is priced under, found in the method book from
    // what the package carries: its CODE_MES1, its type (VID_HMP) and its method (METOD_HMP).
    QString highTechStandard(const QString& codeMes1, const QString& vidHmp, const QString& method);
    void directories(const os::FolderHandle& package);
    void doctors(const os::FolderHandle& package, const QString& file);
    void departments(const os::FolderHandle& package, const QString& file);
    void drugs(const os::FolderHandle& package, const QString& file);
    void reportRows();
    // An optional hook that is told the name of the point reached. Without one the call does
    // nothing.
    void fault(const char* point)
    {
        if (ctx_.FaultPoint)
            ctx_.FaultPoint(point);
    }

    XmlIntakeContext& ctx_;
    tolvek::TolvekRunState& st_;
    const XmlIntakeSettings& set_;
    const bool oot_;
    const int p_;
    // The report period, and the calendar month before the month in which it ends. run() sets them
    // once, and placeRecord decides by them which discharges belong to the run.
    QDate monthBeg_, monthEnd_, prevBeg_, prevEnd_;
    QList<SmoRow> smo_;
    QList<Pers> persons_;
    // Maps ID_PAC to a position in persons_. A position stays right while the list grows, which a
    // pointer to an element would not.
    QHash<QString, qsizetype> personIndex_;
    QMap<QString, ColKind> stacionKinds_, mtlKinds_;
    tolvek::HolidayCalendar calendar_;
    // These statements are prepared anew for each package by loadPackage, so they must not be used
    // before it has run.
    std::unique_ptr<db::Query> caseIns_, parentIns_, stayIns_, operIns_, diagIns_, drugIns_, groupQ_, ishodQ_,
        resultQ_, bedQ_;
    std::map<QString, std::unique_ptr<db::Query>> idProcs_;
    std::unique_ptr<db::Query> stayCount_;
    std::unique_ptr<db::Query> vmpQ_;
    // Look-ups answered once per call: reference rows do not change while it runs.
    QHash<QString, QVariant> lookups_;
    // The report folder's "temp", the packages' working folders in it, held by its handle.
    os::FolderHandle temp_;
    // Used as the sender's code in the rows written, and as part of the names under which the
    // directory files are looked for and kept.
    int senderNumber_ = 0;
    int lpuId_ = 0;
    CaseClaim caseClaim_; // of the case being written
    int keptOutRecords_ = 0; // records kept out before they had a case
};

void XmlIntake::loadSmo()
{
    db::Query q(db(), QStringLiteral("select s.o_cod, s.o_terr, s.smocod, s.terr_okato from smo s"));
    for (q.open(); !q.eof(); q.next())
        smo_.append({q.fieldByName("O_COD").asString().trimmed(), q.fieldByName("O_TERR").asString().trimmed(),
                     q.fieldByName("SMOCOD").asString().trimmed(), q.fieldByName("TERR_OKATO").asString().trimmed()});
}

// The insurer by territory (first row) or by its code, the key compared as a number.
SmoRow XmlIntake::lookSmo(const QString& okatoKey, const QString& smoKey, bool byTerritory)
{
    // Both sides are compared as numbers, so leading zeros do not matter: "060000" and "60000" are
    // the same key.
    const QString key = byTerritory ? okatoKey : smoKey;
    bool ok = false;
    const qlonglong k = key.toLongLong(&ok);
    // A key of the register that is no number stops the load, whereas a row of the table with such
    // a value is merely passed over below.
    if (!ok)
        throw ConversionError(QStringLiteral("элемент %1 = \"%2\": ожидается %3")
                                  .arg(byTerritory ? QStringLiteral("SMO_OK") : QStringLiteral("SMO"), key, kInteger)
                                  .toStdString());
    for (const SmoRow& r : smo_) {
        bool rok = false;
        const qlonglong v = (byTerritory ? r.terrOkato : r.compOkato).toLongLong(&rok);
        if (rok && v == k)
            return r;
    }
    // No match gives a row with empty fields and not an error. writeCase then lists the case as
    // one with an unknown insurer.
    return {};
}

void XmlIntake::readPerson(xmlNodePtr p)
{
    {
        Pers r;
        r.ID_PAC = txt(p, "ID_PAC");
        r.FAM = val(p, "FAM", NodeText).toString();
        // Set as soon as the name is known, before the fields that can fail to convert, so that an
        // error in one of them can be reported with this person's name.
        res.CostRowFamily = r.FAM;
        r.IM = val(p, "IM", NodeText).toString();
        r.OT = val(p, "OT", NodeText).toString();
        r.W = intOf(p, "W");
        r.DR = persDate(p, "DR");
        r.FAM_P = val(p, "FAM_P", NodeText).toString();
        r.IM_P = val(p, "IM_P", NodeText).toString();
        r.OT_P = val(p, "OT_P", NodeText).toString();
        r.W_P = intOf(p, "W_P");
        r.DR_P = persDate(p, "DR_P");
        r.SNILS = val(p, "SNILS", NodeText).toString();
        r.DOCTYPE = val(p, "DOCTYPE", NodeText).toString();
        r.DOCSER = val(p, "DOCSER", NodeText).toString();
        r.DOCNUM = val(p, "DOCNUM", NodeText).toString();
        r.OKATOG = val(p, "OKATOG", NodeText).toString();
        r.KLADRG = val(p, "KLADRG", NodeText).toString();
        r.OKATOP = val(p, "OKATOP", NodeText).toString();
        r.MR = txt(p, "MR");
        r.DOST = joined(p, "DOST");
        r.DOST_P = joined(p, "DOST_P");
        // A passport series of four digits is stored as two pairs ("12 34").
        if (r.DOCTYPE == QLatin1String("14")) {
            // "1234" becomes "12 34". The third character is checked so that a series that already
            // has its space there is left alone.
            if (r.DOCSER.size() == 4 && r.DOCSER.at(2) != QLatin1Char(' '))
                r.DOCSER.insert(2, QLatin1Char(' '));
            // A series written with two spaces, "12  34", has six characters with a space in the
            // fourth place. The second space is removed, which gives "12 34".
            if (r.DOCSER.size() >= 6 && r.DOCSER.at(3) == QLatin1Char(' '))
                r.DOCSER.remove(3, 1);
        }
        // The first entry of an identifier is the one the cases find.
        if (!personIndex_.contains(r.ID_PAC))
            personIndex_.insert(r.ID_PAC, persons_.size());
        // The index above took size() before this append, so it is exactly this entry's position.
        // A repeated identifier is still appended, though the index keeps pointing to its first
        // entry.
        persons_.append(r);
    }
}

XmlIntakeResult XmlIntake::run(int& repN)
{
    st_.OshList.clear();
    // This flag and the error list describe the present call alone, so both are reset before
    // anything is read.
    st_.UnknownSmoFound = false;
    monthBeg_ = set_.ReportMonthStart;
    monthEnd_ = set_.ReportMonthEnd;
    // Counted back from the month in which the period ends, not from its start. For a period
    // ending 31.03.2016 the previous month runs from 01.02.2016 to 29.02.2016.
    const QDate firstOfEnd(monthEnd_.year(), monthEnd_.month(), 1);
    prevBeg_ = firstOfEnd.addMonths(-1);
    prevEnd_ = firstOfEnd.addDays(-1);
    temp_ = os::FolderHandle::openBelow(st_.RepDir, QStringLiteral("temp"));

    // The call is one part of the half's unit of work: an error rolls all of it back.
    db::Transaction unit(db());

    QList<tolvek::rRepn>& repns = st_.RepnList[size_t(p_)];
    for (tolvek::rRepn& r : repns) {
        // TipStac 0 marks an entry of the list that is not in use. It is skipped here, in
        // placeRecord and in reportRows, so it gets neither a number nor a row.
        if (r.TipStac == 0)
            continue;
        // The numbers must be drawn before the first package, because each case and stay is stored
        // with the number of its report. The caller's repN ends up with the last one drawn.
        r.RepN = nextId(QStringLiteral("GETREPN"), "RREPN");
        repN = r.RepN;
    }

    if (!st_.SenderList.isEmpty()) {
        const tolvek::rSender& sender = st_.SenderList.first();
        // The first sender alone is handled. The insurers, column kinds and holiday calendar are
        // read next, ahead of the packages, because writeCase and writeStay depend on them.
        senderNumber_ = sender.Number;
        lpuId_ = sender.LpuId;
        loadSmo();
        stacionKinds_ = columnKinds(db(), QStringLiteral("STACION"));
        mtlKinds_ = columnKinds(db(), QStringLiteral("MTL"));
        calendar_ = tolvek::LoadHolidayCalendar(db(), lpuId_);
        for (const tolvek::rAdresat& rec : sender.Recipients) {
            // A recipient of Kind 3 belongs to the call made with OutOfTerritory set, and the
            // others to the call made without it, so no recipient is loaded by both.
            const bool fund = rec.Kind == 3;
            if (fund != oot_ || rec.Packages.isEmpty())
                continue;
            loadPackage(rec);
        }
    }
    // The report rows come after the packages, since their totals, their parts and the kind of the
    // package are known just then.
    reportRows();
    // The commit is the last step that touches the report database. An exception before it leaves
    // the transaction uncommitted, so the report numbers' rows, cases, stays and directory changes
    // go together.
    unit.commit();

    st_.XmlCasesLoaded = !st_.PacientList.isEmpty();
    res.OshPending = !st_.OshList.isEmpty();
    return res;
}

void XmlIntake::loadPackage(const tolvek::rAdresat& rec)
{
    // One package per recipient is loaded, the first. run() skips recipients without packages, so
    // the list is not empty here.
    const tolvek::rFile& f = rec.Packages.first();
    // Both names are checked before either is used to open a folder or a file.
    requireBareName(f.FileName, f.FileName);
    requireBareName(f.PersFile, f.FileName);
    // The package's working folder, held by its handle from here on: whatever is put under a
    // name in it, or in place of it, meanwhile is never read, moved or removed.
    const os::FolderHandle pkg = temp_.folder(f.FileName);
    if (!pkg.isOpen())
        throw std::runtime_error(QStringLiteral("Пакет %1: %2").arg(f.FileName, pkg.error()).toStdString());

    // The persons file: its header (the first ZGLV) and every person.
    const QString persName = folderFile(pkg, f.PersFile + QStringLiteral(".xml"));
    // Identifiers count within one package. Without the clearing, a case could be joined to a
    // person of the package loaded before it who has the same ID_PAC.
    persons_.clear();
    personIndex_.clear();
    bool headSeen = false;
    QString h;
    readXml(pkg, persName, f.FileName)->forEach({"ZGLV", "PERS"}, [&](xmlNodePtr n) {
        if (xlsx::isElement(n, "PERS")) {
            readPerson(n);
        } else if (!headSeen) {
            headSeen = true;
            // The first header sets the kind: 1 when DATA_FORMAT is "DBF", otherwise 2. It decides
            // later whether DOPFOND, DZ, VR_SPEC and VR_FIO are read and whether the account date
            // is stored.
            st_.XmlRepKind = (has(n, "DATA_FORMAT") && txt(n, "DATA_FORMAT") == QLatin1String("DBF")) ? 1 : 2;
            // FILENAME1 is the name of the register without its extension, which is why the
            // persons file has to be read to its end before the register can be opened.
            h = txt(n, "FILENAME1");
        }
    });

    QString label = QStringLiteral("???");
    if (oot_)
        label = QStringLiteral("иногор.");
    else if (rec.Number == 1)
        label = set_.InsurerShortName.value(2778);
    else if (rec.Number == 2)
        label = set_.InsurerShortName.value(2779);
    // The number of persons is also the length of the gauge while the register is read, with one
    // step per ZAP. This saves a reading of the register just to count it.
    const int persCount = int(persons_.size());
    if (ctx_.Progress) {
        ctx_.Progress->Phase(QStringLiteral("Загрузка данных (") + label + QStringLiteral(")..."));
        ctx_.Progress->Step(0, persCount);
    }

    // Without a header the name of the register is not known, so the package cannot be loaded at
    // all.
    if (!headSeen)
        throw std::runtime_error(QStringLiteral("Пакет %1: в файле персональных данных нет заголовка").arg(f.FileName).toStdString());
    // This name was read from inside a file, so it gets the same check as the names in the package
    // list. An empty FILENAME1 is stopped here too.
    requireBareName(h, f.FileName);

    const QString regName = folderFile(pkg, h + QStringLiteral(".xml"));
    const auto regReader = readXml(pkg, regName, f.FileName);

    // The statement is prepared once and then filled again for each case, which is why writeCase
    // must set all its parameters every time: a parameter left out would keep the value of the
    // case before.
    caseIns_ = std::make_unique<db::Query>(db(), insertSql(QStringLiteral("stacion"), caseColumns()));
    parentIns_ = std::make_unique<db::Query>(db(), QStringLiteral(
        "insert into Parents (id_ill, repn, family, name, father, DR, pol, seria, number, doc_s, doc_n, adr, obl, dost)\n"
        "values (:id_ill, :repn, :family, :name, :father, :DR, :pol, :seria, :number, :doc_s, :doc_n, :adr, :obl,:dost)"));
    stayIns_ = std::make_unique<db::Query>(db(), insertSql(QStringLiteral("MTL"), stayColumns()));
    operIns_ = std::make_unique<db::Query>(db(), QStringLiteral(
        "insert into Operat (ID_ILL,REPN,USLUG,COMPLIC,ANAESTHES,MULTI,DATE_OPER,TIME_OPER,APP_ENDOK,APP_LASER,APP_KRIOG,FIO,"
        "PRVS,IDDOKT,NOM_MTL, NPL)\n"
        "values (:ID_ILL,:REPN,:USLUG,:COMPLIC,:ANAESTHES,:MULTI,:DATE_OPER,:TIME_OPER,:APP_ENDOK,:APP_LASER,:APP_KRIOG,"
        ":FIO,:PRVS,:IDDOKT,:NOM_MTL,:NPL)"));
    diagIns_ = std::make_unique<db::Query>(db(), QStringLiteral(
        "insert into diags (mtl_id, diag, mes, vr_action, status)\nvalues(:mid, :diag, :mes, :vr_act, :status)"));
    drugIns_ = std::make_unique<db::Query>(db(), QStringLiteral(
        "insert into lekar (mtl_id, mnn, tnn, forma, doz_ed, doz_val, kol_ed, kol_val, dbeg, dend)\n"
        "values(:mtl_id, :mnn, :tnn, :forma, :doz_ed, :doz_val, :kol_ed, :kol_val, :dbeg, :dend)"));
    // A diagnosis may belong to several groups on one day. They are ordered by number and groupOf
    // reads the first row, so the lowest group counts. A missing end date means that the entry is
    // still valid.
    groupQ_ = std::make_unique<db::Query>(db(), QStringLiteral(
        "select g.ksg_id from spr_ksg_group g\n"
        "where g.dop_mkb=:mkb and g.dbeg<=:out and (g.dend>=:out or g.dend is null) and g.ts=:ts\n"
        "order by g.ksg_id"));
    // This query and the next translate a code of the register into the older one that was valid
    // on the given day. An open start or end date counts as valid.
    ishodQ_ = std::make_unique<db::Query>(db(), QStringLiteral(
        "select i.old_id from ishod_fed i\n"
        "where i.idiz=:code and (i.datebeg<=:out or i.datebeg is null) and (i.dateend>=:out or i.dateend is null)"));
    resultQ_ = std::make_unique<db::Query>(db(), QStringLiteral(
        "select r.old_result from result_fed r\n"
        "where r.idrmp=:code and ((r.datebeg is null) or (r.datebeg<=:out)) and ((r.dateend is null) or (r.dateend>=:out))"));
    // writeStay uses the first row alone, so the order decides which bed type stands for a profile
    // that has several.
    bedQ_ = std::make_unique<db::Query>(db(), QStringLiteral(
        "select l.oms, l.tip from profil_bed b\n"
        "join lst_koiki l on l.tip=b.old_bed\n"
        "where b.bed_id=:bed\n"
        "order by b.old_bed, l.tip"));

    // The register, a case at a time.
    int step = 0;
    // Gathers the identifiers of the ZAPs read, whether or not the run takes them. The check after
    // the loop thus reports a person no ZAP names, and not one whose case belongs to another
    // period.
    QSet<QString> personsOfCases;
    regReader->forEach({"ZAP"}, [&](xmlNodePtr zap) {
        ++step;
        // A failure names the patient of this ZAP and where in the register it arose.
        const QString idPac = txt(kid(zap, "PACIENT"), "ID_PAC");
        personsOfCases.insert(idPac);
        const qsizetype pi = personIndex_.value(idPac, -1);
        // The name is set before the record is loaded, so that a failure can show it. An unknown
        // person or a blank family name is shown by the identifier instead.
        patient_ = pi >= 0 && !persons_.at(pi).FAM.trimmed().isEmpty() ? persons_.at(pi).FAM.trimmed().toUpper()
                                                                        : QStringLiteral("ID_PAC ") + idPac;
        // An exception that gets this far ends the whole call: it leaves run() before the commit.
        // Mistakes that cost just one case are handled inside loadZap and writeCase and do not
        // arrive here.
        try {
            loadZap(zap, rec, f, h);
        } catch (const std::exception& e) {
            // The ZAP by its place in the file: the sender's N_ZAP need not be unique.
            throw XmlLoadError(patient_, QStringLiteral("пакет %1, ZAP %2 (ID_PAC %3): %4")
                                             .arg(f.FileName)
                                             .arg(step)
                                             .arg(idPac, QString::fromUtf8(e.what()))
                                             .toStdString());
        }
        if (ctx_.Progress)
            ctx_.Progress->Step(step, persCount);
    });

    // A person no case of the register names belongs to no stay: the act names the record.
    for (const Pers& pers : persons_)
        if (!personsOfCases.contains(pers.ID_PAC))
            osh(QStringLiteral("Запись ID_PAC %1 файла %2 не относится ни к одному случаю реестра %3")
                    .arg(pers.ID_PAC, f.PersFile + QStringLiteral(".xml"), h),
                QString(), pers.FAM);

    // In this mode a folder for the recipient's group is made in "temp". A federal code that is
    // not set is passed over, because "S" followed by nothing could match by accident.
    if (set_.Rgps == 1) {
        QString g;
        const QString code = rec.Code;
        if (rec.Kind == 3)
            g = QStringLiteral("Иногородние");
        else if (!set_.InsurerFedCode2778.isEmpty() && code == QLatin1Char('S') + set_.InsurerFedCode2778)
            g = QStringLiteral("2778");
        else if (!set_.InsurerFedCode2779.isEmpty() && code == QLatin1Char('S') + set_.InsurerFedCode2779)
            g = QStringLiteral("2779");
        if (!g.isEmpty())
            temp_.makeFolder(g);
    }

    // The directories are read after the cases. A failure in the doctors' or departments' file is
    // listed and the load goes on, but one in the drugs' file throws and undoes the package's
    // cases as well.
    directories(pkg);

    // Both files have been read to the end by now, so the working folder can be emptied and
    // removed.
    pkg.remove(persName);
    pkg.remove(regName);
    temp_.removeFolder(f.FileName);
}

void XmlIntake::loadZap(xmlNodePtr zap, const tolvek::rAdresat& rec, const tolvek::rFile& f, const QString& h)
{
    const xmlNodePtr pac = kid(zap, "PACIENT");
    const QString smoOk = txt(pac, "SMO_OK");
    // A patient insured in the home territory is looked up by the insurer's code, SMO, and others
    // by the territory, SMO_OK. A missing SMO_OK differs from the home code, so it takes the
    // second way, finds an empty key and stops the load with an error naming SMO_OK.
    const bool byTerritory = smoOk != set_.HomeTerritoryOkato;
    const QString key = byTerritory ? smoOk : txt(pac, "SMO");
    if (key.isEmpty())
        throw ConversionError(QStringLiteral("не указана страховая компания пациента %1: нет элемента %2")
                                  .arg(txt(pac, "ID_PAC"), byTerritory ? QStringLiteral("SMO_OK") : QStringLiteral("SMO"))
                                  .toStdString());
    const SmoRow smo = lookSmo(smoOk, key, byTerritory);

    // Register errors skip only their own ZAP.
    const QString idPac = txt(pac, "ID_PAC");
    // The position is -1 when the persons file does not have this identifier, and the record is
    // then kept out below.
    const qsizetype pi = personIndex_.value(idPac, -1);
    xmlNodePtr card = nullptr;
    // The first stay whose number is exactly the text "0" is the case card. placeStays picks the
    // card by the same rule, so both agree on which SLUCH is no stay.
    for (xmlNodePtr sl : kids(zap, "SLUCH"))
        if (txt(sl, "NUM_MTL") == QLatin1String("0")) {
            card = sl;
            break;
        }
    // Without a card this is empty, because txt() answers a null parent with an empty text.
    const QString nHistory = txt(card, "NHISTORY");
    // A record that names no person of the persons file, or has no case card, is kept out. When
    // it is a claim of this run its claim stands on its line of the act: with the report its
    // card places it in, or with its half when no card tells the report.
    QString refusal;
    if (pi < 0)
        refusal = QStringLiteral("Запись ID_PAC %1 не найдена в файле PERS_LIST").arg(idPac);
    else if (!card)
        refusal = QStringLiteral("У пациента ID_PAC %1 не заполнена стат.карта").arg(idPac);
    // placeRecord fills this even when it then says no or throws, so keepOut can still count the
    // claim with the right report.
    tolvek::rRepn* rp = nullptr;
    bool taken = false;
    try {
        // Without a card there is no date or type of stay to go by. The record counts as this
        // run's when one of its stays has the run's payment kind.
        taken = card ? placeRecord(zap, card, key, f, h, rp) : paysRun(zap, nullptr);
    } catch (const ConversionError& e) {
        // A value that does not convert stops the load, but a record kept out already is only
        // told: what it claims is this run's when it cannot be told otherwise.
        if (refusal.isEmpty())
            throw;
        refusal += QStringLiteral("; ") + QString::fromUtf8(e.what());
        taken = true;
    }
    if (!refusal.isEmpty()) {
        const QString family = pi < 0 ? QString() : persons_.at(pi).FAM;
        // The claim of a refused record enters the totals just when the record is one of this run.
        // Otherwise it gets a line in the act without a sum.
        if (taken)
            keepOut(zap, card, rp, refusal, nHistory, family);
        else
            osh(refusal, nHistory, family);
        return;
    }
    // A record of another period or payment kind is left out without a line in the act. Another
    // type of stay has already been counted by placeRecord.
    if (!taken)
        return;
    // From here on both are certain: the person was found, or the refusal above would have
    // returned, and `rp` is set, because placeRecord returns true just after it has found a
    // report.
    const Pers& pers = persons_.at(pi);

    // A case number is drawn for accepted records alone, and it stays in the run state, where
    // writeCase and writeStay read it.
    st_.CurIdIll = nextId(QStringLiteral("GETID_ILL"), "RID_ILL");
    tolvek::oPacient pacient;
    pacient.IdIll = st_.CurIdIll;
    pacient.IdPac = pers.ID_PAC;
    pacient.NHistory = nHistory;
    st_.PacientList.append(pacient);
    // The patient is passed by its position in the list, the last one. writeCase removes that
    // entry again when it refuses the case.
    writeCase(zap, card, pers, *rp, smo, rec, int(st_.PacientList.size() - 1));
    fault("case written");
}

bool XmlIntake::placeRecord(xmlNodePtr zap, xmlNodePtr card, const QString& smoKey, const tolvek::rFile& f,
                            const QString& h, tolvek::rRepn*& rp)
{
    // The codes 1, 11 and 12 give type 1, and another in-patient code gives itself less 20, so 22
    // would give 2. A code that is not in-patient becomes a key from -1000 downwards, 3 for
    // example -1003, which OtherStayTypeLines turns back.
    const int uslOk = intText(card, "USL_OK");
    // Only the in-patient conditions of care name a type of stay (and the kind of care the
    // card's sanctions are kept under); any other card is refused and counted under its own
    // code for the act (21 is no round-the-clock stay).
    const int tip = !IsInPatientUslOk(uslOk)                     ? OtherConditionOfCare(uslOk)
                    : (uslOk == 1 || uslOk == 11 || uslOk == 12) ? 1
                                                                 : uslOk - 20;
    // The report is handed out before the values below are read. Should one of them not convert,
    // the caller already knows which report the record's claim belongs to.
    for (tolvek::rRepn& r : st_.RepnList[size_t(p_)])
        if (r.TipStac != 0 && r.TipStac == tip) {
            rp = &r;
            break;
        }
    if (!rp) {
        // A case of a type of stay this run does not take: counted for the act.
        ++res.OtherStayTypes[f.FileName][tip];
        return false;
    }

    // For patients from outside the territory one fixed code from the settings stands for the
    // insurer, since their key is a territory and not an insurer.
    const int smoCode = oot_ ? toInteger(set_.OwnPolicyCode) : toInteger(smoKey);
    bool part = false;
    for (const tolvek::rSMOf& s : rp->Parts)
        part = part || s.Smo == smoCode;
    // A report has one part per insurer code, however many records name it. The part is added at
    // the first such record, before the period and payment kind are checked, and reportRows later
    // writes a row for it.
    if (!part) {
        tolvek::rSMOf s;
        s.Smo = smoCode;
        s.Num = toInteger(PackageNumberText(h));
        s.AccountNo = f.AccountNo;
        s.AccountCode = f.AccountCode;
        s.AccountDate = f.AccountDate;
        rp->Parts.append(s);
    }

    // These three are read before the payment kind is checked, so a wrong value in them is
    // reported even for a record that the run would not take.
    const QDate date2 = requiredDate(card, "DATE_2");
    const int rslt = intOf(card, "RSLT");
    const int prNov = intOf(zap, "PR_NOV");
    if (!paysRun(zap, card))
        return false;
    // Taken are a discharge in the period, one in the month before with RSLT 105 or 205, and with
    // PR_NOV 1 one on any day up to the period's end. For June 2016, 20.05.2016 is taken with RSLT
    // 105 but not with 101 unless PR_NOV is 1, and 02.07.2016 is not taken at all.
    return (monthBeg_ <= date2 && date2 <= monthEnd_)
        || (prevBeg_ <= date2 && date2 <= prevEnd_ && (rslt == 105 || rslt == 205))
        || (prNov == 1 && date2 <= monthEnd_);
}

QVariant XmlIntake::lookupOld(db::Query& q, int code, const QDate& out, const char* field)
{
    // The field's name is part of the key because two queries share this cache: the same code and
    // day may mean one thing for OLD_ID and another for OLD_RESULT.
    const QString key = QStringLiteral("%1|%2|%3").arg(QLatin1String(field)).arg(code).arg(out.toJulianDay());
    const auto hit = lookups_.constFind(key);
    if (hit != lookups_.constEnd())
        return *hit;
    q.setParam("code", code);
    q.setParam("out", out);
    q.open();
    const QVariant v = q.eof() ? QVariant() : q.fieldByName(QLatin1String(field)).value();
    q.close();
    // An answer of "not found" is kept as well, as null, so the query is not repeated for it.
    lookups_.insert(key, v);
    return v;
}

// Collects the values by column name, adds the claim to the report, then checks the insurer and
// the stay numbers, and writes after that. An error while the values are first read stops the
// whole load. Inside the guarded stretch it costs just this case, and in the stays written
// afterwards it stops the load again.
void XmlIntake::writeCase(xmlNodePtr zap, xmlNodePtr card, const Pers& pers, tolvek::rRepn& rp, const SmoRow& smo,
                          const tolvek::rAdresat& rec, int pacIndex)
{
    const xmlNodePtr pac = kid(zap, "PACIENT");
    res.CostRowFamily = pers.FAM;
    QVariantMap v;
    const int idIll = st_.CurIdIll;
    v["ID_ILL"] = idIll;
    v["FAMILY"] = nullIfEmpty(pers.FAM.toUpper());
    v["NAME"] = nullIfEmpty(pers.IM.toUpper());
    v["FATHER"] = nullIfEmpty(pers.OT.toUpper());
    v["POL"] = pers.W;
    // 1 January 1900 is what persDate gives for a missing date, so that day, or one before it, is
    // stored as null.
    v["DR"] = pers.DR > QDate(1900, 1, 1) ? QVariant(pers.DR) : QVariant();
    v["D_SERIA"] = pers.DOCSER;
    v["D_NOMBER"] = pers.DOCNUM;
    v["REPN"] = rp.RepN;
    // The texts a register does not carry are stored empty, as the dBase intake stores a blank
    // field, not as unknown.
    for (const char* c : {"HASH", "OBL", "RESP", "RAION", "PUNCT", "STRIT", "HOUSE", "COURP", "FLAT", "SOCIUM",
                          "PROF_DIAG", "BL1_FIRST", "BL1_POVOD", "BL1_POL", "BL1_VOZR", "IN_STAC_T", "OUT_STAC_T"})
        v[QLatin1String(c)] = QStringLiteral("");
    v["G_S"] = QVariant();
    const QString nomIb = val(card, "NHISTORY", NodeText).toString();
    v["NOMIB"] = nomIb;

    // An insurer that is not known: the case is listed and not written.
    const bool marked = smo.compOkato.isEmpty();

    v["DOKUMENT"] = 0;
    v["POLIS"] = smo.compCode;
    v["POL_OBL"] = smo.terrCode;
    v["KATEGOR"] = 0;
    v["PODR"] = val(card, "PODR", NodeIntOrNull);
    const QDate date1 = requiredDate(card, "DATE_1");
    const QDate date2 = requiredDate(card, "DATE_2");
    v["IN_STAC"] = date1;
    v["OUT_STAC"] = date2;
    if (!has(card, "DS0")) {
        v["NAPR_DIAG"] = QVariant();
    } else {
        // A diagnosis that ends in a bare dot loses it: "J45." becomes "J45". A DS0 that is
        // present but blank is stored as an empty text, unlike a missing one, which is null.
        QString ds0 = txt(card, "DS0").toUpper();
        if (ds0.size() == 4 && ds0.at(3) == QLatin1Char('.'))
            ds0 = ds0.left(3);
        v["NAPR_DIAG"] = ds0;
    }
    for (const char* c : {"FIRST", "RW_RESULT", "AIDS_RESULT", "TRAVMA", "BL1_START", "BL1_END", "DATA_ZAPOL", "KOD_LPU",
                          "NUM_KARTA", "DATE_CONS", "CONSENT", "F_PLACEW", "F_STREET", "F_NPUNKT", "F_OKSM",
                          "F_DELEGAT", "F_STATUS", "VOV", "DATE_N", "DATE_E"})
        v[QLatin1String(c)] = QVariant();
    v["NAPRAVLEN"] = intOf(card, "NPR_MO");
    // The age is the one on the day of admission, as is the age in months further down.
    v["VOZRAST"] = tolvek::AgeInYears(pers.DR, date1);
    v["STAC_DIAGS"] = val(card, "DS1", NodeText);
    const QString mes1 = txt(card, "CODE_MES1");
    v["KOD_MESS"] = nullIfEmpty(mes1);
    // The columns cross over: SRES_LECHEN is found from ISHOD, and SISHOD_LECE from RSLT.
    // writeStay fills RES_LECHEN and ISHOD_LECE in the same way. The codes are those valid on the
    // day of discharge.
    v["SRES_LECHEN"] = lookupOld(*ishodQ_, intOf(card, "ISHOD"), date2, "OLD_ID");
    v["SISHOD_LECE"] = lookupOld(*resultQ_, intOf(card, "RSLT"), date2, "OLD_RESULT");
    v["DISE_TIME"] = val(card, "DISE_TIME", NodeIntOrNull);
    v["PRIK_START"] = txt(pac, "PR_DATE_1");
    v["PRIK_FINISH"] = txt(pac, "PR_DATE_2");
    v["SOOTVTSTV"] = QStringLiteral("1");
    // Whole months, with 30.4375 days to a month (365.25 / 12) and the fraction cut off: 100 days
    // give 3, and 30 days give 0.
    v["VOZRASTM"] = int(double(pers.DR.daysTo(date1)) / 30.4375);
    if (pers.DOCTYPE.isEmpty()) {
        v["F_DOCS"] = 0;
    } else {
        bool docOk = false;
        v["F_DOCS"] = pers.DOCTYPE.trimmed().toInt(&docOk);
        if (!docOk)
            throw ConversionError(QStringLiteral("PERS: элемент DOCTYPE = \"%1\": ожидается %2").arg(pers.DOCTYPE, kInteger).toStdString());
    }
    v["VPOLIS"] = intText(pac, "VPOLIS");
    v["MCOD"] = val(pac, "MCOD", NodeText);
    v["PENSION"] = 0;
    v["SERIA"] = val(pac, "SPOLIS", NodeText);
    v["NUMBER"] = val(pac, "NPOLIS", NodeText);
    // A blank SNILS or OKATOG is stored as an empty text, a blank OKATOP as null.
    v["SNILS"] = pers.SNILS.isNull() ? QStringLiteral("") : pers.SNILS;
    v["OKATOG"] = pers.OKATOG.isNull() ? QStringLiteral("") : pers.OKATOG;
    v["OKATOP"] = nullIfEmpty(pers.OKATOP);
    v["RSLT"] = intOf(card, "RSLT");
    v["ISHOD"] = intOf(card, "ISHOD");
    v["IDCASE"] = intText(card, "IDCASE");
    v["NOVOR"] = val(pac, "NOVOR", NodeText);
    v["VNOV_D"] = val(pac, "VNOV_D", NodeIntOrNull);
    v["VNOV_M"] = val(card, "VNOV_M", NodeIntOrNull);
    v["SPRAV_DATE"] = dateOrNull(card, "REF_COST_DATE");
    // DOPFOND and DZ are read just from packages of kind 1. For the others the columns stay null
    // even if the elements are there.
    v["DOPFOND"] = st_.XmlRepKind == 1 ? val(card, "DOPFOND", NodeInt) : QVariant();
    v["PR_NOV"] = intOf(zap, "PR_NOV");
    v["DZ"] = st_.XmlRepKind == 1 ? dateOrNull(card, "DZ") : QVariant();
    v["EXPERT"] = QVariant();
    v["SUM_MEK"] = QVariant();
    v["SUM_MEE"] = QVariant();
    v["SUM_EKMP"] = QVariant();

    const bool intake = set_.Rgps == 0;
    // Sanctions are collected for the hospital's tables when all three hold: this level of detail,
    // intake mode and a folder to write to.
    const bool hospitalSide = set_.WhoDetail == 1 && intake && !set_.StacionarDir.isEmpty();
    // Every stay the case claims stands in the report's claim, taken in or not: a case kept out
    // shows its claim on its line of the act instead of a computed cost.
    caseClaim_ = intake ? claimOf(zap, card, nomIb, v["FAMILY"].toString()) : CaseClaim{};
    // No later refusal takes this back, and reportRows stores the total as sum_sf.
    rp.SumV += caseClaim_.SumV;
    rp.SumVOne += caseClaim_.SumVOne;
    // The function does not return here. The case still goes through the checks below, so its
    // other errors are listed too; the later tests of `marked` keep it out of the tables.
    if (marked) {
        st_.UnknownSmoFound = true;
        refuseCase(QStringLiteral("Неизвестная СМО;"), nomIb, v["FAMILY"].toString(), idIll);
    }
    // A case is taken in with all its stays or not at all.
    const PlacedStays placed = placeStays(zap);
    if (!placed.Refusals.isEmpty()) {
        refuseCase(QStringLiteral("Случай не принят: ") + placed.Refusals.join(QStringLiteral("; ")), nomIb,
                   v["FAMILY"].toString(), idIll);
        // The entry removed is the last of the list, so the positions of the other patients do not
        // move.
        st_.PacientList.removeAt(pacIndex);
        return;
    }
    bool sanctioned = false;
    QList<QVariantMap> actsCalls;
    HospitalSideCase side;

    // The guarded stretch: a failure here skips the case whole and lists it.
    try {
        v["MR"] = nullIfEmpty(pers.MR);
        v["DOST"] = nullIfEmpty(pers.DOST);
        const QString k = pers.KLADRG;
        // Cuts out the characters from..to, counted from 1 with both ends included, or gives null
        // when the code is too short. "6100000100000" has 13 characters and gives "61", "000",
        // "001", "000" and null for the street.
        const auto part = [&](int from, int to) { return k.size() < to ? QVariant() : QVariant(k.mid(from - 1, to - from + 1)); };
        v["KL_REG"] = part(1, 2);
        v["KL_RAY"] = part(3, 5);
        v["KL_G"] = part(6, 8);
        v["KL_PUNKT"] = part(9, 11);
        v["KL_STREET"] = part(12, 15);
        v["P_PER"] = intOf(card, "P_PER");
        v["TAL_D"] = dateOrNull(card, "TAL_D");
        v["TAL_P"] = dateOrNull(card, "TAL_P");

        // Being optional, it tells a missing SANK_IT, which leaves SUM_MEK null, from one that is
        // 0.
        std::optional<Currency> sumMek;
        if (intake && (set_.WhoDetail == 1 || set_.WhoDetail == 2)) {
            if (has(card, "SANK_IT"))
                sumMek = moneyOfText(txt(card, "SANK_IT"), "SANK_IT");
            if (sumMek)
                v["SUM_MEK"] = MoneyParam(*sumMek);
            // This is the number the sender gave the case, IDCASE, because WriteHospitalSide looks
            // for it in the hospital's own table. The calls for the acts database carry the
            // report's case number instead.
            side.IdCase = v["IDCASE"].toInt();
            side.DateRep = QDate(monthEnd_.year(), monthEnd_.month(), 1);
            // The sanctions are read only when one of the two places will take them. Otherwise
            // `sanctioned` stays false even if the card has SANK elements.
            if (set_.AdoEnabled || hospitalSide) {
                const QString smoCode = rec.Kind == 3 ? set_.OwnPolicyCode
                    : rec.Number == 1                 ? set_.InsurerFedCode2778
                                                      : set_.InsurerFedCode2779;
                const double sankIt = val(card, "SANK_IT", NodeReal).toDouble();
                for (xmlNodePtr sk : kids(card, "SANK")) {
                    HospitalSank s;
                    s.SSum = moneyOfText(txt(sk, "S_SUM"), "S_SUM");
                    s.SOsn = intOf(sk, "S_OSN");
                    s.SCom = val(sk, "S_COM", NodeText).toString();
                    s.SIst = intOf(sk, "S_IST");
                    s.STip = intOf(sk, "S_TIP");
                    s.SCode = intOf(sk, "S_CODE");
                    s.UslOk = intText(card, "USL_OK");
                    // A single SANK element is enough, whatever its sum.
                    sanctioned = true;
                    // The calls are only collected here and are made after the case row is
                    // written, so a case refused by an error in this stretch leaves no sanction
                    // behind.
                    if (set_.AdoEnabled)
                        actsCalls.append({{"USL_OK", s.UslOk},
                                          {"ID_REPORT", rp.RepN},
                                          {"DATE_REPORT", monthEnd_},
                                          {"IDCASE", idIll},
                                          {"MCOD", senderNumber_},
                                          {"SMO", smoCode},
                                          {"S_SUM", MoneyParam(s.SSum)},
                                          {"S_PENALTY", QStringLiteral("0")},
                                          {"S_TIP", 1},
                                          {"S_OSN", s.SOsn},
                                          {"S_COM", s.SCom},
                                          {"S_IST", s.SIst},
                                          {"SUMV", MoneyParam(Currency::fromDouble(sankIt))},
                                          {"PARAM_GROUP", 0},
                                          {"ID_AKT", -1}});
                    if (hospitalSide)
                        side.Sank.append(s);
                }
                side.Sanctions = hospitalSide && sanctioned;
            }
        }
        if (sanctioned) {
            v["EXPERT"] = QStringLiteral("4");
            // Repeats SUM_MEK, which must therefore be set before this; it is null when the card
            // had no SANK_IT.
            v["MTLCOSTMTL"] = v["SUM_MEK"];
        } else {
            v["MTLCOSTMTL"] = QVariant();
        }
        res.CostRowFamily = v["FAMILY"].toString();

        if (!marked) {
            for (const QString& c : caseColumns())
                caseIns_->setParam(c, typed(stacionKinds_.value(c, ColKind::Text), v.value(c)));
            // A failed insert does not lose the case. The failure is listed, a row with just the
            // keys is inserted, and the columns are then written one by one, so that a bad value
            // costs its own field. If the row with the keys fails as well, the outer handler
            // refuses the case.
            try {
                caseIns_->exec();
            } catch (const std::exception& e) {
                osh(QStringLiteral("id_ill = %1; ошибка записи случая: %2; запуск резервной записи")
                        .arg(idIll)
                        .arg(dialogs::describeFailure(e)),
                    nomIb, res.CostRowFamily);
                // The backup write: the row by its key, then each column on its own.
                db().execute(QStringLiteral("insert into stacion (id_ill, repn) values(:id_ill,:repn)"),
                             {{"id_ill", idIll}, {"repn", rp.RepN}});
                for (const QString& c : caseColumns()) {
                    if (c == QLatin1String("ID_ILL") || c == QLatin1String("REPN"))
                        continue;
                    const ColKind kind = stacionKinds_.value(c, ColKind::Text);
                    const QVariant value = typed(kind, v.value(c));
                    // Null dates are passed over, while null values of the other kinds are
                    // written.
                    if (kind == ColKind::Date && value.isNull())
                        continue;
                    try {
                        db().execute(QStringLiteral("update stacion s set s.%1=:v where s.id_ill=:id").arg(c),
                                     {{"v", value}, {"id", idIll}});
                    } catch (const std::exception& e) {
                        osh(QStringLiteral("Вылет на поле: %1 = %2: %3").arg(c, shownValue(value), QString::fromUtf8(e.what())),
                            nomIb, res.CostRowFamily);
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        // The other rows of the case, its sanctions, its Parents row and its stays, are written
        // after this stretch, so a case refused here has none of them.
        refuseCase(QStringLiteral("Случай не загружен: %1").arg(dialogs::describeFailure(e)), nomIb, res.CostRowFamily,
                   idIll);
        st_.PacientList.removeAt(pacIndex);
        return;
    }

    // A case not taken in carries no sanctions.
    if (!marked) {
        // The acts database is optional. Without a connection to it the collected calls are
        // dropped.
        if (ctx_.ActsDb)
            for (const QVariantMap& call : actsCalls)
                ctx_.ActsDb->execute(SetSankStatement(), call);
        if (hospitalSide)
            res.HospitalSide.append(side);
    }

    if (!pers.FAM_P.isEmpty() && !marked) {
        parentIns_->setParam("id_ill", idIll);
        parentIns_->setParam("repn", rp.RepN);
        parentIns_->setParam("family", pers.FAM_P.trimmed().toUpper());
        parentIns_->setParam("name", pers.IM_P.trimmed().toUpper());
        parentIns_->setParam("father", pers.OT_P.trimmed().toUpper());
        parentIns_->setParam("DR", pers.DR_P);
        parentIns_->setParam("pol", pers.W_P);
        // The policy and the identity document in this row are the patient's; the names, sex,
        // birth date and DOST are those of the second person.
        parentIns_->setParam("seria", v["SERIA"]);
        parentIns_->setParam("number", v["NUMBER"]);
        parentIns_->setParam("doc_s", pers.DOCSER);
        parentIns_->setParam("doc_n", pers.DOCNUM);
        parentIns_->setParam("adr", QString());
        parentIns_->setParam("obl", oot_ ? QString() : set_.HomeRegionCode);
        parentIns_->setParam("dost", nullIfEmpty(pers.DOST_P));
        parentIns_->exec();
    }
    if (marked)
        return;

    // The stays get the discharge day of the card, not their own last day. Diagnosis groups and
    // result codes are thus looked up for one day throughout the case.
    const int written = writeStays(zap, rp, pers, date2, sanctioned, pacIndex);
    if (!stayCount_)
        stayCount_ = std::make_unique<db::Query>(db(), QStringLiteral("update stacion s set s.mtlcnt=:cnt where s.id_ill=:id"));
    // The count is known just when the stays are written, so it is added to the case row
    // afterwards.
    stayCount_->setParam("cnt", written);
    stayCount_->setParam("id", idIll);
    stayCount_->exec();
}

// Reads the ZAP and changes nothing, so writeCase can call it to decide and writeStays can call it
// again with the same result. One refusal is enough for writeCase to refuse the whole case.
XmlIntake::PlacedStays XmlIntake::placeStays(xmlNodePtr zap)
{
    // The stays in the order of their numbers; the stay number is one byte. The first SLUCH
    // numbered 0 is the case card.
    PlacedStays out;
    bool cardSeen = false;
    for (xmlNodePtr sl : kids(zap, "SLUCH")) {
        const QString num = txt(sl, "NUM_MTL");
        if (num == QLatin1String("0") && !cardSeen) {
            cardSeen = true;
            continue;
        }
        bool ok = false;
        const int n = num.toInt(&ok);
        // Comparing with the number written back admits the plain form alone: "01" and "+1" are
        // refused although they parse. A second stay numbered "0" fails the range test.
        const bool inRange = ok && n >= 1 && n <= 255 && num == QString::number(n);
        // emplace inserts nothing when the number is taken. Of two stays numbered 3 the first
        // keeps the place, and the second goes on to the refusals.
        if (inRange && out.ByNumber.emplace(n, sl).second)
            continue;
        out.Refusals << (inRange ? QStringLiteral("этап лечения с NUM_MTL %1 не загружен: этот номер уже есть у другого этапа "
                                                  "случая").arg(num)
                                 : QStringLiteral("этап лечения с NUM_MTL \"%1\" не загружен: номер этапа должен быть от 1 "
                                                  "до 255").arg(num));
    }
    return out;
}

XmlIntake::CaseClaim XmlIntake::claimOf(xmlNodePtr zap, xmlNodePtr card, const QString& nHistory, const QString& family)
{
    CaseClaim claim;
    for (xmlNodePtr sl : kids(zap, "SLUCH")) {
        // The card's own sums do not count; the claim is made up of the stays.
        if (sl == card)
            continue;
        const auto amount = [&](const char* element) {
            // A missing sum counts as 0 without a word, whereas one that cannot be read also
            // counts as 0 but gets a line in the act.
            if (!has(sl, element))
                return Currency{};
            try {
                return moneyOfText(txt(sl, element), element);
            } catch (const ConversionError& e) {
                // The stay is claimed at 0; the act tells why.
                osh(QStringLiteral("Этап %1: %2; сумма принята равной 0").arg(txt(sl, "NUM_MTL"), QString::fromUtf8(e.what())),
                    nHistory, family);
                return Currency{};
            }
        };
        const Currency sumV = amount("SUMV");
        const Currency sumVOne = amount("SUMV_ONE");
        claim.SumV += sumV;
        claim.SumVOne += sumVOne;
        // The sums are kept by stay as well, because writeStay takes them from here and does not
        // parse them again.
        claim.ByStay.insert(sl, {sumV, sumVOne});
    }
    return claim;
}

bool XmlIntake::paysRun(xmlNodePtr zap, xmlNodePtr card) const
{
    // With a null card no stay is skipped. The search ends at the first match, and a stay reached
    // before that with no readable VIDPOM throws. The payment kind here comes from VIDPOM alone;
    // FUNDING is not looked at.
    for (xmlNodePtr sl : kids(zap, "SLUCH"))
        if (sl != card && oplatOfVidpom(intText(sl, "VIDPOM")) == st_.CurOplat)
            return true;
    return false;
}

void XmlIntake::keepOut(xmlNodePtr zap, xmlNodePtr card, tolvek::rRepn* rp, const QString& text, const QString& nHistory,
                        const QString& family)
{
    // Sums are counted in intake mode only; in other modes the line of the act shows an empty
    // claim.
    const CaseClaim claim = set_.Rgps == 0 ? claimOf(zap, card, nHistory, family) : CaseClaim{};
    // The claim goes into the report's totals, or into the result's separate totals when no report
    // is known, but never into both.
    Currency& sumV = rp ? rp->SumV : res.ClaimWithoutReport;
    Currency& sumVOne = rp ? rp->SumVOne : res.OneChannelWithoutReport;
    sumV += claim.SumV;
    sumVOne += claim.SumVOne;
    // It has no case number: a key of its own below 0 tells its line from every case's.
    st_.OshList.append(tolvek::rOsh{text, nHistory, family, -++keptOutRecords_, claim.SumV});
}

int XmlIntake::writeStays(xmlNodePtr zap, tolvek::rRepn& rp, const Pers& pers, const QDate& outStac, bool sanctioned,
                          int pacIndex)
{
    // The case was taken in because each of its stays has a place.
    const PlacedStays placed = placeStays(zap);
    int written = 0;
    // A stay that fails is not skipped: the error gets the stay's number, loadPackage adds the
    // package and the ZAP, and the load ends. A case therefore never stays behind with part of its
    // stays.
    for (const auto& [n, sl] : placed.ByNumber) {
        try {
            writeStay(sl, n, rp, pers, outStac, sanctioned, pacIndex);
        } catch (const std::exception& e) {
            throw std::runtime_error(QStringLiteral("SLUCH NUM_MTL %1: %2").arg(n).arg(QString::fromUtf8(e.what())).toStdString());
        }
        ++written;
    }
    return written;
}

QString XmlIntake::highTechStandard(const QString& codeMes1, const QString& vidHmp, const QString& method)
{
    QString digits = vidHmp;
    digits.remove(QLatin1Char('.'));
    const QString key = QStringLiteral("V|%1|%2|%3").arg(codeMes1, digits, method);
    const auto hit = lookups_.constFind(key);
    if (hit != lookups_.constEnd())
        return hit->toString();
    // The stay's own standard when the book holds its method under it (a package formed from
    // a priced report carries it); else the standard under which the book holds the method
    // of that type; else the type's digits.
    if (!vmpQ_)
        vmpQ_ = std::make_unique<db::Query>(db(), QStringLiteral(
            "select first 1 v.vmp_mes from vmp v\n"
            "where trim(v.met_kod) = :met and (trim(v.vmp_mes) = :mes or replace(trim(v.vmp_kod), '.', '') = :kod)\n"
            "and (v.datefrom <= :d or v.datefrom is null) and (v.dateto >= :d or v.dateto is null)\n"
            "order by iif(trim(v.vmp_mes) = :mes, 0, 1), v.id"));
    vmpQ_->setParam("met", method);
    vmpQ_->setParam("mes", codeMes1);
    vmpQ_->setParam("kod", digits);
    // The book is read as it stood on the last day of the period. That day is the same throughout
    // the call, so it need not be part of the cache key.
    vmpQ_->setParam("d", monthEnd_);
    vmpQ_->open();
    const QString standard = vmpQ_->eof() ? digits : vmpQ_->fieldByName("VMP_MES").asString().trimmed();
    vmpQ_->close();
    // The fallback to the type's digits is cached like a found standard, so an unknown method is
    // looked up once.
    lookups_.insert(key, standard);
    return standard;
}

// Gives the lowest group valid for the diagnosis on that day, or 0 when it belongs to none.
// writeStay treats 0 as "no group", so it must not stand for a real one.
int XmlIntake::groupOf(const QString& mkb, const QDate& out, int ts)
{
    const QString key = QStringLiteral("G|%1|%2|%3").arg(mkb).arg(out.toJulianDay()).arg(ts);
    const auto hit = lookups_.constFind(key);
    if (hit != lookups_.constEnd())
        return hit->toInt();
    groupQ_->setParam("mkb", mkb);
    groupQ_->setParam("out", out);
    groupQ_->setParam("ts", ts);
    groupQ_->open();
    const int g = groupQ_->eof() ? 0 : groupQ_->fieldByName("KSG_ID").asInt();
    groupQ_->close();
    lookups_.insert(key, g);
    return g;
}

// The stay's number is drawn early, because the rows for diagnoses and drugs use it and are
// written before the stay itself. An error between them leaves no stray rows, since it leaves
// run() and the transaction is undone.
void XmlIntake::writeStay(xmlNodePtr sl, int n, tolvek::rRepn& rp, const Pers& pers, const QDate& outStac,
                          bool sanctioned, int pacIndex)
{
    QVariantMap v;
    const bool intake = set_.Rgps == 0;
    tolvek::oPacient& pac = st_.PacientList[pacIndex];
    // The list grows until the stay's number fits, so stay n is always at position n - 1. Stays 1
    // and 3 give three entries, the middle one left at its defaults.
    while (pac.StaySums.size() < n)
        pac.StaySums.append(tolvek::StaySum{});
    tolvek::StaySum& sum = pac.StaySums[n - 1];
    sum.NomMtl = std::int16_t(n);
    QVariant costSf;
    if (intake) {
        // The report's claim counted it with the case.
        const auto [sumV, sumVOne] = caseClaim_.ByStay.value(sl);
        sum.SumV = sumV.toDouble();
        sum.SumVOne = sumVOne.toDouble();
        costSf = MoneyParam(sumV);
    }

    const int bed = intOf(sl, "PROFIL_BED");
    const QString bedKey = QStringLiteral("B|%1").arg(bed);
    // The cached pair is bed type and OMS mark, in that order, and the two reads below go by
    // position. A profile with no row in the tables is kept as 0 and 0.
    if (!lookups_.contains(bedKey)) {
        bedQ_->setParam("bed", bed);
        bedQ_->open();
        lookups_.insert(bedKey, QVariantList{bedQ_->eof() ? 0 : bedQ_->fieldByName("TIP").asInt(),
                                             bedQ_->eof() ? 0 : bedQ_->fieldByName("OMS").asInt()});
        bedQ_->close();
    }
    const QVariantList bedRow = lookups_.value(bedKey).toList();
    v["PROFILE"] = bedRow.at(0);
    v["PR_OMS"] = bedRow.at(1);
    const int mtlId = nextId(QStringLiteral("GETMTL_ID"), "MTL_ID");

    // Diagnosis slots; from June 2016 the diagnoses beyond the third compete for them.
    const int ts = rp.TipStac == 1 ? 1 : 5;
    // Of the DS2 diagnoses the first three go to the ACCOMP columns and of the DS3 ones to COMP,
    // each in its own slots. Those from the fourth on can get a place just through the contest
    // below.
    const std::vector<xmlNodePtr> ds2 = kids(sl, "DS2");
    const std::vector<xmlNodePtr> ds3 = kids(sl, "DS3");
    DiagSlot acc[3], comp[3];
    for (size_t g = 0; g < 3; ++g) {
        if (ds2.size() > g) {
            const QString code = val(ds2[g], "CODE_DS", NodeText).toString();
            acc[g] = {code, val(ds2[g], "CODE_MES", NodeText), groupOf(code, outStac, ts)};
        }
        if (ds3.size() > g) {
            const QString code = xlsx::textOf(ds3[g]).trimmed();
            comp[g] = {code, QVariant(), groupOf(code, outStac, ts)};
        }
    }
    // Returns the slot a further diagnosis takes, or -1. The first slot without a group is given
    // away first. Otherwise a group already present gains nothing, and a new one replaces the
    // later of two slots with equal groups: with 5, 5, 7 a group 9 takes the second slot, with 5,
    // 7, 5 the third, and with 5, 7, 8 none.
    const auto compete = [](DiagSlot* s, int group) -> int {
        for (int k = 0; k < 3; ++k)
            if (s[k].group == 0)
                return k;
        if (group == s[0].group || group == s[1].group || group == s[2].group)
            return -1;
        if (s[0].group == s[2].group || s[1].group == s[2].group)
            return 2;
        if (s[0].group == s[1].group)
            return 1;
        return -1;
    };
    // The contest depends on the start of the report period, not on the patient's discharge. For
    // earlier periods the first three of each list stand as they are.
    if (set_.ReportMonthStart >= QDate(2016, 6, 1)) {
        for (size_t i = 3; i < ds2.size(); ++i) {
            const QString code = val(ds2[i], "CODE_DS", NodeText).toString();
            const int g = groupOf(code, outStac, ts);
            // A diagnosis without a group cannot displace anything. It is still written to the
            // diags table with the others.
            if (g == 0)
                continue;
            const int k = compete(acc, g);
            if (k >= 0)
                acc[k] = {code, val(ds2[i], "CODE_MES", NodeText), g};
        }
        for (size_t i = 3; i < ds3.size(); ++i) {
            const QString code = xlsx::textOf(ds3[i]).trimmed();
            const int g = groupOf(code, outStac, ts);
            if (g == 0)
                continue;
            const int k = compete(comp, g);
            if (k >= 0)
                comp[k] = {code, QVariant(), g};
        }
    }
    for (int g = 0; g < 3; ++g) {
        v[QStringLiteral("ACCOMP%1").arg(g + 1)] = acc[g].code;
        v[QStringLiteral("MES_ACC%1").arg(g + 1)] = acc[g].mes;
        v[QStringLiteral("COMP%1").arg(g + 1)] = comp[g].code;
    }

    QString kodMes = val(sl, "CODE_MES1", NodeText).toString();
    QVariant vmpMet;
    const QString vidHmp = txt(sl, "VID_HMP");
    const QString metodHmp = txt(sl, "METOD_HMP");
    // A stay counts as high-tech when both its type and its method are given. Its standard is then
    // looked up in the method book instead of being taken from CODE_MES1.
    if (!vidHmp.isEmpty() && !metodHmp.isEmpty()) {
        vmpMet = intText(sl, "METOD_HMP");
        kodMes = highTechStandard(kodMes.trimmed(), vidHmp, metodHmp);
    }

    // All the DS2 and DS3 diagnoses are written here, those without a slot included. Status 23
    // marks the rows from DS2, and 22 those from DS3.
    for (xmlNodePtr d : ds2) {
        diagIns_->setParam("mid", mtlId);
        diagIns_->setParam("diag", val(d, "CODE_DS", NodeText));
        diagIns_->setParam("mes", val(d, "CODE_MES", NodeText));
        diagIns_->setParam("vr_act", QVariant());
        diagIns_->setParam("status", 23);
        diagIns_->exec();
    }
    for (xmlNodePtr d : ds3) {
        diagIns_->setParam("mid", mtlId);
        diagIns_->setParam("diag", xlsx::textOf(d).trimmed());
        diagIns_->setParam("mes", QVariant());
        diagIns_->setParam("vr_act", QVariant());
        diagIns_->setParam("status", 22);
        diagIns_->exec();
    }
    for (xmlNodePtr l : kids(sl, "LEKAR")) {
        drugIns_->setParam("mtl_id", mtlId);
        drugIns_->setParam("mnn", intOf(l, "MNN"));
        drugIns_->setParam("tnn", intOf(l, "TNN"));
        drugIns_->setParam("forma", intOf(l, "FORMA"));
        // When DOZ or KOL is missing, its unit and value read as 0, because the helpers accept a
        // null parent.
        drugIns_->setParam("doz_ed", intOf(kid(l, "DOZ"), "ED"));
        drugIns_->setParam("doz_val", val(kid(l, "DOZ"), "VALUE", NodeReal));
        drugIns_->setParam("kol_ed", intOf(kid(l, "KOL"), "ED"));
        drugIns_->setParam("kol_val", val(kid(l, "KOL"), "VALUE", NodeReal));
        drugIns_->setParam("dbeg", dateOrNull(l, "DATE_1"));
        drugIns_->setParam("dend", dateOrNull(l, "DATE_2"));
        drugIns_->exec();
    }

    const int vidpom = intText(sl, "VIDPOM");
    int oplat = oplatOfVidpom(vidpom);
    const int funding = intOf(sl, "FUNDING");
    // FUNDING 0 and 8 leave the kind that VIDPOM gave; 12, 13 and 19 make it 2, and other values
    // make it 5. With VIDPOM 11 the result is 1, but with FUNDING 12 as well it is 2.
    if (funding != 0 && funding != 8)
        oplat = (funding == 12 || funding == 13 || funding == 19) ? 2 : 5;
    v["ID"] = mtlId;
    v["ID_ILL"] = st_.CurIdIll;
    v["NOM_MTL"] = n;
    v["OPLAT"] = oplat;
    v["PODR"] = intOf(sl, "PODR");
    QString ds1 = val(sl, "DS1", NodeText).toString().toUpper();
    if (ds1.size() == 4 && ds1.at(3) == QLatin1Char('.'))
        ds1 = ds1.trimmed().left(3);
    v["STAC_DIAG"] = ds1;
    v["KOD_MES"] = kodMes;
    // The two levels are used together or not at all: when one is missing, both are set to 1.
    if (has(sl, "STAN_OBSL") && has(sl, "STAN_LECEN")) {
        v["STAN_OBSL"] = intText(sl, "STAN_OBSL");
        v["STAN_LECEN"] = intText(sl, "STAN_LECEN");
    } else {
        v["STAN_OBSL"] = 1;
        v["STAN_LECEN"] = 1;
    }
    const int kash = intOf(sl, "QUALITY_MES1");
    // A missing or zero value is stored as 1.
    v["KASH_MES"] = kash == 0 ? 1 : kash;
    if (!txt(sl, "RSLT").isEmpty()) {
        v["RSLT"] = intText(sl, "RSLT");
        // A stay the patient was transferred from has its result and may have no outcome of
        // its own (the package builder writes the element empty then): the outcome stays null.
        v["ISHOD"] = txt(sl, "ISHOD").isEmpty() ? QVariant() : QVariant(intText(sl, "ISHOD"));
    } else {
        v["RSLT"] = QVariant();
        v["ISHOD"] = QVariant();
    }
    v["TELEMED"] = val(sl, "TELEMED", NodeIntOrNull);
    // A missing CURATION counts as 1 in reports of 2015 and as 0 in those of other years.
    v["KURACIA"] = (!has(sl, "CURATION") && set_.Year == 2015) ? 1 : intOf(sl, "CURATION");
    const int extr = intOf(sl, "EXTR");
    // The register's codes start one higher than the column's: 1 is stored as 0 and 2 as 1. A
    // missing value is also stored as 0.
    v["EXTREN"] = extr >= 1 ? extr - 1 : 0;
    // MES_IT governs both columns: without it the days of KD_IT are ignored, INTENSIV is 0 and the
    // code is null. REANIM below repeats the code, so it must be set after it.
    const bool mesIt = has(sl, "MES_IT");
    v["INTENSIV"] = mesIt ? val(sl, "KD_IT", NodeIntOrNull) : QVariant(0);
    v["KOD_MES_IT"] = mesIt ? val(sl, "MES_IT", NodeIntOrNull) : QVariant();
    v["INTERRUPT"] = 1;
    const QDate d1 = requiredDate(sl, "DATE_1");
    const QDate d2 = requiredDate(sl, "DATE_2");
    v["STARTD"] = d1;
    v["FINISH"] = d2;
    v["REPN"] = rp.RepN;
    v["REANIM"] = v["KOD_MES_IT"];
    v["DREANIM"] = QVariant();
    v["DETECT"] = QVariant();
    v["APPEND"] = QVariant();
    v["VIDMTL"] = 0;
    // Bed days depend on the type of stay and on the sender's holiday calendar, which run() loaded
    // before the packages.
    v["KDGUZO"] = tolvek::CountBedDays(calendar_, rp.TipStac, d1, d2);
    const QString km = kodMes.trimmed();
    // Tested before a character is taken from the code, since the next line would read beyond an
    // empty text.
    if (km.isEmpty())
        throw ConversionError(QStringLiteral("Не заполнен код стандарта (этап %1)").arg(n).toStdString());
    // The level is one digit of the standard's code: the 12th character when the code has 16 or
    // more, otherwise the first. "201.3" gives 2. The code used is the final one, after the
    // high-tech look-up.
    const QChar ur = km.size() >= 16 ? km.at(11) : km.at(0);
    if (!ur.isDigit() || ur.digitValue() < 0)
        throw ConversionError(QStringLiteral("элемент CODE_MES1 = \"%1\": ожидается цифра уровня в %2-й позиции")
                                  .arg(km)
                                  .arg(km.size() >= 16 ? 12 : 1)
                                  .toStdString());
    v["URMES"] = ur.digitValue();
    v["APP_KD"] = intOf(sl, "SOVM_P");
    if (has(sl, "IDDOKT")) {
        v["IDDOKT"] = txt(sl, "IDDOKT");
    } else {
        v["IDDOKT"] = QVariant();
        // A missing doctor's code is only a warning: the stay is written with null in its place.
        osh(QStringLiteral("У пациента ") + pers.FAM.trimmed() + QStringLiteral(" не заполнен код врача"),
            pac.NHistory, pers.FAM);
    }
    v["VR_SPEC"] = st_.XmlRepKind == 1 ? val(sl, "VR_SPEC", NodeText) : QVariant(QString());
    v["VR_FIO"] = st_.XmlRepKind == 1 ? val(sl, "VR_FIO", NodeText) : QVariant(QString());
    v["VID_POM"] = vidpom;
    // These codes are optional, but a text that is present and is no number throws through
    // intText.
    v["PR_FED"] = txt(sl, "PROFIL").isEmpty() ? QVariant() : QVariant(intText(sl, "PROFIL"));
    v["TIP_VRSPR"] = nullIfEmpty(txt(sl, "VERS_SPEC"));
    v["PRVS"] = txt(sl, "PRVS").isEmpty() ? QVariant() : QVariant(intText(sl, "PRVS"));
    v["RES_LECHEN"] = lookupOld(*ishodQ_, intOf(sl, "ISHOD"), outStac, "OLD_ID");
    v["ISHOD_LECE"] = lookupOld(*resultQ_, intOf(sl, "RSLT"), outStac, "OLD_RESULT");
    v["VMP_MET"] = vmpMet;
    v["PROFIL_BED"] = intOf(sl, "PROFIL_BED");
    v["OPLAT_RMIS"] = funding;
    v["COST_SF"] = costSf;
    // The cost is repeated in OCNCOST for the stays of a case with sanctions; for the others it
    // stays null.
    v["OCNCOST"] = intake && sanctioned ? costSf : QVariant();
    v["CRITERIES"] = set_.Year > 2017 && has(sl, "CRITERIA_CODE") ? QVariant(txt(sl, "CRITERIA_CODE")) : QVariant();

    for (const QString& c : stayColumns())
        stayIns_->setParam(c, typed(mtlKinds_.value(c, ColKind::Text), v.value(c)));
    // As with the case, a failed insert is listed and followed by the write column by column.
    try {
        stayIns_->exec();
    } catch (const std::exception& e) {
        osh(QStringLiteral("id_ill = %1; ошибка записи этапа %2: %3; запуск резервной записи")
                .arg(st_.CurIdIll)
                .arg(n)
                .arg(dialogs::describeFailure(e)),
            pac.NHistory, pers.FAM);
        WriteStayByColumns(v, mtlId);
    }

    for (xmlNodePtr u : kids(sl, "USL")) {
        // A service without a code is skipped and leaves no row in Operat.
        const QString uslug = val(u, "CODE_USL", NodeText).toString();
        if (uslug.trimmed().isEmpty())
            continue;
        operIns_->setParam("ID_ILL", st_.CurIdIll);
        operIns_->setParam("REPN", rp.RepN);
        operIns_->setParam("NOM_MTL", n);
        operIns_->setParam("USLUG", uslug);
        operIns_->setParam("COMPLIC", QVariant());
        operIns_->setParam("ANAESTHES", intOf(u, "CODE_ANEST"));
        operIns_->setParam("MULTI", val(u, "KOL_USL", NodeReal));
        operIns_->setParam("DATE_OPER", dateOrNull(u, "DATE_IN"));
        for (const char* c : {"TIME_OPER", "APP_ENDOK", "APP_LASER", "APP_KRIOG", "FIO"})
            operIns_->setParam(QLatin1String(c), QVariant());
        operIns_->setParam("IDDOKT", val(u, "CODE_MD", NodeText));
        operIns_->setParam("PRVS", intOf(u, "PRVS"));
        operIns_->setParam("NPL", intOf(u, "NPL"));
        operIns_->exec();
    }
}

// The backup write of a stay whose insert failed: the row by its own id, then each column.
void XmlIntake::WriteStayByColumns(const QVariantMap& v, int mtlId)
{
    // A failure of this insert is not caught here and ends the load, whereas a column that fails
    // below is only listed and leaves its field unwritten.
    db().execute(QStringLiteral("insert into mtl (id) values(:id)"), {{"id", mtlId}});
    for (const QString& c : stayColumns()) {
        if (c == QLatin1String("ID"))
            continue;
        const QVariant value = typed(mtlKinds_.value(c, ColKind::Text), v.value(c));
        try {
            db().execute(QStringLiteral("update mtl m set m.%1=:par where m.id=:id").arg(c), {{"par", value}, {"id", mtlId}});
        } catch (const std::exception& e) {
            osh(QStringLiteral("Ошибка записи поля - \"%1\" = \"%2\": %3").arg(c, shownValue(value), QString::fromUtf8(e.what())));
        }
    }
}

void XmlIntake::directories(const os::FolderHandle& pkg)
{
    // The sender's number is part of the first two names. Letter case does not matter, as
    // folderFile ignores it, and a directory that is not in the package is simply skipped.
    const QString n = QString::number(senderNumber_);
    const QString emp = folderFile(pkg, QStringLiteral("EMP_LIST_") + n + QStringLiteral(".XML"));
    if (!emp.isEmpty())
        doctors(pkg, emp);
    const QString dep = folderFile(pkg, QStringLiteral("DEP_LIST_") + n + QStringLiteral(".XML"));
    if (!dep.isEmpty())
        departments(pkg, dep);
    const QString holding = folderFile(pkg, QStringLiteral("HOLDING.xml"));
    if (!holding.isEmpty())
        drugs(pkg, holding);
}

void XmlIntake::doctors(const os::FolderHandle& pkg, const QString& file)
{
    // The counter and the identifier live outside the reading so that the handler at the end can
    // tell how far the pass came.
    int index = 0;
    QString id;
    try {
        const int count = countElements(pkg, file, "EMPLOYEE");
        if (ctx_.Progress) {
            ctx_.Progress->Phase(QStringLiteral("Загрузка справочника врачей..."));
            ctx_.Progress->Step(0, count);
        }
        readXml(pkg, file, file)->forEach({"EMPLOYEE"}, [&](xmlNodePtr e) {
            id = txt(e, "EMP_ID");
            const int empId = intText(e, "EMP_ID");
            const QDate endDate = dateOfText(txt(e, "END_DATE"), "END_DATE");
            const QDate birth = dateOfText(txt(e, "BIRTH_DT"), "BIRTH_DT");
            const QDate start = dateOfText(txt(e, "START_DATE"), "START_DATE");
            // The codes are read as numbers and written back as text, so "007" compares equal to a
            // stored "7".
            const QString md = QString::number(intOf(e, "MD_CODE"));
            const QString surname = val(e, "SURNAME", NodeText).toString();
            const QString name = val(e, "NAME", NodeText).toString();
            const QString patr = val(e, "PATR_NAME", NodeText).toString();
            const QString mcod = QString::number(intOf(e, "MCOD"));
            const QString cat = QString::number(intOf(e, "CATEGORY_CODE"));
            const QString specText = txt(e, "SPEC_CODE");
            db::Query q(db(), QStringLiteral("select * from vrachi v where v.emp_id=:id"));
            q.setParam("id", empId);
            q.open();
            const auto f = [&](const char* c) { return q.fieldByName(QLatin1String(c)).asString().trimmed(); };
            // Two dates are the same when both are missing or when both are present and equal. The
            // validity is compared first, so a date that was added or taken away counts as a
            // change.
            const auto sameDate = [&](const char* c, const QDate& d) {
                const QDate stored = q.fieldByName(QLatin1String(c)).asDate();
                return stored.isValid() == d.isValid() && (!d.isValid() || stored == d);
            };
            const QVariant endV = endDate.isValid() ? QVariant(endDate) : QVariant();
            const QVariant birthV = birth.isValid() ? QVariant(birth) : QVariant();
            const QVariant startV = start.isValid() ? QVariant(start) : QVariant();
            if (!q.eof()) {
                // An end date in the package, or one taken back, is written.
                const bool same = !endDate.isValid() && sameDate("END_DATE", endDate) && f("MD_CODE") == md
                    && f("SURNAME") == surname && f("NAME") == name && f("PATR_NAME") == patr && f("MCOD") == mcod
                    && f("SPEC_CODE") == QString::number(specText.isEmpty() ? 0 : toInteger(specText))
                    && f("CATEGORY_CODE") == cat && sameDate("BIRTH_DT", birth) && sameDate("START_DATE", start);
                if (!same)
                    db().execute(QStringLiteral(
                                     "update vrachi v set v.end_date=:end_date, v.spec_code=:spec, v.MD_CODE=:md, "
                                     "v.SURNAME=:surname, v.NAME=:name, v.PATR_NAME=:patr, v.MCOD=:mcod, "
                                     "v.CATEGORY_CODE=:cat, v.BIRTH_DT=:birth, v.START_DATE=:start where v.emp_id=:id"),
                                 {{"end_date", endV},
                                  {"spec", specText.isEmpty() ? QVariant() : QVariant(QString::number(toInteger(specText)))},
                                  {"md", md},
                                  {"surname", surname},
                                  {"name", name},
                                  {"patr", patr},
                                  {"mcod", mcod},
                                  {"cat", cat},
                                  {"birth", birthV},
                                  {"start", startV},
                                  {"id", empId}});
            } else {
                // A new doctor who cannot be inserted is listed and the pass goes on. A failed
                // update has no handler of its own and ends the pass for the doctors after it.
                try {
                    db().execute(QStringLiteral(
                                     "insert into vrachi (emp_id, spec_code, md_code, surname, name, patr_name, birth_dt, "
                                     "start_date, end_date, mcod, category_code)\n"
                                     "values(:id, :spec, :md, :surname, :name, :patr, :birth, :start, :end_date, :mcod, :cat)"),
                                 {{"id", empId},
                                  {"spec", QString::number(specText.isEmpty() ? 0 : toInteger(specText))},
                                  {"md", md},
                                  {"surname", surname},
                                  {"name", name},
                                  {"patr", patr},
                                  {"birth", birthV},
                                  {"start", startV},
                                  {"end_date", endV},
                                  {"mcod", mcod},
                                  {"cat", cat}});
                } catch (const std::exception& ex) {
                    osh(QStringLiteral("Врач %1 не записан: %2").arg(id, dialogs::describeFailure(ex)));
                }
            }
            ++index;
            if (ctx_.Progress)
                ctx_.Progress->Step(index, count);
        });
        moveToTemp(pkg, file, temp_, QStringLiteral("EMP_LIST_%1.XML").arg(senderNumber_));
    } catch (const std::exception& e) {
        // The pass ends here; its file stays in the package folder.
        osh(QStringLiteral("Справочник врачей: EMP_ID %1, запись %2: %3").arg(id).arg(index).arg(dialogs::describeFailure(e)));
    }
}

void XmlIntake::departments(const os::FolderHandle& pkg, const QString& file)
{
    int index = 0;
    QString code;
    try {
        const int count = countElements(pkg, file, "DEPARTMENT");
        if (ctx_.Progress) {
            ctx_.Progress->Phase(QStringLiteral("Загрузка справочника отделений.."));
            ctx_.Progress->Step(0, count);
        }
        readXml(pkg, file, file)->forEach({"DEPARTMENT"}, [&](xmlNodePtr e) {
            code = QString::number(intOf(e, "DEP_CODE"));
            const QDate from = dateOfText(val(e, "FROM_DT", NodeText).toString(), "FROM_DT");
            const QDate to = dateOfText(val(e, "TO_DT", NodeText).toString(), "TO_DT");
            const QString mcod = QString::number(intOf(e, "MCOD"));
            const QString type = QString::number(intOf(e, "TYPE"));
            const QString name = val(e, "NAME", NodeText).toString();
            const QString address = val(e, "ADDRESS", NodeText).toString();
            res.CostRowFamily = name;
            db::Query q(db(), QStringLiteral("select * from departament d where d.dep_code=:dep"));
            q.setParam("dep", code);
            q.open();
            // The update and the insert use the same parameter names, so one set of values serves
            // both.
            const QVariantMap values = {{"dep", code},
                                        {"name", name},
                                        {"from_dt", from.isValid() ? QVariant(from) : QVariant()},
                                        {"to_dt", to.isValid() ? QVariant(to) : QVariant()},
                                        {"mcod", mcod},
                                        {"type", type},
                                        {"adr", nullIfEmpty(address)}};
            if (!q.eof()) {
                const auto f = [&](const char* c) { return q.fieldByName(QLatin1String(c)); };
                // The package's dates stand as they are, a new closing date included.
                const auto sameDate = [&](const char* c, const QDate& d) {
                    return f(c).isNull() ? !d.isValid() : d.isValid() && f(c).asDate() == d;
                };
                // The row is written just when something differs. Name and address are compared
                // with their spaces, the codes without.
                const bool same = sameDate("FROM_DT", from) && sameDate("TO_DT", to)
                    && f("MCOD").asString().trimmed() == mcod && f("TYPE").asString().trimmed() == type
                    && f("NAME").asString() == name && f("ADDRESS").asString() == address;
                if (!same)
                    db().execute(QStringLiteral("update departament d set d.name=:name, d.from_dt=:from_dt, d.to_dt=:to_dt, "
                                                "d.mcod=:mcod, d.type=:type, d.address=:adr\nwhere d.dep_code=:dep"),
                                 values);
            } else {
                db().execute(QStringLiteral("insert into departament (dep_code, name, from_dt, to_dt, mcod, type, address)\n"
                                            "values(:dep, :name, :from_dt, :to_dt, :mcod, :type, :adr)"),
                             values);
            }
            // The department's bed profiles are made equal to the listed ones.
            const std::vector<xmlNodePtr> profiles = kids(kid(e, "PROFILE_LIST"), "PROFILE");
            // An empty or missing list leaves the stored profiles untouched; it does not delete
            // them.
            if (!profiles.empty()) {
                QList<int> listed;
                for (xmlNodePtr pr : profiles) {
                    // A blank profile counts as 0, and a profile listed twice is kept once.
                    const int v = toInteger(xlsx::textOf(pr).trimmed().isEmpty() ? QStringLiteral("0") : xlsx::textOf(pr));
                    if (!listed.contains(v))
                        listed << v;
                }
                QSet<int> stored;
                db::Query pl(db(), QStringLiteral("select pl.profile from profile_list pl where pl.dep_code=:dep"));
                pl.setParam("dep", code);
                for (pl.open(); !pl.eof(); pl.next())
                    stored.insert(pl.fieldByName("PROFILE").asInt());
                // Just the differences are written: with 1 and 2 listed and 2 and 3 stored, 1 is
                // inserted and 3 is deleted.
                for (int pr : listed)
                    if (!stored.contains(pr))
                        db().execute(QStringLiteral("insert into profile_list (profile, dep_code) values(:p, :dep)"),
                                     {{"p", pr}, {"dep", code}});
                for (int pr : stored)
                    if (!listed.contains(pr))
                        db().execute(QStringLiteral("delete from profile_list p where p.dep_code=:dep and p.profile=:p"),
                                     {{"p", pr}, {"dep", code}});
            }
            ++index;
            if (ctx_.Progress)
                ctx_.Progress->Step(index, count);
        });
    } catch (const std::exception& e) {
        osh(QStringLiteral("Справочник отделений: dep %1, запись %2: %3").arg(code).arg(index).arg(dialogs::describeFailure(e)));
    }
    // This stands outside the guarded part, so the file is moved after a failed pass too, unlike
    // the doctors' file.
    moveToTemp(pkg, file, temp_, QStringLiteral("DEP_LIST_%1.XML").arg(senderNumber_));
}

void XmlIntake::drugs(const os::FolderHandle& pkg, const QString& file)
{
    const auto reader = readXml(pkg, file, file);
    // A known ID is updated and a new one inserted, so a directory that arrives again does not
    // double its entries.
    db::Query q(db(), QStringLiteral("UPDATE OR INSERT INTO SPR_LEKAR_TRN (ID, NAME_RUS, NAME_LATIN, INN_ID)\n"
                                     " VALUES (:ID, :NAME_RUS, :NAME_LATIN, :INN_ID)\n"
                                     " MATCHING (ID)"));
    int index = 0;
    reader->forEach({"HOLDING"}, [&](xmlNodePtr e) {
        // The handler adds the file and the position to the error and throws again. Nothing
        // further up catches it for this file alone, so one bad entry ends the whole call.
        try {
            q.setParam("ID", intText(e, "ID"));
            q.setParam("NAME_RUS", val(e, "NAME", NodeText));
            q.setParam("NAME_LATIN", nullIfEmpty(txt(e, "LATIN_NAME")));
            q.setParam("INN_ID", txt(e, "INN_ID").isEmpty() ? QVariant() : QVariant(intText(e, "INN_ID")));
            q.exec();
        } catch (const std::exception& ex) {
            throw std::runtime_error(QStringLiteral("справочник лекарств %1, запись %2: %3")
                                         .arg(file)
                                         .arg(index)
                                         .arg(QString::fromUtf8(ex.what()))
                                         .toStdString());
        }
        ++index;
    });
    moveToTemp(pkg, file, temp_, QStringLiteral("HOLDING.XML"));
}

void XmlIntake::reportRows()
{
    // The time can be supplied by the context; otherwise the clock is read. It is taken once, so
    // the reports of one call carry the same moment.
    const QDateTime now = ctx_.Now ? ctx_.Now() : QDateTime::currentDateTime();
    const int lpu = st_.SenderList.isEmpty() ? 0 : st_.SenderList.first().LpuId;
    for (const tolvek::rRepn& r : st_.RepnList[size_t(p_)]) {
        if (r.TipStac == 0)
            continue;
        // One row per insurer code collected by placeRecord. A report without parts gets no row
        // here but still gets its row in reports below.
        for (const tolvek::rSMOf& s : r.Parts)
            db().execute(QStringLiteral("insert into xml_files (repn, smo_mcod, num, code, nschet, dschet, date_beg, lpu_mcod)\n"
                                        "values (:repn, :smo, :num, :code, :nschet, :dschet, :date_beg, :lpu_mcod)"),
                         {{"repn", r.RepN},
                          {"smo", QString::number(s.Smo)},
                          {"num", s.Num},
                          {"code", s.AccountCode},
                          {"nschet", s.AccountNo},
                          {"dschet", st_.XmlRepKind == 1 || !s.AccountDate.isValid() ? QVariant() : QVariant(s.AccountDate)},
                          {"date_beg", QDate(set_.Year, set_.Month, 1)},
                          {"lpu_mcod", QString::number(senderNumber_)}});
        db().execute(QStringLiteral(
                         "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, date_pr, see1, see2, "
                         "see3, file_osh, sum_sf, xmlrep, who_prin)\n"
                         "values (:repn, :lpu, :oplat, :tip, :inogor, :beg, :end_, :pr, 0, 0, 0, :file_osh, :sum_sf, :xmlrep, "
                         ":who)"),
                     {{"repn", r.RepN},
                      {"lpu", lpu},
                      {"oplat", st_.CurOplat},
                      {"tip", int(r.TipStac)},
                      {"inogor", oot_ ? QStringLiteral("1") : QStringLiteral("0")},
                      {"beg", QDateTime(monthBeg_, QTime(0, 0))},
                      {"end_", QDateTime(monthEnd_, QTime(0, 0))},
                      {"pr", now},
                      {"file_osh", st_.ActFileName},
                      {"sum_sf", MoneyParam(r.SumV)},
                      {"xmlrep", st_.XmlRepKind == 2 ? 1 : 0},
                      {"who", set_.ComputerName.left(16).toUpper()}});
    }
}

} // namespace

// RepN is set as soon as the numbers are drawn, so it may have changed even when the call ends
// with an exception.
XmlIntakeResult LoadXmlRegisters(const QString& Reserved, bool OutOfTerritory, int& RepN, XmlIntakeContext& ctx)
{
    Q_UNUSED(Reserved);
    // Created outside the try, so that the handler can still read the last patient from it.
    XmlIntake intake(ctx, OutOfTerritory);
    try {
        return intake.run(RepN);
    } catch (const XmlLoadError&) {
        // An error from a ZAP already names the patient and the place, so it goes on unchanged;
        // the handler below would wrap it a second time.
        throw;
    } catch (const std::exception& e) {
        // Outside a ZAP (a file, a directory, the report rows): the patient last read.
        throw XmlLoadError(intake.patient_.isEmpty() ? intake.res.CostRowFamily : intake.patient_, dialogs::describeFailure(e).toStdString());
    }
}

// Puts the code into a range of its own, so it cannot be taken for a type of stay: 3 becomes
// -1003. Subtracting the key from -1000 brings the 3 back.
int OtherConditionOfCare(int uslOk)
{
    return -1000 - uslOk;
}

// Makes one line for each package and type, in the order of the maps' keys. A type with a caption
// is told how it can be taken in; a key without one is shown by its USL_OK instead.
QStringList OtherStayTypeLines(const QMap<QString, QMap<int, int>>& counts)
{
    QStringList lines;
    for (auto package = counts.begin(); package != counts.end(); ++package)
        for (auto type = package->begin(); type != package->end(); ++type) {
            // Keys of -1000 and below stand for conditions that are not in-patient and have no
            // caption. A type that merely lacks a caption is turned back by adding 20, the reverse
            // of the step in placeRecord.
            const bool other = type.key() <= OtherConditionOfCare(0);
            const QString caption = other ? QString() : tolvek::TF_XML_load::TypeCaption(type.key());
            lines << (caption.isEmpty()
                          ? QStringLiteral("Пакет %1: не приняты записи (ZAP) с условием оказания помощи USL_OK = %2, "
                                           "которому не соответствует ни один тип стационара: %3.")
                                .arg(package.key())
                                .arg(other ? OtherConditionOfCare(0) - type.key() : type.key() + 20)
                                .arg(type.value())
                          : QStringLiteral("Пакет %1: не приняты записи (ZAP) типа стационара \"%2\": %3. Чтобы "
                                           "принять их, выберите при приеме пакета тип стационара \"%2\".")
                                .arg(package.key(), caption)
                                .arg(type.value()));
        }
    return lines;
}

// Writes case by case and collects the failures as texts instead of throwing for them, so one
// locked or missing row does not hold up the cases after it. With no folder or no cases nothing is
// opened.
QStringList WriteHospitalSide(const QString& stacionarDir, const QList<HospitalSideCase>& cases)
{
    QStringList failures;
    if (stacionarDir.isEmpty() || cases.isEmpty())
        return failures;
    localsql::LocalDatabase db(stacionarDir);
    for (const HospitalSideCase& c : cases) {
        try {
            // The mark is cleared for each case passed in, with or without sanctions.
            localsql::LocalQuery q(db, QStringLiteral("update stacion set REPEAT_UPL=null where id=:idcase"));
            q.bindValue(QStringLiteral("idcase"), c.IdCase);
            q.exec();
        } catch (const std::exception& e) {
            failures << QStringLiteral("stacion.dbf, id %1: %2").arg(c.IdCase).arg(dialogs::describeFailure(e));
        }
        // A case without sanctions keeps the rows that the table already has for it.
        if (!c.Sanctions)
            continue;
        try {
            // The rows of the same case and report month are deleted before the new ones go in, so
            // writing a report again replaces its sanctions instead of doubling them.
            localsql::LocalQuery del(db, QStringLiteral("delete from sank where id=:id and daterep=:daterep"));
            del.bindValue(QStringLiteral("id"), c.IdCase);
            del.bindValue(QStringLiteral("daterep"), c.DateRep);
            del.exec();
        } catch (const std::exception& e) {
            failures << QStringLiteral("sank.dbf, id %1: %2").arg(c.IdCase).arg(dialogs::describeFailure(e));
            // If the old rows could not be deleted, the new ones are not inserted, since they
            // would stand beside the old.
            continue;
        }
        for (const HospitalSank& s : c.Sank) {
            // Each sanction is inserted on its own: one that fails is reported and the rest are
            // still written.
            try {
                localsql::LocalQuery ins(db, QStringLiteral(
                    "insert into sank (id, s_code, s_sum, s_tip, s_osn, s_com, PENALTY, s_ist, usl_ok, daterep)\n"
                    "values(:id, :s_code, :s_sum, :s_tip, :s_osn, :s_com, 0, :s_ist, :usl_ok, :daterep)"));
                ins.bindValue(QStringLiteral("id"), c.IdCase);
                ins.bindValue(QStringLiteral("s_code"), s.SCode);
                ins.bindValue(QStringLiteral("s_sum"), s.SSum.toDouble());
                ins.bindValue(QStringLiteral("s_tip"), s.STip);
                ins.bindValue(QStringLiteral("s_osn"), s.SOsn);
                ins.bindValue(QStringLiteral("s_com"), s.SCom);
                ins.bindValue(QStringLiteral("s_ist"), s.SIst);
                ins.bindValue(QStringLiteral("usl_ok"), s.UslOk);
                ins.bindValue(QStringLiteral("daterep"), c.DateRep);
                ins.exec();
            } catch (const std::exception& e) {
                failures << QStringLiteral("sank.dbf, id %1: %2").arg(c.IdCase).arg(dialogs::describeFailure(e));
            }
        }
    }
    return failures;
}

} // namespace zared::intake
