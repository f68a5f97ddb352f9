#include "Failure.h"

#include "platform/db/DbErrorAt.h"
#include "platform/db/OpenFailure.h"
#include "platform/db/RowEdit.h"
#include "platform/db/SchemaStepError.h"
#include "platform/log/Log.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <typeinfo>
#include <system_error>

namespace zared::dialogs {

namespace {

bool hasCyrillic(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

QString logReference()
{
    const QString file = log::file();
    return file.isEmpty() ? QStringLiteral("Подробности записаны в журнал программы.")
                          : QStringLiteral("Подробности записаны в журнал %1.").arg(file);
}

// " name" for the sentences below; empty when the database is unknown.
QString named(const QString& database)
{
    return database.isEmpty() ? QString() : QLatin1Char(' ') + database;
}

bool has(const QString& text, const char* part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// The message a PSQL exception carries: Firebird reports "exception N", the exception's
// name, the message and the place ("At procedure ..."), one per line. Only the Russian lines
// are the message; the name and the place are for the log.
QString userExceptionText(const QString& message)
{
    QStringList kept;
    // The driver joins the lines with " - ".
    static const QRegularExpression separator(QStringLiteral("\n| - "));
    for (QString line : message.split(separator)) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('-')))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("At "), Qt::CaseInsensitive))
            continue;
        if (hasCyrillic(line))
            kept << line;
    }
    return kept.join(QStringLiteral(" - "));
}

// A loader names the record before the engine's text ("PlanIdx.dbf, запись 2: violation ...");
// that Russian locator stays in front of the sentence.
QString locatorOf(const QString& message)
{
    for (qsizetype at = message.indexOf(QLatin1String(": ")); at >= 0; at = message.indexOf(QLatin1String(": "), at + 1)) {
        const QString head = message.left(at + 2);
        const QChar next = at + 2 < message.size() ? message.at(at + 2) : QChar();
        if (hasCyrillic(head) && ((next >= u'A' && next <= u'Z') || (next >= u'a' && next <= u'z')))
            return head;
    }
    return QString();
}

QString databaseFailureText(const db::DbError& e);

QString databaseFailureTextWithLocator(const db::DbError& e)
{
    const QString locator = locatorOf(e.message());
    return locator + databaseFailureText(e);
}

// The sentence for a failure of a known kind (the disk, the network, a lock, a right, the
// rows); empty for anything else.
QString knownDatabaseFailureText(const db::DbError& e)
{
    const QString m = e.message();
    const auto* at = dynamic_cast<const db::DbErrorAt*>(&e);
    const QString base = named(at ? at->database() : QString());
    const long gds = e.gdsCode();
    if (has(m, "No space left on device") || has(m, "Disk full") || has(m, "disk is full"))
        return QStringLiteral("Нет места на диске: не удалось записать в базу данных%1. Освободите место на диске "
                              "сервера баз данных и повторите операцию.")
            .arg(base);
    if (has(m, "I/O error")) {
        // The engine names the file and, last, the system's reason: a file that is there already, a
        // folder that is not, a right the server's account lacks are no fault of the disk.
        static const QRegularExpression fileNamed(QStringLiteral("for file \"([^\"]+)\""));
        const QRegularExpressionMatch named = fileNamed.match(m);
        const QString file = named.hasMatch() ? named.captured(1) : QString();
        if (!file.isEmpty()) {
            const qsizetype cut = std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
            const QString folder = cut > 0 ? file.left(cut) : QStringLiteral("/");
            const bool creating = has(m, "O_CREAT") || has(m, "trying to create");
            if (has(m, "File exists"))
                return QStringLiteral("Файл %1 уже есть: база данных поверх него не создается. Укажите другое имя файла "
                                      "или удалите этот файл, если он не нужен.")
                    .arg(file);
            if (has(m, "No such file or directory"))
                return creating ? QStringLiteral("Папки %1 нет на сервере баз данных: файл %2 не создан. Создайте папку "
                                                 "или укажите другую.")
                                      .arg(folder, file)
                                : QStringLiteral("Файл %1 не найден на сервере баз данных.").arg(file);
            if (has(m, "Permission denied") || has(m, "Operation not permitted"))
                return QStringLiteral("Нет прав на доступ к файлу %1 или к папке %2 у учетной записи, под которой работает "
                                      "сервер баз данных: дайте ей права на эту папку или укажите другую.")
                    .arg(file, folder);
            if (has(m, "Read-only file system"))
                return QStringLiteral("Диск сервера баз данных, на котором лежит %1, доступен только для чтения.").arg(file);
            if (has(m, "Is a directory"))
                return QStringLiteral("%1 на сервере баз данных - папка, а не файл базы данных.").arg(file);
            if (has(m, "Not a directory"))
                return QStringLiteral("Путь %1 на сервере баз данных идет через файл, а не через папку.").arg(file);
        }
        if (has(m, "\"read\"") || has(m, "\"open\"") || has(m, "\"lseek\""))
            return QStringLiteral("Ошибка чтения с диска при работе с базой данных%1. Проверьте диск сервера баз данных. %2")
                .arg(base, logReference());
        return QStringLiteral("Ошибка записи на диск при работе с базой данных%1. Проверьте диск сервера баз данных. %2")
            .arg(base, logReference());
    }
    if (has(m, "connection lost") || has(m, "Unable to complete network request") || has(m, "Error reading data from the connection")
        || has(m, "Error writing data to the connection") || has(m, "connection shutdown") || gds == db::DbError::NetworkError
        || gds == 335544741L /* isc_lost_db_connection */)
        return QStringLiteral("Нет связи с сервером базы данных%1. Проверьте сеть и доступность сервера, затем повторите "
                              "операцию или перезапустите программу.")
            .arg(base);
    if (gds == db::DbError::LoginError || has(m, "Your user name and password"))
        return QStringLiteral("Неверное имя пользователя или пароль: сервер баз данных не пустил к базе данных%1. "
                              "Проверьте имя пользователя и пароль (для SYSDBA — пароль администратора).")
            .arg(base);
    if (has(m, "no permission for") || e.sqlCode() == -551)
        return QStringLiteral("Недостаточно прав для выполнения операции");
    if (has(m, "lock conflict") || has(m, "deadlock") || has(m, "update conflicts with concurrent update")
        || e.sqlCode() == -913 || (e.sqlCode() == -901 && has(m, "lock")))
        return QStringLiteral("Запись занята другим пользователем: изменение не выполнено. Повторите операцию позже.");
    if (has(m, "violation of PRIMARY or UNIQUE KEY constraint") || has(m, "attempt to store duplicate value"))
        return QStringLiteral("Такая запись уже есть в базе данных%1: повторяющееся значение не записано.").arg(base);
    if (has(m, "violation of FOREIGN KEY constraint"))
        return QStringLiteral("Изменение не выполнено: запись связана с другими данными базы данных%1.").arg(base);
    return hasCyrillic(m) ? userExceptionText(m) : QString();
}

