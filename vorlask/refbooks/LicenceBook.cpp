/*
 * Keeps a hospital's licences in two tables, PASS_LPU for bed profiles and PASS_POL for the
 * polyclinic, with a flag choosing between them for single rows. Changes first ask for the licence
 * editor's right, then run as a unit of work that takes the hospital before its licences. For
 * PASS_LPU, a single insert, update or deletion ends by appending a line to a text journal; if
 * that fails, the unit is rolled back and the user is told once it is over. Whole lists are loaded
 * from and unloaded to DBF files, and two functions fill printed lists.
 */
#include "LicenceBook.h"

#include "CommonU.h"
#include "DbfLoad.h"
#include "HospitalRows.h"

#include "common/LockOrder.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/RowEdit.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/print/BandPrinter.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/SafeFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>

#include <sys/stat.h>

namespace zared::vorlask {

namespace {

const QString kError = QStringLiteral("Ошибка");
const QString kInfo = QStringLiteral("Информация");
const QString kOtherLpu = QStringLiteral(
    "Внимание! В файле лицензий были обнаружены лицензии других ЛПУ.Операция загрузки отменена!");
// Written for the side of a journal line that has no values: the state before an insert or after a
// deletion.
const QString kPlaceholder = QStringLiteral("  -|   -|   -|   -|         -|         -| -|");

QString shortDate(const QVariant& v)
{
    return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
}

// Text made only of spaces counts as unfilled too, so a code of one space does not pass
// CheckLicenceRow().
bool blank(const QVariant& v) { return v.isNull() || v.toString().trimmed().isEmpty(); }

// Lets a blank field of a loaded file be stored as NULL and not as an empty string.
QVariant textOrNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// A table name cannot be a statement parameter, so it is put into the SQL text; it comes from
// these two literals and from no input.
const char* table(bool polyclinic) { return polyclinic ? "PASS_POL" : "PASS_LPU"; }

// A table of the export that could not be made: the file, the folder and why, so the user can
// choose a folder the account may write.
QString cannotCreate(const QString& path, const dbf::DbfError& e)
{
    const QFileInfo file(path);
    // stat() and access() take the name as bytes in the file system's encoding, not as a QString.
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    struct stat st {};
    QString reason;
    // Looks for the cause from the outside in: the folder cannot be reached, is not a folder, or
    // may not be written to. Each errno is read straight after the call that set it. Only when the
    // folder passes all three does the table's own message serve, cut before its first ": ", so
    // that "Файл уже существует: a.dbf" becomes "файл уже существует".
    if (::stat(folder.constData(), &st) != 0)
        reason = dialogs::systemReason(errno);
    else if (!S_ISDIR(st.st_mode))
        reason = dialogs::systemReason(ENOTDIR);
    else if (::access(folder.constData(), W_OK | X_OK) != 0)
        reason = dialogs::systemReason(errno);
    else
        // The table's own sentence says what stood in the way ("Файл уже существует: ...").
        reason = e.message().section(QStringLiteral(": "), 0, 0).toLower();
    return QStringLiteral("Не возможно создать файл %1 в папке %2: %3. Выберите папку, в которую можно записывать.")
        .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()), reason);
}

// Reads the columns both tables share, then those that only the chosen one has. The fields of the
// other table are not asked of the query and stay null in the row.
LicenceRow rowOf(const db::Query& q, bool polyclinic)
{
    // A null column becomes an invalid QVariant whatever its type, so the later isNull() tests
    // work alike for dates, numbers and text.
    auto v = [&](const char* name) {
        const db::Field f = q.fieldByName(QString::fromLatin1(name));
        return f.isNull() ? QVariant() : f.value();
    };
    LicenceRow r;
    r.id = v("ID");
    r.lpuCode = v("LPU_CODE");
    r.urov = v("UROV");
    r.vozrast = v("VOZRAST");
    r.dateBeg = v("DATE_BEG");
    r.dateEnd = v("DATE_END");
    r.mz = v("MZ");
    r.urB = v("UR_B");
    r.vozB = v("VOZ_B");
    if (polyclinic) {
        r.spezCode = v("SPEZ_CODE");
        r.kategor = v("KATEGOR");
    } else {
        r.profCode = v("PROF_CODE");
        r.tipStac = v("TIP_STAC");
        r.oplat = v("OPLAT");
    }
    return r;
}

} // namespace

QString NoRightsText() { return QStringLiteral("Недостаточно прав для выполнения операции"); }

// Shows the refusal itself, so a caller only has to return. The methods here that change licences
// begin with it; unloading and printing do not ask for the right.
bool RequireLicenseEditor()
{
    if (LicenseEditor)
        return true;
    dialogs::dialogs().error(kError, NoRightsText());
    return false;
}

// Returns the message to show, or an empty string when the row may be written. The fields needed
// whatever MZ says are checked first, so that the comparison of dates and the choice by MZ below
// work on filled values.
QString CheckLicenceRow(const LicenceRow& row, bool polyclinic)
{
    const QString allFields = QStringLiteral("Необходимо заполнить все поля перед записью лицензии");
    const QVariant& code = polyclinic ? row.spezCode : row.profCode;
    if (row.lpuCode.isNull() || blank(code) || row.dateBeg.isNull() || row.dateEnd.isNull() || row.mz.isNull()
        || (!polyclinic && row.tipStac.isNull()))
        return allFields;
    // Equal dates pass, so a licence may run for a single day; an end one day before the beginning
    // is refused.
    if (row.dateEnd.toDate() < row.dateBeg.toDate())
        return QStringLiteral("Задан не корректный период в лицензиях");
    const int mz = row.mz.toInt();
    // For a polyclinic licence both the level and the age must be filled, for a bed-profile one
    // the age is enough. With MZ 1, an age and no UROV, a bed-profile row passes and a polyclinic
    // row is refused.
    const bool omsFilled = !blank(row.vozrast) && (!polyclinic || !blank(row.urov));
    const bool budFilled = !blank(row.urB) && !blank(row.vozB);
    // MZ decides which pair is needed: 1 the OMS fields, 2 the budget fields, 3 both. Any other
    // number passes without either being asked for.
    if (mz == 1 && !omsFilled)
        return QStringLiteral("Не заполнены поля \"Уровень ОМС\" или \"Возраст ОМС\"");
    if (mz == 2 && !budFilled)
        return QStringLiteral("Не заполнены поля \"Уровень Бюд\" или \"Возраст Бюд\"");
    if (mz == 3 && !(omsFilled && budFilled))
        return allFields;
    return QString();
}

