// The statements the intake runs on a hospital's report folder, on one small fixture folder.

#include "LocalSql.h"

#include "ReportFolderFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

using namespace zared;
using namespace zared::localsql;

namespace {

// Joins the parts with CR LF between them and none at the end, so the statements reach the parser
// as multi-line text.
QString lines(std::initializer_list<const char*> parts)
{
    QStringList out;
    for (const char* p : parts)
        out << QString::fromUtf8(p);
    return out.join(u"\r\n");
}

// Rewinds first, so it works wherever the query stands, and leaves the query past its last row:
// callers that read on must rewind again. A set hides repeated ids, which is why tests check
// size() separately where repetition matters.
std::set<qint64> ids(LocalQuery& q, const char* field = "ID")
{
    std::set<qint64> out;
    q.rewind();
    while (q.next())
        out.insert(q.value(QString::fromLatin1(field)).toLongLong());
    return out;
}

// Reads the file through the dBase layer, without the SQL engine, so it shows what really reached
// the disk. The cursor passes over records marked deleted.
std::set<qint64> liveIds(const QString& path)
{
    dbf::DbfTable t = dbf::DbfTable::open(path);
    std::set<qint64> out;
    for (dbf::DbfCursor c(t); !c.eof(); c.next())
        out.insert(c.record().toInt("ID"));
    return out;
}

// Every test gets a newly written folder of its own, so statements that change tables cannot
// affect another test.
class ReportFolder : public ::testing::Test {
protected:
    void SetUp() override { fixture::writeReportFolder(dir.path()); }
    zared::testing::TempDir dir;
};

} // namespace

// Only case 101 passes: its second stay has no payment kind. Case 104 has a stay with 0, which is
// also below 1, but its tip_stac is 2.
TEST_F(ReportFolder, PaymentKindCheckFindsLocalPatientsWithAStayWithoutPaymentKind)
{
    LocalDatabase db(dir.path());
    // The macro compares pol_obl with the home region; the statement is bound by position.
    LocalQuery q(db, lines({"Select s.* from stacion.dbf s", "Where ", "  (s.tip_stac=:tip_stac) and ",
                            "  (s.family is not null) and", "  (s.name is not null) and ", "  (s.pol is not null) and",
                            "  (s.obl is not null) and", "  (s.nomib is not null) and", "  (s.socium is not null) and",
                            "  (s.in_stac is not null) and", "  (s.out_stac is not null) and",
                            "  (s.dz is not null) and", "  (s.pol_obl is not null) and",
                            "  (((s.out_stac>=:ps) and (s.out_stac<=:pp) and (s.res_lecen<>6)) or",
                            "  ((s.dz>=:ps) and (s.dz<=:pp) and (s.res_lecen=6))) and ",
                            "  (s.pol_obl = '4600') and", "  (id in ", "     (select id", "      from mtl.dbf",
                            "      where oplat is null or oplat<1)", "   )"}));
    // A name used twice counts twice here: tip_stac, then ps and pp for each of the two date
    // conditions.
    ASSERT_EQ(q.paramCount(), 5);
    // The order follows the placeholders in the text, so the period is given twice.
    const QList<QVariant> values = {1, fixture::kPs, fixture::kPp, fixture::kPs, fixture::kPp};
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    q.exec();
    EXPECT_EQ(ids(q), (std::set<qint64>{101}));
    // ids() has read the query to its end.
    q.rewind();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("FAMILY").toString(), QStringLiteral("Иванов"));
    // Field names are found whatever their letter case; the fixture's table calls this one NOMIB.
    EXPECT_EQ(q.value("Nomib").toLongLong(), 1001);
    EXPECT_EQ(q.value("DR").toDate(), QDate(1970, 5, 1));
}

