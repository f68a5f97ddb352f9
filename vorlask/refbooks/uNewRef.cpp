/*
 * Loads four dated reference tables from DBF files and shows six reference books in one dialog,
 * one book per visit. The loads for FMES and ONECH_COST work on a period the user gives, while
 * TRAINING_COST and FEDDOP are replaced whole; a load reports its result as an outcome or a row
 * count, and the dialog then rereads its grid through the queries of TDM. Enter2NewRef must run
 * before the dialog is shown, because it picks the page, resets its filters and reads its data.
 * The month page works differently: it edits flags in a plain table widget, remembers the values
 * it read and writes against them. The main window reaches all this through the provider that
 * InstallNewRef registers.
 */
#include "uNewRef.h"

#include "CommonU.h"
#include "DbfLoad.h"
#include "FormMESWorkU.h"
#include "HospitalRows.h"
#include "LeftRowsPanel.h"
#include "PageWidgets.h"
#include "VorlaskServices.h"
#include "uDM.h"

#include "common/PageTabs.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/QueryTableModel.h"
#include "platform/db/RowEdit.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include "common/DateEdits.h"
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSet>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace zared::vorlask {

namespace {

const QString kError = QStringLiteral("Ошибка");
const QString kInfo = QStringLiteral("Информация");
const QString kBookLoaded = QStringLiteral("Справочник успешно загружен");

// The federal standards follow the standards' rules; their questions are confirmations, and a
// missing date is a notice.
DatedBookTexts fmesTexts()
{
    // Starting from the texts of the standards' book means a message not replaced below reads the
    // same for both books, and a change there shows up here too.
    DatedBookTexts texts = mesBookTexts();
    texts.bookName = QStringLiteral("Федеральные МЭС");
    texts.closeQuestionCaption = QStringLiteral("Подтверждение");
    texts.dateMissingKind = dialogs::DialogKind::Information;
    texts.dateMissingCaption = kInfo;
    return texts;
}

} // namespace

ModernBooks::ModernBooks(db::Connection& connection) : connection_(connection) {}

// DatedBook handles the period and calls the lambda below for the file itself. The lambda returns
// false when no file was chosen, found or opened, and true once every kept row is inserted; a
// failed insert leaves it by exception. A non-empty pickedFile takes the place of the file dialog.
DatedBook::Outcome ModernBooks::loadFmes(const QDate& from, const QDate& to, const QString& pickedFile)
{
    auto& ui = dialogs::dialogs();
    DatedBook book(connection_, QStringLiteral("FMES"), fmesTexts());
    const DatedBook::Outcome outcome = book.load(from, to, [&](const QDate& f, const QDate& t) {
        const QString picked = pickedFile.isEmpty()
                                   ? ui.openFile(QStringLiteral("Файлы фед.МЭСов (group.dbf; fmes.dbf)"), QString(),
                                                 QStringLiteral("Файлы фед.МЭСов (group.dbf; fmes.dbf)"))
                                   : pickedFile;
        if (picked.isEmpty())
            return false;
        // Both files are looked up in the folder of the chosen one, so the user may pick either
        // group.dbf or fmes.dbf and gets the same load.
        const QString folder = QFileInfo(picked).absolutePath();
        const QString groupPath = dbf::resolveFile(folder, QStringLiteral("group.dbf"));
        const QString fmesPath = dbf::resolveFile(folder, QStringLiteral("fmes.dbf"));
        if (groupPath.isEmpty() || fmesPath.isEmpty()) {
            ui.error(kError, QStringLiteral("Не найден один из файлов фед.стандартов (fmes.dbf или group.dbf)"));
            return false;
        }
        DbfSource groups, standards;
        const QString openFailed = QStringLiteral("Невозможно открыть файлы фед.стандартов");
        if (!groups.open(groupPath, {{"ID", 'N', true}}, openFailed)
            || !standards.open(fmesPath, {{"ID", 'N', true}, {"KOD", 'N', true}, {"FFOMS_COST", 'N', false},
                                          {"ZARED_COST", 'N', false}, {"DIAG", 'C', false}, {"KOEFF", 'N', false}},
                               openFailed))
            return false;
        // The standards of the groups of "group.dbf", ordered by group and code.
        QSet<qint64> groupIds;
        // These IDs decide which standards are taken. If group.dbf holds 1 and 2, a record of
        // fmes.dbf with ID 3 is passed over silently and is not an error.
        for (dbf::DbfCursor c(groups.table()); !c.eof(); c.next())
            groupIds.insert(c.record().toInt(QStringLiteral("ID")));
        // Holds the values of one record by itself, because the cursor has moved on by the time
        // the rows are sorted and inserted. The group is the ID field of fmes.dbf and goes to the
        // MGROUP column.
        struct Row {
            qint64 group, kod;
            // Sorting loses the place in the file, so the record number travels with the row for
            // the failure message.
            int recno;
            QVariant ff, tf, koeff;
            QString diag;
        };
        std::vector<Row> rows;
        for (dbf::DbfCursor c(standards.table()); !c.eof(); c.next()) {
            const dbf::DbfRecord& r = c.record();
            const qint64 id = r.toInt(QStringLiteral("ID"));
            if (groupIds.contains(id))
                rows.push_back({id, r.toInt(QStringLiteral("KOD")), r.recordNumber(), DbfMoney(r, QStringLiteral("FFOMS_COST")),
                                DbfMoney(r, QStringLiteral("ZARED_COST")), DbfDecimal(r, QStringLiteral("KOEFF"), 4),
                                r.text(QStringLiteral("DIAG")).trimmed()});
        }
        // Pairs compare by group first, then by code: (2,10), (1,20), (1,5) are inserted as (1,5),
        // (1,20), (2,10). The stable sort keeps records with the same group and code in file
        // order.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return std::pair(a.group, a.kod) < std::pair(b.group, b.kod); });
        // One query object serves all rows, so every parameter has to be set again on each pass;
        // one left out would not belong to the current row.
        db::Query ins(connection_, QStringLiteral("insert into FMES (KOD, DATEFROM, DATETO, FFOMS_COST, ZARED_COST, MGROUP, DIAG, KOEFF)"
                                                  " values (:kod, :df, :dt, :ff, :tf, :grp, :diag, :koeff)"));
        int done = 0;
        for (const Row& row : rows) {
            ins.setParam(QStringLiteral("kod"), row.kod);
            ins.setParam(QStringLiteral("df"), f);
            // An end date that was not given is stored as null, which marks the standard as
            // open-ended.
            ins.setParam(QStringLiteral("dt"), t.isValid() ? QVariant(t) : QVariant());
            ins.setParam(QStringLiteral("ff"), row.ff);
            ins.setParam(QStringLiteral("tf"), row.tf);
            ins.setParam(QStringLiteral("grp"), row.group);
            ins.setParam(QStringLiteral("diag"), row.diag);
            ins.setParam(QStringLiteral("koeff"), row.koeff);
            try {
                ins.exec();
            } catch (const db::DbError& e) {
                // The message has to lead the user to the record in fmes.dbf. The table's MGROUP
                // column is filled from the file's ID field, so the name is turned back; other
                // columns are called the same on both sides. The exception also ends the loop, so
                // later rows are not tried.
                throw std::runtime_error(DbfWriteFailure(fmesPath, row.recno, e, [](const QString& column) {
                                             return column == u"MGROUP" ? QStringLiteral("ID") : column;
                                         }).toStdString());
            }
            // The total is the number of rows kept after the group filter, not the number of
            // records in the file, so the progress reaches its end on the last insert.
            LoadStep(++done, int(rows.size()));
        }
        return true;
    });
    return outcome;
}

int ModernBooks::eraseFmesOnDate(const QDate& date, const QString& typed)
{
    // The date goes along with the text of the date field as it stood in the dialog, so the book
    // can work with what the user entered as well as with the parsed value.
    return DatedBook(connection_, QStringLiteral("FMES"), fmesTexts()).eraseOnDate(date, typed);
}

namespace {

// A replace-all load of a small dated table from its file; a table of hospitals' rows names the
// file's field of the hospital (`hospitalField`), whose hospitals the load takes first.
int replaceAll(db::Connection& connection, const QString& path, const QList<ExpectedField>& fields, const QString& table,
               const QString& insertSql, const std::function<void(db::Query&, const dbf::DbfRecord&)>& bind,
               const QString& hospitalField = QString())
{
    auto& ui = dialogs::dialogs();
    DbfSource src;
    // A file that does not open ends the load before the transaction starts, so the table keeps
    // its old rows. The result -1 means failure in both places that return it.
    if (!src.open(path, fields, QStringLiteral("Невозможно открыть файл справочника")))
        return -1;
    // Counts inserted rows and becomes the result. A file without records gives 0, which callers
    // treat as a completed load, and the table is then empty.
    int count = 0;
    try {
        // The delete and all inserts share this transaction and are committed only after the last
        // row, so other users do not get a half-filled book.
        db::Transaction tr(connection);
        // The hospitals are taken before the delete, so a refusal arrives before any row of the
        // table has been touched. Tables without a hospital column leave the field name empty and
        // skip this.
        if (!hospitalField.isEmpty())
            TakeHospitalsToWrite(connection, HospitalsOfFile(src.table(), hospitalField), HospitalCodes::OfFile);
        // A table name cannot be a bound parameter, so it is joined into the text; the callers
        // pass it as a constant.
        connection.execute(QStringLiteral("delete from ") + table);
        db::Query ins(connection, insertSql);
        const int total = src.table().recordCount();
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            // The callback must set every parameter of the insert, since the same query object is
            // used for each record.
            bind(ins, c.record());
            try {
                ins.exec();
            } catch (const db::DbError& e) {
                // Rethrown as the same type so that the handler below shows it, but now with the
                // file and the record number, which the database error alone does not carry.
                throw db::DbError(DbfWriteFailure(path, c.record().recordNumber(), e));
            }
            LoadStep(++count, total);
        }
        tr.commit();
    } catch (const db::DbError& e) {
        ui.error(kError, dialogs::describeFailure(e));
        return -1;
    }
    return count;
}

} // namespace

