// The report intake as the intake window reaches it: a hospital's report folder taken in
// through the registered engine with the window's choices, hospital row and settings; the
// intake button handing its run to the engine; the recalculation button reaching the pricing.

#include "LoadFixture.h"
#include "TolvekWindow.h"
#include "OmsIntakeService.h"
#include "PricingPhases.h"
#include "RecordingProgress.h"
#include "ReportFolderLock.h"
#include "ReportPhases.h"
#include "SpoiledDbf.h"

#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/core/TfmUnCorr.h"
#include "tolvek/core/TolvekUtils.h"
#include "tolvek/pricing/SqlPricing.h"

#include <QDir>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QStringDecoder>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

QStringList readAct(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder dec("windows-1251");
    const QString text = dec.decode(f.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

dbf::FieldValues hashedStacion(int id)
{
    dbf::FieldValues s = validStacion(id);
    setField(s, "HASH", tolvek::MD5String(QString::number(id) + QStringLiteral("340004") + QStringLiteral("2778")));
    return s;
}

// Two local patients of March 2018 with the hospital's invoice, register and profile workbooks.
void writeReportFolder(const QString& folder)
{
    FolderTables t;
    dbf::FieldValues second = hashedStacion(2);
    setField(second, "FAMILY", "Петров");
    t.stacion = {hashedStacion(1), second};
    t.mtl = {validMtl(1), validMtl(2)};
    writeFolder(folder, t);
    xlsx::Workbook inv;
    inv.activeSheet().setText(17, 1, QStringLiteral("Всего"));
    inv.activeSheet().setNumber(17, 3, 18);
    inv.activeSheet().setNumber(17, 8, 3000.50);
    inv.saveAs(QDir(folder).filePath(QStringLiteral("sfakt1.xls")));
    xlsx::Workbook reg;
    reg.activeSheet().setText(9, 2, QStringLiteral("Версия Медикорт 5.1"));
    reg.saveAs(QDir(folder).filePath(QStringLiteral("sreestr1.xls")));
    xlsx::Workbook prof;
    prof.saveAs(QDir(folder).filePath(QStringLiteral("profils1.xls")));
}

// A report folder of one type of stay and payment kind: the cases' records with the invoice,
// register and profile workbooks named by the type of stay.
void writeKindFolder(const QString& folder, int tipStac, const FolderTables& tables)
{
    writeFolder(folder, tables);
    const QString digit = QString::number(tipStac);
    xlsx::Workbook inv;
    inv.activeSheet().setText(17, 1, QStringLiteral("Всего"));
    inv.saveAs(QDir(folder).filePath(QStringLiteral("sfakt") + digit + QStringLiteral(".xls")));
    xlsx::Workbook reg;
    reg.activeSheet().setText(9, 2, QStringLiteral("Версия Медикорт 5.1"));
    reg.saveAs(QDir(folder).filePath(QStringLiteral("sreestr") + digit + QStringLiteral(".xls")));
    xlsx::Workbook prof;
    prof.saveAs(QDir(folder).filePath(QStringLiteral("profils") + digit + QStringLiteral(".xls")));
}

// The intake window of the first role over a fresh report database, on the hospital list's
// first row ("Областная клиническая больница"), in April 2018: the report month is March.
class OmsIntakeServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db_->connection());
        db_->connection().execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) "
                                                 "values (9001, 1, 1, 1, '2000-01-01', '2100-12-31')"));
    }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        dialogsGuard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        facts.host = QStringLiteral("ws-12");
        factsGuard_ = std::make_unique<os::ScopedHostFacts>(facts);
        tolvek::RunState() = tolvek::TolvekRunState{};
        window = OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\nFundSite=www.fund.example\r\n");
        ASSERT_EQ(window->CurrentLpuId(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        tolvek::InstallIntakeDispatch();
        InstallOmsIntake();
        service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
        ASSERT_NE(service, nullptr);
        service->ShowAct = [this](const QString& path, bool joint) { shown << path + (joint ? " joint" : ""); };
        service->ShowLines = [this](const QString& title, const QStringList& lines) { shownLines << title << lines; };
        service->Progress = &progress;
        service->Beep = [] {};
    }

    void TearDown() override
    {
        window.reset();
        tolvek::setReportIntake(nullptr);
        tolvek::setIntakeDispatch(nullptr);
        tolvek::setRecalculation(nullptr);
        tolvek::SetDM(nullptr);
        tolvek::RunState() = tolvek::TolvekRunState{};
        QLocale::setDefault(QLocale::system());
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    os::FixedHostFacts facts;
    tolvek::TDM dm;
    std::unique_ptr<tolvek::TfmTolvek> window;
    OmsIntakeService* service = nullptr;
    QStringList shown;
    QStringList shownLines; // the title, then the lines
    RecordingProgress progress;

private:
    std::unique_ptr<dialogs::ScopedDialogs> dialogsGuard_;
    std::unique_ptr<os::ScopedHostFacts> factsGuard_;
};

std::unique_ptr<zared::testing::TestDatabase> OmsIntakeServiceTest::db_;

} // namespace

