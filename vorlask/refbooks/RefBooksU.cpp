/*
 * Runs a single modal window that holds a tab for each reference book and shows only the tabs of
 * the book asked for. The constructor builds all pages once; after that Enter2RefBook drives each
 * opening: Prepare loads the data and picks the tabs, FormShow and FormResize place the window,
 * exec waits for the user, and AfterClose stores or drops what is pending. Plain lists live in
 * grids_ as BookGrid (query, model, view) and edit forms in forms_, both found by name, so a name
 * used in a builder must match the one used later. Handlers work on hospital_, which Prepare reads
 * anew at each opening, and pass the real changes to LicenceBook, OrgBooks or RecordForm before
 * reloading a grid. InstallRefBooks creates the window and registers the provider through which
 * other code opens it.
 */
#include "RefBooksU.h"

#include "BedFundPage.h"
#include "CommonU.h"
#include "FormMESWorkU.h"
#include "HospitalRows.h"
#include "LeftRowsPanel.h"
#include "LpuExport.h"
#include "MesPages.h"
#include "DbfLoad.h"
#include "OrgBooks.h"
#include "PageWidgets.h"
#include "PlanPages.h"
#include "SmallBookPages.h"
#include "RecordForm.h"
#include "RefBookKinds.h"
#include "ReportEvents.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"

#include "common/LockOrder.h"
#include "common/PageTabs.h"
#include "common/WindowPlacement.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/QueryTableModel.h"
#include "platform/db/SqlFragment.h"
#include "platform/db/RowEdit.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/print/BandPrinter.h"
#include "platform/dialogs/Failure.h"
#include "platform/db/ColumnCheck.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include "common/DateEdits.h"
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>

namespace zared::vorlask {

namespace {

// Title shared by the error dialogs of this window, so that they all look alike.
const QString kError = QStringLiteral("Ошибка");

QPushButton* button(const QString& text, QWidget* parent, const QString& hint = QString())
{
    auto* b = new QPushButton(text, parent);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

} // namespace

// Runs the query again with the parameters it was last given and refills the model. The selection
// is restored by row number, not by record: with row 7 selected and 7 rows left after a deletion,
// min(7, 6) selects row 6, the new last one. A caller that has switched to another hospital may
// therefore want to select a row itself, as reopenBranches does.
void BookGrid::reload()
{
    // The grid of all tables has no query until a table is chosen; reloading it before that does
    // nothing.
    if (!query)
        return;
    // The row number is taken before the load replaces the rows. With no current row it falls back
    // to 0, so a first load selects the first record and current() has something to return.
    const int row = view && view->currentIndex().isValid() ? view->currentIndex().row() : 0;
    query->open();
    model->load(*query);
    if (view)
        FitColumnsToValues(view);
    if (view && model->rowCount() > 0)
        view->selectRow(std::min(row, model->rowCount() - 1));
}

// Gives a field of the current row, or an invalid QVariant when no row is current; callers test
// the result with isNull() before they edit or delete. The field does not have to be a displayed
// column: the licence grids read ID and LPU_CODE this way, and neither has a title there.
QVariant BookGrid::current(const QString& field) const
{
    if (!view || !view->currentIndex().isValid())
        return QVariant();
    return model->rawValue(view->currentIndex().row(), field);
}

// Walks the loaded rows and stops at the first whose field equals the value as trimmed text, so a
// numeric 12 matches a typed "12" and padded codes match too. It is an exact comparison, not a
// prefix search: "12" does not stop at "120". When nothing matches the current row stays where it
// was and false is returned.
bool BookGrid::locate(const QString& field, const QVariant& value)
{
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->rawValue(r, field).toString().trimmed() == value.toString().trimmed()) {
            view->selectRow(r);
            // The current index is set as well as the selection, because current() and reload()
            // read the current index.
            view->setCurrentIndex(model->index(r, 0));
            return true;
        }
    }
    return false;
}

