#include "TfmTolvek.h"

#include "BuildInfo.h"
#include "ExcelRoutines.h"
#include "IntakeDispatch.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "IntakeServices.h"
#include "ReportPeriod.h"
#include "RunState.h"
#include "TDM.h"
#include "ListedFiles.h"
#include "TfmProp.h"
#include "TfmUnCorr.h"
#include "TolvekUtils.h"

#include "common/ConnectionFailure.h"
#include "common/HostRoutines.h"
#include "platform/db/OpenFailure.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/os/SafeFile.h"
#include "platform/registry/Registry.h"
#include "platform/dialogs/Failure.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace zared::tolvek {

namespace {

TfmTolvek* g_window = nullptr;

const QString Caption = QStringLiteral("Прием отчетов от ЛПУ");

QString ErrorText(const std::exception& e)
{
    return dialogs::describeFailure(e);
}

} // namespace

TfmTolvek* fmTolvek() { return g_window; }

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent)
{
    auto* grid = new QGridLayout(this);
    auto* group = new QButtonGroup(this);
    const int rows = (int(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group->addButton(b, i);
        grid->addWidget(b, i % rows, i / rows);
        buttons_ << b;
    }
    connect(group, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
}

int RadioGroup::itemIndex() const
{
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked())
            return i;
    return -1;
}

void RadioGroup::setItemIndex(int index)
{
    if (QRadioButton* b = buttons_.value(index))
        b->setChecked(true);
}

TolvekStartup TolvekStartup::FromProcess()
{
    TolvekStartup s;
    s.startFolder = QDir::currentPath();
    s.programDir = ExeDir();
    s.programPath = os::hostFacts().programPath();
    s.today = os::hostFacts().now().date();
    s.openRegistry = [] {
        return std::make_unique<registry::Registry>(QStringLiteral("ZARED"), QStringLiteral("Tolvek"));
    };
    return s;
}

TfmTolvek::TfmTolvek(TDM& dm, TolvekStartup startup, QWidget* parent)
    : QMainWindow(parent), dm_(dm), startup_(std::move(startup))
{
    g_window = this;
    buildControls();
    PrinterSetupDialog = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    FormCreate();
}

TfmTolvek::~TfmTolvek()
{
    if (g_window == this)
        g_window = nullptr;
}

void TfmTolvek::buildControls()
{
    setWindowTitle(Caption);
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* top = new QHBoxLayout(central);

    // Left: the choices of a run.
    auto* left = new QVBoxLayout;
    top->addLayout(left, 0);

    auto* period = new QGridLayout;
    cbMonth = new QComboBox(this);
    for (int m = 1; m <= 12; ++m)
        cbMonth->addItem(MonthName(m));
    cbMonth->setMaxVisibleItems(12);
    seYear = new QSpinBox(this);
    seYear->setRange(1900, 9999);
    seYear->setGroupSeparatorShown(false);
    deDTolvek = new DateBox(this);
    deDTolvek->setObjectName(QStringLiteral("deDTolvek"));
    deDTolvek->setCaption(QStringLiteral("Дата приёма"));
    period->addWidget(new QLabel(QStringLiteral("Месяц"), this), 0, 0);
    period->addWidget(cbMonth, 0, 1);
    period->addWidget(new QLabel(QStringLiteral("Год"), this), 1, 0);
    period->addWidget(seYear, 1, 1);
    period->addWidget(new QLabel(QStringLiteral("Дата приёма"), this), 2, 0);
    period->addWidget(deDTolvek, 2, 1);
    left->addLayout(period);

    rgps = new RadioGroup(QStringLiteral("Отчет"), {QStringLiteral("Принять"), QStringLiteral("Сформировать")}, 2, this);
    rgps->setItemIndex(0);
    rgps->setEnabled(false);
    left->addWidget(rgps);

    left->addWidget(new QLabel(QStringLiteral("Вид оплаты:"), this));
    cbVidOp = new QComboBox(this);
    left->addWidget(cbVidOp);

    rgStac = new RadioGroup(QStringLiteral(" Стационар "),
                            {QStringLiteral("круглосуточный"), QStringLiteral("дневной при полик"),
                             QStringLiteral("на дому"), QStringLiteral("дневной при стац")},
                            1, this);
    rgStac->setItemIndex(0);
    left->addWidget(rgStac);

    ch_OperAnaliz = new QCheckBox(QStringLiteral("Анализ расчёта операций"), this);
    left->addWidget(ch_OperAnaliz);
    cbWind = new QCheckBox(QStringLiteral("Свернуть окно до окончания приема реестрa"), this);
    left->addWidget(cbWind);
    cbExl = new QCheckBox(QStringLiteral("Формировать/принимать\nиспользуя MS Eecel"), this);
    cbExl->setChecked(true);
    cbExl->setEnabled(false);
    left->addWidget(cbExl);

    auto* limits = new QGridLayout;
    MaxTmod = new QLineEdit(QStringLiteral("0"), this);
    MaxFmod = new QLineEdit(QStringLiteral("0"), this);
    auto* limitLabelT = new QLabel(QStringLiteral("Ограничение Тер.мод.:"), this);
    auto* limitLabelF = new QLabel(QStringLiteral("Ограничение Фед.мод.:"), this);
    for (QLineEdit* e : {MaxTmod, MaxFmod})
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), e));
    limits->addWidget(limitLabelT, 0, 0);
    limits->addWidget(MaxTmod, 0, 1);
    limits->addWidget(limitLabelF, 1, 0);
    limits->addWidget(MaxFmod, 1, 1);
    for (QWidget* w : {static_cast<QWidget*>(MaxTmod), static_cast<QWidget*>(MaxFmod),
                       static_cast<QWidget*>(limitLabelT), static_cast<QWidget*>(limitLabelF)})
        w->hide();
    left->addLayout(limits);

    // The captions with their keyboard mnemonics (Alt + the underlined letter).
    bbTolvek = new QPushButton(QStringLiteral("&Принять"), this);
    bbTolvek->hide();
    obTolvek = new QPushButton(QStringLiteral("&Объединённый отчёт"), this);
    btChIng = new QPushButton(QStringLiteral("Проверка &иногородних"), this);
    btnUPL = new QPushButton(QStringLiteral("&Выгрузить всех"), this);
    btnUPL->hide();
    ksg_rename = new QPushButton(QStringLiteral("Перерасчёт"), this);
    ksg_rename->hide();
    BitBtn1 = new QPushButton(QStringLiteral("П&ечать"), this);
    btn1 = new QPushButton(QStringLiteral("&Настройки программы"), this);
    bbClose = new QPushButton(QStringLiteral("&Закрыть"), this);
    for (QPushButton* b : {bbTolvek, obTolvek, btChIng, btnUPL, ksg_rename, BitBtn1, btn1})
        left->addWidget(b);
    left->addStretch();
    auto* baseRow = new QHBoxLayout;
    baseRow->addWidget(new QLabel(QStringLiteral("База"), this));
    lbase = new QLabel(this);
    lbase->setTextInteractionFlags(Qt::TextSelectableByMouse);
    baseRow->addWidget(lbase, 1);
    left->addLayout(baseRow);
    left->addWidget(bbClose);

    // Middle: the hospitals.
    ibqLPU = new LpuListModel(MarkedLpu, this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setModel(ibqLPU);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    // The columns follow their headers and contents in the desktop's font; the name takes the rest.
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    DBGrid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Wide enough from the start for a hospital's name to be read, not only its code.
    DBGrid1->setMinimumWidth(DBGrid1->fontMetrics().horizontalAdvance(QStringLiteral("Код  Областная клиническая больница")));
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    pmSetLPU = new QMenu(this);
    N1 = pmSetLPU->addAction(QStringLiteral("Отметить все ЛПУ"));
    N3 = pmSetLPU->addAction(QStringLiteral("Отметить все невыгруженные ЛПУ"));
    N2 = pmSetLPU->addAction(QStringLiteral("Снять все отметки"));
    top->addWidget(DBGrid1, 1);

    // Right: the report folder, its files and what a chosen file holds.
    auto* right = new QVBoxLayout;
    top->addLayout(right, 1);
    drcb = new QComboBox(this);
    for (const QFileInfo& d : QDir::drives())
        drcb->addItem(d.absoluteFilePath());
    right->addWidget(drcb);
    lbFullPath = new QLabel(this);
    lbFullPath->setWordWrap(true);
    right->addWidget(lbFullPath);
    auto* lists = new QHBoxLayout;
    dlb = new QListWidget(this);
    dlb->setToolTip(QStringLiteral("ВНИМАНИЕ!!! Для открытия папки щелкните \"мышкой\" ДВА РАЗА!!!\n"));
    flb = new QListWidget(this);
    // The report's folder names read whole (e.g. "Иногородние"); the file list widens for its
    // names as it lists them.
    nameWidth_ = flb->fontMetrics().horizontalAdvance(QStringLiteral("Иногородние.xlsx")) + 24;
    dlb->setMinimumWidth(nameWidth_);
    flb->setMinimumWidth(nameWidth_);
    lists->addWidget(dlb);
    lists->addWidget(flb);
    right->addLayout(lists, 1);
    // Alt+Т: П is "Принять".
    bbGoDir = new QPushButton(QStringLiteral("Най&ти папку"), this);
    right->addWidget(bbGoDir);
    re = new QPlainTextEdit(this);
    re->setReadOnly(true);
    re->setLineWrapMode(QPlainTextEdit::NoWrap);
    re->setFont(QFont(QStringLiteral("Courier New")));
    re->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    right->addWidget(re, 2);
    Ole1 = new QTableWidget(this);
    Ole1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Ole1->hide();
    // Read only, but readable and scrollable: a disabled view greys the workbook out.
    right->addWidget(Ole1, 2);

    // Wiring.
    connect(cbVidOp, &QComboBox::currentIndexChanged, this, [this] { guarded([this] { cbVidOpChange(); }); });
    connect(rgps, &RadioGroup::clicked, this, [this] { rgpsClick(); });
    connect(cbMonth, &QComboBox::activated, this, [this] { guarded([this] { cbMonthSelect(); }); });
    connect(seYear, &QSpinBox::valueChanged, this, [this] { guarded([this] { seYearChange(); }); });
    // The chosen file shows however it was chosen: with the keys, a click, or the mouse drawn
    // along the list and let go on another file (no click then). A click on the file already
    // chosen shows it afresh. The keyboard reaching the list (Tab) chooses nothing: the list
    // only stands on its first file, and nothing is read until the user chooses.
    connect(flb, &QListWidget::itemSelectionChanged, this, [this] {
        if (!chosenFile())
            return;
        shownOnPress_ = QGuiApplication::mouseButtons() != Qt::NoButton;
        guarded([this] { flbClick(); });
    });
    connect(flb, &QListWidget::itemClicked, this, [this] {
        if (!std::exchange(shownOnPress_, false))
            guarded([this] { flbClick(); });
    });
    // A double click opens a folder, and so does Enter on it.
    connect(dlb, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        SetFolder(QDir(shown_).absoluteFilePath(item->text()));
    });
    connect(drcb, &QComboBox::activated, this, [this] { SetFolder(drcb->currentText()); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn1Click(); }); });
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { DBGrid1DblClick(); });
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmSetLPU->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N3, &QAction::triggered, this, [this] { N3Click(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(cbExl, &QCheckBox::clicked, this, [this] { cbExlClick(); });
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(bbClose, &QPushButton::clicked, this, [this] { bbCloseClick(); });
    connect(bbTolvek, &QPushButton::clicked, this, [this] { RunBusy([this] { intakeDispatch().bbTolvekClick(*this); }); });
    connect(bbGoDir, &QPushButton::clicked, this,
            [this] { guarded([this] { intakeDispatch().bbGoDirClick(*this); }); });
    connect(obTolvek, &QPushButton::clicked, this, [this] { RunBusy([this] { budgetIntake().obTolvekClick(*this); }); });
    connect(btChIng, &QPushButton::clicked, this,
            [this] { guarded([this] { reportIntake().btChIngClick(*this); }); });
    // The batch marks the reports it delivered uploaded: the list shows them so at once.
    connect(btnUPL, &QPushButton::clicked, this, [this] {
        RunBusy([this] {
            reportIntake().btnUPLClick(*this);
            ReopenLpuList(true);
        });
    });
    connect(ksg_rename, &QPushButton::clicked, this, [this] { RunBusy([this] { ksg_renameClick(); }); });
    // A folder found for one choice is not the folder of another.
    connect(cbMonth, &QComboBox::activated, this, [this] { SetFolder(QString()); });
    connect(seYear, &QSpinBox::valueChanged, this, [this] { SetFolder(QString()); });
    connect(cbVidOp, &QComboBox::currentIndexChanged, this, [this] { SetFolder(QString()); });
    connect(rgStac, &RadioGroup::clicked, this, [this] { SetFolder(QString()); });

    // The lists show the start folder to find one's way from; no report folder is chosen yet.
    shown_ = QDir::cleanPath(QDir(startup_.startFolder).absolutePath());
    lbFullPath->setText(QDir::toNativeSeparators(shown_));
    refreshFolder();
}

void TfmTolvek::FillPaymentKinds()
{
    const QSignalBlocker block(cbVidOp);
    cbVidOp->clear();
    cbVidOp->addItems(PaymentKindNames());
    cbVidOp->setCurrentIndex(0);
}

void TfmTolvek::FormCreate()
{
    TolvekRunState& rs = RunState();

    // 1. the working settings of the start folder, kept open until the window closes
    settingsFound_ = QFileInfo::exists(WorkingSettingsPath(startup_.startFolder));
    settings_ = std::make_unique<ini::IniFile>(WorkingSettingsPath(startup_.startFolder));
    // A settings file that is there and cannot be read names a database the program does not
    // know: it opens none rather than the default one, and says why and what to do.
    if (!settings_->problem().isEmpty())
        dialogs::dialogs().error(
            QStringLiteral("Ошибка"),
            QStringLiteral("Файл настроек %1 не прочитан: %2. Программа не подключается к базе данных, пока не прочтет "
                           "в нем, с какой базой работать: %3 и запустите программу снова.")
                .arg(QDir::toNativeSeparators(settings_->fileName()), settings_->problem(), settings_->remedy()));
    options_ = ReadTolvekOptions(*settings_);
    dm_.AdminPassword = options_.AdminPassword;
    db::setLockTimeout(options_.LockTimeout);

    // 2. payment kind; one the list does not hold gives way to the list's first
    rs.CurOplat = options_.Oplat;
    FillPaymentKinds();
    if (rs.CurOplat < 1 || rs.CurOplat > cbVidOp->count()) {
        dialogs::dialogs().warning(
            QStringLiteral("Внимание"),
            QStringLiteral("В файле настроек %1 (раздел Options, ключ Oplat) указан вид оплаты %2, которого нет в списке "
                           "видов оплаты. Выбран вид оплаты \"%3\".")
                .arg(QDir::toNativeSeparators(WorkingSettingsPath(startup_.startFolder)))
                .arg(rs.CurOplat)
                .arg(cbVidOp->itemText(0)));
        rs.CurOplat = 1;
    }
    {
        const QSignalBlocker block(cbVidOp);
        cbVidOp->setCurrentIndex(rs.CurOplat - 1);
    }

    // 3. database names; nothing is connected here
    ibdb.close();
    dm_.CS_baseName = options_.CSbase;

    // 4. which intake buttons the role offers
    if (options_.WHO == QLatin1String("lpu")) {
        rgps->setEnabled(true);
        obTolvek->hide();
        bbTolvek->show();
    }

    // 5. role number and package sender code
    WhoDetail = options_.Who_Detail;
    ibqLPU->setWhoDetail(WhoDetail);
    rs.SenderCode = options_.senderCodeFor(WhoDetail);

    // 6. folder of the hospital-side program's database
    dm_.PathChanged = false;
    dm_.StacionarDir = ReadStacionarPath(*settings_);

    // 7. the acts database
    dm_.AdoEnabled = !options_.AKTConStr.isEmpty() && WhoDetail >= 2;
    if (dm_.AdoEnabled) {
        dm_.con1.close();
        dm_.con1ConnectionString = options_.AKTConStr;
    }

    // 8. diagnostic messages
    rs.DiagMessages = options_.MyComp == QLatin1String("true");

    // 9. the registry key
    std::unique_ptr<registry::Registry> reg;
    if (startup_.openRegistry) {
        reg = startup_.openRegistry();
        if (reg && !reg->open(true))
            reg.reset();
    }

    // 10. the database shown
    lbase->setText(options_.IBDBase);

    // 11. default period: the month before today
    const MonthYear m = DefaultReportMonth(startup_.today);
    {
        const QSignalBlocker blockYear(seYear);
        seYear->setValue(m.year);
    }
    cbMonth->setCurrentIndex(m.month - 1);
    const QDate dbeg(m.year, m.month, 1);

    // 12. intake date
    deDTolvek->setDate(startup_.today);

    // 13. the hospital list: the first access to the report database
    if (!settings_->problem().isEmpty()) {
        DisableDatabaseCommands();
        return;
    }
    const db::ConnectionParams params{options_.IBDBase, QStringLiteral("SYSDBA"), options_.AdminPassword, QString()};
    lpuSource_ = startup_.lpuSource ? startup_.lpuSource(ibdb, params) : std::make_unique<DbLpuSource>(ibdb, params);
    try {
        ibqLPU->open(*lpuSource_, dbeg, LpuListInog(WhoDetail));
        if (ibqLPU->rowCount() > 0)
            DBGrid1->selectRow(0);
    } catch (const std::exception& e) {
        NoReportDatabase(e);
        return;
    }
    // A year database made by an earlier version gets what the program's scripts define now.
    if (ibdb.isOpen())
        UpkeepAtStart(ibdb, startup_.startFolder);
    // What an intake run killed before its end left in the databases goes first.
    if (ibdb.isOpen())
        CleanUpAtStart(ibdb, &dm_.con1, dm_.AdoEnabled, [this] { dm_.ConnectActs(); }, startup_.startFolder,
                       os::hostFacts().now());

    // 14. version texts
    const VersionTexts v = MakeVersionTexts(ProgramVersionNumbers(), ProgramBuildDate());
    rs.ProgVersion = v.ProgVersion;
    rs.VersionLine = v.VersionLine;
    rs.VersionTag = v.VersionTag;
    baseCaption_ = Caption + v.CaptionSuffix;
    setWindowTitle(baseCaption_);

    // 15. the file list's mask
    fileMask_ = options_.fileMask(cbExl->isChecked());
    refreshFolder();

    // 16. registry values
    if (reg) {
        reg->writeString(QStringLiteral("PATH"), startup_.programPath);
        reg->writeDate(QStringLiteral("LastStart"), startup_.today);
        reg->writeString(QStringLiteral("DataBase"), options_.IBDBase);
        if (rs.InOmsDomain)
            reg->writeString(QStringLiteral("UserName"), rs.CmdUserName);
        reg->close();
    }

    // 17. templates
    rs.TemplateDir = ReadTemplateDir(startup_.programDir);

    // 18. the trace check box belongs to the round-the-clock type
    ch_OperAnaliz->setVisible(rgStac->itemIndex() == 0);
    ch_OperAnaliz->setChecked(false);

    // 19. no hospital marked
    MarkedLpu.clear();

    // 20. the out-of-territory role marks hospitals for a group upload
    if (WhoDetail == 2) {
        btnUPL->show();
        DBGrid1->setToolTip(QStringLiteral("DoubleClick Для выбора нескольких ЛПУ"));
        MultiMark = true;
    } else {
        btnUPL->hide();
        DBGrid1->setToolTip(QString());
        MultiMark = false;
    }

    // 21.
    rs.WindowReady = true;
    // Another workplace accepts, un-accepts and uploads reports meanwhile (Vorlask's report
    // history, another Tolvek): back from another program, the list is read again.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && !busy_ && isVisible())
            guarded([this] { ReopenLpuList(true); });
    });
    // From now on another hospital row is another report folder.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (current.row() != previous.row() && !rereadingList_)
                    SetFolder(QString());
            });
}