// Replaces the whole of TRAINING_COST. Each record brings its own dates, so no period is asked
// for, and naming LPU as the hospital field makes replaceAll take the hospitals of the file first.
int ModernBooks::loadTraining(const QString& path)
{
    return replaceAll(connection_, path,
                      {{"LPU", 'N', true}, {"COST", 'N', false}, {"DATEFROM", 'D', true}, {"DATETO", 'D', false}},
                      QStringLiteral("TRAINING_COST"),
                      QStringLiteral("insert into TRAINING_COST (LPU, DATEFROM, DATETO, COST) values (:lpu, :df, :dt, :cost)"),
                      [](db::Query& q, const dbf::DbfRecord& r) {
                          q.setParam(QStringLiteral("lpu"), r.toInt(QStringLiteral("LPU")));
                          q.setParam(QStringLiteral("df"), DbfDate(r, QStringLiteral("DATEFROM")));
                          q.setParam(QStringLiteral("dt"), DbfDate(r, QStringLiteral("DATETO")));
                          q.setParam(QStringLiteral("cost"), DbfMoney(r, QStringLiteral("COST")));
                      },
                      QStringLiteral("LPU"));
}

// Replaces the whole of FEDDOP in the same way as the retraining load, but its rows belong to a
// profile and not to a hospital, so no hospital field is passed and no hospitals are taken.
int ModernBooks::loadFeddop(const QString& path)
{
    return replaceAll(connection_, path,
                      {{"PROFIL", 'N', true}, {"ADULT", 'N', false}, {"CHILD", 'N', false}, {"DATEFROM", 'D', true},
                       {"DATETO", 'D', false}},
                      QStringLiteral("FEDDOP"),
                      QStringLiteral("insert into FEDDOP (PROFIL, DATEFROM, DATETO, ADULT, CHILD) values (:p, :df, :dt, :a, :c)"),
                      [](db::Query& q, const dbf::DbfRecord& r) {
                          q.setParam(QStringLiteral("p"), r.toInt(QStringLiteral("PROFIL")));
                          q.setParam(QStringLiteral("df"), DbfDate(r, QStringLiteral("DATEFROM")));
                          q.setParam(QStringLiteral("dt"), DbfDate(r, QStringLiteral("DATETO")));
                          q.setParam(QStringLiteral("a"), DbfMoney(r, QStringLiteral("ADULT")));
                          q.setParam(QStringLiteral("c"), DbfMoney(r, QStringLiteral("CHILD")));
                      });
}

