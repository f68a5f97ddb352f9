#include "AcceptOmsReport.h"
#include "QtPrinters.h"

#include "platform/db/Connection.h"
#include "platform/dbf/HospitalTables.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/TfmUnCorr.h"
#include "tolvek/core/TolvekUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <functional>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;

namespace {

const QString kHome = QStringLiteral("3400");

struct Case {
    int id;
    QString nomib;
    QString family;
    QDate in;
    QDate out;
    QString polObl = kHome;
    QVariant oplat = 1;
    QString mcod = QStringLiteral("340101");
    QString hash = QStringLiteral("auto");
};

// A hospital's report folder written through the dBase and workbook layers.
struct FolderContents {
    QList<Case> cases;
    QString skipTable;      // a table left out
    QString dropMtlField;   // a field left out of mtl.dbf
    bool withRegister = true;
    int tipStac = 1;
};

QList<dbf::FieldDef> without(QList<dbf::FieldDef> fields, const QString& name)
{
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&](const dbf::FieldDef& f) { return f.name.compare(name, Qt::CaseInsensitive) == 0; }),
                 fields.end());
    return fields;
}

void writeFolder(const QString& folder, const FolderContents& contents)
{
    using namespace zared::hospital;
    for (const HospitalTable* t : {&stacionTable(), &mtlTable(), &operatTable(), &parentsTable()}) {
        if (t->fileName == contents.skipTable)
            continue;
        QList<dbf::FieldDef> fields = t->dbfStructure();
        if (t == &mtlTable() && !contents.dropMtlField.isEmpty())
            fields = without(fields, contents.dropMtlField);
        dbf::DbfTable table = dbf::DbfTable::create(QDir(folder).filePath(t->fileName.toUpper()), fields);
        for (const Case& c : contents.cases) {
            if (t == &stacionTable()) {
                const QString hash = c.hash == QLatin1String("auto")
                    ? tolvek::MD5String(QString::number(c.id) + c.mcod + QStringLiteral("2778"))
                    : c.hash;
                table.append({{"ID", c.id}, {"TIP_STAC", contents.tipStac}, {"FAMILY", c.family}, {"NAME", "Иван"},
                              {"FATHER", "Петрович"}, {"POL", 1}, {"DR", QDate(1970, 5, 1)}, {"OBL", 1},
                              {"NOMIB", c.nomib}, {"SOCIUM", "01"}, {"IN_STAC", c.in}, {"OUT_STAC", c.out},
                              {"DZ", c.out}, {"RES_LECEN", 1}, {"POL_OBL", c.polObl}, {"NUM_KARTA", 1},
                              {"POLIS", "2778"}, {"VPOLIS", 3}, {"MCOD", c.mcod}, {"HASH", hash}});
            } else if (t == &mtlTable()) {
                table.append({{"ID", c.id}, {"NOM_MTL", 1}, {"OPLAT", c.oplat}});
            }
        }
    }
    if (contents.withRegister) {
        xlsx::Workbook book;
        book.activeSheet().setText(9, 2, QStringLiteral("Версия Медикорт 5.1"));
        book.saveAs(QDir(folder).filePath(QStringLiteral("sreestr%1.xls").arg(contents.tipStac)));
    }
}

