/*
 * Checks the shared helpers and globals of CommonU: text and date routines, keyboard and host
 * lookup, the working state and the BDE defaults. Pure routines run over tables of input and
 * expected result. The others depend on state set beforehand: MonthBounds reads the global
 * WorkYear, while the current date, keyboard and host lookups go through host facts that a test
 * swaps for fixed ones. Tests that write the globals finish with ResetWorkingState, so later tests
 * do not inherit their values.
 */
#include "CommonU.h"

#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

using namespace zared::vorlask;
namespace os = zared::os;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(CommonUTest, TextRoutines)
{
    // CapitalizeFirst trims both ends before it raises the first letter and lowers the rest, so a
    // string of blanks comes out empty.
    struct {
        const char* in;
        const char* out;
    } capitalizeFirst[] = {
        {"  оБЛАСТЬ ", "Область"},
        {"ЦРБ", "Црб"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : capitalizeFirst)
        EXPECT_EQ(CapitalizeFirst(u(c.in)), u(c.out)) << c.in;

    // Unlike CapitalizeFirst, nothing is trimmed. A space and a hyphen both end a word, and
    // separators are carried over unchanged.
    struct {
        const char* in;
        const char* out;
    } capitalizeWords[] = {
        {"ЦЕНТРАЛЬНО-РАЙОННАЯ", "Центрально-Районная"},
        {"ЦЕНТРАЛЬНАЯ  РАЙОННАЯ", "Центральная  Районная"},  // doubled separator survives
        {"  ", "  "},
        {"", ""},
        {"иванов- ", "Иванов- "},                              // trailing separators end words
        {"анна-мария петрова", "Анна-Мария Петрова"},
        {" пётр", " Пётр"},
    };
    for (const auto& c : capitalizeWords)
        EXPECT_EQ(CapitalizeWords(u(c.in)), u(c.out)) << c.in;

    // Short text is padded on the left: "ЦРБ" at width 6 gets three spaces. Longer text keeps
    // width - 2 characters plus "..", so "Больница" keeps four. At width 1 the dots alone already
    // exceed the width.
    struct {
        const char* in;
        int width;
        const char* out;
    } padText[] = {
        {"ЦРБ", 6, "   ЦРБ"},
        {"Больница", 6, "Боль.."},
        {"Больни", 6, "Больни"},
        {"", 3, "   "},
        {"ЦРБ", 1, ".."},
    };
    for (const auto& c : padText)
        EXPECT_EQ(PadText(u(c.in), c.width), u(c.out)) << c.in << " " << c.width;

    // LastPos counts from the right, starting at 1, to the last character of the last match; 0
    // means no match. In "abxabz" the last "ab" ends one character before the end, giving 2. An
    // empty needle matches at the very end, giving 1.
    struct {
        const char* sub;
        const char* s;
        int pos;
    } lastPos[] = {
        {")", "/*d_ver(T,F,G)*/", 3},
        {")", "abc", 0},
        {")", "", 0},
        {"", "abc", 1},
        {"ab", "abxab", 1},
        {"ab", "abxabz", 2},
        {"abc", "ab", 0},
    };
    for (const auto& c : lastPos)
        EXPECT_EQ(LastPos(u(c.sub), u(c.s)), c.pos) << c.sub << " in " << c.s;

    // the update-script reader finds ")" as length - LastPos + 1 (1-based)
    const QString marker = u("/*d_ver(T,F,G)*/");
    // QString::at is 0-based, so the + 1 of the 1-based formula drops out: 16 - 3 = 13, the index
    // of ")".
    EXPECT_EQ(marker.at(marker.size() - LastPos(u(")"), marker)), QLatin1Char(')'));

    // Only a single capital Cyrillic letter has a code. The last entry is the Latin letter that
    // looks like the first one, and it must give 0.
    struct {
        const char* level;
        int code;
    } levelCode[] = {{"Р", 51}, {"Г", 52}, {"К", 53}, {"г", 0}, {"ГР", 0}, {"", 0}, {"P", 0}};
    for (const auto& c : levelCode)
        EXPECT_EQ(LevelCode(u(c.level)), c.code) << c.level;
}

TEST(CommonUTest, MonthNames)
{
    const char* names[] = {"январь", "февраль", "март", "апрель", "май", "июнь", "июль",
                           "август", "сентябрь", "октябрь", "ноябрь", "декабрь"};
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(MonthName(m), u(names[m - 1]));
        // Day 28 exists in every month, so all twelve dates are valid.
        EXPECT_EQ(MonthNameOfDate(QDate(2017, m, 28)), u(names[m - 1]));
    }
    // Out-of-range months give an empty name here, whereas MonthBounds throws for them.
    for (int m : {0, 13, -1, 255})
        EXPECT_TRUE(MonthName(m).isEmpty()) << m;
    EXPECT_EQ(MonthNameOfDate(QDate(2017, 5, 15)), u("май"));
    const QDate d(2017, 5, 15);
    EXPECT_EQ(YearOfDate(d), 2017);
    EXPECT_EQ(MonthOfDate(d), 5);
    EXPECT_EQ(DayOfDate(d), 15);
}

