/*
 * Keeps a monthly reference of average bed-days per diagnosis in mid_kd_for_mkb and puts it into a
 * workbook. MidSql counts the month's cases from the source tables, and both the status check and
 * the calculation run it, so they must keep seeing the same cases. The status compares the stored
 * counts with the live ones, and that state then decides what the calculation does with the rows
 * already stored. The dialog reads the status when a month is picked or the window is shown, and
 * enables its buttons from it.
 */
#include "Umid_KD.h"

#include "CommonU.h"
#include "OutputFiles.h"
#include "WxDBaseU.h"

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace zared::vorlask {

namespace {

// One row per diagnosis with its number of cases and the sum of their bed-days. A report counts
// only when it ends exactly on :dend and does not begin before :dbeg, so one covering two months
// is left out.
const QString MidSql = QStringLiteral(
    "select m.stac_diag, CAST(count(m.id) AS INTEGER) kolvo, sum(m.kdoms) kdoms from mtl m join stacion s on "
    "s.id_ill=m.id_ill join reports r on r.repn=s.repn where r.see1=1 and r.see2=1 and r.oplat=1 and m.oplat=r.oplat "
    "and r.date_beg>=:dbeg and r.date_end=:dend and r.tip_stac=1 group by m.stac_diag order by m.stac_diag");

// Both ends are midnights: February 2024 gives 01.02.2024 00:00 and 29.02.2024 00:00. The queries
// compare these values directly, and rows are stored with them, so every reader and writer of the
// table must take its bounds from here. The month must be 1 to 12.
void period(int month, int year, QDateTime& dbeg, QDateTime& dend)
{
    dbeg = QDateTime(QDate(year, month, 1), QTime(0, 0));
    dend = QDateTime(QDate(year, month, TFmid_KD::DaysInMonth(month, year)), QTime(0, 0));
}

} // namespace

QString MidKdStateText(MidKdState state)
{
    switch (state) {
    case MidKdState::NotCalculated: return QStringLiteral("Не рассчитано");
    case MidKdState::Calculated: return QStringLiteral("Рассчитано");
    case MidKdState::NeedsRecalculation: return QStringLiteral("Требуется перерасчёт");
    }
    return QString();
}

// A month outside 1 to 12 gives 0. February gets its extra day when the year divides by 4: 29 for
// 2024, 28 for 2023.
int TFmid_KD::DaysInMonth(int Month, int Year)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Month < 1 || Month > 12)
        return 0;
    return days[Month - 1] + (Month == 2 && Year % 4 == 0 ? 1 : 0);
}

// The average in hundredths, in whole numbers with halves rounded to the even neighbour, so no
// floating-point error enters. 2 bed-days over 3 cases: 200/3 is 66, remainder 2, doubled 4 > 3,
// so 67. Exact halves: 1 over 8 is 12.5 and stays 12, while 3 over 8 is 37.5 and becomes 38. No
// cases gives 0 instead of a division by zero.
qint64 MidKdHundredths(qint64 kdoms, qint64 kolvo)
{
    if (kolvo == 0)
        return 0;
    const qint64 num = kdoms * 100;
    qint64 q = num / kolvo;
    const qint64 r2 = 2 * (num % kolvo);
    if (r2 > kolvo || (r2 == kolvo && q % 2 != 0))
        ++q;
    return q;
}

MidKdStatus ReadMidKdStatus(db::Connection& db, int month, int year)
{
    QDateTime dbeg, dend;
    period(month, year, dbeg, dend);
    const QVariantMap p = {{QStringLiteral("dbeg"), dbeg}, {QStringLiteral("dend"), dend}};
    // With no stored rows the sum is NULL, which reads as 0 and so means "not calculated" below.
    const qint64 stored = db.scalar(QStringLiteral("select sum(mk.kolvo) kolvo from mid_kd_for_mkb mk "
                                                   "where mk.datebeg>=:dbeg and mk.dateend<=:dend"), p).toLongLong();
    db::Query mid(db, MidSql);
    mid.setParam(QStringLiteral("dbeg"), dbeg);
    mid.setParam(QStringLiteral("dend"), dend);
    mid.open();
    MidKdStatus s;
    // Taken from the live cases, not the stored rows: a month without cases has nothing to
    // calculate.
    s.hasCases = !mid.isEmpty();
    qint64 cases = 0;
    for (; !mid.eof(); mid.next())
        cases += mid.fieldByName(QStringLiteral("KOLVO")).asInt64();
    if (stored == 0)
        s.state = MidKdState::NotCalculated;
    else
        s.state = stored == cases ? MidKdState::Calculated : MidKdState::NeedsRecalculation;
    return s;
}

