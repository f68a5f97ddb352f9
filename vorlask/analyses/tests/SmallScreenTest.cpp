// The windows of the program on a 1366x768 laptop screen (less its taskbar): none asks for
// more room than that, the long case card scrolls to its last item, the working columns of
// the report history show without scrolling and the drop-down arrows keep off their text.

#include "MainAnalizFormU.h"

#include "AdrsRegZ2.h"
#include "AnSmert.h"
#include "CMOU.h"
#include "ClearUnit.h"
#include "CommonU.h"
#include "FormAdresRegZ.h"
#include "FormColMTL.h"
#include "FormCompanyU.h"
#include "FormMESWorkU.h"
#include "FormMes2NozLoadU.h"
#include "FormMove2U.h"
#include "FormMovePlsU.h"
#include "FormProfileU.h"
#include "SmallScreen.h"
#include "FormHistoryU.h"
#include "FormMTLU.h"
#include "FormReestrU.h"
#include "MainFormU.h"
#include "PropU.h"
#include "RefBooksU.h"
#include "Sankt_unit.h"
#include "StatCardFormU.h"
#include "Umid_KD.h"
#include "WxDBaseU.h"
#include "fltrFormU.h"
#include "uAddSankt.h"
#include "uAnDiag.h"
#include "uAnGUZO.h"
#include "uAnket.h"
#include "uDM.h"
#include "uFindPeople.h"
#include "uInputData.h"
#include "uNewRef.h"
#include "uOKS_ONMK.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"

#include "../../register/tests/RegisterFixture.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace zared;
using namespace zared::vorlask;

