/*
 * Moves small reference tables between DBF files and the database, and edits the hospitals'
 * exceptions to the holidays. A load opens the file with its expected fields, starts a
 * transaction, sends one statement per stored record, reports progress through LoadStep and
 * commits after the last record; an unload walks a query and appends each row to a new DBF table.
 * Loads and unloads return the number of records, or -1 once the user has been told of a refusal
 * or a handled failure. Edits to exceptions run in a turn that takes the hospitals concerned
 * before touching the row.
 */
#include "SmallBooks.h"

#include "DbfLoad.h"
#include "HospitalRows.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/RowEdit.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QApplication>
#include <QFileInfo>
#include <QSet>

namespace zared::vorlask {

namespace {

const QString kError = QStringLiteral("Ошибка");
const QString kInfo = QStringLiteral("Информация");

void tell(const QString& text) { dialogs::dialogs().information(kInfo, text); }
// The fixed text says which operation failed and the reason goes on a second line. An empty reason
// leaves the fixed text alone, without a trailing line break.
void fail(const QString& fixed, const QString& reason)
{
    dialogs::dialogs().error(kError, reason.isEmpty() ? fixed : fixed + QStringLiteral("\n") + reason);
}
// Record numbers count from 0 in the DBF reader, while the message counts from 1: record 0 is
// reported as "Запись 1".
QString recordReason(const dbf::DbfRecord& r, const QString& reason)
{
    return QStringLiteral("Запись %1: %2").arg(r.recordNumber() + 1).arg(reason);
}
// A text of spaces alone counts as absent and becomes NULL, so "   " is stored as NULL and " ab "
// as "ab".
QVariant textOrNull(const dbf::DbfRecord& r, const QString& field)
{
    const QString s = r.text(field).trimmed();
    return s.isEmpty() ? QVariant() : QVariant(s);
}

} // namespace

// ---- holidays ------------------------------------------------------------------------------------

int SmallBooks::loadHolidays(const QString& path)
{
    // The file is opened and its fields checked before the transaction starts, so a file that
    // can't be used returns -1 with the stored holidays untouched. A good file replaces the whole
    // list; nothing is merged with the old rows.
    DbfSource src;
    if (!src.open(path, {{"HOLIDAY", 'D', true}, {"HOLINAME", 'C', false}}, QStringLiteral("Невозможно открыть файл праздников")))
        return -1;
    int count = 0;
    const int total = src.table().recordCount();
    // The delete and all inserts share this one transaction, and the commit is reached only when
    // every record has gone in. Committing earlier would let a bad record in the middle leave the
    // table with part of the new list.
    db::Transaction tr(connection_);
    try {
        connection_.execute(QStringLiteral("delete from HOLIDAY"));
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            try {
                connection_.execute(QStringLiteral("insert into HOLIDAY (ID, HOLIDAY, HOLINAME) "
                                                   "values (next value for GEN_HOLIDAY_ID, :p_HOLIDAY, :p_HOLINAME)"),
                                    {{QStringLiteral("p_HOLIDAY"), c.record().toDate(QStringLiteral("HOLIDAY"))},
                                     {QStringLiteral("p_HOLINAME"), c.record().text(QStringLiteral("HOLINAME")).trimmed().left(40)}});
            } catch (const db::DbError& e) {
                // Thrown again with the record's number in front, so the outer handler can tell
                // the user which row of the file stopped the load. The first bad record ends the
                // whole load; it isn't skipped.
                throw db::DbError(recordReason(c.record(), e.message()));
            }
            ++count;
            // Progress follows the position in the file, measured against all its records, and is
            // kept apart from count, which is the number of rows stored.
            LoadStep(c.record().recordNumber() + 1, total);
        }
        tr.commit();
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно добавить праздник"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Операция добавления праздничных и выходных дней закончена."));
    return count;
}