// Joins cases with their paid stays. Case 104 drops out by tip_stac and 106 by its April date,
// while 105 comes in through dz because its res_lecen is 6.
TEST_F(ReportFolder, IdentificationQueryListsEachCaseOnceWithBlankFieldsAsNull)
{
    LocalDatabase db(dir.path());
    LocalQuery q(db, lines({"Select distinct s.id,s.polis,s.mcod,s.hash,family,name,father,nomib, s.pol_obl from stacion.dbf s",
                            "join mtl.dbf m on m.id=s.id", "Where ", "  (s.tip_stac=:tip_stac) and ",
                            "  (s.family is not null) and", "  (s.name is not null) and ", "  (s.pol is not null) and",
                            "  (s.nomib is not null) and", "  (s.socium is not null) and",
                            "  (s.in_stac is not null) and", "  (s.out_stac is not null) and",
                            "  (s.dz is not null) and",
                            "  (((s.pol_obl is not null) and (s.obl is not null)) or (s.pol_obl<>'4600')) and",
                            "  (((s.out_stac>=:ps) and (s.out_stac<=:pp) and (s.res_lecen<>6)) or",
                            "  ((s.dz>=:ps) and (s.dz<=:pp) and (s.res_lecen=6))) and     ",
                            " (m.oplat=:oplat and m.oplat in (1,6,7))"}));
    // Names are bound with or without the leading colon.
    q.bindValue("tip_stac", 1);
    q.bindValue("ps", fixture::kPs); // both occurrences
    q.bindValue(":pp", fixture::kPp);
    q.bindValue("oplat", 1);
    q.exec();
    EXPECT_EQ(q.size(), 4); // case 102 has two paid stays and still comes once
    EXPECT_EQ(ids(q), (std::set<qint64>{101, 102, 103, 105}));
    q.rewind();
    while (q.next()) {
        const qint64 id = q.value("id").toLongLong();
        // The fixture never fills this field, so it must read as NULL, not as an empty string.
        EXPECT_TRUE(q.isNull("mcod"));
        // Only case 103 has a blank polis, and a NULL comes back as an invalid variant.
        EXPECT_EQ(q.value("polis").isValid(), id != 103) << id;
        // For case 103 the NULL turns into an empty string, so the digest is of "103" alone, the
        // same as the fixture wrote.
        EXPECT_EQ(q.value("hash").toString(), fixture::md5(QString::number(id) + q.value("polis").toString()));
    }
}

// Cases 101 and 104 share person and dates and form the one group of two. Had the deleted copy of
// 101 been read, the count would be 3.
TEST_F(ReportFolder, DuplicateRecordsAreGroupedWithAnIntegerCountAndDeletedRowsDoNotCount)
{
    LocalDatabase db(dir.path());
    LocalQuery q(db, lines({"select  ", "  FAMILY, ", "  NAME, ", "  FATHER,", "  DR,   ", "  IN_STAC, ", "  OUT_STAC,",
                            "  CAST(count(*) AS INTEGER) cnt", "from Stacion.dbf", "where  ",
                            "  (((out_stac>=:dPS) and (out_stac<=:dPP) and (res_lecen<>6)) or",
                            "  ((dz>=:dPS) and (dz<=:dPP) and (res_lecen=6)))",
                            "group by FAMILY,NAME,FATHER,DR,IN_STAC,OUT_STAC", "having CAST(count(*) AS INTEGER)>1"}));
    q.bindValue("dPS", fixture::kPs);
    q.bindValue("dPP", QDateTime(fixture::kPp, QTime(0, 0))); // a date-time at midnight is the date
    q.exec();
    ASSERT_EQ(q.size(), 1);
    q.next();
    EXPECT_EQ(q.value("FAMILY").toString(), QStringLiteral("Иванов"));
    // Comparing whole variants checks the type as well: the cast must give a 64-bit integer, not
    // text or a floating-point number.
    EXPECT_EQ(q.value("cnt"), QVariant(qint64(2)));
    EXPECT_EQ(q.value("IN_STAC").toDate(), QDate(2024, 3, 1));
}

