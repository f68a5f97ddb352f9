#include "RegisterFixture.h"

#include "FormHistoryU.h"
#include "HistoryModel.h"
#include "ReportEvents.h"

#include "platform/db/Query.h"
#include "platform/os/HostFacts.h"
#include "common/tests/TypeKeys.h"
#include "vorlask/core/tests/ForeignSanctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;

namespace {

class HistoryTest : public test::RegisterFixture {
protected:
    // The history of `month` of 2018, every payment kind, as the user opens it on a laptop's
    // screen.
    static void open(TFormHistory& form, int month)
    {
        HistTipStac = 1;
        form.resize(1300, 700);
        form.show();
        form.activateWindow();
        QApplication::processEvents(); // activated: the window sets its payment kind from the program's
        form.ComboBoxM->setCurrentIndex(month - 1);
        form.rgOplatItems[4]->click();
        form.ButtonSelClick();
        QApplication::processEvents();
    }
    // The hospitals of the main window's list, which the hospital column chooses from.
    void listHospitals()
    {
        data->LPUSQL = std::make_unique<db::Query>(data->MainSDB, QStringLiteral("select ID, NAME from LPU order by ID"));
        data->LPUSQL->open();
    }
    static int rowOf(TFormHistory& form, int repn)
    {
        for (int r = 0; r < form.model->rowCount(); ++r)
            if (form.model->raw(r, "REPN").toInt() == repn)
                return r;
        return -1;
    }
    // A click on a cell of the report, in the view the user sees it in (the fixed columns lie
    // over the grid); on the cell the keyboard is on already the user needs none (a click there
    // opens its editor by itself, after the double-click interval).
    static void click(TFormHistory& form, int repn, const char* field)
    {
        FrozenColumnsView& grid = *form.RxDBGrid1;
        const QModelIndex cell = form.model->index(rowOf(form, repn), HistoryTableModel::columnOf(QLatin1String(field)));
        if (grid.currentIndex() == cell)
            return;
        grid.scrollTo(cell);
        QTableView* view = grid.isFrozenColumn(cell.column()) ? grid.frozenView() : &grid;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(cell).center());
        QApplication::processEvents();
    }
    // F2 (or Alt+Down, `altDown`) on the current cell opens its list, the keyboard staying on
    // the cell; the arrow keys reach `name`, Enter keeps it. The list shows its names whole.
    static void chooseByKeys(TFormHistory& form, const QString& name, bool altDown = false)
    {
        const QModelIndex cell = form.RxDBGrid1->currentIndex();
        if (altDown)
            QTest::keyClick(form.RxDBGrid1, Qt::Key_Down, Qt::AltModifier);
        else
            QTest::keyClick(form.RxDBGrid1, Qt::Key_F2);
        QApplication::processEvents();
        EXPECT_EQ(form.RxDBGrid1->currentIndex(), cell) << "the key left the cell";
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr) << (altDown ? "Alt+Down" : "F2") << " opened no list";
        auto* list = popup->findChild<QAbstractItemView*>();
        ASSERT_NE(list, nullptr);
        EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0)) << "the list's names are cut";
        int target = -1;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->index(r, 0).data().toString() == name)
                target = r;
        ASSERT_GE(target, 0) << name.toStdString();
        for (int r = list->currentIndex().row(); r != target; r += r < target ? 1 : -1)
            QTest::keyClick(list, r < target ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the list stayed open";
    }
    static QString shown(TFormHistory& form, int repn, const char* field)
    {
        return form.model
            ->data(form.model->index(rowOf(form, repn), HistoryTableModel::columnOf(QLatin1String(field))), Qt::DisplayRole)
            .toString();
    }
    // Every column of the rows a statement reads, as text; `leftOut` names a column not shown.
    static QString rowsText(db::Connection& c, const QString& sql, const QString& leftOut = QString())
    {
        db::Query q(c, sql);
        QStringList rows;
        for (q.open(); !q.eof(); q.next()) {
            QStringList cells;
            for (const QString& f : q.fieldNames())
                if (f.compare(leftOut, Qt::CaseInsensitive) != 0)
                    cells << f + QLatin1Char('=') + (q.fieldByName(f).isNull() ? QStringLiteral("null") : q.fieldByName(f).asString());
            rows << cells.join(QLatin1Char('|'));
        }
        return rows.join(QLatin1Char('\n'));
    }
};

