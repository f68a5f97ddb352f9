// User administration: the account form's messages, accounts, roles, passwords and connections
// on the loopback server, and the event journal's filters on a fixture journal.

#include "CommonU.h"
#include "GHIPEdit.h"
#include "UserAccounts.h"
#include "WxDBaseU.h"
#include "uAdmin.h"

#include "common/DateEdits.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/ScriptRunner.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"
#include "common/tests/TypeKeys.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <cstdlib>

#include <gtest/gtest.h>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;
using namespace zared::vorlask;
using dialogs::DialogKind;

namespace {

// Each of these texts brings its own leading line break, so the form can string several together
// under one heading. The tests compare them letter for letter, so a change of wording in the form
// has to be made here too.
const QString NameShort = "\n\rИмя пользователя не может быть короче трех символов.";
const QString NameStart = "\n\rИмя пользователя должно начинаться с символа буквы или подчеркивания.";
// Reported for a name that begins properly but holds another character further on, such as a quote
// or a blank.
const QString NamePlain =
    "\n\rИмя пользователя может содержать только латинские буквы, цифры и символы \"_\" и \"$\" (не более 31 символа).";
const QString PassShort = "\n\rДлина пароля должна быть не менее 6 символов.";
const QString PassConfirm = "\n\rПароль не был корректно поттвержден. Пароль и поттверждение должны совпадать.";
const QString RoleUnknown = "\n\rУказана не существующая в базе данных роль";

} // namespace

// Calls the validation directly, with neither a form nor a database. The expected lists are
// ordered: the name's error first, then the password's length, then its confirmation.
TEST(AccountForm, MessagesOfTheAccountForm)
{
    struct Case {
        // True for a new account, false for a change of an existing one. In a change an empty
        // password with an empty confirmation is accepted, while "abc" is still refused for its
        // length.
        const char* name;
        bool adding;
        QString user, password, confirmation, role;
        QStringList errors;
    };
    // The roles the database is taken to have. The typed role is matched without regard to letter
    // case ("r_econ" passes) and an empty one means no role, so only "R_BOSS" is unknown.
    const QStringList roles = {"R_ECON", "R_EXPERT"};
    // A name yields one error at most: "Иванов" breaks the rule for the first character and the
    // rule for plain characters, yet only the first is reported, and an empty name is merely too
    // short. "iv" with "12345" and "12346" fails three separate checks: 2 characters under 3, 5
    // under 6, and unequal passwords.
    const std::vector<Case> cases = {
        {"valid new account", true, "ivanov", "secret1", "secret1", "r_econ", {}},
        {"two letters, five characters, other confirmation", true, "iv", "12345", "12346", "",
         {NameShort, PassShort, PassConfirm}},
        {"digit first", true, "1ivanov", "secret1", "secret1", "", {NameStart}},
        {"Cyrillic first", true, "Иванов", "secret1", "secret1", "", {NameStart}},
        {"underscore first", true, "_ivan", "secret1", "secret1", "", {}},
        {"a quote inside is no plain name", true, "iv'anov", "secret1", "secret1", "", {NamePlain}},
        {"a blank inside is no plain name", true, "iv anov", "secret1", "secret1", "", {NamePlain}},
        {"empty name", true, "", "secret1", "secret1", "", {NameShort}},
        {"unknown role", true, "ivanov", "secret1", "secret1", "R_BOSS", {RoleUnknown}},
        {"changing with an empty password", false, "IVANOV", "", "", "R_EXPERT", {}},
        {"changing with a short password", false, "IVANOV", "abc", "abc", "", {PassShort}},
        {"changing with an unconfirmed password", false, "IVANOV", "secret2", "secret3", "", {PassConfirm}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accounts::ValidateUserInfo(c.adding, c.user, c.password, c.confirmation, c.role, roles), c.errors);
    }
}

// Presses OK on a form with three mistakes. The data module is never connected, so the refusal has
// to come before any statement is sent to the server.
TEST(AccountForm, ErrorsKeepTheFormOpenWithOneMessage)
{
    TWxDBase data;
    TfmAdmin admin(data);
    TfmUserInfo info(admin, &admin);
    // FormShow is not run here, so the role list is filled by hand. The role stays empty, which is
    // why the expected message says nothing about it.
    info.cbRole->addItems({"", "R_ECON"});
    info.edUserName->setText("iv");
    info.edPassword->setText("12345");
    info.edConfirm->setText("54321");
    // The scripted dialogs take the place of the message boxes, recording each call so that no
    // modal box waits for a click. The scope object is declared after them and therefore ends
    // first.
    dialogs::ScriptedDialogs d;
    dialogs::ScopedDialogs scope(d);
    EXPECT_FALSE(info.btOKClick());
    EXPECT_NE(info.result(), QDialog::Accepted);
    ASSERT_EQ(d.messages().size(), 1);
    // All mistakes reach the user in a single box: the heading followed by the three texts in
    // validation order.
    EXPECT_EQ(d.messages()[0], (dialogs::DialogCall{DialogKind::Error, "Информация о пользователе",
                                                   "Ошибки заполнения: " + NameShort + PassShort + PassConfirm}));
}

