// A package built from a stored report comes back through the intake of XML registers with
// the values the register format carries.

#include "DocumentsFixture.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/xlsx/ZipPackage.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/LoadXmlRegisters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace zared;
using namespace zared::pricing::testing;

TEST_F(DocumentsTest, XmlPackageComesBackThroughTheIntake)
{
    // Everything of this test is rolled back at its end.
    db::Transaction unit(ibdb());
    // A package the intake takes in gives every stay its payment kind, standard and dates.
    ibdb().execute(QStringLiteral(
        "update mtl set vid_pom = 31, oplat = 1, kod_mes = coalesce(kod_mes, '1009'), "
        "stac_diag = coalesce(stac_diag, 'Z00.0'), startd = coalesce(startd, '2018-03-05'), "
        "finish = coalesce(finish, '2018-03-20') where repn = 101"));
    ibdb().execute(QStringLiteral(
        "update stacion set vpolis = coalesce(vpolis, 3), stac_diags = coalesce(stac_diags, 'Z00.0') where repn = 101"));
    // The stored operations were given their ids by hand: out of the way of the identity.
    ibdb().execute(QStringLiteral("update operat set id = id + 1000"));
    // The register carries drugs, forms and units by their codes.
    ibdb().execute(QStringLiteral("update lekar set mnn = '101', tnn = '202', forma = '3', doz_ed = '4', kol_ed = '5'"));
    // Intensive-care standards as stored: one that is not a number (the column is text), one
    // that is.
    ibdb().execute(QStringLiteral("update mtl set kod_mes_it = 'it2', intensiv = 2 where id = 5001"));
    ibdb().execute(QStringLiteral("update mtl set kod_mes_it = ' 7 ', intensiv = 3 where id = 5004"));
    uploadMode();
    setup().whoDetail = 2778;
    const pricing::DocumentsOutcome o = run(QStringLiteral("2778"));
    ASSERT_FALSE(o.stopped);
    ASSERT_FALSE(o.package.isEmpty());
    // The code the register cannot carry is left out, the stay named on screen and for the act.
    const QString named = QStringLiteral("Иванов (ист.бол. 15/1, этап 1): код МЭС интенсивной терапии \"it2\" не число, "
                                         "элемент MES_IT не выгружен.");
    // (The notes also name the stays whose results and outcomes the fixture leaves empty.)
    const qsizetype at = o.notes.indexOf(named);
    ASSERT_GE(at, 1) << o.notes.join('\n').toStdString();
    EXPECT_TRUE(o.notes[at - 1].contains(QFileInfo(o.package).fileName())) << o.notes[at - 1].toStdString();
    EXPECT_TRUE(o.notes[at - 1].contains(QStringLiteral("не выгружены значения"))) << o.notes[at - 1].toStdString();
    EXPECT_EQ(o.notes.filter(QStringLiteral("MES_IT")), QStringList{named});
    const QStringList warnings = dialogs_.texts(dialogs::DialogKind::Warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(named));

    // The package unpacked as the package detection leaves it.
    const QString back = dir_.path() + QStringLiteral("/back/");
    const QString base = QFileInfo(o.package).completeBaseName();
    const QString folder = back + QStringLiteral("temp/") + base + QStringLiteral(".zip");
    QDir().mkpath(folder);
    xlsx::ZipReader zip(o.package);
    for (const QString& name : zip.names()) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(zip.read(name));
    }

    tolvek::TolvekRunState st;
    st.RepDir = back;
    st.CurOplat = 1;
    tolvek::rSender sender;
    sender.Number = 340001;
    sender.LpuId = 1;
    tolvek::rAdresat rec;
    rec.Kind = 2;
    rec.Number = 1;
    tolvek::rFile f;
    f.FileName = base + QStringLiteral(".zip");
    f.PersFile = QStringLiteral("L") + base.mid(1);
    f.RegFile = base;
    rec.Packages = {f};
    sender.Recipients = {rec};
    st.SenderList = {sender};
    st.RepnList[0] = {tolvek::rRepn{}};
    st.RepnList[0][0].TipStac = 1;
    intake::XmlIntakeSettings settings;
    settings.Year = 2018;
    settings.Month = 3;
    settings.ReportMonthStart = QDate(2018, 3, 1);
    settings.ReportMonthEnd = QDate(2018, 3, 31);
    settings.HomeTerritoryOkato = QStringLiteral("18000");
    settings.OwnPolicyCode = QStringLiteral("34");
    settings.WhoDetail = 2;
    intake::XmlIntakeContext ctx{st, ibdb(), nullptr, nullptr, settings, {}, {}};
    int repn = 0;
    intake::LoadXmlRegisters(QStringLiteral("LM"), false, repn, ctx);
    ASSERT_GT(repn, 0);

    intake::DatabaseSource src(ibdb());
    const QStringList caseCols = {"FAMILY", "NAME", "FATHER", "POL", "DR", "IN_STAC", "OUT_STAC", "STAC_DIAGS",
                                  "SERIA", "NUMBER", "VPOLIS", "IDCASE", "POLIS", "PR_NOV", "P_PER", "PODR",
                                  "D_SERIA", "D_NOMBER", "SNILS", "KL_REG", "KL_STREET"};
    const QStringList stayCols = {"NOM_MTL", "STAC_DIAG", "KOD_MES", "STARTD", "FINISH", "VID_POM", "PROFIL_BED",
                                  "EXTREN", "ACCOMP1", "MES_ACC1"};
    const auto stored = src.select(QStringLiteral("select * from stacion where repn = 101 and polis = '2778' order by nomib"), {});
    const auto taken = src.select(QStringLiteral("select * from stacion where repn = :r order by nomib"), {{"r", repn}});
    ASSERT_EQ(stored.size(), 3);
    ASSERT_EQ(taken.size(), stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QString nomib = stored[i]["NOMIB"].toString();
        EXPECT_EQ(taken[i]["NOMIB"].toString(), nomib);
        for (const QString& c : caseCols)
            EXPECT_EQ(taken[i][c].toString(), stored[i][c].toString()) << nomib.toStdString() << " " << c.toStdString();
        const QString staySql = QStringLiteral("select * from mtl where id_ill = :i order by nom_mtl");
        const auto s0 = src.select(staySql, {{"i", stored[i]["ID_ILL"]}});
        const auto s1 = src.select(staySql, {{"i", taken[i]["ID_ILL"]}});
        ASSERT_EQ(s1.size(), s0.size()) << nomib.toStdString();
        for (qsizetype k = 0; k < s0.size(); ++k)
            for (const QString& c : stayCols)
                EXPECT_EQ(s1[k][c].toString(), s0[k][c].toString()) << nomib.toStdString() << " " << c.toStdString();
    }
    // The numeric standard comes back with its days; the stay whose code was left out comes
    // back without one.
    const auto its = src.select(QStringLiteral("select s.nomib, m.kod_mes_it, m.intensiv from mtl m join stacion s on "
                                               "s.id_ill = m.id_ill where s.repn = :r and m.nom_mtl = 1 order by s.nomib"),
                                {{"r", repn}});
    ASSERT_EQ(its.size(), 3);
    EXPECT_EQ(its[0]["NOMIB"].toString(), QStringLiteral("15/1"));
    EXPECT_TRUE(its[0]["KOD_MES_IT"].isNull());
    EXPECT_EQ(its[1]["NOMIB"].toString(), QStringLiteral("17/1"));
    EXPECT_EQ(its[1]["KOD_MES_IT"].toString(), QStringLiteral("7"));
    EXPECT_EQ(its[1]["INTENSIV"].toInt(), 3);
    // The operations and the service (both become operation rows), the drug and the parent.
    const auto ops = src.select(QStringLiteral("select o.uslug, o.date_oper from operat o join stacion s on s.id_ill = o.id_ill "
                                               "where s.repn = :r order by o.uslug"),
                                {{"r", repn}});
    ASSERT_EQ(ops.size(), 4);
    EXPECT_EQ(ops[3]["USLUG"].toString(), "B01.001");
    EXPECT_EQ(ops[0]["USLUG"].toString(), "A16.12.001");
    EXPECT_EQ(ops[1]["DATE_OPER"].toDate(), QDate(2018, 3, 5));
    const auto drugs = src.select(QStringLiteral("select l.* from lekar l join mtl m on m.id = l.mtl_id where m.repn = :r"),
                                  {{"r", repn}});
    ASSERT_EQ(drugs.size(), 1);
    EXPECT_EQ(drugs[0]["MNN"].toString(), "101");
    EXPECT_EQ(drugs[0]["KOL_ED"].toString(), "5");
    EXPECT_DOUBLE_EQ(drugs[0]["KOL_VAL"].toDouble(), 10);
    EXPECT_EQ(drugs[0]["DEND"].toDate(), QDate(2018, 3, 10));
    const auto parents = src.select(QStringLiteral("select p.* from parents p where p.repn = :r"), {{"r", repn}});
    ASSERT_EQ(parents.size(), 1);
    EXPECT_EQ(parents[0]["FAMILY"].toString(), "ИВАНОВА");
    EXPECT_EQ(parents[0]["DR"].toDate(), QDate(1985, 1, 1));
}