// The bounds are exclusive, unlike those of the other period checks, so the first run uses dates
// on which cases end exactly.
TEST_F(ReportFolder, OverlapQueryReadsStrictlyInsideThePeriodInNameOrder)
{
    LocalDatabase db(dir.path());
    LocalQuery q(db, lines({"select", "  NOMIB,", "  FAMILY, ", "  NAME, ", "  FATHER, ", "  DR,   ", "  TIP_STAC,",
                            "  IN_STAC,", "  OUT_STAC", "from Stacion.dbf ", "where  ",
                            "  (((out_stac>:ps) and (out_stac<:pp) and (res_lecen<>6)) or",
                            "  ((dz>:ps) and (dz<:pp) and (res_lecen=6))) ",
                            "order by family, name, father, dr, in_stac, out_stac"}));
    q.bindValue("ps", QDate(2024, 3, 10)); // a stay ending on the first day is not read
    q.bindValue("pp", QDate(2024, 3, 20)); // nor one ending on the last
    q.exec();
    QStringList families;
    while (q.next())
        families << q.value("family").toString();
    // Cases 101 and 104 end on March 10 and 103 on March 20, both bounds; 105 has dz on March 5
    // and 106 ends in April. Only 102, out on March 15, lies inside.
    EXPECT_EQ(families, (QStringList{QStringLiteral("Петров")}));

    // The same query object is bound and run again; its second run must start from the first row
    // with the new dates.
    q.bindValue("ps", fixture::kPs);
    q.bindValue("pp", fixture::kPp);
    q.exec();
    families.clear();
    while (q.next())
        families << q.value("family").toString();
    // Now only 106 is outside. The first name comes twice, for cases 101 and 104, and 105 is
    // included by its dz.
    EXPECT_EQ(families, (QStringList{QStringLiteral("Иванов"), QStringLiteral("Иванов"), QStringLiteral("Козлова"),
                                     QStringLiteral("Петров"), QStringLiteral("Сидоров")}));
}

// Selecting ids plainly and distinctly must give the same size, since a difference would mean an
// id repeated among the live cases.
TEST_F(ReportFolder, DuplicateIdsAndCaseHistoryNumbersAreCountedLikeTheOldEngine)
{
    LocalDatabase db(dir.path());
    LocalQuery all(db, "Select id\r\nfrom stacion.dbf\r\norder by id");
    LocalQuery distinct(db, "Select distinct id\r\nfrom stacion.dbf");
    all.exec();
    distinct.exec();
    EXPECT_EQ(all.size(), 6); // the deleted copy of 101 is invisible
    EXPECT_EQ(distinct.size(), 6);

    LocalQuery q3(db, "select s.nomib from stacion.dbf s where s.tip_stac=:t group by s.nomib "
                      "having CAST(count(*) AS INTEGER) > 1");
    q3.bindValue("t", 1);
    q3.exec();
    // Every live case has its own nomib, so no group reaches two.
    EXPECT_EQ(q3.size(), 0);
}

// Follows one split from start to end for each insurer: delete the others' records by statements,
// look at the deletion marks in the files, pack the files, then read them again through the dBase
// layer and a new database.
TEST_F(ReportFolder, PerInsurerSplitLeavesOnlyTheInsurersCasesAfterPacking)
{
    for (const char* insurer : {"2778", "2779"}) {
        SCOPED_TRACE(insurer);
        // Each insurer works on its own copy, since the deletions of the first run would leave
        // nothing for the second.
        const QString copy = dir.file(QStringLiteral("copy%1").arg(insurer));
        fixture::writeReportFolder(copy);
        const QString code = QString::fromLatin1(insurer);
        {
            LocalDatabase db(copy);
            // The IS NULL part is needed because a comparison with NULL is not true: without it
            // case 103, whose polis is blank, would stay in both copies.
            const QString cond = "WHERE ID in (SELECT ID FROM STACION WHERE POLIS<>'" + code + "' or POLIS is null)";
            // The dependent tables go first, because the condition looks up the ids in STACION. If
            // STACION were cleared before them, the subselect would find no foreign ids and their
            // records would remain.
            for (const char* table : {"MTL", "OPERAT", "PARENTS", "MTLUSL"}) {
                LocalQuery q(db, QStringLiteral("DELETE FROM %1\r\n").arg(table) + cond);
                q.exec();
            }
            // Last, once nothing needs the unwanted ids any more.
            LocalQuery st(db, "DELETE FROM STACION\r\nWHERE POLIS<>'" + code + "' or polis is null");
            st.exec();
        }
        // The deletions are visible in the files before packing, as deletion marks.
        const std::set<qint64> expected = code == u"2778" ? std::set<qint64>{101, 104, 105} : std::set<qint64>{102, 106};
        EXPECT_EQ(liveIds(dbf::resolveFile(copy, "stacion.dbf")), expected);
        // More records than live ones proves that the rows are only marked so far: for 2778 the
        // stays table still has 8 records, 4 of them live.
        EXPECT_GT(dbf::DbfTable::open(dbf::resolveFile(copy, "mtl.dbf")).recordCount(),
                  dbf::DbfTable::open(dbf::resolveFile(copy, "mtl.dbf")).liveRecordCount());

        // Takes table names in a letter case that can differ from that of the files, such as
        // Stacion.dbf for STACION.DBF.
        for (const char* table : {"Operat.dbf", "MTL.dbf", "Stacion.dbf", "Parents.dbf", "mtlusl.dbf"})
            dbf::PackDbf(copy, QString::fromLatin1(table));

        for (const char* table : {"stacion.dbf", "mtl.dbf", "operat.dbf", "mtlusl.dbf"}) {
            const QString path = dbf::resolveFile(copy, QString::fromLatin1(table));
            dbf::DbfTable t = dbf::DbfTable::open(path);
            // Equal counts mean that no marked record is left after packing.
            EXPECT_EQ(t.recordCount(), t.liveRecordCount()) << table;
            std::set<qint64> got;
            for (dbf::DbfCursor c(t); !c.eof(); c.next())
                got.insert(c.record().toInt("ID"));
            // These four tables have records for every case, so each must hold exactly the
            // insurer's ids; parents are checked apart because only some cases have them.
            EXPECT_EQ(got, expected) << table;
        }
        // Parents only of the remaining cases (105 for 2778, 102 for 2779).
        EXPECT_EQ(liveIds(dbf::resolveFile(copy, "parents.dbf")),
                  code == u"2778" ? std::set<qint64>{105} : std::set<qint64>{102});
        // A fresh database on the folder reads the packed files.
        LocalDatabase fresh(copy);
        LocalQuery n(fresh, "select CAST(count(*) AS INTEGER) as CNT from mtl");
        n.exec();
        n.next();
        // Stays, not cases: 101 has two, 104 and 105 one each, which makes 4; for 2779, two of 102
        // and one of 106 make 3.
        EXPECT_EQ(n.value("CNT").toLongLong(), code == u"2778" ? 4 : 3);
    }
}

