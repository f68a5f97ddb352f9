/*
 * Searches the yearly databases for a person's hospital stays and prints a cost certificate for
 * the rows the user keeps ticked. btn_FindClick turns the form into a FindPeopleInput, checks it
 * with SufficientData and passes it to SearchAllYears, which connects to one base after another
 * through the shared data object. The rows found go into data_.dsF1, which the grid, the running
 * total and ToggleRow all work from. Printing uses the period texts stored by the last successful
 * search, so a search has to come first. Closing the dialog empties the shared list.
 */
#include "uFindPeople.h"

#include "RegisterModel.h"

#include "CommonU.h"
#include "OutputFiles.h"

#include "common/DateEdits.h"
#include "platform/db/ColumnCheck.h"
#include "platform/db/Query.h"
#include "platform/db/SqlFragment.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "platform/dialogs/Failure.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zared::vorlask {

// Either of two ways to identify someone is enough: surname, first name and full birth date, or a
// policy number. A number of exactly 16 characters after trimming passes alone; one of any other
// length needs a series too. The patronymic never counts here, though conditions() still narrows
// by it.
bool SufficientData(const FindPeopleInput& in)
{
    const bool person = !in.fam.trimmed().isEmpty() && !in.name.trimmed().isEmpty() && in.year > 1000 && in.month > 0 && in.day > 0;
    const QString number = in.number.trimmed();
    const bool policy = !number.isEmpty() && (!in.seria.trimmed().isEmpty() || number.size() == 16);
    return person || policy;
}

namespace {

// The conditions of the inner part, in their order, with bound values.
db::SqlFragment conditions(const FindPeopleInput& in)
{
    QString text;
    QVariantMap values;
    // Each condition starts with " and " because the fragment is placed after the fixed where
    // clause of the inner query; with no conditions it is simply empty. The user's text travels
    // only as bound values, never inside the SQL, and each name must be distinct because the map
    // would overwrite a repeated one.
    auto add = [&](const QString& cond, const QString& name, const QVariant& v) {
        text += QStringLiteral(" and ") + cond;
        values.insert(name, v);
    };
    if (!in.fam.trimmed().isEmpty())
        add(QStringLiteral("s.family = :fam"), QStringLiteral("fam"), in.fam.trimmed().toUpper());
    if (!in.name.trimmed().isEmpty())
        add(QStringLiteral("s.name = :nam"), QStringLiteral("nam"), in.name.trimmed().toUpper());
    if (!in.fat.trimmed().isEmpty())
        add(QStringLiteral("s.father = :fat"), QStringLiteral("fat"), in.fat.trimmed().toUpper());
    // A partial birth date becomes a range. Year 1980 with month 2 gives 1980-02-01 to 1980-02-29,
    // the last day coming from daysInMonth(); 1980 alone gives 1980-01-01 to 1980-12-31. A day
    // without a month is ignored, and a year of 1000 or less adds no birth date condition.
    if (in.year > 1000) {
        if (in.month > 0 && in.day > 0) {
            add(QStringLiteral("s.dr = :dr"), QStringLiteral("dr"), QDate(in.year, in.month, in.day));
        } else if (in.month > 0) {
            const QDate first(in.year, in.month, 1);
            add(QStringLiteral("s.dr >= :dr1"), QStringLiteral("dr1"), first);
            add(QStringLiteral("s.dr <= :dr2"), QStringLiteral("dr2"), QDate(in.year, in.month, first.daysInMonth()));
        } else {
            add(QStringLiteral("s.dr >= :dr1"), QStringLiteral("dr1"), QDate(in.year, 1, 1));
            add(QStringLiteral("s.dr <= :dr2"), QStringLiteral("dr2"), QDate(in.year, 12, 31));
        }
    }
    // The intake keeps the series and number right-aligned in their columns: compared without
    // their blanks.
    if (!in.seria.trimmed().isEmpty())
        add(QStringLiteral("upper(trim(s.seria)) = :ser"), QStringLiteral("ser"), in.seria.trimmed().toUpper());
    if (!in.number.trimmed().isEmpty())
        add(QStringLiteral("upper(trim(s.number)) = :num"), QStringLiteral("num"), in.number.trimmed().toUpper());
    // Together the two bounds select stays that overlap the period, not only those inside it. With
    // a period starting on 1 January, a stay from 28 December to 5 January matches, because it is
    // the discharge date that is compared with the start and the admission date with the end.
    if (in.useFrom)
        add(QStringLiteral("s.out_stac >= :dfrom"), QStringLiteral("dfrom"), in.from);
    if (in.useTo)
        add(QStringLiteral("s.in_stac <= :dto"), QStringLiteral("dto"), in.to);
    db::SqlFragment f(text);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        f.bind(it.key(), it.value());
    return f;
}

} // namespace

