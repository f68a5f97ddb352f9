#include "CrossChecks.h"
#include "RecordingSource.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

const QDate kPs(2014, 2, 1);
const QDate kPp(2014, 2, 28);

TRec stay(const char* nomib, const char* family, int tip, QDate in, QDate out)
{
    return TRec{nomib, family, "Иван", "Петрович", QDate(1970, 5, 1), tip, in, out, false};
}

QStringList nomibs(const QList<TRec>& list, bool printedOnly = false)
{
    QStringList out;
    for (const TRec& r : list)
        if (!printedOnly || r.Print)
            out << r.Nomib;
    return out;
}

} // namespace

TEST(OverlappingStays, CollectsEveryStayThatOverlapsANeighbour)
{
    struct Case {
        const char* name;
        QList<TRec> sorted;
        QStringList listed;
    };
    const QList<Case> cases = {
        {"transfer on the same day is no overlap",
         {stay("1", "А", 1, QDate(2014, 2, 1), QDate(2014, 2, 10)),
          stay("2", "А", 1, QDate(2014, 2, 10), QDate(2014, 2, 20))},
         {}},
        {"pair overlapping",
         {stay("1", "А", 1, QDate(2014, 2, 1), QDate(2014, 2, 11)),
          stay("2", "А", 1, QDate(2014, 2, 10), QDate(2014, 2, 20))},
         {"1", "2"}},
        {"chain of three",
         {stay("1", "А", 1, QDate(2014, 2, 1), QDate(2014, 2, 11)),
          stay("2", "А", 2, QDate(2014, 2, 10), QDate(2014, 2, 20)),
          stay("3", "А", 3, QDate(2014, 2, 15), QDate(2014, 2, 25))},
         {"1", "2", "3"}},
        {"other person in between breaks nothing of its own",
         {stay("1", "А", 1, QDate(2014, 2, 1), QDate(2014, 2, 11)),
          stay("2", "А", 1, QDate(2014, 2, 10), QDate(2014, 2, 20)),
          stay("3", "Б", 1, QDate(2014, 2, 1), QDate(2014, 2, 25)),
          stay("4", "В", 1, QDate(2014, 2, 1), QDate(2014, 2, 25))},
         {"1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nomibs(CollectOverlaps(c.sorted)), c.listed);
    }
}

TEST(OverlappingStays, SectionPrintsAllStaysOfPersonWithChosenType)
{
    ReportFixture f;
    // Person A: three overlapping stays, only one of the chosen type 2.
    f.add({.id = 1, .nomib = "11", .family = "Алексеев", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 12), .tipStac = 1});
    f.add({.id = 2, .nomib = "12", .family = "Алексеев", .in = QDate(2014, 2, 10), .out = QDate(2014, 2, 18), .tipStac = 2});
    f.add({.id = 3, .nomib = "13", .family = "Алексеев", .in = QDate(2014, 2, 15), .out = QDate(2014, 2, 20), .tipStac = 4});
    // Person B: overlapping, other types only: not printed.
    f.add({.id = 4, .nomib = "21", .family = "Борисов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 12), .tipStac = 1});
    f.add({.id = 5, .nomib = "22", .family = "Борисов", .in = QDate(2014, 2, 5), .out = QDate(2014, 2, 9), .tipStac = 3});
    // Person C: the second stay ends on the last day of the period: not read at all.
    f.add({.id = 6, .nomib = "31", .family = "Васильев", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 12), .tipStac = 2});
    f.add({.id = 7, .nomib = "32", .family = "Васильев", .in = QDate(2014, 2, 5), .out = QDate(2014, 2, 28), .tipStac = 2});
    ListOverlappingStays(f.act, f.folder(), kPs, kPp, 2);
    const QString rule(102, '-');
    EXPECT_LINES(f.actLines(),
              (QStringList{
                  "В базе обнаружены случаи госпитализации с перекрытием сроков лечения:", rule,
                  "|  Ист.бол.|             Фамилия|            Имя|       Отчество|Дата рожд.| ТС|Дата пост.| Дата вып.|",
                  rule, "|        11|            Алексеев|           Иван|       Петрович|01.05.1970|  1|02.02.2014|12.02.2014|",
                  rule, "|        12|            Алексеев|           Иван|       Петрович|01.05.1970|  2|10.02.2014|18.02.2014|",
                  rule, "|        13|            Алексеев|           Иван|       Петрович|01.05.1970|  4|15.02.2014|20.02.2014|",
                  rule}));
}

TEST(OverlappingStays, OtherTypesOnlyWritesNothingFound)
{
    ReportFixture f;
    f.add({.id = 4, .nomib = "21", .family = "Борисов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 12), .tipStac = 1});
    f.add({.id = 5, .nomib = "22", .family = "Борисов", .in = QDate(2014, 2, 5), .out = QDate(2014, 2, 9), .tipStac = 3});
    ListOverlappingStays(f.act, f.folder(), kPs, kPp, 2);
    EXPECT_LINES(f.actLines(), QStringList{"В базе не обнаружено случаев госпитализации с перекрытием сроков по "
                                        "выбранному типу стационара."});
}

TEST(DuplicatePatients, ListsGroupsOfSamePersonAndDatesAcrossTypes)
{
    ReportFixture f;
    f.add({.id = 1, .nomib = "1", .family = "Римский-Корсаковская", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9), .tipStac = 1});
    f.add({.id = 2, .nomib = "2", .family = "Римский-Корсаковская", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9), .tipStac = 3});
    f.add({.id = 3, .nomib = "3", .family = "Один", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
    ListDuplicatePatients(f.act, f.folder(), kPs, kPp);
    const QString rule(76, '-');
    EXPECT_LINES(f.actLines(),
              (QStringList{"Обнаружены двойные записи в базе:", rule,
                           "|             Фамилия|            Имя|       Отчество|Дата пост.| Дата вып.|", rule,
                           "|Римский-Корсаковская|           Иван|       Петрович|02.02.2014|09.02.2014|",
                           rule}));

    ReportFixture clean;
    clean.add({.id = 3, .nomib = "3", .family = "Один", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
    ListDuplicatePatients(clean.act, clean.folder(), kPs, kPp);
    EXPECT_LINES(clean.actLines(), QStringList{"Двойных записей в базе не обнаружено."});
}

TEST(StoredStayChecks, OverlapTextsAndRepeatedStaySanction)
{
    RecordingSource db;
    QList<zared::tolvek::rMEK> mek;
    IntakeSanctions sanctions(db, nullptr, SanctionSettings{}, mek);
    StoredStayChecks checks(db, sanctions, StoredStayContext{10, 1, QDate(2014, 2, 1)});
    const CaseStay stay{42, 1, "Иванов", "Иван", "Петрович", QDate(1970, 5, 1), QDate(2014, 2, 2), QDate(2014, 2, 9)};

    db.answer = {{{"NOMIB", "77"}, {"TIP_STAC", 2}, {"OPLAT", 6}, {"REPN", 5}},
                 {{"NOMIB", "78"}, {"TIP_STAC", 9}, {"OPLAT", 9}, {"REPN", 6}}};
    CheckedCase checked{"Ошибка;", false};
    checks.CheckStoredOverlap({5, 6}, stay, checked);
    EXPECT_TRUE(checked.Blocking);
    EXPECT_EQ(checked.RowErrText,
              "Ошибка;Пересечение сроков с №77 ВМП (Ст.при Пол.);Пересечение сроков с №78 ВМП (Ст.при Пол.);");
    // The run's report numbers are bound, never spliced into the statement.
    EXPECT_TRUE(db.calls.last().sql.contains("(r.repn in (:r0,:r1)))"));
    EXPECT_EQ(db.calls.last().params.value("r1"), 6);

    db.answer = {{{"TIP_STAC", 1}, {"OPLAT", 1}, {"REPN", 5}, {"U_CNT", 0}, {"U_CNT1", 0}},
                 {{"TIP_STAC", 1}, {"OPLAT", 7}, {"REPN", 6}, {"U_CNT", 1}, {"U_CNT1", 0}}};
    CheckedCase repeated;
    EXPECT_TRUE(checks.CheckRepeatedStay({5, 6}, stay, repeated));
    ASSERT_EQ(sanctions.MekList.size(), 1);
    EXPECT_EQ(sanctions.MekList[0].SankCode, 71);
    EXPECT_EQ(sanctions.MekList[0].CaseId, 42);
    EXPECT_EQ(sanctions.MekList[0].Kind, 1);
    EXPECT_EQ(sanctions.MekList[0].Text, "Запись дублируется в ОМС (КС)");
    EXPECT_EQ(repeated.RowErrText, "Запись дублируется в ОМС (КС)");

    db.answer = {};
    EXPECT_FALSE(checks.CheckRepeatedStay({5}, stay, repeated));
}