// Cuts the values to fixed lengths, since the journal is a text of fixed columns. A null field
// gives empty text, which is left for the padding to fill. There is no place here for SPEZ_CODE or
// KATEGOR: only bed-profile licences are journaled.
JournalValues JournalValues::of(const LicenceRow& row)
{
    JournalValues v;
    v.lpu = row.lpuCode.toString().left(3);
    v.prof = row.profCode.toString().left(3);
    v.vozrast = row.vozrast.toString().left(1);
    v.dateBeg = shortDate(row.dateBeg).left(10);
    v.dateEnd = shortDate(row.dateEnd).left(10);
    v.tipStac = row.tipStac.toString().left(1);
    return v;
}

// Puts the computer, the time and the operation first, then the old values, then the new ones. An
// insert passes no `before`, a deletion no `after`, an update both; a null pointer is replaced by
// kPlaceholder.
QString LicenceJournalLine(const QString& operation, const JournalValues* before, const JournalValues* after,
                           const QString& computer, const QDateTime& now)
{
    auto values = [](const JournalValues* v) {
        if (!v)
            return kPlaceholder;
        return PadText(v->lpu, 3) + QLatin1Char('|') + PadText(v->prof, 4) + QLatin1Char('|') + PadText(v->vozrast, 4)
            + QLatin1Char('|') + PadText(v->dateBeg, 10) + QLatin1Char('|') + PadText(v->dateEnd, 10) + QLatin1Char('|')
            + PadText(v->tipStac, 2) + QLatin1Char('|');
    };
    // Ten characters of date, a comma and eight of time make exactly the 19 that the column is
    // given.
    const QString stamp = now.date().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(',')
        + now.time().toString(QStringLiteral("hh:mm:ss"));
    return QLatin1Char('|') + PadText(computer, 8) + QLatin1Char('|') + PadText(stamp, 19) + QLatin1Char('|') + operation
        + QLatin1Char('|') + values(before) + values(after);
}

