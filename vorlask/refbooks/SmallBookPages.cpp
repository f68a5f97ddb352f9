/*
 * Shows and edits the small reference books: holidays with the hospitals' exceptions to them,
 * drugs, veterans, diagnosis groups, services and extra KSG costs. Each page's constructor builds
 * its widgets, grids and queries but reads no rows; Open() runs the query and fills the grid, so
 * it has to be called before the page shows data. Holidays and diagnosis groups are written here
 * through a form or direct SQL, while exceptions, veteran deletions and the file loads and unloads
 * are handed to SmallBooks. After a change the page reads its list again instead of patching rows
 * in the model. The veterans' and KSG lists also depend on a date, which must be put into the
 * query before each reload.
 */
#include "SmallBookPages.h"

#include "CommonU.h"
#include "DbfLoad.h"
#include "FormMESWorkU.h"
#include "PageWidgets.h"
#include "RecordForm.h"
#include "SmallBooks.h"
#include "VorlaskServices.h"

#include "common/LockOrder.h"
#include "platform/db/Connection.h"
#include "platform/db/ColumnCheck.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QCheckBox>
#include <QComboBox>
#include "common/DateEdits.h"
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zared::vorlask {

namespace {

const QString kError = QStringLiteral("Ошибка");
const QString kInfo = QStringLiteral("Информация");

// Builds a view, its model and an unopened query as one unit. `columns` decides what the user sees
// and in which order. The pages still ask current() for fields left out of it, such as ID, so the
// query has to select those too.
PageGrid makePageGrid(db::Connection& c, QWidget* parent, const QString& sql, const QList<std::pair<QString, QString>>& columns)
{
    PageGrid g;
    g.view = new QTableView(parent);
    g.view->setSelectionBehavior(QAbstractItemView::SelectRows);
    g.view->setSelectionMode(QAbstractItemView::SingleSelection);
    g.view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g.view->horizontalHeader()->setStretchLastSection(true);
    // The view is the model's parent, so both go when the page's widget tree is destroyed; the
    // query is held by the grid itself.
    g.model = new db::QueryTableModel(g.view);
    QStringList names;
    for (const auto& [field, title] : columns) {
        names << field;
        g.model->setColumnTitle(field, title);
    }
    g.model->setColumns(names);
    g.view->setModel(g.model);
    // Building the query does not run it. That leaves the pages time to define a macro or set
    // parameters before the first reload() opens it.
    g.query = std::make_unique<db::Query>(c, sql);
    return g;
}

// A page's load through RunPageLoad; its count, or -1 when it failed or did not run.
int pageLoad(QProgressBar* bar, const std::function<int()>& work)
{
    // The result changes only once `work` has returned, so a load that throws or is never started
    // leaves -1. Callers test for >= 0, which lets a load of zero rows count as done.
    int result = -1;
    RunPageLoad(bar, [&] { result = work(); });
    return result;
}

// A dialog of a few form fields; `accept` stores and says whether it may close.
bool formDialog(QWidget* parent, const QString& caption, RecordForm* form, const std::function<bool()>& accept)
{
    // The dialog lives on the stack and blocks in exec(), which is why its handlers may capture
    // locals by reference. The form must come from `new`: the dialog becomes its parent and
    // deletes it on return, so a caller must not touch the form afterwards.
    QDialog dlg(parent);
    dlg.setWindowTitle(caption);
    auto* l = new QVBoxLayout(&dlg);
    form->setParent(&dlg);
    l->addWidget(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    l->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // `accept` does the actual writing while the dialog is still open. When it returns false or a
    // database error is caught, the dialog stays with what was typed, so the user can correct it
    // and press OK again.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        try {
            if (accept())
                dlg.accept();
        } catch (const db::ColumnValueError& e) {
            dialogs::dialogs().error(kError, dialogs::describeFailure(form->named(e)));
        } catch (const db::DbError& e) {
            dialogs::dialogs().error(kError, dialogs::describeFailure(e));
        }
    });
    return dlg.exec() == QDialog::Accepted;
}

} // namespace

// Runs the query again and refills the grid, keeping the position by row number and not by record.
// With the last of five rows current (row 4) and that row deleted, min(4, 3) selects row 3, the
// new last one. An empty result selects nothing, and current() then returns null.
void PageGrid::reload()
{
    // Taken before load() replaces the rows, because the old position cannot be relied on after
    // that.
    const int row = view->currentIndex().isValid() ? view->currentIndex().row() : 0;
    query->open();
    model->load(*query);
    FitColumnsToValues(view);
    if (model->rowCount() > 0)
        view->setCurrentIndex(model->index(std::min(row, model->rowCount() - 1), 0));
}

// Reads the model's raw value, not the text on screen. Callers ask for ID and take null as "no row
// chosen", so they need no separate test for an empty list.
QVariant PageGrid::current(const QString& field) const
{
    return view->currentIndex().isValid() ? model->rawValue(view->currentIndex().row(), field) : QVariant();
}

