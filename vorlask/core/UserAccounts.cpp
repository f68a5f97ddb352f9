/*
 * Manages the accounts and roles of a Firebird database, checks what was typed for them, and reads
 * the audit table into rows for display. Account statements are built as text, so a user name goes
 * through checkedName and a password or personal name through Literal before it joins the SQL. The
 * Validate functions just collect messages and are not called by the functions that change
 * accounts, so a caller runs them first. The journal filter turns into SQL fragments with bound
 * values, and JournalActionText words the result.
 */
#include "UserAccounts.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/StoredProc.h"

#include <QRegularExpression>

namespace zared::vorlask {

// The two spaces are put in even when a part is empty, so a missing middle name leaves a double
// space.
QString UserInfo::FullName() const
{
    return FirstName + QLatin1Char(' ') + MiddleName + QLatin1Char(' ') + LastName;
}

namespace accounts {

// Returns the text with its enclosing quotes and inner quotes doubled: it's becomes 'it''s'.
QString Literal(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// An empty result means the name cannot stand unquoted in SQL. One leading character plus up to 30
// more gives the limit of 31; upper case matches how the server stores unquoted names. "ab$1"
// gives "AB$1", "1ab" gives nothing.
QString PlainUserName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]{0,30}$"));
    const QString n = name.trimmed();
    return plain.match(n).hasMatch() ? n.toUpper() : QString();
}

namespace {

QString checkedName(const QString& name)
{
    const QString n = PlainUserName(name);
    if (n.isEmpty())
        throw db::DbError(QStringLiteral("Недопустимое имя пользователя: %1").arg(name));
    return n;
}

// The values are placed by position, so their order must follow the fields of UserInfo. The names
// read here are the aliases set in UsersSelect.
UserInfo userOf(const db::Query& q)
{
    return {q.fieldByName(QStringLiteral("UNAME")).asString().trimmed(),
            q.fieldByName(QStringLiteral("FNAME")).asString().trimmed(),
            q.fieldByName(QStringLiteral("MNAME")).asString().trimmed(),
            q.fieldByName(QStringLiteral("LNAME")).asString().trimmed()};
}

const char* const UsersSelect = "select sec$user_name as UNAME, sec$first_name as FNAME, "
                                "sec$middle_name as MNAME, sec$last_name as LNAME from sec$users";

// " PASSWORD '...'" when a password is given, then " FIRSTNAME '...' MIDDLENAME '...'
// LASTNAME '...'": every name as the form holds it, an emptied one included.
QString nameClauses(const UserInfo& u, const QString& password)
{
    QString s;
    // Without this clause ALTER USER leaves the password as it was. The password is not trimmed,
    // unlike the names, since blanks may be part of it.
    if (!password.isEmpty())
        s += QStringLiteral(" PASSWORD ") + Literal(password);
    s += QStringLiteral(" FIRSTNAME ") + Literal(u.FirstName.trimmed());
    s += QStringLiteral(" MIDDLENAME ") + Literal(u.MiddleName.trimmed());
    s += QStringLiteral(" LASTNAME ") + Literal(u.LastName.trimmed());
    return s;
}

} // namespace

QList<UserInfo> ListUsers(db::Connection& c)
{
    QList<UserInfo> out;
    db::Query q(c, QString::fromLatin1(UsersSelect) + QStringLiteral(" order by sec$user_name"));
    for (q.open(); !q.eof(); q.next())
        out << userOf(q);
    return out;
}

// The name is bound as a parameter, so it needs no checkedName; it is upper-cased to match the
// stored form. When nobody is found, out keeps its old content.
bool FindUser(db::Connection& c, const QString& name, UserInfo& out)
{
    db::Query q(c, QString::fromLatin1(UsersSelect) + QStringLiteral(" where sec$user_name = :n"));
    q.setParam(QStringLiteral("n"), name.trimmed().toUpper());
    q.open();
    if (q.isEmpty())
        return false;
    out = userOf(q);
    return true;
}

void AddUser(db::Connection& c, const UserInfo& user, const QString& password)
{
    c.execute(QStringLiteral("CREATE USER ") + checkedName(user.UserName) + nameClauses(user, password));
}

void ModifyUser(db::Connection& c, const UserInfo& user, const QString& password)
{
    const QString name = checkedName(user.UserName);
    c.execute(QStringLiteral("ALTER USER ") + name + QStringLiteral(" SET") + nameClauses(user, password));
}

void DeleteUser(db::Connection& c, const QString& name)
{
    c.execute(QStringLiteral("DROP USER ") + checkedName(name));
}

// Acts on the account of the connection itself, so no user name is needed. Length and confirmation
// are not checked here.
void ChangeOwnPassword(db::Connection& c, const QString& password)
{
    c.execute(QStringLiteral("ALTER CURRENT USER SET PASSWORD ") + Literal(password));
}

// Privilege 'M' marks membership of a role, whose name then stands in the relation column. Users
// without a role are absent from the result; for a user with several roles the row read last wins.
// Keys are upper case, role names keep theirs.
QHash<QString, QString> UserRoles(db::Connection& c)
{
    QHash<QString, QString> roles;
    db::Query q(c, QStringLiteral("select rdb$user as UserName,rdb$relation_name as UserRole "
                                  "from rdb$user_privileges where rdb$privilege='M'"));
    for (q.open(); !q.eof(); q.next())
        roles.insert(q.fieldByName(QStringLiteral("USERNAME")).asString().trimmed().toUpper(),
                     q.fieldByName(QStringLiteral("USERROLE")).asString().trimmed());
    return roles;
}

QStringList RoleNames(db::Connection& c)
{
    QStringList out;
    db::Query q(c, QStringLiteral("select rdb$role_name as UserRole from rdb$roles order by rdb$role_name"));
    for (q.open(); !q.eof(); q.next())
        out << q.fieldByName(QStringLiteral("USERROLE")).asString().trimmed();
    return out;
}

void AssignRole(db::Connection& c, const QString& userName, const QString& roleName)
{
    db::StoredProc sp(c, QStringLiteral("DEFINE_ROLE"));
    sp.setParam(QStringLiteral("USERNAME"), userName);
    sp.setParam(QStringLiteral("ROLENAME"), roleName);
    sp.execute();
}

// Gathers the errors instead of stopping at the first; an empty list means the input passed. When
// an account is edited, an empty password means "unchanged" and is not checked.
QStringList ValidateUserInfo(bool adding, const QString& userName, const QString& password,
                             const QString& confirmation, const QString& role, const QStringList& roles)
{
    QStringList errors;
    const QString nl = QStringLiteral("\n\r");
    auto checkPassword = [&] {
        if (password.size() < 6)
            errors << nl + QStringLiteral("Длина пароля должна быть не менее 6 символов.");
        if (password != confirmation)
            errors << nl + QStringLiteral("Пароль не был корректно поттвержден. Пароль и поттверждение должны совпадать.");
    };
    if (adding) {
        if (userName.size() < 3)
            errors << nl + QStringLiteral("Имя пользователя не может быть короче трех символов.");
        if (!userName.isEmpty()) {
            const QChar first = userName[0];
            // The first character is tested apart to give a more exact message, and the else keeps
            // both name messages from appearing together. "1a" gets this message and the one about
            // length.
            const bool latin = (first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z') || first == u'_';
            if (!latin)
                errors << nl + QStringLiteral("Имя пользователя должно начинаться с символа буквы или подчеркивания.");
            else if (PlainUserName(userName).isEmpty())
                errors << nl
                        + QStringLiteral("Имя пользователя может содержать только латинские буквы, цифры и символы "
                                         "\"_\" и \"$\" (не более 31 символа).");
        }
        checkPassword();
    } else if (!password.isEmpty()) {
        checkPassword();
    }
    // An empty role is accepted as no role; otherwise it must be in the list, in either case of
    // letters.
    const QString r = role.trimmed();
    if (!r.isEmpty()) {
        bool found = false;
        for (const QString& known : roles)
            found = found || known.trimmed().compare(r, Qt::CaseInsensitive) == 0;
        if (!found)
            errors << nl + QStringLiteral("Указана не существующая в базе данных роль");
    }
    return errors;
}

QStringList ValidateFullName(const QString& family, const QString& name, const QString& father)
{
    // The limit is in UTF-8 bytes, where a Russian letter takes two: 16 of them fill 32 bytes, a
    // 17th makes 34 and is refused. The text is trimmed as in nameClauses, so what is measured is
    // what gets sent.
    constexpr int ServerBytes = 32;
    QStringList errors;
    const std::pair<const char*, const QString*> boxes[] = {{"Фамилия", &family}, {"Имя", &name}, {"Отчество", &father}};
    for (const auto& [box, text] : boxes)
        if (text->trimmed().toUtf8().size() > ServerBytes)
            errors << QStringLiteral("\n\rПоле \"%1\" слишком длинное: сервер хранит не более %2 байт (16 русских или 32 "
                                     "латинских букв), введено %3 символов.")
                          .arg(QString::fromUtf8(box))
                          .arg(ServerBytes)
                          .arg(text->trimmed().size());
    return errors;
}

} // namespace accounts

void TimeRangeDates(TimeRange range, const QDateTime& now, QDate& from, QDate& to)
{
    const QDate today = now.date();
    // Both dates are inclusive. On the 10th, LastWeek runs from the 3rd to the 10th, which is
    // eight calendar days. All gives null dates, which LoadJournal does not read for that range;
    // Custom starts out as today.
    switch (range) {
    case TimeRange::All:
        from = to = QDate();
        break;
    case TimeRange::Today:
    case TimeRange::Custom:
        from = to = today;
        break;
    case TimeRange::Yesterday:
        from = to = today.addDays(-1);
        break;
    case TimeRange::LastWeek:
        from = today.addDays(-7);
        to = today;
        break;
    }
}

bool ParseIPv4(const QString& text, std::array<int, 4>& octets)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        // The length test refuses forms such as "0001", which toInt would read as 1. Octets are
        // written as they are parsed, so after a failure the earlier ones may already be changed.
        if (!ok || v < 0 || v > 255 || parts[i].size() > 3)
            return false;
        octets[size_t(i)] = v;
    }
    return true;
}