// Standard SQL reads double quotes as a name. Here "4600" must act as a text constant, otherwise
// the condition would not pick the home region's cases. As in the split by insurer, STACION is
// cleared last because the other deletions look ids up in it.
TEST_F(ReportFolder, OutOfTerritoryCopyDropsLocalPatientsWithADoubleQuotedConstant)
{
    LocalDatabase db(dir.path());
    for (const char* table : {"mtl.dbf", "operat.dbf", "parents.dbf", "MTLUSL"}) {
        LocalQuery q(db, QStringLiteral("DELETE FROM %1\r\nWHERE ID in (SELECT id FROM STACION WHERE POL_OBL=\"4600\")")
                             .arg(table));
        q.exec();
    }
    LocalQuery st(db, "DELETE FROM STACION\r\nWHERE POL_OBL=\"4600\"");
    st.exec();
    // Six live cases less 103; the copy of 101 that was already deleted is not counted again.
    EXPECT_EQ(st.rowsAffected(), 5);
    EXPECT_EQ(liveIds(dbf::resolveFile(dir.path(), "stacion.dbf")), (std::set<qint64>{103}));
    EXPECT_EQ(liveIds(dbf::resolveFile(dir.path(), "mtl.dbf")), (std::set<qint64>{103}));
    EXPECT_EQ(liveIds(dbf::resolveFile(dir.path(), "parents.dbf")), (std::set<qint64>{103}));
}

