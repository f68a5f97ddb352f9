// The joint act from small act files, checked cell by cell.
#include "JointAct.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

void WriteAct(const QString& path, const QStringList& lines)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QStringEncoder enc("windows-1251");
    f.write(enc.encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

// A round-the-clock act with every table.
const QStringList FullAct{
    "          АКТ ПЕРВИЧНОГО ТЕХНОЛОГИЧЕСКОГО КОНТРОЛЯ",
    "ЛПУ: ГБ N1",
    "Вид оплаты: ОМС",
    "Отчет за период с 01.03.2024 по 31.03.2024",
    "Тип стационара: круглосуточный",
    "База данных: /data/stac2024.fdb",
    "Обнаружены ошибки в случаях:",
    "+--------+",
    "|Ист.бол.|Фамилия|Сумма|Ошибка|",
    "+--------+",
    "| 101 | Иванов | 1500.00 | Нет полиса |",
    "| 102 | Петров | 200.50 | Дата",
    "+--------+",
    "Итого ошибок: 2",
    "Сумма ошибок: 1700.50",
    "По местным: 10 случаев",
    "  Сумма: 1000.00",
    "  Койко-дни: 100",
    "  Разница: 0",
    "",
    "По иногородним: 2 случая",
    "  Сумма: 300.00",
    "Разница в койко-днях: 0",
    "+--------+",
    "|    Наименование СМО | За счет | ФФ | ТФ | Переп |",
    "|--------|",
    "|   (2)  |",
    "| СМО-1 | 100.00 | 10.00 | 20.00 | 0 |",
    "+--------+",
    "",
    "Исполнение МЗ и сметы",
    "+---+",
    "| Показатели |",
    "+---+",
    "| Случаи | 10 | 12 | 11 | 110 | 92 |",
    "+---+",
    "примечание",
    "Подпись экономиста ____",
    "Конец акта",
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

class JointActTest : public ::testing::Test {
protected:
    void SetUp() override { scope = std::make_unique<dialogs::ScopedDialogs>(dlg); }
    QString TemplateDir() const { return xlsx::sourceTemplateDir(); }

    dialogs::ScriptedDialogs dlg;
    std::unique_ptr<dialogs::ScopedDialogs> scope;
    zared::testing::TempDir tmp;
};

} // namespace

TEST(JointActFields, RowFieldsSplitAtBars)
{
    EXPECT_EQ(JointActWriter::RowFields("  | 101 | Иванов |1500.00| Нет полиса |", 4),
              (QStringList{"101", "Иванов", "1500.00", "Нет полиса"}));
    EXPECT_EQ(JointActWriter::RowFields("| 102 | Петров | 200.50 | Дата", 4),
              (QStringList{"102", "Петров", "200.50", ""}));
    EXPECT_EQ(JointActWriter::RowFields("|a|", 3), (QStringList{"a", "", ""}));
}

TEST_F(JointActTest, TwoActsOfTypesOneAndThreeCellByCell)
{
    WriteAct(tmp.file("act1.txt"), FullAct);
    WriteAct(tmp.file("act3.txt"), PlainAct);
    const auto book = BuildJointAct(
        [&](int ts) {
            return ts == 1 ? "  " + tmp.file("act1.txt") + " " : ts == 3 ? tmp.file("act3.txt") : QString();
        },
        TemplateDir());
    ASSERT_TRUE(book);
    EXPECT_TRUE(dlg.messages().isEmpty());
    xlsx::Worksheet& s = book->activeSheet();

    const struct {
        const char* cell;
        const char* text;
    } cells[] = {
        {"A3", "ЛПУ: ГБ N1"},
        {"A4", "Вид оплаты: ОМС"},
        {"A5", "Отчет за период с 01.03.2024 по 31.03.2024"},
        {"A6", ""},
        {"A7", "Тип стационара: круглосуточный"},
        {"A8", "База данных: /data/stac2024.fdb"},
        {"A9", "Обнаружены ошибки в случаях:"},
        {"A10", "Ист.бол."}, {"B10", "Фамилия"}, {"C10", "Сумма"}, {"D10", "Ошибка:"},
        {"A11", "101"}, {"B11", "Иванов"}, {"C11", "1500.00"}, {"D11", "Нет полиса"},
        {"A12", "102"}, {"B12", "Петров"}, {"C12", "200.50"}, {"D12", ""},
        {"A13", "По местным: 10 случаев"},
        {"A14", "  Сумма: 1000.00"},
        {"A15", "  Койко-дни: 100"},
        {"A16", "  Разница: 0"},
        {"F13", "По иногородним: 2 случая"},
        {"F14", "  Сумма: 300.00"},
        {"F15", "Разница в койко-днях: 0"},
        {"F16", ""},
        {"A17", "Наименование СМО"}, {"C17", "За счет терр. прогр."}, {"D17", "ФФ ОМС"},
        {"E17", "ТФ ОМС"}, {"F17", "Перепо дготовка"},
        {"A18", "СМО-1"}, {"C18", "100.00"}, {"D18", "10.00"}, {"E18", "20.00"}, {"F18", "0"},
        {"A19", ""},
        {"A20", "Исполнение МЗ и сметы"},
        {"A21", "Показатели"}, {"C21", "МЗ"}, {"D21", "Смета (ОМС)"}, {"E21", "Предъявлено"},
        {"F21", "%исп. МЗ"}, {"G21", "%исп. сметы"},
        {"A22", "Случаи"}, {"C22", "10"}, {"D22", "12"}, {"E22", "11"}, {"F22", "110"}, {"G22", "92"},
        {"A23", "Конец акта"},
        {"A24", ""}, {"A25", ""},
        // The second act: only its type of stay and its own lines.
        {"A26", "Тип стационара: на дому"},
        {"A27", "Ошибок не обнаружено"},
        {"A28", "  Сумма: 0.00"},
        {"A29", ""},
        {"A30", "Подпись экономиста:"},
        {"A31", ""},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.cell);
        const xlsx::RangeRect r = xlsx::parseRange(QString::fromLatin1(c.cell));
        EXPECT_EQ(s.valueText(r.row1, r.col1), QString::fromUtf8(c.text));
    }
    // Nothing beyond the columns of the tables.
    EXPECT_EQ(s.lastRow(), 30);
    EXPECT_LE(s.lastColumn(), 8);

    for (const char* b : {"A3", "A7", "A26"})
        EXPECT_TRUE(s.style(xlsx::parseRange(QString::fromLatin1(b)).row1, 1).font.bold) << b;
    for (const char* b : {"A4", "A9", "A13", "A27", "A30"})
        EXPECT_FALSE(s.style(xlsx::parseRange(QString::fromLatin1(b)).row1, 1).font.bold) << b;

    QStringList merges;
    for (const xlsx::RangeRect& m : s.merges())
        merges << m.address();
    merges.sort();
    EXPECT_EQ(merges, (QStringList{"A17:B17", "A18:B18", "A21:B21", "A22:B22", "D10:H10", "D11:H11", "D12:H12"}));

    // The tables are bordered to their last column, and no further.
    EXPECT_EQ(s.style(12, 8).borders.bottom.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(10, 1).borders.top.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(18, 6).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(22, 7).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(9, 1).borders.bottom.style, xlsx::LineStyle::None);
    EXPECT_EQ(s.style(13, 1).borders.top.style, xlsx::LineStyle::None);
    // The insurer heading is wrapped and centred.
    EXPECT_TRUE(s.style(17, 3).wrap);
    EXPECT_EQ(s.style(17, 3).horizontal, xlsx::HAlign::Center);
    EXPECT_EQ(s.style(17, 3).vertical, xlsx::VAlign::Center);
}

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
    for (int row = 3; row <= s.lastRow(); ++row)
        column << s.valueText(row, 1);
    EXPECT_EQ(column, (QStringList{"ЛПУ: ГБ N2", "Вид оплаты: ОМС", "", "Тип стационара: 1", "строка 1", "", "",
                                   "Тип стационара: 2", "строка 2", "", "", "Тип стационара: 4", "строка 4", "",
                                   "Подпись экономиста:"}));
}

