#pragma once

// The pages of the small reference books: holidays with the hospitals' exceptions, drugs,
// veterans, diagnosis groups, services and KSG extras. What they load and check lives in
// SmallBooks.

#include "platform/db/QueryTableModel.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
namespace zared {
class DateBox;
}
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace zared::db {
class Connection;
class Query;
}

namespace zared::vorlask {

// A grid over one query of a page.
struct PageGrid {
    QTableView* view = nullptr;
    db::QueryTableModel* model = nullptr;
    std::unique_ptr<db::Query> query;
    void reload();
    QVariant current(const QString& field) const;
};

// The chooser of a file to load ("" when cancelled).
QString ChooseLoadFile(const QString& caption, const QString& filter);

// Kind 15: "Праздники".
class THolidaysPage : public QWidget {
    Q_OBJECT
public:
    THolidaysPage(db::Connection& connection, QWidget* parent = nullptr);
    void Open();
    void btHolidayClick();
    // A holiday added (`newRow`) or the current one changed in its dialog.
    void EditHoliday(bool newRow);
    void DeleteHoliday();
    // An exception added (`newRow`) or the current one changed in its dialog.
    void EditException(bool newRow);
    void DeleteException();
    void SpeedButton12Click(const QString& path = QString());
    // The holidays written to the file the user names (`path` given: that file).
    void SpeedButton13Click(const QString& path = QString());

    QPushButton* btHoliday = nullptr;
    QStackedWidget* pcHoliday = nullptr;
    PageGrid HollyDays;
    PageGrid HOL_EXCEPT;
    QPushButton* SpeedButton12 = nullptr;
    QPushButton* SpeedButton13 = nullptr;
    QProgressBar* PBLoadHol = nullptr;

private:
    db::Connection& connection_;
};

// Kind 28: "Лек. препараты".
class TDrugsPage : public QWidget {
    Q_OBJECT
public:
    TDrugsPage(db::Connection& connection, QWidget* parent = nullptr);
    void Open();
    void btn1Click(const QString& path = QString());
    void btn2Click(const QString& path = QString());
    PageGrid tblSPR_DRUGS;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;

private:
    db::Connection& connection_;
};

// Kind 24: "Реестр ветеранов ВОВ".
class TVeteransPage : public QWidget {
    Q_OBJECT
public:
    TVeteransPage(db::Connection& connection, QWidget* parent = nullptr);
    void Open(const QDate& today = QDate::currentDate());
    void deActVetChange();
    void SpeedButton19Click();
    // The period dialog (`deleting`: with "Удалить все записи"); false when not confirmed.
    bool AskPeriod(bool deleting, QDate& date, bool& all);
    void BitBtn5Click(const QString& path = QString());
    void BitBtn6Click();

    DateBox* deActVet = nullptr;
    QLineEdit* vovFam = nullptr;
    QLineEdit* vovName = nullptr;
    QLineEdit* vovFath = nullptr;
    QPushButton* SpeedButton19 = nullptr;
    PageGrid ReestrVOV;
    QPushButton* BitBtn5 = nullptr;
    QPushButton* BitBtn6 = nullptr;
    QProgressBar* pbVOV = nullptr;
    // What the period dialog answers in tests (unset: the dialog is shown).
    std::function<bool(bool deleting, QDate& date, bool& all)> periodAnswer;

private:
    db::Connection& connection_;
};

// Kind 23: "Группы диагнозов".
class TDiagGroupsPage : public QWidget {
    Q_OBJECT
public:
    TDiagGroupsPage(db::Connection& connection, QWidget* parent = nullptr);
    void Open();
    void EditGroup(bool newRow);
    void DeleteGroup();
    void BitBtn2Click();
    PageGrid DIAGNOZ;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

private:
    db::Connection& connection_;
};

// Kind 22: "Услуги для МТЛ на услугу".
class TServicesPage : public QWidget {
    Q_OBJECT
public:
    TServicesPage(db::Connection& connection, QWidget* parent = nullptr);
    void Open();
    void SpeedButton15Click(const QString& path = QString());
    PageGrid LST_USL;
    QPushButton* SpeedButton15 = nullptr;
    QProgressBar* PBLstUsl = nullptr;

private:
    db::Connection& connection_;
};

// Kind 26: "Доп. справочник по КСГ".
class TKsgExtraPage : public QWidget {
    Q_OBJECT
public:
    TKsgExtraPage(db::Connection& connection, QWidget* parent = nullptr);
    void Open(const QDate& today = QDate::currentDate());
    void deKSGKeyPress();
    void BitBtn11Click(const QString& path = QString());
    DateBox* deKSG = nullptr;
    QPushButton* BitBtn11 = nullptr;
    PageGrid tDOPKSG;

private:
    db::Connection& connection_;
};

} // namespace zared::vorlask