// Sets a value in one table, picks cases in another through a subselect that refers to the outer
// row, and checks the files after the database object is gone.
TEST_F(ReportFolder, CorrelatedUpdatesReachTheFiles)
{
    {
        LocalDatabase db(dir.path());
        // Only the first stay of case 105 gets 5. The fixture writes 0 to every stay, so the next
        // statement can match no other case.
        runLocal(db, "update mtl.dbf set vid_pom=:v where id=:id and nom_mtl=1", {{"v", 5}, {"id", 105}});
        runLocal(db, "update stacion.dbf s set s.oplat=7 where (select m.vid_pom from mtl.dbf m where m.nom_mtl=1 "
                     "and m.id=s.id)=5");
        LocalQuery q = runLocal(db, "select id from stacion s where oplat=7");
        EXPECT_EQ(ids(q), (std::set<qint64>{105}));
    }
    dbf::DbfTable st = dbf::DbfTable::open(dbf::resolveFile(dir.path(), "stacion.dbf"));
    for (dbf::DbfCursor c(st); !c.eof(); c.next()) {
        const auto& r = c.record();
        // The fixture gives every case OPLAT 1, so any other value would mean the update reached
        // too far.
        EXPECT_EQ(r.toInt("OPLAT"), r.toInt("ID") == 105 ? 7 : 1) << r.toInt("ID");
        EXPECT_EQ(r.text("FAMILY").isEmpty(), false); // untouched fields stay
    }
    {
        LocalDatabase db(dir.path());
        // Without a WHERE the update covers all stays, including those whose oplat was NULL or 0.
        runLocal(db, "update mtl.dbf m set m.oplat=7, m.vid_pom=5");
    }
    dbf::DbfTable mtl = dbf::DbfTable::open(dbf::resolveFile(dir.path(), "mtl.dbf"));
    for (dbf::DbfCursor c(mtl); !c.eof(); c.next()) {
        EXPECT_EQ(c.record().toInt("OPLAT"), 7);
        EXPECT_EQ(c.record().toInt("VID_POM"), 5);
    }
}

TEST_F(ReportFolder, TablesNamedByQuotedPathsAcceptUpdateInsertAndDelete)
{
    const QString stacionDir = dir.path() + "/";
    // The returned table is a temporary that ends with this statement, so the new file is not held
    // open when the statements below write to it.
    dbf::DbfTable::create(dir.file("sank.dbf"),
                          {dbf::FieldDef::numeric("ID", 10), dbf::FieldDef::numeric("S_CODE", 5),
                           dbf::FieldDef::numeric("S_SUM", 12, 2), dbf::FieldDef::character("S_COM", 100),
                           dbf::FieldDef::date("DATEREP")});
    LocalDatabase other(dir.file("elsewhere")); // the database folder does not matter for full paths
    {
        LocalQuery up(other, "update '" + stacionDir + "STACION.DBF' s set s.REPEAT_UPL=1\r\nwhere s.id=:idcase");
        up.bindValue("idcase", 102);
        up.exec();
        EXPECT_EQ(up.rowsAffected(), 1);
        up.exec(); // again: the file was written by us, nothing to reload
    }
    // Runs the delete and insert pair twice. The first delete finds nothing; the second removes
    // the row of the first run, so repeating the pair does not pile up rows.
    for (int i = 0; i < 2; ++i) {
        LocalQuery del(other, "delete from '" + stacionDir + "sank.dbf' where id=:id and daterep=:daterep");
        del.bindValue("id", 102);
        del.bindValue("daterep", QDate(2024, 3, 1));
        del.exec();
        LocalQuery ins(other, "insert into '" + stacionDir + "sank.dbf' (id, s_code, s_sum, s_com, daterep)\r\n"
                              "values(:id, :code, :sum, :com, :daterep)");
        ins.bindValue("id", 102);
        ins.bindValue("code", 71);
        // A number given as text must be stored as a number; it is read back below in hundredths,
        // 1234.50 as 123450.
        ins.bindValue("sum", "1234.50");
        // The apostrophe is part of a bound value, so it needs no doubling as it would inside the
        // statement's text.
        ins.bindValue("com", QStringLiteral("Запись дублируется, д'Артаньян"));
        ins.bindValue("daterep", QDate(2024, 3, 1));
        ins.exec();
    }
    dbf::DbfTable sank = dbf::DbfTable::open(dir.file("sank.dbf"));
    EXPECT_EQ(sank.liveRecordCount(), 1); // the second run replaced the first row
    dbf::DbfCursor c(sank);
    EXPECT_EQ(c.record().toScaled("S_SUM", 2), 123450);
    EXPECT_EQ(c.record().text("S_COM"), QStringLiteral("Запись дублируется, д'Артаньян"));
    EXPECT_EQ(c.record().toDate("DATEREP"), QDate(2024, 3, 1));

    // A second database, opened on the folder itself, must see what the first one wrote by full
    // path.
    LocalDatabase db(dir.path());
    LocalQuery q = runLocal(db, "select id from stacion.dbf where repeat_upl=1");
    EXPECT_EQ(ids(q), (std::set<qint64>{102}));
}

