/*
 * Builds and runs the main window, where a hospital, a type of stay and a payment kind choose the
 * accepted reports, and buttons and menus open the work on them. The constructor makes widgets and
 * menus without a database; FormCreate then starts the data module and fills the lists, the first
 * showing settles the main menu, and each activation refreshes the labels. Each choice ends in
 * reopenReports, which runs one query with the hospital and the two filter fields. Menu items come
 * from MenuTable: buildMenus makes the actions, UpdateCommands greys them with a reason, and
 * RunItem sends a chosen one to its handler. Handlers ask for other windows through interfaces
 * that may be null, and then say that the window is not built.
 */
#include "MainFormU.h"

#include "CommonU.h"
#include "SmallScreen.h"
#include "PropU.h"
#include "ReportRules.h"
#include "VorlaskServices.h"

#include "platform/db/DbError.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/dialogs/Failure.h"

#include "common/DateEdits.h"
#include "common/ProgramLocale.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zared::vorlask {

namespace {

// The accepted reports of one hospital with their case count, bed days and cost.
const char* const ReportsSql =
    "select r.REPN, r.LPU, r.TIP_STAC, r.OPLAT, r.INOGOR, r.DATE_BEG, r.DATE_END, r.DATE_PR,\n"
    "       r.SEE1, r.SEE2, r.SEE3,\n"
    "       cast('' as varchar(10)) as \"MONTH\", cast('' as varchar(5)) as INOG, cast('' as varchar(1)) as SEE3COLOR,\n"
    "       (select CAST(count(distinct m.id_ill) AS INTEGER) from mtl m where m.repn=r.repn and m.oplat=r.oplat) as CNT_CASES,\n"
    "       (select sum(m.kdoms) from mtl m where m.repn=r.repn and m.oplat=r.oplat) as KDOMS,\n"
    "       (select sum(m.ocncost) from mtl m where m.repn=r.repn and m.oplat=r.oplat) as OCNCOST\n"
    "  from reports r\n"
    " where r.lpu=:lpu and r.see1=1 and r.see2=1 and r.tip_stac=:ts and r.oplat=:oplat\n"
    " order by r.lpu, r.inogor, r.date_beg";

// The report grid: calculated texts and the row colours.
class ReportsModel : public db::QueryTableModel {
public:
    using db::QueryTableModel::QueryTableModel;

    // MONTH, INOG and SEE3COLOR come from the query as empty placeholders, so that the grid has
    // columns for them; their text is worked out here from DATE_BEG, INOGOR and SEE3. Whatever is
    // not handled here goes to the base model.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const QString field = fieldName(index.column());
        if (role == Qt::DisplayRole) {
            if (field == QLatin1String("MONTH"))
                return MonthNameOfDate(rawValue(index.row(), QStringLiteral("DATE_BEG")).toDate());
            if (field == QLatin1String("INOG"))
                return inogText(rawValue(index.row(), QStringLiteral("INOGOR")).toString().trimmed());
            if (field == QLatin1String("SEE3COLOR"))
                return rawValue(index.row(), QStringLiteral("SEE3")).toInt() == 1 ? QStringLiteral("V") : QString();
        }
        // The colours depend on INOGOR and OPLAT of the row and not on the column, so a row is
        // coloured as a whole. Without a colour an invalid value is returned and the view uses its
        // own.
        if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
            const RowColours c = reportRowColours(rawValue(index.row(), QStringLiteral("INOGOR")).toString(),
                                                  rawValue(index.row(), QStringLiteral("OPLAT")));
            const auto& colour = role == Qt::BackgroundRole ? c.background : c.font;
            return colour ? QVariant(QBrush(*colour)) : QVariant();
        }
        return db::QueryTableModel::data(index, role);
    }
};

QToolButton* dropDown(const QString& text, QMenu* menu, QToolButton::ToolButtonPopupMode mode, QWidget* parent)
{
    // The button does not own the menu; the form does. With InstantPopup a press anywhere opens
    // the menu, while MenuButtonPopup keeps the arrow for the menu and lets the rest of the button
    // send clicked.
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setPopupMode(mode);
    b->setMenu(menu);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    KeepMenuArrowClear(b);
    return b;
}

// Items whose analysis page shows "ЦРБ Село" in the totals group.
bool showsVillageTotals(const QString& item)
{
    static const QStringList items = {"N110", "N23", "N3451", "N61", "N71", "N891", "N113"};
    return items.contains(item);
}

// A path that may be longer than the room the window gives it (a server's path, a deep folder):
// shown whole when it fits, else with its middle left out so that its start and its file name
// stay, and always whole in its tooltip. The label's text stays the whole path.
class PathLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setPath(const QString& path)
    {
        setText(path);
        setToolTip(path);
        update();
    }
    // Limits the width the label demands from the layout to that of a short file name. Without the
    // limit a long server path would push the window wider; a path shorter than this keeps its own
    // smaller width.
    QSize minimumSizeHint() const override
    {
        const QSize hint = QLabel::minimumSizeHint();
        return QSize(std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("…/stac2018.fdb"))), hint.height());
    }

protected:
    // Draws the text instead of QLabel, which would cut it off at the edge. The shortening is
    // worked out at each painting, so it follows the width the label has at that moment.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect room = contentsRect();
        painter.drawText(room, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()));
    }
};

} // namespace

// Needs no database: data_ is made later, in FormCreate, and the methods that run before it test
// the pointer.
TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(title_);
    setMinimumSize(650, 501);
    // The flags name only minimise and close, so the window offers no maximise button. They are
    // set before the first showing, because changing them hides a visible window.
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    buildControls();
}

// The two globals are cleared only while they still point to this form and its data module. The
// module is a child of the form and is deleted after this body, so nobody can reach it through
// WxDBase by then.
TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
    if (WxDBase == data_)
        WxDBase = nullptr;
}

