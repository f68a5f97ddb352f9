#pragma once

// The medico-economic standards ("МЭС", kind 3), the standards of intensive care ("МЭС
// реанимации", kind 17) and the nozologies ("Нозологии", kind 9): MesBooks loads and erases
// them, the three pages show them, TFormNozMesPRN prints the standards of the chosen
// nozologies.

#include "DatedBook.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
namespace zared {
class DateBox;
}
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;

namespace zared::db {
class Connection;
class Query;
class QueryTableModel;
}
namespace zared::print {
class BandPrinter;
}

namespace zared::vorlask {

// The levels of the standards files: city "st_mesg.dbf", regional "st_meso.dbf", district
// "st_mesr.dbf"; each fills its own level's columns (TOWN, OBL, RAYON).
enum class MesLevel { City = 0, Region = 1, District = 2 };
QString MesLevelWord(MesLevel level);
// The file's cost field and the MES column it fills for a level (nine pairs).
QList<std::pair<QString, QString>> MesFileToColumns(MesLevel level);

// The standards search: the text cut to `width` characters, without leading zeros, filled with
// "0" on the right up to `width`, as a number ("12" → 1200000 for 7).
qint64 MesSearchCode(const QString& text, int width);
// The nozology search: the text cut to 7 characters, without leading blanks, trailing blanks
// dropped (the directory's codes compare right-trimmed).
QString NozologSearchCode(const QString& text);

class MesBooks {
public:
    explicit MesBooks(db::Connection& connection);

    // Loads the standards of the ticked levels for [from, to] (to invalid: open), in one
    // transaction with the closing of the open rows. The level files are checked to be of
    // one length with the codes in step before the first change.
    DatedBook::Outcome loadMes(const QDate& from, const QDate& to, bool city, bool region, bool district);
    DatedBook::Outcome loadMesIt(const QDate& from, const QDate& to);
    // Replaces the nozologies (and empties the correspondence); the count, or -1.
    int loadNozologs(const QString& path, bool oemChar);

    int eraseOnDate(bool intensiveCare, const QDate& date, const QString& typed);
    int eraseAll(bool intensiveCare);

private:
    db::Connection& connection_;
};

class TMesPage : public QWidget {
    Q_OBJECT
public:
    explicit TMesPage(db::Connection& connection, QWidget* parent = nullptr);
    ~TMesPage() override;

    // Kind 3: columns of CurOplat, the rows valid on `onDate` (when given), positioned on `code`.
    void Open(const QDate& onDate, int code);
    void SBLoadMESClick();
    void SBEraseMESClick();
    void rbMesOMSClick();
    void rbMesBudClick();
    void RSEMESSearchChange();
    void DEMESKeyPress();

    QLineEdit* RSEMESSearch = nullptr;
    DateBox* DEMES = nullptr;
    QRadioButton* rbMesOMS = nullptr;
    QRadioButton* rbMesBud = nullptr;
    QTableView* RxDBGrid2 = nullptr;
    QCheckBox* CB1 = nullptr;
    QCheckBox* CB2 = nullptr;
    QCheckBox* CB3 = nullptr;
    QProgressBar* PBMES = nullptr;
    QPushButton* SBLoadMES = nullptr;
    QPushButton* SBEraseMES = nullptr;

    db::QueryTableModel* model() const { return model_; }
    void reload();

private:
    // The cost columns show the budget variant: set by payment kinds 1 and 2 and by the
    // page's buttons; other payment kinds leave them as last set.
    void applyColumns();
    bool budgetColumns_ = false;

    db::Connection& connection_;
    MesBooks books_;
    QDate filterDate_;
    db::QueryTableModel* model_ = nullptr;
    std::unique_ptr<db::Query> query_;
};

class TMesItPage : public QWidget {
    Q_OBJECT
public:
    explicit TMesItPage(db::Connection& connection, QWidget* parent = nullptr);
    ~TMesItPage() override;

    void Open();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void RxSpinEdit1Change();
    // Its own date filters MES_IT.
    void DateEdit1KeyPress();

    QLineEdit* RxSpinEdit1 = nullptr;
    DateBox* DateEdit1 = nullptr;
    QTableView* RxDBGrid17 = nullptr;
    QProgressBar* pbMesR = nullptr;
    QPushButton* SpeedButton7 = nullptr;
    QPushButton* SpeedButton8 = nullptr;

    db::QueryTableModel* model() const { return model_; }
    void reload();

private:
    db::Connection& connection_;
    MesBooks books_;
    QDate filterDate_;
    db::QueryTableModel* model_ = nullptr;
    std::unique_ptr<db::Query> query_;
};

class TNozologPage : public QWidget {
    Q_OBJECT
public:
    explicit TNozologPage(db::Connection& connection, QWidget* parent = nullptr);
    ~TNozologPage() override;

    // Kind 9: positioned on `key` when given.
    void Open(const QString& key);
    void ENozologChange();
    void SBUpDateNozClick(const QString& path = QString());
    void SBReCalcClick();
    void SBPrintNozClick();

    QLineEdit* ENozolog = nullptr;
    QTableView* RxDBGrid5 = nullptr;
    QTableView* RxDBGrid15 = nullptr;
    QCheckBox* CBOEMCharNoz = nullptr;
    QPushButton* SBUpDateNoz = nullptr;
    QPushButton* SBReCalc = nullptr;
    QPushButton* SBPrintNoz = nullptr;
    QProgressBar* PBLoadNoz = nullptr;

    db::QueryTableModel* model() const { return model_; }
    db::QueryTableModel* detailModel() const { return detailModel_; }
    // The codes of the selected nozologies (right-trimmed).
    QSet<QString> SelectedCodes() const;
    void reload();

private:
    void reloadDetail();

    db::Connection& connection_;
    MesBooks books_;
    db::QueryTableModel* model_ = nullptr;
    db::QueryTableModel* detailModel_ = nullptr;
    std::unique_ptr<db::Query> query_;
    std::unique_ptr<db::Query> detail_;
};

// The print "МЭСЫ ПО НОЗОЛОГИЯМ МКБ-10": every selected nozology with its standards.
class TFormNozMesPRN {
public:
    // Fills the printer with the nozologies whose codes are in `selected`, in code order,
    // each followed by its standards; `now` is the moment printed under the title.
    static void Fill(db::Connection& connection, const QSet<QString>& selected, const QDateTime& now,
                     print::BandPrinter& printer);
    // QRBand1BeforePrint: a nozology is printed only when it is selected.
    static bool QRBand1BeforePrint(const QString& code, const QSet<QString>& selected);
};

} // namespace zared::vorlask
