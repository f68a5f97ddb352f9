// The joint act from small act files, checked cell by cell.
#include "JointAct.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

// Stores the lines as windows-1251 text with CRLF after each one, the last included. The ASSERT
// inside returns from this helper alone: if the file can't be opened, the calling test goes on and
// fails later for want of the act, so look for this failure first.
void WriteAct(const QString& path, const QStringList& lines)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The encoder is looked up by name, so the Qt in use has to know this code page. The byte
    // array it yields is what goes to the file; writing UTF-8 here instead would give the Cyrillic
    // titles other bytes than the windows-1251 ones these tests stand on.
    QStringEncoder enc("windows-1251");
    f.write(enc.encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

// FullAct copies this rule and the two below while it is itself being initialised. Objects of one
// source file are initialised in the order they are defined, so the three must stay above it.
const QString kRule79(79, u'-');
// Unlike the other two, this rule starts with a bar just as a table row does, so a reader can't
// tell rows from rules by the first character. It stands over, under and inside the plan table of
// FullAct and in the first case of the table test.
const QString kPlanRule = "|------------------|-----------|-------------|---------------|---------------|-----------|";
const QString kErrorRule(115, u'-');

// A round-the-clock act with every table, drawn as the intake draws them.
const QStringList FullAct{
    "Акт первичного технологического контроля",
    "версия программы: Tolvek v.2.1.0 от 01.02.2024",
    "",
    "ЛПУ: ГБ N1.",
    "Вид оплаты: ",
    "Отчет за период с 01.03.2024 по 31.03.2024.",
    "Тип стационара: круглосуточный.",
    "Дата приема: 05.04.2024. Время приема: 09:07:30",
    "",
    "База данных: /data/stac2024.fdb",
    "",
    "Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:",
    kErrorRule,
    "|       Ист.бол.|             Фамилия|     Сумма|Ошибка:                                                          |",
    kErrorRule,
    "|            101|              Иванов|   1500.00|Нет полиса                                                       |",
    "|            102|              Петров|    200.50|Дата",
    kErrorRule,
    "|                         ИТОГО СУММА|    1700.5|",
    QString(49, u'-'),
    "",
    "Общая сумма по отчету: ",
    "По местным: ",
    "         Сумма по счету: 1000.00 р.",
    "         Сумма с учётом МЭК: 900.00 р.",
    "      Сумма по расчетам: 1000.00 р.",
    "",
    "По иногородним: ",
    "         Сумма по счету: 300.00 р.",
    "         Сумма с учётом МЭК: 280.00 р.",
    "      Сумма по расчетам: 300.00 р.",
    "",
    "В том чисте по базовому тарифу: ",
    "По местным: ",
    "         Сумма по счету: 990.00 р.",
    "      Сумма по расчетам: 990.00 р.",
    "   Разница в койко-днях: 0",
    "",
    "По иногородним: ",
    "         Сумма по счету: 290.00 р.",
    "      Сумма по расчетам: 300.00 р.",
    "          В т.ч. за счёт НСЗ: 50.00 р.",
    " Койко-дней по расчетам: 4",
    "   Разница в койко-днях: 1",
    "",
    "В том числе по дополнительному тарифу: ",
    "Всего: ",
    "        -    сумма по расчетам: 10.00 р.",
    "",
    "Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись.",
    kRule79,
    "|    Наименование СМО    | За счет терр. |               В том числе          |",
    "|                        |  программы    |   Базовый тариф   |   Доп. тариф   |",
    kRule79,
    "|     СМО-1              |         100.00|              90.00|           10.00|",
    kRule79,
    "",
    "Исполнение МЗ и сметы за март 2024 (местное и иногороднее население).",
    kPlanRule,
    "|    Показатели    |     МЗ    | Предъявлено |в т.ч. местные |в т.ч. иногорд.|  %исп.МЗ  |",
    "|                  |           | (баз. тариф)|  (баз. тариф) |  (баз. тариф) |           |",
    kPlanRule,
    "| Количество к/д   |         40|           22|             18|              4|     55.00%|",
    kPlanRule,
    "Подпись экономиста:",
};

// A home-stay act without tables, whose out-of-territory line has no local block before it.
const QStringList PlainAct{
    "АКТ",
    "ЛПУ: ГБ N1",
    "Вид оплаты: ОМС",
    "Отчет за период с 01.03.2024 по 31.03.2024",
    "Тип стационара: на дому",
    "База данных: /data/stac2024.fdb",
    "Ошибок не обнаружено",
    "По иногородним: 0",
    "  Сумма: 0.00",
    "Подпись экономиста",
};

// Gives each test its own recorder of dialogs and its own temporary folder, so messages and act
// files don't carry over from one test to the next.
class JointActTest : public ::testing::Test {
protected:
    // From here on the messages of the code under test go to dlg, where a test can count and
    // compare them. The scope sits in a pointer because it is created at this point rather than
    // together with the fixture.
    void SetUp() override { scope = std::make_unique<dialogs::ScopedDialogs>(dlg); }
    // The folder that holds the real template. A test that wants the template to be absent passes
    // another folder in its place.
    QString TemplateDir() const { return xlsx::sourceTemplateDir(); }

    // Must be declared before scope, which is built on it: members are destroyed in reverse order,
    // so the scope ends while the recorder still exists.
    dialogs::ScriptedDialogs dlg;
    std::unique_ptr<dialogs::ScopedDialogs> scope;
    zared::testing::TempDir tmp;
};

} // namespace