TEST(AccountForm, ANameLongerThanTheServerKeepsIsRefusedByItsBox)
{
    // The server keeps 32 bytes of each part of the name: 16 Russian letters, 32 Latin ones.
    const QString sixteen = QStringLiteral("Константинопольс");
    TWxDBase data;
    TfmAdmin admin(data);
    TfmUserInfo info(admin, &admin);
    info.edUserName->setText("ivanov");
    info.edPassword->setText("secret1");
    info.edConfirm->setText("secret1");
    // 19 Russian letters of two bytes each make 38 bytes, over the limit of 32. The given name's
    // 32 Latin letters fill the limit exactly and pass, and the patronymic's 33 go one over, so
    // just two boxes are named.
    info.edFamily->setText(sixteen + QStringLiteral("кая"));
    info.edName->setText(QString(32, 'a'));
    info.edFather->setText(QString(33, 'b'));
    dialogs::ScriptedDialogs d;
    dialogs::ScopedDialogs scope(d);
    EXPECT_FALSE(info.btOKClick());
    EXPECT_NE(info.result(), QDialog::Accepted);
    ASSERT_EQ(d.messages().size(), 1);
    // The limit is checked in bytes, but the message tells the user the number of characters
    // typed: 19 and 33.
    EXPECT_EQ(d.messages()[0].text,
              QStringLiteral("Ошибки заполнения: \n\rПоле \"Фамилия\" слишком длинное: сервер хранит не более 32 байт (16 "
                             "русских или 32 латинских букв), введено 19 символов.\n\rПоле \"Отчество\" слишком длинное: "
                             "сервер хранит не более 32 байт (16 русских или 32 латинских букв), введено 33 символов."));
    // Blanks at the ends are cut off before the bytes are counted: with them the name would take
    // 34 bytes, without them it takes exactly 32.
    EXPECT_EQ(accounts::ValidateFullName(QStringLiteral(" ") + sixteen + QStringLiteral(" "), QString(32, 'a'), QString()),
              QStringList());
}

// Account statements are put together as text, so each value must be either a quoted literal or a
// name proven to be plain. These two helpers are where that is decided.
TEST(AccountForm, StatementsQuoteLiteralsAndRefuseOtherNames)
{
    EXPECT_EQ(accounts::Literal("it's"), "'it''s'");
    // A usable name comes back trimmed and in upper case, the form in which the server keeps
    // unquoted names.
    EXPECT_EQ(accounts::PlainUserName(" econ_1$ "), "ECON_1$");
    // An empty result is the refusal, so a caller has to test for it before building a statement.
    // The 32 letters below are refused because a name may have 31 at most.
    EXPECT_EQ(accounts::PlainUserName("econ; drop"), "");
    EXPECT_EQ(accounts::PlainUserName(QString(32, 'a')), "");
}

// ---- on the loopback server -------------------------------------------------------------------

namespace {

// Accounts belong to the whole server and not to one test database, so the process number keeps
// simultaneous runs apart and the random part separates names within a run. The result holds only
// letters, digits and underscores and stays well under 31 characters.
QString uniqueName(const char* stem)
{
    return QStringLiteral("%1_%2_%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(std::rand() % 100000);
}

// Tries a real login on a connection of its own, which closes on return. Any DbError counts as a
// refusal, so a check for false says most next to one for true on the same file. Each successful
// call also adds a login and a logout to the journal, which the account test counts later.
bool canLogin(const zared::testing::TestServer& server, const QString& file, const QString& user, const QString& pw)
{
    db::ConnectionParams p = server.sysdba(file);
    p.user = user;
    p.password = pw;
    db::Connection c;
    try {
        c.open(p);
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

// Finds a row by the exact text of its first column, null when there is none. Fetch it again after
// each edit, as the tests do, because refilling the list may replace its items.
QTreeWidgetItem* row(QTreeWidget* list, const QString& name)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name)
            return list->topLevelItem(i);
    return nullptr;
}

} // namespace

// One account is followed from creation to deletion, and each step starts from the state the
// previous one left: its names, role and password. Moving or dropping a step changes what the
// later checks should expect.
TEST(UserAdministration, AccountsRolesPasswordsConnectionsAndLoginRows)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.uniqueFileName("vorlask-admin");
    db::createDatabase(server.sysdba(file));

    ResetWorkingState();
    TWxDBase data;
    data.MainSDBParams = server.sysdba(file);
    data.MainSDB.open(data.MainSDBParams);
    // Start is not run here, so the globals a login would leave behind are set by hand. The
    // password change further down switches them to the new user and then back.
    AuthMode = true;
    CurUserName = "SYSDBA";
    CurPassword = server.password;
    data.EnsureDefineRole();
    // The journal has to exist before the first login of the new account, since the counts near
    // the end are read from AUDIT.
    db::ScriptRunner(data.MainSDB).runFile((zared::sourceDir() + QStringLiteral("/db/report/830-audit.sql")));
    data.MainSDB.execute("create role R_ECON");
    data.MainSDB.execute("create role R_EXPERT");

    // In upper case because the list and the bound query parameters below are compared with the
    // name exactly as the server stores it.
    const QString user = uniqueName("econ").toUpper();
    // Removes the account even when an ASSERT leaves the test early; it would otherwise stay on
    // the server after the database file is gone. On a full run the last step has already deleted
    // it, so the statement fails, and the exception must not leave the destructor. Declared after
    // the data module, it runs while the connection still exists.
    struct Drop {
        db::Connection& c;
        QString user;
        ~Drop()
        {
            try {
                c.execute("drop user " + user);
            } catch (...) {
            }
        }
    } drop{data.MainSDB, user};

