/*
 * Lays out, fills and runs one dialog that serves the numbered analysis reports. Execute resets
 * the window, lets applyPresets show, move, tick and lock controls for the asked type, and then
 * goes modal. A press of "Расчет" enters BitBtn2Click, which checks the period, fills the An…
 * globals, creates the job registered under the type's number and hands it what Inputs reads off
 * the controls. Those globals outlive a window, so settings such as AnMultiLpu are put back when
 * the next window is built. ReportWindows at the end connects all this to the main window, whose
 * hospital, type of stay and connections it passes in.
 */
#include "uAnGUZO.h"

#include <cmath>

#include "CommonU.h"
#include "MainFormU.h"
#include "MainMenuU.h"
#include "WindowRun.h"

#include "common/DateEdits.h"
#include "platform/db/ColumnCheck.h"
#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace zared::vorlask {

// Built on the first call and kept for the program run, so the returned reference stays valid.
const QList<int>& ReportTypes()
{
    static const QList<int> types = {1,  2,  11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                     29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 50, 51, 52,
                                     53, 54, 55, 56, 57, 58, 59, 77, 78, 79, 80, 81, 128, 129};
    return types;
}

// Both the action and the tag must match, so an item of another action that carries the same
// number is not taken. The first match wins.
QString ReportMenuCaption(int type)
{
    for (const MenuItemDef& item : MenuTable())
        if (item.act == Act::Report && item.tag == type)
            return QString::fromUtf8(item.caption);
    return {};
}

// ---- The hospital list ---------------------------------------------------------------------------

namespace {

// The parent widget owns the box; the height is fixed at 17, and the rows of boxes below are
// spaced by that same step.
QCheckBox* box(const QString& caption, QWidget* parent, int x, int y, int w = 140)
{
    auto* b = new QCheckBox(caption, parent);
    b->setGeometry(x, y, w, 17);
    return b;
}

} // namespace

// ---- The window -------------------------------------------------------------------------------------