// Loads single-channel costs for one period. The order is: check the dates, hold the book, find
// out whether existing rows must be closed and ask, choose and open the file, and only then start
// the transaction that takes the hospitals, closes the old rows and inserts the new ones. Up to
// that transaction nothing is written, so each early return leaves the costs as they were.
// Refused, Declined, Cancelled and Failed tell the caller at which stage it ended.
DatedBook::Outcome ModernBooks::loadOnech(const QDate& from, const QDate& to, const QString& pickedFile)
{
    auto& ui = dialogs::dialogs();
    // The start is required because all later checks compare against it and every inserted row
    // takes it as DATEFROM; the end may stay empty.
    if (!from.isValid()) {
        ui.information(kInfo, QStringLiteral("Дата начала действия стоимостей должна быть задана обязательно"));
        return DatedBook::Outcome::Refused;
    }
    // An end equal to the start passes and gives a period of one day.
    if (to.isValid() && to < from) {
        ui.error(kError, QStringLiteral("Дата окончания периода раньше даты начала"));
        return DatedBook::Outcome::Refused;
    }
    // Null stands for an open end, both in the overlap query and in the inserted rows.
    const QVariant toValue = to.isValid() ? QVariant(to) : QVariant();
    // A load running elsewhere is told now, not after waiting on its rows.
    const std::unique_ptr<DatedBookHold> held = onechBook().hold();
    // The hold lives in a local pointer and therefore lasts until the method returns, through the
    // questions, the file dialog and the load itself.
    if (!held)
        return DatedBook::Outcome::Refused;
    // Straight to the load when every row ended before the start and none is open.
    const int open = connection_.scalar(QStringLiteral("select count(*) from ONECH_COST where DATETO is null")).toInt();
    const QVariant latest = connection_.scalar(QStringLiteral("select max(DATETO) from ONECH_COST"));
    // Example: with no open rows and a latest end of 28 February, a start of 1 March is clear and
    // nothing is asked. A latest end of 1 March is not, since both periods would cover that day.
    // An empty table has no latest end and is clear too.
    const bool clear = open == 0 && (latest.isNull() || latest.toDate() < from);
    bool closeRows = false;
    if (!clear) {
        // The rows the start cuts: rows running across it that end within the new period, and
        // open rows that began before it.
        const int cut = connection_
                            .scalar(QStringLiteral("select count(*) from ONECH_COST where "
                                                   "(DATEFROM < :f and DATETO > :f and (cast(:t as date) is null or DATETO <= :t))"
                                                   " or (DATETO is null and DATEFROM < :f)"),
                                    {{QStringLiteral("f"), from}, {QStringLiteral("t"), toValue}})
                            .toInt();
        // Zero means there is nothing the start could cut short. For a period from 1 March to 30
        // June, a row from 1 January to 31 May counts; a row from 1 January to 31 December does
        // not, as it ends after the new period; an open row beginning on 1 March itself does not,
        // as it has to begin earlier.
        if (cut == 0) {
            ui.error(kError, QStringLiteral("Заперещено менять справочники внутри\nуже используемого периода"));
            return DatedBook::Outcome::Refused;
        }
        // Closing the rows after the start would leave a later period ending before it begins.
        const QString later = onechBook().laterRowRefusal(from);
        // An empty text means there is no such later row; otherwise the text itself is the message
        // to show.
        if (!later.isEmpty()) {
            ui.error(kError, later);
            return DatedBook::Outcome::Refused;
        }
        if (ui.question(QStringLiteral("Подтверждение"),
                        QStringLiteral("Программа определила что на данный период уже существуют стоимости, проверьте "
                                       "корректность дат или воспользуйтесь удалением на дату"),
                        dialogs::Buttons::YesNo, dialogs::Answer::Yes, dialogs::QuestionIcon::Warning)
            != dialogs::Answer::Yes)
            return DatedBook::Outcome::Declined;
        // Only the consent is noted here. The closing waits until the file has been chosen and
        // opened, so that cancelling there costs nothing.
        closeRows = true;
    }
    // Closing and loading are one unit: what did not come through leaves the rows in force.
    const QString keptOpen = QStringLiteral("Новые стоимости не загружены, прежние стоимости остаются действующими");
    // For endings before the transaction starts. A user who agreed to close the old costs must
    // learn that they were not closed; without that consent there is nothing to explain.
    const auto notLoaded = [&] {
        if (closeRows)
            ui.information(kInfo, keptOpen);
    };
    // The same notice in the form of a suffix for the error messages below. It is empty when no
    // rows were to be closed, so those messages then carry only the failure.
    const QString undone = closeRows ? QLatin1Char('\n') + keptOpen : QString();
    const QString path = pickedFile.isEmpty()
                             ? ui.openFile(QStringLiteral("Стоимости одноканального (onech_cost.dbf)"), QString(),
                                           QStringLiteral("Стоимости одноканального (onech_cost.dbf)"))
                             : pickedFile;
    if (path.isEmpty()) {
        notLoaded();
        return DatedBook::Outcome::Cancelled;
    }
    DbfSource src;
    if (!src.open(path, {{"LPU", 'N', true}, {"TIP_STAC", 'N', true}, {"COST", 'N', false}},
                  QStringLiteral("Невозможно открыть файл стоимостей одноканального финансирования"))) {
        notLoaded();
        return DatedBook::Outcome::Cancelled;
    }
    // The unit begins once the file is chosen: a hospital changed while the user looked for it is
    // taken as it stands then, not refused as changed under an older view.
    db::Transaction tr(connection_);
    // The hospitals of the file first, before the rows the load closes: none the book does not
    // hold (deleted on another workplace, or a code it never had) gets costs.
    try {
        // Runs inside the transaction and ahead of the closing, so an unacceptable hospital code
        // stops the load while the old rows are still unchanged.
        TakeHospitalsToWrite(connection_, HospitalsOfFile(src.table(), QStringLiteral("LPU")), HospitalCodes::OfFile);
    } catch (const db::DbError& e) {
        // The rollback comes before the message, so the transaction is not kept open while the
        // user reads it. The other handlers of this method follow the same order.
        tr.rollback();
        ui.error(kError, dialogs::describeFailure(e) + undone);
        return DatedBook::Outcome::Failed;
    }
    if (closeRows) {
        try {
            // The closing date is the day before the start: for 1 March it is 28 February, or 29
            // in a leap year, so old and new costs never share a day. Rows that ended on or before
            // it do not match the condition and keep their dates.
            onechBook().closeRows(from.addDays(-1), QStringLiteral("DATETO > :close or DATETO is null"));
        } catch (const db::DbError& e) {
            tr.rollback();
            ui.error(kError, QStringLiteral("Программе не удалорсь закрыть стоимости. Операция отменена\n") + e.message());
            return DatedBook::Outcome::Failed;
        }
        // Told as soon as they are closed, before the new rows are loaded; a load that does not
        // come through takes the closing back and says so.
        ui.information(kInfo, QStringLiteral("Стоимости были успешно закрыты, теперь можно загрузить новые "));
    }
    try {
        db::Query ins(connection_, QStringLiteral("insert into ONECH_COST (LPU, TIP_STAC, DATEFROM, DATETO, COST)"
                                                  " values (:lpu, :ts, :df, :dt, :cost)"));
        const int total = src.table().recordCount();
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            const dbf::DbfRecord& r = c.record();
            ins.setParam(QStringLiteral("lpu"), r.toInt(QStringLiteral("LPU")));
            ins.setParam(QStringLiteral("ts"), r.toInt(QStringLiteral("TIP_STAC")));
            // All rows get the period entered by the user; unlike the retraining and day-hospital
            // files, this one is not read for dates.
            ins.setParam(QStringLiteral("df"), from);
            ins.setParam(QStringLiteral("dt"), toValue);
            ins.setParam(QStringLiteral("cost"), DbfMoney(r, QStringLiteral("COST")));
            try {
                ins.exec();
            } catch (const db::DbError& e) {
                // Adds the file and record number and keeps the type, so the handler below catches
                // it and takes back the closing along with the rows already inserted.
                throw db::DbError(DbfWriteFailure(path, r.recordNumber(), e));
            }
            LoadStep(r.recordNumber() + 1, total);
        }
        // The closed old rows and the new ones take effect together here; a failure anywhere
        // before this point undoes both.
        tr.commit();
    } catch (const db::DbError& e) {
        tr.rollback();
        ui.error(kError, dialogs::describeFailure(e) + undone);
        return DatedBook::Outcome::Failed;
    }
    return DatedBook::Outcome::Loaded;
}

