// "Сформировать" on a generated hospital report from the intake button: the report is priced,
// split per payer (each insurer's copy keeps its patients and gets its documents, the
// out-of-territory copy keeps its own), and the hospital's files are archived.

#include "LoadFixture.h"
#include "TolvekWindow.h"
#include "OmsIntakeService.h"
#include "RecordingProgress.h"
#include "ActFile.h"
#include "CostReconciliation.h"
#include "FolderTree.h"
#include "SpoiledDbf.h"
#include "SummarySection.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "platform/xlsx/ZipPackage.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/ReportFolders.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/pricing/ReportDocuments.h"

#include <QComboBox>
#include <algorithm>
#include <QDirIterator>
#include <QPushButton>
#include <QTest>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <set>
#include <tuple>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

class FormingRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), reportgen::GeneratorOptions{});
    }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        guard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        facts.host = QStringLiteral("ws-12");
        factsGuard_ = std::make_unique<os::ScopedHostFacts>(facts);
        tolvek::RunState() = tolvek::TolvekRunState{};
        window = OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n");
        ASSERT_EQ(window->CurrentLpuId(), 1);
        tolvek::InstallIntakeDispatch();
        InstallOmsIntake();
        auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
        ASSERT_NE(service, nullptr);
        service->ShowAct = [this](const QString& path, bool) { shown << path; };
        service->Progress = &progress;
        service->Beep = [] {};
    }

    void TearDown() override
    {
        window.reset();
        UninstallTolvekServices();
        QLocale::setDefault(QLocale::system());
    }

    std::pair<QString, QString> formInsurerPackage();

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    os::FixedHostFacts facts;
    tolvek::TDM dm;
    std::unique_ptr<tolvek::TfmTolvek> window;
    QStringList shown;
    RecordingProgress progress;

private:
    std::unique_ptr<dialogs::ScopedDialogs> guard_;
    std::unique_ptr<os::ScopedHostFacts> factsGuard_;
};

QStringList polisOf(const QString& folder)
{
    QStringList out;
    for (const SqlRow& r : LocalReportFolder(folder).select(QStringLiteral("select polis, pol_obl from stacion"), {}))
        out << r.value("POLIS").toString().trimmed() + u'/' + r.value("POL_OBL").toString().trimmed();
    return out;
}

TEST_F(FormingRunTest, ReportIsSplitPerPayerWithDocumentsAndArchived)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 9;
    options.inogEvery = 3;
    reportgen::GenerateReport(folder, options);
    window->SetFolder(folder);
    window->rgps->setItemIndex(1);
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();

    window->bbTolvek->click();

    EXPECT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
        << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    QStringList tree;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        tree << QDir(folder).relativeFilePath(it.next());
    const std::string trace = (tree.join('\n') + u'\n' + script.texts(dialogs::DialogKind::Warning).join('\n')).toStdString();
    const QString archive = QDir(folder).filePath(QStringLiteral("ОМС"));
    EXPECT_TRUE(QFileInfo::exists(archive + QStringLiteral("/stacion.dbf"))) << trace;
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Отчет по стационару")))) << trace;
    // No working folder is left behind empty. Regression: "temp/2778", "temp/2779" and
    // "temp/Иногородние" stayed after the run.
    EXPECT_EQ(EmptyFoldersUnder(folder), QStringList()) << trace;

    // Each part keeps its payer's patients.
    QHash<QString, QString> parts;
    for (const QString& f : tree)
        if (f.endsWith(QStringLiteral("/stacion.dbf"), Qt::CaseInsensitive))
            parts.insert(f.section(u'/', -2, -2), QDir(folder).filePath(QFileInfo(f).path()));
    ASSERT_TRUE(parts.contains("2778") && parts.contains("2779") && parts.contains("Иногородние")) << trace;
    for (const QString& p : polisOf(parts["2778"]))
        EXPECT_EQ(p, "2778/" + kHome);
    for (const QString& p : polisOf(parts["2779"]))
        EXPECT_EQ(p, "2779/" + kHome);
    const QStringList inog = polisOf(parts["Иногородние"]);
    EXPECT_EQ(inog.size(), 3);
    for (const QString& p : inog)
        EXPECT_FALSE(p.endsWith(u'/' + kHome));
    EXPECT_EQ(polisOf(parts["2778"]).size() + polisOf(parts["2779"]).size() + inog.size(), 9);
    // The insurers' documents are in their parts.
    for (const char* code : {"2778/", "2779/"}) {
        QStringList docs;
        for (const QString& f : tree)
            if (f.contains(QLatin1String(code)) && f.endsWith(QStringLiteral(".xlsx")))
                docs << f;
        EXPECT_FALSE(docs.isEmpty()) << code << "\n" << trace;
    }
    // The act, shown and then archived with the report, names what this version does not form.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(tolvek::RunState().ActFileName.startsWith(archive)) << tolvek::RunState().ActFileName.toStdString();
    QFile act(tolvek::RunState().ActFileName);
    ASSERT_TRUE(act.open(QIODevice::ReadOnly));
    const QString actText = QStringDecoder("windows-1251").decode(act.readAll());
    EXPECT_FALSE(actText.contains(QStringLiteral("отчета в целом в этой версии программы не формируются")));
    EXPECT_FALSE(actText.contains(QStringLiteral("Не найден файл-шаблон")));
    // The out-of-territory patients' own documents, formed over the hospital's, go with their copy.
    for (const char* name : {"Sfakti1.xlsx", "Profilsi1.xlsx", "Sreestri1.xlsx"})
        EXPECT_TRUE(QFileInfo::exists(parts["Иногородние"] + u'/' + QString::fromUtf8(name))) << name << "\n" << trace;
    auto inogRegister = xlsx::Workbook::open(parts["Иногородние"] + QStringLiteral("/Sreestri1.xlsx"));
    EXPECT_EQ(inogRegister->sheet(1).text(3, 1).section(u'(', 1), QStringLiteral("Специализированная медицинская помощь, иногороднее население)"));

    // The whole report's own invoice and registers, archived with the report: the fund is the
    // payer, and the invoice sums what the two insurers' invoices sum.
    for (const char* name : {"Sfakt1.xlsx", "Profils1.xlsx", "Sreestr1.xlsx"})
        EXPECT_TRUE(QFileInfo::exists(QDir(archive).filePath(QString::fromUtf8(name)))) << name << "\n" << trace;
    auto total = [](const QString& path) {
        auto book = xlsx::Workbook::open(path);
        return book->sheet(1).number(17, 8);
    };
    auto whole = xlsx::Workbook::open(QDir(archive).filePath(QStringLiteral("Sfakt1.xlsx")));
    EXPECT_EQ(whole->sheet(1).text(9, 2), QStringLiteral("ТФ ОМС Велигорской области"));
    EXPECT_GT(total(QDir(archive).filePath(QStringLiteral("Sfakt1.xlsx"))), 0);
    EXPECT_NEAR(total(QDir(archive).filePath(QStringLiteral("Sfakt1.xlsx"))),
                total(parts["2778"] + QStringLiteral("/Sfakt1.xlsx")) + total(parts["2779"] + QStringLiteral("/Sfakt1.xlsx")),
                0.001);
}

// The keys of a payer's copy of a table, as our reader reads them back (text as written).
QStringList keysIn(const QString& folder, const QString& table)
{
    QStringList keys;
    const QString path = dbf::resolveFile(folder, table);
    if (path.isEmpty())
        return keys;
    const dbf::DbfTable t = dbf::DbfTable::open(path);
    for (dbf::DbfCursor c(t); !c.eof(); c.next())
        keys << c.record().text(QStringLiteral("ID")).trimmed();
    return keys;
}