// Tables are named without the extension and in any letter case. The WHERE tests columns of the
// joined table, so a row without a match, having NULL there, would be dropped despite the LEFT
// JOIN.
TEST_F(ReportFolder, MergeStatementsJoinTheSubfoldersTablesByBareNames)
{
    LocalDatabase db(dir.path());
    LocalQuery q = runLocal(db, lines({"SELECT MTL.*", "FROM MTL", "LEFT JOIN STACION ON MTL.ID=STACION.ID",
                                       "WHERE (STACION.POLIS='2779') AND (STACION.POL_OBL='4600')",
                                       "ORDER BY MTL.ID, MTL.NOM_MTL"}));
    QList<std::pair<qint64, qint64>> rows;
    while (q.next())
        rows.append({q.value("ID").toLongLong(), q.value("NOM_MTL").toLongLong()});
    // Case 102 has two stays and 106 has one; the order by both fields makes the list comparable
    // as a whole.
    EXPECT_EQ(rows, (QList<std::pair<qint64, qint64>>{{102, 1}, {102, 2}, {106, 1}}));
    EXPECT_EQ(q.fieldCount(), int(hospital::mtlTable().fields.size())); // MTL.* only

    LocalQuery p = runLocal(db, lines({"SELECT PARENTS.* FROM PARENTS", "LEFT JOIN STACION ON Parents.ID=Stacion.ID",
                                       "WHERE (STACION.POL_OBL<>'4600')"}));
    // Of the three cases with parents only 103 is from another region.
    EXPECT_EQ(ids(p), (std::set<qint64>{103}));
}

// A delete that cannot write the file must throw and be undone in the database too, not only be
// missing from the file.
TEST_F(ReportFolder, ALockedTableFailsTheStatementAndLeavesTheDataAsItWas)
{
    LocalDatabase db(dir.path());
    const QString mtlPath = dbf::resolveFile(dir.path(), "mtl.dbf");
    {
        dbf::DbfTable holder = dbf::DbfTable::open(mtlPath); // another program reads it
        try {
            // This would remove the single stay of case 103, leaving 7 of 8, so the counts below
            // show any partial effect.
            runLocal(db, "DELETE FROM MTL WHERE ID in (SELECT ID FROM STACION WHERE POLIS is null)");
            FAIL() << "deleted from a table held elsewhere";
        } catch (const LocalSqlError& e) {
            // The message must name the full path, so that a user can tell which file is held.
            EXPECT_TRUE(e.message().contains(mtlPath)) << e.message().toStdString();
        }
    }
    LocalQuery n = runLocal(db, "select CAST(count(*) AS INTEGER) as CNT from mtl");
    n.next();
    // Asked of the same database object, after the holder has closed the file: the rows it serves
    // are still the full eight.
    EXPECT_EQ(n.value("CNT").toLongLong(), 8);
    EXPECT_EQ(dbf::DbfTable::open(mtlPath).liveRecordCount(), 8);

    // An unknown table, a relative path that leads out of the folder and an unknown column must
    // each raise the same error type.
    EXPECT_THROW(runLocal(db, "select * from nosuch.dbf"), LocalSqlError);
    EXPECT_THROW(runLocal(db, "select * from '../stacion.dbf'"), LocalSqlError);
    EXPECT_THROW(runLocal(db, "select nosuchfield from stacion"), LocalSqlError);
}