// The second argument is the number of fields wanted, and the result has that many whatever the
// line holds.
TEST(JointActFields, RowFieldsSplitAtBars)
{
    // Blanks before the first bar and around each text are dropped, so the padding that lines up
    // the act's columns doesn't reach the cells.
    EXPECT_EQ(JointActWriter::RowFields("  | 101 | Иванов |1500.00| Нет полиса |", 4),
              (QStringList{"101", "Иванов", "1500.00", "Нет полиса"}));
    // A field counts when a bar closes it. "Дата" has none after it, so the fourth field comes
    // back empty rather than half read; the same cut row in FullAct is why D15 is expected empty.
    EXPECT_EQ(JointActWriter::RowFields("| 102 | Петров | 200.50 | Дата", 4),
              (QStringList{"102", "Петров", "200.50", ""}));
    // One closed field where three are wanted: the other two are filled with empty strings, so a
    // caller can take each column by index.
    EXPECT_EQ(JointActWriter::RowFields("|a|", 3), (QStringList{"a", "", ""}));
}

TEST(JointActTables, HeadingsStandOverTheirColumnsAndRulesAreNoRows)
{
    // The headings of two lines are joined with a blank, column by column. In the second case the
    // bars of the lower line split "Together" in two, giving "Together x" and "Together y" over
    // three columns.
    const struct Case {
        const char* what;
        QStringList lines;
        QStringList heading;
        QList<QStringList> rows;
        int last;
    } cases[] = {
        {"rules that start with a bar, two heading lines",
         {kPlanRule, "|  A  | B |", "|  a  | b |", kPlanRule, "| 1 | 2 |", kPlanRule, "after"},
         {"A a", "B b"}, {{"1", "2"}}, 5},
        {"a group heading over two columns",
         {"|  Name  |  Together  |", "|        | x    | y   |", "-----", "| n | 1 | 2 |", "-----", ""},
         {"Name", "Together x", "Together y"}, {{"n", "1", "2"}}, 4},
        {"rules of + and -, one heading line", {"+---+", "| H1 | H2 |", "+---+", "| 1 | 2 |", "| 3 | 4 |", "+---+"},
         {"H1", "H2"}, {{"1", "2"}, {"3", "4"}}, 5},
        {"no rule under the heading: the first row line heads", {"| H1 | H2 |", "| 1 | 2 |", "text"},
         {"H1", "H2"}, {{"1", "2"}}, 1},
        {"a heading without rows", {"-----", "| H1 | H2 |", "|    | h  |", "-----", "-----", "text"},
         {"H1", "H2 h"}, {}, 4},
        {"a row wider than the heading keeps its figures", {"| H |", "---", "| 1 | 2 |", "---"},
         {"H", ""}, {{"1", "2"}}, 3},
        {"no table at all", {"text", "| late |"}, {}, {}, -1},
    };
    for (const Case& c : cases) {
        // The cases share the same three checks, so this text is what tells which one failed.
        SCOPED_TRACE(c.what);
        const ActTable t = ReadActTable(c.lines, 0);
        EXPECT_EQ(t.heading, c.heading);
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_EQ(t.last, c.last);
    }
}