// An empty path means that no file was chosen; the callers then leave without touching the
// database.
QString ChooseLoadFile(const QString& caption, const QString& filter)
{
    return dialogs::dialogs().openFile(caption, QString(), filter);
}

// ---- holidays ----------------------------------------------------------------------------------------

THolidaysPage::THolidaysPage(db::Connection& connection, QWidget* parent) : QWidget(parent), connection_(connection)
{
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    btHoliday = new QPushButton(QStringLiteral("Справочник исключений"), this);
    top->addWidget(btHoliday);
    top->addStretch(1);
    l->addLayout(top);
    // Both lists live on one page, one behind the other, and btHoliday switches between them.
    pcHoliday = new QStackedWidget(this);
    auto* holidays = new QWidget(pcHoliday);
    auto* hl = new QVBoxLayout(holidays);
    HollyDays = makePageGrid(connection_, holidays, QStringLiteral("select * from HOLIDAY order by HOLIDAY desc"),
                             {{"HOLIDAY", "Дата"}, {"HOLINAME", "Название праздника"}});
    hl->addWidget(HollyDays.view, 1);
    auto* hb = new QHBoxLayout;
    auto* addH = new QPushButton(QStringLiteral("Добавить"), holidays);
    auto* editH = new QPushButton(QStringLiteral("Изменить"), holidays);
    auto* delH = new QPushButton(QStringLiteral("Удалить"), holidays);
    hb->addWidget(addH);
    hb->addWidget(editH);
    hb->addWidget(delH);
    hb->addStretch(1);
    hl->addLayout(hb);
    auto* exceptions = new QWidget(pcHoliday);
    auto* el = new QVBoxLayout(exceptions);
    // The exceptions of hospitals the book no longer holds (an earlier version's deletion left
    // them) come after the others, each under its code: they can only be deleted.
    HOL_EXCEPT = makePageGrid(connection_, exceptions,
        QStringLiteral("select e.*, coalesce(l.NAME, 'ЛПУ ' || coalesce(e.LPU_CODE || '', '?') || ' (нет в справочнике)') "
                       "as LPUNAME, iif(l.ID is null, 1, 0) as LEFT_ROW, t.NAME as DAY_TYPENAME from HOLIDAY_EXCEPT e "
                       "left join LPU l on l.ID = e.LPU_CODE left join DAY_TYPE t on t.ID = e.DAY_TYPE "
                       "order by iif(l.ID is null, 1, 0), e.LPU_CODE, e.EXCEPT_DAY desc"),
        {{"LPUNAME", "Лечебное учреждение"}, {"EXCEPT_DAY", "Дата"}, {"DAY_TYPENAME", "Тип дня"}});
    // In the query above, an exception with LPU_CODE 17 and no such hospital is shown as "ЛПУ 17
    // (нет в справочнике)"; with a null code the number becomes "?". LEFT_ROW is 1 for these rows,
    // which sorts them last and makes EditException refuse them.
    el->addWidget(HOL_EXCEPT.view, 1);
    auto* eb = new QHBoxLayout;
    auto* addE = new QPushButton(QStringLiteral("Добавить"), exceptions);
    auto* editE = new QPushButton(QStringLiteral("Изменить"), exceptions);
    auto* delE = new QPushButton(QStringLiteral("Удалить"), exceptions);
    addE->setObjectName(QStringLiteral("addException"));
    editE->setObjectName(QStringLiteral("editException"));
    delE->setObjectName(QStringLiteral("deleteException"));
    eb->addWidget(addE);
    eb->addWidget(editE);
    eb->addWidget(delE);
    eb->addStretch(1);
    el->addLayout(eb);
    // The order of these two calls fixes the indexes btHolidayClick works with: 0 is the holidays,
    // 1 the exceptions.
    pcHoliday->addWidget(holidays);
    pcHoliday->addWidget(exceptions);
    l->addWidget(pcHoliday, 1);
    auto* bottom = new QHBoxLayout;
    SpeedButton12 = new QPushButton(QStringLiteral("Загрузить"), this);
    SpeedButton13 = new QPushButton(QStringLiteral("Выгрузить"), this);
    PBLoadHol = new QProgressBar(this);
    PBLoadHol->setValue(0);
    bottom->addWidget(SpeedButton12);
    bottom->addWidget(SpeedButton13);
    bottom->addWidget(PBLoadHol, 1);
    l->addLayout(bottom);
    connect(btHoliday, &QPushButton::clicked, this, [this] { btHolidayClick(); });
    addH->setObjectName(QStringLiteral("addHoliday"));
    editH->setObjectName(QStringLiteral("editHoliday"));
    connect(addH, &QPushButton::clicked, this, [this] { EditHoliday(true); });
    connect(editH, &QPushButton::clicked, this, [this] { EditHoliday(false); });
    connect(HollyDays.view, &QTableView::doubleClicked, this, [this] { EditHoliday(false); });
    connect(delH, &QPushButton::clicked, this, [this] { DeleteHoliday(); });
    connect(addE, &QPushButton::clicked, this, [this] { EditException(true); });
    connect(editE, &QPushButton::clicked, this, [this] { EditException(false); });
    connect(HOL_EXCEPT.view, &QTableView::doubleClicked, this, [this] { EditException(false); });
    connect(delE, &QPushButton::clicked, this, [this] { DeleteException(); });
    // The lambda passes no argument, so the path is empty and the handler asks for a file. Code
    // that calls the handler with a path skips that dialog.
    connect(SpeedButton12, &QPushButton::clicked, this, [this] { SpeedButton12Click(); });
    connect(SpeedButton13, &QPushButton::clicked, this, [this] { SpeedButton13Click(); });
    // A click on the date title reopens the list.
    connect(HollyDays.view->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] { HollyDays.reload(); });
    // The year is tested here as in Open(): for 2009 and earlier the list is kept empty, and a
    // click on a title would otherwise fill it.
    connect(HOL_EXCEPT.view->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] {
        if (WorkYear > 2009)
            HOL_EXCEPT.reload();
    });
}

