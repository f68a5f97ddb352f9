/*
 * Checks the repair of DOS-encoded text that was decoded as Windows text, and the messages
 * DbfSource::validate gives for a table that does not fit the expected fields.
 */
#include "DbfLoad.h"

#include "platform/dbf/DbfTable.h"
#include "platform/testing/TempDir.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

TEST(DbfLoad, OemCharRecoversDosTextReadAsWindowsText)
{
    const QString name = QStringLiteral("Страховая компания \"Альфа\"");
    // Builds the damage itself: the bytes are IBM866 but are decoded as windows-1251.
    const QString misread = QStringDecoder("windows-1251")(QStringEncoder("IBM866")(name));
    ASSERT_NE(misread, name);
    EXPECT_EQ(OemToChar(misread), name);
}

TEST(DbfLoad, ValidationNamesMissingFieldsWrongTypesAndEmptyKeys)
{
    zared::testing::TempDir dir;
    auto t = dbf::DbfTable::create(dir.file("a.dbf"), {dbf::FieldDef::character("ID", 5), dbf::FieldDef::character("NAME", 20)});
    t.append({{"ID", "1"}, {"NAME", "x"}});
    EXPECT_EQ(DbfSource::validate(t, {{"ID", 'C', true}, {"NAME", 'C', false}}), QString());
    EXPECT_EQ(DbfSource::validate(t, {{"ID", 'N', true}}), QStringLiteral("Поле ID имеет неподходящий тип C"));
    EXPECT_EQ(DbfSource::validate(t, {{"KOD", 'C', true}}), QStringLiteral("В файле нет поля KOD"));
    // ID is left out, so it is stored blank. Record 1 still passes, and the message counts records
    // from 1.
    t.append({{"NAME", "y"}});
    EXPECT_EQ(DbfSource::validate(t, {{"ID", 'C', true}}), QStringLiteral("Запись 2: не заполнено поле ID"));
}
