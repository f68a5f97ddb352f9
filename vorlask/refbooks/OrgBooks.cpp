/*
 * Refills reference books of the database from DBF files and deletes a hospital with everything
 * kept under it. The loaders share one path: the source files are opened before any row is
 * touched, a cursor walks the records into inserts, and the count of rows added is returned, or -1
 * when the load was refused or failed. Old rows are deleted and new ones inserted in one unit of
 * work, so a failed load does not leave a half-filled book. The hospital deletion spans two
 * databases: it takes its locks in a fixed order, writes a record of pending work for each report,
 * and clears those records only once the acts side is committed.
 */
#include "OrgBooks.h"

#include "DbfLoad.h"
#include "HospitalRows.h"
#include "LicenceBook.h"
#include "OwnSanctions.h"
#include "ReportEvents.h"
#include "SanctionCleanup.h"
#include "common/HospitalIntakes.h"
#include "common/LockOrder.h"
#include "common/ReportsInProgress.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/SqlFragment.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/HostFacts.h"

#include <QApplication>
#include <QSet>

#include <optional>

namespace zared::vorlask {

namespace {

const QString kError = QStringLiteral("Ошибка");
const QString kInfo = QStringLiteral("Информация");

void tell(const QString& text) { dialogs::dialogs().information(kInfo, text); }
// The reason goes on a second line under the fixed text; an empty reason leaves the fixed text
// alone, without a trailing line break.
void fail(const QString& fixed, const QString& reason)
{
    dialogs::dialogs().error(kError, reason.isEmpty() ? fixed : fixed + QStringLiteral("\n") + reason);
}

// An empty text becomes SQL NULL, so a missing value is stored and compared as NULL and not as an
// empty string.
QVariant nullIfEmpty(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

} // namespace

// Drops hyphens and blanks wherever they stand and checks neither length nor digits: "123-456-789
// 00" becomes "12345678900".
QString OrgBooks::CleanSnils(const QString& snils)
{
    QString s = snils;
    s.remove(QLatin1Char('-'));
    s.remove(QLatin1Char(' '));
    return s;
}

// Replaces the departments of one hospital and their profiles by those of otdel.dbf and nastr.dbf.
// Returns the number of departments, not of profiles, or -1 when the user declines, a file cannot
// be found or opened, or the database refuses.
int OrgBooks::loadBranches(int lpu, const QString& folder, const QDate& today)
{
    auto& ui = dialogs::dialogs();
    if (ui.question(QStringLiteral("Подтверждение"),
                    QStringLiteral("Перед загрузкой отделений ЛПУ будут удалены все отделения данного ЛПУ. После загрузки "
                                   "отделений будет необходимо ввести заново некоторые данные (кол-во ставок, кол-во коек, "
                                   "стоимость фондов и т.д.). При существенном изменении структуры ЛПУ реестры за "
                                   "предыдущие периоды будут содержать не корректную информацию об отделениях. Загрузить "
                                   "отделения?"))
        != dialogs::Answer::Yes)
        return -1;
    // Both files are found and opened before the first delete, so a missing or unreadable file
    // leaves the present departments as they are.
    const QString otdelPath = dbf::resolveFile(folder, QStringLiteral("otdel.dbf"));
    const QString nastrPath = dbf::resolveFile(folder, QStringLiteral("nastr.dbf"));
    if (otdelPath.isEmpty() || nastrPath.isEmpty()) {
        ui.error(kError, QStringLiteral("Не найдены файлы nastr.dbf или otdel.dbf"));
        return -1;
    }
    const QString openFailed = QStringLiteral("Невозможно открыть отделения ЛПУ");
    DbfSource otdel, nastr;
    if (!otdel.open(otdelPath, {{"TIP", 'N', true}, {"NAME", 'C', false}}, openFailed)
        || !nastr.open(nastrPath, {{"ID_OTDEL", 'N', true}, {"ID_KOIKI", 'N', true}}, openFailed))
        return -1;
    int count = 0;
    try {
        // The hospital first: no department is loaded for a hospital another workplace deleted.
        InHospitalTurn(connection_, {lpu}, [&](db::Turn&) {
            // Set to zero inside the body and not only at the declaration, so a repeated run of
            // the body would not add to the count of the run before.
            count = 0;
            const QVariantMap byLpu{{QStringLiteral("lpu"), lpu}};
            // The profile rows go first, because they refer to departments through ID_BRANCH.
            connection_.execute(QStringLiteral("delete from BRANCHPR where ID_LPU = :lpu"), byLpu);
            connection_.execute(QStringLiteral("delete from BRANCH where ID_LPU = :lpu"), byLpu);
            for (dbf::DbfCursor o(otdel.table()); !o.eof(); o.next()) {
                const qint64 tip = o.record().toInt(QStringLiteral("TIP"));
                // The key is fetched before the insert because the profile rows below need it too,
                // as their ID_BRANCH.
                db::StoredProc getId(connection_, QStringLiteral("GETID_BRANCH"));
                getId.execute();
                const QVariant id = getId.output(QStringLiteral("RID")).value();
                // The name is cut to 100 characters; a longer one is shortened silently. The date
                // given by the caller is written as ACTVDATE.
                connection_.execute(QStringLiteral("insert into BRANCH (ID, ID_TIP, BR_NAME, ID_LPU, ACTVDATE) "
                                                   "values (:id, :tip, :name, :lpu, :d)"),
                                    {{QStringLiteral("id"), id}, {QStringLiteral("tip"), tip},
                                     {QStringLiteral("name"), o.record().text(QStringLiteral("NAME")).left(100)},
                                     {QStringLiteral("lpu"), lpu}, {QStringLiteral("d"), today}});
                // The second file is walked from its start for each department, and a row belongs
                // to it when ID_OTDEL equals the department's TIP. With TIP 5 and rows (5, 10),
                // (7, 11), (5, 12), two profiles are added, for 10 and 12. A department without
                // such rows is loaded with no profiles.
                for (dbf::DbfCursor n(nastr.table()); !n.eof(); n.next()) {
                    if (n.record().toInt(QStringLiteral("ID_OTDEL")) != tip)
                        continue;
                    const qint64 koiki = n.record().toInt(QStringLiteral("ID_KOIKI"));
                    // ID_PROFILE is looked up in LST_KOIKI by the same number that goes into
                    // ID_PRF. A number absent there gives a NULL profile, while a number found
                    // there twice makes the statement fail, and the load with it.
                    connection_.execute(
                        QStringLiteral("insert into BRANCHPR (ID, ID_LPU, ID_BRANCH, ID_PRF, ID_PROFILE) values "
                                       "(next value for GEN_BRANCHPR_ID, :lpu, :br, :prf, "
                                       "(select OMS from LST_KOIKI where TIP = :prf))"),
                        {{QStringLiteral("lpu"), lpu}, {QStringLiteral("br"), id}, {QStringLiteral("prf"), koiki}});
                }
                ++count;
                // The count of departments is measured against the live records; the other loaders
                // pass the record's position against recordCount instead.
                LoadStep(count, otdel.table().liveRecordCount());
            }
        });
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно загрузить отделения ЛПУ"), dialogs::describeFailure(e));
        return -1;
    }
    QApplication::beep();
    return count;
}

// Adds the companies of the file to the book, or refills the book when deleteAll is set. Returns
// the number of rows inserted, so 0 is a normal result when the file holds nothing new, and -1
// stands for failure.
int OrgBooks::loadCompanies(const QString& path, bool deleteAll, bool oem)
{
    DbfSource src;
    if (!src.open(path, {{"SHCOMPANY", 'C', true}, {"COMPANY", 'C', false}, {"TERR", 'C', false}},
                  QStringLiteral("Невозможно открыть файл компаний")))
        return -1;
    int count = 0;
    try {
        // The optional delete and the inserts share this transaction, and the commit comes only
        // after the last record; an error on the way leads to the catch below without it.
        db::Transaction tr(connection_);
        if (deleteAll)
            connection_.execute(QStringLiteral("delete from COMPANY"));
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            const QString code = c.record().text(QStringLiteral("SHCOMPANY")).trimmed();
            const QVariant terr = nullIfEmpty(c.record().text(QStringLiteral("TERR")).trimmed());
            // A company is known by its code and territory together. "Is not distinct from" makes
            // a NULL territory match a NULL one; with "=" a company without a territory would look
            // new at every load. The look-up also sees rows inserted earlier in this load, so a
            // pair repeated in the file is added once. With deleteAll the check is skipped and
            // repeated pairs are inserted as they come.
            if (!deleteAll
                && !connection_.scalar(QStringLiteral("select first 1 1 from COMPANY where COMP_CODE = :c and "
                                                      "TERR_CODE is not distinct from :t"),
                                       {{QStringLiteral("c"), code}, {QStringLiteral("t"), terr}})
                        .isNull())
                continue;
            // Only the name is recoded from the OEM character set; the code and the territory are
            // taken as read.
            QString name = c.record().text(QStringLiteral("COMPANY"));
            if (oem)
                name = OemToChar(name);
            // Keys follow the largest in the book (the book may come with keys of its own).
            connection_.execute(QStringLiteral("insert into COMPANY (ID, COMP_CODE, COMP_NAME, TERR_CODE) "
                                               "select coalesce(max(ID), 0) + 1, :c, :n, :t from COMPANY"),
                                {{QStringLiteral("c"), code}, {QStringLiteral("n"), name}, {QStringLiteral("t"), terr}});
            ++count;
            LoadStep(c.record().recordNumber() + 1, src.table().recordCount());
        }
        tr.commit();
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно добавить страховую компанию"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Операция завершена. Добавлено новых компаний: ") + QString::number(count));
    return count;
}

