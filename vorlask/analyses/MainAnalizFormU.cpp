/*
 * Builds the analysis window and runs one report page from it. Pages count from 1 while tabs count
 * from 0, and Grid, GridModel and GridView share the page number as index. A calculation goes from
 * the controls through Inputs to a job created by its page key, and the job's grid "page" comes
 * back into Grid, is refreshed in the model and then fitted to its columns. The marks in MarkedLPU
 * and the payment kind CurOplat are shared with code outside the window, so FormActivate reads
 * CurOplat again at each show. The adapter at the end lets the main window drive the form: it has
 * to make a page's tab visible and current before a calculation is accepted.
 */
#include "MainAnalizFormU.h"

#include "AnalysisPages.h"
#include "CommonU.h"
#include "ReportShared.h"
#include "WindowRun.h"
#include "WxDBaseU.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/ShowWorkbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>

namespace zared::vorlask {

namespace {

// Initial size of the page grids: columns, rows, fixed columns, fixed rows.
struct GridSize {
    int cols, rows, fixedCols, fixedRows;
};
// Indexed by page number, so entry 0 is only a filler. The fixed rows also steer FitGrid: they are
// treated as captions that may span columns, while a page with 0 fixed rows has its rows treated
// as figures from the first one on.
const GridSize kGridSizes[AnalysisPageCount + 1] = {
    {0, 0, 0, 0},  {18, 3, 2, 2}, {5, 2, 1, 1},  {18, 2, 2, 1}, {99, 4, 3, 3}, {40, 1, 3, 0}, {60, 1, 3, 0},
    {28, 4, 4, 3}, {8, 2, 2, 1},  {18, 4, 2, 3}, {17, 3, 1, 2}, {34, 4, 2, 3}, {60, 1, 2, 0}, {30, 1, 1, 0},
    {7, 2, 2, 1},  {10, 2, 2, 1}, {12, 2, 1, 1}, {6, 2, 0, 0},  {5, 2, 0, 0},  {5, 2, 0, 0},
};

// The sixteen periods of a year laid out by quarters.
const QStringList& periodNames()
{
    // The cumulative periods stand right after the quarter they close, at indexes 3, 7, 11 and 15.
    // The header loops count 16 periods from this order, so a change here moves columns on several
    // pages.
    static const QStringList names = {"январь",  "февраль", "март",     "3 мес.", "апрель",  "май",
                                      "июнь",    "6 мес.",  "июль",     "август", "сентябрь", "9 мес.",
                                      "октябрь", "ноябрь",  "декабрь", "год"};
    return names;
}

// Writes the texts into one row from firstCol rightwards. SetCell takes the column first and the
// row second, the reverse of this function's own parameters.
void row(TextGrid& g, int r, int firstCol, const QStringList& texts)
{
    for (int i = 0; i < texts.size(); ++i)
        g.SetCell(firstCol + i, r, texts[i]);
}

QCheckBox* box(const QString& caption, QWidget* parent)
{
    return new QCheckBox(caption, parent);
}

// Passes a job's progress to the window. The job runs on the window's own thread, so pending
// events are processed at each step; handlers can therefore run in the middle of a calculation.
class MemoProgress : public ProgressSink {
public:
    explicit MemoProgress(std::function<void(const QString&)> memo) : memo_(std::move(memo)) {}
    void setMaximum(int) override {}
    void setPosition(int) override { QCoreApplication::processEvents(); }
    void memo(const QString& line) override
    {
        memo_(line);
        QCoreApplication::processEvents();
    }

private:
    std::function<void(const QString&)> memo_;
};

} // namespace

// Builds the controls and connects them, but leaves the captions and the payment boxes to
// FormActivate at the first show. Widgets get a parent here, so Qt deletes them with the window.
TMainAnalizForm::TMainAnalizForm(QWidget* parent, const QList<ReportHospital>& hospitals)
    : QDialog(parent)
    , hospitals_(hospitals)
{
    setWindowTitle(QStringLiteral("Анализ реестров стационаров"));
    resize(1000, 680);
    auto* outer = new QHBoxLayout(this);

    // Left: the hospital list and the group boxes.
    auto* left = new QVBoxLayout;
    DBGridLPUA = new QTableView(this);
    hospitalModel_ = new MarkedHospitalModel(hospitals_, MarkedLPU, this);
    DBGridLPUA->setModel(hospitalModel_);
    DBGridLPUA->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridLPUA->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridLPUA->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridLPUA->verticalHeader()->hide();
    DBGridLPUA->setColumnWidth(0, 64);
    DBGridLPUA->setColumnWidth(1, 153);
    DBGridLPUA->setMinimumWidth(230);
    connect(DBGridLPUA, &QAbstractItemView::doubleClicked, this, [this] { DBGridLPUADblClick(); });
    PMSelLPU = new QMenu(this);
    PMSelLPU->addAction(QStringLiteral("убрать все отметки"), this, [this] { N3Click(); });
    DBGridLPUA->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGridLPUA, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PMSelLPU->popup(DBGridLPUA->viewport()->mapToGlobal(p)); });
    left->addWidget(DBGridLPUA, 1);
    GroupBox1 = new QGroupBox(QStringLiteral(" Выводить итог по принадлежности "), this);
    auto* g1 = new QGridLayout(GroupBox1);
    g1->setVerticalSpacing(0);
    CB1 = box(QStringLiteral("ЦРБ"), GroupBox1);
    CB2 = box(QStringLiteral("г. Велигор"), GroupBox1);
    CB3 = box(QStringLiteral("г. Тальмерск"), GroupBox1);
    CB4 = box(QStringLiteral("Областные"), GroupBox1);
    CB6 = box(QStringLiteral("Ведомственные"), GroupBox1);
    CB5 = box(QStringLiteral("Вся область"), GroupBox1);
    CB7 = box(QStringLiteral("ЦРБ Село"), GroupBox1);
    g1->addWidget(CB1, 0, 0);
    g1->addWidget(CB2, 0, 1);
    g1->addWidget(CB3, 1, 0);
    g1->addWidget(CB4, 1, 1);
    g1->addWidget(CB6, 2, 0);
    g1->addWidget(CB5, 2, 1);
    g1->addWidget(CB7, 3, 0);
    // CB7 stays hidden until SetCB7Visible shows it, and Inputs ignores it while it is hidden.
    CB7->hide();
    SetGroupBox1Height(72);
    // toggled also fires when code changes a box, so the two boxes exclude each other however they
    // are set.
    connect(CB1, &QCheckBox::toggled, this, [this] { CB1Click(); });
    connect(CB7, &QCheckBox::toggled, this, [this] { CB7Click(); });
    left->addWidget(GroupBox1);
    outer->addLayout(left);

    // Right: the pages, the memo and the calculation panel.
    auto* right = new QVBoxLayout;
    PCAnaliz = new QTabWidget(this);
    // Each grid gets its size before its model and view are made. The tabs are added in page
    // order, which is what lets ActivePage turn a tab index into a page by adding 1.
    for (int p = 1; p <= AnalysisPageCount; ++p) {
        const GridSize& gs = kGridSizes[p];
        Grid[p].SetColCount(gs.cols);
        Grid[p].SetRowCount(gs.rows);
        Grid[p].FixedCols = gs.fixedCols;
        Grid[p].FixedRows = gs.fixedRows;
        auto* page = new QWidget(PCAnaliz);
        TabSheet[p] = page;
        auto* v = new QVBoxLayout(page);
        if (p == 1) {
            CBProf = box(QStringLiteral("по шифру профиля в коде МЭС"), page);
            CBMonth = box(QStringLiteral("плановые показатели за месяц"), page);
            v->addWidget(CBProf);
            v->addWidget(CBMonth);
        } else if (p == 3) {
            auto* h = new QHBoxLayout;
            h->addWidget(new QLabel(QStringLiteral("Вид показателей"), page));
            CBTypeCalc = new QComboBox(page);
            CBTypeCalc->addItems({QStringLiteral("Расчет стоимости одного койко-дня"),
                                  QStringLiteral("Анализ исполения МЗ ПГ(ОМС), финансы, тыс. руб."),
                                  QStringLiteral("Анализ исполения МЗ ПГ(ОМС), объемы")});
            // A combo box selects its first item when filled, so the choice is taken back to none
            // here. This comes before the connect, and a calculation of page 3 is refused until a
            // kind is chosen.
            CBTypeCalc->setCurrentIndex(-1);
            connect(CBTypeCalc, &QComboBox::currentIndexChanged, this, [this] { CBTypeCalcChange(); });
            h->addWidget(CBTypeCalc, 1);
            v->addLayout(h);
        } else if (p == 14) {
            CBPrf = box(QStringLiteral("разворачивать по профилям"), page);
            CBPrf->setChecked(true);
            v->addWidget(CBPrf);
        }
        GridModel[p] = new TextGridModel(Grid[p], this);
        GridView[p] = new QTableView(page);
        GridView[p]->setModel(GridModel[p]);
        GridView[p]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        GridView[p]->horizontalHeader()->hide();
        GridView[p]->verticalHeader()->hide();
        // The limit of 16 is repeated in N1Click and N2Click; the three have to change together.
        if (p <= 16) {
            // PMExcel: "Выделить все", "Копировать".
            GridView[p]->setContextMenuPolicy(Qt::ActionsContextMenu);
            auto* all = new QAction(QStringLiteral("Выделить все"), GridView[p]);
            connect(all, &QAction::triggered, this, [this] { N2Click(); });
            auto* copy = new QAction(QStringLiteral("Копировать"), GridView[p]);
            connect(copy, &QAction::triggered, this, [this] { N1Click(); });
            GridView[p]->addAction(all);
            GridView[p]->addAction(copy);
        }
        v->addWidget(GridView[p], 1);
        PCAnaliz->addTab(page, QString::fromUtf8(AnalysisPageOf(p).caption));
    }
    right->addWidget(PCAnaliz, 1);
    MemoRezCalc = new QPlainTextEdit(this);
    MemoRezCalc->setReadOnly(true);
    MemoRezCalc->setMaximumHeight(110);
    right->addWidget(MemoRezCalc);

    PanelCalc = new QWidget(this);
    auto* pc = new QHBoxLayout(PanelCalc);
    auto* times = new QVBoxLayout;
    times->addWidget(new QLabel(QStringLiteral("Время расчета:"), PanelCalc));
    LabelCalcTime = new QLabel(QStringLiteral("0:00:00"), PanelCalc);
    times->addWidget(LabelCalcTime);
    times->addWidget(new QLabel(QStringLiteral("Выполнено:"), PanelCalc));
    pc->addLayout(times);
    auto* period = new QGroupBox(QStringLiteral("За период"), PanelCalc);
    auto* pl = new QGridLayout(period);
    DBLCBFrom = new QComboBox(period);
    DBLCBTo = new QComboBox(period);
    for (QComboBox* c : {DBLCBFrom, DBLCBTo}) {
        // The month number is kept as item data, and the checks and Inputs read that rather than
        // the position in the list.
        for (int m = 1; m <= 12; ++m)
            c->addItem(MonthName(m), m);
        c->setMaxVisibleItems(13);
        c->setCurrentIndex(-1);
    }
    pl->addWidget(new QLabel(QStringLiteral("с"), period), 0, 0);
    pl->addWidget(DBLCBFrom, 0, 1);
    pl->addWidget(new QLabel(QStringLiteral("по"), period), 1, 0);
    pl->addWidget(DBLCBTo, 1, 1);
    pc->addWidget(period);
    rg2 = new TRadioGroup(QString(), {}, PanelCalc);
    rg2->setMinimumHeight(72);
    rg2->SetItems({QStringLiteral("местные"), QStringLiteral("иногородние"), QStringLiteral("мест + иног")});
    rg2->SetItemIndex(0);
    pc->addWidget(rg2);
    auto* sample = new QVBoxLayout;
    rgTip = new TRadioGroup(QStringLiteral("Тип выборки"), {}, PanelCalc);
    rgTip->setMinimumHeight(56);
    rgTip->SetItems({QStringLiteral("Оказанная помощь"), QStringLiteral("Предъявленная с учётом МЭК")});
    // The boxes follow the sample type however it changes, by a click or by the opener.
    for (int i = 0; i < 2; ++i)
        connect(rgTip->Button(i), &QRadioButton::toggled, this, [this](bool on) {
            // A new choice toggles two buttons, one off and one on; reacting to the one going on
            // runs the handler once per change.
            if (on)
                rgTipClick();
        });
    chk_MEE = box(QStringLiteral("с учётом МЭЭ"), PanelCalc);
    chk_EKMP = box(QStringLiteral("с учётом ЭКМП"), PanelCalc);
    // These stay hidden until ShowSampleType. While rgTip is hidden, Inputs reports sample type 0.
    for (QWidget* w : std::initializer_list<QWidget*>{rgTip, chk_MEE, chk_EKMP}) {
        w->hide();
        sample->addWidget(w);
    }
    chk_MEE->setEnabled(false);
    chk_EKMP->setEnabled(false);
    pc->addLayout(sample);
    auto* pay = new QGridLayout;
    CBExcel = box(QStringLiteral("Экспортировать"), PanelCalc);
    CBExcel->setChecked(true);
    CBExcel->setToolTip(QStringLiteral("результаты в Excel"));
    connect(CBExcel, &QCheckBox::clicked, this, [this] { CBExcelClick(); });
    cbOpl1 = box(QStringLiteral("ОМС (кроме НСЗ)"), PanelCalc);
    cbOpl2 = box(QStringLiteral("Бюджет"), PanelCalc);
    cbOpl3 = box(QStringLiteral("ВМП (кроме НСЗ)"), PanelCalc);
    cbOpl4 = box(QStringLiteral("Реабилитация"), PanelCalc);
    cbNSZ_OMS = box(QStringLiteral("НСЗ (ОМС)"), PanelCalc);
    cbNSZ_VMP = box(QStringLiteral("НСЗ (ВМП)"), PanelCalc);
    connect(cbOpl2, &QCheckBox::toggled, this, [this] { cbOpl2Click(); });
    connect(cbOpl3, &QCheckBox::toggled, this, [this] { cbOpl3Click(); });
    connect(cbOpl4, &QCheckBox::toggled, this, [this] { cbOpl3Click(); });
    pay->addWidget(CBExcel, 0, 0);
    pay->addWidget(cbOpl1, 1, 0);
    pay->addWidget(cbNSZ_OMS, 1, 1);
    pay->addWidget(cbOpl3, 2, 0);
    pay->addWidget(cbNSZ_VMP, 2, 1);
    pay->addWidget(cbOpl2, 3, 0);
    pay->addWidget(cbOpl4, 3, 1);
    pc->addLayout(pay);
    auto* buttons = new QVBoxLayout;
    SpeedButtonCalc = new QPushButton(QStringLiteral("Расчет"), PanelCalc);
    connect(SpeedButtonCalc, &QPushButton::clicked, this, &TMainAnalizForm::SpeedButtonCalcClick);
    ButtonCancel = new QPushButton(QStringLiteral("Прервать"), this);
    ButtonCancel->setEnabled(false);
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { cancel_ = true; });
    buttons->addWidget(SpeedButtonCalc);
    buttons->addWidget(ButtonCancel);
    pc->addLayout(buttons);
    right->addWidget(PanelCalc);
    outer->addLayout(right, 1);
}