// Builds the book afresh for each use, so the hold, the check for later rows, the closing and the
// deletion all work with the same table, texts and row names.
DatedBook ModernBooks::onechBook()
{
    DatedBookTexts texts = fmesTexts();
    texts.bookName = QStringLiteral("Стоимости одноканального финансирования");
    texts.eraseQuestion = QStringLiteral("Вы уверены что хотите удалить все стоимости, действующие на дату ");
    DatedBook book(connection_, QStringLiteral("ONECH_COST"), texts);
    // A cost is identified by hospital and type of stay together, so both columns are given as the
    // names of a row.
    book.setRowNames({QStringLiteral("LPU"), QStringLiteral("TIP_STAC")});
    return book;
}

int ModernBooks::eraseOnechOnDate(const QDate& date, const QString& typed)
{
    // Uses the same book as the load, with the question text set there for costs instead of the
    // one for standards.
    return onechBook().eraseOnDate(date, typed);
}

// ---- group list and number edit -----------------------------------------------------------------------

QList<FedMesGroupItem> FedMesGroupItems(TDM& dm)
{
    // The first entry carries a null sign and an empty name, which setFedMes takes as no
    // restriction to a group.
    QList<FedMesGroupItem> out{{QStringLiteral("Все группы"), QChar(), QString()}};
    for (dm.MESGROUP.open(); !dm.MESGROUP.eof(); dm.MESGROUP.next()) {
        const QString voz = dm.MESGROUP.fieldByName(QStringLiteral("VOZ")).asString().trimmed();
        const QString name = dm.MESGROUP.fieldByName(QStringLiteral("GROUP_NAME")).asString().trimmed();
        // Only the two known signs produce an entry; a group with another or an empty VOZ does not
        // appear in the list. The prefix keeps an adult and a children's group of the same name
        // apart.
        if (voz == QStringLiteral("В"))
            out.append({QStringLiteral("Взр. ") + name, u'В', name});
        else if (voz == QStringLiteral("Д"))
            out.append({QStringLiteral("Дет. ") + name, u'Д', name});
    }
    dm.MESGROUP.close();
    return out;
}

// Reverses the labels made by FedMesGroupItems, because the combo box keeps only the text. A label
// without either prefix, such as the entry for all groups, comes back with a null sign and an
// empty name.
FedMesGroupItem FedMesGroupOf(const QString& text)
{
    FedMesGroupItem item{text, QChar(), QString()};
    if (text.contains(QStringLiteral("Дет.")))
        item.voz = u'Д';
    else if (text.contains(QStringLiteral("Взр.")))
        item.voz = u'В';
    else
        return item;
    // The first dot is the one that ends the prefix, so dots inside the group's name survive:
    // "Взр. Онкол. профиль" gives "Онкол. профиль".
    const qsizetype dot = text.indexOf(u'.');
    item.name = text.mid(dot + 1).trimmed();
    return item;
}

// Returns 0 for a blank field, which the query reads as every group, and -1 for text that is not a
// plain number. " 12 " gives 12 and "007" gives 7, while "12a" gives -1.
int KsgNumberOf(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int n = t.toInt(&ok);
    // toInt alone would let a sign through, so "-5" and "+5" are turned down here. A number too
    // large for int has already left ok false.
    for (QChar c : t)
        if (!c.isDigit())
            ok = false;
    return ok ? n : -1;
}

// ---- window ------------------------------------------------------------------------------------------------

namespace {

// The order ties each column to its place in the month grid: index i is shown in grid column i +
// 1, and the headings are built as four pairs in the same order. MODERN and FEDDOP stand under
// insurer 2778, the KVT pair under 2779, the PLM pair under 2989 and the INGOR pair under the
// out-of-territory heading. Reordering one side alone would save ticks into the wrong columns.
const char* const kAvlFlags[] = {"MODERN", "FEDDOP", "MODERN_KVT", "FEDDOP_KVT", "MODERN_PLM", "FEDDOP_PLM", "MODERN_INGOR", "FEDDOP_INGOR"};

} // namespace

