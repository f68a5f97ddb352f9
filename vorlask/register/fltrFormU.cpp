/*
 * Three dialogs that narrow a register: a paged filter, a set of condition switches, and a chooser
 * of grid columns. In the filter dialog a field name is turned into a page index, and that index
 * ties together the widgets, the input check and the two methods that read the boxes. EnterFilter
 * shows the page, runs the dialog and stores query conditions in the register's QueryFilters and
 * the RegFilter variables; BuildRecordFilter reads other pages into a RecordFilters. The switches
 * need Load before showing and Store after it, the column chooser FormShow before and Apply after.
 */
#include "fltrFormU.h"

#include "CommonU.h"
#include "FormReestrU.h"
#include "RegisterModel.h"
#include "WxDBaseU.h"

#include "common/DateEdits.h"
#include "common/ProgramLocale.h"
#include "platform/db/ColumnCheck.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zared::vorlask {

namespace {

// The position in this table is the page number used everywhere else: in PageCaptions, in the
// constructor's layouts and in the case labels of CheckInput, showEvent, EnterFilter and
// BuildRecordFilter. For example "RKOD_MES" is entry 7, so its widgets go into lay[7] and its
// choice is read under case 7. Inserting or moving an entry means renumbering all of those.
const char* const PageFields[32] = {
    "RINTERRUPT", "RINTENSIVE", "RKURACIA",   "KDMTL",  "RRES_LECHEN", "RISHOD_LECE", "FMALE",       "RKOD_MES",
    "RDIAG",      "CNT",        "MTLCOSTMTL", "FAMILY", "SERIA",       "NUMBER",      "NOMIB",       "DR",
    "RPROFNAME",  "RAION",      "STAC_DIAGS", "PENSION", "REXTREN",    "COMP_NAME",   "KDF",         "CNTOPER",
    "WEEK_DAY",   "EXPERT_TEXT", "EKMP",      "#SVMES", "#MISMATCH",   "#OUTDATE",    "FFOMS",       "#KSG"};

// Runs parallel to PageFields, entry by entry: caption 7 "МЭС" heads the page of "RKOD_MES". Both
// tables need the same 32 entries in the same order, or a page would carry the title of another
// column.
const char* const PageCaptions[32] = {
    "Законченные случаи", "Интенсивная терапия", "Курация", "Койко - дни", "Результат госпитализации",
    "Исход госпитализации", "Пол", "МЭС", "МКБ", "МТЛ", "Стоимость", "Ф.И.О.", "Серия", "№ полиса",
    "№ ист. болезни", "Дата рождения", "Профиль койки", "Район", "Прочие фильты МЭС", "Пенсионер",
    "Экстренность", "Страх.компания", "Общее к-во к/д", "Кол-во операций", "День выписки", "Экспертиза", "ЭКМП",
    "Превышение МЭС", "Несоответствие кода МЭС профилю", "Дата выписки", "Случаи модернизации", "Случаи с КСГ:"};

// The box is created without a parent; adding it to a page's layout gives it one. Zero is the
// lowest value and also the initial one, and Qt keeps typed numbers within the range, which is why
// CheckInput has no case for pages made only of such boxes.
QSpinBox* spin(int max)
{
    auto* s = new QSpinBox;
    s->setRange(0, max);
    return s;
}

// Gives an edit whose letters turn to capitals as they are typed, so the text read later is
// already in upper case. The length limit counts characters.
QLineEdit* upperEdit(int maxLen)
{
    auto* e = new QLineEdit;
    e->setMaxLength(maxLen);
    // textEdited is sent for the user's typing but not for setText, so replacing the text here
    // does not call the handler again. The cursor is saved first because setText moves it to the
    // end, which would make typing in the middle of a word jump.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        const int pos = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(pos);
    });
    return e;
}

// Loads a combo from the rows of an open query: the label is the trimmed text, with the key in
// front when showKey is set, and the item's data is the key as the row holds it. The rows are read
// directly from the result set, without stepping the query. Without a query or a result the combo
// is just left empty. Both named columns have to be in the result.
void fillCombo(QComboBox* box, db::Query* q, const char* key, const char* text, bool showKey = false)
{
    box->clear();
    if (!q || !q->resultSet())
        return;
    const auto rs = q->resultSet();
    const int k = rs->indexOf(QLatin1String(key)), t = rs->indexOf(QLatin1String(text));
    for (const auto& row : rs->rows) {
        const QString label = showKey ? row[k].toString().trimmed() + QStringLiteral(" ") + row[t].toString().trimmed()
                                      : row[t].toString().trimmed();
        box->addItem(label, row[k]);
    }
    // Adding the first item to an empty combo makes it current, so the choice is taken back here.
    // An index below zero then means that the user has picked nothing, which EnterFilter and
    // BuildRecordFilter test for.
    box->setCurrentIndex(-1);
}

// Takes the number in front of the first " - " of a caption: "3 - text" gives 3. A part that is
// not a number gives 0, so captions of the result and outcome boxes have to start with their code.
int codeOf(const QString& caption)
{
    return caption.section(QStringLiteral(" - "), 0, 0).trimmed().toInt();
}

} // namespace

