/*
 * Drives the register window: a grid of treated cases, a grid of the stages of the current case, a
 * totals panel and the commands on them. RefreshReestr opens the register statement into rows_,
 * then ApplyRecordFilters picks the accepted rows into listed_, a list of indexes into rows_
 * through which the case grid reads. QueryFilters therefore shape the statement, while Records
 * sift rows already loaded. A change of the current row runs rowChanged, which reopens the stage
 * query for that case. Marks are kept in MarkList by ID_ILL, not by row, so they outlive reloads
 * and filters. Enter2Reestr is the way in: scope and ShowRegisterHeader dereference
 * data_.ReportsAll without a test of their own.
 */
#include "FormReestrU.h"

#include "OutputFiles.h"

#include "CommonU.h"
#include "SmallScreen.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"
#include "FormMovePlsU.h"
#include "StatCardFormU.h"
#include "ReestrCommands.h"
#include "ReestrPrint.h"
#include "SamplingMarks.h"
#include "SanctionCleanup.h"
#include "Sankt_unit.h"
#include "fltrFormU.h"
#include "uAddSankt.h"
#include "uPrint.h"

#include "platform/db/DbError.h"
#include "platform/db/Field.h"
#include "common/DateEdits.h"
#include "platform/db/ColumnCheck.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/os/FolderHandle.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "platform/dialogs/Failure.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zared::vorlask {

namespace {

// Colours of the rows (the values the legend swatches carry).
const QColor Teal(0x00, 0x80, 0x80);
// The constant in the note runs blue, green, red while QColor takes red first, so its bytes are
// reversed: $4D40FE gives red FE, green 40, blue 4D.
const QColor Veteran(0xFE, 0x40, 0x4D);   // BGR $4D40FE
const QColor JointStay(0x07, 0xD3, 0x0B); // BGR $0BD307
const QColor Marked(0x80, 0x80, 0x80);

// Null reads as 0, so a missing flag counts as not set and a missing ID_ILL as no case. Callers
// depend on this, for example the id <= 0 test in sbParentsClick.
int intOf(const QVariant& v)
{
    return v.isNull() ? 0 : db::Field(QString(), v).asInt();
}

} // namespace

// ---- the case grid ---------------------------------------------------------------------------

ReestrTableModel::ReestrTableModel(TFormReestr& form)
    : QAbstractTableModel(&form)
    , form_(form)
{
}

// The order of this list is a contract: other methods address columns by plain number. The
// constructor hides 0 and 4, resizeEvent stretches 12 (NAIM), showEvent treats 14 (KDF) and 15
// (KDMTL), Enter2Reestr hides or shows 17 to 20, and applyOwnColumnVisibility 26 to 28. A column
// inserted in the middle shifts all the numbers after it.
const std::vector<ReestrTableModel::Column>& ReestrTableModel::columns()
{
    static const std::vector<Column> cols = {
        {"ID_ILL", "ID_ILL"},         {"SERIA", "Серия"},
        {"NUMBER", "Номер"},          {"NOMIB", "№ ист. бол."},
        {"EXPERT", "Экспертиза"},     {"EXPERT_TEXT", "Экспертиза"},
        {"FAMILY", "Фамилия"},        {"NAME", "Имя"},
        {"FATHER", "Отчество"},       {"FMALE", "Пол"},
        {"DR", "Дата рожд."},         {"STAC_DIAGS", "МКБ-10"},
        {"NAIM", "Расшифровка диагноза"}, {"CNT", "МТЛ*"},
        {"KDF", "К-д всего"},         {"KDMTL", "К-д опл."},
        {"MTLCOSTMTL", "Стоимость, р"}, {"FFOMS", "Модерн. ФФ"},
        {"ZARED", "Модерн. ТФ"},      {"TRAIN", "Перепод."},
        {"ONECH_COST", "Одноканал."}, {"RAION", "Район"},
        {"COMP_NAME", "Страх. компания"}, {"CNTOPER", "Операций"},
        {"PENSION", "Н.п."},          {"vr_fio", "ФИО лечащего врача"},
        {"lpu_name", "ЛПУ"},          {"str_OPLAT", "Вид оплаты"},
        {"str_TS", "Тип стац."},
    };
    return cols;
}