// Works through BasePaths in order and appends each base's rows to one result. A base that cannot
// be connected is noted and passed over, while a failing query throws to the caller and the
// partial result is lost. The reading callback may be empty; otherwise it is called before each
// connection attempt.
FindPeopleResult SearchAllYears(TWxDBase& data, const FindPeopleInput& in, const std::function<void(const QString&)>& reading)
{
    FindPeopleResult out;
    const int count = int(data.BasePaths.size());
    for (int i = 0; i < count; ++i) {
        const TWxDBase::rPath& base = data.BasePaths.at(i);
        // Bases whose whole year lies outside the period are not opened. A start of 2016-01-01
        // skips the 2015 base, since 2015-12-31 is earlier; a start of 2015-12-31 keeps it.
        if (in.useFrom && QDate(base.Year, 12, 31) < in.from)
            continue;
        if (in.useTo && in.to < QDate(base.Year, 1, 1))
            continue;
        if (reading)
            reading(base.Path);
        // Must come before the queries below, which all run on data.ibDB.
        if (!data.ConnectIBBase(base.Path)) {
            out.unreachable << QStringLiteral("%1 (%2)").arg(base.Path).arg(base.Year);
            continue;
        }
        const QString accepted = QStringLiteral("r.see1 = 1 and r.see2 = 1 and r.oplat in (1, 6, 7)");
        // With no start given, the certificate's period begins at the earliest accepted report of
        // the first base, and the block below takes the end from the last base. This gives the
        // outer limits only if BasePaths runs from the oldest year to the newest. An empty result
        // yields an invalid date and leaves the field as it was.
        if (!in.useFrom && i == 0) {
            const QDate d = data.ibDB.scalar(QStringLiteral("select min(r.date_beg) dbeg from reports r where ") + accepted).toDate();
            if (d.isValid())
                out.firstBegin = d;
        }
        if (!in.useTo && i == count - 1) {
            const QDate d = data.ibDB.scalar(QStringLiteral("select max(r.date_end) dend from reports r where ") + accepted).toDate();
            if (d.isValid())
                out.lastEnd = d;
        }
        // For years up to 2014 the query does not touch s.sum_mek; constants take its place, so
        // the reading loop finds the same columns in every base.
        const bool withMek = base.Year > 2014;
        // Each stay once, from the latest report that holds it. The МЭК sum is the case's own
        // (max over its stages, not their sum).
        db::Query q(data.ibDB, QStringLiteral(
            "select r.tip_stac, s.family, s.name, s.father, s.dr, s.in_stac, s.out_stac, %ismek as ismek,\n"
            "  r.lpu, r.date_beg, l.name as lpu_name, m.oplat, sum(m.ocncost) as cost, %mek as mek\n"
            "from (select s.family, s.name, s.father, s.dr, s.in_stac, s.out_stac, max(r.date_beg) as maxd\n"
            "      from mtl m join stacion s on s.id_ill = m.id_ill join reports r on r.repn = s.repn\n"
            "      where r.see1 = 1 and r.see2 = 1 and r.oplat in (1, 6, 7) and m.oplat = r.oplat %cond\n"
            "      group by s.family, s.name, s.father, s.dr, s.in_stac, s.out_stac) t\n"
            "  join reports r on r.date_beg = t.maxd\n"
            "  join stacion s on s.repn = r.repn and s.family = t.family and s.name = t.name and s.dr = t.dr\n"
            "    and s.in_stac = t.in_stac and s.out_stac = t.out_stac\n"
            "  join mtl m on m.id_ill = s.id_ill\n"
            "  left join lpu l on l.id = r.lpu\n"
            "where r.see1 = 1 and r.see2 = 1 and r.oplat in (1, 6, 7) and m.oplat = r.oplat\n"
            "group by r.tip_stac, s.family, s.name, s.father, s.dr, s.in_stac, s.out_stac, r.lpu, r.date_beg, l.name, m.oplat\n"
            "order by r.lpu, s.out_stac"));
        q.setMacro(QStringLiteral("ismek"), db::SqlFragment(withMek ? QStringLiteral("iif(max(s.sum_mek) is not null, 'МЭК', '')")
                                                                    : QStringLiteral("''")));
        q.setMacro(QStringLiteral("mek"), db::SqlFragment(withMek ? QStringLiteral("max(s.sum_mek)") : QStringLiteral("0.00")));
        // The search conditions go only into the inner query. The outer one reaches the same stays
        // by joining on its result, so a new condition belongs in conditions() and may use the
        // tables joined there.
        q.setMacro(QStringLiteral("cond"), conditions(in));
        // Rows are sorted by hospital and discharge date within one base only; across bases they
        // follow the order of BasePaths.
        for (q.open(); !q.eof(); q.next()) {
            CostRow c;
            c.family = q.fieldByName(QStringLiteral("FAMILY")).asString().trimmed();
            c.name = q.fieldByName(QStringLiteral("NAME")).asString().trimmed();
            c.father = q.fieldByName(QStringLiteral("FATHER")).asString().trimmed();
            c.dr = q.fieldByName(QStringLiteral("DR")).asDate();
            c.in_stac = q.fieldByName(QStringLiteral("IN_STAC")).asDate();
            c.out_stac = q.fieldByName(QStringLiteral("OUT_STAC")).asDate();
            c.cost = q.fieldByName(QStringLiteral("COST")).asKopecks();
            c.mek = q.fieldByName(QStringLiteral("MEK")).asKopecks();
            c.isMEK = q.fieldByName(QStringLiteral("ISMEK")).asString().trimmed();
            c.lpu = q.fieldByName(QStringLiteral("LPU")).asInt();
            c.tip_stac = q.fieldByName(QStringLiteral("TIP_STAC")).asInt();
            c.lpu_name = q.fieldByName(QStringLiteral("LPU_NAME")).asString().trimmed();
            // Every row found starts ticked, so the user removes stays rather than picking them.
            c.check = true;
            out.rows << c;
        }
    }
    return out;
}

