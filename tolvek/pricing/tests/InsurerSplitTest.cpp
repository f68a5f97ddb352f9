#include "DocumentsFixture.h"
#include "InsurerSplit.h"

#include "platform/dbf/HospitalTables.h"
#include "tolvek/intake/tests/FolderTree.h"
#include "tolvek/intake/tests/SpoiledDbf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

using namespace zared;
using namespace zared::pricing;
using namespace zared::pricing::testing;

namespace {

// A hospital folder with cases of both insurers (ids 1 and 2) and one without a policy (3).
void writeFolder(const QString& folder, bool withOptional)
{
    QDir().mkpath(folder);
    auto make = [&](const hospital::HospitalTable& t, const QList<dbf::FieldValues>& rows) {
        auto table = dbf::DbfTable::create(QDir(folder).filePath(t.fileName), t.dbfStructure());
        for (const auto& r : rows)
            table.append(r);
    };
    make(hospital::stacionTable(), {{{"ID", 1}, {"POLIS", "2778"}, {"FAMILY", "ИВАНОВ"}},
                                    {{"ID", 2}, {"POLIS", "2779"}, {"FAMILY", "ПЕТРОВ"}},
                                    {{"ID", 3}, {"FAMILY", "СИДОРОВ"}}});
    make(hospital::mtlTable(), {{{"ID", 1}, {"NOM_MTL", 1}}, {{"ID", 1}, {"NOM_MTL", 2}},
                                {{"ID", 2}, {"NOM_MTL", 1}}, {{"ID", 3}, {"NOM_MTL", 1}}});
    make(hospital::operatTable(), {{{"ID", 1}}, {{"ID", 2}}, {{"ID", 3}}});
    if (withOptional) {
        make(hospital::parentsTable(), {{{"ID", 1}}, {{"ID", 2}}});
        make(hospital::mtluslTable(), {{{"ID", 1}, {"NOM_MTL", 1}}, {{"ID", 2}, {"NOM_MTL", 1}}, {{"ID", 3}, {"NOM_MTL", 1}}});
    }
}

// The ids of every record of the table file, deleted ones too, and whether any is deleted.
QList<int> ids(const QString& folder, const hospital::HospitalTable& t, bool* anyDeleted = nullptr)
{
    auto table = dbf::DbfTable::open(hospital::hospitalFile(folder, t));
    QList<int> out;
    for (int i = 0; i < table.recordCount(); ++i) {
        if (anyDeleted && table.isDeleted(i))
            *anyDeleted = true;
        out << table.record(i).value("ID").toString().trimmed().toInt(); // a key written as text too
    }
    return out;
}

} // namespace

TEST_F(DocumentsTest, SplitLeavesEachInsurerItsCases)
{
    for (const bool optional : {true, false}) {
        SCOPED_TRACE(optional ? "with parents and mtlusl" : "without them");
        for (const auto& [code, id] : {std::pair{QStringLiteral("2778"), 1}, {QStringLiteral("2779"), 2}}) {
            const QString folder = out() + QStringLiteral("/split/") + code + (optional ? "a" : "b");
            writeFolder(folder, optional);
            QList<std::pair<int, int>> progress;
            setup().progress = [&](int pos, int max) { progress << std::pair{pos, max}; };
            const DocumentsOutcome o = MakeInsurerReport(st(), setup(), folder, code);
            setup().progress = {};
            ASSERT_FALSE(o.stopped);
            bool deleted = false;
            EXPECT_EQ(ids(folder, hospital::stacionTable(), &deleted), QList<int>{id});
            const QList<int> stays = id == 1 ? QList<int>{1, 1} : QList<int>{2};
            EXPECT_EQ(ids(folder, hospital::mtlTable(), &deleted), stays);
            EXPECT_EQ(ids(folder, hospital::operatTable(), &deleted), QList<int>{id});
            if (optional) {
                EXPECT_EQ(ids(folder, hospital::parentsTable(), &deleted), QList<int>{id});
                EXPECT_EQ(ids(folder, hospital::mtluslTable(), &deleted), QList<int>{id});
            }
            EXPECT_FALSE(deleted) << "the tables are packed";
            // Six steps whatever tables there are; the documents land in the insurer's folder.
            QList<std::pair<int, int>> steps;
            for (int i = 1; i <= 6; ++i)
                steps << std::pair{i, 6};
            ASSERT_GE(progress.size(), 7);
            EXPECT_EQ(progress.mid(1, 6), steps);
            EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("Sfakt1.xlsx"))));
        }
    }
}