void TMainForm::buildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    PageControl1 = new QTabWidget(central);
    outer->addWidget(PageControl1);
    auto* TabSheetHistory = new QWidget(PageControl1);
    PageControl1->addTab(TabSheetHistory, QStringLiteral("Выбор отчета"));
    auto* grid = new QGridLayout(TabSheetHistory);

    // Left: hospitals and the type of stay.
    auto* left = new QVBoxLayout;
    DBGridLPU = new QTableView(TabSheetHistory);
    DBGridLPU->setToolTip(QStringLiteral("Список доступных для выбора ЛПУ"));
    DBGridLPU->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridLPU->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridLPU->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridLPU->setContextMenuPolicy(Qt::CustomContextMenu);
    lpuModel_ = new db::QueryTableModel(this);
    lpuModel_->setColumns({QStringLiteral("ID"), QStringLiteral("NAME")});
    lpuModel_->setColumnTitle(QStringLiteral("ID"), QStringLiteral("Код ЛПУ"));
    lpuModel_->setColumnTitle(QStringLiteral("NAME"), QStringLiteral("Наименование ЛПУ"));
    DBGridLPU->setModel(lpuModel_);
    // The headers in the desktop's font are not cut off; the name takes the rest of the width.
    DBGridLPU->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    DBGridLPU->horizontalHeader()->setStretchLastSection(true);
    left->addWidget(DBGridLPU, 1);
    left->addWidget(new QLabel(QStringLiteral("Вид оплаты:"), TabSheetHistory));
    CBOplat = new QCheckBox(QStringLiteral("только ОМС"), TabSheetHistory);
    CBOplat->setChecked(true);
    CBOplat->setEnabled(false);
    left->addWidget(CBOplat);
    GroupBoxStac = new QGroupBox(QStringLiteral(" Тип стационара "), TabSheetHistory);
    GroupBoxStac->setToolTip(QStringLiteral("Выбор типа стационара"));
    auto* stac = new QVBoxLayout(GroupBoxStac);
    RadioButtonS1 = new QRadioButton(QStringLiteral("стационар круглосуточный"), GroupBoxStac);
    RadioButtonS2 = new QRadioButton(QStringLiteral("дневной при поликлинике"), GroupBoxStac);
    RadioButtonS3 = new QRadioButton(QStringLiteral("стационар на дому"), GroupBoxStac);
    RadioButtonS4 = new QRadioButton(QStringLiteral("стационар при стационаре"), GroupBoxStac);
    RadioButtonS1->setChecked(true);
    // Each lambda copies the current number, so the four buttons keep 1, 2, 3 and 4 though the
    // variable goes on counting. The clicked signal comes from the user and not from setChecked,
    // so the preset above starts no query.
    int kind = 1;
    for (QRadioButton* rb : {RadioButtonS1, RadioButtonS2, RadioButtonS3, RadioButtonS4}) {
        stac->addWidget(rb);
        connect(rb, &QRadioButton::clicked, this, [this, kind] { RadioButtonS1Click(kind); });
        ++kind;
    }
    left->addWidget(GroupBoxStac);
    auto* ver = new QHBoxLayout;
    ver->addWidget(new QLabel(QStringLiteral("Вер. базы:"), TabSheetHistory));
    LVersionDB = new QLabel(TabSheetHistory);
    LVersionDB->setEnabled(false);
    ver->addWidget(LVersionDB, 1);
    left->addLayout(ver);
    grid->addLayout(left, 0, 0, 2, 1);

    // Right: reports and the commands.
    DBGridRep = new QTableView(TabSheetHistory);
    DBGridRep->setToolTip(QStringLiteral("Список принятых отчетов, выбранного ЛПУ"));
    DBGridRep->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridRep->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridRep->setEditTriggers(QAbstractItemView::NoEditTriggers);
    reportsModel_ = new ReportsModel(this);
    // The order matters twice: the grid shows the columns in it, and the loop below hides some by
    // their position.
    reportsModel_->setColumns({"MONTH", "INOG", "DATE_PR", "CNT_CASES", "KDOMS", "OCNCOST", "DATE_BEG", "DATE_END",
                               "SEE3COLOR"});
    const std::pair<const char*, const char*> titles[] = {
        {"MONTH", "Месяц"}, {"INOG", "Иногор."}, {"DATE_PR", "Принят"}, {"CNT_CASES", "Случаев"},
        {"KDOMS", "К/Д"}, {"OCNCOST", "Сумма"}, {"DATE_BEG", "С"}, {"DATE_END", "По"}, {"SEE3COLOR", "ЭКМП"}};
    for (auto [f, t] : titles)
        reportsModel_->setColumnTitle(QString::fromLatin1(f), QString::fromUtf8(t));
    reportsModel_->setColumnDecimals(QStringLiteral("OCNCOST"), 2);
    DBGridRep->setModel(reportsModel_);
    // Positions 6 to 8 are DATE_BEG, DATE_END and SEE3COLOR. They are hidden but stay in the
    // model, where ReportValue can still find them. A column added before them in setColumns
    // shifts these numbers.
    for (int c = 6; c <= 8; ++c)
        DBGridRep->setColumnHidden(c, true);
    grid->addWidget(DBGridRep, 0, 1);

    auto* commands = new QHBoxLayout;
    auto* GroupBox1 = new QGroupBox(QStringLiteral(" Работа с реестрами "), TabSheetHistory);
    auto* g1 = new QVBoxLayout(GroupBox1);
    PMOtherPrg = new QMenu(this);
    PMRefBook = new QMenu(this);
    PMAnaliz = new QMenu(this);
    SpeedButtonReestr = new QPushButton(QStringLiteral("&Реестр пролеченных больных"), GroupBox1);
    SpeedButton1 = new QPushButton(QStringLiteral("Реестр по &профилям"), GroupBox1);
    SpeedButton2 = new QPushButton(QStringLiteral("Реестр по &компаниям"), GroupBox1);
    SpeedButtonAnaliz = dropDown(QStringLiteral("&Анализ реестров ЛПУ(общ.)"), PMAnaliz,
                                 QToolButton::MenuButtonPopup, GroupBox1);
    SpeedButtonAnaliz->setToolTip(QStringLiteral("Анализ реестров"));
    connect(SpeedButtonReestr, &QPushButton::clicked, this, &TMainForm::SpeedButtonReestrClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &TMainForm::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TMainForm::SpeedButton2Click);
    // The empty name stands for the button itself; menu items come with their own name through
    // RunItem.
    connect(SpeedButtonAnaliz, &QToolButton::clicked, this, [this] { SpeedButtonAnalizClick(QString()); });
    connect(DBGridRep, &QAbstractItemView::doubleClicked, this, [this] { SpeedButtonReestrClick(); });
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButtonReestr, SpeedButton1, SpeedButton2, SpeedButtonAnaliz})
        g1->addWidget(w);
    commands->addWidget(GroupBox1);
    auto* GroupBox2 = new QGroupBox(QStringLiteral(" Работа с базой "), TabSheetHistory);
    auto* g2 = new QGridLayout(GroupBox2);
    SBReports = dropDown(QStringLiteral("Прием &отчетов"), PMOtherPrg, QToolButton::InstantPopup, GroupBox2);
    SBReports->setToolTip(QStringLiteral("Запуск программы приема отчетов и программы состояния отчетов"));
    BitBtn4 = dropDown(QStringLiteral("&Справочники"), PMRefBook, QToolButton::InstantPopup, GroupBox2);
    BitBtn4->setToolTip(QStringLiteral("Просмотр справочников базы данных"));
    SBHistory = new QPushButton(QStringLiteral("&История отчетов"), GroupBox2);
    connect(SBHistory, &QPushButton::clicked, this, &TMainForm::SBHistoryClick);
    g2->addWidget(SBReports, 0, 0);
    g2->addWidget(BitBtn4, 0, 1);
    g2->addWidget(SBHistory, 1, 0, 1, 2);
    g2->addWidget(new QLabel(QStringLiteral("База стационара:"), GroupBox2), 2, 0);
    WxDBName = new PathLabel(GroupBox2);
    WxDBName->setStyleSheet(QStringLiteral("color: blue"));
    g2->addWidget(WxDBName, 2, 1);
    auto* titleLabel = new QLabel(title_, GroupBox2);
    titleLabel->setEnabled(false);
    g2->addWidget(titleLabel, 3, 0, 1, 2);
    g2->addWidget(new QLabel(QStringLiteral("Треб. версия базы:"), GroupBox2), 4, 0);
    LVersionDBReq = new QLabel(GroupBox2);
    LVersionDBReq->setEnabled(false);
    g2->addWidget(LVersionDBReq, 4, 1);
    LabelUpdDB = new QLabel(GroupBox2);
    LabelUpdDB->setStyleSheet(QStringLiteral("color: red"));
    LabelUpdDB->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g2->addWidget(LabelUpdDB, 5, 0, 1, 2);
    commands->addWidget(GroupBox2);
    grid->addLayout(commands, 1, 1);

    // Bottom: payment kind and exit.
    auto* bottom = new QHBoxLayout;
    GroupBox3 = new QGroupBox(QStringLiteral("Вид оплаты"), central);
    auto* g3 = new QHBoxLayout(GroupBox3);
    rbOMS = new QRadioButton(QStringLiteral("ОМС"), GroupBox3);
    rbBud = new QRadioButton(QStringLiteral("Бюджет"), GroupBox3);
    rbVMP = new QRadioButton(QStringLiteral("ВМП"), GroupBox3);
    rbReabil = new QRadioButton(QStringLiteral("Реабилитация"), GroupBox3);
    rbOMS->setChecked(true);
    // These numbers become CurOplat and are bound to the query's :oplat, so they have to match the
    // values stored in the reports. They are not positions of the buttons: the third one is 6.
    const std::pair<QRadioButton*, int> kinds[] = {{rbOMS, 1}, {rbBud, 2}, {rbVMP, 6}, {rbReabil, 7}};
    for (auto [rb, k] : kinds) {
        g3->addWidget(rb);
        // The init-capture makes a copy of k, since not every compiler accepts a structured
        // binding captured by its plain name.
        connect(rb, &QRadioButton::clicked, this, [this, k = k] { SetOplat(k); });
    }
    bottom->addWidget(GroupBox3, 1);
    ButtonExit = new QPushButton(QStringLiteral("В&ыход"), central);
    ButtonExit->setToolTip(QStringLiteral("Закончить работу с программой"));
    connect(ButtonExit, &QPushButton::clicked, this, &TMainForm::ButtonExitClick);
    bottom->addWidget(ButtonExit);
    outer->addLayout(bottom);

    // The hospital list's context menu.
    pmShowLPU = new QMenu(this);
    pmShowLPU->addAction(QStringLiteral("Только ЛПУ со стационарами"), this, &TMainForm::N125Click);
    pmShowLPU->addAction(QStringLiteral("Пока зать все ЛПУ"), this, &TMainForm::N126Click);
    // For a scrolling view the signal gives the point in the viewport's coordinates. Mapping it
    // from the table itself would shift the menu by the height of the header.
    connect(DBGridLPU, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmShowLPU->popup(DBGridLPU->viewport()->mapToGlobal(p)); });

    // Has to come after all the buttons are made, because it ends in UpdateCommands, which sets
    // their state and tooltips.
    buildMenus();
    // Installed on the application, so that eventFilter also sees key presses that go to other
    // windows of the program.
    qApp->installEventFilter(this);
}

