// Every input a fuzzer found (and the hostile files made for the readers) replayed through
// the same reading as the fuzz targets: a dBase table, a workbook, an XML file or a register
// package ends in the reader's own error, naming the file; records under a valid header are
// read through without a fault.

#include "fuzz/FuzzReaders.h"

#include <QDir>
#include <QFile>
#include "platform/testing/TempDir.h"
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

TEST(FuzzRegressions, XmlFilesEndInAnErrorNamingTheFile)
{
    ASSERT_FALSE(inputs("xml").isEmpty());
    expectClearError<xlsx::Error>("xml", [](const QString& p) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        fuzz::ReadXml(f.readAll(), QDir(p).dirName());
    });
}

TEST(FuzzRegressions, RegisterPackagesEndInAnErrorNamingThePackage)
{
    ASSERT_FALSE(inputs("xmlpkg").isEmpty());
    zared::testing::TempDir dir;
    expectClearError<xlsx::Error>("xmlpkg", [&dir](const QString& p) { fuzz::ReadXmlPackage(p, dir.file("temp")); });
}

TEST(FuzzRegressions, RecordsUnderAValidHeaderReadThrough)
{
    for (const char* reader : {"dbfrec", "budget"}) {
        ASSERT_FALSE(inputs(reader).isEmpty()) << reader;
        for (const QString& path : inputs(reader)) {
            SCOPED_TRACE(path.toStdString());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray records = f.readAll();
            zared::testing::TempDir dir;
            // A value a field cannot hold ends in the reader's own error; nothing else may happen.
            try {
                if (QByteArray(reader) == "dbfrec") {
                    fuzz::WriteDbfWithRecords(dir.file("spr.dbf"), records);
                    EXPECT_GT(dbf::DbfTable::open(dir.file("spr.dbf")).recordCount(), 0);
                    fuzz::ReadDbfFields(dir.file("spr.dbf"));
                } else {
                    fuzz::ReadBudgetFolder(dir.path(), records);
                }
            } catch (const dbf::DbfError& e) {
                EXPECT_FALSE(e.message().isEmpty());
            } catch (const localsql::LocalSqlError& e) {
                EXPECT_FALSE(e.message().isEmpty());
            }
        }
    }
}