TEST(CommonUTest, MonthBoundsInWorkYear)
{
    struct {
        quint16 year;
        quint8 month;
        QDate first;
        QDate last;
    } cases[] = {
        {2016, 2, QDate(2016, 2, 1), QDate(2016, 2, 29)},
        {2017, 2, QDate(2017, 2, 1), QDate(2017, 2, 28)},
        {2017, 12, QDate(2017, 12, 1), QDate(2017, 12, 31)},
        {2018, 1, QDate(2018, 1, 1), QDate(2018, 1, 31)},
        {2018, 4, QDate(2018, 4, 1), QDate(2018, 4, 30)},
    };
    for (const auto& c : cases) {
        // MonthBounds takes only the month; the year comes from this global, which must be set
        // before the call. That is how February ends on the 29th for 2016 and on the 28th for
        // 2017.
        WorkYear = c.year;
        QDate first;
        QDate last;
        MonthBounds(c.month, first, last);
        // The cast makes the message show a number; a quint8 would be streamed as a character.
        EXPECT_EQ(first, c.first) << c.year << "/" << int(c.month);
        EXPECT_EQ(last, c.last) << c.year << "/" << int(c.month);
    }

    WorkYear = 2017;
    for (quint8 bad : {quint8(0), quint8(13), quint8(255)}) {
        // Valid dates are put in first so that a write made before the exception would show.
        QDate first(2000, 1, 1);
        QDate last(2000, 1, 1);
        EXPECT_THROW(MonthBounds(bad, first, last), DateEncodeError) << int(bad);
        EXPECT_EQ(first, QDate(2000, 1, 1));  // outputs untouched
    }
    WorkYear = 0;  // no working year set yet
    QDate first;
    QDate last;
    EXPECT_THROW(MonthBounds(3, first, last), DateEncodeError);
    ResetWorkingState();
}