// The seed's reports of 2018: 1 (hospital 1, round-the-clock, ОМС, local, January, accepted),
// 2 (the same, out-of-territory), 3 (February), 4 (budget), 5 (hospital 2, day hospital),
// 6 (hospital 3, high-tech).
TEST_F(HistoryTest, ListIsTheMonthsReportsOfTheTypeOfStayHospitalAndPaymentKind)
{
    struct Row {
        int tipStac;
        int month;
        bool byLpu;
        int lpu;
        int rgOplat; // 0 ОМС, 1 Бюджет, 2 ВМП, 3 Реабил., 4 Все
        int count;
    };
    const Row table[] = {
        {1, 1, false, 0, 0, 2}, {1, 1, false, 0, 4, 4}, {1, 1, true, 1, 4, 3}, {1, 1, true, 3, 2, 1},
        {1, 2, false, 0, 0, 1}, {2, 1, false, 0, 0, 1}, {3, 1, false, 0, 4, 0}, {1, 1, false, 0, 1, 1},
        {1, 12, false, 0, 4, 0},
    };
    data->OpenReportsAll();
    for (const Row& r : table) {
        const HistoryFilter f = historyFilter(r.tipStac, r.byLpu, r.lpu, r.rgOplat, oplatOfItem(r.rgOplat), r.month);
        EXPECT_EQ(historyRows(*data->ReportsAll->resultSet(), f).size(), size_t(r.count))
            << "type " << r.tipStac << " month " << r.month << " lpu " << r.lpu << " item " << r.rgOplat;
    }
}

TEST_F(HistoryTest, MarksArePostedThroughTheEventsAndAClosedMonthIsFrozen)
{
    insertReport(940, 1, 1, 1, "0", QDate(2018, 9, 1), 1, 1);
    insertReport(941, 1, 1, 1, "0", QDate(2018, 9, 1), 0, 0);
    os::FixedHostFacts facts;
    facts.clock = QDateTime(QDate(2018, 10, 1), QTime(9, 15, 30));
    os::ScopedHostFacts fixed(facts);
    TFormHistory form(*data, nullptr);
    HistTipStac = 1;
    form.ComboBoxM->setCurrentIndex(8);
    form.ButtonSelClick();
    ASSERT_EQ(form.LabelRALL->text(), "2");
    auto rowOf = [&](int repn) {
        for (int r = 0; r < form.model->rowCount(); ++r)
            if (form.model->raw(r, "REPN").toInt() == repn)
                return r;
        return -1;
    };
    const int oms = HistoryTableModel::columnOf("OMS"), econ = HistoryTableModel::columnOf("ECON");

    // A second accepted report of the month is refused with its message; the edit stays held.
    form.SetCurrentRow(rowOf(941));
    EXPECT_TRUE(form.model->setData(form.model->index(rowOf(941), oms), 1, Qt::EditRole));
    EXPECT_TRUE(form.model->setData(form.model->index(rowOf(941), econ), 1, Qt::EditRole));
    EXPECT_FALSE(form.PostPending());
    EXPECT_EQ(dlg.texts(DialogKind::Warning), QStringList{ReportEvents::duplicateMessage()});
    EXPECT_TRUE(form.model->pending().has_value());
    EXPECT_EQ(main().scalar("select see1 from reports where repn = 941").toInt(), 0);

    // The economist's mark 2 posts and stamps DATE_PRIN once, at the program's clock.
    EXPECT_TRUE(form.model->setData(form.model->index(rowOf(941), econ), 2, Qt::EditRole));
    ASSERT_TRUE(form.PostPending());
    const QDateTime stamp = main().scalar("select date_prin from reports where repn = 941").toDateTime();
    EXPECT_EQ(stamp, facts.clock);
    facts.clock = facts.clock.addDays(3);
    form.SetCurrentRow(rowOf(941));
    EXPECT_TRUE(form.model->setData(form.model->index(rowOf(941), econ), 0, Qt::EditRole));
    ASSERT_TRUE(form.PostPending());
    EXPECT_EQ(main().scalar("select date_prin from reports where repn = 941").toDateTime(), stamp);

    // The invoice date through the date dialog's handler.
    form.SetCurrentRow(rowOf(941));
    form.AcceptInvoiceDate(QDate(2018, 10, 2));
    ASSERT_TRUE(form.PostPending());
    EXPECT_EQ(main().scalar("select d_st from reports where repn = 941").toDate(), QDate(2018, 10, 2));

    // A closed month: nothing is editable and Ctrl+Del deletes nothing.
    main().execute("update months set closem = 1 where id = 9");
    form.ButtonSelClick();
    EXPECT_FALSE(form.model->flags(form.model->index(0, oms)) & Qt::ItemIsEditable);
    EXPECT_FALSE(form.model->setData(form.model->index(0, oms), 2, Qt::EditRole));
    form.SetCurrentRow(rowOf(941));
    EXPECT_FALSE(form.DeleteCurrent());
    EXPECT_EQ(main().scalar("select count(*) from reports where repn = 941").toInt(), 1);
    main().execute("update months set closem = 0 where id = 9");
    form.ButtonSelClick();
    EXPECT_TRUE(form.model->flags(form.model->index(0, oms)) & Qt::ItemIsEditable);
}

