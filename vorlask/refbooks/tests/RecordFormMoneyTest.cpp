// Money in the forms of the reference books: a plan row's amounts, read through either way to the
// server, show as stored, with the column's decimals; a row edited in another field and saved
// keeps them; a box keeps what is typed, and a value its column cannot hold is refused by the
// field's name as the form calls it, never cut to fit.

#include "PlanBook.h"
#include "RecordForm.h"

#include "CommonU.h"

#include "platform/db/ColumnCheck.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/RowEdit.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/testing/TestDatabase.h"
#include "common/tests/TypeKeys.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TestDatabase;

namespace {

// About one two-decimal amount in seven came back with binary noise (0.35, 0.57, 0.70, 240000.55).
const char* const kAmounts[] = {"0.35",  "0.57",        "0.70",       "240000.55",  "99999999.99", "0.07",
                                "1.10",  "4.35",        "8.20",       "19.99",      "33333333.33", "1234567.89",
                                "0.01",  "-0.57",       "1000000.01", "9999999999999.99"};

QList<RecordField> planFields()
{
    return {{"PROFILE", "Профиль койки", RecordField::Lookup, {}, "select TIP_PROF, NAME from PROFIL order by NAME"},
            {"RY", "к/д год РУ", RecordField::Number},
            {"PG_RY", "План госпитализаций РУ", RecordField::Number},
            {"SUM_RY", "Финанс. год, руб. РУ", RecordField::Number},
            {"SUM_SY", "Финанс. год, руб. РСУ", RecordField::Number},
            {"LONGTIMEILL", "Средняя длительность госпитализации", RecordField::Number}};
}

QLineEdit* box(RecordForm& form, const char* field)
{
    return form.findChild<QLineEdit*>(QString::fromLatin1(field));
}

class RecordFormMoneyTest : public ::testing::TestWithParam<db::StatementPath> {
protected:
    static void SetUpTestSuite()
    {
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        direct = db->connect(db::StatementPath::Direct).release();
        db->connection().execute("insert into LPU (ID, NAME) values (301, 'Больница 301')");
        db->connection().execute(
            "update or insert into PROFIL (TIP_PROF, NAME) values (71, 'Терапия') matching (TIP_PROF)");
    }
    static void TearDownTestSuite()
    {
        delete direct;
        delete db;
    }
    void SetUp() override
    {
        for (const char* t : {"plan_div", "plan2month", "planindex"})
            db->connection().execute(QStringLiteral("delete from ") + QLatin1String(t));
        WorkYear = 2012;
    }
    void TearDown() override { WorkYear = 0; }
    static db::Connection& on(db::StatementPath path)
    {
        return path == db::StatementPath::Direct ? *direct : db->connection();
    }
    // A plan row with `amount` in SUM_RY and SUM_SY, written through `writer`.
    static int planRow(db::Connection& writer, int id, const QString& amount)
    {
        writer.execute("insert into PLANINDEX (ID, LPU, OPLAT, TS, PROFILE, NSZ, RY, PG_RY, SUM_RY, SUM_SY, LONGTIMEILL, YEARS) "
                       "values (:id, 301, 1, 1, 71, 0, 10, 2, :s, :s, 7.3, 2012)",
                       {{"id", id}, {"s", amount}});
        return id;
    }
    static QString stored(const char* column, int id)
    {
        return db->connection()
            .scalar(QStringLiteral("select cast(%1 as varchar(30)) from PLANINDEX where ID = :id").arg(QLatin1String(column)),
                    {{"id", id}})
            .toString();
    }