// Writes the two columns that loadHolidays reads, with the same 40 characters for the name, so an
// unloaded file can be loaded back. `replace` decides whether an existing file at the path may be
// overwritten; the latest holidays come first.
int SmallBooks::unloadHolidays(const QString& path, bool replace)
{
    int count = 0;
    try {
        dbf::CreateOptions options;
        options.overwrite = replace;
        auto out = dbf::DbfTable::create(path, {dbf::FieldDef::date(QStringLiteral("HOLIDAY")),
                                                dbf::FieldDef::character(QStringLiteral("HOLINAME"), 40)}, options);
        db::Query q(connection_, QStringLiteral("select HOLIDAY, HOLINAME from HOLIDAY order by HOLIDAY desc"));
        for (q.open(); !q.eof(); q.next()) {
            out.append({{QStringLiteral("HOLIDAY"), q.fieldByName(QStringLiteral("HOLIDAY")).asDate()},
                        {QStringLiteral("HOLINAME"), q.fieldByName(QStringLiteral("HOLINAME")).asString().trimmed()}});
            LoadStep(++count, q.recordCount());
        }
        // Closed inside the try block so that a failure while finishing the file is reported as a
        // failed unload. Moved below the handlers, it would escape them.
        out.close();
    } catch (const dbf::DbfError& e) {
        fail(QStringLiteral("Невозможно выгрузить праздники"), e.message());
        return -1;
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно выгрузить праздники"), dialogs::describeFailure(e));
        return -1;
    }
    QApplication::beep();
    tell(QStringLiteral("Выгрузка всех праздничных и выходных дней произошла успешно"));
    return count;
}

namespace {

// The code of the day type named `dayTypeName`; NULL (told) for no hospital, an unknown name or
// no day.
QVariant exceptionDayType(db::Connection& connection, int lpu, const QDate& day, const QString& dayTypeName)
{
    // The checks go from hospital to day type to date, and only the first failure is told. With an
    // unknown type and no date, the message names the type. The callers take NULL to mean the user
    // already knows and add no message of their own.
    if (lpu <= 0) {
        fail(QStringLiteral("Исключение не записано"), QStringLiteral("Не выбрано лечебное учреждение"));
        return QVariant();
    }
    // Both sides are trimmed, so padding in the stored name or spaces in the given one don't
    // prevent a match. Should two types share a name, one of them is taken.
    const QVariant code = connection.scalar(QStringLiteral("select first 1 ID from DAY_TYPE where trim(NAME) = :n"),
                                            {{QStringLiteral("n"), dayTypeName.trimmed()}});
    if (code.isNull() || !day.isValid()) {
        fail(QStringLiteral("Исключение не записано"),
             code.isNull() ? QStringLiteral("Нет типа дня \"%1\"").arg(dayTypeName) : QStringLiteral("Не указана дата"));
        return QVariant();
    }
    return code;
}

} // namespace

// Returns the ID of the new exception, or NULL when it was refused or the database failed. The
// name of the day type is turned into its code before the turn begins, so a refused input takes no
// hospital.
QVariant SmallBooks::addHolidayException(int lpu, const QDate& day, const QString& dayTypeName)
{
    const QVariant code = exceptionDayType(connection_, lpu, day, dayTypeName);
    if (code.isNull())
        return QVariant();
    try {
        // The hospital first: no exception is stored for a hospital another workplace deleted.
        return InHospitalTurn(connection_, {lpu}, [&](db::Turn&) {
            // The ID is drawn before the insert because the caller gets it back as the result;
            // drawing it within the insert statement would leave nothing to return.
            const QVariant id = connection_.scalar(QStringLiteral("select next value for GEN_HOLIDAY_EXCEPT_ID from rdb$database"));
            connection_.execute(
                QStringLiteral("insert into HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE) values (:id, :lpu, :d, :t)"),
                {{QStringLiteral("id"), id}, {QStringLiteral("lpu"), lpu}, {QStringLiteral("d"), day}, {QStringLiteral("t"), code}});
            return id;
        });
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Исключение не записано"), dialogs::describeFailure(e));
        return QVariant();
    }
}