// The shared pointer is cleared only if it still points to this window, so a window created later
// would not lose its own entry.
TMainAnalizForm::~TMainAnalizForm()
{
    if (MainAnalizForm == this)
        MainAnalizForm = nullptr;
}

// Runs the activation at each show and not just at construction, because CurOplat may have changed
// since the window was last open.
void TMainAnalizForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

// Gives the page number counted from 1. With no current tab the index is -1 and the result is 0,
// which is not a page.
int TMainAnalizForm::ActivePage() const
{
    return PCAnaliz->currentIndex() + 1;
}

// Returns the id of the current row's hospital, or 0 when no row is current. This is the single
// current hospital, separate from the marked ones in MarkedLPU.
int TMainAnalizForm::CurrentLpu() const
{
    const QModelIndex i = DBGridLPUA->currentIndex();
    return i.isValid() ? hospitalModel_->hospital(i.row()).id : 0;
}

// Makes the hospital's row current and selected. An unknown id returns false and leaves the
// selection as it was.
bool TMainAnalizForm::LocateLpu(int id)
{
    const int r = hospitalModel_->rowOf(id);
    if (r < 0)
        return false;
    DBGridLPUA->setCurrentIndex(hospitalModel_->index(r, 0));
    DBGridLPUA->selectRow(r);
    return true;
}