// The hospital and the report events come in as callables, not values, because the window outlives
// many openings and the chosen hospital changes between them. Construction only builds widgets and
// prepares queries; the data is read by Prepare when a book is opened.
TRefBooksForm::TRefBooksForm(db::Connection& connection, std::function<ChosenHospital()> hospital,
                             std::function<ReportEvents*()> events, QWidget* parent)
    : QDialog(parent), connection_(connection), hospitalSource_(std::move(hospital)), events_(std::move(events))
{
    setWindowTitle(QStringLiteral("Справочники базы"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    Panel1 = new QWidget(this);
    auto* head = new QHBoxLayout(Panel1);
    head->addWidget(new QLabel(QStringLiteral("Наименование ЛПУ:"), Panel1));
    LabelLPU = new QLabel(Panel1);
    QFont bold = LabelLPU->font();
    bold.setBold(true);
    LabelLPU->setFont(bold);
    head->addWidget(LabelLPU, 1);
    layout->addWidget(Panel1);
    PCRefBooks = new QTabWidget(this);
    layout->addWidget(PCRefBooks, 1);
    PBLoad = new QProgressBar(this);
    PBLoad->hide();
    layout->addWidget(PBLoad);
    // Every tab is created first, in the order of the page constants, so that a page constant is
    // also its tab index. The builders below fetch their page with PCRefBooks->widget(page) and
    // would get the wrong page, or none, if a tab were left out or inserted between.
    for (int page = 0; page < RefPageCount; ++page) {
        auto* w = new QWidget(PCRefBooks);
        PCRefBooks->addTab(w, PageCaption(page));
    }
    // Both licence pages are built even though a user opens one at a time: openLicences goes
    // through the buttons of both and looks at cbLeftPol and cbLeftLic, so neither may be missing.
    buildLicencePage(false);
    buildLicencePage(true);
    buildBranchPage();
    buildCompanyPage();
    buildLpuPages();
    buildSimpleGrids();
    buildOperationsPage();
    buildAllTablesPage();
    for (int page : {PageZaredFund, PageZaredGuzo, PageZared2778, PageZared2779, PageZared2989})
        buildZaredPage(page);
    // Puts a page class that brings its own widgets into its tab. The content is given to the tab
    // as its parent, so it is destroyed with the window, and the zero margins keep it from being
    // inset twice.
    auto place = [this](int page, QWidget* content) {
        auto* l = new QVBoxLayout(PCRefBooks->widget(page));
        l->setContentsMargins(0, 0, 0, 0);
        content->setParent(PCRefBooks->widget(page));
        l->addWidget(content);
    };
    place(PagePlanProfile, TabSheet10 = new TPlanProfilePage(connection_));
    place(PagePlanStac, TabSheet11 = new TPlanStacPage(connection_));
    place(PageBedPlan, TabSheet30 = new TBedPlanPage(connection_));
    place(PageHolidays, TabSheet16 = new THolidaysPage(connection_));
    place(PageDrugs, tab_drugs = new TDrugsPage(connection_));
    place(PageVeterans, TabSheet27 = new TVeteransPage(connection_));
    place(PageDiagGroups, TabSheet24 = new TDiagGroupsPage(connection_));
    place(PageMtlServices, TabSheet23 = new TServicesPage(connection_));
    place(PageKsgExtra, TabSheet29 = new TKsgExtraPage(connection_));
    place(PageKoiki, TabSheet5 = new TKoikiPage(connection_));
    place(PageMes, TabSheet3 = new TMesPage(connection_));
    place(PageMesIter, TabSheet18 = new TMesItPage(connection_));
    place(PageNozolog, TabSheet9 = new TNozologPage(connection_));
    // The button belongs to the page of diagnosis groups but has to close the whole window, so it
    // is wired here, where both are known.
    connect(TabSheet24->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    // Pages of books this build does not have say so.
    for (int page = 0; page < RefPageCount; ++page) {
        QWidget* w = PCRefBooks->widget(page);
        // A layout is the mark of a page that has been filled: every builder and place() give
        // their page one. This loop must therefore run after all of them, or it would put the
        // notice on a page about to be built.
        if (w->layout())
            continue;
        auto* l = new QVBoxLayout(w);
        l->addWidget(new QLabel(NotBuiltText(PageCaption(page)), w));
    }
    resize(665, 480);
}

TRefBooksForm::~TRefBooksForm() = default;

// An unknown name throws std::out_of_range here, while form() answers an unknown name with a null
// pointer. The subscript used elsewhere in the class would instead create an empty entry under a
// mistyped name.
BookGrid& TRefBooksForm::grid(const QString& name) { return grids_.at(name); }
RecordForm* TRefBooksForm::form(const QString& name) const
{
    const auto it = forms_.find(name);
    return it == forms_.end() ? nullptr : it->second;
}

// Returns an empty string when the user cancels, and callers stop on that. The folder is
// remembered only after a real choice; lastFolder_ is shared with the save dialog and the folder
// chooser, so each of them starts where the previous one ended.
QString TRefBooksForm::chooseFile(const QString& caption, const QString& filter)
{
    const QString path = dialogs::dialogs().openFile(caption, lastFolder_, filter);
    if (!path.isEmpty())
        lastFolder_ = QFileInfo(path).absolutePath();
    return path;
}

// ---- pages ----------------------------------------------------------------------------------

namespace {

// Builds a read-only, single-selection grid whose list of columns sets both the order and the
// titles of what is shown. The query is created but not opened, so its parameters must be set
// before the first reload(). The model is a child of the view and goes with it; the query belongs
// to the returned BookGrid.
BookGrid makeGrid(db::Connection& c, QWidget* parent, const QString& sql, const QList<std::pair<QString, QString>>& columns)
{
    BookGrid g;
    g.view = new QTableView(parent);
    g.view->setSelectionBehavior(QAbstractItemView::SelectRows);
    g.view->setSelectionMode(QAbstractItemView::SingleSelection);
    g.view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g.model = new db::QueryTableModel(g.view);
    QStringList names;
    for (const auto& [field, title] : columns) {
        names << field;
        g.model->setColumnTitle(field, title);
    }
    g.model->setColumns(names);
    g.view->setModel(g.model);
    // The last column fills the spare width until FormResize gives that column a width of its own
    // and switches the stretching off.
    g.view->horizontalHeader()->setStretchLastSection(true);
    g.query = std::make_unique<db::Query>(c, sql);
    return g;
}

} // namespace

// Builds either of the two licence pages, which share their layout and handlers and differ in
// table, columns and member names. Each lambda captures the polyclinic flag, so the common methods
// (EditLicence, DeleteLicence, openLicences) know which grid they serve.
void TRefBooksForm::buildLicencePage(bool polyclinic)
{
    QWidget* page = PCRefBooks->widget(polyclinic ? PagePolLicences : PageLicences);
    auto* l = new QVBoxLayout(page);
    const QString name = polyclinic ? QStringLiteral("PASS_POL") : QStringLiteral("PASS_LPU");
    // With :left 1 the page lists apart the rows of hospitals the book no longer holds (an earlier
    // version's deletion left them), every type of stay, each under its code: they can only be
    // deleted.
    if (polyclinic) {
        // The left join keeps a licence whose hospital is gone, and coalesce then names it by its
        // code: code 57 is listed as "ЛПУ 57 (нет в справочнике)". Concatenating '' turns the code
        // into text, and a null code stays null through that and becomes '?'. The same h.ID is
        // null test chooses the rows when :left is 1.
        grids_[name] = makeGrid(connection_, page,
            QStringLiteral("select l.*, coalesce(h.NAME, 'ЛПУ ' || coalesce(l.LPU_CODE || '', '?') || ' (нет в справочнике)') "
                           "as LPU_NAME, s.NAME_ST as SPEZ_NAME, m.NAME as MZ_NAME from PASS_POL l "
                           "left join LPU h on h.ID = l.LPU_CODE left join SPEZ s on s.KOD_ST = l.SPEZ_CODE "
                           "left join M_ZAK m on m.KOD = l.MZ where (cast(:left as integer) = 0 and l.LPU_CODE = :lpu) "
                           "or (cast(:left as integer) = 1 and h.ID is null) order by l.LPU_CODE, s.NAME_ST, l.DATE_BEG"),
            {{"LPU_NAME", "Наименование поликлинники"}, {"SPEZ_NAME", "Специальность"}, {"KATEGOR", "Категория"},
             {"DATE_BEG", "С"}, {"DATE_END", "По"}, {"MZ_NAME", "Муниц.заказ"}, {"UROV", "Уровень ОМС"},
             {"VOZRAST", "Возраст ОМС"}, {"UR_B", "Уровень Бюд"}, {"VOZ_B", "Возраст Бюд"}});
    } else {
        // This query takes a further parameter, :ts, the type of stay, which narrows only the
        // hospital's own rows. In the :left = 1 branch neither :lpu nor :ts is looked at. A
        // parameter added to one of the two queries needs a matching condition in openLicences, as
        // :ts has.
        grids_[name] = makeGrid(connection_, page,
            QStringLiteral("select l.*, coalesce(h.NAME, 'ЛПУ ' || coalesce(l.LPU_CODE || '', '?') || ' (нет в справочнике)') "
                           "as LPU_NAME, p.NAME as PROF_NAME, s.NAME as TS_NAME, m.NAME as MZ_NAME, "
                           "v.NAIM as OPLAT_NAME from PASS_LPU l left join LPU h on h.ID = l.LPU_CODE "
                           "left join PROFIL p on p.TIP_PROF = l.PROF_CODE left join STACIONAR s on s.ID = l.TIP_STAC "
                           "left join M_ZAK m on m.KOD = l.MZ left join VIDOPLAT v on v.OPLAT = l.OPLAT "
                           "where (cast(:left as integer) = 0 and l.LPU_CODE = :lpu and l.TIP_STAC = :ts) "
                           "or (cast(:left as integer) = 1 and h.ID is null) order by l.LPU_CODE, p.NAME, l.DATE_BEG"),
            {{"LPU_NAME", "Наименование ЛПУ"}, {"PROF_NAME", "Тип профиля"}, {"TS_NAME", "Тип стационара"},
             {"DATE_BEG", "С"}, {"DATE_END", "По"}, {"MZ_NAME", "Муниц.заказ"}, {"VOZRAST", "Возраст ОМС"},
             {"OPLAT_NAME", "Вид оплаты"}});
    }
    BookGrid& g = grids_[name];
    l->addWidget(g.view, 1);
    connect(g.view, &QTableView::doubleClicked, this, [this, polyclinic](const QModelIndex& index) {
        const QString field = grids_[polyclinic ? QStringLiteral("PASS_POL") : QStringLiteral("PASS_LPU")].model->fieldName(index.column());
        // The date columns are left out because a single click on them already opens the calendar;
        // without the test a double click there would bring up the whole editor as well.
        if (LicenseEditor && field != QLatin1String("DATE_BEG") && field != QLatin1String("DATE_END"))
            EditLicence(polyclinic, false);
    });
    // A click in the "С" or "По" cell opens the calendar of that date (RxDBGrid1CellClick,
    // RxDBGrid18CellClick).
    connect(g.view, &QTableView::clicked, this, [this, polyclinic](const QModelIndex& index) {
        BookGrid& grid = grids_[polyclinic ? QStringLiteral("PASS_POL") : QStringLiteral("PASS_LPU")];
        const QString field = grid.model->fieldName(index.column());
        if (!LicenseEditor || (field != QLatin1String("DATE_BEG") && field != QLatin1String("DATE_END")))
            return;
        // Asked before the calendar appears, so that the user does not pick a date that would then
        // be turned down. SetLicenceDate asks again, since it can also be called directly.
        if (refuseLeftLicence(polyclinic))
            return;
        QDialog dlg(this);
        dlg.setWindowTitle(field == QLatin1String("DATE_BEG") ? QStringLiteral("Начало действия лицензии")
                                                              : QStringLiteral("Окончание действия лицензии"));
        auto* l = new QVBoxLayout(&dlg);
        auto* calendar = new QCalendarWidget(&dlg);
        const QDate current = grid.model->rawValue(index.row(), field).toDate();
        // An empty date leaves the calendar on its own default instead of passing it an invalid
        // date.
        if (current.isValid())
            calendar->setSelectedDate(current);
        l->addWidget(calendar);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
        l->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        // Activating a day in the calendar, as by a double click, accepts the dialog just as the
        // Ok button does.
        connect(calendar, &QCalendarWidget::activated, &dlg, &QDialog::accept);
        dlg.move(mapToGlobal(QPoint(width() / 2, height() / 4)));
        if (dlg.exec() == QDialog::Accepted)
            SetLicenceDate(polyclinic, field, calendar->selectedDate());
    });

    auto* bottom = new QHBoxLayout;
    auto* cbDate = new QCheckBox(QStringLiteral("Выгружать на дату"), page);
    auto* de = MakeDateEdit(page);
    de->setCaption(QStringLiteral("Выгружать на дату"));
    // The date box starts disabled and follows its check box. The unload handlers read the date
    // only while the box is ticked; otherwise they pass a null date.
    de->setEnabled(false);
    connect(cbDate, &QCheckBox::toggled, de, &QWidget::setEnabled);
    bottom->addWidget(cbDate);
    bottom->addWidget(de);
    // Shown only while such rows are there.
    auto* cbLeft = new QCheckBox(page);
    cbLeft->setObjectName(QStringLiteral("cbLeft"));
    cbLeft->hide();
    (polyclinic ? cbLeftPol : cbLeftLic) = cbLeft;
    // Ticking the box reruns the query with :left set the other way. openLicences also unticks
    // this box itself and blocks its signals while doing so, or it would call itself through this
    // connection.
    connect(cbLeft, &QCheckBox::toggled, this, [this, polyclinic] { openLicences(polyclinic); });
    if (!polyclinic) {
        CBPL = new QCheckBox(QStringLiteral("формировать pasp_lpu.dbf"), page);
        CBPL->setChecked(true);
        CBPL->setToolTip(QStringLiteral("При установке данного флага, будет сформирован файл pass_lpu.dbf"));
        bottom->addWidget(CBPL);
    }
    bottom->addStretch(1);
    l->addLayout(bottom);
    auto* leftRow = new QHBoxLayout;
    leftRow->addWidget(cbLeft);
    leftRow->addStretch(1);
    l->addLayout(leftRow);
    // The buttons on a row of their own: in one row with the boxes they would keep the
    // window from the book's width.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* add = button(QStringLiteral("Добавить"), page);
    auto* edit = button(QStringLiteral("Изменить"), page);
    auto* del = button(QStringLiteral("Удалить"), page);
    // The object names carry meaning: openLicences recognises the delete button by "deleteLicence"
    // and leaves it enabled while the rows of vanished hospitals are listed.
    add->setObjectName(QStringLiteral("addLicence"));
    edit->setObjectName(QStringLiteral("editLicence"));
    del->setObjectName(QStringLiteral("deleteLicence"));
    connect(add, &QPushButton::clicked, this, [this, polyclinic] { EditLicence(polyclinic, true); });
    connect(edit, &QPushButton::clicked, this, [this, polyclinic] { EditLicence(polyclinic, false); });
    connect(del, &QPushButton::clicked, this, [this, polyclinic] { DeleteLicence(polyclinic); });
    // Collects the buttons of both pages, since this method runs once for each: three and three,
    // six in all. openLicences tells them apart by their parent widget, so they have to stay
    // direct children of the page.
    licenceEditButtons << add << edit << del;
    auto* print = button(QStringLiteral("Печать"), page);
    auto* delBud = button(QStringLiteral("Удалить бюджет"), page, QStringLiteral("Удалить бюджетную составляющую лицензии"));
    auto* load = button(QStringLiteral("Загрузить"), page);
    auto* save = button(QStringLiteral("Выгрузить"), page);
    for (QWidget* w : {static_cast<QWidget*>(add), static_cast<QWidget*>(edit), static_cast<QWidget*>(del),
                       static_cast<QWidget*>(print), static_cast<QWidget*>(delBud), static_cast<QWidget*>(load),
                       static_cast<QWidget*>(save)})
        buttons->addWidget(w);
    l->addLayout(buttons);
    // From here the pages differ only in the members that keep the widgets and in the slots. The
    // members are what openLicences and the unload handlers reach for later, so every one of them
    // has to be set in its branch.
    if (polyclinic) {
        cbDatePol = cbDate;
        DEActualPol = de;
        SpeedButton11 = print;
        SpeedButton17 = delBud;
        SpeedButton16 = load;
        SpeedButton10 = save;
        connect(print, &QPushButton::clicked, this, [this] { SpeedButton11Click(); });
        connect(delBud, &QPushButton::clicked, this, [this] { SpeedButton17Click(); });
        connect(load, &QPushButton::clicked, this, [this] { SpeedButton16Click(); });
        connect(save, &QPushButton::clicked, this, [this] { SpeedButton10Click(); });
    } else {
        cbDateStac = cbDate;
        DEActual = de;
        SpeedButton2 = print;
        sbDelBud = delBud;
        SBLoadLic = load;
        SBSaveLic = save;
        connect(print, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
        connect(delBud, &QPushButton::clicked, this, [this] { sbDelBudClick(); });
        connect(load, &QPushButton::clicked, this, [this] { SBLoadLicClick(); });
        connect(save, &QPushButton::clicked, this, [this] { SBSaveLicClick(); });
    }
}

// Builds a master list of departments with a detail list of their bed profiles. The two are tied
// only by the :branch parameter of the second query, which is set on a click and in
// reopenBranches; nothing reloads the detail by itself.
void TRefBooksForm::buildBranchPage()
{
    QWidget* page = PCRefBooks->widget(PageBranches);
    auto* outer = new QVBoxLayout(page);
    auto* l = new QHBoxLayout;
    outer->addLayout(l, 1);
    // The order of this list matters beyond the display: EditBranchRow takes its fields from the
    // third column on, so the code and the name must stay the first two. A column inserted before
    // them would shift one of them into the editor.
    grids_["Branch"] = makeGrid(connection_, page,
        QStringLiteral("select * from BRANCH where ID_LPU = :lpu order by ID_TIP, ID_LPU"),
        {{"ID_TIP", "Код"}, {"BR_NAME", "Название отделения"}, {"BRSQUARE", "Площадь, кв. м."},
         {"FONDCOST", "Стоимость, тыс. руб."}, {"VR_1", "Вр. в. к."}, {"VR_2", "Вр. I к."}, {"VR_3", "Вр. II к."},
         {"VR_4", "Вр. б. к."}, {"VR_5", "Вр. совм."}, {"MS_1", "СП в. к."}, {"MS_2", "СП I к."}, {"MS_3", "СП II к."},
         {"MS_4", "СП б. к."}, {"MS_5", "СП совм."}, {"MP_1", "МП в шт."}, {"MP_2", "МП совм."}, {"MP_3", "МП догов."},
         {"PP_1", "ПП в шт."}, {"PP_2", "ПП совм."}, {"PP_3", "МП догов."}});
    grids_["BranchPr"] = makeGrid(connection_, page,
        QStringLiteral("select b.*, p.NAME as PROFILE_NAME, k.PROFIL as PRF_NAME from BRANCHPR b "
                       "left join PROFIL p on p.TIP_PROF = b.ID_PROFILE left join LST_KOIKI k on k.TIP = b.ID_PRF "
                       "where b.ID_BRANCH = :branch order by b.ID_PRF"),
        {{"PROFILE_NAME", "Профиль по ОМС"}, {"PRF_NAME", "Профиль не по ОМС"}, {"BED_ALL", "Коек всего"},
         {"BED_OMS", "Коек ОМС"}});
    auto* left = new QVBoxLayout;
    left->addWidget(grids_["Branch"].view, 1);
    SBLoad = button(QStringLiteral("Загрузить отделения"), page, QStringLiteral("Загрузить отделения выбранного ЛПУ"));
    left->addWidget(SBLoad);
    l->addLayout(left, 3);
    l->addWidget(grids_["BranchPr"].view, 2);
    // The departments of hospitals the book no longer holds, each with its bed profiles, and the
    // profiles whose department is not there any more: the page lists them apart, each under its
    // hospital's code, for deletion only.
    const QString gone = QStringLiteral("not exists (select 1 from LPU h where h.ID = %1)");
    // The inner union gathers each (hospital, department) pair once, from the departments and from
    // the bed profiles, and the outer join then looks for the department's row. For hospital 57
    // and department 12 the key is "57:12". If only profiles are left, BRANCH_ROW is null and the
    // name reads "профили коек без отделения".
    leftBranches = new LeftRowsPanel(connection_,
        {QStringLiteral("Отделения ЛПУ, которых нет в справочнике (%1): только удаление"),
         QStringLiteral("select t.LPU, t.BRANCH, t.LPU || ':' || t.BRANCH as LEFTKEY, "
                        "'ЛПУ ' || t.LPU || ' (нет в справочнике)' as LPUNAME, b.ID as BRANCH_ROW, b.ID_TIP, "
                        "coalesce(b.BR_NAME, 'профили коек без отделения') as BR_NAME, "
                        "(select count(*) from BRANCHPR p where p.ID_LPU = t.LPU and p.ID_BRANCH = t.BRANCH) as PROFILES, "
                        "(select sum(p.BED_ALL) from BRANCHPR p where p.ID_LPU = t.LPU and p.ID_BRANCH = t.BRANCH) as BEDS "
                        "from (select b.ID_LPU as LPU, b.ID as BRANCH from BRANCH b where %1 "
                        "union select p.ID_LPU, p.ID_BRANCH from BRANCHPR p where %2) t "
                        "left join BRANCH b on b.ID = t.BRANCH and b.ID_LPU = t.LPU order by t.LPU, b.ID_TIP nulls last, t.BRANCH")
             .arg(gone.arg(QStringLiteral("b.ID_LPU")), gone.arg(QStringLiteral("p.ID_LPU"))),
         QStringLiteral("LEFTKEY"),
         {{"LPUNAME", "Лечебное учреждение"}, {"ID_TIP", "Код"}, {"BR_NAME", "Название отделения"},
          {"PROFILES", "Профилей коек"}, {"BEDS", "Коек всего"}},
         [](const LeftRowsPanel& l) {
             const QString lpu = l.current(QStringLiteral("LPUNAME")).toString().trimmed();
             const QString profiles = l.current(QStringLiteral("PROFILES")).toString();
             // A null BRANCH_ROW means that the outer join found no department, only its bed
             // profiles, so the question must not name a department that does not exist.
             if (l.current(QStringLiteral("BRANCH_ROW")).isNull())
                 return QStringLiteral("Удалить профили коек %1, отделения которых нет: %2?").arg(lpu, profiles);
             return QStringLiteral("Удалить отделение %1 «%2» %3 и его профили коек: %4?")
                 .arg(l.current(QStringLiteral("ID_TIP")).toString(), l.current(QStringLiteral("BR_NAME")).toString().trimmed(), lpu,
                      profiles);
         },
         [this](const LeftRowsPanel& l) {
             DeleteLeftDepartment(connection_, l.current(QStringLiteral("LPU")).toInt(), l.current(QStringLiteral("BRANCH")).toInt());
         }},
        page);
    leftBranches->setOwn({grids_["Branch"].view, SBLoad, grids_["BranchPr"].view});
    outer->addWidget(leftBranches->panel(), 1);
    outer->addWidget(leftBranches->box(), 0, Qt::AlignLeft);
    connect(SBLoad, &QPushButton::clicked, this, [this] { SBLoadClick(); });
    // The click has already made the row current, so its ID can be read from the grid and handed
    // to the detail query. The captions and the query text stay the same; only :branch changes.
    connect(grids_["Branch"].view, &QTableView::clicked, this, [this] {
        BookGrid& pr = grids_["BranchPr"];
        pr.query->setParam(QStringLiteral("branch"), grids_["Branch"].current(QStringLiteral("ID")));
        pr.reload();
    });
    connect(grids_["Branch"].view, &QTableView::doubleClicked, this, [this] { EditBranchRow(false); });
    connect(grids_["BranchPr"].view, &QTableView::doubleClicked, this, [this] { EditBranchRow(true); });
}

// Builds the insurers' list, with sorting by column title, search by code and loading from a file.
// The territory's name comes through a join, which is why it is treated apart when a title is
// clicked.
void TRefBooksForm::buildCompanyPage()
{
    QWidget* page = PCRefBooks->widget(PageCompanies);
    auto* l = new QVBoxLayout(page);
    grids_["Company"] = makeGrid(connection_, page,
        QStringLiteral("select c.*, t.TERR_NAME as TN from COMPANY c left join TERR t on t.TERR_CODE = c.TERR_CODE "
                       "order by %order"),
        {{"COMP_CODE", "Код компании"}, {"COMP_NAME", "Наименование компании"}, {"TERR_CODE", "Код территории"},
         {"TN", "Территория"}});
    // A sort column cannot be a query parameter, so it is a macro: text put into the SQL itself.
    // It needs a value before the first open, and RxDBGrid3TitleBtnClick replaces it later.
    grids_["Company"].query->defineMacro(QStringLiteral("order"), db::SqlFragment(QStringLiteral("c.COMP_CODE")));
    l->addWidget(grids_["Company"].view, 1);
    connect(grids_["Company"].view->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { RxDBGrid3TitleBtnClick(column); });
    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Поиск по коду компании"), page));
    SEComp = new QLineEdit(page);
    search->addWidget(SEComp);
    search->addStretch(1);
    l->addLayout(search);
    auto* row = new QHBoxLayout;
    CBDelAllComp = new QCheckBox(QStringLiteral("Удалять все компании перед загрузкой"), page);
    CBOEMChar = new QCheckBox(QStringLiteral("OEM/CHAR"), page);
    SBLoadComp = button(QStringLiteral("Загрузить компании"), page);
    row->addWidget(CBDelAllComp);
    row->addWidget(CBOEMChar);
    row->addStretch(1);
    row->addWidget(SBLoadComp);
    l->addLayout(row);
    connect(SEComp, &QLineEdit::textChanged, this, [this] { SECompChange(); });
    connect(SBLoadComp, &QPushButton::clicked, this, [this] { SBLoadCompClick(); });
}

// Spreads one row of the table LPU over three forms on two tabs: the main requisites, the folders
// and the second page of requisites. They are loaded together by openLpu and saved together by
// SBSaveClick, the only place that writes them. An edit in any of the three blocks adding and
// deleting until it is saved or given up.
void TRefBooksForm::buildLpuPages()
{
    const QString groups = QStringLiteral("select ID, NAME from PRINAD order by NAME");
    // The choices of GS come from constants: rdb$database holds exactly one row, so each of its
    // selects yields one pair and the union gives three. The other look-ups read real tables, and
    // openLpu refreshes them at each opening.
    QList<RecordField> first = {
        {"ID", "Код ЛПУ", RecordField::Number}, {"NAME", "Название ЛПУ"}, {"FNAME", "Полн. назв. ЛПУ"},
        {"UROV", "Уровень ЛПУ", RecordField::Choice, {"Г", "К", "Р"}}, {"GL_VR", "Главный врач"},
        {"GL_BX", "Главный бухгалтер"}, {"GS", "Город/село", RecordField::Lookup, {},
                                         "select 1, 'g' from rdb$database union all select 2, 's' from rdb$database "
                                         "union all select 3, 'h' from rdb$database"},
        {"LPU_GRPS", "Принадлежность ЛПУ", RecordField::Lookup, {}, groups},
        {"RAYON", "Район ЛПУ", RecordField::Lookup, {}, "select ID, NAME from RAYON order by NAME"},
        {"LINKLPU", "Подчиненность ЛПУ", RecordField::Lookup, {}, "select ID, NAME from LINKLPU order by NAME"},
        {"OWNERLPU", "Собственность ЛПУ", RecordField::Lookup, {}, "select ID, NAME from OWNERLPU order by NAME"},
        {"ADR", "Адрес"}, {"PHONE_GLV", "Телефон глав. врача"}, {"PHONE_GLB", "Телефон глав. бухг."}, {"FAX", "Факс"},
        {"EMAIL", "E-mail"}, {"BANK", "Название банка"}, {"P_C", "Расчетный счет"},
        {"P_C_KOPP", "Корреспонд. счет банка"}, {"BIKBANK", "БИК банка"},
        {"PPLWORK", "Численность населения (тыс. чел.)", RecordField::Number},
        {"PPLATTACH_WORK", "Полисы: работающие", RecordField::Number},
        {"PPLATTACH_CHILD", "Полисы: дети", RecordField::Number},
        {"PPLATTACH_OLD", "Полисы: пенсионеры", RecordField::Number},
        {"PPLATTACH_NWORK", "Полисы: неработающие", RecordField::Number},
        {"PPLATTACH_SLACKER", "Полисы: безработные", RecordField::Number},
    };
    QList<RecordField> second = {
        {"CONTRACTOMS", "Дата договора с ОМС"}, {"LPUCREATE", "Дата создания ЛПУ", RecordField::Date},
        {"LPUDESTROY", "Дата ликвидации ЛПУ", RecordField::Date},
        {"LPURECEIVER", "ЛПУ правопреемник", RecordField::Lookup, {}, "select ID, NAME from LPU order by NAME"},
        {"CURCMO", "Курирующее СМО", RecordField::Lookup, {}, "select COMP_CODE, COMP_NAME from COMPANY order by COMP_NAME"},
        {"FIN_ECH", "Финансирование ЕЧ", RecordField::Number}, {"FIN_NWORK", "Финансирование неработающих", RecordField::Number},
        {"FIN_BUDGET", "Финансирование из бюджета", RecordField::Number},
        {"VLGWAY", "Удаленность от Велигора", RecordField::Number}, {"OKATO", "ОКАТО"}, {"OKOPF", "ОКОПФ"},
        {"INN", "ИНН ЛПУ"}, {"OKFC", "ОКФС"}, {"OKPO", "ОКПО"}, {"OKOHX", "ОКОНХ (ОКВЭД)"}, {"OGPH", "ОГРН"},
        {"OKOGY", "ОКОГУ"}, {"KPP", "КПП"}, {"MOD_REC_PAY", "Получатель (модернизация)"}, {"MOD_BANK", "Банк (модернизация)"},
        {"MOD_PC", "Расчетный счет (модернизация)"}, {"MOD_BIKBANK", "БИК (модернизация)"}, {"MOD_KBK", "КБК (модернизация)"},
    };
    {
        QWidget* page = PCRefBooks->widget(PageLpu);
        auto* l = new QVBoxLayout(page);
        auto* f = new RecordForm(connection_, first, 2, page);
        forms_["LPU"] = f;
        l->addWidget(f, 1);
        auto* dirs = new QGroupBox(QStringLiteral(" Настройка директорий "), page);
        auto* dl = new QFormLayout(dirs);
        const QStringList captions = {QStringLiteral("Круглосуточный стационар"), QStringLiteral("Дневной при поликлинике"),
                                      QStringLiteral("Стационар на дому"), QStringLiteral("Стационар при стационаре")};
        const QStringList fields = {QStringLiteral("DIR"), QStringLiteral("DIRDN"), QStringLiteral("DIRDOM"),
                                    QStringLiteral("DIRDNST")};
        // Two to a row: in one column the page made the window taller than a laptop's screen.
        auto* dirForm = new RecordForm(connection_, {{fields[0], captions[0]}, {fields[1], captions[1]},
                                                     {fields[2], captions[2]}, {fields[3], captions[3]}},
                                       2, dirs);
        forms_["LPUDIR"] = dirForm;
        dl->addRow(dirForm);
        auto* dirButtons = new QHBoxLayout;
        // The loop counts from 0 and B1Click from 1, and the order of the fields here must match
        // the array there. The third button, for example, has i = 2, calls B1Click(3) and ends at
        // fields[2], DIRDOM.
        for (int i = 0; i < 4; ++i) {
            auto* b = button(QStringLiteral("... ") + captions[i], dirs);
            connect(b, &QPushButton::clicked, this, [this, i] { B1Click(i + 1); });
            dirButtons->addWidget(b);
        }
        dl->addRow(dirButtons);
        l->addWidget(dirs);
        auto* manage = new QHBoxLayout;
        SBAdd = button(QStringLiteral("Добавить ЛПУ"), page);
        SBSave = button(QStringLiteral("Записать данные"), page);
        SBErase = button(QStringLiteral("Удалить ЛПУ"), page);
        SpeedButton18 = button(QStringLiteral("Экспорт в Excel"), page);
        connect(SpeedButton18, &QPushButton::clicked, this, [this] { SpeedButton18Click(); });
        for (auto* b : {SBAdd, SBSave, SBErase, SpeedButton18})
            manage->addWidget(b);
        manage->addStretch(1);
        l->addLayout(manage);
        connect(SBAdd, &QPushButton::clicked, this, [this] { SBAddClick(); });
        connect(SBSave, &QPushButton::clicked, this, [this] { SBSaveClick(); });
        connect(SBErase, &QPushButton::clicked, this, [this] { SBEraseClick(); });
        // Once something is edited only saving is offered: adding would empty the forms over the
        // edit, and deleting would act on the stored row while the screen shows another state.
        // openLpu puts the buttons back to their resting state.
        auto edited = [this] {
            SBAdd->setEnabled(false);
            SBErase->setEnabled(false);
            SBSave->setEnabled(true);
        };
        connect(f, &RecordForm::edited, this, edited);
        connect(dirForm, &RecordForm::edited, this, edited);
        // The federal codes of hospitals the book no longer holds, each hospital's with what the
        // registers brought under the codes only it held (the doctors, the departments with
        // their bed profiles, the package invoices of no report in the database): no other page
        // shows them, and with the codes gone nothing would name those rows any more. They are
        // listed apart under the hospital's code, for deletion only, and go together.
        const auto count = [](const char* table) { return RowsLeftCountSql(QString::fromLatin1(table), QStringLiteral("c.LPU")); };
        leftFederalCodes = new LeftRowsPanel(connection_,
            {QStringLiteral("Коды ЛПУ, которых нет в справочнике (%1): только удаление"),
             QStringLiteral("select c.LPU, 'ЛПУ ' || c.LPU || ' (нет в справочнике)' as LPUNAME, "
                            // "349020", "349020, 349022", "349020 … 349099 (5)".
                            "(select trim(min(m.MCOD)) || iif(count(*) = 2, ', ' || trim(max(m.MCOD)), iif(count(*) > 2, "
                            "' … ' || trim(max(m.MCOD)) || ' (' || count(*) || ')', '')) from LPU_MCOD m where m.LPU_ID = c.LPU) "
                            "as MCODS, (%1) as DOCTORS, (%2) as DEPARTMENTS, (%3) as PROFILES, (%4) as INVOICES "
                            "from (select distinct m.LPU_ID as LPU from LPU_MCOD m "
                            "where not exists (select 1 from LPU h where h.ID = m.LPU_ID)) c order by c.LPU")
                 .arg(count("VRACHI"), count("DEPARTAMENT"), count("PROFILE_LIST"), count("XML_FILES")),
             QStringLiteral("LPU"),
             {{"LPUNAME", "Лечебное учреждение"}, {"MCODS", "Коды ЛПУ"}, {"DOCTORS", "Врачей"}, {"DEPARTMENTS", "Отделений"},
              {"PROFILES", "Профилей отделений"}, {"INVOICES", "Счетов пакетов XML"}},
             [](const LeftRowsPanel& l) {
                 return QStringLiteral("Удалить коды %1 (%2) и то, что реестры внесли под кодами только этого ЛПУ: врачей: %3, "
                                       "отделений: %4, профилей отделений: %5, счетов пакетов XML: %6?")
                     .arg(l.current(QStringLiteral("LPUNAME")).toString().trimmed(), l.current(QStringLiteral("MCODS")).toString(),
                          l.current(QStringLiteral("DOCTORS")).toString(), l.current(QStringLiteral("DEPARTMENTS")).toString(),
                          l.current(QStringLiteral("PROFILES")).toString(), l.current(QStringLiteral("INVOICES")).toString());
             },
             [this](const LeftRowsPanel& l) { DeleteLeftFederalCodes(connection_, l.current(QStringLiteral("LPU")).toInt()); }},
            page);
        leftFederalCodes->setOwn({f, dirs, SBAdd, SBSave, SBErase, SpeedButton18});
        l->addWidget(leftFederalCodes->panel(), 1);
        l->addWidget(leftFederalCodes->box(), 0, Qt::AlignLeft);
    }
    {
        QWidget* page = PCRefBooks->widget(PageLpu2);
        auto* l = new QVBoxLayout(page);
        auto* f = new RecordForm(connection_, second, 2, page);
        forms_["LPU2"] = f;
        l->addWidget(f, 1);
        l->addWidget(new QLabel(QStringLiteral("Для записи данных вернитесь на первую страницу реквизитов ЛПУ"), page));
        // The Save button sits on the first tab, but an edit here must release it too, since the
        // three forms are written as one record.
        connect(f, &RecordForm::edited, this, [this] {
            SBAdd->setEnabled(false);
            SBErase->setEnabled(false);
            SBSave->setEnabled(true);
        });
    }
}

// Builds the three plain lists that need no editing: profiles, territories and bed profiles. The
// last two have a search box, and territories also have a button that loads them from a file.
void TRefBooksForm::buildSimpleGrids()
{
    {
        QWidget* page = PCRefBooks->widget(PageProfiles);
        auto* l = new QVBoxLayout(page);
        grids_["Profile"] = makeGrid(connection_, page, QStringLiteral("select * from PROFIL order by TIP_PROF"),
                                     {{"TIP_PROF", "Тип профиля"}, {"NAME", "Наименование профиля"}});
        l->addWidget(grids_["Profile"].view);
    }
    {
        QWidget* page = PCRefBooks->widget(PageTerr);
        auto* l = new QVBoxLayout(page);
        grids_["TERR"] = makeGrid(connection_, page, QStringLiteral("select * from TERR order by TERR_CODE"),
                                  {{"TERR_CODE", "Код территории"}, {"TERR_NAME", "Ниаменование территории"}});
        l->addWidget(grids_["TERR"].view, 1);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Поиск по коду территории"), page));
        RSETERRSearch = new QLineEdit(page);
        row->addWidget(RSETERRSearch);
        row->addStretch(1);
        BitBtn3 = button(QStringLiteral("Обновить справочник"), page);
        row->addWidget(BitBtn3);
        l->addLayout(row);
        // The same slot serves a code typed by the user and one passed by a caller: Prepare writes
        // the requested code into the box, and the change of text then finds the row.
        connect(RSETERRSearch, &QLineEdit::textChanged, this, [this] { RSETERRSearchChange(); });
        connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    }
    {
        QWidget* page = PCRefBooks->widget(PageProfileLst);
        auto* l = new QVBoxLayout(page);
        grids_["ProfileLST"] = makeGrid(connection_, page, QStringLiteral("select * from LST_KOIKI order by TIP"),
                                        {{"TIP", "Код профиля"}, {"PROFIL", "Наименование профиля"},
                                         {"OMS", "Код профиля по ОМС"}});
        l->addWidget(grids_["ProfileLST"].view, 1);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Поиск по коду профиля"), page));
        RSEPrfSearch = new QLineEdit(page);
        row->addWidget(RSEPrfSearch);
        row->addStretch(1);
        l->addLayout(row);
        connect(RSEPrfSearch, &QLineEdit::textChanged, this, [this] { RSEPrfSearchChange(); });
    }
}

// Puts three lists of the same shape on one tab, with one Refresh button for them all; the radio
// buttons tell SpeedButton4Click which one to load.
void TRefBooksForm::buildOperationsPage()
{
    QWidget* page = PCRefBooks->widget(PageOperations);
    auto* l = new QVBoxLayout(page);
    // The first name of each pair is the key in grids_, the second the database table. Prepare,
    // FormResize and SpeedButton4Click repeat the keys letter for letter, case included.
    const std::pair<const char*, const char*> books[] = {{"Lst_oper", "LST_OPER"}, {"Anest", "ANEST"}, {"Compoper", "COMPOPER"}};
    for (const auto& [name, table] : books) {
        grids_[name] = makeGrid(connection_, page, QStringLiteral("select * from %1 order by ID").arg(QLatin1String(table)),
                                {{"ID", "Код"}, {"NAME", "Наименование"}});
        l->addWidget(grids_[name].view, 1);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Обновить:"), page));
    RB1 = new QRadioButton(QStringLiteral("операции"), page);
    RB2 = new QRadioButton(QStringLiteral("анестезия"), page);
    RB3 = new QRadioButton(QStringLiteral("осложнения"), page);
    RB1->setChecked(true);
    CBOEMRef = new QCheckBox(QStringLiteral("OEM/CHAR"), page);
    SpeedButton4 = button(QStringLiteral("Обновить"), page);
    for (QWidget* w : {static_cast<QWidget*>(RB1), static_cast<QWidget*>(RB2), static_cast<QWidget*>(RB3),
                       static_cast<QWidget*>(CBOEMRef)})
        row->addWidget(w);
    row->addStretch(1);
    row->addWidget(SpeedButton4);
    l->addLayout(row);
    connect(SpeedButton4, &QPushButton::clicked, this, [this] { SpeedButton4Click(); });
}

// Shows any table of the database that OrgBooks lists, chosen from a combo box. The list of names
// is filled by SpeedButton5Click, and each choice gets a query of its own in CBTablesChange.
void TRefBooksForm::buildAllTablesPage()
{
    QWidget* page = PCRefBooks->widget(PageAllTables);
    auto* l = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Название таблицы"), page));
    CBTables = new QComboBox(page);
    CBTables->setMinimumWidth(200);
    SpeedButton5 = button(QStringLiteral("Обновить список"), page);
    SpeedButton6 = button(QStringLiteral("Обновить таблицу"), page);
    SpeedButton9 = button(QStringLiteral("Загрузить"), page);
    // Hidden until the chosen table is one of the two that SpeedButton9Click can load;
    // CBTablesChange shows it and hides it again.
    SpeedButton9->setVisible(false);
    Label110 = new QLabel(page);
    for (QWidget* w : {static_cast<QWidget*>(CBTables), static_cast<QWidget*>(SpeedButton5),
                       static_cast<QWidget*>(SpeedButton6), static_cast<QWidget*>(SpeedButton9),
                       static_cast<QWidget*>(Label110)})
        row->addWidget(w);
    row->addStretch(1);
    l->addLayout(row);
    // makeGrid is used here for its view and model only. The query built on an empty text is
    // dropped at once, so that BookGrid::reload() sees a null pointer and returns instead of
    // running an empty statement.
    BookGrid g = makeGrid(connection_, page, QString(), {});
    g.query.reset();
    grids_["TablesALL"] = std::move(g);
    l->addWidget(grids_["TablesALL"].view, 1);
    connect(SpeedButton5, &QPushButton::clicked, this, [this] { SpeedButton5Click(); });
    connect(CBTables, &QComboBox::currentTextChanged, this, [this] { CBTablesChange(); });
    connect(SpeedButton6, &QPushButton::clicked, this, [this] { CBTablesChange(); });
    connect(SpeedButton9, &QPushButton::clicked, this, [this] { SpeedButton9Click(); });
}

// Builds one page of an organisation's requisites; the five such pages have the same fields and
// differ in the row of ZARED they show. Which row that is gets decided in Prepare, not here.
void TRefBooksForm::buildZaredPage(int page)
{
    QWidget* w = PCRefBooks->widget(page);
    auto* l = new QVBoxLayout(w);
    auto* f = new RecordForm(connection_,
                             {{"FNAME", "Полное название организации:"}, {"NAME", "Сокращенное название организации:"},
                              {"ADDRESS", "Юридический адрес:"}, {"INDX", "индекс"}, {"PHONE", "Телефон"},
                              {"PHONE_BUH", "Телефон бухгалтерии"}, {"INN", "ИНН"}, {"KPP", "КПП"}, {"OKPO", "ОКПО"},
                              {"OKOHX", "ОКОНХ"}, {"DIRECTOR_FULL", "Руководитель:"},
                              {"BANK", "Полное наименование банка:"}, {"P_C", "Расчетный счет:"}, {"BIKBANK", "БИК:"},
                              {"BUHGAL_FULL", "Главный бухгалтер:"}},
                             1, w);
    // The key is made of the page number, not the kind of book. Prepare and AfterClose find the
    // form again by taking the first page of the kind and building the same key.
    forms_[QStringLiteral("ZARED%1").arg(page)] = f;
    l->addWidget(f, 1);
    auto* write = button(QStringLiteral("Записать"), w);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(write);
    l->addLayout(row);
    // The button writes nothing itself; it only closes the window as accepted. AfterClose sees
    // that result and saves the form if it was modified, while closing the window in any other way
    // drops the edit.
    connect(write, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- Enter2RefBook ------------------------------------------------------------------------------

QList<int> TRefBooksForm::VisiblePages() const
{
    QList<int> pages;
    for (int i = 0; i < PCRefBooks->count(); ++i)
        if (PCRefBooks->isTabVisible(i))
            pages << i;
    return pages;
}

// Counts the licences whose hospital is not in the table LPU, whatever hospital is chosen. A row
// with a null LPU_CODE counts too, since no ID equals null, which agrees with the h.ID is null
// test of the grid's query: the number in the caption and the rows listed stay the same.
int TRefBooksForm::leftLicenceCount(bool polyclinic)
{
    return connection_
        .scalar(QStringLiteral("select count(*) from %1 l where not exists (select 1 from LPU h where h.ID = l.LPU_CODE)")
                    .arg(polyclinic ? QStringLiteral("PASS_POL") : QStringLiteral("PASS_LPU")))
        .toInt();
}

bool TRefBooksForm::showsLeftLicences(bool polyclinic) const
{
    const QCheckBox* box = polyclinic ? cbLeftPol : cbLeftLic;
    return box && box->isChecked();
}

// Decides which licences the page shows and which buttons go with them, then loads the grid. It
// runs when the book is opened, when the check box is toggled and after a deletion, because each
// of these can change whether rows of vanished hospitals exist or are on view.
void TRefBooksForm::openLicences(bool polyclinic)
{
    BookGrid& g = grids_[polyclinic ? QStringLiteral("PASS_POL") : QStringLiteral("PASS_LPU")];
    QCheckBox* leftBox = polyclinic ? cbLeftPol : cbLeftLic;
    int left = 0;
    try {
        // The rows hospitals no longer in the book left are offered apart while there are any.
        left = leftLicenceCount(polyclinic);
        // Unticking the box below would otherwise emit toggled and enter this method a second
        // time, before the first pass has set its parameters.
        const QSignalBlocker quiet(leftBox);
        // When the last such row has been deleted the box is unticked before it is hidden, and the
        // query returns to the hospital's own licences. If it stayed ticked, the user would face
        // an empty list with no visible way out of it.
        if (left == 0)
            leftBox->setChecked(false);
        leftBox->setText(polyclinic ? QStringLiteral("Лицензии поликлиник ЛПУ, которых нет в справочнике (%1): только удаление")
                                          .arg(left)
                                    : QStringLiteral("Лицензии ЛПУ, которых нет в справочнике (%1): только удаление").arg(left));
        leftBox->setVisible(left > 0);
        g.query->setParam(QStringLiteral("left"), leftBox->isChecked() ? 1 : 0);
        g.query->setParam(QStringLiteral("lpu"), hospital_.id);
        // Only the hospital query has :ts; the polyclinic one knows no type of stay.
        if (!polyclinic)
            g.query->setParam(QStringLiteral("ts"), int(TipStac));
        g.reload();
    } catch (const db::DbError& e) {
        // The failure is raised again under a heading that tells the user what could not be
        // opened, with the database's own code and message kept for whoever handles it.
        throw db::DbError(QStringLiteral("Невозможно открыть лицензии"), e.sqlCode(), e.message());
    }
    // The rows left by a deleted hospital: deletion only.
    const bool leftRows = leftBox->isChecked();
    for (QPushButton* b : licenceEditButtons) {
        // The list holds the buttons of both pages, so each is judged by the check box of the page
        // it stands on. With the box ticked on the polyclinic page, its add and edit buttons go
        // grey while those of the hospital page are left as their own box says.
        const QCheckBox* pageBox = b->parentWidget() == cbLeftPol->parentWidget() ? cbLeftPol : cbLeftLic;
        b->setEnabled(LicenseEditor && (!pageBox->isChecked() || b->objectName() == QLatin1String("deleteLicence")));
    }
    (polyclinic ? SpeedButton16 : SBLoadLic)->setEnabled(LicenseEditor && !leftRows);
    (polyclinic ? SpeedButton17 : sbDelBud)->setEnabled(LicenseEditor && !leftRows);
    (polyclinic ? SpeedButton10 : SBSaveLic)->setEnabled(!leftRows);
    DateBox* de = polyclinic ? DEActualPol : DEActual;
    // January 1 of the working year is only a first proposal. A valid date already in the box is
    // kept, so reopening the book or toggling the check box does not throw away what the user
    // entered.
    if (TFormMESWork::DateOf(de).isValid() == false && WorkYear > 0)
        de->setDate(QDate(WorkYear, 1, 1));
}

// Loads the three forms from the chosen hospital's row and sets the buttons for a page without
// edits. Whether the hospital exists is taken from the first form alone, as all three read the
// same row. Insert mode is left here too, so an abandoned new hospital cannot turn the next save
// into an insert.
void TRefBooksForm::openLpu()
{
    RecordForm* f = forms_["LPU"];
    // The choices are read anew before the row is loaded, so that the form can match the stored
    // codes against current lists.
    f->refreshLookups();
    forms_["LPU2"]->refreshLookups();
    lpuFound_ = f->loadRow(QStringLiteral("LPU"), QStringLiteral("ID"), hospital_.id);
    forms_["LPUDIR"]->loadRow(QStringLiteral("LPU"), QStringLiteral("ID"), hospital_.id);
    forms_["LPU2"]->loadRow(QStringLiteral("LPU"), QStringLiteral("ID"), hospital_.id);
    insertingLpu_ = false;
    SBAdd->setEnabled(true);
    SBSave->setEnabled(false);
    SBErase->setEnabled(LicenseEditor);
    leftFederalCodes->reopen();
}

// Loads the departments of the current hospital and then the bed profiles of the first one. It
// runs when the book is opened and after departments have been loaded from files.
void TRefBooksForm::reopenBranches()
{
    BookGrid& b = grids_["Branch"];
    b.query->setParam(QStringLiteral("lpu"), hospital_.id);
    try {
        b.reload();
        // reload() would keep the old row number, which may belong to another hospital's list. The
        // first department is selected instead, and the detail query below takes its ID. With no
        // departments the ID is null, and a comparison with null finds no profiles, so the detail
        // list comes out empty as well.
        if (b.model->rowCount() > 0)
            b.view->selectRow(0);
        BookGrid& pr = grids_["BranchPr"];
        pr.query->setParam(QStringLiteral("branch"), b.current(QStringLiteral("ID")));
        pr.reload();
        leftBranches->reopen();
    } catch (const db::DbError& e) {
        throw db::DbError(QStringLiteral("Невозможно открыть отделения ЛПУ"), e.sqlCode(), e.message());
    }
}

// Makes the window ready for one book without showing it, and returns whether any page is left to
// show. Kind chooses the pages and what to load; Key, OnDate and Code reach only the books that
// use them, and a Code of 0 means that no row was asked for. FormShow, FormResize and AfterClose
// later act on CurRefBookKind, set here.
bool TRefBooksForm::Prepare(int Kind, const QString& Key, const QDate& OnDate, int Code)
{
    // All tabs are hidden first, so nothing of the book opened before remains; the pages of this
    // kind are shown again only after their data is loaded.
    for (int i = 0; i < PCRefBooks->count(); ++i)
        PCRefBooks->setTabVisible(i, false);
    ShowPageTabs(*PCRefBooks, false);
    BranchLoading = false;
    CurRefBookKind = Kind;
    // The hospital is asked for at every opening, and every handler then works with this copy
    // until the window is opened again. Without a source the copy is a default one.
    hospital_ = hospitalSource_ ? hospitalSource_() : ChosenHospital{};
    LabelLPU->setText(hospital_.name);
    Panel1->setVisible(true);
    zaredRow_ = 0;

    QList<int> pages = PagesOfKind(Kind);
    if (!KindBuilt(Kind))
        pages.clear();
    switch (Kind) {
    case 1: openLicences(false); break;
    case 18: openLicences(true); break;
    case 2: reopenBranches(); break;
    case 4: grids_["Company"].reload(); break;
    case 6:
        openLpu();
        // With no such hospital in the table the list of pages is emptied, Prepare returns false,
        // and Enter2RefBook ends without showing an empty form.
        if (!lpuFound_)
            pages.clear();
        break;
    case 7: grids_["Profile"].reload(); break;
    case 8:
        grids_["TERR"].reload();
        // Done after the reload, because the change of text searches the rows already loaded.
        if (Code)
            RSETERRSearch->setText(QString::number(Code));
        break;
    case 12:
        grids_["ProfileLST"].reload();
        if (Code)
            RSEPrfSearch->setText(QString::number(Code));
        break;
    case 13:
        for (const char* g : {"Lst_oper", "Anest", "Compoper"})
            grids_[g].reload();
        break;
    case 14: break;
    case 10:
        // Opening this page also yields the caption of its tab, which is why the call stands
        // inside setTabText.
        PCRefBooks->setTabText(PagePlanProfile, TabSheet10->Open(hospital_.id, hospital_.name));
        break;
    case 11: TabSheet11->Open(hospital_.id, int(TipStac)); break;
    case 30: TabSheet30->Open(hospital_.id); break;
    case 5: TabSheet5->Open(Key, OnDate, Code); break;
    case 3: TabSheet3->Open(OnDate, Code); break;
    case 17: TabSheet18->Open(); break;
    case 9: TabSheet9->Open(Key); break;
    case 15: TabSheet16->Open(); break;
    case 28: tab_drugs->Open(); break;
    case 24: TabSheet27->Open(); break;
    case 23: TabSheet24->Open(); break;
    case 22: TabSheet23->Open(); break;
    case 26:
        TabSheet29->Open();
        Panel1->setVisible(false); // the book belongs to no hospital
        break;
    case 16: case 19: case 20: case 21: case 25:
        zaredRow_ = ZaredRowOfKind(Kind);
        // The form's key is rebuilt from the kind's first page, as buildZaredPage named it.
        // zaredRow_ is kept because AfterClose saves to the same row.
        forms_[QStringLiteral("ZARED%1").arg(pages.value(0))]->loadRow(QStringLiteral("ZARED"), QStringLiteral("ID"), zaredRow_);
        break;
    default: break;
    }
    for (int p : pages)
        PCRefBooks->setTabVisible(p, true);
    // The first page of the list is the one the book opens on, so the order in PagesOfKind
    // matters. The tab bar appears only when there is more than one page to choose from.
    if (!pages.isEmpty())
        PCRefBooks->setCurrentIndex(pages.first());
    if (pages.size() > 1)
        ShowPageTabs(*PCRefBooks, true);
    // Only the pages shown count for the window's smallest size: a hidden wide page (the
    // hospital's requisites) would keep every book from its own width.
    for (int i = 0; i < PCRefBooks->count(); ++i) {
        const auto policy = PCRefBooks->isTabVisible(i) ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        PCRefBooks->widget(i)->setSizePolicy(policy, policy);
    }
    // Hidden pages do not tell their parents of the change: the window's layout is redone.
    PCRefBooks->updateGeometry();
    if (layout()) {
        layout()->invalidate();
        layout()->activate();
    }
    return !pages.isEmpty();
}

// Finishes a book after its window has closed, according to the kind that Prepare stored; kinds
// without a case have nothing pending at this point. It is called once exec has returned, so an
// error here is shown with the book's window already gone.
void TRefBooksForm::AfterClose(int result)
{
    switch (CurRefBookKind) {
    case 16: case 19: case 20: case 21: case 25: {
        RecordForm* f = forms_[QStringLiteral("ZARED%1").arg(PagesOfKind(CurRefBookKind).value(0))];
        // Both conditions are needed: a changed form in a window that was simply closed is
        // dropped, and an accepted but untouched form causes no write.
        if (result == QDialog::Accepted && f->isModified()) {
            try {
                f->save(QStringLiteral("ZARED"), QStringLiteral("ID"), zaredRow_, false);
                // The mark is cleared only after save has returned, since a failed save leaves by
                // the exception.
                f->setModified(false);
            } catch (const db::DbError& e) {
                dialogs::dialogs().error(kError, dialogs::describeFailure(e));
            }
        } else {
            f->setModified(false);
        }
        break;
    }
    case 11:
        // The general figures are stored when the window closes; a failed store keeps them.
        while (!TabSheet11->StoreOnClose()) {
            // Asked only after a store has failed. Yes gives up the figures and ends the loop; any
            // other answer opens the window again with the figures still in it, and closing it
            // leads to another attempt to store them.
            if (dialogs::dialogs().question(QStringLiteral("Подтверждение"),
                                            QStringLiteral("Закрыть окно без записи плановых показателей по стационару?"))
                == dialogs::Answer::Yes) {
                TabSheet11->form->setModified(false);
                break;
            }
            exec();
        }
        break;
    case 6: case 12:
        // A pending edit of the hospital is given up with the window.
        for (const char* name : {"LPU", "LPU2", "LPUDIR"})
            forms_[name]->setModified(false);
        insertingLpu_ = false;
        break;
    default: break;
    }
}

// The one entry point for opening a book; it returns only when the user has closed the window. The
// order is fixed: FormShow and FormResize need the kind and the pages set by Prepare, and
// AfterClose needs the result of exec.
void TRefBooksForm::Enter2RefBook(int Kind, const QString& Key, const QDate& OnDate, int Code)
{
    if (!PagesOfKind(Kind).isEmpty() && !KindBuilt(Kind)) {
        // A book of the table whose pages this build lacks (the register may still ask for it).
        NotBuilt(PageCaption(PagesOfKind(Kind).first()));
        return;
    }
    const bool shows = Prepare(Kind, Key, OnDate, Code);
    if (Kind == 6 && !shows)
        return; // the hospital is not in the table: nothing is shown
    FormShow();
    // The columns follow the size the window has just taken (a hidden window gets its resize
    // event only when shown).
    FormResize();
    const int result = exec();
    AfterClose(result);
}

// Works out where the window stands and how large it is for the current kind, then fits it to the
// screen. The area can be passed in; otherwise it is the screen's free area, or 1366 by 768 when
// no screen is known. A wide book starts further left: at 1366 across, kind 1 begins at 1366 / 6 =
// 227, a plain one at 1366 / 4 = 341.
void TRefBooksForm::FormShow(const QRect& available)
{
    const QRect g = available.isValid() ? available : screen() ? screen()->availableGeometry() : QRect(0, 0, 1366, 768);
    const int kind = CurRefBookKind;
    int left = g.left() + g.width() / 4;
    int top = g.top() + g.height() / 4;
    int w = 665;
    // The window is shared by all books, so it keeps the height it already has, but never goes
    // below 480 before the fit to the screen. The width, in contrast, is set afresh for each kind.
    int h = std::max(height(), 480);
    switch (kind) {
    case 1: w = 895; break;
    case 9: w = 864; break;
    case 18: w = 808; break;
    case 30: w = 765; break;
    case 24: w = 780; break;
    default: break;
    }
    if (kind == 1 || kind == 9 || kind == 18 || kind == 30)
        left = g.left() + g.width() / 6;
    if (kind == 10) {
        // The plans: the profiles and the twelve months of the chosen one, each with its
        // totals, and the columns of the levels. At 853 by 480 a laptop's screen showed one
        // profile and two months; the window takes the screen's height and up to 1300 across.
        w = std::clamp(g.width() - 40, std::min(853, g.width()), 1300);
        h = std::max(480, g.height() - 40);
        left = g.left() + std::max(0, (g.width() - w) / 2);
        top = g.top() + std::max(0, (g.height() - h) / 2);
    }
    if (kind == 10 && CurOplat == 1 && ServerOK && WorkYear >= 2010) {
        // The widths of the first columns, never narrower than their titles: a title cut to
        // "План г..." leaves the user guessing which level a figure is.
        static const int kPlanWidths[] = {161, 47, 45, 45, 45, 55, 101, 101, 101, 110, 40, 48};
        QTableView* plan = TabSheet10->grPlan;
        // The loop stops at the end of the array or of the model, whichever comes first. A column
        // given 47 whose title needs 60 gets 60.
        for (int c = 0; c < 12 && c < plan->model()->columnCount(); ++c)
            plan->setColumnWidth(c, std::max(kPlanWidths[c], plan->horizontalHeader()->sectionSizeHint(c)));
    }
    // The frame wholly on the screen, whatever height the window had before: the window no taller
    // or wider than the screen less its frame, and the frame's corner moved in where it would stick
    // out. move() places the frame, but in a window shown before that no longer knows its frame:
    // there it would put the client rectangle, its title bar above the screen, so the client
    // rectangle goes where the frame has room.
    const QMargins frame = FrameMarginsOf(*this);
    // Here left and top mean the frame's corner, so the margins are added to get the client
    // rectangle, and they are taken off again when move() places the frame below.
    const QRect fitted = FitClientIntoArea(QRect(QPoint(left + frame.left(), top + frame.top()), QSize(w, h)), frame, g,
                                           minimumSize());
    if (const QWindow* handle = windowHandle(); handle && handle->frameMargins().isNull() && !frame.isNull()) {
        setGeometry(fitted);
    } else {
        resize(fitted.size());
        move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
    }
}

// The base class handles the event first, then the columns follow the new width. Enter2RefBook
// also calls FormResize directly for the moment before the window is shown.
void TRefBooksForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

// Shares the window's width among the wide columns of the current book; the number subtracted in
// each case is what the other columns and borders are left with. At 1000 pixels the insurers' name
// and territory get (1000 - 220) / 2 = 390 each.
void TRefBooksForm::FormResize()
{
    const int W = width();
    // A width set here is the column's: the last column no longer stretches over it.
    auto setWidth = [](QTableView* view, int column, int w) {
        // A width of 20 or less is ignored, not applied, so in a very narrow window the column
        // keeps its last usable size and does not vanish. The other tests let the method run for a
        // grid that has no such column.
        if (!view || !view->model() || column >= view->model()->columnCount() || w <= 20)
            return;
        if (column == view->model()->columnCount() - 1)
            view->horizontalHeader()->setStretchLastSection(false);
        view->setColumnWidth(column, w);
    };
    switch (CurRefBookKind) {
    case 4:
        setWidth(grids_["Company"].view, 1, (W - 220) / 2);
        setWidth(grids_["Company"].view, 3, (W - 220) / 2);
        break;
    case 5:
        // The 15 pixels move from the second column to the first and leave the sum unchanged: at a
        // width of 900 they get 243 and 213, together 456, which is 900 - 444.
        setWidth(TabSheet5->RxDBGrid4, 0, (W - 444) / 2 + 15);
        setWidth(TabSheet5->RxDBGrid4, 2, (W - 444) / 2 - 15);
        break;
    case 7: setWidth(grids_["Profile"].view, 1, W - 140); break;
    case 8: setWidth(grids_["TERR"].view, 1, W - 140); break;
    case 12: setWidth(grids_["ProfileLST"].view, 1, W - 240); break;
    case 13:
        for (const char* g : {"Lst_oper", "Anest", "Compoper"})
            setWidth(grids_[g].view, 1, W - 116);
        break;
    case 15: setWidth(TabSheet16->HollyDays.view, 1, W - 164); break;
    // The diagnosis codes: the grid's wide column.
    case 23: setWidth(TabSheet24->DIAGNOZ.view, 1, W - 310); break;
    default: break;
    }
}

// ---- licences ----------------------------------------------------------------------------------

bool TRefBooksForm::refuseLeftLicence(bool polyclinic)
{
    // True tells the caller to stop. That happens whenever the page lists the rows of vanished
    // hospitals, because those rows may only be deleted; the explanation appears only if a row is
    // current, so an action without a row ends silently.
    if (!showsLeftLicences(polyclinic))
        return false;
    const BookGrid& g = grids_[polyclinic ? QStringLiteral("PASS_POL") : QStringLiteral("PASS_LPU")];
    if (!g.current(QStringLiteral("ID")).isNull())
        dialogs::dialogs().error(kError, LeftRowText(g.current(QStringLiteral("LPU_CODE"))));
    return true;
}

// Adds or changes a licence in a dialog built on the spot. The row starts as a new one with the
// book's defaults or as the stored one; before stays empty for an addition, and that is how the
// new row and the old one differ when both go to LicenceBook::post.
void TRefBooksForm::EditLicence(bool polyclinic, bool newRow)
{
    if (!RequireLicenseEditor() || refuseLeftLicence(polyclinic))
        return;
    BookGrid& g = grids_[polyclinic ? QStringLiteral("PASS_POL") : QStringLiteral("PASS_LPU")];
    LicenceBook book(connection_, hospital_.id);
    std::optional<LicenceRow> before;
    LicenceRow row = book.newRow(polyclinic, TipStac);
    if (!newRow) {
        const QVariant id = g.current(QStringLiteral("ID"));
        if (id.isNull())
            return;
        // The row is read from the database by its ID instead of being taken from the grid, which
        // may be out of date. If another workplace has deleted it meanwhile, the editor does not
        // open.
        before = book.read(polyclinic, id.toInt());
        if (!before)
            return;
        row = *before;
    }
    // The two kinds of licence offer different fields of one LicenceRow. A new field needs an
    // entry here, in the load below and in the table that copies values back; missing from the
    // last, it could be edited but would not be saved.
    QList<RecordField> fields;
    if (polyclinic)
        fields = {{"SPEZ_CODE", "Специальность", RecordField::Lookup, {}, "select KOD_ST, NAME_ST from SPEZ order by NAME_ST"},
                  {"KATEGOR", "Категория", RecordField::Choice, {"В", "С", "О"}},
                  {"DATE_BEG", "С", RecordField::Date}, {"DATE_END", "По", RecordField::Date},
                  {"MZ", "Муниц.заказ", RecordField::Lookup, {}, "select KOD, NAME from M_ZAK order by KOD"},
                  {"UROV", "Уровень ОМС", RecordField::Choice, {"Г", "К", "Р"}},
                  {"VOZRAST", "Возраст ОМС", RecordField::Choice, {"В", "Д", "О"}},
                  {"UR_B", "Уровень Бюд", RecordField::Choice, {"Г", "К", "Р"}},
                  {"VOZ_B", "Возраст Бюд", RecordField::Choice, {"В", "Д", "О"}}};
    else
        fields = {{"PROF_CODE", "Тип профиля", RecordField::Lookup, {}, "select TIP_PROF, NAME from PROFIL order by NAME"},
                  {"DATE_BEG", "С", RecordField::Date}, {"DATE_END", "По", RecordField::Date},
                  {"MZ", "Муниц.заказ", RecordField::Lookup, {}, "select KOD, NAME from M_ZAK order by KOD"},
                  {"VOZRAST", "Возраст ОМС", RecordField::Choice, {"В", "Д", "О"}},
                  {"OPLAT", "Вид оплаты", RecordField::Lookup, {}, "select OPLAT, NAIM from VIDOPLAT order by OPLAT"}};
    QDialog dlg(this);
    dlg.setWindowTitle(polyclinic ? QStringLiteral("Лицензия поликлиники") : QStringLiteral("Лицензия ЛПУ"));
    auto* l = new QVBoxLayout(&dlg);
    auto* f = new RecordForm(connection_, fields, 1, &dlg);
    // All fields of both kinds are handed over in one map, though the form was built with only
    // those of its own kind.
    f->load({{"SPEZ_CODE", row.spezCode}, {"KATEGOR", row.kategor}, {"PROF_CODE", row.profCode},
             {"DATE_BEG", row.dateBeg}, {"DATE_END", row.dateEnd}, {"MZ", row.mz}, {"UROV", row.urov},
             {"VOZRAST", row.vozrast}, {"UR_B", row.urB}, {"VOZ_B", row.vozB}, {"OPLAT", row.oplat}});
    l->addWidget(f);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    l->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        const QVariantMap v = f->values();
        // The copy starts from the original row and takes over only the fields the form really
        // has. For a hospital licence SPEZ_CODE, KATEGOR and UROV are not in the form, so they
        // keep the values they were read with instead of being blanked.
        LicenceRow edited = row;
        for (auto [field, target] : std::initializer_list<std::pair<const char*, QVariant*>>{
                 {"SPEZ_CODE", &edited.spezCode}, {"KATEGOR", &edited.kategor}, {"PROF_CODE", &edited.profCode},
                 {"DATE_BEG", &edited.dateBeg}, {"DATE_END", &edited.dateEnd}, {"MZ", &edited.mz},
                 {"UROV", &edited.urov}, {"VOZRAST", &edited.vozrast}, {"UR_B", &edited.urB},
                 {"VOZ_B", &edited.vozB}, {"OPLAT", &edited.oplat}})
            if (v.contains(QString::fromLatin1(field)))
                *target = v.value(QString::fromLatin1(field));
        // The row stays in its editor while a check or the journal refuses it.
        if (book.post(polyclinic, edited, before, QDateTime::currentDateTime()))
            dlg.accept();
    });
    // Accepted means the row has been written already, since the dialog closes that way only after
    // post succeeds; all that remains is to show it.
    if (dlg.exec() == QDialog::Accepted)
        g.reload();
}

// Changes a single date of the selected licence, for the calendar opened from the grid. It returns
// true only when the change was stored. Any field name other than DATE_BEG is taken as the end
// date, so callers must pass one of the two date columns.
bool TRefBooksForm::SetLicenceDate(bool polyclinic, const QString& field, const QDate& date)
{
    if (!RequireLicenseEditor() || refuseLeftLicence(polyclinic))
        return false;
    BookGrid& g = grids_[polyclinic ? QStringLiteral("PASS_POL") : QStringLiteral("PASS_LPU")];
    const QVariant id = g.current(QStringLiteral("ID"));
    if (id.isNull())
        return false;
    LicenceBook book(connection_, hospital_.id);
    // The stored row serves twice: as the base of the change, so the other fields pass through
    // untouched, and as the state before it that post receives.
    const std::optional<LicenceRow> before = book.read(polyclinic, id.toInt());
    if (!before)
        return false;
    LicenceRow row = *before;
    (field == QLatin1String("DATE_BEG") ? row.dateBeg : row.dateEnd) = date;
    // The changed row goes through the same checks and journal as any edit.
    if (!book.post(polyclinic, row, before, QDateTime::currentDateTime()))
        return false;
    g.reload();
    return true;
}

// Unlike editing, this does not call refuseLeftLicence: deletion is the one thing allowed on the
// rows of hospitals that no longer exist.
void TRefBooksForm::DeleteLicence(bool polyclinic)
{
    if (!RequireLicenseEditor())
        return;
    BookGrid& g = grids_[polyclinic ? QStringLiteral("PASS_POL") : QStringLiteral("PASS_LPU")];
    const QVariant id = g.current(QStringLiteral("ID"));
    if (id.isNull())
        return;
    if (dialogs::dialogs().question(QStringLiteral("Подтверждение"), QStringLiteral("Удалить лицензию?")) != dialogs::Answer::Yes)
        return;
    // openLicences is called instead of a plain reload, because the deletion may have removed the
    // last row of a vanished hospital; the number in the check box and the box itself then have to
    // change.
    if (LicenceBook(connection_, hospital_.id).remove(polyclinic, id.toInt(), QDateTime::currentDateTime()))
        openLicences(polyclinic);
}

// Loads hospital licences from a file. A path passed in skips both the notice and the file dialog;
// the button passes none. The editor's right is checked before any dialog, so a user without it is
// not asked to choose a file for nothing.
void TRefBooksForm::SBLoadLicClick(const QString& given)
{
    if (!RequireLicenseEditor())
        return;
    QString path = given;
    if (path.isEmpty()) {
        dialogs::dialogs().information(QStringLiteral("Информация"),
            QStringLiteral("Внимание! Загрузка лицензий в базу производится только ЛПУ в момент получения новых лицензий "
                           "(или продления старых)"));
        path = chooseFile(QStringLiteral("license.dbf"), QStringLiteral("Файл лицензий (license.dbf)"));
    }
    if (path.isEmpty())
        return;
    runLoad([&] { LicenceBook(connection_, hospital_.id).loadHospital(path); });
    // The parameters of the last opening are still set, so the same hospital and type of stay are
    // listed again.
    grids_["PASS_LPU"].reload();
}

// Writes the hospital licences to a file, those of a given date if the box is ticked and with a
// null date otherwise. The date is read before the file is asked for, so a date that cannot be
// read stops the action early.
void TRefBooksForm::SBSaveLicClick(const QString& given)
{
    QDate onDate;
    if (cbDateStac->isChecked() && !ReadDateBox(DEActual, onDate))
        return;
    const QString path = given.isEmpty() ? chooseUnloadFile() : given;
    if (path.isEmpty())
        return;
    LicenceBook(connection_, hospital_.id)
        .unloadHospital(path, CBPL->isChecked(), onDate);
}

// Proposes license.dbf in the folder used last, or the bare name when no folder is known yet. An
// empty result means that the user cancelled, and both unload handlers stop on it.
QString TRefBooksForm::chooseUnloadFile()
{
    // The save dialog has asked before handing back a file that exists.
    const QString proposed = lastFolder_.isEmpty() ? QStringLiteral("license.dbf")
                                                   : QDir(lastFolder_).filePath(QStringLiteral("license.dbf"));
    const QString path = dialogs::dialogs().saveFile(QStringLiteral("license.dbf"), proposed,
                                                     QStringLiteral("Файл лицензий (license.dbf)"));
    if (!path.isEmpty())
        lastFolder_ = QFileInfo(path).absolutePath();
    return path;
}

void TRefBooksForm::sbDelBudClick()
{
    // The argument is the same polyclinic flag as elsewhere: false here, true in
    // SpeedButton17Click. The grid is read again only if the removal reports success.
    if (LicenceBook(connection_, hospital_.id).removeBudget(false))
        grids_["PASS_LPU"].reload();
}

void TRefBooksForm::SpeedButton17Click()
{
    if (LicenceBook(connection_, hospital_.id).removeBudget(true))
        grids_["PASS_POL"].reload();
}

// The polyclinic counterpart of SBLoadLicClick, without the notice about who may load licences.
// The check of the right and the skipping of the dialog for a given path work alike.
void TRefBooksForm::SpeedButton16Click(const QString& given)
{
    if (!RequireLicenseEditor())
        return;
    const QString path = given.isEmpty() ? chooseFile(QStringLiteral("license.dbf"), QStringLiteral("Файл лицензий (license.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    runLoad([&] { LicenceBook(connection_, hospital_.id).loadPolyclinic(path); });
    grids_["PASS_POL"].reload();
}

// Works like SBSaveLicClick on the polyclinic's own date box; there is no second file to choose
// here, so no such flag is passed.
void TRefBooksForm::SpeedButton10Click(const QString& given)
{
    QDate onDate;
    if (cbDatePol->isChecked() && !ReadDateBox(DEActualPol, onDate))
        return;
    const QString path = given.isEmpty() ? chooseUnloadFile() : given;
    if (path.isEmpty())
        return;
    LicenceBook(connection_, hospital_.id)
        .unloadPolyclinic(path, onDate);
}

namespace {

// The selection dialog "Печать лицензий": optional look-ups, each cleared by its "X".
struct PrintChoice {
    QString caption;
    // The query must give the key first and the text to show second; askPrintFilters reads them by
    // position.
    QString sql;
    // Points into the dialog and is valid only while askPrintFilters runs; it is set back to null
    // before the dialog is destroyed.
    QComboBox* combo = nullptr;
    // The value chosen, kept when the dialog (and its combo box) is gone.
    QVariant chosen = QVariant();
};

// Shows one combo box for each choice and leaves the selected keys in the list it was given.
// Returns false on cancel, in which case the callers ignore the choices.
bool askPrintFilters(QWidget* parent, db::Connection& c, QList<PrintChoice>& choices)
{
    QDialog dlg(parent);
    dlg.setWindowTitle(QStringLiteral("Печать лицензий"));
    auto* l = new QVBoxLayout(&dlg);
    l->addWidget(new QLabel(QStringLiteral("Вести отбор по:"), &dlg));
    auto* form = new QFormLayout;
    for (PrintChoice& ch : choices) {
        ch.combo = new QComboBox(&dlg);
        // The blank first entry carries a null value and stands for no selection. The callers
        // convert it with toInt() or toString(), so it reaches the fill functions as 0 or as an
        // empty string.
        ch.combo->addItem(QString(), QVariant());
        db::Query q(c, ch.sql);
        for (q.open(); !q.eof(); q.next())
            ch.combo->addItem(q.field(1).asString(), q.field(0).value());
        auto* x = new QPushButton(QStringLiteral("X"), &dlg);
        x->setMaximumWidth(30);
        // The combo pointer is captured by value, because ch is a reference that ends with each
        // turn of the loop, while the button is clicked long after.
        QObject::connect(x, &QPushButton::clicked, ch.combo, [combo = ch.combo] { combo->setCurrentIndex(0); });
        auto* row = new QHBoxLayout;
        row->addWidget(ch.combo, 1);
        row->addWidget(x);
        form->addRow(ch.caption, row);
    }
    l->addLayout(form);
    auto* buttons = new QDialogButtonBox(&dlg);
    buttons->addButton(QStringLiteral("&Печать"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Отмена"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    l->addWidget(buttons);
    const bool accepted = dlg.exec() == QDialog::Accepted;
    for (PrintChoice& ch : choices) {
        // Copied before the dialog leaves scope, as the combo boxes are its children and are
        // destroyed with it.
        ch.chosen = ch.combo->currentData();
        ch.combo = nullptr;
    }
    return accepted;
}

// An empty list gets a message instead of a blank preview; both print handlers end here.
void showList(QWidget* parent, const print::BandPrinter& printer)
{
    if (printer.isEmpty()) {
        dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("Нет лицензий для печати"));
        return;
    }
    printer.preview(parent);
}

} // namespace

void TRefBooksForm::SpeedButton2Click()
{
    // The choices are read back by position below, so their order is tied to the arguments of
    // FillLicenceList: hospital, type of stay, profile. Swapping two lines here would filter by
    // the wrong key without any error.
    QList<PrintChoice> choices = {{QStringLiteral("По ЛПУ"), QStringLiteral("select ID, NAME from LPU order by NAME")},
                                  {QStringLiteral("По типу стац."), QStringLiteral("select ID, NAME from STACIONAR order by ID")},
                                  {QStringLiteral("По профилю"), QStringLiteral("select TIP_PROF, NAME from PROFIL order by NAME")}};
    if (!askPrintFilters(this, connection_, choices))
        return;
    print::BandPrinter printer;
    FillLicenceList(connection_, printer, choices[0].chosen.toInt(), choices[1].chosen.toInt(), choices[2].chosen.toInt());
    showList(this, printer);
}

void TRefBooksForm::SpeedButton11Click()
{
    QList<PrintChoice> choices = {{QStringLiteral("По ЛПУ"), QStringLiteral("select ID, NAME from LPU order by NAME")},
                                  {QStringLiteral("По специальности"), QStringLiteral("select KOD_ST, NAME_ST from SPEZ order by NAME_ST")}};
    if (!askPrintFilters(this, connection_, choices))
        return;
    print::BandPrinter printer;
    // The speciality's key is text, not a number, so it is passed as a trimmed string, while the
    // hospital's is converted to int.
    FillPolLicenceList(connection_, printer, choices[0].chosen.toInt(), choices[1].chosen.toString().trimmed());
    showList(this, printer);
}

// ---- hospitals ----------------------------------------------------------------------------------

void TRefBooksForm::SBAddClick()
{
    // Emptying the forms changes nothing in the database. The flag set next makes SBSaveClick
    // insert a row; leaving the window without saving clears it in AfterClose.
    for (const char* name : {"LPU", "LPU2", "LPUDIR"})
        forms_[name]->load({});
    insertingLpu_ = true;
    SBAdd->setEnabled(false);
    SBErase->setEnabled(false);
    SBSave->setEnabled(true);
}

// Saves the hospital, new or changed, in three stages. First the code is checked and, if it is new
// to this hospital, the user is asked about rows still held under it. Then everything is written
// in one unit of work. At last the buttons are reset, the hospital list is repositioned and the
// window closes. On any failure the window stays open.
void TRefBooksForm::SBSaveClick()
{
    RecordForm* f = forms_["LPU"];
    // Every failure names its own cause: the field and the value a column refuses, a code
    // missing, a code another hospital holds, a failure of the database.
    QVariant id;
    // The three forms are written in one unit of work: should it not commit, none of them wrote
    // anything, and the next save writes every change again.
    std::vector<std::pair<RecordForm*, QVariantMap>> read;
    for (const char* name : {"LPU", "LPUDIR", "LPU2"})
        read.emplace_back(forms_[name], forms_[name]->readValues());
    // Puts the forms back to the values read before the attempt. Besides the error handlers, each
    // round of the unit begins with it: a round that failed halfway may have left a form thinking
    // its changes were stored, and the next round would then skip them.
    const auto nothingWritten = [&read] {
        for (const auto& [form, values] : read)
            form->restoreReadValues(values);
    };
    try {
        id = f->value(QStringLiteral("ID"));
        if (id.isNull()) {
            dialogs::dialogs().error(kError, QStringLiteral("Не задан код ЛПУ"));
            return;
        }
        // A hospital added under the code of one an earlier version deleted, or given that code
        // in place of its own, takes over nothing of it: the rows the books still hold under the
        // code go in the same unit, once the user agrees; while reports still name the code, no
        // hospital takes it.
        bool clearLeft = false;
        // A new hospital has no earlier code, so it never counts as changed. For a stored one the
        // form's code is compared with the one the window was opened on: 57 edited to 60 gives
        // true, and the checks below then look for what is left under 60.
        const bool codeChanged = !insertingLpu_ && id.toInt() != hospital_.id;
        if (insertingLpu_ || codeChanged) {
            const QString which = insertingLpu_ ? QStringLiteral("новое ЛПУ") : QStringLiteral("ЛПУ");
            // Reports are checked first because they forbid the code outright, while rows in the
            // books can still be removed with the user's consent.
            if (const int reports = ReportsLeftUnder(connection_, id.toInt()); reports > 0) {
                dialogs::dialogs().error(kError, QStringLiteral("Под кодом %1 в базе остались отчеты удаленного ЛПУ (%2): %3 "
                                                                "получило бы их. Укажите другой код ЛПУ.")
                                                     .arg(id.toInt())
                                                     .arg(reports)
                                                     .arg(which));
                return;
            }
            const QList<RowsLeft> left = RowsLeftUnder(connection_, id.toInt());
            // Licences go only by a licence editor's hand, here as on their page.
            if (RowsLeftHoldLicences(left) && !LicenseEditor) {
                dialogs::dialogs().error(kError, QStringLiteral("Под кодом %1 в справочниках остались записи удаленного ЛПУ (%2). "
                                                                "Среди них лицензии: удалить их может только редактор "
                                                                "лицензий. %3. Ничего не записано.")
                                                     .arg(id.toInt())
                                                     .arg(RowsLeftText(left), NoRightsText()));
                return;
            }
            if (!left.isEmpty()) {
                const QString text = insertingLpu_
                                         ? QStringLiteral("Под кодом %1 в справочниках остались записи удаленного ЛПУ (%2). "
                                                          "Новое ЛПУ их не получит: они будут удалены. Записать новое "
                                                          "ЛПУ под этим кодом?")
                                         : QStringLiteral("Под кодом %1 в справочниках остались записи удаленного ЛПУ (%2). "
                                                          "ЛПУ их не получит: они будут удалены. Записать ЛПУ под этим "
                                                          "кодом?");
                if (dialogs::dialogs().question(QStringLiteral("Подтверждение"), text.arg(id.toInt()).arg(RowsLeftText(left)))
                    != dialogs::Answer::Yes)
                    return;
                // Only the consent is recorded here. The removal itself waits for the unit of work
                // below, so that it is undone together with the hospital if anything fails.
                clearLeft = true;
            }
        }
        // Taken in turn with another workplace saving the hospital: a round started over
        // writes from what the forms read.
        db::inTurn(connection_, [&](db::Turn&) {
            // Runs at the start of every round, not only after a failure; on the first round the
            // forms already hold these values.
            nothingWritten();
            // An existing hospital is found by its old code, even when the form carries a new one.
            // If 57 was changed to 60, this save looks for 57 and leaves the row under 60.
            if (insertingLpu_)
                f->save(QStringLiteral("LPU"), QStringLiteral("ID"), id, true);
            else
                f->save(QStringLiteral("LPU"), QStringLiteral("ID"), hospital_.id, false);
            // This save and the next look for the new code, so they must follow the one above;
            // before it no row bears that code. Neither inserts, since the row exists by then in
            // both cases.
            forms_["LPUDIR"]->save(QStringLiteral("LPU"), QStringLiteral("ID"), id, false);
            forms_["LPU2"]->save(QStringLiteral("LPU"), QStringLiteral("ID"), id, false);
            // After the hospital's row: a code another workplace took meanwhile refuses the unit
            // before anything of it goes.
            QStringList journal;
            if (clearLeft)
                journal = RemoveRowsLeftUnder(connection_, id.toInt(), QDateTime::currentDateTime());
            // The hospital's months of modernisation stay its own under the new code; one added
            // where months were left gets its twelve anew.
            if (clearLeft || codeChanged)
                GiveModernMonths(connection_, id.toInt(), codeChanged ? hospital_.id : 0);
            // Last: the licences that went reach the licence journal, or nothing of the unit stays.
            WriteLicenceJournal(journal);
        });
    } catch (const db::RowChangedError& e) {
        // Another workplace changed or deleted the hospital meanwhile: the page shows it as stored.
        for (const char* name : {"LPU", "LPU2", "LPUDIR"})
            forms_[name]->loadRow(QStringLiteral("LPU"), QStringLiteral("ID"), hospital_.id);
        dialogs::dialogs().error(kError, e.message());
        return;
    } catch (const db::ColumnValueError& e) {
        // The forms go back to their state before the attempt, so their changes still count as
        // unsaved and the user can correct the value and press Save again.
        nothingWritten();
        dialogs::dialogs().error(kError, dialogs::describeFailure(e));
        return;
    } catch (const LicenceJournalRefused& e) {
        // The journal is written last in the unit, so its refusal takes back the hospital's row
        // and the removals as well; the forms must therefore offer their changes again.
        nothingWritten();
        dialogs::dialogs().error(kError, QStringLiteral("Не возможно записать данные о ЛПУ.\n") + e.text());
        return;
    } catch (const db::DbError& e) {
        nothingWritten();
        const QString m = e.message();
        // A code already taken is recognised by the server's message text, in either of two
        // wordings. Only then is the user told to check that the code is unique; any other failure
        // is described as it is.
        const bool repeatedKey = m.contains(QLatin1String("violation of PRIMARY or UNIQUE KEY constraint"))
                                 || m.contains(QLatin1String("attempt to store duplicate value"));
        dialogs::dialogs().error(kError, repeatedKey ? QStringLiteral("Не возможно записать данные о ЛПУ. Проверьте уникальность кода ЛПУ")
                                                     : QStringLiteral("Не возможно записать данные о ЛПУ: ")
                                                           + dialogs::describeFailure(e));
        return;
    }
    for (const char* name : {"LPU", "LPU2", "LPUDIR"})
        forms_[name]->setModified(false);
    SBAdd->setEnabled(true);
    SBSave->setEnabled(false);
    SBErase->setEnabled(LicenseEditor);
    // The list stands on the hospital it stood on (under its new code when that was changed).
    const int standOn = insertingLpu_ ? hospital_.id : id.toInt();
    // Cleared only after the line above has used it to choose the hospital to stand on, and before
    // accept() closes the window.
    insertingLpu_ = false;
    afterHospitalChange(standOn);
    accept();
}

// Deletes the chosen hospital with OrgBooks, which needs report events to work through. Those of
// the caller are used if there are any; otherwise a temporary object is made, and own keeps it
// alive until the method ends. If the deletion does not take place, the window stays open.
void TRefBooksForm::SBEraseClick()
{
    ReportEvents* events = events_ ? events_() : nullptr;
    std::unique_ptr<ReportEvents> own;
    if (!events) {
        own = std::make_unique<ReportEvents>(connection_, nullptr, false);
        events = own.get();
    }
    if (!OrgBooks(connection_).deleteHospital(hospital_.id, *events))
        return;
    afterHospitalChange(hospital_.id);
    accept();
}

void TRefBooksForm::SpeedButton18Click()
{
    try {
        // The export may fail for reasons outside the database, so the handler catches
        // std::exception, not just DbError; the window stays open either way.
        ExportLpuCard(connection_, hospital_.id, TemplateDir);
    } catch (const std::exception& e) {
        dialogs::dialogs().error(kError, dialogs::describeFailure(e));
    }
}

// Runs a long load with a progress bar and the tabs disabled, and puts the window back in order
// however the load ends. A second call during a load returns at once without running its function,
// so a result variable must start with a value that means nothing was loaded, as n does in
// SBLoadClick.
void TRefBooksForm::runLoad(const std::function<void()>& load)
{
    if (loading_)
        return; // a load runs already (the window stays responsive meanwhile)
    loading_ = true;
    PCRefBooks->setEnabled(false);
    PBLoad->setRange(0, 1);
    PBLoad->setValue(0);
    PBLoad->show();
    // The bar's range is kept at 1 or more, because Qt shows a bar with both ends at 0 as a busy
    // indicator without progress. The value is capped: 120 done out of 100 shows as 100.
    SetLoadProgress([this](int done, int total) {
        PBLoad->setMaximum(std::max(1, total));
        PBLoad->setValue(std::min(done, PBLoad->maximum()));
    });
    // Shared by the normal and the failing end. The progress callback is removed first, as it
    // refers to this window and belongs to this load only.
    auto restore = [this] {
        SetLoadProgress({});
        PBLoad->hide();
        PCRefBooks->setEnabled(true);
        loading_ = false;
    };
    try {
        load();
    } catch (...) {
        // The window is restored before the exception goes on to the caller; otherwise the tabs
        // would stay disabled and loading_ would turn down every later load.
        restore();
        throw;
    }
    restore();
}

void TRefBooksForm::afterHospitalChange(int positionOn)
{
    // Moves the hospital list of the main window to the given code; without that window there is
    // nothing to refresh.
    if (WxDBase)
        WxDBase->ReopenLPUSQL(positionOn);
}

// Lets the user pick the folder for one of the four report directories. The argument counts from 1
// to 4 and anything else is ignored; the order of the fields must match the buttons made in
// buildLpuPages.
void TRefBooksForm::B1Click(int which)
{
    static const char* fields[] = {"DIR", "DIRDN", "DIRDOM", "DIRDNST"};
    if (which < 1 || which > 4)
        return;
    const QString folder = dialogs::dialogs().chooseFolder(QStringLiteral("Выбор папки"), lastFolder_);
    if (folder.isEmpty())
        return;
    lastFolder_ = folder;
    // The intake joins the folder's plain name under its report root and refuses anything else.
    forms_["LPUDIR"]->setValue(QString::fromLatin1(fields[which - 1]), QFileInfo(folder).fileName());
    // The value was set by code and not typed, so the form is marked as modified here and the
    // three buttons are switched by hand, to the state that a user's edit would bring.
    forms_["LPUDIR"]->setModified(true);
    SBAdd->setEnabled(false);
    SBErase->setEnabled(false);
    SBSave->setEnabled(true);
}

// ---- departments, insurers, territories, operations, all tables ----------------------------------

void TRefBooksForm::SBLoadClick(const QString& given)
{
    // Here the given argument is a folder, while in the other load handlers it is a file. The user
    // still picks a file, either of the two in the filter, and its folder is what the load
    // receives.
    QString folder = given;
    if (folder.isEmpty()) {
        const QString file = chooseFile(QStringLiteral("Файлы настройки отделений"),
                                        QStringLiteral("Файлы настройки отделений (otdel.dbf nastr.dbf)"));
        if (file.isEmpty())
            return;
        folder = QFileInfo(file).absolutePath();
    }
    BranchLoading = true;
    // Minus one means that nothing was loaded, and it stays so if runLoad returns without running
    // the function. Zero counts as a finished load, after which the lists are read again.
    int n = -1;
    runLoad([&] { n = OrgBooks(connection_).loadBranches(hospital_.id, folder, QDate::currentDate()); });
    BranchLoading = false;
    if (n >= 0)
        reopenBranches();
}

// Edits either a department's figures or the beds of one of its profiles, depending on the flag,
// and saves straight to the table behind the grid. Without a selected row it does nothing, so a
// double click in an empty grid has no effect.
void TRefBooksForm::EditBranchRow(bool profileRow)
{
    BookGrid& g = grids_[profileRow ? "BranchPr" : "Branch"];
    const QVariant id = g.current(QStringLiteral("ID"));
    if (id.isNull())
        return;
    QList<RecordField> fields;
    if (profileRow) {
        fields = {{"BED_ALL", "Коек всего", RecordField::Number}, {"BED_OMS", "Коек ОМС", RecordField::Number}};
    } else {
        // Columns 0 and 1 are the department's code and name, which are not edited here. The rest
        // take their field names and titles from the grid, so a figure added to the grid's list
        // turns up in this editor by itself.
        for (int i = 2; i < g.model->columnCount(); ++i)
            fields.append({g.model->fieldName(i), g.model->headerData(i, Qt::Horizontal).toString(), RecordField::Text});
    }
    const QString table = profileRow ? QStringLiteral("BRANCHPR") : QStringLiteral("BRANCH");
    QDialog dlg(this);
    dlg.setWindowTitle(profileRow ? QStringLiteral("Койки профиля") : QStringLiteral("Ресурсы отделения"));
    auto* l = new QVBoxLayout(&dlg);
    auto* f = new RecordForm(connection_, fields, profileRow ? 1 : 2, &dlg);
    f->loadRow(table, QStringLiteral("ID"), id);
    l->addWidget(f);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    l->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        try {
            // Saving happens inside the handler, before the dialog is accepted, so on a failure it
            // stays open with what the user typed.
            f->save(table, QStringLiteral("ID"), id, false);
            dlg.accept();
        } catch (const db::DbError& e) {
            dialogs::dialogs().error(kError, dialogs::describeFailure(e));
        }
    });
    if (dlg.exec() == QDialog::Accepted)
        g.reload();
}

void TRefBooksForm::SBLoadCompClick(const QString& given)
{
    // The notice only informs and does not ask; cancelling the file dialog that follows is the way
    // to stop. With a path given, the load follows the notice directly.
    if (CBDelAllComp->isChecked())
        dialogs::dialogs().information(QStringLiteral("Информация"),
            QStringLiteral("Удалять все страховые компании необходимо в крайне редких случаях. В большенстве случаев "
                           "достаточно простого обнавления"));
    const QString path = given.isEmpty() ? chooseFile(QStringLiteral("company.dbf"), QStringLiteral("Файл компаний (company.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    runLoad([&] { OrgBooks(connection_).loadCompanies(path, CBDelAllComp->isChecked(), CBOEMChar->isChecked()); });
    grids_["Company"].reload();
}

// Sorts the insurers by the clicked column. The order is always ascending, and another click on
// the same title does not reverse it.
void TRefBooksForm::RxDBGrid3TitleBtnClick(int column)
{
    BookGrid& g = grids_["Company"];
    const QString field = g.model->fieldName(column);
    if (field.isEmpty() || field == QLatin1String("TN"))
        return; // the territory's name is not a column of the book
    // The macro becomes part of the SQL text, so the name goes through SqlFragment::identifier
    // first. The prefix c. is required: TERR_CODE exists in both joined tables and would be
    // ambiguous without it.
    g.query->setMacro(QStringLiteral("order"),
                      db::SqlFragment(QStringLiteral("c.") + db::SqlFragment::identifier(field).text()));
    g.reload();
}

void TRefBooksForm::SECompChange()
{
    BookGrid& g = grids_["Company"];
    const QString code = SEComp->text().trimmed();
    // The text is tried as an insurer's code first and as the row's ID only if no code matches, so
    // a number that is both finds the code. An emptied box leaves the selection alone.
    if (!code.isEmpty() && !g.locate(QStringLiteral("COMP_CODE"), code))
        g.locate(QStringLiteral("ID"), code);
}

// Loads the territories from a file and shows them. A given path skips the dialog, and an empty
// one after the dialog means it was cancelled.
void TRefBooksForm::BitBtn3Click(const QString& given)
{
    const QString path = given.isEmpty() ? chooseFile(QStringLiteral("terr.dbf"), QStringLiteral("Файл территорий (terr.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    runLoad([&] { OrgBooks(connection_).loadTerritories(path); });
    grids_["TERR"].reload();
}

void TRefBooksForm::RSETERRSearchChange()
{
    const QString code = RSETERRSearch->text().trimmed();
    if (!code.isEmpty())
        grids_["TERR"].locate(QStringLiteral("TERR_CODE"), code);
}

void TRefBooksForm::RSEPrfSearchChange()
{
    const QString code = RSEPrfSearch->text().trimmed();
    if (!code.isEmpty())
        grids_["ProfileLST"].locate(QStringLiteral("TIP"), code);
}

void TRefBooksForm::SpeedButton4Click(const QString& given)
{
    QString table, file, filter, grid;
    // One choice sets four things that belong together: the table, the proposed file, the filter
    // and the grid to reload. Operations are the fallback when neither of the other two buttons is
    // set.
    if (RB2->isChecked()) {
        table = QStringLiteral("ANEST"), file = QStringLiteral("anest.dbf"), grid = QStringLiteral("Anest");
        filter = QStringLiteral("Справочник видов анастезии (anest.dbf)");
    } else if (RB3->isChecked()) {
        table = QStringLiteral("COMPOPER"), file = QStringLiteral("compoper.dbf"), grid = QStringLiteral("Compoper");
        filter = QStringLiteral("Справочник видов осложнений (compoper.dbf)");
    } else {
        table = QStringLiteral("LST_OPER"), file = QStringLiteral("lst_oper.dbf"), grid = QStringLiteral("Lst_oper");
        filter = QStringLiteral("Справочник операций (lst_oper.dbf)");
    }
    const QString path = given.isEmpty() ? chooseFile(file, filter) : given;
    if (path.isEmpty())
        return;
    runLoad([&] { OrgBooks(connection_).loadSimpleBook(table, path, CBOEMRef->isChecked()); });
    grids_[grid].reload();
}

// Reads the list of tables again and tries to stay on the one chosen before; if its name is gone,
// findText gives -1 and max turns that into the first entry.
void TRefBooksForm::SpeedButton5Click()
{
    const QString keep = CBTables->currentText();
    // Clearing and refilling the combo box changes its text, and each change would run
    // CBTablesChange and open a table the user did not ask for.
    QSignalBlocker block(CBTables);
    CBTables->clear();
    CBTables->addItems(OrgBooks(connection_).tableNames());
    CBTables->setCurrentIndex(std::max(0, CBTables->findText(keep)));
}

// Shows the whole of the chosen table. The name first goes through checkedTableName, and an empty
// answer clears the grid instead of running a query. It serves the choice itself, the refresh
// button and the end of a load.
void TRefBooksForm::CBTablesChange()
{
    const QString table = OrgBooks(connection_).checkedTableName(CBTables->currentText());
    SpeedButton9->setVisible(table == QLatin1String("NR_PENSION") || table == QLatin1String("SPEZ"));
    BookGrid& g = grids_["TablesALL"];
    if (table.isEmpty()) {
        g.model->clear();
        return;
    }
    // A table name cannot be a parameter, so it is written into the text, and only the checked
    // name is used. The double quotes make the server take it exactly as spelled, case included. A
    // new query replaces the old one because every table has other columns.
    g.query = std::make_unique<db::Query>(connection_, QStringLiteral("select * from \"%1\"").arg(table));
    g.model->setColumns({});
    g.reload();
}

// Loads one of the two tables that have a file format of their own here. The choice is checked
// again although the button is hidden for other tables, as the method can also be called with a
// path.
void TRefBooksForm::SpeedButton9Click(const QString& given)
{
    const QString table = OrgBooks(connection_).checkedTableName(CBTables->currentText());
    const bool pensioners = table == QLatin1String("NR_PENSION");
    if (!pensioners && table != QLatin1String("SPEZ"))
        return;
    const QString path = given.isEmpty()
        ? chooseFile(pensioners ? QStringLiteral("reestrsv.dbf") : QStringLiteral("spez2006.dbf"),
                     pensioners ? QStringLiteral("Реестр неработающих пенсионеров (reestrsv.dbf)")
                                : QStringLiteral("База врачебных специальностей (spez2006.dbf)"))
        : given;
    if (path.isEmpty())
        return;
    Label110->setText(QStringLiteral("Идет загрузка справочника. Ждите..."));
    runLoad([&] {
        if (pensioners)
            OrgBooks(connection_).loadPensioners(path);
        else
            OrgBooks(connection_).loadSpecialities(path);
    });
    Label110->clear();
    // Reads the chosen table again to show what was loaded. If the load throws, neither this line
    // nor the clearing of the label above is reached.
    CBTablesChange();
}

// ---- the provider ------------------------------------------------------------------------------

namespace {

// Adapts the window to the interface through which other code asks for books, so callers need not
// know the window class. It offers a kind only if its pages are built, the same test that
// Enter2RefBook makes.
class RefBooksProvider : public IRefBooks {
public:
    explicit RefBooksProvider(TRefBooksForm* form) : form_(form) {}
    bool OffersKind(int kind) const override { return KindBuilt(kind); }
    void Enter2RefBook(int Kind, const QString& Key, const QDate& OnDate, int Code) override
    {
        form_->Enter2RefBook(Kind, Key, OnDate, Code);
    }

private:
    // Not owned: the provider must not be used after the window is destroyed.
    TRefBooksForm* form_;
};

} // namespace

// Creates the two windows once and keeps them in the globals that other code reads. The provider
// is registered last, since it takes the pointer to the finished window. Both windows are given
// parent.
void InstallRefBooks(db::Connection& connection, std::function<ChosenHospital()> hospital,
                     std::function<ReportEvents*()> events, QWidget* parent)
{
    RefBooksForm = new TRefBooksForm(connection, std::move(hospital), std::move(events), parent);
    FormMESWork = new TFormMESWork(parent);
    installRefBooks(std::make_unique<RefBooksProvider>(RefBooksForm));
}

} // namespace zared::vorlask