    dialogs::ScriptedDialogs d;
    dialogs::ScopedDialogs scope(d);
    TfmAdmin admin(data);
    admin.SetPage(0);
    admin.FormShow();
    // The administrator's own account is not offered for editing or deletion.
    EXPECT_EQ(row(admin.listUsers, "SYSDBA"), nullptr);

    // Adding: names, the role in other letter case, the password.
    admin.RunUserInfo = [&](TfmUserInfo& f) {
        // RunUserInfo takes the place of showing the form modally: it fills the boxes as a user
        // would, presses OK and returns the dialog result to EditUser.
        f.FormShow();
        f.edUserName->setText(user.toLower());
        f.edPassword->setText("Secret1");
        f.edConfirm->setText("Secret1");
        f.cbRole->setCurrentText("r_econ");
        f.edFamily->setText(" Иванова ");
        f.edName->setText("Анна");
        f.edFather->setText("Петровна");
        return f.btOKClick() ? QDialog::Accepted : QDialog::Rejected;
    };
    admin.EditUser(true);
    QTreeWidgetItem* added = row(admin.listUsers, user);
    ASSERT_NE(added, nullptr);
    // The role typed as "r_econ" is granted under its real name, and the blanks typed around the
    // family name are gone.
    EXPECT_EQ(added->text(1), "R_ECON");
    EXPECT_EQ(added->text(2), "Иванова Анна Петровна");
    // A fresh login shows that the password reached the server, which the list alone could not
    // tell.
    EXPECT_TRUE(canLogin(server, file, user, "Secret1"));

