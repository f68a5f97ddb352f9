/*
 * Provides the dialogs for user accounts, current connections, the event journal and changing
 * one's own password, plus the factory methods that create the two top-level windows. The admin
 * window works over two connections: accounts are read and changed through the security connection
 * ibUsers, opened for an operation and closed after it, while roles and journal rows go through
 * the main database. EditUser runs the user info dialog, which validates its own fields, then
 * writes the account, then the role, and ends by reloading the list. Callers pick a page before
 * showing the admin window, because the first show decides whether the account list is loaded. All
 * service connections log in with CurUserName and CurPassword, which the password dialog replaces
 * after a successful change.
 */
#include "uAdmin.h"

#include "CommonU.h"
#include "GHIPEdit.h"
#include "WxDBaseU.h"

#include "common/DateEdits.h"
#include "common/PageTabs.h"
#include "platform/db/ColumnCheck.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zared::vorlask {

namespace {

// Name and password fall back to the main connection's parameters independently of each other,
// each only when its current value is empty. The values are read on each call, so a connection
// opened after a password change already uses the new one.
db::ConnectionParams ownCredentials(const TWxDBase& data)
{
    db::ConnectionParams p;
    p.database = data.MainSDBParams.database;
    p.user = CurUserName.isEmpty() ? data.MainSDBParams.user : CurUserName;
    p.password = CurPassword.isEmpty() ? data.MainSDBParams.password : CurPassword;
    return p;
}

// A guard that deactivates the security service after one operation.
struct Deactivate {
    db::Connection& c;
    // Runs on every way out of the scope, exceptions included. The guard holds only a reference,
    // so the connection must outlive it.
    ~Deactivate() { c.close(); }
};

// Passing the list to the constructor appends the item and hands it to the list, so callers need
// not keep the pointer. Setting flags and check state makes the list emit itemChanged, so callers
// either connect handlers after filling or block signals.
QListWidgetItem* checkItem(QListWidget* list, const QString& text, bool checked)
{
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

// ---- TfmUserInfo ---------------------------------------------------------------------------------

TfmUserInfo::TfmUserInfo(TfmAdmin& admin, QWidget* parent)
    : QDialog(parent)
    , admin_(admin)
{
    setWindowTitle(QStringLiteral("Информация о пользователе"));
    auto* form = new QFormLayout;
    edUserName = new QLineEdit(this);
    edPassword = new QLineEdit(this);
    edPassword->setEchoMode(QLineEdit::Password);
    edConfirm = new QLineEdit(this);
    edConfirm->setEchoMode(QLineEdit::Password);
    cbRole = new QComboBox(this);
    // An editable box lets a role be typed that is not in the list, which is why btOKClick passes
    // the known roles to the validation.
    cbRole->setEditable(true);
    edFamily = new QLineEdit(this);
    edName = new QLineEdit(this);
    edFather = new QLineEdit(this);
    form->addRow(QStringLiteral("Имя пользователя:"), edUserName);
    form->addRow(QStringLiteral("Пароль:"), edPassword);
    form->addRow(QStringLiteral("Подтверждение:"), edConfirm);
    form->addRow(QStringLiteral("Роль:"), cbRole);
    form->addRow(QStringLiteral("Фамилия:"), edFamily);
    form->addRow(QStringLiteral("Имя:"), edName);
    form->addRow(QStringLiteral("Отчество:"), edFather);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    ok->setDefault(true);
    // OK goes through btOKClick rather than straight to accept, so the dialog closes with Accepted
    // only when the fields pass validation.
    connect(ok, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
}

void TfmUserInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The fields are prepared on the first show only, so hiding and showing the dialog again keeps
    // the role already picked.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Row 0 is a blank entry meaning no role. The real roles start at row 1, and the loops in FormShow
// and btOKClick rely on that offset.
void TfmUserInfo::FillRoles()
{
    cbRole->clear();
    cbRole->addItem(QString());
    cbRole->addItems(accounts::RoleNames(admin_.data().MainSDB));
}

// Preselects the role of the account being edited. It also sets the flag itself, so a direct call
// before the dialog appears is not repeated by showEvent.
void TfmUserInfo::FormShow()
{
    shown_ = true;
    FillRoles();
    cbRole->setCurrentIndex(0);
    QTreeWidgetItem* selected = admin_.listUsers->currentItem();
    // A disabled name field is the mark of editing an existing account: EditUser disables it
    // before running the dialog. When adding, the blank role stays selected even if a user is
    // highlighted in the list.
    if (!edUserName->isEnabled() && selected) {
        const QString role = selected->text(1).trimmed().toUpper();
        if (!role.isEmpty()) {
            for (int i = 1; i < cbRole->count(); ++i) {
                // The comparison ignores case and outer spaces, so "operator" in the list selects
                // "OPERATOR" in the box. With no match the blank row 0 stays current.
                if (cbRole->itemText(i).trimmed().toUpper() == role) {
                    cbRole->setCurrentIndex(i);
                    break;
                }
            }
        }
    }
}

// Collects the errors of both checks and shows them in one message. Returns true only after
// accept; on errors the dialog stays open with the input untouched.
bool TfmUserInfo::btOKClick()
{
    QStringList roles;
    // Starts at 1 to leave the blank entry out of the known roles.
    for (int i = 1; i < cbRole->count(); ++i)
        roles << cbRole->itemText(i);
    // The enabled state of the name field tells the check whether the name is being entered or
    // belongs to an existing account.
    const QStringList errors = accounts::ValidateUserInfo(edUserName->isEnabled(), edUserName->text(),
                                                          edPassword->text(), edConfirm->text(),
                                                          cbRole->currentText(), roles)
        + accounts::ValidateFullName(edFamily->text(), edName->text(), edFather->text());
    if (!errors.isEmpty()) {
        setResult(0);
        dialogs::dialogs().error(QStringLiteral("Информация о пользователе"),
                                 QStringLiteral("Ошибки заполнения: ") + errors.join(QString()));
        return false;
    }
    accept();
    return true;
}

// ---- TfmAdmin ------------------------------------------------------------------------------------

TfmAdmin::TfmAdmin(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setWindowTitle(QStringLiteral("Раздел администратора"));
    pcAdmin = new QTabWidget(this);
    ShowPageTabs(*pcAdmin, false);
    // The order of these calls fixes the page numbers SetPage takes: 0 for accounts, 1 for
    // connections, 2 for the journal. FormShow depends on accounts being page 0.
    buildAccountsPage();
    buildConnectionsPage();
    buildJournalPage();
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(BitBtn1);
    auto* top = new QVBoxLayout(this);
    top->addWidget(pcAdmin);
    top->addLayout(bottom);
}

TfmAdmin::~TfmAdmin() = default;

void TfmAdmin::buildAccountsPage()
{
    auto* page = new QWidget;
    listUsers = new QTreeWidget(page);
    listUsers->setColumnCount(3);
    listUsers->setHeaderLabels({QStringLiteral("Имя пользователя"), QStringLiteral("Роль"), QStringLiteral("ФИО пользователя")});
    listUsers->setColumnWidth(0, 150);
    listUsers->setColumnWidth(1, 100);
    listUsers->setColumnWidth(2, 567);
    listUsers->setRootIsDecorated(false);
    listUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
    listUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RzBitBtn1 = new QPushButton(QStringLiteral("Добавить"), page);
    RzBitBtn2 = new QPushButton(QStringLiteral("Изменить"), page);
    RzBitBtn3 = new QPushButton(QStringLiteral("Удалить"), page);
    connect(RzBitBtn1, &QPushButton::clicked, this, [this] { EditUser(true); });
    // Editing needs a current row, since EditUser(false) takes the account name from it. The
    // button and the double click apply the same check.
    connect(RzBitBtn2, &QPushButton::clicked, this, [this] {
        if (listUsers->currentItem())
            EditUser(false);
    });
    connect(listUsers, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (listUsers->currentItem())
            EditUser(false);
    });
    connect(RzBitBtn3, &QPushButton::clicked, this, [this] { RzBitBtn3Click(); });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(RzBitBtn1);
    buttons->addWidget(RzBitBtn2);
    buttons->addWidget(RzBitBtn3);
    buttons->addStretch();
    auto* l = new QHBoxLayout(page);
    l->addWidget(listUsers, 1);
    l->addLayout(buttons);
    pcAdmin->addTab(page, QStringLiteral("Учётные записи"));
}

void TfmAdmin::buildConnectionsPage()
{
    auto* page = new QWidget;
    gridConn = new QTableWidget(0, 4, page);
    gridConn->setHorizontalHeaderLabels({QStringLiteral("Имя пользователя"), QStringLiteral("Хост"),
                                         QStringLiteral("IP - адрес"), QStringLiteral("Время подключения")});
    gridConn->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridConn->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridConn->verticalHeader()->hide();
    // Every heading whole: the columns are as wide as their heading or widest value, the last
    // one takes the room left.
    gridConn->horizontalHeader()->setStretchLastSection(true);
    gridConn->horizontalHeader()->setTextElideMode(Qt::ElideNone);
    gridConn->resizeColumnsToContents();
    BitBtn2 = new QPushButton(QStringLiteral("Обновить"), page);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { RefreshConnections(); });
    auto* l = new QVBoxLayout(page);
    l->addWidget(gridConn, 1);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(BitBtn2);
    l->addLayout(b);
    pcAdmin->addTab(page, QStringLiteral("Текущие подключения"));
}

void TfmAdmin::buildJournalPage()
{
    auto* page = new QWidget;
    clAction = new QListWidget(page);
    // The row order is a contract: clActionChange and LoadJournal address these rows by number, 0
    // for all actions, then 1 login, 2 logout and 3 print.
    checkItem(clAction, QStringLiteral("Все"), true);
    checkItem(clAction, QStringLiteral("Вход в систему"), false);
    checkItem(clAction, QStringLiteral("Выход из системы"), false);
    checkItem(clAction, QStringLiteral("Вывод на печать"), false);
    clUser = new QListWidget(page);
    checkItem(clUser, QStringLiteral("Все"), true);
    // Connected only after the rows exist. Filling a list already emits itemChanged, and
    // clActionChange reads rows 1 to 3, which would still be null while the first row is being
    // added.
    connect(clAction, &QListWidget::itemChanged, this, [this] { clActionChange(); });
    connect(clUser, &QListWidget::itemChanged, this, [this] { clUserChange(); });

    ipFrom = new TGHIPEdit(page);
    ipTo = new TGHIPEdit(page);
    // ipTo must already exist when this signal can fire, because the handler writes into it.
    connect(ipFrom, &TGHIPEdit::Change, this, [this] { ipFromChange(); });
    auto* ipBox = new QGridLayout;
    ipBox->addWidget(new QLabel(QStringLiteral("IP - адреса"), page), 0, 0, 1, 2);
    ipBox->addWidget(new QLabel(QStringLiteral("С:"), page), 1, 0);
    ipBox->addWidget(ipFrom, 1, 1);
    ipBox->addWidget(new QLabel(QStringLiteral("По:"), page), 2, 0);
    ipBox->addWidget(ipTo, 2, 1);

    cbTimeRange = new QComboBox(page);
    // The position of each entry is cast to TimeRange in several methods, so entries and
    // enumerators must keep the same order.
    cbTimeRange->addItems({QStringLiteral("Вся активность"), QStringLiteral("Сегодня"), QStringLiteral("Вчера"),
                           QStringLiteral("Последняя неделя"), QStringLiteral("Указать диапазон...")});
    deFrom = new DateBox(page);
    deTo = new DateBox(page);
    deFrom->setObjectName(QStringLiteral("deFrom"));
    deTo->setObjectName(QStringLiteral("deTo"));
    deFrom->setCaption(QStringLiteral("Период с"));
    deTo->setCaption(QStringLiteral("Период по"));
    // The handler is connected after the entries are added, so it has not run for the initial
    // choice. The date fields therefore get their disabled state here.
    for (DateBox* de : {deFrom, deTo})
        de->setEnabled(false);
    connect(cbTimeRange, &QComboBox::currentIndexChanged, this, [this] { cbTimeRangeClick(); });
    BitBtn3 = new QPushButton(QStringLiteral("Обновить"), page);
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

    lvJ = new QTreeWidget(page);
    lvJ->setColumnCount(4);
    lvJ->setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Пользователь"), QStringLiteral("Хост"),
                          QStringLiteral("Действие")});
    lvJ->setColumnWidth(0, 120);
    lvJ->setColumnWidth(1, 110);
    lvJ->setColumnWidth(2, 85);
    lvJ->setRootIsDecorated(false);

    auto* filters = new QVBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Действия"), page));
    filters->addWidget(clAction);
    filters->addWidget(new QLabel(QStringLiteral("Пользователи"), page));
    filters->addWidget(clUser);
    filters->addLayout(ipBox);
    filters->addWidget(new QLabel(QStringLiteral("Период"), page));
    filters->addWidget(cbTimeRange);
    filters->addWidget(deFrom);
    filters->addWidget(deTo);
    filters->addWidget(BitBtn3);
    auto* l = new QHBoxLayout(page);
    l->addLayout(filters);
    l->addWidget(lvJ, 1);
    pcAdmin->addTab(page, QStringLiteral("Журнал событий"));
}