// Another program appends a record after a statement read the table: the next statement reads
// the file again, unless each table is read once: then statements go on with what was read, the
// table is named as changed, and a change of a statement is not written over the other's.
TEST_F(ReportFolder, ChangesByOtherWritersAreSeenByTheNextStatementUnlessTablesAreReadOnce)
{
    for (const bool once : {false, true}) {
        SCOPED_TRACE(once ? "read once" : "read again");
        zared::testing::TempDir folder;
        fixture::writeReportFolder(folder.path());
        LocalDatabaseOptions options;
        options.readOnce = once;
        LocalDatabase db(folder.path(), options);
        // Every call runs a new statement, which gives the database its chance to notice that the
        // file changed.
        const auto count = [&] { return runLocal(db, "select count(*) as n from operat.dbf").value(0, 0).toLongLong(); };
        EXPECT_EQ(count(), 8);
        // Reads a second table that nobody changes, so the list of changed tables below must leave
        // it out.
        runLocal(db, "select count(*) from stacion");
        EXPECT_EQ(db.changedTables(), QStringList());
        const QString operat = dbf::resolveFile(folder.path(), "operat.dbf");
        {
            // Closed at the end of the block, so the appended record is in the file and nobody
            // holds it when the next statement runs.
            dbf::DbfTable t = dbf::DbfTable::open(operat, {dbf::OpenMode::ReadWrite});
            t.append({{"ID", 107}});
        }
        // Eight operations from the fixture and the one just appended: 9 when read again, 8 when
        // the first reading stays in force.
        EXPECT_EQ(count(), once ? 8 : 9);
        EXPECT_EQ(db.changedTables(), once ? QStringList{QFileInfo(operat).fileName()} : QStringList());
        if (once) {
            // Writing here would rest on an outdated reading, so the delete must fail, and the
            // file must keep all 9 records, the other writer's among them.
            EXPECT_THROW(runLocal(db, "delete from operat"), LocalSqlError);
            EXPECT_EQ(dbf::DbfTable::open(operat).liveRecordCount(), 9);
        }
    }
}

// An update after an insert must find the record that the insert made. The delete, the two inserts
// and the update share one database object, so a wrong record number would show as a name on the
// wrong case.
TEST_F(ReportFolder, InsertedRowsKeepTheirRecordNumbersForLaterUpdates)
{
    LocalDatabase db(dir.path());
    // The last record deleted: new rows go to record numbers past the ones the table shows.
    runLocal(db, "delete from stacion where id=106");
    // Reads from the table it adds to; the new ids are 1101 and 1102, with the names of 101 and
    // 102.
    runLocal(db, "insert into stacion (id, family, tip_stac) select id + 1000, family, tip_stac from stacion "
                 "where id in (101, 102)");
    runLocal(db, "update stacion set family='Изменённый' where id=1101");
    runLocal(db, "insert into stacion (id, family, tip_stac) values (201, 'Новый', 1)");
    dbf::DbfTable t = dbf::DbfTable::open(dbf::resolveFile(dir.path(), "stacion.dbf"));
    QMap<qint64, QString> byId;
    for (dbf::DbfCursor c(t); !c.eof(); c.next())
        byId.insert(c.record().toInt("ID"), c.record().text("FAMILY"));
    EXPECT_EQ(byId.value(1101), QStringLiteral("Изменённый"));
    EXPECT_EQ(byId.value(1102), QStringLiteral("Петров"));
    EXPECT_EQ(byId.value(201), QStringLiteral("Новый"));
    EXPECT_EQ(byId.value(101), QStringLiteral("Иванов"));
    EXPECT_FALSE(byId.contains(106));
    // Five of the six cases remain and three were added.
    EXPECT_EQ(byId.size(), 5 + 3);
    // The fixture leaves 7 records, one of them deleted. Deleting 106 only marks its record, and
    // the three new rows are appended instead of reusing marked places, which makes 10.
    EXPECT_EQ(t.recordCount(), 7 + 3);
}

TEST_F(ReportFolder, BlankPolisMatchesPolisIsNull)
{
    LocalDatabase db(dir.path());
    LocalQuery isNull = runLocal(db, "select id from stacion.dbf where POLIS is null");
    EXPECT_EQ(ids(isNull), (std::set<qint64>{103}));
    LocalQuery other = runLocal(db, "select id from stacion.dbf where POLIS<>'2778'");
    // Besides leaving out 103, this returns only the two cases that have 2779.
    EXPECT_EQ(ids(other), (std::set<qint64>{102, 106})); // a blank is no value, not a different one
}