// Gives the position of a field in columns(), ignoring case, or -1 when it is not there. The
// constructor passes the result straight on as a column number, so a field renamed in the list
// must be renamed in those calls too.
int ReestrTableModel::columnOf(const QString& field)
{
    const auto& cols = columns();
    for (int i = 0; i < int(cols.size()); ++i) {
        if (cols[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// A full model reset makes the view forget its current index. That is why ApplyRecordFilters
// chooses a current row again right after calling this.
void ReestrTableModel::reset()
{
    beginResetModel();
    endResetModel();
}

int ReestrTableModel::rowCount(const QModelIndex&) const
{
    return int(form_.Listed().size());
}

// The grid row is first turned into a row of rows_ through listed_. With listed_ = {0, 2, 5, 9},
// grid row 3 reads row 9 of rows_. Using index.row() on rows_ directly would show the wrong case
// as soon as a filter is on.
QVariant ReestrTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int row = form_.Listed()[index.row()];
    const RegisterRows& rows = form_.Rows();
    const QString field = columns()[index.column()].field;
    const int id = intOf(rows.value(row, QStringLiteral("ID_ILL")));
    if (role == Qt::DisplayRole) {
        // This and the next three fields are composed for display from other columns of the row,
        // so they are handled before the plain lookup by field name below.
        if (field == QLatin1String("EXPERT_TEXT"))
            return expertText(rows.value(row, QStringLiteral("SUM_MEK")), rows.value(row, QStringLiteral("SUM_MEE")),
                              rows.value(row, QStringLiteral("SUM_EKMP")));
        if (field == QLatin1String("vr_fio"))
            return vrFio(WorkYear, rows.value(row, QStringLiteral("SURNAME")).toString(),
                         rows.value(row, QStringLiteral("V_NAME")).toString(),
                         rows.value(row, QStringLiteral("PATR_NAME")).toString(),
                         rows.value(row, QStringLiteral("FIO")).toString().trimmed());
        if (field == QLatin1String("str_TS"))
            return strTS(rows.value(row, QStringLiteral("TIP_STAC")));
        if (field == QLatin1String("str_OPLAT"))
            return strOPLAT(rows.value(row, QStringLiteral("OPLAT")));
        const QVariant v = rows.value(row, field);
        // A null stays an empty cell; it is caught before the money branch so that a missing
        // amount is not formatted as a sum.
        if (v.isNull())
            return QString();
        if (field == QLatin1String("MTLCOSTMTL") || field == QLatin1String("FFOMS") || field == QLatin1String("ZARED")
            || field == QLatin1String("TRAIN") || field == QLatin1String("ONECH_COST"))
            return moneyText(db::Field(field, v).asKopecks());
        return db::Field(field, v).asString().trimmed();
    }
    if (role == Qt::FontRole && (field == QLatin1String("MTLCOSTMTL") || field == QLatin1String("STAC_DIAGS"))) {
        QFont f;
        f.setBold(true);
        return f;
    }
    // Later rules win: parent, veteran, joint stay, mark.
    std::optional<QColor> bg, fg;
    // The year tests here and for joint stays repeat those under which RefreshReestr loads the two
    // lists, so ids left from an earlier load colour nothing when the list does not apply.
    if (WorkYear > 2008 && form_.ParentCaseList.contains(id)) {
        bg = Teal;
        fg = QColor(Qt::white);
    }
    // Only the background is set. A veteran treated on a parent's policy therefore keeps the white
    // text chosen just above, on the veteran colour, while a veteran alone keeps the default text
    // colour.
    if (intOf(rows.value(row, QStringLiteral("VOV"))) == 1)
        bg = Veteran;
    if (WorkYear >= 2010 && TipStac == 1 && form_.JointStayList.contains(id)) {
        bg = JointStay;
        fg = QColor(Qt::white);
    }
    // Tested last, so a mark hides the other colours of the row until it is taken off.
    if (form_.MarkList.contains(id)) {
        bg = Marked;
        fg = QColor(Qt::white);
    }
    if (role == Qt::BackgroundRole && bg)
        return *bg;
    if (role == Qt::ForegroundRole && fg)
        return *fg;
    return QVariant();
}

QVariant ReestrTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount()) {
        // Section 15 is KDMTL. Its title depends on CurOplat and is worked out at each request, so
        // it follows the kind of payment without rebuilding the column list.
        if (section == 15)
            return CurOplat == 1 ? QStringLiteral("к-д") : QStringLiteral("к-д опл.");
        return columns()[section].title;
    }
    return QAbstractTableModel::headerData(section, o, role);
}

// ---- the stage grid ---------------------------------------------------------------------------

StageTableModel::StageTableModel(TFormReestr& form, QObject* parent)
    : db::QueryTableModel(parent)
    , form_(form)
{
    // These positions are used as numbers as well: rowChanged hides 0 (RID), 21 (ROCNCOST) and 22
    // (RDOPCOST), and resizeEvent stretches 2 (RPROFNAME). Keep them in step when the list
    // changes.
    setColumns({"RID", "RNMTL", "RPROFNAME", "VID_RASCHETA", "RDIAG", "RKSG", "RKOD_MES", "RDOCDO", "RKURACIA",
                "REXTREN", "RINTENSIVE", "RINTERRUPT", "RRES_LECHEN", "RISHOD_LECE", "RKDMESSROK", "RKDFMTL", "RKD",
                "RCOST", "RKDMES", "RKDSVMES", "RKDNOT", "ROCNCOST", "RDOPCOST"});
    const char* const titles[][2] = {
        {"RNMTL", "№ МТЛ"},        {"RPROFNAME", "Профиль"},    {"VID_RASCHETA", "Вид расчета"}, {"RDIAG", "МКБ-10"},
        {"RKSG", "КСГ"},           {"RKOD_MES", "МЭС"},         {"RDOCDO", "Вр. действ."},    {"RKURACIA", "Курация"},
        {"REXTREN", "Экстрен."},   {"RINTENSIVE", "Интенсив."}, {"RINTERRUPT", "Законч."},    {"RRES_LECHEN", "Рез. госп."},
        {"RISHOD_LECE", "Исх. госп."}, {"RKDMESSROK", "К-д МЭС"}, {"RKDFMTL", "К-д всего"},   {"RKD", "К-д"},
        {"RCOST", "Ст. всего, р"}, {"RKDMES", "К-д 100%"},      {"RKDSVMES", "К-д 60%"},      {"RKDNOT", "К-д 0%"},
        {"ROCNCOST", "Ст. по МЭС, р"}, {"RDOPCOST", "Ст. сверх МЭС, р"}};
    for (const auto& t : titles)
        setColumnTitle(QLatin1String(t[0]), QString::fromUtf8(t[1]));
    for (const char* money : {"RCOST", "ROCNCOST", "RDOPCOST"})
        setColumnDecimals(QLatin1String(money), 2);
}

QVariant StageTableModel::data(const QModelIndex& index, int role) const
{
    // The three style roles are settled entirely in this branch and do not reach the base model;
    // the text and the remaining roles go to QueryTableModel.
    if (index.isValid() && (role == Qt::BackgroundRole || role == Qt::ForegroundRole || role == Qt::FontRole)) {
        // The totals row is recognised by its profile name and leaves before the check below, so
        // no database question is asked for a row that is not a real stage.
        if (IsStageTotalsRow(rawValue(index.row(), QStringLiteral("RPROFNAME"))))
            return role == Qt::BackgroundRole ? QVariant(StageTotalsColor()) : QVariant();
        // Column 17 of the case grid (FFOMS) is hidden by Enter2Reestr when the report has no such
        // money. Testing it first spares the chModern call, which gets the main connection and
        // would otherwise run for each style role of each painted RKOD_MES cell.
        if (fieldName(index.column()) == QLatin1String("RKOD_MES") && !form_.RxDBGrid2->isColumnHidden(17)) {
            const bool modern = chModern(form_.data().MainSDB, form_.ReestrField(QStringLiteral("ID_ILL")).toInt(),
                                         rawValue(index.row(), QStringLiteral("RNMTL")).toInt());
            if (modern) {
                if (role == Qt::BackgroundRole)
                    return QColor(Qt::blue);
                if (role == Qt::ForegroundRole)
                    return QColor(Qt::white);
                QFont f;
                f.setBold(true);
                return f;
            }
        }
        return QVariant();
    }
    return db::QueryTableModel::data(index, role);
}

// ---- the window -------------------------------------------------------------------------------

TFormReestr::TFormReestr(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setObjectName(QStringLiteral("FormReestr"));
    setWindowTitle(QStringLiteral("Реестр пролеченных больных"));
    // The grids that resizeEvent works on do not exist yet. This is harmless because Qt holds back
    // the resize event of a widget that is not shown until it is shown.
    resize(1200, 700);

    // Toolbar.
    auto* bar = new QHBoxLayout;
    auto notBuilt = [](QPushButton* b, const QString& command) {
        b->setEnabled(false);
        b->setToolTip(NotBuiltText(command));
    };
    BitBtnStat = new QPushButton(QStringLiteral("&Ст. карта"));
    BitBtn2 = new QPushButton(QStringLiteral("&Расчет"));
    BitBtn2->setToolTip(QStringLiteral("Произвести расчет отображаемого реестра пролеченных больных"));
    BitBtn7 = new QPushButton(QStringLiteral("&Движение"));
    BitBtn3 = new QPushButton(QStringLiteral("Сброс &ф-ра"));
    BitBtn3->setToolTip(QStringLiteral("Отменить все установленные ранее выборки (фильтры)"));
    BitBtn4 = new QToolButton;
    BitBtn4->setText(QStringLiteral("&Отметки"));
    BitBtn5 = new QPushButton(QStringLiteral("&Печать"));
    BitBtn6 = new QToolButton;
    BitBtn6->setText(QStringLiteral("Сор&тировка"));
    BitBtn6->setToolTip(QStringLiteral("Первый выбор поля сортирует по возрастанию, повторный - по убыванию"));
    RxSpeedButton1 = new QPushButton(QStringLiteral("Оши&бки"));
    sbParents = new QPushButton(QStringLiteral("Данные пред-\nст&авителя"));
    // Hidden until rowChanged finds the current case in ParentCaseList.
    sbParents->setVisible(false);
    RxSpeedButton3 = new QToolButton;
    RxSpeedButton3->setText(QStringLiteral("Доп.фи&льтры"));
    RxSpeedButton2 = new QToolButton;
    RxSpeedButton2->setText(QStringLiteral("&Настройки"));
    // The lambda matters: clicked carries a bool, and BitBtnStatClick takes a bool `show`.
    // Connected directly, the unchecked state (false) would arrive as `show` and the card would be
    // prepared but not opened. The same holds for BitBtn7Click on the next line.
    connect(BitBtnStat, &QPushButton::clicked, this, [this] { BitBtnStatClick(); });
    connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
    connect(sbParents, &QPushButton::clicked, this, &TFormReestr::sbParentsClick);
    connect(RxSpeedButton1, &QPushButton::clicked, this, &TFormReestr::RxSpeedButton1Click);
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    bar->addWidget(BitBtnStat);
    bar->addWidget(BitBtn2);
    bar->addWidget(BitBtn7);
    bar->addWidget(BitBtn3);
    bar->addWidget(BitBtn4);
    bar->addWidget(BitBtn5);
    bar->addWidget(BitBtn6);
    bar->addWidget(RxSpeedButton1);
    bar->addWidget(sbParents);
    bar->addWidget(RxSpeedButton3);
    bar->addWidget(RxSpeedButton2);
    // The key hints stand on a row of their own under the buttons: beside them a narrow screen
    // left too little height for the wrapped lines.
    auto* hints = new QLabel(QStringLiteral("F1-Стат.карта   F2-Движение   F3-Печать  \n"
                                            "Esc-Сброс фильтров. Shift+[1,2,3,4,5,6,7] - сортировки  \n"
                                            "Z - фильтр по фамилии"));
    hints->setObjectName(QStringLiteral("KeyHints"));
    hints->setWordWrap(true);
    hints->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addStretch(1);

    // Menus.
    PMSel = new QMenu(this);
    N8 = PMSel->addAction(QStringLiteral("отметить все записи"), this, &TFormReestr::MarkAll);
    N1 = PMSel->addAction(QStringLiteral("снять все отметки"), this, &TFormReestr::UnmarkAll);
    BitBtn4->setMenu(PMSel);
    BitBtn4->setPopupMode(QToolButton::InstantPopup);
    KeepMenuArrowClear(BitBtn4);
    PMSort = new QMenu(this);
    const char* const sorts[] = {"по номеру истории болезни (Shift+1)", "по фамилии (Shift+2)", "по дате рождения (Shift+3)",
                                 "по койко-дням (Shift+4)", "по стоимости (Shift+5)", "по районам (Shift+6)",
                                 "по компании, по Ф.И.О. (Shift+7)", "по фамилии лечащего врача (Shift+8)"};
    // Item i stands for SortKey(i + 1), so item 0 is key 1 and answers to Shift+1 in
    // keyPressEvent. The order of the captions must therefore follow the order of SortKey.
    for (int i = 0; i < 8; ++i) {
        sortItems[i] = PMSort->addAction(QString::fromUtf8(sorts[i]), this, [this, i] { SortBy(SortKey(i + 1)); });
        sortItems[i]->setCheckable(true);
    }
    PMSort->addSeparator();
    auto* complex = PMSort->addAction(QStringLiteral("сложная сортировка"));
    complex->setEnabled(false);
    // The cancelling item is not checkable, which is why the loops that set the ticks run over the
    // first eight items and leave sortItems[8] alone.
    sortItems[8] = PMSort->addAction(QStringLiteral("отменить сортировку (Esc)"), this, [this] { SortBy(SortKey::None); });
    BitBtn6->setMenu(PMSort);
    BitBtn6->setPopupMode(QToolButton::InstantPopup);
    KeepMenuArrowClear(BitBtn6);
    pmFilter = new QMenu(this);
    N15 = pmFilter->addAction(QStringLiteral("День выписки..."), this, [this] { ExtraFilter(24); });
    N18 = pmFilter->addAction(QStringLiteral("Превышение сроков МЭС..."), this, [this] { ExtraFilter(27); });
    N19 = pmFilter->addAction(QStringLiteral("Несоответсвие МЭС профилю..."), this, [this] { ExtraFilter(28); });
    N20 = pmFilter->addAction(QStringLiteral("Дата выписки..."), this, [this] { ExtraFilter(29); });
    btnN23 = pmFilter->addAction(QStringLiteral("Фильтр случаев по наличию КСГ"), this, [this] { ExtraFilter(31); });
    // TipStac and CurOplat are not state of this menu, so the items are enabled or greyed anew at
    // each opening instead of once at construction.
    connect(pmFilter, &QMenu::aboutToShow, this, [this] {
        N18->setEnabled(TipStac == 1 && CurOplat == 1);
        N19->setEnabled(CurOplat == 1);
    });
    RxSpeedButton3->setMenu(pmFilter);
    RxSpeedButton3->setPopupMode(QToolButton::InstantPopup);
    KeepMenuArrowClear(RxSpeedButton3);
    pmSettings = new QMenu(this);
    N14 = pmSettings->addAction(QStringLiteral("Колонки..."), this, &TFormReestr::ColumnsClick);
    RxSpeedButton2->setMenu(pmSettings);
    RxSpeedButton2->setPopupMode(QToolButton::InstantPopup);
    KeepMenuArrowClear(RxSpeedButton2);
    pmReestr = new QMenu(this);
    N32 = pmReestr->addAction(QStringLiteral("Добавить/Удалить санкции"), this, &TFormReestr::N32Click);
    // The number is the kind of expertise handed to the sanctions window as SankType: 2 for МЭЭ
    // here, 3 for ЭКМП in the next item.
    N24 = pmReestr->addAction(QStringLiteral("Отправить выделеные на МЭЭ (к МО)"), this, [this] { SendMarkedToExpertise(2); });
    N25 = pmReestr->addAction(QStringLiteral("Отправить выделенные на ЭКМП (к МО)"), this, [this] { SendMarkedToExpertise(3); });
    N16 = pmReestr->addAction(QStringLiteral("Снять отметки о выборках"), this, &TFormReestr::N16Click);
    N17 = pmReestr->addAction(QStringLiteral("Печать справки о стоимости"), this, [this] { N17Click(); });
    pmReestr->addSeparator();
    // The source object lives on the stack of this handler and refers to the window, so
    // PrintExpertAct may use the pointer only during the call. An exception is turned into a
    // message here and does not travel on into the Qt event loop.
    ExpertActItem = pmReestr->addAction(QStringLiteral("Печать акта МЭЭ..."), this, [this] {
        // The act reads the register's current case through this small view of the window.
        struct Source : IExpertActSource {
            const TFormReestr& form;
            explicit Source(const TFormReestr& f) : form(f) {}
            QString LabelLPU() const override { return form.LabelLPU->text(); }
            QVariant ReestrValue(const QString& field) const override { return form.ReestrField(field); }
        } source(*this);
        try {
            PrintExpertAct(data_.MainSDB, &source);
        } catch (const std::exception& e) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        }
    });
    connect(pmReestr, &QMenu::aboutToShow, this, [this] {
        // Expertise is sent from workstations that may record МЭЭ and ЭКМП.
        N24->setEnabled(data_.WhoDetail != 1);
        N25->setEnabled(data_.WhoDetail != 1);
        ExpertActItem->setEnabled(CurrentRow() >= 0);
    });

    // Grids.
    RxDBGrid2 = new QTableView;
    RxDBGrid2->setToolTip(QStringLiteral("Реестр пролеченных больных"));
    caseModel = new ReestrTableModel(*this);
    RxDBGrid2->setModel(caseModel);
    RxDBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The selection only names the current case. Sets of cases are made with marks, so single
    // selection loses nothing.
    RxDBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    RxDBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RxDBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    RxDBGrid2->setColumnHidden(0, true);
    RxDBGrid2->setColumnHidden(4, true);
    // The policy number whole: 16 characters, as the intake stores it.
    RxDBGrid2->setColumnWidth(ReestrTableModel::columnOf(QStringLiteral("NUMBER")), DigitsColumnWidth(*RxDBGrid2, NumberWidth));
    // District names differ much in length: the column fits the longest shown.
    RxDBGrid2->horizontalHeader()->setSectionResizeMode(ReestrTableModel::columnOf(QStringLiteral("RAION")),
                                                        QHeaderView::ResizeToContents);
    // The table handles key presses itself before the dialog would see them. The filter lets
    // eventFilter take the command keys first.
    RxDBGrid2->installEventFilter(this);
    connect(RxDBGrid2, &QTableView::customContextMenuRequested, this,
            [this](const QPoint& p) { pmReestr->popup(RxDBGrid2->viewport()->mapToGlobal(p)); });
    connect(RxDBGrid2, &QTableView::doubleClicked, this, &TFormReestr::ToggleMark);
    // Must come after setModel: the view gets a new selection model with each model set, and a
    // connection to the earlier one would go silent.
    connect(RxDBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { rowChanged(); });
    // A click on a title filters and does not sort. The number given is the logical section, so it
    // fits columns() even if the user sees the columns in another order.
    connect(RxDBGrid2->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { TitleFilter(ReestrTableModel::columns()[c].field); });

    RxDBGrid1 = new QTableView;
    RxDBGrid1->setToolTip(QStringLiteral("Медико-технологические листы (МТЛ) выбранного больного в реестре больных"));
    stageModel = new StageTableModel(*this, this);
    RxDBGrid1->setModel(stageModel);
    RxDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(RxDBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { TitleFilter(stageModel->fieldName(c)); });
    connect(RxDBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { StageDoubleClick(i.column()); });

    // The statistics panel.
    auto* panel = new QGroupBox;
    panel->setToolTip(QStringLiteral("Панель отображения реквизитов ЛПУ и расчетных данных"));
    auto* pg = new QGridLayout(panel);
    // Puts the caption in the given cell and the value label in the cell to its right, and stores
    // the label in the member passed by reference. For example (0, 2) places the caption in column
    // 2 and the value in column 3, so callers step by two.
    auto label = [&](const QString& caption, QLabel*& value, int row, int col) {
        pg->addWidget(new QLabel(caption), row, col);
        value = new QLabel;
        pg->addWidget(value, row, col + 1);
    };
    label(QStringLiteral("Наименование ЛПУ: "), LabelLPU, 0, 0);
    label(QStringLiteral("Тип стационара:"), LabelTS, 1, 0);
    label(QStringLiteral("Месяц:"), LabelM, 2, 0);
    label(QStringLiteral("Население:"), LabelInog, 3, 0);
    label(QStringLiteral("Больных (Случ./МТЛ):"), LabelILL, 0, 2);
    label(QStringLiteral("К/д предьявлено:"), LabelKD, 1, 2);
    label(QStringLiteral("К/д оплачено:"), lbKDOMS, 2, 2);
    label(QStringLiteral("Стоимость:"), LabelCOST, 3, 2);
    label(QStringLiteral("Отмечено записей:"), lbSelCount, 0, 4);
    CBSelect = new QCheckBox(QStringLiteral("Считать только от&меченные"));
    CBSelect->setToolTip(QStringLiteral("При установки данного флага кнопка расчет будет действовать только на отмеченные записи"));
    chkNCZ = new QCheckBox(QStringLiteral("за счёт НС&З"));
    chkRepeat = new QCheckBox(QStringLiteral("Повторно пр&едъявленные"));
    FiltrBtn = new QPushButton(QStringLiteral("&Условия"));
    pg->addWidget(CBSelect, 1, 4);
    pg->addWidget(chkNCZ, 2, 4);
    pg->addWidget(chkRepeat, 3, 4);
    pg->addWidget(FiltrBtn, 0, 6, 1, 2);
    auto swatch = [&](const QColor& c, const QString& text, int row) {
        auto* s = new QLabel;
        s->setFixedSize(16, 16);
        // Without this a QLabel does not paint its background, and the palette colour set below
        // would not show.
        s->setAutoFillBackground(true);
        QPalette p = s->palette();
        p.setColor(QPalette::Window, c);
        s->setPalette(p);
        pg->addWidget(s, row, 6);
        pg->addWidget(new QLabel(text), row, 7);
    };
    swatch(Teal, QStringLiteral("пролеченные по полису\nпредставителя"), 1);
    swatch(Veteran, QStringLiteral(" - ветераны ВОВ"), 2);
    swatch(JointStay, QStringLiteral("совместное нахождение\nс одним из родителей"), 3);
    // A greyed figure tells the user that it has not been worked out for the present list.
    // showTotals turns the labels on again and disableTotals greys them.
    for (QLabel* l : {LabelILL, LabelKD, lbKDOMS, LabelCOST}) {
        l->setText(QStringLiteral("0"));
        l->setEnabled(false);
    }

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(RxDBGrid2);
    split->addWidget(RxDBGrid1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(hints);
    lay->addWidget(split, 1);
    lay->addWidget(panel);

    connect(BitBtn2, &QPushButton::clicked, this, [this] { CalcReestr(true); });
    connect(BitBtn3, &QPushButton::clicked, this, &TFormReestr::ResetAndRefresh);
    // The flag goes first because scope() reads it when RefreshReestr opens the statement, and the
    // totals come last because they add up the new rows. The signal is clicked and not toggled, so
    // setChecked in showEvent does not start this handler.
    connect(chkNCZ, &QCheckBox::clicked, this, [this](bool on) {
        OnlyNSZ = on;
        RefreshReestr();
        CalcReestr(false);
    });
    connect(chkRepeat, &QCheckBox::clicked, this, [this](bool on) {
        OnlyRepeated = on;
        RefreshReestr();
        CalcReestr(false);
    });
    connect(FiltrBtn, &QPushButton::clicked, this, &TFormReestr::FiltrBtnClick);

    fltrForm = new TfltrForm(*this, data_, this);
    caseForm = new TCaseForm(this);
}

TFormReestr::~TFormReestr() = default;

// Made on first use and then kept, so that the sanctions window and N32Click work with one book.
// N32Click relies on this when it asks the book whether a case's failure has already been shown.
SanctionBook& TFormReestr::Sanctions()
{
    if (!sanctions_)
        sanctions_ = std::make_unique<SanctionBook>(data_.MainSDB, &data_.con1, data_.WhoDetail, data_.StacionarDir);
    return *sanctions_;
}

namespace {

// Connects the acts database when it is configured and not connected; a failure is told and
// the command goes on without it.
void connectActsForSanctions(TWxDBase& data)
{
    if (!data.AdoEnabled || data.con1.isOpen())
        return;
    if (!data.ConnectActs()) {
        // Closing after a failed attempt leaves the connection plainly not open, so the test at
        // the top lets the next command try again.
        data.con1.close();
        dialogs::dialogs().error(QStringLiteral("Проверьте настройки подключения."),
                                 QStringLiteral("Не удалось подключиться к базе актов."));
    }
}

} // namespace

// Works on the current case in a fixed order: connect the acts database, take the case's data from
// the row, ask the database whether its report is accepted, run the window, write the expertise
// mark, reload. The row index is not used after the reload, because ReopenRegister replaces rows_.
void TFormReestr::N32Click()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    connectActsForSanctions(data_);
    SanktCase c = SanktCaseOfRow(rows_, row, AddresseeCodes::fromSettings(data_));
    // Offered for a report accepted now: another workplace may have changed it since the list was read.
    c.CaseAccepted = ReportAcceptedNow(data_.MainSDB, c.CaseRepn).value_or(false);
    if (c.CaseAccepted) {
        TSanktForm form(data_, Sanctions(), this);
        form.Case = c;
        // FormActivate prepares the window and may refuse. On a refusal the window is not shown,
        // but FormClose is still called to end what the activation began. runSanktForm, when set,
        // takes the place of exec.
        if (form.FormActivate()) {
            if (runSanktForm)
                runSanktForm(form);
            else
                form.exec();
        } else {
            form.FormClose();
        }
        try {
            // Runs whether or not the window was opened, as long as the report is accepted.
            Sanctions().WriteExpertMark(c);
        } catch (const std::exception& e) {
            // The window has told why the case's row cannot be updated; the mark fails alike.
            if (Sanctions().caseFailureShown(c.CaseIdIll))
                dialogs::describeFailure(e, QStringLiteral("Отметка об экспертизе случая"));
            else
                dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                     QStringLiteral("Не удалось записать отметку об экспертизе случая (%1).").arg(dialogs::describeFailure(e)));
        }
    } else {
        dialogs::dialogs().information(QStringLiteral("Информация"),
                                       QStringLiteral("Санкции записываются только для случаев принятых отчётов."));
    }
    // Reached from both branches: even when nothing could be entered, the status just read may
    // differ from the one the list was loaded with.
    ReopenRegister();
}