TfmAnGUZO::TfmAnGUZO(QWidget* owner, const QList<ReportHospital>& hospitals, int currentLpu, int mainTipStac,
                     const QStringList& monthNames)
    : QDialog(owner, Qt::Tool)
    , hospitals_(hospitals)
    , mainTipStac_(mainTipStac)
{
    setWindowTitle(QStringLiteral("Анализ"));
    setFixedSize(301, 512);

    RxDBGrid1 = new QTableView(this);
    RxDBGrid1->setGeometry(0, 0, 301, 196);
    RxDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    RxDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    RxDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RxDBGrid1->setToolTip(QStringLiteral("DoubleClick Для выбора ЛПУ"));
    RxDBGrid1->verticalHeader()->hide();
    hospitalModel_ = new MarkedHospitalModel(hospitals_, SelLpu, this);
    RxDBGrid1->setModel(hospitalModel_);
    // This column keeps a fixed width and the last one takes the rest of the 301 pixels.
    RxDBGrid1->setColumnWidth(0, 64);
    RxDBGrid1->horizontalHeader()->setStretchLastSection(true);
    connect(RxDBGrid1, &QAbstractItemView::doubleClicked, this, [this] { DBGridLPUADbClick(); });

    GroupBox1 = new QGroupBox(QStringLiteral("Период"), this);
    GroupBox1->setGeometry(4, 198, 293, 62);
    LabelFrom = new QLabel(QStringLiteral("С"), GroupBox1);
    LabelFrom->setGeometry(8, 20, 12, 16);
    DBCFrom = new QComboBox(GroupBox1);
    DBCFrom->setGeometry(22, 16, 110, 22);
    LabelTo = new QLabel(QStringLiteral("по"), GroupBox1);
    LabelTo->setGeometry(140, 20, 18, 16);
    DBCTo = new QComboBox(GroupBox1);
    DBCTo->setGeometry(160, 16, 110, 22);
    for (QComboBox* c : {DBCFrom, DBCTo}) {
        // The item's data is the month number, and that is what BitBtn2Click and Inputs read,
        // never the text. A missing or blank name falls back separately for its month: with three
        // names given, item 4 is named by MonthName(4).
        for (int m = 1; m <= 12; ++m)
            c->addItem(m <= monthNames.size() && !monthNames[m - 1].isEmpty() ? monthNames[m - 1] : MonthName(m), m);
        c->setMaxVisibleItems(12);
        // A combo selects its first item as soon as one is added; -1 takes that back, so no month
        // counts as chosen until Execute sets one.
        c->setCurrentIndex(-1);
    }

    const QStringList tsItems = {QStringLiteral("Круглосуточный"), QStringLiteral("При поликлинике"),
                                 QStringLiteral("На дому"), QStringLiteral("При стационаре")};
    rgTS = new TRadioGroup(QStringLiteral("Тип стационара"), {}, this);
    rgTS->setGeometry(4, 262, 150, 90);
    rgTS->SetItems(tsItems);
    // Stands on the very rectangle of rgTS. The types that show this group of boxes hide rgTS
    // first, or the two would lie on top of each other.
    gbTS = new QGroupBox(QStringLiteral("Тип стационара"), this);
    gbTS->setGeometry(4, 262, 150, 90);
    cbTS1 = box(tsItems[0], gbTS, 8, 16, 130);
    cbTS2 = box(tsItems[1], gbTS, 8, 33, 130);
    cbTS3 = box(tsItems[2], gbTS, 8, 50, 130);
    cbTS4 = box(tsItems[3], gbTS, 8, 67, 130);
    // The signal is clicked, not toggled: it comes from the user's clicks alone, so the setChecked
    // calls of the presets and of cbTS1Click itself do not run the handler.
    for (QCheckBox* b : {cbTS1, cbTS2, cbTS3, cbTS4})
        connect(b, &QCheckBox::clicked, this, [this, b] { cbTS1Click(b); });
    gbTS->hide();

    cbOplat1 = box(QStringLiteral("ОМС (кроме НСЗ)"), this, 158, 266);
    cbOplat2 = box(QStringLiteral("ВМП (кроме НСЗ)"), this, 158, 283);
    cbOplat3 = box(QStringLiteral("Реабилитация"), this, 158, 300);
    cboplat4 = box(QStringLiteral("НСЗ (ОМС)"), this, 158, 317);
    cboplat5 = box(QStringLiteral("НСЗ (ВМП)"), this, 158, 334);
    cbMest = box(QStringLiteral("Местные"), this, 158, 354, 76);
    cbInog = box(QStringLiteral("Иногор."), this, 234, 354, 66);
    rgIng = new TRadioGroup(QStringLiteral(""), {}, this);
    // The height stays 0 until rgIngShown gives the group its 35 pixels.
    rgIng->setGeometry(4, 354, 293, 0);
    rgIng->SetItems({QStringLiteral("мест.+иног."), QStringLiteral("местные"), QStringLiteral("иногородние")});
    // The three choices are set side by side by hand, to fit the low frame the group gets when
    // shown.
    const int ingLeft[] = {6, 100, 184}, ingWidth[] = {92, 82, 104};
    for (int i = 0; i < 3; ++i)
        rgIng->Button(i)->setGeometry(ingLeft[i], 12, ingWidth[i], 17);
    rgIng->SetItemIndex(0);
    rgTip = new TRadioGroup(QStringLiteral("Тип выборки"), {}, this);
    rgTip->setGeometry(4, 374, 186, 56);
    rgTip->SetItems({QStringLiteral("Предъяв.с учётом МЭК"), QStringLiteral("Оказанная помощь")});
    cbMEE = box(QStringLiteral("С учётом МЭЭ"), this, 192, 390, 106);
    cbEKMP = box(QStringLiteral("С учётом ЭКМП"), this, 192, 408, 106);
    cbAllLpu = box(QStringLiteral("По всем ЛПУ"), this, 4, 432);
    cbSMOsort = box(QStringLiteral("Сортировка по СМО"), this, 4, 432);
    cbEXPfiltr = box(QStringLiteral("С учётом проведённых экспертиз"), this, 4, 449, 250);
    // Shares the place of rgTip. Type 129 shows this panel, types 53, 78 and 80 show rgTip, and no
    // type shows both.
    pnl1 = new QWidget(this);
    pnl1->setGeometry(4, 374, 293, 30);
    inputDate = new DateBox(QDate(2016, 4, 1), pnl1);
    inputDate->setCaption(QStringLiteral("Дата"));
    inputDate->setGeometry(0, 4, 116, 22);
    inputMKB = new QLineEdit(QStringLiteral("I11"), pnl1);
    inputMKB->setGeometry(120, 4, 80, 22);
    pb1 = new QProgressBar(this);
    pb1->setGeometry(4, 468, 293, 12);
    BitBtn2 = new QPushButton(QStringLiteral("Расчет"), this);
    BitBtn2->setGeometry(60, 484, 85, 25);
    connect(BitBtn2, &QPushButton::clicked, this, &TfmAnGUZO::BitBtn2Click);
    BitBtn1 = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtn1->setGeometry(156, 484, 85, 25);
    // One button with two meanings: during a run it only raises the flag that the job asks for
    // through ctx.cancelRequested, and the window stays open; otherwise it closes the dialog.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        if (running_)
            cancel_ = true; // the run stops between rows
        else
            reject();
    });

    // Hidden once, here. Execute hides a different set again and leaves these as they are, so the
    // presets count on a freshly built window.
    for (QWidget* w : std::initializer_list<QWidget*>{rgIng, pb1, cbAllLpu, cbSMOsort, cboplat4, cboplat5, cbEXPfiltr,
                                                      rgTip, cbEKMP, cbMEE, pnl1})
        w->hide();

    // Needs every control to exist at its design place, and must come before Execute: the presets
    // move controls relative to each other and so work in the widened coordinates.
    spreadToTexts();

    // FormCreate
    AnMultiLpu = false;
    // An id that is not in the list leaves the grid without a current row, and CurrentLpu then
    // gives 0.
    LocateLpu(currentLpu);
}