// Adds only the territories whose codes the book lacks. A code already there keeps its present
// name, even when the file gives another.
int OrgBooks::loadTerritories(const QString& path)
{
    DbfSource src;
    if (!src.open(path, {{"KOD_T", 'C', true}, {"NAIM", 'C', false}}, QStringLiteral("Невозможно открыть файл территорий")))
        return -1;
    int count = 0;
    try {
        db::Transaction tr(connection_);
        // The codes the book holds, read once: a code of the file too long for the column is
        // then refused by the insert's column check, naming it, not by a failing look-up.
        QSet<QString> known;
        {
            // Trimmed here as the file's codes are trimmed below; blanks left on either side would
            // make a known code look new.
            db::Query q(connection_, QStringLiteral("select trim(TERR_CODE) from TERR"));
            for (q.open(); !q.eof(); q.next())
                known.insert(q.field(0).asString());
        }
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            const QString code = c.record().text(QStringLiteral("KOD_T")).trimmed();
            if (known.contains(code))
                continue;
            // This inner handler rewords a refused insert so that the message names the file, the
            // record and the file's own field. The new error leaves through the outer catch, so
            // one bad record ends the whole load before the commit.
            try {
                connection_.execute(QStringLiteral("insert into TERR (TERR_CODE, TERR_NAME) values (:c, :n)"),
                                    {{QStringLiteral("c"), code}, {QStringLiteral("n"), c.record().text(QStringLiteral("NAIM"))}});
            } catch (const db::DbError& e) {
                // Translates the table's column into the field of the file: TERR_CODE is KOD_T,
                // and whatever else is reported is taken for NAIM, the one other column of the
                // insert.
                throw db::DbError(DbfWriteFailure(path, c.record().recordNumber(), e, [](const QString& column) {
                    return column.compare(QLatin1String("TERR_CODE"), Qt::CaseInsensitive) == 0 ? QStringLiteral("KOD_T")
                                                                                                   : QStringLiteral("NAIM");
                }));
            }
            // Codes just added count as known, so a code repeated in the file is passed over and
            // its first name stays.
            known.insert(code);
            ++count;
            LoadStep(c.record().recordNumber() + 1, src.table().recordCount());
        }
        tr.commit();
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно добавить территорию"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Операция завершена. Добавлено новых территорий: %1").arg(count));
    return count;
}