// `read` holds the row's values as they were when the user opened it, keyed by column name. They
// go in beside the new values, which lets the write tell a change made elsewhere from the user's
// own. Returns true only when the turn has finished without an error.
bool SmallBooks::changeHolidayException(const QVariant& id, const QVariantMap& read, int lpu, const QDate& day,
                                        const QString& dayTypeName)
{
    const QVariant code = exceptionDayType(connection_, lpu, day, dayTypeName);
    if (code.isNull())
        return false;
    db::RowEdit edit;
    // The order of these columns matters: the text function below receives a column's index and
    // takes 0 for the hospital, 1 for the date and 2 for the day type. A column added or moved
    // here needs the same change there.
    edit.columns = {{QStringLiteral("LPU_CODE"), QStringLiteral("Лечебное учреждение"), read.value(QStringLiteral("LPU_CODE")), lpu},
                    {QStringLiteral("EXCEPT_DAY"), QStringLiteral("Дата"), read.value(QStringLiteral("EXCEPT_DAY")), day},
                    {QStringLiteral("DAY_TYPE"), QStringLiteral("Тип дня"), read.value(QStringLiteral("DAY_TYPE")), code}};
    // The hospital and the day type are told by their names.
    edit.text = [this](int i, const QVariant& v) {
        if (v.isNull())
            return QStringLiteral("пусто");
        if (i == 1)
            return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
        const QString name = connection_
                                 .scalar(i == 0 ? QStringLiteral("select NAME from LPU where ID = :v")
                                                : QStringLiteral("select NAME from DAY_TYPE where ID = :v"),
                                         {{QStringLiteral("v"), v}})
                                 .toString()
                                 .trimmed();
        // When the code no longer has a name, the bare code is shown instead: a hospital 17 that
        // isn't found appears as "17".
        return name.isEmpty() ? v.toString() : name;
    };
    try {
        db::inTurn(connection_, [&](db::Turn&) {
            // The hospital of the exception and the one the change gives it, first.
            TakeHospitalsOfRow(connection_, QStringLiteral("HOLIDAY_EXCEPT"), id, {lpu});
            db::writeEditedRow(connection_, QStringLiteral("HOLIDAY_EXCEPT"), QStringLiteral("ID"), id, edit);
        });
    } catch (const db::RowChangedError& e) {
        // Handled apart from the general database errors because its message is already worded for
        // the user, from the column titles and texts given in the edit, and is shown as it stands.
        fail(QStringLiteral("Исключение не записано"), e.message());
        return false;
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Исключение не записано"), dialogs::describeFailure(e));
        return false;
    }
    return true;
}

bool SmallBooks::deleteHolidayException(const QVariant& id)
{
    try {
        db::inTurn(connection_, [&](db::Turn&) {
            // The hospitals are found through the exception's own row, so this has to come before
            // the delete, while the row still exists. Both steps stay in one turn.
            TakeHospitalsOfRowToDelete(connection_, QStringLiteral("HOLIDAY_EXCEPT"), id);
            connection_.execute(QStringLiteral("delete from HOLIDAY_EXCEPT where ID = :id"), {{QStringLiteral("id"), id}});
        });
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Исключение не удалено"), dialogs::describeFailure(e));
        return false;
    }
    return true;
}

// ---- drugs ----------------------------------------------------------------------------------------

int SmallBooks::loadDrugs(const QString& path)
{
    // Like the holidays, the drug list is replaced as a whole in one transaction, after the file
    // has been opened successfully. Blank names are stored as NULL here, not as empty strings.
    DbfSource src;
    if (!src.open(path, {{"ID", 'N', true}, {"NAME_RUS", 'C', false}, {"NAME_LATIN", 'C', false}, {"INN_ID", 'N', false}},
                  QStringLiteral("Невозможно открыть файл лекарственных препаратов")))
        return -1;
    int count = 0;
    const int total = src.table().recordCount();
    db::Transaction tr(connection_);
    try {
        connection_.execute(QStringLiteral("delete from SPR_LEKAR_TRN"));
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            const dbf::DbfRecord& r = c.record();
            try {
                connection_.execute(QStringLiteral("insert into SPR_LEKAR_TRN (ID, NAME_RUS, NAME_LATIN, INN_ID) "
                                                   "values (:id, :rus, :lat, :inn)"),
                                    {{QStringLiteral("id"), r.toInt(QStringLiteral("ID"))},
                                     {QStringLiteral("rus"), textOrNull(r, QStringLiteral("NAME_RUS"))},
                                     {QStringLiteral("lat"), textOrNull(r, QStringLiteral("NAME_LATIN"))},
                                     {QStringLiteral("inn"), r.isNull(QStringLiteral("INN_ID")) ? QVariant()
                                                                                               : QVariant(r.toInt(QStringLiteral("INN_ID")))}});
            } catch (const db::DbError& e) {
                throw db::DbError(recordReason(r, e.message()));
            }
            ++count;
            LoadStep(r.recordNumber() + 1, total);
        }
        tr.commit();
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно загрузить лекарственные препараты"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Загружено лекарственных препаратов: %1").arg(count));
    return count;
}

