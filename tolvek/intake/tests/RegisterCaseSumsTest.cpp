// The "Сумма" of a case as the hospital's patient register claims it: a case of one stay by its
// row, a case of several stays by the total that closes its own rows, never a namesake's.

#include "RegisterCaseSums.h"

#include <gtest/gtest.h>

using namespace zared::intake;

TEST(RegisterCaseSums, ACaseOfSeveralStaysTakesTheTotalClosingItsOwnRows)
{
    // Rows as the register holds them: a namesake's case of two stays with its total first, a
    // case of one stay, then the case asked for: two stays, the second with its number
    // repeated, its total (in lower case); later cases with and without totals.
    RegisterCaseSums r;
    for (const RegisterRow& row : QList<RegisterRow>{
             {QStringLiteral("5001"), QStringLiteral("Петрова Анна Сергеевна"), QStringLiteral("4500")},
             {QStringLiteral("5001"), QStringLiteral("Петрова Анна Сергеевна"), QStringLiteral("3600")},
             {QStringLiteral("ИТОГО"), QStringLiteral("Петрова А.С."), QStringLiteral("8100")},
             {QStringLiteral("5002"), QStringLiteral("Сидоров Алексей Иванович"), QStringLiteral("1500,50")},
             {QStringLiteral("5013"), QStringLiteral("Петрова Ольга Ивановна"), QStringLiteral("1800")},
             {QStringLiteral("5013"), QStringLiteral("Петрова Ольга Ивановна"), QStringLiteral("1800")},
             {QStringLiteral("итого"), QStringLiteral("Петрова О.И."), QStringLiteral("3600")},
             {QStringLiteral("5014"), QStringLiteral("Волков Сергей Николаевич"), QStringLiteral("")},
             {QStringLiteral("5014"), QStringLiteral("Волков Сергей Николаевич"), QStringLiteral("700")},
             {QStringLiteral("5015"), QStringLiteral("Попова Елена Викторовна"), QStringLiteral("900")},
             {QStringLiteral("5016"), QStringLiteral("Смирнов Дмитрий Андреевич"), QStringLiteral("300")},
             {QStringLiteral("ИТОГО"), QStringLiteral("Смирнов Д.А."), QStringLiteral("300")},
         })
        r.append(row);
    const struct {
        const char* what;
        const char* nomib;
        const char* family;
        bool several;
        const char* sum;
    } cases[] = {
        {"several stays: its own total, not the namesake's before it", "5013", "Петрова", true, "3600"},
        {"several stays, the first case", "5001", "ПЕТРОВА", true, "8100"},
        {"one stay", "5002", "Сидоров", false, "1500,50"},
        {"one stay of a case of several rows: the first row", "5013", "Петрова", false, "1800"},
        {"the first row's sum left empty: the first filled one", "5014", "Волков", false, "700"},
        {"several stays on one row without a total: its row, not the next case's total", "5015", "Попова", true, "900"},
        {"several stays, no total before the next case: its first filled row", "5014", "Волков", true, "700"},
        {"another surname under the number", "5013", "Иванова", true, ""},
        {"a number the register lacks", "6000", "Петрова", false, ""},
        {"the number with blanks around it", " 5002 ", "Сидоров ", false, "1500,50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.caseSum(QString::fromUtf8(c.nomib), QString::fromUtf8(c.family), c.several), QString::fromUtf8(c.sum));
    }
}

// What a check list counts for a case is what the comparison of the registers takes it to have
// counted: the case's whole claim, whatever number of stays the case came to the checks with.
// Regression: a refused case stored with one stay showed the first of its two lines, while the
// comparison left out the whole case, so half its claim stood on no line of the act.
TEST(RegisterCaseSums, ACaseIsClaimedAsTheComparisonOfTheRegistersTakesIt)
{
    RegisterCaseSums r;
    for (const RegisterRow& row : QList<RegisterRow>{
             {QStringLiteral("5001"), QStringLiteral("Петрова Анна Сергеевна"), QStringLiteral("15000")},
             {QStringLiteral("5001"), QStringLiteral("Петрова Анна Сергеевна"), QStringLiteral("15000")},
             {QStringLiteral("ИТОГО"), QStringLiteral("Петрова А.С."), QStringLiteral("30000")},
             {QStringLiteral("5002"), QStringLiteral("Сидоров Алексей Иванович"), QStringLiteral("")},
             {QStringLiteral("5002"), QStringLiteral("Сидоров Алексей Иванович"), QStringLiteral("700")},
             {QStringLiteral("ИТОГО"), QStringLiteral("всего по отделению"), QStringLiteral("9999")},
             {QStringLiteral("5003"), QStringLiteral("Волков Сергей Николаевич"), QStringLiteral("1500,50")},
             {QStringLiteral("5001"), QStringLiteral("Орлова Ирина Петровна"), QStringLiteral("800")},
         })
        r.append(row);
    const struct {
        const char* what;
        const char* nomib;
        const char* family;
        const char* claim;
    } cases[] = {
        {"two lines and their total, asked for by one stay", "5001", "ПЕТРОВА", "30000"},
        {"a total that names no patient is not the case's", "5002", "Сидоров", "700"},
        {"one line", " 5003 ", "Волков ", "1500,50"},
        {"a second case of the same number", "5001", "Орлова", "800"},
        {"another surname under the number", "5003", "Иванова", ""},
        {"a number the register lacks", "6000", "Петрова", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.caseClaim(QString::fromUtf8(c.nomib), QString::fromUtf8(c.family)), QString::fromUtf8(c.claim));
    }
    // Every case the comparison reads is claimed alike.
    for (const RegisterRow& c : r.cases()) {
        SCOPED_TRACE(c.number.toStdString());
        EXPECT_EQ(r.caseClaim(c.number, c.name.section(QLatin1Char(' '), 0, 0)), c.sum);
    }
}

// A register's heading rows, wherever they stand (a register of several insurers repeats its
// heading under each), are no patient's: the row of column numbers, captions and rows that name
// no patient. A patient's row is one whatever its sum column holds.
TEST(RegisterCaseSums, HeadingRowsAreNoPatientsWhereverTheyStand)
{
    const struct {
        const char* number;
        const char* name;
        bool heading;
    } rows[] = {
        {"2", "3", true},                               // the template's row of column numbers
        {"2.0", "3,00", true},                          // the same typed as texts
        {"№ ист.бол.", "Ф.И.О.", true},                 // captions
        {"№ истории болезни", "Ф.И.О.", true},
        {"По всем страховым организациям", "", true}, // the insurers' totals' heading
        {"СМО \"Альфа\"", "", true},                   // an insurer's heading
        {"5001", "", true},                             // a number naming no patient
        {"5001", "Иванов И.И.", false},
        {"15/1", "ИВАНОВ П.С.", false},
        {"2", "Иванов И.И.", false},                    // a case numbered 2
        {"ИТОГО", "Иванов И.И.", false},                // the total closing a patient's rows
        {"итого", "Иванов", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.number) + " / " + r.name);
        EXPECT_EQ(IsRegisterHeadingRow(QString::fromUtf8(r.number), QString::fromUtf8(r.name)), r.heading);
    }

    // Read as a register: the heading's rows claim nothing, a patient's row claims whatever its
    // sum column holds, and a surname cut to the fifteen letters the registers formed here keep
    // is the whole surname's.
    RegisterCaseSums reg;
    for (const RegisterRow& row : QList<RegisterRow>{
             {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("14")},
             {QStringLiteral("№ ист.бол."), QStringLiteral("Ф.И.О."), QStringLiteral("Стоимость")},
             {QStringLiteral("5001"), QStringLiteral("КОНСТАНТИНОПОЛЬ К.К."), QStringLiteral("1200")},
             {QStringLiteral("5001"), QStringLiteral("КОНСТАНТИНОПОЛЬ К.К."), QStringLiteral("800")},
             {QStringLiteral("ИТОГО"), QStringLiteral("КОНСТАНТИНОПОЛЬ К.К."), QStringLiteral("2000")},
             {QStringLiteral("СМО \"Бета\""), QString(), QString()},
             {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("14")},
             {QStringLiteral("5002"), QStringLiteral("Петров Пётр"), QStringLiteral("тысяча")},
         })
        reg.append(row);
    QStringList cases;
    for (const RegisterRow& c : reg.cases())
        cases << c.number + u'=' + c.sum;
    EXPECT_EQ(cases, (QStringList{QStringLiteral("5001=2000"), QStringLiteral("5002=тысяча")}));
    EXPECT_EQ(reg.caseClaim(QStringLiteral("5001"), QStringLiteral("Константинопольская")), QStringLiteral("2000"));
    EXPECT_EQ(reg.caseSum(QStringLiteral("5001"), QStringLiteral("Константинопольская"), false), QStringLiteral("1200"));
    EXPECT_EQ(reg.caseClaim(QStringLiteral("5001"), QStringLiteral("Константинова")), QString());
}

