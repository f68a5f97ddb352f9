// The frame end to end: the sample report through the driver, in-process and as the program.

#include "AnalysisExcel.h"
#include "AnalysisJobs.h"
#include "CommonU.h"
#include "InsurerSums.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "platform/db/Transaction.h"
#include "platform/os/HostFacts.h"
#include "platform/db/Connection.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

class ReportDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "LPU_SELO"},
                 {{1, "ЦРБ Заречная", 1, 0, 1}, {2, "Больница \"Надежда\"", 2, 0, 0}, {3, "ЦРБ без отчетов", 1, 0, 0},
                  {48, "Ведомственная 48", 5, 1, 0}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 2);
        fx->report(3, 48, 2018, 3);
        fx->report(4, 1, 2018, 4);                       // after the period
        fx->report(5, 2, 2018, 1, 1, 6);                 // ВМП: not chosen
        fx->report(6, 1, 2018, 2, 1, 1, false, false);   // not accepted
        fx->stay(10, 1, {{1, 5, 1000.50}, {2, 3, 0.25}});
        fx->stay(11, 1, {{1, 2, 10.10}});
        fx->stay(12, 1, {{1, 9, 99}}, 1);                // НСЗ: not chosen
        fx->stay(20, 2, {{1, 7, 700}});
        fx->stay(30, 3, {{1, 4, 400.05}});
        fx->stay(40, 4, {{1, 1, 1}});
        fx->stay(50, 5, {{1, 1, 1}});
        fx->stay(60, 6, {{1, 1, 1}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    QStringList baseArgs(const QString& output) const
    {
        return {"--database", fx->database().path(), "--year", "2018", "--job", "sample-lpu", "--output", output,
                "--templates", xlsx::sourceTemplateDir(), "--settings", dir.file("vorlask.ini")};
    }
    static QStringList inputs() { return {"--from", "1", "--to", "3", "--ts", "1", "--oplat", "1", "--groups", "1,6"}; }

    int run(const QStringList& args, QString* outText = nullptr, QString* errText = nullptr,
            const std::atomic<bool>* cancel = nullptr)
    {
        JobRegistry registry;
        registerAnalysisJobs(registry);
        QString o, e;
        QTextStream out(&o), err(&e);
        const int code = RunReportDriver(args, registry, dir.path(), out, err, cancel);
        out.flush();
        err.flush();
        if (outText)
            *outText = o;
        if (errText)
            *errText = e;
        return code;
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// The rows of the finished sheet: every cell's value as text.
QStringList sheetRows(const QString& path)
{
    auto book = xlsx::Workbook::open(path);
    xlsx::Worksheet& s = book->sheet(1);
    QStringList rows;
    for (int r = 1; r <= s.lastRow(); ++r) {
        QStringList cells;
        for (int c = 1; c <= 5; ++c)
            cells << s.valueText(r, c);
        rows << cells.join(u'|');
    }
    return rows;
}

TEST_F(ReportDriverTest, SampleRunsEndToEndIntoASavedWorkbook)
{
    CurOplat = 2;
    os::FixedHostFacts host;
    host.clock = QDateTime(QDate(2018, 6, 15), QTime(10, 5, 7));
    os::ScopedHostFacts scopedHost(host);
    QString out, err;
    const QString output = dir.file("out");
    ASSERT_EQ(run(baseArgs(output) + inputs(), &out, &err), 0) << err.toStdString();
    EXPECT_EQ(CurOplat, 2); // the calculation keeps the main window's payment kind
    EXPECT_TRUE(out.contains("- по ЛПУ (3) не найден ни один отчет")) << out.toStdString();
    const QString first = QDir(output).filePath("sample_lpu.xlsx");
    EXPECT_TRUE(out.contains("Сохранено: " + first)) << out.toStdString();

    auto book = xlsx::Workbook::open(first);
    xlsx::Worksheet& s = book->sheet(1);
    // the title opens the sheet: the prototype rows are gone
    EXPECT_EQ(s.valueText(1, 1), QStringLiteral("Свод по ЛПУ, январь - март 2018, стационар круглосуточный, "
                                                "по состоянию базы на 15.06.2018, 10:05:07"));
    EXPECT_EQ(s.valueText(2, 3), QStringLiteral("Пролечено больных"));
    const QStringList rows = sheetRows(first).mid(2);
    // hospital 48 counts in its former group 1 from 2009 on
    EXPECT_EQ(rows, (QStringList{
                        "1|ЦРБ Заречная|3|10|1010.85",
                        "2|Больница \"Надежда\"|1|7|700",
                        "3|Ведомственная 48|1|4|400.05",
                        "|Итого ЦРБ|4|14|1410.9",
                        "|Итого Вся область|5|21|2110.9",
                    }));
    EXPECT_EQ(s.value(3, 5), xlsx::CellValue::ofNumber(1010.85));
    EXPECT_EQ(s.style(3, 5).numberFormat, QStringLiteral("0.00"));
    EXPECT_TRUE(s.style(6, 2).font.bold); // a total row from its prototype
    EXPECT_EQ(book->author(), AnalysisAuthor);

    // a second run takes the next free name, under another locale with the same cells
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(run(baseArgs(output) + inputs(), &out, &err), 0) << err.toStdString();
    QLocale::setDefault(saved);
    const QString second = QDir(output).filePath("sample_lpu (2).xlsx");
    EXPECT_TRUE(out.contains("Сохранено: " + second));
    EXPECT_EQ(sheetRows(second).mid(1), sheetRows(first).mid(1));
}

TEST_F(ReportDriverTest, ACancelledRunSavesNothing)
{
    std::atomic<bool> cancel{true};
    QString out, err;
    const QString output = dir.file("cancelled");
    EXPECT_EQ(run(baseArgs(output) + inputs(), &out, &err, &cancel), 3);
    EXPECT_TRUE(out.contains("Расчет прерван")) << out.toStdString();
    EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty());
}

TEST_F(ReportDriverTest, BadArgumentsAreRefusedWithAMessage)
{
    const QString output = dir.file("bad");
    struct Case {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"--from", "0", "--to", "3", "--ts", "1", "--groups", "6"}, "--from: ожидается целое число от 1 до 12"},
        {{"--from", "1", "--to", "13", "--ts", "1", "--groups", "6"}, "--to: ожидается целое число от 1 до 12"},
        {{"--from", "5", "--to", "3", "--ts", "1", "--groups", "6"}, "Не указан или неверно указан период расчета!"},
        {{"--from", "1", "--to", "3", "--ts", "1", "--lpus", "1;drop table LPU"}, "--lpus: ожидается целое число"},
        {{"--from", "1", "--to", "3", "--ts", "1", "--lpus", "1,x"}, "--lpus: ожидается целое число"},
        {{"--from", "1", "--to", "3", "--ts", "1", "--oplat", "3", "--groups", "6"}, "--oplat: недопустимое значение 3"},
        {{"--from", "1", "--to", "3", "--ts", "1", "--mkb", "I11", "--groups", "6"}, "Ключ --mkb не относится к отчету"},
        {{"--from", "1", "--to", "3", "--ts", "1"}, "Не выбрано ни одного ЛПУ и ни одной группы"},
        {{"--from", "1", "--to", "3", "--ts", "1", "--groups"}, "--groups: не задано значение"},
    };
    for (const Case& c : cases) {
        QString out, err;
        EXPECT_EQ(run(baseArgs(output) + c.args, &out, &err), 2) << c.message;
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.message))) << err.toStdString();
    }
    QString out, err;
    QStringList unknown = baseArgs(output);
    unknown[5] = "page-99";
    EXPECT_EQ(run(unknown, &out, &err), 2);
    EXPECT_TRUE(err.contains("Неизвестный отчет \"page-99\""));
    EXPECT_EQ(run({"--job", "sample-lpu", "--from", "1"}, &out, &err), 2);
    EXPECT_TRUE(err.contains("Не задана база данных"));
    EXPECT_FALSE(QFileInfo::exists(output));
}

