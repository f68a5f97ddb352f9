/*
 * Checks the plain calculations of the intake and, at the end, the packing of DBF tables on disk.
 * The calculations need no window or database: mostly, a table of cases holds inputs and expected
 * results, and a loop runs the routine and names the case that fails. The bed-day and working-day
 * tests share one small holiday calendar, to which a hospital's exceptions can be added. The
 * packing tests create real tables in a temporary folder, because they check the file left behind
 * and the refusals.
 */
#include "IntakeRoutines.h"

#include <gtest/gtest.h>

using namespace zared::tolvek;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
// A text that does not fit the format gives an invalid date and no error, so days and months need
// both digits here.
QDate D(const char* s) { return QDate::fromString(QString::fromLatin1(s), QStringLiteral("dd.MM.yyyy")); }

// Exact halves go to the even kopeck: 1.005 becomes 1.00 and 1.015 becomes 1.02, while 1.0051 is
// past the half and becomes 1.01. The values are given as text, because 2.675 as a double is
// slightly below the half.
TEST(RoundToKopecksTest, HalvesToEven)
{
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"1.005", "1.00"},   {"1.015", "1.02"},   {"1.0050", "1.00"}, {"1.0051", "1.01"},
        {"1.0049", "1.00"},  {"2.675", "2.68"},   {"-1.005", "-1.00"}, {"-1.015", "-1.02"},
        {"-1.0051", "-1.01"}, {"1234.5678", "1234.57"}, {"0", "0"},   {"7.25", "7.25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundToKopecks(Currency::fromText(QString::fromLatin1(c.value))),
                  Currency::fromText(QString::fromLatin1(c.expected)))
            << c.value;
}

