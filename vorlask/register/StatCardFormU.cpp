/*
 * Builds one hospital discharge card in two forms, a read-only dialog of two sheets and a
 * printable page, both fed from the same database record. Prepare opens one query for the card and
 * one for its operations, then fill pushes the values into the boxes. Field is the single lookup
 * behind both outputs: it decodes codes, joins names and formats dates, and CardPrintForm gets it
 * as a callback, so screen and paper agree on a value. Until Prepare has found a record, Field
 * answers with empty strings. The free functions at the top hold the rules that need no dialog,
 * and the stage viewer is created only when it is first asked for.
 */
#include "StatCardFormU.h"

#include "FormMTLU.h"
#include "RegisterModel.h"

#include "CommonU.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/print/FormPage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace zared::vorlask {

// Turns a numeric code into the words printed on the card, chosen by the name of the decoded
// field, in any letter case. An unknown field name gives an empty string. A code outside the list
// gives "?" for IPOL and GS and an empty string for the other fields, so those boxes stay blank.
QString CardDecoding(const QString& field, const QVariant& v)
{
    // Null becomes -1 because 0 is a real code for the APP_ fields below: read as 0, a missing
    // value would print as "не исп.". Rounding rather than truncating lets a code stored as a
    // floating number, say 1.9999, still count as 2.
    const int c = v.isNull() ? -1 : int(std::llround(v.toDouble()));
    // The lists count from 1, so the order of the words is the meaning of the codes: for IPOL, 2
    // gives "жен.". Codes 0 and -1 match nothing and fall through to `otherwise`. Inserting a word
    // in the middle of a list would shift the meaning of each code after it.
    auto pick = [c](std::initializer_list<const char*> names, const QString& otherwise = QString()) {
        int i = 1;
        for (const char* n : names) {
            if (i++ == c)
                return QString::fromUtf8(n);
        }
        return otherwise;
    };
    const QString f = field.toUpper();
    if (f == QLatin1String("IPOL"))
        return pick({"муж.", "жен."}, QStringLiteral("?"));
    if (f == QLatin1String("GS"))
        return pick({"город", "село"}, QStringLiteral("?"));
    if (f == QLatin1String("INTOXIC"))
        return pick({"алкогольного", "наркотического", "алког. и наркот."});
    if (f == QLatin1String("FIRST1"))
        return pick({"первично", "повторно", "по экстренным показаниям", "в плановом порядке"});
    if (f == QLatin1String("DIS_TIME"))
        return pick({"в первые 6 часов", "в теч. 7-24 часов", "позднее 24-х часов"});
    if (f == QLatin1String("SISHOD_LECE1"))
        return pick({"выписан", "в т.ч. в дневной стационар", "в круглосуточный стационар", "переведён в другой стационар",
                     "уход (самовольный или с разрешения)", "переведён на амбулаторное лечение", "переведен в другое отделение",
                     "продолжает лечение в отделении", "смерть"});
    if (f == QLatin1String("SRES_LECHEN1"))
        return pick({"выздоровление", "улучшение", "без перемен", "ухудшение", "здоров", "смерть"});
    if (f == QLatin1String("BL1_POVOD1"))
        return pick({"по болезни", "по уходу", "по карантину и бактерионосительству", "в связи с сан/кур лечением",
                     "по беременности и родам"});
    if (f == QLatin1String("BL1_POL1"))
        return pick({"муж.", "жен."});
    // These two use codes 2 and 3 only; 1 prints nothing, which is why they don't go through
    // `pick`.
    if (f == QLatin1String("RW_RESULT1") || f == QLatin1String("AIDS_RESULT1"))
        return c == 2 ? QStringLiteral("обследован") : c == 3 ? QStringLiteral("не обследован") : QString();
    // These are flags counted from 0, so `pick`, which starts at 1, doesn't fit. Null arrives as
    // -1 and stays blank, distinct from the 0 of "не исп.".
    if (f == QLatin1String("APP_ENDOK1") || f == QLatin1String("APP_LASER1") || f == QLatin1String("APP_KRIOG1"))
        return c == 0 ? QStringLiteral("не исп.") : c == 1 ? QStringLiteral("испол.") : QString();
    return QString();
}

// Gives the family name, a space and two initials with no space between them. The dots are added
// even when a part is empty, so a family name X alone becomes "X ..".
QString Fio2(const QString& family, const QString& name, const QString& father)
{
    return family.trimmed() + QLatin1Char(' ') + name.trimmed().left(1) + QLatin1Char('.') + father.trimmed().left(1)
        + QLatin1Char('.');
}

bool SickLeaveShown(const QVariant& bl1Start)
{
    const QDate d = bl1Start.toDate();
    // 30 December 1899 is day zero of the OLE date count, so a stored zero can turn up as this
    // valid-looking date. It is treated like a missing date and keeps the sick-leave boxes empty.
    return d.isValid() && d != QDate(1899, 12, 30);
}

QString BedDayField(int curOplat)
{
    // Payment kind 2 reads the bed days from KDF; any other value, including ones not known here,
    // falls back to KDMTL.
    return curOplat == 2 ? QStringLiteral("KDF") : QStringLiteral("KDMTL");
}

// Reads the last seven characters of the version as a decimal number, so an ending of "0000287"
// gives 287. If they aren't a number, or the string is empty, the answer is 300, which makes
// Prepare take the operations query for versions from 300 up.
int CardUpdateNumber(const QString& dbVersion)
{
    bool ok = false;
    const int n = dbVersion.right(7).toInt(&ok);
    return ok ? n : 300;
}

