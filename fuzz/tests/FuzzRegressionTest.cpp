// Every input a fuzzer found (and the hostile files made for the readers) replayed through
// the same reading as the fuzz targets: a dBase table or a workbook ends in the reader's own
// error, naming the file; nothing crashes.

#include "fuzz/FuzzReaders.h"

#include <QDir>
#include <gtest/gtest.h>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;

namespace {

QStringList inputs(const char* reader)
{
    QStringList out;
    const QDir dir((zared::sourceDir() + QStringLiteral("/fuzz/regressions/")) + QLatin1String(reader));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

template <typename Error, typename Read>
void expectClearError(const char* reader, Read read)
{
    const QStringList files = inputs(reader);
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        try {
            read(path);
            ADD_FAILURE() << "read without an error";
        } catch (const Error& e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).contains(QDir(path).dirName()) ||
                        QString::fromStdString(e.what()).contains(path))
                << e.what();
        }
    }
}

} // namespace

TEST(FuzzRegressions, DbaseTablesEndInAnErrorNamingTheFile)
{
    ASSERT_FALSE(inputs("dbf").isEmpty());
    expectClearError<dbf::DbfError>("dbf", [](const QString& p) { fuzz::ReadDbf(p); });
}

TEST(FuzzRegressions, WorkbooksEndInAnErrorNamingTheFile)
{
    ASSERT_FALSE(inputs("xlsx").isEmpty());
    ASSERT_FALSE(inputs("xls").isEmpty());
    expectClearError<xlsx::Error>("xlsx", [](const QString& p) { fuzz::ReadWorkbook(p); });
    expectClearError<xlsx::Error>("xls", [](const QString& p) { fuzz::ReadWorkbook(p); });
}