// Keeps the height as given and sets the box a quarter higher: 72 gives 72 * 5 / 4 = 90 pixels.
// The product comes first because 5 / 4 alone would be 1 in integers.
void TMainAnalizForm::SetGroupBox1Height(int height)
{
    groupBox1Height_ = height;
    GroupBox1->setFixedHeight(height * 5 / 4);
}

// Replaces the list inside the model's reset callback, so that the rows do not change behind the
// view's back. The current hospital is remembered by id, since its row may differ in the new list;
// if it is gone, LocateLpu finds nothing and selects nothing.
void TMainAnalizForm::SetHospitals(const QList<ReportHospital>& hospitals)
{
    const int current = CurrentLpu();
    hospitalModel_->resetRows([&] { hospitals_ = hospitals; });
    LocateLpu(current);
}

// ---- Handlers ------------------------------------------------------------------------------------

void TMainAnalizForm::FormActivate()
{
    if (WorkYear < 2009)
        CB6->setEnabled(false);
    // The codes 1, 2, 6 and 7 are the same ones Inputs collects from these boxes. Ticking cbOpl2
    // or cbOpl3 here also fires their handlers, which untick the other of the two.
    switch (CurOplat) {
    case 1: cbOpl1->setChecked(true); break;
    case 2: cbOpl2->setChecked(true); break;
    case 6: cbOpl3->setChecked(true); break;
    case 7: cbOpl4->setChecked(true); break;
    default: break;
    }
    // Kind 1 enables the first two residence choices and starts at "местные". Kind 2 disables them
    // and sets index 2, which Inputs turns into LocalAndOther. For other kinds the current choice
    // stays.
    if (CurOplat == 1 || CurOplat == 2) {
        for (int i = 0; i < 2; ++i)
            rg2->Button(i)->setEnabled(CurOplat == 1);
        rg2->SetItemIndex(CurOplat == 1 ? 0 : 2);
    }
    writeHeaders();
    setCalculating(false);
    cbNSZ_OMS->setChecked(false);
    // Has to follow the switch above, which may have just ticked cbOpl1.
    cbNSZ_OMS->setEnabled(cbOpl1->isChecked());
}