// Builds every page at once, whatever column is asked for later, and then fills the lists from the
// queries of data. Those queries must be open by then, since an unopened one leaves its list
// empty; only the insurers' list is read again afterwards. Both references are kept, so the
// register and the data object have to outlive the dialog.
TfltrForm::TfltrForm(TFormReestr& reestr, TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , reestr_(reestr)
    , data_(data)
{
    setObjectName(QStringLiteral("fltrForm"));
    setWindowTitle(QStringLiteral("Задание выборки из реестра"));
    setWindowFlags(windowFlags() | Qt::Tool);
    PageControlFilter = new QStackedWidget;
    QWidget* pages[32];
    QVBoxLayout* lay[32];
    for (int i = 0; i < 32; ++i) {
        pages[i] = new QGroupBox(QString::fromUtf8(PageCaptions[i]));
        lay[i] = new QVBoxLayout(pages[i]);
        PageControlFilter->addWidget(pages[i]);
    }
    // An empty page for a column without one.
    PageControlFilter->addWidget(new QWidget);

    // Creates two exclusive choices with the first one ticked, and hands them back through the
    // pointer references, which are the form's own members. The group belongs to the page, the
    // parent of its layout, and goes away together with it.
    auto pair = [](QVBoxLayout* l, const QString& a, const QString& b, QRadioButton*& ra, QRadioButton*& rb) {
        ra = new QRadioButton(a);
        rb = new QRadioButton(b);
        ra->setChecked(true);
        auto* g = new QButtonGroup(l->parentWidget());
        g->addButton(ra);
        g->addButton(rb);
        l->addWidget(ra);
        l->addWidget(rb);
    };
    // Puts a caption and a lower and upper box in one row. The two values are not compared with
    // each other here.
    auto range = [](QVBoxLayout* l, const QString& caption, QWidget* from, QWidget* to) {
        l->addWidget(new QLabel(caption));
        auto* h = new QHBoxLayout;
        h->addWidget(new QLabel(QStringLiteral("от")));
        h->addWidget(from);
        h->addWidget(new QLabel(QStringLiteral("до")));
        h->addWidget(to);
        l->addLayout(h);
    };

    pair(lay[0], QStringLiteral("включать только законченные случаи"), QStringLiteral("включать только не законченные случаи"),
         rbInterrupt1, rbInterrupt0);
    pair(lay[1], QStringLiteral("выбрать случаи с интенсивной терапией"), QStringLiteral("выбрать случаи без интенсивной терапии"),
         rbIntensive1, rbIntensive0);
    lay[2]->addWidget(new QLabel(QStringLiteral("Выбрать случаи с уровнем курации: ")));
    cbKuracia = new QComboBox;
    lay[2]->addWidget(cbKuracia);
    SEFrom = spin(1000);
    SETo = spin(1000);
    range(lay[3], QStringLiteral("Количество койко-дней в пределах:"), SEFrom, SETo);
    // The caption is also the data: EnterFilter gets the code back from the box's text through
    // codeOf. The list of captions must have at least six entries, and the outcome list below at
    // least nine.
    for (int i = 0; i < 6; ++i)
        lay[4]->addWidget(cbResult[i] = new QCheckBox(ResultCaptions().at(i)));
    for (int i = 0; i < 9; ++i)
        lay[5]->addWidget(cbIshod[i] = new QCheckBox(IshodCaptions().at(i)));
    lay[6]->addWidget(new QLabel(QStringLiteral("Формирование реестра по полу:")));
    pair(lay[6], QStringLiteral("мужской"), QStringLiteral("женский"), rbMale, rbFemale);

    const char* const mes[] = {"Поиск по МЭС", "90% МЭСа<=срок<100% МЭСа", "Превышение срока МЭС 0 до 50%",
                               "Превышение срока МЭС > 50%", "Случаи без МЭС", "Только случаи с МЭС", "срок< X % МЭСа",
                               "срок=100% МЭСа", "По 2 и 3 цифре МЭС"};
    auto* mesGroup = new QButtonGroup(this);
    // The button's position matters beyond the screen: updateMesBoxes, mesOptionClicked and the
    // options table in EnterFilter all address these buttons by index, so a new choice has to be
    // added in step in all of them.
    for (int i = 0; i < 9; ++i) {
        rbMes[i] = new QRadioButton(QString::fromUtf8(mes[i]));
        mesGroup->addButton(rbMes[i], i);
        lay[7]->addWidget(rbMes[i]);
        // The handler resets the number in SEMES, so the last choice, by digits, is left
        // unconnected and keeps the number that stands there.
        if (i != 8)
            connect(rbMes[i], &QRadioButton::clicked, this, &TfltrForm::mesOptionClicked);
    }
    rbMes[0]->setChecked(true);
    // One box serves two meanings: a code of up to seven digits for the first choice, and the
    // percentage X for the "срок< X %" choice.
    SEMES = spin(9999999);
    lay[7]->addWidget(SEMES);

    auto* mkbGroup = new QButtonGroup(this);
    rbMkbMain = new QRadioButton(QStringLiteral("По осн.забол."));
    rbMkbAccomp = new QRadioButton(QStringLiteral("По сопут.забол."));
    rbMkbComp = new QRadioButton(QStringLiteral("По осложнениям"));
    rbMkbCount = new QRadioButton(QStringLiteral("Выборка по количеству сопут. заболеваний:"));
    cbMkbCount = new QComboBox;
    cbMkbCount->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("?")});
    cbMkbCount->setCurrentIndex(-1);
    for (QRadioButton* b : {rbMkbMain, rbMkbAccomp, rbMkbComp, rbMkbCount}) {
        mkbGroup->addButton(b);
        lay[8]->addWidget(b);
        // Searching by the number of accompanying diseases and searching by a code range exclude
        // each other, so the combos of the mode not chosen are switched off. cbMkbFrom and cbMkbTo
        // are created further down; that works because they are reached through this when a click
        // comes, not when the handler is connected.
        connect(b, &QRadioButton::clicked, this, [this] {
            const bool count = rbMkbCount->isChecked();
            cbMkbFrom->setEnabled(!count);
            cbMkbTo->setEnabled(!count);
            cbMkbCount->setEnabled(count);
        });
    }
    rbMkbMain->setChecked(true);
    lay[8]->addWidget(cbMkbCount);
    cbMkbCount->setEnabled(false);
    EditMKBFrom = upperEdit(6);
    EditMKBTo = upperEdit(6);
    cbMkbFrom = new QComboBox;
    cbMkbTo = new QComboBox;
    auto* mkbGrid = new QGridLayout;
    mkbGrid->addWidget(new QLabel(QStringLiteral("от")), 0, 0);
    mkbGrid->addWidget(EditMKBFrom, 0, 1);
    mkbGrid->addWidget(cbMkbFrom, 0, 2);
    mkbGrid->addWidget(new QLabel(QStringLiteral("до")), 1, 0);
    mkbGrid->addWidget(EditMKBTo, 1, 1);
    mkbGrid->addWidget(cbMkbTo, 1, 2);
    lay[8]->addLayout(mkbGrid);
    // A typed code selects the diagnosis of that exact code.
    connect(EditMKBFrom, &QLineEdit::textChanged, this, [this](const QString& t) {
        // When no item has this code the earlier choice stays, so a half-typed code does not clear
        // the combo. The combo is what EnterFilter reads; the text in this edit is only a quick
        // way to set it.
        const int i = cbMkbFrom->findData(t.trimmed());
        if (i >= 0)
            cbMkbFrom->setCurrentIndex(i);
    });
    // Works for the upper end as the handler above does for the lower one. It listens to
    // textChanged, so it also sees the capitalised text that upperEdit puts back.
    connect(EditMKBTo, &QLineEdit::textChanged, this, [this](const QString& t) {
        const int i = cbMkbTo->findData(t.trimmed());
        if (i >= 0)
            cbMkbTo->setCurrentIndex(i);
    });

    SEMTLFrom = spin(1000);
    SEMTLTo = spin(1000);
    range(lay[9], QStringLiteral("Количество МТЛ в пределах:"), SEMTLFrom, SEMTLTo);
    CECOSTFrom = new QDoubleSpinBox;
    CECOSTTo = new QDoubleSpinBox;
    for (QDoubleSpinBox* s : {CECOSTFrom, CECOSTTo}) {
        // Typed and shown with "." as every number of the program.
        s->setLocale(NumberLocale());
        // Two decimals match the whole hundredths into which BuildRecordFilter converts the sums.
        s->setDecimals(2);
        s->setRange(0, 2000000);
    }
    range(lay[10], QStringLiteral("Стоимость лечения в пределах:"), CECOSTFrom, CECOSTTo);
    lay[11]->addWidget(new QLabel(QStringLiteral("Фамилия:")));
    lay[11]->addWidget(EditFIO = upperEdit(60));

    rbSeries = new QRadioButton(QStringLiteral("Номера серий:"));
    rbSeriaComp = new QRadioButton(QStringLiteral("Страховая компания ("));
    auto* seriaGroup = new QButtonGroup(this);
    seriaGroup->addButton(rbSeries);
    seriaGroup->addButton(rbSeriaComp);
    rbSeries->setChecked(true);
    // A series of the register holds up to nine characters.
    EditFrom = upperEdit(SeriaWidth);
    EditTo = upperEdit(SeriaWidth);
    cbSeriaComp = new QComboBox;
    cbHomeOnly = new QCheckBox(QStringLiteral("только Велигорские)"));
    lay[12]->addWidget(rbSeries);
    auto* sr = new QHBoxLayout;
    sr->addWidget(new QLabel(QStringLiteral("с")));
    sr->addWidget(EditFrom);
    sr->addWidget(new QLabel(QStringLiteral("по")));
    sr->addWidget(EditTo);
    lay[12]->addLayout(sr);
    lay[12]->addWidget(rbSeriaComp);
    lay[12]->addWidget(cbSeriaComp);
    lay[12]->addWidget(cbHomeOnly);
    // Typing a series or picking an insurer also ticks the button of that way of searching, so
    // BuildRecordFilter, which looks at the button, reads the boxes the user touched last.
    // textEdited and activated come from the user's actions only, so refilling the list in code
    // does not switch the button.
    connect(EditFrom, &QLineEdit::textEdited, rbSeries, [this] { rbSeries->setChecked(true); });
    connect(EditTo, &QLineEdit::textEdited, rbSeries, [this] { rbSeries->setChecked(true); });
    connect(cbSeriaComp, &QComboBox::activated, rbSeriaComp, [this] { rbSeriaComp->setChecked(true); });
    connect(cbHomeOnly, &QCheckBox::toggled, this, [this](bool on) {
        // The insurers of the home territory only, while ticked.
        fillCombo(cbSeriaComp, data_.Comp.get(), "COMP_CODE", "COMP_NAME");
        if (on && data_.Comp) {
            // Goes from the last item to the first because removing an item shifts those after it;
            // going forward would skip the neighbour of each removed one.
            for (int i = cbSeriaComp->count() - 1; i >= 0; --i) {
                // CompInHomeTerritory takes no argument, so moving Comp to this insurer's row is
                // what ties its answer to the item. The query is left on the row located last, and
                // code that needs a certain row must locate it again.
                data_.Comp->locate(QStringLiteral("COMP_CODE"), cbSeriaComp->itemData(i));
                if (!data_.CompInHomeTerritory())
                    cbSeriaComp->removeItem(i);
            }
        }
        cbSeriaComp->setCurrentIndex(-1);
    });

    lay[13]->addWidget(new QLabel(QStringLiteral("Номера полисов:")));
    auto* nr = new QHBoxLayout;
    nr->addWidget(new QLabel(QStringLiteral("с")));
    nr->addWidget(EditNUMBERFrom = upperEdit(NumberWidth));
    nr->addWidget(new QLabel(QStringLiteral("по")));
    nr->addWidget(EditNUMBERTo = upperEdit(NumberWidth));
    lay[13]->addLayout(nr);
    lay[14]->addWidget(new QLabel(QStringLiteral("№ истории:")));
    lay[14]->addWidget(seNOMIB = upperEdit(50));
    lay[14]->addWidget(new QLabel(QStringLiteral("Номера историй болезни:")));
    auto* ib = new QHBoxLayout;
    ib->addWidget(new QLabel(QStringLiteral("с")));
    ib->addWidget(SENOMIBFrom = upperEdit(50));
    ib->addWidget(new QLabel(QStringLiteral("по")));
    ib->addWidget(SENOMIBTo = upperEdit(50));
    lay[14]->addLayout(ib);

    rbDR = new QRadioButton(QStringLiteral("Выбрать больных с датами рождения"));
    rbAC = new QRadioButton(QStringLiteral("Взрослые / дети"));
    auto* drGroup = new QButtonGroup(this);
    drGroup->addButton(rbDR);
    drGroup->addButton(rbAC);
    // The page opens in the adults or children mode. The date boxes are therefore disabled by hand
    // below, as the switching handler is connected later and does not see this first tick.
    rbAC->setChecked(true);
    DEFrom = new DateBox;
    DETo = new DateBox;
    DEFrom->setCaption(QStringLiteral("Даты рождения с"));
    DETo->setCaption(QStringLiteral("Даты рождения по"));
    for (DateBox* d : {DEFrom, DETo})
        d->setEnabled(false);
    rbAdults = new QRadioButton(QStringLiteral("Взрослые"));
    rbChildren = new QRadioButton(QStringLiteral("Дети"));
    // A second group is needed on this page: in one group with the two buttons above, ticking
    // "Дети" would untick the mode "Взрослые / дети" itself.
    auto* acGroup = new QButtonGroup(this);
    acGroup->addButton(rbAdults);
    acGroup->addButton(rbChildren);
    rbChildren->setChecked(true);
    lay[15]->addWidget(rbDR);
    auto* dr = new QHBoxLayout;
    dr->addWidget(new QLabel(QStringLiteral("с")));
    dr->addWidget(DEFrom);
    dr->addWidget(new QLabel(QStringLiteral("по")));
    dr->addWidget(DETo);
    lay[15]->addLayout(dr);
    lay[15]->addWidget(rbAC);
    lay[15]->addWidget(rbAdults);
    lay[15]->addWidget(rbChildren);
    auto drSwitch = [this] {
        DEFrom->setEnabled(rbDR->isChecked());
        DETo->setEnabled(rbDR->isChecked());
        rbAdults->setEnabled(rbAC->isChecked());
        rbChildren->setEnabled(rbAC->isChecked());
    };
    // Listening to rbDR alone is enough, because it shares a group with rbAC: a change of either
    // one toggles the other.
    connect(rbDR, &QRadioButton::toggled, this, drSwitch);

    lay[16]->addWidget(new QLabel(QStringLiteral("Профиль койки:")));
    lay[16]->addWidget(cbProfile = new QComboBox);
    lay[17]->addWidget(new QLabel(QStringLiteral("Выбрать район:")));
    cbRaion = new QComboBox;
    cbRaion->setEditable(true);
    lay[17]->addWidget(cbRaion);
    lay[17]->addWidget(new QLabel(QStringLiteral("* Выбираются районы, в названии которых встречается\n   введенное выше название")));
    lay[18]->addWidget(cbMesStac = new QCheckBox(QStringLiteral("Случаи с не совпадением диагноза МТЛ и стат. карты")));
    lay[19]->addWidget(cbPension = new QCheckBox(QStringLiteral("выбрать неработающих пенсионеров")));
    pair(lay[20], QStringLiteral("выбрать случаи с экстренной госпитализацией"),
         QStringLiteral("выбрать случаи с плановой госпитализацией"), rbExtren1, rbExtren0);
    lay[21]->addWidget(new QLabel(QStringLiteral("Выбрать страховую компанию :")));
    // These buttons get their text near the end of the constructor, from the insurers' list. The
    // codes belonging to them are written out there and again in BuildRecordFilter, and the two
    // places must agree.
    rbComp2779 = new QRadioButton;
    rbComp2778 = new QRadioButton;
    rbComp2989 = new QRadioButton;
    auto* compGroup = new QButtonGroup(this);
    for (QRadioButton* b : {rbComp2779, rbComp2778, rbComp2989}) {
        compGroup->addButton(b);
        lay[21]->addWidget(b);
    }
    rbComp2779->setChecked(true);
    KDFfrom = spin(10000);
    KDFto = spin(10000);
    range(lay[22], QStringLiteral("Общее количество койко-дней:"), KDFfrom, KDFto);
    rbWithOper = new QRadioButton(QStringLiteral("Выбрать случаи с операциями"));
    rbOperCount = new QRadioButton(QStringLiteral("Указать кол-во операций"));
    auto* opGroup = new QButtonGroup(this);
    opGroup->addButton(rbWithOper);
    opGroup->addButton(rbOperCount);
    rbWithOper->setChecked(true);
    lay[23]->addWidget(rbWithOper);
    lay[23]->addWidget(rbOperCount);
    SpEdFrom = spin(1000);
    SpEdTo = spin(1000);
    range(lay[23], QString(), SpEdFrom, SpEdTo);
    SpEdFrom->setEnabled(false);
    SpEdTo->setEnabled(false);
    // The limits apply only to a stated number of operations. With "Выбрать случаи с операциями"
    // ticked BuildRecordFilter uses its own bounds and does not read them.
    connect(rbOperCount, &QRadioButton::toggled, this, [this](bool on) {
        SpEdFrom->setEnabled(on);
        SpEdTo->setEnabled(on);
    });
    // The days start from Sunday at index 0, so the button ticked below, index 1, is Monday.
    const char* const days[] = {"Воскресенье", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"};
    auto* dayGroup = new QButtonGroup(this);
    for (int i = 0; i < 7; ++i) {
        rbWeekday[i] = new QRadioButton(QString::fromUtf8(days[i]));
        dayGroup->addButton(rbWeekday[i]);
        lay[24]->addWidget(rbWeekday[i]);
    }
    rbWeekday[1]->setChecked(true);
    lay[24]->addWidget(cbWeekdayOverMes = new QCheckBox(QStringLiteral("Выбирать только")));
    lay[24]->addWidget(new QLabel(QStringLiteral("случаи с превы-\nшением сроков\nлечения по МЭС")));
    lay[25]->addWidget(new QLabel(QStringLiteral("Выбрать случаи отправленные на : ")));
    // The order counts: EnterFilter stores the position plus one, so the first choice becomes "1"
    // and the last "6".
    const char* const exps[] = {"медико-экономическую экспертизу (МЭЭ)", "эксп. качества оказанной медицинской помощи (ЭКМП)",
                                "МЭЭ+ЭКМП", "медико-экономический контроль (МЭК)", "МЭК+МЭЭ", "МЭК+ЭКМП"};
    auto* expGroup = new QButtonGroup(this);
    for (int i = 0; i < 6; ++i) {
        rbExpert[i] = new QRadioButton(QString::fromUtf8(exps[i]));
        expGroup->addButton(rbExpert[i]);
        lay[25]->addWidget(rbExpert[i]);
    }
    rbExpert[0]->setChecked(true);
    lay[26]->addWidget(new QLabel(QStringLiteral("Выбрать случаи отправленные на экспертизу \nкачества оказанной медицинской помощи (ЭКМП)")));
    lay[27]->addWidget(new QLabel(QStringLiteral("Выбрать случаи с превышением МЭС по сроку лечения\nбез наличия в МТЛ указанных сопутствующих \nзаболеваний или осложнений")));
    lay[28]->addWidget(new QLabel(QStringLiteral("Выбрать случаи несоответствия указанного МЭС\nпрофилю койки")));
    lay[29]->addWidget(cbOutStacDate = new QCheckBox(QStringLiteral("Дата выписки")));
    deOutStac = new DateBox(QDate::currentDate());
    deOutStac->setCaption(QStringLiteral("Дата выписки"));
    lay[29]->addWidget(deOutStac);
    lay[30]->addWidget(new QLabel(QStringLiteral("Выбрать случаи, оплаченные по дополнительному \nтарифу при оказании медицинской помощи в рамках\nреализации  программы модернизации")));
    auto* ksg = new QHBoxLayout;
    ksg->addWidget(new QLabel(QStringLiteral("№ КСГ")));
    ksg->addWidget(new QLabel(QStringLiteral("с")));
    ksg->addWidget(editKSG_FROM = new QLineEdit(QStringLiteral("1")));
    ksg->addWidget(new QLabel(QStringLiteral("по")));
    ksg->addWidget(editKSG_TO = new QLineEdit(QStringLiteral("1")));
    lay[31]->addLayout(ksg);
    // The upper number follows the lower one but not the other way round. Typing 12 in the first
    // box makes the range 12 to 12; for a wider range the second box is changed afterwards, and
    // another edit of the first would overwrite it.
    connect(editKSG_FROM, &QLineEdit::textChanged, editKSG_TO, &QLineEdit::setText);
    for (QVBoxLayout* l : lay)
        l->addStretch();

    cbSetMidKD = new QCheckBox(QStringLiteral("Использовать справочник \"средняя длительность\""));
    cbExpFiltr = new QCheckBox(QStringLiteral("С учётом проведённых экспертиз"));
    // The directory of average durations goes with only some of the choices. Ticking the box first
    // moves the choice to button 1 and then disables 0, 4, 5 and 8, so a disabled button is not
    // left ticked. Unticking enables them again but does not bring back the former choice.
    connect(cbSetMidKD, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            rbMes[1]->setChecked(true);
        for (int i : {0, 4, 5, 8})
            rbMes[i]->setEnabled(!on);
        // Called directly because setChecked does not send clicked, the signal that otherwise
        // leads to updateMesBoxes through mesOptionClicked.
        updateMesBoxes();
    });

    ButtonInstall = new QPushButton(QStringLiteral("&Установить"));
    ButtonCancel = new QPushButton(QStringLiteral("&Отмена"));
    ButtonReset = new QPushButton(QStringLiteral("&Сбросить"));
    ButtonInstall->setDefault(true);
    connect(ButtonInstall, &QPushButton::clicked, this, [this] {
        // What the page's boxes hold is read as it was typed, or refused by the box's name;
        // the dialog stays open for the user to mend it.
        try {
            CheckInput(CurrentPage());
        } catch (const db::ColumnValueError& e) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
            return;
        }
        done(mrYes);
    });
    // Cancel and reset close without CheckInput, since neither uses what was typed. The result
    // code tells EnterFilter what to do: mrYes stores the page's choice, mrNo drops it, and
    // another result leaves the filters as they were.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(ButtonReset, &QPushButton::clicked, this, [this] { done(mrNo); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonInstall);
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonReset);
    auto* main = new QVBoxLayout(this);
    main->addWidget(PageControlFilter);
    main->addWidget(cbSetMidKD);
    main->addWidget(cbExpFiltr);
    main->addLayout(buttons);

    // The lists are filled last, when every combo exists. The diagnosis combos show the code in
    // front of the name, while their data is the code alone, which is what the typed code is
    // looked up by.
    fillCombo(cbKuracia, data_.Kuracia.get(), "MYKEY", "NAME");
    fillCombo(cbProfile, data_.Profile.get(), "TIP_PROF", "NAME");
    fillCombo(cbRaion, data_.RAYON.get(), "ID", "NAME");
    fillCombo(cbSeriaComp, data_.Comp.get(), "COMP_CODE", "COMP_NAME");
    fillCombo(cbMkbFrom, data_.MKB.get(), "CODE", "NAIM", true);
    fillCombo(cbMkbTo, data_.MKB.get(), "CODE", "NAIM", true);
    // The insurers' own names on their buttons.
    auto compName = [this](const char* code) {
        // When the insurers' query is absent or has no such code, the button shows the code
        // itself, so it is not left without a caption.
        if (data_.Comp && data_.Comp->locate(QStringLiteral("COMP_CODE"), QString::fromLatin1(code)))
            return data_.Comp->fieldByName(QStringLiteral("COMP_NAME")).asString().trimmed();
        return QString::fromLatin1(code);
    };
    rbComp2779->setText(compName("2779"));
    rbComp2778->setText(compName("2778"));
    rbComp2989->setText(compName("2989"));
    // Without the directory the box is disabled while still unticked, so it stays off and
    // EnterFilter does not add the condition on mk.mid_kd, a column that such a database could not
    // supply.
    if (!ReestrStatement::midKdAvailable(data_.MainSDB)) {
        cbSetMidKD->setEnabled(false);
        cbSetMidKD->setToolTip(QStringLiteral("Справочник средней длительности лечения в этой базе не заведён"));
    }
}