// Never overwrites: the options forbid it, so an existing file at the path ends in the failure
// message and -1. The text is written in code page 866.
int SmallBooks::unloadDrugs(const QString& path)
{
    int count = 0;
    try {
        dbf::CreateOptions options;
        options.codePage = dbf::CodePage::Cp866;
        options.overwrite = false;
        auto out = dbf::DbfTable::create(path, {dbf::FieldDef::numeric(QStringLiteral("ID"), 10),
                                                dbf::FieldDef::character(QStringLiteral("NAME_RUS"), 200),
                                                dbf::FieldDef::character(QStringLiteral("NAME_LATIN"), 200),
                                                dbf::FieldDef::numeric(QStringLiteral("INN_ID"), 10)},
                                         options);
        db::Query q(connection_, QStringLiteral("select ID, NAME_RUS, NAME_LATIN, INN_ID from SPR_LEKAR_TRN order by ID"));
        for (q.open(); !q.eof(); q.next()) {
            // Keeps NULL as an empty value in the file, so a missing INN_ID isn't written as a
            // number and loadDrugs can read it back as NULL.
            auto value = [&](const char* f) {
                const db::Field field = q.fieldByName(QString::fromLatin1(f));
                return field.isNull() ? QVariant() : field.value();
            };
            // Names are cut to 200 characters to fit the width of the fields declared above.
            out.append({{QStringLiteral("ID"), value("ID")}, {QStringLiteral("NAME_RUS"), q.fieldByName("NAME_RUS").asString().left(200)},
                        {QStringLiteral("NAME_LATIN"), q.fieldByName("NAME_LATIN").asString().left(200)},
                        {QStringLiteral("INN_ID"), value("INN_ID")}});
            LoadStep(++count, q.recordCount());
        }
        out.close();
    } catch (const dbf::DbfError& e) {
        fail(QStringLiteral("Невозможно выгрузить лекарственные препараты"), e.message());
        return -1;
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно выгрузить лекарственные препараты"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Выгружено лекарственных препаратов: %1").arg(count));
    return count;
}

// ---- veterans -------------------------------------------------------------------------------------

QString SmallBooks::VeteranMonthColumn(const QDate& date)
{
    // Only January to April 2010 have a column of their own; any other date, an invalid one
    // included, falls to m_4. So 15.03.2010 gives m_3, while 01.05.2010 and 10.01.2011 both give
    // m_4.
    if (date.isValid() && date.year() == 2010 && date.month() < 5)
        return QStringLiteral("m_%1").arg(date.month());
    return QStringLiteral("m_4");
}

// An empty result means the date is accepted. Both ends of the range are allowed: 01.01.2010 and
// 01.05.2010 pass, 31.12.2009 and 02.05.2010 don't. A missing date is refused either way; the flag
// only chooses between a message of its own and the range message.
QString SmallBooks::VeteranDateRefusal(const QDate& date, bool emptyHasOwnMessage)
{
    if (!date.isValid() && emptyHasOwnMessage)
        return QStringLiteral("Дата начала действия справочника ВОВ должна быть указана");
    if (!date.isValid() || date < QDate(2010, 1, 1) || date > QDate(2010, 5, 1))
        return QStringLiteral("Дата начала действия спраовчника должна лежать между 01.01.2010 и 01.05.2010");
    return QString();
}

int SmallBooks::loadVeterans(const QString& path, const QDate& date)
{
    // The date is checked before the file is opened, since its month goes to the procedure with
    // every record. Unlike the other loads, this one deletes nothing first: each record is handed
    // to LOAD_VETERAN, which decides what to do with it.
    const QString refusal = VeteranDateRefusal(date);
    if (!refusal.isEmpty()) {
        tell(refusal);
        return -1;
    }
    DbfSource src;
    if (!src.open(path, {{"FAM", 'C', true}, {"IM", 'C', false}, {"OT", 'C', false}, {"W", 'C', false}, {"DR", 'D', false},
                         {"SERIA", 'C', false}, {"NUMBER", 'C', false}, {"ADRES", 'C', false}, {"SS", 'C', false},
                         {"DS", 'D', false}},
                  QStringLiteral("Невозможно открыть файл ветеранов ВОВ")))
        return -1;
    int count = 0;
    const int total = src.table().recordCount();
    db::Transaction tr(connection_);
    try {
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            const dbf::DbfRecord& r = c.record();
            auto text = [&](const char* f) { return r.text(QString::fromLatin1(f)).trimmed(); };
            try {
                connection_.execute(
                    QStringLiteral("execute procedure LOAD_VETERAN (:P_FAM, :P_IM, :P_OT, :P_W, :P_DR, :P_ADRESS, :P_SERIA, "
                                   ":P_NUMBER, :P_SS, :P_DS, :P_MONTH)"),
                    {{QStringLiteral("P_FAM"), text("FAM")}, {QStringLiteral("P_IM"), text("IM")},
                     {QStringLiteral("P_OT"), text("OT")}, {QStringLiteral("P_W"), text("W")},
                     {QStringLiteral("P_DR"), DbfDate(r, QStringLiteral("DR"))},
                     {QStringLiteral("P_ADRESS"), text("ADRES")}, {QStringLiteral("P_SERIA"), text("SERIA")},
                     {QStringLiteral("P_NUMBER"), text("NUMBER")}, {QStringLiteral("P_SS"), text("SS")},
                     {QStringLiteral("P_DS"), DbfDate(r, QStringLiteral("DS"))},
                     {QStringLiteral("P_MONTH"), date.month()}});
            } catch (const db::DbError& e) {
                throw db::DbError(recordReason(r, e.message()));
            }
            ++count;
            LoadStep(r.recordNumber() + 1, total);
        }
        tr.commit();
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно загрузить реестр ветеранов ВОВ"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Загружено записей реестра ветеранов ВОВ: %1").arg(count));
    return count;
}