// A hospital program writes the keys as text, and two cases' keys hold no number: "12A" of a
// local patient of insurer 2778 and "1.5" of an out-of-territory patient. The act names both and
// takes neither case in; no payer's copy holds a row of either, and every row of a copy belongs
// to a patient of that copy. Regressions: a key that read as no number matched no case, so its
// stays, operations and services stayed in every payer's copy (the 2779 copy held the 2778
// patient's stays); the two keys were counted as one key twice ("Обнаружены двойные ID"); a stage
// whose key was blank stayed in every payer's copy.
TEST_F(FormingRunTest, AKeyThatIsNoNumberKeepsItsRowsOutOfEveryPayersCopy)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 9;
    options.inogEvery = 3;
    const reportgen::GeneratedReport report = reportgen::GenerateReport(folder, options);
    const QStringList tables = {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf"};
    for (const QString& table : tables)
        if (QFileInfo::exists(QDir(folder).filePath(table)))
            writeKeysAsText(QDir(folder).filePath(table), KeyShape::Left);
    const QString stacion = QDir(folder).filePath(QStringLiteral("stacion.dbf"));
    const auto polisOfCase = [&](int id) {
        return dbf::DbfTable::open(stacion).record(recordsOf(stacion, id).value(0)).text(QStringLiteral("POLIS")).trimmed();
    };
    QMap<int, QByteArray> spoiled; // case -> its key as the hospital wrote it
    for (const reportgen::GeneratedCase& c : report.cases) {
        if (!c.inog && !spoiled.values().contains("12A") && polisOfCase(c.id) == u"2778")
            spoiled.insert(c.id, "12A");
        else if (c.inog && !spoiled.values().contains("1.5"))
            spoiled.insert(c.id, "1.5");
    }
    ASSERT_EQ(spoiled.size(), 2);
    for (auto it = spoiled.cbegin(); it != spoiled.cend(); ++it)
        for (const QString& table : tables) {
            const QString path = QDir(folder).filePath(table);
            if (QFileInfo::exists(path))
                for (int r : recordsOf(path, it.key()))
                    spoil(path, r, QStringLiteral("ID"), it.value());
        }
    // And one of the stages of a third case, its key left blank by the program: a stage of no case.
    const QString mtl = QDir(folder).filePath(QStringLiteral("mtl.dbf"));
    for (const reportgen::GeneratedCase& c : report.cases)
        if (!spoiled.contains(c.id) && recordsOf(mtl, c.id).size() > 1) {
            spoil(mtl, recordsOf(mtl, c.id).first(), QStringLiteral("ID"), QByteArray());
            break;
        }
    window->SetFolder(folder);
    window->rgps->setItemIndex(1);
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();

    window->bbTolvek->click();

    EXPECT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
        << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    QFile act(tolvek::RunState().ActFileName);
    ASSERT_TRUE(act.open(QIODevice::ReadOnly));
    const QString actText = QStringDecoder("windows-1251").decode(act.readAll());
    for (const char* key : {"12A", "1.5"})
        EXPECT_TRUE(actText.contains(QStringLiteral("поле ID: значение \"%1\" не является числом.").arg(QLatin1String(key))))
            << key << "\n" << actText.toStdString();
    EXPECT_TRUE(actText.contains(QStringLiteral("Не принято случаев: 2."))) << actText.toStdString();
    // Two keys that hold no number are two keys, not one empty key twice.
    EXPECT_FALSE(actText.contains(QStringLiteral("Обнаружены двойные ID."))) << actText.toStdString();

    QMap<QString, QString> parts; // payer -> its copy
    QStringList tree;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo file(it.next());
        tree << QDir(folder).relativeFilePath(file.absoluteFilePath());
        const QString payer = file.dir().dirName();
        if (file.fileName().compare(QLatin1String("stacion.dbf"), Qt::CaseInsensitive) == 0
            && (payer == u"2778" || payer == u"2779" || payer == tolvek::OutOfTerritoryFolderName))
            parts.insert(payer, file.absolutePath());
    }
    ASSERT_EQ(parts.keys(), (QStringList{"2778", "2779", "Иногородние"})) << tree.join('\n').toStdString();
    int patients = 0;
    for (auto part = parts.cbegin(); part != parts.cend(); ++part) {
        SCOPED_TRACE(part.key().toStdString());
        const QStringList own = keysIn(*part, QStringLiteral("stacion.dbf"));
        patients += int(own.size());
        for (const QString& table : tables)
            for (const QString& key : keysIn(*part, table)) {
                EXPECT_TRUE(own.contains(key)) << table.toStdString() << ": a row of case " << key.toStdString();
                EXPECT_FALSE(key == u"12A" || key == u"1.5") << table.toStdString();
            }
    }
    EXPECT_EQ(patients, options.cases - 2);
}

// A template missing from the folder: its message box, and the act says that the report's
// documents were not formed and the report not taken in; nothing is split or archived.
TEST_F(FormingRunTest, MissingTemplateEndsTheRunWithItsMessage)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 4;
    options.inogEvery = 2;
    reportgen::GenerateReport(folder, options);
    window->SetFolder(folder);
    window->rgps->setItemIndex(1);
    zared::testing::TempDir templates;
    for (const QString& f : QDir(xlsx::sourceTemplateDir()).entryList({QStringLiteral("*.xlsx")}, QDir::Files))
        if (f != QLatin1String("sreestr.xlsx"))
            QFile::copy(QDir(xlsx::sourceTemplateDir()).filePath(f), templates.file(f));
    tolvek::RunState().TemplateDir = templates.path();

    window->bbTolvek->click();

    const QStringList errors = script.texts(dialogs::DialogKind::Error);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.first(), QStringLiteral("Не найден файл-шаблон ") + templates.file(QStringLiteral("sreestr.xlsx")));
    QFile act(tolvek::RunState().ActFileName);
    ASSERT_TRUE(act.open(QIODevice::ReadOnly));
    const QString actText = QStringDecoder("windows-1251").decode(act.readAll());
    EXPECT_TRUE(actText.contains(QStringLiteral("Документы отчета не сформированы: не найден файл-шаблон sreestr.xls")))
        << actText.toStdString();
    EXPECT_TRUE(actText.contains(QStringLiteral("отчет не принят"))) << actText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("ОМС"))));
}

// The surnames of stacion.dbf in the folder; none when it has no such table.
QStringList familiesIn(const QString& folder)
{
    if (dbf::resolveFile(folder, QStringLiteral("stacion.dbf")).isEmpty())
        return {};
    QStringList out;
    for (const SqlRow& r : LocalReportFolder(folder).select(QStringLiteral("select family from stacion"), {}))
        out << r.value("FAMILY").toString().trimmed();
    return out;
}

// Every stacion.dbf under the folder, relative to it.
QStringList staysTablesUnder(const QString& folder)
{
    QStringList out;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString f = it.next(); QFileInfo(f).fileName().compare(QLatin1String("stacion.dbf"), Qt::CaseInsensitive) == 0)
            out << QDir(folder).relativeFilePath(QFileInfo(f).path());
    return out;
}

// Regression: the split, the payers' copies and the archive read the hospital's tables again at
// the end of the forming, while only the load had checked that they were still the tables the run
// had read: an out-of-territory patient renamed by another program after the load went into
// "Иногородние" and into the archive, never checked, loaded or priced, and the run said it had
// finished. The forming now stops, naming the table, before any copy or the archive holds what it
// did not read, and keeps nothing it stored.
TEST_F(FormingRunTest, ATableChangedAfterTheLoadStopsTheFormingNamingIt)
{
    const struct {
        const char* when;
        bool onScreen; // while the act is on the screen, else while the insurers' documents are made
    } cases[] = {{"while the act is on the screen", true}, {"while the insurers' documents are made", false}};
    auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
    ASSERT_NE(service, nullptr);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const QString folder = dir.file(QStringLiteral("changed%1").arg(++n));
        reportgen::GeneratorOptions options;
        options.cases = 9;
        options.inogEvery = 3;
        reportgen::GenerateReport(folder, options);
        const QString stacion = dbf::resolveFile(folder, QStringLiteral("stacion.dbf"));
        // Another program renames an out-of-territory patient.
        const auto rename = [&] {
            rewriteTable(stacion, [](QList<dbf::FieldDef>&, QList<dbf::FieldValues>& records) {
                for (dbf::FieldValues& r : records) {
                    QString obl;
                    QVariant* name = nullptr;
                    for (auto& [field, value] : r) {
                        if (field.compare(QLatin1String("POL_OBL"), Qt::CaseInsensitive) == 0)
                            obl = value.toString().trimmed();
                        if (field.compare(QLatin1String("FAMILY"), Qt::CaseInsensitive) == 0)
                            name = &value;
                    }
                    if (obl != kHome && name) {
                        *name = QStringLiteral("Подменов");
                        return;
                    }
                }
            });
        };
        bool renamed = false;
        service->ShowAct = [&](const QString& path, bool) {
            shown << path;
            if (c.onScreen && !std::exchange(renamed, true))
                rename();
        };
        progress.onPhase = [&](const QString& phase) {
            if (!c.onScreen && phase.startsWith(QStringLiteral("Выборка данных по СМО")) && !std::exchange(renamed, true))
                rename();
        };
        const int before = db_->connection().scalar(QStringLiteral("select coalesce(max(repn), 0) from reports")).toInt();
        window->SetFolder(folder);
        window->rgps->setItemIndex(1);
        tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
        script.clear();

        window->bbTolvek->click();
        progress.onPhase = {};

        ASSERT_TRUE(renamed);
        const QString stop = QStringLiteral("Дальнейший формирование/прием отчета не возможен, в связи с тем, что после "
                                            "проверки отчета другой программой изменены файлы: ")
            + QFileInfo(stacion).fileName() + QLatin1Char('.');
        const QStringList errors = script.texts(dialogs::DialogKind::Error);
        EXPECT_EQ(errors, QStringList{stop + QLatin1Char('\n') + tolvek::kFormingNotEndedRemoved});
        const QStringList act = readActLines(tolvek::RunState().ActFileName);
        EXPECT_EQ(act.mid(act.size() - 2), (QStringList{stop, tolvek::kFormingNotEndedRemoved}));
        // Nothing the run did not read went anywhere: no copy holds the renamed patient, and nothing
        // was archived.
        EXPECT_TRUE(familiesIn(folder).contains(QStringLiteral("Подменов")));
        for (const QString& copy : staysTablesUnder(folder))
            if (!copy.isEmpty() && copy != QLatin1String("."))
                EXPECT_FALSE(familiesIn(QDir(folder).filePath(copy)).contains(QStringLiteral("Подменов"))) << copy.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("ОМС"))));
        EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from reports where repn > :r"), {{"r", before}}).toInt(),
                  0);
    }
}