QString databaseFailureText(const db::DbError& e)
{
    const QString known = knownDatabaseFailureText(e);
    if (!known.isEmpty())
        return known;
    const auto* at = dynamic_cast<const db::DbErrorAt*>(&e);
    return QStringLiteral("Ошибка при работе с базой данных%1. %2").arg(named(at ? at->database() : QString()), logReference());
}

// A step of the schema upkeep that the next start will not get past either: which object,
// and, unless the failure is of a kind the user can remedy (the disk, the network, a lock), how
// the database is restored: a backup and a restore with the engine's own tool, which makes
// every page and register of it anew.
QString schemaStepFailureText(const db::SchemaStepError& e)
{
    QString text = QStringLiteral("Схема базы данных%1 не приведена к версии программы: не выполнен шаг обновления «%2»")
                       .arg(named(e.database()), e.object());
    if (!e.place().isEmpty())
        text += QStringLiteral(" (%1)").arg(e.place());
    text += QStringLiteral(". ");
    const QString known = knownDatabaseFailureText(e);
    if (!known.isEmpty())
        return text + known;
    const QString database = e.database().isEmpty() ? QStringLiteral("<база>") : e.database();
    return text
        + QStringLiteral("Восстановить базу данных можно резервным копированием и восстановлением утилитой Firebird gbak, "
                         "когда к базе никто не подключен: «gbak -b %1 копия.fbk», затем «gbak -c копия.fbk новая.fdb»; "
                         "после этого подключите программу к новой базе. %2")
              .arg(database, logReference());
}

// The path a system error's text names, when it is one of ours: "...: <path>: <reason>" is
// not parsed; only filesystem errors carry a path.
QString pathOf(const std::exception& e)
{
    if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return QString::fromStdString(fe->path1().string());
    return QString();
}

bool isStandardType(const std::exception& e)
{
    const std::type_info& t = typeid(e);
    return t == typeid(std::exception) || t == typeid(std::runtime_error) || t == typeid(std::logic_error)
        || t == typeid(std::out_of_range) || t == typeid(std::length_error) || t == typeid(std::invalid_argument)
        || t == typeid(std::domain_error) || t == typeid(std::range_error) || t == typeid(std::overflow_error)
        || t == typeid(std::underflow_error) || t == typeid(std::bad_cast) || t == typeid(std::bad_function_call);
}

} // namespace