void TfmTolvek::RunBusy(const std::function<void()>& handler)
{
    if (busy_)
        return;
    // The controls only: the run's own dialogs and the act viewer stay usable.
    struct Busy {
        TfmTolvek& w;
        explicit Busy(TfmTolvek& window) : w(window)
        {
            w.busy_ = true;
            w.centralWidget()->setEnabled(false);
            w.setCursor(Qt::WaitCursor);
        }
        ~Busy()
        {
            w.unsetCursor();
            w.centralWidget()->setEnabled(true);
            w.busy_ = false;
        }
    };
    {
        Busy busy(*this);
        guarded(handler);
        // A run writes, moves and removes files of the report folder (forming moves the
        // workbooks into its archive folder, the combined report rebuilds the report set): the
        // lists show the folder as the run left it, however it ended.
        if (!shown_.isEmpty())
            refreshFolder();
    }
    if (closeWhenIdle_)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfmTolvek::NoReportDatabase(const std::exception& e)
{
    // The engine's own text is for the administrator: it goes to the log, and the message shows
    // it only when the headline cannot name what failed.
    const auto* dbError = dynamic_cast<const db::DbError*>(&e);
    db::OpenFailure f = dbError ? LoggedOpenFailure(options_.IBDBase, *dbError)
                                : db::OpenFailure{QStringLiteral("Не удалось открыть базу данных %1.").arg(options_.IBDBase),
                                                  ErrorText(e)};
    // What a named cause says after the database (": сервер не доступен").
    QString reason;
    if (f.cause != db::OpenFailure::Cause::Other) {
        f.engineText.clear();
        if (f.cause != db::OpenFailure::Cause::NoDatabase)
            reason = QStringLiteral(": ") + f.headline.section(QStringLiteral(": "), -1).chopped(1);
    }
    // Where the name came from: Tolvek reads its working settings in the folder it starts in.
    const QString settingsFile = QDir::toNativeSeparators(WorkingSettingsPath(startup_.startFolder));
    if (settingsFound_ && options_.IBDBaseFromFile)
        f.headline += QStringLiteral("\nБаза данных указана в файле настроек %1 (раздел Options, ключ IBDBase).")
                          .arg(settingsFile);
    else if (settingsFound_)
        f.headline += QStringLiteral("\nВ файле настроек %1 база данных не указана (раздел Options, ключ IBDBase): "
                                     "использована база данных по умолчанию.")
                          .arg(settingsFile);
    else if (f.cause == db::OpenFailure::Cause::OtherLockFolder)
        // Its sentence names the holder and what to do: it stays whole.
        f.headline = QStringLiteral("Не найден файл настроек %1: программа читает его в папке, из которой запущена.\n%2")
                         .arg(settingsFile, f.headline);
    else
        f.headline = QStringLiteral("Не найден файл настроек %1: программа читает его в папке, из которой запущена.\n"
                                    "Не удалось открыть базу данных по умолчанию %2%3.")
                         .arg(settingsFile, options_.IBDBase, reason);
    dialogs::dialogs().error(QStringLiteral("Ошибка подключения"), f.text());
    DisableDatabaseCommands();
}

void TfmTolvek::DisableDatabaseCommands()
{
    // Without the report database the window offers only what needs none of it, and says why.
    const QString why = QStringLiteral("Нет подключения к базе данных: программу нужно перезапустить с верными настройками.");
    for (QPushButton* b : {bbTolvek, obTolvek, btChIng, btnUPL, ksg_rename, bbGoDir}) {
        b->setEnabled(false);
        b->setToolTip(why);
    }
}

void TfmTolvek::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), ErrorText(e));
    }
}