// Lays out the whole page from top to bottom with one running position `y`, which each block moves
// down by its own height. Values come only through `field`, by name, so the layout can be built
// without a dialog or a database. The helper lambdas hold references to locals and to `field`, and
// none of them outlives the call. Moving or adding a block shifts everything below it.
print::FormPage CardPrintForm(const std::function<QString(const QString&)>& field, const QString& stacName,
                              bool sickLeave)
{
    using print::FormCell;
    print::FormPage f(QStringLiteral("СТАТИСТИЧЕСКАЯ КАРТА ВЫБЫВШЕГО ИЗ СТАЦИОНАРА"));
    const double W = f.area().width();
    const double pt = 7.5; // the items
    const double L = 3.9;  // height of an item's line
    // 3.9 + 0.35 gives 4.25, the distance from one item's top to the next, which leaves a small
    // gap between neighbouring boxes.
    const double step = L + 0.35;
    auto cap = [](const QString& t, double w, const QString& key = QString()) { return FormCell::caption(t, w, key); };
    auto val = [&field](const QString& name, double w) { return FormCell::value(name, field(name), w); };
    auto box = [&field](const QString& name, double w) { return FormCell::boxed(name, field(name), w); };
    auto small = [&f](const QRectF& r, const QString& t, Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter,
                      double size = 7.0, bool bold = false, bool wrap = false) {
        print::TextStyle s;
        s.pointSize = size;
        s.alignment = a;
        s.bold = bold;
        s.wrap = wrap;
        f.text(r, t, s);
    };

    // The heading block of the official form.
    small({0, 0, 100, 3.5}, QStringLiteral("Министерство здравоохранения Российской Федерации"));
    small({0, 4, 100, 3.5}, QStringLiteral("Наименование учреждения ________________________________"));
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    small({105, 0, W - 105, 3.2}, QStringLiteral("Приложение №4"), right, 6.5);
    small({105, 3.2, W - 105, 6.4},
          QStringLiteral("к приказу органа управления здравоохранением области о вводе в эксплуатацию "
                         "программного комплекса стационара"),
          Qt::AlignRight | Qt::AlignTop, 6.5, false, true);
    small({105, 9.8, W - 105, 3.2}, QStringLiteral("Медицинская документация"), right, 6.5);
    small({105, 13, W - 105, 3.5}, QStringLiteral("Форма №066/у-02"), right, 7.5, true);
    {
        print::TextStyle t;
        t.pointSize = 11;
        t.bold = true;
        t.alignment = Qt::AlignCenter;
        t.key = QStringLiteral("title");
        f.text({0, 18, W, 6}, QStringLiteral("СТАТИСТИЧЕСКАЯ КАРТА ВЫБЫВШЕГО ИЗ СТАЦИОНАРА"), t);
    }
    double y = 25.5;
    f.row(0, y, L, {cap(QStringLiteral("Тип стационара:"), 0), FormCell::value(QStringLiteral("QRLStacName"), stacName, 70)}, pt);
    // Shares the line of the hospital type, starting at 110. The box takes W - 143, which leaves
    // 33 of the remaining width for its caption. Its key has the "card:" prefix because item 1
    // puts the same NOMIB value on the page under the plain name.
    f.row(110, y, L, {cap(QStringLiteral("№ медицинской карты"), 0),
                      FormCell::boxed(QStringLiteral("card:NOMIB"), field(QStringLiteral("NOMIB")), W - 143)}, pt);
    y += step + 1.5;

    // Items 1 to 25.1, one line each; `n` is the item's number as the form prints it.
    auto item = [&](const QString& n, const QString& caption, double width, QList<FormCell> cells) {
        cells.prepend(cap(n + QStringLiteral(". ") + caption, width, QStringLiteral("item:") + n));
        f.row(0, y, L, cells, pt);
        y += step;
    };
    const QString under = QStringLiteral("____________");
    item("1", QStringLiteral("Код пациента:"), 0, {box("NOMIB", 40)});
    item("2", QStringLiteral("Ф.И.О.:"), 0, {val("FIO2", 80)});
    item("3", QStringLiteral("Пол:"), 0, {val("IPOL", 20)});
    item("4", QStringLiteral("Дата рождения:"), 0, {box("DR", 22)});
    item("5", QStringLiteral("Документ, удостов. личность: название, серия, номер:"), 0,
         {val("DOKUM_NAME", 50), box("D_SERIA", 20), box("D_NOMBER", 35)});
    item("6", QStringLiteral("Адрес: регистрация по месту жительства:"), 0,
         {val("PUNCT", 42), val("STRIT", 42), val("HOUSE", 14), val("COURP", 10), val("FLAT", 12)});
    item("7", QStringLiteral("Код территории проживания:"), 0,
         {box("OBL", 14), cap(QStringLiteral("Житель:"), 0), val("GS", 20)});
    item("8", QStringLiteral("Страховой полис (серия, номер):"), 0,
         {box("SERIA", 22), box("NUMBER", 40), cap(QStringLiteral("Код территории страховщика:"), 0), box("POL_OBL", 14)});
    // The payment kind is fixed text, not read from the record, so its cell is built directly
    // instead of through `box`, which would ask `field` for it.
    item("9", QStringLiteral("Вид оплаты:"), 0, {FormCell::boxed(QStringLiteral("OPLAT_KIND"), QStringLiteral("ОМС"), 14)});
    item("10", QStringLiteral("Социальный статус:"), 0, {val("SOCIUM_NAME", 90)});
    item("11", QStringLiteral("Категория льготности:"), 0, {val("KATEGOR_NAME", 90)});
    item("12", QStringLiteral("Кем направлен:"), 0,
         {val("NAPRAVLEN_NAME", 80), cap(QStringLiteral("№ напр. ") + under + QStringLiteral(" дата ") + under, 0)});
    item("13", QStringLiteral("Кем доставлен:"), 0,
         {cap(under + under + QStringLiteral(" Код ") + under + QStringLiteral(" Номер наряда ") + under, 0)});
    item("14", QStringLiteral("Диагноз направившего учреждения:"), 0, {box("NAPR_DIAG", 18), val("NAPR_DIAG_NAME", 112)});
    item("15", QStringLiteral("Диагноз приемного отделения:"), 0, {val("STAC_DIAG_NAME", 140)});
    item("16", QStringLiteral("Доставлен в состоянии опьянения:"), 0, {val("INTOXIC", 50)});
    item("17", QStringLiteral("Госпитализирован по поводу данного заболевания в текущем году:"), 0,
         {val("FIRST1", 50), cap(QStringLiteral("всего ") + under + QStringLiteral(" раз"), 0)});
    item("18", QStringLiteral("Доставлен в стационар от начала заболевания (получения травмы):"), 0, {val("DIS_TIME", 50)});
    item("19", QStringLiteral("Травма:"), 0, {val("TRAVM_NAME", 100)});
    item("20", QStringLiteral("Дата поступления в приемное отделение:"), 0,
         {box("IN_STAC", 22), cap(QStringLiteral("Время:"), 0), box("IN_STAC_T", 14)});
    item("21", QStringLiteral("Название отделения:"), 0, {val("BR_NAME", 100)});
    item("22", QStringLiteral("Дата выписки(смерти):"), 0,
         {box("OUT_STAC", 22), cap(QStringLiteral("Время:"), 0), box("OUT_STAC_T", 14)});
    item("23", QStringLiteral("Продолжительность госпитализации (койко-дней):"), 0, {box("KD", 16)});
    item("24", QStringLiteral("Исход госпитализации:"), 0, {val("SISHOD_LECE1", 80)});
    item("24.1", QStringLiteral("Результат госпитализации:"), 0, {val("SRES_LECHEN1", 60)});
    // The sick-leave dates only when the start is a date.
    auto sickBox = [&](const QString& name) {
        return FormCell::boxed(name, sickLeave ? field(name) : QString(), 22);
    };
    item("25", QStringLiteral("Листок нетрудоспособности: открыт:"), 0,
         {sickBox(QStringLiteral("BL1_START")), cap(QStringLiteral("закрыт:"), 0), sickBox(QStringLiteral("BL1_END"))});
    item("25.1", QStringLiteral("Выдан по поводу:"), 0,
         {val("BL1_POVOD1", 62), cap(QStringLiteral("Полных лет:"), 0), box("BL1_VOZR", 10), cap(QStringLiteral("Пол:"), 0),
          val("BL1_POL1", 14)});

    // 26 and 27: the blank tables of the form.
    auto heading = [&](const QString& n, const QString& caption) {
        print::TextStyle s;
        s.pointSize = pt;
        s.key = QStringLiteral("item:") + n;
        f.text({0, y, W, L}, n + QStringLiteral(". ") + caption, s);
        y += step;
    };
    heading("26", QStringLiteral("Движение больного по отделениям:"));
    // The nine widths add up to 190, as do the twelve of the operations table below, and each
    // width has one heading. When a column is added or widened, another must give up the space.
    // The table returns the position where it ends, which becomes the new `y`, plus a gap of 1.
    y = f.table(0, y, {20, 24, 16, 22, 24, 22, 22, 20, 20},
                {QStringLiteral("Код отделения"), QStringLiteral("Профиль коек"), QStringLiteral("Код врача"),
                 QStringLiteral("Дата поступления"), QStringLiteral("Дата выписки, перевода"),
                 QStringLiteral("Код диагноза по МКБ"), QStringLiteral("Код медицинского стандарта"),
                 QStringLiteral("Код прерванного случая"), QStringLiteral("Вид оплаты")},
                7, 2, 4.2, 6, QStringLiteral("26"))
        + 1;
    heading("27", QStringLiteral("Хирургические операции (обозначить: основную операцию, использование спец. аппаратуры):"));
    y = f.table(0, y, {16, 14, 14, 36, 14, 26, 14, 16, 12, 10, 10, 8},
                {QStringLiteral("Дата, час"), QStringLiteral("Код хирурга"), QStringLiteral("Код отделения"),
                 QStringLiteral("Операция: наименование"), QStringLiteral("Операция: код"),
                 QStringLiteral("Осложнение: наименование"), QStringLiteral("Осложнение: код"),
                 QStringLiteral("Анестезия"), QStringLiteral("Эндоскоп."), QStringLiteral("Лазер."),
                 QStringLiteral("Криоген."), QStringLiteral("Вид оплаты")},
                7, 2, 4.2, 6, QStringLiteral("27"))
        + 1;
    item("28", QStringLiteral("Обследован:"), 0,
         {cap(QStringLiteral("RW 1"), 0), val("RW_RESULT1", 30), cap(QStringLiteral("AIDS 2"), 0), val("AIDS_RESULT1", 30)});

    // 29: the diagnoses at discharge, a row each.
    heading("29", QStringLiteral("Диагноз стационара (при выписке):"));
    // The last column takes what the first two leave, 44 + 118 = 162, so the three add up to the
    // full width W.
    const QList<double> diag{44, 118, W - 162};
    // Unlike the two tables above, this one gets 0 for its row count and no gap after it: diagRow
    // draws the rows itself, right against the heading.
    y = f.table(0, y, diag, {QString(), QStringLiteral("Наименование заболевания"), QStringLiteral("Код МКБ-10")}, 4.2, 0, L,
                6.5, QStringLiteral("29"));
    // Draws one framed row in three cells and moves down by L, not by `step`, so that the frames
    // touch. The style is reused from cell to cell, so the order matters: the label goes out
    // without a key, then the name, and centring is switched on only for the code at the end.
    auto diagRow = [&](const QString& label, const QString& code, const QString& name) {
        print::TextStyle s;
        s.pointSize = pt;
        s.framed = true;
        f.text({0, y, diag[0], L}, label, s);
        s.key = QStringLiteral("29:") + name;
        f.text({diag[0], y, diag[1], L}, field(name), s);
        s.key = QStringLiteral("29:") + code;
        s.alignment = Qt::AlignCenter;
        f.text({diag[0] + diag[1], y, diag[2], L}, field(code), s);
        y += L;
    };
    diagRow(QStringLiteral("Основной"), QStringLiteral("STAC_DIAGS"), QStringLiteral("STAC_DIAG_NAME"));
    // Three complications and then three accompanying illnesses, each read from numbered fields
    // such as COMP2 and COMP2_NAME. Only the first row of a group carries its label. Rows with no
    // diagnosis are still drawn, so the table has seven rows on any card.
    for (int i = 1; i <= 3; ++i)
        diagRow(i == 1 ? QStringLiteral("Осложнение") : QString(), QStringLiteral("COMP%1").arg(i),
                QStringLiteral("COMP%1_NAME").arg(i));
    for (int i = 1; i <= 3; ++i)
        diagRow(i == 1 ? QStringLiteral("Сопутствующее заболевание") : QString(), QStringLiteral("ACCOMP%1").arg(i),
                QStringLiteral("ACCOMP%1_NAME").arg(i));
    y += 1;
    // 30 and 31 are left for the hospital to fill in by hand.
    for (const auto& [n, caption] : {std::pair{"30", "Основная причина (в случае смерти):"},
                                     std::pair{"31", "Дефекты догоспитального этапа:"}}) {
        // `item` has already moved `y` to the next line, so the rule drawn after it at y + L
        // underlines a second, empty line for handwriting. Each of the two points therefore takes
        // two steps, 8.5 in height.
        item(QString::fromLatin1(n), QString::fromUtf8(caption), 60, {FormCell::value(QStringLiteral("blank:") + n, QString(), W - 61)});
        f.line({0, y + L}, {W, y + L});
        y += step;
    }
    y += 1;
    f.row(0, y, L, {cap(QStringLiteral("ФИО лечащего врача:"), 0), val("VR_FIO", 60)}, pt);
    // Drawn at the same `y` as the doctor's name, so `y` moves on only after both are placed.
    f.row(110, y, L, {cap(QStringLiteral("подпись ____________________"), W - 110, QStringLiteral("signature"))}, pt);
    y += step;
    f.row(0, y, L, {cap(QStringLiteral("Дата заполнения:"), 0, QStringLiteral("filled")), box("DZ", 22)}, pt);
    y += step + 1;

    // The footnotes of the form.
    f.line({0, y}, {60, y});
    y += 0.8;
    const char* notes[] = {
        "Примечания: 1. Карта заполняется на каждого выбывшего из стационара (выписанного, переведённого, умершего).",
        "2. Коды территорий (п. 7, п. 8) указываются по классификатору территорий; вид оплаты (п. 9) - источник оплаты случая.",
        "3. Пункты 30 и 31 заполняются в случае смерти больного и при выявлении дефектов догоспитального этапа.",
    };
    for (int i = 0; i < 3; ++i) {
        print::TextStyle s;
        s.pointSize = 6;
        s.key = QStringLiteral("footnote:%1").arg(i + 1);
        f.text({0, y, W, 3.1}, QString::fromUtf8(notes[i]), s);
        y += 3.1;
    }
    return f;
}