// True means that the caller may go on, not that a line was written. With no folder set, or no
// LicenseGJ.txt in it, nothing is journaled and the call still succeeds, so it is the presence of
// the file that turns the journal on. On false, `error`, if given, holds the text for the user.
bool AppendLicenceJournal(const QString& folder, const QString& line, QString* error)
{
    if (folder.isEmpty())
        return true;
    const QString path = QDir(folder).filePath(QStringLiteral("LicenseGJ.txt"));
    // The journal is appended to only as a file of the folder's own: a link under its name is never
    // written through, a named pipe never waited on.
    const os::FolderHandle dir = os::FolderHandle::open(folder);
    const os::FolderEntry there = dir.entry(QStringLiteral("LicenseGJ.txt"));
    if (!there.exists())
        return true;
    if (!there.isFile()) {
        if (error)
            *error = QStringLiteral("Не удалось записать журнал лицензий: ") + os::notAFileReason(path, there.kind);
        return false;
    }
    // The line is turned into Windows-1251 with a CR LF ending before the file is opened, so that
    // it goes out as one block of bytes.
    QStringEncoder encode("windows-1251");
    const QByteArray bytes = encode(line + QStringLiteral("\r\n"));
    // O_APPEND puts the bytes at the end of the file as it is at the moment of writing, not at an
    // offset remembered from the opening. O_CREAT is not asked for: a journal that vanished since
    // the check above is a failure, not a reason to start a new one.
    const int fd = dir.openFile(QStringLiteral("LicenseGJ.txt"), O_WRONLY | O_APPEND);
    // fsync() is part of the result because the caller lets its unit stand on the strength of it:
    // a full disk has to show here, while the change can still be rolled back.
    const bool written = fd >= 0 && os::writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved before close(), which may overwrite errno.
    const int why = errno;
    if (fd >= 0)
        ::close(fd);
    if (!written) {
        // The reason in the user's words; the journal is a file, so a refused right is the file's.
        const QString reason = why == EACCES || why == EPERM ? QStringLiteral("нет прав на запись в файл")
                                                             : dialogs::systemReason(why);
        if (error)
            *error = QStringLiteral("Не удалось записать журнал лицензий %1: %2. Проверьте права на файл журнала и место на "
                                    "диске или обратитесь к администратору.")
                         .arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    return true;
}

LicenceBook::LicenceBook(db::Connection& connection, int lpu) : connection_(connection), lpu_(lpu) {}

// Leaves the id null, which is what makes post() insert the row. A type outside 1 to 4, such as 0,
// leaves TIP_STAC null, and CheckLicenceRow() then refuses the row until one is chosen.
LicenceRow LicenceBook::newRow(bool polyclinic, int tipStac) const
{
    LicenceRow r;
    r.lpuCode = lpu_;
    if (!polyclinic && tipStac >= 1 && tipStac <= 4)
        r.tipStac = tipStac;
    return r;
}

// No value means that no licence has this ID any more. Besides serving callers outside a unit of
// work, it is used within one by postChange() to see the row before and after its own write.
std::optional<LicenceRow> LicenceBook::read(bool polyclinic, int id) const
{
    db::Query q(connection_, QStringLiteral("select * from %1 where ID = :id").arg(QLatin1String(table(polyclinic))));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    if (q.isEmpty())
        return std::nullopt;
    return rowOf(q, polyclinic);
}

// A row with a null id is inserted here; one with an id goes to postChange(). The right and the
// contents are checked before either. After a successful insert row.id holds the new key; after a
// failed one it is null again, so the same row can be corrected and posted as new.
bool LicenceBook::post(bool polyclinic, LicenceRow& row, const std::optional<LicenceRow>& before, const QDateTime& now)
{
    if (!RequireLicenseEditor())
        return false;
    auto& ui = dialogs::dialogs();
    const QString problem = CheckLicenceRow(row, polyclinic);
    if (!problem.isEmpty()) {
        ui.error(kError, problem);
        return false;
    }
    if (!row.id.isNull())
        return postChange(polyclinic, row, before, now);
    // Filled inside the unit but shown after it, so that no row stays locked while a message box
    // waits for the user.
    QString journalError;
    try {
        // The hospital first: a licence of a hospital another workplace deleted is not stored.
        InHospitalTurn(connection_, {row.lpuCode.toInt()}, [&](db::Turn& turn) {
            QVariantMap p{{QStringLiteral("lpu"), row.lpuCode}, {QStringLiteral("urov"), row.urov},
                          {QStringLiteral("vozrast"), row.vozrast}, {QStringLiteral("db"), row.dateBeg},
                          {QStringLiteral("de"), row.dateEnd}, {QStringLiteral("mz"), row.mz},
                          {QStringLiteral("urb"), row.urB}, {QStringLiteral("vozb"), row.vozB}};
            QString sql;
            // The key is drawn apart from the insert because the caller needs it in row.id
            // afterwards. A Firebird generator does not go back on a rollback, so a unit started
            // over takes another number and gaps among the IDs are normal.
            row.id = connection_.scalar(polyclinic ? QStringLiteral("select next value for GEN_PASS_POL_ID from rdb$database")
                                                   : QStringLiteral("select next value for GEN_PASS_LPU_ID from rdb$database"));
            p.insert(QStringLiteral("id"), row.id);
            if (polyclinic) {
                p.insert(QStringLiteral("spez"), row.spezCode);
                p.insert(QStringLiteral("kat"), row.kategor);
                sql = QStringLiteral("insert into PASS_POL (ID, LPU_CODE, SPEZ_CODE, KATEGOR, UROV, VOZRAST, DATE_BEG, "
                                     "DATE_END, MZ, UR_B, VOZ_B) values (:id, :lpu, :spez, :kat, :urov, :vozrast, :db, "
                                     ":de, :mz, :urb, :vozb)");
            } else {
                p.insert(QStringLiteral("prof"), row.profCode);
                p.insert(QStringLiteral("ts"), row.tipStac);
                p.insert(QStringLiteral("oplat"), row.oplat);
                sql = QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, PROF_CODE, UROV, VOZRAST, DATE_BEG, DATE_END, "
                                     "TIP_STAC, MZ, UR_B, VOZ_B, OPLAT) values (:id, :lpu, :prof, :urov, :vozrast, :db, "
                                     ":de, :ts, :mz, :urb, :vozb, :oplat)");
            }
            connection_.execute(sql, p);
            // The journal comes after the insert because a line in a text file cannot be taken
            // back by a rollback: an insert that the database refuses throws before this point and
            // leaves no line.
            if (!polyclinic) {
                const JournalValues after = JournalValues::of(row);
                // When the append fails, the unit is rolled back and the lambda returns normally.
                // No exception is thrown, so journalError is the only sign of it and must be
                // looked at after the unit.
                if (!AppendLicenceJournal(LicenseJournalDir,
                                          LicenceJournalLine(QStringLiteral("INSERT"), nullptr, &after, ComputerName, now),
                                          &journalError))
                    turn.unit().rollback();
            }
        });
    } catch (const db::DbError& e) {
        // The number drawn above belongs to no stored row. Left in place, it would send the next
        // post() of this row to postChange(), which would look for a licence that does not exist.
        row.id = QVariant();
        ui.error(kError, dialogs::describeFailure(e));
        return false;
    }
    // Reached without an exception after the rollback for the journal's sake, so the id is taken
    // back here as well.
    if (!journalError.isEmpty()) {
        row.id = QVariant();
        ui.error(kError, journalError);
        return false;
    }
    return true;
}

namespace {

// The columns of a licence an edit may change, with the captions of the editor.
struct LicenceColumn {
    const char* column;
    const char* caption;
    // A pointer to member lets one loop take the same field from the row as read and from the row
    // as edited.
    QVariant LicenceRow::*value;
    // This flag and the next say which table has the column: `polyclinic` stands for PASS_POL,
    // `hospital` for PASS_LPU, and a shared column sets both.
    bool polyclinic;
    bool hospital;
};

// A new column of a licence has to be entered here to be saved by an edit; the inserts and rowOf()
// name their columns themselves. KATEGOR, marked true and false, is left out when a bed-profile
// licence is edited, since PASS_LPU is not read or written with it.
const LicenceColumn kLicenceColumns[] = {
    {"LPU_CODE", "ЛПУ", &LicenceRow::lpuCode, true, true},
    {"SPEZ_CODE", "Специальность", &LicenceRow::spezCode, true, false},
    {"KATEGOR", "Категория", &LicenceRow::kategor, true, false},
    {"PROF_CODE", "Тип профиля", &LicenceRow::profCode, false, true},
    {"UROV", "Уровень ОМС", &LicenceRow::urov, true, true},
    {"VOZRAST", "Возраст ОМС", &LicenceRow::vozrast, true, true},
    {"DATE_BEG", "С", &LicenceRow::dateBeg, true, true},
    {"DATE_END", "По", &LicenceRow::dateEnd, true, true},
    {"TIP_STAC", "Тип стационара", &LicenceRow::tipStac, false, true},
    {"MZ", "Муниц.заказ", &LicenceRow::mz, true, true},
    {"UR_B", "Уровень Бюд", &LicenceRow::urB, true, true},
    {"VOZ_B", "Возраст Бюд", &LicenceRow::vozB, true, true},
    {"OPLAT", "Вид оплаты", &LicenceRow::oplat, false, true},
};

} // namespace

