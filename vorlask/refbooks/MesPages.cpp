/*
 * Loads, erases, shows and prints the treatment standards (MES, MES_IT) and the nozologies
 * (NOZOLOG) with their linked standards (MES2NOZ). MesBooks does the database work: the dated
 * tables go through DatedBook, which calls back to pick files and insert rows, while nozologies
 * are replaced whole in one transaction. The three pages hold a query and a grid model each, call
 * MesBooks from their buttons and reload afterwards. Loading standards or nozologies must be
 * followed by TFormMes2NozLoad, which the pages open after a successful load. The print form walks
 * NOZOLOG and adds only the selected codes.
 */
#include "MesPages.h"

#include "CommonU.h"
#include "DbfLoad.h"
#include "FormMESWorkU.h"
#include "FormMes2NozLoadU.h"
#include "PageWidgets.h"
#include "RefBookKinds.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/QueryTableModel.h"
#include "platform/db/ColumnCheck.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/print/BandPrinter.h"
#include "platform/dialogs/Failure.h"

#include <QApplication>
#include <QCheckBox>
#include "common/DateEdits.h"
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace zared::vorlask {

namespace {

const QString kError = QStringLiteral("Ошибка");
const QString kInfo = QStringLiteral("Информация");
const QString kMesAdded = QStringLiteral("МЭСы были успешно добавлены в базу");
const QString kMesInsertFailed = QStringLiteral("Не возможно добавить МЭС в таблицу МЭСов. Операция отменена");
const QString kMesOpenFailed =
    QStringLiteral("Ошибка открытия стоимости МЭС одного из выбранных типов МЭС (городской, областной, районный)");

// One cost file per level. loadMes asks for the files in the order of this table, and the first
// ticked one then supplies KOD, NOZOLOG, SROK and KURACIA for the inserted rows.
struct LevelFile {
    MesLevel level;
    const char* filter; // also the dialog's caption
};
const LevelFile kLevelFiles[] = {
    {MesLevel::City, "Стоимости городских МЭСов (st_mesg.dbf)"},
    {MesLevel::Region, "Стоимости областных МЭСов (st_meso.dbf)"},
    {MesLevel::District, "Стоимости районных МЭСов (st_mesr.dbf)"},
};
// The two lists must stay in step: kFileCostFields is what a cost file is checked for, and
// kFileCosts, with COST put before it, is what MesFileToColumns reads from that file.
const char* const kFileCosts[] = {"G", "S", "H", "GI", "SI", "HI", "GB", "SB", "HB"};
const char* const kFileCostFields[] = {"COSTG", "COSTS", "COSTH", "COSTGI", "COSTSI", "COSTHI", "COSTGB", "COSTSB", "COSTHB"};

// A code field as text: a number without decimals, or the trimmed characters.
QString codeText(const dbf::DbfTable& table, const dbf::DbfRecord& r, const QString& field)
{
    // A field that is missing or of character type falls through to the trimmed text at the end,
    // where leading zeros are kept. Only other field types are normalised as numbers.
    const int i = table.fieldIndex(field);
    if (i >= 0 && table.fields()[i].type != 'C') {
        if (r.isNull(field))
            return QString();
        // Whole numbers go as written (leading zeros dropped), however long: a code too long
        // for its column is refused by name rather than read as another number.
        static const QRegularExpression whole(QStringLiteral("^-?\\d+$"));
        // A number written with decimals does not match the pattern and goes through toInt. A
        // whole one is handled as characters, so its length is not limited by the range of an int.
        QString written = r.text(field).trimmed();
        if (!whole.match(written).hasMatch())
            return QString::number(r.toInt(field));
        const bool negative = written.startsWith(u'-');
        // Skips the sign, then the zeros, but stops at the last character so that zero keeps one
        // digit: "00120" gives "120", "-007" gives "-7" and "000" gives "0".
        qsizetype start = negative ? 1 : 0;
        while (start < written.size() - 1 && written[start] == u'0')
            ++start;
        return (negative ? QStringLiteral("-") : QString()) + written.mid(start);
    }
    return r.text(field).trimmed();
}

// Keeps an empty field as SQL NULL, so that a term or a number of visits that was not given is not
// stored as 0.
QVariant intOrNull(const dbf::DbfRecord& r, const QString& field)
{
    return r.isNull(field) ? QVariant() : QVariant(qlonglong(r.toInt(field)));
}

// A code as the directories compare it: trailing blanks dropped (CHAR columns come padded).
QString rightTrimmed(QString s)
{
    // Only blanks at the end go. Leading blanks and other white space stay, so a caller that wants
    // them removed must do it itself, as NozologSearchCode does.
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}


} // namespace

// The word must be the middle part of the MES cost column names, since MesFileToColumns and,
// through it, the insert in loadMes are built from it. The empty string after the switch is
// reached only by a value outside the three levels.
QString MesLevelWord(MesLevel level)
{
    switch (level) {
    case MesLevel::City: return QStringLiteral("TOWN");
    case MesLevel::Region: return QStringLiteral("OBL");
    case MesLevel::District: return QStringLiteral("RAYON");
    }
    return QString();
}

// Pairs each cost field of a level file with its MES column by putting the level's word between
// COST and the suffix. For Region, COSTG goes to COSTOBLG and COSTHB to COSTOBLHB. The files of
// all levels use the same field names, so the level decides the column.
QList<std::pair<QString, QString>> MesFileToColumns(MesLevel level)
{
    QList<std::pair<QString, QString>> out;
    for (const char* c : kFileCosts)
        out.append({QStringLiteral("COST") + QString::fromLatin1(c), QStringLiteral("COST") + MesLevelWord(level) + QString::fromLatin1(c)});
    return out;
}

// Turns a partly typed code into a full one: cuts to `width`, drops leading zeros, then fills with
// zeros on the right. With width 7, "0123" becomes "123" and then 1230000. An empty text gives 0,
// and text that is not a number gives -1. A typed minus can also give a negative value, so callers
// test for >= 0 rather than for -1.
qint64 MesSearchCode(const QString& text, int width)
{
    QString s = text.left(width);
    while (s.startsWith(u'0'))
        s.remove(0, 1);
    while (s.size() < width)
        s += u'0';
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    return ok ? v : -1;
}

// The cut to seven characters comes before the leading blanks are dropped, so those blanks use up
// part of the seven: two blanks followed by "A00.123" give "A00.1". The trailing blanks go too,
// because locateRow trims only the row's side of the comparison.
QString NozologSearchCode(const QString& text)
{
    QString s = text.left(7);
    while (s.startsWith(u' '))
        s.remove(0, 1);
    return rightTrimmed(s);
}

namespace {

// The standards of intensive care follow the standards' rules and texts.
DatedBookTexts mesItBookTexts()
{
    DatedBookTexts t = mesBookTexts();
    t.bookName = QStringLiteral("МЭС реанимации");
    return t;
}

} // namespace

MesBooks::MesBooks(db::Connection& connection) : connection_(connection) {}

// Loads one validity period of standards from one cost file per ticked level. The callback given
// to DatedBook first collects and opens all files, then walks them once to compare codes, and only
// then inserts, so a cancelled dialog or a mismatch is met before the first insert. One MES row is
// made from the records standing at the same place in every file.
DatedBook::Outcome MesBooks::loadMes(const QDate& from, const QDate& to, bool city, bool region, bool district)
{
    auto& ui = dialogs::dialogs();
    // The level choice first, so that a missing one changes nothing and asks nothing.
    if (!city && !region && !district) {
        ui.information(kInfo, QStringLiteral(
            "Перед загрузкой МЭСов необходимо выбрать тип МЭС (городской, областной, районный). Для ЛПУ необходимо "
            "выбрать всего один тип МЭСа, соответствующий уровню ЛПУ"));
        return DatedBook::Outcome::Refused;
    }
    // Indexed below by the numeric value of MesLevel, so City, Region and District must be 0, 1
    // and 2 in this order.
    const bool ticked[] = {city, region, district};
    DatedBook book(connection_, QStringLiteral("MES"), mesBookTexts());
    const DatedBook::Outcome outcome = book.load(from, to, [&](const QDate& f, const QDate& t) {
        ui.information(kInfo, QStringLiteral(
            "Перед началом приема необходимо правильно выбрать файлы стоимости МЭСов. Если Вы загружаете более одного "
            "уровня МЭС, то окно для открытия файла стоимости МЭС будет появлятся столько раз, сколько уровней Вы "
            "загружаете. Для того чтобы не перепутать какой уровень МЭС Вас просит открыть программа, в диалоговом окне "
            "открытия файла будет надпись(самая нижняя строчка) какого уровня МЭСы нужны, н-р: 'Стоимости областных "
            "МЭСов ...'"));
        // KOD has to stay first in the list, because the probe below changes the expected type of
        // element 0.
        QList<ExpectedField> fields{{"KOD", 'N', true}, {"NOZOLOG", 'C', false}, {"SROK", 'N', false}, {"KURACIA", 'N', false}};
        for (const char* c : kFileCostFields)
            fields.append({c, 'N', false});
        // Declared before the cursors that walk these tables, so the sources are destroyed after
        // them. The level is kept beside each source because the file itself does not tell which
        // level its costs belong to.
        std::vector<std::pair<MesLevel, std::unique_ptr<DbfSource>>> files;
        for (const LevelFile& lf : kLevelFiles) {
            if (!ticked[int(lf.level)])
                continue;
            const QString path = ui.openFile(QString::fromUtf8(lf.filter), QString(), QString::fromUtf8(lf.filter));
            // Cancelling any one dialog gives up the whole load, even when files for other levels
            // were already chosen.
            if (path.isEmpty())
                return false;
            auto src = std::make_unique<DbfSource>();
            // The code is read as a number or as text, whichever the file has.
            QList<ExpectedField> own = fields;
            try {
                // The probe looks only at the type of KOD and changes this file's own copy of the
                // list, so one level may hold codes as text while another holds numbers. It is
                // closed at the end of the try block, before the real open.
                const dbf::DbfTable probe = dbf::DbfTable::open(path);
                const int i = probe.fieldIndex(QStringLiteral("KOD"));
                if (i >= 0 && probe.fields()[i].type == 'C')
                    own[0].kind = 'C';
            } catch (const dbf::DbfError&) {
                // DbfSource tells why the file cannot be read.
            }
            if (!src->open(path, own, kMesOpenFailed))
                return false;
            files.emplace_back(lf.level, std::move(src));
        }
        // The level files in step over their live records (a record marked deleted is in no
        // file's walk): the same code in every record, and every file ending with the first.
        const dbf::DbfTable& first = files.front().second->table();
        {
            // The comparison is a full pass with cursors of its own, which go away with this
            // block. The insert pass starts again from the first record with new ones.
            std::vector<std::unique_ptr<dbf::DbfCursor>> cursors;
            for (const auto& f2 : files)
                cursors.push_back(std::make_unique<dbf::DbfCursor>(f2.second->table()));
            const auto fileName = [&](size_t i) { return QFileInfo(files[i].second->table().path()).fileName(); };
            // `step` is the number, from 1, of the live record being compared. When a file ends
            // early it holds step - 1 records: a file of three standards is found ended at step 4
            // and reported with 3.
            for (int step = 1;; ++step) {
                size_t ended = 0;
                for (const auto& c : cursors)
                    ended += c->eof() ? 1 : 0;
                if (ended == cursors.size())
                    break;
                if (ended > 0) {
                    // When several files have ended at the same step, the first of them in the
                    // order of the level table is the one named.
                    const auto shorter = std::find_if(cursors.begin(), cursors.end(), [](const auto& c) { return c->eof(); });
                    throw std::runtime_error(QStringLiteral("Обнаружено расхождение МЭСов разных уровней. Операция отменена\n"
                                                            "В файле %1 МЭСов %2, в других файлах больше")
                                                 .arg(fileName(size_t(shorter - cursors.begin())))
                                                 .arg(step - 1)
                                                 .toStdString());
                }
                // Codes are compared as codeText gives them, so numeric fields match whatever
                // their leading zeros. A code in a character field keeps its zeros and must then
                // agree character by character.
                const QString kod = codeText(first, cursors.front()->record(), QStringLiteral("KOD"));
                for (size_t i = 1; i < cursors.size(); ++i)
                    if (codeText(files[i].second->table(), cursors[i]->record(), QStringLiteral("KOD")) != kod)
                        throw std::runtime_error(
                            QStringLiteral("Обнаружено расхождение МЭСов разных уровней. Операция отменена\n"
                                           "Запись %1: МЭС %2 в файле %3, МЭС %4 в файле %5")
                                .arg(step)
                                .arg(kod, fileName(0),
                                     codeText(files[i].second->table(), cursors[i]->record(), QStringLiteral("KOD")),
                                     fileName(i))
                                .toStdString());
                for (auto& c : cursors)
                    c->next();
            }
        }

        // The cost columns of every level, and each chosen file's field-to-column pairs, once.
        QStringList costColumns;
        // All 27 cost columns, nine for each of three levels, take part in every insert whatever
        // was ticked, so that one prepared statement serves every choice of levels.
        for (MesLevel l : {MesLevel::City, MesLevel::Region, MesLevel::District})
            for (const auto& p : MesFileToColumns(l))
                costColumns << p.second;
        std::vector<QList<std::pair<QString, QString>>> fileColumns;
        for (const auto& f2 : files)
            fileColumns.push_back(MesFileToColumns(f2.first));
        QStringList columns{QStringLiteral("KOD"), QStringLiteral("NOZOLOG"), QStringLiteral("SROK"), QStringLiteral("KURACIA"),
                            QStringLiteral("DATEFROM"), QStringLiteral("DATETO")};
        columns << costColumns;
        // Parameter names equal the column names, which lets the loops below set a cost by its
        // column and lets a rejected column be traced back to its file.
        QStringList placeholders;
        for (const QString& c : columns)
            placeholders << QLatin1Char(':') + c;
        db::Query ins(connection_, QStringLiteral("insert into MES (") + columns.join(QStringLiteral(", "))
                                       + QStringLiteral(") values (") + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')'));
        std::vector<std::unique_ptr<dbf::DbfCursor>> cursors;
        for (const auto& f2 : files)
            cursors.push_back(std::make_unique<dbf::DbfCursor>(f2.second->table()));
        // After the comparison every file has the same number of live records, so any of them
        // could give the total. `done` counts live records too, which makes the progress end
        // exactly at the total.
        const int total = files.back().second->table().liveRecordCount();
        int done = 0;
        for (; !cursors.front()->eof(); ++done) {
            const dbf::DbfRecord& head = cursors.front()->record();
            // Unticked levels cost 0.
            for (const QString& column : costColumns)
                ins.setParam(column, QStringLiteral("0"));
            ins.setParam(QStringLiteral("KOD"), codeText(first, head, QStringLiteral("KOD")));
            ins.setParam(QStringLiteral("NOZOLOG"), head.isNull(QStringLiteral("NOZOLOG")) ? QVariant()
                                                                                         : QVariant(head.text(QStringLiteral("NOZOLOG")).trimmed()));
            ins.setParam(QStringLiteral("SROK"), intOrNull(head, QStringLiteral("SROK")));
            ins.setParam(QStringLiteral("KURACIA"), intOrNull(head, QStringLiteral("KURACIA")));
            ins.setParam(QStringLiteral("DATEFROM"), f);
            // An absent end date is stored as NULL, which dateFilter reads as a standard still in
            // force.
            ins.setParam(QStringLiteral("DATETO"), t.isValid() ? QVariant(t) : QVariant());
            // files, cursors and fileColumns share one index, so cursor i, its level's columns and
            // its path belong together. An empty cost in a file becomes 0, the same as for an
            // unticked level.
            for (size_t i = 0; i < files.size(); ++i) {
                const dbf::DbfRecord& r = cursors[i]->record();
                for (const auto& [field, column] : fileColumns[i]) {
                    const QVariant v = DbfMoney(r, field);
                    ins.setParam(column, v.isNull() ? QVariant(QStringLiteral("0")) : v);
                }
            }
            try {
                ins.exec();
            } catch (const db::DbError& e) {
                // A cost that does not fit is named in its level's file and field.
                QString file = first.path(), field;
                int record = head.recordNumber();
                if (const auto* v = dynamic_cast<const db::ColumnValueError*>(&e))
                    for (size_t i = 0; i < files.size(); ++i)
                        for (const auto& [fileField, column] : fileColumns[i])
                            if (column == v->column()) {
                                file = files[i].second->table().path();
                                record = cursors[i]->record().recordNumber();
                                field = fileField;
                            }
                // Leaves the callback as std::runtime_error, the type also used for the mismatches
                // above, with its text in UTF-8 as toStdString makes it.
                throw std::runtime_error((kMesInsertFailed + QLatin1Char('\n')
                                          + DbfWriteFailure(file, record, e, [&](const QString& column) {
                                                return field.isEmpty() ? column : field;
                                            }))
                                             .toStdString());
            }
            // Every cursor moves one live record together with the first. The loop tests only the
            // first cursor for the end, which is enough because the comparison pass proved equal
            // lengths.
            for (auto& c : cursors)
                c->next();
            LoadStep(done + 1, total);
        }
        return true;
    });
    if (outcome == DatedBook::Outcome::Loaded) {
        QApplication::beep();
        ui.information(kInfo, kMesAdded);
    }
    return outcome;
}