// A payer's copy the forming cannot make ends the forming, naming the file, and keeps nothing it
// stored. Regression: the failed copy was passed over, the run ended "Finished", and the payer's
// folder kept whatever an earlier forming had left in it.
TEST_F(FormingRunTest, APayersCopyThatCannotBeMadeEndsTheFormingNamingIt)
{
    const struct {
        const char* payer;
        const char* table;
    } cases[] = {{"Иногородние", "stacion.dbf"}, {"2778", "mtl.dbf"}};
    auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
    ASSERT_NE(service, nullptr);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payer);
        const QString folder = dir.file(QStringLiteral("uncopied%1").arg(++n));
        reportgen::GeneratorOptions options;
        options.cases = 9;
        options.inogEvery = 3;
        reportgen::GenerateReport(folder, options);
        const QString forming = QDir(folder).filePath(tolvek::FormingFolderName);
        const QString earlier = dir.file(QStringLiteral("earlier%1").arg(n));
        options.cases = 6;
        reportgen::GenerateReport(earlier, options);
        // What keeps the copy from being made (a full disk, say): its working name is taken.
        QString target;
        progress.onPhase = [&](const QString& phase) {
            if (!target.isEmpty() || !phase.startsWith(QStringLiteral("Выборка данных")))
                return;
            const QStringList stac = QDir(forming).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            ASSERT_EQ(stac.size(), 1) << stac.join(',').toStdString();
            target = QDir(forming).filePath(stac.first() + u'/' + QString::fromUtf8(c.payer));
            const QString table = QFileInfo(dbf::resolveFile(folder, QString::fromLatin1(c.table))).fileName();
            ASSERT_TRUE(QDir().mkpath(target + u'/' + table + QStringLiteral(".part")));
            // The copy there (the insurers' copies are made before the split) becomes an earlier
            // forming's: of the hospital's earlier report, of fewer cases.
            if (const QString there = target + u'/' + table; QFileInfo::exists(there)) {
                ASSERT_TRUE(QFile::remove(there));
                ASSERT_TRUE(QFile::copy(dbf::resolveFile(earlier, QString::fromLatin1(c.table)), there));
            }
        };
        const int before = db_->connection().scalar(QStringLiteral("select coalesce(max(repn), 0) from reports")).toInt();
        window->SetFolder(folder);
        window->rgps->setItemIndex(1);
        tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
        script.clear();

        window->bbTolvek->click();
        progress.onPhase = {};

        ASSERT_FALSE(target.isEmpty());
        const QString why = QStringLiteral("Не удалось скопировать файл %1 в папку %2")
                                .arg(dbf::resolveFile(folder, QString::fromLatin1(c.table)), target);
        EXPECT_EQ(script.texts(dialogs::DialogKind::Error),
                  QStringList{QStringLiteral("Работа с отчетом прервана из-за ошибки: ") + why + QLatin1Char('\n')
                              + tolvek::kFormingNotEndedRemoved});
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("ОМС"))));
        EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from reports where repn > :r"), {{"r", before}}).toInt(),
                  0);
    }
}

// A forming keeps its reports marked as its own until it ends, and writes nothing more once they
// are no longer its own: another workstation took it for dead while its act stood on the screen
// (for longer than a mark lives) and removed them. Regression: the forming went on splitting and
// archiving a report that was no longer in the database.
TEST_F(FormingRunTest, AFormingWhoseReportsAnotherWorkstationRemovedStopsBeforeItWritesMore)
{
    const QString folder = dir.file(QStringLiteral("removed-elsewhere"));
    reportgen::GeneratorOptions options;
    options.cases = 6;
    options.inogEvery = 3;
    reportgen::GenerateReport(folder, options);
    auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
    ASSERT_NE(service, nullptr);
    int marked = -1;
    service->ShowAct = [&](const QString& path, bool) {
        shown << path;
        marked = db_->connection()
                     .scalar(QStringLiteral("select count(*) from reports where intake_run is not null and intake_forming = 1"))
                     .toInt();
        tolvek::RemoveInterruptedIntakes(db_->connection(), nullptr, false, QStringLiteral("WS-99"),
                                         QDateTime::currentDateTime().addSecs(3600));
    };
    const int before = db_->connection().scalar(QStringLiteral("select coalesce(max(repn), 0) from reports")).toInt();
    window->SetFolder(folder);
    window->rgps->setItemIndex(1);
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();

    window->bbTolvek->click();

    EXPECT_EQ(marked, 2) << "the forming's reports are marked as its own while it goes on";
    const QStringList errors = script.texts(dialogs::DialogKind::Error);
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("больше не отмечен этим формированием"))) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().endsWith(tolvek::kFormingNotEndedRemoved)) << errors.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("ОМС"))));
    EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from reports where repn > :r"), {{"r", before}}).toInt(), 0);
}

} // namespace

namespace {

// An insurer forms the packages of a hospital's accepted report: the stored report is found,
// confirmed, priced again and written as the insurer's package into the month's folder.
// The hospital's report taken in and accepted, then formed at the insurer's workstation into
// its package; the path of the package and its name without ".zip".
std::pair<QString, QString> FormingRunTest::formInsurerPackage()
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 4;
    options.inogEvery = 0;
    reportgen::GenerateReport(folder, options);
    window->SetFolder(folder);
    window->bbTolvek->click();
    const int repn = tolvek::RunState().RepnLocal;
    EXPECT_GT(repn, 0);
    db_->connection().execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where repn = :r"), {{"r", repn}});
    // The number the intake recorded for the insurer's package of this report.
    const QString num = db_->connection()
                            .scalar(QStringLiteral("select num from xml_files where repn = :r and smo_mcod = '34001'"),
                                    {{"r", repn}})
                            .toString();
    EXPECT_FALSE(num.isEmpty());

    // The insurer's workstation.
    window.reset();
    window = OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=2778\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n");
    const QString formingFolder = dir.file(QStringLiteral("forming"));
    QDir().mkpath(formingFolder);
    window->SetFolder(formingFolder);
    window->rgps->setItemIndex(1);
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
    script.clear();
    script.answer(dialogs::Answer::Ok);

    window->bbTolvek->click();

    EXPECT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
        << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    EXPECT_EQ(script.messages(dialogs::DialogKind::Question).size(), 1)
        << script.texts(dialogs::DialogKind::Warning).join('\n').toStdString();
    QStringList tree;
    for (QDirIterator it(formingFolder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        tree << QDir(formingFolder).relativeFilePath(it.next());
    const std::string trace = (tree.join('\n') + u'\n' + script.texts(dialogs::DialogKind::Warning).join('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(formingFolder).filePath(QStringLiteral("temp")))) << trace;
    const QString name = QStringLiteral("HS34001M340001_1803") + num;
    const QString package = QStringLiteral("ОМС_март2018/2778/") + name + QStringLiteral(".zip");
    EXPECT_TRUE(tree.contains(package)) << trace;
    return {QDir(formingFolder).filePath(package), name};
}

// A hospital's report taken in is prepared for its packages: the one addressed to insurer 2778
// is named with the insurer's exchange code and written by the package writer. The insurer's
// Tolvek on its default settings (its role, nothing of the exchange) finds that package and
// takes it in. A folder without a package addressed to the insurer is named so in the act, not
// as a hospital's report without its tables.
TEST_F(FormingRunTest, InsurerOnDefaultSettingsTakesInThePackageFormedForIt)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 6;
    options.inogEvery = 0;
    reportgen::GenerateReport(folder, options);
    window->SetFolder(folder);
    window->bbTolvek->click();
    tolvek::TolvekRunState& st = tolvek::RunState();
    const int taken = st.RepnLocal;
    ASSERT_GT(taken, 0) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    const int insured = db_->connection()
                            .scalar(QStringLiteral("select count(*) from stacion where repn = :r and polis = '2778'"),
                                    {{"r", taken}})
                            .toInt();
    ASSERT_GT(insured, 0);

    // The package the report's preparation named for the insurer, as the package writer forms it.
    st.UploadMode = true;
    st.RepnList[0] = {tolvek::rRepn{}};
    st.RepnList[0][0].RepN = taken;
    st.RepnList[0][0].TipStac = 1;
    st.RepnCount = {1, 0};
    pricing::DocumentsSetup setup;
    setup.reportDb = &db_->connection();
    setup.lpuId = 1;
    setup.whoDetail = 1;
    setup.year = 2018;
    setup.monthIndex = 2;
    setup.reportMonthEnd = QDate(2018, 3, 31);
    setup.today = QDate(2018, 4, 2);
    const pricing::DocumentsOutcome o =
        pricing::MakeReportDocuments(st, setup, pricing::PopulationFilter::insurer(QStringLiteral("2778")), false);
    ASSERT_TRUE(QFileInfo(o.package).fileName().startsWith(QStringLiteral("HM340001S34001_1803"))) << o.package.toStdString();

    window.reset();
    window = OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=2778\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n");
    const QString incoming = dir.file(QStringLiteral("incoming"));
    const QString otherInsurers = dir.file(QStringLiteral("other"));
    QDir().mkpath(incoming);
    QDir().mkpath(otherInsurers);
    ASSERT_TRUE(QFile::copy(o.package, QDir(incoming).filePath(QFileInfo(o.package).fileName())));
    ASSERT_TRUE(QFile::copy(o.package, QDir(otherInsurers).filePath(QFileInfo(o.package).fileName().replace(
                                           QStringLiteral("S34001"), QStringLiteral("S34002")))));

    // The package addressed to the insurer: found, confirmed and taken in with its cases.
    window->SetFolder(incoming);
    script.clear();
    script.answer(dialogs::Answer::Ok);
    window->bbTolvek->click();
    const QString act = readActLines(st.ActFileName).join(u'\n');
    EXPECT_TRUE(st.UploadMode) << act.toStdString();
    ASSERT_GT(st.RepnLocal, 0) << act.toStdString() << script.texts(dialogs::DialogKind::Warning).join('\n').toStdString();
    EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from stacion where repn = :r"), {{"r", st.RepnLocal}}).toInt(),
              insured)
        << act.toStdString();

    // Only the other insurer's package: the act says none is addressed to this one.
    window->SetFolder(otherInsurers);
    script.clear();
    window->bbTolvek->click();
    const QStringList lines = readActLines(st.ActFileName);
    EXPECT_FALSE(st.UploadMode);
    EXPECT_TRUE(lines.contains(QStringLiteral("Пакет XML, адресованный СМО, не найден: в папке отчета нет файлов "
                                              "H???*S34001_1803*.zip и T???*S34001_1803*.zip.")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не найден пакет XML, "
                                              "адресованный СМО.")))
        << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("Отсутствует файл"))) << lines.join('\n').toStdString();

    // Regression: the package addressed to the insurer placed as a link under its exact name was
    // refused (a link is never followed), and the act said none was there. It names the link.
    const QString linked = dir.file(QStringLiteral("linked"));
    QDir().mkpath(linked);
    const QString name = QFileInfo(o.package).fileName();
    ASSERT_TRUE(QFile::link(QDir(incoming).filePath(name), QDir(linked).filePath(name)));
    window->SetFolder(linked);
    script.clear();
    const int cases = db_->connection().scalar(QStringLiteral("select count(*) from stacion")).toInt();
    window->bbTolvek->click();
    const QStringList refused = readActLines(st.ActFileName);
    EXPECT_TRUE(refused.contains(QStringLiteral("Пакет XML, адресованный СМО, не принят: ") + name
                                 + QStringLiteral(" - ссылка на другой файл, а не сам пакет; по ссылкам программа файлы не "
                                                  "читает. Положите в папку отчета сам пакет.")))
        << refused.join('\n').toStdString();
    EXPECT_FALSE(refused.join('\n').contains(QStringLiteral("не найден: в папке отчета нет файлов")))
        << refused.join('\n').toStdString();
    EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from stacion")).toInt(), cases);
}

