/*
 * Settles which of two workbooks is read and words the act's sentence about it. The folder version
 * of ChooseHospitalWorkbook only supplies WorkbookFileIn as the look-up; the choice itself runs on
 * the names, refusals and times that come back. Refused entries are dealt with first, then a lone
 * or absent workbook, and only when both stand are the report tables looked up and the times
 * compared. Times stay in nanoseconds until they are put into text, which shows seconds.
 */
#include "WorkbookChoice.h"

#include "platform/os/FolderHandle.h"

#include <QDateTime>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace zared::tolvek {

namespace {

// The report tables a forming forms its workbooks from.
const char* const kReportTables[] = {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf", "otpusk.dbf"};

QString shown(const QString& found)
{
    return os::shownName(found.section(QLatin1Char('/'), -1));
}

QString when(qint64 modified)
{
    return QDateTime::fromMSecsSinceEpoch(modified / 1000000).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString described(const WorkbookFile& f)
{
    return shown(f.name) + QStringLiteral(" (изменен ") + when(f.modified) + u')';
}

} // namespace

WorkbookChoice ChooseHospitalWorkbook(const QString& xlsName, const WorkbookLookup& find)
{
    WorkbookChoice c;
    if (!xlsName.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive)) {
        const WorkbookFile f = find(xlsName);
        c.read = f.name;
        c.refusal = f.refused;
        return c;
    }
    const WorkbookFile own = find(xlsName);
    const WorkbookFile formed = find(xlsName + u'x');
    // What is no file under a name is named and never read; the workbook under the other name,
    // when there is one, is read, and the act says so.
    if (!own.refused.isEmpty() || !formed.refused.isEmpty()) {
        // When both are refused this picks formed, which the test below then turns away, and the
        // reason told is that of own.
        const WorkbookFile& other = own.refused.isEmpty() ? own : formed;
        if (other.name.isEmpty() || !other.refused.isEmpty()) {
            c.refusal = !own.refused.isEmpty() ? own.refused : formed.refused;
            return c;
        }
        c.read = other.name;
        c.note = (!own.refused.isEmpty() ? own.refused : formed.refused) + QStringLiteral(" Прочитан файл ")
            + described(other) + u'.';
        return c;
    }
    // With neither found, read and refusal both stay empty, which is what missing() reports.
    if (own.name.isEmpty() || formed.name.isEmpty()) {
        c.read = own.name.isEmpty() ? formed.name : own.name;
        return c;
    }
    // Becomes the time of the newest table. With tables last changed at 10:00 and formed at 10:05,
    // formed is read; if a table changed at 11:00, own is read when it is newer than 10:05, and
    // otherwise neither.
    qint64 tables = 0;
    bool anyTable = false;
    for (const char* table : kReportTables) {
        const WorkbookFile t = find(QString::fromLatin1(table));
        if (t.name.isEmpty())
            continue;
        anyTable = true;
        tables = std::max(tables, t.modified);
    }
    // Without tables to tell by, the newer of the two.
    const bool formedFromTheseTables =
        formed.modified != 0 && (anyTable ? formed.modified >= tables : formed.modified > own.modified);
    if (formedFromTheseTables) {
        c.read = formed.name;
        c.beside = own.name;
        c.note = QStringLiteral("Прочитан файл %1, сформированный программой по таблицам отчета; лежащий рядом файл %2 "
                                "не читался.")
                     .arg(described(formed), described(own));
    } else if (own.modified > formed.modified) {
        c.read = own.name;
        c.beside = formed.name;
        c.note = QStringLiteral("Прочитан файл %1; лежащий рядом файл %2, сформированный раньше по другим таблицам отчета, "
                                "не читался.")
                     .arg(described(own), described(formed));
    } else {
        // Equal times end here too when formed did not qualify above.
        c.undecided = true;
        c.refusal = QStringLiteral("В папке отчета лежат файлы %1 и %2 одного вида, и какой из них относится к таблицам "
                                   "отчета, определить нельзя: не прочитан ни один. Оставьте в папке только тот, что "
                                   "относится к отчету.")
                        .arg(described(own), described(formed));
    }
    return c;
}

WorkbookFile WorkbookFileIn(const os::FolderHandle& folder, const QString& name)
{
    WorkbookFile f;
    const os::FolderEntry e = folder.find(name);
    if (!e.exists())
        return f;
    if (!e.isFile()) {
        f.refused = os::notAFileReason(folder.filePath(e.name), e.kind);
        return f;
    }
    f.name = e.name;
    struct stat st {};
    // Asked through the folder's descriptor and without following a link, so the time is that of
    // the entry itself. When the call fails modified stays 0, and a formed workbook with that time
    // is never taken as made from the present tables.
    if (::fstatat(folder.fd(), os::nameBytes(e.name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        f.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return f;
}

WorkbookChoice ChooseHospitalWorkbook(const os::FolderHandle& folder, const QString& xlsName)
{
    // folder is captured by reference, which holds because find is called only before this
    // returns.
    return ChooseHospitalWorkbook(xlsName, [&](const QString& name) { return WorkbookFileIn(folder, name); });
}

} // namespace zared::tolvek