// The register's own total row ends the table, in the shapes registers write it; a patient whose
// surname begins as it does, and a patient's own total, do not. Regression: the first cell of
// the patient's column holding "ИТОГО" ("Итогов А.Б.") ended the register, the patients below it
// read as claiming nothing.
TEST(RegisterCaseSums, OnlyTheRegistersOwnTotalRowEndsIt)
{
    const struct {
        const char* number;
        const char* name;
        bool end;
    } rows[] = {
        {"", "Итого:", true},              // as this program's registers write it
        {"", "ИТОГО", true},               // as hospitals' registers do
        {"", "  итого по ЛПУ: ", true},
        {"Всего", "Итого", true},
        {"", "Итогов А.Б.", false},        // a patient's row, its number left blank (a later stay)
        {"5001", "Итогов А.Б.", false},
        {"5001", "Итого Иван", false},     // a patient's row under a case-history number
        {"ИТОГО", "Итого И.И.", false},    // a patient's total
        {"", "Итоговая", false},
        {"", "в т.ч. по основн.", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.number) + " / " + r.name);
        EXPECT_EQ(IsRegisterEnd(QString::fromUtf8(r.number), QString::fromUtf8(r.name)), r.end);
    }
    // Read as a register: the patients below the namesake of the total are read, the total is not.
    const RegisterCaseSums reg = RegisterFromColumns({{"5001", "5002", "5003", "", "5004"},
                                                      {"Иванов А.Б.", "Итогов В.Г.", "Петров Д.Е.", "Итого:", "Сидоров"},
                                                      {"100", "200", "300", "600", "400"}});
    QStringList claims;
    for (const RegisterRow& c : reg.cases())
        claims << c.number + u'=' + c.sum;
    EXPECT_EQ(claims.join(u' '), QStringLiteral("5001=100 5002=200 5003=300"));
}