// Refills one of three books that share the columns ID and NAME. A table outside the list returns
// -1 without a message.
int OrgBooks::loadSimpleBook(const QString& table, const QString& path, bool oem)
{
    // The table name is joined into the SQL text, since a name cannot be passed as a parameter.
    // The comparison with the fixed list is therefore what keeps other text out of the statements;
    // a new book has to be added to it. Case does not matter: "anest" becomes "ANEST".
    const QString t = table.toUpper();
    if (t != QLatin1String("LST_OPER") && t != QLatin1String("ANEST") && t != QLatin1String("COMPOPER"))
        return -1;
    DbfSource src;
    if (!src.open(path, {{"ID", 'N', true}, {"NAME", 'C', false}}, QStringLiteral("Невозможно открыть файл справочника")))
        return -1;
    int count = 0;
    try {
        db::Transaction tr(connection_);
        // Emptying the table and filling it belong to one transaction, so the old contents are
        // given up only together with the commit of the new ones.
        connection_.execute(QStringLiteral("delete from ") + t);
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            QString name = c.record().text(QStringLiteral("NAME"));
            if (oem)
                name = OemToChar(name);
            connection_.execute(QStringLiteral("insert into ") + t + QStringLiteral(" (ID, NAME) values (:p_ID, :p_NAME)"),
                                {{QStringLiteral("p_ID"), c.record().toInt(QStringLiteral("ID"))}, {QStringLiteral("p_NAME"), name}});
            ++count;
            LoadStep(c.record().recordNumber() + 1, src.table().recordCount());
        }
        tr.commit();
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно обновить справочник"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Операция завершена. В справочник внесено записей: ") + QString::number(count));
    return count;
}