// Checks the boxes of one page that can hold unusable text, and throws on the first bad one; the
// install button catches that and keeps the dialog open. Dates are checked only while the choice
// that uses them is ticked, so an unfinished birth date does not block a search for children.
void TfltrForm::CheckInput(int page) const
{
    switch (page) {
    case 15:
        if (rbDR->isChecked())
            CheckDateBoxes({DEFrom, DETo});
        break;
    case 29:
        if (cbOutStacDate->isChecked())
            CheckDateBoxes({deOutStac});
        break;
    case 31:
        // Called only for the exception; the numbers themselves are dropped here.
        KsgNumber(editKSG_FROM, QStringLiteral("№ КСГ с"));
        KsgNumber(editKSG_TO, QStringLiteral("№ КСГ по"));
        break;
    default: break;
    }
}

// Reads a group number from its box: blank text counts as 1, " 12 " gives 12, while "1a" or a
// number too large for an int throws. The exception carries the box's caption, so the message can
// tell the user which of the two boxes to correct.
int TfltrForm::KsgNumber(const QLineEdit* box, const QString& caption)
{
    const QString text = box->text().trimmed();
    if (text.isEmpty())
        return 1;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        throw db::ColumnValueError(QString(), box->objectName(), text, QStringLiteral("не целое число"),
                                   QStringLiteral("нужно целое число"), QString(),
                                   db::ColumnValueError::Fault::NotAWholeNumber)
            .forField(caption);
    return n;
}

