#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zared;

TEST(Log, AppendsTimestampedEntriesAndCreatesItsFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/vorlask.log"));
    {
        log::ScopedFile scoped(path);
        log::write(QStringLiteral("первая запись"));
        log::write(QStringLiteral("вторая\nиз двух строк"));
    }
    EXPECT_TRUE(log::file().isEmpty());
    log::write(QStringLiteral("после: не в файл"));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);  // three lines and the final newline
    EXPECT_TRUE(lines[0].contains(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d первая запись$"))))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" вторая")));
    EXPECT_EQ(lines[2], QStringLiteral("из двух строк"));
}
