// The working folders a forming prepares in a report folder.
#include "FormingFolders.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace zared;
using namespace zared::tolvek;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below `root`, as paths relative to it, sorted.
QStringList Tree(const QString& root)
{
    QStringList files;
    const QDir base(root);
    std::function<void(const QString&)> walk = [&](const QString& folder) {
        for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (fi.isDir())
                walk(fi.filePath());
            else
                files << base.relativeFilePath(fi.filePath());
        }
    };
    walk(root);
    files.sort();
    return files;
}

} // namespace

TEST(FormingFolders, TablesCopiedWithoutReplacingAndCostFilesRemoved)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scope(dlg);
    zared::testing::TempDir tmp;
    const QString r = tmp.path();
    WriteFile(r + "/STACION.DBF", "stacion-new");
    WriteFile(r + "/mtl.dbf", "mtl-new");
    WriteFile(r + "/operat.dbf", "operat-new");
    WriteFile(r + "/mtlusl.dbf", "mtlusl-new");
    WriteFile(r + "/otpusk.dbf", "otpusk");              // not a table of the forming mode
    WriteFile(r + "/onechcost.dat", "report folder");    // not one of the five places
    // A copy left by an earlier forming run stays.
    WriteFile(r + "/Отчет по стационару/СтДом/2778/mtl.dbf", "mtl-old");
    // Cost files of the archive folder and of its insurer subfolders go.
    WriteFile(r + "/ВМП/onechcost.dat", "x");
    WriteFile(r + "/ВМП/СтДом/2778/onechcost.dat", "x");
    WriteFile(r + "/ВМП/СтДом/2989/ONECHCOST.DAT", "x");
    WriteFile(r + "/ВМП/СтДом/Иногородние/onechcost.dat", "x");
    WriteFile(r + "/ВМП/Стационар/2778/onechcost.dat", "other stay type");
    WriteFile(r + "/ОМС/onechcost.dat", "other payment kind");

    const QString forming = PrepareFormingFolders(r, QStringLiteral("ВМП"), 3);

    EXPECT_EQ(forming, r + "/Отчет по стационару");
    QStringList expected{
                           "STACION.DBF", "mtl.dbf", "mtlusl.dbf", "onechcost.dat", "operat.dbf", "otpusk.dbf",
                           "ВМП/Стационар/2778/onechcost.dat",
                           "Отчет по стационару/СтДом/2778/mtl.dbf", "Отчет по стационару/СтДом/2778/mtlusl.dbf",
                           "Отчет по стационару/СтДом/2778/operat.dbf", "Отчет по стационару/СтДом/2778/stacion.dbf",
                           "Отчет по стационару/СтДом/2779/mtl.dbf", "Отчет по стационару/СтДом/2779/mtlusl.dbf",
                           "Отчет по стационару/СтДом/2779/operat.dbf", "Отчет по стационару/СтДом/2779/stacion.dbf",
                           "ОМС/onechcost.dat"};
    expected.sort();
    EXPECT_EQ(Tree(r).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    EXPECT_EQ(ReadFile(r + "/Отчет по стационару/СтДом/2778/mtl.dbf"), "mtl-old");
    EXPECT_EQ(ReadFile(r + "/Отчет по стационару/СтДом/2779/mtl.dbf"), "mtl-new");
    EXPECT_EQ(ReadFile(r + "/Отчет по стационару/СтДом/2779/stacion.dbf"), "stacion-new");
    EXPECT_TRUE(dlg.messages().isEmpty());
}

TEST(FormingFolders, CostFileThatCannotBeRemovedIsReportedAndTheRunGoesOn)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scope(dlg);
    zared::testing::TempDir tmp;
    const QString r = tmp.path();
    WriteFile(r + "/stacion.dbf", "s");
    // Something of that name that no file delete removes.
    WriteFile(r + "/ОМС/onechcost.dat/inside", "x");

    PrepareFormingFolders(r, QStringLiteral("ОМС"), 1);

    const QStringList errors = dlg.texts(dialogs::DialogKind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Не удалось удалить файл: " + r + "/ОМС/onechcost.dat\rкод ошибки - "));
    EXPECT_TRUE(QFileInfo::exists(r + "/Отчет по стационару/Стационар/2779/stacion.dbf"));
}

// What the preparation makes is noted as the run's own before it is made, and only that: a
// folder or a copy that was there already is no concern of the run's journal. A note that cannot
// be written leaves the folder as it was, the archive's cost file with it.
TEST(FormingFolders, WhatThePreparationMakesIsNotedBeforeItIsMade)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scope(dlg);
    zared::testing::TempDir tmp;
    const QString r = tmp.path();
    WriteFile(r + "/STACION.DBF", "stacion");
    WriteFile(r + "/mtl.dbf", "mtl");
    WriteFile(r + "/operat.dbf", "operat");
    WriteFile(r + "/ОМС/onechcost.dat", "cost");
    // An earlier run's copy: its folders stand, and so does it.
    WriteFile(r + "/Отчет по стационару/Стационар/2778/mtl.dbf", "mtl-old");

    QList<UndoStep> noted;
    QStringList presentWhenNoted;
    PrepareFormingFolders(r, QStringLiteral("ОМС"), 1, [&](const QList<UndoStep>& steps) {
        for (const UndoStep& s : steps)
            if (QFileInfo::exists(s.path))
                presentWhenNoted << s.path;
        noted += steps;
    });

    const QString f = r + "/Отчет по стационару/Стационар/";
    QStringList paths;
    for (const UndoStep& s : noted) {
        EXPECT_EQ(s.kind, UndoStep::Kind::Remove) << s.path.toStdString();
        paths << s.path;
    }
    EXPECT_EQ(paths, (QStringList{f + "2778/stacion.dbf", f + "2778/operat.dbf", f + "2779", f + "2779/stacion.dbf",
                                  f + "2779/mtl.dbf", f + "2779/operat.dbf"}));
    EXPECT_EQ(presentWhenNoted, QStringList());
    for (const QString& p : paths)
        EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
    EXPECT_EQ(ReadFile(f + "2778/mtl.dbf"), "mtl-old");

    // A fresh folder: everything it makes, and nothing when the note fails.
    zared::testing::TempDir fresh;
    const QString q = fresh.path();
    WriteFile(q + "/stacion.dbf", "stacion");
    WriteFile(q + "/ОМС/onechcost.dat", "cost");
    const QStringList before = Tree(q);
    EXPECT_THROW(PrepareFormingFolders(q, QStringLiteral("ОМС"), 1,
                                       [](const QList<UndoStep>&) { throw std::runtime_error("journal full"); }),
                 std::runtime_error);
    EXPECT_EQ(Tree(q), before);
    EXPECT_FALSE(QFileInfo::exists(q + "/Отчет по стационару"));

    noted.clear();
    PrepareFormingFolders(q, QStringLiteral("ОМС"), 1, [&](const QList<UndoStep>& steps) { noted += steps; });
    const QString g = q + "/Отчет по стационару";
    paths.clear();
    for (const UndoStep& s : noted)
        paths << s.path;
    EXPECT_EQ(paths, (QStringList{g, g + "/Стационар", g + "/Стационар/2778", g + "/Стационар/2778/stacion.dbf",
                                  g + "/Стационар/2779", g + "/Стационар/2779/stacion.dbf"}));
}
