/*
 * Turns an update script into blocks of SQL and commands and runs them against MainSDB. N16Click
 * asks for the file; Apply decodes it into lines, walks them in separate passes, hands the
 * gathered statements to execute and then calls writeVersion. curVersion_ is read once per run and
 * then stays fixed, while newVersion_ moves on as markers are met, so running a block, writing its
 * version and moving to the next tag must keep that order. Failing statements leave as exceptions;
 * refusals are shown here and returned as an Outcome.
 */
#include "UpdateScriptU.h"

#include "MainFormU.h"
#include "MyCommandU.h"
#include "WxDBaseU.h"

#include "platform/db/Query.h"
#include "platform/db/ScriptRunner.h"
#include "platform/dialogs/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

namespace zared::vorlask {

namespace {

const QString Marker = QStringLiteral("/*WxUpd!_");
const QString CommandStart = QStringLiteral("/*$");
const QString Terminator = QStringLiteral("@");
constexpr int VersionLength = 25;

using dialogs::DialogKind;

void show(DialogKind kind, const QString& caption, const QString& text)
{
    dialogs::dialogs().message(kind, caption, text);
}

// The script's lines. The fund writes its scripts in the Windows Cyrillic code page; a file
// that is valid UTF-8 is read as such.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw db::DbError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Stateless makes an incomplete sequence at the end of the file count as an error instead of
    // waiting for more input. The conversion happens on assignment to text, so hasError() has to
    // be asked after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder cp1251("windows-1251");
        text = cp1251.decode(bytes);
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

// The 25-character version tag that starts at "WxUpd!_".
QString versionTag(const QString& line)
{
    return line.mid(line.indexOf(QStringLiteral("WxUpd!_")), VersionLength);
}

bool isCommandLine(const QString& line) { return line.startsWith(CommandStart); }
QString commandText(const QString& line) { return line.mid(2).trimmed(); }

bool isHeaderLine(const QString& line)
{
    return line.trimmed().isEmpty() || (line.startsWith(QStringLiteral("/*")) && !isCommandLine(line));
}

} // namespace

TUpdateScript::TUpdateScript(TWxDBase& data)
    : data_(data)
{
}

// Outside debug the server's text is replaced whole. The message speaks of a partial update
// because blocks before the failing one are already committed.
db::DbError TUpdateScript::SQLScriptUpdateScriptError(const db::DbError& error, bool debug)
{
    if (debug)
        return error;
    return db::DbError(QStringLiteral(
        "В процессе обновления базы возникла ошибка. База не была обновлена, либо обновлена частично. "
        "Требуется вмешательство специалиста. Для просмотра текущей версии базы необходимо выйти и "
        "зайти в программу снова"));
}

TUpdateScript::Outcome TUpdateScript::N16Click()
{
    dialogs::dialogs().warning(
        QStringLiteral("Внимание"),
        QStringLiteral("ВАЖНО!!! Для обновления базы желательно использование базы монопольно. Обновление "
                       "производится из файла update.sql. Данный вид обновления является куммулятивным "
                       "(возможно обновить, начиная с любой версии базы).Перед обновлением базы следует "
                       "сделать ее резервную копию. В процессе обновления могут появляться ошибки, которые "
                       "не являются критичными.Сейчас будет предложен выбор файла из которого следует "
                       "произвести обновление, после чего будет необходимо перезапустить программу"));
    const QString path =
        dialogs::dialogs().openFile(QStringLiteral("Обновление базы"), QString(), QStringLiteral("Файл обновлений (*.sql)"));
    if (path.isEmpty() || !QFile::exists(path))
        return Outcome::Cancelled;
    return Apply(path);
}

TUpdateScript::Outcome TUpdateScript::Apply(const QString& path)
{
    // 3. The database's version as it stands.
    curVersion_ = QStringLiteral("<версия не определена>");
    // The placeholder stays when DBVER is null or the query throws. Its "<" sorts before the "W"
    // of a tag, so a tag in the header then counts as newer.
    try {
        const QVariant v = data_.MainSDB.scalar(QStringLiteral("select first 1 DBVER from DBVERSIONS"));
        if (!v.isNull())
            curVersion_ = v.toString();
    } catch (const std::exception&) {
        // An unreadable version counts as none.
    }
    newVersion_.clear();
    QString updateNeedVer;
    QStringList statements;
    ExecutedBlocks.clear();

    const QStringList lines = readLines(path);

    // 4. Check pass: a command this program does not know ends the program untouched.
    for (const QString& line : lines) {
        // The whole file is checked before anything runs because the body pass commits block by
        // block: an unknown command found halfway would leave the earlier blocks in the database.
        if (!isCommandLine(line))
            continue;
        QString error;
        if (!IsKnownScriptCommand(commandText(line), error)) {
            show(DialogKind::Error, QStringLiteral("Ошибка"), error);
            return Outcome::EndProgram;
        }
    }

    // 5. Header pass.
    int headerEnd = 0;
    while (headerEnd < lines.size() && isHeaderLine(lines[headerEnd]))
        ++headerEnd;
    // The body starts right after the header's first marker, or after the whole header when it has
    // none. Ordinary header comments behind that marker are met again there and become blank
    // lines.
    int skipped = headerEnd;
    for (int i = 0; i < headerEnd; ++i) {
        if (lines[i].contains(Marker)) {
            skipped = i + 1;
            break;
        }
    }
    for (int i = 0; i < headerEnd; ++i) {
        QString line = lines[i];
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (line.contains(Marker)) {
            // From here line is the bare tag, so text behind the tag is not searched for needVer
            // or d_ver. Tags compare as strings, so numbers in them need equal width: "10" sorts
            // before "9".
            line = versionTag(line);
            if (line > curVersion_)
                newVersion_ = line;
        }
        const qsizetype need = line.indexOf(QStringLiteral("/*needVer="));
        if (need >= 0) {
            const qsizetype from = need + 10;
            updateNeedVer = line.mid(from, std::max<qsizetype>(0, line.size() - 2 - from));
        }
        if (line.contains(QStringLiteral("/*d_ver"))) {
            const qsizetype open = line.indexOf(QLatin1Char('('));
            const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
            if (open >= 0 && close > open) {
                const QString inner = line.mid(open + 1, close - open - 1);
                const qsizetype c1 = inner.indexOf(QLatin1Char(','));
                const qsizetype c2 = c1 < 0 ? -1 : inner.indexOf(QLatin1Char(','), c1 + 1);
                const QString table = inner.left(c1).trimmed();
                const QString field = c1 < 0 ? QString() : inner.mid(c1 + 1, c2 < 0 ? -1 : c2 - c1 - 1).trimmed();
                const QString sequence = c2 < 0 ? QString() : inner.mid(c2 + 1).trimmed();
                // The names come from the script, which is SQL run by the administrator.
                if (!data_.ibDB.isOpen() && !data_.ConnectIBBase(data_.MainSDBParams.database))
                    throw db::DbError(QStringLiteral("Нет второго подключения к базе данных"));
                qint64 n = 0;
                try {
                    n = data_.ibDB
                            .scalar(QStringLiteral("select coalesce(max(t.%1),0) %1 from %2 t").arg(field, table))
                            .toLongLong();
                } catch (...) {
                    data_.ibDB.close();
                    throw;
                }
                data_.ibDB.close();
                statements << QStringLiteral("ALTER SEQUENCE %1 RESTART WITH %2").arg(sequence).arg(n);
            }
        }
    }

    // 6.
    const QString shortVersion = curVersion_.mid(7);

    // 7. Body pass.
    bool hasStatements = false;
    for (int i = skipped; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.contains(Marker) || line.contains(CommandStart)) {
            if (line.size() < 3 || line[2] != QLatin1Char('$')) {
                statements << Terminator;
                dialogs::dialogs().information(QStringLiteral("Информация"), statements.join(QLatin1Char('\n')));
                // The gathered lines belong to the tag met earlier, not to this line's. With a
                // newer tag A before the block and B here, the block runs, A is written, and
                // newVersion_ becomes B for the lines that follow. If execute throws, A is not
                // written.
                execute(statements);
                writeVersion();
                statements.clear();
                newVersion_ = versionTag(line);
            } else {
                QString error;
                if (!RunScriptCommand(data_, commandText(line), error)) {
                    show(DialogKind::Error, QStringLiteral("Ошибка"), error);
                    return Outcome::Stopped;
                }
            }
        }
        const qsizetype comment = line.indexOf(QStringLiteral("/*"));
        if (comment >= 0)
            line.truncate(comment);
        statements << line;
        if (!line.trimmed().isEmpty())
            hasStatements = true;
    }