bool SmallBooks::deleteVeterans(const QDate& date, bool all)
{
    if (!date.isValid() && !all) {
        tell(QStringLiteral("Дата начала действия справочника ВОВ должна быть указана"));
        return false;
    }
    const QString refusal = VeteranDateRefusal(date, false);
    if (!refusal.isEmpty()) {
        tell(refusal);
        return false;
    }
    // Reached only with a date inside the allowed range, because the month is passed along with
    // the DEL_ALL flag. The user is told of success after the commit, not before it.
    db::Transaction tr(connection_);
    connection_.execute(QStringLiteral("execute procedure DEL_VETERAN (:P_MONTH, :DEL_ALL)"),
                        {{QStringLiteral("P_MONTH"), date.month()},
                         {QStringLiteral("DEL_ALL"), all ? QStringLiteral("1") : QStringLiteral("0")}});
    tr.commit();
    tell(QStringLiteral("Удаление успешно выполнено"));
    return true;
}

// Searches the rows already fetched by the page's query, without asking the database, and returns
// the index of the first match, counted from 0, or -1. The family name is required; a query that
// has no result set also gives -1.
int SmallBooks::FindVeteran(const db::Query& rows, const QString& family, const QString& name, const QString& father)
{
    const QString f = family.trimmed(), n = name.trimmed(), o = father.trimmed();
    if (f.isEmpty())
        return -1;
    const auto set = rows.resultSet();
    if (!set)
        return -1;
    // The indexes are used below without a check, so the query passed in must select FAMILY, NAME
    // and FATHER.
    const int iF = set->indexOf(QStringLiteral("FAMILY")), iN = set->indexOf(QStringLiteral("NAME")),
              iO = set->indexOf(QStringLiteral("FATHER"));
    // Compares whole values, ignoring case and surrounding spaces; the beginning of a name alone
    // doesn't match.
    auto same = [](const QVariant& v, const QString& s) { return v.toString().trimmed().compare(s, Qt::CaseInsensitive) == 0; };
    for (int i = 0; i < int(set->rows.size()); ++i) {
        const auto& row = set->rows[size_t(i)];
        if (!same(row[iF], f))
            continue;
        // The more the user fills in, the stricter the match. A given patronymic requires both
        // name and patronymic to be equal, a name without patronymic requires the name, and a
        // family name alone accepts the first row that has it.
        if (!o.isEmpty()) {
            if (same(row[iN], n) && same(row[iO], o))
                return i;
        } else if (!n.isEmpty()) {
            if (same(row[iN], n))
                return i;
        } else {
            return i;
        }
    }
    return -1;
}

// ---- services and KSG extras -----------------------------------------------------------------------