namespace {

// The upper bound that showAt and the size checks share. The report window's test compares its
// height with SmallScreenHeight directly, so both follow a change of the constants.
const QSize Room(SmallScreenWidth, SmallScreenHeight);

// Holds whatever the windows borrow, because the tests build them by reference to these members.
// Members are destroyed in reverse order of declaration, so the order below matters: book is built
// with the address of acts and has to go first, and scoped has to go before dlg.
class SmallScreenTest : public test::RegisterFixture {
protected:
    void SetUp() override
    {
        // Has to come first: the book below is built from data->MainSDB, which the base fixture
        // provides.
        RegisterFixture::SetUp();
        book = std::make_unique<SanctionBook>(data->MainSDB, &acts, 2, QString());
    }
    // With ZARED_SHOT_DIR set, keeps a picture of the window there to look at.
    static void keepShot(QWidget& w, const char* name)
    {
        // Unset or empty, the variable gives an empty string and no picture is taken. The result
        // of save is ignored, so a folder that does not exist costs the picture but does not fail
        // the test.
        const QString dir = qEnvironmentVariable("ZARED_SHOT_DIR");
        if (!dir.isEmpty())
            w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
    // Lays a window out at the screen's room (or its own smaller size) and shows it.
    static void showAt(QWidget& w, QSize size = Room)
    {
        // boundedTo takes the smaller value of each dimension separately, so a window wider than
        // Room but lower than it is narrowed and keeps its height.
        w.resize(size.boundedTo(Room));
        w.show();
        // Lets the pending resize and layout events run, since the callers measure positions right
        // after this returns.
        QApplication::processEvents();
    }

    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
    db::Connection acts;
    std::unique_ptr<SanctionBook> book;
    std::unique_ptr<TFormReestr> reestr; // the register a filter window belongs to
    std::unique_ptr<TDM> dm;
};

TEST_F(SmallScreenTest, NoWindowNeedsMoreThanTheLaptopScreen)
{
    // The factories capture this list by reference and run in the loop below, while it is still
    // alive. The long second name gives a window that sizes itself to its hospital names a wide
    // one to cope with.
    const QList<ReportHospital> hospitals{{1, "ЦРБ 1"}, {2, "Городская клиническая больница скорой медицинской помощи 2"}};
    struct Window {
        const char* name;
        // A factory rather than a ready window, so each window is built in its own turn of the
        // loop and destroyed at the end of it.
        std::function<std::unique_ptr<QWidget>()> make;
    } windows[] = {
        {"main window", [] { return std::make_unique<TMainForm>(); }},
        {"report history", [&] { return std::make_unique<TFormHistory>(*data, nullptr); }},
        {"register", [&] { return std::make_unique<TFormReestr>(*data); }},
        {"case card", [&] { return std::make_unique<TStatCardForm>(*data); }},
        {"stage viewer", [&] { return std::make_unique<TFormMTL>(*data); }},
        {"sanctions", [&] { return std::make_unique<TSanktForm>(*data, *book); }},
        {"add sanction", [&] { return std::make_unique<TfmAddSankt>(*data, *book); }},
        {"analysis window", [&] { return std::make_unique<TMainAnalizForm>(nullptr, hospitals); }},
        {"report window", [&] { return std::make_unique<TfmAnGUZO>(nullptr, hospitals, 1, 1); }},
        {"heart and stroke report", [] { return std::make_unique<TfmOKS_ONMK>(); }},
        {"reference books", [&] {
             return std::make_unique<TRefBooksForm>(data->MainSDB, [] { return ChosenHospital{1, QStringLiteral("ЦРБ 1")}; });
         }},
        {"frequency of hospitalisation (ЭКСП4)", [] { return std::make_unique<TFormMove2>(); }},
        {"stages per case (ЭКСП5)", [] { return std::make_unique<TFormColMTL>(); }},
        {"deaths", [] { return std::make_unique<TfAnSmert>(); }},
        {"patients by address", [] { return std::make_unique<TfAdresRegZ>(); }},
        {"municipal order by district", [] { return std::make_unique<TfAdrRegZ2>(); }},
        {"diagnosis groups", [&] { return std::make_unique<TfmAnDiag>(nullptr, hospitals); }},
        {"insurer statistics", [] { return std::make_unique<TFCMO>(); }},
        {"patient search", [&] { return std::make_unique<TFormMovePls>(*data); }},
        {"register filter", [&] {
             // The filter window takes the register by reference and outlives this lambda, so the
             // register is kept in the fixture. A local one would be gone before the window is
             // shown.
             reestr = std::make_unique<TFormReestr>(*data);
             return std::make_unique<TfltrForm>(*reestr, *data);
         }},
        {"register by insurer", [&] { return std::make_unique<TFormCompany>(*data); }},
        {"people search", [&] { return std::make_unique<TfmFindPeople>(*data); }},
        {"case filter", [] { return std::make_unique<TCaseForm>(); }},
        {"bed profiles", [] { return std::make_unique<TFormProfile>(); }},
        {"new reference rows", [&] {
             // Kept in the fixture for the same reason as the register above: the window refers to
             // it after the lambda has returned.
             dm = std::make_unique<TDM>(data->MainSDB);
             return std::make_unique<TfmNewRef>(*dm, [] { return 1; });
         }},
        {"standards period", [] { return std::make_unique<TFormMESWork>(); }},
        {"standards to nozologies", [&] { return std::make_unique<TFormMes2NozLoad>(data->MainSDB); }},
        {"average stay", [&] { return std::make_unique<TFmid_KD>(data->MainSDB); }},
        {"clearing marks", [&] { return std::make_unique<TClearForm>(data->MainSDB); }},
        {"input data", [&] { return std::make_unique<TfmInputData>(data->MainSDB); }},
        {"questionnaire", [] { return std::make_unique<TfmAnket>(2018); }},
        {"properties", [&] { return std::make_unique<TfmProp>(*data); }},
    };
    for (const Window& c : windows) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> w = c.make();
        // Either the layout's own minimum or an explicitly set one can keep a window large, so the
        // larger of each dimension counts. A window without a layout hints -1x-1; with a set
        // minimum of 400x300 the result is then 400x300.
        const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
        EXPECT_LE(least.width(), Room.width());
        EXPECT_LE(least.height(), Room.height());
        // A top-level widget that nothing has resized yet reports Qt's default of 640x480 here.
        // That is why WA_Resized is asked below: without it the window is shown at its size hint,
        // not at this default.
        EXPECT_LE(w->width(), Room.width());
        EXPECT_LE(w->height(), Room.height());
        // Opened at its own size (or the size its layout asks), brought down to the screen's
        // room: every control it shows lies inside it, or in a part that scrolls to it.
        showAt(*w, w->testAttribute(Qt::WA_Resized) ? w->size() : w->sizeHint().expandedTo(least));
        // Only the first two words of the name go into the file name, as in "window-register
        // by.png". A new entry has to differ within them or it overwrites another picture, and
        // they have to be Latin because keepShot reads the name as Latin-1.
        keepShot(*w, (QStringLiteral("window-") + QString::fromUtf8(c.name).section(u' ', 0, 1)).toUtf8().constData());
        for (QWidget* control : w->findChildren<QWidget*>()) {
            // Controls on a tab that is not current are not visible and are passed over, as are
            // those whose window() is another window, since their coordinates have nothing to do
            // with this one's edges.
            if (!control->isVisible() || control->window() != w.get()
                || !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)
                     || qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractSpinBox*>(control)))
                continue;
            bool scrolled = false;
            // Climbs the parents up to, but not including, the window. One scroll area on the way
            // is enough to exempt the control, as it may rightly lie beyond the visible part.
            for (QWidget* p = control->parentWidget(); p && p != w.get(); p = p->parentWidget())
                scrolled |= qobject_cast<QAbstractScrollArea*>(p) != nullptr;
            if (scrolled)
                continue;
            // Maps the control's corner through all its parents into window coordinates, so nested
            // panels are handled. A button 80 wide at x 950 in a window 1000 wide would reach 1030
            // and fail.
            const QRect at(control->mapTo(w.get(), QPoint()), control->size());
            EXPECT_TRUE(w->rect().contains(at)) << control->metaObject()->className() << " \""
                                                << control->objectName().toStdString() << "\" at " << at.x() << ","
                                                << at.y() << " " << at.width() << "x" << at.height();
        }
        w->hide();
    }
}