// Runs both sample acts through BuildJointAct and compares the sheet with a full list of cells,
// then its bold text, merged cells and borders.
TEST_F(JointActTest, TwoActsOfTypesOneAndThreeCellByCell)
{
    WriteAct(tmp.file("act1.txt"), FullAct);
    WriteAct(tmp.file("act3.txt"), PlainAct);
    const auto book = BuildJointAct(
        [&](int ts) {
            // The callback gives the act's path for a type of stay, and an empty string where
            // there is no act. The blanks around the first path are deliberate: the act must still
            // be found.
            return ts == 1 ? "  " + tmp.file("act1.txt") + " " : ts == 3 ? tmp.file("act3.txt") : QString();
        },
        TemplateDir());
    // Has to be an ASSERT, since the lines below dereference the book.
    ASSERT_TRUE(book);
    EXPECT_TRUE(dlg.messages().isEmpty());
    xlsx::Worksheet& s = book->activeSheet();

    // Acts start at row 3 with the hospital line; what stands before it in the act is left out,
    // and so are rules and the total rows of error tables. An empty text demands an empty cell.
    // Blocks side by side take the height of the longer one: under the base tariff the local block
    // fills A24 to A27 and the other F24 to F29, so the text after them goes on with a blank row
    // 30 and row 31. The signature is written once, after the last act.
    const struct {
        const char* cell;
        const char* text;
    } cells[] = {
        {"A3", "ЛПУ: ГБ N1."},
        {"A4", "Вид оплаты: "},
        {"A5", "Отчет за период с 01.03.2024 по 31.03.2024."},
        {"A6", ""},
        {"A7", "Тип стационара: круглосуточный."},
        {"A8", "Дата приема: 05.04.2024. Время приема: 09:07:30"},
        {"A9", ""},
        {"A10", "База данных: /data/stac2024.fdb"},
        {"A11", ""},
        {"A12", "Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:"},
        {"A13", "Ист.бол."}, {"B13", "Фамилия"}, {"C13", "Сумма"}, {"D13", "Ошибка:"},
        {"A14", "101"}, {"B14", "Иванов"}, {"C14", "1500.00"}, {"D14", "Нет полиса"},
        {"A15", "102"}, {"B15", "Петров"}, {"C15", "200.50"}, {"D15", ""},
        {"A16", ""},
        // The totals: each population's block from the same row, the out-of-territory one in F.
        {"A17", "Общая сумма по отчету: "}, {"F17", ""},
        {"A18", "По местным: "}, {"F18", "По иногородним: "},
        {"A19", "         Сумма по счету: 1000.00 р."}, {"F19", "         Сумма по счету: 300.00 р."},
        {"A20", "         Сумма с учётом МЭК: 900.00 р."}, {"F20", "         Сумма с учётом МЭК: 280.00 р."},
        {"A21", "      Сумма по расчетам: 1000.00 р."}, {"F21", "      Сумма по расчетам: 300.00 р."},
        {"A22", ""}, {"F22", ""},
        {"A23", "В том чисте по базовому тарифу: "}, {"F23", ""},
        {"A24", "По местным: "}, {"F24", "По иногородним: "},
        {"A25", "         Сумма по счету: 990.00 р."}, {"F25", "         Сумма по счету: 290.00 р."},
        {"A26", "      Сумма по расчетам: 990.00 р."}, {"F26", "      Сумма по расчетам: 300.00 р."},
        {"A27", "   Разница в койко-днях: 0"}, {"F27", "          В т.ч. за счёт НСЗ: 50.00 р."},
        {"A28", ""}, {"F28", " Койко-дней по расчетам: 4"},
        {"A29", ""}, {"F29", "   Разница в койко-днях: 1"},
        {"A30", ""}, {"F30", ""},
        {"A31", "В том числе по дополнительному тарифу: "}, {"F31", ""},
        {"A32", "Всего: "},
        {"A33", "        -    сумма по расчетам: 10.00 р."}, {"F33", ""},
        {"A34", ""},
        {"A35", "Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись."},
        // The insurer table takes the row of the rule above it; its headings are the act's.
        {"A36", "Наименование СМО"}, {"C36", "За счет терр. программы"}, {"D36", "В том числе Базовый тариф"},
        {"E36", "В том числе Доп. тариф"}, {"F36", ""},
        {"A37", "СМО-1"}, {"C37", "100.00"}, {"D37", "90.00"}, {"E37", "10.00"}, {"F37", ""},
        {"A38", ""},
        {"A39", "Исполнение МЗ и сметы за март 2024 (местное и иногороднее население)."},
        {"A40", "Показатели"}, {"C40", "МЗ"}, {"D40", "Предъявлено (баз. тариф)"}, {"E40", "в т.ч. местные (баз. тариф)"},
        {"F40", "в т.ч. иногорд. (баз. тариф)"}, {"G40", "%исп.МЗ"},
        {"A41", "Количество к/д"}, {"C41", "40"}, {"D41", "22"}, {"E41", "18"}, {"F41", "4"}, {"G41", "55.00%"},
        {"A42", ""},
        {"A43", ""},
        // The second act: only its type of stay and its own lines.
        {"A44", "Тип стационара: на дому"},
        {"A45", "Ошибок не обнаружено"},
        {"A46", "  Сумма: 0.00"},
        {"A47", ""},
        {"A48", "Подпись экономиста:"},
        {"A49", ""},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.cell);
        // Turns a name such as "F18" into row 18, column 6, the order in which valueText and style
        // take them.
        const xlsx::RangeRect r = xlsx::parseRange(QString::fromLatin1(c.cell));
        EXPECT_EQ(s.valueText(r.row1, r.col1), QString::fromUtf8(c.text));
    }
    // Nothing beyond the columns of the tables.
    EXPECT_EQ(s.lastRow(), 48);
    // Column 8 is H, where the merged error texts end.
    EXPECT_LE(s.lastColumn(), 8);

    // The hospital line and each act's type of stay are bold; the next loop takes samples of lines
    // that must not be.
    for (const char* b : {"A3", "A7", "A44"})
        EXPECT_TRUE(s.style(xlsx::parseRange(QString::fromLatin1(b)).row1, 1).font.bold) << b;
    for (const char* b : {"A4", "A12", "A18", "A45", "A48"})
        EXPECT_FALSE(s.style(xlsx::parseRange(QString::fromLatin1(b)).row1, 1).font.bold) << b;

    // Merges are compared as sorted addresses, so the order in which the writer made them doesn't
    // matter. Names in the insurer and plan tables span A:B, which is why their figures begin in
    // column C; error texts span D:H.
    QStringList merges;
    for (const xlsx::RangeRect& m : s.merges())
        merges << m.address();
    merges.sort();
    EXPECT_EQ(merges, (QStringList{"A36:B36", "A37:B37", "A40:B40", "A41:B41", "D13:H13", "D14:H14", "D15:H15"}));

    // The tables are bordered to their last column, and no further.
    EXPECT_EQ(s.style(15, 8).borders.bottom.style, xlsx::LineStyle::Thin);
    // The arguments are row, then column: this is A13, the top edge of the error table's heading.
    EXPECT_EQ(s.style(13, 1).borders.top.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(37, 5).borders.right.style, xlsx::LineStyle::Thin);
    // The insurer table has four columns, the first spread over A:B, so it ends at E (5) and F (6)
    // must stay bare. The plan table has six and ends at G (7).
    EXPECT_EQ(s.style(37, 6).borders.bottom.style, xlsx::LineStyle::None);
    EXPECT_EQ(s.style(41, 7).borders.right.style, xlsx::LineStyle::Thin);
    // Row 12 is the title above the error table and row 17 the first line of the totals below it;
    // borders must not spill onto either.
    EXPECT_EQ(s.style(12, 1).borders.bottom.style, xlsx::LineStyle::None);
    EXPECT_EQ(s.style(17, 1).borders.top.style, xlsx::LineStyle::None);
    // The insurer heading is wrapped and centred.
    EXPECT_TRUE(s.style(36, 3).wrap);
    EXPECT_EQ(s.style(36, 3).horizontal, xlsx::HAlign::Center);
    EXPECT_EQ(s.style(36, 3).vertical, xlsx::VAlign::Center);
}