namespace {

// The decoded fields and the code each reads.
const QList<QPair<QString, QString>>& decoded()
{
    static const QList<QPair<QString, QString>> list{
        {"IPOL", "POL"}, {"GS", "G_S"}, {"INTOXIC", "INTOXICAT"}, {"FIRST1", "FIRST"}, {"DIS_TIME", "DISE_TIME"},
        {"SISHOD_LECE1", "SISHOD_LECE"}, {"SRES_LECHEN1", "SRES_LECHEN"}, {"BL1_POVOD1", "BL1_POVOD"},
        {"BL1_POL1", "BL1_POL"}, {"RW_RESULT1", "RW_RESULT"}, {"AIDS_RESULT1", "AIDS_RESULT"}};
    return list;
}

} // namespace

// Builds the widgets only and reads no data; the boxes stay empty until Prepare calls fill. Each
// box made through boxesRow is recorded in boxes_ with its field name, and that list is what fill
// and Box work from.
TStatCardForm::TStatCardForm(TWxDBase& data, QWidget* parent)
    : QDialog(parent)
    , data_(data)
{
    setObjectName(QStringLiteral("StatCardForm"));
    setWindowTitle(QStringLiteral("Карта выбывшего из стационара"));
    resize(900, 680);
    auto* lay = new QVBoxLayout(this);
    auto* head = new QLabel(QStringLiteral("СТАТИСТИЧЕСКАЯ КАРТА ВЫБЫВШЕГО ИЗ СТАЦИОНАРА"));
    head->setAlignment(Qt::AlignCenter);
    QFont f = head->font();
    f.setBold(true);
    head->setFont(f);
    lay->addWidget(head);
    auto* stac = new QHBoxLayout;
    stac->addWidget(new QLabel(QStringLiteral("Тип стационара:")));
    LabelSTAC = new QLabel;
    stac->addWidget(LabelSTAC, 1);
    lay->addLayout(stac);
    TabbedNotebook1 = new QTabWidget;
    auto* page1 = new QWidget;
    auto* f1 = new QFormLayout(page1);
    auto* page2 = new QWidget;
    auto* f2 = new QFormLayout(page2);
    TabbedNotebook1->addTab(page1, QStringLiteral("Лист 1"));
    TabbedNotebook1->addTab(page2, QStringLiteral("Лист 2"));
    // A sheet is longer than a laptop screen: the sheets scroll between the heading and the
    // buttons.
    CardScroll = new QScrollArea;
    CardScroll->setWidgetResizable(true);
    CardScroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the tabs here. Being resizable, it stretches them to the
    // width of the dialog and scrolls only what doesn't fit.
    CardScroll->setWidget(TabbedNotebook1);
    lay->addWidget(CardScroll, 1);
    // A caption wraps in a column of its own width, which leaves the boxes room for their
    // values. A field given as "Житель:|GS" has its own caption before its box.
    auto captionLabel = [](const QString& text) {
        auto* l = new QLabel(text);
        l->setWordWrap(true);
        l->setFixedWidth(CaptionWidth);
        // The form's rows take their labels' single-line height: a wrapped caption asks for its lines.
        l->setMinimumHeight(l->heightForWidth(CaptionWidth));
        return l;
    };
    // Makes one line of read-only boxes and returns it with its first box. The text before the
    // last "|" becomes a small caption and the rest the field name: "Житель:|GS" gives "Житель:"
    // and GS, while "NOMIB" has no caption. `stretch` is counted by field, not by widget, and a
    // missing entry means 1.
    auto boxesRow = [this](const QStringList& fields, const QList<int>& stretch = {}) {
        auto* row = new QHBoxLayout;
        QLineEdit* first = nullptr;
        for (int i = 0; i < fields.size(); ++i) {
            const QString sub = fields[i].section(QLatin1Char('|'), 0, -2);
            const QString field = fields[i].section(QLatin1Char('|'), -1);
            if (!sub.isEmpty())
                row->addWidget(new QLabel(sub));
            auto* e = new QLineEdit;
            e->setReadOnly(true);
            row->addWidget(e, stretch.value(i, 1));
            boxes_.append({e, field});
            if (!first)
                first = e;
        }
        return std::make_pair(row, first);
    };
    // Adds a captioned line to a sheet and hands back its first box, which is how item 23 yields
    // edKD and item 25 yields EditStart.
    auto box = [&](QFormLayout* form, const QString& caption, const QStringList& fields, const QList<int>& stretch = {}) {
        const auto [row, first] = boxesRow(fields, stretch);
        form->addRow(captionLabel(caption), row);
        return first;
    };
    for (QFormLayout* form : {f1, f2})
        form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box(f1, QStringLiteral("1. Код пациента:"), {"NOMIB"});
    box(f1, QStringLiteral("2. Ф.И.О.:"), {"FIO2"});
    box(f1, QStringLiteral("3. Пол:"), {"IPOL"});
    box(f1, QStringLiteral("4. Дата рождения:"), {"DR"});
    box(f1, QStringLiteral("5. Документ, удостов. личность: название, серия, номер:"), {"DOKUM_NAME", "D_SERIA", "D_NOMBER"}, {2, 1, 1});
    // The address takes the whole width under its caption: a place and a street need room.
    f1->addRow(captionLabel(QStringLiteral("6. Адрес: регистрация по месту жительства:")));
    f1->addRow(boxesRow({"PUNCT", "STRIT", "HOUSE", "COURP", "FLAT"}, {3, 3, 1, 1, 1}).first);
    box(f1, QStringLiteral("7. Код территории проживания:"), {"OBL", "Житель:|GS"});
    box(f1, QStringLiteral("8. Страховой полис (серия, номер):"), {"SERIA", "NUMBER"});
    f1->addRow(captionLabel(QStringLiteral("9. Вид оплаты:")), new QLabel);
    box(f1, QStringLiteral("10. Социальный статус:"), {"SOCIUM_NAME"});
    box(f1, QStringLiteral("11. Категория льготности:"), {"KATEGOR_NAME"});
    box(f1, QStringLiteral("12. Кем направлен:"), {"NAPRAVLEN_NAME"});
    f1->addRow(captionLabel(QStringLiteral("13. Кем доставлен:")), new QLabel);
    box(f1, QStringLiteral("14. Диагноз направившего учреждения:"), {"NAPR_DIAG", "NAPR_DIAG_NAME"}, {1, 3});
    box(f1, QStringLiteral("15. Диагноз приемного отделения:"), {"STAC_DIAG_NAME"});
    box(f1, QStringLiteral("16. Доставлен в состоянии опьянения:"), {"INTOXIC"});
    box(f1, QStringLiteral("17. Госпитализирован по поводу данного заболевания в текущем году:"), {"FIRST1"});
    box(f1, QStringLiteral("18. Доставлен в стационар от начала заболевания (получения травмы):"), {"DIS_TIME"});
    box(f1, QStringLiteral("19. Травма:"), {"TRAVM_NAME"});
    box(f1, QStringLiteral("20. Дата поступления в приемное отделение:"), {"IN_STAC", "Время:|IN_STAC_T"});
    box(f1, QStringLiteral("21. Название отделения:"), {"BR_NAME"});
    box(f1, QStringLiteral("22. Дата выписки(смерти):"), {"OUT_STAC", "Время:|OUT_STAC_T"});
    edKD = box(f1, QStringLiteral("23. Продолжительность госпитализации (койко-дней):"), {"KD"});
    box(f1, QStringLiteral("24. Исход госпитализации:"), {"SISHOD_LECE1"});
    box(f1, QStringLiteral("24.1. Результат госпитализации:"), {"SRES_LECHEN1"});
    EditStart = box(f1, QStringLiteral("25. Листок нетрудоспособности: открыт:"), {"BL1_START", "закрыт:|BL1_END"});
    // Works only directly after the line for item 25: its last box, BL1_END, is at that moment the
    // newest entry in boxes_. A box added between the two lines would be taken for the end date
    // instead.
    EditEnd = boxes_.last().first;
    box(f1, QStringLiteral("25.1. Выдан по поводу:"), {"BL1_POVOD1", "Полных лет:|BL1_VOZR", "Пол:|BL1_POL1"}, {6, 1, 1});

    // The first tab is permanent. fill and done remove only the ones after it, so the bar still
    // shows a tab when there are no operations.
    tbcOper = new QTabBar;
    tbcOper->addTab(QStringLiteral("Операция 1"));
    f2->addRow(captionLabel(QStringLiteral("27. Хирургические операции:")), tbcOper);
    // These boxes stay out of boxes_ because their values come from the operations query and
    // change with the selected tab. fill skips them, showOperation fills them, and Box doesn't
    // find them.
    auto opBox = [&](const QString& caption) {
        auto* e = new QLineEdit;
        e->setReadOnly(true);
        f2->addRow(captionLabel(caption), e);
        return e;
    };
    opDate = opBox(QStringLiteral("Дата"));
    opTime = opBox(QStringLiteral("Час"));
    opFio = opBox(QStringLiteral("Код хирурга"));
    opCode = opBox(QStringLiteral("Код"));
    opName = opBox(QStringLiteral("Наименование операции"));
    opAnest = opBox(QStringLiteral("Анестезия"));
    opEndok = opBox(QStringLiteral("Эндокринологическая"));
    opKriog = opBox(QStringLiteral("Криогенная"));
    opLaser = opBox(QStringLiteral("Лазерная"));
    box(f2, QStringLiteral("28. Обследован:"), {"RW1|RW_RESULT1", "AIDS2|AIDS_RESULT1"});
    box(f2, QStringLiteral("29. Основной, заболевание:"), {"Код МКБ|STAC_DIAGS", "STAC_DIAG_NAME"}, {1, 3});
    box(f2, QStringLiteral("Осложнение"), {"COMP1", "COMP1_NAME"}, {1, 3});
    box(f2, QString(), {"COMP2", "COMP2_NAME"}, {1, 3});
    box(f2, QString(), {"COMP3", "COMP3_NAME"}, {1, 3});
    box(f2, QStringLiteral("Сопутствующее заболевание"), {"ACCOMP1", "ACCOMP1_NAME"}, {1, 3});
    box(f2, QString(), {"ACCOMP2", "ACCOMP2_NAME"}, {1, 3});
    box(f2, QString(), {"ACCOMP3", "ACCOMP3_NAME"}, {1, 3});
    for (const char* caption : {"30. Основная причина (в случае смерти)", "31. Дефекты догоспитального этапа"}) {
        auto* e = new QLineEdit;
        // Points 30 and 31 are filled in by hand on paper, so the boxes are disabled and tied to
        // no field.
        e->setEnabled(false);
        f2->addRow(captionLabel(QString::fromUtf8(caption)), e);
    }
    box(f2, QStringLiteral("ФИО лечащего врача"), {"VR_FIO"});
    box(f2, QStringLiteral("Дата заполнения"), {"DZ"});

    auto* buttons = new QHBoxLayout;
    ButtonMTL = new QPushButton(QStringLiteral(" >> Просмотр МТЛ << "));
    ButtonMTL->setEnabled(false);
    Button1 = new QPushButton(QStringLiteral("Печать"));
    Button2 = new QPushButton(QStringLiteral("Закрыть"));
    buttons->addWidget(ButtonMTL);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    lay->addLayout(buttons);
    connect(ButtonMTL, &QPushButton::clicked, this, [this] { ButtonMTLClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(1); });
    // Connected after all boxes exist. The first tab added to a bar already sends currentChanged,
    // and showOperation and updateSickLeave would then use boxes that hadn't been created yet.
    connect(tbcOper, &QTabBar::currentChanged, this, [this](int i) { showOperation(i); });
    connect(TabbedNotebook1, &QTabWidget::currentChanged, this, [this] { updateSickLeave(); });
}

