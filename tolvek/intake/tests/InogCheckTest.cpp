// "Проверка иногородних" on one fixture folder: a case per check, each with the finding it
// should give and nothing else; the protocol's lines; missing tables; a report without findings.

#include "InogCheck.h"
#include "LoadFixture.h"

#include "platform/testing/TempDir.h"

#include <QFile>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

using Mods = QList<std::pair<QString, QVariant>>;

// One case of the fixture folder, described by what it changes in records that otherwise give no
// finding. An empty expected list means that the case must pass without remark. The row's position
// in the table becomes its case id, while its name is used in the messages of failed assertions.
struct Row {
    const char* what;
    Mods caseMods;
    Mods stageMods;
    QStringList expected;  // the findings of the case, in order
    // Without this flag no parents record is written for the case and parentMods is ignored.
    bool parent = false;
    Mods parentMods;
    // An empty list adds no stage, so a second stage has to state at least one change.
    Mods secondStage;      // a second stage when not empty
};

// Starts from the local patient of validStacion and turns it into an out-of-territory one, because
// local patients are passed over. The row's changes go last and so win over these defaults: row 23
// turns the VPOLIS of 3 set here into 1.
dbf::FieldValues inogCase(int id, const Mods& mods)
{
    dbf::FieldValues s = validStacion(id);
    for (const auto& [f, v] : Mods{{"POL_OBL", "7700"}, {"POLIS", "5001"}, {"OBL", 7}, {"F_STATUS", 1}, {"F_OKSM", "643"},
                                   {"F_DOCS", 1}, {"DOKUMENT", 1}, {"VPOLIS", 3}})
        setField(s, f, v);
    for (const auto& [f, v] : mods)
        setField(s, f, v);
    return s;
}

// The standard's code is set to one that suits TipStac 1 before the row's changes are applied. Row
// 11 replaces 3000001 by 7000000 to get its finding, and by 6000000 to stay without one.
dbf::FieldValues inogStage(int id, int nom, const Mods& mods)
{
    dbf::FieldValues m = validMtl(id, nom);
    setField(m, "KOD_MES", 3000001);
    for (const auto& [f, v] : mods)
        setField(m, f, v);
    return m;
}

// Decodes a protocol from windows-1251 and splits it at CRLF. A closing CRLF yields an empty last
// element, which is dropped so that last() is the last written line: "a\r\nb\r\n" comes back as a
// and b. A file that cannot be opened gives an empty list.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QStringDecoder("windows-1251").decode(f.readAll()).operator QString().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Findings are compared whole, so the quote and the space that close this text must stay.
QString field(const char* title) { return QStringLiteral(": невозможное зн. поля \"") + QString::fromUtf8(title) + "\" "; }