// Fills both lists, the hidden one too, so btHolidayClick has nothing to read when it switches.
void THolidaysPage::Open()
{
    HollyDays.reload();
    // The hospitals' exceptions are kept from 2010 on.
    if (WorkYear > 2009)
        HOL_EXCEPT.reload();
    else
        HOL_EXCEPT.model->clear();
}

// The button names the list a click leads to, not the one on screen. From index 0 a click shows
// the exceptions (index 1), and the caption becomes "Справочник праздников".
void THolidaysPage::btHolidayClick()
{
    const bool showExceptions = pcHoliday->currentIndex() == 0;
    pcHoliday->setCurrentIndex(showExceptions ? 1 : 0);
    btHoliday->setText(showExceptions ? QStringLiteral("Справочник праздников") : QStringLiteral("Справочник исключений"));
}

// Adds a holiday or changes the current one in the same form. The list is read again only after
// the dialog was accepted, that is, after the row was written.
void THolidaysPage::EditHoliday(bool newRow)
{
    const QVariant id = newRow ? QVariant() : HollyDays.current(QStringLiteral("ID"));
    // Also reached by a double click or the change button on an empty list, where there is no row
    // to change.
    if (!newRow && id.isNull())
        return;
    // Created without a parent because formDialog takes it over and deletes it together with the
    // dialog.
    auto* form = new RecordForm(connection_, {{"HOLIDAY", "Дата", RecordField::Date}, {"HOLINAME", "Название праздника"}}, 1);
    if (!newRow)
        form->loadRow(QStringLiteral("HOLIDAY"), QStringLiteral("ID"), id);
    if (formDialog(this, QStringLiteral("Праздник"), form, [&] {
            const QVariantMap v = form->values();
            // The date is the one field the form insists on. Returning false keeps the dialog
            // open, and a holiday without a name is let through to the database.
            if (v.value(QStringLiteral("HOLIDAY")).isNull()) {
                dialogs::dialogs().information(kInfo, QStringLiteral("Укажите дату праздника"));
                return false;
            }
            // A new row takes its key from the generator GEN_HOLIDAY_ID within the insert itself;
            // `id` is null in this case and is not used.
            if (newRow) {
                connection_.execute(QStringLiteral("insert into HOLIDAY (ID, HOLIDAY, HOLINAME) values "
                                                   "(next value for GEN_HOLIDAY_ID, :d, :n)"),
                                    {{QStringLiteral("d"), v.value(QStringLiteral("HOLIDAY"))},
                                     {QStringLiteral("n"), v.value(QStringLiteral("HOLINAME"))}});
            } else {
                // What the user changed, over what the form read.
                form->save(QStringLiteral("HOLIDAY"), QStringLiteral("ID"), id, false);
            }
            return true;
        }))
        HollyDays.reload();
}

void THolidaysPage::DeleteHoliday()
{
    const QVariant id = HollyDays.current(QStringLiteral("ID"));
    // The null test comes first, so with no row chosen the user is not asked to confirm anything.
    if (id.isNull() || dialogs::dialogs().question(QStringLiteral("Подтверждение"), QStringLiteral("Удалить праздник?"))
                           != dialogs::Answer::Yes)
        return;
    // The commit stands before the reload so that the list is read after the deletion has been
    // made final.
    db::Transaction tr(connection_);
    connection_.execute(QStringLiteral("delete from HOLIDAY where ID = :id"), {{QStringLiteral("id"), id}});
    tr.commit();
    HollyDays.reload();
}