// Writes captions only and does not clear the figures. Pages that get no captions here are still
// refreshed and fitted by the closing loop.
void TMainAnalizForm::writeHeaders()
{
    const QStringList& periods = periodNames();
    TextGrid& g1 = Grid[1];
    // Gaps between captions are deliberate: FitGrid stretches a caption over the empty cells to
    // its right. Here the captions at 2, 6 and 12 cover 4, 6 and 6 columns, which matches the
    // sixteen subcaptions written into row 1 from column 2.
    row(g1, 0, 0, {"№ п/п", "Профиль отделений (коек)", "План койко-дней"});
    g1.SetCell(6, 0, QStringLiteral("Фактически предъявлено койко-дней"));
    g1.SetCell(12, 0, QStringLiteral("Фактически оплачиваемые койко-дни"));
    row(g1, 1, 2, {"РУ", "ГУ", "КУ", "Всего п.", "РУ", "ГУ", "КУ", "Всего", "%", "%инт.", "РУ", "ГУ", "КУ", "Всего", "%",
                   "%инт."});
    row(Grid[2], 0, 0, {"№ п/п", "Профиль отделений (коек)", "К-д ф.", "Кол-во бол. ф.", "Ср. длит. госпит. ф."});
    row(Grid[3], 0, 0, QStringList{"№ п/п", "Наименование ЛПУ"} + periods);
    TextGrid& g4 = Grid[4];
    row(g4, 0, 0, {"№ п/п", "Наименование ЛПУ"});
    g4.SetCell(3, 0, QStringLiteral("факт. количество койко-дней"));
    g4.SetCell(51, 0, QStringLiteral("предъявлено по счетам (руб.)"));
    // Each block holds 16 periods of 3 levels, 48 columns. The first runs from 3 to 50 and the
    // second from 51 to 98, which fills the page's 99 columns exactly.
    for (int k = 0; k < 16; ++k)
        for (int base : {3, 51}) {
            g4.SetCell(base + 3 * k, 1, periods[k]);
            row(g4, 2, base + 3 * k, {"РУ", "ГУ", "КУ"});
        }
    TextGrid& g7 = Grid[7];
    g7.SetCell(3, 0, QStringLiteral("Количество койко-дней"));
    g7.SetCell(3, 1, QStringLiteral("План"));
    row(g7, 2, 0, {"ЛПУ", "профиль", "уровень", "годовой"});
    // Each month takes two columns after the four leading ones: January gets 4 and 5, December 26
    // and 27, the last of the page's 28.
    for (int m = 1; m <= 12; ++m) {
        g7.SetCell(2 * m + 2, 1, MonthName(m));
        g7.SetCell(2 * m + 2, 2, QStringLiteral("факт."));
        g7.SetCell(2 * m + 3, 2, QStringLiteral("%"));
    }
    row(Grid[8], 0, 0, {"Номер п/п.", "Наименование", "Количество коек", "Пролечено больных", "Выполнено койко-дней",
                        "Занятость", "Средний срок", "Оборот койки"});
    TextGrid& g9 = Grid[9];
    row(g9, 0, 0, {"Наименование", "Средняя длительность госпитализации"});
    row(g9, 1, 1, {"Норматив", "Факт (по месяцам)"});
    row(g9, 2, 2, periods);
    row(Grid[10], 0, 0, {"Наименование", "Оборот койки"});
    row(Grid[10], 1, 1, periods);
    TextGrid& g11 = Grid[11];
    row(g11, 0, 0, {"Наименование", "План", "Среднегодовая занятость койки"});
    g11.SetCell(2, 1, QStringLiteral("Исполнение по месяцам"));
    // Pairs of value and percentage start at column 2, so the last period takes columns 32 and 33
    // of 34.
    for (int k = 0; k < 16; ++k)
        row(g11, 2, 2 + 2 * k, {periods[k], "%"});
    row(Grid[14], 0, 0, {"№ п/п", "Наименование ЛПУ", "Сумма, руб.", "Кол-во к/д", "Стоимость 1 к/д, руб.",
                         "Кол-во госп.", "Средн. длит. госпит."});
    row(Grid[15], 0, 0, {"№ п/п", "Наименование", "Количество коек", "Пролечено больных", "Выполнено к/д",
                         "Норма занятости койки", "Занятость", "Норма ср.дл. госп.", "Средний срок", "Оборот койки"});
    row(Grid[16], 0, 0, {"№ п/п", "№ ист.б.", "ФИО", "ДР", "Серия мед.п.", "№ мед.п.", "Дата пост.", "Дата вып.",
                         "Диагноз", "Наименование ЛПУ", "Тип стационара", "Иног."});
    // The model is refreshed before fitting, because FitGrid sets spans and widths on the view by
    // the grid's current rows and columns.
    for (int p = 1; p <= AnalysisPageCount; ++p) {
        GridModel[p]->Refresh();
        FitGrid(p);
    }
}