    // Changing with an empty password and the same role in other letters.
    admin.listUsers->setCurrentItem(added);
    admin.RunUserInfo = [&](TfmUserInfo& f) {
        f.FormShow();
        // The name identifies the account being changed, so its box is locked. The password boxes
        // are left empty in this edit, and the login check below shows that the old password then
        // stays.
        EXPECT_FALSE(f.edUserName->isEnabled());
        EXPECT_EQ(f.edFamily->text(), "Иванова");
        EXPECT_EQ(f.cbRole->currentText(), "R_ECON");
        f.edFamily->setText("Петрова");
        f.cbRole->setCurrentText("r_Econ");
        return f.btOKClick() ? QDialog::Accepted : QDialog::Rejected;
    };
    admin.EditUser(false);
    added = row(admin.listUsers, user);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text(2), "Петрова Анна Петровна");
    // Privilege 'M' marks membership of a role. Exactly one row means that choosing the same role
    // in other letter case neither granted it a second time nor took it away.
    EXPECT_EQ(data.MainSDB
                  .scalar("select count(*) from rdb$user_privileges where rdb$user = :u and rdb$privilege = 'M'",
                          {{"u", user}})
                  .toInt(),
              1);
    EXPECT_TRUE(canLogin(server, file, user, "Secret1"));

    // Adding a name that exists is refused with a message: the account, its names and its role
    // stay as they were.
    admin.RunUserInfo = [&](TfmUserInfo& f) {
        f.FormShow();
        f.edUserName->setText(user);
        // This password would pass validation, so the only reason left for a refusal is the name
        // already in use.
        f.edPassword->setText("Other12");
        f.edConfirm->setText("Other12");
        f.cbRole->setCurrentText("R_EXPERT");
        f.edFamily->setText("Сидоров");
        return f.btOKClick() ? QDialog::Accepted : QDialog::Rejected;
    };
    // The recorder still holds messages of the earlier steps, so the check looks for one more than
    // before and not for a total.
    const int errorsBefore = int(d.messages(DialogKind::Error).size());
    admin.EditUser(true);
    ASSERT_EQ(int(d.messages(DialogKind::Error).size()), errorsBefore + 1);
    EXPECT_EQ(d.messages(DialogKind::Error).back().text,
              "Пользователь " + user + " уже существует. Учетная запись и ее роль не изменены.");
    added = row(admin.listUsers, user);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text(1), "R_ECON");
    EXPECT_EQ(added->text(2), "Петрова Анна Петровна");
    // Read from the database itself, because the list on the form might merely show what it held
    // before the refused attempt.
    EXPECT_EQ(accounts::UserRoles(data.MainSDB).value(user), "R_ECON");
    EXPECT_TRUE(canLogin(server, file, user, "Secret1"));
    EXPECT_FALSE(canLogin(server, file, user, "Other12"));
    // The server refuses the same statement itself (a check that came too late): the refusal
    // raised by its commit reaches the caller, and nothing else runs after it.
    EXPECT_THROW(accounts::AddUser(data.MainSDB,
                                   UserInfo{user, "Сидоров", "", ""}, "Other12"),
                 db::DbError);
    EXPECT_TRUE(canLogin(server, file, user, "Secret1"));
    // The error texts of the password menu are compared below as a complete list, so whatever was
    // recorded up to here must go.
    d.clear();

    // An edit that empties a name stores it empty.
    admin.listUsers->setCurrentItem(added);
    admin.RunUserInfo = [&](TfmUserInfo& f) {
        f.FormShow();
        EXPECT_EQ(f.edFather->text(), "Петровна");
        // Blanks alone count as an empty name once trimmed.
        f.edFather->setText("  ");
        return f.btOKClick() ? QDialog::Accepted : QDialog::Rejected;
    };
    admin.EditUser(false);
    {
        UserInfo stored;
        ASSERT_TRUE(accounts::FindUser(data.MainSDB, user, stored));
        // Mind the field names: FirstName holds the family name, MiddleName the given name and
        // LastName the patronymic.
        EXPECT_EQ(stored.FirstName, "Петрова");
        EXPECT_EQ(stored.MiddleName, "Анна");
        EXPECT_EQ(stored.LastName, "");
    }
    // The list joins the three parts with blanks, so an empty patronymic leaves a blank at the
    // end.
    EXPECT_EQ(row(admin.listUsers, user)->text(2), "Петрова Анна ");
    EXPECT_TRUE(canLogin(server, file, user, "Secret1"));
    added = row(admin.listUsers, user);

    // Another role replaces the first.
    admin.listUsers->setCurrentItem(added);
    admin.RunUserInfo = [&](TfmUserInfo& f) {
        f.FormShow();
        f.cbRole->setCurrentText("R_EXPERT");
        return f.btOKClick() ? QDialog::Accepted : QDialog::Rejected;
    };
    admin.EditUser(false);
    // The column shows the new role alone, so the earlier R_ECON was taken away and not kept
    // beside it.
    EXPECT_EQ(row(admin.listUsers, user)->text(1), "R_EXPERT");

    // The journal's account list shows SYSDBA with its first letter in upper case.
    admin.FillJournalUsers();
    EXPECT_FALSE(admin.clUser->findItems("Sysdba", Qt::MatchExactly).isEmpty());

    // The connections page lists this test's own attachments.
    ASSERT_TRUE(data.ConnectIBBase(data.MainSDBParams.database));
    admin.RefreshConnections();
    // Column 0 is the account and column 2 the client's address. One matching row is enough,
    // wherever it stands in the grid.
    bool sysdbaOnLoopback = false;
    for (int r = 0; r < admin.gridConn->rowCount(); ++r)
        sysdbaOnLoopback = sysdbaOnLoopback
            || (admin.gridConn->item(r, 0)->text() == "SYSDBA" && admin.gridConn->item(r, 2)->text() == "127.0.0.1");
    EXPECT_TRUE(sysdbaOnLoopback);
    data.ibDB.close();

    // The user changes his own password under his own connection.
    const QString adminPassword = CurPassword;
    // The menu works for whoever these globals name. The administrator's password was put aside
    // just before, because the deletion at the end needs it again.
    CurUserName = user;
    CurPassword = "Secret1";
    {
        TfmUserMenu menu(data);
        menu.FormShow();
        EXPECT_EQ(menu.edUserName->text(), user);
        // Three refused attempts with one mistake each: a wrong old password, a new one of 3
        // characters, and a confirmation that differs. The boxes keep their contents after a
        // refusal, so the later attempts retype only what changes.
        menu.edOldPassword->setText("Wrong12");
        menu.edNewPassword->setText("Secret2");
        menu.edConfirm->setText("Secret2");
        menu.Button1Click();
        menu.edOldPassword->setText("Secret1");
        menu.edNewPassword->setText("Sec");
        menu.edConfirm->setText("Sec");
        menu.Button1Click();
        menu.edNewPassword->setText("Secret2");
        menu.edConfirm->setText("Secret3");
        menu.Button1Click();
        // None of the three refusals has touched the password on the server.
        EXPECT_TRUE(canLogin(server, file, user, "Secret1"));
        // Correcting the confirmation alone is enough now: the old password is still "Secret1" and
        // the new one "Secret2".
        menu.edConfirm->setText("Secret2");
        menu.Button1Click();
        EXPECT_EQ(menu.edOldPassword->text(), "");
    }
    // The password in force follows the change, since connections opened later in the session use
    // it.
    EXPECT_EQ(CurPassword, "Secret2");
    EXPECT_TRUE(canLogin(server, file, user, "Secret2"));
    EXPECT_FALSE(canLogin(server, file, user, "Secret1"));
    const QStringList menuMessages = d.texts(DialogKind::Error);
    // The menu's texts have neither the leading line break nor the full stop of the account
    // form's, so the constants at the top cannot be used here.
    EXPECT_EQ(menuMessages, (QStringList{"Старый пароль указан неверно", "Длина пароля должна быть не менее 6 символов",
                                         "Пароль не был корректно поттвержден. Пароль и поттверждение должны совпадать"}));
    EXPECT_EQ(d.texts(DialogKind::Information).value(0), "Новый пароль для пользователя " + user + " установлен");

    // Logins and logouts are journaled by the database with the client's address.
    const int logins = data.MainSDB.scalar("select count(*) from AUDIT where USER_NAME = :u and USER_ACTION = 'C' "
                                           "and trim(USER_HOST) = '127.0.0.1'", {{"u", user}}).toInt();
    const int logouts = data.MainSDB.scalar("select count(*) from AUDIT where USER_NAME = :u and USER_ACTION = 'D' "
                                            "and trim(USER_HOST) = '127.0.0.1'", {{"u", user}}).toInt();
    // The seven successful canLogin calls above each add a login, so 4 is a loose lower bound. The
    // numbers are equal only when every connection of this user has been closed by now: one left
    // open would have a login without a logout.
    EXPECT_GE(logins, 4);
    EXPECT_EQ(logins, logouts);

    // Deleting.
    CurUserName = "SYSDBA";
    CurPassword = adminPassword;
    admin.FillUserList();
    admin.listUsers->setCurrentItem(row(admin.listUsers, user));
    // The answer is queued before the click, because the question is asked and answered inside the
    // click handler.
    d.answer(dialogs::Answer::Yes);
    admin.RzBitBtn3Click();
    EXPECT_EQ(d.messages(DialogKind::Question).value(0).text, "Вы действительно хотите удалить пользователя " + user);
    EXPECT_EQ(row(admin.listUsers, user), nullptr);
    EXPECT_FALSE(canLogin(server, file, user, "Secret2"));
}