TEST_F(FormingRunTest, InsurerFormsThePackageOfAnAcceptedReport)
{
    const auto [path, name] = formInsurerPackage();
    xlsx::ZipReader zip(path);
    EXPECT_TRUE(zip.contains(name + QStringLiteral(".xml")));
    EXPECT_TRUE(zip.contains(u'L' + name.mid(1) + QStringLiteral(".xml")));
}

// A package the system formed, edited as a sender would, is taken in only for the hospital it
// belongs to: renamed to name another hospital, or with a case of another hospital, it is
// refused before anything is stored, naming file, element and both codes. As formed it is
// refused while the report it was formed from stands in the database (its cases would be stored
// twice), and goes in once that report is deleted.
TEST_F(FormingRunTest, FormedPackageIsTakenInOnlyForItsOwnHospital)
{
    const auto [path, name] = formInsurerPackage();
    ASSERT_TRUE(QFileInfo::exists(path));
    const xlsx::ZipReader formed(path);
    const QString registerEntry = name + QStringLiteral(".xml");
    const QByteArray registerXml = formed.read(registerEntry);
    ASSERT_TRUE(registerXml.contains("<CODE_MO>340001</CODE_MO>")) << registerXml.left(2000).toStdString();
    ASSERT_TRUE(registerXml.contains("<LPU>340001</LPU>"));
    // The package as the hospital receives it, written under `zipName` with its register edited.
    const auto received = [&](const QString& folder, const QString& zipName, const QByteArray& reg) {
        QDir().mkpath(folder);
        xlsx::ZipWriter w;
        for (const QString& entry : formed.names())
            w.add(entry, entry == registerEntry ? reg : formed.read(entry));
        w.save(QDir(folder).filePath(zipName));
    };
    // The first case's own LPU.
    QByteArray otherCase = registerXml;
    otherCase.replace(otherCase.indexOf("<LPU>340001</LPU>", otherCase.indexOf("<SLUCH>")), 17, "<LPU>340003</LPU>");
    const QString renamed = QStringLiteral("HS34001M340002") + name.mid(14) + QStringLiteral(".zip");
    const QString own = name + QStringLiteral(".zip");

    // The hospital's workstation, the first hospital chosen.
    window.reset();
    window = OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n");
    ASSERT_EQ(window->CurrentLpuId(), 1);
    db::Connection& c = db_->connection();
    const auto count = [&c](const char* table) {
        return c.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt();
    };
    // The report the package was formed from.
    const int source = c.scalar(QStringLiteral("select max(repn) from reports where see1 = 1 and see2 = 1")).toInt();
    const struct {
        const char* what;
        QString zipName;
        QByteArray reg;
        QString refusal; // empty: taken in
        bool sourceDeleted; // the report it was formed from is deleted first, as the analysis program deletes one
        bool afterTheChoice = false; // refused once the payment kind and types of stay are chosen
    } rows[] = {
        {"renamed to name the second hospital", renamed, registerXml,
         "Пакет " + renamed + " не принят: отправитель в имени файла — больница с кодом 340002, а для приема выбрана "
         "больница \"Областная больница\" с кодом 340001.", false},
        {"a case of the third hospital", own, otherCase,
         "Пакет " + own + " не принят: в реестре " + name + " элемент SLUCH/LPU = \"340003\" (случай IDCASE ", false},
        {"as formed, its report standing", own, registerXml,
         "Пакет " + own + " не принят: его данные уже есть в базе, отчет " + QString::number(source)
             + " (круглосуточный, принят ", false, true},
        {"as formed, its report deleted", own, registerXml, {}, true},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.sourceDeleted) {
            c.execute(QStringLiteral("execute procedure SP_DELETEFROMREESTR(:r)"), {{"r", source}});
            ASSERT_EQ(c.execute(QStringLiteral("delete from reports where repn = :r"), {{"r", source}}), 1);
        }
        const QString folder = dir.file(QStringLiteral("received%1").arg(++n));
        received(folder, r.zipName, r.reg);
        window->SetFolder(folder);
        script.clear();
        script.answer(dialogs::Answer::Ok);
        const int reports = count("reports"), cases = count("stacion"), files = count("xml_files");
        const qsizetype actsShown = shown.size();

        window->bbTolvek->click();

        const QStringList warnings = script.texts(dialogs::DialogKind::Warning);
        if (r.refusal.isEmpty()) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
            EXPECT_EQ(count("reports"), reports + 1);
            EXPECT_GT(count("stacion"), cases);
            continue;
        }
        ASSERT_EQ(warnings.size(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        EXPECT_TRUE(warnings.first().startsWith(r.refusal)) << warnings.first().toStdString();
        // Refused before the choice of payment kind and types of stay is offered, or, for a
        // package already stored, on that choice; no run either way.
        EXPECT_EQ(script.messages(dialogs::DialogKind::Question).size(), r.afterTheChoice ? 1 : 0);
        EXPECT_EQ(shown.size(), actsShown);
        EXPECT_EQ(count("reports"), reports);
        EXPECT_EQ(count("stacion"), cases);
        EXPECT_EQ(count("xml_files"), files);
    }
}

} // namespace

namespace {

// "Выгрузить всех" at the fund: each marked hospital's out-of-territory package formed in a
// private folder and delivered into the hospital's transport folder; an existing one is kept and
// reported with a warning, since nothing went out; an unsafe UPLOAD_DIR is refused. The window
// keeps the payment kind, the mode and the folder the user chose.
TEST_F(FormingRunTest, FundDeliversThePackagesOfMarkedHospitals)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 6;
    options.inogEvery = 3;
    options.otherRegionCode = QStringLiteral("5001"); // a territory of the insurers' book
    reportgen::GenerateReport(folder, options);
    window->SetFolder(folder);
    window->bbTolvek->click();
    const int inog = tolvek::RunState().RepnInog;
    ASSERT_GT(inog, 0);
    db::Connection& c = db_->connection();
    c.execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where repn = :r"), {{"r", inog}});
    c.execute(QStringLiteral("update lpu set upload_dir = ' okb ' where id = 1"));
    const QString num =
        c.scalar(QStringLiteral("select num from xml_files where repn = :r and smo_mcod = '34'"), {{"r", inog}}).toString();
    ASSERT_FALSE(num.isEmpty());