// Works in passes: find the spanning captions and the title rows, size the columns by the
// remaining cells, then widen the columns under captions that still lack room. The order matters,
// since a caption's missing room is known only once its columns have their own widths.
void TMainAnalizForm::FitGrid(int page)
{
    const TextGrid& g = Grid[page];
    QTableView& view = *GridView[page];
    // Spans of the previous content would otherwise stay over cells that now hold figures.
    view.clearSpans();
    const QFontMetrics fm = view.fontMetrics();
    // The room the delegate keeps around a cell's text, and the grid line.
    const int pad = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 2;
    // A text may have several lines, so the widest line decides and not the whole length.
    const auto need = [&](const QString& text) {
        int widest = 0;
        for (const QString& line : text.split(u'\n'))
            widest = std::max(widest, fm.horizontalAdvance(line));
        return widest + pad;
    };
    struct Span {
        int row, col, count;
    };
    // A caption of the header rows stands over the empty cells to its right (a group's caption
    // over its columns), and widens them together where it needs more room.
    QList<Span> spans;
    QSet<std::pair<int, int>> spanned;
    // The grid may have fewer rows than it declares fixed, hence both limits.
    for (int r = 0; r < g.FixedRows && r < g.RowCount(); ++r)
        for (int c = 0; c < g.ColCount(); ++c) {
            if (g.Cells(c, r).isEmpty())
                continue;
            // Looks for the next filled cell in the row. On page 1 the caption at column 2 stops
            // at column 6 and spans 4 columns; the last one, at 12, runs to the end of the grid
            // and spans 6.
            int end = c + 1;
            while (end < g.ColCount() && g.Cells(end, r).isEmpty())
                ++end;
            if (end - c > 1) {
                spans.append({r, c, end - c});
                spanned.insert({r, c});
                view.setSpan(r, c, 1, end - c);
            }
            // The loop's own increment then lands on the next caption, not on a cell already
            // covered.
            c = end - 1;
        }
    // A row of figures that holds one text alone is a title (a hospital's or a group's, with its
    // period and the time of the calculation): it reads across the empty row and widens no
    // column, which would push the figures off the screen.
    for (int r = g.FixedRows; r < g.RowCount(); ++r) {
        // Stays -1 for an empty row and goes back to -1 at the second text, so afterwards it is a
        // column number only if the row holds exactly one text.
        int only = -1;
        for (int c = 0; c < g.ColCount(); ++c) {
            if (g.Cells(c, r).isEmpty())
                continue;
            if (only >= 0) {
                only = -1;
                break;
            }
            only = c;
        }
        // The span starts at the text's own column. A text in the last column has nothing to its
        // right to cover and is measured like an ordinary cell.
        if (only >= 0 && only + 1 < g.ColCount()) {
            spanned.insert({r, only});
            view.setSpan(r, only, 1, g.ColCount() - only);
        }
    }
    // Starting from the header's minimum keeps columns without any text from shrinking to nothing.
    std::vector<int> widths(size_t(g.ColCount()), view.horizontalHeader()->minimumSectionSize());
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < g.ColCount(); ++c)
            if (!g.Cells(c, r).isEmpty() && !spanned.contains({r, c}))
                widths[size_t(c)] = std::max(widths[size_t(c)], need(g.Cells(c, r)));
    // Captions are handled in row order, so a later one already counts the room an earlier one
    // added to shared columns.
    for (const Span& s : spans) {
        int have = 0;
        for (int c = s.col; c < s.col + s.count; ++c)
            have += widths[size_t(c)];
        const int missing = need(g.Cells(s.col, s.row)) - have;
        // Spreads the shortage evenly and gives the remainder to the first columns: 100 missing
        // pixels over 3 columns become 34, 33 and 33. With nothing missing the loop does not
        // start.
        for (int k = 0; missing > 0 && k < s.count; ++k)
            widths[size_t(s.col + k)] += missing / s.count + (k < missing % s.count ? 1 : 0);
    }
    for (int c = 0; c < g.ColCount(); ++c)
        view.setColumnWidth(c, widths[size_t(c)]);
}