// Writes an existing licence as a set of column changes, not as a whole row. `before` is what the
// editor showed when it opened; without it the row is read now, and the edit is measured against
// that.
bool LicenceBook::postChange(bool polyclinic, LicenceRow& row, const std::optional<LicenceRow>& before, const QDateTime& now)
{
    auto& ui = dialogs::dialogs();
    // What the user changed, over what the editor read (the row as it stands, when the caller
    // read nothing): another workplace's change of the same licence meanwhile is told.
    const std::optional<LicenceRow> read = before ? before : LicenceBook::read(polyclinic, row.id.toInt());
    // Only possible when the caller gave no `before` and the licence has been deleted: there is
    // nothing to compare with or to write.
    if (!read) {
        ui.error(kError, db::rowGoneMessage());
        return false;
    }
    db::RowEdit edit;
    // Each entry carries the column, its caption for messages, the value as read and the value
    // wanted, so that an edited column can be told from one left alone.
    for (const LicenceColumn& c : kLicenceColumns)
        if (polyclinic ? c.polyclinic : c.hospital)
            edit.columns.append({QString::fromLatin1(c.column), QString::fromUtf8(c.caption), (*read).*c.value, row.*c.value});
    QString journalError;
    try {
        // InHospitalTurn() is not used here because the hospital to take is not known beforehand:
        // it is the one the row names when the unit runs, which may differ from what the editor
        // read.
        db::inTurn(connection_, [&](db::Turn& turn) {
            // The hospitals first: the one the licence belongs to and the one the edit gives it.
            TakeHospitalsOfRow(connection_, QString::fromLatin1(table(polyclinic)), row.id, {row.lpuCode.toInt()});
            // The row as stored before this change and after it, for the journal.
            const std::optional<LicenceRow> stored = LicenceBook::read(polyclinic, row.id.toInt());
            // The write stands between two readings of the row, and their order is what gives the
            // journal its old and new values. Both come from the database, so the line shows what
            // was really stored, including columns that this edit did not touch.
            db::writeEditedRow(connection_, QString::fromLatin1(table(polyclinic)), QStringLiteral("ID"), row.id, edit);
            const std::optional<LicenceRow> written = LicenceBook::read(polyclinic, row.id.toInt());
            // Ends the lambda only; the change itself stands, without a journal line.
            if (polyclinic || !stored || !written)
                return;
            const JournalValues old = JournalValues::of(*stored), after = JournalValues::of(*written);
            if (!AppendLicenceJournal(LicenseJournalDir, LicenceJournalLine(QStringLiteral("UPDATE"), &old, &after, ComputerName, now),
                                      &journalError))
                turn.unit().rollback();
        });
    } catch (const db::DbError& e) {
        ui.error(kError, dialogs::describeFailure(e));
        return false;
    }
    // Set only where the unit was rolled back because the journal could not take the line.
    if (!journalError.isEmpty()) {
        ui.error(kError, journalError);
        return false;
    }
    return true;
}

// Deletes one licence. The row is read beforehand because its values are needed later, for the
// journal line and for naming the licence if another workplace holds it. A licence that is already
// gone gives false without a message.
bool LicenceBook::remove(bool polyclinic, int id, const QDateTime& now)
{
    if (!RequireLicenseEditor())
        return false;
    auto& ui = dialogs::dialogs();
    const auto row = read(polyclinic, id);
    if (!row)
        return false;
    QString journalError;
    try {
        db::inTurn(connection_, [&](db::Turn& turn) {
            // The licence may still name a hospital an earlier version deleted: it goes all the same.
            TakeHospitalsOfRowToDelete(connection_, QString::fromLatin1(table(polyclinic)), id);
            // A licence another workplace holds is named as the user knows it.
            db::taking(QStringLiteral("лицензия %1 ЛПУ %2").arg(id).arg(row->lpuCode.toString()), [&] {
                return connection_.execute(QStringLiteral("delete from %1 where ID = :id").arg(QLatin1String(table(polyclinic))),
                                           {{QStringLiteral("id"), id}});
            });
            // As with an insert, the line is written only after the statement has gone through,
            // and a line that cannot be written brings the licence back by the rollback.
            if (!polyclinic) {
                const JournalValues old = JournalValues::of(*row);
                if (!AppendLicenceJournal(LicenseJournalDir,
                                          LicenceJournalLine(QStringLiteral("DELETE"), &old, nullptr, ComputerName, now),
                                          &journalError))
                    turn.unit().rollback();
            }
        });
    } catch (const db::DbError& e) {
        ui.error(kError, dialogs::describeFailure(e));
        return false;
    }
    if (!journalError.isEmpty()) {
        ui.error(kError, journalError);
        return false;
    }
    return true;
}

namespace {

// The letters are the DBF field types: N for numbers, C for text, D for dates. UROV is not among
// the fields, just as it is missing from the file unloadHospital() makes, and the insert of
// loadHospital() does not set it.
const QList<ExpectedField> kLicenceFields = {
    {"LPU_CODE", 'N', true}, {"PROF_CODE", 'N', true}, {"VOZRAST", 'C', false}, {"DATE_BEG", 'D', false},
    {"DATE_END", 'D', false}, {"TIP_STAC", 'N', true}, {"MZ", 'N', false}, {"UR_B", 'C', false},
    {"VOZ_B", 'C', false}, {"OPLAT", 'N', false},
};
// Here the hospital is named by the text field OGPH and not by LPU_CODE; loadPolyclinic() finds
// the hospital through it.
const QList<ExpectedField> kPolFields = {
    {"OGPH", 'C', true}, {"SPEZ_CODE", 'C', true}, {"KATEGOR", 'C', false}, {"UROV", 'C', false},
    {"VOZRAST", 'C', false}, {"DATE_BEG", 'D', false}, {"DATE_END", 'D', false}, {"MZ", 'N', false},
    {"VOZ_B", 'C', false}, {"UR_B", 'C', false},
};

// A whole number of the file; one that does not fit the column is refused, never cut.
QVariant numOrNull(const dbf::DbfRecord& r, const char* f)
{
    const QString name = QString::fromLatin1(f);
    if (r.isNull(name))
        return QVariant();
    // Read as 64 bits so that a number too big for the 32-bit column is noticed and not wrapped:
    // 2147483647 passes, 3000000000 throws. The exception is a DbError so that the handler of the
    // load catches it like a refusal by the database and shows its text.
    const qint64 v = r.toInt(name);
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw db::DbError(QStringLiteral("значение %1 поля %2 вне допустимого диапазона").arg(v).arg(name));
    return QVariant(int(v));
}
// Trims before cutting: " AB" with width 1 gives "A" and not a space. Text that is blank after
// trimming is stored as NULL.
QVariant textField(const dbf::DbfRecord& r, const char* f, int width)
{
    return textOrNull(r.text(QString::fromLatin1(f)).trimmed().left(width));
}
// The file was checked by DbfSource: a date here is blank (NULL) or reads.
QVariant dateOrNull(const dbf::DbfRecord& r, const char* f) { return DbfDate(r, QString::fromLatin1(f)); }

} // namespace

