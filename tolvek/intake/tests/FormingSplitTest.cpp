// The out-of-territory copy of a formed report: the copy keeps only its patients; the hospital's
// own files change only by the one-time invoices that move to the split root.

#include "FormingPhases.h"
#include "IntakeAdapters.h"
#include "LoadFixture.h"

#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

QList<int> ids(const QString& folder, const QString& table)
{
    LocalReportFolder f(folder);
    QList<int> out;
    for (const SqlRow& r : f.select(QStringLiteral("select id from ") + table + QStringLiteral(" order by id"), {}))
        out << r.value("ID").toInt();
    return out;
}

TEST(FormingSplit, OutOfTerritoryCopyKeepsOnlyItsPatients)
{
    for (const bool withInog : {true, false}) {
        SCOPED_TRACE(withInog);
        zared::testing::TempDir dir;
        FolderTables t;
        dbf::FieldValues inog = validStacion(3);
        setField(inog, "POL_OBL", "7700");
        t.stacion = {validStacion(1), validStacion(2)};
        if (withInog)
            t.stacion << inog;
        t.mtl = {validMtl(1), validMtl(2), validMtl(3)};
        t.operat = {{{"ID", 1}, {"OPERATION", 1}, {"DATA_OPER", QDate(2018, 3, 5)}, {"USLUG", "A16.01"}},
                    {{"ID", 3}, {"OPERATION", 1}, {"DATA_OPER", QDate(2018, 3, 5)}, {"USLUG", "A16.02"}}};
        t.withParents = false;
        writeFolder(dir.path(), t);
        for (const char* name : {"sfakti1.xls", "sfakti1_ON.xls", "sfakt1_ON.xlsx", "sreestri1.xls", "profilsi1.xls",
                                 "onechcost.dat", "sreestr1.xls"})
            touch(dir.file(QString::fromLatin1(name)));
        const QString stac = dir.file(QStringLiteral("Отчет по стационару/Стационар"));
        QDir().mkpath(stac + QStringLiteral("/2778"));
        QDir().mkpath(stac + QStringLiteral("/2779"));

        SplitInput in;
        in.ReportFolder = dir.path();
        in.TipStac = 1;
        in.HomeRegionCode = kHome;
        in.StacFolder = QStringLiteral("Стационар");
        EXPECT_EQ(SplitOutOfTerritory(in), withInog);

        const QString copy = stac + QStringLiteral("/Иногородние");
        const QString root = dir.file(QStringLiteral("Отчет по стационару"));
        EXPECT_EQ(QFileInfo(copy).isDir(), withInog);
        if (withInog) {
            EXPECT_EQ(ids(copy, "stacion"), QList<int>{3});
            EXPECT_EQ(ids(copy, "mtl"), QList<int>{3});
            EXPECT_EQ(ids(copy, "operat"), QList<int>{3});
            EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/parents.dbf")));
            for (const char* name : {"sfakti1.xls", "sfakti1_ON.xls", "sreestri1.xls", "profilsi1.xls", "onechcost.dat"})
                EXPECT_TRUE(QFileInfo::exists(copy + u'/' + QString::fromLatin1(name))) << name;
            EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/sreestr1.xls")));
        }
        // The hospital's own tables are untouched; the one-time invoices reach the split root
        // and leave the report folder only when there is no out-of-territory copy.
        EXPECT_EQ(ids(dir.path(), "stacion"), withInog ? (QList<int>{1, 2, 3}) : (QList<int>{1, 2}));
        for (const char* name : {"sfakti1_ON.xls", "sfakt1_ON.xlsx"}) {
            EXPECT_TRUE(QFileInfo::exists(root + u'/' + QString::fromLatin1(name))) << name;
            EXPECT_EQ(QFileInfo::exists(dir.file(QString::fromLatin1(name))), withInog) << name;
        }
        for (const QString& part : {root, stac + QStringLiteral("/2778"), stac + QStringLiteral("/2779")})
            EXPECT_TRUE(QFileInfo::exists(part + QStringLiteral("/onechcost.dat"))) << part.toStdString();
        EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("onechcost.dat"))));
    }
}

} // namespace