// The first pass finds the factor, the second applies it to left and right edges. For example, a
// box at x 158, 140 wide, whose caption wants 168, gives 168 / 140 = 1.2 and, with the margin,
// 1.224. Its edges 158 and 298 become 193 and 365, so it is 172 wide and the caption fits.
void TfmAnGUZO::spreadToTexts()
{
    // The controls stand where the window's coordinates put them, made for a narrower font than
    // this desktop's: across, every place and width grows by the share the widest-pressed
    // caption lacks, so each shows its whole text and none moves onto its neighbour.
    const auto placed = [this](QWidget* w) { return w->parentWidget() && !w->parentWidget()->layout() && w != this; };
    // Widgets whose parent has a layout are left out, since that layout would set their geometry
    // again. Starting at 1.0 means the window is never narrowed.
    double share = 1.0;
    for (QWidget* w : findChildren<QWidget*>()) {
        // Check boxes, radio buttons and labels set the factor. Push buttons are abstract buttons
        // too and have to be excluded by name; they are widened with the rest but do not ask for
        // more.
        const bool caption = (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QPushButton*>(w)) || qobject_cast<QLabel*>(w);
        if (caption && placed(w) && w->width() > 0)
            share = std::max(share, double(w->sizeHint().width()) / w->width());
    }
    if (share <= 1.0)
        return;
    // A pixel more than the widest caption asks; neighbours' edges are spread alike and meet
    // where they met.
    share = std::min(share * 1.02, 1.5);
    // The new width is the difference of two rounded edges, not a rounded width. Scaling widths by
    // themselves could open or overlap a pixel between controls that touched. The factor stops at
    // 1.5, which bounds how wide the window can get.
    const auto across = [share](int v) { return int(std::lround(v * share)); };
    for (QWidget* w : findChildren<QWidget*>())
        if (placed(w))
            w->setGeometry(across(w->x()), w->y(), across(w->x() + w->width()) - across(w->x()), w->height());
    setFixedSize(across(width()), height());
}

TfmAnGUZO::~TfmAnGUZO() = default;

// The grid row is used directly as an index into hospitals_, so the model must keep its rows in
// the order of that list. 0 stands for no current row.
int TfmAnGUZO::CurrentLpu() const
{
    const QModelIndex i = RxDBGrid1->currentIndex();
    return i.isValid() ? hospitals_[i.row()].id : 0;
}

// An unknown id changes nothing and returns false. The presets rely on this: when their fixed
// hospital is missing from the list, the one chosen in the main window stays current.
bool TfmAnGUZO::LocateLpu(int id)
{
    const int r = hospitalModel_->rowOf(id);
    if (r < 0)
        return false;
    RxDBGrid1->setCurrentIndex(hospitalModel_->index(r, 0));
    RxDBGrid1->selectRow(r);
    return true;
}

// Marks count only for types that set AnMultiLpu; for the others a double click has no effect. The
// mark is a change of SelLpu behind the grid's back, hence the repaint.
void TfmAnGUZO::DBGridLPUADbClick()
{
    if (!AnMultiLpu)
        return;
    const int id = CurrentLpu();
    if (id == 0)
        return;
    ToggleMark(SelLpu, id);
    hospitalModel_->repaint();
}