// Replaces all bed-profile licences of the hospital by those of the file. The deletion and the
// inserts share one unit, so a record that fails leaves the earlier licences in place. Returns the
// number loaded, or -1 when the load was refused or failed; 0 is a proper result, as a file
// without records that DbfSource accepts only empties the list.
int LicenceBook::loadHospital(const QString& path)
{
    if (!RequireLicenseEditor())
        return -1;
    auto& ui = dialogs::dialogs();
    DbfSource src;
    if (!src.open(path, kLicenceFields, QStringLiteral("Не возможно открыть файл license.dbf")))
        return -1;
    // Every record must belong to the hospital before anything is deleted.
    for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
        // A blank code is refused like a foreign one, whatever number toInt() gives for it. One
        // such record stops the whole load.
        if (c.record().toInt(QStringLiteral("LPU_CODE")) != lpu_ || c.record().isNull(QStringLiteral("LPU_CODE"))) {
            ui.error(kError, kOtherLpu);
            return -1;
        }
    }
    int count = 0;
    // Lives outside the unit so that the handler can name the record that was being added. While
    // it is 0 the error came before the first record, from taking the hospital or from the
    // deletion, and the message names none.
    int recno = 0;
    try {
        // The hospital first: no licence is loaded for a hospital another workplace deleted.
        InHospitalTurn(connection_, {lpu_}, [&](db::Turn&) {
            // The lambda runs again from the top when a round is started over, so both counters
            // begin anew. Otherwise a round broken off after 5 of 10 records would make the final
            // message say 15.
            count = 0;
            recno = 0;
            db::taking(QStringLiteral("лицензии ЛПУ %1").arg(lpu_), [&] {
                return connection_.execute(QStringLiteral("delete from PASS_LPU where LPU_CODE = :lpu"), {{QStringLiteral("lpu"), lpu_}});
            });
            for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
                const dbf::DbfRecord& r = c.record();
                recno = r.recordNumber() + 1;
                // The key is drawn within the statement, since nothing here needs it afterwards.
                // The code stored is lpu_, which the check above found in every record.
                connection_.execute(
                    QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, PROF_CODE, VOZRAST, DATE_BEG, DATE_END, TIP_STAC, MZ, "
                                   "UR_B, VOZ_B, OPLAT) values (next value for GEN_PASS_LPU_ID, :lpu, :prof, :voz, :db, :de, "
                                   ":ts, :mz, :urb, :vozb, :oplat)"),
                    {{QStringLiteral("lpu"), lpu_}, {QStringLiteral("prof"), numOrNull(r, "PROF_CODE")},
                     {QStringLiteral("voz"), textField(r, "VOZRAST", 1)}, {QStringLiteral("db"), dateOrNull(r, "DATE_BEG")},
                     {QStringLiteral("de"), dateOrNull(r, "DATE_END")}, {QStringLiteral("ts"), numOrNull(r, "TIP_STAC")},
                     {QStringLiteral("mz"), numOrNull(r, "MZ")}, {QStringLiteral("urb"), textField(r, "UR_B", 1)},
                     {QStringLiteral("vozb"), textField(r, "VOZ_B", 1)}, {QStringLiteral("oplat"), numOrNull(r, "OPLAT")}});
                ++count;
                LoadStep(count, src.table().liveRecordCount());
            }
        });
    } catch (const db::DbError& e) {
        ui.error(kError, (recno ? QStringLiteral("Ошибка добавления лицензий в базу (запись %1): ").arg(recno)
                                : QStringLiteral("Ошибка добавления лицензий в базу: "))
                             + dialogs::describeFailure(e));
        return -1;
    }
    QApplication::beep();
    ui.information(kInfo, QStringLiteral("В базу было успешно добавленно лицензий(по всем типам стационаров): ")
                              + QString::number(count));
    return count;
}