TEST_F(OmsIntakeServiceTest, ReportFolderIsTakenInThroughTheRegisteredEngine)
{
    const QString folder = dir.file(QStringLiteral("report"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeReportFolder(folder);
    window->SetFolder(folder);
    // What the intake button does before it hands the run over.
    tolvek::RunState().CurLpuId = window->CurrentLpuId();
    window->SetReportPeriod();

    tolvek::reportIntake().AcceptOmsReport(*window);

    tolvek::TolvekRunState& state = tolvek::RunState();
    ASSERT_FALSE(state.ActFileName.isEmpty());
    EXPECT_EQ(QFileInfo(state.ActFileName).absolutePath(), folder);
    EXPECT_EQ(shown, QStringList{state.ActFileName}) << "the act viewer shows the run's act once";
    const QStringList act = readAct(state.ActFileName);
    EXPECT_TRUE(act.contains(QStringLiteral("ЛПУ: Областная клиническая больница."))) << act.join('\n').toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral("База данных: ") + db_->path()));
    ASSERT_FALSE(act.isEmpty());
    EXPECT_EQ(act.last(), QStringLiteral("Подпись экономиста:"));
    EXPECT_EQ(act.count(QStringLiteral("Проверка данных о лекарственных препаратах не выполнялась: эти данные в базе не ведутся")),
              1)
        << "the checks that cannot be made are named once per run";
    // The bar: each phase in its order, the loops stepping through the two cases and stages,
    // the window closed at the end.
    const QStringList expected = {
        "phase Проверка файлов отчета...",
        "phase Загрузка данных (мест.)...", "step 0/2", "step 1/2", "step 2/2",
        "phase Проверка ошибок (мест.). Подготовка",
        "phase Проверка ошибок (мест.)...", "step 0/2", "step 1/2",
        "phase Проверка допустимых ошибок (мест.)...", "step 0/2", "step 1/2", "step 0/2", "step 1/2",
        "phase Расчет стоимости лечения (мест.)...", "step 1/2", "step 2/2",
        "phase Поиск разницы в суммах... ", "step 1/2", "step 2/2",
        "phase Формирование акта...",
        "close",
    };
    EXPECT_EQ(progress.calls, expected) << progress.calls.join('\n').toStdString();

    db::Connection& c = db_->connection();
    const int repn = state.RepnLocal;
    ASSERT_GT(repn, 0);
    EXPECT_EQ(state.RepnInog, 0);
    const QList<SqlRow> rows = DatabaseSource(c).select(
        QStringLiteral("select lpu, oplat, tip_stac, inogor, date_beg, sum_sf, who_prin from reports where repn >= 1000"), {});
    ASSERT_EQ(rows.size(), 1);
    const SqlRow& r = rows.first();
    EXPECT_EQ(r.value("LPU").toInt(), 1);
    EXPECT_EQ(r.value("OPLAT").toInt(), 1);
    EXPECT_EQ(r.value("TIP_STAC").toInt(), 1);
    EXPECT_EQ(r.value("INOGOR").toString().trimmed(), QStringLiteral("0"));
    EXPECT_EQ(r.value("DATE_BEG").toDate(), QDate(2018, 3, 1));
    EXPECT_DOUBLE_EQ(r.value("SUM_SF").toDouble(), 3000.50);
    EXPECT_EQ(r.value("WHO_PRIN").toString().trimmed(), QStringLiteral("WS-12"));
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from stacion where repn=:r"), {{"r", repn}}).toInt(), 2);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from mtl where repn=:r"), {{"r", repn}}).toInt(), 2);
}