// Call this before ShowModal: FormShow loads the accounts only if page 0 is current at the first
// show, and switching pages later does not load them.
void TfmAdmin::SetPage(int page) { pcAdmin->setCurrentIndex(page); }
// Adds to the title as it stands, so repeated calls pile up their texts.
void TfmAdmin::AppendCaption(const QString& text) { setWindowTitle(windowTitle() + text); }
void TfmAdmin::SetSize(int width, int height) { resize(width, height); }
void TfmAdmin::SetBitBtn1Left(int) {} // the layout keeps OK at the right edge
// Changing a window flag in Qt hides a visible window, so this belongs before ShowModal.
void TfmAdmin::AddMaximizeBox() { setWindowFlag(Qt::WindowMaximizeButtonHint, true); }

void TfmAdmin::ShowModal()
{
    exec();
}

void TfmAdmin::DisconnectOwnConnection()
{
    ibUsers.close();
}

void TfmAdmin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Loads on the first show only; later refreshes of the list come from the editing methods.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Only the accounts page is filled on opening. For the other pages no security connection is made
// here.
void TfmAdmin::FormShow()
{
    shown_ = true;
    if (pcAdmin->currentIndex() == 0) {
        ConnectSecurityService();
        FillUserList();
    }
}

// Closes before opening, so an already open connection is replaced by one with the current
// credentials rather than reused.
void TfmAdmin::ConnectSecurityService()
{
    ibUsers.close();
    ibUsers.open(ownCredentials(data_));
}