QString TfmTolvek::IntakeDateText() const
{
    if (deDTolvek->isEmpty())
        throw std::runtime_error(QStringLiteral("Укажите дату приёма").toStdString());
    // Formatted by code, never by the desktop's language.
    return deDTolvek->checkedDate().toString(QStringLiteral("dd.MM.yyyy"));
}

int TfmTolvek::CurrentLpuRow() const
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (current.isValid())
        return current.row();
    return ibqLPU->rowCount() > 0 ? 0 : -1;
}

int TfmTolvek::CurrentLpuId() const
{
    const int row = CurrentLpuRow();
    return row < 0 ? 0 : ibqLPU->id(row);
}

void TfmTolvek::SetReportPeriod()
{
    const ReportPeriodDates p = ReportPeriodFor(Month(), Year(), RunState().CurOplat, CurrentLpuId());
    RunState().PeriodBeg = p.beg;
    RunState().PeriodEnd = p.end;
}

QDate TfmTolvek::ReportMonthStart() const { return ReportMonthStartOf(RunState().PeriodBeg); }
QDate TfmTolvek::ReportMonthEnd() const { return ReportMonthEndOf(RunState().PeriodEnd); }

void TfmTolvek::cbVidOpChange()
{
    RunState().CurOplat = cbVidOp->currentIndex() + 1;
    if (cbVidOp->currentIndex() == 5) {
        rgStac->setItemIndex(0);
        rgStac->setEnabled(false);
        ch_OperAnaliz->hide();
    } else {
        rgStac->setEnabled(true);
        if (rgStac->itemIndex() == 0)
            ch_OperAnaliz->show();
    }
}