QStringList readAct(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no act>")};
    QStringDecoder dec("windows-1251");
    const QString text = dec.decode(f.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The phases after the checks, reduced to what the frame must drive: each half selects its
// patients from the folder and inserts its report row.
class RecordingPhases : public IntakePhases {
public:
    QStringList calls;
    std::function<void(IntakeRun&, int)> afterLoad;
    int nextRepn = 1000;

    bool SelectHalf(IntakeRun& run, int population) override
    {
        calls << QStringLiteral("select %1").arg(population);
        const QString cond = population == 0 ? QStringLiteral("pol_obl=:home") : QStringLiteral("pol_obl<>:home");
        return !run.Folder->select(QStringLiteral("select id from stacion where ") + cond,
                                   {{"home", run.Selection.HomeRegionCode}})
                    .isEmpty();
    }
    bool LoadXmlHalf(IntakeRun& run, int population) override
    {
        calls << QStringLiteral("xml %1").arg(population);
        if (xmlLoad)
            xmlLoad(run, population);
        return false;
    }
    std::function<void(IntakeRun&, int)> xmlLoad;
    bool CheckHospitalDocuments(IntakeRun&, int population) override
    {
        calls << QStringLiteral("documents %1").arg(population);
        return false;
    }
    void LoadHalf(IntakeRun& run, int population) override
    {
        calls << QStringLiteral("load %1").arg(population);
        // The report row and a case of it: a run that takes no case in keeps nothing.
        const int repn = nextRepn++;
        run.ReportSql().execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, inogor) "
                                               "values (:repn, :lpu, 1, 1, :inogor)"),
                                {{"repn", repn}, {"lpu", run.State.CurLpuId}, {"inogor", QString::number(population)}});
        run.ReportSql().execute(QStringLiteral("insert into stacion (id_ill, repn) values (:repn, :repn)"), {{"repn", repn}});
        (population == 0 ? run.State.RepnLocal : run.State.RepnInog) = repn;
        run.Act.line(QStringLiteral("загружено %1").arg(population));
        if (afterLoad)
            afterLoad(run, population);
    }
    void PrepareStoredHalf(IntakeRun&, int population) override { calls << QStringLiteral("prepare %1").arg(population); }
    void CheckHalf(IntakeRun&, int population) override { calls << QStringLiteral("check %1").arg(population); }
    void CostHalf(IntakeRun&, int population, bool present) override
    {
        calls << QStringLiteral("cost %1 %2").arg(population).arg(present);
    }
    void HalfDocuments(IntakeRun&, int population, int copy) override
    {
        calls << QStringLiteral("documents %1 %2").arg(population).arg(copy);
    }
    void Summary(IntakeRun& run) override
    {
        calls << QStringLiteral("summary");
        run.Act.line(QStringLiteral("Подпись экономиста:"));
    }
    void FormingSplit(IntakeRun& run) override
    {
        calls << QStringLiteral("split");
        uploadModeAtSplit = run.State.UploadMode;
    }
    bool uploadModeAtSplit = true;
};

class AcceptOmsReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"));
        // A report is stored only for a hospital of the book.
        db_->connection().execute(QStringLiteral("insert into lpu (id, name) values (10, 'Городская больница')"));
    }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override
    {
        db_->connection().execute(QStringLiteral("delete from stacion"));
        db_->connection().execute(QStringLiteral("delete from reports"));
        state_.CurLpuId = 10;
        state_.CurOplat = 1;
        state_.PeriodBeg = QDate(2014, 2, 1);
        state_.PeriodEnd = QDate(2014, 2, 28);
        state_.VersionTag = QStringLiteral("Tolvek v.2.1.0 от 01.02.2014");
        state_.UploadMode = false;
        state_.XmlRepKind = 0;
    }

    IntakeSelection selection() const
    {
        IntakeSelection s;
        s.Rgps = 0;
        s.TipStac = 1;
        s.IntakeDateText = QStringLiteral("05.03.2014");
        s.ReportFolder = dir_.path();
        s.LpuFullName = QStringLiteral("ГБУЗ Больница №1");
        s.WhoDetail = 2;
        s.YearText = QStringLiteral("2014");
        s.DatabaseName = QStringLiteral("rep2014.fdb");
        s.HomeRegionCode = kHome;
        s.FundSite = QStringLiteral("www.fund.example");
        return s;
    }

    RunOutcome run(const IntakeSelection& s)
    {
        IntakeEnvironment env;
        env.reportDb = &db_->connection();
        env.phases = &phases_;
        env.now = [] { return QDateTime(QDate(2014, 3, 5), QTime(9, 7, 30)); };
        env.showAct = [this](const QString& path, bool) { shown_ << path; };
        env.beep = [] {};
        dialogs::ScopedDialogs scoped(dialogs_);
        IntakeRun r(state_, s, env);
        const RunOutcome outcome = r.AcceptOmsReport();
        abortReason_ = r.AbortReason;
        return outcome;
    }

    int reportRows() { return db_->connection().scalar(QStringLiteral("select count(*) from reports")).toInt(); }

    static QList<Case> cleanCases()
    {
        return {{1, "101", "Иванов", QDate(2014, 2, 2), QDate(2014, 2, 9)},
                {2, "102", "Петров", QDate(2014, 2, 3), QDate(2014, 2, 10)},
                {3, "103", "Сидоров", QDate(2014, 2, 4), QDate(2014, 2, 12), "7700"}};
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir_;
    tolvek::TolvekRunState state_;
    RecordingPhases phases_;
    dialogs::ScriptedDialogs dialogs_;
    QStringList shown_;
    QString abortReason_;
};