// Replacing the month's rows and inserting the new ones share one transaction, committed after the
// last insert. The state must be the one just read for this same month, since it selects the
// branch: stale rows are deleted, rows that still match are kept but lose their "last" mark, and
// for a month not calculated yet nothing is touched. Returns the number given to the new set.
int CalculateMidKd(db::Connection& db, int month, int year, MidKdState state)
{
    QDateTime dbeg, dend;
    period(month, year, dbeg, dend);
    const QVariantMap p = {{QStringLiteral("dbeg"), dbeg}, {QStringLiteral("dend"), dend}};
    db::Transaction work(db);
    if (state == MidKdState::NeedsRecalculation)
        db.execute(QStringLiteral("delete from mid_kd_for_mkb mk where mk.datebeg>=:dbeg and mk.dateend<=:dend"), p);
    else if (state == MidKdState::Calculated)
        db.execute(QStringLiteral("update mid_kd_for_mkb mk set mk.last=null where mk.datebeg>=:dbeg and mk.dateend<=:dend"), p);
    // One number for the whole set, following the highest in the table over all months: 7 gives 8,
    // an empty table gives 1. It is read after the delete, so deleted rows no longer count.
    const int kod = db.scalar(QStringLiteral("select coalesce(max(mk.kod),0) max_kod from mid_kd_for_mkb mk")).toInt() + 1;
    db::Query mid(db, MidSql);
    mid.setParam(QStringLiteral("dbeg"), dbeg);
    mid.setParam(QStringLiteral("dend"), dend);
    mid.open();
    db::Query ins(db, QStringLiteral("insert into mid_kd_for_mkb (mkb, kolvo, mid_kd, datebeg, dateend, kod, last) "
                                     "values(:mkb, :kolvo, :mid_kd, :dbeg, :dend, :kod, 1)"));
    for (; !mid.eof(); mid.next()) {
        const qint64 kolvo = mid.fieldByName(QStringLiteral("KOLVO")).asInt64();
        ins.setParam(QStringLiteral("mkb"), mid.fieldByName(QStringLiteral("STAC_DIAG")).value());
        ins.setParam(QStringLiteral("kolvo"), kolvo);
        ins.setKopecks(QStringLiteral("mid_kd"), MidKdHundredths(mid.fieldByName(QStringLiteral("KDOMS")).asInt64(), kolvo));
        ins.setParam(QStringLiteral("dbeg"), dbeg);
        ins.setParam(QStringLiteral("dend"), dend);
        ins.setParam(QStringLiteral("kod"), kod);
        ins.exec();
    }
    work.commit();
    return kod;
}

// Walks one result twice: first the diagnoses with more than 2 cases, then the rare ones under
// their own heading. With three frequent diagnoses, rows 2 to 4 hold them, the caption goes to row
// 6, the heading to row 9 and the rare ones start at row 10.
std::unique_ptr<xlsx::Workbook> MidKdWorkbook(db::Connection& db, const QString& templateDir, int month, int year)
{
    QDateTime dbeg, dend;
    period(month, year, dbeg, dend);
    auto book = xlsx::Workbook::fromTemplate(xlsx::templatePath(templateDir, QStringLiteral("tm1504.xlt")));
    xlsx::Worksheet& s = book->activeSheet();
    db::Query q(db, QStringLiteral("select mk.mkb, mk.kolvo, mk.kod, mk.mid_kd, mk.datebeg, mk.dateend from "
                                   "mid_kd_for_mkb mk where mk.datebeg>=:dbeg and mk.dateend<=:dend order by mk.mkb"));
    q.setParam(QStringLiteral("dbeg"), dbeg);
    q.setParam(QStringLiteral("dend"), dend);
    q.open();
    auto put = [&s, &q](int row) {
        s.setText(row, 1, q.fieldByName(QStringLiteral("MKB")).asString());
        // The stored average comes back as whole hundredths, so 1250 is written as 12.5.
        s.setNumber(row, 2, double(q.fieldByName(QStringLiteral("MID_KD")).asKopecks()) / 100.0);
        s.setNumber(row, 3, q.fieldByName(QStringLiteral("KOLVO")).asInt());
    };
    int row = 2;
    for (q.first(); !q.eof(); q.next()) {
        if (q.fieldByName(QStringLiteral("KOLVO")).asInt() > 2)
            put(row++);
    }
    // The caption takes its number and dates from a stored row, so an empty month gets none; the
    // heading below is written regardless.
    if (!q.isEmpty()) {
        q.last();
        s.setText(row + 1, 1, QStringLiteral("Справочник №") + q.fieldByName(QStringLiteral("KOD")).asString()
                                  + QStringLiteral(" с ") + q.fieldByName(QStringLiteral("DATEBEG")).asDate().toString(QStringLiteral("dd.MM.yyyy"))
                                  + QStringLiteral(" по ") + q.fieldByName(QStringLiteral("DATEEND")).asDate().toString(QStringLiteral("dd.MM.yyyy")));
    }
    row += 4;
    s.setText(row++, 1, QStringLiteral("Диагнозы, обнаруженные в малом количестве:"));
    for (q.first(); !q.isEmpty() && !q.eof(); q.next()) {
        if (q.fieldByName(QStringLiteral("KOLVO")).asInt() <= 2)
            put(row++);
    }
    return book;
}