void TfmTolvek::rgpsClick()
{
    bbTolvek->setText(rgps->itemIndex() == 1 ? QStringLiteral("&Сформировать") : QStringLiteral("&Принять"));
}

void TfmTolvek::openLpuList(const QDate& dbeg, int inog, int chosen)
{
    ibqLPU->open(*lpuSource_, dbeg, inog);
    int row = 0;
    for (int r = 0; chosen != 0 && r < ibqLPU->rowCount(); ++r)
        if (ibqLPU->id(r) == chosen) {
            row = r;
            break;
        }
    if (ibqLPU->rowCount() > 0)
        DBGrid1->selectRow(row);
}

void TfmTolvek::ReopenLpuList(bool keepFolder)
{
    if (WhoDetail == 1 || !lpuSource_)
        return;
    const int chosen = CurrentLpuId();
    {
        // The same hospital's row read again is the same report folder: the lists, the file
        // chosen in them and what the pane shows stay as the user left them.
        const QScopedValueRollback<bool> keep(rereadingList_, keepFolder && chosen != 0);
        ibqLPU->close();
        openLpuList(QDate(Year(), Month(), 1), WhoDetail == 2 ? 1 : 0, chosen);
    }
    // A hospital no longer listed: the row the list stands on is another's, and so is its folder.
    if (keepFolder && chosen != 0 && CurrentLpuId() != chosen)
        SetFolder(QString());
}