// ---- the journal ------------------------------------------------------------------------------

namespace {

// A journal of eight fixed rows in one database shared by the suite, with a new form for each
// test. The form's clock is fixed as well, so the period filters give the same rows on whatever
// day the tests run.
class Journal : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        db = zared::testing::TestDatabase::create("report");
        auto& c = db->connection();
        // Creating and opening the database may already have written rows of its own, and the
        // tests count exactly eight.
        c.execute("delete from AUDIT");
        // A null comment and a type of 0 are stored as NULL, as suits logins and logouts, which
        // print nothing.
        struct R {
            const char* user;
            const char* host;
            const char* action;
            QDateTime ts;
            const char* comment;
            int typeP;
        };
        const QDate today(2024, 6, 12);
        // The times sit on the edges of the filters: both ends of yesterday, the last second of
        // today, and noon seven and eight days back. The rows are not inserted in order of time,
        // so a list showing the newest first must really have sorted them.
        const std::vector<R> rows = {
            {"IVANOV", "10.0.1.7", "C", {today, {8, 0}}, nullptr, 0},
            {"IVANOV", "10.0.1.7", "P", {today, {9, 30}}, "101,102", 1},
            {"IVANOV", "10.0.1.7", "D", {today, {23, 59, 59}}, nullptr, 0},
            {"PETROV", "10.0.0.200", "P", {today.addDays(-1), {0, 0}}, "55", 2},
            {"PETROV", "10.0.0.200", "P", {today.addDays(-1), {23, 59, 59}}, "56", 5},
            {"SIDOROV", "192.168.1.5", "C", {today.addDays(-7), {12, 0}}, nullptr, 0},
            {"SIDOROV", "192.168.1.5", "P", {today.addDays(-8), {12, 0}}, "9", 4},
            {"SYSDBA", "", "P", {today.addDays(-30), {12, 0}}, "7", 3},
        };
        for (const R& r : rows)
            c.execute("insert into AUDIT (ID, USER_NAME, USER_HOST, USER_ACTION, USER_TS, COMMENT, TYPE_P) "
                      "values (next value for GEN_AUDIT_ID, :u, :h, :a, :ts, :c, :t)",
                      {{"u", r.user}, {"h", r.host}, {"a", r.action}, {"ts", r.ts},
                       {"c", r.comment ? QVariant(QString::fromUtf8(r.comment)) : QVariant()},
                       {"t", r.typeP ? QVariant(r.typeP) : QVariant()}});
    }
    static void TearDownTestSuite() { db.reset(); }

    // Also called by the filter test before each of its cases, to start again from a form with no
    // filter set.
    void SetUp() override
    {
        data.MainSDBParams = db->params();
        // Connecting comes before the delete below so that the row journaled for this login is
        // removed too; otherwise the list would hold more than the eight rows.
        data.MainSDB.open(db->params());
        // The test's own logins and logouts are journaled too; the fixture's rows are older.
        db->connection().execute("delete from AUDIT where USER_TS >= '2025-01-01'");
        admin = std::make_unique<TfmAdmin>(data);
        // Today is 12 June 2024 for the form. One row of that day is later than 15:00, so "today"
        // has to reach to the end of the day and not just to the present moment.
        admin->Now = [] { return QDateTime(QDate(2024, 6, 12), QTime(15, 0)); };
        // These take rows 1 to 4 of the list, after the entry for all accounts in row 0. Their
        // spelling differs from the journal's upper case, so the filter has to match without
        // regard to it.
        for (const char* u : {"Ivanov", "Petrov", "Sidorov", "Sysdba"}) {
            auto* item = new QListWidgetItem(u, admin->clUser);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    }

    // The journal's rows as "user action" (times of the rows are unique per user and action).
    QStringList shown()
    {
        QStringList out;
        for (int i = 0; i < admin->lvJ->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = admin->lvJ->topLevelItem(i);
            // The time is unique for each user and action, so account and time are enough to tell
            // which row is meant. The name is trimmed so that padding of the stored value does not
            // matter.
            out << it->text(1).trimmed() + " " + it->text(0);
        }
        return out;
    }
    void tick(QListWidget* list, int row, bool on) { list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }

    // Built once because creating a database is slow; the tests only search the journal, and just
    // SetUp removes the rows that logins add.
    static inline std::unique_ptr<zared::testing::TestDatabase> db;
    TWxDBase data;
    std::unique_ptr<TfmAdmin> admin;
};

} // namespace

