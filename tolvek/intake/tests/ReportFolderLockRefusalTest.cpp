#include "ReportFolderLock.h"

#include "platform/dialogs/Failure.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <gtest/gtest.h>

using namespace zared;

namespace {

// Russian only: no Latin letters once the lock file's path is taken out.
void expectRussianRefusal(const QString& folder)
{
    intake::ReportFolderLock lock;
    try {
        lock.acquire(folder, QStringLiteral("host"), QStringLiteral("user"));
        FAIL() << "the lock was taken in " << folder.toStdString();
    } catch (const std::runtime_error& e) {
        QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось создать файл блокировки "))) << e.what();
        text.remove(QDir(folder).filePath(intake::ReportFolderLock::kFileName));
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << e.what();
    }
}

} // namespace

TEST(ReportFolderLockRefusal, AMissingOrClosedFolderIsRefusedInRussian)
{
    QTemporaryDir dir;
    expectRussianRefusal(dir.filePath(QStringLiteral("нет-такой-папки")));
    // A folder nobody may write to, root included.
    expectRussianRefusal(QStringLiteral("/sys"));
}

TEST(ReportFolderLockRefusal, EveryRefusalReasonIsRussian)
{
    for (const int code : {ENOSPC, EROFS, ENOENT, EACCES, EIO, ENOTDIR}) {
        const QString reason = dialogs::systemReason(code);
        EXPECT_FALSE(reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << reason.toStdString();
    }
    EXPECT_EQ(dialogs::systemReason(EROFS), QStringLiteral("диск доступен только для чтения"));
}