// Compares without regard to case, so "family" finds page 11 as "FAMILY" does. An unknown field
// gives -1, which ShowPage turns into the blank page and the switches by page send to their
// default branch.
int TfltrForm::PageOf(const QString& field)
{
    for (int i = 0; i < 32; ++i) {
        if (field.compare(QLatin1String(PageFields[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The blank page stands at index 32, behind the real ones, and is reported as -1, the same value
// PageOf gives for a field without a page.
int TfltrForm::CurrentPage() const
{
    const int i = PageControlFilter->currentIndex();
    return i < 32 ? i : -1;
}

// An index outside 0 to 31 leads to the blank page. The boxes under the pages are refreshed as
// well, because they are shared by the whole dialog but shown only with page 7.
void TfltrForm::ShowPage(int page)
{
    PageControlFilter->setCurrentIndex(page >= 0 && page < 32 ? page : 32);
    updateMesBoxes();
}

// Shows the directory box on the МЭС page only, and the box for past examinations only there and
// only with choice 2, 3, 4 or 6. When the latter is hidden its tick is removed too, so a tick set
// earlier does not come back unnoticed with another choice or page.
void TfltrForm::updateMesBoxes()
{
    const bool mesPage = CurrentPage() == 7;
    cbSetMidKD->setVisible(mesPage);
    const bool exp = mesPage && (rbMes[2]->isChecked() || rbMes[3]->isChecked() || rbMes[4]->isChecked()
                                 || rbMes[6]->isChecked());
    cbExpFiltr->setVisible(exp);
    if (!exp)
        cbExpFiltr->setChecked(false);
}

// A number is needed only for a code (button 0) or a percentage (button 6), so SEMES is disabled
// for the other connected choices. The value is reset on every click because its meaning changes
// with the choice: 90 is offered as the percentage, 0 elsewhere.
void TfltrForm::mesOptionClicked()
{
    SEMES->setEnabled(rbMes[0]->isChecked() || rbMes[6]->isChecked());
    SEMES->setValue(rbMes[6]->isChecked() ? 90 : 0);
    updateMesBoxes();
}

// The focus is set at each showing, as the same dialog opens on different pages; ShowPage must
// have chosen the page before. For the surname page the keyboard is also switched to Russian.
void TfltrForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    switch (CurrentPage()) {
    case 3: SEFrom->setFocus(); break;
    case 9: SEMTLFrom->setFocus(); break;
    case 10: CECOSTFrom->setFocus(); break;
    case 11:
        EditFIO->setFocus();
        SwitchKeyboard(QStringLiteral("ru"));
        break;
    case 13: EditNUMBERFrom->setFocus(); break;
    case 14: seNOMIB->setFocus(); break;
    default: break;
    }
}

// Runs the dialog for one field and carries its outcome into the shared filters. When run is given
// it is called in place of exec and its result is treated the same way. Only pages whose condition
// goes into the query are handled here; the others fall to default and are read by
// BuildRecordFilter. The result is returned so that the caller can tell install, reset and cancel
// apart.
int TfltrForm::EnterFilter(const QString& field, const std::function<int()>& run)
{
    ShowPage(PageOf(field));
    ButtonInstall->setDefault(true);
    const int result = run ? run() : exec();
    const int page = PageOf(field);
    RegisterQueryFilters& f = reestr_.QueryFilters;
    // Reset clears the condition of this page only. For the plain number filters "off" is -1,
    // because 0 is a real choice there, such as cases that are not finished. Where both a
    // structured filter and a text exist, the two are cleared together to stay in agreement.
    if (result == mrNo) {
        switch (page) {
        case 0: RegFilterInterrupt = -1; break;
        case 1: RegFilterIntensive = -1; break;
        case 2: RegFilterKuracia = -1; break;
        case 20: RegFilterExtren = -1; break;
        case 4: f.results.clear(); RegFilterResult.clear(); break;
        case 5: f.ishods.clear(); RegFilterIshod.clear(); break;
        case 8: f.mkb = MkbFilter(); RegFilterMkb.clear(); break;
        case 7: f.mes = MesFilter(); RegFilterMes.clear(); break;
        case 16: f.profile.reset(); RegFilterProfile.clear(); break;
        case 17: f.raion.clear(); RegFilterRaion.clear(); break;
        case 18: f.mesStac = false; RegFilterMesStac.clear(); break;
        case 25: RegFilterExpert.clear(); break;
        default: break;
        }
    } else if (result == mrYes) {
        switch (page) {
        case 0: RegFilterInterrupt = rbInterrupt1->isChecked() ? 1 : 0; break;
        case 1: RegFilterIntensive = rbIntensive1->isChecked() ? 1 : 0; break;
        case 2:
            // With nothing picked the earlier level stays in force; it is removed by reset, not by
            // an empty combo.
            if (cbKuracia->currentIndex() >= 0)
                RegFilterKuracia = cbKuracia->currentData().toInt();
            break;
        case 20: RegFilterExtren = rbExtren1->isChecked() ? 1 : 0; break;
        // The choice is kept in two forms: the codes in f.results and a piece of SQL text. Ticking
        // the boxes with codes 1 and 3 gives the list 1, 3 and "and mtl.RES_LECHEN in (1, 3)".
        // With no box ticked both are empty, which avoids an invalid "in ()" and means no
        // condition.
        case 4: {
            f.results.clear();
            QStringList codes;
            for (QCheckBox* b : cbResult) {
                if (b->isChecked()) {
                    f.results << codeOf(b->text());
                    codes << QString::number(codeOf(b->text()));
                }
            }
            RegFilterResult = codes.isEmpty() ? QString() : QStringLiteral("and mtl.RES_LECHEN in (") + codes.join(QStringLiteral(", ")) + QLatin1Char(')');
            break;
        }
        case 5: {
            f.ishods.clear();
            QStringList codes;
            for (QCheckBox* b : cbIshod) {
                if (b->isChecked()) {
                    f.ishods << codeOf(b->text());
                    codes << QString::number(codeOf(b->text()));
                }
            }
            RegFilterIshod = codes.isEmpty() ? QString() : QStringLiteral("and mtl.ISHOD_LECE in (") + codes.join(QStringLiteral(", ")) + QLatin1Char(')');
            break;
        }
        case 7: {
            // Listed in the order of the buttons, so that the index of the ticked one picks its
            // option.
            static const MesFilter::Option options[] = {MesFilter::ByCode, MesFilter::From90To100, MesFilter::Over0To50,
                                                        MesFilter::Over50, MesFilter::WithoutMes, MesFilter::WithMes,
                                                        MesFilter::UnderX, MesFilter::Exact100, MesFilter::ByDigits};
            f.mes = MesFilter();
            for (int i = 0; i < 9; ++i) {
                if (rbMes[i]->isChecked())
                    f.mes.option = options[i];
            }
            f.mes.number = SEMES->value();
            // Read by its own hidden flag: once the dialog has closed no box of it is visible.
            f.mes.expFilter = !cbExpFiltr->isHidden() && cbExpFiltr->isChecked();
            // These choices also ask the register to mark cases at its next refresh, with a value
            // that depends on the choice. The other choices leave both mark fields as they are.
            if (f.mes.option == MesFilter::Over0To50 || f.mes.option == MesFilter::Over50) {
                reestr_.MarkOnRefresh = true;
                reestr_.MarkValue = 10;
            } else if (f.mes.option == MesFilter::UnderX) {
                reestr_.MarkOnRefresh = true;
                reestr_.MarkValue = 30;
            }
            // Takes the caption of the chosen button for display. The subtraction requires
            // MesFilter::Option to number its choices from one in the order of the buttons; the
            // max keeps the index from going below zero.
            RegFilterMes = rbMes[std::max(0, int(f.mes.option) - 1)]->text();
            break;
        }
        case 8: {
            // Starts from an empty filter, so an incomplete choice, such as a range with only one
            // end picked, removes the previous condition. This differs from the bed profile below,
            // where an empty combo keeps it.
            f.mkb = MkbFilter();
            RegFilterMkb.clear();
            if (rbMkbCount->isChecked()) {
                if (cbMkbCount->currentIndex() >= 0) {
                    f.mkb.mode = MkbFilter::AccompCount;
                    f.mkb.count = cbMkbCount->currentText();
                }
            } else if (cbMkbFrom->currentIndex() >= 0 && cbMkbTo->currentIndex() >= 0) {
                f.mkb.mode = rbMkbMain->isChecked() ? MkbFilter::Main : rbMkbAccomp->isChecked() ? MkbFilter::Accomp : MkbFilter::Complic;
                f.mkb.from = cbMkbFrom->currentData().toString().trimmed();
                f.mkb.to = cbMkbTo->currentData().toString().trimmed();
            }
            // The text joins the ends and the count, whichever mode is in use: a range from J10 to
            // J18 with an empty count reads "J10-J18".
            if (f.mkb.mode != MkbFilter::None)
                RegFilterMkb = f.mkb.from + QLatin1Char('-') + f.mkb.to + f.mkb.count;
            break;
        }
        case 16:
            if (cbProfile->currentIndex() >= 0) {
                f.profile = cbProfile->currentData().toInt();
                RegFilterProfile = QStringLiteral("and mtl.PR_OMS = ") + QString::number(*f.profile);
            }
            break;
        case 17: {
            // "г. Велигор" and "Велигорский р-н." alike: the name without its prefix, up to a blank.
            QString t = cbRaion->currentText();
            if (const int p = t.indexOf(QStringLiteral(". ")); p >= 0)
                t = t.mid(p + 2);
            if (const int p = t.indexOf(QLatin1Char('.')); p >= 0)
                t = t.mid(p + 1);
            t = t.trimmed();
            if (const int p = t.indexOf(QLatin1Char(' ')); p >= 0)
                t = t.left(p);
            f.raion = t;
            RegFilterRaion = t;
            break;
        }
        // Installing with the box unticked has the same effect as reset: the flag is off and the
        // SQL text is empty.
        case 18:
            f.mesStac = cbMesStac->isChecked();
            RegFilterMesStac = f.mesStac ? QStringLiteral("and mtl.stac_diag <> stacion.stac_diags") : QString();
            break;
        case 25:
            for (int i = 0; i < 6; ++i) {
                if (rbExpert[i]->isChecked())
                    RegFilterExpert = QString::number(i + 1);
            }
            break;
        default: break;
        }
    }
    // The directory flag is taken over on install and reset alike, whichever page was shown, since
    // the box keeps its tick while hidden. Cancel does not touch it.
    if (result == mrYes || result == mrNo) {
        f.midKd = cbSetMidKD->isChecked();
        RegFilterMidKd = f.midKd ? QStringLiteral(" and mk.mid_kd is not null") : QString();
    }
    return result;
}

// Puts the boxes of the field's page into f. It returns false, with f unchanged, when the page
// lacks the input it needs; true for a page not listed only means that there is nothing to refuse.
// It goes by the field, not by the page on screen, so it can be called after the dialog has
// closed.
bool TfltrForm::BuildRecordFilter(const QString& field, RecordFilters& f) const
{
    switch (PageOf(field)) {
    case 3: f.kd = std::make_pair(SEFrom->value(), SETo->value()); return true;
    case 6: f.pol = rbMale->isChecked() ? 1 : 2; return true;
    case 9: f.mtl = std::make_pair(SEMTLFrom->value(), SEMTLTo->value()); return true;
    case 10:
        // Sums are compared as whole hundredths. Rounding is needed because a binary fraction can
        // fall just short: 1.15 * 100 comes out slightly below 115, and plain truncation would
        // make it 114.
        f.cost = std::make_pair(qint64(std::llround(CECOSTFrom->value() * 100)), qint64(std::llround(CECOSTTo->value() * 100)));
        return true;
    case 11: {
        const QString text = EditFIO->text().trimmed();
        QString surname = text;
        std::optional<QString> initial;
        // A blank separates the surname from an initial: "АБВ Г" gives the surname "АБВ" and the
        // initial "Г". Without a blank the initial stays unset, which is different from an empty
        // one. The text was trimmed before, so the surname is empty only when the box is.
        if (const int blank = text.indexOf(QLatin1Char(' ')); blank >= 0) {
            initial = text.right(1);
            surname = text.left(blank);
        }
        if (surname.isEmpty())
            return false;
        f.family = surname;
        f.nameInitial = initial;
        return true;
    }
    case 12:
        // A range of series needs both ends, while the other way needs a picked insurer; an
        // incomplete choice is refused and f is not touched.
        if (rbSeries->isChecked()) {
            if (EditFrom->text().trimmed().isEmpty() || EditTo->text().trimmed().isEmpty())
                return false;
            f.seria = std::make_pair(EditFrom->text().trimmed(), EditTo->text().trimmed());
            return true;
        }
        if (cbSeriaComp->currentIndex() < 0)
            return false;
        f.seriaPolis = cbSeriaComp->currentData().toString().trimmed();
        return true;
    case 13:
        if (EditNUMBERFrom->text().trimmed().isEmpty() || EditNUMBERTo->text().trimmed().isEmpty())
            return false;
        f.number = std::make_pair(EditNUMBERFrom->text().trimmed(), EditNUMBERTo->text().trimmed());
        return true;
    case 14:
        // An exact number wins over the range, which is used only when the first box is blank. The
        // range is passed on even when its ends are empty.
        if (!seNOMIB->text().trimmed().isEmpty())
            f.nomibExact = seNOMIB->text().trimmed();
        else
            f.nomibRange = std::make_pair(SENOMIBFrom->text().trimmed(), SENOMIBTo->text().trimmed());
        // The exact number serves once. It is cleared after being read, so that it does not
        // override a range at the next use; a second call without new typing therefore takes the
        // range.
        seNOMIB->clear();
        return true;
    case 15:
        if (rbDR->isChecked()) {
            if (!DEFrom->date().isValid() || !DETo->date().isValid())
                return false;
            f.dr = std::make_pair(DEFrom->date(), DETo->date());
        } else {
            f.adults = rbAdults->isChecked();
        }
        return true;
    case 19:
        f.pension = cbPension->isChecked();
        return true;
    case 21:
        // One of the three buttons is always ticked, as they share a group with a default, so the
        // last code needs no test of its own.
        f.compPolis = rbComp2779->isChecked() ? QStringLiteral("2779") : rbComp2778->isChecked() ? QStringLiteral("2778") : QStringLiteral("2989");
        return true;
    case 22: f.kdf = std::make_pair(KDFfrom->value(), KDFto->value()); return true;
    case 23:
        // "With operations" is expressed as a range too: from 1 up to a bound far above the 1000
        // that the boxes allow, in effect at least one.
        f.oper = rbWithOper->isChecked() ? std::make_pair(1, 1000000) : std::make_pair(SpEdFrom->value(), SpEdTo->value());
        return true;
    case 25:
        // Takes the value that EnterFilter stored on install, not the buttons, so EnterFilter has
        // to run first; after a reset the value is empty.
        f.expert = RegFilterExpert;
        return true;
    case 26: f.ekmp = true; return true;
    case 30: f.mod = true; return true;
    default: return true;
    }
}

// ---- "Отключение условий" ------------------------------------------------------------------------

TCaseForm::TCaseForm(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Отключение условий"));
    CheckBox1 = new QCheckBox(QStringLiteral("№ отчёта"));
    CheckBox2 = new QCheckBox(QStringLiteral("Оплата"));
    CheckBox3 = new QCheckBox(QStringLiteral("Тип стац."));
    CheckBox4 = new QCheckBox(QStringLiteral("ЛПУ"));
    CheckBox5 = new QCheckBox(QStringLiteral("Период"));
    CheckBox6 = new QCheckBox(QStringLiteral("Мест./Иног."));
    CheckBox7 = new QCheckBox(QStringLiteral("Сортировка по СМО"));
    // The box is created hidden, yet it takes part in Load and Store like the others.
    CheckBox7->setVisible(false);
    auto* l = new QVBoxLayout(this);
    for (QCheckBox* b : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox7})
        l->addWidget(b);
    // The first box stands for the five after it: ticking it ticks them, while unticking it leaves
    // them alone. The handlers use clicked, which setChecked does not send, so this one and
    // othersClicked cannot set each other off.
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) {
        if (on) {
            for (QCheckBox* b : {CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6})
                b->setChecked(true);
        }
    });
    for (QCheckBox* b : {CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox7})
        connect(b, &QCheckBox::clicked, this, &TCaseForm::othersClicked);
    auto* bb = new QDialogButtonBox;
    auto* ok = bb->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    auto* cancel = bb->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(ok, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(mrNo); });
    l->addWidget(bb);
}

// After a click on another box the first is ticked exactly when boxes 2 to 6 all are. CheckBox7
// has no part in this, as it concerns sorting and not a condition.
void TCaseForm::othersClicked()
{
    CheckBox1->setChecked(CheckBox2->isChecked() && CheckBox3->isChecked() && CheckBox4->isChecked()
                          && CheckBox5->isChecked() && CheckBox6->isChecked());
}

// Copies the register's switches into the boxes before the dialog is shown. No click handler runs,
// so the first box shows the stored value even if it differs from what the other five would give.
void TCaseForm::Load(const TFormReestr& r)
{
    CheckBox1->setChecked(r.CondRepn);
    CheckBox2->setChecked(r.CondOplat);
    CheckBox3->setChecked(r.CondTipStac);
    CheckBox4->setChecked(r.CondLpu);
    CheckBox5->setChecked(r.CondPeriod);
    CheckBox6->setChecked(r.CondInogor);
    // Sorting is not read back from the register: it starts unticked at each Load, and Store then
    // writes whatever stands here.
    CheckBox7->setChecked(false);
}

// Writes the boxes back without looking at how the dialog ended, so the caller should call it only
// after the result mrYes.
void TCaseForm::Store(TFormReestr& r) const
{
    r.CondRepn = CheckBox1->isChecked();
    r.CondOplat = CheckBox2->isChecked();
    r.CondTipStac = CheckBox3->isChecked();
    r.CondLpu = CheckBox4->isChecked();
    r.CondPeriod = CheckBox5->isChecked();
    r.CondInogor = CheckBox6->isChecked();
    r.SortBySmo = CheckBox7->isChecked();
}

// ---- "Колонки" -----------------------------------------------------------------------------------

TfmColumns::TfmColumns(QTableView& grid, QWidget* parent)
    : QDialog(parent)
    , grid_(grid)
{
    // The grid is held by reference and must outlive the dialog. Ticks are kept in the list and
    // reach the grid only through Apply, so closing with "Отмена" leaves the columns alone as long
    // as the caller skips that call.
    setWindowTitle(QStringLiteral("Колонки"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Выберите столбцы, которые вы бы хотели видеть в данном\nреестре. ")));
    auto* h = new QHBoxLayout;
    ColList = new QListWidget;
    h->addWidget(ColList, 1);
    auto* b = new QVBoxLayout;
    btShow = new QPushButton(QStringLiteral("Отобразить"));
    btHide = new QPushButton(QStringLiteral("Скрыть"));
    btInvert = new QPushButton(QStringLiteral("Инвертировать"));
    btReset = new QPushButton(QStringLiteral("Сбросить все"));
    RzBitBtn1 = new QPushButton(QStringLiteral("Установить все"));
    for (QPushButton* p : {btShow, btHide, btInvert, btReset, RzBitBtn1})
        b->addWidget(p);
    b->addStretch();
    h->addLayout(b);
    l->addLayout(h);
    auto* bb = new QDialogButtonBox;
    auto* ok = bb->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    bb->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Q_UNUSED(ok);
    l->addWidget(bb);
    // One routine serves three buttons: mode 0 unticks every row, 1 ticks every row and 2 inverts
    // each by its own state.
    auto setAll = [this](int mode) {
        for (int i = 0; i < ColList->count(); ++i) {
            QListWidgetItem* it = ColList->item(i);
            const bool on = mode == 2 ? it->checkState() != Qt::Checked : mode == 1;
            it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
        updateButtons();
    };
    connect(btInvert, &QPushButton::clicked, this, [setAll] { setAll(2); });
    connect(btReset, &QPushButton::clicked, this, [setAll] { setAll(0); });
    connect(RzBitBtn1, &QPushButton::clicked, this, [setAll] { setAll(1); });
    connect(btShow, &QPushButton::clicked, this, [this] {
        if (auto* it = ColList->currentItem())
            it->setCheckState(Qt::Checked);
        updateButtons();
    });
    connect(btHide, &QPushButton::clicked, this, [this] {
        if (auto* it = ColList->currentItem())
            it->setCheckState(Qt::Unchecked);
        updateButtons();
    });
    connect(ColList, &QListWidget::currentRowChanged, this, &TfmColumns::updateButtons);
    // Ticking a row directly in the list changes which of the two buttons makes sense, just as
    // moving to another row does, so both signals lead to updateButtons.
    connect(ColList, &QListWidget::itemChanged, this, &TfmColumns::updateButtons);
}

// Rebuilds the list from the grid's present state, so it is to be called before each showing; the
// grid must already have a model. Column 0 is left out and cannot be hidden here, which puts
// column c on row c - 1.
void TfmColumns::FormShow()
{
    ColList->clear();
    auto* model = grid_.model();
    for (int c = 1; c < model->columnCount(); ++c) {
        auto* it = new QListWidgetItem(model->headerData(c, Qt::Horizontal).toString(), ColList);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(grid_.isColumnHidden(c) ? Qt::Unchecked : Qt::Checked);
    }
    ColList->setCurrentRow(0);
    updateButtons();
}

// Row i belongs to column i + 1, the reverse of the shift made in FormShow: the first row governs
// column 1. The grid's columns must not be added, removed or reordered in its model between the
// two calls.
void TfmColumns::Apply()
{
    for (int i = 0; i < ColList->count(); ++i)
        grid_.setColumnHidden(i + 1, ColList->item(i)->checkState() != Qt::Checked);
}

// Offers only the action that would change the current row: show for an unticked one, hide for a
// ticked one. With no current row, as in an empty list, both buttons are disabled.
void TfmColumns::updateButtons()
{
    const QListWidgetItem* it = ColList->currentItem();
    btShow->setEnabled(it && it->checkState() != Qt::Checked);
    btHide->setEnabled(it && it->checkState() == Qt::Checked);
}

} // namespace zared::vorlask