// The report window as each report sets it up: it fits the screen with the room a title bar
// takes, every check box, radio button and label it shows lies inside it and shows its whole
// text, and none covers another.
TEST_F(SmallScreenTest, EveryReportsChoicesShowWholeInsideTheReportWindow)
{
    const QList<ReportHospital> hospitals{{1, "ЦРБ 1"}, {2, "Городская клиническая больница скорой медицинской помощи 2"}};
    const int titleBar = 32;
    // The hook is static and shared by all instances, so it has to be put back at the end: the
    // lambda set below captures locals of this test by reference and must not be called after they
    // are gone.
    const auto saved = TfmAnGUZO::showModal;
    for (int type : {1, 2, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
                     39, 40, 41, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 77, 78, 79, 80, 81, 128, 129}) {
        SCOPED_TRACE(type);
        // A new window for each type, so nothing set up for one report carries over to the next.
        TfmAnGUZO w(nullptr, hospitals, 1, 1);
        // The checks run inside the hook, at the moment the window would be shown to the user with
        // this type's choices. The lambda returns int, so only EXPECT checks work in it: a failing
        // ASSERT does a plain return, which would not compile here.
        TfmAnGUZO::showModal = [&](TfmAnGUZO& shown) {
            shown.show();
            QApplication::processEvents();
            keepShot(shown, QStringLiteral("report-%1").arg(type).toUtf8().constData());
            // The allowance is added by hand because frameGeometry counts a title bar only where
            // the window system has drawn one.
            EXPECT_LE(shown.frameGeometry().height() + titleBar, SmallScreenHeight);
            QList<QWidget*> texts;
            for (QWidget* c : shown.findChildren<QWidget*>()) {
                if (!c->isVisible() || c->window() != &shown
                    || !(qobject_cast<QAbstractButton*>(c) || qobject_cast<QLabel*>(c)))
                    continue;
                bool scrolled = false;
                for (QWidget* p = c->parentWidget(); p && p != &shown; p = p->parentWidget())
                    scrolled |= qobject_cast<QAbstractScrollArea*>(p) != nullptr;
                if (scrolled)
                    continue;
                const QRect at(c->mapTo(&shown, QPoint()), c->size());
                const QString text = qobject_cast<QAbstractButton*>(c) ? qobject_cast<QAbstractButton*>(c)->text()
                                                                       : qobject_cast<QLabel*>(c)->text();
                EXPECT_TRUE(shown.rect().contains(at)) << text.toStdString();
                // A box or label narrower than its size hint cuts its text. Push buttons are left
                // out because their hint also includes the style's padding, so a narrower one may
                // still show its text whole.
                if (!qobject_cast<QPushButton*>(c) && !text.isEmpty())
                    EXPECT_GE(c->width(), c->sizeHint().width()) << "cut: " << text.toStdString();
                if (!text.isEmpty() && !qobject_cast<QPushButton*>(c))
                    texts << c;
            }
            // No text lies over another.
            for (int i = 0; i < texts.size(); ++i)
                for (int j = i + 1; j < texts.size(); ++j) {
                    // A row's box is a little taller than its text: rows 15 pixels apart do not meet.
                    const QRect a = QRect(texts[i]->mapTo(&shown, QPoint()), texts[i]->size()).adjusted(0, 2, 0, -2);
                    // Two pixels come off the top and the bottom. Boxes 17 high at y 0 and 15
                    // would share rows 15 and 16; trimmed, they cover 2 to 14 and 17 to 29 and do
                    // not meet.
                    const QRect b = QRect(texts[j]->mapTo(&shown, QPoint()), texts[j]->size()).adjusted(0, 2, 0, -2);
                    // A label inside a button or another label always intersects its parent, which
                    // is not an overlap.
                    if (texts[i]->isAncestorOf(texts[j]) || texts[j]->isAncestorOf(texts[i]))
                        continue;
                    // texts holds only buttons and labels, so whatever is not a button can be cast
                    // to QLabel without a check.
                    const auto textOf = [](QWidget* c) {
                        return (qobject_cast<QAbstractButton*>(c) ? qobject_cast<QAbstractButton*>(c)->text()
                                                                  : qobject_cast<QLabel*>(c)->text()).toStdString();
                    };
                    EXPECT_FALSE(a.intersects(b)) << textOf(texts[i]) << " / " << textOf(texts[j]);
                }
            // Answers as a user who cancels the window.
            return int(QDialog::Rejected);
        };
        w.Execute(type);
    }
    TfmAnGUZO::showModal = saved;
}