// Refills NR_PENSION from the file, one row for each distinct record. The returned count and the
// closing message therefore leave repeated records out.
int OrgBooks::loadPensioners(const QString& path)
{
    DbfSource src;
    if (!src.open(path,
                  {{"SNILS", 'C', true}, {"FAMILY", 'C', false}, {"NAME", 'C', false}, {"FATHER", 'C', false},
                   {"BIRTHDAY", 'D', false}},
                  QStringLiteral("Невозможно открыть файл неработающих пенсионеров")))
        return -1;
    int count = 0;
    try {
        db::Transaction tr(connection_);
        connection_.execute(QStringLiteral("delete from NR_PENSION"));
        QSet<QString> seen; // the file's distinct records
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            const dbf::DbfRecord& r = c.record();
            // The fields are joined by a control character that is not expected in names, so that
            // neighbouring fields cannot run together: "AB" + "C" and "A" + "BC" stay different
            // keys. SNILS enters the key as the file writes it, before CleanSnils. An invalid
            // birthday adds an empty part.
            const QString key = QStringList{r.text(QStringLiteral("SNILS")), r.text(QStringLiteral("FAMILY")),
                                            r.text(QStringLiteral("NAME")), r.text(QStringLiteral("FATHER")),
                                            r.toDate(QStringLiteral("BIRTHDAY")).toString(Qt::ISODate)}
                                    .join(QChar(0x1F));
            if (seen.contains(key))
                continue;
            seen.insert(key);
            // A missing or invalid date is stored as NULL; a valid one is passed as midnight of
            // that day.
            const QDate dr = r.toDate(QStringLiteral("BIRTHDAY"));
            connection_.execute(QStringLiteral("insert into NR_PENSION (SNILS, FAMILY, NAME, FATHER, DR) values "
                                               "(:s, :f, :n, :o, :dr)"),
                                {{QStringLiteral("s"), CleanSnils(r.text(QStringLiteral("SNILS")))},
                                 {QStringLiteral("f"), r.text(QStringLiteral("FAMILY"))},
                                 {QStringLiteral("n"), r.text(QStringLiteral("NAME"))},
                                 {QStringLiteral("o"), r.text(QStringLiteral("FATHER"))},
                                 {QStringLiteral("dr"), dr.isValid() ? QVariant(QDateTime(dr, QTime(0, 0))) : QVariant()}});
            ++count;
            LoadStep(c.record().recordNumber() + 1, src.table().recordCount());
        }
        tr.commit();
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно добавить неработающих пенсионеров"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Операция завершена. В базу внесено неработающих пенсионеров: ") + QString::number(count));
    return count;
}