TEST_F(Journal, AllRowsNewestFirstWithTheirActionTexts)
{
    admin->BitBtn3Click();
    // The ASSERT stops the test on a wrong count, since the lines below use the items by position.
    // Row 5 is a second login, whose text is already covered by row 2.
    ASSERT_EQ(admin->lvJ->topLevelItemCount(), 8);
    QTreeWidgetItem* first = admin->lvJ->topLevelItem(0);
    EXPECT_EQ(first->text(0), "12.06.2024 23:59:59");
    EXPECT_EQ(first->text(1), "IVANOV");
    EXPECT_EQ(first->text(2).trimmed(), "10.0.1.7");
    EXPECT_EQ(first->text(3), " - выход из системы");
    // The text of a print depends on its TYPE_P: 1 here, then 5, 2, 4 and 3 in the rows below,
    // followed by the case numbers from the comment.
    EXPECT_EQ(admin->lvJ->topLevelItem(1)->text(3), " - печать из реестра записей с номерами: 101,102");
    EXPECT_EQ(admin->lvJ->topLevelItem(2)->text(3), " - вход в систему");
    EXPECT_EQ(admin->lvJ->topLevelItem(3)->text(3), " - печать из анализа реестров ЭКСП4 записей с номерами: 56");
    EXPECT_EQ(admin->lvJ->topLevelItem(4)->text(3), " - печать стат.карты записи номер: 55");
    EXPECT_EQ(admin->lvJ->topLevelItem(6)->text(3), " - печать МТЛ на услугу записи номер: 9");
    EXPECT_EQ(admin->lvJ->topLevelItem(7)->text(3), " - печать МТЛ записи номер: 7");
}