int SmallBooks::loadServices(const QString& path)
{
    const QString cannotOpen = QStringLiteral("Невозможно открыть файл списка услуг");
    DbfSource src;
    // ID is left out of this field list because an entry names one type, while the code may be 'C'
    // or 'N'. Its presence and type are checked separately below, with the same heading for the
    // failure.
    if (!src.open(path, {{"NAME", 'C', false}, {"COST", 'N', false}}, cannotOpen))
        return -1;
    const dbf::DbfTable& t = src.table();
    // The service code may come as text or as a number.
    const int idIndex = t.fieldIndex(QStringLiteral("ID"));
    if (idIndex < 0 || (t.fields()[idIndex].type != 'C' && t.fields()[idIndex].type != 'N')) {
        fail(cannotOpen, QStringLiteral("В файле нет поля ID"));
        return -1;
    }
    const bool numericId = t.fields()[idIndex].type == 'N';
    int count = 0;
    db::Transaction tr(connection_);
    try {
        connection_.execute(QStringLiteral("DELETE FROM LST_USL"));
        for (dbf::DbfCursor c(t); !c.eof(); c.next()) {
            const dbf::DbfRecord& r = c.record();
            const QString kod = numericId ? QString::number(r.toInt(QStringLiteral("ID"))) : r.text(QStringLiteral("ID")).trimmed();
            try {
                // Both tests are needed. A number turned into text has at least one digit, so an
                // empty numeric ID would pass the first test, and only the NULL test stops it.
                // Throwing here, inside the inner try, adds the record number to the message.
                if (kod.isEmpty() || r.isNull(QStringLiteral("ID")))
                    throw db::DbError(QStringLiteral("не заполнено поле ID"));
                // A long code is refused while a long name is simply cut at 250 characters: a
                // shortened code would point to a different service. "123456789" is accepted,
                // "1234567890" stops the load.
                if (kod.size() > 9)
                    throw db::DbError(QStringLiteral("код услуги длиннее 9 знаков: ") + kod);
                connection_.execute(QStringLiteral("INSERT INTO Lst_usl (Kod,Name,Cost) VALUES (:p_KOD,:p_NAME,:p_COST)"),
                                    {{QStringLiteral("p_KOD"), kod},
                                     {QStringLiteral("p_NAME"), r.text(QStringLiteral("NAME")).trimmed().left(250)},
                                     {QStringLiteral("p_COST"), DbfMoney(r, QStringLiteral("COST"))}});
            } catch (const db::DbError& e) {
                throw db::DbError(recordReason(r, e.message()));
            }
            ++count;
            LoadStep(r.recordNumber() + 1, t.recordCount());
        }
        tr.commit();
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно добавить услугу"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Операция добавления услуг завершена."));
    return count;
}

int SmallBooks::loadKsgExtras(const QString& path)
{
    // Replaces the whole table in one transaction, as the other full loads do, but tolerates
    // repeated ids in the file. The total told at the end counts the rows stored, not the records
    // read.
    DbfSource src;
    if (!src.open(path, {{"ID", 'N', true}, {"KOD_MESS", 'N', false}, {"STAC_DIAGS", 'C', false}, {"COST", 'N', false},
                         {"START_DATE", 'D', false}, {"END_DATE", 'D', false}},
                  QStringLiteral("Невозможно открыть файл дополнительных справочников КСГ")))
        return -1;
    int count = 0;
    db::Transaction tr(connection_);
    try {
        connection_.execute(QStringLiteral("delete from ksg_cost_2"));
        QSet<qint64> seen;
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            const dbf::DbfRecord& r = c.record();
            const qint64 id = r.toInt(QStringLiteral("ID"));
            // Progress is reported before the check for repeats, so skipped records move it too.
            // With ids 5, 7, 5 it reaches 3 of 3, while two rows are stored and count is 2.
            LoadStep(r.recordNumber() + 1, src.table().recordCount());
            if (seen.contains(id))
                continue; // a repeated id of the file is taken once
            // The first record with an id wins, and later ones are dropped even if their other
            // fields differ.
            seen.insert(id);
            const QDate end = r.toDate(QStringLiteral("END_DATE"));
            try {
                connection_.execute(QStringLiteral("insert into KSG_COST_2 (ID, KOD_MESS, STAC_DIAGS, COST, START_DATE, END_DATE) "
                                                   "values (:ids, :kod_mes, :stac_diag, :costs, :start_d, :end_d)"),
                                    {{QStringLiteral("ids"), id},
                                     {QStringLiteral("kod_mes"), r.isNull(QStringLiteral("KOD_MESS")) ? QVariant()
                                                                                                     : QVariant(r.toInt(QStringLiteral("KOD_MESS")))},
                                     {QStringLiteral("stac_diag"), r.text(QStringLiteral("STAC_DIAGS")).trimmed()},
                                     {QStringLiteral("costs"), DbfMoney(r, QStringLiteral("COST"))},
                                     {QStringLiteral("start_d"), DbfDate(r, QStringLiteral("START_DATE"))},
                                     {QStringLiteral("end_d"), end.isValid() ? end : kEmptyDate}});
            } catch (const db::DbError& e) {
                throw db::DbError(recordReason(r, e.message()));
            }
            ++count;
        }
        tr.commit();
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно добавить дополнительный справочник КСГ"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Операция завершена. Добавлено новых записей: %1").arg(count));
    return count;
}

} // namespace zared::vorlask