// Builds all six pages once and reads no book rows for the grids; that is left to Enter2NewRef.
// The hospital is kept as a function and not as a number, so the month page asks for the current
// one whenever it opens.
TfmNewRef::TfmNewRef(TDM& dm, std::function<int()> hospital, QWidget* parent)
    : QDialog(parent), dm_(dm), books_(dm.connection()), hospital_(std::move(hospital))
{
    auto* layout = new QVBoxLayout(this);
    pcNRef = new QTabWidget(this);
    layout->addWidget(pcNRef);
    // A page's index is the order in which it is added. Enter2NewRef and models_ use the same
    // numbers, so the blocks below must keep their order and a new page belongs at the end.
    auto addPage = [this](const QString& caption) {
        auto* w = new QWidget(pcNRef);
        pcNRef->addTab(w, caption);
        return w;
    };
    // Works on the model of the page, so it must be called after MakeGrid for that page. The list
    // gives both the headings and the order of the visible columns.
    auto titled = [this](int page, const QList<std::pair<const char*, const char*>>& cols) {
        QStringList names;
        for (const auto& [f, t] : cols) {
            names << QString::fromLatin1(f);
            models_[page]->setColumnTitle(QString::fromLatin1(f), QString::fromUtf8(t));
        }
        models_[page]->setColumns(names);
    };
    // Money shows its kopecks, 140.00 as well as 140.50.
    auto money = [this](int page, std::initializer_list<const char*> fields) {
        for (const char* f : fields)
            models_[page]->setColumnDecimals(QString::fromLatin1(f), 2);
    };
    // Closes the dialog at once. The month page does not use it, because it may have unsaved ticks
    // and has to ask first.
    auto okButton = [this](QWidget* p, const QString& text = QStringLiteral("OK")) {
        auto* b = new QPushButton(text, p);
        connect(b, &QPushButton::clicked, this, &QDialog::accept);
        return b;
    };

    // Page 0: federal standards.
    {
        QWidget* p = addPage(QStringLiteral("Федеральные МЭСы"));
        auto* l = new QVBoxLayout(p);
        auto* top = new QHBoxLayout;
        top->addWidget(new QLabel(QStringLiteral("Дата актуальности МЭС"), p));
        actFMES = MakeDateEdit(p);
        top->addWidget(actFMES);
        top->addWidget(new QLabel(QStringLiteral("Выбор нозоологической группы:"), p));
        cbGroup = new QComboBox(p);
        top->addWidget(cbGroup, 1);
        l->addLayout(top);
        DBGridEh1 = MakeGrid(p, models_[0]);
        titled(0, {{"KOD", "Код стандарта"}, {"DIAG", "Коды МКБ"}, {"FFOMS_COST", "Стоимость За счет ФФОМС"},
                   {"ZARED_COST", "Стоимость За счет ТФОМС"}, {"DATEFROM", "Дата начала действия"},
                   {"DATETO", "Дата окончания действия"}});
        money(0, {"FFOMS_COST", "ZARED_COST"});
        l->addWidget(DBGridEh1, 1);
        auto* bottom = new QHBoxLayout;
        pbLoadFMes = new QProgressBar(p);
        pbLoadFMes->setValue(0);
        bottom->addWidget(pbLoadFMes, 1);
        SBLoadMES = new QPushButton(QStringLiteral("Обновить МЭСы"), p);
        SBEraseMES = new QPushButton(QStringLiteral("Удалить МЭСы"), p);
        bottom->addWidget(SBLoadMES);
        bottom->addWidget(SBEraseMES);
        bottom->addWidget(okButton(p));
        l->addLayout(bottom);
        // The standards are reread when Enter is pressed in the date, not at every change of it,
        // so a date can be typed to its end without a query for each step.
        OnEnterKey(actFMES, [this] { actFMESKeyPress(); });
        connect(cbGroup, &QComboBox::currentIndexChanged, this, [this] { cbGroupChange(); });
        connect(SBLoadMES, &QPushButton::clicked, this, [this] { SBLoadMESClick(); });
        connect(SBEraseMES, &QPushButton::clicked, this, [this] { SBEraseMESClick(); });
    }
    // Page 1: retraining.
    {
        QWidget* p = addPage(QStringLiteral("Переподготовка кадров"));
        auto* l = new QVBoxLayout(p);
        DBGridEh2 = MakeGrid(p, models_[1]);
        titled(1, {{"NAME", "Медицинская организация"}, {"COST", "Доплата, р."}, {"DATEFROM", "Дата начала"},
                   {"DATETO", "Дата окончания"}});
        money(1, {"COST"});
        l->addWidget(DBGridEh2, 1);
        auto* bottom = new QHBoxLayout;
        bottom->addStretch(1);
        BitBtn3 = new QPushButton(QStringLiteral("Обновить"), p);
        bottom->addWidget(BitBtn3);
        bottom->addWidget(okButton(p));
        l->addLayout(bottom);
        // The slot is called without an argument, so it takes the empty default and asks for the
        // file; a given path would skip the dialog.
        connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    }
    // Page 2: day-hospital tariff.
    {
        QWidget* p = addPage(QStringLiteral("Доп.тариф дневных стационаров"));
        auto* l = new QVBoxLayout(p);
        DBGridEh3 = MakeGrid(p, models_[2]);
        titled(2, {{"NAME", "Профиль койки"}, {"ADULT", "Доплата за каждый п/д Взрослые"}, {"CHILD", "Доплата за каждый п/д Дети"},
                   {"DATEFROM", "Дата начала"}, {"DATETO", "Дата окончания"}});
        money(2, {"ADULT", "CHILD"});
        l->addWidget(DBGridEh3, 1);
        auto* bottom = new QHBoxLayout;
        bottom->addStretch(1);
        BitBtn5 = new QPushButton(QStringLiteral("Обновить"), p);
        bottom->addWidget(BitBtn5);
        bottom->addWidget(okButton(p));
        l->addLayout(bottom);
        connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    }
    // Page 3: participation by month.
    {
        QWidget* p = addPage(QStringLiteral("Модернизация"));
        auto* l = new QVBoxLayout(p);
        // Nine columns: the month and eight flags. The page fills a table widget by hand, as its
        // cells are check boxes compared with stored values on saving, so the constructor makes no
        // entry in models_ for page 3.
        DBGridEh4 = new QTableWidget(0, 9, p);
        QStringList heads{QStringLiteral("Месяц")};
        // Each insurer by its name in the companies' book, as the menus name it.
        QStringList insurers;
        // The order of the codes fixes the order of the heading pairs and has to agree with
        // kAvlFlags.
        for (const char* code : {"2778", "2779", "2989"})
            insurers << InsurerBookName(dm.connection(), QString::fromLatin1(code));
        insurers << QStringLiteral("Иногородние");
        for (const QString& who : insurers) {
            heads << who + QStringLiteral("\nКр. стационар") << who + QStringLiteral("\nДн. стационар");
        }
        DBGridEh4->setHorizontalHeaderLabels(heads);
        DBGridEh4->verticalHeader()->hide();
        l->addWidget(DBGridEh4, 1);
        auto* bottom = new QHBoxLayout;
        bottom->addStretch(1);
        btSave = new QPushButton(QStringLiteral("Сохранить"), p);
        btSave->setEnabled(false);
        BitBtn6 = new QPushButton(QStringLiteral("OK"), p);
        bottom->addWidget(btSave);
        bottom->addWidget(BitBtn6);
        l->addLayout(bottom);
        // The signal also comes when the program itself sets cells, so filling_ keeps openAvl from
        // marking a freshly read grid as changed.
        connect(DBGridEh4, &QTableWidget::itemChanged, this, [this] {
            if (filling_)
                return;
            avlModified_ = true;
            btSave->setEnabled(true);
        });
        connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
        connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
        // The months of hospitals the book no longer holds, by hospital: listed apart under its
        // code, for deletion only.
        leftModern = new LeftRowsPanel(dm.connection(),
            {QStringLiteral("Модернизация по месяцам ЛПУ, которых нет в справочнике (%1): только удаление"),
             QStringLiteral("select a.LPU, 'ЛПУ ' || a.LPU || ' (нет в справочнике)' as LPUNAME, count(*) as MONTHS_LEFT, "
                            "sum(iif(a.MODERN = 1 or a.FEDDOP = 1 or a.MODERN_KVT = 1 or a.FEDDOP_KVT = 1 or a.MODERN_PLM = 1 "
                            "or a.FEDDOP_PLM = 1 or a.MODERN_INGOR = 1 or a.FEDDOP_INGOR = 1, 1, 0)) as TICKED "
                            "from AVL_MODERN a where not exists (select 1 from LPU h where h.ID = a.LPU) "
                            "group by a.LPU order by a.LPU"),
             QStringLiteral("LPU"),
             {{"LPUNAME", "Лечебное учреждение"}, {"MONTHS_LEFT", "Месяцев"}, {"TICKED", "Месяцев с отметками"}},
             [](const LeftRowsPanel& l) {
                 // The second number counts months with at least one of the eight flags set, not
                 // the flags themselves: twelve months of which three have ticks, however many
                 // each, are asked about as 12 and 3.
                 return QStringLiteral("Удалить модернизацию по месяцам %1: месяцев: %2, из них с отметками: %3?")
                     .arg(l.current(QStringLiteral("LPUNAME")).toString().trimmed(),
                          l.current(QStringLiteral("MONTHS_LEFT")).toString(), l.current(QStringLiteral("TICKED")).toString());
             },
             [this](const LeftRowsPanel& l) { DeleteLeftModernMonths(dm_.connection(), l.current(QStringLiteral("LPU")).toInt()); }},
            p);
        leftModern->setOwn({DBGridEh4, btSave});
        // Position 1 puts the panel directly below the month grid and above the row of buttons,
        // which is already in the layout.
        l->insertWidget(1, leftModern->panel(), 1);
        l->addWidget(leftModern->box(), 0, Qt::AlignLeft);
    }
    // Page 4: clinical-statistical groups.
    {
        QWidget* p = addPage(QStringLiteral("Справочник КСГ"));
        auto* l = new QVBoxLayout(p);
        auto* top = new QHBoxLayout;
        auto* g1 = new QGroupBox(QStringLiteral("КСГ"), p);
        auto* g1l = new QHBoxLayout(g1);
        EditKSG = new QLineEdit(g1);
        g1l->addWidget(EditKSG);
        top->addWidget(g1);
        auto* g2 = new QGroupBox(QStringLiteral("Дата актуальности:"), p);
        auto* g2l = new QHBoxLayout(g2);
        deKSG = MakeDateEdit(g2);
        g2l->addWidget(deKSG);
        btn2 = new QPushButton(QStringLiteral("Сбросить"), g2);
        g2l->addWidget(btn2);
        top->addWidget(g2);
        top->addStretch(1);
        l->addLayout(top);
        DBGridEh5 = MakeGrid(p, models_[4]);
        titled(4, {{"KSG_ID", "Номер КСГ"}, {"KSG_NAME", "Наименование"}, {"TIP_STAC", "Тип стационара"}, {"OPLAT", "Вид оплаты"},
                   {"R_UR", "Районный"}, {"G_UR", "Городской"}, {"K_UR", "Клинический"}, {"F_UR", "Федеральный"}});
        money(4, {"R_UR", "G_UR", "K_UR", "F_UR"});
        l->addWidget(DBGridEh5, 1);
        // The list is reread at each keystroke: typing 123 asks for group 1, then 12, then 123.
        // Code that sets this field must block its signals unless it wants that reread.
        connect(EditKSG, &QLineEdit::textChanged, this, [this] { EditKSGChange(); });
        connect(deKSG, &DateBox::dateChanged, this, [this] { deKSGChange(); });
        TellWhenUnreadable(deKSG);
        connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
    }
    // Page 5: single-channel financing.
    {
        QWidget* p = addPage(QStringLiteral("Одноканальное финансирование"));
        auto* l = new QVBoxLayout(p);
        auto* top = new QHBoxLayout;
        top->addWidget(new QLabel(QStringLiteral("Дата актуальности:"), p));
        onechDA = MakeDateEdit(p);
        top->addWidget(onechDA);
        top->addStretch(1);
        l->addLayout(top);
        DBGridEh6 = MakeGrid(p, models_[5]);
        titled(5, {{"NAME", "Медицинская организация"}, {"TIP_STAC_NAME", "Тип стационара"}, {"COST", "Стоимость"},
                   {"DATEFROM", "Дата начала"}, {"DATETO", "Дата оконч."}});
        money(5, {"COST"});
        l->addWidget(DBGridEh6, 1);
        auto* bottom = new QHBoxLayout;
        bottom->addStretch(1);
        BitBtn10 = new QPushButton(QStringLiteral("Удалить"), p);
        BitBtn11 = new QPushButton(QStringLiteral("Обновить"), p);
        bottom->addWidget(BitBtn10);
        bottom->addWidget(BitBtn11);
        bottom->addWidget(okButton(p));
        l->addLayout(bottom);
        // Any change of the date rereads the costs, so the slots that set it themselves block the
        // signal and read once on their own.
        connect(onechDA, &DateBox::dateChanged, this, [this] { onechDAChange(); });
        TellWhenUnreadable(onechDA);
        connect(BitBtn10, &QPushButton::clicked, this, [this] { BitBtn10Click(); });
        connect(BitBtn11, &QPushButton::clicked, this, [this] { BitBtn11Click(); });
    }
    resize(760, 480);
}