// Defaulted here, where db::Query is a complete type, since the unique_ptr members need that to
// delete their queries.
TStatCardForm::~TStatCardForm() = default;

// Loads one card and shows it. It can be called again for another card: both queries are replaced
// and the boxes refilled. Errors from opening a query aren't caught here and reach the caller.
// `hasStages` is kept only as the enabled state of ButtonMTL, which PrepareStages checks later.
void TStatCardForm::Prepare(int idIll, int repn, int lpu, const QString& stacName, bool hasStages)
{
    ButtonMTL->setEnabled(hasStages);
    lpu_ = lpu;
    // The inner joins decide whether there is a card at all: without a matching report, or an mtl
    // row numbered s.mtlcnt, the result is empty. The left joins only cost a name when a reference
    // is missing, and for the branch the hospital condition sits in the join so that it can't drop
    // the card. The doctor's number is stored as text, so it is cast only when it is one to nine
    // digits; nine digits fit an integer, and anything else becomes null and matches nobody.
    StatSQL = std::make_unique<db::Query>(data_.MainSDB, QStringLiteral(
        "select s.*, v.name as v_name, v.surname, v.patr_name, so.socium_name, k.name as kategor_name,\n"
        "  t.name as travm_name, d.name as dokum_name, nz0.naim as napr_diag_name, nz1.naim as stac_diag_name,\n"
        "  nz2.naim as comp1_name, nz3.naim as comp2_name, nz4.naim as comp3_name,\n"
        "  nz5.naim as accomp1_name, nz6.naim as accomp2_name, nz7.naim as accomp3_name,\n"
        "  np.naim as napravlen_name, b.br_name, y.yesorno\n"
        "from stacion s\n"
        "  join reports r on r.repn = s.repn\n"
        "  join mtl m on m.id_ill = s.id_ill and m.nom_mtl = s.mtlcnt\n"
        "  left join vrachi v on v.emp_id = iif(trim(m.iddokt) similar to '[0-9]{1,9}', cast(trim(m.iddokt) as integer), null)\n"
        "  left join socium2 so on so.socium_code = s.socium\n"
        "  left join kategor k on k.mykey = s.kategor\n"
        "  left join nozolog nz0 on nz0.code = s.napr_diag\n"
        "  left join nozolog nz1 on nz1.code = s.stac_diags\n"
        "  left join nozolog nz2 on nz2.code = s.comp1\n"
        "  left join nozolog nz3 on nz3.code = s.comp2\n"
        "  left join nozolog nz4 on nz4.code = s.comp3\n"
        "  left join nozolog nz5 on nz5.code = s.accomp1\n"
        "  left join nozolog nz6 on nz6.code = s.accomp2\n"
        "  left join nozolog nz7 on nz7.code = s.accomp3\n"
        "  left join travm t on t.mykey = s.travma\n"
        "  left join dokum d on d.mykey = s.dokument\n"
        "  left join branch b on b.id_tip = s.otdelenie and b.id_lpu = :p_lpu\n"
        "  left join napravlen np on np.kod = s.napravlen\n"
        "  left join yesno y on y.mykey = s.vov\n"
        "where s.id_ill = :p_id_ill and s.repn = :p_repn"));
    StatSQL->setParam(QStringLiteral("p_id_ill"), idIll);
    StatSQL->setParam(QStringLiteral("p_repn"), repn);
    StatSQL->setParam(QStringLiteral("p_lpu"), lpu);
    StatSQL->open();
    const bool services = CardUpdateNumber(DBVersion) >= 300;
    // Both queries return the same column names, so showOperation needn't know which one ran. The
    // first finds the name of the service valid on the day of the operation; an open end date
    // counts as valid, and `first 1` keeps the subquery to one row. The second matches the
    // operation list by its id as text. Sorting by o.id ties the order of the records to the order
    // of the tabs.
    Oper = std::make_unique<db::Query>(data_.MainSDB, services
        ? QStringLiteral("select o.date_oper, o.time_oper, o.fio, o.app_endok, o.app_laser, o.app_kriog, o.uslug as code,\n"
                         "  (select first 1 u.name from spr_uslug u where trim(u.uslug) = trim(o.uslug)\n"
                         "     and o.date_oper between u.date_beg and coalesce(u.date_end, o.date_oper)) as op_name,\n"
                         "  an.name as anest_name\n"
                         "from operat o left join anest an on an.id = o.anaesthes\n"
                         "where o.id_ill = :id_ill order by o.id")
        : QStringLiteral("select o.date_oper, o.time_oper, o.fio, o.app_endok, o.app_laser, o.app_kriog, l.id as code,\n"
                         "  l.name as op_name, an.name as anest_name\n"
                         "from operat o left join lst_oper l on cast(l.id as varchar(20)) = o.oper\n"
                         "  left join anest an on an.id = o.anaesthes\n"
                         "where o.id_ill = :id_ill order by o.id"));
    Oper->setParam(QStringLiteral("id_ill"), idIll);
    Oper->open();
    LabelSTAC->setText(stacName);
    // Comes after both queries are open, because fill also counts the operations to build the
    // tabs.
    fill();
}

