#pragma once

// The bed fund ("koiki.dbf"): the cost of a patient's day on a bed by profile, type of stay,
// age group, level and kind of hospital. BedFund loads and erases the dated book KOIKI from
// the three cost files (city, rural, госпиталь); TKoikiPage is its page of the reference books.

#include "DatedBook.h"

#include "platform/db/SqlFragment.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
namespace zared {
class DateBox;
}
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;

namespace zared::db {
class Connection;
class Query;
class QueryTableModel;
}

namespace zared::vorlask {

// The kinds of hospital, each with its cost file.
enum class KoikiKind { City = 0, Rural = 1, Hospital = 2 };

// The parameter suffix of KOIKI_IU a kind's costs go to: city "G", rural "", госпиталь "H".
QString KoikiParamSuffix(KoikiKind kind);
// The file's cost field and the KOIKI_IU parameter it fills, for one kind (six pairs).
QList<std::pair<QString, QString>> KoikiFileToParams(KoikiKind kind);

DatedBookTexts koikiBookTexts();

class BedFund {
public:
    explicit BedFund(db::Connection& connection);

    // Loads the costs of the ticked kinds for [from, to] (to invalid: open): the period rules
    // of the dated books, a file chosen per ticked kind in the order city, rural, госпиталь
    // (a cancel changes nothing), every file checked before the first change, one KOIKI_IU
    // call per record, then fill_koiki and set_plan2month; all of it in one transaction.
    DatedBook::Outcome load(const QDate& from, const QDate& to, bool city, bool rural, bool hospital);
    // Erase on a date, or of every row.
    int eraseOnDate(const QDate& date, const QString& typed);
    int eraseAll();

private:
    // The book with its wording and what its erase takes along.
    DatedBook book();

    db::Connection& connection_;
};

// The rows of KOIKI the page shows: valid on a date, and when both a profile and a type of stay
// are chosen, only theirs. A look-up with one choice alone leaves the filter as it was.
class KoikiFilter {
public:
    void setDate(const QDate& date) { date_ = date; }
    // The look-up: applied only when both are chosen (non-zero).
    void setLookup(int profile, int tipStac);
    db::SqlFragment fragment() const;
    int profile() const { return profile_; }
    int tipStac() const { return tipStac_; }

private:
    QDate date_;
    int profile_ = 0;
    int tipStac_ = 0;
};

class TKoikiPage : public QWidget {
    Q_OBJECT
public:
    explicit TKoikiPage(db::Connection& connection, QWidget* parent = nullptr);
    ~TKoikiPage() override;

    // Kind 5: the columns of CurOplat, the rows valid on `onDate` (when given), and with
    // `key` (a profile code) and `code` (a type of stay) both given, the look-up set to them.
    void Open(const QString& key, const QDate& onDate, int code);

    void SBLoadKoikiClick();
    void SBEraseKoikiClick();
    void rbKOMSClick();
    void rbKBudClick();
    void DBLCTPChange();
    void DEKoikiKeyPress();

    QComboBox* DBLCTP = nullptr;
    QComboBox* DBLCTS = nullptr;
    DateBox* DEKoiki = nullptr;
    QRadioButton* rbKOMS = nullptr;
    QRadioButton* rbKBud = nullptr;
    QTableView* RxDBGrid4 = nullptr;
    QCheckBox* CB4 = nullptr;
    QCheckBox* CB5 = nullptr;
    QCheckBox* CB6 = nullptr;
    QProgressBar* PBKOIKI = nullptr;
    QPushButton* SBLoadKoiki = nullptr;
    QPushButton* SBEraseKoiki = nullptr;

    const KoikiFilter& filter() const { return filter_; }
    db::QueryTableModel* model() const { return model_; }
    void reload();

private:
    // The cost columns show the budget variant: set by payment kinds 1 and 2 and by the
    // page's buttons; other payment kinds leave them as last set.
    void applyColumns();
    bool budgetColumns_ = false;
    void fillLookups();

    db::Connection& connection_;
    BedFund fund_;
    KoikiFilter filter_;
    db::QueryTableModel* model_ = nullptr;
    std::unique_ptr<db::Query> query_;
};

} // namespace zared::vorlask