TEST_F(SmallScreenTest, CaseCardScrollsToItsLastItems)
{
    TStatCardForm card(*data);
    showAt(card);
    ASSERT_LE(card.height(), Room.height());
    keepShot(card, "card");
    QScrollArea* scroll = card.CardScroll;
    ASSERT_TRUE(scroll);
    // The sheets do not fit at this height, so the scroll area is what reaches their ends.
    for (int page = 0; page < card.TabbedNotebook1->count(); ++page) {
        // The page has to be current and the events processed before measuring, because a hidden
        // page may not have been laid out yet.
        card.TabbedNotebook1->setCurrentIndex(page);
        QApplication::processEvents();
        const QList<QLineEdit*> boxes = card.TabbedNotebook1->widget(page)->findChildren<QLineEdit*>();
        ASSERT_FALSE(boxes.isEmpty());
        QLineEdit* last = boxes.front();
        for (QLineEdit* e : boxes) {
            // Positions are compared in the notebook's coordinates, since boxes in different group
            // panels have different parents. The lowest top edge wins, and on a tie the box found
            // first stays.
            if (e->mapTo(card.TabbedNotebook1, QPoint()).y() > last->mapTo(card.TabbedNotebook1, QPoint()).y())
                last = e;
        }
        // ensureWidgetVisible works only for descendants of the scrolled widget, so this is
        // checked before it is called.
        EXPECT_TRUE(scroll->widget()->isAncestorOf(last));
        scroll->ensureWidgetVisible(last);
        QApplication::processEvents();
        // Measured against the viewport, the part actually seen: the whole box has to be inside it
        // after scrolling, not just an edge.
        const QRect seen(last->mapTo(scroll->viewport(), QPoint()), last->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(seen)) << "page " << page;
    }
    // A maximum of 0 would mean there is nothing to scroll, and the loop above would have passed
    // without scrolling at all.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the first sheet is taller than the room left to it";
    // The buttons stay outside the scrolled part.
    EXPECT_FALSE(scroll->isAncestorOf(card.Button2));
    EXPECT_TRUE(card.rect().contains(QRect(card.Button2->mapTo(&card, QPoint()), card.Button2->size())));
}