TfmFindPeople::TfmFindPeople(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setObjectName(QStringLiteral("fmFindPeople"));
    setWindowTitle(QStringLiteral("Справка о стоимости лечения"));
    resize(1000, 600);
    auto* lay = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    le_Fam = new QLineEdit;
    le_Name = new QLineEdit;
    le_fat = new QLineEdit;
    le_day = new QLineEdit;
    cb_month = new QComboBox;
    // The blank entry takes index 0, which makes currentIndex() equal the month number, 1 to 12,
    // with 0 meaning no month. btn_FindClick relies on this.
    cb_month->addItem(QString());
    for (const char* m : {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь", "Октябрь",
                          "Ноябрь", "Декабрь"})
        cb_month->addItem(QString::fromUtf8(m));
    le_Year = new QLineEdit;
    le_Seria = new QLineEdit;
    le_Number = new QLineEdit;
    cb1 = new QCheckBox(QStringLiteral("С"));
    cb2 = new QCheckBox(QStringLiteral("ПО"));
    cb1->setChecked(true);
    cb2->setChecked(true);
    // The default period runs from 1 January of the current year to today, with both bounds
    // switched on.
    d_from = new DateBox(QDate(QDate::currentDate().year(), 1, 1));
    d_TO = new DateBox(QDate::currentDate());
    d_from->setCaption(QStringLiteral("Период поиска с"));
    d_TO->setCaption(QStringLiteral("Период поиска по"));
    int r = 0;
    // Each logical column takes two grid columns, caption then field: col 1 lands in grid columns
    // 2 and 3. r is captured by reference, so ++r between calls moves on to the next line.
    auto row = [&](const QString& caption, QWidget* w, int col = 0) {
        g->addWidget(new QLabel(caption), r, col * 2);
        g->addWidget(w, r, col * 2 + 1);
    };
    row(QStringLiteral("Фамилия"), le_Fam);
    row(QStringLiteral("Число"), le_day, 1);
    ++r;
    row(QStringLiteral("Имя"), le_Name);
    row(QStringLiteral("Месяц"), cb_month, 1);
    ++r;
    row(QStringLiteral("Отчество"), le_fat);
    row(QStringLiteral("Год"), le_Year, 1);
    ++r;
    g->addWidget(new QLabel(QStringLiteral("Полис ОМС")), r, 0);
    row(QStringLiteral("Серия"), le_Seria, 1);
    ++r;
    row(QStringLiteral("Номер"), le_Number, 1);
    ++r;
    g->addWidget(new QLabel(QStringLiteral("Период поиска")), r, 0);
    g->addWidget(cb1, r, 1);
    g->addWidget(d_from, r, 2);
    g->addWidget(cb2, r, 3);
    g->addWidget(d_TO, r, 4);
    lay->addLayout(g);
    auto* bar = new QHBoxLayout;
    btn_Find = new QPushButton(QStringLiteral("Начать поиск"));
    btnPrint = new QPushButton(QStringLiteral("Печать справки"));
    // Stays disabled until recount() finds at least one ticked row.
    btnPrint->setEnabled(false);
    lbReading = new QLabel;
    lb4 = new QLabel;
    bar->addWidget(btn_Find);
    bar->addWidget(lbReading, 1);
    bar->addWidget(lb4);
    bar->addWidget(btnPrint);
    lay->addLayout(bar);
    // Ten columns, and the untitled last one, index 9, holds the tick. That index is also used by
    // the click handler and ToggleRow, and showRows fills cells in the header order, so a change
    // of columns has to be made in all of them.
    DBGridEh1 = new QTableWidget(0, 10);
    DBGridEh1->setHorizontalHeaderLabels({QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество"),
                                          QStringLiteral("ДР"), QStringLiteral("ЛПУ"), QStringLiteral("Поступил"),
                                          QStringLiteral("Выписан"), QStringLiteral("Стоимость"), QStringLiteral("МЭК"), QString()});
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(DBGridEh1, 1);
    connect(btn_Find, &QPushButton::clicked, this, [this] { btn_FindClick(); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
    connect(DBGridEh1, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col == 9)
            ToggleRow(row);
    });
}