// Writes the hospital's licences to a DBF with the fields that loadHospital() expects. With
// `passport`, a second file, pasp_lpu.dbf, is made in the same folder. A valid onDate keeps only
// licences still running on that day; an invalid one means no restriction. The files are created
// before the query runs, so a folder that cannot be written to is reported before any licence is
// read.
bool LicenceBook::unloadHospital(const QString& path, bool passport, const QDate& onDate)
{
    auto& ui = dialogs::dialogs();
    dbf::DbfTable out;
    dbf::DbfTable pasp;
    try {
        out = dbf::DbfTable::create(path,
                                    {dbf::FieldDef::numeric("LPU_CODE", 11), dbf::FieldDef::numeric("PROF_CODE", 11),
                                     dbf::FieldDef::character("VOZRAST", 1), dbf::FieldDef::date("DATE_BEG"),
                                     dbf::FieldDef::date("DATE_END"), dbf::FieldDef::numeric("TIP_STAC", 11),
                                     dbf::FieldDef::numeric("MZ", 11), dbf::FieldDef::character("UR_B", 1),
                                     dbf::FieldDef::character("VOZ_B", 1), dbf::FieldDef::numeric("OPLAT", 11)},
                                    {dbf::CodePage::Cp866, true});
    } catch (const dbf::DbfError& e) {
        ui.error(kError, cannotCreate(path, e));
        return false;
    }
    if (passport) {
        try {
            pasp = dbf::DbfTable::create(QFileInfo(path).dir().filePath(QStringLiteral("pasp_lpu.dbf")),
                                         {dbf::FieldDef::character("KOD_LPU", 3), dbf::FieldDef::character("PROFIL", 30),
                                          dbf::FieldDef::character("VOZR", 1), dbf::FieldDef::character("TIP", 2),
                                          dbf::FieldDef::character("DATA_L", 10), dbf::FieldDef::character("OPLAT", 2)},
                                         {dbf::CodePage::Cp866, true, true});
        } catch (const dbf::DbfError& e) {
            ui.error(kError, cannotCreate(QFileInfo(path).dir().filePath(QStringLiteral("pasp_lpu.dbf")), e));
            return false;
        }
    }
    // The left join keeps a licence whose profile code is not in PROFIL; only its name is then
    // empty, and that name goes to the passport file alone.
    db::Query q(connection_, QStringLiteral("select l.*, p.NAME as PROF_NAME from PASS_LPU l "
                                            "left join PROFIL p on p.TIP_PROF = l.PROF_CODE "
                                            "where l.LPU_CODE = :lpu %date order by l.ID"));
    q.setParam(QStringLiteral("lpu"), lpu_);
    // The day itself counts: for the 15th, a licence ending on the 15th is kept and one ending on
    // the 14th is not. A licence with no DATE_END drops out as well, since a comparison with NULL
    // is not true in SQL. Without a valid date the macro leaves nothing in the statement.
    q.setMacro(QStringLiteral("date"), onDate.isValid()
                                           ? db::SqlFragment(QStringLiteral("and l.DATE_END >= :ondate")).bind(QStringLiteral("ondate"), onDate)
                                           : db::SqlFragment());
    try {
        q.open();
        for (; !q.eof(); q.next()) {
            FieldValuesBuilder v(q);
            // v gives a field's name together with its value, as the main file needs them; f takes
            // the value alone, for columns that bear another name in pasp_lpu.dbf.
            auto f = [&](const char* n) { return v(n).second; };
            out.append({v("LPU_CODE"), v("PROF_CODE"), v("VOZRAST"), v("DATE_BEG"), v("DATE_END"), v("TIP_STAC"), v("MZ"),
                        v("UR_B"), v("VOZ_B"), v("OPLAT")});
            // The main file takes licences of every TIP_STAC, the passport only those with 1.
            if (passport && q.fieldByName(QStringLiteral("TIP_STAC")).asInt() == 1)
                pasp.append({{QStringLiteral("KOD_LPU"), QString::number(lpu_)},
                             {QStringLiteral("PROFIL"), q.fieldByName(QStringLiteral("PROF_NAME")).asString().left(30)},
                             {QStringLiteral("VOZR"), f("VOZRAST")},
                             {QStringLiteral("TIP"), q.fieldByName(QStringLiteral("PROF_CODE")).asString()},
                             {QStringLiteral("DATA_L"), shortDate(f("DATE_END"))},
                             {QStringLiteral("OPLAT"), q.fieldByName(QStringLiteral("OPLAT")).asString()}});
        }
    } catch (const std::exception& e) {
        // Both reading the query and writing the tables can fail in this loop, hence the common
        // base class and not DbError alone.
        ui.error(kError, dialogs::describeFailure(e));
        return false;
    }
    // The tables are closed before success is announced, so the user is not told of files that are
    // still open.
    out.close();
    if (passport)
        pasp.close();
    QApplication::beep();
    ui.information(kInfo, QStringLiteral("Выгрузка лицензий по всем типам стационаров произошла успешно"));
    return true;
}

// Follows the course of loadHospital() for PASS_POL: every record is checked first, then the old
// licences are deleted and the new ones inserted in one unit. Returns the number loaded, or -1
// when nothing was changed.
int LicenceBook::loadPolyclinic(const QString& path)
{
    if (!RequireLicenseEditor())
        return -1;
    auto& ui = dialogs::dialogs();
    DbfSource src;
    if (!src.open(path, kPolFields, QStringLiteral("Не возможно открыть файл license.dbf")))
        return -1;
    for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
        // An OGPH that no hospital in LPU has gives null and is refused like that of another
        // hospital. This runs before the unit begins, so a refusal leaves the stored licences
        // untouched.
        const QVariant owner = connection_.scalar(QStringLiteral("select first 1 ID from LPU where OGPH = :ogrn"),
                                                  {{QStringLiteral("ogrn"), c.record().text(QStringLiteral("OGPH")).trimmed()}});
        if (owner.isNull() || owner.toInt() != lpu_) {
            ui.error(kError, kOtherLpu);
            return -1;
        }
    }
    int count = 0;
    try {
        InHospitalTurn(connection_, {lpu_}, [&](db::Turn&) {
            // Starts from 0 in each round, since a unit started over inserts all the records
            // again.
            count = 0;
            db::taking(QStringLiteral("лицензии поликлиники ЛПУ %1").arg(lpu_), [&] {
                return connection_.execute(QStringLiteral("delete from PASS_POL where LPU_CODE = :lpu"), {{QStringLiteral("lpu"), lpu_}});
            });
            for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
                const dbf::DbfRecord& r = c.record();
                // OGPH is not stored with the licence: it served only for the check, and the row
                // is tied to the hospital by lpu_.
                connection_.execute(
                    QStringLiteral("insert into PASS_POL (ID, LPU_CODE, SPEZ_CODE, UROV, VOZRAST, DATE_BEG, DATE_END, KATEGOR, "
                                   "MZ, VOZ_B, UR_B) values (next value for GEN_PASS_POL_ID, :lpu, :spez, :urov, :voz, :db, "
                                   ":de, :kat, :mz, :vozb, :urb)"),
                    {{QStringLiteral("lpu"), lpu_}, {QStringLiteral("spez"), textField(r, "SPEZ_CODE", 3)},
                     {QStringLiteral("urov"), textField(r, "UROV", 1)}, {QStringLiteral("voz"), textField(r, "VOZRAST", 1)},
                     {QStringLiteral("db"), dateOrNull(r, "DATE_BEG")}, {QStringLiteral("de"), dateOrNull(r, "DATE_END")},
                     {QStringLiteral("kat"), textField(r, "KATEGOR", 1)}, {QStringLiteral("mz"), numOrNull(r, "MZ")},
                     {QStringLiteral("vozb"), textField(r, "VOZ_B", 1)}, {QStringLiteral("urb"), textField(r, "UR_B", 1)}});
                ++count;
                LoadStep(count, src.table().liveRecordCount());
            }
        });
    } catch (const db::DbError& e) {
        ui.error(kError, QStringLiteral("Ошибка добавления лицензий в базу: ") + dialogs::describeFailure(e));
        return -1;
    }
    QApplication::beep();
    ui.information(kInfo, QStringLiteral("В базу было успешно добавленно лицензий: ") + QString::number(count));
    return count;
}