TEST_F(DocumentsTest, SplitInUploadModeLeavesTheFolderAlone)
{
    const QString folder = out() + QStringLiteral("/split/upload");
    writeFolder(folder, true);
    QMap<QString, QByteArray> before;
    for (const QString& f : QDir(folder).entryList(QDir::Files)) {
        QFile in(QDir(folder).filePath(f));
        in.open(QIODevice::ReadOnly);
        before.insert(f, in.readAll());
    }
    st().UploadMode = true;
    const DocumentsOutcome o = MakeInsurerReport(st(), setup(), folder, QStringLiteral("2778"));
    ASSERT_FALSE(o.stopped);
    QMap<QString, QByteArray> after;
    for (const QString& f : QDir(folder).entryList(QDir::Files)) {
        QFile in(QDir(folder).filePath(f));
        in.open(QIODevice::ReadOnly);
        after.insert(f, in.readAll());
    }
    EXPECT_EQ(after, before);
    EXPECT_TRUE(QFile::exists(repDir() + QStringLiteral("temp/2778/Sfakt1(ОМС)_Альфа.xlsx")));
}

// Keys a hospital program wrote as text, each table its own way, split as number keys do: each
// insurer keeps its own patient's stays, operations, parents and services and nobody else's.
// Regression: the split compared the keys as the text they stand in, so the other patients'
// records whose key was written otherwise than their patient's stayed in the insurer's report.
TEST_F(DocumentsTest, SplitComparesKeysWrittenAsTextAsTheNumbersTheyHold)
{
    using enum intake::testing::KeyShape;
    using intake::testing::KeyShape;
    const struct {
        const char* what;
        KeyShape stacion, mtl, operat, parents, mtlusl;
    } cases[] = {
        {"patients right-aligned, the rest each its own way", Right, Left, Zeros, Number, Left},
        {"patients as numbers, the rest as text", Number, Right, Left, Zeros, Right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = out() + QStringLiteral("/split/keys-%1").arg(&c - cases);
        writeFolder(folder, true);
        for (const auto& [t, shape] : {std::pair{&hospital::stacionTable(), c.stacion}, {&hospital::mtlTable(), c.mtl},
                                       {&hospital::operatTable(), c.operat}, {&hospital::parentsTable(), c.parents},
                                       {&hospital::mtluslTable(), c.mtlusl}})
            intake::testing::writeKeysAsText(hospital::hospitalFile(folder, *t), shape);

        ASSERT_FALSE(MakeInsurerReport(st(), setup(), folder, QStringLiteral("2778")).stopped);

        EXPECT_EQ(ids(folder, hospital::stacionTable()), QList<int>{1});
        EXPECT_EQ(ids(folder, hospital::mtlTable()), (QList<int>{1, 1}));
        for (const hospital::HospitalTable* t : {&hospital::operatTable(), &hospital::parentsTable(), &hospital::mtluslTable()})
            EXPECT_EQ(ids(folder, *t), QList<int>{1}) << t->fileName.toStdString();
    }
}

// The split's documents go into the folder it split, held by its descriptor from the tables to
// the last document: the folder put away and a link to another hospital's folder put under its
// name (as a user with rights to the report folder may do while the forming goes on), the tables
// and every document still go into the folder split, and the other folder stays byte for byte as
// it was. Regression: the documents were saved by the folder's path, through the link: the
// insurer's invoices and registers with its patients went into the other folder, its own
// register replaced.
TEST_F(DocumentsTest, SplitsDocumentsStayInTheFolderItSplitWhateverIsPutUnderItsName)
{
    const QString folder = out() + QStringLiteral("/split/2778");
    writeFolder(folder, true);
    const os::FolderHandle held = os::FolderHandle::open(folder);
    ASSERT_TRUE(held.isOpen());
    const QString moved = out() + QStringLiteral("/split/moved");
    ASSERT_TRUE(QDir().rename(folder, moved));
    const QString outside = out() + QStringLiteral("/outside");
    writeFolder(outside, true);
    for (const char* name : {"Sreestr1.xlsx", "Sfakt1.xlsx", "Profils1.xlsx"}) {
        QFile f(QDir(outside).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("another hospital's workbook");
    }
    ASSERT_TRUE(QFile::link(outside, folder));
    const QStringList before = intake::testing::ContentsUnder(outside);

    const DocumentsOutcome o = MakeInsurerReport(st(), setup(), held, QStringLiteral("2778"));

    ASSERT_FALSE(o.stopped);
    EXPECT_EQ(intake::testing::ContentsUnder(outside), before);
    EXPECT_EQ(ids(moved, hospital::stacionTable()), QList<int>{1});
    ASSERT_FALSE(o.saved.isEmpty());
    for (const QString& saved : o.saved)
        EXPECT_TRUE(QFileInfo(QDir(moved).filePath(QFileInfo(saved).fileName())).isFile()) << saved.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(moved).filePath(QStringLiteral("Sreestr1.xlsx"))).isFile());
    QFile::remove(folder);
}
