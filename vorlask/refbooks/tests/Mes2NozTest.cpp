/*
 * Checks how a list of diagnosis codes such as "A00-A09,K35" is matched against single codes, and
 * how the table MES2NOZ is rebuilt from such matches. The first tests work on strings alone and
 * need no database. The later ones share one database whose three tables are emptied before each
 * test; they put in standards and directory codes, run the rebuild directly or through its form,
 * and read the result back as short strings. A failed rebuild must leave the old rows of MES2NOZ
 * in place, so a row with the code OLD serves as a marker.
 */
#include "FormMes2NozLoadU.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::DialogKind;
using zared::testing::TestDatabase;

#include "common/DateEdits.h"
#include <QLabel>
#include <QPushButton>

// Each list is tried with codes it must cover and codes just outside it. One digit after the point
// stands for its whole ten: "A01.1" covers A01.10 to A01.19, but "A01.10" does not cover A01.1. In
// a range the ends follow the same reading, so "A01.05-A01.12" takes A01.5 and A01.05 and leaves
// out A01.4. A range across two letters, "A01-B09", covers nothing, and the comparison heeds case:
// a01 is not in "A01".
TEST(NozologInListTest, EveryItemForm)
{
    struct Case {
        const char* list;
        QStringList covered;
        QStringList notCovered;
    } cases[] = {
        {"A01", {"A01", "A01.0", "A01.5", "A01.05", "A01.15", "A01.99"}, {"A02", "A01.1000", "A011", "A01.X", "a01"}},
        {"A01.1", {"A01.1", "A01.10", "A01.19"}, {"A01", "A01.2", "A01.1X"}},
        {"A01.10", {"A01.10"}, {"A01.1", "A01.11", "A01"}},
        {"A01-A09", {"A01", "A05.1", "A09.99", "A09"}, {"A00", "A10", "B05"}},
        {"A01-B09", {}, {"A01", "B05"}},
        {"A01.1-A03", {"A01.1", "A01.15", "A02", "A02.7", "A03", "A03.4"}, {"A01", "A01.2", "A04"}},
        // As written: the headings after the first run up to the last one whole.
        {"A01-A03.2", {"A01", "A01.7", "A02.33", "A03.2", "A03.20", "A03.22", "A03.9"}, {"A04", "A00", "A01.2X"}},
        {"A01.1-A01.5", {"A01.1", "A01.3", "A01.5", "A01.39", "A01"}, {"A01.6", "A01.0", "A02"}},
        {"A01.1-A03.5", {"A01.1", "A01.17", "A02.3", "A03", "A03.8"}, {"A01.2", "A04"}},
        {"A01.10-A01.15", {"A01.10", "A01.12", "A01.15"}, {"A01.16", "A01.9", "A01.1", "A01"}},
        {"A01.05-A01.12", {"A01.5", "A01.05", "A01.09", "A01.10", "A01.12"}, {"A01.4", "A01.04", "A01.13"}},
        {"A00-A09,K35", {"A05.1", "A09.99", "K35.3", "K35"}, {"A10", "K36"}},
        // Items are not trimmed: a blank after a comma spoils the item.
        {"A00, A01", {"A00.1"}, {"A01", "A01.1"}},
        // A heading with a point: the heading and every sub-code.
        {"A01.", {"A01.", "A01", "A01.5", "A01.05", "A01.15"}, {"A02"}},
        // A trailing comma or blank rest ends the walk.
        {"K35,", {"K35"}, {"K36"}},
        {"K35, ", {"K35.1"}, {""}},
    };
    // An empty `covered` or `notCovered` just skips its loop. The messages name the list and the
    // code, because one case makes many checks.
    for (const Case& c : cases) {
        const QString list = QString::fromLatin1(c.list);
        for (const QString& code : c.covered)
            EXPECT_TRUE(NozologInList(code, list)) << c.list << " should cover " << code.toStdString();
        for (const QString& code : c.notCovered)
            EXPECT_FALSE(NozologInList(code, list)) << c.list << " should not cover " << code.toStdString();
    }
}