void TfmTolvek::cbMonthSelect()
{
    ReopenLpuList();
}

void TfmTolvek::seYearChange()
{
    if (!RunState().WindowReady)
        return;
    ReopenLpuList();
}

void TfmTolvek::SetFolder(const QString& folder)
{
    if (folder.isEmpty()) {
        folder_.clear();
        shown_.clear();
        lbFullPath->clear();
        dlb->clear();
        flb->clear();
        clearPane();
        return;
    }
    folder_ = QDir::cleanPath(QDir(folder).absolutePath());
    shown_ = folder_;
    lbFullPath->setText(QDir::toNativeSeparators(folder_));
    refreshFolder();
}

void TfmTolvek::clearPane()
{
    Ole1->hide();
    Ole1->clear();
    re->clear();
    re->show();
}

namespace {

// The file's name as the folder holds it (its bytes, in whatever code page it was written).
constexpr int NameBytesRole = Qt::UserRole;

} // namespace

void TfmTolvek::refreshFolder()
{
    dlb->clear();
    flb->clear();
    // What was shown belongs to the folder as it was listed: nothing stays on display that the
    // list no longer shows chosen.
    clearPane();
    const QDir dir(shown_);
    if (!dir.isRoot())
        dlb->addItem(QStringLiteral(".."));
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        dlb->addItem(name);
    for (const ListedFile& f : ListFiles(shown_, fileMask_.split(u';', Qt::SkipEmptyParts))) {
        auto* item = new QListWidgetItem(f.shown, flb);
        item->setData(NameBytesRole, f.bytes);
    }
    // Every name reads whole (the combined set's "Sreestr1(ОМС)_<страховая>.xlsx" too): the list
    // widens for its longest name, up to 60 characters, which a laptop's screen still holds
    // beside the hospital list; a longer one scrolls.
    const int frame = 2 * flb->frameWidth() + flb->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int room = flb->fontMetrics().averageCharWidth() * 60;
    flb->setMinimumWidth(std::clamp(flb->sizeHintForColumn(0) + frame, nameWidth_, std::max(nameWidth_, room)));
}