// The hospital, month, payment kind and population stay on screen while the grid is scrolled
// to its last column; selection, keys and editing still reach the fixed cells.
TEST_F(HistoryTest, FirstFourColumnsStayInPlaceWhileTheRestScroll)
{
    TFormHistory form(*data, nullptr);
    HistTipStac = 1;
    form.ComboBoxM->setCurrentIndex(0);
    form.resize(1000, 500);
    form.show();
    form.ButtonSelClick();
    QApplication::processEvents();
    FrozenColumnsView& grid = *form.RxDBGrid1;
    QTableView& fixed = *grid.frozenView();
    ASSERT_GT(form.model->rowCount(), 0);
    const QHeaderView* h = grid.horizontalHeader();
    const int lpuName = HistoryTableModel::columnOf("LPUNAME"), inog = HistoryTableModel::columnOf("INOG");
    const int oms = HistoryTableModel::columnOf("OMS");
    QStringList fixedFields;
    for (int v = 0; v < 4; ++v)
        fixedFields << HistoryTableModel::columns()[h->logicalIndex(v)].field;
    EXPECT_EQ(fixedFields, (QStringList{"LPUNAME", "MONTH", "OPLATNAIM", "INOG"}));
    int last = -1;
    for (int v = h->count() - 1; v >= 0 && last < 0; --v)
        if (!h->isSectionHidden(h->logicalIndex(v)))
            last = h->logicalIndex(v);
    ASSERT_GE(last, 0);

    grid.scrollTo(form.model->index(0, last));
    QApplication::processEvents();
    ASSERT_GT(grid.horizontalScrollBar()->maximum(), 0) << "the window is narrow enough to scroll";
    EXPECT_EQ(grid.horizontalScrollBar()->value(), grid.horizontalScrollBar()->maximum());
    EXPECT_LT(grid.columnViewportPosition(lpuName), 0) << "the grid itself scrolled the name away";
    // The fixed view shows the four columns, whole, at the left of the viewport.
    EXPECT_TRUE(fixed.isVisible());
    int fixedWidth = 0;
    for (int v = 0; v < 4; ++v) {
        const int logical = h->logicalIndex(v);
        EXPECT_FALSE(fixed.isColumnHidden(logical)) << v;
        EXPECT_EQ(fixed.columnWidth(logical), grid.columnWidth(logical)) << v;
        fixedWidth += grid.columnWidth(logical);
    }
    EXPECT_TRUE(fixed.isColumnHidden(oms));
    EXPECT_EQ(fixed.columnViewportPosition(lpuName), 0);
    EXPECT_EQ(fixed.geometry().left(), grid.viewport()->geometry().left());
    EXPECT_EQ(fixed.width(), fixedWidth);
    EXPECT_GE(fixed.viewport()->height(), grid.viewport()->height());
    // The last column is in sight to the right of the fixed ones.
    const QRect lastRect = grid.visualRect(form.model->index(0, last));
    EXPECT_GE(lastRect.left(), fixedWidth);
    EXPECT_LE(lastRect.right(), grid.viewport()->width());
    // Widths follow: a fixed column widened in the grid widens the fixed view.
    grid.setColumnWidth(inog, grid.columnWidth(inog) + 20);
    EXPECT_EQ(fixed.columnWidth(inog), grid.columnWidth(inog));
    EXPECT_EQ(fixed.width(), fixedWidth + 20);

    // One selection; Left from the first scrolled column reaches a fixed cell without scrolling
    // the rest away, Right comes back into sight beside the fixed ones.
    EXPECT_EQ(fixed.selectionModel(), grid.selectionModel());
    grid.setFocus();
    grid.setCurrentIndex(form.model->index(0, oms));
    const QRect omsRect = grid.visualRect(form.model->index(0, oms));
    EXPECT_GE(omsRect.left(), grid.frozenWidth());
    const int across = grid.horizontalScrollBar()->value();
    QTest::keyClick(&grid, Qt::Key_Left);
    EXPECT_EQ(grid.currentIndex().column(), inog);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), across);
    QTest::keyClick(&grid, Qt::Key_Right);
    EXPECT_EQ(grid.currentIndex().column(), oms);
    EXPECT_GE(grid.visualRect(grid.currentIndex()).left(), grid.frozenWidth());

    // Editing a fixed cell opens its editor in the fixed view, where it can be seen.
    grid.setCurrentIndex(form.model->index(0, lpuName));
    grid.edit(form.model->index(0, lpuName));
    QApplication::processEvents();
    const auto inFixed = fixed.viewport()->findChildren<QWidget*>();
    const bool editorShown = std::any_of(inFixed.begin(), inFixed.end(), [](QWidget* w) { return w->isVisible(); });
    EXPECT_TRUE(editorShown) << "no editor in the fixed view";
    const auto inGrid = grid.viewport()->findChildren<QWidget*>();
    EXPECT_FALSE(std::any_of(inGrid.begin(), inGrid.end(), [](QWidget* w) { return w->isVisible(); }))
        << "an editor opened under the fixed view";
    form.PostPending();
}