std::unique_ptr<zared::testing::TestDatabase> AcceptOmsReportTest::db_;

const QStringList kHeader = {
    "Акт первичного технологического контроля",
    "версия программы: Tolvek v.2.1.0 от 01.02.2014",
    "",
    "ЛПУ: ГБУЗ Больница №1.",
    "Вид оплаты: ",
    "Отчет за период с 01.02.2014 по 28.02.2014.",
    "Тип стационара: круглосуточный.",
    "Дата приема: 05.03.2014. Время приема: 09:07:30",
    "",
    "База данных: rep2014.fdb",
    "",
};

} // namespace

TEST_F(AcceptOmsReportTest, CleanRunWritesHeaderAndSectionsInOrder)
{
    writeFolder(dir_.path(), {cleanCases()});
    ASSERT_EQ(run(selection()), RunOutcome::Finished) << abortReason_.toStdString();
    const QString act = dir_.file(QStringLiteral("Кр0503_0907.txt"));
    EXPECT_EQ(state_.ActFileName, act);
    EXPECT_EQ(shown_, QStringList{act});
    EXPECT_LINES(readAct(act),
                 kHeader + QStringList{"Двойных записей в базе не обнаружено.",
                                       "В базе не обнаружено случаев госпитализации с перекрытием сроков по "
                                       "выбранному типу стационара.",
                                       "загружено 0", "загружено 1", "Подпись экономиста:"});
    EXPECT_EQ(tolvek::ActViewerTitle(readAct(act)), QStringLiteral("Некорректные записи не обнаружены"));
    EXPECT_EQ(phases_.calls, (QStringList{"select 0", "documents 0", "load 0", "prepare 0", "check 0", "cost 0 1",
                                          "select 1", "documents 1", "load 1", "prepare 1", "check 1", "cost 1 1",
                                          "summary"}));
    EXPECT_EQ(reportRows(), 2);
}

TEST_F(AcceptOmsReportTest, EachStopBeforeLoadingShowsItsActAndLoadsNothing)
{
    struct StopCase {
        const char* name;
        FolderContents contents;
        QStringList tail;
    };
    const QStringList ruleEnd = {"", QString(65, '='), "", "Подпись экономиста:"};
    Case noOplat{4, "104", "Кузнецов", QDate(2014, 2, 5), QDate(2014, 2, 15)};
    noOplat.oplat = QVariant();
    const QList<StopCase> cases = {
        {"missing table", {cleanCases(), "operat.dbf"},
         QStringList{"Отсутствует файл operat.dbf.", "",
                     "Дальнейший формирование/прием отчета не возможен, в связи с тем, что не найдены все "
                     "необходимые файлы."} + ruleEnd},
        {"missing register", {cleanCases(), QString(), QString(), false},
         QStringList{"Отсутствует файл sreestr1.xls или sreestr1.xlsx", "",
                     "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы."}
             + ruleEnd},
        {"wrong structure", {cleanCases(), QString(), "APP_KD"},
         QStringList{"", "Формирование и прием отчета не возможен, в связи с тем, что не верная",
                     "структура файла mtl.dbf",
                     "Последняя версия программы \"Медикорт\" доступна на сайте www.fund.example"} + ruleEnd},
        {"stays without payment kind", {cleanCases() + QList<Case>{noOplat}},
         QStringList{"", "Формирование и прием отчета не возможен, в связи с тем, что",
                     "не у всех больных заполнен вид оплаты в mtl.dbf.", "", QString(75, '-'),
                     "|       Ист.бол.|             Фамилия|            Имя|            Отчество|", QString(75, '-'),
                     "|            104|            Кузнецов|           Иван|            Петрович|", QString(75, '-'),
                     "", "Подпись экономиста:"}},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        zared::testing::TempDir folder;
        writeFolder(folder.path(), c.contents);
        IntakeSelection s = selection();
        s.ReportFolder = folder.path();
        shown_.clear();
        phases_.calls.clear();
        EXPECT_EQ(run(s), RunOutcome::Stopped);
        ASSERT_EQ(shown_.size(), 1);
        const QStringList act = readAct(shown_.first());
        EXPECT_EQ(act.mid(0, kHeader.size()), kHeader);
        EXPECT_LINES(act.mid(kHeader.size()), c.tail);
        // The viewer never calls the act of a report it refused clean: records with a field
        // left empty are incorrect records, the other stops refuse the report.
        EXPECT_EQ(tolvek::ActViewerTitle(act), c.name == std::string("stays without payment kind")
                                                   ? QStringLiteral("Обнаружены некорректные записи")
                                                   : QStringLiteral("Отчет не принят"));
        EXPECT_TRUE(phases_.calls.isEmpty());
        EXPECT_EQ(reportRows(), 0);
    }
}