    static inline TestDatabase* db = nullptr;
    static inline db::Connection* direct = nullptr;
};

TEST_P(RecordFormMoneyTest, AmountsShowAsStoredAndStayAsTheyWereWhenAnotherFieldIsSaved)
{
    db::Connection& c = on(GetParam());
    int id = 0;
    for (const char* a : kAmounts) {
        const QString amount = QString::fromLatin1(a);
        SCOPED_TRACE(a);
        // Written through the other way to the server than the form reads through.
        planRow(on(GetParam() == db::StatementPath::Direct ? db::StatementPath::Driver : db::StatementPath::Direct), ++id,
                amount);
        ASSERT_EQ(stored("SUM_RY", id), amount);

        RecordForm form(c, planFields(), 2);
        ASSERT_TRUE(form.loadRow(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id));
        EXPECT_EQ(box(form, "SUM_RY")->text(), amount) << "shown with the column's two decimals";
        EXPECT_EQ(box(form, "SUM_SY")->text(), amount);
        EXPECT_EQ(box(form, "RY")->text(), QStringLiteral("10"));
        EXPECT_EQ(box(form, "LONGTIMEILL")->text(), QStringLiteral("7.3"));

        // The user changes only the bed days and saves.
        box(form, "RY")->selectAll();
        QTest::keyClicks(box(form, "RY"), QStringLiteral("11"));
        ASSERT_TRUE(form.isModified());
        form.save(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id, false);
        EXPECT_EQ(stored("RY", id), QStringLiteral("11"));
        EXPECT_EQ(stored("SUM_RY", id), amount);
        EXPECT_EQ(stored("SUM_SY", id), amount);
    }
}

TEST_P(RecordFormMoneyTest, AFloatingPointFigureShowsAsANumberAndStaysWhenAnotherFieldIsSaved)
{
    // Round figures of a floating-point column (a plan's costs in roubles) and small fractions,
    // stored by an earlier load: the box shows them as the user would type them, and a row
    // changed in another field saves with them as they were.
    db::Connection& c = on(GetParam());
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"100000", "100000"}, {"200000", "200000"}, {"1000000", "1000000"}, {"25000000", "25000000"},
                 {"0.0001", "0.0001"},  {"7.3", "7.3"}};
    int id = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.stored);
        planRow(c, ++id, QStringLiteral("1.00"));
        c.execute(QStringLiteral("update PLANINDEX set LONGTIMEILL = %1 where ID = :id").arg(QLatin1String(k.stored)),
                  {{"id", id}});
        const double before = db->connection().scalar("select LONGTIMEILL from PLANINDEX where ID = :id", {{"id", id}}).toDouble();
        RecordForm form(c, planFields(), 2);
        ASSERT_TRUE(form.loadRow(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id));
        EXPECT_EQ(box(form, "LONGTIMEILL")->text(), QString::fromLatin1(k.shown));
        box(form, "RY")->selectAll();
        QTest::keyClicks(box(form, "RY"), QStringLiteral("11"));
        EXPECT_NO_THROW(form.save(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id, false));
        EXPECT_EQ(stored("RY", id), QStringLiteral("11"));
        EXPECT_EQ(db->connection().scalar("select LONGTIMEILL from PLANINDEX where ID = :id", {{"id", id}}).toDouble(), before);
    }
}

TEST_P(RecordFormMoneyTest, APlanRowChangedInTheDialogKeepsItsMoney)
{
    // As "Изменить" of the plan page stores it: the form's values through the plan book, which
    // also spreads the year over its months and adds them up again.
    db::Connection& c = on(GetParam());
    int id = 0;
    for (const char* a : {"240000.55", "0.57", "0.70", "99999999.99", "0.35"}) {
        const QString amount = QString::fromLatin1(a);
        SCOPED_TRACE(a);
        planRow(c, ++id, amount);
        RecordForm form(c, planFields(), 2);
        form.bindTable(QStringLiteral("PLANINDEX"));
        form.loadRow(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id);
        box(form, "PG_RY")->selectAll();
        QTest::keyClicks(box(form, "PG_RY"), QStringLiteral("3"));
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        ASSERT_EQ(PlanBook(c).storePlanRow(id, form.edit(), {301, 1, 1, 2012, false}), id);
        EXPECT_EQ(stored("PG_RY", id), QStringLiteral("3"));
        EXPECT_EQ(stored("SUM_RY", id), amount);
    }
}

