/*
 * Builds the register of one report grouped by bed profile, shows it in a table and prints it into
 * a workbook. Enter2Profile takes the current row of ReportsAll, gets the grouped rows from
 * ReadProfiles and keeps the result in header_ and rows_. The table and the print both work from
 * these two fields, so printing runs no query and has data only after Enter2Profile has filled
 * them. COST and the figures derived from it are in roubles, while FFOMS, ZARED, TRAIN and TER_PR
 * are whole kopecks and are divided by 100 on output.
 */
#include "FormProfileU.h"

#include "CommonU.h"
#include "OutputFiles.h"
#include "WxDBaseU.h"

#include "common/ExcelBordersU.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cfenv>
#include <cmath>

namespace zared::vorlask {

// Gives 2 for 2.5 and 4 for 3.5.
double RoundEven(double value)
{
    // The default rounding mode rounds halves to the even neighbour.
    const int mode = std::fegetround();
    // nearbyint() follows the current rounding mode, so the mode is set for this one call and then
    // put back; other floating-point code on the thread keeps the mode it had.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(mode);
    return r;
}

// For example 0.125 becomes 12.5, then 12, and returns 0.12, while 0.375 becomes 37.5, then 38,
// and returns 0.38.
double Round2(double value)
{
    return RoundEven(value * 100.0) / 100.0;
}

// Needs CNT, KD and COST to be filled already. A zero count or zero days gives 0 instead of a
// division by zero. The averages divide the raw COST, not COST2, so each is rounded only once.
void ProfileSQLCalcFields(ProfileRow& row)
{
    row.COST2 = Round2(row.COST);
    // Rounded twice, first to 2 decimals and then to a whole number, which can change the result:
    // 437 days for 125 patients is 3.496, then 3.5, then 4, where a single rounding would give 3.
    row.KDCNT = row.CNT == 0 ? 0 : int(RoundEven(Round2(double(row.KD) / row.CNT)));
    row.COST2CNT = row.CNT == 0 ? 0 : Round2(row.COST / row.CNT);
    row.COST2KD = row.KD == 0 ? 0 : Round2(row.COST / row.KD);
}

// The database does the grouping and summing; this method copies each group into a ProfileRow and
// adds the computed fields. A report without matching stages gives an empty list. The query sets
// no order, so callers must not rely on one.
QList<ProfileRow> ReadProfiles(db::Connection& db, int repn, std::optional<int> oplat)
{
    // The inner joins keep only stages whose profile and stay exist. ter_pr is what remains of
    // ocncost after the three other sources, with a NULL source counted as 0: 1000 less 200, NULL
    // and 50 leaves 750.
    db::Query q(db, QStringLiteral(
        "select PR_OMS, PROFIL.NAME, CAST(count(*) AS INTEGER) as CNT, sum(KD) as KD, "
        "sum(OCNCOST + COP1COST + COP2COST + COP3COST) as COST, sum(KDOMS) as KDOMS, sum(mtl.mod_ffoms_cost) ffoms,"
        "sum(mtl.mod_zared_cost) zared, sum(mtl.mod_train_cost) train, sum(mtl.ocncost-coalesce(mtl.mod_ffoms_cost,0)-"
        " coalesce(mtl.mod_zared_cost,0)-coalesce(mtl.mod_train_cost,0)) ter_pr from MTL join PROFIL on MTL.PR_OMS = "
        "PROFIL.TIP_PROF join STACION on MTL.ID_ILL = STACION.ID_ILL join REPORTS on STACION.REPN = REPORTS.REPN "
        "where (STACION.REPN = :p_Repn) %oplat group by PR_OMS, PROFIL.NAME"));
    q.setParam(QStringLiteral("p_Repn"), repn);
    // The condition and its bound value travel together in the fragment, so without a payment kind
    // neither the text nor the parameter enters the query.
    q.setMacro(QStringLiteral("oplat"), oplat ? db::SqlFragment(QStringLiteral("and mtl.oplat=:cur_oplat"))
                                                    .bind(QStringLiteral("cur_oplat"), *oplat)
                                              : db::SqlFragment());
    try {
        q.open();
    } catch (const std::exception&) {
        // Callers get this one message in place of the database's own. Only open() is covered; an
        // error while stepping through the rows passes on unchanged.
        throw std::runtime_error("Ошибка открытия реестра по профилям");
    }
    // Keeps NULL apart from a zero sum: NULL becomes an empty optional, which moneyText later
    // shows as a blank cell. It reads whichever row the query stands on.
    auto money = [&q](const char* name) -> std::optional<qint64> {
        const db::Field f = q.fieldByName(QLatin1String(name));
        return f.isNull() ? std::nullopt : std::optional<qint64>(f.asKopecks());
    };
    QList<ProfileRow> rows;
    for (; !q.eof(); q.next()) {
        ProfileRow r;
        r.PR_OMS = q.fieldByName(QStringLiteral("PR_OMS")).asInt();
        r.NAME = q.fieldByName(QStringLiteral("NAME")).asString();
        r.CNT = q.fieldByName(QStringLiteral("CNT")).asInt();
        r.KD = q.fieldByName(QStringLiteral("KD")).asInt();
        r.KDOMS = q.fieldByName(QStringLiteral("KDOMS")).asInt();
        r.COST = q.fieldByName(QStringLiteral("COST")).asDouble();
        r.FFOMS = money("FFOMS");
        r.ZARED = money("ZARED");
        r.TRAIN = money("TRAIN");
        r.TER_PR = money("TER_PR");
        ProfileSQLCalcFields(r);
        rows << r;
    }
    return rows;
}

namespace {

// Takes roubles; the overload below takes kopecks. Passing kopecks as a double here would show an
// amount 100 times too large.
QString moneyText(double roubles)
{
    return QString::number(roubles, 'f', 2);
}

// 12345 kopecks gives "123.45", and an empty value gives an empty string.
QString moneyText(const std::optional<qint64>& kop)
{
    return kop ? moneyText(double(*kop) / 100.0) : QString();
}

} // namespace

// Writes to the book's active sheet. `row` moves down one line per profile and ends on the totals
// line, so the formulas and borders below depend on its final value.
void FillProfileSheet(xlsx::Workbook& book, const ProfileHeader& header, const QList<ProfileRow>& rows)
{
    xlsx::Worksheet& s = book.activeSheet();
    s.setText(4, 2, header.lpu);
    s.setText(5, 2, header.tipStac);
    s.setText(6, 2, header.month);
    s.setText(7, 2, header.population);
    int row = 11;
    for (const ProfileRow& p : rows) {
        s.setText(row, 1, p.NAME);
        s.setNumber(row, 2, p.CNT);
        s.setNumber(row, 3, p.KD);
        s.setNumber(row, 4, p.KDOMS);
        s.setNumber(row, 5, p.COST2);
        if (p.TER_PR)
            s.setNumber(row, 6, double(*p.TER_PR) / 100.0);
        // The modernisation columns only where there is money; else the template's cells stay.
        int col = 7;
        // The order of the list fixes the columns: FFOMS 7, ZARED 8, TRAIN 9. `col` advances even
        // when a part is skipped, so a missing FFOMS doesn't shift ZARED to the left.
        for (const auto& part : {p.FFOMS, p.ZARED, p.TRAIN}) {
            if (part && *part > 0)
                s.setNumber(row, col, double(*part) / 100.0);
            ++col;
        }
        s.setNumber(row, 10, p.KDCNT);
        s.setNumber(row, 11, p.COST2CNT);
        s.setNumber(row, 12, p.COST2KD);
        ++row;
    }
    const int n = int(rows.size());
    s.setText(row, 1, QStringLiteral("Итого:"));
    // The formulas reach n rows up from the totals line. With 3 profiles in rows 11 to 13 the
    // totals are in row 14, and R[-3]C:R[-1]C covers exactly those rows. With no profiles there is
    // nothing to refer to, so only the caption is written.
    if (n > 0) {
        for (int col = 2; col <= 9; ++col)
            s.setFormulaR1C1(row, col, QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(n));
        // A plain mean of the rows' averages, not weighted by patients or days; showRows computes
        // its footer the same way.
        for (int col = 10; col <= 12; ++col)
            s.setFormulaR1C1(row, col, QStringLiteral("=AVERAGE(R[-%1]C:R[-1]C)").arg(n));
    }
    s.range(row, 1, row, 12).setBold(true);
    SetCellBorders(book, 11, 1, row, 12);
}

// ---- the window ------------------------------------------------------------------------------

TFormProfile::TFormProfile(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Реестр по профилям коек"));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    // Puts the caption in the given column and an empty value label in the next, and returns the
    // value label for Enter2Profile to fill. That is why the calls use columns 0 and 2.
    auto addLabel = [&](int row, int col, const QString& caption) {
        head->addWidget(new QLabel(caption, this), row, col);
        auto* value = new QLabel(this);
        head->addWidget(value, row, col + 1);
        return value;
    };
    LabelLPU = addLabel(0, 0, QStringLiteral("Наименование ЛПУ: "));
    LabelTS = addLabel(1, 0, QStringLiteral("Тип стационара:"));
    LabelMonth = addLabel(2, 0, QStringLiteral("Месяц:"));
    LabelInog = addLabel(3, 0, QStringLiteral("Население:"));
    LabelSumSF = addLabel(0, 2, QStringLiteral("Сумма факт.:"));
    LabelSumCalc = addLabel(1, 2, QStringLiteral("Сумма расч.:"));
    LabelCnt = addLabel(2, 2, QStringLiteral("Больных (МТЛ):"));
    LabelKD = addLabel(3, 2, QStringLiteral("К-д предьявлено:"));
    LabelKDOMS = addLabel(4, 2, QStringLiteral("К-д оплачено:"));
    layout->addLayout(head);
    DBGridProfile = new QTableWidget(this);
    DBGridProfile->setColumnCount(12);
    DBGridProfile->setHorizontalHeaderLabels(
        {QStringLiteral("Профиль"), QStringLiteral("Боль-\nных"), QStringLiteral("Койко-дней\nФакт"),
         QStringLiteral("Койко-дней\nОплачено"), QStringLiteral("Стоимость,\nвсего, р."),
         QStringLiteral("Средства\nтер. программы"), QStringLiteral("Средства модернизации\nФФ ОМС"),
         QStringLiteral("Средства модернизации\nТФ ОМС"), QStringLiteral("Средства модернизации\nПере-\nподготовка"),
         QStringLiteral("К/д на\n1 бол."), QStringLiteral("Стоим.\nна 1 бол."), QStringLiteral("Стоим.\n1 к/д")});
    DBGridProfile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridProfile->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridProfile->verticalHeader()->hide();
    layout->addWidget(DBGridProfile, 1);
    auto* print = new QPushButton(QStringLiteral("Печать"), this);
    connect(print, &QPushButton::clicked, this, [this] { SpeedButtonCalcClick(); });
    layout->addWidget(print, 0, Qt::AlignRight);
    resize(1100, 500);
}

// Reads the row ReportsAll currently stands on and doesn't move it, so the caller must position it
// first. On the early return, header_, rows_ and the table keep their earlier contents and no
// window opens.
void TFormProfile::Enter2Profile(TWxDBase& data, bool modal)
{
    db::Query* all = data.ReportsAll.get();
    if (!all || all->isEmpty())
        return;
    ProfileHeader h;
    h.lpu = all->fieldByName(QStringLiteral("LPUNAME")).asString();
    {
        db::Query ts(data.MainSDB, QStringLiteral("select name from stacionar where id=:id"));
        ts.setParam(QStringLiteral("id"), all->fieldByName(QStringLiteral("TIP_STAC")).value());
        ts.open();
        h.tipStac = ts.isEmpty() ? QStringLiteral("нет данных") : ts.fieldByName(QStringLiteral("NAME")).asString();
    }
    h.month = MonthNameOfDate(all->fieldByName(QStringLiteral("DATE_BEG")).asDate());
    // Compared as text after trimming, so "0 " still counts as local; any other text means
    // out-of-territory.
    h.population = all->fieldByName(QStringLiteral("INOGOR")).asString().trimmed() == QLatin1String("0")
                       ? QStringLiteral("мест.")
                       : QStringLiteral("иног.");
    const int repn = all->fieldByName(QStringLiteral("REPN")).asInt();
    rows_ = ReadProfiles(data.MainSDB, repn, UseOplatFilter ? std::optional<int>(CurOplat) : std::nullopt);
    double cost = 0;
    for (const ProfileRow& r : rows_) {
        // Adds the raw COST, whereas the table's footer adds the rounded COST2, so the two totals
        // can differ slightly: two rows of 0.125 give 0.25 here and 0.24 there.
        cost += r.COST;
        h.kd += r.KD;
        h.kdoms += r.KDOMS;
        h.patients += r.CNT;
    }
    h.sumCalc = moneyText(Round2(cost));
    h.sumFact = moneyText(double(all->fieldByName(QStringLiteral("SUM_SF")).asKopecks()) / 100.0);
    // Kept for SpeedButtonCalcClick, which prints this copy and not the labels.
    header_ = h;
    LabelLPU->setText(h.lpu);
    LabelTS->setText(h.tipStac);
    LabelMonth->setText(h.month);
    LabelInog->setText(h.population);
    LabelSumCalc->setText(h.sumCalc);
    LabelSumSF->setText(h.sumFact);
    LabelCnt->setText(QString::number(h.patients));
    LabelKD->setText(QString::number(h.kd));
    LabelKDOMS->setText(QString::number(h.kdoms));
    showRows();
    if (modal)
        exec();
}

// Rebuilds the table from rows_, with one extra line for the footer. setItem() hands each item to
// the table, which deletes the one it replaces, so repeated calls are fine.
void TFormProfile::showRows()
{
    DBGridProfile->setRowCount(int(rows_.size()) + 1);
    auto put = [this](int row, int col, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        if (col > 0)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        DBGridProfile->setItem(row, col, item);
    };
    double sums[9] = {};
    double avgs[3] = {};
    int row = 0;
    for (const ProfileRow& p : rows_) {
        // Same order as table columns 1 to 11: the first eight are summed and the last three
        // averaged. An absent amount adds 0 to the sum although its own cell stays blank.
        const double values[11] = {double(p.CNT), double(p.KD), double(p.KDOMS), p.COST2,
                                   p.TER_PR ? double(*p.TER_PR) / 100 : 0, p.FFOMS ? double(*p.FFOMS) / 100 : 0,
                                   p.ZARED ? double(*p.ZARED) / 100 : 0, p.TRAIN ? double(*p.TRAIN) / 100 : 0,
                                   double(p.KDCNT), p.COST2CNT, p.COST2KD};
        put(row, 0, p.NAME);
        put(row, 1, QString::number(p.CNT));
        put(row, 2, QString::number(p.KD));
        put(row, 3, QString::number(p.KDOMS));
        put(row, 4, moneyText(p.COST2));
        put(row, 5, moneyText(p.TER_PR));
        put(row, 6, moneyText(p.FFOMS));
        put(row, 7, moneyText(p.ZARED));
        put(row, 8, moneyText(p.TRAIN));
        put(row, 9, QString::number(p.KDCNT));
        put(row, 10, moneyText(p.COST2CNT));
        put(row, 11, moneyText(p.COST2KD));
        for (int i = 0; i < 8; ++i)
            sums[i] += values[i];
        for (int i = 0; i < 3; ++i)
            avgs[i] += values[8 + i];
        ++row;
    }
    // The footer: sums, and averages of the per-patient and per-day columns.
    put(row, 0, QStringLiteral("ИТОГО:"));
    // The three counts are shown as whole numbers and the five amounts after them as money.
    for (int i = 0; i < 3; ++i)
        put(row, 1 + i, QString::number(qint64(sums[i])));
    for (int i = 3; i < 8; ++i)
        put(row, 1 + i, moneyText(sums[i]));
    const int n = int(rows_.size());
    // With no rows the averages stay blank, which also avoids dividing by zero.
    for (int i = 0; i < 3; ++i)
        put(row, 9 + i, n ? moneyText(avgs[i] / n) : QString());
    DBGridProfile->resizeColumnsToContents();
}

// Prints the data of the last Enter2Profile call, starting again from the template each time, so
// nothing carries over from an earlier print.
QString TFormProfile::SpeedButtonCalcClick()
{
    auto book = xlsx::Workbook::fromTemplate(xlsx::templatePath(TemplateDir, QStringLiteral("t38.xlt")));
    FillProfileSheet(*book, header_, rows_);
    return ShowOutputWorkbook(*book, QStringLiteral("t38.xlt"));
}

// Does nothing unless both the window and the data module exist.
void Enter2Profile()
{
    if (FormProfile && WxDBase)
        FormProfile->Enter2Profile(*WxDBase);
}

void TProfileRegisterCommand::Run(TMainForm&)
{
    Enter2Profile();
}

} // namespace zared::vorlask