// Marks are kept by hospital id, not by row, so they survive a replaced list. The model is
// repainted because the marks change outside of it.
void TMainAnalizForm::DBGridLPUADblClick()
{
    const int id = CurrentLpu();
    if (id == 0)
        return;
    ToggleMark(MarkedLPU, id);
    hospitalModel_->repaint();
}

void TMainAnalizForm::N3Click()
{
    MarkedLPU.clear();
    hospitalModel_->repaint();
}

// Unticking CB7 fires CB7Click, which does nothing for an unticked box, so the pair of handlers
// cannot call each other endlessly.
void TMainAnalizForm::CB1Click()
{
    if (CB1->isChecked())
        CB7->setChecked(false);
}

void TMainAnalizForm::CB7Click()
{
    if (CB7->isChecked())
        CB1->setChecked(false);
}

// Kinds 2 and 6 exclude each other through this handler and cbOpl3Click, and the unticked side
// ends the chain in the same way as for CB1 and CB7.
void TMainAnalizForm::cbOpl2Click()
{
    if (cbOpl2->isChecked())
        cbOpl3->setChecked(false);
}

void TMainAnalizForm::cbOpl3Click()
{
    if (cbOpl3->isChecked())
        cbOpl2->setChecked(false);
}

// The two boxes count only for the second sample type. They are unticked as well as disabled,
// because Inputs reads their ticks without looking at the sample type.
void TMainAnalizForm::rgTipClick()
{
    const bool presented = rgTip->ItemIndex() == 1;
    chk_MEE->setEnabled(presented);
    chk_EKMP->setEnabled(presented);
    if (!presented) {
        chk_MEE->setChecked(false);
        chk_EKMP->setChecked(false);
    }
}

// Kind 1 of the figures is not available for payment kind 2 and falls back to 0. The change calls
// this handler once more, where the index is already 0 and nothing happens.
void TMainAnalizForm::CBTypeCalcChange()
{
    if (CurOplat == 2 && CBTypeCalc->currentIndex() == 1)
        CBTypeCalc->setCurrentIndex(0);
}

void TMainAnalizForm::CBExcelClick()
{
    // The old program warned here that the export takes over the clipboard; this one writes
    // its workbooks directly and leaves the clipboard alone, so there is nothing to warn of.
}

// Copies the rectangle around the whole selection. Picking just the cells at column 1, row 2 and
// column 4, row 5 takes columns 1 to 4 of rows 2 to 5, including cells that were not selected.
void TMainAnalizForm::N1Click()
{
    const int p = ActivePage();
    if (p > 16)
        return;
    const QModelIndexList sel = GridView[p]->selectionModel()->selectedIndexes();
    if (sel.isEmpty())
        return;
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (const QModelIndex& i : sel) {
        left = std::min(left, i.column());
        right = std::max(right, i.column());
        top = std::min(top, i.row());
        bottom = std::max(bottom, i.row());
    }
    Copy2Buff(Grid[p], left, top, right, bottom);
}

void TMainAnalizForm::N2Click()
{
    const int p = ActivePage();
    if (p <= 16)
        GridView[p]->selectAll();
}

// Switches the controls between idle and calculating. The group box also depends on the page: on
// pages 1 and 17 it stays disabled even when idle.
void TMainAnalizForm::setCalculating(bool on)
{
    if (CBTypeCalc)
        CBTypeCalc->setEnabled(!on);
    SpeedButtonCalc->setEnabled(!on);
    PCAnaliz->setEnabled(!on);
    PanelCalc->setEnabled(!on);
    const int p = ActivePage();
    GroupBox1->setEnabled(!on && p != 1 && p != 17);
    DBGridLPUA->setEnabled(!on);
    ButtonCancel->setEnabled(on);
}

void TMainAnalizForm::memo(const QString& line)
{
    MemoRezCalc->appendPlainText(line);
}

