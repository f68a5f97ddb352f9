#pragma once

// The administrator section "Раздел администратора": the server's accounts with their roles,
// the current connections to the report database and the event journal (AUDIT); the account
// editor "Информация о пользователе" and the user's own menu "Меню пользователя".

#include "UserAccounts.h"
#include "VorlaskServices.h"

#include "platform/db/Connection.h"

#include <QDateTime>
#include <QDialog>

#include <functional>

class QComboBox;
namespace zared {
class DateBox;
}
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

namespace zared::vorlask {

class TGHIPEdit;
class TWxDBase;
class TfmAdmin;

// The editor of one account, shown by the accounts page.
class TfmUserInfo : public QDialog {
    Q_OBJECT
public:
    TfmUserInfo(TfmAdmin& admin, QWidget* parent);

    QLineEdit* edUserName = nullptr;
    QLineEdit* edPassword = nullptr;
    QLineEdit* edConfirm = nullptr;
    QComboBox* cbRole = nullptr;
    QLineEdit* edFamily = nullptr;
    QLineEdit* edName = nullptr;
    QLineEdit* edFather = nullptr;

    void FormShow();
    void FillRoles();
    // Checks the form; with errors shows them and stays open (false), else accepts.
    bool btOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TfmAdmin& admin_;
    bool shown_ = false;
};

class TfmAdmin : public QDialog, public IAdminWindow {
    Q_OBJECT
public:
    TfmAdmin(TWxDBase& data, QWidget* parent = nullptr);
    ~TfmAdmin() override;

    // ---- IAdminWindow --------------------------------------------------------------------
    void SetPage(int page) override;
    void AppendCaption(const QString& text) override;
    void SetSize(int width, int height) override;
    void SetBitBtn1Left(int left) override;
    void AddMaximizeBox() override;
    void RefreshConnections() override;
    void FillJournalUsers() override;
    void ShowModal() override;
    void DisconnectOwnConnection() override;

    // ---- controls ------------------------------------------------------------------------
    QTabWidget* pcAdmin = nullptr;
    QTreeWidget* listUsers = nullptr;
    QPushButton* RzBitBtn1 = nullptr; // "Добавить"
    QPushButton* RzBitBtn2 = nullptr; // "Изменить"
    QPushButton* RzBitBtn3 = nullptr; // "Удалить"
    QTableWidget* gridConn = nullptr;
    QPushButton* BitBtn2 = nullptr;   // "Обновить" of the connections
    QListWidget* clAction = nullptr;
    QListWidget* clUser = nullptr;
    TGHIPEdit* ipFrom = nullptr;
    TGHIPEdit* ipTo = nullptr;
    QComboBox* cbTimeRange = nullptr;
    DateBox* deFrom = nullptr;
    DateBox* deTo = nullptr;
    QPushButton* BitBtn3 = nullptr;   // "Обновить" of the journal
    QTreeWidget* lvJ = nullptr;
    QPushButton* BitBtn1 = nullptr;   // OK

    // ---- operations ----------------------------------------------------------------------
    void FormShow();
    void ConnectSecurityService();
    void FillUserList();
    void FillUserRoles();
    void EditUser(bool Add);
    void AssignRole(const QString& UserName, const QString& RoleName);
    void RzBitBtn3Click();
    void cbTimeRangeClick();
    void ipFromChange();
    void clActionChange();
    void clUserChange();
    void BitBtn3Click();
    void LoadJournal();

    // The journal's IP-range condition is in force.
    bool UseIPFilter = false;
    // The clock of the period choices.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // Shows the account editor modally (tests answer it).
    std::function<int(TfmUserInfo&)> RunUserInfo = [](TfmUserInfo& f) { return f.exec(); };

    TWxDBase& data() const { return data_; }
    // The security service: the server's accounts through the login user's own connection.
    db::Connection ibUsers;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildAccountsPage();
    void buildConnectionsPage();
    void buildJournalPage();
    bool ticked(QListWidget* list, int row) const;

    TWxDBase& data_;
    bool shown_ = false;
};

// "Меню пользователя": the user's own password.
class TfmUserMenu : public QDialog, public IUserMenuWindow {
    Q_OBJECT
public:
    TfmUserMenu(TWxDBase& data, QWidget* parent = nullptr);

    void HidePageTabs() override;
    void SetActivePage(int page) override;
    void ShowModal() override;

    QTabWidget* pcUserMenu = nullptr;
    QLineEdit* edUserName = nullptr;
    QLineEdit* edOldPassword = nullptr;
    QLineEdit* edNewPassword = nullptr;
    QLineEdit* edConfirm = nullptr;
    QPushButton* Button1 = nullptr; // "Сменить пароль"

    void FormShow();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TWxDBase& data_;
};

// The windows behind the main window's items of user administration.
class TUserAdministration : public IUserAdministration {
public:
    std::unique_ptr<IAdminWindow> CreateAdmin(QWidget* owner) override;
    std::unique_ptr<IUserMenuWindow> CreateUserMenu(QWidget* owner) override;
};

} // namespace zared::vorlask