    window.reset();
    // The transport's root and the hospital's folder in it, as the transport keeps them.
    const QString transport = dir.file(QStringLiteral("transport"));
    ASSERT_TRUE(QDir().mkpath(QDir(transport).filePath(QStringLiteral("okb"))));
    window = OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=2\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\nTransportFolder=" + transport.toUtf8() + "\r\n");
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
    window->MarkedLpu.add(QStringLiteral("1"));
    window->MarkedLpu.add(QStringLiteral("2")); // no report: passed over
    const QString delivered = transport + QStringLiteral("/okb/HT34M340001_1803") + num + QStringLiteral(".zip");
    // Work folders of this run only: other tests running beside it make and remove their own.
    const QString privateTmp = dir.file(QStringLiteral("tmp"));
    const ScopedTempFolder privateTmpFolder(privateTmp);
    ASSERT_EQ(QDir::tempPath(), QDir(privateTmp).canonicalPath());
    const QStringList before = QDir(QDir::tempPath()).entryList({QStringLiteral("zared-upload-*")}, QDir::Dirs);
    // What the user chose on the window before the batch.
    window->SetFolder(folder);
    window->cbVidOp->setCurrentIndex(0);
    ASSERT_EQ(window->rgps->itemIndex(), 0);
    const auto expectTheUsersChoice = [&] {
        EXPECT_EQ(window->cbVidOp->currentIndex(), 0);
        EXPECT_EQ(tolvek::RunState().CurOplat, 1);
        EXPECT_EQ(window->rgps->itemIndex(), 0);
        EXPECT_EQ(window->bbTolvek->text(), QStringLiteral("&Принять"));
        EXPECT_TRUE(window->rgStac->isEnabled());
        EXPECT_EQ(window->CurrentFolder(), QDir::cleanPath(folder));
        EXPECT_TRUE(QFileInfo(window->CurrentFolder()).isDir());
    };

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        script.clear();
        window->btnUPL->click();
        // The summary: information when a package went out, a warning when none did.
        const QStringList summary =
            script.texts(pass == 0 ? dialogs::DialogKind::Information : dialogs::DialogKind::Warning);
        ASSERT_FALSE(summary.isEmpty()) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        QStringList all;
        for (const auto& m : script.messages())
            all << m.caption + ": " + m.text;
        EXPECT_TRUE(QFileInfo(delivered).isFile()) << all.join('\n').toStdString();
        EXPECT_TRUE(summary.last().startsWith(QStringLiteral("Выгрузка завершена.")));
        EXPECT_TRUE(summary.last().contains(pass == 0 ? QStringLiteral("Выгружены пакеты:\n") + delivered
                                                      : QStringLiteral("Уже были в папке выгрузки (оставлены):\n") + delivered))
            << summary.last().toStdString();
        EXPECT_EQ(QDir(QDir::tempPath()).entryList({QStringLiteral("zared-upload-*")}, QDir::Dirs), before);
        expectTheUsersChoice();
    }
    xlsx::ZipReader zip(delivered);
    EXPECT_TRUE(zip.contains(QStringLiteral("HT34M340001_1803") + num + QStringLiteral(".xml")));

    // Stopped during the first hospital's run: the next hospital is not reached.
    window->MarkedLpu.add(QStringLiteral("3"));
    progress.stopAfterFirstRun = true;
    script.clear();
    window->btnUPL->click();
    progress.stopAfterFirstRun = false;
    ASSERT_FALSE(script.texts(dialogs::DialogKind::Warning).isEmpty());
    EXPECT_TRUE(script.texts(dialogs::DialogKind::Warning)
                    .last()
                    .endsWith(QStringLiteral("Выгрузка прервана пользователем. Не обработаны ЛПУ: 2, 3")))
        << script.texts(dialogs::DialogKind::Warning).last().toStdString();
    expectTheUsersChoice();

    // UPLOAD_DIR as the hospital's row holds it: a closing backslash belongs to the folder's
    // name, never doubled; a name that leaves the transport root or names a folder below
    // another is refused; none set (NULL, empty or blanks) is told as not set. Regression:
    // "OKB2\" was refused and nothing went out; a folder not set was called not allowed ("").
    const char* const notSet = "не задана папка выгрузки ЛПУ (UPLOAD_DIR)";
    const struct {
        const char* uploadDir; // null: NULL
        const char* folder;    // the hospital's folder under the transport root; null: refused
        const char* refusal;   // null: the name not allowed
    } uploadDirs[] = {{"OKB2\\", "OKB2", nullptr}, {" okb3/ ", "okb3", nullptr}, {"../x", nullptr, nullptr},
                      {"a\\b", nullptr, nullptr}, {"OKB4\\\\", nullptr, nullptr}, {nullptr, nullptr, notSet},
                      {"", nullptr, notSet}, {"   ", nullptr, notSet}};
    for (const auto& u : uploadDirs) {
        SCOPED_TRACE(u.uploadDir ? u.uploadDir : "NULL");
        c.execute(QStringLiteral("update lpu set upload_dir = :d where id = 1"),
                  {{"d", u.uploadDir ? QVariant(QString::fromUtf8(u.uploadDir)) : QVariant()}});
        if (u.folder)
            ASSERT_TRUE(QDir().mkpath(QDir(transport).filePath(QString::fromUtf8(u.folder))));
        const QStringList folders = QDir(transport).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        script.clear();
        window->btnUPL->click();
        QStringList all;
        for (const auto& m : script.messages())
            all << m.caption + ": " + m.text;
        if (u.folder) {
            const QString package = QDir(transport).filePath(QString::fromUtf8(u.folder)) + QStringLiteral("/HT34M340001_1803")
                + num + QStringLiteral(".zip");
            EXPECT_TRUE(QFileInfo(package).isFile()) << all.join('\n').toStdString();
            EXPECT_TRUE(all.join('\n').contains(QStringLiteral("Выгружены пакеты:\n") + package)) << all.join('\n').toStdString();
        } else {
            const QString refusal = u.refusal ? QString::fromUtf8(u.refusal)
                                              : QStringLiteral("недопустимая папка выгрузки \"%1\"")
                                                    .arg(QString::fromUtf8(u.uploadDir).trimmed());
            EXPECT_TRUE(all.join('\n').contains(QStringLiteral("ЛПУ 1, ОМС: ") + refusal)) << all.join('\n').toStdString();
            EXPECT_EQ(QDir(transport).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), folders);
        }
        expectTheUsersChoice();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("x"))));
    c.execute(QStringLiteral("update lpu set upload_dir = null where id = 1"));
}

} // namespace

namespace {

// Regression: the batch upload marked a report uploaded ("V" on the hospital's row) as its package
// was formed, before the copy into the transport folder, which then failed with nothing gone out;
// a relative TransportFolder or one of the Windows form put the packages in a folder of that name
// wherever the program had started; a root not there (a share not mounted) was made and filled;
// a link as the hospital's folder was followed; a package not formed was listed without why.
// The root is an absolute path of this computer to a folder that is there, else every hospital
// is refused naming it; the hospital's folder is one of it, there and no link, else the package
// is refused naming it; a report is marked uploaded once its package stands there whole.
TEST_F(FormingRunTest, TheBatchUploadMarksAReportUploadedOnlyOnceItsPackageStandsInTheTransport)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 6;
    options.inogEvery = 3;
    options.otherRegionCode = QStringLiteral("5001");
    reportgen::GenerateReport(folder, options);
    window->SetFolder(folder);
    window->bbTolvek->click();
    const int inog = tolvek::RunState().RepnInog;
    ASSERT_GT(inog, 0);
    db::Connection& c = db_->connection();
    c.execute(QStringLiteral("update reports set see1 = 1, see2 = 1, uploaded = 0 where repn = :r"), {{"r", inog}});
    c.execute(QStringLiteral("update lpu set upload_dir = 'okb' where id = 1"));
    const auto uploaded = [&] {
        return c.scalar(QStringLiteral("select uploaded from reports where repn = :r"), {{"r", inog}}).toInt();
    };
    const QString privateTmp = dir.file(QStringLiteral("tmp"));
    const ScopedTempFolder privateTmpFolder(privateTmp);

    const QString root = dir.file(QStringLiteral("transport"));
    const QString okb = QDir(root).filePath(QStringLiteral("okb"));
    const QString elsewhere = dir.file(QStringLiteral("elsewhere"));
    const QString absent = dir.file(QStringLiteral("not-mounted"));
    const struct {
        const char* what;
        QString setting;                 // TransportFolder
        std::function<void()> plant;     // the transport as it stands
        QString told;                    // in the summary after "ЛПУ 1, ОМС: " (with the package's name)
        bool formed;                     // a forming ran and formed the package
        int uploaded;                    // REPORTS.UPLOADED after the batch
    } cases[] = {
        {"a relative root", QStringLiteral("transport"), [] {},
         QStringLiteral("папка транспорта \"transport\" (TransportFolder) задана не полным путем"), false, 0},
        {"a root of the Windows form", QStringLiteral("D:\\Transport\\"), [] {},
         QStringLiteral("папка транспорта \"D:\\Transport\\\" (TransportFolder) задана путем Windows"), false, 0},
        {"a root not there", absent, [] {},
         QStringLiteral("папка транспорта \"%1\" не найдена (сетевой диск не подключен?)").arg(absent), false, 0},
        {"the hospital's folder not there", root, [&] { ASSERT_TRUE(QDir().mkpath(root)); },
         QStringLiteral("папка выгрузки ЛПУ \"%1\" не найдена").arg(okb), true, 0},
        {"a link as the hospital's folder", root,
         [&] {
             ASSERT_TRUE(QDir().mkpath(root));
             ASSERT_TRUE(QDir().mkpath(elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, okb));
         },
         QStringLiteral("папка выгрузки ЛПУ \"%1\" - ссылка, а по ссылкам пакеты не выгружаются").arg(okb), true, 0},
        {"a file in the hospital's folder's place", root,
         [&] {
             ASSERT_TRUE(QDir().mkpath(root));
             QFile f(okb);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         QStringLiteral("на месте папки выгрузки ЛПУ \"%1\" лежит не папка").arg(okb), true, 0},
        {"the hospital's folder there", root, [&] { ASSERT_TRUE(QDir().mkpath(okb)); }, QString(), true, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        QDir(root).removeRecursively();
        QFile::remove(okb);
        QDir(elsewhere).removeRecursively();
        c.execute(QStringLiteral("update reports set uploaded = 0 where repn = :r"), {{"r", inog}});
        k.plant();
        window.reset();
        window = OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=2\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8()
                                                                    + "\r\nTransportFolder=" + k.setting.toUtf8() + "\r\n");
        tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
        window->MarkedLpu.add(QStringLiteral("1"));
        const QStringList cwdBefore = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        script.clear();
        window->btnUPL->click();

        QStringList all;
        for (const auto& m : script.messages())
            all << m.caption + ": " + m.text;
        const QString summary = script.messages().isEmpty() ? QString() : script.messages().last().text;
        ASSERT_TRUE(summary.startsWith(QStringLiteral("Выгрузка завершена."))) << all.join('\n').toStdString();
        if (k.told.isEmpty()) {
            EXPECT_TRUE(summary.contains(QStringLiteral("Выгружены пакеты:\n") + okb + u'/')) << summary.toStdString();
        } else {
            EXPECT_TRUE(summary.contains(QStringLiteral("ЛПУ 1, ОМС: ")) && summary.contains(k.told)) << summary.toStdString();
            EXPECT_FALSE(summary.contains(QStringLiteral("Выгружены пакеты"))) << summary.toStdString();
            // Formed, it is listed as not gone out, not as never formed.
            EXPECT_EQ(summary.contains(QStringLiteral("Сформированы, но не выгружены:\nЛПУ 1, ОМС: HT34M340001_1803")),
                      k.formed)
                << summary.toStdString();
        }
        EXPECT_EQ(uploaded(), k.uploaded);
        // Nothing written where the program started, nor through the link, nor a root made.
        EXPECT_EQ(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), cwdBefore);
        EXPECT_TRUE(!QFileInfo::exists(elsewhere) || QDir(elsewhere).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(absent));
        if (k.uploaded == 0 && QFileInfo(okb).isDir() && !QFileInfo(okb).isSymLink())
            EXPECT_TRUE(QDir(okb).isEmpty());
    }
    // Regression: a package kept from an earlier batch is kept, and its reports are marked as the
    // package's: it stands there whole.
    c.execute(QStringLiteral("update reports set uploaded = 0 where repn = :r"), {{"r", inog}});
    script.clear();
    window->btnUPL->click();
    EXPECT_TRUE(script.messages().last().text.contains(QStringLiteral("Уже были в папке выгрузки (оставлены):\n") + okb))
        << script.messages().last().text.toStdString();
    EXPECT_EQ(uploaded(), 1);
    c.execute(QStringLiteral("update lpu set upload_dir = null where id = 1"));
    c.execute(QStringLiteral("update reports set uploaded = 0 where repn = :r"), {{"r", inog}});
}

} // namespace