// When AnExclusiveTS is set, the first box excludes the other three, while those may be combined.
// With 2 and 3 ticked, ticking 1 leaves just 1; ticking 3 after that leaves just 3. Removing a
// tick is not answered, so all four may end up empty.
void TfmAnGUZO::cbTS1Click(QCheckBox* b)
{
    if (!AnExclusiveTS || !b->isChecked())
        return;
    if (b == cbTS1) {
        for (QCheckBox* o : {cbTS2, cbTS3, cbTS4})
            o->setChecked(false);
    } else {
        cbTS1->setChecked(false);
    }
}

// The caller hides rgTS, whose place this group takes. Starts with the first box alone, a state
// that also satisfies the exclusive rule of cbTS1Click.
void TfmAnGUZO::tsBoxes()
{
    gbTS->show();
    cbTS1->setChecked(true);
    for (QCheckBox* o : {cbTS2, cbTS3, cbTS4})
        o->setChecked(false);
}

// Showing the boxes matters as much as ticking them: Inputs takes the residence from them only
// while at least one is not hidden. Both ticked means local and other patients together.
void TfmAnGUZO::residenceBoxes()
{
    cbMest->show();
    cbInog->show();
    cbMest->setChecked(true);
    cbInog->setChecked(true);
}

// Runs after Execute has reset the boxes and months and before it picks the item of rgTS, so a
// preset may change the period or the items of rgTS, but an item selected here could be
// overwritten. A type without a case keeps the plain window with its general title.
void TfmAnGUZO::applyPresets(int type)
{
    const auto caption = [this](const char* text) { setWindowTitle(QString::fromUtf8(text)); };
    // Shows the five boxes without touching their ticks; a type that needs given ticks sets them
    // after this call.
    const auto paymentBoxes = [this] {
        for (QCheckBox* b : {cbOplat1, cbOplat2, cbOplat3, cboplat4, cboplat5})
            b->show();
    };
    const auto moveTo = [](QWidget* w, int x, int y) { w->move(x, y); };
    const auto rgIngShown = [this] {
        rgIng->resize(rgIng->width(), 35);
        rgIng->show();
    };
    // The first item is the one Inputs turns into sample type 1.
    const auto rgTipFirst = [this] {
        rgTip->show();
        rgTip->SetItemIndex(0);
    };
    switch (type) {
    case 1: caption("Анализ исполнения плана койко-дней"); break;
    case 2: caption("Средняя длительность пребывания больного в стационаре"); break;
    case 11: caption("Анализ исполнения плана койко-дней по отделениям"); break;
    case 12: caption("Анализ количества операций"); break;
    case 13: caption("Количественные показатели"); break;
    case 14: caption("Количество пролеченных в разрезе уровней МЭС"); break;
    case 15: caption("Кол-во в разрезе профилей и кодов МЭС"); break;
    // A disabled group still holds an item, and BitBtn2Click still reads it into AnTipStac;
    // disabling only keeps the user from changing it.
    case 20: caption("Анализ застрахованных по ОМС граждан"); rgTS->setEnabled(false); break;
    case 21:
        caption("Количество пролеченных больных");
        for (QCheckBox* b : {cbOplat1, cbOplat2, cbOplat3})
            b->show();
        break;
    case 22: caption("Объемы медицинской помощи, оказанной в рамках ТП ОМС"); rgTS->setEnabled(false); cbAllLpu->show(); break;
    case 23: caption("Стоимость нозологий за законченный случай лечения"); rgTS->setEnabled(false); break;
    case 24: caption("Объёмы и затраты"); paymentBoxes(); break;
    case 25:
        caption("Форма № 14-МЕД (ОМС)");
        rgTS->setEnabled(false);
        rgTS->hide();
        // Lets a double click in the grid mark hospitals, so several can go into one run.
        AnMultiLpu = true;
        break;
    case 26: caption("Анализ муниципальных заказов"); pb1->show(); break;
    case 27:
        caption("Свод по гемодиализу");
        pb1->show();
        rgIngShown();
        rgTS->setEnabled(false);
        LocateLpu(25);
        break;
    case 28:
        caption("Повторные госпитализации");
        pb1->show();
        rgTS->setEnabled(false);
        rgTS->hide();
        // In the place of the hidden types of stay, where both show their whole captions.
        cbSMOsort->setGeometry(rgTS->x(), rgTS->y(), cbEXPfiltr->width(), cbOplat1->height());
        cbSMOsort->show();
        moveTo(cbEXPfiltr, cbSMOsort->x(), cbSMOsort->y() + 17);
        cbEXPfiltr->show();
        break;
    case 29: caption("Выборка по 230 приказу"); pb1->show(); break;
    case 30: caption("свод по модернизации"); rgTS->setEnabled(false); pb1->show(); break;
    case 31: caption("свод по модернизации"); rgTS->setEnabled(false); break;
    case 32: caption("Объемы и денежные средства"); rgTS->setEnabled(false); break;
    case 33: caption("В разрезе профилей коек"); break;
    case 34: caption("Свод по переподготовке"); rgTS->setEnabled(false); break;
    case 35:
        caption("свод по модернизации");
        rgTS->setEnabled(false);
        pb1->show();
        pb1->setMaximum(4);
        pb1->setValue(0);
        break;
    case 36: caption("свод по одноканальному"); rgTS->setEnabled(false); rgIngShown(); break;
    case 37:
    case 38:
        caption(type == 37 ? "по приказу №146" : "Общий свод №146");
        rgTS->setEnabled(false);
        LabelFrom->hide();
        LabelTo->hide();
        DBCTo->hide();
        GroupBox1->setTitle(QStringLiteral("Отчетный месяц"));
        // Takes the combo down within its frame, as the labels and the second combo are hidden.
        // BitBtn2Click sets that hidden combo to December before it checks the period.
        moveTo(DBCFrom, DBCFrom->x(), DBCFrom->y() + 20);
        if (type == 37)
            cbAllLpu->show();
        break;
    case 39:
        caption("Свод по факоэмульсификации");
        pb1->show();
        rgIngShown();
        rgTS->setEnabled(false);
        LocateLpu(27);
        break;
    case 40:
        caption("Свод по расчетам КСГ");
        pb1->show();
        rgTS->setEnabled(false);
        cbAllLpu->show();
        LocateLpu(1);
        break;
    case 41:
        caption("Свод по химиотерапии");
        pb1->show();
        rgIngShown();
        rgTS->setEnabled(false);
        LocateLpu(26);
        break;
    case 50: caption("Объёмы и затраты по стационарно-замещающей помощи"); rgTS->setEnabled(false); paymentBoxes(); break;
    case 51:
        caption("Свод по дополнительному финансированию за соответствие МЭС");
        pb1->show();
        rgIngShown();
        // Here the group asks for a kind of payment, yet its choice still travels as AnTipStac and
        // variant. With three items instead of four, Execute has to limit the index it sets.
        rgTS->setTitle(QStringLiteral("Вид оплаты"));
        rgTS->SetItems({QStringLiteral("ОМС"), QStringLiteral("Бюджет"), QStringLiteral("ОМС+Бюджет")});
        AnMultiLpu = true;
        break;
    case 52:
    case 58:
        caption(type == 52 ? "Свод по дополнительному финансированию за соответствие МЭС"
                           : "Сведения о медицинской помощи, оказываемой по территориальной программе ОМС");
        pb1->show();
        rgTS->hide();
        paymentBoxes();
        cbOplat1->setChecked(true);
        cboplat4->setChecked(true);
        cboplat5->setChecked(true);
        cbOplat2->setChecked(false);
        cbOplat3->setChecked(false);
        AnMultiLpu = true;
        break;
    case 53:
        caption("Исполнение плана по КСГ");
        pb1->show();
        rgTS->hide();
        tsBoxes();
        // The flag is not reset with a new window. Types 54, 57 and 81 show the same boxes without
        // setting it, so there it holds whatever type 53 or 79 set last.
        AnExclusiveTS = true;
        residenceBoxes();
        cbOplat1->show();
        cbOplat1->setChecked(true);
        cbOplat3->show();
        cbOplat3->setChecked(true);
        // cbOplat2 stays hidden for this type, so its place is free and the column of boxes has no
        // gap.
        cboplat4->move(cbOplat2->pos());
        cboplat4->show();
        cboplat4->setChecked(true);
        rgTipFirst();
        AnMultiLpu = true;
        break;
    case 54:
        caption("Поиск умерших на период лечения");
        pb1->show();
        rgTS->hide();
        tsBoxes();
        AnMultiLpu = true;
        break;
    case 55:
        caption("Свод по доп.тарифу");
        pb1->show();
        rgTS->hide();
        // The residence is fixed for this type: one box ticked, the other empty, both locked,
        // which Inputs reads as Residence::Local. cbMest moves first because cbInog is then
        // aligned under its new x.
        cbMest->move(cbMest->x() + 30, cbMest->y());
        cbMest->show();
        cbMest->setChecked(true);
        cbMest->setEnabled(false);
        cbInog->move(cbMest->x(), cbInog->y() + 17);
        cbInog->show();
        cbInog->setChecked(false);
        cbInog->setEnabled(false);
        paymentBoxes();
        cbOplat1->setChecked(true);
        for (QCheckBox* b : {cbOplat2, cbOplat3, cboplat4, cboplat5})
            b->setChecked(false);
        cboplat4->setEnabled(false);
        cboplat5->setEnabled(false);
        AnMultiLpu = true;
        break;
    case 56:
        caption("Форма Ф-62");
        rgTS->hide();
        // Locks the period to the whole year, January to December; this replaces the default
        // months Execute set just before.
        DBCFrom->setCurrentIndex(0);
        DBCTo->setCurrentIndex(11);
        DBCFrom->setEnabled(false);
        DBCTo->setEnabled(false);
        AnMultiLpu = true;
        break;
    case 57:
        caption("Оплачиваемые услуги");
        pb1->show();
        rgTS->hide();
        tsBoxes();
        residenceBoxes();
        cbOplat1->show();
        cbOplat1->setChecked(true);
        cboplat4->move(cbOplat2->pos());
        cboplat4->show();
        cboplat4->setChecked(true);
        cbOplat2->setEnabled(false);
        cbOplat3->setEnabled(false);
        // The same box serves another question here; its tick still reaches the job as expFilter.
        cbEXPfiltr->setText(QStringLiteral("Показать пациентов"));
        cbEXPfiltr->move(40, cbEXPfiltr->y());
        cbEXPfiltr->show();
        AnMultiLpu = true;
        break;
    case 59:
        caption("Случаи ЭКО по этапам");
        pb1->show();
        rgTS->hide();
        DBCFrom->setCurrentIndex(1);
        DBCTo->setCurrentIndex(1);
        // These boxes remain hidden, but their ticks count: Inputs reads them whether shown or
        // not, so the job gets payment kind 1 alone.
        cbOplat1->setChecked(true);
        for (QCheckBox* b : {cbOplat2, cbOplat3, cboplat4, cboplat5})
            b->setChecked(false);
        AnMultiLpu = false;
        break;
    case 77: caption("Анализ выполнения государственного задания"); rgTS->hide(); pb1->show(); break;
    case 78:
        caption("Анализ выполнения государственного задания");
        rgTS->hide();
        pb1->show();
        paymentBoxes();
        rgTipFirst();
        cbMEE->show();
        cbEKMP->show();
        break;
    case 79:
        rgTS->hide();
        tsBoxes();
        AnExclusiveTS = false;
        // Below the payment boxes this report shows, all five of them.
        cbMest->move(cbOplat1->x(), cboplat5->y() + 20);
        cbMest->show();
        cbMest->setChecked(true);
        cbInog->move(cbMest->x(), cbMest->y() + 16);
        cbInog->show();
        cbInog->setChecked(true);
        pb1->show();
        paymentBoxes();
        break;
    case 80:
        caption("Свод по ВМП");
        pb1->show();
        rgTS->setEnabled(false);
        residenceBoxes();
        cbOplat2->show();
        cbOplat2->setChecked(true);
        // Below the high-tech box, in the place of the hidden rehabilitation box (the row of the
        // residence boxes is taken).
        cboplat5->move(cbOplat2->x(), cbOplat3->y());
        cboplat5->show();
        cboplat5->setChecked(true);
        for (QCheckBox* b : {cbOplat1, cbOplat3, cboplat4})
            b->hide();
        rgTipFirst();
        AnMultiLpu = true;
        break;
    case 81:
        residenceBoxes();
        rgTS->hide();
        tsBoxes();
        break;
    case 128:
        caption("Кол-во и стоимость абортов");
        pb1->show();
        rgTS->hide();
        residenceBoxes();
        AnMultiLpu = true;
        break;
    // With this panel shown, BitBtn2Click also demands a valid date before it starts the job.
    case 129: caption("Прошедшие диспансеризацию взрослого населения"); pnl1->show(); break;
    default: break;
    }
}

