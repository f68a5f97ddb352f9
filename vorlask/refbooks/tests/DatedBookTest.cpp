/*
 * Runs DatedBook against a real BOOK table in a database that the suite creates once and empties
 * before each test. Every load goes the same way: rows are planted, the answers to the expected
 * questions are queued in ScriptedDialogs, ScopedDialogs puts those dialogs in force, and the book
 * is called with a loader callback in place of a file. The checks then compare the outcome, the
 * rows left in the table and the texts the user was shown. The last test needs tables and a
 * trigger of its own, which it drops again because the database is shared.
 */
#include "DatedBook.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TestDatabase;

namespace {

class DatedBookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // release() hands ownership to the raw static pointer, so TearDownTestSuite has to delete
        // it.
        db = TestDatabase::createEmpty().release();
        db->connection().execute(QStringLiteral(
            "create table BOOK (CODE integer, DATEFROM date, DATETO date)"));
    }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override { c().execute(QStringLiteral("delete from BOOK")); }
    static db::Connection& c() { return db->connection(); }

    static void row(int code, const QDate& from, const QDate& to)
    {
        // An invalid `to` is bound as a null QVariant, which is how a test plants an open row:
        // row(1, kJan, QDate()) reads back as "1:01.01.2024-open".
        c().execute(QStringLiteral("insert into BOOK values (:c, :f, :t)"),
                    {{"c", code}, {"f", from}, {"t", to.isValid() ? QVariant(to) : QVariant()}});
    }
    // Rows as "code:from-to" (to "open" when null), in code order.
    static QStringList rows()
    {
        // The order is fixed by the query, since the tests compare whole lists and SQL promises no
        // order without it.
        db::Query q(c(), QStringLiteral("select * from BOOK order by CODE, DATEFROM"));
        QStringList out;
        for (q.open(); !q.eof(); q.next())
            out << QStringLiteral("%1:%2-%3")
                       .arg(q.fieldByName("CODE").asInt())
                       .arg(q.fieldByName("DATEFROM").asString())
                       .arg(q.fieldByName("DATETO").isNull() ? QStringLiteral("open") : q.fieldByName("DATETO").asString());
        return out;
    }
    // A loader that inserts code 9 for the period, or gives up like a cancelled file choice.
    static DatedBook::Loader loader(bool cancel, bool* called = nullptr)
    {
        // Captures are copies, so the callback may outlive loader() itself, but the flag behind
        // `called` must live until the load returns.
        return [=](const QDate& from, const QDate& to) {
            if (called)
                *called = true;
            if (cancel)
                return false;
            // The row goes in through c(), the same connection the book is given in the load
            // tests, so it belongs to whatever transaction the book holds open there.
            row(9, from, to);
            return true;
        };
    }
    static TestDatabase* db;
};
TestDatabase* DatedBookTest::db = nullptr;

const QDate kJan(2024, 1, 1), kJun(2024, 6, 1), kDec(2024, 12, 31), kMar(2024, 3, 1);

} // namespace

