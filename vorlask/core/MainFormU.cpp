#include "MainFormU.h"

#include "CommonU.h"
#include "PropU.h"
#include "ReportRules.h"

#include "platform/db/DbError.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"

#include <QBrush>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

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
        if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
            const RowColours c = reportRowColours(rawValue(index.row(), QStringLiteral("INOGOR")).toString(),
                                                  rawValue(index.row(), QStringLiteral("OPLAT")));
            const auto& colour = role == Qt::BackgroundRole ? c.background : c.font;
            return colour ? QVariant(QBrush(*colour)) : QVariant();
        }
        return db::QueryTableModel::data(index, role);
    }
};

QPushButton* disabledButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setEnabled(false);
    return b;
}

QToolButton* disabledDropDown(const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setMenu(new QMenu(b));
    b->setEnabled(false);
    return b;
}

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(title_);
    setMinimumSize(650, 501);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    buildControls();
}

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
    reportsModel_->setColumns({"MONTH", "INOG", "DATE_PR", "CNT_CASES", "KDOMS", "OCNCOST", "DATE_BEG", "DATE_END",
                               "SEE3COLOR"});
    const std::pair<const char*, const char*> titles[] = {
        {"MONTH", "Месяц"}, {"INOG", "Иногор."}, {"DATE_PR", "Принят"}, {"CNT_CASES", "Случаев"},
        {"KDOMS", "К/Д"}, {"OCNCOST", "Сумма"}, {"DATE_BEG", "С"}, {"DATE_END", "По"}, {"SEE3COLOR", "ЭКМП"}};
    for (auto [f, t] : titles)
        reportsModel_->setColumnTitle(QString::fromLatin1(f), QString::fromUtf8(t));
    reportsModel_->setColumnDecimals(QStringLiteral("OCNCOST"), 2);
    DBGridRep->setModel(reportsModel_);
    for (int c = 6; c <= 8; ++c)
        DBGridRep->setColumnHidden(c, true);
    grid->addWidget(DBGridRep, 0, 1);

    auto* commands = new QHBoxLayout;
    auto* GroupBox1 = new QGroupBox(QStringLiteral(" Работа с реестрами "), TabSheetHistory);
    auto* g1 = new QVBoxLayout(GroupBox1);
    SpeedButtonReestr = disabledButton(QStringLiteral("Реестр пролеченных больных"), GroupBox1);
    SpeedButton1 = disabledButton(QStringLiteral("Реестр по профилям"), GroupBox1);
    SpeedButton2 = disabledButton(QStringLiteral("Реестр по компаниям"), GroupBox1);
    SpeedButtonAnaliz = disabledDropDown(QStringLiteral("Анализ реестров ЛПУ(общ.)"), GroupBox1);
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButtonReestr, SpeedButton1, SpeedButton2, SpeedButtonAnaliz})
        g1->addWidget(w);
    commands->addWidget(GroupBox1);
    auto* GroupBox2 = new QGroupBox(QStringLiteral(" Работа с базой "), TabSheetHistory);
    auto* g2 = new QGridLayout(GroupBox2);
    SBReports = disabledDropDown(QStringLiteral("Прием отчетов"), GroupBox2);
    BitBtn4 = disabledDropDown(QStringLiteral("Справочники"), GroupBox2);
    SBHistory = disabledButton(QStringLiteral("История отчетов"), GroupBox2);
    g2->addWidget(SBReports, 0, 0);
    g2->addWidget(BitBtn4, 0, 1);
    g2->addWidget(SBHistory, 1, 0, 1, 2);
    g2->addWidget(new QLabel(QStringLiteral("База стационара:"), GroupBox2), 2, 0);
    WxDBName = new QLabel(GroupBox2);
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
    const std::pair<QRadioButton*, int> kinds[] = {{rbOMS, 1}, {rbBud, 2}, {rbVMP, 6}, {rbReabil, 7}};
    for (auto [rb, k] : kinds) {
        g3->addWidget(rb);
        connect(rb, &QRadioButton::clicked, this, [this, k = k] { SetOplat(k); });
    }
    bottom->addWidget(GroupBox3, 1);
    ButtonExit = new QPushButton(QStringLiteral("Выход"), central);
    ButtonExit->setToolTip(QStringLiteral("Закончить работу с программой"));
    connect(ButtonExit, &QPushButton::clicked, this, &TMainForm::ButtonExitClick);
    bottom->addWidget(ButtonExit);
    outer->addLayout(bottom);

    // The hospital list's context menu.
    pmShowLPU = new QMenu(this);
    pmShowLPU->addAction(QStringLiteral("Только ЛПУ со стационарами"), this, &TMainForm::N125Click);
    pmShowLPU->addAction(QStringLiteral("Пока зать все ЛПУ"), this, &TMainForm::N126Click);
    connect(DBGridLPU, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmShowLPU->popup(DBGridLPU->viewport()->mapToGlobal(p)); });

    // The settings dialog; the other commands join as their windows are built.
    QMenu* N104 = menuBar()->addMenu(QStringLiteral("Настройка"));
    N104->addAction(QStringLiteral("Настройки программы"), this, &TMainForm::N105Click);
}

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
    if (result.outcome != StartResult::Outcome::Connected || !data_->MainSDB.isOpen())
        return result.outcome == StartResult::Outcome::Connected
            ? StartResult{StartResult::Outcome::TerminateRequested, 0}
            : result;

    WxDBName->setText(data_->WxDBName);

    // The database version; any error leaves "<не установлена>".
    SetDBVersion(data_->ReadDBVersion());

    try {
        data_->LPUSQL = std::make_unique<db::Query>(data_->MainSDB);
        reopenLpu(WorkYear < 2016 ? data_->LpuSqlOld() : data_->BuildLpuSql());
        data_->OpenSharedTables();
    } catch (const std::exception&) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Ошибка открытия таблиц основной БД"));
        throw;
    }

    RadioButtonS1Click(1);

    // Numbers are read and written with "." whatever the workstation's locale.
    QLocale::setDefault(QLocale::c());

    connect(DBGridLPU->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { reopenReports(); });
    if (lpuModel_->rowCount() > 0)
        DBGridLPU->selectRow(0);
    return result;
}