QListWidgetItem* TfmTolvek::chosenFile() const
{
    const QList<QListWidgetItem*> chosen = flb->selectedItems();
    return chosen.isEmpty() ? nullptr : chosen.first();
}

void TfmTolvek::flbClick()
{
    QListWidgetItem* item = chosenFile();
    if (!item)
        return;
    // The chosen file shows, or nothing does: a file that cannot be read (gone since the listing,
    // unreadable, not a workbook) leaves no other file's text behind for "Печать" to print.
    clearPane();
    const ListedFile listed{item->data(NameBytesRole).toByteArray(), item->text()};
    const QString ext = QLatin1Char('.') + QFileInfo(listed.shown).suffix().toUpper();
    const bool workbook = ext == QLatin1String(".XLS") || ext == QLatin1String(".XLSX");
    const bool text = ext == QLatin1String(".TXT") || ext == QLatin1String(".PRN");
    if (!workbook && !text)
        return;
    // A report folder holds whatever its senders put there: a named pipe under a file's name is
    // refused rather than waited on, and a name in another code page is opened by its bytes.
    const OpenedListedFile file(shown_, listed);
    if (workbook) {
        try {
            showWorkbookFile(file.path());
        } catch (const std::exception& e) {
            throw std::runtime_error(file.named(dialogs::describeFailure(e)).toStdString());
        }
        return;
    }
    QStringDecoder dec("windows-1251");
    re->setPlainText(dec.decode(file.readAll()));
}