TEST_P(RecordFormMoneyTest, AFormSavedTwiceWithoutClosingTakesWhatItStoredAsRead)
{
    // A form that stays open after a save: the field shows what was stored, and saving it again
    // is an edit of the row as the first save left it, whatever way the figure was typed. Another
    // workplace's change after that is still told, naming the field as stored.
    db::Connection& c = on(GetParam());
    db::Connection& other = on(GetParam() == db::StatementPath::Direct ? db::StatementPath::Driver : db::StatementPath::Direct);
    const struct {
        const char* field;
        const char* caption;
        const char* typed;
        const char* shown; // the box once saved: the figure as stored
        const char* again;
        const char* shownAgain;
        const char* otherShown; // 3, stored by another workplace
    } cases[] = {
        {"SUM_RY", "Финанс. год, руб. РУ", "240000.5", "240000.50", "250000.5", "250000.50", "3.00"},
        {"SUM_RY", "Финанс. год, руб. РУ", "240000,5", "240000.50", "250000", "250000.00", "3.00"},
        {"SUM_SY", "Финанс. год, руб. РСУ", "7", "7.00", "8,1", "8.10", "3.00"},
        {"LONGTIMEILL", "Средняя длительность госпитализации", "9.50", "9.5", "9,25", "9.25", "3"},
    };
    int id = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.field) + " = " + k.typed);
        planRow(c, ++id, QStringLiteral("1.00"));
        RecordForm form(c, planFields(), 2);
        ASSERT_TRUE(form.loadRow(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id));
        QLineEdit* b = box(form, k.field);
        const auto typeAndSave = [&](const char* text) {
            b->selectAll();
            typeKeys(b, QString::fromUtf8(text));
            form.save(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id, false);
        };
        // What a form read afresh shows of the field.
        const auto asStored = [&] {
            RecordForm fresh(c, planFields(), 2);
            fresh.loadRow(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id);
            return box(fresh, k.field)->text();
        };
        typeAndSave(k.typed);
        EXPECT_EQ(b->text(), QString::fromUtf8(k.shown));
        EXPECT_EQ(asStored(), QString::fromUtf8(k.shown));
        ASSERT_NO_THROW(typeAndSave(k.again)) << "the form's own first save taken for another workplace's";
        EXPECT_EQ(asStored(), QString::fromUtf8(k.shownAgain));
        ASSERT_NO_THROW(form.save(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), id, false)) << "saved as it stands";

        other.execute(QStringLiteral("update PLANINDEX set %1 = 3 where ID = :id").arg(QLatin1String(k.field)), {{"id", id}});
        try {
            typeAndSave(k.typed);
            ADD_FAILURE() << "another workplace's change written over";
        } catch (const db::RowChangedError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("«%1»: было «%2», теперь «%3»")
                                                 .arg(QString::fromUtf8(k.caption), QString::fromUtf8(k.shownAgain),
                                                      QString::fromUtf8(k.otherShown))))
                << e.message().toStdString();
        }
        EXPECT_EQ(asStored(), QString::fromUtf8(k.otherShown));
    }
}