// Hands the marked cases to the sanctions window with the kind chosen in the menu. The workplace
// is checked here again, besides the greyed menu items, so the rule does not depend on how the
// method was called.
void TFormReestr::SendMarkedToExpertise(int kind)
{
    if (MarkList.isEmpty())
        return;
    if (data_.WhoDetail == 1) {
        dialogs::dialogs().warning(QStringLiteral("Информация"), QStringLiteral("На этом рабочем месте можно добавлять только санкции МЭК."));
        return;
    }
    connectActsForSanctions(data_);
    TfmAddSankt dlg(data_, Sanctions(), this);
    dlg.MarkedCases = MarkedCasesOf(rows_, listed_, MarkList, AddresseeCodes::fromSettings(data_));
    // Counted from the collected cases and not from MarkList, which may also hold marks on cases
    // that a record filter has hidden.
    dlg.MarkedCount = int(dlg.MarkedCases.size());
    dlg.SankType = kind;
    dlg.FormActivate();
    if (runAddSankt)
        runAddSankt(dlg);
    else
        dlg.exec();
    ReopenRegister();
}

void TFormReestr::N16Click()
{
    // Stays empty when the user cancels, which ends the command below. Four unticked boxes are a
    // different answer and do go on. The order is fixed: very long, very short, repeated, lethal;
    // the ticks are passed on by position.
    std::optional<std::array<bool, 4>> ticks;
    if (askClearLabels) {
        ticks = askClearLabels();
    } else {
        QDialog dlg(this);
        dlg.setWindowTitle(QStringLiteral("Удалени отметок о выборках"));
        auto* lay = new QVBoxLayout(&dlg);
        QCheckBox* boxes[4] = {new QCheckBox(QStringLiteral("Сверхдлинные")), new QCheckBox(QStringLiteral("Сверхкороткие")),
                               new QCheckBox(QStringLiteral("Повторные")), new QCheckBox(QStringLiteral("Летальные"))};
        for (QCheckBox* b : boxes)
            lay->addWidget(b);
        auto* bb = new QHBoxLayout;
        auto* ok = new QPushButton(QStringLiteral("Принять"));
        auto* cancel = new QPushButton(QStringLiteral("Отмена"));
        bb->addWidget(ok);
        bb->addWidget(cancel);
        lay->addLayout(bb);
        connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
        if (dlg.exec() == QDialog::Accepted)
            ticks = std::array<bool, 4>{boxes[0]->isChecked(), boxes[1]->isChecked(), boxes[2]->isChecked(), boxes[3]->isChecked()};
    }
    if (!ticks)
        return;
    // Only the cases the register lists: a record filter hides cases whose marks stay.
    QStringList held;
    try {
        held = ClearSamplingMarks(data_.MainSDB, rows_, listed_, (*ticks)[0], (*ticks)[1], (*ticks)[2], (*ticks)[3]);
    } catch (const std::exception& e) {
        dialogs::showFailure(QStringLiteral("Ошибка"), e, QStringLiteral("Снятие отметок о выборках"));
        return;
    }
    // A non-empty list names cases whose marks could not be taken off, so the warning replaces the
    // message of success.
    if (!held.isEmpty())
        dialogs::dialogs().warning(QStringLiteral("Внимание"), HeldMarksWarning(held, true));
    else
        dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("Отметки сняты"));
}