// All rows go into one folder and the check runs once; the protocol's lines are then handed back
// to their rows by the number of the case history. A finding that lands on a neighbouring case
// therefore fails that neighbour's row.
TEST(InogCheck, EachCheckOnItsOwnCase)
{
    // The mismatch is provoked from both sides: row 7 changes the result in the stage, row 28 the
    // one in the case. Rows 8 and 29 do the same for the outcome.
    const QString rez = QStringLiteral(": Несоот.рез.леч.по стац.карте и посл.МТЛ. ");
    const QString ishod = QStringLiteral(": Несоот.исход.леч.по стац.карте и посл.МТЛ. ");
    // One change may break two checks, and then both findings are listed in the protocol's order.
    // In row 7 the stage's result of 7 is an impossible value and also differs from the result of
    // the case.
    const QList<Row> table = {
        {"clean", {}, {}, {}},
        {"1 examination", {}, {{"STAN_OBSL", 0}}, {field("Объём обследования")}},
        {"1 twice over two stages", {}, {{"STAN_OBSL", 0}}, {field("Объём обследования"), field("Объём обследования")}, false, {},
         {{"STAN_OBSL", 0}}},
        {"a stage of another kind is not checked", {}, {}, {}, false, {}, {{"STAN_OBSL", 0}, {"VIDMTL", 1}, {"KOD_MES", 0}}},
        {"2 treatment", {}, {{"STAN_LECEN", 5}}, {field("Объём лечения")}},
        {"3 quality", {}, {{"KACH_MES", 3}}, {field("Критерии качества стандарта медицинской помощи")}},
        {"4 curation", {}, {{"KURACIA", 0}}, {field("Категория сложности курации")}},
        {"5 emergency", {}, {{"EXTREN", 2}}, {field("Экстренность")}},
        {"6 completeness", {}, {{"INTERRUPT", 2}}, {field("Законченность случая")}},
        {"7 result", {}, {{"RES_LECHEN", 7}}, {field("Результат госпитализации"), rez}},
        {"8 outcome", {}, {{"ISHOD_LECE", 8}}, {field("Исход госпитализации"), ishod}},
        {"9 profile", {}, {{"PROFILE", 0}}, {QStringLiteral(": Отсутствие профиля в МТЛ")}},
        {"10 diagnosis", {}, {{"STAC_DIAG", ""}}, {QStringLiteral(": Отсутствие диагноза в МТЛ")}},
        {"11 standard of a day hospital", {}, {{"KOD_MES", 7000000}},
         {QStringLiteral(": Несоответствие кода МЭС типу стационара ")}},
        {"11 upper bound of round the clock", {}, {{"KOD_MES", 6000000}}, {}},
        {"12 accompanying diseases at a city level", {}, {{"MES_ACC3", 5}, {"ACCOMP3", "I10"}, {"ACCOMP_L3", 1}},
         {QStringLiteral(": Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней")}},
        {"13 intensive care without its standard", {}, {{"INTENSIV", 1}, {"REANIM", 0}},
         {QStringLiteral(": Нет кода МЭС по реанимации")}},
        {"14 doctor's speciality", {}, {{"VR_SPEC", ""}},
         {QStringLiteral(": У иногороднего больного не указана специальность врача")}},
        {"15 joint stay without days", {}, {{"APPEND", 1}, {"APP_KD", 0}},
         {QStringLiteral(": Не указано кол-во дней совместного нахождения с ребенком одного из родителей")}},
        {"17 sex", {{"POL", 3}}, {}, {field("Биологический пол пациента")}},
        {"18 birth date", {{"DR", QVariant()}}, {}, {QStringLiteral(": Отсутствие даты рождения\" ")}},
        {"19 no document", {{"NUMBER", ""}, {"D_NOMBER", ""}}, {}, {QStringLiteral(": Не записан ни один документ\" ")}},
        {"20 insurer", {{"POLIS", "0"}}, {}, {QStringLiteral(": Отсутствует код страховой компании")}},
        {"21 social status", {{"F_STATUS", 0}}, {}, {QStringLiteral(": У иногороднего больного не указан социальный статус")}},
        {"22 citizenship", {{"F_OKSM", ""}}, {}, {QStringLiteral(": У иногороднего больного не указано гражданство")}},
        {"23 passport", {{"VPOLIS", 1}, {"D_SERIA", ""}, {"D_NOMBER", ""}}, {},
         {QStringLiteral(": Не записан паспорт у иногороднего больного ")}},
        {"24 passport kind", {{"VPOLIS", 1}, {"F_DOCS", 0}}, {},
         {QStringLiteral(": У иногороднего больного не указан тип паспорта")}},
        {"25 passport of a child", {{"DR", QDate(2008, 3, 1)}}, {},
         {QStringLiteral(": У иногороднего больного до 14 лет не может быть паспорта.")}},
        {"25 not for a newborn of 20 days", {{"DR", QDate(2018, 2, 9)}}, {}, {}},
        {"26 place of work", {{"F_STATUS", 4}, {"F_PLACEW", ""}}, {},
         {QStringLiteral(": У иногороднего больного не указано место работы/учёбы ")}},
        {"27 document", {{"NUMBER", "12345"}, {"D_SERIA", "x"}}, {},
         {QStringLiteral(": Ошибка в заполнении документа(№1): x 123456")}},
        {"28 result of the case and its last stay", {{"RES_LECEN", 2}}, {}, {rez}},
        {"29 outcome of the case and its last stay", {{"ISHOD_LECE", 2}}, {}, {ishod}},
        {"representative in order", {}, {}, {}, true},
        {"30 representative's surname", {}, {}, {QStringLiteral(": В данных представителя не заполнена фамилия")}, true,
         {{"FAMILY", ""}}},
        {"31 name", {}, {}, {QStringLiteral(": В данных представителя не заполнено имя ")}, true, {{"NAME", ""}}},
        {"32 patronymic", {}, {}, {QStringLiteral(": В данных представителя не заполнено отчество")}, true, {{"FATHER", ""}}},
        {"33 birth date", {}, {}, {QStringLiteral(": В данных представителя не заполнена дата рождения")}, true,
         {{"DR", QVariant()}}},
        {"34 policy", {}, {}, {QStringLiteral(": В данных представителя не заполнена серия, номер полиса")}, true,
         {{"NUMBER", ""}}},
        {"35 and 36: an empty region differs from the child's too", {}, {},
         {QStringLiteral(": В данных представителя не указана область проживания"),
          QStringLiteral(": Несовпадение области проживания представителя и ребенка")},
         true, {{"OBL", ""}}},
        {"36 another region", {}, {}, {QStringLiteral(": Несовпадение области проживания представителя и ребенка")}, true,
         {{"OBL", "5"}}},
    };

    zared::testing::TempDir dir;
    FolderTables t;
    for (int i = 0; i < table.size(); ++i) {
        const Row& r = table[i];
        // Ids start at 1000, well apart from the local patient's id of 1 added after the loop.
        const int id = 1000 + i;
        t.stacion << inogCase(id, r.caseMods);
        t.mtl << inogStage(id, 1, r.stageMods);
        if (!r.secondStage.isEmpty())
            t.mtl << inogStage(id, 2, r.secondStage);
        if (r.parent) {
            // The representative is complete and lives in region 7, the same as the child's OBL,
            // so the unchanged record gives no finding. Row 36 sets region 5 to break the match.
            dbf::FieldValues p{{"ID", id}, {"FAMILY", "Иванова"}, {"NAME", "Анна"}, {"FATHER", "Петровна"},
                               {"DR", QDate(1985, 1, 1)}, {"NUMBER", "7700000000000001"}, {"OBL", "7"}};
            for (const auto& [f, v] : r.parentMods)
                setField(p, f, v);
            t.parents << p;
        }
    }
    // A local patient is not looked at.
    t.stacion << validStacion(1);
    t.mtl << validMtl(1);
    writeFolder(dir.path(), t);

    InogCheckInput in;
    in.ReportFolder = dir.path();
    in.Month = 3;
    in.Year = 2018;
    // Row 11 depends on this kind of hospital: 6000000 is still accepted for it and 7000000 is
    // not.
    in.TipStac = 1;
    // The spaces around the name are deliberate: the heading is expected to show it trimmed.
    in.LpuName = QStringLiteral(" Областная больница ");
    // Row 12 expects its finding at this level of hospital.
    in.Urov = QStringLiteral("Г");
    in.HomeRegionCode = kHome;
    // A fixed clock makes the protocol's name and its line with the date of the check predictable.
    in.Now = QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30));
    const InogCheckResult res = CheckInogReport(in);
    // The name carries the moment of the check as day, month, year and time: 05.04.2018 09:07:30
    // gives 05042018090730.
    EXPECT_EQ(res.Protocol, dir.file(QStringLiteral("Инг_05042018090730.txt")));
    const QStringList lines = readLines(res.Protocol);
    // Eight lines of heading and at least one finding must be there before the contents are worth
    // comparing.
    ASSERT_GT(lines.size(), 8);
    // The period is built from Month and Year with the month unpadded, 01.3.2018, while the date
    // of the check is padded, 05.04.2018.
    EXPECT_EQ(lines.mid(0, 8),
              (QStringList{"Проверка отчета по иногородним", "", "ЛПУ: Областная больница",
                           "Отчет за период с 01.3.2018 по 31.3.2018",
                           "Дата проверки: 05.04.2018. Время проверки: 09:07:30.", "", "Обнаружены ошибки заполнения:", ""}));
    int total = 0;
    for (int i = 0; i < table.size(); ++i) {
        const Row& r = table[i];
        SCOPED_TRACE(r.what);
        // The patients share one name, so the history number tells them apart. It is the case id
        // plus 100: row 0 has id 1000 and number 1100.
        const QString who = QStringLiteral(" - ИВАНОВ И.П. (№ ист.бол. %1)").arg(1100 + i);
        QStringList got;
        // Lines are collected in protocol order with repeats kept, since the row with two faulty
        // stages expects the same finding twice.
        for (const QString& l : lines)
            if (l.startsWith(who))
                got << l.mid(who.size());
        EXPECT_EQ(got, r.expected);
        total += int(r.expected.size());
    }
    // The rows' comparisons see just the lines that begin with a row's patient; the total also
    // catches a finding counted elsewhere.
    EXPECT_EQ(res.Findings, total);
    // The local patient has id 1 and so history number 101.
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("№ ист.бол. 101)")));
}

