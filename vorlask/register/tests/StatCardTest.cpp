/*
 * Checks the statistical card of a discharged patient: how codes become words, how the window
 * fills and lays out its boxes, and how the printed form, its PDF and its audit row come out. The
 * suite seeds two cases in register 930, 9301 with nearly everything filled in and 9302 with
 * little, and some tests ask for 9399, which does not exist. Prepare loads a case into the card;
 * Field, Box and PrintForm then give three views of it, by value, by widget and by printed item.
 * The payment kind in the global CurOplat decides which bed days are shown, so tests that change
 * it set it back to 1.
 */
#include "RegisterFixture.h"

#include "FormReestrU.h"
#include "StatCardFormU.h"
#include "WholeText.h"

#include "platform/print/FormPage.h"
#include "platform/testing/TempDir.h"

#include <QFile>
#include <QRegularExpression>

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Supplies the two seeded cases to the tests of the window and the form. The seed is written once
// for the suite, and the version string is set before each test.
class StatCardTest : public test::RegisterFixture {
protected:
    static void SetUpTestSuite()
    {
        RegisterFixture::SetUpTestSuite();
        auto& c = report->connection();
        insertReport(930, 1, 1, 1, "0", QDate(2018, 10, 1), 1, 1);
        insertCase({9301, 930, "СИДОРОВ", "ПЁТР", "АБ", "1", "77", QDate(1950, 5, 1), 12, "500.00", 1});
        insertCase({9302, 930, "КОЗЛОВ", "ИВАН", "АБ", "2", "78", QDate(1960, 5, 1), 4, "400.00", 1});
        // kdf = 9 is chosen to differ from the 12 days the case was inserted with, so the number
        // shown tells which of the two fields was read.
        c.execute("update stacion set father = 'ИЛЬИЧ', kdf = 9, g_s = 2, first = 3, sishod_lece = 9, bl1_start = '2018-10-02', "
                  "bl1_end = '2018-10-12', kategor = 1, mtlcnt = 1, pol_obl = '45', obl = '44', bl1_pol = 2, bl1_vozr = 68, "
                  "dz = '2018-03-21', napr_diag = 'I21.0', comp1 = 'I50.0', accomp3 = 'E11.9' where id_ill = 9301");
        c.execute("insert into nozolog (id, code, naim) values (930, 'I50.0', 'Сердечная недостаточность')");
        // 30.12.1899 is day zero of the TDateTime type, the form in which an unset date gets
        // stored, so the card has to treat it as no sick leave at all.
        c.execute("update stacion set bl1_start = '1899-12-30', mtlcnt = 1 where id_ill = 9302");
        c.execute("insert into kategor (mykey, name) values (1, 'инвалид')");
        c.execute("insert into spr_uslug (uslug, name, date_beg) values ('A16.1', 'Аппендэктомия', '2018-01-01')");
        // Three operations here against one in case 9302 let a test see the tabs shrink. The
        // blanks around the code are deliberate: it must still match A16.1 in the list of
        // services.
        for (int i = 1; i <= 3; ++i)
            c.execute("insert into operat (id_ill, repn, nom_mtl, uslug, date_oper, app_laser) values (9301, 930, 1, ' A16.1 ', '2018-10-05', 1)");
        c.execute("insert into operat (id_ill, repn, nom_mtl, uslug, date_oper) values (9302, 930, 1, 'A16.1', '2018-10-05')");
    }
    void SetUp() override
    {
        RegisterFixture::SetUp();
        SetDBVersion(QStringLiteral("WxUpd!_2018.05.04_0000652"));
    }
};