TEST_F(SmallScreenTest, HistoryShowsTheReviewMarksWithoutScrolling)
{
    TFormHistory history(*data, nullptr);
    showAt(history);
    QTableView* grid = history.RxDBGrid1;
    QHeaderView* h = grid->horizontalHeader();
    // The four fixed columns stay first, the marks follow them.
    const char* const order[] = {"LPUNAME", "MONTH", "OPLATNAIM", "INOG", "OMS", "ECON"};
    // logicalIndex turns a position on the screen into a model column, so this checks the order
    // the user sees, whatever the order in the model.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(h->logicalIndex(i), HistoryTableModel::columnOf(QLatin1String(order[i]))) << order[i];
    for (const char* mark : {"OMS", "ECON"}) {
        const int c = HistoryTableModel::columnOf(QLatin1String(mark));
        EXPECT_EQ(HistoryTableModel::columns()[c].readOnly, false) << mark;
        EXPECT_FALSE(grid->isColumnHidden(c));
        // A section scrolled off to the left has a negative position. Together with the next check
        // this puts the whole column in view: at position 500 with a width of 80 the viewport has
        // to be at least 580 wide.
        EXPECT_GE(h->sectionViewportPosition(c), 0) << mark;
        EXPECT_LE(h->sectionViewportPosition(c) + h->sectionSize(c), grid->viewport()->width()) << mark;
    }
    // Shows that the positions above were measured with the grid at its left end.
    EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
    // Every title reads whole ("Дата занес. в базу", not "ата занес. в ба").
    for (int c = 0; c < h->count(); ++c)
        if (!h->isSectionHidden(c))
            EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << HistoryTableModel::columns()[size_t(c)].title.toStdString();
    keepShot(history, "history");
    // The hospital name follows the window but leaves room for the marks on a wide one too.
    history.resize(1920, 700);
    QApplication::processEvents();
    // This size is set directly, not through showAt, so it may exceed Room. The name column stops
    // growing at the cap.
    EXPECT_EQ(h->sectionSize(0), TFormHistory::HistoryNameWidthCap);
    history.resize(1000, 600);
    QApplication::processEvents();
    // Growing and then shrinking the same window shows that the width is worked out again on each
    // resize and does not stay at the cap.
    EXPECT_EQ(h->sectionSize(0), 150);
}

TEST_F(SmallScreenTest, RegisterHintsAndDistrictFit)
{
    TFormReestr reestr(*data);
    showAt(reestr);
    // Found by object name, so renaming the label in the form breaks this test.
    auto* hints = reestr.findChild<QLabel*>(QStringLiteral("KeyHints"));
    ASSERT_TRUE(hints);
    keepShot(reestr, "register");
    // The hints are shown whole: wrapped into the room they are given.
    EXPECT_TRUE(hints->wordWrap());
    // heightForWidth gives the height the wrapped text needs at the present width; a lower label
    // would lose its last lines.
    EXPECT_GE(hints->height(), hints->heightForWidth(hints->width()));
    EXPECT_LE(hints->mapTo(&reestr, QPoint(hints->width(), 0)).x(), reestr.width());
    const int raion = ReestrTableModel::columnOf(QStringLiteral("RAION"));
    EXPECT_EQ(reestr.RxDBGrid2->horizontalHeader()->sectionResizeMode(raion), QHeaderView::ResizeToContents);
}

TEST_F(SmallScreenTest, DropDownArrowsKeepOffTheirText)
{
    TMainForm main;
    TFormReestr reestr(*data);
    QList<QToolButton*> buttons = main.findChildren<QToolButton*>() + reestr.findChildren<QToolButton*>();
    int checked = 0;
    for (QToolButton* b : buttons) {
        // A button without a menu has no arrow, and in MenuButtonPopup mode the arrow has a
        // section of its own beside the text.
        if (!b->menu() || b->popupMode() == QToolButton::MenuButtonPopup)
            continue;
        SCOPED_TRACE(b->text().toStdString());
        ++checked;
        // The style puts the arrow in the last indicator-width of the button over centred
        // text: even at its narrowest the button keeps that width free on both sides.
        const int arrow = b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, b);
        // The ampersand only marks the shortcut letter and is not drawn as a character, so it must
        // not count towards the width.
        const int text = b->fontMetrics().horizontalAdvance(QString(b->text()).remove(QLatin1Char('&')));
        const int narrowest = std::max(b->minimumWidth(), b->minimumSizeHint().width());
        // Centred text ends at (narrowest + text) / 2 and the arrow starts at narrowest - arrow.
        // With a width of 100 and an arrow of 12, a text of 60 ends at 80, before 88, and passes;
        // a text of 80 ends at 90 and fails.
        EXPECT_LE((narrowest + text) / 2, narrowest - arrow);
    }
    // Keeps the loop from passing on nothing if the buttons are not found. Adding or removing a
    // drop-down button of this kind in either window means changing the number.
    EXPECT_EQ(checked, 6);
    main.resize(main.minimumSize());
    keepShot(main, "main");
}

} // namespace