TEST_F(Journal, FiltersByActionAccountAddressAndPeriod)
{
    dialogs::ScriptedDialogs d;
    dialogs::ScopedDialogs scope(d);
    // Each case sets the filters on a new form and lists the rows expected, newest first, along
    // with the warnings and errors shown. A refused filter shows no rows.
    struct Case {
        const char* name;
        std::function<void(Journal&)> set;
        QStringList rows;
        QStringList warnings;
        QStringList errors = {};
    };
    // The period's boxes take a date as the keyboard types it.
    const auto type = [](DateBox* box, const char* keys) {
        box->selectAll();
        typeKeys(box, QString::fromUtf8(keys));
    };
    const std::vector<Case> cases = {
        {"logins and logouts",
         [](Journal& j) {
             // Row 0 stands for all actions, rows 1 and 2 for logins and logouts, and row 3 for
             // prints. Several ticks within a list widen the result.
             j.tick(j.admin->clAction, 1, true);
             j.tick(j.admin->clAction, 2, true);
             j.tick(j.admin->clAction, 0, false);
         },
         {"IVANOV 12.06.2024 23:59:59", "IVANOV 12.06.2024 08:00:00", "SIDOROV 05.06.2024 12:00:00"}, {}},
        {"prints of two accounts",
         [](Journal& j) {
             j.tick(j.admin->clAction, 3, true);
             j.tick(j.admin->clAction, 0, false);
             // Petrov and Sysdba. The two lists narrow each other: the prints of Ivanov and
             // Sidorov pass the action filter but fall to this one.
             j.tick(j.admin->clUser, 2, true);
             j.tick(j.admin->clUser, 4, true);
             j.tick(j.admin->clUser, 0, false);
         },
         {"PETROV 11.06.2024 23:59:59", "PETROV 11.06.2024 00:00:00", "SYSDBA 13.05.2024 12:00:00"}, {}},
        {"an address range holds the addresses between, as numbers",
         [](Journal& j) { j.admin->ipFrom->SetText("10.0.1.0"); j.admin->ipTo->SetText("10.0.1.255"); },
         {"IVANOV 12.06.2024 23:59:59", "IVANOV 12.06.2024 09:30:00", "IVANOV 12.06.2024 08:00:00"}, {}},
        {"an invalid range is refused",
         [](Journal& j) { j.admin->ipFrom->SetText("10.0.0.200"); j.admin->ipTo->SetText("10.0.1.5"); },
         {}, {"Не верно заполнены поля IP-адреса"}},
        {"today", [](Journal& j) { j.admin->cbTimeRange->setCurrentIndex(1); },
         {"IVANOV 12.06.2024 23:59:59", "IVANOV 12.06.2024 09:30:00", "IVANOV 12.06.2024 08:00:00"}, {}},
        {"yesterday from 00:00:00 to 23:59:59", [](Journal& j) { j.admin->cbTimeRange->setCurrentIndex(2); },
         {"PETROV 11.06.2024 23:59:59", "PETROV 11.06.2024 00:00:00"}, {}},
        {"the last week: seven days up to today", [](Journal& j) { j.admin->cbTimeRange->setCurrentIndex(3); },
         {"IVANOV 12.06.2024 23:59:59", "IVANOV 12.06.2024 09:30:00", "IVANOV 12.06.2024 08:00:00",
          "PETROV 11.06.2024 23:59:59", "PETROV 11.06.2024 00:00:00", "SIDOROV 05.06.2024 12:00:00"}, {}},
        {"a range of days",
         [&](Journal& j) {
             j.admin->cbTimeRange->setCurrentIndex(4);
             EXPECT_TRUE(j.admin->deFrom->isEnabled());
             type(j.admin->deFrom, "01.05.2024");
             // Eight digits without dots are read as day, month and year. The last day counts in
             // full, so the row of 4 June at 12:00 is found.
             type(j.admin->deTo, "04062024");
         },
         {"SIDOROV 04.06.2024 12:00:00", "SYSDBA 13.05.2024 12:00:00"}, {}},
        {"a range ending before it starts is refused",
         [&](Journal& j) {
             j.admin->cbTimeRange->setCurrentIndex(4);
             // Day and month may be typed without a leading zero. The period then runs from 4 June
             // back to 1 June, which draws a warning.
             type(j.admin->deFrom, "4.6.2024");
             type(j.admin->deTo, "01.06.2024");
         },
         {}, {"Не верно выбран промежуток времени"}},
        {"a day that is not in the calendar is refused by its box's name",
         [&](Journal& j) {
             j.admin->cbTimeRange->setCurrentIndex(4);
             // June has 30 days. The box keeps what was typed instead of correcting it, so the
             // error can quote it.
             type(j.admin->deFrom, "31.06.2024");
             type(j.admin->deTo, "04.06.2024");
         },
         {}, {}, {"В поле \"Период с\" введено \"31.06.2024\": такого дня нет в календаре"}},
        {"an emptied box is refused by its name",
         [&](Journal& j) {
             j.admin->cbTimeRange->setCurrentIndex(4);
             type(j.admin->deFrom, "01.05.2024");
             j.admin->deTo->selectAll();
             QTest::keyClick(j.admin->deTo, Qt::Key_Delete);
         },
         {}, {}, {"Поле \"Период по\" не заполнено: нужна дата в виде дд.мм.гггг или ддммгггг"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form and an emptied recorder, so that ticks, dates and messages of one case do not
        // reach the next.
        SetUp();
        d.clear();
        c.set(*this);
        admin->BitBtn3Click();
        EXPECT_EQ(shown(), c.rows);
        EXPECT_EQ(d.texts(DialogKind::Warning), c.warnings);
        EXPECT_EQ(d.texts(DialogKind::Error), c.errors);
    }
}

TEST_F(Journal, FilterListsFallBackToAll)
{
    // Another action is ticked, "all" is unticked, and then the other is unticked as well. With
    // nothing chosen the list would match no row, so "all" comes back by itself.
    tick(admin->clAction, 1, true);
    tick(admin->clAction, 0, false);
    tick(admin->clAction, 1, false);
    EXPECT_EQ(admin->clAction->item(0)->checkState(), Qt::Checked);
    // The same with the accounts, but here "all" is unticked first, before anything else is
    // chosen.
    tick(admin->clUser, 0, false);
    tick(admin->clUser, 1, true);
    tick(admin->clUser, 1, false);
    EXPECT_EQ(admin->clUser->item(0)->checkState(), Qt::Checked);
    // The start address is copied into the end address as it is typed.
    admin->ipFrom->SetText("172.16.0.4");
    EXPECT_EQ(admin->ipTo->Text(), "172.16.0.4");
    // "Вся активность" clears the dates.
    admin->cbTimeRange->setCurrentIndex(3);
    // The ready-made periods also fill the date boxes: 12 June less 7 days.
    EXPECT_EQ(admin->deFrom->date(), QDate(2024, 6, 5));
    admin->cbTimeRange->setCurrentIndex(0);
    EXPECT_TRUE(admin->deFrom->isEmpty());
    EXPECT_FALSE(admin->deTo->isEnabled());
}

TEST(Connections, HeadingsAreWholeWhileTheGridHasRoom)
{
    // The page as the menu opens it: 587 by 317, no connection listed yet and then one.
    TWxDBase data;
    TfmAdmin admin(data);
    admin.pcAdmin->setCurrentIndex(1);
    admin.SetSize(587, 317);
    // The column widths settle only when the form is shown and its events have run, so measuring
    // earlier would give other numbers.
    admin.show();
    QCoreApplication::processEvents();
    QHeaderView* header = admin.gridConn->horizontalHeader();
    auto checkWhole = [&](const char* when) {
        SCOPED_TRACE(when);
        int used = 0;
        for (int c = 0; c < admin.gridConn->columnCount(); ++c) {
            const QString title = admin.gridConn->horizontalHeaderItem(c)->text();
            // The heading's text and the margins the style puts around it.
            const int needed = header->fontMetrics().horizontalAdvance(title);
            // Two lower bounds: the bare width of the text plus 2 pixels, and the style's own
            // hint, which also counts its margins.
            EXPECT_GE(header->sectionSize(c), needed + 2) << title.toStdString() << " is cut";
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << title.toStdString();
            used += header->sectionSize(c);
        }
        EXPECT_LE(used, std::max(header->width(), header->length())) << "the headings fit the grid";
    };
    checkWhole("empty");
    admin.gridConn->setRowCount(1);
    admin.gridConn->setItem(0, 0, new QTableWidgetItem(QStringLiteral("IVANOV")));
    // Fifteen characters, the longest an IPv4 address can be, so this column may have to grow
    // beyond its heading.
    admin.gridConn->setItem(0, 2, new QTableWidgetItem(QStringLiteral("192.168.100.200")));
    // Fitting to contents takes the heading into account as well as the cells, so the columns left
    // without a cell must still show their headings whole.
    admin.gridConn->resizeColumnsToContents();
    QCoreApplication::processEvents();
    checkWhole("one connection");
}

// The section opens on one page, its tabs hidden: the keys reach that page's controls, not the
// hidden tab bar (and through it the window behind).
TEST(AdminPages, EachPageOpensWithTheKeysOnItsOwnControls)
{
    TWxDBase data;
    const struct {
        const char* page;
        int index;
    } pages[] = {{"connections", 1}, {"journal", 2}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        // A form for each page, because the focus checked here is the one it takes on opening. The
        // page is therefore chosen before the form is shown.
        TfmAdmin admin(data);
        admin.pcAdmin->setCurrentIndex(p.index);
        admin.show();
        QCoreApplication::processEvents();
        // Qt reports a focus widget only for the active window, so without this the check below
        // could fail for a reason unrelated to the page.
        ASSERT_EQ(QApplication::activeWindow(), &admin);
        const QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no control takes the keys";
        EXPECT_TRUE(focus->isVisible()) << focus->metaObject()->className();
        EXPECT_TRUE(admin.pcAdmin->currentWidget()->isAncestorOf(focus)) << focus->metaObject()->className();
    }
}

TEST(JournalPeriod, DatesSpeakRussianAndAnEmptyOneOpensAtTheWorkingYear)
{
    // The locale, the working year and its source are global to the process. They are put back at
    // the end so that later tests do not inherit them.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int savedYear = WorkYear;
    WorkYear = 2019;
    SetWorkingYearSource([] { return int(WorkYear); });
    TWxDBase data;
    TfmAdmin admin(data);
    admin.pcAdmin->setCurrentIndex(2);
    admin.show();
    admin.cbTimeRange->setCurrentIndex(4); // "Указать диапазон..."
    // Choosing a range may have left a date in the box, and the calendar opens at the working year
    // only when the box is empty.
    admin.deFrom->setDate(QDate());
    admin.deFrom->setEnabled(true);
    admin.deFrom->setFocus();
    // The popup as its button opens it.
    auto* button = admin.deFrom->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QCalendarWidget* calendar = admin.deFrom->calendarWidget();
    ASSERT_TRUE(calendar->isVisible()) << "the calendar did not open";
    // 2019 is the working year set above, so the popup has not fallen back to the current one.
    EXPECT_EQ(calendar->yearShown(), 2019);
    const auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), QLocale(QLocale::Russian, QLocale::Russia).standaloneMonthName(calendar->monthShown()));
    // Makes sure that the name is really Russian: if the locale had not taken effect, both sides
    // of the check above might have agreed on an English one.
    EXPECT_NE(month->text(), QLocale::c().standaloneMonthName(calendar->monthShown()));
    // The calendar sits in a popup window of its own, which would otherwise stay open over the
    // form.
    calendar->window()->hide();
    SetWorkingYearSource({});
    WorkYear = savedYear;
    QLocale::setDefault(QLocale::c());
}