// Makes a file with the fields that loadPolyclinic() expects. An invalid onDate means all
// licences, a valid one those that end on that day or later.
bool LicenceBook::unloadPolyclinic(const QString& path, const QDate& onDate)
{
    auto& ui = dialogs::dialogs();
    dbf::DbfTable out;
    try {
        out = dbf::DbfTable::create(path,
                                    {dbf::FieldDef::character("OGPH", 15), dbf::FieldDef::character("SPEZ_CODE", 3),
                                     dbf::FieldDef::character("KATEGOR", 1), dbf::FieldDef::character("UROV", 1),
                                     dbf::FieldDef::character("VOZRAST", 1), dbf::FieldDef::date("DATE_BEG"),
                                     dbf::FieldDef::date("DATE_END"), dbf::FieldDef::numeric("MZ", 11),
                                     dbf::FieldDef::character("VOZ_B", 1), dbf::FieldDef::character("UR_B", 1)},
                                    {dbf::CodePage::Cp866, true});
    } catch (const dbf::DbfError& e) {
        ui.error(kError, cannotCreate(path, e));
        return false;
    }
    // OGPH is taken from the hospital's row in LPU, since the licence holds only LPU_CODE. The
    // left join keeps the licences even if that row is missing; their OGPH is then empty.
    db::Query q(connection_, QStringLiteral("select p.*, l.OGPH from PASS_POL p left join LPU l on l.ID = p.LPU_CODE "
                                            "where p.LPU_CODE = :lpu %date order by p.ID"));
    q.setParam(QStringLiteral("lpu"), lpu_);
    q.setMacro(QStringLiteral("date"), onDate.isValid()
                                           ? db::SqlFragment(QStringLiteral("and p.DATE_END >= :ondate")).bind(QStringLiteral("ondate"), onDate)
                                           : db::SqlFragment());
    try {
        for (q.open(); !q.eof(); q.next()) {
            FieldValuesBuilder v(q);
            out.append({v("OGPH"), v("SPEZ_CODE"), v("KATEGOR"), v("UROV"), v("VOZRAST"), v("DATE_BEG"), v("DATE_END"),
                        v("MZ"), v("VOZ_B"), v("UR_B")});
        }
    } catch (const std::exception& e) {
        ui.error(kError, dialogs::describeFailure(e));
        return false;
    }
    out.close();
    QApplication::beep();
    ui.information(kInfo, QStringLiteral("Выгрузка лицензий по всем специальностям произошла успешно"));
    return true;
}

// Takes the budget part out of the hospital's licences in the chosen table. Both statements run in
// one unit, so the list is never left with only one of them done.
bool LicenceBook::removeBudget(bool polyclinic)
{
    if (!RequireLicenseEditor())
        return false;
    auto& ui = dialogs::dialogs();
    // Asked before the unit starts, so that the hospital's row is not held while the user decides.
    if (ui.question(QStringLiteral("Подтверждение"),
                    QStringLiteral("Продолжить? Это приведет к полному удалению бюджетных лицензий данного ЛПУ."))
        != dialogs::Answer::Yes)
        return false;
    const QString t = QLatin1String(table(polyclinic));
    const QVariantMap p{{QStringLiteral("lpu"), lpu_}};
    try {
        InHospitalTurn(connection_, {lpu_}, [&](db::Turn&) {
            // MZ 2 marks a licence for the budget alone, which goes entirely. One with MZ 3 serves
            // both and stays as MZ 1. Of three licences with MZ 1, 2 and 3, the first is
            // untouched, the second deleted and the third kept with MZ 1. The two statements pick
            // different rows, so neither affects what the other finds.
            connection_.execute(QStringLiteral("delete from %1 where LPU_CODE = :lpu and MZ = 2").arg(t), p);
            connection_.execute(QStringLiteral("update %1 set VOZ_B = null, MZ = 1 where LPU_CODE = :lpu and MZ = 3").arg(t), p);
        });
    } catch (const db::DbError& e) {
        ui.error(kError, dialogs::describeFailure(e));
        return false;
    }
    return true;
}

namespace {

// The hospital of a licence as the licence pages name it: a licence a hospital the book no longer
// holds left behind is printed under its code, after the book's hospitals.
db::SqlFragment LeftHospitalName()
{
    // Expects the caller's statement to call LPU `h` and the licences `l`. With no LPU row for
    // code 902 it gives "ЛПУ 902 (нет в справочнике)". Joining '' to the code turns the number
    // into text, so that '?' can take its place; a null code stays null through the joining and
    // becomes '?'.
    return db::SqlFragment(
        QStringLiteral("coalesce(h.NAME, 'ЛПУ ' || coalesce(l.LPU_CODE || '', '?') || ' (нет в справочнике)')"));
}

} // namespace