namespace {

using tolvek::Currency;

// The last change of the file, an hour before now: as a workbook formed for an earlier report.
void formedAnHourAgo(const QString& path)
{
    const time_t then = time_t(QDateTime::currentSecsSinceEpoch() - 3600);
    struct timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

// The invoice total a workbook of the folder claims (row 17, column 8).
Currency invoiceOf(const QString& path)
{
    return Currency::fromText(xlsx::Workbook::open(path)->activeSheet().valueText(17, 8));
}

// A folder holding the hospital's workbooks and those this program formed of them: what the
// intake stores and compares is the workbook its act names. The archive "ОМС" of a forming (the
// tables copied, then the formed workbooks and the hospital's moved in) is read as formed, the
// act saying so; a new report's tables and workbooks beside the formed ones of an earlier report
// are read as the hospital sent them, the act naming the formed one left unread. Regression: the
// formed workbooks were read in silence however old, a new report stored with the old report's
// invoice and compared with its register.
TEST_F(FormingRunTest, TheIntakeReadsTheWorkbookItsActNamesWhereTheHospitalsAndAFormedOneStand)
{
    db::Connection& c = db_->connection();
    const auto lastReport = [&] { return c.scalar(QStringLiteral("select coalesce(max(repn), 0) from reports")).toInt(); };
    const auto takeOutAfter = [&](int repn) {
        for (const SqlRow& r : DatabaseSource(c).select(QStringLiteral("select repn from reports where repn > :r"), {{"r", repn}}))
            tolvek::RemoveReportRows(c, r.value(QStringLiteral("REPN")).toInt());
    };
    const QString first = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 6;
    options.inogEvery = 0;
    reportgen::GenerateReport(first, options);
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
    const int beforeForming = lastReport();
    window->SetFolder(first);
    window->rgps->setItemIndex(1);
    window->bbTolvek->click();
    takeOutAfter(beforeForming);
    const QString archive = QDir(first).filePath(QStringLiteral("ОМС"));
    for (const char* name : {"sfakt1.xls", "Sfakt1.xlsx", "sreestr1.xls", "Sreestr1.xlsx", "stacion.dbf"})
        ASSERT_TRUE(QFileInfo(QDir(archive).filePath(QString::fromLatin1(name))).isFile()) << name;
    const Currency formed = invoiceOf(QDir(archive).filePath(QStringLiteral("Sfakt1.xlsx")));
    const Currency hospitals = invoiceOf(QDir(archive).filePath(QStringLiteral("sfakt1.xls")));
    ASSERT_NE(formed, hospitals) << "the hospital claims its own amounts, the forming the fund's";

    // Taken in as hospitals send it, with its own invoice, and the act (its last lines before the
    // comparison) as the user reads it.
    const auto takeIn = [&](const QString& folder) {
        const int before = lastReport();
        shown.clear();
        window->rgps->setItemIndex(0);
        window->SetFolder(folder);
        window->bbTolvek->click();
        const int repn = tolvek::RunState().RepnLocal;
        EXPECT_GT(repn, before);
        const Currency stored =
            Currency::fromText(c.scalar(QStringLiteral("select cast(sum_sf as varchar(30)) from reports where repn = :r"), {{"r", repn}}).toString());
        const QStringList act = shown.isEmpty() ? QStringList() : readActLines(shown.last());
        takeOutAfter(before);
        return std::make_pair(stored, act);
    };

    {
        SCOPED_TRACE("the archive of the forming");
        const auto [stored, act] = takeIn(archive);
        EXPECT_EQ(stored, formed);
        const QString all = act.join('\n');
        EXPECT_EQ(act.filter(QRegularExpression(QStringLiteral("^Прочитан файл Sfakt1\\.xlsx \\(изменен [0-9.: ]+\\), "
                                                               "сформированный программой по таблицам отчета; лежащий "
                                                               "рядом файл sfakt1\\.xls \\(изменен [0-9.: ]+\\) не читался\\.$")))
                      .size(),
                  1)
            << all.toStdString();
        EXPECT_EQ(act.filter(QStringLiteral("Прочитан файл Sreestr1.xlsx")).size(), 1) << all.toStdString();
    }

    // A new report of the hospital in a folder where the formed workbooks of the first stayed.
    const QString second = dir.file(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(second));
    for (const char* name : {"Sfakt1.xlsx", "Sreestr1.xlsx", "Profils1.xlsx"}) {
        const QString to = QDir(second).filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(QDir(archive).filePath(QString::fromLatin1(name)), to)) << name;
        formedAnHourAgo(to);
    }
    reportgen::GeneratorOptions next = options;
    next.cases = 5;
    next.seed = 9;
    next.stageKopecks = 2100000;
    const reportgen::GeneratedReport g = reportgen::GenerateReport(second, next);
    ASSERT_NE(g.invoiceLocal, formed);
    {
        SCOPED_TRACE("a new report beside the formed workbooks of the last");
        const auto [stored, act] = takeIn(second);
        EXPECT_EQ(stored, g.invoiceLocal);
        const QString all = act.join('\n');
        EXPECT_EQ(act.filter(QRegularExpression(QStringLiteral("^Прочитан файл sfakt1\\.xls \\(изменен [0-9.: ]+\\); "
                                                               "лежащий рядом файл Sfakt1\\.xlsx \\(изменен [0-9.: ]+\\), "
                                                               "сформированный раньше по другим таблицам отчета, не читался\\.$")))
                      .size(),
                  1)
            << all.toStdString();
        // The comparison takes each patient's claim from the hospital's register: what the
        // hospital claims for the case, never the formed register's figure.
        QHash<QString, Currency> claimed;
        for (const reportgen::GeneratedCase& gc : g.cases)
            claimed.insert(gc.nomib, gc.claimed);
        int rows = 0;
        for (const QString& line : act) {
            const QStringList cells = line.split(QLatin1Char('|'));
            if (cells.size() != 7 || !claimed.contains(cells.at(1).trimmed()))
                continue;
            ++rows;
            EXPECT_EQ(Currency::fromText(cells.at(3).trimmed()), claimed.value(cells.at(1).trimmed())) << line.toStdString();
        }
        EXPECT_GT(rows, 0) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("Разница счета и реестра ЛПУ"))) << all.toStdString();
    }
}

// The forming sends the payers the workbooks it formed, whatever times the hospital's files bear:
// a report unpacked from a hospital whose clock or time zone runs ahead carries tables (and
// workbooks) dated later than the moment the forming writes its own. The out-of-territory
// patients' copy gets the formed invoice and registers, and the report goes into its archive.
// Regression: the forming took the tables' later time for tables changed after it formed its
// workbooks, and sent the hospital's workbooks in place of its own, or stopped naming both.
TEST_F(FormingRunTest, TheFormingSendsTheWorkbooksItFormedWhateverTimesTheHospitalsFilesBear)
{
    db::Connection& c = db_->connection();
    const auto lastReport = [&] { return c.scalar(QStringLiteral("select coalesce(max(repn), 0) from reports")).toInt(); };
    const struct {
        const char* what;
        int tablesAhead, workbooksAhead; // seconds after now; 0: as written
    } cases[] = {
        {"tables and workbooks an hour ahead", 3600, 3600},
        {"the tables an hour ahead, the workbooks as written", 3600, 0},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const QString folder = dir.file(QStringLiteral("report%1").arg(++n));
        reportgen::GeneratorOptions options;
        options.cases = 6;
        options.inogEvery = 3;
        reportgen::GenerateReport(folder, options);
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) {
            const QString suffix = f.suffix().toLower();
            const int ahead = suffix == QLatin1String("dbf") ? k.tablesAhead : suffix == QLatin1String("xls") ? k.workbooksAhead : 0;
            if (ahead == 0)
                continue;
            const time_t then = time_t(QDateTime::currentSecsSinceEpoch() + ahead);
            struct timespec times[2] = {{then, 0}, {then, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f.filePath()).constData(), times, 0), 0) << f.fileName().toStdString();
        }
        tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
        const int before = lastReport();
        script.clear();
        window->SetFolder(folder);
        window->rgps->setItemIndex(1);
        window->bbTolvek->click();
        for (const SqlRow& r : DatabaseSource(c).select(QStringLiteral("select repn from reports where repn > :r"), {{"r", before}}))
            tolvek::RemoveReportRows(c, r.value(QStringLiteral("REPN")).toInt());

        QStringList tree;
        for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            tree << QDir(folder).relativeFilePath(it.next());
        const std::string trace = (tree.join('\n') + u'\n' + script.texts(dialogs::DialogKind::Error).join('\n')).toStdString();
        EXPECT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty()) << trace;
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("ОМС/Sfakt1.xlsx"))).isFile()) << trace;
        QString inog;
        for (const QString& f : tree)
            if (f.endsWith(QStringLiteral("Иногородние/stacion.dbf"), Qt::CaseInsensitive))
                inog = QFileInfo(f).path();
        ASSERT_FALSE(inog.isEmpty()) << trace;
        QStringList workbooks;
        for (const QString& f : tree)
            if (QFileInfo(f).path() == inog && f.contains(QStringLiteral(".xls"), Qt::CaseInsensitive))
                workbooks << QFileInfo(f).fileName();
        workbooks.sort();
        EXPECT_EQ(workbooks.join(QStringLiteral(", ")), QStringLiteral("Profilsi1.xlsx, Sfakti1.xlsx, Sreestri1.xlsx")) << trace;
    }
}