// Adds an exception or changes the current one. It builds its own dialog instead of using
// formDialog, since the hospital and the day type are picked from lists, and SmallBooks does the
// writing.
void THolidaysPage::EditException(bool newRow)
{
    // For these years Open() leaves the list empty, so adding is refused along with changing.
    if (WorkYear <= 2009)
        return;
    const QVariant id = newRow ? QVariant() : HOL_EXCEPT.current(QStringLiteral("ID"));
    if (!newRow && id.isNull())
        return;
    // An exception its hospital left when it was deleted: deletion only.
    if (!newRow && HOL_EXCEPT.current(QStringLiteral("LEFT_ROW")).toInt() == 1) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Исключение не записано\n")
                                                               + LeftRowText(HOL_EXCEPT.current(QStringLiteral("LPU_CODE"))));
        return;
    }
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Исключение"));
    auto* f = new QFormLayout(&dlg);
    auto* lpu = new QComboBox(&dlg);
    lpu->setObjectName(QStringLiteral("lpu"));
    lpu->setMaxVisibleItems(25);
    // Each hospital's ID is stored as the item's data. The choice is read back through that ID, so
    // two hospitals with the same name stay distinct.
    db::Query q(connection_, QStringLiteral("select ID, NAME from LPU order by NAME"));
    for (q.open(); !q.eof(); q.next())
        lpu->addItem(q.field(1).asString().trimmed(), q.field(0).value());
    auto* day = MakeDateEdit(&dlg);
    day->setObjectName(QStringLiteral("day"));
    auto* type = new QComboBox(&dlg);
    type->setObjectName(QStringLiteral("type"));
    // Day types carry no ID here: the chosen name is what goes to SmallBooks. The list follows
    // DAY_TYPE's own ID order, not the alphabet.
    db::Query t(connection_, QStringLiteral("select NAME from DAY_TYPE order by ID"));
    for (t.open(); !t.eof(); t.next())
        type->addItem(t.field(0).asString().trimmed());
    // What a change is written over: the row as the list shows it.
    QVariantMap read;
    // `read` keeps the codes (LPU_CODE, EXCEPT_DAY, DAY_TYPE) as they were when the list was last
    // loaded, not as they are in the table now. It stays empty for a new exception, where it is
    // not used.
    if (!newRow) {
        for (const char* column : {"LPU_CODE", "EXCEPT_DAY", "DAY_TYPE"})
            read.insert(QString::fromLatin1(column), HOL_EXCEPT.current(QString::fromLatin1(column)));
        // A change starts from the row as it stands.
        lpu->setCurrentIndex(lpu->findData(HOL_EXCEPT.current(QStringLiteral("LPU_CODE"))));
        day->setDate(HOL_EXCEPT.current(QStringLiteral("EXCEPT_DAY")).toDate());
        // The items were trimmed when the box was filled, so the row's name has to be trimmed as
        // well or findText would miss it. Without a match the index is -1 and the box stands
        // empty.
        type->setCurrentIndex(type->findText(HOL_EXCEPT.current(QStringLiteral("DAY_TYPENAME")).toString().trimmed()));
    }
    f->addRow(QStringLiteral("Лечебное учреждение"), lpu);
    f->addRow(QStringLiteral("Дата"), day);
    f->addRow(QStringLiteral("Тип дня"), type);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    f->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // The dialog closes only when the exception was stored. An unreadable date or a refusal by
    // SmallBooks leaves it open with the user's choices intact.
    connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        SmallBooks books(connection_);
        // An empty box names no hospital: the book's refusal tells so.
        const int hospital = lpu->currentIndex() < 0 ? 0 : lpu->currentData().toInt();
        QDate date;
        if (!ReadDateBox(day, date))
            return;
        // The two calls answer differently: adding returns a value that is valid when the row was
        // stored, changing returns a plain yes or no. Both are reduced to one flag.
        const bool stored = newRow ? books.addHolidayException(hospital, date, type->currentText()).isValid()
                                   : books.changeHolidayException(id, read, hospital, date, type->currentText());
        if (stored)
            dlg.accept();
    });
    if (dlg.exec() == QDialog::Accepted)
        HOL_EXCEPT.reload();
}

// Needs no test of LEFT_ROW, because deletion is the one thing allowed for exceptions whose
// hospital is gone. Nor does it test the year: the list is empty up to 2009, so the ID is null and
// the method returns.
void THolidaysPage::DeleteException()
{
    const QVariant id = HOL_EXCEPT.current(QStringLiteral("ID"));
    if (id.isNull() || dialogs::dialogs().question(QStringLiteral("Подтверждение"), QStringLiteral("Удалить исключение?"))
                           != dialogs::Answer::Yes)
        return;
    SmallBooks(connection_).deleteHolidayException(id);
    // Runs whatever the deletion answered, so the list shows what the table really holds.
    HOL_EXCEPT.reload();
}

// Loads holidays from the file in `given`, or from one the user picks when it is empty.
void THolidaysPage::SpeedButton12Click(const QString& given)
{
    const QString path = given.isEmpty() ? ChooseLoadFile(QStringLiteral("holiday.dbf"), QStringLiteral("Файл праздников (*.dbf)")) : given;
    if (path.isEmpty())
        return;
    // After a failed load (-1) the list is left as it is, with its current row.
    if (pageLoad(PBLoadHol, [&] { return SmallBooks(connection_).loadHolidays(path); }) >= 0)
        HollyDays.reload();
}