// The intensive care variant of loadMes: one file, no levels and no costs, written to MES_IT.
// There is nothing to compare beforehand, so rows are inserted as the file is read. KOD is
// expected as a number, without the probe that loadMes makes.
DatedBook::Outcome MesBooks::loadMesIt(const QDate& from, const QDate& to)
{
    auto& ui = dialogs::dialogs();
    DatedBook book(connection_, QStringLiteral("MES_IT"), mesItBookTexts());
    const DatedBook::Outcome outcome = book.load(from, to, [&](const QDate& f, const QDate& t) {
        const QString path = ui.openFile(QStringLiteral("МЭСы реанимации (reanim.dbf)"), QString(), QStringLiteral("МЭСы реанимации (reanim.dbf)"));
        if (path.isEmpty())
            return false;
        DbfSource src;
        if (!src.open(path, {{"KOD", 'N', true}, {"SROK", 'N', false}, {"KURACIA", 'N', false}}, kMesOpenFailed))
            return false;
        db::Query ins(connection_, QStringLiteral("insert into MES_IT (KOD, KURACIA, SROK, DATEFROM, DATETO)"
                                                  " values (:kod, :kuracia, :srok, :df, :dt)"));
        // Progress here goes by the record's number in the file, so the total is the count of all
        // records and not of the live ones. Numerator and total must be of the same kind, or the
        // bar would stop short or run past its end.
        const int total = src.table().recordCount();
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            const dbf::DbfRecord& r = c.record();
            ins.setParam(QStringLiteral("kod"), codeText(src.table(), r, QStringLiteral("KOD")));
            ins.setParam(QStringLiteral("kuracia"), intOrNull(r, QStringLiteral("KURACIA")));
            ins.setParam(QStringLiteral("srok"), intOrNull(r, QStringLiteral("SROK")));
            ins.setParam(QStringLiteral("df"), f);
            ins.setParam(QStringLiteral("dt"), t.isValid() ? QVariant(t) : QVariant());
            try {
                ins.exec();
            } catch (const db::DbError& e) {
                throw std::runtime_error(
                    (kMesInsertFailed + QLatin1Char('\n') + DbfWriteFailure(path, r.recordNumber(), e)).toStdString());
            }
            LoadStep(r.recordNumber() + 1, total);
        }
        return true;
    });
    if (outcome == DatedBook::Outcome::Loaded) {
        QApplication::beep();
        ui.information(kInfo, kMesAdded);
    }
    return outcome;
}