// Refills SPEZ from the file. Codes are trimmed, names are kept as read, and repeated codes are
// not filtered here, so they go to the database as they stand.
int OrgBooks::loadSpecialities(const QString& path)
{
    DbfSource src;
    if (!src.open(path, {{"KOD_ST", 'C', true}, {"NAME_ST", 'C', false}},
                  QStringLiteral("Невозможно открыть файл врачебных специальностей")))
        return -1;
    int count = 0;
    try {
        db::Transaction tr(connection_);
        connection_.execute(QStringLiteral("delete from SPEZ"));
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            connection_.execute(QStringLiteral("insert into SPEZ (KOD_ST, NAME_ST) values (:k, :n)"),
                                {{QStringLiteral("k"), c.record().text(QStringLiteral("KOD_ST")).trimmed()},
                                 {QStringLiteral("n"), c.record().text(QStringLiteral("NAME_ST"))}});
            ++count;
            LoadStep(c.record().recordNumber() + 1, src.table().recordCount());
        }
        tr.commit();
    } catch (const db::DbError& e) {
        fail(QStringLiteral("Невозможно добавить специальности"), dialogs::describeFailure(e));
        return -1;
    }
    tell(QStringLiteral("Операция завершена. В базу внесено врачебных специальностей: ") + QString::number(count));
    return count;
}

namespace {

// The runs of Tolvek that hold reports of hospital `lpu` by their marks, as `report` reads them:
// the refusal of the hospital's deletion that names each report and the workplace taking it in or
// forming it; empty when there is none. `liveOnly`: only the runs that live as this workstation
// can tell (their process here; their mark's age anywhere). `onlyMark`, when given: only the run
// of that mark.
QString RunsOfHospital(db::Connection& report, int lpu, bool liveOnly, const QString& onlyMark = QString())
{
    // The age of a mark is reckoned by the database server from its own clock, so a wrong clock on
    // a workstation does not make a run look older or younger.
    db::Query running(report, QStringLiteral("select r.REPN, r.DATE_BEG, r.DATE_END, r.INTAKE_RUN, r.INTAKE_FORMING, "
                                             "datediff(second from r.INTAKE_MARKED to current_timestamp) as AGE "
                                             "from REPORTS r where r.LPU = :lpu and r.INTAKE_RUN is not null order by r.REPN"));
    running.setParam(QStringLiteral("lpu"), lpu);
    QStringList inProgress;
    bool intakes = false; // a forming keeps its mark until it has split and archived its report
    for (running.open(); !running.eof(); running.next()) {
        const QString mark = running.fieldByName(QStringLiteral("INTAKE_RUN")).asString().trimmed();
        if (!onlyMark.isEmpty() && mark != onlyMark)
            continue;
        const db::Field age = running.fieldByName(QStringLiteral("AGE"));
        // A mark without a time is given an age one second past the stale limit, so it does not
        // count as fresh by its age.
        if (liveOnly && !RunMarkLives(mark, age.isNull() ? kIntakeMarkStaleSeconds + 1 : age.asInt(), os::workstationName()))
            continue;
        const bool forming = running.fieldByName(QStringLiteral("INTAKE_FORMING")).asInt() == 1;
        // One intake among the runs is enough for the intake wording of the message; the forming
        // wording is used only when all the listed runs are formings.
        intakes = intakes || !forming;
        inProgress << QStringLiteral("отчет %1 за период %2 - %3 %4 на рабочем месте %5")
                          .arg(running.fieldByName(QStringLiteral("REPN")).asInt())
                          .arg(running.fieldByName(QStringLiteral("DATE_BEG")).asDate().toString(QStringLiteral("dd.MM.yyyy")),
                               running.fieldByName(QStringLiteral("DATE_END")).asDate().toString(QStringLiteral("dd.MM.yyyy")),
                               forming ? QStringLiteral("формируется") : QStringLiteral("принимается"),
                               ReadRunMark(mark).shown);
    }
    running.close();
    if (inProgress.isEmpty())
        return QString();
    return (intakes ? QStringLiteral("Идет прием отчета этого ЛПУ: ") : QStringLiteral("Идет формирование отчета этого ЛПУ: "))
        + inProgress.join(QStringLiteral("; "))
        + (intakes ? QStringLiteral(". Удалите ЛПУ, когда прием закончится.")
                   : QStringLiteral(". Удалите ЛПУ, когда формирование закончится."));
}

} // namespace