// Returns the text shown for a field, in any letter case. Decoded fields are tried first, then the
// three computed ones, FIO2, KD and VR_FIO, and whatever is left is read as a column of the card
// query. The computed names have to be caught before that last step.
QString TStatCardForm::Field(const QString& name) const
{
    if (!StatSQL || StatSQL->isEmpty())
        return QString();
    const QString n = name.toUpper();
    for (const auto& d : decoded())
        if (d.first == n)
            return CardDecoding(d.first, StatSQL->fieldByName(d.second).value());
    if (n == QLatin1String("FIO2"))
        return Fio2(StatSQL->fieldByName(QStringLiteral("FAMILY")).asString(), StatSQL->fieldByName(QStringLiteral("NAME")).asString(),
                    StatSQL->fieldByName(QStringLiteral("FATHER")).asString());
    // CurOplat is read at each call, not remembered by Prepare, so the bed days follow its value
    // at the moment of display or printing.
    if (n == QLatin1String("KD"))
        return StatSQL->fieldByName(BedDayField(CurOplat)).asString();
    // The doctor's given name is read as V_NAME, the alias the query gives it, because NAME is the
    // patient's, used for FIO2 above.
    if (n == QLatin1String("VR_FIO"))
        return vrFio(WorkYear, StatSQL->fieldByName(QStringLiteral("SURNAME")).asString(),
                     StatSQL->fieldByName(QStringLiteral("V_NAME")).asString(),
                     StatSQL->fieldByName(QStringLiteral("PATR_NAME")).asString(),
                     StatSQL->fieldByName(QStringLiteral("FIO")).asString().trimmed());
    const QVariant v = StatSQL->fieldByName(n).value();
    // The card's dates are days; the time of admission and discharge has boxes of its own.
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    return StatSQL->fieldByName(n).asString().trimmed();
}