TEST(NozologInListTest, CodesArePreparedBeforeTheComparison)
{
    // Padded codes of the directory (char 7), seven characters cut to six, "*" and "+" gone.
    EXPECT_TRUE(NozologInList(QStringLiteral("A01    "), QStringLiteral("A01")));
    // Without the blanks of the padded code this is an exact match; with them the part after the
    // point would not be a plain number.
    EXPECT_TRUE(NozologInList(QStringLiteral("A01.1  "), QStringLiteral("A01.1")));
    // The seventh character is dropped: A01.123 becomes A01.12, which equals the item. The last
    // check of this test uses the same cut to show that A01.13 is still told apart.
    EXPECT_TRUE(NozologInList(QStringLiteral("A01.123"), QStringLiteral("A01.12")));
    EXPECT_TRUE(NozologInList(QStringLiteral("A17.0+"), QStringLiteral("A17.0")));
    EXPECT_TRUE(NozologInList(QStringLiteral("G01*"), QStringLiteral("G01")));
    // Both marks go, which leaves A18.0, a sub-code of the heading A18.
    EXPECT_TRUE(NozologInList(QStringLiteral("A18.0+*"), QStringLiteral("A18")));
    EXPECT_FALSE(NozologInList(QStringLiteral("A01.123"), QStringLiteral("A01.13")));
}

// The list is read in the constructor of NozologList, so a bad item is reported before a code is
// compared. The exception carries the item's text for the message shown to the user.
TEST(NozologInListTest, NumbersThatAreNotNumbersNameTheItem)
{
    // The letter stands in place of a digit in either end of a range, before or after the point;
    // in the second list a good item, K35, comes first.
    for (const char* list : {"A0x-A09", "K35,A01.1-A0y", "A01-A03.z", "A01.a-A01.5", "A01.1x-A01.15"}) {
        try {
            NozologList l{QString::fromLatin1(list)};
            ADD_FAILURE() << list << " parsed";
        } catch (const NozologListError& e) {
            // This check is needed beside the next one: an empty string is contained in any list
            // and would pass there.
            EXPECT_FALSE(e.item().isEmpty());
            EXPECT_TRUE(QString::fromLatin1(list).contains(e.item())) << e.item().toStdString();
        }
    }
    // Two letters in a range: nothing to convert, nothing covered.
    EXPECT_NO_THROW(NozologList(QStringLiteral("A0x-B09")));
}

TEST(NozologInListTest, StrReplaceAllContinuesAfterEachReplacement)
{
    // After the first "aa" becomes "a", the search goes on behind it, where a single "a" is left,
    // so the result is "aa". Starting again from the beginning would shrink it to "a".
    EXPECT_EQ(StrReplaceAll(QStringLiteral("aaa"), QStringLiteral("aa"), QStringLiteral("a")), QStringLiteral("aa"));
    EXPECT_EQ(StrReplaceAll(QStringLiteral("A1*+*"), QStringLiteral("*"), QString()), QStringLiteral("A1+"));
    // An empty search string leaves the text as it is.
    EXPECT_EQ(StrReplaceAll(QStringLiteral("xyz"), QString(), QStringLiteral("q")), QStringLiteral("xyz"));
    // The replacement contains the searched text. Searching the inserted "bb" again would never
    // come to an end.
    EXPECT_EQ(StrReplaceAll(QStringLiteral("abab"), QStringLiteral("b"), QStringLiteral("bb")), QStringLiteral("abbabb"));
}

namespace {

// One database serves the suite, and SetUp empties the tables, so a test sees only the rows it
// puts in itself.
class Mes2NozRebuildTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = TestDatabase::create(QStringLiteral("report")).release(); }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override
    {
        for (const char* t : {"MES", "NOZOLOG", "MES2NOZ"})
            c().execute(QStringLiteral("delete from ") + QString::fromLatin1(t));
    }
    static db::Connection& c() { return db->connection(); }
    // Puts in one standard; an invalid `to` is stored as NULL, which is an open end.
    static void mes(const char* kod, const char* list, const QDate& from, const QDate& to, int srok)
    {
        c().execute(QStringLiteral("insert into MES (KOD, NOZOLOG, DATEFROM, DATETO, SROK, KURACIA)"
                                   " values (:k, :n, :f, :t, :s, 1)"),
                    {{"k", QString::fromLatin1(kod)}, {"n", QString::fromLatin1(list)}, {"f", from},
                     {"t", to.isValid() ? QVariant(to) : QVariant()}, {"s", srok}});
    }
    static void noz(int id, const char* code)
    {
        c().execute(QStringLiteral("insert into NOZOLOG (ID, CODE) values (:i, :c)"),
                    {{"i", id}, {"c", QString::fromLatin1(code)}});
    }
    // Each row becomes "code>standard/term", sorted by code and then standard, so a whole table
    // can be compared in one line. A NULL term leaves nothing after the stroke: "OLD>1/".
    static QStringList pairs()
    {
        db::Query q(c(), QStringLiteral("select CODE, MES, SROK from MES2NOZ order by CODE, MES"));
        QStringList out;
        for (q.open(); !q.eof(); q.next())
            out << q.fieldByName("CODE").asString() + QLatin1Char('>') + q.fieldByName("MES").asString()
                       + QLatin1Char('/') + q.fieldByName("SROK").asString();
        return out;
    }
    static TestDatabase* db;
};
TestDatabase* Mes2NozRebuildTest::db = nullptr;

} // namespace

