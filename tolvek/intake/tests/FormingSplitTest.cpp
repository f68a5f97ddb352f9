// The out-of-territory copy of a formed report: the copy keeps only its patients; the hospital's
// own files change only by the one-time invoices that move to the split root.

#include "FormingPhases.h"
#include "IntakeAdapters.h"
#include "LoadFixture.h"
#include "SpoiledDbf.h"

#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <stdexcept>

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

// Two local patients (1, 2) and, when asked, one of another territory (3), with their stays,
// operations and services.
void writeReport(const QString& folder, bool withInog)
{
    FolderTables t;
    dbf::FieldValues inog = validStacion(3);
    setField(inog, "POL_OBL", "7700");
    t.stacion = {validStacion(1), validStacion(2)};
    if (withInog)
        t.stacion << inog;
    t.mtl = {validMtl(1), validMtl(2), validMtl(3)};
    t.operat = {{{"ID", 1}, {"OPERATION", 1}, {"DATA_OPER", QDate(2018, 3, 5)}, {"USLUG", "A16.01"}},
                {{"ID", 3}, {"OPERATION", 1}, {"DATA_OPER", QDate(2018, 3, 5)}, {"USLUG", "A16.02"}}};
    t.mtlusl = {{{"ID", 2}, {"NOM_MTL", 1}, {"USLUG", "B01"}}, {{"ID", 3}, {"NOM_MTL", 1}, {"USLUG", "B02"}}};
    t.withParents = false;
    writeFolder(folder, t);
}

SplitInput splitOf(const QString& folder)
{
    SplitInput in;
    in.ReportFolder = folder;
    in.TipStac = 1;
    in.HomeRegionCode = kHome;
    in.StacFolder = QStringLiteral("Стационар");
    return in;
}

TEST(FormingSplit, OutOfTerritoryCopyKeepsOnlyItsPatients)
{
    for (const bool withInog : {true, false}) {
        SCOPED_TRACE(withInog);
        zared::testing::TempDir dir;
        writeReport(dir.path(), withInog);
        for (const char* name : {"sfakti1.xls", "sfakti1_ON.xls", "sfakt1_ON.xlsx", "sreestri1.xls", "profilsi1.xls",
                                 "onechcost.dat", "sreestr1.xls"})
            touch(dir.file(QString::fromLatin1(name)));
        const QString stac = dir.file(QStringLiteral("Отчет по стационару/Стационар"));
        QDir().mkpath(stac + QStringLiteral("/2778"));
        QDir().mkpath(stac + QStringLiteral("/2779"));

        EXPECT_EQ(SplitOutOfTerritory(splitOf(dir.path())), withInog);

        const QString copy = stac + QStringLiteral("/Иногородние");
        const QString root = dir.file(QStringLiteral("Отчет по стационару"));
        EXPECT_EQ(QFileInfo(copy).isDir(), withInog);
        if (withInog) {
            EXPECT_EQ(ids(copy, "stacion"), QList<int>{3});
            EXPECT_EQ(ids(copy, "mtl"), QList<int>{3});
            EXPECT_EQ(ids(copy, "operat"), QList<int>{3});
            EXPECT_EQ(ids(copy, "mtlusl"), QList<int>{3});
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

// Keys a hospital program wrote as text, each table its own way, split as number keys do: the
// copy keeps the out-of-territory patient's stays, operations and services and nobody else's.
// Regression: the copy compared the keys as the text they stand in, so a local patient's stay
// whose key was written otherwise than the patient's stayed in the out-of-territory documents.
TEST(FormingSplit, KeysWrittenAsTextSplitAsNumberKeysDo)
{
    using enum KeyShape;
    const struct {
        const char* what;
        KeyShape stacion, mtl, operat, mtlusl;
    } cases[] = {
        {"patients right-aligned, the rest each its own way", Right, Left, Zeros, Number},
        {"patients as numbers, the rest as text", Number, Right, Left, Zeros},
        {"patients after zeros", Zeros, Right, Number, Left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir dir;
        writeReport(dir.path(), true);
        for (const auto& [table, shape] : {std::pair{"stacion.dbf", c.stacion}, {"mtl.dbf", c.mtl},
                                           {"operat.dbf", c.operat}, {"mtlusl.dbf", c.mtlusl}})
            writeKeysAsText(dir.file(QString::fromLatin1(table)), shape);

        EXPECT_TRUE(SplitOutOfTerritory(splitOf(dir.path())));

        const QString copy = dir.file(QStringLiteral("Отчет по стационару/Стационар/Иногородние"));
        for (const char* table : {"stacion", "mtl", "operat", "mtlusl"})
            EXPECT_EQ(ids(copy, table), QList<int>{3}) << table;
        EXPECT_EQ(ids(dir.path(), "mtl"), (QList<int>{1, 2, 3})) << "the hospital's own tables are untouched";
    }
}

// A copy the run cannot make stops the forming, naming the file: the copy an earlier forming left
// in "Иногородние" (of the hospital's earlier report) would otherwise go to the payer in its place.
// Regression: the failed copy was passed over, and the earlier patients were split and sent.
TEST(FormingSplit, ACopyThatCannotBeMadeStopsTheSplitNamingTheFile)
{
    zared::testing::TempDir dir;
    writeReport(dir.path(), true);
    const QString copy = dir.file(QStringLiteral("Отчет по стационару/Стационар/Иногородние"));
    // The earlier forming's copy: another patient of another territory.
    {
        zared::testing::TempDir earlier;
        FolderTables t;
        dbf::FieldValues other = validStacion(9);
        setField(other, "POL_OBL", "7700");
        t.stacion = {other};
        t.mtl = {validMtl(9)};
        t.withParents = false;
        writeFolder(earlier.path(), t);
        ASSERT_TRUE(QDir().mkpath(copy));
        ASSERT_TRUE(QFile::copy(earlier.file(QStringLiteral("stacion.dbf")), copy + QStringLiteral("/stacion.dbf")));
    }
    // What keeps the fresh copy from being made (a full disk, say): its working name is taken.
    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/stacion.dbf.part")));

    try {
        SplitOutOfTerritory(splitOf(dir.path()));
        ADD_FAILURE() << "the split went on over the earlier copy, holding " << ids(copy, "stacion").size() << " stays";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Не удалось скопировать файл %1 в папку %2").arg(dir.file(QStringLiteral("stacion.dbf")), copy));
    }
    EXPECT_EQ(ids(dir.path(), "stacion"), (QList<int>{1, 2, 3})) << "the hospital's own tables are untouched";
}

} // namespace