TEST(UserAdministration, TheFormsBoundOnNamesIsTheServers)
{
    // What the form lets through, the server keeps; one letter more the server itself refuses.
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.uniqueFileName("vorlask-names");
    db::createDatabase(server.sysdba(file));
    db::Connection c;
    c.open(server.sysdba(file));
    const QString user = uniqueName("names").toUpper();
    const QString sixteen = QStringLiteral("Константинопольс");
    // Up to the limit in each part: 16 Russian letters make 32 bytes, 32 Latin ones make 32, and
    // the patronymic's 15 Russian letters with a hyphen make 31.
    const UserInfo longest{user, sixteen, QString(32, 'a'), QStringLiteral("Ёжикова-Щукинска")};
    ASSERT_EQ(accounts::ValidateFullName(longest.FirstName, longest.MiddleName, longest.LastName), QStringList());
    accounts::AddUser(c, longest, "Secret1");
    UserInfo stored;
    ASSERT_TRUE(accounts::FindUser(c, user, stored));
    // Reading the names back shows that the server stored them whole and did not cut them.
    EXPECT_EQ(stored.FirstName, longest.FirstName);
    EXPECT_EQ(stored.MiddleName, longest.MiddleName);
    EXPECT_EQ(stored.LastName, longest.LastName);
    // 17 Russian letters make 34 bytes. The form's check and the server both refuse them, so the
    // form's limit is neither looser nor stricter than the server's for whole Russian letters.
    const UserInfo longer{user, sixteen + QStringLiteral("к"), QString(32, 'a'), QString()};
    EXPECT_EQ(accounts::ValidateFullName(longer.FirstName, longer.MiddleName, longer.LastName).size(), 1);
    EXPECT_THROW(accounts::ModifyUser(c, longer, QString()), db::DbError);
    // The account lives on the server and not in the test's database file, so it has to be dropped
    // explicitly.
    c.execute("drop user " + user);
}