void TMainForm::reopenLpu(const QString& sql)
{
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
    const QModelIndex current = DBGridLPU->selectionModel() ? DBGridLPU->selectionModel()->currentIndex() : QModelIndex();
    if (!current.isValid())
        return 0;
    return lpuModel_->rawValue(current.row(), QStringLiteral("ID")).toInt();
}

bool TMainForm::SelectLpu(int id)
{
    for (int r = 0; r < lpuModel_->rowCount(); ++r) {
        if (lpuModel_->rawValue(r, QStringLiteral("ID")).toInt() == id) {
            DBGridLPU->selectRow(r);
            DBGridLPU->selectionModel()->setCurrentIndex(lpuModel_->index(r, 0),
                                                         QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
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
        if (reportsModel_->fieldName(c) == field
            && (field == QLatin1String("MONTH") || field == QLatin1String("INOG") || field == QLatin1String("SEE3COLOR")))
            return reportsModel_->data(reportsModel_->index(row, c), Qt::DisplayRole);
    }
    return reportsModel_->rawValue(row, field);
}

void TMainForm::reopenReports()
{
    if (!data_ || !data_->MainSDB.isOpen())
        return;
    if (!data_->Reports)
        data_->Reports = std::make_unique<db::Query>(data_->MainSDB, QString::fromUtf8(ReportsSql));
    data_->Reports->setParam(QStringLiteral("lpu"), CurrentLpu());
    data_->Reports->setParam(QStringLiteral("ts"), reportsTipStac_);
    data_->Reports->setParam(QStringLiteral("oplat"), reportsOplat_);
    data_->Reports->open();
    reportsModel_->load(*data_->Reports);
    if (reportsModel_->rowCount() > 0)
        DBGridRep->selectRow(0);
}

void TMainForm::FormShow()
{
    if (CurOplat == 1 || CurOplat == 2) {
        ReportsFilter = reportsFilterForOplat(CurOplat);
        reportsTipStac_ = 1;
        reportsOplat_ = CurOplat;
    }
    reopenReports();
}

void TMainForm::FormActivate()
{
    DBGridLPU->setFocus();
    LVersionDB->setText(DBVersion);
    LVersionDBReq->setText(RequiredDBVersion);
    LabelUpdDB->setText(versionWarning(DBVersion));
    if (CurOplat == 1 || CurOplat == 2) {
        (CurOplat == 1 ? rbOMS : rbBud)->setChecked(true);
        updatePaymentButtons();
    }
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
    SpeedButton2->setEnabled(SpeedButton2Live && CurOplat != 2);
}

void TMainForm::RadioButtonS1Click(int tipStac)
{
    TipStac = static_cast<quint8>(tipStac);
    ReportsFilter = reportsFilter(TipStac, CurOplat);
    reportsTipStac_ = TipStac;
    reportsOplat_ = CurOplat;
    reopenReports();
}

void TMainForm::SetOplat(int kind)
{
    if (CurOplat == kind)
        return;
    CurOplat = kind;
    // The round-the-clock reports of the new kind; the type-of-stay choice stays as it is.
    ReportsFilter = reportsFilterForOplat(kind);
    reportsTipStac_ = 1;
    reportsOplat_ = kind;
    reopenReports();
    updatePaymentButtons();
}

void TMainForm::N125Click()
{
    data_->LpuWhere = LpuWhereStac;
    reopenLpu(data_->BuildLpuSql());
}

void TMainForm::N126Click()
{
    data_->LpuWhere.clear();
    reopenLpu(data_->BuildLpuSql());
}

void TMainForm::ButtonExitClick()
{
    close();
}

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

void TMainForm::FormCloseQuery()
{
    if (closed_ || !data_)
        return;
    closed_ = true;
    data_->WriteBackSettings();
    data_->CompleteIntakeSettings(IntakeProgramPath);
}

void TMainForm::ApplicationEvents1Exception(const std::exception& e)
{
    if (const auto* dbe = dynamic_cast<const db::DbError*>(&e)) {
        if (dbe->sqlCode() == -551) {
            dialogs::dialogs().error(QStringLiteral("Отказано в доступе"),
                                     QStringLiteral("Недостаточно прав для выполнения операции"));
            return;
        }
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Произошла ошибка\n\r") + dbe->message());
        return;
    }
    dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Произошла ошибка\n\r") + QString::fromUtf8(e.what()));
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    event->accept();
}

} // namespace zared::vorlask