TfmNewRef::~TfmNewRef() = default;

// An index outside 0 to 5 gives null instead of reaching past the array. Page 3 has no model made
// for it, so a caller should expect none there.
db::QueryTableModel* TfmNewRef::gridModel(int page) const { return page >= 0 && page < 6 ? models_[page] : nullptr; }

// Prepares the dialog for one book before it is shown. Only the requested tab stays visible and
// its filters go back to their starting values, so nothing remains from an earlier visit. An index
// outside 0 to 5 hides every page and reads nothing.
void TfmNewRef::Enter2NewRef(int PageIndex, const QString& Caption)
{
    for (int i = 0; i < pcNRef->count(); ++i)
        pcNRef->setTabVisible(i, i == PageIndex);
    ShowPageTabs(*pcNRef, false);
    pcNRef->setCurrentIndex(PageIndex);
    setWindowTitle(Caption);
    const QDate today = QDate::currentDate();
    switch (PageIndex) {
    case 0: {
        // Filling the combo box would otherwise start a reread of its own; with the signal held
        // back, the list is read once, after both date and group are set.
        const QSignalBlocker block(cbGroup);
        actFMES->setDate(today);
        fillGroups();
        openFedMes();
        break;
    }
    case 1: LoadGrid(dm_.train, models_[1], DBGridEh2); break;
    case 2: LoadGrid(dm_.fdop, models_[2], DBGridEh3); break;
    case 3: openAvl(); break;
    case 4: {
        // Setting the date and clearing the number would each call openKsg; blocked, they leave
        // the single read below.
        const QSignalBlocker b1(deKSG), b2(EditKSG);
        deKSG->setDate(today);
        EditKSG->clear();
        openKsg();
        break;
    }
    case 5: {
        const QSignalBlocker block(onechDA);
        onechDA->setDate(today);
        openOnec(today);
        break;
    }
    default: break;
    }
}

// ---- page 0 ------------------------------------------------------------------------------------------------

void TfmNewRef::fillGroups()
{
    // Clearing, adding the first entry and selecting an index all change the current entry, and
    // each change would run the query for standards.
    const QSignalBlocker block(cbGroup);
    cbGroup->clear();
    // Only the label is stored; openFedMes gets sign and name back from it through FedMesGroupOf.
    for (const FedMesGroupItem& item : FedMesGroupItems(dm_))
        cbGroup->addItem(item.text);
    cbGroup->setCurrentIndex(0);
}

void TfmNewRef::openFedMes()
{
    const FedMesGroupItem g = FedMesGroupOf(cbGroup->currentText());
    QDate on;
    // With an unreadable date the method stops here, so the grid keeps the rows it had and the
    // query its former parameters.
    if (!ReadDateBox(actFMES, on))
        return;
    dm_.setFedMes(on, g.voz, g.name);
    LoadGrid(dm_.fedMes, models_[0], DBGridEh1);
}

void TfmNewRef::actFMESKeyPress() { openFedMes(); }
void TfmNewRef::cbGroupChange() { openFedMes(); }