    // 8. The final checks.
    const bool notNewer = newVersion_ == curVersion_ || newVersion_.isEmpty();
    // A string comparison again: a missing requirement is empty and so not greater, and "any"
    // switches the comparison off.
    const bool needHigher = updateNeedVer != QLatin1String("any") && updateNeedVer > shortVersion;
    if (notNewer && needHigher) {
        show(DialogKind::Information, QStringLiteral("Информация"),
             QStringLiteral("В указанном файле программа не обнаружила данных для обновления. Операция отменена"));
        return Outcome::Stopped;
    }
    if (needHigher && !updateNeedVer.isEmpty()) {
        show(DialogKind::Information, QStringLiteral("Информация"),
             QStringLiteral("Для установки данного обновления версия базы должна быть не ниже, чем ") + updateNeedVer);
        return Outcome::Stopped;
    }
    if (hasStatements) {
        statements << Terminator;
        execute(statements);
    }
    writeVersion();
    show(DialogKind::Information, QStringLiteral("Информация"),
         QStringLiteral("Обновление информационной базы данных прошло успешно. Сейчас программа завершит "
                        "работу, запустите программу заново"));
    return Outcome::EndProgram;
}

// Splits the lines into statements, runs them and records them. A block enters ExecutedBlocks
// after it has run whole, so a failed one is missing there. Exceptions other than DbError pass
// through unchanged.
void TUpdateScript::execute(const QStringList& lines)
{
    const std::vector<db::ScriptStatement> statements = db::splitTerminatorLines(lines, Terminator);
    db::ScriptRunner runner(data_.MainSDB);
    // One transaction per block, committed at its end and rolled back on any error; the
    // script's own COMMIT lines commit where they stand.
    runner.setAutoCommitDdl(false);
    try {
        runner.runStatements(statements, QStringLiteral("update.sql"));
    } catch (const db::DbError& e) {
        throw SQLScriptUpdateScriptError(e, Debug);
    }
    QStringList sent;
    for (const db::ScriptStatement& st : statements)
        sent << st.text;
    ExecutedBlocks << sent;
}