TEST_F(AcceptOmsReportTest, IdentificationFailuresStopWithTheirTable)
{
    QList<Case> cases = cleanCases();
    cases[0].hash = tolvek::MD5String(QStringLiteral("1340101")); // local patient, two-part sum
    cases[1].hash = QString();
    writeFolder(dir_.path(), {cases});
    IntakeSelection s = selection();
    s.TipStac = 1;
    EXPECT_EQ(run(s), RunOutcome::Stopped);
    const QString rule =
        "|--------|---------------------------|-----------------------------------------------------------|";
    const QStringList act = readAct(shown_.value(0));
    EXPECT_LINES(act.mid(kHeader.size() + 2),
                 (QStringList{"", "Дальнейший формирование/прием отчета не возможен, в связи с тем, что обнаружены записи ",
                              "не прошедшие идентификацию в ТФ ОМС:", rule,
                              "| № И.Б. |           ФИО             |                          Причина                          |",
                              rule,
                              "|     101|                Иванов И.П.|                          Неверная контрольная сумма записи|",
                              rule,
                              "|     102|                Петров И.П.|       Запись не проходила страховую идентификацию в ТФ ОМС|",
                              rule, ""}));
    EXPECT_TRUE(phases_.calls.isEmpty());
    EXPECT_EQ(reportRows(), 0);
}

TEST_F(AcceptOmsReportTest, MissingAttachmentCodeStopsOnlyDayHospitalStays)
{
    for (int tipStac : {1, 2}) {
        SCOPED_TRACE(tipStac);
        db_->connection().execute(QStringLiteral("delete from stacion"));
        db_->connection().execute(QStringLiteral("delete from reports"));
        zared::testing::TempDir folder;
        QList<Case> cases = cleanCases();
        cases[1].mcod = QString();
        cases[1].hash = tolvek::MD5String(QStringLiteral("22778"));
        writeFolder(folder.path(), {cases, QString(), QString(), true, tipStac});
        IntakeSelection s = selection();
        s.ReportFolder = folder.path();
        s.TipStac = tipStac;
        shown_.clear();
        if (tipStac == 1) {
            EXPECT_EQ(run(s), RunOutcome::Finished) << abortReason_.toStdString();
            continue;
        }
        EXPECT_EQ(run(s), RunOutcome::Stopped);
        const QStringList act = readAct(shown_.value(0));
        EXPECT_LINES(act.mid(act.size() - 3),
                     {"|     102|                Петров И.П.|                   Запись не имеет кода прикрипления (МКОД)|",
                      "|--------|---------------------------|-----------------------------------------------------------|",
                      ""});
        EXPECT_EQ(reportRows(), 0);
    }
}

