#pragma once

// "Задание выборки из реестра": one page per filterable column of the register (and the
// ready-made selections), shown one at a time; "Отключение условий" (TCaseForm) and
// "Колонки" (TfmColumns).

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
namespace zared {
class DateBox;
}
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableView;

namespace zared::vorlask {

class TFormReestr;
class TWxDBase;
struct RecordFilters;

// The dialog's modal results.
enum ModalResult { mrCancel = 2, mrYes = 6, mrNo = 7 };

class TfltrForm : public QDialog {
    Q_OBJECT
public:
    TfltrForm(TFormReestr& reestr, TWxDBase& data, QWidget* parent = nullptr);

    // The page of a field; -1 when the field has none.
    static int PageOf(const QString& field);
    // Shows the field's page modally (`run` replaces the modal loop in tests and returns the
    // result) and updates the query filter state of the field; returns the modal result.
    int EnterFilter(const QString& field, const std::function<int()>& run = {});
    // The record filter of a field from the page's inputs; false when the input is incomplete
    // (the command ends, the column's filter stays off).
    bool BuildRecordFilter(const QString& field, RecordFilters& f) const;
    // The page shown now.
    int CurrentPage() const;
    void ShowPage(int page);

    QPushButton *ButtonInstall, *ButtonCancel, *ButtonReset;
    QStackedWidget* PageControlFilter;
    QCheckBox *cbSetMidKD, *cbExpFiltr;
    // Pages 0, 1, 20: the first option (default) or the second.
    QRadioButton *rbInterrupt1, *rbInterrupt0, *rbIntensive1, *rbIntensive0, *rbExtren1, *rbExtren0;
    QComboBox* cbKuracia;
    QSpinBox *SEFrom, *SETo, *SEMTLFrom, *SEMTLTo, *KDFfrom, *KDFto, *SpEdFrom, *SpEdTo;
    QCheckBox* cbResult[6];
    QCheckBox* cbIshod[9];
    QRadioButton *rbMale, *rbFemale;
    QRadioButton* rbMes[9];
    QSpinBox* SEMES;
    QRadioButton *rbMkbMain, *rbMkbAccomp, *rbMkbComp, *rbMkbCount;
    QComboBox *cbMkbCount, *cbMkbFrom, *cbMkbTo;
    QLineEdit *EditMKBFrom, *EditMKBTo;
    QDoubleSpinBox *CECOSTFrom, *CECOSTTo;
    QLineEdit* EditFIO;
    QRadioButton *rbSeries, *rbSeriaComp;
    QLineEdit *EditFrom, *EditTo;
    QComboBox* cbSeriaComp;
    QCheckBox* cbHomeOnly;
    QLineEdit *EditNUMBERFrom, *EditNUMBERTo;
    QLineEdit *seNOMIB, *SENOMIBFrom, *SENOMIBTo;
    QRadioButton *rbDR, *rbAC, *rbAdults, *rbChildren;
    DateBox *DEFrom, *DETo;
    QComboBox* cbProfile;
    QComboBox* cbRaion;
    QCheckBox* cbMesStac;
    QCheckBox* cbPension;
    QRadioButton *rbComp2779, *rbComp2778, *rbComp2989;
    QRadioButton *rbWithOper, *rbOperCount;
    QRadioButton* rbWeekday[7];
    QCheckBox* cbWeekdayOverMes;
    QRadioButton* rbExpert[6];
    DateBox* deOutStac;
    QCheckBox* cbOutStacDate;
    QLineEdit *editKSG_FROM, *editKSG_TO;

    // The boxes of page `page` as the filter takes them: a date or a group number that does
    // not read is refused by the box's name (db::ColumnValueError).
    void CheckInput(int page) const;
    // The group number of a box of "Случаи с КСГ" (1 when empty); a text that is no whole
    // number is refused by `caption`.
    static int KsgNumber(const QLineEdit* box, const QString& caption);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void mesOptionClicked();
    void updateMesBoxes();

    TFormReestr& reestr_;
    TWxDBase& data_;
};

class TCaseForm : public QDialog {
    Q_OBJECT
public:
    explicit TCaseForm(QWidget* parent = nullptr);
    // Takes the flags on activation, writes them back on "OK".
    void Load(const TFormReestr& r);
    void Store(TFormReestr& r) const;
    QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6, *CheckBox7;

private:
    void othersClicked();
};

class TfmColumns : public QDialog {
    Q_OBJECT
public:
    TfmColumns(QTableView& grid, QWidget* parent = nullptr);
    // Fills the list from the grid's columns 1..28.
    void FormShow();
    // "OK": the grid's columns from the ticks.
    void Apply();
    QListWidget* ColList;
    QPushButton *btShow, *btHide, *btInvert, *btReset, *RzBitBtn1;

private:
    void updateButtons();
    QTableView& grid_;
};

} // namespace zared::vorlask