// A hospital's table copied without its memo file, or with a memo file cut short: the memos read
// as empty and stop nothing, and the act names them (the file, the field, the records and why),
// once for the table. Regression: a memo file cut short gave a line to every record, each with
// the number of its block (thousands of lines for a big hospital).
TEST_F(OmsIntakeServiceTest, MemosThatCannotBeReadAreNamedInTheActAndTheReportGoesIn)
{
    const struct {
        const char* folder;
        QByteArray memoFile; // stacion.dbt as the hospital sent it; empty: none
        const char* line;
    } cases[] = {
        {"memos", {}, "stacion.dbf, поле NOTE, записи 1, 2: нет файла примечаний stacion.fpt или stacion.dbt."},
        // Its header alone: the blocks 1 and 2 lie past its end.
        {"cut", QByteArray(1, '\x01') + QByteArray(511, '\0'),
         "stacion.dbf, поле NOTE, записи 1, 2: ссылка на блок … за пределами файла примечаний stacion.dbt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = dir.file(QString::fromLatin1(c.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        writeReportFolder(folder);
        addMemoField(QDir(folder).filePath(QStringLiteral("stacion.dbf")), "NOTE");
        ASSERT_EQ(dbf::DbfTable::open(QDir(folder).filePath(QStringLiteral("stacion.dbf"))).recordCount(), 2);
        if (!c.memoFile.isEmpty()) {
            QFile memo(QDir(folder).filePath(QStringLiteral("stacion.dbt")));
            ASSERT_TRUE(memo.open(QIODevice::WriteOnly));
            memo.write(c.memoFile);
        }
        window->SetFolder(folder);
        tolvek::RunState().CurLpuId = window->CurrentLpuId();
        window->SetReportPeriod();
        const int before = db_->connection().scalar(QStringLiteral("select count(*) from stacion")).toInt();

        tolvek::reportIntake().AcceptOmsReport(*window);

        const QStringList act = readAct(tolvek::RunState().ActFileName);
        const qsizetype heading =
            act.indexOf(QStringLiteral("Не прочитаны поля примечаний (при приеме они не используются и прочитаны как пустые):"));
        ASSERT_GE(heading, 0) << act.join('\n').toStdString();
        EXPECT_EQ(act.value(heading + 1), QString::fromUtf8(c.line));
        EXPECT_EQ(act.filter(QStringLiteral("поле NOTE")).size(), 1) << act.join('\n').toStdString();
        EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from stacion")).toInt() - before, 2)
            << act.join('\n').toStdString();
    }
}

TEST_F(OmsIntakeServiceTest, IntakeButtonHandsTheWindowsChoicesToTheRun)
{
    const QString folder = dir.file(QStringLiteral("report"));
    ASSERT_TRUE(QDir().mkpath(folder));
    window->SetFolder(folder);
    window->rgStac->setItemIndex(2);
    window->cbWind->setChecked(true);
    window->deDTolvek->setDate(QDate(2018, 4, 12));

    struct Seen {
        IntakeSelection selection;
        db::Connection* reportDb = nullptr;
        bool acts = true;
        int lpuId = 0;
        QDate periodBeg;
        QString computerName;
        bool pricingBehind = false;
    };
    QList<Seen> runs;
    service->Run = [&](IntakeRun& run) {
        Seen s;
        s.selection = run.Selection;
        s.reportDb = run.Env().reportDb;
        s.acts = run.Env().actsDb != nullptr;
        s.lpuId = run.State.CurLpuId;
        s.periodBeg = run.State.PeriodBeg;
        auto* front = dynamic_cast<ReportPhases*>(run.Env().phases);
        if (front) {
            s.computerName = front->ComputerName;
            s.pricingBehind = dynamic_cast<PricingPhases*>(front->Rest) != nullptr;
        }
        runs << s;
        return RunOutcome::Finished;
    };

    window->bbTolvek->click();

    ASSERT_EQ(runs.size(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    const Seen& s = runs.first();
    EXPECT_EQ(s.selection.Rgps, 0);
    EXPECT_EQ(s.selection.TipStac, 3);
    EXPECT_EQ(s.selection.IntakeDateText, QStringLiteral("12.04.2018"));
    EXPECT_EQ(s.selection.ReportFolder, folder);
    EXPECT_EQ(s.selection.LpuFullName, QStringLiteral("Областная клиническая больница"));
    EXPECT_EQ(s.selection.WhoDetail, 1);
    EXPECT_FALSE(s.selection.ObTolvekVisible) << "the hospital role hides the combined report";
    EXPECT_EQ(s.selection.YearText, QStringLiteral("2018"));
    EXPECT_EQ(s.selection.DatabaseName, db_->path());
    EXPECT_EQ(s.selection.HomeRegionCode, kHome);
    EXPECT_EQ(s.selection.FundSite, QStringLiteral("www.fund.example"));
    EXPECT_TRUE(s.selection.CbWind);
    EXPECT_EQ(s.reportDb, &window->ibdb);
    EXPECT_FALSE(s.acts) << "the first role works without the acts database";
    EXPECT_EQ(s.lpuId, 1);
    EXPECT_EQ(s.periodBeg, QDate(2018, 3, 1));
    EXPECT_EQ(s.computerName, QStringLiteral("WS-12"));
    EXPECT_TRUE(s.pricingBehind) << "the cost, reconciliation and summary follow the checks";
}

// Right after the start no report folder is chosen, though the lists show the folder the program
// started in: "Принять" and "Сформировать" refuse until "Найти папку" (or a folder opened in the
// list) chooses one, even where the start folder holds a whole report, and leave it as it was.
TEST_F(OmsIntakeServiceTest, TheIntakeButtonsRefuseBeforeAReportFolderIsChosen)
{
    writeReportFolder(dir.path());
    const auto folderContents = [&] {
        QStringList out;
        for (QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            QFile f(path);
            out << QDir(dir.path()).relativeFilePath(path)
                    + (f.open(QIODevice::ReadOnly)
                           ? QStringLiteral(" ")
                                 + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex())
                           : QString());
        }
        out.sort();
        return out.join(u'\n').toStdString();
    };
    const std::string before = folderContents();
    const int reports = db_->connection().scalar(QStringLiteral("select count(*) from reports")).toInt();
    ASSERT_EQ(window->ShownFolder(), QDir::cleanPath(dir.path()));
    window->show();
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        QTest::mouseClick(window->rgps->button(mode), Qt::LeftButton);
        ASSERT_EQ(window->bbTolvek->text().remove(u'&'), mode == 0 ? QStringLiteral("Принять") : QStringLiteral("Сформировать"));
        script.clear();
        QTest::mouseClick(window->bbTolvek, Qt::LeftButton);
        EXPECT_EQ(script.texts(dialogs::DialogKind::Warning),
                  QStringList{"Папка отчета не выбрана. Выберите месяц, ЛПУ, вид оплаты и тип стационара и нажмите "
                              "\"Найти папку\"."});
        EXPECT_TRUE(shown.isEmpty()) << "an act was shown: " << shown.join(u' ').toStdString();
        EXPECT_EQ(folderContents(), before);
        EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from reports")).toInt(), reports);
    }
}

TEST_F(OmsIntakeServiceTest, RecalculationButtonPricesStoredDayHospitalCasesAgain)
{
    const std::size_t stages = pricing::loadRecalculationStages(db_->connection()).size();
    ASSERT_GT(stages, 0u) << "the seeded database holds an accepted day-hospital report";
    window->ksg_rename->click();
    EXPECT_EQ(script.texts(dialogs::DialogKind::Error), QStringList());
    const QStringList shownTexts = script.texts(dialogs::DialogKind::Information);
    ASSERT_EQ(shownTexts.size(), 1);
    EXPECT_EQ(tolvek::RunState().XmlRepKind, 2);

    // A second recalculation of the same rows makes the same calls: the button ran the
    // pricing over the window's report database.
    pricing::RunSettings settings;
    settings.year = QStringLiteral("2018");
    settings.month = 3;
    settings.xmlRepKind = 2;
    const pricing::RecalculationResult again = pricing::RecalculateStoredCases(db_->connection(), settings);
    EXPECT_GE(again.calls, int(stages));
    EXPECT_EQ(shownTexts.first(), again.message);
}

// Taken in with the intake button, whose run disables the window: every kind of care lists the
// stages it left without a bed-day cost, with the reason the pricing gave, after its sums.
TEST_F(OmsIntakeServiceTest, StagesLeftWithoutCostAreListedInTheActOfEveryKindOfCare)
{
    struct Kind {
        const char* what;
        int vidOp;      // payment kind − 1
        int stacIndex;  // type of stay − 1
        std::function<void(dbf::FieldValues& stacion, dbf::FieldValues& stage)> stage;
        QString reason;
    };
    const QList<Kind> kinds = {
        {"round the clock, no group fits the diagnosis", 0, 0,
         [](dbf::FieldValues& s, dbf::FieldValues& m) {
             setField(s, "STAC_DIAG", "Z99.9");
             setField(m, "STAC_DIAG", "Z99.9");
             setField(m, "KOD_MES", 3000001);
         },
         QString()},
        {"day hospital without a licence", 0, 1,
         [](dbf::FieldValues& s, dbf::FieldValues& m) {
             setField(s, "TIP_STAC", 2);
             setField(m, "KOD_MES", 3000001);
         },
         QStringLiteral("Не найдена лицензия")},
        {"high-tech care without a planned level of care", 5, 0,
         [](dbf::FieldValues&, dbf::FieldValues& m) {
             setField(m, "OPLAT", 6);
             setField(m, "KOD_MES", 999999999);
         },
         QStringLiteral("Не найдена лицензия")},
    };
    // The standard of the stages, valid for the month and fitting their diagnoses.
    db_->connection().execute(QStringLiteral("insert into mes (kod, datefrom, nozolog, voz, ur_r, ur_g, ur_k) "
                                             "values ('3000001', '2000-01-01', 'I10,Z99.9', '0', '+', '+', '+')"));
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        const QString folder = dir.file(QString::fromLatin1(k.what));
        ASSERT_TRUE(QDir().mkpath(folder));
        FolderTables t;
        dbf::FieldValues stacion = hashedStacion(1);
        dbf::FieldValues stage = validMtl(1);
        k.stage(stacion, stage);
        t.stacion = {stacion};
        t.mtl = {stage};
        writeKindFolder(folder, k.stacIndex + 1, t);
        window->cbVidOp->setCurrentIndex(k.vidOp);
        window->rgStac->setItemIndex(k.stacIndex);
        window->SetFolder(folder);
        tolvek::RunState().ActFileName.clear();

        window->bbTolvek->click();

        const QStringList act = readAct(tolvek::RunState().ActFileName);
        const std::string text = act.join('\n').toStdString() + script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        const qsizetype head = act.indexOf(QStringLiteral("Внимание: некоторые записи по местному населению"));
        ASSERT_GE(head, 0) << text;
        EXPECT_EQ(act.value(head + 1), QStringLiteral("          были рассчитаны с нулевой стоимостью койко дня")) << text;
        EXPECT_EQ(act.value(head + 5), QStringLiteral("|      101 |           ИВАНОВ И.П |") + k.reason.rightJustified(50)
                                           + QLatin1Char('|'))
            << text;
        EXPECT_EQ(act.value(head + 6), QString(86, QLatin1Char('-'))) << text;
        script.clear();
    }
}