// Type 3 has no act here, so this also checks that a skipped type leaves no gap on the sheet.
TEST_F(JointActTest, ThreeActsWriteTheCommonHeaderOnce)
{
    const QStringList small{"ЛПУ: ГБ N2", "Вид оплаты: ОМС", "Тип стационара: %1", "строка %1"};
    for (int ts : {1, 2, 4}) {
        QStringList lines;
        for (const QString& l : small)
            lines << (l.contains("%1") ? l.arg(ts) : l);
        WriteAct(tmp.file(QString("a%1.txt").arg(ts)), lines);
    }
    const auto book = BuildJointAct(
        [&](int ts) { return ts == 3 ? QString() : tmp.file(QString("a%1.txt").arg(ts)); }, TemplateDir());
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->activeSheet();
    QStringList column;
    // Row 3 is the first row that acts are written to.
    for (int row = 3; row <= s.lastRow(); ++row)
        column << s.valueText(row, 1);
    // The hospital and payment lines stand once, from the first act, with a blank row after them.
    // Two blank rows part one act from the next, and one stands before the signature: rows 3 to 17
    // in all.
    EXPECT_EQ(column, (QStringList{"ЛПУ: ГБ N2", "Вид оплаты: ОМС", "", "Тип стационара: 1", "строка 1", "", "",
                                   "Тип стационара: 2", "строка 2", "", "", "Тип стационара: 4", "строка 4", "",
                                   "Подпись экономиста:"}));
}