void TfmNewRef::SBLoadMESClick()
{
    TFormMESWork dlg(this);
    // Mode 1 of the dialog asks for a period to load and mode 0 for a date to erase, so the fields
    // read afterwards must be the ones that go with the mode.
    if (dlg.EnterToFormMES(1) != QDialog::Accepted)
        return;
    // Stays at Refused unless the load returns its own outcome, so the success message below
    // cannot appear for a load that was broken off.
    DatedBook::Outcome outcome = DatedBook::Outcome::Refused;
    RunPageLoad(pbLoadFMes,
                [&] { outcome = books_.loadFmes(TFormMESWork::DateOf(dlg.DEFrom), TFormMESWork::DateOf(dlg.DETo)); });
    // Told once the progress is back at 0 and the list shows what was loaded.
    openFedMes();
    if (outcome == DatedBook::Outcome::Loaded) {
        QApplication::beep();
        dialogs::dialogs().information(kInfo, QStringLiteral("МЭСы были успешно добавлены в базу"));
    }
}

void TfmNewRef::SBEraseMESClick()
{
    TFormMESWork dlg(this);
    if (dlg.EnterToFormMES(0) != QDialog::Accepted)
        return;
    books_.eraseFmesOnDate(TFormMESWork::DateOf(dlg.DEEraseMES), dlg.DEEraseMES->text());
    // Reread whatever the deletion came to, so the grid shows what the table now holds.
    openFedMes();
}

// ---- pages 1, 2 -------------------------------------------------------------------------------------------