// The order of the steps matters: reset first, then the type's presets, then the item of rgTS,
// which depends on how many items the presets left in it.
void TfmAnGUZO::Execute(int ReportType)
{
    // 1. The design state the types change.
    SelLpu.clear();
    for (QWidget* w : std::initializer_list<QWidget*>{cbOplat1, cbOplat2, cbOplat3, cbMest, cbInog, gbTS, cbSMOsort,
                                                      cbEXPfiltr})
        w->hide();
    DBCFrom->setCurrentIndex(1);
    DBCTo->setCurrentIndex(1);
    // 2. The type's settings.
    applyPresets(ReportType);
    // 3.
    AnReportType = ReportType;
    // 4. The main window's type of stay; the last item when the group has fewer.
    const int items = int(rgTS->Items().size());
    if (mainTipStac_ >= 1 && mainTipStac_ <= 4)
        rgTS->SetItemIndex(std::min(mainTipStac_ - 1, items - 1));
    // 5.
    if (ReportType == 27 || ReportType == 39)
        rgTS->SetItemIndex(3);
    else if (ReportType == 41)
        rgTS->SetItemIndex(1);
    // 6.
    if (showModal)
        showModal(*this);
    else
        exec();
}

// Reads the controls as they stand, except tipStac, which comes from the global that BitBtn2Click
// must have set before.
ReportInputs TfmAnGUZO::Inputs() const
{
    ReportInputs in;
    in.monthFrom = DBCFrom->currentData().toInt();
    in.monthTo = DBCTo->currentData().toInt();
    in.tipStac = AnTipStac;
    in.variant = rgTS->ItemIndex();
    // The position gives the number: the first and third boxes ticked yield 1 and 3.
    const QCheckBox* ts[] = {cbTS1, cbTS2, cbTS3, cbTS4};
    for (int i = 0; i < 4; ++i)
        if (ts[i]->isChecked())
            in.tipStacs << i + 1;
    // The first three boxes become the payment codes 1, 6 and 7; the two НСЗ boxes go out as flags
    // of their own and add no code.
    if (cbOplat1->isChecked())
        in.payKinds << 1;
    if (cbOplat2->isChecked())
        in.payKinds << 6;
    if (cbOplat3->isChecked())
        in.payKinds << 7;
    in.nszOms = cboplat4->isChecked();
    in.nszVmp = cboplat5->isChecked();
    // isHidden tells whether a control was hidden by the presets; isVisible would also be false
    // while the window itself is not on screen. The radio group has precedence over the two boxes,
    // and when none is shown the field keeps its default.
    if (!rgIng->isHidden())
        in.residence = Residence(std::max(rgIng->ItemIndex(), 0));
    else if (!cbMest->isHidden() || !cbInog->isHidden())
        in.residence = cbMest->isChecked() && cbInog->isChecked() ? Residence::LocalAndOther
            : cbMest->isChecked()                                 ? Residence::Local
            : cbInog->isChecked()                                 ? Residence::Other
                                                                  : Residence::None;
    in.sampleType = rgTip->ItemIndex() == 0 ? 1 : 0; // item 0 "Предъяв.с учётом МЭК"
    in.withMee = cbMEE->isChecked();
    in.withEkmp = cbEKMP->isChecked();
    in.lpu = CurrentLpu();
    for (const QString& id : SelLpu)
        in.selLpu << id.toInt();
    in.allLpu = cbAllLpu->isChecked();
    in.smoSort = cbSMOsort->isChecked();
    in.expFilter = cbEXPfiltr->isChecked();
    in.onDate = inputDate->date();
    in.mkb = inputMKB->text().trimmed();
    return in;
}

