#include "ChildTask.h"
// Renames and hard links answer as on a share when the test asks for it (ZARED_SHARE_REFUSES).
#include "shareterms/ShareTerms.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// GoogleTest reports every test of a suite whose SetUpTestSuite failed as skipped, and CTest
// takes a skipped test for a harmless one. Only a test that skipped itself while its suite set
// up cleanly prints the marker CTest reads as a skip; a failed set-up fails the run.
class SkipMarker : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!info.result()->Skipped())
            return;
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite && suite->ad_hoc_test_result().Failed())
            std::printf("[ SUITE SET-UP FAILED ] %s.%s\n", info.test_suite_name(), info.name());
        else
            std::printf("[ ZARED SKIP ] %s.%s\n", info.test_suite_name(), info.name());
        std::fflush(stdout);
    }
};

} // namespace

// Every test executable runs with one QApplication, as the programs do, so that widgets,
// code-page conversions and event processing behave as in production.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    // The user's settings (QSettings) of each test process in a folder of its own: CTest runs
    // the tests of one executable side by side, and a setting one of them writes (the output
    // folder of workbooks, say) must not reach another.
    // A crash test's child process keeps the settings folder of the test that started it.
    const bool child = !qgetenv("ZARED_CHILD_TASK").isEmpty();
    // A child is often killed, which would leave its own folder behind.
    std::optional<QTemporaryDir> config;
    if (!child)
        config.emplace();
    if (config && config->isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
    QApplication app(argc, argv);
    int childExit = 0;
    if (zared::testing::runChildTaskIfAsked(argc, argv, &childExit))
        return childExit;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipMarker);
    return RUN_ALL_TESTS();
}