// Regression: a failure inside a half used to leave that half's report row behind and the
// act open and unshown; a failure in the second half left the first half taken in.
TEST_F(AcceptOmsReportTest, FailureInsideHalfRollsBackItsRowsAndClosesTheAct)
{
    writeFolder(dir_.path(), {cleanCases()});
    phases_.afterLoad = [](IntakeRun&, int population) {
        if (population == 1)
            throw std::runtime_error("обрыв связи с базой");
    };
    EXPECT_EQ(run(selection()), RunOutcome::Aborted);
    // Neither half stays: the report is taken in whole or not at all.
    EXPECT_EQ(reportRows(), 0);
    ASSERT_EQ(shown_.size(), 1);
    const QStringList act = readAct(shown_.first());
    EXPECT_EQ(act.mid(act.size() - 2),
              (QStringList{"Работа с отчетом прервана из-за ошибки: обрыв связи с базой",
                           "Данные отчета в базу не записаны, отчет не принят."}));
    EXPECT_EQ(dialogs_.texts(dialogs::DialogKind::Error), QStringList{"обрыв связи с базой"});
}

TEST_F(AcceptOmsReportTest, SecondStartDuringRunIsRefused)
{
    writeFolder(dir_.path(), {cleanCases()});
    RunOutcome inner = RunOutcome::Finished;
    phases_.afterLoad = [&](IntakeRun&, int population) {
        if (population == 0)
            inner = run(selection());
    };
    EXPECT_EQ(run(selection()), RunOutcome::Finished);
    EXPECT_EQ(inner, RunOutcome::AlreadyRunning);
    EXPECT_FALSE(IntakeRun::IsRunning());
}