TEST_F(DatedBookTest, PeriodRulesTable)
{
    struct Case {
        const char* name;
        QList<std::pair<QDate, QDate>> existing;
        QDate from, to;
        // Queued in the order the questions come; an empty list means the case must be settled
        // without asking.
        QList<Answer> answers;
        DatedBook::Outcome outcome;
        // The table in the format of rows(): planted rows carry codes from 1 up, the loader's row
        // carries 9, so a refused case must show no 9.
        QStringList after;
    } cases[] = {
        {"no start date", {}, QDate(), QDate(), {}, DatedBook::Outcome::Refused, {}},
        {"empty book, open period", {}, kJan, QDate(), {}, DatedBook::Outcome::Loaded, {"9:01.01.2024-open"}},
        {"closed period inside a closed row", {{kJan, kDec}}, kMar, kJun, {}, DatedBook::Outcome::Refused,
         {"1:01.01.2024-31.12.2024"}},
        {"closed period ending inside a row", {{kMar, kDec}}, kJan, kJun, {}, DatedBook::Outcome::Refused,
         {"1:01.03.2024-31.12.2024"}},
        {"closed period after an open row's start", {{kJan, QDate()}}, kMar, kJun, {}, DatedBook::Outcome::Refused,
         {"1:01.01.2024-open"}},
        {"closed period enclosing a row", {{kMar, kJun}}, kJan, kDec, {}, DatedBook::Outcome::Refused,
         {"1:01.03.2024-01.06.2024"}},
        {"closed period before every row", {{kJun, kDec}}, kJan, kMar, {}, DatedBook::Outcome::Loaded,
         {"1:01.06.2024-31.12.2024", "9:01.01.2024-01.03.2024"}},
        {"open period on or before a row's end", {{kJan, kDec}}, kJun, QDate(), {}, DatedBook::Outcome::Refused,
         {"1:01.01.2024-31.12.2024"}},
        {"open period on an open row's start", {{kJun, QDate()}}, kJun, QDate(), {}, DatedBook::Outcome::Refused,
         {"1:01.06.2024-open"}},
        {"open period after an open row: closed and loaded", {{kJan, QDate()}}, kJun, QDate(), {Answer::Yes},
         DatedBook::Outcome::Loaded, {"1:01.01.2024-31.05.2024", "9:01.06.2024-open"}},
        {"open period after an open row: declined", {{kJan, QDate()}}, kJun, QDate(), {Answer::No},
         DatedBook::Outcome::Declined, {"1:01.01.2024-open"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // GoogleTest calls SetUp once for the whole test, so each case has to empty the table
        // itself or it would meet the rows of the case before.
        SetUp();
        int code = 1;
        for (const auto& [f, t] : k.existing)
            row(code++, f, t);
        dialogs::ScriptedDialogs dlg;
        for (Answer a : k.answers)
            dlg.answer(a);
        dialogs::ScopedDialogs scoped(dlg);
        DatedBook book(c(), QStringLiteral("BOOK"), mesBookTexts());
        // Periods include both end days. With a row open from 01.01.2024 and a load from
        // 01.06.2024 answered Yes, the old row ends on 31.05.2024, the day before, and row 9
        // starts on 01.06.2024.
        EXPECT_EQ(book.load(k.from, k.to, loader(false)), k.outcome);
        EXPECT_EQ(rows(), k.after);
        // An answer left over would mean that an expected question was never asked.
        EXPECT_EQ(dlg.pendingAnswers(), 0);
        if (k.outcome == DatedBook::Outcome::Refused)
            EXPECT_EQ(dlg.texts(DialogKind::Error).size(), 1);
    }
}

TEST_F(DatedBookTest, QuestionNamesTheCloseDateAndClosedIsToldBeforeTheNewRowsAreLoaded)
{
    row(1, kJan, QDate());
    dialogs::ScriptedDialogs dlg;
    dlg.answer(Answer::Yes);
    dialogs::ScopedDialogs scoped(dlg);
    DatedBook book(c(), QStringLiteral("BOOK"), mesBookTexts());
    // Filled from inside the loader, because once load() has returned the list of messages no
    // longer shows whether the closing was told before or after the rows came in.
    QStringList toldBeforeTheLoad;
    ASSERT_EQ(book.load(kJun, QDate(),
                        [&](const QDate& from, const QDate& to) {
                            toldBeforeTheLoad = dlg.texts(DialogKind::Information);
                            return loader(false)(from, to);
                        }),
              DatedBook::Outcome::Loaded);
    // ASSERT rather than EXPECT, since the next check indexes element 0.
    ASSERT_EQ(dlg.texts(DialogKind::Question).size(), 1);
    EXPECT_TRUE(dlg.texts(DialogKind::Question)[0].endsWith(QStringLiteral("Закрыть старые МЭСы датой 31.05.2024?")));
    const QStringList closed{QStringLiteral("МЭСы были успешно закрыты, теперь можно загрузить новые МЭСы")};
    EXPECT_EQ(toldBeforeTheLoad, closed);
    // The same list after the load: a repeated message would make it longer than the one seen by
    // the loader.
    EXPECT_EQ(dlg.texts(DialogKind::Information), closed) << "told once";
}

TEST_F(DatedBookTest, CancelledFileChoiceAfterAgreeingToCloseLeavesOldRowsOpen)
{
    row(1, kJan, QDate());
    dialogs::ScriptedDialogs dlg;
    dlg.answer(Answer::Yes);
    dialogs::ScopedDialogs scoped(dlg);
    bool called = false;
    DatedBook book(c(), QStringLiteral("BOOK"), mesBookTexts());
    EXPECT_EQ(book.load(kJun, QDate(), loader(true, &called)), DatedBook::Outcome::Cancelled);
    // Shows that the cancel came from the loader, after the closing was agreed to, and not from an
    // earlier exit.
    EXPECT_TRUE(called);
    EXPECT_EQ(rows(), QStringList{"1:01.01.2024-open"});
    EXPECT_EQ(dlg.texts(DialogKind::Information),
              (QStringList{QStringLiteral("МЭСы были успешно закрыты, теперь можно загрузить новые МЭСы"),
                           QStringLiteral("Новые МЭСы не загружены, прежние МЭСы остаются действующими")}))
        << "the closing told, and its undoing";
}

TEST_F(DatedBookTest, FailedLoadRollsBackTheClosingAndTellsWhy)
{
    row(1, kJan, QDate());
    dialogs::ScriptedDialogs dlg;
    dlg.answer(Answer::Yes);
    dialogs::ScopedDialogs scoped(dlg);
    DatedBook book(c(), QStringLiteral("BOOK"), mesBookTexts());
    const auto outcome = book.load(kJun, QDate(), [](const QDate& from, const QDate&) {
        // Inserted before the failing statement, so the rollback has to take back a new row as
        // well as the closing of row 1.
        row(9, from, QDate());
        // The missing table makes execute throw; load() has to turn that into Failed instead of
        // letting the exception reach the caller.
        c().execute(QStringLiteral("insert into NO_SUCH_TABLE values (1)"));
        return true;
    });
    EXPECT_EQ(outcome, DatedBook::Outcome::Failed);
    EXPECT_EQ(rows(), QStringList{"1:01.01.2024-open"});
    ASSERT_EQ(dlg.texts(DialogKind::Error).size(), 1);
    // Only the ending is pinned: the part before the line break tells the reason for the failure.
    EXPECT_TRUE(dlg.texts(DialogKind::Error)[0].endsWith(QStringLiteral("\nНовые МЭСы не загружены, прежние МЭСы остаются действующими")));
}

TEST_F(DatedBookTest, EraseOnDateDeletesRowsValidThatDay)
{
    row(1, kJan, QDate(2024, 5, 31));
    row(2, kJun, QDate());
    row(3, QDate(2023, 1, 1), QDate(2023, 12, 31));
    dialogs::ScriptedDialogs dlg;
    // Two answers serve three calls, as the invalid date is turned down with an error before any
    // question.
    dlg.answer(Answer::Yes).answer(Answer::No);
    dialogs::ScopedDialogs scoped(dlg);
    DatedBook book(c(), QStringLiteral("BOOK"), mesBookTexts());
    // On 01.07.2024 only row 2 is valid: row 1 ended on 31.05.2024 and row 3 in 2023. The result
    // is the number of rows deleted, while -1 below stands for nothing done.
    EXPECT_EQ(book.eraseOnDate(QDate(2024, 7, 1), QStringLiteral("01.07.2024")), 1);
    EXPECT_EQ(rows(), (QStringList{"1:01.01.2024-31.05.2024", "3:01.01.2023-31.12.2023"}));
    EXPECT_EQ(dlg.texts(DialogKind::Question)[0],
              QStringLiteral("Вы уверены что хотите удалить все МЭСы, действующие на дату 01.07.2024?"));
    EXPECT_EQ(book.eraseOnDate(QDate(2024, 2, 1), QStringLiteral("01.02.2024")), -1) << "declined";
    EXPECT_EQ(book.eraseOnDate(QDate(), QString()), -1);
    EXPECT_EQ(dlg.texts(DialogKind::Error), QStringList{QStringLiteral("Дата задана не верно. Операция отменена")});
}

// The hold is an attachment of its own that writes one row: it takes the engine's page cache,
// not the one the workplace's connection was sized with for reading a year (in-process every
// attachment maps a cache of its own).
TEST_F(DatedBookTest, TheHoldsAttachmentTakesNoPageCacheOfTheWorkplacesSize)
{
    const QString buffers = QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE");
    c().execute(QStringLiteral("create table DATED_BOOK_LOADS (BOOK varchar(31) not null primary key, HOLDER varchar(255), "
                               "STARTED timestamp)"));
    c().execute(QStringLiteral("create table HOLD_PAGES (PAGES integer)"));
    // A trigger runs in the attachment that makes the update, so the MON$DATABASE value it stores
    // is the page cache of the hold's own attachment, which the test cannot query directly.
    c().execute(QStringLiteral("create trigger T_HOLD_PAGES for DATED_BOOK_LOADS after update as begin "
                               "insert into HOLD_PAGES select MON$PAGE_BUFFERS from MON$DATABASE; end"));
    const int configured = c().scalar(buffers).toInt();
    db::ConnectionParams sized = c().params();
    sized.cachePages = 3000;
    // With equal sizes the final comparison could not tell the two caches apart.
    ASSERT_NE(configured, sized.cachePages);
    db::Connection workplace(db::StatementPath::Direct);
    workplace.open(sized);
    // Confirms that the requested size took effect on the workplace, without which the result
    // would prove nothing.
    ASSERT_EQ(workplace.scalar(buffers).toInt(), sized.cachePages);
    {
        DatedBook book(workplace, QStringLiteral("BOOK"), mesBookTexts());
        // The hold lives only to the end of this block, so it is gone before the workplace closes.
        const std::unique_ptr<DatedBookHold> held = book.hold();
        ASSERT_TRUE(held);
    }
    // list() joins the values with commas, so a second update of the hold's row would give two
    // numbers and fail the comparison too.
    const QString pages = c().scalar(QStringLiteral("select list(PAGES) from HOLD_PAGES")).toString();
    workplace.close();
    // The trigger goes first because it refers to HOLD_PAGES, and Firebird refuses to drop a table
    // that something still depends on.
    c().execute(QStringLiteral("drop trigger T_HOLD_PAGES"));
    c().execute(QStringLiteral("drop table HOLD_PAGES"));
    c().execute(QStringLiteral("drop table DATED_BOOK_LOADS"));
    EXPECT_EQ(pages.toStdString(), QString::number(configured).toStdString());
}