// Rebuilds the list from the server and leaves ibUsers closed, which is why the methods that
// change accounts finish by calling it and reopen the connection when they next need it.
// Rebuilding deletes the old items, so pointers to them must not be used afterwards.
void TfmAdmin::FillUserList()
{
    listUsers->clear();
    if (!ibUsers.isOpen())
        ConnectSecurityService();
    // Lives to the end of the method, so the connection is closed after the roles are filled in,
    // or as soon as reading the users throws.
    Deactivate after{ibUsers};
    for (const UserInfo& u : accounts::ListUsers(ibUsers)) {
        // The server's built-in administrator is left out, so it cannot be selected here for
        // editing or deletion.
        if (u.UserName.trimmed().toUpper() == QLatin1String("SYSDBA"))
            continue;
        // The role column starts empty and is filled by FillUserRoles. The list owns the new item.
        new QTreeWidgetItem(listUsers, {u.UserName, QString(), u.FullName()});
    }
    FillUserRoles();
}

// Matches roles to rows by trimmed upper-case name, so a row "ivanov" is looked up as "IVANOV" and
// the keys must be in that form. Rows without a match keep an empty role, which EditUser reads as
// having none.
void TfmAdmin::FillUserRoles()
{
    const QHash<QString, QString> roles = accounts::UserRoles(data_.MainSDB);
    for (int i = 0; i < listUsers->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = listUsers->topLevelItem(i);
        const auto it = roles.find(item->text(0).trimmed().toUpper());
        if (it != roles.end())
            item->setText(1, it.value());
    }
}