bool IPRangeValid(const QString& from, const QString& to)
{
    std::array<int, 4> a{}, b{};
    if (!ParseIPv4(from, a) || !ParseIPv4(to, b))
        return false;
    // Octets are compared pair by pair, not as one number: third octets 0 to 1 with last octets
    // 200 to 5 are refused, because 5 is below 200.
    for (int i = 0; i < 4; ++i)
        if (b[size_t(i)] < a[size_t(i)])
            return false;
    return true;
}

QString JournalActionText(const QString& action, int typeP, const QString& comment)
{
    const QString a = action.trimmed();
    if (a == QLatin1String("C"))
        return QStringLiteral(" - вход в систему");
    if (a == QLatin1String("D"))
        return QStringLiteral(" - выход из системы");
    // An unknown action or print type gives an empty text; LoadJournal still keeps such a row.
    // typeP and comment matter for "P" alone.
    if (a != QLatin1String("P"))
        return QString();
    QString kind;
    switch (typeP) {
    case 1: kind = QStringLiteral(" - печать из реестра записей с номерами: "); break;
    case 2: kind = QStringLiteral(" - печать стат.карты записи номер: "); break;
    case 3: kind = QStringLiteral(" - печать МТЛ записи номер: "); break;
    case 4: kind = QStringLiteral(" - печать МТЛ на услугу записи номер: "); break;
    case 5: kind = QStringLiteral(" - печать из анализа реестров ЭКСП4 записей с номерами: "); break;
    default: return QString();
    }
    return kind + comment.trimmed();
}