TEST_P(RecordFormMoneyTest, ABoxKeepsWhatIsTypedAndARefusalNamesTheField)
{
    db::Connection& c = on(GetParam());
    planRow(c, 1, QStringLiteral("1.00"));
    RecordForm form(c, planFields(), 2);
    form.loadRow(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), 1);
    QLineEdit* sum = box(form, "SUM_RY");
    // Typed over the decimal, floating-point and whole-number boxes: every character stays, and
    // what the column cannot hold is refused by the field's name with nothing stored; "," is the
    // point.
    struct Case {
        const char* field;
        const char* typed;
        const char* refusal; // empty: stored, as the column shows it
        const char* stored;
    };
    const Case cases[] = {
        {"SUM_RY", "240000,555", "Значение \"240000,555\" не помещается в поле \"Финанс. год, руб. РУ\": можно не больше 2 знаков "
                                 "после запятой", "1.00"},
        {"SUM_RY", "99999999999999999", "Значение \"99999999999999999\" не помещается в поле \"Финанс. год, руб. РУ\": допустимы "
                                        "числа от -90071992547409.92 до 90071992547409.92", "1.00"},
        {"SUM_RY", "240 000,55", "В поле \"Финанс. год, руб. РУ\" введено \"240 000,55\": это не число", "1.00"},
        {"SUM_RY", "240000,55x", "В поле \"Финанс. год, руб. РУ\" введено \"240000,55x\": это не число", "1.00"},
        {"SUM_RY", "240000,5", "", "240000.50"},
        {"LONGTIMEILL", "9,5 дня", "В поле \"Средняя длительность госпитализации\" введено \"9,5 дня\": это не число",
         "7.3"},
        {"LONGTIMEILL", "abc", "В поле \"Средняя длительность госпитализации\" введено \"abc\": это не число", "7.3"},
        {"LONGTIMEILL", "9,5", "", "9.5"},
        {"RY", "1 000", "В поле \"к/д год РУ\" введено \"1 000\": нужно целое число", "10"},
        {"RY", "1000", "", "1000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.field) + " = " + k.typed);
        RecordForm fresh(c, planFields(), 2);
        fresh.loadRow(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), 1);
        QLineEdit* b = box(fresh, k.field);
        b->selectAll();
        typeKeys(b, QString::fromUtf8(k.typed));
        EXPECT_EQ(b->text(), QString::fromUtf8(k.typed)) << "no typed character is dropped";
        // The floating-point column as a number; the others as the database writes them.
        const auto now = [&] {
            return QLatin1String(k.field) == QLatin1String("LONGTIMEILL")
                ? QString::number(db->connection().scalar("select LONGTIMEILL from PLANINDEX where ID = 1").toDouble())
                : stored(k.field, 1);
        };
        const QString before = now();
        try {
            fresh.save(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), 1, false);
            EXPECT_STREQ(k.refusal, "") << "stored";
        } catch (const db::ColumnValueError& e) {
            EXPECT_EQ(dialogs::failureText(e), QString::fromUtf8(k.refusal));
            EXPECT_EQ(now(), before) << "nothing stored";
        }
        EXPECT_EQ(now(), QString::fromUtf8(k.stored));
    }
    c.execute(QStringLiteral("update PLANINDEX set SUM_RY = 1, LONGTIMEILL = 7.3, RY = 10 where ID = 1"));
    form.loadRow(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), 1);

    // A whole-number box keeps a point as typed (dropped, "12.5" would become 125): the form
    // refuses it by the field's name and stores nothing.
    QLineEdit* days = box(form, "RY");
    days->clear();
    typeKeys(days, QStringLiteral("12,5"));
    EXPECT_EQ(days->text(), QStringLiteral("12,5"));
    try {
        form.save(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), 1, false);
        ADD_FAILURE() << "accepted";
    } catch (const db::ColumnValueError& e) {
        EXPECT_EQ(dialogs::failureText(e),
                  QStringLiteral("В поле \"к/д год РУ\" введено \"12,5\": нужно целое число"));
        EXPECT_TRUE(dialogs::failureDetails(e).contains(QStringLiteral("PLANINDEX.RY INTEGER"))) << dialogs::failureDetails(e).toStdString();
    }
    EXPECT_EQ(stored("RY", 1), QStringLiteral("10"));
    days->setText(QStringLiteral("11"));

    sum->setText(QStringLiteral("240000,55"));
    EXPECT_EQ(form.values().value(QStringLiteral("SUM_RY")), QVariant(QStringLiteral("240000.55")));
    form.save(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), 1, false);
    EXPECT_EQ(stored("SUM_RY", 1), QStringLiteral("240000.55"));

    // A third decimal is refused by the column's check, told of the field as the form calls
    // it; the table, column and real type go to the log.
    sum->setText(QStringLiteral("240000.555"));
    try {
        form.save(QStringLiteral("PLANINDEX"), QStringLiteral("ID"), 1, false);
        ADD_FAILURE() << "accepted";
    } catch (const db::ColumnValueError& e) {
        EXPECT_EQ(dialogs::failureText(e), QStringLiteral("Значение \"240000.555\" не помещается в поле \"Финанс. год, руб. "
                                                          "РУ\": можно не больше 2 знаков после запятой"));
        const QString details = dialogs::failureDetails(e);
        EXPECT_TRUE(details.contains(QStringLiteral("PLANINDEX.SUM_RY NUMERIC(15,2)"))) << details.toStdString();
    }
    EXPECT_EQ(stored("SUM_RY", 1), QStringLiteral("240000.55"));

    // The plan page stores through its book: the same words.
    try {
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        PlanBook(c).storePlanRow(1, form.edit(), {301, 1, 1, 2012, false});
        ADD_FAILURE() << "accepted";
    } catch (const db::ColumnValueError& e) {
        EXPECT_TRUE(form.named(e).message().contains(QStringLiteral("\"Финанс. год, руб. РУ\"")))
            << form.named(e).message().toStdString();
        EXPECT_FALSE(form.named(e).message().contains(QStringLiteral("NUMERIC")));
    }
}

INSTANTIATE_TEST_SUITE_P(BothWays, RecordFormMoneyTest,
                         ::testing::Values(db::StatementPath::Driver, db::StatementPath::Direct),
                         [](const auto& info) {
                             return std::string(info.param == db::StatementPath::Direct ? "Direct" : "Driver");
                         });

} // namespace