// The fund's hospital list shows what the database holds each time it is shown, as isql would
// give it: after "Выгрузить всех" the hospital whose package went out shows "V" at once, and a
// report another workplace un-accepts (its own connection, committed) is off the counts when the
// user comes back to the window from the other program, or chooses the month again; accepted
// again elsewhere, it is back. Regression: the list kept "+" after the batch and after the month
// was chosen again, and another workplace's change showed only after a new start.
TEST_F(FormingRunTest, TheFundsHospitalListShowsTheFlagsTheDatabaseHolds)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 6;
    options.inogEvery = 3;
    options.otherRegionCode = QStringLiteral("5001");
    reportgen::GenerateReport(folder, options);
    window->SetFolder(folder);
    window->bbTolvek->click();
    const int inog = tolvek::RunState().RepnInog;
    ASSERT_GT(inog, 0);
    db::Connection& c = db_->connection();
    c.execute(QStringLiteral("update reports set see1 = 1, see2 = 1, uploaded = 0 where repn = :r"), {{"r", inog}});
    c.execute(QStringLiteral("update lpu set upload_dir = 'okb' where id = 1"));
    const auto restore = qScopeGuard([&] {
        c.execute(QStringLiteral("update lpu set upload_dir = null where id = 1"));
        c.execute(QStringLiteral("update reports set uploaded = 0, see1 = 1, see2 = 1 where repn = :r"), {{"r", inog}});
    });
    const QString privateTmp = dir.file(QStringLiteral("tmp"));
    const ScopedTempFolder privateTmpFolder(privateTmp);
    const QString transport = dir.file(QStringLiteral("transport"));
    ASSERT_TRUE(QDir().mkpath(QDir(transport).filePath(QStringLiteral("okb"))));
    window.reset();
    window = OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=2\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8()
                                                        + "\r\nTransportFolder=" + transport.toUtf8() + "\r\n");
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
    window->show();
    // The flag of the first hospital as the grid shows it.
    const auto shownFlag = [&] {
        const QAbstractItemModel* m = window->DBGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == QLatin1String("1"))
                return m->index(r, 2).data().toString();
        return QStringLiteral("<no row>");
    };
    ASSERT_EQ(shownFlag(), QStringLiteral("+"));

    window->MarkedLpu.add(QStringLiteral("1"));
    script.clear();
    QTest::mouseClick(window->btnUPL, Qt::LeftButton);
    ASSERT_EQ(c.scalar(QStringLiteral("select uploaded from reports where repn = :r"), {{"r", inog}}).toInt(), 1)
        << script.texts(dialogs::DialogKind::Warning).join('\n').toStdString();
    EXPECT_EQ(shownFlag(), QStringLiteral("V")) << "after the batch";

    // Another workplace un-accepts the report.
    const std::unique_ptr<db::Connection> other = db_->connect();
    other->execute(QStringLiteral("update reports set see1 = 0 where repn = :r"), {{"r", inog}});
    // Back from the other program.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(shownFlag(), QString()) << "back in the window";
    // Accepted again elsewhere; the user chooses the month in the list (March stays chosen).
    other->execute(QStringLiteral("update reports set see1 = 1 where repn = :r"), {{"r", inog}});
    const int march = window->cbMonth->currentIndex();
    QTest::keyClick(window->cbMonth, Qt::Key_Up);
    QTest::keyClick(window->cbMonth, Qt::Key_Down);
    ASSERT_EQ(window->cbMonth->currentIndex(), march);
    EXPECT_EQ(shownFlag(), QStringLiteral("V")) << "the month chosen again";
}

} // namespace

namespace {

// Out-of-territory cases of a territory the insurers' book does not hold: the forming stops
// at the first of them, the box names the patient and the territory, the batch's summary
// says why no package went out, and the hospital's row tells the stop from a run never made.
TEST_F(FormingRunTest, FundFormingStoppedByAnUnknownTerritorySaysWhy)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 6;
    options.inogEvery = 3;
    options.otherRegionCode = QStringLiteral("5000");
    const reportgen::GeneratedReport g = reportgen::GenerateReport(folder, options);
    window->SetFolder(folder);
    window->bbTolvek->click();
    const int inog = tolvek::RunState().RepnInog;
    ASSERT_GT(inog, 0);
    db::Connection& c = db_->connection();
    c.execute(QStringLiteral("update reports set see1 = 1, see2 = 1, uploaded = 0 where repn = :r"), {{"r", inog}});
    c.execute(QStringLiteral("update lpu set upload_dir = 'okb' where id = 1"));
    // The insurers' book loses the fund of that territory, as a book not yet brought up to date.
    c.execute(QStringLiteral("delete from smo where o_terr = '5000'"));
    QStringList inogNumbers;
    for (const reportgen::GeneratedCase& gc : g.cases)
        if (gc.inog)
            inogNumbers << gc.nomib;
    ASSERT_FALSE(inogNumbers.isEmpty());

    window.reset();
    const QString transport = dir.file(QStringLiteral("transport"));
    ASSERT_TRUE(QDir().mkpath(QDir(transport).filePath(QStringLiteral("okb"))));
    window = OpenTolvekWindow(dir, dm, db_->path(), "Who_Detail=2\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\nTransportFolder=" + transport.toUtf8() + "\r\n");
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
    window->MarkedLpu.add(QStringLiteral("1"));
    script.clear();
    window->btnUPL->click();

    QStringList boxes;
    for (const auto& m : script.messages())
        boxes << m.caption + ": " + m.text;
    const QStringList told = script.texts(dialogs::DialogKind::Information);
    ASSERT_FALSE(told.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("Не определена территория страхования!\nПациент: ")))
        << told.first().toStdString();
    const bool named = std::any_of(inogNumbers.begin(), inogNumbers.end(), [&](const QString& n) {
        return told.first().contains(QStringLiteral("(ист.бол. ") + n + QStringLiteral("), территория страхования 5000"));
    });
    EXPECT_TRUE(named) << told.first().toStdString();
    const QStringList summary = script.texts(dialogs::DialogKind::Warning);
    ASSERT_FALSE(summary.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_TRUE(summary.last().contains(QStringLiteral("Не сформированы:"))) << summary.last().toStdString();
    EXPECT_TRUE(summary.last().contains(QStringLiteral("Формирование пакета XML прервано, пакет не записан: "
                                                       "Не определена территория страхования!")))
        << summary.last().toStdString();
    EXPECT_EQ(c.scalar(QStringLiteral("select uploaded from reports where repn = :r"), {{"r", inog}}).toInt(), -1);
    window->ReopenLpuList();
    ASSERT_GE(window->CurrentLpuRow(), 0);
    EXPECT_EQ(window->ibqLPU->flag(0), QStringLiteral("!"));
    c.execute(QStringLiteral("update reports set uploaded = 0 where repn = :r"), {{"r", inog}});
    c.execute(QStringLiteral("update lpu set upload_dir = null where id = 1"));
}

} // namespace

