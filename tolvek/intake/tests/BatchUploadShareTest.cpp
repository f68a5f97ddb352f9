// The batch upload into a transport folder on a share that refuses rename flags and hard links
// (NFS, FUSE file systems without rename2, FAT), as the fund keeps its transport.

#include "LoadFixture.h"
#include "OmsIntakeService.h"
#include "RecordingProgress.h"
#include "TolvekWindow.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/ZipPackage.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

class BatchUploadShareTest : public ::testing::Test {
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
        tolvek::InstallIntakeDispatch();
        InstallOmsIntake();
    }

    void TearDown() override
    {
        ::unsetenv("ZARED_SHARE_REFUSES");
        window.reset();
        UninstallTolvekServices();
        QLocale::setDefault(QLocale::system());
    }

    void openWindow(const QByteArray& ini)
    {
        window.reset();
        window = OpenTolvekWindow(dir, dm, db_->path(), ini);
        tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
        auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
        ASSERT_NE(service, nullptr);
        service->ShowAct = [](const QString&, bool) {};
        service->Progress = &progress;
        service->Beep = [] {};
    }

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    os::FixedHostFacts facts;
    tolvek::TDM dm;
    std::unique_ptr<tolvek::TfmTolvek> window;
    RecordingProgress progress;

private:
    std::unique_ptr<dialogs::ScopedDialogs> guard_;
    std::unique_ptr<os::ScopedHostFacts> factsGuard_;
};

// Regression: a package was put into the hospital's folder of the transport only by the rename
// flag that keeps a file there, which NFS and FUSE file systems without rename2 refuse: every
// package was copied in, the rename refused, the copy removed, the summary said "Сформированы, но
// не выгружены" without a reason, and no report was ever marked uploaded. On a share that refuses
// the flag, and on one without hard links as well, the package now goes out whole and its report
// is marked; a package already there is kept, as anywhere.
TEST_F(BatchUploadShareTest, PackagesAreDeliveredAndMarkedOnAShareThatRefusesRenameFlagsAndHardLinks)
{
    const QString folder = dir.file(QStringLiteral("report"));
    reportgen::GeneratorOptions options;
    options.cases = 6;
    options.inogEvery = 3;
    options.otherRegionCode = QStringLiteral("5001");
    reportgen::GenerateReport(folder, options);
    openWindow("Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n");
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

    for (const char* refuses : {"rename-flags", "rename-flags,hard-links"}) {
        SCOPED_TRACE(refuses);
        const QString root = dir.file(QStringLiteral("transport-%1").arg(QString::fromLatin1(refuses).count(u',')));
        const QString okb = QDir(root).filePath(QStringLiteral("okb"));
        ASSERT_TRUE(QDir().mkpath(okb));
        c.execute(QStringLiteral("update reports set uploaded = 0 where repn = :r"), {{"r", inog}});
        openWindow("Who_Detail=2\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\nTransportFolder=" + root.toUtf8()
                   + "\r\n");
        window->MarkedLpu.add(QStringLiteral("1"));
        ASSERT_EQ(::setenv("ZARED_SHARE_REFUSES", refuses, 1), 0);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            script.clear();
            window->btnUPL->click();
            QStringList all;
            for (const auto& m : script.messages())
                all << m.caption + ": " + m.text;
            const QString summary = script.messages().isEmpty() ? QString() : script.messages().last().text;
            ASSERT_TRUE(summary.startsWith(QStringLiteral("Выгрузка завершена."))) << all.join('\n').toStdString();
            EXPECT_FALSE(summary.contains(QStringLiteral("не выгружены"))) << summary.toStdString();
            EXPECT_TRUE(summary.contains((pass == 0 ? QStringLiteral("Выгружены пакеты:\n")
                                                    : QStringLiteral("Уже были в папке выгрузки (оставлены):\n"))
                                         + okb + u'/'))
                << summary.toStdString();
            EXPECT_EQ(uploaded(), 1);
        }
        const QStringList there = QDir(okb).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        ASSERT_EQ(there.size(), 1) << there.join(' ').toStdString();
        EXPECT_TRUE(there.first().startsWith(QStringLiteral("HT34M340001_1803")) && there.first().endsWith(".zip"));
        EXPECT_TRUE(xlsx::ZipReader(QDir(okb).filePath(there.first())).names().size() > 0);
        ::unsetenv("ZARED_SHARE_REFUSES");
    }
    c.execute(QStringLiteral("update lpu set upload_dir = null where id = 1"));
    c.execute(QStringLiteral("update reports set uploaded = 0 where repn = :r"), {{"r", inog}});
}

} // namespace