// Prints the marked cases into a workbook made from a template and gives its path. The result is
// empty when nothing in the list is marked or the workbook could not be made; the user has then
// been told why.
QString TFormReestr::BitBtn5Click()
{
    db::Connection& c = data_.MainSDB;
    // The print takes the marked cases of the list; with none it would be a heading alone.
    const bool anyMarked = std::any_of(listed_.begin(), listed_.end(), [this](int row) {
        return MarkList.contains(intOf(rows_.value(row, QStringLiteral("ID_ILL"))));
    });
    // A non-empty MarkList is not enough, because marks stay on cases that a filter hides. With
    // marks on 5 and 8 and a list showing only 3 and 4, this counts as nothing marked and no
    // workbook is made.
    if (!anyMarked) {
        dialogs::dialogs().information(
            QStringLiteral("Печать"),
            QStringLiteral("В реестре не отмечено ни одного случая: печатаются только отмеченные случаи списка.\n"
                           "Отметьте случай клавишей «Пробел» на его строке или все случаи списка командой "
                           "«отметить все записи» кнопки «Отметки» и повторите печать."));
        return QString();
    }
    QString path;
    try {
        auto nameOf = [&](const QString& sql, const QVariant& key) {
            return c.scalar(sql, {{"k", key}}).toString().trimmed();
        };
        RegisterPrintHeader h;
        // The texts come from the labels, so the printed heading repeats what the panel shows,
        // including the words for "all" where a condition is off.
        h.lpu = LabelLPU->text();
        h.ts = LabelTS->text();
        h.month = LabelM->text();
        h.workYear = WorkYear;
        h.condLpu = CondLpu;
        h.condTipStac = CondTipStac;
        h.condOplat = CondOplat;
        h.sortBySmo = SortBySmo;
        h.mesFilter = QueryFilters.mes.option != MesFilter::None;
        h.onDate = ReportEndDate;
        h.curOplat = CurOplat;
        if (data_.ReportsAll && !data_.ReportsAll->isEmpty()) {
            h.ogrn = nameOf(QStringLiteral("select ogph from lpu where id=:k"), data_.ReportsAll->fieldByName(QStringLiteral("LPU")).value());
            h.inog = data_.ReportsAllInog();
        }
        h.filter = FilterDescription(c, QueryFilters, Records);
        auto book = xlsx::Workbook::fromTemplate(xlsx::templatePath(TemplateDir, QStringLiteral("t33.xlt")));
        InsurerShortNames insurers;
        // The short names already in the structure are passed along as the fallback, so an absent
        // setting leaves the built-in name in place.
        if (data_.Settings) {
            insurers.i2778 = data_.Settings->readString(QStringLiteral("Params"), QStringLiteral("InsurerShort2778"), insurers.i2778);
            insurers.i2779 = data_.Settings->readString(QStringLiteral("Params"), QStringLiteral("InsurerShort2779"), insurers.i2779);
        }
        PrintRegister(*book, c, h, rows_, listed_, MarkList, insurers);
        // Each print is a workbook of its own: an earlier one, perhaps still open, stays.
        path = ShowOutputWorkbook(*book, QStringLiteral("t33.xlt"));
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Печать невозможна\n") + dialogs::describeFailure(e));
    }
    // The print is journaled also when it could not be made.
    try {
        // The journal has a try block of its own: if it fails, the user is told, but the path of a
        // workbook already made is still returned.
        data_.AuditPrint(1, MarkedIds(MarkList));
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Печать не записана в журнал аудита: ") + dialogs::describeFailure(e));
    }
    return path;
}