// Fills the printer with bed-profile licences, one row each. For lpu, tipStac and profile, 0 means
// no restriction. Errors of the database are not caught here and reach the caller.
void FillLicenceList(db::Connection& connection, print::BandPrinter& printer, int lpu, int tipStac, int profile)
{
    printer.setTitle(QStringLiteral("Список лицензий"));
    printer.setColumns({{QStringLiteral("Наименование ЛПУ"), 4}, {QStringLiteral("Тип стационара"), 3},
                        {QStringLiteral("Профиль койки"), 4}, {QStringLiteral("Дата нач."), 1.6, Qt::AlignCenter},
                        {QStringLiteral("Дата окон."), 1.6, Qt::AlignCenter}, {QStringLiteral("МЗ"), 1.4},
                        {QStringLiteral("Уров."), 0.8, Qt::AlignCenter}, {QStringLiteral("Воз."), 0.8, Qt::AlignCenter},
                        {QStringLiteral("Ур.Бюд."), 1, Qt::AlignCenter}, {QStringLiteral("Воз.Бд"), 1, Qt::AlignCenter}});
    QStringList conditions;
    QVariantMap params;
    // Each condition is added together with its parameter, so the text and the bound values cannot
    // drift apart. With lpu 5, tipStac 1 and profile 0 the result is "where l.LPU_CODE = :lpu and
    // l.TIP_STAC = :ts", with two values bound.
    if (lpu) {
        conditions << QStringLiteral("l.LPU_CODE = :lpu");
        params.insert(QStringLiteral("lpu"), lpu);
    }
    if (tipStac) {
        conditions << QStringLiteral("l.TIP_STAC = :ts");
        params.insert(QStringLiteral("ts"), tipStac);
    }
    if (profile) {
        conditions << QStringLiteral("l.PROF_CODE = :prof");
        params.insert(QStringLiteral("prof"), profile);
    }
    db::SqlFragment where(conditions.isEmpty() ? QString() : QStringLiteral("where ") + conditions.join(QStringLiteral(" and ")));
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        where.bind(it.key(), it.value());
    // The left joins keep a licence whose codes are missing from the reference tables. The first
    // sort key is 0 for a hospital found in LPU and 1 otherwise, which puts the latter at the end;
    // LPU_CODE after the name keeps hospitals of the same name, or of none, from being mixed.
    db::Query q(connection, QStringLiteral(
        "select %leftname as LPU_NAME, s.NAME as TS_NAME, p.NAME as PROF_NAME, l.DATE_BEG, l.DATE_END, m.NAME as MZ_NAME, "
        "l.UROV, l.VOZRAST, l.UR_B, l.VOZ_B from PASS_LPU l left join LPU h on h.ID = l.LPU_CODE "
        "left join STACIONAR s on s.ID = l.TIP_STAC left join PROFIL p on p.TIP_PROF = l.PROF_CODE "
        "left join M_ZAK m on m.KOD = l.MZ %where order by iif(h.ID is null, 1, 0), h.NAME, l.LPU_CODE, l.TIP_STAC, p.NAME, "
        "l.DATE_BEG"));
    q.setMacro(QStringLiteral("leftname"), LeftHospitalName());
    q.setMacro(QStringLiteral("where"), where);
    for (q.open(); !q.eof(); q.next()) {
        QStringList cells;
        // The cells go to the printer by position, so this order has to match the titles given to
        // setColumns().
        for (const char* f : {"LPU_NAME", "TS_NAME", "PROF_NAME", "DATE_BEG", "DATE_END", "MZ_NAME", "UROV", "VOZRAST",
                              "UR_B", "VOZ_B"})
            cells << q.fieldByName(QString::fromLatin1(f)).asString();
        printer.addRow(cells);
    }
}

// The counterpart of FillLicenceList() for PASS_POL. The specialty code is text, so here an empty
// string, not 0, means no restriction.
void FillPolLicenceList(db::Connection& connection, print::BandPrinter& printer, int lpu, const QString& spez)
{
    printer.setTitle(QStringLiteral("Список лицензий"));
    printer.setColumns({{QStringLiteral("Наименование ЛПУ"), 4}, {QStringLiteral("Специальность"), 4},
                        {QStringLiteral("Уров."), 0.8, Qt::AlignCenter}, {QStringLiteral("Возр."), 0.8, Qt::AlignCenter},
                        {QStringLiteral("Дата нач."), 1.6, Qt::AlignCenter}, {QStringLiteral("Дата окон."), 1.6, Qt::AlignCenter},
                        {QStringLiteral("Категор."), 1, Qt::AlignCenter}, {QStringLiteral("МЗ"), 1.4},
                        {QStringLiteral("Ур.Бюд."), 1, Qt::AlignCenter}, {QStringLiteral("Воз.Бюд."), 1, Qt::AlignCenter}});
    QStringList conditions;
    db::SqlFragment where;
    if (lpu)
        conditions << QStringLiteral("l.LPU_CODE = :lpu");
    if (!spez.isEmpty())
        conditions << QStringLiteral("l.SPEZ_CODE = :spez");
    // With no condition the fragment stays empty and the macro adds nothing to the statement.
    if (!conditions.isEmpty()) {
        where = db::SqlFragment(QStringLiteral("where ") + conditions.join(QStringLiteral(" and ")));
        // Bound under the same tests that added the conditions: a parameter whose condition is
        // absent would have no place in the statement.
        if (lpu)
            where.bind(QStringLiteral("lpu"), lpu);
        if (!spez.isEmpty())
            where.bind(QStringLiteral("spez"), spez);
    }
    // Sorted on the same principle as the bed-profile list: hospitals found in LPU first, then
    // licences left under a bare code, with specialty and start date ordering the rows within each
    // hospital.
    db::Query q(connection, QStringLiteral(
        "select %leftname as LPU_NAME, s.NAME_ST, l.UROV, l.VOZRAST, l.DATE_BEG, l.DATE_END, l.KATEGOR, m.NAME as MZ_NAME, "
        "l.UR_B, l.VOZ_B from PASS_POL l left join LPU h on h.ID = l.LPU_CODE left join SPEZ s on s.KOD_ST = l.SPEZ_CODE "
        "left join M_ZAK m on m.KOD = l.MZ %where order by iif(h.ID is null, 1, 0), h.NAME, l.LPU_CODE, s.NAME_ST, l.DATE_BEG"));
    q.setMacro(QStringLiteral("leftname"), LeftHospitalName());
    q.setMacro(QStringLiteral("where"), where);
    for (q.open(); !q.eof(); q.next()) {
        QStringList cells;
        // Here too the order must follow the column titles: level and age come before the dates,
        // unlike in the bed-profile list.
        for (const char* f : {"LPU_NAME", "NAME_ST", "UROV", "VOZRAST", "DATE_BEG", "DATE_END", "KATEGOR", "MZ_NAME",
                              "UR_B", "VOZ_B"})
            cells << q.fieldByName(QString::fromLatin1(f)).asString();
        printer.addRow(cells);
    }
}

} // namespace zared::vorlask