// Roles are assigned over the main database connection, not over ibUsers. An account change and
// its role are thus separate steps with no common transaction, and EditUser has to undo the first
// by hand if the second fails.
void TfmAdmin::AssignRole(const QString& UserName, const QString& RoleName)
{
    accounts::AssignRole(data_.MainSDB, UserName, RoleName);
}

// Adds an account or changes the selected one. Cancelling closes the connection and changes
// nothing; after acceptance, each return goes through FillUserList, so the list shows what the
// server really holds and the connection ends closed.
void TfmAdmin::EditUser(bool Add)
{
    TfmUserInfo info(*this, this);
    if (!ibUsers.isOpen())
        ConnectSecurityService();
    QTreeWidgetItem* selected = listUsers->currentItem();
    // The role is copied as text before anything changes, to be compared later with the one chosen
    // in the dialog.
    const QString selectedRole = selected ? selected->text(1).trimmed() : QString();
    if (!Add) {
        UserInfo u;
        if (selected && accounts::FindUser(ibUsers, selected->text(0), u)) {
            info.edUserName->setText(u.UserName);
            // Keeps the account name fixed while editing, and also tells the dialog to preselect
            // the current role and validate as an edit.
            info.edUserName->setEnabled(false);
            // The surname goes in FirstName, the given name in MiddleName and the patronymic in
            // LastName. The saving code below uses the same mapping; changing one side alone would
            // swap the parts of stored names.
            info.edFamily->setText(u.FirstName);
            info.edName->setText(u.MiddleName);
            info.edFather->setText(u.LastName);
        }
    }
    if (RunUserInfo(info) != QDialog::Accepted) {
        ibUsers.close();
        return;
    }
    UserInfo u;
    // Names are stored trimmed and in upper case, so " ivanov" becomes "IVANOV", the form the role
    // lookup uses.
    u.UserName = info.edUserName->text().trimmed().toUpper();
    u.FirstName = info.edFamily->text().trimmed();
    u.MiddleName = info.edName->text().trimmed();
    u.LastName = info.edFather->text().trimmed();
    const QString role = info.cbRole->currentText();
    // Each step that fails stops the change there with its message; a role is given only to
    // the account this change made or changed.
    auto fail = [&](const QString& what, const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Управление пользователями"),
                                 what + QStringLiteral("\n") + dialogs::describeFailure(e, what));
    };
    if (Add) {
        UserInfo existing;
        // Checked before adding, so that entering an existing name changes neither that account
        // nor its role.
        if (accounts::FindUser(ibUsers, u.UserName, existing)) {
            dialogs::dialogs().error(QStringLiteral("Управление пользователями"),
                                     QStringLiteral("Пользователь %1 уже существует. Учетная запись и ее роль не "
                                                    "изменены.").arg(u.UserName));
            FillUserList();
            return;
        }
        try {
            accounts::AddUser(ibUsers, u, info.edPassword->text());
        } catch (const std::exception& e) {
            fail(QStringLiteral("Не удалось добавить пользователя %1.").arg(u.UserName), e);
            FillUserList();
            return;
        }
        try {
            AssignRole(u.UserName, role.trimmed());
        } catch (const std::exception& e) {
            // An account without the role asked for is not what was added: take it back.
            QString undone = QStringLiteral(" Учетная запись удалена.");
            // Only an account created a few lines above can be deleted here, because an existing
            // name has already returned.
            try {
                accounts::DeleteUser(ibUsers, u.UserName);
            } catch (const std::exception&) {
                undone = QStringLiteral(" Учетная запись создана без роли: удалите ее или назначьте роль.");
            }
            // Reports the failure of the role assignment even when deleting the account failed as
            // well; the second failure shows only in the changed ending of the message.
            fail(QStringLiteral("Не удалось назначить роль пользователю %1.").arg(u.UserName) + undone, e);
            FillUserList();
            return;
        }
    } else {
        try {
            accounts::ModifyUser(ibUsers, u, info.edPassword->text());
        } catch (const std::exception& e) {
            fail(QStringLiteral("Не удалось изменить учетную запись пользователя %1.").arg(u.UserName), e);
            FillUserList();
            return;
        }
        // Skips the assignment when the role is the same apart from case and outer spaces, so
        // "Operator " against "OPERATOR" causes no write.
        if (role.trimmed().toUpper() != selectedRole.toUpper()) {
            try {
                AssignRole(u.UserName, role.trimmed());
            } catch (const std::exception& e) {
                fail(QStringLiteral("Не удалось назначить роль пользователю %1.").arg(u.UserName), e);
                FillUserList();
                return;
            }
        }
    }
    FillUserList();
}