// Opens a reference book for the cell: the diagnosis, the МЭС or, from the bed-days column, the
// profile. The column comes from the click and the row from the current index. Each branch also
// asks OffersKind, so a kind that is not offered does nothing.
void TFormReestr::StageDoubleClick(int column)
{
    IRefBooks* books = refBooks();
    if (!books || !ReestrSQLMTL || ReestrSQLMTL->isEmpty())
        return;
    const QModelIndex cur = RxDBGrid1->currentIndex();
    if (!cur.isValid())
        return;
    const QString field = stageModel->fieldName(column);
    const QVariant value = stageModel->rawValue(cur.row(), field);
    if (field.compare(QLatin1String("RDIAG"), Qt::CaseInsensitive) == 0) {
        if (!value.toString().trimmed().isEmpty() && books->OffersKind(9))
            books->Enter2RefBook(9, value.toString().trimmed(), QDate(), 0);
    } else if (field.compare(QLatin1String("RKOD_MES"), Qt::CaseInsensitive) == 0) {
        // Text that is blank or not a number becomes 0, and 0 opens nothing. This covers empty
        // cells without a separate test.
        const int code = value.toString().trimmed().toInt();
        if (code != 0 && books->OffersKind(3))
            books->Enter2RefBook(3, QString(), ReportEndDate, code);
    } else if (field.compare(QLatin1String("RKD"), Qt::CaseInsensitive) == 0) {
        // The cell clicked shows bed-days, but the book is looked up by the stage's profile code,
        // RPROF. This branch also needs the type of hospital from the report, hence the extra
        // check of ReportsAll.
        const int prof = stageModel->rawValue(cur.row(), QStringLiteral("RPROF")).toInt();
        if (prof != 0 && books->OffersKind(5) && data_.ReportsAll && !data_.ReportsAll->isEmpty())
            books->Enter2RefBook(5, QString::number(prof), ReportEndDate,
                                 data_.ReportsAll->fieldByName(QStringLiteral("TIP_STAC")).asInt());
    }
}

void TFormReestr::sbParentsClick()
{
    const int id = intOf(ReestrField(QStringLiteral("ID_ILL")));
    if (id <= 0)
        return;
    // Left joins keep the parent's row when the company or territory code has no match; those two
    // fields then stay blank instead of the whole answer being empty.
    db::Query q(data_.MainSDB, QStringLiteral(
        "select p.*, c.comp_name, t.terr_name from parents p\n"
        "left join company c on c.comp_code = p.polis left join terr t on t.terr_code = p.obl\n"
        "where p.id_ill = :id"));
    q.setParam(QStringLiteral("id"), id);
    try {
        q.open();
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return;
    }
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Данные матери"));
    auto* lay = new QVBoxLayout(&dlg);
    auto* form = new QFormLayout;
    auto field = [&](const QString& caption, const QString& name) {
        // When the case has no row in parents the window still opens, with all fields empty. The
        // lambda reads the open query, so q must stay open until the form is filled.
        auto* e = new QLineEdit(q.eof() ? QString() : q.fieldByName(name).asString().trimmed());
        e->setReadOnly(true);
        form->addRow(caption, e);
    };
    form->addRow(new QLabel(QStringLiteral("Страховое свидетельство")));
    field(QStringLiteral("Серия:"), QStringLiteral("SERIA"));
    field(QStringLiteral("Номер:"), QStringLiteral("NUMBER"));
    field(QStringLiteral("Фамилия:"), QStringLiteral("FAMILY"));
    field(QStringLiteral("Имя:"), QStringLiteral("NAME"));
    field(QStringLiteral("Отчество:"), QStringLiteral("FATHER"));
    field(QStringLiteral("Дата рождения:"), QStringLiteral("DR"));
    field(QStringLiteral("Страховая компания:"), QStringLiteral("COMP_NAME"));
    field(QStringLiteral("Адрес"), QStringLiteral("ADR"));
    field(QStringLiteral("Область проживания:"), QStringLiteral("TERR_NAME"));
    form->addRow(new QLabel(QStringLiteral("Данные паспорта")));
    field(QStringLiteral("Серия:"), QStringLiteral("DOC_S"));
    field(QStringLiteral("Номер:"), QStringLiteral("DOC_N"));
    lay->addLayout(form);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    lay->addWidget(ok, 0, Qt::AlignCenter);
    dlg.exec();
}

// Created on first use with this window as its Qt parent, which also deletes it. The same card
// serves later cases, so Prepare has to be called before each showing.
TStatCardForm& TFormReestr::StatCard()
{
    if (!statCard_)
        statCard_ = new TStatCardForm(data_, this);
    return *statCard_;
}

void TFormReestr::BitBtnStatClick(bool show)
{
    if (CurrentRow() < 0)
        return;
    try {
        StatCard().LpuName = LabelLPU->text();
        // The stage grid already belongs to this case, because rowChanged loads it whenever the
        // current row changes; its row count therefore tells whether the case has stages. With
        // `show` off the card is filled and not opened.
        StatCard().Prepare(intOf(ReestrField(QStringLiteral("ID_ILL"))), intOf(ReestrField(QStringLiteral("REPN"))),
                           intOf(ReestrField(QStringLiteral("LPU"))), LabelTS->text(), stageModel->rowCount() > 0);
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return;
    }
    if (show)
        StatCard().ShowModal();
}

TFormMovePls& TFormReestr::MovePls()
{
    if (!movePls_)
        movePls_ = new TFormMovePls(data_, this);
    return *movePls_;
}

// Passes the numeric POL, which the search window expects as 1 for male and 2 for female, and not
// the FMALE column that the grid displays. A null birth date arrives as an invalid QDate.
void TFormReestr::BitBtn7Click(bool show)
{
    if (CurrentRow() < 0)
        return;
    MovePls().Enter2Search(ReestrField(QStringLiteral("FAMILY")).toString(), ReestrField(QStringLiteral("NAME")).toString(),
                           ReestrField(QStringLiteral("FATHER")).toString(), intOf(ReestrField(QStringLiteral("POL"))),
                           ReestrField(QStringLiteral("DR")).toDate(), ReestrField(QStringLiteral("SERIA")).toString(),
                           ReestrField(QStringLiteral("NUMBER")).toString(), show);
}

// Fills certificates of cost for marked cases into a template. The path is returned only after the
// workbook has been written; a template that does not open, no certificate to print and a failed
// save each give an empty string after a message.
QString TFormReestr::N17Click()
{
    std::unique_ptr<xlsx::Workbook> book;
    try {
        book = xlsx::Workbook::fromTemplate(xlsx::templatePath(TemplateDir, QStringLiteral("CostSpr.xlt")));
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Не удаётся открыть файл ") + TemplateDir
                                                               + QStringLiteral("/CostSpr.xlt\n") + dialogs::describeFailure(e));
        return QString();
    }
    const int n = PrintRegisterCertificates(data_, *book, rows_, listed_, MarkList);
    // Marks may exist and the count still be 0, since cases with МЭК sanctions get no certificate.
    // The opened template is then dropped without being saved.
    if (n == 0) {
        dialogs::dialogs().information(QStringLiteral("Информация"),
                                       QStringLiteral("Нет отмеченных случаев без санкций МЭК: справки не напечатаны."));
        return QString();
    }
    QString path;
    try {
        path = ShowOutputWorkbook(*book, QStringLiteral("CostSpr.xlt"));
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return QString();
    }
    dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("Печать справок завершена!"));
    return path;
}

// Reads a text file with three outcomes the caller can tell apart: the text; nothing with `why`
// untouched, when the path is blank or no file is there; nothing with `why` filled, when something
// is there but cannot be read. `why` may be null.
std::optional<QString> ReadActFile(const QString& path, QString* why)
{
    if (path.trimmed().isEmpty())
        return std::nullopt;
    // The act lies in the hospital's report folder, which others write: what stands under its
    // name is taken for what it is (a link is not read through, a named pipe is not waited on),
    // and it is read no further than an act may be long.
    constexpr qint64 kMaxActBytes = 64LL * 1024 * 1024;
    const QFileInfo fi(path);
    // The check of the entry and the reading both go through this one folder handle, so they look
    // into the same folder even if the path comes to mean another one in between.
    const os::FolderHandle folder = os::FolderHandle::open(fi.absolutePath());
    const os::FolderEntry there = folder.isOpen() ? folder.entry(fi.fileName()) : os::FolderEntry{};
    if (!there.exists())
        return std::nullopt;
    QString error;
    const std::optional<QByteArray> bytes = there.isFile() ? folder.readFile(fi.fileName(), kMaxActBytes, &error)
                                                           : std::nullopt;
    if (!bytes) {
        // The reason has two sources: the error of the reading for an ordinary file, or the kind
        // of entry when it is no file, in which case no reading was tried and `error` is empty.
        if (why)
            *why = there.isFile() ? error : os::notAFileReason(folder.filePath(fi.fileName()), there.kind);
        return std::nullopt;
    }
    // The bytes are taken as windows-1251 whatever the file holds; an act in another encoding
    // would show garbled Cyrillic.
    QStringDecoder dec("windows-1251");
    return QString(dec.decode(*bytes));
}