namespace {

// The value after `prefix` on the first line starting with it below the line `heading`, itself
// below `from`.
std::string figureBelow(const QStringList& act, const QString& from, const QString& heading, const QString& prefix)
{
    const qsizetype start = act.indexOf(from);
    const qsizetype head = start < 0 ? -1 : act.indexOf(heading, start);
    for (qsizetype i = head < 0 ? act.size() : head + 1; i < act.size(); ++i)
        if (act.at(i).startsWith(prefix))
            return act.at(i).mid(prefix.size()).toStdString();
    return "<none>";
}

// The sum and the bed days of a package's register, as the package states them.
struct PackageTotals {
    QString summav;
    QString kolKd;
};

PackageTotals packageTotals(const QString& zipPath)
{
    xlsx::ZipReader zip(zipPath);
    for (const QString& name : zip.names()) {
        if (!name.startsWith(u'H'))
            continue;
        const QString xml = QString::fromLatin1(zip.read(name));
        static const QRegularExpression summav(QStringLiteral("<SUMMAV>([0-9.]+)</SUMMAV>"));
        static const QRegularExpression kolKd(QStringLiteral("<KOL_KD TS=\"1\">([0-9]+)</KOL_KD>"));
        return {summav.match(xml).captured(1), kolKd.match(xml).captured(1)};
    }
    return {};
}

// Regression: the forming act of the fund and of an insurer gave every computed sum as 0.00
// (the run loads nothing, and the sums were counted over the reports it loaded) and the whole
// report's bed days where the insurer's share was meant; and its "Сумма с учётом МЭК" took the
// sanctions off the claim a forming run does not have (0), showing minus the sanctions. It
// takes them off the sum the run computed, the payer's own sanctions only.
TEST_F(FormingRunTest, PayersFormingActCountsItsShareAsItsPackageDoes)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 12;
    options.inogEvery = 3;
    reportgen::GenerateReport(folder, options);
    window->SetFolder(folder);
    window->bbTolvek->click();
    const int local = tolvek::RunState().RepnLocal;
    const int inog = tolvek::RunState().RepnInog;
    ASSERT_GT(local, 0);
    ASSERT_GT(inog, 0);
    db_->connection().execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where repn in (:l, :i)"),
                              {{"l", local}, {"i", inog}});
    // Sanctions the fund recorded since: on a case of the insurer 2778 and on an out-of-territory
    // case.
    for (const auto& [repn, polis, sum] : {std::tuple{local, "2778", "1500.25"}, std::tuple{inog, "", "700"}})
        db_->connection().execute(
            QStringLiteral("update stacion set sum_mek = cast(:s as numeric(15,2)), expert = 4 where id_ill = (select min(id_ill) "
                           "from stacion where repn = :r and (trim(polis) = :p or :p = ''))"),
            {{"s", QString::fromLatin1(sum)}, {"r", repn}, {"p", QString::fromLatin1(polis)}});

    const struct {
        const char* role;
        const char* population; // the act's block of the payer's patients
        const char* package;    // the package's folder
        const char* sanctions;  // the payer's sanctions in that block
    } roles[] = {
        {"2778", "По местным: ", "2778", "1500.25"},
        {"2779", "По местным: ", "2779", "0"},
        {"2", "По иногородним: ", "Иногородние", "700"},
    };
    std::set<QString> sums;
    for (const auto& r : roles) {
        SCOPED_TRACE(r.role);
        window.reset();
        window = OpenTolvekWindow(dir, dm, db_->path(),
                                  "Who_Detail=" + QByteArray(r.role) + "\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8()
                                      + "\r\n");
        const QString forming = dir.file(QStringLiteral("forming") + QLatin1String(r.role));
        QDir().mkpath(forming);
        window->SetFolder(forming);
        window->rgps->setItemIndex(1);
        tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
        script.clear();
        script.answer(dialogs::Answer::Ok);
        window->bbTolvek->click();
        ASSERT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
            << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();

        QStringList zips, acts, tree;
        for (QDirIterator it(forming, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString f = it.next();
            tree << f;
            if (f.endsWith(QStringLiteral(".zip")) && f.section(u'/', -2, -2) == QString::fromUtf8(r.package))
                zips << f;
            if (f.endsWith(QStringLiteral(".txt")))
                acts << f;
        }
        ASSERT_EQ(zips.size(), 1) << tree.join(u'\n').toStdString() << "\n"
                                  << script.texts(dialogs::DialogKind::Warning).join(u'\n').toStdString()
                                  << script.texts(dialogs::DialogKind::Information).join(u'\n').toStdString();
        ASSERT_EQ(acts.size(), 1) << acts.join(u' ').toStdString();
        // Regression: the fund's packages' folder kept the insurers' folders, empty.
        EXPECT_EQ(EmptyFoldersUnder(forming), QStringList()) << tree.join(u'\n').toStdString();
        const PackageTotals package = packageTotals(zips.first());
        ASSERT_FALSE(package.summav.isEmpty());
        ASSERT_FALSE(package.kolKd.isEmpty());
        const QStringList act = readActLines(acts.first());
        const QString population = QString::fromUtf8(r.population);
        const std::string text = act.join(u'\n').toStdString();
        EXPECT_EQ(figureBelow(act, QStringLiteral("Общая сумма по отчету: "), population,
                              QStringLiteral("      Сумма по расчетам: ")),
                  (package.summav + QStringLiteral(" р.")).toStdString())
            << text;
        EXPECT_EQ(figureBelow(act, QStringLiteral("В том чисте по базовому тарифу: "), population,
                              QStringLiteral("      Сумма по расчетам: ")),
                  (package.summav + QStringLiteral(" р.")).toStdString())
            << text;
        EXPECT_EQ(figureBelow(act, QStringLiteral("В том чисте по базовому тарифу: "), population,
                              QStringLiteral(" Койко-дней по расчетам: ")),
                  package.kolKd.toStdString())
            << text;
        EXPECT_EQ(figureBelow(act, QStringLiteral("Общая сумма по отчету: "), population,
                              QStringLiteral("         Сумма с учётом МЭК: ")),
                  (FixedMoney(tolvek::Currency::fromText(package.summav) - tolvek::Currency::fromText(QString::fromLatin1(r.sanctions)))
                   + QStringLiteral(" р."))
                      .toStdString())
            << text;
        sums.insert(package.summav);
    }
    EXPECT_EQ(sums.size(), 3u) << "each payer its own share";
}

} // namespace

namespace {

// A stay of insurer 2778's patient whose standard ends on March 30 is not priced at the
// hospital's forming of its March report either: the insurer's package claims what the stored
// stays cost without it, the act's computed sum is that of the priced stays, and the act lists
// the stay without a bed-day cost. Regression: the stay was priced, and went out in the package.
TEST_F(FormingRunTest, AStayWhoseStandardEndsOnTheThirtiethIsNotPricedInThePackage)
{
    db::Connection& c = db_->connection();
    c.execute(QStringLiteral("insert into mes (kod, datefrom, dateto, name, srok, nozolog, voz, ur_r, ur_g, ur_k) "
                             "select '3111009', datefrom, date '2018-03-30', name, srok, nozolog, voz, ur_r, ur_g, ur_k "
                             "from mes where kod = '3111001' and not exists (select 1 from mes where kod = '3111009')"));
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 6;
    options.inogEvery = 0;
    options.twoStageEvery = 0;
    const reportgen::GeneratedReport gen = reportgen::GenerateReport(folder, options);
    // The first patient of insurer 2778.
    std::optional<reportgen::GeneratedCase> patient;
    {
        const dbf::DbfTable stacion = dbf::DbfTable::open(QDir(folder).filePath(QStringLiteral("stacion.dbf")));
        for (int r = 0; r < stacion.recordCount() && !patient; ++r)
            if (stacion.record(r).text(QStringLiteral("POLIS")).trimmed() == QLatin1String("2778"))
                for (const reportgen::GeneratedCase& g : gen.cases)
                    if (g.id == stacion.record(r).toInt(QStringLiteral("ID")))
                        patient = g;
    }
    ASSERT_TRUE(patient);
    {
        const QString mtl = QDir(folder).filePath(QStringLiteral("mtl.dbf"));
        dbf::OpenOptions rw;
        rw.mode = dbf::OpenMode::ReadWrite;
        dbf::DbfTable t = dbf::DbfTable::open(mtl, rw);
        for (int r = 0; r < t.recordCount(); ++r)
            if (t.record(r).toInt(QStringLiteral("ID")) == patient->id)
                t.update(r, {{QStringLiteral("KOD_MES"), 3111009}});
    }
    window->SetFolder(folder);
    window->rgps->setItemIndex(1);
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();

    window->bbTolvek->click();

    ASSERT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
        << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    const int repn = tolvek::RunState().RepnLocal;
    ASSERT_GT(repn, 0);
    const QStringList act = readActLines(tolvek::RunState().ActFileName);
    const std::string text = act.join(u'\n').toStdString();
    const auto money = [&](const QString& where) {
        return CurrencyOf(c.scalar(QStringLiteral("select cast(coalesce(sum(m.ocncost), 0) as varchar(30)) from mtl m "
                                                  "join stacion s on s.id_ill = m.id_ill where s.repn = :r and ")
                                       + where,
                                   {{"r", repn}})
                              .toString());
    };
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from mtl m join stacion s on s.id_ill = m.id_ill "
                                      "where s.repn = :r and s.nomib = :n and m.ocncost is null"),
                       {{"r", repn}, {"n", patient->nomib}})
                  .toInt(),
              patient->stages)
        << text;
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from mtl m join stacion s on s.id_ill = m.id_ill "
                                      "where s.repn = :r and s.nomib <> :n and m.ocncost is null"),
                       {{"r", repn}, {"n", patient->nomib}})
                  .toInt(),
              0)
        << "the other stays are priced";

    QStringList zips;
    for (QDirIterator it(folder, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString f = it.next();
        if (f.section(u'/', -2, -2) == QLatin1String("2778"))
            zips << f;
    }
    ASSERT_EQ(zips.size(), 1) << text;
    EXPECT_EQ(packageTotals(zips.first()).summav,
              FixedMoney(money(QStringLiteral("trim(s.polis) = '2778'"))))
        << text;
    EXPECT_TRUE(act.contains(QStringLiteral("      Сумма по расчетам: ") + SummaryMoney(money(QStringLiteral("1 = 1")))))
        << text;
    const qsizetype list = act.indexOf(QStringLiteral("          были рассчитаны с нулевой стоимостью койко дня"));
    ASSERT_GE(list, 0) << text;
    EXPECT_EQ(act.value(list + 4).section(u'|', 1, 1).trimmed(), patient->nomib) << text;
}

} // namespace