// A folder the report cannot be saved into is refused by name with the reason before anything is
// read (a report computed whole and then not saved cost the user its run): a file on the way, and,
// for an ordinary account, a folder it may not write into with its owner (root writes anywhere:
// the suite's ordinary-account run tries that case as another account's folder).
TEST_F(ReportDriverTest, AFolderTheReportCannotBeSavedIntoIsRefusedBeforeTheRun)
{
    {
        QFile f(dir.file("a-file"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString closed = dir.file("closed");
    ASSERT_TRUE(QDir().mkpath(closed));
    ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString me = QFileInfo(closed).owner();
    const struct {
        QString output;
        QString why;
        bool ordinaryOnly;
    } cases[] = {
        {dir.file("a-file"), dir.file("a-file") + " не папка", false},
        {dir.file("a-file/out"), dir.file("a-file") + " не папка", false},
        {closed, "нет прав на запись в папку " + closed + " (ее владелец " + me + ")", true},
        {closed + "/out/deeper", "нет прав на запись в папку " + closed + " (ее владелец " + me + ")", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        if (c.ordinaryOnly && ::geteuid() == 0)
            continue;
        QString out, err;
        EXPECT_EQ(run(baseArgs(c.output) + inputs(), &out, &err), 2) << out.toStdString();
        EXPECT_EQ(err.trimmed(), QStringLiteral("Отчет не построен: его некуда сохранить (--output %1): %2. Укажите папку, в "
                                                "которую вы можете писать.")
                                     .arg(c.output, c.why));
        // Nothing was computed.
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    }
    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Without --settings and --templates the driver reads the settings scripts/run writes, Vorlask's own
// vorlask.ini (two folders above the driver in the build), and takes their templates; with none
// found it says where it looked and, with no template folder either, refuses before anything is
// opened. --help names both places.
TEST_F(ReportDriverTest, TheSettingsOfVorlaskAreFoundOrWhereItLookedIsTold)
{
    const QString driver = dir.file("build/vorlask/reports/driver");
    ASSERT_TRUE(QDir().mkpath(driver));
    const QString own = driver + "/vorlask.ini", vorlasks = dir.file("build/vorlask/vorlask.ini");
    const QString output = dir.file("found");
    const QStringList args = QStringList{"--database", fx->database().path(), "--year", "2018", "--job", "sample-lpu",
                                         "--output", output} + inputs();
    JobRegistry registry;
    registerAnalysisJobs(registry);
    const auto drive = [&](const QStringList& a, QString* o, QString* e) {
        QTextStream out(o), err(e);
        const int code = RunReportDriver(a, registry, driver, out, err);
        out.flush();
        err.flush();
        return code;
    };
    QString out, err;
    EXPECT_EQ(drive(args, &out, &err), 2);
    EXPECT_TRUE(err.contains("Файл настроек Vorlask не найден (искал " + own + " и " + vorlasks + ")")) << err.toStdString();
    EXPECT_TRUE(err.contains("Не задана папка шаблонов: укажите --templates <папка> или --settings <vorlask.ini>"))
        << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(output));

    QFile ini(vorlasks);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[Params]\r\nExcelPath=" + xlsx::sourceTemplateDir() + "\r\n").toUtf8());
    ini.close();
    out.clear();
    err.clear();
    EXPECT_EQ(drive(args, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("Сохранено: " + QDir(output).filePath("sample_lpu.xlsx"))) << out.toStdString();
    EXPECT_FALSE(err.contains("не найден")) << err.toStdString();

    out.clear();
    EXPECT_EQ(drive({"--help"}, &out, &err), 0);
    EXPECT_TRUE(out.contains("иначе из " + own + ", иначе из " + vorlasks)) << out.toStdString();

    // Regression: a --settings that names no file was read as empty settings without a word, and
    // the refusal for want of templates spoke of its missing ExcelPath.
    const QString missing = dir.file("no-such/vorlask.ini");
    err.clear();
    EXPECT_EQ(drive(args + QStringList{"--settings", missing}, &out, &err), 2);
    EXPECT_TRUE(err.contains("Файл настроек " + missing + " не найден: отчет строится без базы актов и других настроек."))
        << err.toStdString();
    EXPECT_TRUE(err.contains("Не задана папка шаблонов: нет --templates, а файла настроек " + missing + " нет")) << err.toStdString();
    err.clear();
    EXPECT_EQ(drive(args + QStringList{"--settings", missing, "--templates", xlsx::sourceTemplateDir()}, &out, &err), 0)
        << err.toStdString();
    EXPECT_TRUE(err.contains("Файл настроек " + missing + " не найден")) << err.toStdString();
}

// A job that tells the page cache of the connection it runs on, and the seconds a unit of work
// on it asks the engine to wait for a held row.
class EngineSettingsJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("engine-settings"); }
    QString title() const override { return name(); }
    QStringList inputKeys() const override { return {}; }
    void run(ReportRun& run) override
    {
        run.memo(QStringLiteral("pages ")
                 + run.report().scalar(QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE")).toString());
        db::Transaction unit(run.report());
        run.memo(QStringLiteral("lock ")
                 + run.report()
                       .scalar(QStringLiteral("select MON$LOCK_TIMEOUT from MON$TRANSACTIONS where MON$TRANSACTION_ID = "
                                              "current_transaction"))
                       .toString());
    }
};

// The report runs on a connection with the page cache the settings give; without one, or with
// 0 or what is no number of pages, with the engine's. A size outside the range, and a wait for a
// held row outside 1..60 s, never reach the engine: the value taken instead is, and the program
// names the setting, its file, the value found and the value taken.
TEST_F(ReportDriverTest, TheJobsConnectionHasThePageCacheAndLockTimeoutOfTheSettings)
{
    const int configured = fx->connection().scalar(QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE")).toInt();
    const struct {
        const char* line;
        int pages;
        int seconds;
        const char* told; // after "Настройка <key> раздела [Params] файла <file>: "; empty: nothing
    } cases[] = {
        {"", configured, 3, ""},
        {"CachePages=3000", 3000, 3, ""},
        {"CachePages=0", configured, 3, ""},
        {"CachePages=-5", configured, 3, "значение «-5» вне допустимых пределов 0 или 50..65536; взято 0 (по умолчанию)."},
        {"CachePages=много", configured, 3, "значение «много» не является целым числом; взято 0 (по умолчанию)."},
        {"CachePages=10", 50, 3, "значение «10» вне допустимых пределов 0 или 50..65536; взято 50."},
        {"CachePages=24", 50, 3, "значение «24» вне допустимых пределов 0 или 50..65536; взято 50."},
        {"CachePages=1000000000", 65536, 3, "значение «1000000000» вне допустимых пределов 0 или 50..65536; взято 65536."},
        {"CachePages=abc", configured, 3, "значение «abc» не является целым числом; взято 0 (по умолчанию)."},
        {"LockTimeout=7", configured, 7, ""},
        {"LockTimeout=0", configured, 1, "значение «0» вне допустимых пределов 1..60; взято 1."},
        {"LockTimeout=1000", configured, 60, "значение «1000» вне допустимых пределов 1..60; взято 60."},
    };
    JobRegistry registry;
    registry.add(QStringLiteral("engine-settings"), [] { return std::make_unique<EngineSettingsJob>(); });
    ASSERT_NE(configured, 3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        QFile ini(dir.file("vorlask.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QByteArray("[Params]\n") + c.line + '\n');
        ini.close();
        QString o, e;
        QTextStream out(&o), err(&e);
        QStringList args = baseArgs(dir.file("out"));
        args[5] = QStringLiteral("engine-settings");
        EXPECT_EQ(RunReportDriver(args, registry, dir.path(), out, err, nullptr), 0) << e.toStdString();
        out.flush();
        err.flush();
        EXPECT_TRUE(o.contains(QStringLiteral("pages %1\nlock %2\n").arg(c.pages).arg(c.seconds))) << o.toStdString();
        const QString key = QString::fromUtf8(c.line).section(u'=', 0, 0);
        if (*c.told)
            EXPECT_TRUE(e.contains(QStringLiteral("Настройка %1 раздела [Params] файла %2: ").arg(key, dir.file("vorlask.ini"))
                                   + QString::fromUtf8(c.told)))
                << e.toStdString();
        else
            EXPECT_FALSE(e.contains(QStringLiteral("Настройка"))) << e.toStdString();
    }
    db::setLockTimeout(db::kDefaultLockTimeout);
}

// A job that changes a row of the hospitals' book.
class HospitalRowJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("hospital-row"); }
    QString title() const override { return name(); }
    QStringList inputKeys() const override { return {}; }
    void run(ReportRun& run) override
    {
        db::Transaction unit(run.report());
        run.report().execute(QStringLiteral("update LPU set NAME = NAME where ID = 1"));
        unit.commit();
    }
};

// A row another workplace holds longer than the job may wait ends the run with the busy text in
// Russian, never with the engine's English.
TEST_F(ReportDriverTest, ARowHeldElsewhereIsToldInRussian)
{
    JobRegistry registry;
    registry.add(QStringLiteral("hospital-row"), [] { return std::make_unique<HospitalRowJob>(); });
    QFile ini(dir.file("vorlask.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Params]\nLockTimeout=1\n");
    ini.close();
    QString o, e;
    QTextStream out(&o), err(&e);
    QStringList args = baseArgs(dir.file("out"));
    args[5] = QStringLiteral("hospital-row");
    {
        db::Transaction held(fx->connection());
        fx->connection().execute(QStringLiteral("update LPU set NAME = NAME where ID = 1"));
        EXPECT_EQ(RunReportDriver(args, registry, dir.path(), out, err, nullptr), 1);
        held.rollback();
    }
    err.flush();
    EXPECT_TRUE(e.startsWith(QStringLiteral("Ошибка базы данных: Запись занята другим пользователем"))) << e.toStdString();
    EXPECT_FALSE(e.contains(QStringLiteral("deadlock")) || e.contains(QStringLiteral("update conflicts"))) << e.toStdString();
    db::setLockTimeout(db::kDefaultLockTimeout);
}

// A report reads. Its settings naming the acts database, it leaves the insurer sums an earlier
// version kept in SMO_MEE where they are, noted for the programs' next start to move; before, a
// report run moved them and printed "… перенесена" among its output.
TEST_F(ReportDriverTest, AReportRunMovesNoSumsAnEarlierVersionLeft)
{
    const auto acts = zared::testing::TestDatabase::create(QStringLiteral("acts"), true);
    acts->connection().execute(QStringLiteral(
        "insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM, S_PENALTY, PARAM_GROUP) "
        "values (1, 1, '2018-01-31', 10, 2, 3, 300, 0, 0)"));
    db::Connection& report = fx->connection();
    report.execute(QStringLiteral("update stacion set smo_mee = 300 where id_ill = 10"));
    report.execute(QStringLiteral("insert into SANK_INSURER_SUMS (ID_ILL, S_TIP) values (10, 2)"));
    const auto state = [&] {
        return report
            .scalar(QStringLiteral("select coalesce(cast(s.sum_mee as varchar(20)), '-') || ' ' || "
                                   "coalesce(cast(s.smo_mee as varchar(20)), '-') || ' ' || "
                                   "coalesce(cast(n.moved as varchar(20)), '-') "
                                   "from stacion s join SANK_INSURER_SUMS n on n.id_ill = s.id_ill where s.id_ill = 10"))
            .toString();
    };
    QFile ini(dir.file("vorlask.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Params]\r\nAKTConStr=" + acts->path().toUtf8() + "\r\n");
    ini.close();

    QString o, e;
    EXPECT_EQ(run(baseArgs(dir.file("out")) + inputs(), &o, &e), 0) << e.toStdString();
    EXPECT_EQ(state(), QStringLiteral("- 300.00 -"));
    EXPECT_FALSE((o + e).contains(QStringLiteral("перенесена"))) << (o + e).toStdString();
    // The programs' start moves it, as it stands: the run left it to them.
    db::Connection a;
    a.open(acts->params());
    EXPECT_EQ(MoveEarlierInsurerSums(report, a).size(), 1);
    EXPECT_EQ(state(), QStringLiteral("300.00 - 300.00"));

    report.execute(QStringLiteral("delete from SANK_INSURER_SUMS"));
    report.execute(QStringLiteral("update stacion set sum_mee = null, smo_mee = null where id_ill = 10"));
}

TEST_F(ReportDriverTest, TheProgramPrintsThePathAndFailsOnAMissingDatabase)
{
    // The embedded database is held by this process's connection: the program gets a copy.
    const QString copy = dir.file("copy.fdb");
    fx->connection().close();
    ASSERT_TRUE(QFile::copy(fx->database().path(), copy));
    fx->connection().open(fx->database().params());

    // The settings file it names is there (a missing one is told on a line of its own).
    if (!QFileInfo::exists(dir.file("vorlask.ini")))
        ASSERT_TRUE(QFile(dir.file("vorlask.ini")).open(QIODevice::WriteOnly));
    QProcess p;
    QStringList args = baseArgs(dir.file("prog")) + inputs();
    args[1] = copy;
    p.start(ZARED_REPORT_DRIVER, args);
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("Сохранено: " + QDir(dir.file("prog")).filePath("sample_lpu.xlsx"))) << out.toStdString();

    // A database it cannot open is told as both programs tell it, with what failed.
    const QString lock = dir.file("zd/firebird/lock");
    const struct {
        QString database;
        QString lock; // FIREBIRD_LOCK; empty: the tests' own
        QString told;
    } failures[] = {
        {dir.file("missing.fdb"), {}, "Не удалось открыть базу данных " + dir.file("missing.fdb") + ": файл не найден."},
        {dir.file("zd/stac2018.fdb"), {},
         "Не удалось открыть базу данных " + dir.file("zd/stac2018.fdb") + ": папка " + dir.file("zd") + " не найдена."},
        {copy, lock,
         "Не удалось открыть базу данных " + copy + ": не удалось создать папку блокировок Firebird " + lock
             + " (переменная окружения FIREBIRD_LOCK)."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.told.toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!f.lock.isEmpty())
            env.insert("FIREBIRD_LOCK", f.lock);
        const QString data = dir.file("data-" + QString::number(qHash(f.database)));
        env.insert("XDG_DATA_HOME", data);
        p.setProcessEnvironment(env);
        args[1] = f.database;
        p.start(ZARED_REPORT_DRIVER, args);
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 1);
        // The error output has the sentence alone; the engine's own text is in Vorlask's log.
        const QStringList said = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(said, QStringList{f.told});
        QFile log(data + "/ZARED/Vorlask/vorlask.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(f.database + ": "));
    }
}

} // namespace

namespace {

// A new database as the seed makes it: its book of hospital groups reads as every analysis
// names its totals, and an analysis totals the region's own hospital (level "К") and its seed
// reports under "Областные", the district hospital under "ЦРБ". Regression: the seed's groups
// were 1 "областные", 2 "городские", 3 "ЦРБ", so the regional hospital counted as "ЦРБ".
TEST(SeededDatabase, AnalysesTotalTheRegionalHospitalAsRegional)
{
    const auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    db::Connection& c = db->connection();
    EXPECT_EQ(c.scalar(QStringLiteral("select list(ID || '=' || NAME, ';') from (select ID, NAME from PRINAD order by ID)"))
                  .toString(),
              QStringLiteral("1=ЦРБ;2=г. Велигор;3=г. Тальмерск;4=Областные;5=Ведомственные"));
    // What the seed's accepted round-the-clock reports of January hold, by the group of their
    // hospital's level.
    const auto figures = [&](const char* urov, int oplat) {
        const QVariantMap p{{"urov", QString::fromUtf8(urov)}, {"oplat", oplat}};
        const QString from = QStringLiteral(
            " from REPORTS r join LPU l on l.ID = r.LPU join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL "
            "and m.OPLAT = r.OPLAT where r.SEE1 = 1 and r.SEE2 = 1 and r.TIP_STAC = 1 and r.OPLAT = :oplat and "
            "r.DATE_BEG = '2018-01-01' and l.UROV = :urov");
        const int stays = c.scalar(QStringLiteral("select count(*)") + from, p).toInt();
        if (stays == 0)
            return QStringLiteral("||");
        return QStringLiteral("%1|%2|%3")
            .arg(stays)
            .arg(c.scalar(QStringLiteral("select sum(m.KDOMS)") + from, p).toInt())
            .arg(c.scalar(QStringLiteral("select cast(sum(m.OCNCOST + m.DOPCOST) as integer)") + from, p).toInt());
    };
    for (const auto& [oplat, regional, district] : {std::tuple{1, figures("К", 1), figures("Р", 1)},
                                                    std::tuple{6, figures("К", 6), figures("Р", 6)}}) {
        SCOPED_TRACE(oplat);
        ASSERT_NE((regional + district).size(), 4) << "the seed holds no such report";
        zared::testing::TempDir dir;
        const QString output = dir.file("out");
        JobRegistry registry;
        registerAnalysisJobs(registry);
        QString o, e;
        QTextStream out(&o), err(&e);
        ASSERT_EQ(RunReportDriver({"--database", db->path(), "--year", "2018", "--job", "sample-lpu", "--output", output,
                                   "--templates", xlsx::sourceTemplateDir(), "--settings", dir.file("vorlask.ini"),
                                   "--from", "1", "--to", "1", "--ts", "1", "--oplat", QString::number(oplat), "--groups",
                                   "1,4"},
                                  registry, dir.path(), out, err, nullptr),
                  0)
            << e.toStdString();
        const QStringList rows = sheetRows(QDir(output).filePath("sample_lpu.xlsx"));
        EXPECT_TRUE(rows.contains(QStringLiteral("|Итого ЦРБ|") + district)) << rows.join('\n').toStdString();
        EXPECT_TRUE(rows.contains(QStringLiteral("|Итого Областные|") + regional)) << rows.join('\n').toStdString();
    }
}

TEST(Templates, SampleLpuHoldsWhatTheSampleAddresses)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("sample_lpu.xlt")));
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), QStringLiteral("Свод по ЛПУ"));                  // the title prototype A1
    EXPECT_EQ(s.valueText(2, 3), QStringLiteral("Пролечено больных"));           // the header A2:E2
    EXPECT_EQ(s.style(2, 5).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(3, 5).numberFormat, QStringLiteral("0.00"));              // the hospital row A3:E3
    EXPECT_FALSE(s.style(3, 1).font.bold);
    EXPECT_TRUE(s.style(4, 2).font.bold);                                        // the total row A4:E4
    EXPECT_EQ(s.style(4, 1).borders.left.style, xlsx::LineStyle::Thin);
    EXPECT_LT(s.lastRow(), 6); // the output starts below the prototypes
}

} // namespace