// Makes one action for each entry of MenuTable, separators included, and files it in items_ under
// the entry's name. The loops over the table elsewhere take the action from there without a null
// test, so no entry may be left out.
void TMainForm::buildMenus()
{
    const QHash<QString, QMenu*> roots = {{QStringLiteral("PMOtherPrg"), PMOtherPrg},
                                          {QStringLiteral("PMRefBook"), PMRefBook},
                                          {QStringLiteral("PMAnaliz"), PMAnaliz}};
    // QMenu shows no tooltips of its items unless told to, and UpdateCommands puts the reason for
    // a disabled item there.
    for (QMenu* m : {PMOtherPrg, PMRefBook, PMAnaliz})
        m->setToolTipsVisible(true);
    for (const MenuItemDef& d : MenuTable()) {
        const QString name = QString::fromLatin1(d.name);
        const QString parent = QString::fromLatin1(d.parent);
        const QString caption = QString::fromUtf8(d.caption);
        QAction* action = nullptr;
        if (parent == QLatin1String("MainMenu")) {
            QMenu* menu = menuBar()->addMenu(caption);
            menu->setToolTipsVisible(true);
            submenus_.insert(name, menu);
            action = menu->menuAction();
        } else {
            // A submenu is registered only when its own entry is reached, so in the table a parent
            // has to stand before its children.
            QMenu* into = roots.contains(parent) ? roots.value(parent) : submenus_.value(parent);
            Q_ASSERT(into);
            if (d.act == Act::Separator) {
                action = into->addSeparator();
            } else if (d.act == Act::Submenu) {
                QMenu* menu = into->addMenu(caption);
                menu->setToolTipsVisible(true);
                submenus_.insert(name, menu);
                action = menu->menuAction();
            } else {
                // "&" in a caption is a literal ampersand, not a mnemonic.
                action = into->addAction(QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
                connect(action, &QAction::triggered, this, [this, name] { RunItem(name); });
            }
        }
        action->setObjectName(name);
        action->setData(d.tag);
        items_.insert(name, action);
    }
    // These two menus decide at each opening what they show, as the keys held at that moment and
    // the payment kind count.
    connect(PMRefBook, &QMenu::aboutToShow, this, &TMainForm::PMRefBookPopup);
    connect(PMAnaliz, &QMenu::aboutToShow, this, &TMainForm::PMAnalizPopup);
    // The invoice register needs a report row: its state follows the row when the menu opens.
    connect(submenus_.value(QStringLiteral("N75")), &QMenu::aboutToShow, this, &TMainForm::UpdateCommands);
    // The menu bar's titles carry mnemonics; every other item keeps its text as written.
    for (auto [name, mnemonic] : {std::pair{"N60", "&Меню пользователя"}, std::pair{"N64", "Раздел а&дминистратора"},
                                  std::pair{"N75", "Реестр с&четов"}, std::pair{"N104", "&Настройка"}})
        submenus_.value(QString::fromLatin1(name))->setTitle(QString::fromUtf8(mnemonic));
    // Nothing is shown under a rule before the first showing decides.
    applyVisibility(QStringLiteral("MainMenu"), MenuContext{});
    UpdateCommands();
}

// Connects the data module and fills the window. An outcome other than Connected goes back to the
// caller before any list is touched. An error while the lists are opened is shown and then thrown
// on, so the caller has to expect both ways of failing.
StartResult TMainForm::FormCreate(const TWxDBase::Environment& env)
{
    MainForm = this;
    data_ = new TWxDBase(this);
    WxDBase = data_;
    StartResult result;
    try {
        result = data_->Start(env);
    } catch (const std::exception&) {
        // What the start sequence does not report itself ends the program here.
        dialogs::dialogs().error(QStringLiteral("Ошибка подключения!"),
                                 QStringLiteral("Проверьте правильность параметров подключения."));
        return {StartResult::Outcome::ExitNow, 1};
    }
    // Connected with the main database closed is no usable start and is turned into
    // TerminateRequested; other outcomes pass through as they are.
    if (result.outcome != StartResult::Outcome::Connected || !data_->MainSDB.isOpen())
        return result.outcome == StartResult::Outcome::Connected
            ? StartResult{StartResult::Outcome::TerminateRequested, 0}
            : result;

    // The cast holds because buildControls makes this label as a PathLabel.
    static_cast<PathLabel*>(WxDBName)->setPath(data_->WxDBName);
    // Without settings MaintenanceKeys keeps the value it had; with settings that lack the entry,
    // Ctrl+CapsLock is used.
    if (data_->Settings)
        MaintenanceKeys = ParseGateKeys(data_->Settings->readString(QStringLiteral("Params"), QStringLiteral("MaintenanceKeys"),
                                                                    QStringLiteral("Ctrl+CapsLock")));
    // The maintenance commands are the server administrator's, whatever the keyboard says.
    try {
        ServerAdmin = IsAdministrator(
            data_->MainSDB.scalar(QStringLiteral("select current_user from rdb$database")).toString());
    } catch (const std::exception&) {
        // When the server does not answer, the user counts as no administrator and the start goes
        // on.
        ServerAdmin = false;
    }

    // The database version; any error leaves "<не установлена>".
    SetDBVersion(data_->ReadDBVersion());

    try {
        // The query object has to exist before reopenLpu, which only gives it new text and opens
        // it. Which of the two hospital lists comes first depends on the working year.
        data_->LPUSQL = std::make_unique<db::Query>(data_->MainSDB);
        data_->LpuListOld = startsOnOldLpuList(WorkYear);
        reopenLpu(data_->LpuListOld ? data_->LpuSqlOld() : data_->BuildLpuSql());
        connect(data_, &TWxDBase::LPUSQLReopened, this, &TMainForm::ReopenLpuList, Qt::UniqueConnection);
        data_->OpenSharedTables();
    } catch (const std::exception&) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Ошибка открытия таблиц основной БД"));
        throw;
    }

    // Brings TipStac and the filter in line with the radio button that buildControls checked, and
    // loads the reports for it.
    RadioButtonS1Click(1);

    // Texts and dates in Russian; numbers are read and written with "." whatever the
    // workstation's locale. An empty date's calendar opens at the database's year.
    ApplyProgramLocale();
    SetWorkingYearSource([] { return int(WorkYear); });

    // Connected only after the first loading. From here on a move to another hospital row reloads
    // the reports.
    connect(DBGridLPU->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { reopenReports(); });
    if (lpuModel_->rowCount() > 0)
        DBGridLPU->selectRow(0);
    return result;
}