// A stay overlapping a stay of the same person in a reviewed report of another type of stay is
// a blocking error of its case: listed with the blocking errors, the case refused, the stored
// stay left as it is. A stay of a report not yet reviewed, or one that only touches at its
// ends, is no overlap.
TEST_F(OmsIntakeServiceTest, StayOverlappingAReviewedReportOfAnotherTypeOfStayIsRefused)
{
    struct Other {
        const char* what;
        int reviewed;
        const char* in;
        const char* out;
        bool refused;
    };
    const Other table[] = {
        {"reviewed, overlapping", 1, "2018-03-05", "2018-03-12", true},
        {"not reviewed", 0, "2018-03-05", "2018-03-12", false},
        {"reviewed, ending on the admission day", 1, "2018-02-20", "2018-03-01", false},
    };
    db::Connection& c = db_->connection();
    const QString folder = dir.file(QStringLiteral("report"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeReportFolder(folder);
    const QString storedStay = QStringLiteral("select repn, nomib, family, in_stac, out_stac, sum_mek from stacion where id_ill = 9101");
    for (const Other& o : table) {
        SCOPED_TRACE(o.what);
        c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, see1, see2) "
                                 "values (910, 1, 2, 1, '0', '2018-03-01', '2018-03-31', :r, :r)"),
                  {{"r", o.reviewed}});
        c.execute(QStringLiteral("insert into stacion (id_ill, repn, nomib, family, name, father, dr, in_stac, out_stac) "
                                 "values (9101, 910, '555', 'ИВАНОВ', 'ИВАН', 'ПЕТРОВИЧ', '1970-05-01', :i, :o)"),
                  {{"i", QDate::fromString(QLatin1String(o.in), Qt::ISODate)},
                   {"o", QDate::fromString(QLatin1String(o.out), Qt::ISODate)}});
        c.execute(QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat) values (9101, 9101, 1, 910, 1)"));
        const QList<SqlRow> before = DatabaseSource(c).select(storedStay, {});
        window->SetFolder(folder);

        window->bbTolvek->click();

        const QStringList act = readAct(tolvek::RunState().ActFileName);
        const std::string text = act.join('\n').toStdString();
        const int repn = tolvek::RunState().RepnLocal;
        const QStringList stored = [&] {
            QStringList names;
            for (const SqlRow& r : DatabaseSource(c).select(
                     QStringLiteral("select family from stacion where repn = :r order by family"), {{"r", repn}}))
                names << r.value(QStringLiteral("FAMILY")).toString().trimmed();
            return names;
        }();
        const QString finding = QStringLiteral("|            101|              ИВАНОВ|          |")
                                + QStringLiteral("Пересечение сроков с №555 ОМС (Ст.при Пол.);").leftJustified(65)
                                + QLatin1Char('|');
        if (o.refused) {
            const qsizetype head = act.indexOf(QStringLiteral(
                "Обнаружены ошибки, по которым прием реестра пролеченных больных по местному населению не возможен:"));
            ASSERT_GE(head, 0) << text;
            EXPECT_EQ(act.value(head + 4), finding) << text;
            EXPECT_EQ(stored, QStringList{QStringLiteral("ПЕТРОВ")}) << text;
        } else {
            EXPECT_FALSE(act.join('\n').contains(QStringLiteral("Пересечение сроков"))) << text;
            EXPECT_EQ(stored, (QStringList{QStringLiteral("ИВАНОВ"), QStringLiteral("ПЕТРОВ")})) << text;
        }
        EXPECT_EQ(DatabaseSource(c).select(storedStay, {}), before) << "the other report's stay stays as it was";
        c.execute(QStringLiteral("delete from mtl where id_ill = 9101"));
        c.execute(QStringLiteral("delete from stacion where id_ill = 9101"));
        c.execute(QStringLiteral("delete from reports where repn = 910"));
    }
}