TEST_F(Mes2NozRebuildTest, StandardsValidOnTheDateCoverTheirCodes)
{
    mes("1001", "A00-A09,K35", QDate(2024, 1, 1), QDate(), 10);
    mes("1002", "k35.1", QDate(2024, 1, 1), QDate(), 5);          // lower case: letter chosen, item not equal
    mes("1003", "K35", QDate(2023, 1, 1), QDate(2023, 12, 31), 7); // not valid on the date
    noz(1, "A05.1");
    noz(2, "K35.3");
    noz(3, "A10");
    noz(4, "K35");
    // A row left from an earlier rebuild. It must be gone afterwards, as the rebuild replaces the
    // whole table.
    c().execute(QStringLiteral("insert into MES2NOZ (CODE, MES) values ('OLD', '1')"));
    // The result is the number of pairs written. Standard 1001 covers A05.1 by its range and K35
    // and K35.3 by its second item; A10 lies outside, and 1003 ended in 2023.
    EXPECT_EQ(RebuildMes2Noz(c(), QDate(2024, 6, 1)), 3);
    EXPECT_EQ(pairs(), (QStringList{"A05.1>1001/10", "K35>1001/10", "K35.3>1001/10"}));
}

TEST_F(Mes2NozRebuildTest, ABadItemOrAnEmptyDirectoryChangesNothing)
{
    c().execute(QStringLiteral("insert into MES2NOZ (CODE, MES) values ('OLD', '1')"));
    mes("2001", "A01", QDate(2024, 1, 1), QDate(), 3);
    // The standard is valid on the date, but NOZOLOG has no codes yet, and that is reported by an
    // exception of its own.
    EXPECT_THROW(RebuildMes2Noz(c(), QDate(2024, 6, 1)), EmptyNozologs);
    EXPECT_EQ(pairs(), QStringList{"OLD>1/"});

    noz(1, "A01");
    // The first item is good and matches the directory, so the failure comes from the second one
    // only.
    mes("2002", "A01,Bx1-B09", QDate(2024, 1, 1), QDate(), 3);
    try {
        RebuildMes2Noz(c(), QDate(2024, 6, 1));
        ADD_FAILURE() << "rebuilt";
    } catch (const std::runtime_error& e) {
        const QString text = QString::fromUtf8(e.what());
        // The message has to name both the standard and the item, otherwise the user could not
        // find the bad entry among many standards.
        EXPECT_TRUE(text.contains(QStringLiteral("2002")) && text.contains(QStringLiteral("Bx1-B09"))) << e.what();
    }
    // Standard 2001 covers A01 and could have given a pair; the old row standing alone shows that
    // no partial result was kept.
    EXPECT_EQ(pairs(), QStringList{"OLD>1/"});
}

TEST_F(Mes2NozRebuildTest, TheDialogTellsHowTheRebuildEnded)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // The scripted dialogs are put in place before the form is used, so its messages are recorded
    // and do not wait for a click.
    TFormMes2NozLoad form(c());
    // Without a date nothing happens.
    form.DEMES2NOZOn->setDate(QDate());
    form.Button2Click();
    EXPECT_TRUE(dlg.messages().isEmpty());
    form.DEMES2NOZOn->setDate(QDate(2024, 6, 1));
    form.Button2Click();
    // NOZOLOG is empty at this point, so the form turns the exception into a message. The same
    // form is used again below, after a code and a standard were put in.
    EXPECT_EQ(dlg.texts(DialogKind::Error), QStringList{"Справочник нозологий пуст"});
    noz(1, "K35");
    mes("3001", "K35", QDate(2024, 1, 1), QDate(), 4);
    form.Button2Click();
    EXPECT_EQ(dlg.texts(DialogKind::Information), QStringList{"Пересчет соответствия прошел успешно."});
    EXPECT_EQ(form.LNozolog->text(), "K35");
    // Both buttons must be usable again after a rebuild, also after one that followed a failure.
    EXPECT_TRUE(form.Button1->isEnabled() && form.Button2->isEnabled());
    EXPECT_EQ(pairs(), QStringList{"K35>3001/4"});
}