// Everything that can refuse the run comes first; only then is the window marked as running.
void TfmAnGUZO::BitBtn2Click()
{
    if (running_)
        return;
    // 1. The hidden "по" of the order-146 forms ends in December.
    if (AnReportType == 37 || AnReportType == 38)
        DBCTo->setCurrentIndex(11);
    // 2.
    const int from = DBCFrom->currentData().toInt();
    const int to = DBCTo->currentData().toInt();
    if (DBCFrom->currentIndex() < 0 || DBCTo->currentIndex() < 0 || from > to) {
        dialogs::dialogs().information(QStringLiteral("Внимание"),
                                       QStringLiteral("Не указан или неверно указан период расчета!"));
        return;
    }
    // 3.-5.
    QDate last;
    // Each call fills two dates and one of them is of no use: the end of the first month is
    // dropped, as is the start of the last. March to May leaves the start of March and the end of
    // May, and a month count of 5 - 3 + 1 = 3.
    MonthBounds(quint8(from), AnDateBeg, last);
    MonthBounds(quint8(to), last, AnDateEnd);
    AnTipStac = rgTS->ItemIndex() + 1;
    AnMonthCount = MonthOfDate(AnDateEnd) - MonthOfDate(AnDateBeg) + 1;
    // The date the analysis is made on, where it asks one: as typed, or refused by its name.
    if (!pnl1->isHidden() && !inputDate->date().isValid()) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(inputDate->refusal()));
        return;
    }

    // 7. The report's job.
    const std::unique_ptr<IReportJob> job = reportJobs().create(QStringLiteral("report-%1").arg(AnReportType));
    // The key is made of the type's number, "report-12" for type 12, the same text OffersReport
    // asks the registry for.
    if (!job) {
        dialogs::dialogs().information(QStringLiteral("Информация"),
                                       NotBuiltText(ReportMenuCaption(AnReportType)));
        return;
    }
    ReportContext ctx = contextFactory ? contextFactory() : ReportContext{};
    // The program's current payment kind, which reports such as the order-230 sample follow.
    if (CurOplat > 0)
        ctx.payKind = CurOplat;
    // The titles name the months as the combos show them.
    ctx.monthNames.clear();
    for (int i = 0; i < DBCFrom->count(); ++i)
        ctx.monthNames << DBCFrom->itemText(i);
    BarProgress progress(pb1);
    ctx.progress = &progress;
    // Cleared for each run, or a cancel of the previous one would stop this one at once.
    cancel_ = false;
    ctx.cancelRequested = [this] { return cancel_; };
    ReportOutput output;
    running_ = true;
    BitBtn2->setEnabled(false);
    // Its destructor frees the window on every way out, including the return from the catch below
    // and exceptions that are not caught here.
    struct Idle {
        TfmAnGUZO* w;
        ~Idle()
        {
            w->running_ = false;
            w->BitBtn2->setEnabled(true);
        }
    } idle{this};
    try {
        RunReportJob(*job, Inputs(), ctx, output);
    } catch (const ReportInputError& e) {
        dialogs::dialogs().information(QStringLiteral("Внимание"), QString::fromUtf8(e.what()));
        return;
    }
    ShowRunMessages(output);
    if (output.memo.contains(CancelledMemo))
        dialogs::dialogs().information(QStringLiteral("Информация"), CancelledMemo);
}