// "Проверка иногородних" from the window: findings give the protocol in the act viewer with its
// packed copy to save; a clean report gives the message only.
TEST_F(OmsIntakeServiceTest, OutOfTerritoryCheckShowsItsProtocol)
{
    const QString folder = dir.file(QStringLiteral("report"));
    ASSERT_TRUE(QDir().mkpath(folder));
    FolderTables t;
    dbf::FieldValues s = validStacion(7);
    setField(s, "POL_OBL", "7700");
    setField(s, "F_STATUS", 0); // a finding
    t.stacion = {s};
    dbf::FieldValues m = validMtl(7);
    setField(m, "KOD_MES", 3000001);
    t.mtl = {m};
    writeFolder(folder, t);
    window->SetFolder(folder);
    tolvek::fmUnCorr().SaveRar = false;

    tolvek::reportIntake().btChIngClick(*window);

    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(QFileInfo(shown.first()).fileName().startsWith(QStringLiteral("Инг_")));
    const QString packed = shown.first().left(shown.first().size() - 3) + QStringLiteral("zip");
    EXPECT_TRUE(QFileInfo::exists(packed));
    EXPECT_TRUE(tolvek::fmUnCorr().SaveRar);
    EXPECT_TRUE(readAct(shown.first()).join('\n').contains(QStringLiteral("не указан социальный статус")));

    setField(s, "F_STATUS", 1);
    t.stacion = {s};
    const QString clean = dir.file(QStringLiteral("clean"));
    ASSERT_TRUE(QDir().mkpath(clean));
    writeFolder(clean, t);
    window->SetFolder(clean);
    shown.clear();
    script.clear();
    tolvek::fmUnCorr().SaveRar = false;
    tolvek::reportIntake().btChIngClick(*window);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(script.texts(dialogs::DialogKind::Information), QStringList{"Ошибок заполнения не обнаружено"});

    // A table missing: the viewer lists it and nothing else, no protocol header before it.
    t.withParents = false;
    const QString lacking = dir.file(QStringLiteral("lacking"));
    ASSERT_TRUE(QDir().mkpath(lacking));
    writeFolder(lacking, t);
    window->SetFolder(lacking);
    script.clear();
    tolvek::reportIntake().btChIngClick(*window);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(script.messages().isEmpty());
    EXPECT_EQ(shownLines, (QStringList{"Проверка иногородних", " - не найден файл parents.dbf"}));
}