// Covers the ways BuildJointAct gives no book: a missing act is reported, while having no acts or
// no template is silent.
TEST_F(JointActTest, MissingActFileStopsWithAMessageAndNoActsBuildNothing)
{
    WriteAct(tmp.file("act1.txt"), PlainAct);
    const QString missing = tmp.file("gone.txt");
    // The first act is in order and the second is missing. No book comes back, not even one with
    // the first act alone.
    EXPECT_FALSE(BuildJointAct([&](int ts) { return ts == 1 ? tmp.file("act1.txt") : ts == 2 ? missing : QString(); },
                               TemplateDir()));
    // An ASSERT, because the next check reads the first message.
    ASSERT_EQ(dlg.messages().size(), 1);
    EXPECT_EQ(dlg.messages()[0],
              (dialogs::DialogCall{dialogs::DialogKind::Error, "Ошибка", "Файл не найден " + missing}));

    // Forgets the message about the missing file, so that the last check speaks for the two silent
    // cases alone.
    dlg.clear();
    EXPECT_FALSE(BuildJointAct([](int) { return QString(); }, TemplateDir()));
    // A template folder without the template: nothing, silently.
    EXPECT_FALSE(BuildJointAct([&](int ts) { return ts == 1 ? tmp.file("act1.txt") : QString(); }, tmp.path()));
    EXPECT_TRUE(dlg.messages().isEmpty());
}

