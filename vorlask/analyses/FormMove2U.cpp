/*
 * Runs a modal dialog that searches for people by how often they were in hospital and lets the
 * user drill down from the result. The search turns the boxes into a FrequencyChoice and runs a
 * FrequencyAnalysis; the current statistics row picks the persons, one person is opened into
 * stays, and the current stay into its stages. Grid rows serve as indexes into the statistics,
 * listed_ and stays_, so a grid and its list have to change together. The print and Excel buttons
 * pass the same analysis to the workbook writers. A command at the end opens the one shared
 * window.
 */
#include "FormMove2U.h"

#include "CommonU.h"
#include "HospitalListModel.h"
#include "MainFormU.h"
#include "StatCardFormU.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "platform/dialogs/Failure.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zared::vorlask {

namespace {

// Index 0 is January, and Choice adds 1 to the combo index to get the month number, so the order
// is part of the logic.
const char* const kMonths[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                               "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

// The grid starts without rows and belongs to its parent. Whole-row single selection matters
// because the click handlers read currentRow as an index into the list behind the grid.
QTableWidget* grid(QWidget* parent, const QStringList& heads)
{
    auto* g = new QTableWidget(0, int(heads.size()), parent);
    g->setHorizontalHeaderLabels(heads);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    return g;
}

// The row has to exist already, through setRowCount or insertRow, since setItem does not add rows.
// The table takes ownership of the new items and drops the ones they replace.
void setRow(QTableWidget* g, int row, const QStringList& cells)
{
    for (int c = 0; c < cells.size(); ++c)
        g->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// Goes through db::Field so that a key of any column type, such as the numeric birth year, is
// turned into text by the same conversion as a query field.
QString text(const QVariant& v)
{
    return db::Field(QString(), v).asString().trimmed();
}

QString dateText(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

void info(const QString& message)
{
    dialogs::dialogs().information(QStringLiteral("Информация"), message);
}

} // namespace

TFormMove2::TFormMove2(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Анализ частоты госпитализации"));
    const auto button = [this](const QString& caption, const QString& hint) {
        auto* b = new QPushButton(caption, this);
        b->setToolTip(hint);
        return b;
    };
    BitBtn2 = button(QStringLiteral("Поиск"), QStringLiteral("Поиск больных по заданным критериям"));
    BitBtn7 = button(QStringLiteral("Показать"), QStringLiteral("Показать по одному пациенту"));
    BitBtnStat = button(QStringLiteral("Ст. карта"),
                        QStringLiteral("Просмотр статистической карты больного выбывшего из стационара"));
    BitBtn5 = button(QStringLiteral("Печать"), QString());
    BitBtn3 = button(QStringLiteral("Печать\nбольного"), QStringLiteral("Печать информации об одном больном"));
    // Stays disabled until BitBtn7Click has loaded a person's stays; a new search disables it
    // again.
    BitBtn3->setEnabled(false);
    RxSpeedButton3 = button(QStringLiteral("Список\nпролеченных\nв Excel"), QString());
    RxSpeedButton2 = button(QStringLiteral("Статистика\nв Excel"), QStringLiteral("Статистика в Excel"));
    auto* bar = new QHBoxLayout;
    for (QPushButton* b : {BitBtn2, BitBtn7, BitBtnStat, BitBtn5, BitBtn3, RxSpeedButton3, RxSpeedButton2})
        bar->addWidget(b);
    bar->addStretch();

    // Two rows, so that the window fits a 1366-pixel screen: the period, the types of stay, the
    // least count and the hospital choice above, the identification below.
    auto* data = new QGroupBox(QStringLiteral(" Данные "), this);
    auto* rows = new QVBoxLayout(data);
    auto* dl = new QHBoxLayout;
    rows->addLayout(dl);
    CBFrom = new QComboBox(data);
    CBTo = new QComboBox(data);
    for (const char* m : kMonths) {
        CBFrom->addItem(QString::fromUtf8(m));
        CBTo->addItem(QString::fromUtf8(m));
    }
    dl->addWidget(new QLabel(QStringLiteral("Период"), data));
    dl->addWidget(CBFrom);
    dl->addWidget(CBTo);
    auto* types = new QGroupBox(QStringLiteral("Типы стационаров"), data);
    auto* tl = new QHBoxLayout(types);
    CB1 = new QCheckBox(QStringLiteral("кругл."), types);
    CB2 = new QCheckBox(QStringLiteral("дневн."), types);
    CB3 = new QCheckBox(QStringLiteral("на дому"), types);
    CB4 = new QCheckBox(QStringLiteral("при стац."), types);
    CB1->setChecked(true);
    for (QCheckBox* b : {CB1, CB2, CB3, CB4})
        tl->addWidget(b);
    dl->addWidget(types);
    auto* ident = new QGroupBox(QStringLiteral("Идентификация госп."), data);
    auto* il = new QHBoxLayout(ident);
    CBF = new QCheckBox(QStringLiteral("Фамилия"), ident);
    CBN = new QCheckBox(QStringLiteral("Имя"), ident);
    CBFN = new QCheckBox(QStringLiteral("П.б. имени"), ident);
    CBFT = new QCheckBox(QStringLiteral("Отчество"), ident);
    CBYR = new QCheckBox(QStringLiteral("Год рожд."), ident);
    CBP = new QCheckBox(QStringLiteral("Пол"), ident);
    CBPS = new QCheckBox(QStringLiteral("Полис"), ident);
    // "П.б. имени" starts cleared because it cannot stand together with "Имя", which starts ticked
    // like the rest.
    for (QCheckBox* b : {CBF, CBN, CBFN, CBFT, CBYR, CBP, CBPS}) {
        il->addWidget(b);
        b->setChecked(b != CBFN);
    }
    il->addStretch();
    dl->addWidget(new QLabel(QStringLiteral("Кол-во случ. от"), data));
    RSECNT = new QSpinBox(data);
    // Zero means no lower limit: Search then leaves the count condition out of its query.
    RSECNT->setRange(0, 65535);
    dl->addWidget(RSECNT);
    CBLpu = new QCheckBox(QStringLiteral("по всем ЛПУ"), data);
    CBLpu->setChecked(true);
    dl->addWidget(CBLpu);
    dl->addStretch();
    rows->addWidget(ident);

    auto* stat = new QGroupBox(QStringLiteral(" Статистика "), this);
    auto* sl = new QHBoxLayout(stat);
    DBGrid2Grp2 = grid(stat, {QStringLiteral("Кол. сл. госп."), QStringLiteral("Кол. б.")});
    DBGrid2Grp1 = grid(stat, {QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество"),
                              QStringLiteral("Год рожд."), QStringLiteral("Пол"), QStringLiteral("Серия"),
                              QStringLiteral("Номер")});
    sl->addWidget(DBGrid2Grp2, 1);
    sl->addWidget(DBGrid2Grp1, 4);

    auto* hosp = new QGroupBox(QStringLiteral(" Госпитализированные "), this);
    auto* hl = new QVBoxLayout(hosp);
    auto* split = new QSplitter(Qt::Vertical, hosp);
    DBGrid2Grp0 = grid(split, {QStringLiteral("ЛПУ"), QStringLiteral("Тип стац."), QStringLiteral("Фамилия"),
                               QStringLiteral("Имя"), QStringLiteral("Отчество"), QStringLiteral("Серия"),
                               QStringLiteral("Номер"), QStringLiteral("№ ист. б."), QStringLiteral("Дата рожд."),
                               QStringLiteral("Пол"), QStringLiteral("С"), QStringLiteral("По"),
                               QStringLiteral("МКБ-10"), QStringLiteral("Расш. МКБ-10"), QStringLiteral("К/д"),
                               QStringLiteral("Стоимость, руб."), QStringLiteral("Иногор.")});
    DBGrid2MTL = grid(split, {QStringLiteral("№ МТЛ"), QStringLiteral("Профиль"), QStringLiteral("МКБ-10"),
                              QStringLiteral("МЭС"), QStringLiteral("Вр. действ."), QStringLiteral("Курация"),
                              QStringLiteral("Интенсив."), QStringLiteral("Законч."), QStringLiteral("Рез. госп."),
                              QStringLiteral("Исх. госп."), QStringLiteral("К-д МЭС"), QStringLiteral("К-д"),
                              QStringLiteral("Ст. всего, р"), QStringLiteral("К-д 100%"), QStringLiteral("К-д 65%"),
                              QStringLiteral("К-д 0%")});
    DBGrid2MTL->setToolTip(QStringLiteral("Медико-технологические листы (МТЛ) выбранного больного в реестре больных"));
    split->addWidget(DBGrid2Grp0);
    split->addWidget(DBGrid2MTL);
    hl->addWidget(split);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(data);
    layout->addWidget(stat, 1);
    layout->addWidget(hosp, 2);
    resize(1100, 700);

    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
    connect(BitBtnStat, &QPushButton::clicked, this, [this] { BitBtnStatClick(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(RxSpeedButton2, &QPushButton::clicked, this, [this] { RxSpeedButton2Click(); });
    connect(RxSpeedButton3, &QPushButton::clicked, this, [this] { RxSpeedButton3Click(); });
    // currentCellChanged also comes when code moves the cell or changes the row count, which is
    // why the handlers check their row and the fills below block signals.
    connect(DBGrid2Grp2, &QTableWidget::currentCellChanged, this, [this] { MDMove2Grp2AfterScroll(); });
    connect(DBGrid2Grp0, &QTableWidget::currentCellChanged, this, [this] { SQLMove2Grp0AfterScroll(); });
    // Uses clicked, which setChecked does not emit, so clearing a box inside CBFNClick does not
    // call the handler again.
    connect(CBFN, &QCheckBox::clicked, this, [this] { CBFNClick(CBFN); });
    connect(CBN, &QCheckBox::clicked, this, [this] { CBFNClick(CBN); });
}

TFormMove2::~TFormMove2() = default;

// Puts both ends of the period on index 1, February. It is called on each opening by the command,
// while the other boxes and the earlier results stay as they were.
void TFormMove2::FormActivate()
{
    CBFrom->setCurrentIndex(1);
    CBTo->setCurrentIndex(1);
}

// The box just clicked is the one that gives way: with "Имя" ticked, a click on "П.б. имени" is
// undone at once, and the user has to clear "Имя" first.
void TFormMove2::CBFNClick(QCheckBox* box)
{
    // "П.б. имени" and "Имя" exclude each other.
    if (box->isChecked() && (box == CBFN ? CBN : CBFN)->isChecked())
        box->setChecked(false);
}

// Asked for anew by each search and save, so a changed program state is picked up without
// reopening the window.
ReportContext TFormMove2::Context() const
{
    ReportContext ctx = contextFactory ? contextFactory() : ProgramReportContext();
    return ctx;
}

// Takes a snapshot of the boxes. The array orders have to match those in FrequencyAnalysis: types
// by TIP_STAC 1 to 4, ident as F, N, FN, FT, YR, P, PS. The work year is not set here;
// BitBtn2Click adds it from the context.
FrequencyChoice TFormMove2::Choice() const
{
    FrequencyChoice c;
    c.monthFrom = CBFrom->currentIndex() + 1;
    c.monthTo = CBTo->currentIndex() + 1;
    // An empty combo has index -1. Both months become 0, which Search rejects with its message
    // about the missing period.
    if (CBFrom->currentIndex() < 0 || CBTo->currentIndex() < 0)
        c.monthFrom = c.monthTo = 0;
    c.types = {CB1->isChecked(), CB2->isChecked(), CB3->isChecked(), CB4->isChecked()};
    c.ident = {CBF->isChecked(), CBN->isChecked(), CBFN->isChecked(), CBFT->isChecked(),
               CBYR->isChecked(), CBP->isChecked(), CBPS->isChecked()};
    c.minCount = RSECNT->value();
    c.allLpu = CBLpu->isChecked();
    if (!c.allLpu) {
        // The hospital is fixed at search time, so later drill-downs and printouts keep it even if
        // the main window moves to another one. Without a provider the id is 0 and the name empty.
        const auto [id, name] = currentLpu ? currentLpu() : std::pair<int, QString>{0, QString()};
        c.lpu = id;
        c.lpuName = name;
    }
    c.payKind = CurOplat;
    return c;
}

// The new analysis is built aside and replaces analysis_ after Search has succeeded. A bad choice
// or a database error therefore leaves the earlier results on screen and usable.
void TFormMove2::BitBtn2Click()
{
    const ReportContext ctx = Context();
    FrequencyChoice c = Choice();
    c.workYear = ctx.workYear;
    auto a = std::make_unique<FrequencyAnalysis>(*ctx.report, c);
    try {
        // ReportInputError carries a message meant for the user and is shown as information; it
        // has to be caught before the general std::exception handler, which shows an error.
        a->Search();
    } catch (const ReportInputError& e) {
        info(QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return;
    }
    analysis_ = std::move(a);
    // The stays belong to the analysis just replaced. They are cleared before the grids, so that a
    // signal sent while rows are removed finds no stay to load stages for.
    stays_.clear();
    DBGrid2Grp0->setRowCount(0);
    DBGrid2MTL->setRowCount(0);
    BitBtn3->setEnabled(false);
    const QList<FrequencyStat>& stats = analysis_->statistics();
    // Without the block, changing the row count could call the handler while the table is half
    // filled.
    DBGrid2Grp2->blockSignals(true);
    DBGrid2Grp2->setRowCount(int(stats.size()));
    for (int r = 0; r < stats.size(); ++r)
        setRow(DBGrid2Grp2, r, {stats[r].cnt, QString::number(stats[r].people)});
    DBGrid2Grp2->blockSignals(false);
    // Row 0 exists even when nobody was found, because the statistics begin with the total row.
    DBGrid2Grp2->setCurrentCell(0, 0);
    // Called directly because setCurrentCell sends no signal when the cell was already 0, 0, as
    // after a repeated search. If the signal did come, the second call builds the same list again.
    MDMove2Grp2AfterScroll();
}

// Row n of the grid is statistics()[n]. With no current row the full list of persons is shown.
void TFormMove2::MDMove2Grp2AfterScroll()
{
    if (!analysis_)
        return;
    const int row = DBGrid2Grp2->currentRow();
    const QList<FrequencyStat>& stats = analysis_->statistics();
    listed_ = row >= 0 && row < stats.size() ? analysis_->PersonsOf(stats[row]) : analysis_->persons();
    fillPersons();
}

// Shows listed_ row for row. A key exists just for the ticked identity boxes, so value() gives an
// empty QVariant for the others.
void TFormMove2::fillPersons()
{
    DBGrid2Grp1->setRowCount(int(listed_.size()));
    for (int r = 0; r < listed_.size(); ++r) {
        const QVariantMap& k = listed_[r].keys;
        setRow(DBGrid2Grp1, r, {text(k.value(QStringLiteral("FAMILY"))), text(k.value(QStringLiteral("NAME"))),
                                text(k.value(QStringLiteral("FATHER"))), text(k.value(QStringLiteral("DRYEAR"))),
                                text(k.value(QStringLiteral("FMALE"))), text(k.value(QStringLiteral("SERIA"))),
                                text(k.value(QStringLiteral("NUMBER")))});
    }
    // No handler is tied to this grid: moving to another person leaves the stays below unchanged
    // until BitBtn7Click.
    if (!listed_.isEmpty())
        DBGrid2Grp1->setCurrentCell(0, 0);
}

// Loads the stays of the current person by a fresh query; keeping this behind a button avoids a
// query on each move through the person list.
void TFormMove2::BitBtn7Click()
{
    const int row = DBGrid2Grp1->currentRow();
    if (!analysis_ || listed_.isEmpty()) {
        info(QStringLiteral("Не найдено ни одного госпитализированного, измените условия поиска и "
                            "воспользуйтесь кнопкой Поиск"));
        return;
    }
    // A missing current row (-1) falls back to the first person; listed_ is known to hold one by
    // now.
    stays_ = analysis_->Stays(listed_[std::max(row, 0)]);
    DBGrid2Grp0->blockSignals(true);
    DBGrid2Grp0->setRowCount(int(stays_.size()));
    for (int r = 0; r < stays_.size(); ++r) {
        const FrequencyStay& s = stays_[r];
        // The order of values follows the column titles given in the constructor. The cost is held
        // in kopecks: 123456 is shown as 1234.56.
        setRow(DBGrid2Grp0, r,
               {s.lpuName, s.tsName, s.family, s.name, s.father, s.seria, s.number, s.nomib, dateText(s.dr), s.fmale,
                dateText(s.inStac.date()), dateText(s.outStac.date()), s.stacDiags, s.naim, QString::number(s.kdmtl),
                QString::number(double(s.cost) / 100.0, 'f', 2), s.yesOrNo});
    }
    DBGrid2Grp0->blockSignals(false);
    BitBtn3->setEnabled(true);
    if (!stays_.isEmpty())
        DBGrid2Grp0->setCurrentCell(0, 0);
    // The explicit call covers two cases without a signal: the cell was already 0, 0 for the
    // previous person, or there are no stays and the old stages have to go.
    SQLMove2Grp0AfterScroll();
}

void TFormMove2::SQLMove2Grp0AfterScroll()
{
    // Cleared before the checks, so that stages of an earlier stay do not remain when no stay is
    // current.
    DBGrid2MTL->setRowCount(0);
    const int row = DBGrid2Grp0->currentRow();
    if (!analysis_ || row < 0 || row >= stays_.size())
        return;
    const std::unique_ptr<db::Query> q = analysis_->Stages(stays_[row]);
    // In the order of the DBGrid2MTL titles, sixteen of each. Index 1, RPROFNAME, also marks the
    // totals row below, and colouring it relies on every column having an item; a title added
    // without a field would leave a null item there.
    static const char* const fields[] = {"RNMTL",      "RPROFNAME",  "RDIAG", "RKOD_MES", "RDOCDO", "RKURACIA",
                                         "RINTENSIVE", "RINTERRUPT", "RRES_LECHEN", "RISHOD_LECE", "RKDMESSROK",
                                         "RKD",        "RCOST",      "RKDMES", "RKDSVMES", "RKDNOT"};
    for (; !q->eof(); q->next()) {
        const int r = DBGrid2MTL->rowCount();
        DBGrid2MTL->insertRow(r);
        QStringList cells;
        for (const char* f : fields)
            cells << q->fieldByName(QString::fromUtf8(f)).asString().trimmed();
        setRow(DBGrid2MTL, r, cells);
        // The totals row on silver.
        if (cells[1] == QStringLiteral("ИТОГО:"))
            for (int c = 0; c < DBGrid2MTL->columnCount(); ++c)
                DBGrid2MTL->item(r, c)->setBackground(QColor(192, 192, 192));
    }
}

// Opens the card for the current stay, not for the current person. Whether stages exist is read
// from the grid, which SQLMove2Grp0AfterScroll filled for this same row.
void TFormMove2::BitBtnStatClick()
{
    const int row = DBGrid2Grp0->currentRow();
    if (row < 0 || row >= stays_.size())
        return;
    const FrequencyStay& s = stays_[row];
    const bool hasStages = DBGrid2MTL->rowCount() > 0;
    // The replacement goes first, so it needs no data module.
    if (showCard) {
        showCard(s, hasStages);
        return;
    }
    TWxDBase* data = dataModule ? dataModule() : WxDBase;
    if (!data)
        return;
    // The card lives on the stack for as long as the modal call lasts, and has to be prepared
    // before it is shown.
    TStatCardForm card(*data, this);
    // The stay's own hospital heads the printed stages.
    card.LpuName = s.lpuName;
    card.Prepare(s.idIll, s.repn, s.lpu, s.tsName, hasStages);
    card.ShowModal();
}

// Callers must test the result when something depends on the file existing, as BitBtn3Click does
// before journaling.
QString TFormMove2::saveBook(xlsx::Workbook& book, const QString& oldName)
{
    const ReportContext ctx = Context();
    ReportOutput output;
    ReportInputs inputs;
    // The run serves here just for its save, so the inputs stay at their defaults and the context
    // supplies the settings.
    ReportRun run(inputs, ctx, output);
    try {
        return run.save(book, oldName);
    } catch (const std::exception& e) {
        // A book that could not be written is told, not let out of the click.
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return QString();
    }
}

// Prints the whole analysis, whatever statistics row is chosen; the other two lists in the window
// do not affect it.
void TFormMove2::BitBtn5Click()
{
    if (!analysis_) {
        info(QStringLiteral("Не найдено ни одного госпитализированного, измените условия поиска и "
                            "воспользуйтесь кнопкой Поиск"));
        return;
    }
    const ReportContext ctx = Context();
    std::unique_ptr<xlsx::Workbook> book;
    // The template gives only the look: the writer adds the sheets and texts it needs, so an empty
    // workbook will do when the template cannot be opened.
    try {
        book = xlsx::Workbook::fromTemplate(xlsx::templatePath(ctx.templateDir, QStringLiteral("t18.xls")));
    } catch (const std::exception&) {
        book = std::make_unique<xlsx::Workbook>();
    }
    // The writer queries the stays person by person, which can take long; handling events between
    // them keeps the window repainting.
    WriteFrequencyPrint(*analysis_, *book, [] { QCoreApplication::processEvents(); });
    saveBook(*book, QStringLiteral("t18.xls"));
    // Rebuilds the person list from the current statistics row, which also puts the selection back
    // on the first person.
    MDMove2Grp2AfterScroll();
}

// Prints the person current in the list, who may differ from the one whose stays are shown; the
// writer queries the stays again by itself.
void TFormMove2::BitBtn3Click()
{
    const int row = DBGrid2Grp1->currentRow();
    if (!analysis_ || row < 0 || row >= listed_.size())
        return;
    xlsx::Workbook book;
    const QList<qint64> ids = WriteFrequencyPerson(*analysis_, listed_[row], book);
    // A failed save has been reported already, and nothing is journaled for it.
    if (saveBook(book, QStringLiteral("Больной.xls")).isEmpty())
        return;
    // The print of one person's cases is journaled, whatever the login mode.
    TWxDBase* data = dataModule ? dataModule() : WxDBase;
    if (data)
        data->AuditPrint(5, ids);
}

// Needs no query, as the statistics were counted by Search.
void TFormMove2::RxSpeedButton2Click()
{
    if (!analysis_)
        return;
    xlsx::Workbook book;
    WriteFrequencyStatistics(*analysis_, book);
    saveBook(book, QStringLiteral("Статистика.xls"));
}

// Exports listed_, so the chosen statistics row narrows the workbook. PersonsOf keeps the order of
// Search, and WriteFrequencyLists depends on those ascending counts.
void TFormMove2::RxSpeedButton3Click()
{
    if (!analysis_ || listed_.isEmpty()) {
        info(QStringLiteral("Список ещё не сформирован!"));
        return;
    }
    xlsx::Workbook book;
    WriteFrequencyLists(*analysis_, listed_, book, [] { QCoreApplication::processEvents(); });
    saveBook(book, QStringLiteral("Список пролеченных.xls"));
}

// ---- The command ---------------------------------------------------------------------------------

namespace {

// Set once by installFrequencyWindow; the parent given there owns the window.
TFormMove2* FormMove2 = nullptr;

class FrequencyCommand : public IWindowCommand {
public:
    void Run(TMainForm& main) override
    {
        if (!FormMove2)
            return;
        // The provider holds a reference to the main window and is set before exec, since Choice
        // calls it during a search.
        TFormMove2::currentLpu = [&main] {
            const int id = main.CurrentLpu();
            QString name;
            // locate has to succeed before NAME is read, as the field comes from the row it stands
            // on. When it fails, the id goes out with an empty name.
            if (WxDBase && WxDBase->LPUSQL && WxDBase->LPUSQL->locate(QStringLiteral("ID"), id))
                name = WxDBase->LPUSQL->fieldByName(QStringLiteral("NAME")).asString();
            return std::pair<int, QString>{id, name};
        };
        FormMove2->FormActivate();
        FormMove2->exec();
    }
};

} // namespace

// Makes the window before its command is installed, so that Run finds it.
void installFrequencyWindow(QWidget* mainWindow)
{
    FormMove2 = new TFormMove2(mainWindow);
    installCommand(Command::FrequencyAnalysis, std::make_unique<FrequencyCommand>());
}

} // namespace zared::vorlask