// Takes a snapshot of the controls for one run. Without a chosen month the item data is empty and
// gives 0, so the caller checks the months first.
ReportInputs TMainAnalizForm::Inputs() const
{
    ReportInputs in;
    in.monthFrom = DBLCBFrom->currentData().toInt();
    in.monthTo = DBLCBTo->currentData().toInt();
    in.tipStac = TipStac;
    // Several kinds can be collected together, in the order of this table; the numbers match the
    // cases in FormActivate.
    const std::pair<QCheckBox*, int> kinds[] = {{cbOpl1, 1}, {cbOpl2, 2}, {cbOpl3, 6}, {cbOpl4, 7}};
    for (auto [b, k] : kinds)
        if (b->isChecked())
            in.payKinds << k;
    // isHidden tests the box itself, whereas isVisible would also be false when an ancestor is not
    // on screen. A tick left on a box that was hidden later thus does not count.
    in.nszOms = cbNSZ_OMS->isChecked() && !cbNSZ_OMS->isHidden();
    in.nszVmp = cbNSZ_VMP->isChecked() && !cbNSZ_VMP->isHidden();
    const int residence = rg2->ItemIndex();
    in.residence = residence == 0 ? Residence::Local : residence == 1 ? Residence::Other : Residence::LocalAndOther;
    // ItemIndex is -1 when nothing is chosen, which max turns into 0.
    in.sampleType = rgTip->isHidden() ? 0 : std::max(rgTip->ItemIndex(), 0);
    in.withMee = chk_MEE->isChecked();
    in.withEkmp = chk_EKMP->isChecked();
    in.lpu = CurrentLpu();
    for (const QString& id : MarkedLPU)
        in.selLpu << id.toInt();
    // The numbers do not follow the names of the boxes: CB6 is group 5, while CB5 stands for
    // GroupAll.
    const std::pair<QCheckBox*, int> groups[] = {{CB1, 1}, {CB2, 2}, {CB3, 3}, {CB4, 4}, {CB6, 5}, {CB5, GroupAll},
                                                 {CB7, GroupRural}};
    for (auto [b, g] : groups)
        if (b->isChecked() && !b->isHidden())
            in.groups.insert(g);
    in.exportExcel = CBExcel->isChecked();
    const int page = ActivePage();
    // The meaning depends on the page. Page 3 passes the index of its list, page 14 passes 0 or 1,
    // and page 1 packs two boxes into one number: CBProf adds 1 and CBMonth adds 2, so both
    // together give 3.
    in.variant = page == 3 ? CBTypeCalc->currentIndex() : page == 1 ? int(CBProf->isChecked()) + 2 * int(CBMonth->isChecked())
               : page == 14 ? int(CBPrf->isChecked())
                            : 0;
    return in;
}

// Resets the messages and the time for a new opening; figures already in the grids and the chosen
// inputs stay.
void TMainAnalizForm::OpenClean()
{
    MemoRezCalc->clear();
    LabelCalcTime->setText(QStringLiteral("0:00:00"));
}

// Runs the current page from the checks to the filled grid. The guard is needed because events are
// processed during a run, so this handler could otherwise be entered a second time before the
// first call ends.
void TMainAnalizForm::SpeedButtonCalcClick()
{
    if (running_)
        return;
    // Only the page the window was opened on runs: a page whose tab is hidden (its menu item
    // is not offered, as the additional payments for the veterans after 2017) never does.
    if (!PCAnaliz->isTabVisible(PCAnaliz->currentIndex())) {
        dialogs::dialogs().information(QStringLiteral("Информация"),
                                       QStringLiteral("Выберите анализ в меню кнопки \"Анализ реестров ЛПУ(общ.)\""));
        return;
    }
    // The shared payment kind CurOplat stays as the main window set it: the run gets payment
    // kind 1 in its context instead.
    QElapsedTimer elapsed;
    elapsed.start();
    MemoRezCalc->clear();
    setCalculating(true);
    running_ = true;
    // Without this reset a stop requested in an earlier run would still be in force for this one.
    cancel_ = false;
    const int page = ActivePage();
    const AnalysisPageDef& def = AnalysisPageOf(page);
    // The controls come back however the branch ends; "Все расчеты завершены" is written only
    // when the calculation ran to its end (not when it was refused, not built or failed).
    struct Done {
        // The destructor does the restoring, so each early return below, and an exception too,
        // passes through it. running_ is released together with the controls.
        TMainAnalizForm* w;
        QElapsedTimer& t;
        bool finished = false;
        ~Done()
        {
            w->running_ = false;
            w->setCalculating(false);
            if (finished)
                w->memo(QStringLiteral("Все расчеты завершены"));
            // Whole seconds are split into hours, minutes and seconds with the last two padded:
            // 3725 seconds are shown as 1:02:05.
            const qint64 s = t.elapsed() / 1000;
            w->LabelCalcTime->setText(QStringLiteral("%1:%2:%3")
                                          .arg(s / 3600)
                                          .arg(s / 60 % 60, 2, 10, QChar(u'0'))
                                          .arg(s % 60, 2, 10, QChar(u'0')));
        }
    } done{this, elapsed};

    if (page >= 17)
        MemoRezCalc->clear();
    // Written before the checks, so the line appears even if the run is then refused.
    memo(QString::fromUtf8(def.startLine));
    const QString info = QStringLiteral("Информация");
    if (DBLCBFrom->currentIndex() < 0 || DBLCBTo->currentIndex() < 0) {
        dialogs::dialogs().information(info, QStringLiteral("Выберите месяц, за который требуется произвести расчет"));
        return;
    }
    // Equal months are accepted and mean a single month; from May to March is refused. The
    // comparison relies on both months being chosen, as checked just above.
    if (DBLCBTo->currentData().toInt() < DBLCBFrom->currentData().toInt()) {
        dialogs::dialogs().information(
            info, QStringLiteral("Для расчета требуется задать корректный период, соответствующий хронологической "
                                 "последовательности времени"));
        return;
    }
    if (page == 3 && CBTypeCalc->currentIndex() < 0) {
        dialogs::dialogs().information(info, QStringLiteral("Выберите вид расчитываемых показателей"));
        return;
    }
    // The key is built from the page number, so page 4 asks for "page-4", the name LevelSummaryJob
    // reports. A job whose name differs from this pattern would not be found here.
    const std::unique_ptr<IReportJob> job = reportJobs().create(QStringLiteral("page-%1").arg(page));
    if (!job) {
        memo(QStringLiteral("Расчет %1 в этой версии программы ещё не реализован").arg(QString::fromUtf8(def.code)));
        return;
    }
    ReportContext ctx = contextFactory ? contextFactory() : ReportContext{};
    MemoProgress progress([this](const QString& line) { memo(line); });
    // The context holds only a pointer to this local object, so the context must not be used after
    // this function returns.
    ctx.progress = &progress;
    // The flag is read at each call, so a request made while the job is running is seen the next
    // time the job asks.
    ctx.cancelRequested = [this] { return cancel_; };
    ReportInputs in = Inputs();
    if (page >= 17)
        in.exportExcel = true; // pages 17 to 19 always build their workbook
    ReportOutput output;
    try {
        // finished takes the job runner's result, which decides whether the closing line is
        // written. Refused inputs arrive as ReportInputError and leave it false; other exceptions
        // pass on to the caller after Done has restored the controls.
        done.finished = RunReportJob(*job, in, ctx, output);
    } catch (const ReportInputError& e) {
        dialogs::dialogs().information(info, QString::fromUtf8(e.what()));
        return;
    }
    // If the job delivers no grid "page", or an empty pointer, the previous figures stay on
    // screen.
    if (const auto it = output.grids.find(QStringLiteral("page")); it != output.grids.end() && it->second) {
        // The whole grid is replaced, including its size and fixed rows, so the model and the
        // fitting both have to follow.
        Grid[page] = *it->second;
        GridModel[page]->Refresh();
        FitGrid(page);
    }
    ShowRunMessages(output);
    // Done enables the pages only on return, and a disabled widget does not accept the focus, so
    // they are enabled here ahead of time.
    PCAnaliz->setEnabled(true);
    GridView[page]->setFocus();
}

