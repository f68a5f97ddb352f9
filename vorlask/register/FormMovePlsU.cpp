/*
 * Finds the hospital stays of a patient over a span of months in the work year, shows the
 * treatment stages of the selected stay and prints the found list to an Excel template. The
 * dialog's controls are collected into a PatientSearchInput, BuildPatientSearch turns that into a
 * parameterised query, and its rows fill the upper grid. Moving through that grid reloads the
 * lower one from a stored procedure keyed by the stay. SearchSQL marks whether there is a result
 * at all: selecting, counting and printing check it first, so it has to be dropped or replaced in
 * step with the models.
 */
#include "FormMovePlsU.h"

#include "RegisterModel.h"

#include "CommonU.h"
#include "OutputFiles.h"
#include "WxDBaseU.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Field.h"
#include "platform/db/QueryTableModel.h"
#include "platform/db/SqlFragment.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "platform/dialogs/Failure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <stdexcept>

namespace zared::vorlask {

namespace {

// Serves as the text of the exception and of the message box alike: toStdString writes it as UTF-8
// and Button1Click reads it back with fromUtf8, so the Cyrillic survives the trip through what().
const QString MissingInputs = QStringLiteral("Не заданы все реквизиты поиска");

// The stages of the chosen stay; the totals row on silver.
class StageModel : public db::QueryTableModel {
public:
    using db::QueryTableModel::QueryTableModel;
    // The colour depends on the whole row, not on the cell asked for: RPROFNAME is looked up by
    // name, so the row is painted across in every column. Ordinary rows return an empty QVariant,
    // which leaves the view's own background.
    QVariant data(const QModelIndex& index, int role) const override
    {
        // An invalid index has no row to look up, so it falls through to the base class together
        // with the other roles.
        if (role == Qt::BackgroundRole && index.isValid())
            return IsStageTotalsRow(rawValue(index.row(), QStringLiteral("RPROFNAME"))) ? QVariant(StageTotalsColor())
                                                                                         : QVariant();
        return db::QueryTableModel::data(index, role);
    }
};

} // namespace

// Returns the query prepared but not opened; the caller opens it and handles database errors.
// Throws std::invalid_argument, with a text meant for the user, when a month is outside 1 to 12 or
// when the name is to be used but is blank. User input travels as bound parameters and is not
// pasted into the SQL.
std::unique_ptr<db::Query> BuildPatientSearch(db::Connection& c, const PatientSearchInput& in)
{
    if (in.monthFrom < 1 || in.monthFrom > 12 || in.monthTo < 1 || in.monthTo > 12)
        throw std::invalid_argument(MissingInputs.toStdString());
    // The reports drive the query and the stays are joined to them. Reports paid under 1, 6 or 7
    // pass whatever :oplat is; the parameter can only add one more value. Three tables have a
    // "name" column, hence the aliases: NAME is the hospital, NAME_1 the type of stay and NAME_2
    // the patient's first name, and the grid and the printout rely on them.
    auto q = std::make_unique<db::Query>(c, QStringLiteral(
        "select lpu.name, stacionar.name as name_1, stacion.seria, stacion.number, stacion.nomib,\n"
        "  iif(reports.inogor = '1', 'Да', 'Нет') as yesorno, stacion.id_ill, stacion.family, stacion.name as name_2,\n"
        "  stacion.father, stacion.dr, stacion.in_stac, stacion.out_stac, stacion.stac_diags, nozolog.naim,\n"
        "  stacion.kod_mess, stacion.kdmtl, stacion.mtlcostmtl\n"
        "from reports left join stacion on stacion.repn = reports.repn\n"
        "  left join lpu on reports.lpu = lpu.id\n"
        "  left join stacionar on reports.tip_stac = stacionar.id\n"
        "  left join nozolog on stacion.stac_diags = nozolog.code\n"
        "where reports.see1 = 1 and reports.see2 = 1\n"
        "  and ((reports.oplat = :oplat) or (reports.oplat in (1, 6, 7)))\n"
        "  and stacion.sum_mek is null\n"
        "  and reports.date_beg >= :p_dbeg and reports.date_end <= :p_dend\n"
        "  %m_ts %m_pol %m_dr %m_lpu %m_fmly %m_fthr %m_name %m_seria %m_number"));
    const int year = in.workYear;
    q->setParam(QStringLiteral("oplat"), in.curOplat);
    q->setParam(QStringLiteral("p_dbeg"), QDate(year, in.monthFrom, 1));
    // The last day is taken from the month itself, so leap years come out right: months 1 to 2 of
    // 2024 give 2024-01-01 to 2024-02-29. A report has to lie wholly inside the span, as its start
    // and its end are each compared.
    const QDate to(year, in.monthTo, 1);
    q->setParam(QStringLiteral("p_dend"), QDate(year, in.monthTo, to.daysInMonth()));
    const QStringList macros{"m_ts", "m_pol", "m_dr", "m_lpu", "m_fmly", "m_fthr", "m_name", "m_seria", "m_number"};
    // Every macro first gets an empty fragment, so a condition that is not asked for expands to
    // nothing; the blocks below overwrite the ones in use. A new macro in the SQL text has to be
    // added to this list too.
    for (const QString& m : macros)
        q->setMacro(m, db::SqlFragment());

    // Types of stay: some but not all ticked.
    QStringList ts;
    db::SqlFragment tsFrag;
    int ticked = 0;
    for (int i = 0; i < 4; ++i)
        ticked += in.ts[i] ? 1 : 0;
    // No tick and four ticks both mean "any type", so neither adds a condition. With the first and
    // third ticked the fragment reads "and reports.tip_stac in (:ts1,:ts3)", bound to 1 and 3: the
    // type's code is its position in the array plus one.
    if (ticked > 0 && ticked < 4) {
        for (int i = 0; i < 4; ++i)
            if (in.ts[i])
                ts << QStringLiteral(":ts%1").arg(i + 1);
        tsFrag = db::SqlFragment(QStringLiteral("and reports.tip_stac in (") + ts.join(QLatin1Char(',')) + QLatin1Char(')'));
        // Runs over the same ticks as the loop above, so that each placeholder written into the
        // list gets its value and no unused name is bound.
        for (int i = 0; i < 4; ++i)
            if (in.ts[i])
                tsFrag.bind(QStringLiteral("ts%1").arg(i + 1), i + 1);
        q->setMacro(QStringLiteral("m_ts"), tsFrag);
    }
    if (in.pol)
        q->setMacro(QStringLiteral("m_pol"), db::SqlFragment(QStringLiteral("and stacion.pol = :pol")).bind(QStringLiteral("pol"), *in.pol));
    // The year becomes a range of dates, both ends included: 1956 gives 1956-01-01 to 1956-12-31.
    if (in.birthYear)
        q->setMacro(QStringLiteral("m_dr"), db::SqlFragment(QStringLiteral("and stacion.dr >= :dr1 and stacion.dr <= :dr2"))
                                                .bind(QStringLiteral("dr1"), QDate(*in.birthYear, 1, 1))
                                                .bind(QStringLiteral("dr2"), QDate(*in.birthYear, 12, 31)));
    if (in.lpu)
        q->setMacro(QStringLiteral("m_lpu"), db::SqlFragment(QStringLiteral("and reports.lpu = :lpu")).bind(QStringLiteral("lpu"), *in.lpu));
    // The one box holds the surname and an initial, as Enter2Search writes them: "ИВАНОВ П" splits
    // into the surname "ИВАНОВ" and the initial "П". Without a blank the whole text is the surname
    // and no condition is put on the first name.
    if (in.useFio) {
        const QString fio = in.fio.trimmed();
        QString surname = fio, initial;
        const qsizetype sp = fio.indexOf(QLatin1Char(' '));
        if (sp >= 0) {
            surname = fio.left(sp);
            initial = fio.right(1);
        }
        // The text was trimmed, so it cannot begin with a blank; the surname is empty only when
        // the whole box is.
        if (surname.isEmpty())
            throw std::invalid_argument(MissingInputs.toStdString());
        // A prefix match: "ИВАН" finds "ИВАНОВ" and "ИВАНЕНКО" as well, so part of a surname is
        // enough.
        q->setMacro(QStringLiteral("m_fmly"), db::SqlFragment(QStringLiteral("and stacion.family starting with :fam"))
                                                  .bind(QStringLiteral("fam"), surname));
        if (!initial.isEmpty())
            q->setMacro(QStringLiteral("m_name"), db::SqlFragment(QStringLiteral("and stacion.name starting with :ini"))
                                                      .bind(QStringLiteral("ini"), initial));
    }
    if (!in.father.trimmed().isEmpty())
        q->setMacro(QStringLiteral("m_fthr"), db::SqlFragment(QStringLiteral("and stacion.father starting with :fthr"))
                                                  .bind(QStringLiteral("fthr"), in.father.trimmed()));
    if (in.usePolicy) {
        // The intake keeps the series and number right-aligned in their columns, an XML register
        // as the hospital wrote them: both are compared without their blanks.
        q->setMacro(QStringLiteral("m_seria"),
                    db::SqlFragment(QStringLiteral("and upper(coalesce(trim(stacion.seria), '')) = :ser"))
                        .bind(QStringLiteral("ser"), in.seria.trimmed().toUpper()));
        q->setMacro(QStringLiteral("m_number"),
                    db::SqlFragment(QStringLiteral("and upper(coalesce(trim(stacion.number), '')) = :num"))
                        .bind(QStringLiteral("num"), in.number.trimmed().toUpper()));
    }
    return q;
}

// Builds the controls and both grids, then wires them. The order matters in two places: the ticks
// are set before the boxes are tied to their inputs, and a grid gets its model before its
// selection is listened to.
TFormMovePls::TFormMovePls(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setObjectName(QStringLiteral("FormMovePls"));
    setWindowTitle(QStringLiteral("Поиск больного за выбранный период"));
    resize(1200, 700);
    auto* lay = new QVBoxLayout(this);
    auto* panel = new QGridLayout;
    DBLCFrom = new QComboBox;
    DBLCTo = new QComboBox;
    // The month number is kept as item data and input() reads that, so the captions can be
    // replaced later without touching the search.
    for (int m = 1; m <= 12; ++m) {
        DBLCFrom->addItem(MonthName(m), m);
        DBLCTo->addItem(MonthName(m), m);
    }
    panel->addWidget(new QLabel(QStringLiteral("Искать за период:")), 0, 0);
    panel->addWidget(DBLCFrom, 0, 1);
    panel->addWidget(DBLCTo, 0, 2);
    panel->addWidget(new QLabel(QStringLiteral("Данные больного:")), 1, 0);
    CB1 = new QCheckBox(QStringLiteral("Фамилия, имя"));
    EditFIO = new QLineEdit;
    CB2 = new QCheckBox(QStringLiteral("отчество"));
    EditFTHR = new QLineEdit;
    CB3 = new QCheckBox(QStringLiteral("год рождения"));
    SEDR = new QSpinBox;
    // QSpinBox pulls a value outside the range to the nearest limit, so a birth year set from code
    // is clamped too.
    SEDR->setRange(1800, 5000);
    CB4 = new QCheckBox(QStringLiteral("пол"));
    CBPOL = new QComboBox;
    CBPOL->addItems({QStringLiteral("муж."), QStringLiteral("жен.")});
    CB5 = new QCheckBox(QStringLiteral("полис"));
    // As wide as the case's series and number: a shorter box would cut the policy it is
    // filled with, and the stay it came from would not be found.
    EditSER = new QLineEdit;
    EditSER->setMaxLength(9);
    EditNUM = new QLineEdit;
    EditNUM->setMaxLength(16);
    panel->addWidget(CB1, 2, 0);
    panel->addWidget(EditFIO, 2, 1);
    panel->addWidget(CB2, 3, 0);
    panel->addWidget(EditFTHR, 3, 1);
    panel->addWidget(CB3, 4, 0);
    panel->addWidget(SEDR, 4, 1);
    panel->addWidget(CB4, 5, 0);
    panel->addWidget(CBPOL, 5, 1);
    panel->addWidget(CB5, 6, 0);
    panel->addWidget(EditSER, 6, 1);
    panel->addWidget(EditNUM, 6, 2);
    panel->addWidget(new QLabel(QStringLiteral("Тип стационара:")), 1, 3);
    CBTS1 = new QCheckBox(QStringLiteral("круглосуточный"));
    CBTS2 = new QCheckBox(QStringLiteral("дневной"));
    CBTS3 = new QCheckBox(QStringLiteral("на дому"));
    CBTS4 = new QCheckBox(QStringLiteral("при стационаре"));
    panel->addWidget(CBTS1, 2, 3);
    panel->addWidget(CBTS2, 3, 3);
    panel->addWidget(CBTS3, 4, 3);
    panel->addWidget(CBTS4, 5, 3);
    CBLPU = new QCheckBox(QStringLiteral("по всем ЛПУ"));
    // Ticked means no condition on the hospital. Unticked, the search narrows to the hospital of
    // the current row of data_.ReportsAll.
    CBLPU->setChecked(true);
    panel->addWidget(CBLPU, 6, 3);
    Button1 = new QPushButton(QStringLiteral("Искать"));
    Button1->setDefault(true);
    SBPrintFind = new QPushButton(QStringLiteral("Печать"));
    LabelCOUNT = new QLabel;
    panel->addWidget(Button1, 0, 4);
    panel->addWidget(new QLabel(QStringLiteral("Найдено:")), 1, 4);
    panel->addWidget(LabelCOUNT, 2, 4);
    panel->addWidget(SBPrintFind, 3, 4);
    lay->addLayout(panel);
    CB1->setChecked(true);
    CB3->setChecked(true);
    CB4->setChecked(true);

    auto* split = new QSplitter(Qt::Vertical);
    RxDBGrid1 = new QTableView;
    RxDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    RxDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    searchModel_ = new db::QueryTableModel(this);
    // ID_ILL is selected by the query but not listed here, so the user does not see it;
    // refreshStages still reads it by name through rawValue.
    searchModel_->setColumns({"NAME", "NAME_1", "SERIA", "NUMBER", "NOMIB", "YESORNO", "FAMILY", "NAME_2", "FATHER", "DR",
                              "IN_STAC", "OUT_STAC", "STAC_DIAGS", "NAIM", "KDMTL", "MTLCOSTMTL"});
    const QStringList titles{"ЛПУ", "Тип стац.", "Серия", "Номер", "№ ист. бол.", "Иногор.", "Фамилия", "Имя", "Отчество",
                             "Дата рожд.", "С", "По", "МКБ-10", "Расшифровка диагноза", "К-д", "Стоимость, р"};
    const QStringList fields{"NAME", "NAME_1", "SERIA", "NUMBER", "NOMIB", "YESORNO", "FAMILY", "NAME_2", "FATHER", "DR",
                             "IN_STAC", "OUT_STAC", "STAC_DIAGS", "NAIM", "KDMTL", "MTLCOSTMTL"};
    // Titles are matched to fields by position, so a column added or moved in one list has to be
    // changed in the other, and added to setColumns as well.
    for (int i = 0; i < fields.size(); ++i)
        searchModel_->setColumnTitle(fields[i], titles[i]);
    searchModel_->setColumnDecimals(QStringLiteral("MTLCOSTMTL"), 2);
    RxDBGrid1->setModel(searchModel_);
    RxDBGrid2 = new QTableView;
    RxDBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stageModel_ = new StageModel(this);
    stageModel_->setColumns({"RNMTL", "RPROFNAME", "RDIAG", "RKOD_MES", "RDOCDO", "RKURACIA", "RINTENSIVE", "RINTERRUPT",
                             "RRES_LECHEN", "RISHOD_LECE", "RKD", "RKDMESSROK", "RCOST", "RKDMES", "RKDSVMES", "RKDNOT"});
    const QStringList stageTitles{"№ МТЛ", "Профиль", "МКБ-10", "МЭС", "Вр. действ.", "Курация", "Интенсив.", "Законч.",
                                  "Рез. госп.", "Исх. госп.", "К-д", "К-д МЭС", "Ст. всего, р", "К-д 100%", "К-д 65%", "К-д 0%"};
    const QStringList stageFields{"RNMTL", "RPROFNAME", "RDIAG", "RKOD_MES", "RDOCDO", "RKURACIA", "RINTENSIVE", "RINTERRUPT",
                                  "RRES_LECHEN", "RISHOD_LECE", "RKD", "RKDMESSROK", "RCOST", "RKDMES", "RKDSVMES", "RKDNOT"};
    // The same pairing by position as in the upper grid: stageTitles[i] is the caption of
    // stageFields[i].
    for (int i = 0; i < stageFields.size(); ++i)
        stageModel_->setColumnTitle(stageFields[i], stageTitles[i]);
    RxDBGrid2->setModel(stageModel_);
    split->addWidget(RxDBGrid1);
    split->addWidget(RxDBGrid2);
    lay->addWidget(split, 1);

    // Each box enables its inputs. The handler keeps its own copy of the list: the storage of
    // a braced list ends with the statement that made it, long before the first tick.
    auto follow = [](QCheckBox* cb, QList<QWidget*> ws) {
        auto apply = [cb, ws] {
            for (QWidget* w : ws)
                w->setEnabled(cb->isChecked());
        };
        // The box is also the context object of the connection, so the handler goes away with it.
        QObject::connect(cb, &QCheckBox::toggled, cb, apply);
        // Run once by hand, because the boxes were ticked before the connection existed and no
        // toggled signal will come for their starting state.
        apply();
    };
    follow(CB1, {EditFIO});
    follow(CB2, {EditFTHR});
    follow(CB3, {SEDR});
    follow(CB4, {CBPOL});
    follow(CB5, {EditSER, EditNUM});
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(SBPrintFind, &QPushButton::clicked, this, [this] { SBPrintFindClick(); });
    // Has to follow setModel: that call gives the view a new selection model, and a connection
    // made to the earlier one would not report row changes in this grid.
    connect(RxDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { refreshStages(); });
}

TFormMovePls::~TFormMovePls() = default;

// Fills the form from a patient's data and, with `show`, runs it modally; the search itself waits
// for the button. The ticks are left alone, so the patronymic and the policy, unticked at first,
// are filled in but take no part until the user ticks them.
void TFormMovePls::Enter2Search(const QString& family, const QString& name, const QString& father, int pol, const QDate& dr,
                                const QString& seria, const QString& number, bool show)
{
    // The months as the report database names them.
    QStringList months;
    // Failing to read the names does not stop the form: the list stays empty, the loop below does
    // nothing and the captions from the constructor remain.
    try {
        months = ReadMonthNames(data_.MainSDB);
    } catch (const std::exception& e) {
        dialogs::describeFailure(e, windowTitle());
    }
    // Bounded both ways: a shorter list renames only the first months, a longer one cannot run
    // past the twelve items.
    for (int m = 0; m < months.size() && m < 12; ++m) {
        DBLCFrom->setItemText(m, months[m]);
        DBLCTo->setItemText(m, months[m]);
    }
    DBLCFrom->setCurrentIndex(0);
    DBLCTo->setCurrentIndex(11);
    // "Иванов" and "Пётр" become "ИВАНОВ П". With an empty first name a trailing blank is left,
    // which BuildPatientSearch trims away, so no initial is searched.
    EditFIO->setText((family.trimmed() + QLatin1Char(' ') + name.trimmed().left(1)).toUpper());
    // The list has two items, so any value other than 1 selects the second.
    CBPOL->setCurrentIndex(pol == 1 ? 0 : 1);
    // An invalid date leaves the year that was there before.
    if (dr.isValid())
        SEDR->setValue(dr.year());
    EditFTHR->setText(father.trimmed());
    EditSER->setText(seria.trimmed());
    EditNUM->setText(number.trimmed());
    if (show)
        exec();
}

// A condition whose box is unticked is left out: the sex and birth year as an empty optional, the
// patronymic as blank text, the name and policy by their flags. The policy's texts are copied
// regardless, as usePolicy decides whether they count.
PatientSearchInput TFormMovePls::input() const
{
    PatientSearchInput in;
    in.monthFrom = DBLCFrom->currentData().toInt();
    in.monthTo = DBLCTo->currentData().toInt();
    in.workYear = WorkYear;
    in.curOplat = CurOplat;
    // Item positions 0 and 1 become the codes 1 and 2, the reverse of what Enter2Search does.
    if (CB4->isChecked())
        in.pol = CBPOL->currentIndex() == 0 ? 1 : 2;
    else
        in.pol = std::nullopt;
    if (CB3->isChecked())
        in.birthYear = SEDR->value();
    // Without an open, non-empty report list there is no hospital to take, and the search covers
    // them all even with the box unticked.
    if (!CBLPU->isChecked() && data_.ReportsAll && !data_.ReportsAll->isEmpty())
        in.lpu = data_.ReportsAll->fieldByName(QStringLiteral("LPU")).asInt();
    in.useFio = CB1->isChecked();
    in.fio = EditFIO->text().toUpper();
    if (CB2->isChecked())
        in.father = EditFTHR->text();
    in.usePolicy = CB5->isChecked();
    in.seria = EditSER->text();
    in.number = EditNUM->text();
    in.ts[0] = CBTS1->isChecked();
    in.ts[1] = CBTS2->isChecked();
    in.ts[2] = CBTS3->isChecked();
    in.ts[3] = CBTS4->isChecked();
    return in;
}

// Returns true when the search ran, even if it found nothing; false when the input was refused or
// the database failed, after telling the user.
bool TFormMovePls::Button1Click()
{
    // The stages belong to the stay selected in the previous result, so they go before anything
    // else can fail.
    MTLDETAILSQL.reset();
    stageModel_->clear();
    try {
        // The assignment happens only once the query has been built: if the input is refused, the
        // previous search and its rows stay as they were.
        SearchSQL = BuildPatientSearch(data_.MainSDB, input());
    } catch (const std::invalid_argument& e) {
        dialogs::dialogs().information(QStringLiteral("Информация"), QString::fromUtf8(e.what()));
        return false;
    }
    try {
        SearchSQL->open();
    } catch (const std::exception& e) {
        // Query and rows are dropped together, so FoundCount gives 0 and printing reports that
        // there is nothing to print.
        SearchSQL.reset();
        searchModel_->clear();
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Ошибка поиска в реестрах\n") + dialogs::describeFailure(e));
        return false;
    }
    searchModel_->load(*SearchSQL);
    LabelCOUNT->setText(QString::number(FoundCount()));
    if (FoundCount() > 0)
        RxDBGrid1->setCurrentIndex(searchModel_->index(0, 0));
    // Selecting the first row may already have loaded the stages through the signal. This call
    // covers an empty result, where no row is selected and the lower grid must be cleared.
    refreshStages();
    return true;
}

// Counts the rows loaded into the model, and gives 0 without an open search.
int TFormMovePls::FoundCount() const
{
    return SearchSQL && SearchSQL->isOpen() ? searchModel_->rowCount() : 0;
}

// Called on each change of row and at the end of a search. Without a search or a current row it
// just empties the lower grid.
void TFormMovePls::refreshStages()
{
    const QModelIndex cur = RxDBGrid1->currentIndex();
    if (!SearchSQL || !cur.isValid()) {
        stageModel_->clear();
        return;
    }
    // Created on first need and kept while the user moves between rows, with new parameters each
    // time; Button1Click and done() discard it.
    if (!MTLDETAILSQL)
        MTLDETAILSQL = std::make_unique<db::Query>(data_.MainSDB, QStringLiteral("select * from sp_rMTLDetail(:p_ID_ILL, :p_ONDATE)"));
    MTLDETAILSQL->setParam(QStringLiteral("p_ID_ILL"), searchModel_->rawValue(cur.row(), QStringLiteral("ID_ILL")));
    MTLDETAILSQL->setParam(QStringLiteral("p_ONDATE"), ReportEndDate);
    try {
        MTLDETAILSQL->open();
        stageModel_->load(*MTLDETAILSQL);
    } catch (const std::exception& e) {
        // The rows of the stay selected before must not remain under the new one when its stages
        // cannot be read.
        stageModel_->clear();
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
    }
}

// Returns what ShowOutputWorkbook gives for the finished book, or an empty string when there is no
// open search or something failed. A search that found nothing is still printed, with a total of
// 0.
QString TFormMovePls::SBPrintFindClick()
{
    if (!SearchSQL || !SearchSQL->isOpen()) {
        dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("Нечего печатать"));
        return QString();
    }
    try {
        auto book = xlsx::Workbook::fromTemplate(xlsx::templatePath(TemplateDir, QStringLiteral("T45.xlt")));
        xlsx::Worksheet& s = book->activeSheet();
        s.setText(2, 1, EditFIO->text() + QStringLiteral(", ") + CBPOL->currentText() + QStringLiteral(", ")
                            + QString::number(SEDR->value()) + QStringLiteral(" г.р."));
        s.setText(3, 1, DBLCFrom->currentText() + QStringLiteral(" - ") + DBLCTo->currentText() + QStringLiteral(", ")
                            + QString::number(WorkYear));
        QString lpu = QStringLiteral("по всем ЛПУ");
        if (!CBLPU->isChecked() && data_.ReportsAll && !data_.ReportsAll->isEmpty())
            lpu = QStringLiteral("по ") + data_.ReportsAll->fieldByName(QStringLiteral("LPUNAME")).asString().trimmed();
        s.setText(4, 1, lpu);
        const int n = searchModel_->rowCount();
        auto raw = [&](int row, const char* f) { return searchModel_->rawValue(row, QString::fromLatin1(f)); };
        // Wraps the raw value in a nameless db::Field to use its conversion to text; numbers and
        // money go through raw() so that the cells stay numeric and can be summed.
        auto text = [&](int row, const char* f) { return db::Field(QString(), raw(row, f)).asString().trimmed(); };
        auto first = [](const QString& t) { return t.trimmed().left(1); };
        for (int i = 0; i < n; ++i) {
            // The list starts at row 7, below the heading cells, so stay i lands on row 7 + i.
            const int r = 7 + i;
            s.setText(r, 1, text(i, "SERIA"));
            s.setText(r, 2, text(i, "NUMBER"));
            s.setText(r, 3, text(i, "NOMIB"));
            // Gives "Иванов П.С."; a missing first name or patronymic leaves just its full stop.
            s.setText(r, 4, text(i, "FAMILY") + QLatin1Char(' ') + first(text(i, "NAME_2")) + QLatin1Char('.')
                                + first(text(i, "FATHER")) + QLatin1Char('.'));
            s.setText(r, 5, text(i, "DR"));
            s.setText(r, 6, text(i, "STAC_DIAGS"));
            s.setText(r, 7, text(i, "NAIM"));
            s.setText(r, 8, text(i, "IN_STAC"));
            s.setText(r, 9, text(i, "OUT_STAC"));
            s.setText(r, 10, text(i, "NAME"));
            s.setText(r, 11, text(i, "YESORNO"));
            s.setText(r, 12, text(i, "NAME_1"));
            s.setNumber(r, 13, raw(i, "KDMTL").toDouble());
            // Converted by way of whole kopecks: 123450 becomes 1234.5 in the cell.
            s.setNumber(r, 14, double(db::Field(QString(), raw(i, "MTLCOSTMTL")).asKopecks()) / 100.0);
        }
        // The row right after the last stay: three stays fill rows 7 to 9 and the total is row 10,
        // with sums over M7:M9 and N7:N9. Columns 13 and 14 are M and N.
        const int total = 7 + n;
        s.merge(xlsx::RangeRect(total, 1, total, 3));
        s.setText(total, 1, QStringLiteral("Итого"));
        s.setNumber(total, 4, n);
        // With no stays the total is itself row 7 and the formula would read M7:M6, a range that
        // takes in its own cell.
        if (n > 0) {
            s.setFormula(total, 13, QStringLiteral("=SUM(M7:M%1)").arg(total - 1));
            s.setFormula(total, 14, QStringLiteral("=SUM(N7:N%1)").arg(total - 1));
        }
        s.modifyStyle(xlsx::RangeRect(total, 1, total, 14), [](xlsx::Style& st) { st.font.bold = true; });
        SetCellBorders(*book, 7, 1, total, 14);
        return ShowOutputWorkbook(*book, QStringLiteral("T45.xlt"));
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return QString();
    }
}

// QDialog ends accept, reject and closing the window here, so results are released however the
// form is left, while the inputs keep their values. The queries go before the models: if clearing
// a grid moves the current row, refreshStages finds no search and does not query the database.
void TFormMovePls::done(int r)
{
    MTLDETAILSQL.reset();
    SearchSQL.reset();
    searchModel_->clear();
    stageModel_->clear();
    QDialog::done(r);
}

} // namespace zared::vorlask