void THolidaysPage::SpeedButton13Click(const QString& given)
{
    // The save dialog has asked before handing back a file that exists.
    const QString path = given.isEmpty() ? dialogs::dialogs().saveFile(QStringLiteral("Выгрузка праздников"),
                                                                       QStringLiteral("holiday.dbf"),
                                                                       QStringLiteral("Файл праздников (*.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    // The count is dropped because an unload changes no list. Whether the file exists is checked
    // when the work starts, after the path has been settled, and is passed on to the unload.
    pageLoad(PBLoadHol, [&] { return SmallBooks(connection_).unloadHolidays(path, QFileInfo::exists(path)); });
}

// ---- drugs ------------------------------------------------------------------------------------------------

TDrugsPage::TDrugsPage(db::Connection& connection, QWidget* parent) : QWidget(parent), connection_(connection)
{
    auto* l = new QVBoxLayout(this);
    tblSPR_DRUGS = makePageGrid(connection_, this, QStringLiteral("select * from SPR_LEKAR_TRN order by ID"),
                                {{"ID", "Код"}, {"NAME_RUS", "Наименование"}, {"NAME_LATIN", "Латинское наименование"},
                                 {"INN_ID", "Код МНН"}});
    l->addWidget(tblSPR_DRUGS.view, 1);
    auto* row = new QHBoxLayout;
    btn1 = new QPushButton(QStringLiteral("Загрузить"), this);
    btn2 = new QPushButton(QStringLiteral("Выгрузить"), this);
    row->addWidget(btn1);
    row->addWidget(btn2);
    row->addStretch(1);
    l->addLayout(row);
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
}

// The list has no date or other condition, so opening the page is a plain reload.
void TDrugsPage::Open() { tblSPR_DRUGS.reload(); }

void TDrugsPage::btn1Click(const QString& given)
{
    const QString path = given.isEmpty() ? ChooseLoadFile(QStringLiteral("drugs.dbf"), QStringLiteral("drugs.dbf (drugs.dbf)")) : given;
    if (path.isEmpty())
        return;
    // This page has no progress bar, hence the null. The count is not looked at either: the list
    // is read again whether or not the load succeeded.
    pageLoad(nullptr, [&] { return SmallBooks(connection_).loadDrugs(path); });
    tblSPR_DRUGS.reload();
}

void TDrugsPage::btn2Click(const QString& given)
{
    // The file the user names; one that exists is not overwritten (the unload says so).
    const QString path = given.isEmpty() ? dialogs::dialogs().saveFile(QStringLiteral("drugs.dbf"), QStringLiteral("drugs.dbf"),
                                                                       QStringLiteral("drugs.dbf (drugs.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    SmallBooks(connection_).unloadDrugs(path);
}

// ---- veterans -----------------------------------------------------------------------------------------------

TVeteransPage::TVeteransPage(db::Connection& connection, QWidget* parent) : QWidget(parent), connection_(connection)
{
    // The date above the grid chooses which month's register is listed; the search fields only
    // move the current row and filter nothing.
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Дата актуальности:"), this));
    deActVet = MakeDateEdit(this);
    top->addWidget(deActVet);
    auto* search = new QGroupBox(QStringLiteral("Поиск"), this);
    auto* sl = new QHBoxLayout(search);
    vovFam = new QLineEdit(search);
    vovName = new QLineEdit(search);
    vovFath = new QLineEdit(search);
    sl->addWidget(new QLabel(QStringLiteral("Фамилия:"), search));
    sl->addWidget(vovFam);
    sl->addWidget(new QLabel(QStringLiteral("Имя:"), search));
    sl->addWidget(vovName);
    sl->addWidget(new QLabel(QStringLiteral("Отчество:"), search));
    sl->addWidget(vovFath);
    SpeedButton19 = new QPushButton(QStringLiteral("Найти"), search);
    SpeedButton19->setToolTip(QStringLiteral("Найти"));
    sl->addWidget(SpeedButton19);
    top->addWidget(search, 1);
    l->addLayout(top);
    // The month column comes from SmallBooks::VeteranMonthColumn's fixed list.
    ReestrVOV = makePageGrid(connection_, this, QStringLiteral("select * from VETERAN where %month = '+' order by FAMILY, NAME, FATHER, DR"),
                             {{"FAMILY", "Фамилия"}, {"NAME", "Имя"}, {"FATHER", "Отчество"}, {"DR", "Дата рождения"},
                              {"SERIA", "Серия"}, {"NUMBER", "Номер"}, {"SS", "СНИЛС"}, {"DS", "Дата смерти"},
                              {"ADRESS", "Адрес"}});
    // A column name cannot be a query parameter, so it is put into the SQL text as a macro. For
    // that reason it must come from the fixed list and not from what a user types. M_4 merely
    // gives the macro a first value; deActVetChange sets the real one before the first reload.
    ReestrVOV.query->defineMacro(QStringLiteral("month"), db::SqlFragment(QStringLiteral("M_4")));
    l->addWidget(ReestrVOV.view, 1);
    auto* bottom = new QHBoxLayout;
    BitBtn5 = new QPushButton(QStringLiteral("Обновить"), this);
    BitBtn6 = new QPushButton(QStringLiteral("Удалить"), this);
    pbVOV = new QProgressBar(this);
    pbVOV->setValue(0);
    bottom->addWidget(BitBtn5);
    bottom->addWidget(BitBtn6);
    bottom->addWidget(pbVOV, 1);
    l->addLayout(bottom);
    // The list is read again on each change of the date, without waiting for Enter.
    connect(deActVet, &DateBox::dateChanged, this, [this] { deActVetChange(); });
    TellWhenUnreadable(deActVet);
    connect(SpeedButton19, &QPushButton::clicked, this, [this] { SpeedButton19Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
}

void TVeteransPage::Open(const QDate& today)
{
    // Setting the date would fire dateChanged and read the list once, and the call below would
    // read it a second time. Blocking the signal leaves one read, and the direct call also covers
    // a date that was already set.
    const QSignalBlocker block(deActVet);
    deActVet->setDate(FirstDayOfPrevMonth(today));
    deActVetChange();
}

// Turns the date into its month column and lists the veterans marked "+" there. The load and
// deletion handlers call it as well to refresh the page.
void TVeteransPage::deActVetChange()
{
    const QString column = SmallBooks::VeteranMonthColumn(TFormMESWork::DateOf(deActVet));
    // The macro has to be set before reload(), which opens the query with whatever column it holds
    // at that moment.
    ReestrVOV.query->setMacro(QStringLiteral("month"), db::SqlFragment(column.toUpper()));
    ReestrVOV.reload();
}

// Finds a veteran by surname, with the first name and patronymic as further conditions. An empty
// surname does nothing, even if the other two are filled in.
void TVeteransPage::SpeedButton19Click()
{
    if (vovFam->text().trimmed().isEmpty())
        return;
    // The search runs over the query, while the row it returns is used as an index into the grid's
    // model. This works because reload() fills the model from that same query, so both must keep
    // the same rows in the same order.
    const int row = SmallBooks::FindVeteran(*ReestrVOV.query, vovFam->text(), vovName->text(), vovFath->text());
    if (row < 0) {
        dialogs::dialogs().information(kInfo, QStringLiteral("Не найдено"));
        return;
    }
    ReestrVOV.view->setCurrentIndex(ReestrVOV.model->index(row, 0));
    ReestrVOV.view->scrollTo(ReestrVOV.model->index(row, 0));
}

// Asks for the date of a load or a deletion. False means cancelled, and the callers then ignore
// `date` and `all`.
bool TVeteransPage::AskPeriod(bool deleting, QDate& date, bool& all)
{
    // When periodAnswer is set, it replaces the dialog completely and fills both results itself.
    if (periodAnswer)
        return periodAnswer(deleting, date, all);
    QDialog dlg(this);
    dlg.setWindowTitle(deleting ? QStringLiteral("Удаление из реестра ветеранов ВОВ") : QStringLiteral("Обновление реестра ветеранов ВОВ"));
    auto* l = new QVBoxLayout(&dlg);
    l->addWidget(new QLabel(deleting ? QStringLiteral("Удалить записи, действующие на дату:")
                                     : QStringLiteral("Загрузить справочник ветеранов ВОВ,\nдействующий с даты:"),
                            &dlg));
    auto* dtVOV = MakeDateEdit(&dlg);
    dtVOV->setCaption(deleting ? QStringLiteral("Удалить записи, действующие на дату") : QStringLiteral("Действует с даты"));
    l->addWidget(dtVOV);
    QCheckBox* cbDelAll = nullptr;
    if (deleting) {
        cbDelAll = new QCheckBox(QStringLiteral("Удалить все записи"), &dlg);
        l->addWidget(cbDelAll);
    }
    auto* buttons = new QDialogButtonBox(&dlg);
    buttons->addButton(QStringLiteral("Выполнить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    l->addWidget(buttons);
    // A readable date is required before the dialog closes, even when the box for deleting all
    // records is ticked.
    connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        if (ReadDateBox(dtVOV, date))
            dlg.accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The box exists only when deleting, so the pointer is tested first; for a load `all` comes
    // out false.
    all = cbDelAll && cbDelAll->isChecked();
    return true;
}

// Loads the veterans' register for a date the user gives. The date is asked and checked before the
// file, so a refused date ends the action without a file dialog.
void TVeteransPage::BitBtn5Click(const QString& given)
{
    QDate date;
    bool all = false;
    if (!AskPeriod(false, date, all))
        return;
    const QString refusal = SmallBooks::VeteranDateRefusal(date);
    if (!refusal.isEmpty()) {
        dialogs::dialogs().information(kInfo, refusal);
        return;
    }
    const QString path = given.isEmpty() ? ChooseLoadFile(QStringLiteral("Файл ветеранов ВОВ"), QStringLiteral("Файл ветеранов ВОВ (*.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    pageLoad(pbVOV, [&] { return SmallBooks(connection_).loadVeterans(path, date); });
    // Refreshes the month chosen on the page, not the one just loaded. If the two differ, the new
    // rows come into view after the page's date is changed.
    deActVetChange();
}

// The dialog of AskPeriod serves as the confirmation, so no further question follows. The list is
// read again only if SmallBooks reports that the deletion was done.
void TVeteransPage::BitBtn6Click()
{
    QDate date;
    bool all = false;
    if (!AskPeriod(true, date, all))
        return;
    if (SmallBooks(connection_).deleteVeterans(date, all))
        deActVetChange();
}

// ---- diagnosis groups -----------------------------------------------------------------------------------------

TDiagGroupsPage::TDiagGroupsPage(db::Connection& connection, QWidget* parent) : QWidget(parent), connection_(connection)
{
    auto* l = new QVBoxLayout(this);
    DIAGNOZ = makePageGrid(connection_, this, QStringLiteral("select * from DIAGNOZ order by ID"),
                           {{"NAME", "Название группы заболеваний"}, {"MKB", "Коды диагнозов   МКБ-10"}});
    l->addWidget(DIAGNOZ.view, 1);
    l->addWidget(new QLabel(QStringLiteral("*Коды диагнозов МКБ указывается через\nзапятую без пробелов!"), this));
    auto* row = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Добавить"), this);
    auto* edit = new QPushButton(QStringLiteral("Изменить"), this);
    auto* del = new QPushButton(QStringLiteral("Удалить"), this);
    BitBtn2 = new QPushButton(QStringLiteral("Провести анализ"), this);
    BitBtn1 = new QPushButton(QStringLiteral("Выход"), this);
    for (QPushButton* b : {add, edit, del})
        row->addWidget(b);
    row->addStretch(1);
    row->addWidget(BitBtn2);
    row->addWidget(BitBtn1);
    l->addLayout(row);
    connect(add, &QPushButton::clicked, this, [this] { EditGroup(true); });
    connect(edit, &QPushButton::clicked, this, [this] { EditGroup(false); });
    connect(DIAGNOZ.view, &QTableView::doubleClicked, this, [this] { EditGroup(false); });
    connect(del, &QPushButton::clicked, this, [this] { DeleteGroup(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void TDiagGroupsPage::Open()
{
    DIAGNOZ.reload();
    // The analysis window belongs to the register analyses: the button works once it is there.
    BitBtn2->setEnabled(diagGroupAnalysis() != nullptr);
    // An enabled button gets an empty tooltip; a disabled one explains itself, since it cannot be
    // clicked to show the message in BitBtn2Click.
    BitBtn2->setToolTip(diagGroupAnalysis() ? QString() : NotBuiltText(QStringLiteral("Анализ заболеваемости по группам диагнозов")));
}

// Adds a diagnosis group or changes the current one. The same save call serves both: `newRow`
// tells it which, and `id` is null for a new group.
void TDiagGroupsPage::EditGroup(bool newRow)
{
    const QVariant id = newRow ? QVariant() : DIAGNOZ.current(QStringLiteral("ID"));
    if (!newRow && id.isNull())
        return;
    auto* form = new RecordForm(connection_, {{"NAME", "Название группы заболеваний"}, {"MKB", "Коды диагнозов   МКБ-10"}}, 1);
    if (!newRow)
        form->loadRow(QStringLiteral("DIAGNOZ"), QStringLiteral("ID"), id);
    if (formDialog(this, QStringLiteral("Группа диагнозов"), form, [&] {
            // The codes are listed by commas without blanks.
            QString mkb = form->value(QStringLiteral("MKB")).toString();
            // Typing "a00, b01.1" stores "A00,B01.1". The result goes back into the form because
            // save() writes what the form holds, so after a failed save the user sees the tidied
            // text. Only ordinary blanks are removed.
            mkb.remove(QLatin1Char(' '));
            form->setValue(QStringLiteral("MKB"), mkb.toUpper());
            form->save(QStringLiteral("DIAGNOZ"), QStringLiteral("ID"), id, newRow); // a new row's key comes from the database
            return true;
        }))
        DIAGNOZ.reload();
}

// Follows the same order as DeleteHoliday: no question without a row, and the list is read after
// the commit.
void TDiagGroupsPage::DeleteGroup()
{
    const QVariant id = DIAGNOZ.current(QStringLiteral("ID"));
    if (id.isNull() || dialogs::dialogs().question(QStringLiteral("Подтверждение"), QStringLiteral("Удалить группу диагнозов?"))
                           != dialogs::Answer::Yes)
        return;
    db::Transaction tr(connection_);
    connection_.execute(QStringLiteral("delete from DIAGNOZ where ID = :id"), {{QStringLiteral("id"), id}});
    tr.commit();
    DIAGNOZ.reload();
}

void TDiagGroupsPage::BitBtn2Click()
{
    // The window is looked up again at the click instead of relying on what Open() found earlier,
    // so a missing one gives a message and not a null call.
    if (IDiagGroupAnalysis* w = diagGroupAnalysis())
        w->ShowModal();
    else
        NotBuilt(QStringLiteral("Анализ заболеваемости по группам диагнозов"));
}

// ---- services ------------------------------------------------------------------------------------------------

TServicesPage::TServicesPage(db::Connection& connection, QWidget* parent) : QWidget(parent), connection_(connection)
{
    auto* l = new QVBoxLayout(this);
    LST_USL = makePageGrid(connection_, this, QStringLiteral("select * from LST_USL order by KOD"),
                           {{"KOD", "Код услуги"}, {"NAME", "Наименование"}, {"COST", "Стоимость"}});
    LST_USL.model->setColumnDecimals(QStringLiteral("COST"), 2);
    l->addWidget(LST_USL.view, 1);
    auto* row = new QHBoxLayout;
    SpeedButton15 = new QPushButton(QStringLiteral("Обновить"), this);
    PBLstUsl = new QProgressBar(this);
    PBLstUsl->setValue(0);
    row->addWidget(SpeedButton15);
    row->addWidget(PBLstUsl, 1);
    l->addLayout(row);
    connect(SpeedButton15, &QPushButton::clicked, this, [this] { SpeedButton15Click(); });
}

void TServicesPage::Open() { LST_USL.reload(); }

// Loads the service list from the file given or picked. The grid is read again only after a load
// that ran to its end, and otherwise keeps its rows.
void TServicesPage::SpeedButton15Click(const QString& given)
{
    const QString path = given.isEmpty() ? ChooseLoadFile(QStringLiteral("lst_usl.dbf"), QStringLiteral("Файл списка услуг (lst_usl.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    if (pageLoad(PBLstUsl, [&] { return SmallBooks(connection_).loadServices(path); }) >= 0)
        LST_USL.reload();
}

// ---- KSG extras ------------------------------------------------------------------------------------------------

TKsgExtraPage::TKsgExtraPage(db::Connection& connection, QWidget* parent) : QWidget(parent), connection_(connection)
{
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Дата актуальности:"), this));
    deKSG = MakeDateEdit(this);
    top->addWidget(deKSG);
    top->addStretch(1);
    BitBtn11 = new QPushButton(QStringLiteral("Обновить справочник"), this);
    top->addWidget(BitBtn11);
    l->addLayout(top);
    // Lists the costs in force on :pDB, both end days included: a row running from day 10 to day
    // 20 is shown for day 20 but not for day 21. An END_DATE equal to :empty means no end, so such
    // a row is shown for any day from its start on.
    tDOPKSG = makePageGrid(connection_, this,
        QStringLiteral("select * from KSG_COST_2 where START_DATE <= :pDB and (END_DATE >= :pDB or END_DATE = :empty) order by ID"),
        {{"ID", "Код"}, {"STAC_DIAGS", "КСГ"}, {"KOD_MESS", "МЭС"}, {"COST", "Стоимость"}, {"START_DATE", "Дата начала"},
         {"END_DATE", "Дата конца"}});
    // Set once, since it never changes; :pDB has to be set by Open() or deKSGKeyPress() before the
    // query can run.
    tDOPKSG.query->setParam(QStringLiteral("empty"), kEmptyDate);
    tDOPKSG.model->setColumnDecimals(QStringLiteral("COST"), 2);
    l->addWidget(tDOPKSG.view, 1);
    // Unlike the veterans' page, a new date takes effect on Enter, so a half-typed one does not
    // reread the list.
    OnEnterKey(deKSG, [this] { deKSGKeyPress(); });
    connect(BitBtn11, &QPushButton::clicked, this, [this] { BitBtn11Click(); });
}

// Sets the box and the query's parameter together, so that the date shown is the one the list was
// read for.
void TKsgExtraPage::Open(const QDate& today)
{
    deKSG->setDate(today);
    tDOPKSG.query->setParam(QStringLiteral("pDB"), today);
    tDOPKSG.reload();
}

void TKsgExtraPage::deKSGKeyPress()
{
    QDate d;
    // An unreadable date changes neither the parameter nor the grid, which goes on showing the
    // last good date.
    if (!ReadDateBox(deKSG, d))
        return;
    tDOPKSG.query->setParam(QStringLiteral("pDB"), d);
    tDOPKSG.reload();
}

void TKsgExtraPage::BitBtn11Click(const QString& given)
{
    const QString path = given.isEmpty() ? ChooseLoadFile(QStringLiteral("dopksg.dbf"), QStringLiteral("Файл доп. КСГ (DopKSG.dbf) (dopksg.dbf)"))
                                         : given;
    if (path.isEmpty())
        return;
    // Open() is called with its default date, so a successful load also replaces a date the user
    // had entered. After a failed one both the date and the list stay.
    if (pageLoad(nullptr, [&] { return SmallBooks(connection_).loadKsgExtras(path); }) >= 0)
        Open();
}

} // namespace zared::vorlask