// ---- the dialog ------------------------------------------------------------------------------

TFmid_KD::TFmid_KD(db::Connection& db, QWidget* parent)
    : QDialog(parent)
    , db_(db)
{
    setWindowTitle(QStringLiteral("Средняя продолжительность лечения"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Расчётный месяц"), this), 0, 0);
    cbMonth = new QComboBox(this);
    for (int m = 1; m <= 12; ++m) {
        QString name = MonthName(m);
        name[0] = name[0].toUpper();
        cbMonth->addItem(name);
    }
    // Filling the list selects its first item, so the selection is cleared again. The signal is
    // connected only further down, so none of this queries the database.
    cbMonth->setCurrentIndex(-1);
    grid->addWidget(cbMonth, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Статус:"), this), 1, 0);
    LabelStatus = new QLabel(this);
    grid->addWidget(LabelStatus, 1, 1);
    Button1 = new QPushButton(QStringLiteral("Рассчитать"), this);
    Button2 = new QPushButton(QStringLiteral("Показать"), this);
    grid->addWidget(Button1, 2, 0);
    grid->addWidget(Button2, 2, 1);
    connect(cbMonth, &QComboBox::currentIndexChanged, this, [this] { cbMonthChange(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    FormActivate();
}

// With no month selected this is 0, which period() cannot turn into a date; callers test the index
// first.
int TFmid_KD::month() const
{
    return cbMonth->currentIndex() + 1;
}

// The dialog can be shown again with a month still selected, so the status is read anew in case
// the data changed meanwhile.
void TFmid_KD::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TFmid_KD::FormActivate()
{
    if (cbMonth->currentIndex() >= 0) {
        ShowStatus();
        return;
    }
    MidKdHasCases = false;
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    LabelStatus->clear();
}

void TFmid_KD::cbMonthChange()
{
    if (cbMonth->currentIndex() >= 0)
        ShowStatus();
}

// MidKdStateValue is kept because Button1Click passes it on to the calculation.
void TFmid_KD::ShowStatus()
{
    const MidKdStatus s = ReadMidKdStatus(db_, month(), WorkYear);
    MidKdHasCases = s.hasCases;
    MidKdStateValue = s.state;
    LabelStatus->setText(MidKdStateText(s.state));
    Button1->setEnabled(MidKdHasCases);
    Button2->setEnabled(s.state == MidKdState::Calculated);
}

void TFmid_KD::Button1Click()
{
    if (cbMonth->currentIndex() < 0)
        return;
    CalculateMidKd(db_, month(), WorkYear, MidKdStateValue);
    // Set without asking the database again, so another press in the same session goes through the
    // "already calculated" branch.
    MidKdStateValue = MidKdState::Calculated;
    LabelStatus->setText(MidKdStateText(MidKdStateValue));
    Button2->setEnabled(true);
}

QString TFmid_KD::Button2Click()
{
    if (cbMonth->currentIndex() < 0)
        return QString();
    auto book = MidKdWorkbook(db_, TemplateDir, month(), WorkYear);
    return ShowOutputWorkbook(*book, QStringLiteral("tm1504.xlt"));
}

void TMidKdCommand::Run(TMainForm&)
{
    // Created on first use and kept, so the chosen month survives between openings. The form holds
    // a reference to the connection, which must outlive it.
    if (!form_)
        form_ = std::make_unique<TFmid_KD>(WxDBase->MainSDB);
    form_->exec();
}

} // namespace zared::vorlask