void TfmNewRef::BitBtn3Click(const QString& given)
{
    const QString path = given.isEmpty() ? dialogs::dialogs().openFile(QStringLiteral("Файл переподготовки (training.dbf)"), QString(),
                                                                       QStringLiteral("Файл переподготовки (training.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    // Stays at -1 if the load does not come to its return, and so suppresses the success message.
    // The test below is for 0 or more, because a file without records also counts as loaded.
    int loaded = -1;
    RunPageLoad(nullptr, [&] { loaded = books_.loadTraining(path); });
    LoadGrid(dm_.train, models_[1], DBGridEh2);
    if (loaded >= 0)
        dialogs::dialogs().information(kInfo, kBookLoaded);
}

void TfmNewRef::BitBtn5Click(const QString& given)
{
    const QString path = given.isEmpty() ? dialogs::dialogs().openFile(QStringLiteral("feddop.dbf"), QString(),
                                                                       QStringLiteral("feddop.dbf (feddop.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    int loaded = -1;
    RunPageLoad(nullptr, [&] { loaded = books_.loadFeddop(path); });
    LoadGrid(dm_.fdop, models_[2], DBGridEh3);
    if (loaded >= 0)
        dialogs::dialogs().information(kInfo, kBookLoaded);
}

// ---- page 3 ------------------------------------------------------------------------------------------------

void TfmNewRef::openAvl()
{
    // From here until it is cleared near the end, changes to cells do not count as the user's
    // edits.
    filling_ = true;
    // The hospital is remembered with the grid, so a save goes to the hospital whose months are
    // shown even if the function would by then give another. Without a function the number is 0.
    avlLpu_ = hospital_ ? hospital_() : 0;
    dm_.avl_mod.setParam(QStringLiteral("lpu"), avlLpu_);
    dm_.avl_mod.open();
    DBGridEh4->setRowCount(0);
    int row = 0;
    for (; !dm_.avl_mod.eof(); dm_.avl_mod.next(), ++row) {
        DBGridEh4->insertRow(row);
        auto* month = new QTableWidgetItem(dm_.avl_mod.fieldByName(QStringLiteral("MONTHNAME")).asString());
        // The month can be selected but neither edited nor ticked.
        month->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // The row's ID in AVL_MODERN is kept in the month cell, as saving needs it to find the
        // record. In the flag cells the same role holds the stored value instead.
        month->setData(Qt::UserRole, dm_.avl_mod.fieldByName(QStringLiteral("ID")).asInt());
        DBGridEh4->setItem(row, 0, month);
        for (int i = 0; i < 8; ++i) {
            auto* flag = new QTableWidgetItem;
            flag->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            // Anything other than 1, null included, is treated as unticked and remembered as 0.
            // Saving compares by the same rule, so a null in the table does not pass for a change
            // made elsewhere.
            const int stored = dm_.avl_mod.fieldByName(QString::fromLatin1(kAvlFlags[i])).asInt() == 1 ? 1 : 0;
            flag->setCheckState(stored == 1 ? Qt::Checked : Qt::Unchecked);
            // What a save writes over.
            flag->setData(Qt::UserRole, stored);
            DBGridEh4->setItem(row, i + 1, flag);
        }
    }
    dm_.avl_mod.close();
    DBGridEh4->resizeColumnsToContents();
    avlModified_ = false;
    btSave->setEnabled(false);
    filling_ = false;
    leftModern->reopen();
}

bool TfmNewRef::saveAvl()
{
    // Returns true only when all months were written. A flag changed elsewhere rereads the grid,
    // which drops the user's ticks, while any other database failure leaves the ticks in place for
    // another attempt.
    try {
        // Each month's flags the user changed, over what the grid read: a flag another
        // workplace set meanwhile is told, and the grid shows the months as they stand.
        // The hospital first: its months' flags are not written once another workplace deleted it.
        InHospitalTurn(dm_.connection(), {avlLpu_}, [&](db::Turn&) {
            for (int row = 0; row < DBGridEh4->rowCount(); ++row) {
                db::RowEdit edit;
                for (int i = 0; i < 8; ++i) {
                    const QTableWidgetItem* flag = DBGridEh4->item(row, i + 1);
                    // Each flag is handed over with its old and its new value and a readable name
                    // made of month and heading; the heading's line break becomes a space so that
                    // the name fits on one line of a message.
                    edit.columns.append({QString::fromLatin1(kAvlFlags[i]),
                                         DBGridEh4->item(row, 0)->text() + QStringLiteral(", ")
                                             + DBGridEh4->horizontalHeaderItem(i + 1)->text().replace(u'\n', u' '),
                                         flag->data(Qt::UserRole).toInt(), flag->checkState() == Qt::Checked ? 1 : 0});
                }
                // A flag is compared as the grid shows it: anything but 1 (null too) is unticked.
                edit.shown = [](int, const QVariant& stored) { return QVariant(stored.toInt() == 1 ? 1 : 0); };
                // Gives the words for a flag's value in the message about a conflict, so the user
                // reads yes or no and not 1 or 0.
                edit.text = [](int, const QVariant& v) { return v.toInt() == 1 ? QStringLiteral("да") : QStringLiteral("нет"); };
                db::writeEditedRow(dm_.connection(), QStringLiteral("AVL_MODERN"), QStringLiteral("ID"),
                                   DBGridEh4->item(row, 0)->data(Qt::UserRole), edit);
            }
        });
    } catch (const db::RowChangedError& e) {
        dialogs::dialogs().error(kError, e.message());
        // Loads the values as they now stand, so the next save compares with them and does not run
        // into the same conflict again.
        openAvl();
        return false;
    } catch (const db::DbError& e) {
        dialogs::dialogs().error(kError, dialogs::describeFailure(e));
        return false;
    }
    // The next save writes over what this one wrote.
    for (int row = 0; row < DBGridEh4->rowCount(); ++row)
        for (int i = 0; i < 8; ++i)
            DBGridEh4->item(row, i + 1)->setData(Qt::UserRole, DBGridEh4->item(row, i + 1)->checkState() == Qt::Checked ? 1 : 0);
    // Must follow the loop above: storing a new value in a cell raises itemChanged, and as
    // filling_ is off at that moment, the handler marks the grid as modified and enables the
    // button again.
    avlModified_ = false;
    btSave->setEnabled(false);
    return true;
}

void TfmNewRef::btSaveClick() { saveAvl(); }

// Closes at once when nothing was changed. Otherwise Yes closes only after a successful save, No
// closes and drops the ticks, and Cancel returns to the grid.
void TfmNewRef::BitBtn6Click()
{
    if (!avlModified_) {
        accept();
        return;
    }
    switch (dialogs::dialogs().question(kInfo, QStringLiteral("Сохранить изменения?"), dialogs::Buttons::YesNoCancel)) {
    case dialogs::Answer::Yes:
        if (saveAvl())
            accept();
        break;
    case dialogs::Answer::No: accept(); break;
    default: break;
    }
}

// ---- page 4 ------------------------------------------------------------------------------------------------

void TfmNewRef::openKsg()
{
    // The number is checked first so that the query always gets 0 or a plain number; "12a" brings
    // a notice, the field is set to 0 and all groups are listed.
    int n = KsgNumberOf(EditKSG->text());
    if (n < 0) {
        dialogs::dialogs().information(kInfo, QStringLiteral("В номере КСГ допускаются только числа"));
        // Without the block, setting the text would call openKsg again from within itself and read
        // the list twice.
        const QSignalBlocker block(EditKSG);
        EditKSG->setText(QStringLiteral("0"));
        n = 0;
    }
    dm_.qKSG.setParam(QStringLiteral("pDB"), TFormMESWork::DateOf(deKSG));
    dm_.qKSG.setParam(QStringLiteral("KSG"), n);
    LoadGrid(dm_.qKSG, models_[4], DBGridEh5);
    // Waiting events are handled only after the grid is filled, so a keystroke that leads back
    // into openKsg starts from a finished load.
    QCoreApplication::processEvents();
}

void TfmNewRef::EditKSGChange() { openKsg(); }
void TfmNewRef::deKSGChange() { openKsg(); }

void TfmNewRef::btn2Click()
{
    // Both fields are reset silently, so the list is read once by the call below and not again for
    // each field.
    const QSignalBlocker b1(EditKSG), b2(deKSG);
    EditKSG->clear();
    deKSG->setDate(QDate::currentDate());
    openKsg();
}

// ---- page 5 ------------------------------------------------------------------------------------------------

void TfmNewRef::openOnec(const QDate& on)
{
    dm_.qONEC.setParam(QStringLiteral("dt"), on);
    LoadGrid(dm_.qONEC, models_[5], DBGridEh6);
    QCoreApplication::processEvents();
}

void TfmNewRef::onechDAChange() { openOnec(TFormMESWork::DateOf(onechDA)); }

void TfmNewRef::BitBtn10Click()
{
    TFormMESWork dlg(this);
    // The erase dialog is shared with the standards, so its captions are changed to speak of costs
    // before it is shown; the change ends with this dialog object.
    dlg.LabelEraseMES->setText(QStringLiteral("Удалить стоимости действующие на дату"));
    dlg.CBEraseMES->setText(QStringLiteral("Удалить все стоимости"));
    if (dlg.EnterToFormMES(0) != QDialog::Accepted)
        return;
    books_.eraseOnechOnDate(TFormMESWork::DateOf(dlg.DEEraseMES), dlg.DEEraseMES->text());
    openOnec(TFormMESWork::DateOf(onechDA));
}

void TfmNewRef::BitBtn11Click()
{
    TFormMESWork dlg(this);
    dlg.LabelLoadMES->setText(QStringLiteral("Загрузить стоимости, действующие в период"));
    dlg.LabelLoadNote->setText(
        QStringLiteral("* Для загрузки с открытой датой не заполняейте дату окончания срока действия"));
    if (dlg.EnterToFormMES(1) != QDialog::Accepted)
        return;
    // Read once and kept, because the start is needed again after the load to set the date of the
    // list.
    const QDate from = TFormMESWork::DateOf(dlg.DEFrom);
    DatedBook::Outcome outcome = DatedBook::Outcome::Refused;
    RunPageLoad(nullptr, [&] { outcome = books_.loadOnech(from, TFormMESWork::DateOf(dlg.DETo)); });
    if (outcome == DatedBook::Outcome::Loaded) {
        const QSignalBlocker block(onechDA);
        // Moves the list to the start of the new period; otherwise costs that begin later than the
        // date shown would be missing right after being loaded. The signal is blocked because the
        // read follows below.
        onechDA->setDate(from);
    }
    openOnec(TFormMESWork::DateOf(onechDA));
    if (outcome == DatedBook::Outcome::Loaded) {
        QApplication::beep();
        dialogs::dialogs().information(kInfo, QStringLiteral("Стоимости были успешно добавлены в базу"));
    }
}

// ---- the main window's slot -----------------------------------------------------------------------------

namespace {

// Adapts the dialog to the interface the main window uses. The form is a member and at the same
// time a Qt child of the owner, and a Qt parent deletes its children, so this object must be
// destroyed before its owner.
class NewRefWindow : public INewRefWindow {
public:
    NewRefWindow(TDM& dm, std::function<int()> hospital, QWidget* owner) : form_(dm, std::move(hospital), owner) {}
    void Enter2NewRef(int PageIndex, const QString& Caption) override { form_.Enter2NewRef(PageIndex, Caption); }
    void ShowModal() override { form_.exec(); }

private:
    TfmNewRef form_;
};

// Stays registered and makes a new window for each request. It keeps only a reference to the data
// module, which must therefore outlive it and its windows.
class NewRefProvider : public INewRef {
public:
    NewRefProvider(TDM& dm, std::function<int()> hospital) : dm_(dm), hospital_(std::move(hospital)) {}
    // The range has to match the pages built by the dialog's constructor and the cases of
    // Enter2NewRef; a new page must be added in all of them.
    bool OffersPage(int pageIndex) const override { return pageIndex >= 0 && pageIndex <= 5; }
    std::unique_ptr<INewRefWindow> Create(QWidget* owner) override
    {
        // The hospital function is copied and not moved here, since the provider needs it for the
        // next window as well.
        return std::make_unique<NewRefWindow>(dm_, hospital_, owner);
    }

private:
    TDM& dm_;
    std::function<int()> hospital_;
};

} // namespace

// Hands ownership of the provider to the registry. The data module is held by reference from here
// on, and the function is called later, each time the month page is read, so whatever it refers to
// must still exist then.
void InstallNewRef(TDM& dm, std::function<int()> hospital)
{
    installNewRef(std::make_unique<NewRefProvider>(dm, std::move(hospital)));
}

} // namespace zared::vorlask