void TfmTolvek::showWorkbookFile(const QString& path)
{
    ShowWorkbookIn(*Ole1, path);
    re->hide();
    Ole1->show();
}

void TfmTolvek::BitBtn1Click()
{
    // Nothing chosen: a blank page would go to the printer.
    QListWidgetItem* item = chosenFile();
    if (!item || (Ole1->isHidden() && re->toPlainText().isEmpty())) {
        dialogs::dialogs().information(QStringLiteral("Информация"),
                                       QStringLiteral("Выберите в списке файлов отчет или книгу для печати."));
        return;
    }
    if (Ole1->isHidden()) {
        // A text file (an act, a protocol) goes out as the act viewer prints it: turned and its
        // font shrunk until its longest line fits the page, never cut off at the page's edge.
        PrintAct(re->toPlainText().split(u'\n'), PrinterSetupDialog);
        return;
    }
    const OpenedListedFile file(shown_, {item->data(NameBytesRole).toByteArray(), item->text()});
    try {
        PreviewWorkbook(file.path(), WorkbookPreview);
    } catch (const std::exception& e) {
        throw std::runtime_error(file.named(dialogs::describeFailure(e)).toStdString());
    }
}

void TfmTolvek::DBGrid1DblClick()
{
    if (!MultiMark)
        return;
    const int row = CurrentLpuRow();
    if (row < 0)
        return;
    const QString id = QString::number(ibqLPU->id(row));
    if (!MarkedLpu.remove(id))
        MarkedLpu.add(id);
    ibqLPU->marksChanged();
}