// Deletes the selected account after confirmation. The list is reloaded after success and failure
// alike, but not when the question is declined.
void TfmAdmin::RzBitBtn3Click()
{
    QTreeWidgetItem* selected = listUsers->currentItem();
    if (!selected)
        return;
    // A copy is needed because the name is used in messages and in the deletion, while the item
    // itself goes when the list is rebuilt.
    const QString name = selected->text(0);
    if (dialogs::dialogs().question(QStringLiteral("Управление пользователями"),
                                    QStringLiteral("Вы действительно хотите удалить пользователя %1").arg(name))
        != dialogs::Answer::Yes)
        return;
    if (!ibUsers.isOpen())
        ConnectSecurityService();
    try {
        // Declared inside the try block, so on failure the connection is closed before the error
        // dialog opens and waits for the user.
        Deactivate after{ibUsers};
        accounts::DeleteUser(ibUsers, name);
    } catch (const std::exception& e) {
        const QString what = QStringLiteral("Не удалось удалить пользователя %1.").arg(name);
        dialogs::dialogs().error(QStringLiteral("Управление пользователями"),
                                 what + QStringLiteral("\n") + dialogs::describeFailure(e, what));
    }
    FillUserList();
}

void TfmAdmin::RefreshConnections()
{
    // Painting is held back while rows are replaced, so the grid changes in one step instead of
    // flickering row by row.
    gridConn->setUpdatesEnabled(false);
    QCoreApplication::processEvents();
    const QList<ConnRow> rows = data_.ListConnections();
    gridConn->setRowCount(0);
    for (const ConnRow& r : rows) {
        const int row = gridConn->rowCount();
        gridConn->insertRow(row);
        gridConn->setItem(row, 0, new QTableWidgetItem(r.UserName));
        gridConn->setItem(row, 1, new QTableWidgetItem(r.HOST_NAME));
        gridConn->setItem(row, 2, new QTableWidgetItem(r.UserHost));
        gridConn->setItem(row, 3, new QTableWidgetItem(r.UserTime.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
    }
    gridConn->resizeColumnsToContents();
    gridConn->setUpdatesEnabled(true);
    QCoreApplication::processEvents();
}

// Refills the user filter and resets it to all users, dropping earlier ticks. Unlike the account
// list, it does not leave out SYSDBA.
void TfmAdmin::FillJournalUsers()
{
    ConnectSecurityService();
    Deactivate after{ibUsers};
    // Keeps clUserChange from running for each item while the list is half built.
    const QSignalBlocker block(clUser);
    clUser->clear();
    checkItem(clUser, QStringLiteral("Все"), true);
    for (const UserInfo& u : accounts::ListUsers(ibUsers)) {
        const QString name = u.UserName;
        // Only the first letter keeps its case, so "IVANOV" is shown as "Ivanov". LoadJournal
        // passes this displayed spelling on to the filter.
        checkItem(clUser, name.left(1) + name.mid(1).toLower(), false);
    }
}

// Puts the dates of the chosen period into both fields and opens them for typing only for a custom
// range. For the other periods they show the span but stay locked.
void TfmAdmin::cbTimeRangeClick()
{
    deFrom->setEnabled(false);
    deTo->setEnabled(false);
    QDate from, to;
    const auto range = TimeRange(cbTimeRange->currentIndex());
    TimeRangeDates(range, Now(), from, to);
    deFrom->setDate(from);
    deTo->setDate(to);
    if (range == TimeRange::Custom) {
        deFrom->setEnabled(true);
        deTo->setEnabled(true);
    }
}

// Copies all four parts of the start address into the end address, so a single address needs
// typing once. Any later change of the start overwrites the end, so a range has to be entered
// start first.
void TfmAdmin::ipFromChange()
{
    for (int i = 1; i <= 4; ++i)
        ipTo->SetIP(i, ipFrom->IP(i));
}

// The row must exist: the item is used without a null check.
bool TfmAdmin::ticked(QListWidget* list, int row) const
{
    return list->item(row)->checkState() == Qt::Checked;
}

// Ticks the "all" row again when the last tick is removed, so the filter never ends up empty.
// Ticking a single action does not clear "all"; both reach the filter.
void TfmAdmin::clActionChange()
{
    if (!ticked(clAction, 1) && !ticked(clAction, 2) && !ticked(clAction, 3) && !ticked(clAction, 0)) {
        // Without the blocker, setting the tick would call this handler again from within itself.
        const QSignalBlocker block(clAction);
        clAction->item(0)->setCheckState(Qt::Checked);
    }
}

// The same rule for users, whose number varies: one ticked user is enough to leave the "all" row
// as it is.
void TfmAdmin::clUserChange()
{
    for (int i = 1; i < clUser->count(); ++i)
        if (ticked(clUser, i))
            return;
    if (!ticked(clUser, 0)) {
        const QSignalBlocker block(clUser);
        clUser->item(0)->setCheckState(Qt::Checked);
    }
}

// Checks the period first, then the addresses, and loads only if both pass. After a refusal the
// rows already shown stay in place. A custom range may start and end on the same day, since only
// an end before the start is refused.
void TfmAdmin::BitBtn3Click()
{
    // A range of one's own takes two dates as typed; an empty or unreadable one is refused by
    // its name.
    if (TimeRange(cbTimeRange->currentIndex()) == TimeRange::Custom)
        for (const DateBox* de : {deFrom, deTo})
            if (!de->date().isValid()) {
                dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(de->refusal()));
                return;
            }
    if (TimeRange(cbTimeRange->currentIndex()) == TimeRange::Custom && deTo->date() < deFrom->date()) {
        dialogs::dialogs().warning(QStringLiteral("Внимание"), QStringLiteral("Не верно выбран промежуток времени"));
        return;
    }
    // Cleared first, so a filter from an earlier run does not carry over. If either address is
    // blank the journal loads without an address filter; the flag is set only for a range that
    // passed the check.
    UseIPFilter = false;
    if (ipFrom->Text().trimmed().isEmpty() || ipTo->Text().trimmed().isEmpty()) {
        LoadJournal();
        return;
    }
    if (IPRangeValid(ipFrom->Text(), ipTo->Text())) {
        UseIPFilter = true;
        LoadJournal();
    } else {
        dialogs::dialogs().warning(QStringLiteral("Внимание"), QStringLiteral("Не верно заполнены поля IP-адреса"));
    }
}

// Gathers the state of the filter controls into a JournalFilter and lists the matching rows. It
// checks nothing itself and relies on BitBtn3Click for valid dates and for UseIPFilter.
void TfmAdmin::LoadJournal()
{
    lvJ->clear();
    // Lets the emptied list be painted before the query starts.
    QCoreApplication::processEvents();
    JournalFilter f;
    f.AllActions = ticked(clAction, 0);
    f.Login = ticked(clAction, 1);
    f.Logout = ticked(clAction, 2);
    f.Print = ticked(clAction, 3);
    f.AllUsers = ticked(clUser, 0);
    for (int i = 1; i < clUser->count(); ++i)
        if (ticked(clUser, i))
            f.Users << clUser->item(i)->text();
    f.UseIPFilter = UseIPFilter;
    f.IPFrom = ipFrom->Text();
    f.IPTo = ipTo->Text();
    f.Range = TimeRange(cbTimeRange->currentIndex());
    f.From = deFrom->date();
    f.To = deTo->date();
    // The namespace is spelled out because the member function of the same name would otherwise
    // hide the free function that does the query.
    for (const JournalRow& r : vorlask::LoadJournal(data_.MainSDB, f)) {
        new QTreeWidgetItem(lvJ, {r.Date, r.User, r.Host, r.Action});
        QCoreApplication::processEvents();
    }
    // The moment with its seconds stays readable in any font.
    lvJ->resizeColumnToContents(0);
    // Keeps 120 pixels as the minimum: contents needing 95 leave the column at 120, contents
    // needing 150 widen it to 150.
    lvJ->setColumnWidth(0, std::max(120, lvJ->columnWidth(0)));
}

// ---- TfmUserMenu -------------------------------------------------------------------------------

TfmUserMenu::TfmUserMenu(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setWindowTitle(QStringLiteral("Меню пользователя"));
    pcUserMenu = new QTabWidget(this);
    auto* page = new QWidget;
    edUserName = new QLineEdit(page);
    edUserName->setEnabled(false);
    edOldPassword = new QLineEdit(page);
    edNewPassword = new QLineEdit(page);
    edConfirm = new QLineEdit(page);
    for (QLineEdit* e : {edOldPassword, edNewPassword, edConfirm})
        e->setEchoMode(QLineEdit::Password);
    Button1 = new QPushButton(QStringLiteral("Сменить пароль"), page);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Пользователь:"), edUserName);
    form->addRow(QStringLiteral("Старый пароль:"), edOldPassword);
    form->addRow(QStringLiteral("Новый пароль:"), edNewPassword);
    form->addRow(QStringLiteral("Подтверждение:"), edConfirm);
    form->addRow(QString(), Button1);
    pcUserMenu->addTab(page, QStringLiteral("Смена пароля"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* top = new QVBoxLayout(this);
    top->addWidget(pcUserMenu);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(ok);
    top->addLayout(b);
}

void TfmUserMenu::HidePageTabs() { ShowPageTabs(*pcUserMenu, false); }
void TfmUserMenu::SetActivePage(int page) { pcUserMenu->setCurrentIndex(page); }
void TfmUserMenu::ShowModal() { exec(); }

// Has no first-show guard, so each show takes the current user name again and puts the focus in
// the old password field.
void TfmUserMenu::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfmUserMenu::FormShow()
{
    edUserName->setText(CurUserName);
    edOldPassword->setFocus();
}

// Compares the old password with the one held in memory, then checks length and confirmation, all
// before any connection is opened. Five characters are refused, six are accepted.
void TfmUserMenu::Button1Click()
{
    const QString caption = QStringLiteral("Смена пароля");
    if (edOldPassword->text() != CurPassword) {
        dialogs::dialogs().error(caption, QStringLiteral("Старый пароль указан неверно"));
        return;
    }
    const QString password = edNewPassword->text();
    if (password.size() < 6) {
        dialogs::dialogs().error(caption, QStringLiteral("Длина пароля должна быть не менее 6 символов"));
        return;
    }
    if (password != edConfirm->text()) {
        dialogs::dialogs().error(
            caption, QStringLiteral("Пароль не был корректно поттвержден. Пароль и поттверждение должны совпадать"));
        return;
    }
    // The user's own connection changes the user's own password; no administrator account is
    // involved.
    db::Connection own;
    // Has to come before CurPassword is replaced, because the login still needs the old password.
    own.open(ownCredentials(data_));
    UserInfo u;
    if (!accounts::FindUser(own, edUserName->text(), u))
        return;
    accounts::ChangeOwnPassword(own, password);
    own.close();
    // The program's later connections log in with the credentials in force.
    if (data_.MainSDBParams.user.compare(CurUserName, Qt::CaseInsensitive) == 0)
        data_.MainSDBParams.password = password;
    // Reached only if the server change did not throw, so after an error the program keeps using
    // the old password. Later calls of ownCredentials pick up the new one from here.
    CurPassword = password;
    edOldPassword->clear();
    edNewPassword->clear();
    edConfirm->clear();
    dialogs::dialogs().information(caption, QStringLiteral("Новый пароль для пользователя %1 установлен").arg(CurUserName));
}

// ---- provider ------------------------------------------------------------------------------------

std::unique_ptr<IAdminWindow> TUserAdministration::CreateAdmin(QWidget* owner)
{
    // The window is built on a dereferenced pointer, so a missing data module is reported as an
    // exception first.
    if (!WxDBase)
        throw std::runtime_error("Нет модуля данных");
    // The returned pointer owns the window, while a non-null owner is also its Qt parent. The
    // pointer must therefore be released before the owner is destroyed, or the window would be
    // deleted twice.
    return std::make_unique<TfmAdmin>(*WxDBase, owner);
}

std::unique_ptr<IUserMenuWindow> TUserAdministration::CreateUserMenu(QWidget* owner)
{
    if (!WxDBase)
        throw std::runtime_error("Нет модуля данных");
    // The same ownership rule holds here as for the admin window.
    return std::make_unique<TfmUserMenu>(*WxDBase, owner);
}

} // namespace zared::vorlask