TEST_F(HistoryTest, ATextTypedIntoACellIsStoredAsTypedOrRefusedByTheColumnsTitle)
{
    insertReport(942, 1, 1, 1, "0", QDate(2018, 11, 1), 0, 0);
    main().execute("update reports set n_st = '17', n_st_ff = null, file_osh = null, who_prin = null where repn = 942");
    TFormHistory form(*data, nullptr);
    HistTipStac = 1;
    form.ComboBoxM->setCurrentIndex(10);
    form.resize(1000, 500);
    form.show();
    form.ButtonSelClick();
    QApplication::processEvents();
    ASSERT_EQ(form.model->rowCount(), 1);
    FrozenColumnsView& grid = *form.RxDBGrid1;
    struct Case {
        const char* field;
        const char* stored; // the column as the database names it
        QString typed;
        const char* title;
        int length;         // the column's length; longer is refused
    };
    const QString path = QStringLiteral("/srv/отчеты/2018/11_2018/OKB/") + QString(230, u'к') + QStringLiteral(".txt");
    const Case cases[] = {
        {"N_ST", "N_ST", QStringLiteral("Счёт № 2018-11/0042 от 01.12.18"), "№ счета", 30},
        {"N_ST", "N_ST", QStringLiteral("Счёт № 2018-11/0042 от 1.12.18"), "№ счета", 30},
        {"N_ST_FF", "N_ST_FF", QStringLiteral("ФФ-0000000000000000000000000001"), "№ счета ФФ", 30},
        {"WHO_PRIN", "WHO_PRIN", QStringLiteral("ЭКОНОМИСТ-") + QString(91, u'Э'), "Кто принимал", 100},
        {"FILE_OSH", "FILE_OSH", path, "Путь к файлу с ошибками", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        dlg.clear();
        const QString before = main().scalar(QStringLiteral("select coalesce(%1, '') from reports where repn = 942")
                                                 .arg(QLatin1String(c.stored))).toString();
        const QModelIndex at = form.model->index(0, HistoryTableModel::columnOf(QString::fromLatin1(c.field)));
        ASSERT_TRUE(at.isValid());
        grid.scrollTo(at);
        grid.setFocus();
        grid.setCurrentIndex(at);
        QTest::keyClick(&grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << "no editor opened";
        editor->selectAll();
        typeKeys(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents(); // the grid takes the edit in once the key is handled
        form.PostPending();
        const QString stored = main().scalar(QStringLiteral("select coalesce(%1, '') from reports where repn = 942")
                                                 .arg(QLatin1String(c.stored))).toString();
        if (c.typed.size() <= c.length) {
            EXPECT_EQ(stored, c.typed);
            EXPECT_TRUE(dlg.texts(DialogKind::Error).isEmpty());
        } else {
            EXPECT_EQ(stored, before) << "never cut to the column";
            const QString shown = c.typed.size() > 120 ? c.typed.left(120) + QStringLiteral("…") : c.typed;
            EXPECT_EQ(dlg.texts(DialogKind::Error),
                      QStringList{QStringLiteral("Значение \"%1\" не помещается в поле \"%2\": можно не больше %3 символов, а в "
                                                 "значении %4")
                                      .arg(shown, QString::fromUtf8(c.title))
                                      .arg(c.length)
                                      .arg(c.typed.size())});
        }
    }
}

// A click on a cell of another row posts the row edited before and leaves the keyboard on the
// cell clicked: F2 and Enter then change that cell, never the report's hospital.
// Alt+Down opens the cell's list as F2 does (the second and fourth steps).
TEST_F(HistoryTest, AClickOnAnotherRowsCellKeepsTheKeyboardThereForF2AndEnter)
{
    insertReport(943, 1, 1, 1, "1", QDate(2018, 7, 1), 0, 0);
    insertReport(944, 1, 1, 1, "0", QDate(2018, 7, 1), 0, 0);
    TFormHistory form(*data, nullptr);
    open(form, 7);
    ASSERT_EQ(form.model->rowCount(), 2);
    FrozenColumnsView& grid = *form.RxDBGrid1;
    // Each click goes to the other report, whose row holds an edit not yet posted.
    const struct {
        int repn;
        const char* field;
        const char* name;
        bool altDown;
    } steps[] = {
        {943, "OMS", "принят", false},
        {944, "ECON", "отклонён", true},
        {943, "ECON", "принят", false},
        {944, "OMS", "отклонён", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.repn) + " " + step.field);
        click(form, step.repn, step.field);
        const QModelIndex cell = form.model->index(rowOf(form, step.repn), HistoryTableModel::columnOf(QLatin1String(step.field)));
        EXPECT_EQ(grid.currentIndex(), cell) << "the keyboard left the cell clicked";
        EXPECT_EQ(grid.selectionModel()->selectedIndexes(), QModelIndexList{cell}) << "another cell shows as chosen";
        chooseByKeys(form, QString::fromUtf8(step.name), step.altDown);
        EXPECT_EQ(shown(form, step.repn, step.field), QString::fromUtf8(step.name));
    }
    form.ButtonClose->click();
    // The marks chosen, and the hospital the reports were taken in for.
    const struct {
        int repn;
        const char* stored; // SEE1, SEE2, LPU
    } posted[] = {{943, "1 1 1"}, {944, "2 2 1"}};
    for (const auto& p : posted)
        EXPECT_EQ(main().scalar("select see1 || ' ' || see2 || ' ' || lpu from reports where repn = :r", {{"r", p.repn}}).toString(),
                  QString::fromUtf8(p.stored))
            << p.repn;
    EXPECT_TRUE(dlg.texts(DialogKind::Question).isEmpty()) << dlg.texts(DialogKind::Question).join('\n').toStdString();
}

// A report moved to another hospital, or given another payment kind, leaves with all its cases
// the history it was taken in for: the user is asked first, naming the report, what it is and
// what it would become. No leaves both databases as they were; Yes writes the report's row and
// nothing else.
TEST_F(HistoryTest, AReportsHospitalOrPaymentKindChangesOnlyWhenTheUserSaysSo)
{
    const auto actsDb = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    db::Connection& acts = actsDb->connection();
    data->con1.open(actsDb->params());
    data->AdoEnabled = true;
    listHospitals();
    const QDate end(2018, 3, 31);
    insertReport(945, 1, 1, 1, "1", QDate(2018, 3, 1), 0, 0);
    for (int id : {9451, 9452})
        insertCase({id, 945, QStringLiteral("ПЕТРОВ"), QStringLiteral("ИВАН"), QStringLiteral("AB"), QStringLiteral("1"),
                    QStringLiteral("ИБ") + QString::number(id), QDate(1960, 1, 1), 5, QStringLiteral("1000.00"), 1});
    main().execute("update stacion set sum_mek = 100 where id_ill = 9451");
    acts.execute("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM, ID_AKT) "
                 "values (1, 945, :d, 9451, 1, 2, 100, -1)",
                 {{"d", end}});
    const zared::vorlask::testing::ForeignSanctions foreign(acts, {{945, end, {9451, 9452}}}, {});
    const auto report = [&](const QString& leftOut = QString()) {
        return rowsText(main(), "select * from reports where repn = 945", leftOut);
    };
    const auto cases = [&] {
        return rowsText(main(), "select * from stacion where repn = 945 order by id_ill")
            + rowsText(main(), "select * from mtl where repn = 945 order by id");
    };
    const auto ownSanctions = [&] { return rowsText(acts, "select * from sank where ID_REPORT = 945 and USL_OK = 1 order by S_CODE"); };
    const QString casesBefore = cases(), sanctionsBefore = ownSanctions();

    const struct {
        const char* field;
        const char* column;
        const char* chosen;
        const char* question;
        const char* stored; // the column once Yes is posted
    } changes[] = {
        {"LPUNAME", "LPU", "Городская больница №1",
         "Перенести отчет ЛПУ «Областная больница» за март 2018 (ОМС, иног.) в ЛПУ «Городская больница №1»?\nОтчет со всеми "
         "его случаями уйдет из истории отчетов ЛПУ «Областная больница» и будет числиться за ЛПУ «Городская больница №1».",
         "2"},
        {"OPLATNAIM", "OPLAT", "ВМП",
         "Изменить вид оплаты отчета ЛПУ «Городская больница №1» за март 2018 (иног.) с «ОМС» на «ВМП»?\nИзменится только вид "
         "оплаты отчета: этапы лечения его случаев сохранят свой вид оплаты. Реестры и анализы учитывают этап, только когда "
         "его вид оплаты совпадает с видом оплаты отчета, поэтому этапы этого отчета с видом оплаты «ОМС» не будут учтены "
         "ни по «ОМС», ни по «ВМП».",
         "6"},
    };
    TFormHistory form(*data, nullptr);
    open(form, 3);
    for (const auto& change : changes) {
        SCOPED_TRACE(change.field);
        const QString before = report(), othersBefore = report(QString::fromLatin1(change.column));
        const QString shownBefore = shown(form, 945, change.field);
        for (const Answer answer : {Answer::No, Answer::Yes}) {
            SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
            dlg.clear();
            dlg.answer(answer);
            click(form, 945, change.field);
            chooseByKeys(form, QString::fromUtf8(change.chosen));
            EXPECT_EQ(dlg.texts(DialogKind::Question), QStringList{QString::fromUtf8(change.question)})
                << dlg.texts(DialogKind::Question).join('\n').toStdString();
            form.ButtonSelClick(); // "Обновить": the row is left and posted
            if (answer == Answer::No) {
                EXPECT_EQ(shown(form, 945, change.field), shownBefore);
                EXPECT_EQ(report(), before);
            } else {
                EXPECT_EQ(shown(form, 945, change.field), QString::fromUtf8(change.chosen));
                EXPECT_EQ(main().scalar(QStringLiteral("select %1 from reports where repn = 945").arg(QLatin1String(change.column)))
                              .toString(),
                          QString::fromUtf8(change.stored));
                EXPECT_EQ(report(QString::fromLatin1(change.column)), othersBefore) << "only the column chosen is written";
            }
            EXPECT_EQ(cases(), casesBefore) << "the cases stay with their report, as they were";
            EXPECT_EQ(ownSanctions(), sanctionsBefore);
            EXPECT_EQ(foreign.changed(), QStringList());
        }
    }
}

// The question in a real message box, opened while the cell's list is still its editor: the user
// reads one question, and the answer stands.
TEST_F(HistoryTest, TheHospitalChangeIsAskedOnceInTheMessageBox)
{
    listHospitals();
    insertReport(946, 1, 1, 1, "0", QDate(2018, 4, 1), 0, 0);
    dialogs::WidgetDialogs boxes;
    dialogs::ScopedDialogs scoped(boxes);
    TFormHistory form(*data, nullptr);
    open(form, 4);
    QStringList asked;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        asked << box->text();
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    user.start();
    click(form, 946, "LPUNAME");
    chooseByKeys(form, QStringLiteral("Городская больница №1"));
    user.stop();
    form.ButtonSelClick();
    EXPECT_EQ(asked.size(), 1) << asked.join("\n---\n").toStdString();
    EXPECT_EQ(main().scalar("select lpu from reports where repn = 946").toInt(), 2);
}

TEST_F(HistoryTest, MarkColoursAndTerritorialProgramme)
{
    EXPECT_EQ(*markColour(0, false), QColor(Qt::yellow));
    EXPECT_EQ(*markColour(1, false), QColor(Qt::green));
    EXPECT_EQ(*markColour(2, false), QColor(Qt::red));
    EXPECT_FALSE(markColour(3, false));
    EXPECT_EQ(*markColour(2, true), QColor(Qt::blue));
    EXPECT_EQ(*markColour(3, true), QColor(Qt::red));

    data->OpenReportsAll();
    ASSERT_TRUE(data->ReportsAll->locate("REPN", 1));
    const int row = data->ReportsAll->recNo();
    EXPECT_EQ(terPr(*data->ReportsAll->resultSet(), row) * 100, data->ReportsAllTerPr());
}

} // namespace