// ---- The provider ----------------------------------------------------------------------------------

namespace {


class ReportWindows : public IReportWindows {
public:
    // Asks for the job by the key BitBtn2Click will create it with, so an offered type is one the
    // window can run.
    bool OffersReport(int reportType) const override
    {
        return reportJobs().has(QStringLiteral("report-%1").arg(reportType));
    }
    std::unique_ptr<IReportWindow> Create(QWidget* owner) override
    {
        const QList<ReportHospital> hospitals = ProgramHospitals();
        // Null when the owner is not the main window; the window then opens without a current
        // hospital and with the global type of stay.
        const auto* main = dynamic_cast<TMainForm*>(owner);
        const int current = main ? main->CurrentLpu() : 0;
        int ts = TipStac;
        if (main) {
            const QRadioButton* rb[] = {main->RadioButtonS1, main->RadioButtonS2, main->RadioButtonS3,
                                        main->RadioButtonS4};
            // The first checked button decides, as 1 to 4; with none checked the global TipStac
            // stays.
            for (int i = 0; i < 4; ++i)
                if (rb[i] && rb[i]->isChecked()) {
                    ts = i + 1;
                    break;
                }
        }
        // Filled only when empty, so a factory set earlier is kept.
        if (!TfmAnGUZO::contextFactory)
            TfmAnGUZO::contextFactory = ProgramReportContext;
        // The period combos show the year database's month names.
        QStringList months;
        // This context serves only for the month names; BitBtn2Click asks the factory again for
        // each run. With the year database closed the list stays empty and the built-in names are
        // used.
        const ReportContext ctx = TfmAnGUZO::contextFactory();
        if (ctx.report && ctx.report->isOpen())
            months = ReadMonthNames(*ctx.report);
        return std::make_unique<TfmAnGUZO>(owner, hospitals, current, ts, months);
    }
};

} // namespace

void installReportWindow()
{
    installReportWindows(std::make_unique<ReportWindows>());
}

} // namespace zared::vorlask
