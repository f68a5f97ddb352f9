#pragma once

// "Карта выбывшего из стационара": one case in the layout of the statistical card of a patient
// discharged from hospital (form 066/у-02), read-only, with its print.

#include <QDialog>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabBar;
class QTabWidget;

namespace zared::db {
class Query;
}
namespace zared::print {
class FormPage;
}

namespace zared::vorlask {

class TWxDBase;
class TFormMTL;

// The card's decoded fields: iPOL, GS, INTOXIC, FIRST1, DIS_TIME, SISHOD_LECE1, SRES_LECHEN1,
// BL1_POVOD1, BL1_POL1, RW_RESULT1, AIDS_RESULT1, APP_ENDOK1 (and the other two apparatus
// fields) from the code `v`; empty for other values ("?" for iPOL and GS).
QString CardDecoding(const QString& field, const QVariant& v);
// "Surname N.P."
QString Fio2(const QString& family, const QString& name, const QString& father);
// The sick-leave dates are shown only when the start holds a date (not 30.12.1899).
bool SickLeaveShown(const QVariant& bl1Start);
// The bed-day field of the card: KDF for the budget, KDMTL otherwise.
QString BedDayField(int curOplat);
// The update number of the database: its version's last seven characters as a number; a tail
// that is not a number counts as the current scheme (300 and on).
int CardUpdateNumber(const QString& dbVersion);
// The printed card, form 066/у-02 on one A4 page: `field` gives the case's fields as the card
// shows them (empty for an empty card), `stacName` the type of stay; the sick-leave dates only
// when `sickLeave`.
print::FormPage CardPrintForm(const std::function<QString(const QString&)>& field, const QString& stacName,
                              bool sickLeave);

class TStatCardForm : public QDialog {
    Q_OBJECT
public:
    explicit TStatCardForm(TWxDBase& data, QWidget* parent = nullptr);
    ~TStatCardForm() override;

    // The caller contract: the case, its report and hospital; the type of stay's name; whether
    // the case has stages in the caller's view. Opens the queries and fills the window.
    void Prepare(int idIll, int repn, int lpu, const QString& stacName, bool hasStages);
    // Shows the prepared card modally; closing resets the operation tabs.
    int ShowModal();
    // The printed card of the prepared case.
    print::FormPage PrintForm() const;
    // "Печать": the card into `page` (the preview when none), then the audit row.
    void Button1Click(print::FormPage* page = nullptr);

    // " >> Просмотр МТЛ << " and Space: the stages of the case from the first one.
    void ButtonMTLClick();
    // Prepares the stage viewer for the case; false (with a message) when there is nothing to show.
    bool PrepareStages();
    TFormMTL& StageViewer();
    // The hospital's name shown in the stage print; every caller sets it before Prepare.
    QString LpuName;

    // A field of the case as the card shows it (decoded fields by their card names).
    QString Field(const QString& name) const;
    int OperationCount() const;
    void SelectOperation(int index);

    QLabel* LabelSTAC;
    QTabWidget* TabbedNotebook1;
    // Holds the sheets, which scroll on a small screen.
    QScrollArea* CardScroll;
    QTabBar* tbcOper;
    QLineEdit *EditStart, *EditEnd, *edKD;
    QLineEdit *opDate, *opTime, *opFio, *opCode, *opName, *opAnest, *opEndok, *opKriog, *opLaser;
    QPushButton *ButtonMTL, *Button1, *Button2;
    // The box of a field of the card (null when the card shows none).
    QLineEdit* Box(const QString& field) const;
    // The width of the captions' column; a longer caption wraps.
    static constexpr int CaptionWidth = 300;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;

private:
    void fill();
    void showOperation(int index);
    void updateSickLeave();
    TWxDBase& data_;
    std::unique_ptr<db::Query> StatSQL;
    std::unique_ptr<db::Query> Oper;
    QList<QPair<QLineEdit*, QString>> boxes_;
    TFormMTL* formMTL_ = nullptr;
    int lpu_ = 0;
};

} // namespace zared::vorlask