// Returns true once the hospital is gone from the report database, even if the acts database did
// not follow, and false when the user declines, the licence check fails or the deletion is
// refused. The turn only decides the step and its reason; messages about them are shown after it
// ends.
bool OrgBooks::deleteHospital(int lpu, ReportEvents& events)
{
    if (!RequireLicenseEditor())
        return false;
    auto& ui = dialogs::dialogs();
    if (ui.question(QStringLiteral("Подтверждение"),
                    QStringLiteral("После удаления ЛПУ оно будет не доступно для экспертизы, при удалении ЛПУ удалятся все "
                                   "отделения, реестры, лицензии и прочие данные о ЛПУ. Удалить ЛПУ?"))
        != dialogs::Answer::Yes)
        return false;
    const QString refused = QStringLiteral("Невозможно удалить выбранное ЛПУ");
    auto refuse = [&](const QString& why) {
        ui.error(kError, refused + QStringLiteral("\n") + why);
        return false;
    };
    db::Connection* acts = events.connectedActs();
    // One unit over both databases in the one order of locks: the hospital's row, its reports and
    // their cases first; then the hospital with everything of it and the reports' deletion
    // records; only then the acts database. An intake that stores a report for the hospital holds
    // its row until it commits, and leaves its report marked until its sanctions are sent: the
    // deletion waits for neither, it is refused by name. The report database commits first:
    // should the acts commit not follow, or no acts database be connected here, the next start
    // with the acts database removes exactly those sanctions.
    enum class Step { Deleted, Refused, ActsNotCommitted };
    QString why;
    QList<int> pending;
    Step step = Step::Deleted;
    try {
        step = db::inTurn(connection_, QStringLiteral("ЛПУ %1").arg(lpu), [&](db::Turn& turn) {
            // Identifiers gathered by an earlier run of this body would belong to records that
            // were rolled back, so the list starts empty.
            pending.clear();
            // Rolls the unit back at once and carries the reason out in `why`. The error window
            // opens only after the turn, so no row stays locked while the user reads it.
            const auto refusedWith = [&](const QString& text) {
                why = text;
                turn.unit().rollback();
                return Step::Refused;
            };
            // The hospital first; its reports only once the marks of the runs that hold them are
            // read: a run sending a report's sanctions holds the report's row meanwhile.
            if (!ReportRows().hospital(lpu).take(connection_).holdsHospital(lpu))
                return refusedWith(QStringLiteral("ЛПУ %1 нет в справочнике: оно уже удалено.").arg(lpu));
            // An intake that lives refuses the deletion before any report or case is taken: only
            // while its run lives (its process, on this workstation; its mark's age, on any), never
            // for a dead one.
            if (const QString running = RunsOfHospital(connection_, lpu, true); !running.isEmpty())
                return refusedWith(running);
            try {
                ReportRows().reportsOfHospital(lpu).withTheirCases().take(connection_);
            } catch (const db::BusyError& e) {
                // A report (or a case of it) held longer than the unit waits: the run whose mark
                // that report carries is named by it as it stands now, however long ago the run
                // refreshed it (a run stopped for a while still holds its report). A row of a report
                // no run marks is told as the row: a run's mark on another report says nothing of
                // who holds this one.
                std::optional<QString> held;
                // The look goes through a connection and a transaction of its own, set not to wait
                // on locks, so it stays apart from the unit that has just failed to get the row.
                // The condition on LPU keeps a report of another hospital from being named.
                try {
                    db::Connection beside(db::StatementPath::Direct);
                    beside.open(connection_.params().sideAttachment());
                    db::Transaction look(beside, db::LockWait::Refuse);
                    const QString mark = beside
                                             .scalar(QStringLiteral("select INTAKE_RUN from REPORTS where REPN = :repn and "
                                                                    "LPU = :lpu"),
                                                     {{QStringLiteral("repn"), ReportOfRowName(e.row())},
                                                      {QStringLiteral("lpu"), lpu}})
                                             .toString()
                                             .trimmed();
                    // Here liveOnly is false: the row is known to be held, so an old mark must not
                    // hide its run. Passing the mark keeps the hospital's other runs out of the
                    // message.
                    if (!mark.isEmpty())
                        held = RunsOfHospital(beside, lpu, false, mark);
                } catch (const db::DbError&) {
                    // Told as the row that is held.
                }
                // Nothing to name means the report bore no mark, the mark was gone by the second
                // query, or the look itself failed. The bare throw then passes on the original
                // BusyError, since the handler of the look's own error has already ended.
                if (held && !held->isEmpty())
                    return refusedWith(*held);
                throw;
            }
            // Another hospital that names this one as its successor would name nothing.
            QStringList successorOf;
            // A hospital that names itself as successor does not block its own deletion, hence the
            // second condition.
            db::Query heirs(connection_, QStringLiteral("select trim(NAME) as NAME from LPU where LPURECEIVER = :lpu and "
                                                        "ID <> :lpu order by ID"));
            heirs.setParam(QStringLiteral("lpu"), lpu);
            for (heirs.open(); !heirs.eof(); heirs.next())
                successorOf << heirs.fieldByName(QStringLiteral("NAME")).asString();
            heirs.close();
            if (!successorOf.isEmpty())
                return refusedWith(QStringLiteral("Оно указано правопреемником ЛПУ: ") + successorOf.join(QStringLiteral(", ")));

            // SANCTIONED is 1 when at least one case of the report has one of the five sums
            // filled, and NULL otherwise. The test is for NULL, so a sum of 0 counts as filled.
            // The rows must be read before SP_DELETELPU runs, because the deletion records are
            // built from them.
            db::Query reports(connection_, QStringLiteral(
                "select r.REPN, r.DATE_BEG, r.DATE_END, r.TIP_STAC, r.OPLAT, (select first 1 1 from STACION s where s.REPN = "
                "r.REPN and (s.SUM_MEK is not null or s.SUM_MEE is not null or s.SUM_EKMP is not null or s.SMO_MEE is not "
                "null or s.SMO_EKMP is not null)) as SANCTIONED "
                "from REPORTS r where r.LPU = :lpu order by r.REPN"));
            reports.setParam(QStringLiteral("lpu"), lpu);
            // Each report with the kinds of care its sanctions are kept under.
            QList<PendingWork> all;
            bool sanctioned = false;
            for (reports.open(); !reports.eof(); reports.next()) {
                all.append(PendingWork::ofReport(PendingKind::DeletedReport,
                                                 SankReport::period(reports.fieldByName(QStringLiteral("REPN")).asInt(),
                                                                    reports.fieldByName(QStringLiteral("DATE_BEG")).asDate(),
                                                                    reports.fieldByName(QStringLiteral("DATE_END")).asDate()),
                                                 ReportUslOk(reports.fieldByName(QStringLiteral("TIP_STAC")).asInt(),
                                                             reports.fieldByName(QStringLiteral("OPLAT")).asInt())));
                sanctioned = sanctioned || !reports.fieldByName(QStringLiteral("SANCTIONED")).isNull();
            }
            reports.close();
            // Sanctions in the cases call for the acts database when its use is switched on;
            // without a connection the deletion stops here. When its use is switched off, or no
            // case has a sum, the deletion goes on and the pending records remain.
            if (sanctioned && events.adoEnabled() && !acts)
                return refusedWith(ReportEvents::noActsMessage());

            connection_.execute(QStringLiteral("execute procedure SP_DELETELPU(:plpu)"), {{QStringLiteral("plpu"), lpu}});
            // Written in the same unit as the deletion, so the reports cannot vanish without a
            // record of the sanctions still to be removed from the acts.
            for (const PendingWork& r : all)
                pending << RecordPendingWork(connection_, r);

            // Begun only after all work on the report database, and left empty when no acts
            // database is connected.
            std::optional<db::Transaction> actsWork;
            if (acts) {
                actsWork.emplace(*acts);
                QStringList held;
                // The loop does not stop at the first report whose sanctions are held by acts, so
                // that the refusal lists all such reports at once.
                for (const PendingWork& r : all)
                    if (db::taking(SanctionRowsName(r.report.repn),
                                   [&] { return RemoveSanctionsOfReport(*acts, r.report, r.kinds()).held > 0; }))
                        held << QString::number(r.report.repn);
                if (!held.isEmpty()) {
                    // The acts transaction is dropped uncommitted before the report unit is rolled
                    // back, so sanctions already removed for other reports in this loop are not
                    // lost on one side only.
                    actsWork.reset();
                    return refusedWith(QStringLiteral("Санкции отчётов ") + held.join(QStringLiteral(", "))
                                       + QStringLiteral(" включены в акты. Сначала удалите акты."));
                }
            }
            // An empty text means that the work is complete. Any other text says why the acts part
            // failed after the report database had committed, so it must not be handled as a
            // refusal.
            why = CommitReportThenActs(turn, actsWork ? &*actsWork : nullptr, "hospital.delete.betweenDatabases",
                                       QStringLiteral("Удаление санкций ЛПУ"));
            return why.isEmpty() ? Step::Deleted : Step::ActsNotCommitted;
        });
    } catch (const db::DbError& e) {
        // The hospital's row held by a unit that stores a report for it says which intake holds it
        // (HospitalBusy), or that the hospital is held.
        return refuse(dialogs::describeFailure(e));
    }
    // The hospital is gone in both remaining outcomes, so its notices are removed even when the
    // acts commit failed.
    if (step != Step::Refused)
        RemoveNoticesOfDeletedHospitals(connection_);
    switch (step) {
    case Step::Refused:
        return refuse(why);
    // The pending records are left in place on this path, because the next start needs them to
    // finish the removal.
    case Step::ActsNotCommitted:
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("ЛПУ удалено, но санкции его отчётов не удалось удалить из базы актов: ")
                                                              + why
                                                              + QStringLiteral("\nОни будут удалены при следующем запуске программы."));
        return true;
    case Step::Deleted:
        break;
    }
    // Reached only when no commit failed. With the acts database connected its sanctions are
    // removed and the records have served; without it they must stay for a later start.
    if (acts)
        for (int id : pending)
            ClearPendingWork(connection_, id);
    return true;
}

// Lists the user tables in name order from the Firebird catalogue. A NULL system flag is read as
// 0, views are left out by their RDB$VIEW_BLR, and names are trimmed because the catalogue may pad
// them with blanks.
QStringList OrgBooks::tableNames() const
{
    db::Query q(connection_, QStringLiteral("select trim(RDB$RELATION_NAME) as N from RDB$RELATIONS where "
                                            "coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null order by 1"));
    QStringList names;
    for (q.open(); !q.eof(); q.next())
        names << q.fieldByName(QStringLiteral("N")).asString();
    return names;
}

// Returns the name as the database spells it, not as it was typed: " stacion " gives "STACION" if
// that table exists. An empty result means no such table, and callers must test for it before
// putting the name into SQL text. The catalogue is read anew at each call.
QString OrgBooks::checkedTableName(const QString& name) const
{
    for (const QString& t : tableNames())
        if (t.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return t;
    return QString();
}

} // namespace zared::vorlask