TEST_F(AcceptOmsReportTest, UploadModeSkipsFileChecks)
{
    // dBase tables with faults are present, but the run reads packages.
    writeFolder(dir_.path(), {cleanCases(), "operat.dbf"});
    state_.UploadMode = true;
    state_.XmlRepKind = 2;
    state_.RepDir = dir_.path();
    state_.OplatTag = QStringLiteral("ОМС");
    EXPECT_EQ(run(selection()), RunOutcome::Finished);
    EXPECT_EQ(phases_.calls.first(), "xml 0");
    const QStringList act = readAct(state_.ActFileName);
    EXPECT_FALSE(act.join('\n').contains("Отсутствует файл"));
    // The act moved from the package work folder to the report folder.
    EXPECT_EQ(state_.ActFileName, dir_.file(QStringLiteral("ОМС_0503_0907.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir_.file(QStringLiteral("temp/ОМС_0503_0907.txt"))));

    // A second run of the same minute keeps the first act.
    EXPECT_EQ(run(selection()), RunOutcome::Finished);
    EXPECT_EQ(state_.ActFileName, dir_.file(QStringLiteral("ОМС_0503_0907_2.txt")));
    EXPECT_TRUE(QFileInfo::exists(dir_.file(QStringLiteral("ОМС_0503_0907.txt"))));
}

TEST_F(AcceptOmsReportTest, FormingRunOfFundSkipsChecksAndDoesNotShowAct)
{
    writeFolder(dir_.path(), {cleanCases()});
    IntakeSelection s = selection();
    s.Rgps = 1;
    s.WhoDetail = 2;
    state_.RepnCount = {1, 0};
    EXPECT_EQ(run(s), RunOutcome::Finished);
    EXPECT_FALSE(phases_.calls.contains("check 0"));
    EXPECT_TRUE(phases_.calls.contains("split"));
    EXPECT_TRUE(phases_.calls.contains("cost 1 0"));
    EXPECT_TRUE(shown_.isEmpty());
}

TEST_F(AcceptOmsReportTest, ReportWithoutPatientsNamesBothPopulations)
{
    writeFolder(dir_.path(), {});
    ASSERT_EQ(run(selection()), RunOutcome::Finished) << abortReason_.toStdString();
    const QStringList act = readAct(state_.ActFileName);
    EXPECT_LINES(act.mid(kHeader.size() + 2),
                 {"В базе не найден ни один больной по местному населению, относящийся к выбранному периоду.",
                  "В базе не найден ни один больной по иногороднему населению, относящийся к выбранному периоду.",
                  "Подпись экономиста:"});
    // Each half without patients still has its sums, against what its invoice claims.
    EXPECT_EQ(phases_.calls, (QStringList{"select 0", "cost 0 0", "select 1", "cost 1 0", "summary"}));
}

TEST_F(AcceptOmsReportTest, XmlLoadErrorNamesThePatientAndLeavesNothing)
{
    state_.UploadMode = true;
    state_.XmlRepKind = 2;
    state_.RepDir = dir_.path();
    state_.OplatTag = QStringLiteral("ОМС");
    phases_.xmlLoad = [](IntakeRun& run, int) {
        run.ReportSql().execute(QStringLiteral("insert into reports (repn, lpu) values (77, 10)"), {});
        throw XmlLoadError(QStringLiteral("Иванов Иван Петрович"), "bad register");
    };
    EXPECT_EQ(run(selection()), RunOutcome::Aborted);
    // The reason of the failure goes with it, on a line of its own.
    EXPECT_EQ(dialogs_.texts(dialogs::DialogKind::Error),
              QStringList{"Ошибка при загрузке XML на пациенте Иванов Иван Петрович\nПричина: bad register"});
    EXPECT_EQ(reportRows(), 0);
    EXPECT_EQ(shown_.size(), 1);
}

// Regression: after its out-of-territory half a run used to switch to upload mode in every
// case, so a dBase report in forming mode was never split per insurer nor archived.
TEST_F(AcceptOmsReportTest, FormingRunOfDbaseReportStaysOutOfUploadMode)
{
    writeFolder(dir_.path(), {cleanCases()});
    IntakeSelection s = selection();
    s.Rgps = 1;
    s.WhoDetail = 1;
    EXPECT_EQ(run(s), RunOutcome::Finished) << abortReason_.toStdString();
    EXPECT_TRUE(phases_.calls.contains("check 1"));
    EXPECT_TRUE(phases_.calls.contains("split"));
    EXPECT_FALSE(phases_.uploadModeAtSplit);
    EXPECT_FALSE(state_.UploadMode);
    // The fund's role sees the act of a forming run only when it works on both populations.
    EXPECT_EQ(shown_.size(), 1);
}

TEST_F(AcceptOmsReportTest, FormingRunOnPackagesLeavesTheMonthsFolder)
{
    IntakeSelection s = selection();
    s.Rgps = 1;
    s.WhoDetail = 2778;
    s.MonthIndex = 0;
    s.YearText = QStringLiteral("2018");
    state_.RepDir = dir_.path() + u'/';
    state_.OplatTag = QStringLiteral("ОМС");
    tolvek::rSender sender;
    sender.Code = QStringLiteral("M340001");
    sender.Number = 340001;
    for (const QString& expected : {QStringLiteral("ОМС_январь2018"), QStringLiteral("ОМС_январь2018_1")}) {
        SCOPED_TRACE(expected.toStdString());
        state_.UploadMode = true;
        state_.XmlRepKind = 2;
        state_.SenderList = {sender};
        state_.RepnCount = {1, 0};
        QDir().mkpath(dir_.file(QStringLiteral("temp/2778")));
        QFile(dir_.file(QStringLiteral("temp/2778/HM340001S34001_18011.zip"))).open(QIODevice::WriteOnly);
        QDir().mkpath(dir_.file(QStringLiteral("temp/2779"))); // a payer without a package
        QFile(dir_.file(QStringLiteral("temp/EMP_LIST_340001.XML"))).open(QIODevice::WriteOnly);
        QDir().mkpath(dir_.file(QStringLiteral("Отчет по стационару/Стационар/2778")));
        EXPECT_EQ(run(s), RunOutcome::Finished) << abortReason_.toStdString();
        const QString formed = dir_.file(expected);
        EXPECT_TRUE(QFileInfo(formed + QStringLiteral("/2778/HM340001S34001_18011.zip")).isFile());
        EXPECT_FALSE(QFileInfo::exists(formed + QStringLiteral("/2779")));
        EXPECT_FALSE(QFileInfo::exists(formed + QStringLiteral("/EMP_LIST_340001.XML")));
        EXPECT_FALSE(QFileInfo::exists(dir_.file(QStringLiteral("temp"))));
        EXPECT_FALSE(QFileInfo::exists(dir_.file(QStringLiteral("Отчет по стационару"))));
    }
}