// Replaces the whole nozology directory and returns the number of rows written, or -1 when the
// file could not be opened or the database refused something. MES2NOZ is emptied as well and is
// not filled again here, so the caller has to run the rebuild afterwards. With no live records in
// an opened file the result is 0, which callers treat as success.
int MesBooks::loadNozologs(const QString& path, bool oemChar)
{
    auto& ui = dialogs::dialogs();
    DbfSource src;
    if (!src.open(path,
                  {{"CODE", 'C', true}, {"NAIM", 'C', false}, {"OMS", 'C', false}, {"OMS_VZ", 'C', false}, {"OMS_D", 'C', false},
                   {"M", 'C', false}, {"F", 'C', false}, {"BUD", 'C', false}, {"D_0", 'C', false}, {"B_VZ", 'C', false},
                   {"B_D", 'C', false}},
                  QStringLiteral("Невозможно открыть файл нозологий")))
        return -1;
    // Each name serves as file field, table column and parameter at once. A new mark must
    // therefore be added here, to the fields expected above and to the NOZOLOG table under the
    // same name.
    static const char* const marks[] = {"OMS", "OMS_VZ", "OMS_D", "M", "F", "BUD", "D_0", "B_VZ", "B_D"};
    int count = 0;
    try {
        // Both deletes and all inserts belong to one transaction, and the commit is reached only
        // after the last record. A refused record throws past the commit.
        db::Transaction tr(connection_);
        connection_.execute(QStringLiteral("delete from NOZOLOG"));
        connection_.execute(QStringLiteral("delete from MES2NOZ"));
        QString sql = QStringLiteral("insert into NOZOLOG (ID, CODE, NAIM");
        QString values = QStringLiteral(" values (:id, :code, :naim");
        for (const char* m : marks) {
            sql += QStringLiteral(", ") + QString::fromLatin1(m);
            values += QStringLiteral(", :") + QString::fromLatin1(m);
        }
        db::Query ins(connection_, sql + QLatin1Char(')') + values + QLatin1Char(')'));
        const int total = src.table().recordCount();
        for (dbf::DbfCursor c(src.table()); !c.eof(); c.next()) {
            const dbf::DbfRecord& r = c.record();
            // Keys are given out from 1 in the order of the file, so the same nozology can get
            // another ID at the next load. Other data should refer to it by CODE.
            ins.setParam(QStringLiteral("id"), count + 1);
            ins.setParam(QStringLiteral("code"), r.text(QStringLiteral("CODE")).trimmed());
            const QString naim = r.text(QStringLiteral("NAIM")).trimmed();
            // Only the description is converted from the OEM code page, and only on request. Codes
            // and marks are stored as read in either case.
            ins.setParam(QStringLiteral("naim"), oemChar ? OemToChar(naim) : naim);
            for (const char* m : marks) {
                const QString v = r.text(QString::fromLatin1(m)).trimmed();
                // A mark is one character; a longer one is refused by its column, by name.
                ins.setParam(QString::fromLatin1(m), v.isEmpty() ? QVariant() : QVariant(v));
            }
            try {
                ins.exec();
            } catch (const db::DbError& e) {
                // Wrapped in the same exception type so that the handler below catches it and
                // shows the file and record together with the reason.
                throw db::DbError(DbfWriteFailure(path, r.recordNumber(), e));
            }
            ++count;
            LoadStep(r.recordNumber() + 1, total);
        }
        tr.commit();
    } catch (const db::DbError& e) {
        ui.error(kError, QStringLiteral("Невозможно добавить нозологию\n") + dialogs::describeFailure(e));
        return -1;
    }
    ui.information(kInfo, QStringLiteral("Операция завершена. В базу внесено нозологий: %1").arg(count));
    return count;
}