// A year is complete on the birthday itself, so 14 June 2010 still gives 9 for a birth on 15 June
// 2000. Someone born on 29 February turns a year older on 1 March when the year has no such day.
TEST(AgeInYearsTest, FullYears)
{
    const struct {
        const char* birth;
        const char* on;
        int age;
    } cases[] = {
        {"15.06.2000", "14.06.2010", 9},  {"15.06.2000", "15.06.2010", 10},
        {"15.06.2000", "01.07.2010", 10}, {"29.02.2000", "28.02.2001", 0},
        {"29.02.2000", "01.03.2001", 1},  {"15.06.2010", "15.06.2000", 0}, // never negative
        {"01.01.2020", "31.12.2020", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgeInYears(D(c.birth), D(c.on)), c.age) << c.birth << " " << c.on;
}

// A small calendar: 1-10 March 2024 with the weekend 2-3 and 9-10 March and 8 March a holiday.
HolidayCalendar MarchCalendar(int lpu, QList<HolidayException> exceptions = {})
{
    HolidayCalendar c;
    c.lpuId = lpu;
    for (const char* d : {"02.03.2024", "03.03.2024", "08.03.2024", "09.03.2024", "10.03.2024",
                          "10.01.2009", "11.01.2009"})
        c.holidays.insert(D(d));
    c.exceptions = std::move(exceptions);
    return c;
}

// tipStac chooses the count: 1 takes the nights, while 2, 3 and 4 take the calendar days less the
// days off.
struct BedDayCase {
    const char* name;
    int lpu;
    QList<HolidayException> exceptions;
    int tipStac;
    const char* beg;
    const char* end;
    int days;
};

TEST(CountBedDaysTest, StaysOverHolidaysAndExceptions)
{
    // The number in an exception gives its direction: 1 makes a holiday a working day for this
    // hospital, 2 makes a working day a day off.
    const QList<HolidayException> works8 = {{D("08.03.2024"), 1}};
    const QList<HolidayException> off5 = {{D("05.03.2024"), 2}};
    // From 1 to 10 March there are nine nights, and ten days of which five are holidays, leaving
    // 5; working on 8 March makes it 6, a day off on the 5th makes it 4. Equal dates give 1 even
    // on a holiday. From 9 to 12 January 2009 two of the four days are off, leaving 2, but
    // hospitals 24 and 25 get the 11th back and have 3.
    const BedDayCase cases[] = {
        {"round the clock counts nights", 1, {}, 1, "01.03.2024", "10.03.2024", 9},
        {"round the clock ignores holidays", 1, works8, 1, "01.03.2024", "05.03.2024", 4},
        {"day hospital less five holidays", 1, {}, 2, "01.03.2024", "10.03.2024", 5},
        {"home hospital too", 1, {}, 3, "01.03.2024", "10.03.2024", 5},
        {"day hospital at a hospital too", 1, {}, 4, "01.03.2024", "10.03.2024", 5},
        {"works on 8 March", 1, works8, 2, "01.03.2024", "10.03.2024", 6},
        {"own day off", 1, off5, 2, "01.03.2024", "10.03.2024", 4},
        {"type-1 exception elsewhere keeps holidays off", 1, {{D("01.05.2024"), 1}}, 2, "01.03.2024",
         "10.03.2024", 5},
        {"working week", 1, {}, 2, "04.03.2024", "07.03.2024", 4},
        {"one-day stay", 1, {}, 1, "04.03.2024", "04.03.2024", 1},
        {"one-day stay, day hospital", 1, {}, 2, "04.03.2024", "04.03.2024", 1},
        {"one-day stay on a holiday", 1, {}, 2, "08.03.2024", "08.03.2024", 1},
        {"discharge before admission", 1, {}, 1, "05.03.2024", "04.03.2024", 0},
        {"discharge before admission, day hospital", 1, {}, 2, "05.03.2024", "04.03.2024", 0},
        {"two days over a weekend", 1, {}, 2, "01.03.2024", "04.03.2024", 2},
        {"holiday weekend only", 1, {}, 2, "09.03.2024", "10.03.2024", 0},
        {"11 January 2009 counts for hospital 25", 25, {}, 2, "09.01.2009", "12.01.2009", 3},
        {"11 January 2009 counts for hospital 24", 24, {}, 2, "09.01.2009", "12.01.2009", 3},
        {"not for other hospitals", 26, {}, 2, "09.01.2009", "12.01.2009", 2},
    };
    for (const BedDayCase& c : cases)
        EXPECT_EQ(CountBedDays(MarchCalendar(c.lpu, c.exceptions), c.tipStac, D(c.beg), D(c.end)), c.days)
            << c.name;
}

TEST(CountBedDaysTest, TimesOfDay)
{
    const HolidayCalendar cal = MarchCalendar(1);
    const QDateTime in(D("04.03.2024"), QTime(10, 0), Qt::UTC);
    // the same day, discharged later: the date parts differ by nothing, not equal moments
    EXPECT_EQ(CountBedDays(cal, 1, in, QDateTime(D("04.03.2024"), QTime(18, 0), Qt::UTC)), 0);
    EXPECT_EQ(CountBedDays(cal, 2, in, QDateTime(D("04.03.2024"), QTime(18, 0), Qt::UTC)), 1);
    // Equal moments count as a one-day stay, whereas a later hour on the same date gives 0 nights.
    EXPECT_EQ(CountBedDays(cal, 1, in, in), 1);
    EXPECT_EQ(CountBedDays(cal, 1, in, QDateTime(D("06.03.2024"), QTime(8, 0), Qt::UTC)), 2);
    // The hour matters here: discharge at 8:00 precedes admission at 10:00, so the stay is
    // reversed and counts nothing although the date is the same.
    EXPECT_EQ(CountBedDays(cal, 2, in, QDateTime(D("04.03.2024"), QTime(8, 0), Qt::UTC)), 0);
    // a missing date: no days
    EXPECT_EQ(CountBedDays(cal, 2, QDate(), QDate()), 0);
    EXPECT_EQ(CountBedDays(cal, 2, D("04.03.2024"), QDate()), 0);
}

TEST(CountWorkingDaysTest, HolidaysAndExceptions)
{
    // The order of the list matters on 6 March, which has both kinds: the entry with 1 stands
    // first, so the day is worked.
    const HolidayCalendar cal = MarchCalendar(
        1, {{D("02.03.2024"), 1}, {D("05.03.2024"), 2}, {D("06.03.2024"), 1}, {D("06.03.2024"), 2}});
    const struct {
        QStringList dates;
        int count;
    } cases[] = {
        {{}, 0},
        {{"04.03.2024", "05.03.2024", "07.03.2024"}, 2},  // 5 March is the hospital's day off
        {{"02.03.2024", "03.03.2024"}, 1},                // works on the 2nd although a holiday
        {{"06.03.2024"}, 1},                               // the first exception of the day decides
        {{"08.03.2024", "4.3.2024"}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountWorkingDays(cal, c.dates), c.count) << c.dates.join(',').toStdString();
    // Missing leading zeros are accepted, as 4.3.2024 above shows, but another order of the date
    // parts raises an error instead of being skipped, so such a date cannot silently lower the
    // count.
    EXPECT_THROW(CountWorkingDays(cal, {QStringLiteral("2024-03-04")}), ConversionError);
}

TEST(LevelMaskTextTest, Masks)
{
    // The number is a set of bits: 1 stands for level 1, 2 for level 2 and 4 for level 3. So 5 is
    // 1 + 4 and gives (13).
    const char* expected[] = {"", "(1)", "(2)", "(12)", "(3)", "(13)", "(23)", "(123)", ""};
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(LevelMaskText(QString::number(i)), QString::fromLatin1(expected[i])) << i;
    EXPECT_EQ(LevelMaskText(QString()), QString());
    EXPECT_THROW(LevelMaskText(QStringLiteral("x")), ConversionError);
}

TEST(IsLicensedDateTest, BothEndsIncludedOpenEndLicensesNothing)
{
    // The second period has no end date; 1 July 2022 lies after its start and is still not
    // licensed, so a missing end is not read as unlimited.
    const QList<LicencePeriod> periods = {{D("01.01.2020"), D("31.12.2020")},
                                          {D("01.06.2022"), QDate()}};
    const struct {
        const char* d;
        bool licensed;
    } cases[] = {
        {"01.01.2020", true}, {"31.12.2020", true}, {"01.01.2021", false},
        {"31.12.2019", false}, {"01.07.2022", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLicensedDate(periods, D(c.d)), c.licensed) << c.d;
    EXPECT_FALSE(IsLicensedDate({}, D("01.01.2020")));
}

TEST(NameRoutines, UpperCaseReplaceAndBadSigns)
{
    EXPECT_EQ(UpperCaseRus(U("abc xyz абв эюя ё Ё 1")), U("ABC XYZ АБВ ЭЮЯ ё Ё 1"));
    EXPECT_EQ(ReplaceText(U("aaa"), U("a"), U("aa")), U("aaaaaa"));   // no re-scan
    EXPECT_EQ(ReplaceText(U("a-b-c"), U("-"), U("")), U("abc"));
    EXPECT_EQ(ReplaceText(U("abc"), QString(), U("x")), U("abc"));

    // The signs come out in a fixed order, not in that of the name: the name starting with _ gives
    // the comma first. A lone dot is both first and last character but is reported once.
    const struct {
        const char* name;
        const char* signs;
    } cases[] = {
        {".Иванов", "."},           {"Иванов.", "."},          {"Иванов И.И.", ""},
        {"Ива;нов_", ";_"},         {"_Ив,а:н\\о;в", ",:;_\\"}, {"", ""},
        {"Иванов", ""},             {".", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BadNameSigns(U(c.name)), U(c.signs)) << c.name;
}

struct DiagCase {
    const char* diag;
    const char* list;
    bool covered;
};

TEST(DiagInListTest, ElementShapes)
{
    // The length of a list element chooses its rule. The two nine-character forms treat a second
    // digit after the point differently: A00.1-A05 does not take A00.17, while A00-A05.9 takes
    // A05.95. In A00.05-A00.15 the sub-code of A00.7 fits, since 7 lies between 5 and 15, and 04
    // falls short.
    const DiagCase cases[] = {
        // three characters: the heading and its sub-codes
        {"A00", "A00", true},        {"A00.1", "A00", true},      {"A00.01", "A00", true},
        {"A00.15", "A00", true},     {"A00.123", "A00", false},   {"A01", "A00", false},
        {"a00", "A00", false},
        // four characters ending in "."
        {"A00.", "A00.", true},      {"A00", "A00.", true},       {"A00.1", "A00.", false},
        // five characters
        {"A00.1", "A00.1", true},    {"A00.12", "A00.1", true},   {"A00.2", "A00.1", false},
        // six or seven characters: exact only
        {"A00.12", "A00.12", true},  {"A00.123", "A00.12", false},
        // A00-A09 headings range
        {"A01.1", "A00-A09", true},  {"A09", "A00-A09", true},    {"A10", "A00-A09", false},
        {"A05.12", "A00-A09", true}, {"A05", "A00-B09", false},
        // nine characters, point then range of headings
        {"A03.2", "A00.1-A05", true}, {"A00.1", "A00.1-A05", true}, {"A00.17", "A00.1-A05", false},
        {"A00.2", "A00.1-A05", true}, {"A05", "A00.1-A05", true},  {"A06", "A00.1-A05", false},
        // nine characters, range of headings then point
        {"A00.7", "A00-A05.9", true}, {"A05.9", "A00-A05.9", true}, {"A05.95", "A00-A05.9", true},
        {"A03", "A00-A05.9", true},   {"A06", "A00-A05.9", false},
        {"B15.3", "B15-B17.2", true}, {"B17.23", "B17-B17.2", true}, {"B17.24", "B17-B17.2", true},
        // eleven characters within one heading: its start heading is covered by the general rule
        {"A00.3", "A00.1-A00.5", true}, {"A00.35", "A00.1-A00.5", true}, {"A00", "A00.1-A00.5", true},
        {"A00.7", "A00.1-A00.5", false},
        // eleven characters across headings
        {"A02.4", "A00.1-A05.9", true}, {"A05", "A00.1-A05.9", true}, {"A00.1", "A00.1-A05.9", true},
        {"A06.1", "A00.1-A05.9", false},
        // thirteen characters, two-digit sub-codes
        {"A00.07", "A00.05-A00.15", true}, {"A00.15", "A00.05-A00.15", true},
        {"A00.7", "A00.05-A00.15", true},  {"A00.04", "A00.05-A00.15", false},
        {"A00.16", "A00.05-A00.15", false},
        // the F-list form: F10.0-F19.9 reads as F10-F19.9
        {"F15.2", "F10.0-F19.9", true},    {"F10", "F10.0-F19.9", true},
        {"F20", "F10.0-F19.9", false},
        // several elements; a blank after a comma stays in the element
        {"B01", "A00-A09, B01", false},    {"B01", "A00-A09,B01", true},
        {"C34.1", "C34,C50", true},
        // asterisks and pluses are dropped from the code, blanks are not
        {"I21.0*", "I21", true},           {"I21.0", "I21", true}, {"+I21.0", "I21", true},
        {"I21.0 ", "I21", false},          {" I21", "I21", false},
        // padded list: trimmed as a whole
        {"I21", "  I21  ", true},
        // a range whose end is below its start adds nothing
        {"A05", "A09-A01", false},
        // other shapes match nothing
        {"A00", "", false}, {"A0", "A0", false},
    };
    for (const DiagCase& c : cases)
        EXPECT_EQ(DiagInList(QString::fromLatin1(c.diag), QString::fromLatin1(c.list)), c.covered)
            << "'" << c.diag << "' in '" << c.list << "'";
}

TEST(DiagInListTest, NonDigitRangeRaises)
{
    // The digits of a range's headings are read as numbers, so the X raises an error, whereas a
    // reversed range simply matches nothing.
    EXPECT_THROW(DiagInList(QStringLiteral("A00"), QStringLiteral("A0X-A09")), ConversionError);
}

} // namespace

#include "platform/dbf/DbfTable.h"
#include "platform/testing/TempDir.h"

namespace {

using namespace zared;

TEST(PackDbfTest, RemovesDeletedRecordsWhateverTheNameCase)
{
    zared::testing::TempDir dir;
    {
        // The inner block closes the table before PackDbf is called, since a table held open is
        // refused.
        dbf::DbfTable t = dbf::DbfTable::create(dir.file("STACION.DBF"),
                                                {dbf::FieldDef::character("FAMILY", 20)});
        for (const char* name : {"Иванов", "Петров", "Сидоров", "Козлов"})
            t.append({{"FAMILY", QString::fromUtf8(name)}});
        // Record numbers start at zero, so Петров and Козлов are marked. Marking leaves the
        // records in the file until it is packed.
        t.setDeleted(1);
        t.setDeleted(3);
    }
    tolvek::PackDbf(dir.path(), QStringLiteral("stacion"));

    // Opened anew to read what packing left on disk. The remaining records keep their order and
    // move up, so Сидоров goes from 2 to 1.
    dbf::DbfTable t = dbf::DbfTable::open(dir.file("STACION.DBF"));
    ASSERT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.record(0).text("FAMILY"), QString::fromUtf8("Иванов"));
    EXPECT_EQ(t.record(1).text("FAMILY"), QString::fromUtf8("Сидоров"));
}

TEST(PackDbfTest, RefusesNamesOutsideTheFolderAndMissingTables)
{
    zared::testing::TempDir dir;
    // None of the three files exists, so the type of the exception tells the cases apart: a name
    // with a path is refused as an argument, a plain name as a missing table.
    EXPECT_THROW(tolvek::PackDbf(dir.path(), QStringLiteral("../stacion.dbf")), std::invalid_argument);
    EXPECT_THROW(tolvek::PackDbf(dir.path(), QStringLiteral("sub/stacion.dbf")), std::invalid_argument);
    EXPECT_THROW(tolvek::PackDbf(dir.path(), QStringLiteral("mtl.dbf")), dbf::DbfError);
}

TEST(PackDbfTest, ATableHeldOpenIsNotPacked)
{
    zared::testing::TempDir dir;
    dbf::DbfTable held = dbf::DbfTable::create(dir.file("mtl.dbf"), {dbf::FieldDef::numeric("ID", 8)});
    held.append({{"ID", 1}});
    held.append({{"ID", 2}});
    held.setDeleted(0);
    // held is still open here, and the refusal leaves the marked record in place: it goes on
    // counting, so recordCount stays 2.
    EXPECT_THROW(tolvek::PackDbf(dir.path(), QStringLiteral("mtl.dbf")), dbf::DbfError);
    EXPECT_EQ(held.recordCount(), 2);
}

} // namespace