void TUpdateScript::writeVersion()
{
    try {
        const QString version = newVersion_.isEmpty() ? curVersion_ : newVersion_;
        const QVariantMap p = {{QStringLiteral("ver"), version}};
        // The update has no where clause, so a result of 0 changed rows means the table is empty,
        // and the insert then makes its first row.
        if (data_.MainSDB.execute(QStringLiteral("update DBVERSIONS set DBVER = :ver"), p) == 0)
            data_.MainSDB.execute(QStringLiteral("insert into DBVERSIONS (DBVER) values (:ver)"), p);
    } catch (const std::exception&) {
        show(DialogKind::Error, QStringLiteral("Ошибка"),
             QStringLiteral("Программе не удалось обновить версию базы данных, при условии что в "
                            "действительности база была успешно обновлена. Обратитесь к специалисту, т.к. "
                            "дальнейшее обновление базы данных может привести к ее порче"));
    }
}

void TUpdateScriptsCommand::Run(TMainForm& main)
{
    if (!main.ServerAdmin || !main.data()) {
        show(DialogKind::Error, QStringLiteral("Ошибка"),
             QStringLiteral("Обновление базы выполняет только администратор базы данных (SYSDBA)"));
        return;
    }
    TUpdateScript update(*main.data());
    // Argument 0 is the program itself, so the switch counts in the first place after it. value()
    // gives an empty string when there is none.
    update.Debug = QCoreApplication::arguments().value(1) == QLatin1String("-debug");
    if (update.N16Click() == TUpdateScript::Outcome::EndProgram)
        main.close();
}

} // namespace zared::vorlask