// Brings the whole dialog in line with the queries: card boxes first, then the operation tabs,
// then the visibility of the sick-leave dates.
void TStatCardForm::fill()
{
    for (const auto& b : boxes_)
        b.first->setText(Field(b.second));
    // Removes tabs from the end, which keeps the remaining indexes valid, and stops at the
    // permanent first one.
    while (tbcOper->count() > 1)
        tbcOper->removeTab(tbcOper->count() - 1);
    // Starts at 2 because the first tab already exists: three operations add tabs 2 and 3, while
    // none or one adds nothing.
    for (int i = 2; i <= OperationCount(); ++i)
        tbcOper->addTab(QStringLiteral("Операция %1").arg(i));
    tbcOper->setCurrentIndex(0);
    // setCurrentIndex sends no signal when tab 0 is already current, so the first operation has to
    // be shown explicitly, or the boxes would keep the values of the previous card.
    showOperation(0);
    updateSickLeave();
}

int TStatCardForm::OperationCount() const
{
    return Oper && Oper->isOpen() ? Oper->recordCount() : 0;
}

void TStatCardForm::SelectOperation(int index)
{
    tbcOper->setCurrentIndex(index);
    // Called directly because choosing the tab that is already current sends no signal. When the
    // tab does change, the boxes are filled twice with the same values. An index past the last tab
    // leaves the selection alone and empties the boxes.
    showOperation(index);
}