// ---- The provider ----------------------------------------------------------------------------------

namespace {


// Translates the main window's calls into changes of the form. Pages here are tab indexes from 0,
// unlike the numbers from 1 used by the form.
class AnalysisWindow : public IAnalysisWindow {
public:
    explicit AnalysisWindow(TMainAnalizForm* form) : form_(form) {}
    // Asks the job registry with the index raised by 1: index 3 looks for "page-4". A page without
    // a registered job is not offered.
    bool OffersPage(int page) const override { return reportJobs().has(QStringLiteral("page-%1").arg(page + 1)); }
    void SetCB7Visible(bool visible) override { form_->CB7->setVisible(visible); }
    void SetGroupBox1Height(int height) override { form_->SetGroupBox1Height(height); }
    // Leaves no tab visible, so a calculation is refused until ShowPageTab shows one.
    void HidePageTabs() override
    {
        for (int i = 0; i < form_->PCAnaliz->count(); ++i)
            form_->PCAnaliz->setTabVisible(i, false);
    }
    // Makes the page both visible and current, the two things SpeedButtonCalcClick relies on to
    // know what to run.
    void ShowPageTab(int page) override
    {
        form_->PCAnaliz->setTabVisible(page, true);
        form_->PCAnaliz->setCurrentIndex(page);
    }
    // Hiding the НСЗ boxes also takes them out of the calculation, even if ticked, because Inputs
    // skips hidden ones.
    void SetPaymentBoxes(const QString& cbOpl1Caption, const QString& cbOpl3Caption, bool nszVisible) override
    {
        form_->cbOpl1->setText(cbOpl1Caption);
        form_->cbOpl3->setText(cbOpl3Caption);
        form_->cbNSZ_OMS->setVisible(nszVisible);
        form_->cbNSZ_VMP->setVisible(nszVisible);
    }
    void ShowSampleType() override
    {
        form_->rgTip->show();
        form_->rgTip->SetItemIndex(0);
        form_->rgTipClick(); // also when the first item was chosen already
        form_->chk_MEE->show();
        form_->chk_EKMP->show();
    }
    // The hospital list and the messages are renewed before the window appears. When the showModal
    // hook is set, it is called in place of exec and takes over showing the form.
    void ShowModal() override
    {
        form_->SetHospitals(ProgramHospitals());
        form_->OpenClean();
        if (TMainAnalizForm::showModal)
            TMainAnalizForm::showModal(*form_);
        else
            form_->exec();
    }

private:
    // Not owned: the form is a child of the main window and is deleted with it.
    TMainAnalizForm* form_;
};

} // namespace

// Creates the form and registers the adapter for it. The form has to exist first, because the
// adapter keeps its pointer. A context factory that was set beforehand is kept; the program's own
// is used only if there is none.
void installAnalysisWindowAtStart(QWidget* mainWindow)
{
    MainAnalizForm = new TMainAnalizForm(mainWindow, ProgramHospitals());
    if (!TMainAnalizForm::contextFactory)
        TMainAnalizForm::contextFactory = ProgramReportContext;
    installAnalysisWindow(std::make_unique<AnalysisWindow>(MainAnalizForm));
}

} // namespace zared::vorlask