TEST_F(JointActTest, AnActThatIsNoFileOfItsFolderIsNamedAndNeverRead)
{
    // Another hospital's act, which a link in this report folder leads to.
    ASSERT_TRUE(QDir().mkpath(tmp.file("outside")));
    // The link's target is a readable, well-formed act. If it is refused, that is because of the
    // link and not because of its content.
    WriteAct(tmp.file("outside/act.txt"), PlainAct);
    WriteAct(tmp.file("act1.txt"), PlainAct);
    const QString linked = tmp.file("act2.txt");
    const QString piped = tmp.file("act3.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.file("outside/act.txt")).constData(), QFile::encodeName(linked).constData()), 0);
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. Code that opened the file before looking at its kind would hang this test rather
    // than fail it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped).constData(), 0644), 0);
    const struct {
        QString path;
        QString told;
    } cases[] = {
        {linked, linked + " является ссылкой"},
        {piped, piped + " не является обычным файлом"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        dlg.clear();
        // Starts as true, so the check below proves that ReadActLines itself set it to false.
        bool ok = true;
        EXPECT_TRUE(ReadActLines(c.path, &ok).isEmpty());
        EXPECT_FALSE(ok);
        // The bad file comes second, after a good act, and still no book is built.
        EXPECT_FALSE(BuildJointAct([&](int ts) { return ts == 1 ? tmp.file("act1.txt") : ts == 2 ? c.path : QString(); },
                                   TemplateDir()));
        const QStringList errors = dlg.texts(dialogs::DialogKind::Error);
        // Counts the errors of both calls since the clear: the file is told once in all, not once
        // per call.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(c.told)) << errors[0].toStdString();
    }
}

// The error tables as the checks draw them: a case whose stay repeats another is marked by a
// rule of 74 dashes before its row, also before the table's title when it is the first row
// listed; long error texts go on in continuation rows; the table closes with its total.
TEST_F(JointActTest, ErrorTablesKeepEveryRowWhereverTheActDrawsARule)
{
    // Shorter than the rule around the heading, and found between rows and before titles. Taking
    // it for the end of a table would lose the rows after it, such as those of 102 and 103.
    const QString mark(74, u'-');
    const QString head = "|       Ист.бол.|             Фамилия|     Сумма|Ошибка:                                                          |";
    // The three empty columns of a continuation row; the text is added behind them. On the sheet
    // such a row stays a row of its own, with nothing but column D filled.
    const QString more = "|               |                    |          |";
    const QStringList act{
        "ЛПУ: ГБ N1.",
        mark,
        "Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:",
        kErrorRule, head, kErrorRule,
        "|            101|              ИВАНОВ|     15000|Запись дублируется в ОМС (КС)                                    |",
        more + "Следующий МТЛ:                                                   |",
        mark,
        more + "Запись дублируется в ОМС (КС)                                    |",
        "|            102|              ПЕТРОВ|      7500|Неверный пол; и ещё очень длинный текст ошибки, который не помещае|",
        more + "тся в одну строку                                                |",
        mark,
        "|            103|             СИДОРОВ|       300|Запись дублируется в ОМС (КС)                                    |",
        kErrorRule,
        "|                         ИТОГО СУММА|     22800|",
        QString(49, u'-'),
        "Ошибки, которые не влияют на прием реестра пролеченных больных по местному населению не обнаружены.",
        mark,
        "Обнаружены ошибки, по которым прием реестра пролеченных больных по иногороднему населению не возможен:",
        kErrorRule, head, kErrorRule,
        "|            201|              ОРЛОВА|      1200|Запись дублируется в ОМС (КС)                                    |",
        kErrorRule,
        "|                         ИТОГО СУММА|      1200|",
        QString(49, u'-'),
        "Всего по некорректным данным по иногороднему населению: 1200",
        "",
        "По местным: ",
        "         Сумма по счету: 22800.00 р.",
        "",
        "По иногородним: ",
        "         Сумма по счету: 1200.00 р.",
        "",
        "конец",
    };
    xlsx::Workbook book;
    // Used directly on an empty workbook, without template or signature, so the sheet holds just
    // what ActLinesToSheet puts there.
    JointActWriter w(book);
    w.ActLinesToSheet(act);
    xlsx::Worksheet& s = book.activeSheet();
    // One entry for each sheet row from 3 on: 19 entries, rows 3 to 21. Rules and total rows have
    // no entry, as they must not be copied, while the line "Всего по некорректным данным" is plain
    // text and stays.
    const QStringList expected[] = {
        {"ЛПУ: ГБ N1."},
        {"Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:"},
        {"Ист.бол.", "Фамилия", "Сумма", "Ошибка:"},
        {"101", "ИВАНОВ", "15000", "Запись дублируется в ОМС (КС)"},
        {"", "", "", "Следующий МТЛ:"},
        {"", "", "", "Запись дублируется в ОМС (КС)"},
        {"102", "ПЕТРОВ", "7500", "Неверный пол; и ещё очень длинный текст ошибки, который не помещае"},
        {"", "", "", "тся в одну строку"},
        {"103", "СИДОРОВ", "300", "Запись дублируется в ОМС (КС)"},
        {"Ошибки, которые не влияют на прием реестра пролеченных больных по местному населению не обнаружены."},
        {"Обнаружены ошибки, по которым прием реестра пролеченных больных по иногороднему населению не возможен:"},
        {"Ист.бол.", "Фамилия", "Сумма", "Ошибка:"},
        {"201", "ОРЛОВА", "1200", "Запись дублируется в ОМС (КС)"},
        {"Всего по некорректным данным по иногороднему населению: 1200"},
        {""},
        {"По местным: ", "", "", "", "", "По иногородним: "},
        {"         Сумма по счету: 22800.00 р.", "", "", "", "", "         Сумма по счету: 1200.00 р."},
        {""},
        {"конец"},
    };
    int row = 3;
    for (const QStringList& cells : expected) {
        SCOPED_TRACE(row);
        // Checks all columns up to H. QStringList::value gives an empty string past the end of the
        // list, so a short entry also demands that the remaining cells are empty.
        for (int col = 1; col <= 8; ++col)
            EXPECT_EQ(s.valueText(row, col), cells.value(col - 1)) << col;
        ++row;
    }
    EXPECT_EQ(s.lastRow(), row - 1);
    // Row is the next free row, one past the last written: 22 here, with lastRow at 21.
    EXPECT_EQ(w.Row, row);
    // Each error row's text spans D:H; the tables are bordered to H, their total rows are none.
    QStringList merges;
    for (const xlsx::RangeRect& m : s.merges())
        merges << m.address();
    merges.sort();
    QStringList wanted;
    // Heading and data rows of both tables: 5 to 11 and 14 to 15. Continuation rows are merged
    // too.
    for (int r : {5, 6, 7, 8, 9, 10, 11, 14, 15})
        wanted << QString("D%1:H%1").arg(r);
    // The addresses are sorted as text, where "D10:H10" comes before "D5:H5", so this list needs
    // the same sort as the merges and can't rely on its numeric order.
    wanted.sort();
    EXPECT_EQ(merges, wanted);
    EXPECT_EQ(s.style(11, 8).borders.bottom.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(15, 8).borders.bottom.style, xlsx::LineStyle::Thin);
    // Row 12 is the line that follows the first table. The total row between them in the act is
    // dropped, so the table closes at row 11.
    EXPECT_EQ(s.style(12, 1).borders.top.style, xlsx::LineStyle::None);
}

// The title announces a table, but plain text follows. That text must be copied like other lines
// and not be swallowed as part of a table.
TEST_F(JointActTest, ErrorTitleWithoutItsTableIsCopiedAlone)
{
    xlsx::Workbook book;
    JointActWriter w(book);
    w.ActLinesToSheet({"ЛПУ: ГБ N3.", "Обнаружены ошибки, которые не повлияют на прием:", "конец"});
    EXPECT_EQ(book.activeSheet().valueText(4, 1), "Обнаружены ошибки, которые не повлияют на прием:");
    EXPECT_EQ(book.activeSheet().valueText(5, 1), "конец");
    EXPECT_TRUE(book.activeSheet().merges().empty());
    // Three lines from row 3 on fill rows 3 to 5, so the next free row is 6.
    EXPECT_EQ(w.Row, 6);
}

// The same for the title of the plan table, which is recognised by another text and leads to a
// table with other columns.
TEST_F(JointActTest, PlanTitleWithoutItsTableIsCopiedAlone)
{
    xlsx::Workbook book;
    JointActWriter w(book);
    w.ActLinesToSheet({"ЛПУ: ГБ N3.", "Исполнение МЗ и сметы за март 2024 (местное и иногороднее население).", "конец"});
    EXPECT_EQ(book.activeSheet().valueText(4, 1), "Исполнение МЗ и сметы за март 2024 (местное и иногороднее население).");
    EXPECT_EQ(book.activeSheet().valueText(5, 1), "конец");
    // No merges means that no table was drawn for the title.
    EXPECT_TRUE(book.activeSheet().merges().empty());
    EXPECT_EQ(w.Row, 6);
}

// Copying begins at the hospital line. Without one even the type of stay, which opens a later act
// on the joint sheet, isn't written.
TEST_F(JointActTest, ActWithoutHospitalLineCopiesNothing)
{
    xlsx::Workbook book;
    JointActWriter w(book);
    w.ActLinesToSheet({"АКТ", "Тип стационара: 1", "строка"});
    // The writer still stands at its first row, and the sheet reports 0 as its last row because no
    // cell was filled.
    EXPECT_EQ(w.Row, 3);
    EXPECT_EQ(book.activeSheet().lastRow(), 0);
}