// The table and its texts are chosen by the same flag, so the messages name the book that is
// really being erased. `typed` is the date box's raw text, handed on beside the parsed date.
int MesBooks::eraseOnDate(bool intensiveCare, const QDate& date, const QString& typed)
{
    return DatedBook(connection_, intensiveCare ? QStringLiteral("MES_IT") : QStringLiteral("MES"),
                     intensiveCare ? mesItBookTexts() : mesBookTexts())
        .eraseOnDate(date, typed);
}

// Only the question differs from the book's usual texts. It is changed in a local copy, so the
// stronger warning does not reach the load or the erasure by date.
int MesBooks::eraseAll(bool intensiveCare)
{
    DatedBookTexts texts = intensiveCare ? mesItBookTexts() : mesBookTexts();
    texts.eraseAllQuestion = QStringLiteral(
        "Вы уверены что хотите удалить все МЭСы, удалять все МЭСы следует в редких случаях, после удаления всех МЭСов в "
        "системе не останется ни одного МЭСа и их надо будет все зугрузить. Удалить МЭСы?");
    return DatedBook(connection_, intensiveCare ? QStringLiteral("MES_IT") : QStringLiteral("MES"), texts).eraseAll();
}

// ---- pages ------------------------------------------------------------------------------------------

namespace {

const char* const kMesCostTitles[][2] = {
    {"COSTTOWNG", "Ст. город г, руб."},   {"COSTTOWNS", "Ст. город с, руб."},   {"COSTTOWNH", "Ст. город гос., руб."},
    {"COSTRAYONG", "Ст. район г, руб."},  {"COSTRAYONS", "Ст. район с, руб."},  {"COSTRAYONH", "Ст. район гос., руб."},
    {"COSTOBLG", "Ст. область г, руб."},  {"COSTOBLS", "Ст. область с, руб."},  {"COSTOBLH", "Ст. область гос., руб."},
    {"COSTTOWNGI", "Ст. город г и., руб."}, {"COSTTOWNSI", "Ст. город с и., руб."}, {"COSTTOWNHI", "Ст. город гос. и., руб."},
    {"COSTRAYONGI", "Ст. район г и., руб."}, {"COSTRAYONSI", "Ст. район с и., руб."}, {"COSTRAYONHI", "Ст. район гос. и., руб."},
    {"COSTOBLGI", "Ст. область г и., руб."}, {"COSTOBLSI", "Ст. область с и., руб."}, {"COSTOBLHI", "Ст. область гос. и., руб."},
};

// Moves the grid to the first row whose `field` equals `value` (as text, right-trimmed).
bool locateRow(QTableView* view, db::QueryTableModel* model, const QString& field, const QString& value)
{
    // Compares row by row over the rows now in the model and stops at the first exact match. The
    // MES queries sort by KOD and then DATEFROM, so a code with several periods is found at its
    // earliest one. Without a match the selection stays where it was and the result is false.
    for (int r = 0; r < model->rowCount(); ++r) {
        if (rightTrimmed(model->rawValue(r, field).toString()) == value) {
            view->selectRow(r);
            view->setCurrentIndex(model->index(r, 0));
            return true;
        }
    }
    return false;
}

// Both ends of the period count: a row from 01.01 to 31.01 is shown for 31.01 and no longer for
// 01.02. A row without an end date is shown for every date from its start. An invalid date filters
// nothing.
db::SqlFragment dateFilter(const QDate& d)
{
    if (!d.isValid())
        return db::SqlFragment::neutral();
    return db::SqlFragment(QStringLiteral("DATEFROM <= :fd and (DATETO >= :fd or DATETO is null)")).bind(QStringLiteral("fd"), d);
}

// A search box wide enough to show a whole standard's code as typed, beside the labels that
// would otherwise squeeze it to its last digits.
void showWholeCodes(QLineEdit* box)
{
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QString(12, QLatin1Char('0'))) + 16);
}

} // namespace