// The configured archiver that fails leaves the protocol unpacked: the user is told so, naming
// the archiver and why, the protocol is still shown and only the protocol is offered for saving.
TEST_F(OmsIntakeServiceTest, OutOfTerritoryProtocolTheArchiverFailsToPackIsTold)
{
    const QString folder = dir.file(QStringLiteral("report"));
    ASSERT_TRUE(QDir().mkpath(folder));
    FolderTables t;
    dbf::FieldValues s = validStacion(7);
    setField(s, "POL_OBL", "7700");
    setField(s, "F_STATUS", 0); // a finding
    t.stacion = {s};
    dbf::FieldValues m = validMtl(7);
    setField(m, "KOD_MES", 3000001);
    t.mtl = {m};
    writeFolder(folder, t);
    const QString archiver = dir.file(QStringLiteral("rar.sh"));
    {
        QFile f(archiver);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 7\n");
    }
    QFile::setPermissions(archiver, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_NE(window->settings(), nullptr);
    ASSERT_TRUE(window->settings()->writeString(QStringLiteral("Programs"), QStringLiteral("rar"), archiver));
    window->SetFolder(folder);
    tolvek::fmUnCorr().SaveRar = false;
    script.clear();

    tolvek::reportIntake().btChIngClick(*window);

    ASSERT_EQ(shown.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(shown.first().left(shown.first().size() - 3) + QStringLiteral("rar")));
    EXPECT_FALSE(tolvek::fmUnCorr().SaveRar);
    const QStringList warned = script.texts(dialogs::DialogKind::Warning);
    ASSERT_EQ(warned.size(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    EXPECT_TRUE(warned.first().contains(QFileInfo(shown.first()).fileName())) << warned.first().toStdString();
    EXPECT_TRUE(warned.first().contains(QStringLiteral("rar.sh")) && warned.first().contains(QStringLiteral("кодом ошибки 7")))
        << warned.first().toStdString();
}

// The run moves the folder's files (a forming run moves its workbooks into the payment kind's
// folder): the window's lists show the folder as the run left it, also when the run failed.
TEST_F(OmsIntakeServiceTest, FileListShowsTheFolderAsTheRunLeftIt)
{
    const QString folder = dir.file(QStringLiteral("report"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"sfakt1.txt", "sreestr1.txt"}) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    window->SetFolder(folder);
    auto items = [](QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    };
    ASSERT_EQ(items(window->flb), (QStringList{"sfakt1.txt", "sreestr1.txt"}));

    bool fail = false;
    service->Run = [&](IntakeRun&) {
        const QString moved = QDir(folder).filePath(QStringLiteral("ОМС"));
        QDir().mkpath(moved);
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files))
            QFile::rename(QDir(folder).filePath(name), QDir(moved).filePath(name));
        QFile act(QDir(folder).filePath(QStringLiteral("act.txt")));
        act.open(QIODevice::WriteOnly);
        if (fail)
            throw std::runtime_error("run failed");
        return RunOutcome::Finished;
    };
    window->bbTolvek->click();
    EXPECT_EQ(items(window->flb), QStringList{"act.txt"});
    EXPECT_TRUE(items(window->dlb).contains(QStringLiteral("ОМС")));

    // A run that ends in an error leaves the lists true as well.
    QFile::remove(QDir(folder).filePath(QStringLiteral("act.txt")));
    {
        QFile f(QDir(folder).filePath(QStringLiteral("profils1.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    window->SetFolder(folder);
    ASSERT_EQ(items(window->flb), QStringList{"profils1.txt"});
    fail = true;
    script.clear();
    window->bbTolvek->click();
    // The failure reaches the user as the window's error box.
    EXPECT_EQ(script.texts(dialogs::DialogKind::Error).size(), 1);
    EXPECT_EQ(items(window->flb), QStringList{"act.txt"});
}

// At the fund every run reopens the hospital list to show the new reports: the hospital the
// user chose stays chosen, with its report folder, also when the run is refused because another
// run holds the folder.
TEST_F(OmsIntakeServiceTest, TheFundsHospitalListKeepsTheChosenHospitalAcrossRuns)
{
    window.reset();
    window = OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=2\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n");
    window->show();
    ASSERT_GE(window->ibqLPU->rowCount(), 2);
    const int second = window->ibqLPU->id(1);
    ASSERT_NE(second, window->ibqLPU->id(0));
    QTest::mouseClick(window->DBGrid1->viewport(), Qt::LeftButton, {},
                      window->DBGrid1->visualRect(window->ibqLPU->index(1, 1)).center());
    ASSERT_EQ(window->CurrentLpuId(), second);
    const QString folder = QDir::cleanPath(dir.file(QStringLiteral("busy")));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeReportFolder(folder);
    window->SetFolder(folder);
    ReportFolderLock other;
    ASSERT_TRUE(other.acquire(folder, QStringLiteral("WS-77"), QStringLiteral("petrov")));

    window->bbTolvek->click();
    const QStringList errors = script.texts(dialogs::DialogKind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Отчет из папки ")) && errors.first().contains(QStringLiteral("уже принимается: WS-77")))
        << errors.first().toStdString();
    EXPECT_EQ(window->CurrentLpuId(), second) << "the list stands on the hospital chosen";
    EXPECT_EQ(window->CurrentFolder(), folder);
}