// Returns true once a search has completed, even if it found nothing or had to skip bases; false
// means refused input or a failed search. On false the previous rows and period texts remain,
// because they are replaced only after SearchAllYears returns.
bool TfmFindPeople::btn_FindClick()
{
    FindPeopleInput in;
    in.fam = le_Fam->text().trimmed().toUpper();
    in.name = le_Name->text().trimmed().toUpper();
    in.fat = le_fat->text().trimmed().toUpper();
    bool ok = true;
    const QString dayText = le_day->text().trimmed(), yearText = le_Year->text().trimmed();
    // An empty box means 0, not given, and leaves ok true; only text that is not a number is
    // refused.
    in.day = dayText.isEmpty() ? 0 : dayText.toInt(&ok);
    bool okYear = true;
    in.year = yearText.isEmpty() ? 0 : yearText.toInt(&okYear);
    if (!ok || !okYear) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Число и год рождения должны быть числами"));
        return false;
    }
    // Parts of the date depend on each other, so they are dropped from the top: no year discards
    // the month, and no month discards the day. Day 5 with year 1980 and no month therefore
    // searches the whole of 1980.
    in.month = in.year > 0 ? cb_month->currentIndex() : 0;
    if (in.month == 0)
        in.day = 0;
    // Catches impossible dates such as 31 February, which would otherwise be bound as an invalid
    // QDate. Partial dates skip the check because they are searched as ranges.
    if (in.year > 1000 && in.month > 0 && in.day > 0 && !QDate(in.year, in.month, in.day).isValid()) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Неверная дата рождения"));
        return false;
    }
    in.seria = le_Seria->text();
    in.number = le_Number->text();
    in.useFrom = cb1->isChecked();
    in.useTo = cb2->isChecked();
    // A bound of the period in use holds a date, else it is refused by its name.
    for (const DateBox* d : {d_from, d_TO})
        if ((d == d_from ? in.useFrom : in.useTo) && !d->date().isValid()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(d->refusal()));
            return false;
        }
    in.from = d_from->date();
    in.to = d_TO->date();
    if (!SufficientData(in)) {
        dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("Недостаточно данных для поиска"));
        return false;
    }
    btn_Find->setText(QStringLiteral("Идёт поиск"));
    FindPeopleResult res;
    try {
        // The search runs on the GUI thread, so without processEvents() the label naming the
        // current base would not repaint until the end.
        res = SearchAllYears(data_, in, [this](const QString& path) {
            lbReading->setText(QStringLiteral("Чтение базы ") + path);
            QApplication::processEvents();
        });
    } catch (const std::exception& e) {
        // The caption and the label have to be restored on this path as well as after a successful
        // search.
        btn_Find->setText(QStringLiteral("Начать поиск"));
        lbReading->clear();
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return false;
    }
    btn_Find->setText(QStringLiteral("Начать поиск"));
    lbReading->clear();
    // From here on, grid row i stands for dsF1[i]; the list must not be sorted or shortened
    // without calling showRows() again.
    data_.dsF1 = res.rows;
    // A bound that was switched off is replaced by the report date found in the bases. If none was
    // found, the date is invalid and the text is empty.
    DateFromText = in.useFrom ? in.from.toString(QStringLiteral("dd.MM.yyyy")) : res.firstBegin.toString(QStringLiteral("dd.MM.yyyy"));
    DateToText = in.useTo ? in.to.toString(QStringLiteral("dd.MM.yyyy")) : res.lastEnd.toString(QStringLiteral("dd.MM.yyyy"));
    showRows();
    recount();
    // Told last, so the rows from the bases that did open are already on screen.
    if (!res.unreachable.isEmpty())
        dialogs::dialogs().warning(QStringLiteral("Информация"),
                                   QStringLiteral("Не удалось открыть базы данных, они пропущены:\n") + res.unreachable.join(QLatin1Char('\n')));
    return true;
}