// Only builds the page and prepares the query. No rows are read until Open sets the payment
// variant, the columns and the date.
TMesPage::TMesPage(db::Connection& connection, QWidget* parent) : QWidget(parent), connection_(connection), books_(connection)
{
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Поиск по коду МЭС"), this));
    RSEMESSearch = new QLineEdit(this);
    showWholeCodes(RSEMESSearch);
    top->addWidget(RSEMESSearch);
    top->addWidget(new QLabel(QStringLiteral("Дата актуальности МЭСов (МЭСы, действующие на дату)"), this));
    DEMES = MakeDateEdit(this);
    top->addWidget(DEMES);
    rbMesOMS = new QRadioButton(QStringLiteral("ОМС"), this);
    rbMesBud = new QRadioButton(QStringLiteral("Бюджет"), this);
    rbMesOMS->setChecked(true);
    top->addWidget(rbMesOMS);
    top->addWidget(rbMesBud);
    top->addStretch(1);
    l->addLayout(top);
    // MakeGrid has to come before the calls that follow, because they set titles and decimals on
    // the model it is given.
    RxDBGrid2 = MakeGrid(this, model_);
    model_->setColumnTitle(QStringLiteral("KOD"), QStringLiteral("Код МЭС"));
    model_->setColumnTitle(QStringLiteral("NOZOLOG"), QStringLiteral("Перечень заболеваний"));
    model_->setColumnTitle(QStringLiteral("KURACIA"), QStringLiteral("Курация"));
    model_->setColumnTitle(QStringLiteral("SROK"), QStringLiteral("Срок"));
    // Titles and decimals are set for both variants of every cost column once, so switching
    // between them later only changes which columns are shown. The twins share a title, as the two
    // are not shown together.
    for (const auto& c : kMesCostTitles) {
        model_->setColumnTitle(QString::fromLatin1(c[0]), QString::fromUtf8(c[1]));
        model_->setColumnTitle(QString::fromLatin1(c[0]) + QLatin1Char('B'), QString::fromUtf8(c[1]));
        model_->setColumnDecimals(QString::fromLatin1(c[0]), 2);
        model_->setColumnDecimals(QString::fromLatin1(c[0]) + QLatin1Char('B'), 2);
    }
    model_->setColumnTitle(QStringLiteral("DATEFROM"), QStringLiteral("Дата нач."));
    model_->setColumnTitle(QStringLiteral("DATETO"), QStringLiteral("Дата оконч."));
    l->addWidget(RxDBGrid2, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Тип загружаемых МЭСов:"), this));
    CB1 = new QCheckBox(QStringLiteral("город"), this);
    CB2 = new QCheckBox(QStringLiteral("область"), this);
    CB3 = new QCheckBox(QStringLiteral("район"), this);
    bottom->addWidget(CB1);
    bottom->addWidget(CB2);
    bottom->addWidget(CB3);
    PBMES = new QProgressBar(this);
    PBMES->setValue(0);
    bottom->addWidget(PBMES, 1);
    SBLoadMES = new QPushButton(QStringLiteral("Обновить МЭСы"), this);
    SBEraseMES = new QPushButton(QStringLiteral("Удалить МЭСы"), this);
    bottom->addWidget(SBLoadMES);
    bottom->addWidget(SBEraseMES);
    l->addLayout(bottom);
    // The %filter macro has to be set before the query is run, which reload does each time.
    query_ = std::make_unique<db::Query>(connection_, QStringLiteral("select * from MES where %filter order by KOD, DATEFROM"));

    connect(SBLoadMES, &QPushButton::clicked, this, [this] { SBLoadMESClick(); });
    connect(SBEraseMES, &QPushButton::clicked, this, [this] { SBEraseMESClick(); });
    // The clicked signal is used because setChecked does not emit it. Open can therefore set the
    // buttons without starting a handler, which would write CurOplat and load the grid a second
    // time.
    connect(rbMesOMS, &QRadioButton::clicked, this, [this] { rbMesOMSClick(); });
    connect(rbMesBud, &QRadioButton::clicked, this, [this] { rbMesBudClick(); });
    connect(RSEMESSearch, &QLineEdit::textChanged, this, [this] { RSEMESSearchChange(); });
    OnEnterKey(DEMES, [this] { DEMESKeyPress(); }, true);
}

// Defined here, where db::Query is a complete type, because destroying the owned query needs its
// full definition.
TMesPage::~TMesPage() = default;

// Chooses the visible columns by budgetColumns_ without reading any rows. The ОМС variant shows
// all 18 cost columns, the budget one 9, each between the four leading fields and the two dates.
void TMesPage::applyColumns()
{
    QStringList cols{QStringLiteral("KOD"), QStringLiteral("NOZOLOG"), QStringLiteral("KURACIA"), QStringLiteral("SROK")};
    // The budget has no prices of its own for patients from other territories: its variant shows
    // the nine budget columns alone.
    for (const auto& c : kMesCostTitles) {
        const QString field = QString::fromLatin1(c[0]);
        if (budgetColumns_ && field.endsWith(u'I'))
            continue;
        // The second argument uses the same numbers as CurOplat, 1 for ОМС and 2 for the budget.
        cols << CostColumnField(field, budgetColumns_ ? 2 : 1, QStringLiteral("B"));
    }
    cols << QStringLiteral("DATEFROM") << QStringLiteral("DATETO");
    model_->setColumns(cols);
}

void TMesPage::reload()
{
    query_->setMacro(QStringLiteral("filter"), dateFilter(filterDate_));
    LoadGrid(*query_, model_, RxDBGrid2);
}

// Prepares the view before the single load: variant and columns first, then the date, then the
// rows, and last the requested code, which can be found only among rows already loaded. A `code`
// of 0 means that no row is asked for.
void TMesPage::Open(const QDate& onDate, int code)
{
    // With any other value of CurOplat the variant last shown on this page is kept.
    if (CurOplat == 1 || CurOplat == 2) {
        budgetColumns_ = CurOplat == 2;
        (budgetColumns_ ? rbMesBud : rbMesOMS)->setChecked(true);
    }
    applyColumns();
    if (onDate.isValid())
        DEMES->setDate(onDate);
    // Read back from the box and not taken from onDate, so that a call without a valid date
    // filters by whatever the box holds.
    filterDate_ = TFormMESWork::DateOf(DEMES);
    reload();
    if (code) {
        // The caller's code is complete and must be searched as it is. Without the blocker
        // RSEMESSearchChange would run as well and pad it: 12345 would be looked for as 1234500.
        const QSignalBlocker block(RSEMESSearch);
        RSEMESSearch->setText(QString::number(code));
        locateRow(RxDBGrid2, model_, QStringLiteral("KOD"), QString::number(code));
    }
}

// Looks for the typed digits filled up to seven with zeros, so typing 12 goes to the standard
// 1200000 and not to the first code that begins with 12. Text that gives a negative value leaves
// the current row alone.
void TMesPage::RSEMESSearchChange()
{
    const qint64 code = MesSearchCode(RSEMESSearch->text(), 7);
    if (code >= 0)
        locateRow(RxDBGrid2, model_, QStringLiteral("KOD"), QString::number(code));
}

// An unreadable or empty date leaves the old filter and rows in place. After a reload the search
// is repeated, because the rows have been replaced and the code typed earlier may now be in
// another place.
void TMesPage::DEMESKeyPress()
{
    QDate d;
    if (!ReadDateBox(DEMES, d) || !d.isValid())
        return;
    filterDate_ = d;
    reload();
    RSEMESSearchChange();
}

// Stores the choice in CurOplat, from which the next Open restores it. The date filter is
// untouched, so the same standards appear with other price columns.
void TMesPage::rbMesOMSClick()
{
    if (CurOplat != 1)
        CurOplat = 1;
    budgetColumns_ = false;
    applyColumns();
    reload();
}

// The counterpart of rbMesOMSClick: 2 in CurOplat and budgetColumns_ set must go together, as Open
// derives the one from the other.
void TMesPage::rbMesBudClick()
{
    if (CurOplat != 2)
        CurOplat = 2;
    budgetColumns_ = true;
    applyColumns();
    reload();
}

void TMesPage::SBLoadMESClick()
{
    TFormMESWork dlg(this);
    if (dlg.EnterToFormMES(1) != QDialog::Accepted)
        return;
    // Starts as Refused so that the rebuild below is skipped unless loadMes really reported a
    // completed load.
    DatedBook::Outcome outcome = DatedBook::Outcome::Refused;
    RunPageLoad(PBMES, [&] {
        // The boxes must be passed in the order город, область, район, which is the order of
        // loadMes's city, region and district.
        outcome = books_.loadMes(TFormMESWork::DateOf(dlg.DEFrom), TFormMESWork::DateOf(dlg.DETo), CB1->isChecked(),
                                 CB2->isChecked(), CB3->isChecked());
    });
    // The grid is read again after every outcome, while the links between nozologies and standards
    // are rebuilt only when new standards came in.
    reload();
    if (outcome == DatedBook::Outcome::Loaded) {
        TFormMes2NozLoad rebuild(connection_, this);
        rebuild.exec();
    }
}

// The same dialog as for loading, opened with 0 in place of 1, offers the erasure. The grid is
// reloaded even if DatedBook erased nothing.
void TMesPage::SBEraseMESClick()
{
    TFormMESWork dlg(this);
    if (dlg.EnterToFormMES(0) != QDialog::Accepted)
        return;
    // The tick counts only while its box is enabled, so one left in a disabled box does not lead
    // to erasing everything.
    if (dlg.CBEraseMES->isEnabled() && dlg.CBEraseMES->isChecked())
        books_.eraseAll(false);
    else
        books_.eraseOnDate(false, TFormMESWork::DateOf(dlg.DEEraseMES), dlg.DEEraseMES->text());
    reload();
}

// ---- intensive care -------------------------------------------------------------------------------

TMesItPage::TMesItPage(db::Connection& connection, QWidget* parent)
    : QWidget(parent), connection_(connection), books_(connection)
{
    // The page follows the layout of TMesPage without the payment choice, the cost columns and the
    // level boxes. Its column set is therefore fixed here once and no applyColumns is needed.
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Поиск по коду МЭС"), this));
    RxSpinEdit1 = new QLineEdit(this);
    showWholeCodes(RxSpinEdit1);
    top->addWidget(RxSpinEdit1);
    top->addWidget(new QLabel(QStringLiteral("Дата актуальности МЭСов (МЭСы, действующие на дату)"), this));
    DateEdit1 = MakeDateEdit(this);
    top->addWidget(DateEdit1);
    top->addStretch(1);
    l->addLayout(top);
    RxDBGrid17 = MakeGrid(this, model_);
    model_->setColumnTitle(QStringLiteral("KOD"), QStringLiteral("Код МЭС"));
    model_->setColumnTitle(QStringLiteral("KURACIA"), QStringLiteral("Курация"));
    model_->setColumnTitle(QStringLiteral("SROK"), QStringLiteral("Срок"));
    model_->setColumnTitle(QStringLiteral("DATEFROM"), QStringLiteral("Дата нач."));
    model_->setColumnTitle(QStringLiteral("DATETO"), QStringLiteral("Дата оконч."));
    model_->setColumns({QStringLiteral("KOD"), QStringLiteral("KURACIA"), QStringLiteral("SROK"), QStringLiteral("DATEFROM"),
                        QStringLiteral("DATETO")});
    l->addWidget(RxDBGrid17, 1);
    auto* bottom = new QHBoxLayout;
    pbMesR = new QProgressBar(this);
    pbMesR->setValue(0);
    bottom->addWidget(pbMesR, 1);
    SpeedButton7 = new QPushButton(QStringLiteral("Обновить МЭСы"), this);
    SpeedButton8 = new QPushButton(QStringLiteral("Удалить МЭСы"), this);
    bottom->addWidget(SpeedButton7);
    bottom->addWidget(SpeedButton8);
    l->addLayout(bottom);
    query_ = std::make_unique<db::Query>(connection_, QStringLiteral("select * from MES_IT where %filter order by KOD, DATEFROM"));
    connect(SpeedButton7, &QPushButton::clicked, this, [this] { SpeedButton7Click(); });
    connect(SpeedButton8, &QPushButton::clicked, this, [this] { SpeedButton8Click(); });
    connect(RxSpinEdit1, &QLineEdit::textChanged, this, [this] { RxSpinEdit1Change(); });
    OnEnterKey(DateEdit1, [this] { DateEdit1KeyPress(); }, true);
}

TMesItPage::~TMesItPage() = default;

// The filter is set again at each reload, from the date last accepted by DateEdit1KeyPress.
void TMesItPage::reload()
{
    query_->setMacro(QStringLiteral("filter"), dateFilter(filterDate_));
    LoadGrid(*query_, model_, RxDBGrid17);
}

// Does not read DateEdit1, unlike TMesPage::Open: a date standing in the box takes effect only
// when Enter is pressed there.
void TMesItPage::Open() { reload(); }

// Codes are filled up to five digits here, not to the seven of TMesPage: typing 123 looks for
// 12300.
void TMesItPage::RxSpinEdit1Change()
{
    const qint64 code = MesSearchCode(RxSpinEdit1->text(), 5);
    if (code >= 0)
        locateRow(RxDBGrid17, model_, QStringLiteral("KOD"), QString::number(code));
}

// A date that cannot be read, or an empty one, keeps the present filter, so this box cannot be
// used to return to the unfiltered list.
void TMesItPage::DateEdit1KeyPress()
{
    QDate d;
    if (!ReadDateBox(DateEdit1, d) || !d.isValid())
        return;
    filterDate_ = d;
    reload();
}

// The result of the load is not needed, since no rebuild of the nozology links follows a change of
// MES_IT. The grid is simply read again.
void TMesItPage::SpeedButton7Click()
{
    TFormMESWork dlg(this);
    if (dlg.EnterToFormMES(1) != QDialog::Accepted)
        return;
    RunPageLoad(pbMesR, [&] { books_.loadMesIt(TFormMESWork::DateOf(dlg.DEFrom), TFormMESWork::DateOf(dlg.DETo)); });
    reload();
}

void TMesItPage::SpeedButton8Click()
{
    TFormMESWork dlg(this);
    if (dlg.EnterToFormMES(0) != QDialog::Accepted)
        return;
    // `true` directs the erasure to MES_IT. The dialog's typed text goes along with the parsed
    // date, as on the page of ordinary standards.
    books_.eraseOnDate(true, TFormMESWork::DateOf(dlg.DEEraseMES), dlg.DEEraseMES->text());
    reload();
}

// ---- nozologies -----------------------------------------------------------------------------------

TNozologPage::TNozologPage(db::Connection& connection, QWidget* parent)
    : QWidget(parent), connection_(connection), books_(connection)
{
    // Builds a master list of nozologies and beside it a detail list of the standards linked to
    // the current one. Rows are first read by Open or reload.
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Поиск по шифру нозологии"), this));
    ENozolog = new QLineEdit(this);
    ENozolog->setMaxLength(7);
    top->addWidget(ENozolog);
    top->addStretch(1);
    l->addLayout(top);
    auto* grids = new QHBoxLayout;
    RxDBGrid5 = MakeGrid(this, model_);
    // Several rows can be marked at once, because the selection decides what is printed. The
    // detail list follows the current row alone.
    RxDBGrid5->setSelectionMode(QAbstractItemView::ExtendedSelection);
    model_->setColumnTitle(QStringLiteral("CODE"), QStringLiteral("МКБ-10"));
    model_->setColumnTitle(QStringLiteral("NAIM"), QStringLiteral("Расшифровка"));
    const char* const marks[][2] = {{"OMS", "ОМС"}, {"OMS_VZ", "ОМС (взр.)"}, {"OMS_D", "ОМС (дет.)"}, {"M", "муж."},
                                    {"F", "жен."}, {"BUD", "Бюджет"}, {"D_0", "Дети до 3-лет"}, {"B_VZ", "Бюд.(взр.)"},
                                    {"B_D", "Бюд.(дет.)"}};
    QStringList cols{QStringLiteral("CODE"), QStringLiteral("NAIM")};
    for (const auto& m : marks) {
        model_->setColumnTitle(QString::fromLatin1(m[0]), QString::fromUtf8(m[1]));
        cols << QString::fromLatin1(m[0]);
    }
    model_->setColumns(cols);
    grids->addWidget(RxDBGrid5, 3);
    RxDBGrid15 = MakeGrid(this, detailModel_);
    detailModel_->setColumnTitle(QStringLiteral("MES"), QStringLiteral("МЭС"));
    detailModel_->setColumnTitle(QStringLiteral("SROK"), QStringLiteral("Срок"));
    detailModel_->setColumnTitle(QStringLiteral("KURACIA"), QStringLiteral("Курация"));
    detailModel_->setColumns({QStringLiteral("MES"), QStringLiteral("SROK"), QStringLiteral("KURACIA")});
    grids->addWidget(RxDBGrid15, 1);
    l->addLayout(grids, 1);
    auto* bottom = new QHBoxLayout;
    CBOEMCharNoz = new QCheckBox(QStringLiteral("OEM/CHAR"), this);
    bottom->addWidget(CBOEMCharNoz);
    SBUpDateNoz = new QPushButton(QStringLiteral("Обновить"), this);
    SBReCalc = new QPushButton(QStringLiteral("Пересчитать"), this);
    SBReCalc->setToolTip(QStringLiteral("Пересчитать соответствие МЭСов нозлогиям. Операция выполняется при загрузки нового "
                                        "справочника нозологий или МЭСов."));
    SBPrintNoz = new QPushButton(QStringLiteral("Печать"), this);
    bottom->addWidget(SBUpDateNoz);
    bottom->addWidget(SBReCalc);
    bottom->addWidget(SBPrintNoz);
    PBLoadNoz = new QProgressBar(this);
    PBLoadNoz->setValue(0);
    bottom->addWidget(PBLoadNoz, 1);
    l->addLayout(bottom);
    auto* note = new QLabel(QStringLiteral("Примечание: Печатаются только отмеченные нозологии. Отметить несколько нозологий "
                                           "подряд можно, удерживая Shift, выборочно - удерживая Ctrl."),
                            this);
    note->setWordWrap(true);
    l->addWidget(note);
    query_ = std::make_unique<db::Query>(connection_, QStringLiteral("select * from NOZOLOG order by CODE"));
    // The detail query is kept prepared and only its :code changes as the user moves through the
    // master list.
    detail_ = std::make_unique<db::Query>(
        connection_, QStringLiteral("select CODE, MES, SROK, KURACIA from MES2NOZ where CODE = :code order by CODE, MES"));
    connect(ENozolog, &QLineEdit::textChanged, this, [this] { ENozologChange(); });
    connect(SBUpDateNoz, &QPushButton::clicked, this, [this] { SBUpDateNozClick(); });
    connect(SBReCalc, &QPushButton::clicked, this, [this] { SBReCalcClick(); });
    connect(SBPrintNoz, &QPushButton::clicked, this, [this] { SBPrintNozClick(); });
    // Must come after the grid has its model: a view gets a new selection model when another model
    // is set on it, and this connection would stay with the old one.
    connect(RxDBGrid5->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { reloadDetail(); });
}

TNozologPage::~TNozologPage() = default;

// The detail is refreshed explicitly and does not wait for currentRowChanged, so it also follows a
// reload that leaves the master list without a current row.
void TNozologPage::reload()
{
    LoadGrid(*query_, model_, RxDBGrid5);
    reloadDetail();
}

void TNozologPage::reloadDetail()
{
    const QModelIndex cur = RxDBGrid5->currentIndex();
    // With no current row the parameter becomes an empty text and not the code shown before.
    // Otherwise the blanks that pad CODE are dropped first.
    const QString code = cur.isValid() ? rightTrimmed(model_->rawValue(cur.row(), QStringLiteral("CODE")).toString()) : QString();
    detail_->setParam(QStringLiteral("code"), code);
    LoadGrid(*detail_, detailModel_, RxDBGrid15);
}

// The signal is blocked and the search called directly, so it runs exactly once, even if the box
// already held this key and setText would emit nothing.
void TNozologPage::Open(const QString& key)
{
    reload();
    if (!key.isEmpty()) {
        const QSignalBlocker block(ENozolog);
        ENozolog->setText(key.left(7));
        ENozologChange();
    }
}

// Only a complete code moves the list, as locateRow compares for equality. The detail is reloaded
// on a hit even when the found row was already current, a case in which currentRowChanged does not
// fire.
void TNozologPage::ENozologChange()
{
    if (locateRow(RxDBGrid5, model_, QStringLiteral("CODE"), NozologSearchCode(ENozolog->text())))
        reloadDetail();
}

// A path passed in `given` skips the file dialog. A successful load has emptied MES2NOZ, so the
// rebuild follows at once, and the detail list is read again after it to show the new links.
void TNozologPage::SBUpDateNozClick(const QString& given)
{
    const QString path = given.isEmpty() ? dialogs::dialogs().openFile(QStringLiteral("Файл нозологий (nozolog.dbf)"), QString(),
                                                                       QStringLiteral("Файл нозологий (nozolog.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    // Stays -1 unless loadNozologs returns a count, and then the rebuild is not offered. A count
    // of 0 still leads to it.
    int count = -1;
    RunPageLoad(PBLoadNoz, [&] { count = books_.loadNozologs(path, CBOEMCharNoz->isChecked()); });
    reload();
    if (count >= 0) {
        TFormMes2NozLoad rebuild(connection_, this);
        rebuild.exec();
        reloadDetail();
    }
}

// Rebuilds the links without loading anything. Only the detail list shows MES2NOZ, so the master
// list and its marked rows are left alone, and the detail is reloaded however the dialog was
// closed.
void TNozologPage::SBReCalcClick()
{
    TFormMes2NozLoad rebuild(connection_, this);
    rebuild.exec();
    reloadDetail();
}

// Codes are right-trimmed to match the form in which Fill looks them up. An untrimmed code from a
// padded column would never be found there.
QSet<QString> TNozologPage::SelectedCodes() const
{
    QSet<QString> out;
    for (const QModelIndex& i : RxDBGrid5->selectionModel()->selectedRows()) {
        out.insert(rightTrimmed(model_->rawValue(i.row(), QStringLiteral("CODE")).toString()));
    }
    return out;
}

void TNozologPage::SBPrintNozClick()
{
    print::BandPrinter printer;
    TFormNozMesPRN::Fill(connection_, SelectedCodes(), QDateTime::currentDateTime(), printer);
    // Fill adds a row only for a marked code, so an empty printer means that no marked nozology
    // was found and there is nothing to preview.
    if (printer.isEmpty()) {
        dialogs::dialogs().information(kInfo, QStringLiteral("Не отмечено ни одной нозологии для печати"));
        return;
    }
    printer.preview(this);
}

// ---- print --------------------------------------------------------------------------------------------

bool TFormNozMesPRN::QRBand1BeforePrint(const QString& code, const QSet<QString>& selected) { return selected.contains(code); }

// Walks the whole directory in code order and picks the marked codes out of it, so the print is
// sorted by code whatever the order of marking. Each nozology row is followed by one sub-row per
// linked standard, or by none if it has no links.
void TFormNozMesPRN::Fill(db::Connection& connection, const QSet<QString>& selected, const QDateTime& now,
                          print::BandPrinter& printer)
{
    printer.setTitle(QStringLiteral("МЭСЫ ПО НОЗОЛОГИЯМ МКБ-10\nПо состоянию базы на : ")
                     + now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    printer.setOrientation(QPageLayout::Portrait);
    // The headings must stay in the order of the cells filled below: the code, then NAIM, OMS,
    // OMS_VZ, M, OMS_D and F.
    printer.setColumns({{QStringLiteral("МКБ-10"), 1}, {QStringLiteral("Расшифровка"), 5}, {QStringLiteral("ОМС"), 0.6, Qt::AlignCenter},
                        {QStringLiteral("ОМС В"), 0.6, Qt::AlignCenter}, {QStringLiteral("М"), 0.5, Qt::AlignCenter},
                        {QStringLiteral("ОМС Д"), 0.6, Qt::AlignCenter}, {QStringLiteral("Ж"), 0.5, Qt::AlignCenter}});
    printer.setSubRowColumns({{QStringLiteral("МЭСы"), 1}, {QStringLiteral("Курация"), 1}, {QStringLiteral("Срок"), 1}});
    db::Query noz(connection, QStringLiteral("select CODE, NAIM, OMS, OMS_VZ, M, OMS_D, F from NOZOLOG order by CODE"));
    db::Query mes(connection, QStringLiteral("select MES, KURACIA, SROK from MES2NOZ where CODE = :code order by MES"));
    for (noz.open(); !noz.eof(); noz.next()) {
        const QString code = rightTrimmed(noz.fieldByName(QStringLiteral("CODE")).asString());
        if (!QRBand1BeforePrint(code, selected))
            continue;
        QStringList cells{code};
        for (const char* f : {"NAIM", "OMS", "OMS_VZ", "M", "OMS_D", "F"})
            cells << noz.fieldByName(QString::fromLatin1(f)).asString().trimmed();
        printer.addRow(cells);
        // One prepared query serves every printed nozology. It is closed after each one, before
        // the next code is set and it is opened again.
        mes.setParam(QStringLiteral("code"), code);
        for (mes.open(); !mes.eof(); mes.next())
            printer.addSubRow({mes.fieldByName(QStringLiteral("MES")).asString(), mes.fieldByName(QStringLiteral("KURACIA")).asString(),
                               mes.fieldByName(QStringLiteral("SROK")).asString()});
        mes.close();
    }
}

} // namespace zared::vorlask