void TFormReestr::RxSpeedButton1Click()
{
    if (!data_.ReportsAll || data_.ReportsAll->isEmpty())
        return;
    const QString path = data_.ReportsAll->fieldByName(QStringLiteral("FILE_OSH")).asString().trimmed();
    QString why;
    const std::optional<QString> text = ReadActFile(path, &why);
    if (!text) {
        // An empty `why` means that the file is not there and the path is named; otherwise the
        // file exists and the reason for not showing it is given.
        dialogs::dialogs().information(QStringLiteral("Информация"),
                                       why.isEmpty() ? QStringLiteral("Не найден файл с ошибками расчета реестра (") + path
                                               + QStringLiteral(")")
                                                     : QStringLiteral("Файл с ошибками расчета реестра не показан: ") + why);
        return;
    }
    if (showText) {
        showText(path, *text);
        return;
    }
    QDialog dlg(this);
    dlg.setWindowTitle(path);
    dlg.resize(900, 650);
    auto* lay = new QVBoxLayout(&dlg);
    auto* view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(*text);
    lay->addWidget(view);
    dlg.setWindowState(Qt::WindowMaximized);
    dlg.exec();
}

void TFormReestr::ReopenRegister()
{
    // Taken before the reload, which replaces rows_ and puts the first listed case in the current
    // row. The loop below finds the same case by ID_ILL: one that stood at position 4 and now
    // stands at 2 is made current there. If it has left the list, the first case stays current.
    const QVariant id = ReestrField(QStringLiteral("ID_ILL"));
    RefreshReestr();
    CalcReestr(false);
    if (id.isNull())
        return;
    for (int i = 0; i < int(listed_.size()); ++i) {
        if (intOf(rows_.value(listed_[i], QStringLiteral("ID_ILL"))) == intOf(id)) {
            SetCurrent(i);
            break;
        }
    }
}

int TFormReestr::reportRepn() const
{
    return data_.ReportsAll ? data_.ReportsAll->fieldByName(QStringLiteral("REPN")).asInt() : 0;
}

// Gathers the conditions of the register for the statement. The values are filled in whether or
// not their cond flag is set, so it is the flags that say which of them apply. The caller must
// have a report open, as Enter2Reestr checks.
RegisterScope TFormReestr::scope() const
{
    RegisterScope s;
    s.condRepn = CondRepn;
    s.condPeriod = CondPeriod;
    s.condLpu = CondLpu;
    s.condOplat = CondOplat;
    s.condTipStac = CondTipStac;
    s.condInogor = CondInogor;
    s.onlyNSZ = OnlyNSZ;
    s.onlyRepeated = OnlyRepeated;
    // The register's report gives every condition, so that the list matches its header.
    const db::Query& r = *data_.ReportsAll;
    s.repn = r.fieldByName(QStringLiteral("REPN")).asInt();
    s.tipStac = r.fieldByName(QStringLiteral("TIP_STAC")).asInt();
    s.lpu = r.fieldByName(QStringLiteral("LPU")).asInt();
    s.period = r.fieldByName(QStringLiteral("DATE_BEG")).asDate();
    s.inogor = r.fieldByName(QStringLiteral("INOGOR")).asString().trimmed();
    s.curOplat = CurOplat;
    s.reportEndDate = ReportEndDate;
    s.interrupt = RegFilterInterrupt;
    s.intensive = RegFilterIntensive;
    s.extren = RegFilterExtren;
    s.kuracia = RegFilterKuracia;
    return s;
}

void TFormReestr::Enter2Reestr(bool Reset, bool show)
{
    if (!data_.ReportsAll || data_.ReportsAll->isEmpty())
        return;
    ShowRegisterHeader();
    // Must be set before SortBy below: the refresh it starts passes this date to the statement
    // through scope() and to the stage query in rowChanged.
    ReportEndDate = data_.ReportsAll->fieldByName(QStringLiteral("DATE_END")).asDate();
    // Without Reset the marks and filters of the last visit are kept, and the register is only
    // reloaded.
    if (Reset) {
        MarkList.clear();
        ParentCaseList.clear();
        JointStayList.clear();
        ResetFilter();
    }
    // This is what loads the register: SortBy cancels the sorting and ends in RefreshReestr. The
    // totals must follow it, since they are added up from the rows it loads.
    SortBy(SortKey::None);
    CalcReestr(false);
    const TWxDBase::RepWmod w = data_.rep_wmod(reportRepn());
    modernVisible_ = w.ffoms > 0;
    // The four columns of money sources appear only when the report has an amount above zero in
    // them. Column 17 has a second use: StageTableModel::data looks at it before colouring МЭС
    // codes.
    RxDBGrid2->setColumnHidden(17, w.ffoms <= 0);
    RxDBGrid2->setColumnHidden(18, w.zared <= 0);
    RxDBGrid2->setColumnHidden(19, w.train <= 0);
    RxDBGrid2->setColumnHidden(20, w.onech_cost <= 0);
    // exec keeps the caller here until the window is closed. When the window is already on screen,
    // the reload above is all that happens.
    if (show && !isVisible())
        exec();
}

// Each label shows the report's own value while its condition is on, and a word for "all" when the
// condition is off, so the heading matches the rows that scope() asks for. A hospital type not
// found in the TS table reads "нет данных".
void TFormReestr::ShowRegisterHeader()
{
    const db::Query& r = *data_.ReportsAll;
    LabelLPU->setText(CondLpu ? r.fieldByName(QStringLiteral("LPUNAME")).asString().trimmed() : QStringLiteral("Все ЛПУ"));
    if (CondTipStac) {
        QString name = QStringLiteral("нет данных");
        if (data_.TS && data_.TS->locate(QStringLiteral("ID"), r.fieldByName(QStringLiteral("TIP_STAC")).asInt()))
            name = data_.TS->fieldByName(QStringLiteral("NAME")).asString().trimmed();
        LabelTS->setText(name);
    } else {
        LabelTS->setText(QStringLiteral("все типы стационаров"));
    }
    LabelM->setText(CondPeriod ? data_.ReportsAllMonth() : QStringLiteral("все месяца"));
    LabelInog->setText(CondInogor ? data_.ReportsAllInog() : QStringLiteral("все"));
}

// The columns for hospital, payment and hospital type are shown only when their condition is off.
// With the condition on, all rows share one value, which would only take up room.
void TFormReestr::applyOwnColumnVisibility()
{
    RxDBGrid2->setColumnHidden(26, CondLpu);
    RxDBGrid2->setColumnHidden(27, CondOplat);
    RxDBGrid2->setColumnHidden(28, CondTipStac);
}

// Reloads the register from the database and rebuilds the list. It does not work out totals;
// callers that want them call CalcReestr afterwards.
void TFormReestr::RefreshReestr()
{
    DetailScrollOn = true;
    applyOwnColumnVisibility();
    // The ready-made selections hold until the next refresh.
    QueryFilters.clearSelections();
    lastError_.clear();
    try {
        ReestrStatement st(data_.MainSDB);
        // The statement object ends with this block while rows_ lives on, so RegisterRows has to
        // hold the rows itself.
        rows_ = RegisterRows(st.open(scope(), QueryFilters, Sort));
    } catch (const db::DbError& e) {
        // After a failure the list is emptied, so that rows of the earlier conditions do not stand
        // under the new ones; lastError_ keeps the text of the failure.
        rows_ = RegisterRows();
        lastError_ = dialogs::describeFailure(e);
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
    }
    const int repn = reportRepn();
    // Loaded before ApplyRecordFilters on purpose: that call ends in rowChanged, which looks into
    // ParentCaseList to show or hide the button with the parent's data.
    if (WorkYear > 2008) {
        ParentCaseList = getParentsID(data_.MainSDB, repn);
    }
    if (WorkYear >= 2010 && TipStac == 1)
        JointStayList = getAppList(data_.MainSDB, repn, CurOplat);
    ApplyRecordFilters();
    // Comes after the filtering because the marks go only to the cases then in listed_. The switch
    // is turned off by TitleFilter and ResetFilter, so later refreshes do not write the marks
    // again.
    if (MarkOnRefresh) {
        try {
            const QStringList held = MarkListedCases(data_.MainSDB, rows_, listed_, MarkValue);
            if (!held.isEmpty())
                dialogs::dialogs().warning(QStringLiteral("Внимание"), HeldMarksWarning(held, false));
        } catch (const std::exception& e) {
            dialogs::showFailure(QStringLiteral("Ошибка"), e, QStringLiteral("Отметка о выборке"));
        }
    }
}

// Sifts the loaded rows through Records without asking the database for the register again.
// listed_ keeps the order of rows_, so the sorting of the statement is preserved.
void TFormReestr::ApplyRecordFilters()
{
    listed_.clear();
    for (int i = 0; i < rows_.size(); ++i) {
        if (acceptsRow(Records, rows_, i))
            listed_.push_back(i);
    }
    caseModel->reset();
    updateMarkCount();
    // With an empty list there is no row to make current, so rowChanged is called directly to
    // clear the stages left from the earlier case.
    if (!listed_.empty())
        SetCurrent(0);
    else
        rowChanged();
}

