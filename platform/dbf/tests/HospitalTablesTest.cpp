#include "HospitalTables.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::hospital;

TEST(HospitalTables, DescribeTheSixTablesOnceWithTheirFieldsInOrder)
{
    EXPECT_EQ(hospitalTables().size(), 6);
    const HospitalTable& st = stacionTable();
    EXPECT_EQ(st.fields.size(), 96);
    EXPECT_EQ(st.fields.first().name, QStringLiteral("ID"));
    EXPECT_EQ(st.fields.last().name, QStringLiteral("REPEAT_UPL"));
    ASSERT_NE(st.field("polis"), nullptr);
    EXPECT_EQ(st.field("POLIS")->kind, FieldKind::Text);
    EXPECT_EQ(st.field("POLIS")->width, 4);
    EXPECT_EQ(st.field("F_PLACEW")->width, 150);
    EXPECT_EQ(st.field("VPOLIS")->kind, FieldKind::Integer);
    EXPECT_EQ(st.field("TIP_STAC")->kind, FieldKind::SmallInt);
    EXPECT_EQ(st.field("DZ")->kind, FieldKind::Date);
    EXPECT_EQ(st.field("REPEAT_UPL")->kind, FieldKind::Untyped);
    EXPECT_EQ(mtlTable().fields.size(), 42);
    EXPECT_EQ(operatTable().fields.size(), 11);
    EXPECT_EQ(parentsTable().field("ADR")->width, 250);
    EXPECT_EQ(hospitalTable("STACION.DBF"), &stacionTable());
    EXPECT_EQ(hospitalTable("mtlusl"), &mtluslTable());
    EXPECT_EQ(hospitalTable("sank.dbf"), nullptr);
    EXPECT_EQ(otpuskTable().presence, Presence::Budget);
}

TEST(HospitalTables, StructureCheckNamesTheMissingRequiredFields)
{
    EXPECT_EQ(stacionTable().requiredFields(IntakeKind::Oms), (QStringList{"VPOLIS", "MCOD", "HASH"}));
    EXPECT_EQ(mtlTable().requiredFields(IntakeKind::Oms), (QStringList{"APPEND", "APP_KD", "VR_SPEC"}));
    EXPECT_EQ(mtlTable().requiredFields(IntakeKind::Budget), (QStringList{"REANIM", "OPLAT", "OTDELENIE"}));

    zared::testing::TempDir dir;
    // An older hospital-side program: mtl.dbf without APP_KD and REANIM.
    QList<dbf::FieldDef> old;
    for (const auto& f : mtlTable().dbfStructure())
        if (f.name != u"APP_KD" && f.name != u"REANIM")
            old << f;
    dbf::DbfTable::create(dir.file("MTL.DBF"), old);
    dbf::DbfTable::create(dir.file("stacion.dbf"), stacionTable().dbfStructure());
    const dbf::DbfTable mtl = dbf::DbfTable::open(hospitalFile(dir.path(), mtlTable()));
    EXPECT_EQ(mtlTable().missingRequiredFields(mtl, IntakeKind::Oms), (QStringList{"APP_KD"}));
    EXPECT_EQ(mtlTable().missingRequiredFields(mtl, IntakeKind::Budget), (QStringList{"REANIM"}));
    const dbf::DbfTable st = dbf::DbfTable::open(hospitalFile(dir.path(), stacionTable()));
    EXPECT_TRUE(stacionTable().missingRequiredFields(st, IntakeKind::Oms).isEmpty());
    EXPECT_TRUE(hospitalFile(dir.path(), operatTable()).isEmpty());
}