TEST_F(JointActTest, MissingActFileStopsWithAMessageAndNoActsBuildNothing)
{
    WriteAct(tmp.file("act1.txt"), PlainAct);
    const QString missing = tmp.file("gone.txt");
    EXPECT_FALSE(BuildJointAct([&](int ts) { return ts == 1 ? tmp.file("act1.txt") : ts == 2 ? missing : QString(); },
                               TemplateDir()));
    ASSERT_EQ(dlg.messages().size(), 1);
    EXPECT_EQ(dlg.messages()[0],
              (dialogs::DialogCall{dialogs::DialogKind::Error, "Ошибка", "Файл не найден " + missing}));

    dlg.clear();
    EXPECT_FALSE(BuildJointAct([](int) { return QString(); }, TemplateDir()));
    // A template folder without the template: nothing, silently.
    EXPECT_FALSE(BuildJointAct([&](int ts) { return ts == 1 ? tmp.file("act1.txt") : QString(); }, tmp.path()));
    EXPECT_TRUE(dlg.messages().isEmpty());
}

TEST_F(JointActTest, ActWithoutHospitalLineCopiesNothing)
{
    xlsx::Workbook book;
    JointActWriter w(book);
    w.ActLinesToSheet({"АКТ", "Тип стационара: 1", "строка"});
    EXPECT_EQ(w.Row, 3);
    EXPECT_EQ(book.activeSheet().lastRow(), 0);
}
