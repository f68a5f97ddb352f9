// The hospital's documents of a half (presence, the cells read, the malformed ones that stop
// the run) and the half's REPORTS row.

#include "IntakeAdapters.h"
#include "QtPrinters.h"
#include "ReportRows.h"

#include "platform/db/Connection.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"

#include <QFile>
#include <QStringDecoder>
#include <functional>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using zared::tolvek::Currency;

namespace {

// One workbook: cells given as (row, column, value); numbers stay numbers.
struct Book {
    // Spelling and extension are part of a case: sfakt1.xls, SFAKT1.XLS and Sfakt1.xlsx are all
    // tried, and messages about a malformed invoice repeat the name as it was found.
    QString name;
    // An empty list makes a blank workbook, enough where only the file's presence counts.
    QList<std::tuple<int, int, QVariant>> cells;
};

// Writes in list order into an existing folder. The case of a formed .xlsx newer than the
// hospital's .xls relies on this, as its .xlsx is appended last.
void writeBooks(const QString& folder, const QList<Book>& books)
{
    for (const Book& b : books) {
        xlsx::Workbook book;
        for (const auto& [r, c, v] : b.cells) {
            // The variant's type decides the cell's type, so a sum given as QString stays text and
            // tests the parsing of typed sums. An invalid variant would become the number 0, which
            // is why an empty cell is left out of the list instead.
            if (v.typeId() == QMetaType::QString)
                book.activeSheet().setText(r, c, v.toString());
            else
                book.activeSheet().setNumber(r, c, v.toDouble());
        }
        book.saveAs(folder + "/" + b.name);
    }
}

// A local invoice is read with its total in row 17: the label in column 1, the count in column 3,
// the sum in column 8. Passing row 18 makes it malformed.
Book invoice(const QString& name, double kd, double sum, const QString& label = QStringLiteral("Всего к оплате"), int row = 17)
{
    return {name, {{row, 1, label}, {row, 3, kd}, {row, 8, sum}}};
}

// The sum sits in column 9 here, not 8. The good cases put the total in row 18 for FF and TF and
// in row 17 for TR; an FF total in row 17 is refused.
Book additional(const QString& name, int row, double sum, const QString& label = QStringLiteral("ВСЕГО"))
{
    return {name, {{row, 1, label}, {row, 9, sum}}};
}

// Like the main invoice, the sum is in column 8, but there is no count.
Book onechannel(const QString& name, double sum)
{
    return {name, {{17, 1, QStringLiteral("Всего")}, {17, 8, sum}}};
}

// The two sums stand one row below the label, N in column 14 and Q in column 17. An invalid
// QVariant leaves its cell empty, and withTotal=false drops only the label while the sums stay.
Book registerBook(const QString& name, QVariant n, QVariant q, bool withTotal = true)
{
    Book b{name, {{8, 2, 101.0}, {8, 3, QStringLiteral("Иванов Иван")}, {8, 14, 900.0}}};
    // Leading blanks, small letters and the colon are deliberate: the label must still be found.
    if (withTotal)
        b.cells.append({12, 3, QStringLiteral("  итого:")});
    if (n.isValid())
        b.cells.append({13, 14, n});
    if (q.isValid())
        b.cells.append({13, 17, q});
    return b;
}

QStringList readAct(const QString& path)
{
    QFile f(path);
    // An unreadable file and an act with nothing written both give an empty list.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder dec("windows-1251");
    const QString all = dec.decode(f.readAll());
    QStringList lines = all.split(QStringLiteral("\r\n"));
    // Drops just the piece after the final line break, so an expected list names the blank lines
    // within the act but none for the file's end.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

struct DocCase {
    const char* what;
    // 0 is the local half, 1 the out-of-territory one, whose file names carry an extra "i", as in
    // sfakti1.xls. It also picks which pair of sums in the readings is compared.
    int population;
    // Has to agree with the digit in the names of the books.
    int tipStac;
    // With 1, a local day stay takes its main sum from the register instead of the invoice.
    int attach;
    QList<Book> books;
    // When true, only the result and the act are compared, and the sums and count below are not
    // looked at.
    bool stops;
    // The complete act, not an extract; times of change are written as "…".
    QStringList act;
    Currency total;
    int kd;
    // For an attached day stay this is the register's sum less the one-channel part, not the
    // figure on the invoice.
    Currency invoiceSum;   // local or out-of-territory main sum
    Currency oneChannel;
};

// The file name goes between the two texts, for an invoice with a leading backslash. The
// register's message has none.
const QString kBadInvoice = QStringLiteral("Неверный формат файла счет-фактуры ");
const QString kNoFurther = QStringLiteral("! Дальнейший прием невозможен.");

// Builds the amount from decimal text, so the expected value never passes through a double.
Currency money(const char* t)
{
    return Currency::fromText(QString::fromLatin1(t));
}

TEST(HospitalDocuments, PresenceAndTheCellsRead)
{
    // The round-the-clock cases take nothing from this register's 900 and 100; the sums come from
    // the invoice.
    const QList<Book> localSet = {invoice("sfakt1.xls", 12, 1500.25), registerBook("sreestr1.xls", 900, 100),
                                  {"profils1.xls", {}}};
    // Both lists come by value, so the shared sets stay unchanged from case to case.
    auto plus = [](QList<Book> base, QList<Book> more) {
        base.append(more);
        return base;
    };
    // The invoice's 1500.25 and the register's 900 less 100 differ on purpose, so a case shows
    // which of the two was read.
    const QList<Book> daySet = {invoice("sfakt2.xls", 12, 1500.25), registerBook("sreestr2.xls", 900, 100),
                                {"profils2.xls", {}}};
    // Round-the-clock sums simply add up: 1500.25 + 100 + 50 + 10 + 5 = 1665.25. For an attached
    // day stay the register gives 900 - 100 = 800, which already holds the one-channel 50: the
    // main sum is 750 and the total 800 + 100 + 10 + 5 = 915, while the count 12 still comes from
    // the invoice. The out-of-territory half ignores the attachment and adds everything: 700.5 +
    // 20 + 9 = 729.5. Its total row may stand lower down, in row 12 or 40, but a label in row 5
    // does not count.
    const QList<DocCase> table = {
        {"round-the-clock: main invoice and every additional part", 0, 1, 1,
         plus(localSet, {additional("sfakt1_FF.xls", 18, 100), onechannel("sfakt1_ON.xls", 50),
                         additional("sfakt1_TF.xls", 18, 10), additional("sfakt1_TR.xls", 17, 5)}),
         false, {}, money("1665.25"), 12, money("1500.25"), money("50")},
        {"lower-case label inside a longer text", 0, 1, 0,
         {invoice("SFAKT1.XLS", 3, 99.99, QStringLiteral("итого всего по счёту")), registerBook("sreestr1.xls", 1, 0),
          {"profils1.xls", {}}},
         false, {}, money("99.99"), 3, money("99.99"), {}},
        {"day stay of an attached hospital: the register's N less Q, one-channel not added", 0, 2, 1,
         plus(daySet, {additional("sfakt2_FF.xls", 18, 100), onechannel("sfakt2_ON.xls", 50),
                       additional("sfakt2_TF.xls", 18, 10), additional("sfakt2_TR.xls", 17, 5)}),
         false, {}, money("915"), 12, money("750"), money("50")},
        {"day stay of an attached hospital, register without Q", 0, 2, 1,
         {invoice("sfakt2.xls", 12, 1500.25), registerBook("sreestr2.xls", 900, QVariant()), {"profils2.xls", {}}}, false,
         {}, money("900"), 12, money("900"), {}},
        // The workbooks as this program's forming saves them, and the additional invoices too.
        {"formed workbooks: every one read under its .xlsx name", 0, 1, 0,
         {invoice("Sfakt1.xlsx", 12, 1500.25), registerBook("Sreestr1.xlsx", 900, 100), {"Profils1.xlsx", {}},
          additional("Sfakt1_FF.xlsx", 18, 100), onechannel("Sfakt1_ON.xlsx", 50), additional("Sfakt1_TF.xlsx", 18, 10),
          additional("Sfakt1_TR.xlsx", 17, 5)},
         false, {}, money("1665.25"), 12, money("1500.25"), money("50")},
        {"formed out-of-territory workbooks", 1, 1, 0,
         {{"Sfakti1.xlsx", {{12, 1, QStringLiteral("ВСЕГО")}, {12, 3, 7.0}, {12, 8, 700.5}}},
          {"Sreestri1.xlsx", {}},
          {"Profilsi1.xlsx", {}},
          {"Sfakti1_ON.xlsx", {{40, 1, QStringLiteral("Всего:")}, {40, 8, 20.0}}}},
         false, {}, money("720.5"), 7, money("700.5"), money("20")},
        {"a formed .xlsx newer than the hospital's .xls of the same name is read, and the act says so", 0, 1, 0,
         plus(localSet, {invoice("Sfakt1.xlsx", 1, 1)}), false,
         {QStringLiteral("Прочитан файл Sfakt1.xlsx (изменен …), сформированный программой по таблицам отчета; лежащий "
                         "рядом файл sfakt1.xls (изменен …) не читался.")},
         money("1"), 1, money("1"), {}},
        {"a malformed formed invoice is named as it is called", 0, 1, 0,
         {invoice("Sfakt1.xlsx", 1, 10, QStringLiteral("Итог")), registerBook("Sreestr1.xlsx", 1, 0), {"Profils1.xlsx", {}}},
         true, {kBadInvoice + "\\Sfakt1.xlsx" + kNoFurther}, {}, 0, {}, {}},
        {"missing bed-profile register goes on", 0, 1, 0,
         {invoice("sfakt1.xls", 1, 10), registerBook("sreestr1.xls", 1, 0)}, false,
         {QStringLiteral("Отсутствует файл profils1.xls или profils1.xlsx")}, money("10"), 1, money("10"), {}},
        {"missing register stops", 0, 1, 0, {invoice("sfakt1.xls", 1, 10)}, true,
         {QStringLiteral("Отсутствует файл sreestr1.xls или sreestr1.xlsx"),
          QStringLiteral("Отсутствует файл profils1.xls или profils1.xlsx"), QString(),
          QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы."), QString(),
          QString(65, QLatin1Char('=')), QString(), QStringLiteral("Подпись экономиста:")},
         {}, 0, {}, {}},
        {"total in row 18 is malformed", 0, 1, 0,
         {invoice("sfakt1.xls", 1, 10, QStringLiteral("Всего"), 18), registerBook("sreestr1.xls", 1, 0), {"profils1.xls", {}}},
         true, {kBadInvoice + "\\sfakt1.xls" + kNoFurther}, {}, 0, {}, {}},
        {"both FF and TF malformed: the last one is named", 0, 1, 0,
         plus(localSet, {additional("sfakt1_FF.xls", 17, 100), additional("sfakt1_TF.xls", 18, 10, QStringLiteral("Итог"))}),
         true, {kBadInvoice + "\\sfakt1_TF.xls" + kNoFurther}, {}, 12, {}, {}},
        {"register without its total row", 0, 2, 1,
         {invoice("sfakt2.xls", 12, 10), registerBook("sreestr2.xls", 900, 100, false), {"profils2.xls", {}}}, true,
         {QStringLiteral("Неверный формат файла реестра sreestr2.xls! Дальнейший прием невозможен.")}, {}, 12, {}, {}},
        {"register with an empty sum on its total row", 0, 2, 1,
         {invoice("sfakt2.xls", 12, 10), registerBook("sreestr2.xls", QVariant(), 100), {"profils2.xls", {}}}, true,
         {QStringLiteral("Неверный формат файла реестра sreestr2.xls! Дальнейший прием невозможен.")}, {}, 12, {}, {}},
        {"sums typed as texts, with blanks between the thousands and a comma", 0, 1, 0,
         {{"sfakt1.xls", {{17, 1, QStringLiteral("Всего к оплате")}, {17, 3, QStringLiteral("12")},
                          {17, 8, QStringLiteral("1\u00a0500,25")}}},
          {"sfakt1_FF.xls", {{18, 1, QStringLiteral("ВСЕГО")}, {18, 9, QStringLiteral(" 100,00 ")}}},
          registerBook("sreestr1.xls", 1, 0), {"profils1.xls", {}}},
         false, {}, money("1600.25"), 12, money("1500.25"), {}},
        {"day stay of an attached hospital: a register with captions, a continuation row, text sums", 0, 2, 1,
         {invoice("sfakt2.xls", 12, 1500.25),
          {"sreestr2.xls",
           {{7, 2, QStringLiteral("№ ист.бол.")}, {7, 3, QStringLiteral("Ф.И.О.")}, {7, 14, QStringLiteral("Стоимость")},
            {8, 2, QStringLiteral("101")}, {8, 3, QStringLiteral("Иванов Иван")}, {8, 14, QStringLiteral("500,00")},
            {9, 14, 400.0}, {10, 3, QStringLiteral("ИТОГО:")}, {11, 14, QStringLiteral("900,00")},
            {11, 17, QStringLiteral("100")}}},
          {"profils2.xls", {}}},
         false, {}, money("800"), 12, money("800"), {}},
        {"an invoice whose sum cell holds a caption is malformed", 0, 1, 0,
         {{"sfakt1.xls", {{17, 1, QStringLiteral("Всего")}, {17, 3, 12.0}, {17, 8, QStringLiteral("Сумма")}}},
          registerBook("sreestr1.xls", 1, 0), {"profils1.xls", {}}},
         true, {kBadInvoice + "\\sfakt1.xls" + kNoFurther}, {}, 0, {}, {}},
        {"a register total that is no number", 0, 2, 1,
         {invoice("sfakt2.xls", 12, 10), registerBook("sreestr2.xls", QStringLiteral("см. выше"), QVariant()),
          {"profils2.xls", {}}},
         true, {QStringLiteral("Неверный формат файла реестра sreestr2.xls! Дальнейший прием невозможен.")}, {}, 12, {}, {}},
        {"out-of-territory: total row found below row 10, one-channel always added", 1, 2, 1,
         {{"sfakti2.xls", {{12, 1, QStringLiteral("ВСЕГО")}, {12, 3, 7.0}, {12, 8, 700.5}}},
          {"sreestri2.xls", {}},
          {"profilsi2.xls", {}},
          {"sfakti2_ON.xls", {{40, 1, QStringLiteral("Всего:")}, {40, 8, 20.0}}},
          additional("sfakti2_TF.xls", 18, 9)},
         false, {}, money("729.5"), 7, money("700.5"), money("20")},
        {"out-of-territory: invoice without a total row", 1, 1, 0,
         {{"sfakti1.xls", {{5, 1, QStringLiteral("ВСЕГО")}}}, {"sreestri1.xls", {}}, {"profilsi1.xls", {}}}, true,
         {kBadInvoice + "\\sfakti1.xls" + kNoFurther}, {}, 0, {}, {}},
        {"out-of-territory: missing invoice", 1, 1, 0, {{"sreestri1.xls", {}}}, true,
         {QStringLiteral("Отсутствует файл sfakti1.xls или sfakti1.xlsx"),
          QStringLiteral("Отсутствует файл profilsi1.xls или profilsi1.xlsx"), QString(),
          QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы."), QString(),
          QString(65, QLatin1Char('=')), QString(), QStringLiteral("Подпись экономиста:")},
         {}, 0, {}, {}},
    };
    for (const DocCase& c : table) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, or the cases with a missing file would find one left by an
        // earlier case.
        zared::testing::TempDir dir;
        writeBooks(dir.path(), c.books);
        ActWriter act;
        act.open(dir.file("act.txt"));
        // Starts anew as well, so no sum is carried over from the case before.
        InvoiceReadings r;
        const bool stopped = CheckHalfDocuments(act, {dir.path(), c.population, c.tipStac, c.attach}, r);
        // The act is closed before it is read back, so that its last lines are in the file.
        act.close();
        EXPECT_EQ(stopped, c.stops);
        // When a file was written is no part of the case.
        static const QRegularExpression changed(QStringLiteral("\\(изменен [0-9.: ]+\\)"));
        // The pattern takes only digits, dots, colons and blanks inside the brackets, so the file
        // names and the rest of the line are still compared exactly.
        EXPECT_LINES(readAct(dir.file("act.txt")).replaceInStrings(changed, QStringLiteral("(изменен …)")), c.act);
        if (c.stops)
            continue;
        // Raw values make the comparison exact, with no rounding tolerance.
        EXPECT_EQ(r.InvoiceTotal.raw, c.total.raw);
        EXPECT_EQ(r.InvoiceKd, c.kd);
        // Only the sums of the case's own half are checked.
        EXPECT_EQ((c.population == 0 ? r.InvoiceSumLocal : r.InvoiceSumInog).raw, c.invoiceSum.raw);
        EXPECT_EQ((c.population == 0 ? r.OneChannelSumLocal : r.OneChannelSumInog).raw, c.oneChannel.raw);
    }
}

class ReportRowTest : public ::testing::Test {
protected:
    // The suite has a database of its own, which lets the test select from reports without a
    // filter and expect exactly two rows.
    static void SetUpTestSuite() { db_ = zared::testing::TestDatabase::create(QStringLiteral("report")); }
    static void TearDownTestSuite() { db_.reset(); }
    static std::unique_ptr<zared::testing::TestDatabase> db_;
};

std::unique_ptr<zared::testing::TestDatabase> ReportRowTest::db_;

TEST_F(ReportRowTest, EachHalfGetsItsRowWithANewNumber)
{
    DatabaseSource db(db_->connection());
    ReportRowInput in;
    in.lpu = 3;
    in.oplat = 6;
    in.tipStac = 2;
    in.dateBeg = QDate(2018, 3, 1);
    in.dateEnd = QDate(2018, 3, 31);
    in.now = QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30));
    // The sum is optional: present for the first row, reset before the second.
    in.sumSf = Currency::fromText("1665.25");
    in.actFileName = QStringLiteral("ДнПол0504_0907.txt");
    // Mixed case, Cyrillic letters and more than 15 characters, to show what the stored name
    // keeps.
    in.computerName = QStringLiteral("buh-ПК-workstation-long");
    // The population is not set yet, and this first row is expected as the local half, INOGOR "0".
    const int local = InsertReportRow(db, in);
    // The same input is used again, so the second row differs only in its half and in the missing
    // sum; the computer name is still filled in.
    in.population = 1;
    in.sumSf.reset();
    const int inog = InsertReportRow(db, in);
    // The rising numbers also let the query below put the local row first.
    EXPECT_GT(inog, local);

    const QList<SqlRow> rows = db.select(
        QStringLiteral("select repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, date_pr, sum_sf, see1, see2, see3, "
                       "file_osh, who_prin, sum_dbf from reports order by repn"),
        {});
    // An assertion, because the rows are then taken by index.
    ASSERT_EQ(rows.size(), 2);
    const SqlRow& l = rows[0];
    EXPECT_EQ(l.value("REPN").toInt(), local);
    EXPECT_EQ(l.value("LPU").toInt(), 3);
    EXPECT_EQ(l.value("OPLAT").toInt(), 6);
    EXPECT_EQ(l.value("TIP_STAC").toInt(), 2);
    // Trimmed so that padding of the text column does not matter.
    EXPECT_EQ(l.value("INOGOR").toString().trimmed(), "0");
    // The period's dates come back as midnight, whereas DATE_PR keeps the time of day.
    EXPECT_EQ(l.value("DATE_BEG").toDateTime(), QDateTime(QDate(2018, 3, 1), QTime(0, 0)));
    EXPECT_EQ(l.value("DATE_END").toDateTime(), QDateTime(QDate(2018, 3, 31), QTime(0, 0)));
    EXPECT_EQ(l.value("DATE_PR").toDateTime(), in.now);
    EXPECT_DOUBLE_EQ(l.value("SUM_SF").toDouble(), 1665.25);
    for (const char* see : {"SEE1", "SEE2", "SEE3"})
        EXPECT_EQ(l.value(see).toInt(), 0);
    EXPECT_EQ(l.value("FILE_OSH").toString(), "ДнПол0504_0907.txt");
    // Put into capitals and cut to 15 characters: "buh-ПК-workstation-long" ends after "WORKSTAT".
    // The Cyrillic letters count as one character each.
    EXPECT_EQ(l.value("WHO_PRIN").toString(), "BUH-ПК-WORKSTAT");
    // Nothing in the input supplies this sum, so a new row must hold null and not 0.
    EXPECT_TRUE(l.value("SUM_DBF").isNull());
    const SqlRow& i = rows[1];
    EXPECT_EQ(i.value("INOGOR").toString().trimmed(), "1");
    // Null although the input still carries the computer name.
    EXPECT_TRUE(i.value("WHO_PRIN").isNull());
    EXPECT_TRUE(i.value("SUM_SF").isNull()) << "forming mode leaves the invoice sum empty";

    tolvek::TolvekRunState state;
    // Each call files the number under its half and makes it the current one, so the order
    // matters: after both calls CurRepN is the out-of-territory number, while RepnLocal keeps its
    // own.
    SetHalfReport(state, 0, local, 2);
    SetHalfReport(state, 1, inog, 2);
    EXPECT_EQ(state.CurRepN, inog);
    EXPECT_EQ(state.RepnLocal, local);
    EXPECT_EQ(state.RepnInog, inog);
    // Asserted first, as the next line takes element 0.
    ASSERT_EQ(state.RepnList[0].size(), 1);
    EXPECT_EQ(state.RepnList[0][0].RepN, local);
    EXPECT_EQ(state.RepnList[1][0].TipStac, 2);
    // The counts are held apart from the lists and must grow along with them, by one for each half
    // here.
    EXPECT_EQ(state.RepnCount[0], 1);
    EXPECT_EQ(state.RepnCount[1], 1);
}

} // namespace