// Gives an index into rows_, not the row of the grid, or -1 when no case is current. The upper
// bound is checked because the view's index may still come from a longer list.
int TFormReestr::CurrentRow() const
{
    const QModelIndex cur = RxDBGrid2->currentIndex();
    if (!cur.isValid() || cur.row() >= int(listed_.size()))
        return -1;
    return listed_[cur.row()];
}

// With no current case the lookup is made for row -1; callers treat a null or a 0 from here as no
// case.
QVariant TFormReestr::ReestrField(const QString& field) const
{
    return rows_.value(CurrentRow(), field);
}

// Takes a position in listed_. Column 1 is used because column 0 is hidden. rowChanged is called
// here as well, since the view sends no signal when that row is already the current one.
void TFormReestr::SetCurrent(int listedIndex)
{
    RxDBGrid2->setCurrentIndex(caseModel->index(listedIndex, 1));
    rowChanged();
}

// Brings the stage grid and the parent button in line with the current case. It does nothing until
// the first RefreshReestr has set DetailScrollOn.
void TFormReestr::rowChanged()
{
    if (!DetailScrollOn)
        return;
    const int row = CurrentRow();
    if (row < 0) {
        ReestrSQLMTL.reset();
        stageModel->clear();
        sbParents->setVisible(false);
        return;
    }
    const int id = intOf(rows_.value(row, QStringLiteral("ID_ILL")));
    // The query is built once and then reopened with new values as the user moves through the
    // list. An empty list and hideEvent drop it, after which it is built again here.
    if (!ReestrSQLMTL)
        ReestrSQLMTL = std::make_unique<db::Query>(data_.MainSDB, QStringLiteral("select * from sp_rMTLDetail(:p_ID_ILL, :p_ONDATE)\n%where"));
    ReestrSQLMTL->setParam(QStringLiteral("p_ID_ILL"), id);
    ReestrSQLMTL->setParam(QStringLiteral("p_ONDATE"), ReportEndDate);
    // The condition is a piece of SQL text and not a value, so it goes in as a macro in place of
    // %where. When CurOplat is 1 only stages with rOPLAT = 1 are read; otherwise the macro is
    // empty and all stages come.
    ReestrSQLMTL->setMacro(QStringLiteral("where"), CurOplat == 1 ? db::SqlFragment(QStringLiteral("where rOPLAT = 1")) : db::SqlFragment());
    try {
        ReestrSQLMTL->open();
        stageModel->load(*ReestrSQLMTL);
        for (int c : {0, 21, 22})
            RxDBGrid1->setColumnHidden(c, true);
    } catch (const db::DbError& e) {
        // On failure the grid is cleared, so the stages of the earlier case do not stand under the
        // new one.
        stageModel->clear();
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
    }
    if (WorkYear > 2008)
        sbParents->setVisible(ParentCaseList.contains(id));
}

// Adds up the listed cases, or only the marked ones among them when the box is ticked. The stage
// count comes from a separate query that knows the report, the payment and the НСЗ flag but no
// filters, so it is left out after the button: 12 cases and 30 stages show as "12 (30)" on loading
// and as "12" after the button.
void TFormReestr::CalcReestr(bool fromButton)
{
    totals_ = calcTotals(rows_, listed_, MarkList, CBSelect->isChecked());
    stageCount_ = colMtl(data_.MainSDB, reportRepn(), CurOplat, OnlyNSZ);
    showTotals(totals_, !fromButton);
}

void TFormReestr::showTotals(const ReestrTotals& t, bool withStages, bool plainCost)
{
    LabelILL->setText(withStages ? QStringLiteral("%1 (%2)").arg(t.cases).arg(stageCount_) : QString::number(t.cases));
    LabelKD->setText(QString::number(t.kd));
    // The padded form fills the amount with spaces on the left to 15 characters, so an 8-character
    // sum gets 7 of them; the plain form is the bare amount.
    LabelCOST->setText(plainCost ? moneyText(t.cost) : moneyText(t.cost).rightJustified(15) + QStringLiteral(" р."));
    lbKDOMS->setText(QString::number(t.kdoms));
    for (QLabel* l : {LabelILL, LabelKD, lbKDOMS, LabelCOST})
        l->setEnabled(true);
}

void TFormReestr::disableTotals()
{
    for (QLabel* l : {LabelILL, LabelKD, lbKDOMS, LabelCOST})
        l->setEnabled(false);
}

// Puts the filters back to "no condition", which is -1 for the four flags. It neither reloads the
// list nor touches MarkList or the sorting; the callers do what they need of that.
void TFormReestr::ResetFilter()
{
    RegFilterInterrupt = -1;
    RegFilterIntensive = -1;
    RegFilterExtren = -1;
    RegFilterKuracia = -1;
    for (QString* s : {&RegFilterResult, &RegFilterIshod, &RegFilterMkb, &RegFilterMes, &RegFilterProfile,
                       &RegFilterRaion, &RegFilterMesStac, &RegFilterMidKd})
        s->clear();
    QueryFilters.clear();
    MarkOnRefresh = false;
    Records.clear();
}

void TFormReestr::ResetAndRefresh()
{
    ResetFilter();
    RefreshReestr();
    // Shows the figures kept from the last CalcReestr and makes the labels active again; nothing
    // is added up anew here.
    showTotals(totals_, true);
}

void TFormReestr::ResetAndCancelSort()
{
    ResetFilter();
    // The sorting is part of the statement, so it has to be cancelled before RefreshReestr opens
    // it.
    Sort.cancel();
    for (int i = 0; i < 8; ++i)
        sortItems[i]->setChecked(false);
    RefreshReestr();
    showTotals(totals_, true);
}

void TFormReestr::ToggleMark()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    const int id = intOf(rows_.value(row, QStringLiteral("ID_ILL")));
    if (MarkList.contains(id))
        MarkList.remove(id);
    else
        MarkList.insert(id);
    updateMarkCount();
}

// Replaces the marks by those of the listed cases. Marks on cases that a filter hides are lost:
// with marks on 1 and 9 and a list of 1, 2, 3 the result is 1, 2, 3.
void TFormReestr::MarkAll()
{
    MarkList.clear();
    for (int row : listed_)
        MarkList.insert(intOf(rows_.value(row, QStringLiteral("ID_ILL"))));
    updateMarkCount();
}

void TFormReestr::UnmarkAll()
{
    MarkList.clear();
    updateMarkCount();
}

void TFormReestr::updateMarkCount()
{
    // This is the size of the whole set, so it can exceed the number of grey rows when marked
    // cases are filtered out. The repaint is asked for by hand because a change in MarkList sends
    // no signal from the model.
    lbSelCount->setText(QString::number(MarkList.size()));
    RxDBGrid2->viewport()->update();
}

void TFormReestr::SortBy(SortKey key)
{
    if (key == SortKey::None)
        Sort.cancel();
    else
        Sort.choose(key);
    // The ticks are set afresh because Qt toggles a checkable item when it is clicked. Choosing
    // the same key again to reverse the order would otherwise take its tick away.
    for (int i = 0; i < 8; ++i)
        sortItems[i]->setChecked(Sort.key == SortKey(i + 1));
    RefreshReestr();
}

// Asks for a filter by the column whose title was clicked, in either grid, or by surname from the
// keyboard. Columns in the list below take no filter. The dialog's answer goes to a separate
// method, which can work without the dialog being run.
void TFormReestr::TitleFilter(const QString& field)
{
    MarkOnRefresh = false;
    static const QStringList noFilter = {"RID", "RNMTL", "RDOCDO", "RKDMES", "RKDSVMES", "RKDNOT", "RKD", "RKDMESSROK",
                                         "ROCNCOST", "RDOPCOST", "RCOST", "NAME", "FATHER", "NAIM", "FIO", "RKDFMTL",
                                         "VID_RASCHETA"};
    if (noFilter.contains(field, Qt::CaseInsensitive))
        return;
    const int result = fltrForm->EnterFilter(field);
    ApplyTitleFilterResult(field, result);
}