// Shows the operation at `index`, counted from 0 like the tabs. All boxes are cleared first, so a
// card without operations, or an index out of range, leaves them blank instead of keeping old
// values.
void TStatCardForm::showOperation(int index)
{
    QLineEdit* boxes[] = {opDate, opTime, opFio, opCode, opName, opAnest, opEndok, opKriog, opLaser};
    for (QLineEdit* e : boxes)
        e->clear();
    if (index < 0 || index >= OperationCount())
        return;
    // Walks from the first record on each call: index 2 means first and then two steps. The cursor
    // of Oper stays on that record, and the reads below depend on it.
    Oper->first();
    for (int i = 0; i < index; ++i)
        Oper->next();
    auto f = [this](const char* n) { return Oper->fieldByName(QString::fromLatin1(n)); };
    opDate->setText(f("DATE_OPER").asString());
    opTime->setText(f("TIME_OPER").asString().trimmed());
    opFio->setText(f("FIO").asString().trimmed());
    opCode->setText(f("CODE").asString().trimmed());
    opName->setText(f("OP_NAME").asString().trimmed());
    opAnest->setText(f("ANEST_NAME").asString().trimmed());
    // The flags are decoded under their names with the trailing 1, the ones CardDecoding knows,
    // while the raw values come from columns without it.
    opEndok->setText(CardDecoding(QStringLiteral("APP_ENDOK1"), f("APP_ENDOK").value()));
    opKriog->setText(CardDecoding(QStringLiteral("APP_KRIOG1"), f("APP_KRIOG").value()));
    opLaser->setText(CardDecoding(QStringLiteral("APP_LASER1"), f("APP_LASER").value()));
}