// Rebuilds every cell from data_.dsF1. The table owns the items given to setItem() and deletes
// those they replace, so nothing has to be freed here.
void TfmFindPeople::showRows()
{
    DBGridEh1->setRowCount(int(data_.dsF1.size()));
    for (int i = 0; i < data_.dsF1.size(); ++i) {
        const CostRow& c = data_.dsF1[i];
        const QStringList cells{c.family, c.name, c.father, c.dr.toString(QStringLiteral("dd.MM.yyyy")), c.lpu_name,
                                c.in_stac.toString(QStringLiteral("dd.MM.yyyy")), c.out_stac.toString(QStringLiteral("dd.MM.yyyy")),
                                moneyText(c.cost), c.isMEK, c.check ? QStringLiteral("✓") : QString()};
        for (int col = 0; col < cells.size(); ++col)
            DBGridEh1->setItem(i, col, new QTableWidgetItem(cells[col]));
    }
}

void TfmFindPeople::ToggleRow(int row)
{
    // Protects the list access below from a row number that no longer matches the data.
    if (row < 0 || row >= data_.dsF1.size())
        return;
    // The tick is changed in the data first and then redrawn from it; the cell text is never read
    // back.
    data_.dsF1[row].check = !data_.dsF1[row].check;
    DBGridEh1->setItem(row, 9, new QTableWidgetItem(data_.dsF1[row].check ? QStringLiteral("✓") : QString()));
    recount();
}

// Counts from the data, not from the grid, and has to run after every change of ticks or rows,
// since it also decides whether printing is allowed. Only cost is added up, as a whole number:
// ticked rows of 100000 and 25050 give 125050, which moneyText formats. The mek amount plays no
// part.
void TfmFindPeople::recount()
{
    int n = 0;
    qint64 sum = 0;
    for (const CostRow& c : data_.dsF1) {
        if (c.check) {
            ++n;
            sum += c.cost;
        }
    }
    lb4->setText(QStringLiteral("Выбрано %1 позиций на сумму %2").arg(n).arg(moneyText(sum)));
    btnPrint->setEnabled(n > 0);
}

// Returns what ShowOutputWorkbook gives back. Any standard exception between loading the template
// and showing the workbook ends in the message below and an empty string.
QString TfmFindPeople::btnPrintClick()
{
    const QString tpl = xlsx::templatePath(TemplateDir, QStringLiteral("CostSpr.xlt"));
    try {
        auto book = xlsx::Workbook::fromTemplate(tpl);
        // The period texts are those of the last successful search, not the present contents of
        // the date boxes, so editing the dates afterwards does not alter the certificate.
        data_.PrintCostCertificate(*book, 0, DateFromText, DateToText);
        return ShowOutputWorkbook(*book, QStringLiteral("CostSpr.xlt"));
    } catch (const std::exception&) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Не удаётся открыть файл ") + TemplateDir + QStringLiteral("/CostSpr.xlt"));
        return QString();
    }
}

// accept(), reject() and the window's close button all end up in done(), so clearing here covers
// every way out. The rows live in the shared data object and would outlast the dialog, and a
// caller cannot read them once it has closed.
void TfmFindPeople::done(int r)
{
    data_.dsF1.clear();
    DBGridEh1->setRowCount(0);
    QDialog::done(r);
}

} // namespace zared::vorlask