// The same folder is checked twice, first without parents.dbf and then with an empty one, to tell
// an absent table from a table without records.
TEST(InogCheck, MissingTablesAndNoFindings)
{
    zared::testing::TempDir dir;
    FolderTables t;
    t.stacion = {inogCase(5, {})};
    t.mtl = {inogStage(5, 1, {})};
    t.withParents = false;
    writeFolder(dir.path(), t);
    InogCheckInput in;
    in.ReportFolder = dir.path();
    in.Month = 3;
    in.Year = 2018;
    in.HomeRegionCode = kHome;
    in.Now = QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30));
    InogCheckResult res = CheckInogReport(in);
    EXPECT_EQ(res.MissingTables, QStringList{" - не найден файл parents.dbf"});
    // The missing table is told twice, in the result and as the closing line of the protocol.
    EXPECT_EQ(readLines(res.Protocol).last(), " - не найден файл parents.dbf");

    writeTable(dir.path(), hospital::parentsTable(), {});
    // One second later the protocol gets a name of its own, ending in 31 instead of 30.
    in.Now = in.Now.addSecs(1);
    res = CheckInogReport(in);
    EXPECT_TRUE(res.MissingTables.isEmpty());
    // The case has no representative, and an empty parents table must not turn that into a
    // finding.
    EXPECT_EQ(res.Findings, 0);
    const QStringList lines = readLines(res.Protocol);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.last(), "Ошибок не обнаружено");
}

} // namespace