// Shows the two date boxes only on the first sheet and only when the start is a real date; the end
// date has no check of its own. Hiding affects the boxes alone, while their captions stay and
// their text remains set.
void TStatCardForm::updateSickLeave()
{
    const bool shown = TabbedNotebook1->currentIndex() == 0 && StatSQL && !StatSQL->isEmpty()
        && SickLeaveShown(StatSQL->fieldByName(QStringLiteral("BL1_START")).value());
    EditStart->setVisible(shown);
    EditEnd->setVisible(shown);
}

// Finds a card box by field name, ignoring case, and returns null when no box shows that field.
QLineEdit* TStatCardForm::Box(const QString& field) const
{
    for (const auto& b : boxes_)
        if (b.second.compare(field, Qt::CaseInsensitive) == 0)
            return b.first;
    return nullptr;
}

int TStatCardForm::ShowModal()
{
    return exec();
}

// Repeats the sick-leave test without looking at the selected sheet, so the dates are printed even
// when the second sheet is open. Values are read again through Field, not taken from the boxes.
print::FormPage TStatCardForm::PrintForm() const
{
    const bool sick = StatSQL && !StatSQL->isEmpty() && SickLeaveShown(StatSQL->fieldByName(QStringLiteral("BL1_START")).value());
    return CardPrintForm([this](const QString& name) { return Field(name); }, LabelSTAC->text(), sick);
}

// With `page` given, the form is copied there and no preview opens, so a caller can inspect the
// result. The audit entry is written in both cases, provided there is a card.
void TStatCardForm::Button1Click(print::FormPage* page)
{
    const print::FormPage form = PrintForm();
    if (page)
        *page = form;
    else
        form.preview(this);
    // By now the form has been shown or handed over, so a failed audit entry is only reported and
    // the exception goes no further.
    try {
        if (StatSQL && !StatSQL->isEmpty())
            data_.AuditPrint(2, {StatSQL->fieldByName(QStringLiteral("ID_ILL")).asInt64()});
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Печать не записана в журнал аудита: ") + dialogs::describeFailure(e));
    }
}

// Creates the viewer on first use with this dialog as its parent and returns the same one
// afterwards. Callers get a reference and don't own it.
TFormMTL& TStatCardForm::StageViewer()
{
    if (!formMTL_)
        formMTL_ = new TFormMTL(data_, this);
    return *formMTL_;
}

// Loads the stages into the viewer and returns true only when there is something to show. The
// button's state is tested here because the space key reaches this method without going through
// the button.
bool TStatCardForm::PrepareStages()
{
    if (!StatSQL || StatSQL->isEmpty() || !ButtonMTL->isEnabled())
        return false;
    try {
        StageViewer().Prepare(StatSQL->fieldByName(QStringLiteral("ID_ILL")).asInt(), lpu_,
                              StatSQL->fieldByName(QStringLiteral("OUT_STAC")).asDate(), LabelSTAC->text(), LpuName,
                              Field(QStringLiteral("VR_FIO")));
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return false;
    }
    // Having no stages isn't treated as an error: the user gets a plain notice, and false keeps
    // the empty viewer from opening.
    if (StageViewer().StageCount() == 0) {
        dialogs::dialogs().information(QStringLiteral("Просмотр МТЛ"), QStringLiteral("У случая нет МТЛ этого вида оплаты"));
        return false;
    }
    return true;
}

void TStatCardForm::ButtonMTLClick()
{
    if (PrepareStages())
        StageViewer().ShowStages();
}

// Keys arrive here only when the focused widget leaves them unhandled, so space on a focused
// button presses that button instead. Escape closes with 1, the same result as the close button,
// where QDialog's own handling would reject with 0.
void TStatCardForm::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape: done(1); return;
    case Qt::Key_Space: ButtonMTLClick(); return;
    case Qt::Key_1: TabbedNotebook1->setCurrentIndex(0); return;
    case Qt::Key_2: TabbedNotebook1->setCurrentIndex(1); return;
    default: QDialog::keyPressEvent(e);
    }
}

// Drops the extra operation tabs before closing. They come back only through fill, so the dialog
// needs a new Prepare before it is shown again with all its operations.
void TStatCardForm::done(int r)
{
    while (tbcOper->count() > 1)
        tbcOper->removeTab(tbcOper->count() - 1);
    QDialog::done(r);
}

} // namespace zared::vorlask