void TMainForm::reopenLpu(const QString& sql)
{
    // The hospital has to be read before the load replaces the rows. It is looked up again by its
    // code, since its row number may differ in the new list. If it is gone, or none was chosen
    // (0), the first row is taken; an empty list leaves 0 and the reports are asked for hospital
    // 0.
    const int keep = CurrentLpu();
    data_->LPUSQL->setSql(sql);
    data_->LPUSQL->open();
    lpuModel_->load(*data_->LPUSQL);
    if (keep == 0 || !SelectLpu(keep)) {
        if (lpuModel_->rowCount() > 0)
            DBGridLPU->selectRow(0);
    }
    reopenReports();
}

int TMainForm::CurrentLpu() const
{
    // Returns 0 when no row is current, which the callers take as no hospital chosen.
    const QModelIndex current = DBGridLPU->selectionModel() ? DBGridLPU->selectionModel()->currentIndex() : QModelIndex();
    if (!current.isValid())
        return 0;
    return lpuModel_->rawValue(current.row(), QStringLiteral("ID")).toInt();
}

bool TMainForm::SelectLpu(int id)
{
    // Looks the code up row by row. Without a match the selection stays as it was and false is
    // returned.
    for (int r = 0; r < lpuModel_->rowCount(); ++r) {
        if (lpuModel_->rawValue(r, QStringLiteral("ID")).toInt() == id) {
            DBGridLPU->selectRow(r);
            DBGridLPU->selectionModel()->setCurrentIndex(lpuModel_->index(r, 0),
                                                         QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
            // Called directly as well, because choosing the row that is already current sends no
            // change signal and the reports would stay unread.
            reopenReports();
            return true;
        }
    }
    return false;
}

int TMainForm::LpuCount() const
{
    return lpuModel_->rowCount();
}

int TMainForm::ReportCount() const
{
    return reportsModel_->rowCount();
}

QVariant TMainForm::ReportValue(int row, const QString& field) const
{
    // The calculated columns as the grid shows them, the rest as the database gives them.
    for (int c = 0; c < reportsModel_->columnCount(); ++c) {
        // Only these three need the detour through data(): their raw values are the empty
        // placeholders of the query.
        if (reportsModel_->fieldName(c) == field
            && (field == QLatin1String("MONTH") || field == QLatin1String("INOG") || field == QLatin1String("SEE3COLOR")))
            return reportsModel_->data(reportsModel_->index(row, c), Qt::DisplayRole);
    }
    return reportsModel_->rawValue(row, field);
}

void TMainForm::reopenReports()
{
    // Selection signals and the radio buttons lead here, so a call without an open database has to
    // end quietly.
    if (!data_ || !data_->MainSDB.isOpen())
        return;
    // The query is made once; later calls only change its three parameters and open it again.
    if (!data_->Reports)
        data_->Reports = std::make_unique<db::Query>(data_->MainSDB, QString::fromUtf8(ReportsSql));
    data_->Reports->setParam(QStringLiteral("lpu"), CurrentLpu());
    // The filter has its own two fields, because it can differ from the choice on screen: SetOplat
    // and FormShow set the type of stay to 1 without touching TipStac.
    data_->Reports->setParam(QStringLiteral("ts"), reportsTipStac_);
    data_->Reports->setParam(QStringLiteral("oplat"), reportsOplat_);
    data_->Reports->open();
    reportsModel_->load(*data_->Reports);
    if (reportsModel_->rowCount() > 0)
        DBGridRep->selectRow(0);
}

void TMainForm::FormShow()
{
    // For payment kinds 1 and 2 the window starts with round-the-clock reports; with another kind
    // the filter stays as it was set before.
    if (CurOplat == 1 || CurOplat == 2) {
        ReportsFilter = reportsFilterForOplat(CurOplat);
        reportsTipStac_ = 1;
        reportsOplat_ = CurOplat;
    }
    reopenReports();
    // The main menu by the user and the year; "Реестр счетов" keeps what it gets now.
    applyVisibility(QStringLiteral("MainMenu"), CurrentMenuContext());
    UpdateCommands();
}

// Runs whenever the window becomes active, so a return from another window also puts the focus on
// the hospital list and refreshes the version labels.
void TMainForm::FormActivate()
{
    DBGridLPU->setFocus();
    LVersionDB->setText(DBVersion);
    LVersionDBReq->setText(RequiredDBVersion);
    LabelUpdDB->setText(versionWarning(DBVersion));
    // setChecked sends no clicked signal, so this shows the payment kind without running SetOplat
    // and its query.
    if (CurOplat == 1 || CurOplat == 2)
        (CurOplat == 1 ? rbOMS : rbBud)->setChecked(true);
    UpdateCommands();
    // The version is appended to the title, so a second pass would append it again. The registry
    // is also written and let go only here; data_->Registry is null afterwards.
    if (!activatedOnce_) {
        activatedOnce_ = true;
        const QString version = FileVersionText(os::hostFacts().programPath());
        const QDateTime date = ExeFileDate();
        setWindowTitle(windowTitle() + QStringLiteral(" (v.") + version + QStringLiteral(" от ")
                       + (date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString())
                       + QStringLiteral(" )"));
        if (data_ && data_->Registry) {
            data_->Registry->writeString(QStringLiteral("Version"), version);
            data_->Registry->close();
            data_->Registry = nullptr;
        }
    }
}

void TMainForm::updatePaymentButtons()
{
    SpeedButton2Live = windowCommand(Command::CompanyRegister) != nullptr;
    // The button needs both the window behind it and a payment kind other than 2. The tooltip
    // explains only a missing window; for kind 2 it stays empty.
    SpeedButton2->setEnabled(SpeedButton2Live && CurOplat != 2);
    SpeedButton2->setToolTip(SpeedButton2Live ? QString() : NotBuiltText(QStringLiteral("Реестр по компаниям")));
}

void TMainForm::RadioButtonS1Click(int tipStac)
{
    // The choice goes both to TipStac, which remembers it, and to the filter field the query uses.
    // This also ends a difference between the two left by SetOplat.
    TipStac = static_cast<quint8>(tipStac);
    ReportsFilter = reportsFilter(TipStac, CurOplat);
    reportsTipStac_ = TipStac;
    reportsOplat_ = CurOplat;
    reopenReports();
}

void TMainForm::SetOplat(int kind)
{
    // A click on the kind already chosen does nothing, so it does not reset the type of stay in
    // the filter.
    if (CurOplat == kind)
        return;
    CurOplat = kind;
    // The round-the-clock reports of the new kind; the type-of-stay choice stays as it is.
    ReportsFilter = reportsFilterForOplat(kind);
    // Example: with stay type 2 chosen, a change to kind 6 lists reports of type 1 and kind 6,
    // while TipStac and its radio button stay at 2. A click on any type-of-stay button then
    // filters by that type again.
    reportsTipStac_ = 1;
    reportsOplat_ = kind;
    reopenReports();
    updatePaymentButtons();
}

void TMainForm::N125Click()
{
    // Sets the condition before the query text is built from it. LpuListOld is switched off as
    // well, so a later ReopenLpuList builds the same kind of list again.
    data_->LpuWhere = LpuWhereStac;
    data_->LpuListOld = false;
    reopenLpu(data_->BuildLpuSql());
}

void TMainForm::N126Click()
{
    data_->LpuWhere.clear();
    data_->LpuListOld = false;
    reopenLpu(data_->BuildLpuSql());
}

void TMainForm::ReopenLpuList(int id)
{
    // Rebuilds the list in the form it has now and then moves to the hospital given. If that one
    // is not in the list, the choice made by reopenLpu stands.
    reopenLpu(data_->LpuListOld ? data_->LpuSqlOld() : data_->BuildLpuSql());
    SelectLpu(id);
}

void TMainForm::ButtonExitClick()
{
    close();
}

// Places data_->ReportsAll on the report selected in the grid, which the register windows need
// before they open. False means that no row is selected or that its number was not found; the
// callers then open nothing.
bool TMainForm::MakeDetailRep()
{
    const QModelIndex current = DBGridRep->selectionModel()->currentIndex();
    if (!current.isValid())
        return false;
    const QVariant repn = reportsModel_->rawValue(current.row(), QStringLiteral("REPN"));
    data_->OpenReportsAll();
    return data_->ReportsAll->locate(QStringLiteral("REPN"), repn);
}

void TMainForm::N105Click()
{
    TfmProp dlg(*data_, this);
    dlg.exec();
}

// ---- commands ----------------------------------------------------------------------------------

MenuContext TMainForm::CurrentMenuContext() const
{
    // Taken anew at each call and not kept, because the maintenance keys count only as they are at
    // that moment.
    MenuContext c;
    c.AuthMode = AuthMode;
    c.CurUserName = CurUserName;
    c.WorkYear = WorkYear;
    c.CurOplat = CurOplat;
    c.ServerOK = ServerOK;
    c.GVV = data_ && data_->ShowGVVMenu;
    c.GateKeys = gateKeysInForce();
    c.ServerAdmin = ServerAdmin;
    return c;
}

// Needs the modifier held and the toggle on at once: with Ctrl+CapsLock, Ctrl pressed while
// CapsLock is lit. Where the system cannot tell the toggle's state, the one followed by
// eventFilter is used; a toggle not yet seen counts as off.
bool TMainForm::gateKeysInForce() const
{
    const os::HostFacts& host = os::hostFacts();
    if (!host.modifierHeld(MaintenanceKeys.modifier))
        return false;
    const std::optional<bool> on = host.toggleOn(MaintenanceKeys.toggle);
    return on ? *on : followedToggles_.value(int(MaintenanceKeys.toggle), false);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // Where the desktop cannot report a toggle key, follow it from the presses the program sees.
    // A key event passes the filter once per widget it propagates to: count it once.
    if (event->type() == QEvent::KeyPress && qobject_cast<QWidget*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const std::optional<os::ToggleKey> toggle = key->key() == Qt::Key_CapsLock ? std::optional(os::ToggleKey::CapsLock)
            : key->key() == Qt::Key_NumLock    ? std::optional(os::ToggleKey::NumLock)
            : key->key() == Qt::Key_ScrollLock ? std::optional(os::ToggleKey::ScrollLock)
                                               : std::nullopt;
        // The address alone would not do to know an event again, since a new event can be created
        // at the address of an old one; the timestamp tells them apart. Auto-repeat is left out
        // because holding the key switches the lock only once.
        if (toggle && !key->isAutoRepeat() && (event != lastToggleEvent_ || key->timestamp() != lastToggleTime_)) {
            lastToggleEvent_ = event;
            lastToggleTime_ = key->timestamp();
            followedToggles_[int(*toggle)] = !followedToggles_.value(int(*toggle), false);
        }
    }
    // The key is only watched and goes on to the widget it was meant for.
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::applyVisibility(const QString& menu, const MenuContext& ctx)
{
    // Touches only the items below the named root menu, so each menu can be decided at its own
    // time: the main menu at the first showing, the two drop-down menus whenever they open.
    for (const MenuItemDef& d : MenuTable()) {
        if (RootMenu(d) == menu)
            items_.value(QString::fromLatin1(d.name))->setVisible(ItemVisible(d, ctx));
    }
}

void TMainForm::updateInsurerCaptions()
{
    // Each insurer's item names its insurer as the reference book of companies has it.
    for (const MenuItemDef& d : MenuTable()) {
        const QString code = InsurerCode(d);
        if (code.isEmpty())
            continue;
        // Before the data module exists there is no reference book to ask, and the code itself
        // serves as the name.
        QString name = data_ ? InsurerBookName(data_->MainSDB, code) : QStringLiteral("СМО ") + code;
        items_.value(QString::fromLatin1(d.name))->setText(name.replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
}

void TMainForm::PMRefBookPopup()
{
    // Captions, visibility and state are renewed in this order before the menu appears, so the
    // user sees the insurers' names and the rules as they are now.
    updateInsurerCaptions();
    applyVisibility(QStringLiteral("PMRefBook"), CurrentMenuContext());
    UpdateCommands();
}

void TMainForm::PMAnalizPopup()
{
    applyVisibility(QStringLiteral("PMAnaliz"), CurrentMenuContext());
    UpdateCommands();
}

// Gives the first day of the selected report's period. False stands for no selected row and also
// for a row without a valid date; dateBeg is then of no use to the caller.
bool TMainForm::currentReportDate(QDate& dateBeg) const
{
    const QModelIndex current = DBGridRep->selectionModel() ? DBGridRep->selectionModel()->currentIndex() : QModelIndex();
    if (!current.isValid())
        return false;
    dateBeg = reportsModel_->rawValue(current.row(), QStringLiteral("DATE_BEG")).toDate();
    return dateBeg.isValid();
}

void TMainForm::setCommandState(QWidget* button, bool enabled, const QString& caption, const QString& hint)
{
    button->setEnabled(enabled);
    button->setToolTip(enabled ? hint : NotBuiltText(caption));
}

// An empty reason means enabled, so the text and the state cannot disagree. The invoice register
// has one more condition, a selected report, which is tested only when no other reason was found.
void TMainForm::UpdateCommands()
{
    const MenuContext ctx = CurrentMenuContext();
    QDate dateBeg;
    const bool haveReport = currentReportDate(dateBeg);
    for (const MenuItemDef& d : MenuTable()) {
        QAction* a = items_.value(QString::fromLatin1(d.name));
        QString reason = DisabledReason(d, ctx);
        if (reason.isEmpty() && d.act == Act::InvoiceRegister && !haveReport)
            reason = QString::fromUtf8(d.caption) + QStringLiteral(": не выбран отчёт в списке принятых отчётов");
        a->setEnabled(reason.isEmpty());
        a->setToolTip(reason); // empty: the caption
    }
    setCommandState(SpeedButtonReestr, registerWindows() != nullptr, QStringLiteral("Реестр пролеченных больных"), QString());
    setCommandState(SBHistory, registerWindows() != nullptr, QStringLiteral("История отчетов"), QString());
    setCommandState(SpeedButton1, windowCommand(Command::ProfileRegister) != nullptr,
                    QStringLiteral("Реестр по профилям"), QString());
    updatePaymentButtons();
    // This button is not disabled when the analysis window is missing: its menu also holds report
    // types, which another interface opens.
    SpeedButtonAnaliz->setToolTip(analysisWindow() ? QStringLiteral("Анализ реестров")
                                                   : QStringLiteral("Анализ реестров. ")
                                                         + NotBuiltText(QStringLiteral("Окно анализа реестров")));
}

// The common way for menu items that act. Whether the item is allowed is asked again with a fresh
// context, because the keys or the payment kind may have changed since the menu was last updated.
void TMainForm::RunItem(const QString& name)
{
    const MenuItemDef* d = FindMenuItem(name);
    if (!d)
        return;
    if (!ItemEnabled(*d, CurrentMenuContext())) {
        // Reached although disabled (a shortcut, a stale menu): say why, do nothing.
        dialogs::dialogs().information(QStringLiteral("Информация"), DisabledReason(*d, CurrentMenuContext()));
        return;
    }
    switch (d->act) {
    case Act::Submenu:
    case Act::Separator:
        return;
    case Act::Report:
    case Act::Page:
        SpeedButtonAnalizClick(name);
        return;
    case Act::RefBook:
        if (name == QLatin1String("N45"))
            N45Click();
        else
            N1Click(name);
        return;
    case Act::NewRef:
        N78Click(name);
        return;
    case Act::Window:
        // The command is used without a null test, so ItemEnabled above has to refuse an item
        // whose window is absent.
        windowCommand(d->command)->Run(*this);
        return;
    case Act::InvoiceRegister:
        N76Click(name);
        return;
    case Act::UserMenu:
        ShowUserMenu(name);
        return;
    case Act::AdminSection:
        ShowAdminSection(name);
        return;
    case Act::Settings:
        N105Click();
        return;
    case Act::StartProgram:
        N12Click(name);
        return;
    }
}

// Serves three cases: an item with a tag above 0 opens the report window for that report, another
// item opens the analysis window on its page, and an empty name means the button was pressed.
void TMainForm::SpeedButtonAnalizClick(const QString& sender)
{
    const MenuItemDef* item = sender.isEmpty() ? nullptr : FindMenuItem(sender);
    // 1. A report type: the report window, created for this one report.
    if (item && item->tag > 0) {
        IReportWindows* reports = reportWindows();
        if (!reports) {
            NotBuilt(QString::fromUtf8(item->caption));
            return;
        }
        std::unique_ptr<IReportWindow> window = reports->Create(this);
        fmAnGUZO = window.get();
        // Runs on return as well as on an exception from Execute. The global pointer is cleared
        // before the window is destroyed, so no code can reach the dead window through it.
        struct Release {
            std::unique_ptr<IReportWindow>& w;
            ~Release()
            {
                fmAnGUZO = nullptr;
                w.reset();
            }
        } release{window};
        window->Execute(item->tag);
        return;
    }

    // 2. A page of the analysis window, or the button itself.
    IAnalysisWindow* w = analysisWindow();
    if (!w) {
        NotBuilt(item ? QString::fromUtf8(item->caption) : QStringLiteral("Анализ реестров ЛПУ(общ.)"));
        return;
    }
    // The button itself names no analysis: it drops its menu down, so that the window always
    // opens on the page of the item chosen there (opened on no page, "Расчет" would run
    // whatever page was current, even one not offered this year).
    if (!item) {
        PMAnaliz->popup(SpeedButtonAnaliz->mapToGlobal(QPoint(0, SpeedButtonAnaliz->height())));
        return;
    }
    // For 2010 and later, and for 2009 only with AuthMode, the totals group is set up for the
    // item. In earlier years the window keeps the layout it came with.
    if (WorkYear > 2009 || (WorkYear == 2009 && AuthMode)) {
        const bool village = showsVillageTotals(sender);
        w->SetCB7Visible(village);
        w->SetGroupBox1Height(village ? 88 : 72);
    }
    // All tabs are hidden first, so only the page of the chosen item can appear; an item without a
    // page shows no tab.
    w->HidePageTabs();
    if (const std::optional<int> page = AnalysisPage(sender))
        w->ShowPageTab(*page);
    if (sender == QLatin1String("N111") || sender == QLatin1String("N24"))
        w->SetPaymentBoxes(QStringLiteral("ОМС"), QStringLiteral("ВМП"), false);
    else
        w->SetPaymentBoxes(QStringLiteral("ОМС(кроме НСЗ)"), QStringLiteral("ВМП(кроме НСЗ)"), true);
    if (sender == QLatin1String("N110") || sender == QLatin1String("N113"))
        w->ShowSampleType();
    // The hospital is noted before the modal window opens and chosen again afterwards. SelectLpu
    // also reloads the reports, so the list is fresh after the window closes.
    const int lpu = CurrentLpu();
    w->ShowModal();
    if (lpu != 0)
        SelectLpu(lpu);
}

void TMainForm::N1Click(const QString& sender)
{
    const MenuItemDef* item = FindMenuItem(sender);
    if (!item || item->act != Act::RefBook)
        return;
    IRefBooks* books = refBooks();
    if (!books) {
        NotBuilt(QString::fromUtf8(item->caption));
        return;
    }
    const int kind = item->arg;
    // Kinds 3 and 5 are opened as of today's date; the others get an empty date.
    const QDate onDate = kind == 3 || kind == 5 ? os::hostFacts().now().date() : QDate();
    books->Enter2RefBook(kind, QString(), onDate, 0);
}

void TMainForm::N45Click()
{
    N1Click(QStringLiteral("N45"));
}

void TMainForm::N78Click(const QString& sender)
{
    const MenuItemDef* item = FindMenuItem(sender);
    if (!item || item->act != Act::NewRef)
        return;
    INewRef* provider = newRef();
    if (!provider) {
        NotBuilt(QString::fromUtf8(item->caption));
        return;
    }
    // The window lives only for this call. The reference to show is passed in before ShowModal,
    // which returns only when the user is done.
    const std::unique_ptr<INewRefWindow> window = provider->Create(this);
    window->Enter2NewRef(item->arg, QString::fromUtf8(item->extra));
    window->ShowModal();
}

void TMainForm::N12Click(const QString& sender)
{
    // N13 starts the reports program; any other name starts the intake program.
    const QString path = sender == QLatin1String("N13") ? ReportsProgramPath : IntakeProgramPath;
    showMinimized();
    const QFileInfo file(path);
    if (file.exists() && file.isFile()) {
        // The program gets its folder as working folder and the one argument "TOLVEK"; Vorlask
        // stays minimised whatever the start gives.
        QProcess::startDetached(file.absoluteFilePath(), {QStringLiteral("TOLVEK")}, file.absolutePath());
        return;
    }
    dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Не найден файл ") + path);
    // Only a missing file brings the window back, so that the user is not left with a minimised
    // program and no other one started.
    showNormal();
}

void TMainForm::SpeedButtonReestrClick()
{
    IRegisterWindows* windows = registerWindows();
    // Tested although the button is disabled in this case: a double click on a report row also
    // leads here.
    if (!windows) {
        NotBuilt(QStringLiteral("Реестр пролеченных больных"));
        return;
    }
    const RegisterConditions conditions; // the six conditions on, only-NSZ and only-repeated off
    // The count comes first, so an empty list does not open ReportsAll for nothing. Without a
    // report the click has no effect and no message.
    if (ReportCount() > 0 && MakeDetailRep())
        windows->Enter2Reestr(conditions, true);
}

void TMainForm::SpeedButton1Click()
{
    IWindowCommand* profile = windowCommand(Command::ProfileRegister);
    if (!profile) {
        NotBuilt(QStringLiteral("Реестр по профилям"));
        return;
    }
    if (ReportCount() > 0 && MakeDetailRep())
        profile->Run(*this);
}

void TMainForm::SpeedButton2Click()
{
    IWindowCommand* company = windowCommand(Command::CompanyRegister);
    if (!company) {
        NotBuilt(QStringLiteral("Реестр по компаниям"));
        return;
    }
    // The same order as in the other registers: the company window opens only once ReportsAll
    // stands on the selected report.
    if (ReportCount() > 0 && MakeDetailRep())
        company->Run(*this);
}

void TMainForm::SBHistoryClick()
{
    IRegisterWindows* windows = registerWindows();
    if (!windows) {
        NotBuilt(QStringLiteral("История отчетов"));
        return;
    }
    // The history counts payment kinds from 0 in the order of the buttons, unlike CurOplat: the
    // third button is 2 here and 6 there.
    const int index = rbBud->isChecked() ? 1 : rbVMP->isChecked() ? 2 : rbReabil->isChecked() ? 3 : 0;
    windows->MakeReport(index);
    // The history posts its own edits; the main list shows what it changed.
    reopenReports();
}

void TMainForm::N76Click(const QString& sender)
{
    IInvoiceRegister* provider = invoiceRegister();
    if (!provider) {
        NotBuilt(QStringLiteral("Реестр счетов"));
        return;
    }
    QDate dateBeg;
    if (!currentReportDate(dateBeg))
        return; // disabled without a report row: no month to print
    // The register covers the one month in which the report begins, so it is passed twice: a
    // report from 1 March gives 3 and 3. N90 differs from the other item only in the third
    // argument.
    const int month = dateBeg.month();
    provider->PrintInvoiceRegister(month, month, sender == QLatin1String("N90"), false);
}

void TMainForm::ShowUserMenu(const QString& sender)
{
    IUserAdministration* admin = userAdministration();
    if (!admin) {
        NotBuilt(QStringLiteral("Смена пароля"));
        return;
    }
    const std::unique_ptr<IUserMenuWindow> window = admin->CreateUserMenu(this);
    // The tabs are hidden before a page is chosen, so the user cannot switch to the others from
    // here.
    window->HidePageTabs();
    if (sender == QLatin1String("N63"))
        window->SetActivePage(0);
    window->ShowModal();
}

void TMainForm::ShowAdminSection(const QString& sender)
{
    IUserAdministration* admin = userAdministration();
    if (!admin) {
        NotBuilt(QStringLiteral("Раздел администратора"));
        return;
    }
    const std::unique_ptr<IAdminWindow> window = admin->CreateAdmin(this);
    // Page, caption and size have to be set before ShowModal, which blocks until the window
    // closes. An error on the way, the failed connection below included, goes through the catch,
    // so both ways out close data_->ibDB.
    try {
        if (sender == QLatin1String("N65")) {
            window->SetPage(0);
            window->AppendCaption(QStringLiteral(" - Учётные записи"));
            window->SetSize(587, 317);
            window->SetBitBtn1Left(488);
        } else if (sender == QLatin1String("N66")) {
            window->SetPage(1);
            window->AppendCaption(QStringLiteral(" - Текущие подключения"));
            if (!data_->ConnectIBBase(data_->MainSDBParams.database))
                throw std::runtime_error("Нет подключения к базе данных для списка текущих подключений");
            window->RefreshConnections();
            window->SetSize(587, 317);
            window->SetBitBtn1Left(488);
        } else if (sender == QLatin1String("N72")) {
            window->SetPage(2);
            window->AppendCaption(QStringLiteral(" - Журнал событий"));
            window->FillJournalUsers();
            window->AddMaximizeBox();
        }
        window->ShowModal();
    } catch (...) {
        // The window's own connection goes first, then the shared one. The error is thrown on, so
        // whoever handles it still learns why the section did not open.
        window->DisconnectOwnConnection();
        data_->ibDB.close();
        throw;
    }
    data_->ibDB.close();
}

void TMainForm::FormCloseQuery()
{
    if (closed_ || !data_)
        return;
    // Set before the writing, so the settings are written back once at most, even when the window
    // is closed again or a write fails.
    closed_ = true;
    data_->WriteBackSettings();
    data_->CompleteIntakeSettings(IntakeProgramPath);
}

void TMainForm::ApplicationEvents1Exception(const std::exception& e)
{
    if (const auto* dbe = dynamic_cast<const db::DbError*>(&e)) {
        // The server's code for a missing right gets a message of its own, as the user needs other
        // rights and not the technical text. Other errors are described in full.
        if (dbe->sqlCode() == -551) {
            dialogs::dialogs().error(QStringLiteral("Отказано в доступе"),
                                     QStringLiteral("Недостаточно прав для выполнения операции"));
            return;
        }
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Произошла ошибка\n\r") + dialogs::describeFailure(e));
        return;
    }
    dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Произошла ошибка\n\r") + dialogs::describeFailure(e));
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events also come when the window returns from being minimised, as after N12Click.
    // Without the flag FormShow would then reset the filter and decide the main menu again.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; only gaining
    // counts.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // The settings are saved first, as accepting the event lets the window go; the close is not
    // refused.
    FormCloseQuery();
    event->accept();
}

} // namespace zared::vorlask