// Codes that are not in a field's list have no common answer: sex and place of living give "?",
// the others in this table an empty text. A null is treated the same way, except that a real 0 for
// an operation's equipment means "не исп.".
TEST(StatCardRules, DecodingsAsATable)
{
    struct Row {
        const char* field;
        QVariant code;
        const char* text;
    } rows[] = {
        {"iPOL", 1, "муж."}, {"iPOL", 2, "жен."}, {"iPOL", 7, "?"}, {"iPOL", QVariant(), "?"},
        {"GS", 2, "село"}, {"GS", 0, "?"},
        {"INTOXIC", 3, "алког. и наркот."}, {"INTOXIC", 4, ""},
        {"FIRST1", 3, "по экстренным показаниям"}, {"DIS_TIME", 2, "в теч. 7-24 часов"},
        {"SISHOD_LECE1", 9, "смерть"}, {"SISHOD_LECE1", 5, "уход (самовольный или с разрешения)"}, {"SISHOD_LECE1", 10, ""},
        {"SRES_LECHEN1", 5, "здоров"}, {"BL1_POVOD1", 5, "по беременности и родам"}, {"BL1_POL1", 3, ""},
        {"RW_RESULT1", 2, "обследован"}, {"AIDS_RESULT1", 3, "не обследован"}, {"RW_RESULT1", 1, ""},
        {"APP_ENDOK1", 0, "не исп."}, {"APP_LASER1", 1, "испол."}, {"APP_KRIOG1", QVariant(), ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CardDecoding(r.field, r.code), QString::fromUtf8(r.text)) << r.field << " " << r.code.toString().toStdString();
    // The blank after the family name is trimmed before the initials are added; otherwise two
    // blanks would stand between them.
    EXPECT_EQ(Fio2("СИДОРОВ ", "ПЁТР", "ИЛЬИЧ"), "СИДОРОВ П.И.");
    EXPECT_TRUE(SickLeaveShown(QDate(2018, 10, 2)));
    // Both the zero date and a null mean that there is no sick leave.
    EXPECT_FALSE(SickLeaveShown(QDate(1899, 12, 30)));
    EXPECT_FALSE(SickLeaveShown(QVariant()));
    // The payment kind 2, the budget, reads KDF; kind 1 reads KDMTL.
    EXPECT_EQ(BedDayField(2), "KDF");
    EXPECT_EQ(BedDayField(1), "KDMTL");
    // Leading zeros of the tail are dropped, so 0000652 gives 652. Text without a number gives
    // 300, one above the 299 tested before it.
    EXPECT_EQ(CardUpdateNumber("WxUpd!_2018.05.04_0000652"), 652);
    EXPECT_EQ(CardUpdateNumber("WxUpd!_2009.01.01_0000299"), 299);
    EXPECT_EQ(CardUpdateNumber("<не установлена>"), 300);
}

// Uses one card for three cases in turn, because the danger lies in what an earlier case leaves
// behind: tabs, dates and names have to follow the latest Prepare.
TEST_F(StatCardTest, CardShowsTheCaseAndResetsItsOperationTabs)
{
    TStatCardForm card(*data);
    card.Prepare(9301, 930, 1, "круглосуточный", true);
    EXPECT_EQ(card.Field("FIO2"), "СИДОРОВ П.И.");
    EXPECT_EQ(card.Field("GS"), "село");
    EXPECT_EQ(card.Field("SISHOD_LECE1"), "смерть");
    EXPECT_EQ(card.Field("KATEGOR_NAME"), "инвалид");
    EXPECT_EQ(card.Field("OUT_STAC"), "20.03.2018");
    EXPECT_EQ(card.Field("KD"), "12"); // KDMTL outside the budget
    // The card is not prepared again here, so Field has to look at the payment kind at the moment
    // it is asked: 12 becomes 9 for the same loaded case.
    CurOplat = 2;
    EXPECT_EQ(card.Field("KD"), "9");
    CurOplat = 1;
    EXPECT_EQ(card.LabelSTAC->text(), "круглосуточный");
    // The card has not been shown, so isVisible would be false for its children in any case;
    // isHidden tells what the card itself decided.
    EXPECT_FALSE(card.EditStart->isHidden());
    card.TabbedNotebook1->setCurrentIndex(1);
    EXPECT_TRUE(card.EditStart->isHidden()); // only on the first page
    card.TabbedNotebook1->setCurrentIndex(0);
    EXPECT_EQ(card.tbcOper->count(), 3);
    EXPECT_EQ(card.tbcOper->tabText(2), "Операция 3");
    // Operations are counted from 0, so this picks the second of the three.
    card.SelectOperation(1);
    EXPECT_EQ(card.opName->text(), "Аппендэктомия"); // trimmed codes match the service
    EXPECT_EQ(card.opLaser->text(), "испол.");
    EXPECT_TRUE(card.ButtonMTL->isEnabled()); // the case has stages

    // The tab row must drop from three to one, or operations of the previous patient would stay
    // selectable.
    card.Prepare(9302, 930, 1, "круглосуточный", true);
    EXPECT_EQ(card.tbcOper->count(), 1);
    EXPECT_EQ(card.tbcOper->tabText(0), "Операция 1");
    EXPECT_TRUE(card.EditStart->isHidden()); // 30.12.1899 is no date
    // A case the query does not find shows an empty card.
    card.Prepare(9399, 930, 1, "круглосуточный", false);
    // No error is raised for an unknown case, and the name of the patient shown before must be
    // gone.
    EXPECT_EQ(card.Field("FIO2"), "");
}

// Shows the card and measures it: values against the width of their boxes, captions against their
// labels, and secondary captions against the boxes they belong to.
TEST_F(StatCardTest, BoxesHoldTheirValuesWholeWithTheirOwnCaptions)
{
    // Gives the address and time boxes something to hold, since an empty box would prove nothing
    // about its width.
    main().execute("update stacion set punct = 'ЗАРЕЧЬЕ', strit = 'МОЛОДЁЖНАЯ', house = '12А', courp = '2', flat = '105', "
                   "in_stac = '2018-03-01', in_stac_t = '10:30', out_stac_t = '14:05', bl1_povod = 3 where id_ill = 9301");
    TStatCardForm card(*data);
    card.Prepare(9301, 930, 1, "круглосуточный", true);
    card.show();
    QApplication::processEvents();
    if (!qEnvironmentVariableIsEmpty("ZARED_SHOT_DIR"))
        card.grab().save(qEnvironmentVariable("ZARED_SHOT_DIR") + QStringLiteral("/card.png"));
    // Each box as wide as its text needs.
    auto fits = [](const QLineEdit* e) {
        // The room for text is the width less two frames, 4 pixels and the text margins. A box 100
        // wide with a frame of 2 and no margins holds a text of up to 92 pixels.
        const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
        const QMargins m = e->textMargins();
        return e->fontMetrics().horizontalAdvance(e->text()) <= e->width() - 2 * frame - 4 - m.left() - m.right();
    };
    for (const char* field : {"PUNCT", "STRIT", "HOUSE", "COURP", "FLAT", "OBL", "GS", "IN_STAC", "IN_STAC_T", "OUT_STAC",
                              "OUT_STAC_T", "BL1_START", "BL1_END", "BL1_POVOD1", "BL1_VOZR", "BL1_POL1", "SERIA", "NUMBER"}) {
        SCOPED_TRACE(field);
        const QLineEdit* e = card.Box(QString::fromLatin1(field));
        ASSERT_TRUE(e);
        // An empty text is 0 pixels wide and would fit into any box, so it has to be ruled out
        // first.
        EXPECT_FALSE(e->text().isEmpty());
        EXPECT_TRUE(fits(e)) << e->text().toStdString() << " in " << e->width();
    }
    EXPECT_EQ(card.Box("PUNCT")->text(), "ЗАРЕЧЬЕ");
    // Every caption of the sheet reads whole, the wrapped ones too.
    for (int page = 0; page < card.TabbedNotebook1->count(); ++page) {
        // Labels on a tab that is not current are not visible and would be skipped below, so each
        // page is brought to the front and laid out before it is read.
        card.TabbedNotebook1->setCurrentIndex(page);
        QApplication::processEvents();
        for (const QLabel* l : card.TabbedNotebook1->widget(page)->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty())
                EXPECT_TRUE(test::ShowsWholeText(l)) << "page " << page;
    }
    // The positions measured below belong to the first page, which therefore has to be the current
    // one again.
    card.TabbedNotebook1->setCurrentIndex(0);
    QApplication::processEvents();
    // The items' own captions stand just before their boxes, on the same line.
    struct Sub {
        const char* caption;
        const char* field;
    };
    const Sub subs[] = {{"Житель:", "GS"},           {"Время:", "IN_STAC_T"},  {"Время:", "OUT_STAC_T"},
                        {"закрыт:", "BL1_END"},       {"Полных лет:", "BL1_VOZR"}, {"Пол:", "BL1_POL1"}};
    const QList<QLabel*> labels = card.TabbedNotebook1->widget(0)->findChildren<QLabel*>();
    for (const Sub& sub : subs) {
        SCOPED_TRACE(sub.field);
        const QLineEdit* e = card.Box(QString::fromLatin1(sub.field));
        // Box and label may have different parents, so both are mapped to the card before they are
        // compared.
        const QRect box(e->mapTo(&card, QPoint()), e->size());
        bool found = false;
        for (const QLabel* l : labels) {
            const QRect r(l->mapTo(&card, QPoint()), l->size());
            // A label counts when it is visible, ends left of the box with a gap under 20 pixels,
            // and overlaps it in height. A label ending at 100 suits a box starting at 110 but not
            // one starting at 125.
            found = found
                || (l->text() == QString::fromUtf8(sub.caption) && l->isVisible() && r.right() < box.left()
                    && box.left() - r.right() < 20 && r.top() < box.bottom() && box.top() < r.bottom());
        }
        EXPECT_TRUE(found);
    }
}

// The numbered items of form 066/у-02 in the order the form prints them.
const QStringList& cardItems()
{
    // There are 33 entries for 31 numbers, because 24.1 and 25.1 are items of their own. The order
    // matters, since the layout test walks down the page with it. The list is built on the first
    // call and then shared.
    static const QStringList items{"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",    "9",  "10", "11",   "12",
                                   "13", "14", "15", "16", "17", "18", "19", "20",   "21", "22", "23",   "24",
                                   "24.1", "25", "25.1", "26", "27", "28", "29", "30", "31"};
    return items;
}

// Every item of the form lies on its one page inside the margins.
void expectOnOnePage(const print::FormPage& f)
{
    EXPECT_EQ(f.pageCount(), 1);
    const QRectF area(QPointF(0, 0), f.area());
    EXPECT_NEAR(area.width(), 190.0, 0.5); // A4 portrait less the margins
    EXPECT_NEAR(area.height(), 277.0, 0.5);
    for (const print::FormItem& i : f.items()) {
        // Normalized first, so that an item with a negative width or height is compared by its
        // true edges; 0.01 allows for rounding.
        const QRectF r = i.rect.normalized();
        EXPECT_TRUE(r.left() >= -0.01 && r.top() >= -0.01 && r.right() <= area.right() + 0.01 && r.bottom() <= area.bottom() + 0.01)
            << i.text.toStdString() << " " << i.style.key.toStdString() << " at " << r.top() << " " << r.bottom();
    }
}

// Reads the printed form from top to bottom: heading, numbered items, values beside their
// captions, the two blank tables, the diagnoses, and the closing lines.
TEST_F(StatCardTest, PrintedCardHoldsEveryItemInItsPlace)
{
    TStatCardForm card(*data);
    card.Prepare(9301, 930, 1, "круглосуточный", true);
    const print::FormPage f = card.PrintForm();
    expectOnOnePage(f);

    // The heading block above the title, the title above the items.
    const print::FormItem* form = f.findText("Форма №066/у-02");
    const print::FormItem* title = f.find("title");
    // The pointers are checked together here because the lines below dereference them; ASSERT ends
    // the test before a missing item could crash it.
    ASSERT_TRUE(form && title && f.findText("Приложение №4") && f.findText("Медицинская документация"));
    EXPECT_EQ(title->text, "СТАТИСТИЧЕСКАЯ КАРТА ВЫБЫВШЕГО ИЗ СТАЦИОНАРА");
    EXPECT_LT(form->rect.bottom(), title->rect.top() + 0.01);
    ASSERT_TRUE(f.find("QRLStacName") && f.find("card:NOMIB"));
    EXPECT_EQ(f.find("QRLStacName")->text, "круглосуточный");
    EXPECT_EQ(f.find("card:NOMIB")->text, "77");
    EXPECT_GT(f.find("QRLStacName")->rect.top(), title->rect.top());

    // Items 1..31, each with its number, strictly top to bottom.
    double last = f.find("QRLStacName")->rect.bottom();
    for (const QString& n : cardItems()) {
        const print::FormItem* item = f.find("item:" + n);
        ASSERT_TRUE(item) << n.toStdString();
        // The dot and the blank after the number keep 24 apart from 24.1, whose text also begins
        // with "24.".
        EXPECT_TRUE(item->text.startsWith(n + ". ")) << item->text.toStdString();
        // Each item must begin at or below the bottom of the one before, so neither a wrong order
        // nor an overlap passes.
        EXPECT_GT(item->rect.top(), last - 0.01) << n.toStdString();
        last = item->rect.bottom();
    }
    EXPECT_EQ(f.find("item:9")->text, "9. Вид оплаты:");
    EXPECT_EQ(f.find("item:26")->text, "26. Движение больного по отделениям:");

    // The values stand on their item's line, right of its caption.
    struct Value {
        const char* key;
        const char* item;
        const char* text;
    } values[] = {
        {"NOMIB", "1", "77"},           {"FIO2", "2", "СИДОРОВ П.И."},      {"IPOL", "3", "муж."},
        {"DR", "4", "01.05.1950"},       {"OBL", "7", "44"},                {"GS", "7", "село"},
        {"SERIA", "8", "АБ"},            {"POL_OBL", "8", "45"},             {"OPLAT_KIND", "9", "ОМС"},
        {"KATEGOR_NAME", "11", "инвалид"}, {"NAPR_DIAG", "14", "I21.0"},    {"FIRST1", "17", "по экстренным показаниям"},
        {"OUT_STAC", "22", "20.03.2018"}, {"KD", "23", "12"},               {"SISHOD_LECE1", "24", "смерть"},
        {"BL1_START", "25", "02.10.2018"}, {"BL1_END", "25", "12.10.2018"}, {"BL1_VOZR", "25.1", "68"},
        {"BL1_POL1", "25.1", "жен."},
    };
    for (const Value& v : values) {
        const print::FormItem* value = f.find(v.key);
        const print::FormItem* item = f.find(QStringLiteral("item:") + v.item);
        ASSERT_TRUE(value && item) << v.key;
        EXPECT_EQ(value->text, QString::fromUtf8(v.text)) << v.key;
        // Equal tops put the value on the line of its item, and the left edge below keeps it from
        // covering the caption.
        EXPECT_DOUBLE_EQ(value->rect.top(), item->rect.top()) << v.key;
        EXPECT_GE(value->rect.left(), item->rect.right()) << v.key;
    }

    // The blank tables of 26 and 27 with their heads, the diagnoses of 29 in their block.
    const print::FormItem* head26 = f.find("26:head:1");
    const print::FormItem* head27 = f.find("27:head:4");
    ASSERT_TRUE(head26 && head27);
    EXPECT_EQ(head26->text, "Код отделения");
    EXPECT_EQ(head27->text, "Операция: наименование");
    // A table has no item number of its own, so it is placed by its neighbours: its head must lie
    // below item 26 and end before item 27.
    EXPECT_GT(head26->rect.top(), f.find("item:26")->rect.top());
    EXPECT_LT(head26->rect.bottom(), f.find("item:27")->rect.top() + 0.01);
    EXPECT_LT(head27->rect.bottom(), f.find("item:28")->rect.top() + 0.01);
    // COMP2 was not filled in, yet its box must be there with an empty text, so that it can be
    // completed by hand.
    struct Diag {
        const char* key;
        const char* text;
    } diags[] = {{"29:STAC_DIAGS", "I20.0"}, {"29:COMP1", "I50.0"}, {"29:COMP1_NAME", "Сердечная недостаточность"},
                 {"29:ACCOMP3", "E11.9"}, {"29:COMP2", ""}};
    for (const Diag& d : diags) {
        const print::FormItem* i = f.find(d.key);
        ASSERT_TRUE(i) << d.key;
        EXPECT_EQ(i->text, QString::fromUtf8(d.text)) << d.key;
        EXPECT_GT(i->rect.top(), f.find("item:29")->rect.top()) << d.key;
        EXPECT_LT(i->rect.bottom(), f.find("item:30")->rect.top() + 0.01) << d.key;
    }
    EXPECT_LT(f.find("29:COMP1")->rect.top(), f.find("29:ACCOMP3")->rect.top());

    // The doctor, the signature, the date of filling and the footnotes close the form.
    const print::FormItem* doctor = f.find("VR_FIO");
    const print::FormItem* signature = f.find("signature");
    const print::FormItem* filled = f.find("filled");
    ASSERT_TRUE(doctor && signature && filled && f.find("DZ") && f.find("footnote:1"));
    EXPECT_EQ(signature->text, "подпись ____________________");
    EXPECT_EQ(filled->text, "Дата заполнения:");
    EXPECT_EQ(f.find("DZ")->text, "21.03.2018");
    EXPECT_GT(doctor->rect.top(), f.find("item:31")->rect.bottom() - 0.01);
    EXPECT_GT(filled->rect.top(), doctor->rect.top());
    EXPECT_GT(f.find("footnote:1")->rect.top(), filled->rect.bottom() - 0.01);
    // Blank lines of the paper form: the referral, the delivery.
    bool referral = false, delivery = false;
    for (const print::FormItem& i : f.items()) {
        // The blank lines are found by text and then tied to items 12 and 13 by an equal top.
        // Those items are known to exist, because the walk over the numbered items has already
        // asserted them.
        referral = referral || (i.text.startsWith("№ напр. ___") && i.rect.top() == f.find("item:12")->rect.top());
        delivery = delivery || (i.text.contains("Номер наряда ___") && i.rect.top() == f.find("item:13")->rect.top());
    }
    EXPECT_TRUE(referral);
    EXPECT_TRUE(delivery);
}

// Prints four combinations of case and payment kind and checks that the layout stays whole while
// the contents change; even the card of a case that was not found has every numbered item and its
// empty boxes.
TEST_F(StatCardTest, PrintedCardFollowsSickLeaveAndPaymentKind)
{
    struct Case {
        int idIll;
        int curOplat;
        const char* sickStart;
        const char* sickEnd;
        const char* bedDays;
        const char* fio;
    } cases[] = {
        {9301, 1, "02.10.2018", "12.10.2018", "12", "СИДОРОВ П.И."}, // KDMTL
        {9301, 2, "02.10.2018", "12.10.2018", "9", "СИДОРОВ П.И."},  // the budget: KDF
        {9302, 3, "", "", "4", "КОЗЛОВ И.."},                          // no sick leave (30.12.1899)
        {9399, 1, "", "", "", ""},                                     // not found: the empty form
    };
    for (const Case& c : cases) {
        // Set before the card is built and printed, as the bed days follow it: case 9301 prints 12
        // under kind 1 and 9 under kind 2.
        CurOplat = c.curOplat;
        TStatCardForm card(*data);
        card.Prepare(c.idIll, 930, 1, "дневной", true);
        const print::FormPage f = card.PrintForm();
        // Marks failures with the case and the kind in one number: 9301 under kind 2 shows as
        // 93012.
        SCOPED_TRACE(c.idIll * 10 + c.curOplat);
        expectOnOnePage(f);
        for (const QString& n : cardItems())
            EXPECT_TRUE(f.find("item:" + n)) << n.toStdString();
        ASSERT_TRUE(f.find("BL1_START") && f.find("BL1_END") && f.find("KD") && f.find("FIO2"));
        EXPECT_EQ(f.find("BL1_START")->text, QString::fromUtf8(c.sickStart));
        EXPECT_EQ(f.find("BL1_END")->text, QString::fromUtf8(c.sickEnd));
        EXPECT_EQ(f.find("KD")->text, QString::fromUtf8(c.bedDays));
        EXPECT_EQ(f.find("FIO2")->text, QString::fromUtf8(c.fio));
        // The printed kind of payment is the same in the four runs, so it does not come from
        // CurOplat.
        EXPECT_EQ(f.find("OPLAT_KIND")->text, "ОМС");
        EXPECT_EQ(f.find("QRLStacName")->text, "дневной");
    }
    // Puts insurance back as the payment kind for the tests that follow.
    CurOplat = 1;
}

TEST_F(StatCardTest, PrintWritesOneAuditRowOfKind2)
{
    AuthMode = true;
    // Clears the audit rows so that the count of one below can only come from this print. The row
    // carries the case number as its comment and type_p 2.
    main().execute("delete from audit");
    TStatCardForm card(*data);
    card.Prepare(9302, 930, 1, "круглосуточный", true);
    print::FormPage page;
    // Hands in a page to receive the form, so its contents can be checked along with the audit
    // row.
    card.Button1Click(&page);
    ASSERT_TRUE(page.find("item:1"));
    EXPECT_EQ(page.find("NOMIB")->text, "78");
    EXPECT_EQ(main().scalar("select count(*) from audit").toInt(), 1);
    EXPECT_EQ(main().scalar("select comment from audit").toString(), "9302");
    EXPECT_EQ(main().scalar("select type_p from audit").toInt(), 2);
    AuthMode = false;
}

TEST_F(StatCardTest, CardRendersToAOnePageA4Pdf)
{
    TStatCardForm card(*data);
    card.Prepare(9301, 930, 1, "круглосуточный", true);
    zared::testing::TempDir dir;
    const QString path = dir.file("card.pdf");
    QString error;
    ASSERT_TRUE(card.PrintForm().printToPdf(path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Latin-1 turns every byte into one character, so the binary parts of the PDF cannot upset the
    // decoding and the plain-text markers stay searchable.
    const QString pdf = QString::fromLatin1(file.readAll());
    // The lookahead skips "/Type /Pages", the node of the page tree, which would otherwise be
    // counted as a second page.
    EXPECT_EQ(pdf.count(QRegularExpression("/Type\\s*/Page(?![s])")), 1);
    // A4 in points: 595 x 842.
    const QRegularExpressionMatch box = QRegularExpression("/MediaBox\\s*\\[\\s*0\\s+0\\s+([\\d.]+)\\s+([\\d.]+)").match(pdf);
    ASSERT_TRUE(box.hasMatch());
    // A point is 1/72 inch: 210 mm / 25.4 * 72 gives 595.3, and 297 mm gives 841.9. The tolerance
    // of 1 admits sizes rounded to whole points.
    EXPECT_NEAR(box.captured(1).toDouble(), 595.3, 1.0);
    EXPECT_NEAR(box.captured(2).toDouble(), 841.9, 1.0);
    // The folder does not exist, so the file cannot be created; the call has to report that by
    // returning false and filling in the error text.
    EXPECT_FALSE(print::FormPage().printToPdf(dir.file("no/such/folder/card.pdf"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(StatCardTest, RegisterOpensTheCardOfItsCurrentCase)
{
    data->OpenReportsAll();
    // The register window works on the current report, so the position has to be on 930 before the
    // window is opened.
    ASSERT_TRUE(data->ReportsAll->locate("REPN", 930));
    TFormReestr reestr(*data);
    reestr.Enter2Reestr(true, false);
    // SetCurrent(0) needs at least one listed case, so an empty list ends the test here.
    ASSERT_FALSE(reestr.Listed().empty());
    EXPECT_TRUE(reestr.BitBtnStat->isEnabled());
    reestr.SetCurrent(0);
    reestr.BitBtnStatClick(false);
    // The card is compared with the register's own current row and not with a fixed number, so the
    // test does not depend on the order of the list.
    EXPECT_EQ(reestr.StatCard().Field("ID_ILL"), reestr.ReestrField("ID_ILL").toString());
    EXPECT_EQ(reestr.StatCard().LabelSTAC->text(), reestr.LabelTS->text());
}

} // namespace