void TfmTolvek::N1Click()
{
    for (int row = 0; row < ibqLPU->rowCount(); ++row) {
        MarkedLpu.add(QString::number(ibqLPU->id(row)));
        DBGrid1->selectRow(row);
        ibqLPU->marksChanged();
    }
}

void TfmTolvek::N3Click()
{
    for (int row = 0; row < ibqLPU->rowCount(); ++row) {
        const QString flag = ibqLPU->flag(row);
        if (!flag.isEmpty() && flag != QLatin1String("V"))
            MarkedLpu.add(QString::number(ibqLPU->id(row)));
        DBGrid1->selectRow(row);
        ibqLPU->marksChanged();
    }
}

void TfmTolvek::N2Click()
{
    MarkedLpu.clear();
    ibqLPU->marksChanged();
}

void TfmTolvek::cbExlClick()
{
    fileMask_ = cbExl->isChecked() ? QStringLiteral("*.txt;*.dbf;*.xls;*.xlsx") : QStringLiteral("*.txt;*.prn;*.dbf");
    refreshFolder();
}

void TfmTolvek::btn1Click()
{
    TfmProp dialog(dm_, this);
    dialog.exec();
}

bool TfmTolvek::FormCloseQuery()
{
    const bool canClose = true;
    if (RunState().DiagMessages)
        dialogs::dialogs().information(QStringLiteral("Информация"),
                                       QStringLiteral("попытка закрыть приём")
                                           + (canClose ? QStringLiteral(" (можно)") : QStringLiteral(" (нельзя)")));
    return canClose;
}

void TfmTolvek::FormClose()
{
    if (dm_.CS_base.isOpen())
        dm_.CS_base.close();
    if (dm_.con1.isOpen())
        dm_.con1.close();
    if (settings_ && dm_.PathChanged)
        settings_->writeString(QStringLiteral("Options"), QStringLiteral("StacionarPath"), dm_.StacionarDir);
    settings_.reset();
}

void TfmTolvek::closeEvent(QCloseEvent* event)
{
    // The run works on the window's connection and settings: the window closes after it.
    if (busy_) {
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfmTolvek::FormDeactivate()
{
    // The message itself takes the focus away: it must not call itself again.
    static bool showing = false;
    if (!RunState().DiagMessages || showing)
        return;
    showing = true;
    dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("deactivate"));
    showing = false;
}

namespace {

Recalculation& recalculationSlot()
{
    static Recalculation recalculation;
    return recalculation;
}

} // namespace

void setRecalculation(Recalculation recalculation)
{
    recalculationSlot() = std::move(recalculation);
}

void TfmTolvek::ksg_renameClick()
{
    if (!recalculationSlot())
        return;
    const QString message = recalculationSlot()(*this);
    dialogs::dialogs().information(QStringLiteral("Информация"), message);
}

void TfmTolvek::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        FormDeactivate();
}

} // namespace zared::tolvek