TEST(CommonUTest, FirstDayOfPrevMonth)
{
    // January must step back into December of the year before, and 31 March must not pass through
    // a 31 February.
    struct {
        QDate today;
        QDate expected;
    } cases[] = {
        {QDate(2018, 1, 20), QDate(2017, 12, 1)},
        {QDate(2018, 3, 31), QDate(2018, 2, 1)},
        {QDate(2016, 3, 1), QDate(2016, 2, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstDayOfPrevMonth(c.today), c.expected) << c.today.toString(u("dd.MM.yyyy")).toStdString();

    os::FixedHostFacts facts;
    // The overload without an argument takes today from the host facts, so a fixed clock makes the
    // result independent of the day the test runs.
    facts.clock = QDateTime(QDate(2018, 1, 20), QTime(23, 59));
    os::ScopedHostFacts scope(facts);
    EXPECT_EQ(FirstDayOfPrevMonth(), QDate(2017, 12, 1));
}

TEST(CommonUTest, KeyboardAndHostLookupGoThroughHostFacts)
{
    os::FixedHostFacts facts;
    facts.hosts.insert(u("10.0.0.7"), u("ws07.oms.local"));
    os::ScopedHostFacts scope(facts);

    for (const char* lang : {"ru", "RU", "En", "DE", "", "russian"})
        SwitchKeyboard(u(lang));
    // Three of the six calls leave a layout: the language code is matched without regard to case,
    // but only as a whole. "DE", the empty string and "russian" change nothing.
    EXPECT_EQ(facts.keyboardLayouts, QStringList({u("00000419"), u("00000419"), u("00000409")}));

    EXPECT_EQ(GetHostByIP(u("10.0.0.7")), u("ws07.oms.local"));
    EXPECT_TRUE(GetHostByIP(u("10.0.0.8")).isEmpty());
}

TEST(CommonUTest, WorkingStateStartsEmptyAndResets)
{
    // Each global gets a value other than its reset value, so one that ResetWorkingState forgot
    // would fail below.
    WorkYear = 2017;
    CurOplat = 6;
    TemplateDir = u("/srv/templates");
    AuthMode = ServerOK = DetailScrollOn = true;
    RegFilterInterrupt = -1;
    RegFilterMidKd = u("and x");
    ReportEndDate = QDate(2017, 5, 31);
    // The stored version ends after the seven digits; "_and_more_text" is dropped.
    SetDBVersion(u("WxUpd!_2018.05.04_0000652_and_more_text"));
    EXPECT_EQ(DBVersion, u("WxUpd!_2018.05.04_0000652"));

    ResetWorkingState();
    EXPECT_EQ(WorkYear, 0);
    EXPECT_EQ(CurOplat, 0);
    EXPECT_TRUE(TemplateDir.isEmpty());
    EXPECT_FALSE(AuthMode || ServerOK || DetailScrollOn);
    EXPECT_EQ(RegFilterInterrupt, 0);
    EXPECT_TRUE(RegFilterMidKd.isEmpty());
    EXPECT_FALSE(ReportEndDate.isValid());
    EXPECT_TRUE(DBVersion.isEmpty());
}

TEST(CommonUTest, BdeIbDefaultsFillOnlyMissingValues)
{
    zared::testing::TempDir dir;
    const QString open = BdeIbOpenKey + u("/");

    {   // the driver key is missing: nothing written
        zared::registry::Registry engine =
            zared::registry::Registry::atFile(dir.file(u("empty.conf")));
        ASSERT_TRUE(engine.open());
        // An unrelated value is present, so the refusal is about the missing driver key and not
        // about an empty store.
        engine.writeString(u("Settings/SYSTEM/INIT/VERSION"), u("4.0"));
        EXPECT_FALSE(SetBdeIbDefaults(engine));
        EXPECT_FALSE(engine.valueExists(open + u("COMMIT RETAIN")));
    }

    zared::registry::Registry engine = zared::registry::Registry::atFile(dir.file(u("bde.conf")));
    ASSERT_TRUE(engine.open());
    // Writing one value creates the driver key, which SetBdeIbDefaults needs before it fills in
    // the rest.
    engine.writeString(open + u("COMMIT RETAIN"), u("TRUE"));
    EXPECT_TRUE(SetBdeIbDefaults(engine));
    EXPECT_EQ(engine.readString(open + u("COMMIT RETAIN")), u("TRUE"));  // kept
    EXPECT_TRUE(engine.valueExists(open + u("ROLE NAME")));
    // The default for ROLE NAME is an empty string. The fallback "missing" tells a stored empty
    // value from an absent one.
    EXPECT_EQ(engine.readString(open + u("ROLE NAME"), u("missing")), u(""));
    EXPECT_EQ(engine.readString(open + u("WAIT ON LOCKS")), u("FALSE"));

    // This file now has the driver key, but the registry object was never opened, so the call must
    // still return false.
    zared::registry::Registry closed = zared::registry::Registry::atFile(dir.file(u("bde.conf")));
    EXPECT_FALSE(SetBdeIbDefaults(closed));
}