QString systemFailureText(int code, const QString& path)
{
    const QString p = path.isEmpty() ? QString() : QLatin1Char(' ') + path;
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Нет места на диске: не удалось записать%1. Освободите место на диске и повторите операцию.")
            .arg(path.isEmpty() ? QString() : QStringLiteral(" файл") + p);
    case EROFS:
        return QStringLiteral("Диск доступен только для чтения: не удалось записать%1.")
            .arg(path.isEmpty() ? QString() : QStringLiteral(" в") + p);
    case ENOENT:
        return QStringLiteral("Файл или папка%1 не найдены.").arg(p);
    case ENOTDIR:
        return QStringLiteral("Путь%1 не является папкой.").arg(p);
    case EACCES:
    case EPERM:
        return QStringLiteral("Нет прав на доступ%1.").arg(path.isEmpty() ? QString() : QStringLiteral(" к") + p);
    case EIO:
        return QStringLiteral("Ошибка чтения или записи на диск%1.").arg(path.isEmpty() ? QString() : QStringLiteral(": ") + path);
    default:
        return QStringLiteral("Ошибка работы с файлом%1. %2").arg(p, logReference());
    }
}

QString systemReason(int code)
{
    switch (code) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("нет места на диске");
    case EROFS: return QStringLiteral("диск доступен только для чтения");
    case ENOENT: return QStringLiteral("папка не найдена");
    case ENOTDIR: return QStringLiteral("путь не является папкой");
    case EACCES:
    case EPERM: return QStringLiteral("нет прав на запись в папку");
    case EIO: return QStringLiteral("ошибка чтения или записи на диск");
    default: return QStringLiteral("системная ошибка %1, подробности записаны в журнал программы").arg(code);
    }
}

QString failureText(const std::exception& e)
{
    if (const auto* step = dynamic_cast<const db::SchemaStepError*>(&e))
        return schemaStepFailureText(*step);
    // An edit that came too late says itself what another workplace changed.
    if (const auto* late = dynamic_cast<const db::RowChangedError*>(&e))
        return late->message();
    // A unit that gave up its turn says who holds the row, when it knows, else names the row.
    if (const auto* busy = dynamic_cast<const db::BusyError*>(&e); busy && !busy->refusal().isEmpty())
        return busy->refusal();
    if (const auto* busy = dynamic_cast<const db::BusyError*>(&e); busy && !busy->row().isEmpty())
        return QStringLiteral("Запись занята другим пользователем: %1. Изменение не выполнено; повторите операцию через "
                              "несколько секунд.")
            .arg(busy->row());
    // A database the engine would not open is told by what it could not use, as at a start.
    if (const auto* open = dynamic_cast<const db::OpenError*>(&e)) {
        const db::OpenFailure failure = db::DescribeOpenFailure(open->database(), *open);
        return failure.cause == db::OpenFailure::Cause::Other ? failure.headline + QLatin1Char(' ') + logReference()
                                                               : failure.headline;
    }
    if (const auto* dbe = dynamic_cast<const db::DbError*>(&e))
        return databaseFailureTextWithLocator(*dbe);
    if (const auto* se = dynamic_cast<const std::system_error*>(&e)) {
        if (se->code().category() == std::generic_category() || se->code().category() == std::system_category())
            return systemFailureText(se->code().value(), pathOf(e));
    }
    const QString what = QString::fromUtf8(e.what());
    if (hasCyrillic(what))
        return what;
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("Недостаточно памяти для выполнения операции.");
    // The program's own exception classes carry the texts the user is meant to read (the
    // conversion failures keep their fixed wording "'x' is not a valid integer value"); an
    // exception of the standard library itself is a fault inside the program.
    if (!isStandardType(e))
        return what;
    return QStringLiteral("Ошибка выполнения операции. %1").arg(logReference());
}

QString failureDetails(const std::exception& e)
{
    QString text = QString::fromUtf8(e.what());
    if (const auto* dbe = dynamic_cast<const db::DbError*>(&e)) {
        if (dbe->gdsCode() != 0)
            text += QStringLiteral(" [gds %1]").arg(dbe->gdsCode());
        const auto* at = dynamic_cast<const db::DbErrorAt*>(dbe);
        if (at && !at->database().isEmpty() && at->database() != dbe->context())
            text += QStringLiteral("\nбаза данных: ") + at->database();
    }
    return text;
}

QString describeFailure(const std::exception& e, const QString& context)
{
    const QString sentence = failureText(e);
    QString entry = context.isEmpty() ? QString() : context + QStringLiteral(": ");
    entry += sentence + QStringLiteral("\n") + failureDetails(e);
    log::write(entry);
    return sentence;
}

void showFailure(const QString& caption, const std::exception& e, const QString& context)
{
    const QString sentence = describeFailure(e, context.isEmpty() ? caption : caption + QStringLiteral(", ") + context);
    dialogs().error(caption, sentence);
}

} // namespace zared::dialogs
