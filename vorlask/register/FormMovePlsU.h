#pragma once

// "Поиск больного за выбранный период": the stays of one patient in the accepted reports of a
// period of the working year, with the stages of the chosen stay and a workbook print.

#include "platform/db/Query.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace zared::db {
class Connection;
class QueryTableModel;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

class TWxDBase;

// What the user asks for; an unset optional condition is not applied.
struct PatientSearchInput {
    int monthFrom = 1, monthTo = 12;
    int workYear = 0;
    int curOplat = 1;
    std::optional<int> pol;        // 1 male, 2 female
    std::optional<int> birthYear;
    std::optional<int> lpu;        // only this hospital
    QString fio;                   // "surname" or "surname initial"; empty: no condition
    bool useFio = false;
    QString father;                // empty: no condition
    bool usePolicy = false;
    QString seria, number;
    bool ts[4] = {false, false, false, false};
};

// The search statement with its bound values; throws std::invalid_argument with
// "Не заданы все реквизиты поиска" when the period or the surname is missing.
std::unique_ptr<db::Query> BuildPatientSearch(db::Connection& c, const PatientSearchInput& in);

class TFormMovePls : public QDialog {
    Q_OBJECT
public:
    explicit TFormMovePls(TWxDBase& data, QWidget* parent = nullptr);
    ~TFormMovePls() override;

    // Fills the inputs from the register's current case and shows the window (modally unless
    // `show` is off).
    void Enter2Search(const QString& family, const QString& name, const QString& father, int pol, const QDate& dr,
                      const QString& seria, const QString& number, bool show = true);
    // "Искать"; false when nothing was searched.
    bool Button1Click();
    // "Печать": the saved workbook's path (empty when none).
    QString SBPrintFindClick();
    int FoundCount() const;

    QComboBox *DBLCFrom, *DBLCTo, *CBPOL;
    QCheckBox *CB1, *CB2, *CB3, *CB4, *CB5, *CBTS1, *CBTS2, *CBTS3, *CBTS4, *CBLPU;
    QLineEdit *EditFIO, *EditFTHR, *EditSER, *EditNUM;
    QSpinBox* SEDR;
    QPushButton *Button1, *SBPrintFind;
    QLabel* LabelCOUNT;
    QTableView *RxDBGrid1, *RxDBGrid2;

protected:
    void done(int r) override;

private:
    void refreshStages();
    PatientSearchInput input() const;
    TWxDBase& data_;
    std::unique_ptr<db::Query> SearchSQL;
    std::unique_ptr<db::Query> MTLDETAILSQL;
    db::QueryTableModel* searchModel_;
    db::QueryTableModel* stageModel_;
};

} // namespace zared::vorlask