// GROUP is an SQL keyword, so the file name works as a table only because of the quotes, and it is
// found although the file is written in capitals.
TEST(ReferenceBookFiles, DoubleQuotedFileNamesServeAsTablesEvenForKeywords)
{
    zared::testing::TempDir dir;
    {
        dbf::DbfTable g = dbf::DbfTable::create(dir.file("GROUP.DBF"),
                                                {dbf::FieldDef::numeric("ID", 5), dbf::FieldDef::character("DIAG", 20)});
        g.append({{"ID", 1}, {"DIAG", "A00-A09"}});
        g.append({{"ID", 2}, {"DIAG", "I10"}});
        dbf::DbfTable f = dbf::DbfTable::create(
            dir.file("fmes.dbf"), {dbf::FieldDef::numeric("ID", 5), dbf::FieldDef::numeric("KOD", 10),
                                   dbf::FieldDef::numeric("FFOMS_COST", 12, 2), dbf::FieldDef::numeric("KOEFF", 6, 3)});
        // The rows are added against the order of id and kod, so the sorted result cannot come
        // from the order of the file.
        f.append({{"ID", 2}, {"KOD", 20}, {"FFOMS_COST", "100.10"}, {"KOEFF", "1.125"}});
        f.append({{"ID", 1}, {"KOD", 11}, {"FFOMS_COST", "50"}});
        f.append({{"ID", 1}, {"KOD", 10}});
    }
    LocalDatabase db(dir.path());
    LocalQuery q = runLocal(db, "select g.id, kod, ffoms_cost, diag, koeff from \"group.dbf\" g "
                                "join \"fmes.dbf\" f on f.id=g.id order by g.id, kod");
    QList<qint64> kods;
    while (q.next())
        kods << q.value("kod").toLongLong();
    EXPECT_EQ(kods, (QList<qint64>{10, 11, 20}));
    q.rewind();
    q.next();
    // The first row is kod 10, which was added without a cost: a missing number reads as NULL, not
    // as 0.
    EXPECT_TRUE(q.isNull("ffoms_cost"));
    q.next();
    EXPECT_DOUBLE_EQ(q.value("ffoms_cost").toDouble(), 50.0);
    q.next();
    EXPECT_DOUBLE_EQ(q.value("koeff").toDouble(), 1.125);
    EXPECT_EQ(q.value("diag").toString(), QStringLiteral("I10"));
}

// Case 103 gets a second paid stay, so the join yields it twice and the grouping must fold both
// into one row.
TEST_F(ReportFolder, OutOfTerritoryCheckGroupsAJoinByEverySelectedColumn)
{
    LocalDatabase db(dir.path());
    // One row per case although case 103 could join several paid stays; dates and NULLs group too.
    runLocal(db, "insert into mtl (id, nom_mtl, oplat) values (103, 2, 1)");
    LocalQuery q = runLocal(db,
                            "select s.POL, s.DR, s.DOKUMENT, s.POLIS, s.SOCIUM, s.IN_STAC, s.OUT_STAC, s.RES_LECEN, "
                            "s.DZ, s.POL_OBL, s.NOMIB, s.FAMILY, s.NAME, s.FATHER, s.TIP_STAC, s.OBL, s.ID, s.VPOLIS "
                            "from stacion.dbf s join mtl.dbf m on m.ID=s.ID "
                            "where (s.POL_OBL<>:home) and (((s.OUT_STAC>=:ps) and (s.OUT_STAC<=:pp) and "
                            "(s.RES_LECEN<>6)) or ((s.DZ>=:ps) and (s.DZ<=:pp) and (s.RES_LECEN=6))) and "
                            "(m.OPLAT=1) and (s.TIP_STAC=:ts) "
                            "group by s.POL, s.DR, s.DOKUMENT, s.POLIS, s.SOCIUM, s.IN_STAC, s.OUT_STAC, s.RES_LECEN, "
                            "s.DZ, s.POL_OBL, s.NOMIB, s.FAMILY, s.NAME, s.FATHER, s.TIP_STAC, s.OBL, s.ID, s.VPOLIS",
                            {{"home", fixture::kHome}, {"ps", fixture::kPs}, {"pp", fixture::kPp}, {"ts", 1}});
    // Two rows here would mean that equal NULLs, such as those of POLIS, were put in separate
    // groups.
    ASSERT_EQ(q.size(), 1);
    q.next();
    EXPECT_EQ(q.value("ID").toLongLong(), 103);
    EXPECT_TRUE(q.isNull("POLIS"));
    EXPECT_EQ(q.value("DR").toDate(), QDate(1990, 7, 3));

    // The stays of a case, with the key given as a floating-point number.
    LocalQuery stays(db, "select * from mtl.dbf\r\nwhere id=:id and oplat=1\r\norder by NOM_MTL");
    // The key field holds whole numbers, yet 103.0 must match 103 and find both the fixture's stay
    // and the inserted one.
    stays.bindValue("id", 103.0);
    stays.exec();
    EXPECT_EQ(stays.size(), 2);
}