QList<JournalRow> LoadJournal(db::Connection& c, const JournalFilter& f)
{
    db::Query qJ(c, QStringLiteral("select * from audit a where (1=1) %user_name %user_host %user_ts %user_action "
                                   "order by a.user_ts desc"));
    // Every macro gets an empty fragment first, so a filter that is switched off leaves nothing in
    // the query.
    for (const char* m : {"user_name", "user_host", "user_ts", "user_action"})
        qJ.setMacro(QString::fromLatin1(m), db::SqlFragment());
    if (!f.AllActions) {
        QVariantList actions;
        if (f.Login)
            actions << QStringLiteral("C");
        if (f.Logout)
            actions << QStringLiteral("D");
        if (f.Print)
            actions << QStringLiteral("P");
        db::SqlFragment in = db::SqlFragment::inList(actions);
        db::SqlFragment cond(QStringLiteral(" and (USER_ACTION in ") + in.text() + QStringLiteral(")"));
        // Only the text of the list went into cond, so its values have to be bound again under the
        // same names.
        for (const auto& [name, value] : in.values())
            cond.bind(name, value);
        qJ.setMacro(QStringLiteral("user_action"), cond);
    }
    if (!f.AllUsers) {
        QVariantList users;
        for (const QString& u : f.Users)
            users << u.trimmed().toUpper();
        db::SqlFragment in = db::SqlFragment::inList(users);
        db::SqlFragment cond(QStringLiteral(" and (USER_NAME in ") + in.text() + QStringLiteral(")"));
        for (const auto& [name, value] : in.values())
            cond.bind(name, value);
        qJ.setMacro(QStringLiteral("user_name"), cond);
    }
    if (f.UseIPFilter) {
        std::array<int, 4> a{}, b{};
        // The results are not looked at, so the addresses should have passed IPRangeValid before;
        // an octet that was not parsed stays 0.
        ParseIPv4(f.IPFrom, a);
        ParseIPv4(f.IPTo, b);
        auto number = [](const std::array<int, 4>& o) {
            // Octets 1, 2, 3, 4 give 16777216 + 131072 + 768 + 4 = 16909060. The widening to 64
            // bits comes before the shift because a first octet of 128 or more would not fit a
            // signed 32-bit number.
            return qint64(o[0]) << 24 | qint64(o[1]) << 16 | qint64(o[2]) << 8 | qint64(o[3]);
        };
        qJ.setMacro(QStringLiteral("user_host"),
                    db::SqlFragment(QStringLiteral(" and (IP_TO_NUM(USER_HOST) between :ip_from and :ip_to)"))
                        .bind(QStringLiteral("ip_from"), number(a))
                        .bind(QStringLiteral("ip_to"), number(b)));
    }
    if (f.Range != TimeRange::All) {
        // The upper bound is midnight after the last day and is itself excluded, so that day
        // counts in full. With From and To both on the 5th, the range runs from the 5th 00:00 up
        // to the 6th 00:00.
        qJ.setMacro(QStringLiteral("user_ts"),
                    db::SqlFragment(QStringLiteral(" and (USER_TS >= :ts_from and USER_TS < :ts_to)"))
                        .bind(QStringLiteral("ts_from"), QDateTime(f.From, QTime(0, 0)))
                        .bind(QStringLiteral("ts_to"), QDateTime(f.To.addDays(1), QTime(0, 0))));
    }
    QList<JournalRow> rows;
    for (qJ.open(); !qJ.eof(); qJ.next()) {
        JournalRow r;
        r.When = qJ.fieldByName(QStringLiteral("USER_TS")).asDateTime();
        r.Date = r.When.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        r.User = qJ.fieldByName(QStringLiteral("USER_NAME")).asString();
        r.Host = qJ.fieldByName(QStringLiteral("USER_HOST")).asString().trimmed();
        r.Action = JournalActionText(qJ.fieldByName(QStringLiteral("USER_ACTION")).asString(),
                                     qJ.fieldByName(QStringLiteral("TYPE_P")).asInt(),
                                     qJ.fieldByName(QStringLiteral("COMMENT")).asString());
        rows << r;
    }
    return rows;
}

} // namespace zared::vorlask