void TFormReestr::ApplyTitleFilterResult(const QString& field, int result)
{
    // Yes applies the filter and No resets the filters; with any other answer, such as closing the
    // window, the list and the totals stay as they are.
    if (result != mrYes && result != mrNo)
        return;
    disableTotals();
    const int page = TfltrForm::PageOf(field);
    if (result == mrNo) {
        // An insurer filter writes that insurer's figures into the labels, so the whole register's
        // figures are put back. After a reset from another column the labels stay grey. The reset
        // covers the filters of all columns, not of this one alone.
        if (page == 21)
            showTotals(totals_, true);
        ResetFilter();
        RefreshReestr();
        return;
    }
    try {
        // Wrong input is refused here by an exception, before Records has been touched, so the
        // list keeps its present filters.
        fltrForm->CheckInput(page);
    } catch (const db::ColumnValueError& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return;
    }
    // The changes are made on a copy. Only the members of this page are cleared, so filters set on
    // other columns go on applying together with the new one.
    RecordFilters next = Records;
    // The column's own record filter is built anew; incomplete input leaves it off.
    auto off = [&](auto& member) { member.reset(); };
    switch (page) {
    case 3: off(next.kd); break;
    case 6: off(next.pol); break;
    case 9: off(next.mtl); break;
    case 10: off(next.cost); break;
    // A surname filter owns two members, the surname and the initial; clearing just one would
    // leave half of the former filter at work. The pages for series, case number and birth date
    // have pairs for the same reason.
    case 11: off(next.family); off(next.nameInitial); break;
    case 12: off(next.seria); off(next.seriaPolis); break;
    case 13: off(next.number); break;
    case 14: off(next.nomibExact); off(next.nomibRange); break;
    case 15: off(next.dr); off(next.adults); break;
    case 19: next.pension = false; break;
    case 21: off(next.compPolis); break;
    case 22: off(next.kdf); break;
    case 23: off(next.oper); break;
    case 25: off(next.expert); break;
    case 26: next.ekmp = false; break;
    case 30: next.mod = false; break;
    default: break;
    }
    const bool complete = fltrForm->BuildRecordFilter(field, next);
    Records = next;
    // Incomplete input leaves the column without a record filter, and the rows already loaded are
    // only sifted again. Complete input goes on to a full reload.
    if (!complete) {
        ApplyRecordFilters();
        return;
    }
    RefreshReestr();
    if (page == 21 && Records.compPolis) {
        // The insurer's share is picked from the totals already worked out: 2779 and 2778 have
        // their own, and any other code takes i2989. A copy is shown so that totals_ keeps the
        // figures of the whole register for the reset.
        const InsurerTotals& i = *Records.compPolis == QLatin1String("2779") ? totals_.i2779
            : *Records.compPolis == QLatin1String("2778")                    ? totals_.i2778
                                                                             : totals_.i2989;
        ReestrTotals shown = totals_;
        shown.cases = i.cases;
        shown.kd = i.kd;
        shown.cost = i.cost;
        showTotals(shown, false, true);
    }
}

void TFormReestr::ExtraFilter(int page)
{
    static const char* const fields[] = {"WEEK_DAY", "#SVMES", "#MISMATCH", "#OUTDATE", "#KSG"};
    // The names with # are not columns; they tell the filter window which page to open. A page
    // other than 24, 27, 28 or 29 falls to the last name, #KSG.
    const char* field = page == 24 ? fields[0] : page == 27 ? fields[1] : page == 28 ? fields[2] : page == 29 ? fields[3] : fields[4];
    const int result = fltrForm->EnterFilter(QLatin1String(field));
    ApplyExtraFilterResult(page, result);
}

void TFormReestr::ApplyExtraFilterResult(int page, int result)
{
    if (result == mrNo) {
        ResetAndCancelSort();
        return;
    }
    if (result != mrYes)
        return;
    // The selection is built on a copy that is not stored back, so it lasts for this one opening.
    // Clearing first means that the new selection replaces an earlier one, while the other query
    // filters stay in force.
    RegisterQueryFilters f = QueryFilters;
    f.clearSelections();
    // The boxes are read as typed, or refused by their names: the list stays as it was.
    try {
    switch (page) {
    case 24:
        for (int i = 0; i < 7; ++i) {
            if (fltrForm->rbWeekday[i]->isChecked())
                f.weekday = i;
        }
        f.weekdayOverMes = fltrForm->cbWeekdayOverMes->isChecked();
        break;
    case 27: f.svmes = true; break;
    case 28: f.mesProfileMismatch = true; break;
    case 29:
        // Without a date the command only resets.
        if (!fltrForm->cbOutStacDate->isChecked()) {
            ResetAndCancelSort();
            return;
        }
        // An unreadable date is thrown into the catch below, the same way out as a wrong КСГ
        // number, so in both cases the list has not yet been changed.
        if (!fltrForm->deOutStac->date().isValid())
            throw fltrForm->deOutStac->refusal();
        f.outStacDate = fltrForm->deOutStac->date();
        break;
    case 31: {
        const int from = TfltrForm::KsgNumber(fltrForm->editKSG_FROM, QStringLiteral("№ КСГ с"));
        const int to = TfltrForm::KsgNumber(fltrForm->editKSG_TO, QStringLiteral("№ КСГ по"));
        // The bounds may be typed in either order: 40 and 12 become the range 12 to 40.
        RegFilterKsgFrom = std::min(from, to);
        RegFilterKsgTo = std::max(from, to);
        f.ksg = std::make_pair(RegFilterKsgFrom, RegFilterKsgTo);
        break;
    }
    default: return;
    }
    } catch (const db::ColumnValueError& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return;
    }
    // Reopened directly: the next refresh drops the selection again.
    lastError_.clear();
    try {
        ReestrStatement st(data_.MainSDB);
        // Opens with f, which RefreshReestr would not do, as it uses QueryFilters. The parent and
        // joint-stay lists are not read again; the report is the same, so they still hold.
        rows_ = RegisterRows(st.open(scope(), f, Sort));
    } catch (const db::DbError& e) {
        rows_ = RegisterRows();
        lastError_ = dialogs::describeFailure(e);
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
    }
    ApplyRecordFilters();
    // The figures were worked out for another set of rows and are not added up here, so they are
    // greyed.
    disableTotals();
}

// The conditions are written into the window only after Yes. Then the list is reloaded, the
// heading follows the new conditions, and the totals come last because they need the new rows.
void TFormReestr::FiltrBtnClick()
{
    caseForm->Load(*this);
    if (caseForm->exec() != mrYes)
        return;
    caseForm->Store(*this);
    RefreshReestr();
    ShowRegisterHeader();
    CalcReestr(false);
}

void TFormReestr::ColumnsClick()
{
    TfmColumns dlg(*RxDBGrid2, this);
    dlg.FormShow();
    if (dlg.exec() == QDialog::Accepted)
        dlg.Apply();
}

void TFormReestr::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    // Handled before the base class, where Esc would close the dialog. Here it takes off the
    // filters and the sorting and leaves the window open.
    if (key == Qt::Key_Escape) {
        ResetAndCancelSort();
        return;
    }
    if (key == Qt::Key_F3) {
        BitBtn5Click();
        return;
    }
    if (key == Qt::Key_F2) {
        BitBtn7Click();
        return;
    }
    if (key == Qt::Key_F1) {
        BitBtnStatClick();
        return;
    }
    if (e->modifiers() & Qt::ShiftModifier) {
        // Shift+1..8 by the key's position on the keyboard, whatever the layout.
        static const int shifted[] = {Qt::Key_Exclam, Qt::Key_At, Qt::Key_NumberSign, Qt::Key_Dollar,
                                      Qt::Key_Percent, Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk};
        for (int i = 0; i < 8; ++i) {
            // Shift with a digit may arrive as the symbol or as the digit itself. Shift+3 comes as
            // # on one layout and as 3 on another; both give i = 2 and so SortKey(3).
            if (key == shifted[i] || key == Qt::Key_1 + i) {
                SortBy(SortKey(i + 1));
                return;
            }
        }
    }
    // On a Russian layout the Z key types "я", so the letter is compared as text too, in either
    // case.
    if (key == Qt::Key_Z || e->text().compare(QStringLiteral("я"), Qt::CaseInsensitive) == 0) {
        TitleFilter(QStringLiteral("FAMILY"));
        return;
    }
    QDialog::keyPressEvent(e);
}

// Sees the key presses of the case grid before the grid does. Space toggles the mark; the command
// keys and anything with Shift go to keyPressEvent. Returning true keeps the grid from acting on
// them as well, while arrows and the rest pass through.
bool TFormReestr::eventFilter(QObject* o, QEvent* e)
{
    if (o == RxDBGrid2 && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Space) {
            ToggleMark();
            return true;
        }
        if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Z || k->key() == Qt::Key_F1 || k->key() == Qt::Key_F2
            || k->key() == Qt::Key_F3 || (k->modifiers() & Qt::ShiftModifier)) {
            keyPressEvent(k);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFormReestr::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    RxDBGrid2->setFocus();
    // The column of all bed-days is shown only for payment kind 2. The next column is narrowed
    // when CurOplat is 1, as headerData then gives it the short title.
    RxDBGrid2->setColumnHidden(14, CurOplat != 2);
    RxDBGrid2->setColumnWidth(15, CurOplat == 1 ? 24 : 45);
    // The НСЗ condition does not carry over to a new showing. setChecked does not emit clicked, so
    // the flag, the list and the totals are brought in line by hand.
    if (chkNCZ->isChecked()) {
        chkNCZ->setChecked(false);
        OnlyNSZ = false;
        RefreshReestr();
        CalcReestr(false);
    }
}

// Leaves no filters behind for the next showing and gives up the stage query and the acts
// connection. connectActsForSanctions opens that connection again when a sanctions command needs
// it.
void TFormReestr::hideEvent(QHideEvent* e)
{
    ResetFilter();
    ReestrSQLMTL.reset();
    data_.con1.close();
    QDialog::hideEvent(e);
}

void TFormReestr::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The diagnosis text takes the width left over by the other columns, but never less than 100:
    // a window of 1200 gives 530, one of 700 gives 100. The profile column of the stage grid
    // follows the same rule with 700 taken off, so 1200 gives it 500.
    RxDBGrid2->setColumnWidth(12, std::max(100, width() - 670));
    RxDBGrid1->setColumnWidth(2, std::max(100, width() - 700));
}

} // namespace zared::vorlask
