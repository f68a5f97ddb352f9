// Reports of several shapes, formed into the packages of each insurer and of the fund, come back
// through the intake of XML registers with the same cases, stays, diagnoses, drugs, operations,
// services, carers and sums: compared table by table with what was formed.

#include "DocumentsFixture.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/xlsx/ZipPackage.h"
#include "tolvek/intake/AcceptOmsReport.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/LoadXmlRegisters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace zared;
using namespace zared::pricing::testing;

namespace {

// The two numbers are repeated as literals in the inserts of writeReports() and in the selects of
// the round-trip test, so all of these must change together.
constexpr int kLocal = 301;
constexpr int kInog = 302;

// One stay of a generated case.
struct Stay {
    // writeReports() derives the payment method from this: 32 is stored with oplat 6, anything
    // else with 1.
    int vidPom = 31;
    QString start, finish, diag, kodMes;
    int extren = 0;
    // Stored in both cost_sf and ocncost of the stay.
    QString costSf;                 // the hospital's claim
    // mes2 runs parallel to ds2 and must be at least as long, because the diags insert reads
    // mes2[g] for each diagnosis. An empty entry means no standard and is stored as null. The
    // first three of each list also go into the numbered columns of mtl.
    QStringList ds2, mes2, ds3;     // accompanying diagnoses (with their standards), complications
    QStringList operations;         // service codes of the stay's operations
    QStringList services;           // service codes of its services (MTLUSL)
    bool drug = false;
    int vmpMet = 0;                 // high-tech method
    // Stored as result 104 with a null outcome, where the other stays get 101 for both.
    bool transferred = false;       // a result (transfer) and no outcome of its own
};

// One case: the insurer (a policy code, or "45" for an out-of-territory patient), the patient
// and the stays.
struct Shape {
    const char* what;
    QString polis;
    QString family, dr;
    // Stored as given and not worked out from dr, so a new shape must keep the two in step:
    // 2015-06-01 to 2018-03-01 is 2 years and 9 months, hence 33.
    int vozrastm = 400;
    QString novor;                  // newborn mark
    // Zero leaves both weight columns null. Otherwise the second is written 100 higher, so 3200
    // gives 3200 and 3300, and a mix-up between the two would show.
    int vnovD = 0;                  // newborn's weight
    bool carer = false;
    // Must not be empty and must be in date order: the case is admitted at the start of the first
    // stay and discharged at the finish of the last.
    QList<Stay> stays;
};

QList<Shape> shapes()
{
    // Positional initialisation in the order of the fields of Stay, so a field inserted before
    // costSf would shift these values.
    Stay plain{31, "2018-03-01", "2018-03-11", "J18.9", "1001", 0, "10500.50"};
    Stay ops = plain;
    ops.operations = {"A16.20.001", "A16.20.002"};
    // The middle diagnosis has no standard, which checks that the third keeps "2003" and does not
    // move up into the gap.
    Stay diags = plain;
    diags.ds2 = {"I10", "E11.9", "J44.0"};
    diags.mes2 = {"2001", "", "2003"};
    diags.ds3 = {"T81.0", "T81.4"};
    // Takes the stay by value, so the source is unchanged. It clears the operations but keeps
    // everything else, which means that diagnoses set on the source would be carried over.
    auto second = [](Stay s, const QString& start, const QString& finish) {
        s.start = start;
        s.finish = finish;
        s.kodMes = "1002";
        s.costSf = "20000.00";
        s.operations.clear();
        return s;
    };
    // Starts on the day the plain stay ends, and the third stay starts on the day this one ends,
    // so the stays of a case join up: 1 to 11, 11 to 16 and 16 to 25 March.
    Stay withService = second(plain, "2018-03-11", "2018-03-16");
    withService.services = {"B01.001"};
    withService.drug = true;
    withService.extren = 1;
    Stay transfer = ops;
    transfer.transferred = true;
    transfer.finish = "2018-03-11";
    Stay third = second(plain, "2018-03-16", "2018-03-25");
    third.kodMes = "1003";
    Stay highTech = second(plain, "2018-03-11", "2018-03-20");
    highTech.vidPom = 32;
    highTech.vmpMet = 501;
    highTech.kodMes = "090023001";
    highTech.operations = {"A16.10.014"};
    // Five cases go to 2778, three to 2779 and one to the fund. A shape with another policy code
    // would be stored but taken back by none of the three packages, and the final count would then
    // fail.
    return {
        {"one stay", "2778", "АНТОНОВ", "1970-05-04", 400, "", 0, false, {plain}},
        {"one stay, operations and several diagnoses", "2778", "БЕЛОВ", "1965-01-02", 400, "", 0, false, {ops}},
        {"two stays: operations, a service, a drug", "2778", "СМИРНОВ", "1980-02-03", 400, "", 0, false,
         {ops, withService}},
        // Regression: the stay of a transfer, its result written and its outcome empty, used to
        // stop the intake of the whole package.
        {"two stays, the first one a transfer", "2778", "КОЗЛОВ", "1981-03-04", 400, "", 0, false,
         {transfer, withService}},
        {"three stays, diagnoses", "2779", "ВОЛКОВА", "1955-07-08", 400, "", 0, false, {diags, withService, third}},
        {"a child with its carer", "2779", "ГУСЕВ", "2015-06-01", 33, "", 0, true, {plain}},
        {"a newborn", "2778", "ДЕНИСОВА", "2018-03-01", 0, "1", 3200, true,
         {second(plain, "2018-03-01", "2018-03-10")}},
        {"high-tech care in the second stay", "2779", "ЕГОРОВ", "1960-10-10", 400, "", 0, false, {ops, highTech}},
        {"out-of-territory, two stays", "45", "ЖУКОВ", "1975-01-01", 400, "", 0, false, {plain, withService}},
    };
}

// Null and the empty text are one value for the comparison (a register element is written
// empty where the column is null).
QString shown(const QVariant& v)
{
    if (v.isNull())
        return QString();
    // Only the date part is kept, so a column that returns with a time of day still matches.
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
        return v.toDate().toString(Qt::ISODate);
    // Two decimals give one spelling to equal sums: 10500.5 becomes "10500.50".
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'f', 2);
    // Trimming removes the padding that fixed-length text columns carry.
    return v.toString().trimmed();
}

// Stores the generated cases, sends them out and back in, and turns the rows of a case into lines
// of text that can be compared. The stored and the returned cases lie in the same database under
// different report numbers.
class XmlRoundTripTable : public DocumentsTest {
protected:
    void exec(const QString& sql, const QVariantMap& params = {}) { ibdb().execute(sql, params); }

    // Writes the shapes as the stored reports kLocal and kInog.
    void writeReports()
    {
        // The fixture's operations were given their ids by hand: out of the way of the identity.
        exec("update operat set id = id + 1000");
        // Both reports have xmlrep = 1 and cover March 2018, the month the intake settings below
        // are given. They differ in inogor, '0' for the insurers' patients and '1' for the
        // out-of-territory ones.
        exec("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, xmlrep, uploaded) values "
             "(301, 1, 1, 1, '0', '2018-03-01', '2018-03-31', 1, 0)");
        exec("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, xmlrep, uploaded) values "
             "(302, 1, 1, 1, '1', '2018-03-01', '2018-03-31', 1, 0)");
        // Reference rows for codes used by the stays below: method 501 of the high-tech stay and
        // bed profile 5, which all stays carry.
        exec("insert into spr_vmp (met_kod, vmp_kod, date_beg) values (501, '09.00.23.001', '2018-01-01')");
        exec("insert into profil_bed (bed_id, old_bed) values (5, 11)");
        // id is raised after a case is written, mtlId before a stay is, so the first case is 3001
        // and the first stay 7002.
        int id = 3001, mtlId = 7001;
        for (const Shape& s : shapes()) {
            const bool inog = s.polis == u"45";
            const QDate dr = QDate::fromString(s.dr, Qt::ISODate);
            const QDate in = QDate::fromString(s.stays.first().start, Qt::ISODate);
            // The difference in years is one too high until the birthday has come. Born 2015-06-01
            // and admitted 2018-03-01 gives 3, and since 2018-06-01 is later than the admission,
            // it becomes 2.
            int age = in.year() - dr.year();
            if (QDate(in.year(), dr.month(), dr.day()) > in)
                --age;
            // The case number is also built into idcase, number and nomib, which makes nomib
            // ("3001/18") unique. The test later finds the returned case by it, because the intake
            // gives the case a new id.
            exec("insert into stacion (id_ill, repn, family, name, father, pol, dr, vozrast, vozrastm, polis, pol_obl, "
                 "vpolis, seria, number, idcase, mcod, nomib, in_stac, out_stac, stac_diags, kod_mess, napr_diag, podr, "
                 "rslt, ishod, okatog, okatop, kl_reg, kl_ray, kl_g, kl_punkt, kl_street, p_per, d_seria, d_nomber, "
                 "f_docs, snils, novor, pr_nov, vnov_d, vnov_m, tal_d, dise_time) values "
                 "(:id, :repn, :fam, 'ИВАН', 'ПЕТРОВИЧ', 1, :dr, :age, :vm, :polis, :obl, 3, 'АБ', :number, :id, "
                 "'340002', :nomib, :in_, :out_, :diag, :mes, 'K35.8', '101', 101, 101, '18401', '18402', '34', '000', "
                 "'001', '000', '0001', 1, '12 34', '567890', 14, '123-456-789 00', :novor, 0, :vnovd, :vnovm, "
                 "'2018-02-20', 5)",
                 {{"id", id},
                  {"repn", inog ? kInog : kLocal},
                  {"fam", s.family},
                  {"dr", dr},
                  {"age", age},
                  {"vm", s.vozrastm},
                  {"polis", s.polis},
                  {"obl", inog ? "45" : "34"},
                  {"number", QString("34000000000%1").arg(id)},
                  {"nomib", QString("%1/18").arg(id)},
                  {"in_", in},
                  {"out_", QDate::fromString(s.stays.last().finish, Qt::ISODate)},
                  {"diag", s.stays.first().diag},
                  {"mes", s.stays.first().kodMes},
                  // A stored report's cases carry "0" unless newborn (the conversion to XML sets it).
                  {"novor", s.novor.isEmpty() ? QStringLiteral("0") : s.novor},
                  {"vnovd", s.vnovD == 0 ? QVariant() : QVariant(s.vnovD)},
                  {"vnovm", s.vnovD == 0 ? QVariant() : QVariant(s.vnovD + 100)}});
            if (s.carer)
                exec("insert into parents (id_ill, repn, family, name, father, dr, pol) values "
                     "(:id, :repn, 'ГУСЕВА', 'МАРИЯ', 'ИВАНОВНА', '1990-04-05', 2)",
                     {{"id", id}, {"repn", inog ? kInog : kLocal}});
            // Raised before use, so stays are numbered from 1. Operations and services refer to
            // their stay by this number, while diagnoses and drugs refer to it by mtlId.
            int nom = 0;
            for (const Stay& st : s.stays) {
                ++nom;
                ++mtlId;
                QVariantMap p{{"id", mtlId},
                              {"ill", id},
                              {"nom", nom},
                              {"repn", inog ? kInog : kLocal},
                              {"oplat", st.vidPom == 32 ? 6 : 1},
                              {"diag", st.diag},
                              {"mes", st.kodMes},
                              {"vidpom", st.vidPom},
                              {"extren", st.extren},
                              {"startd", QDate::fromString(st.start, Qt::ISODate)},
                              {"finish", QDate::fromString(st.finish, Qt::ISODate)},
                              {"cost", st.costSf},
                              {"vmp", st.vmpMet == 0 ? QVariant() : QVariant(st.vmpMet)},
                              {"rslt", st.transferred ? 104 : 101},
                              {"ishod", st.transferred ? QVariant() : QVariant(101)}};
                // Fills the unused places with null so that all nine parameters of the insert are
                // bound. With two complications, c1 and c2 get values and c3 is null.
                for (int g = 0; g < 3; ++g) {
                    p[QString("a%1").arg(g + 1)] = g < st.ds2.size() ? QVariant(st.ds2[g]) : QVariant();
                    p[QString("m%1").arg(g + 1)] =
                        g < st.mes2.size() && !st.mes2[g].isEmpty() ? QVariant(st.mes2[g]) : QVariant();
                    p[QString("c%1").arg(g + 1)] = g < st.ds3.size() ? QVariant(st.ds3[g]) : QVariant();
                }
                exec("insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, pr_oms, stac_diag, kod_mes, kash_mes, "
                     "stan_obsl, stan_lecen, rslt, ishod, telemed, kuracia, extren, startd, finish, vidmtl, accomp1, "
                     "accomp2, accomp3, mes_acc1, mes_acc2, mes_acc3, comp1, comp2, comp3, iddokt, vid_pom, pr_fed, prvs, "
                     "vmp_met, profil_bed, oplat_rmis, cost_sf, ocncost, kdoms, podr, app_kd, criteries) values "
                     "(:id, :ill, :nom, :repn, :oplat, 11, 1, :diag, :mes, 1, 1, 1, :rslt, :ishod, 0, 0, :extren, :startd, "
                     ":finish, 0, :a1, :a2, :a3, :m1, :m2, :m3, :c1, :c2, :c3, '111', :vidpom, 97, '27', :vmp, 5, 0, "
                     ":cost, :cost, 10, '101', 0, 'sh0001')",
                     p);
                // The same diagnoses are stored a second time as rows, with status 23 for
                // accompanying ones and 22 for complications. Complications are numbered from 10,
                // so the two ranges do not meet within a stay.
                for (int g = 0; g < st.ds2.size(); ++g)
                    exec("insert into diags (mtl_id, diag, mes, status, num) values (:m, :d, :mes, 23, :n)",
                         {{"m", mtlId},
                          {"d", st.ds2[g]},
                          {"mes", st.mes2[g].isEmpty() ? QVariant() : QVariant(st.mes2[g])},
                          {"n", g + 1}});
                for (int g = 0; g < st.ds3.size(); ++g)
                    exec("insert into diags (mtl_id, diag, status, num) values (:m, :d, 22, :n)",
                         {{"m", mtlId}, {"d", st.ds3[g]}, {"n", g + 10}});
                // k gives each operation its own values. In a stay starting 2018-03-01 the first
                // gets multi 1, 2 March, npl 0 and anaesthes 0, the second multi 2, 3 March, npl 1
                // and anaesthes 2. Swapped or merged operations therefore show up.
                int k = 0;
                for (const QString& op : st.operations)
                    exec("insert into operat (id_ill, repn, nom_mtl, uslug, multi, date_oper, cost, prvs, iddokt, npl, "
                         "anaesthes) values (:ill, :repn, :nom, :u, :multi, :d, 100, '28', '113', :npl, :an)",
                         {{"ill", id},
                          {"repn", p["repn"]},
                          {"nom", nom},
                          {"u", op},
                          {"multi", ++k},
                          {"d", QDate::fromString(st.start, Qt::ISODate).addDays(k)},
                          {"npl", k - 1},
                          {"an", k == 2 ? 2 : 0}});
                // A service has no doctor columns of its own here, so caseTables() takes them from
                // the stay. Its date is the first day of the stay.
                for (const QString& u : st.services)
                    exec("insert into mtlusl (id_ill, repn, nom_mtl, dokaz, uslug, kolvo) values "
                         "(:ill, :repn, :nom, :d, :u, 3)",
                         {{"ill", id}, {"repn", p["repn"]}, {"nom", nom}, {"d", p["startd"]}, {"u", u}});
                if (st.drug)
                    exec("insert into lekar (mtl_id, mnn, tnn, forma, doz_ed, doz_val, kol_ed, kol_val, dbeg, dend) "
                         "values (:m, '101', '202', '3', '4', 1.5, '5', 10, :b, :e)",
                         {{"m", mtlId}, {"b", p["startd"]}, {"e", p["finish"]}});
            }
            ++id;
        }
    }

    // The package formed for the population, unpacked as the package detection leaves it, taken
    // in; returns the report number the intake gave it.
    int formAndTakeBack(const QString& insurer, bool outOfTerritory)
    {
        // A copy of the fixture's state that lists the two generated reports, the insurers' one in
        // slot 0 and the fund's in slot 1.
        tolvek::TolvekRunState formed = state_;
        tolvek::rRepn r;
        r.RepN = kLocal;
        r.TipStac = 1;
        formed.RepnList[0] = {r};
        r.RepN = kInog;
        formed.RepnList[1] = {r};
        // run() works on the fixture's own state_, so the copy is swapped in for the call and out
        // again straight after it. Each package is thus formed from the same starting state.
        std::swap(state_, formed);
        const pricing::DocumentsOutcome o =
            outOfTerritory ? pricing::MakeReportDocuments(state_, setup_, pricing::PopulationFilter::outOfTerritory("34"), true)
                           : run(insurer);
        std::swap(state_, formed);
        EXPECT_FALSE(o.stopped) << dialogs_.texts(dialogs::DialogKind::Information).join('\n').toStdString();
        // Zero tells the caller that nothing was taken in, and its ASSERT_GT then ends the test.
        if (o.package.isEmpty()) {
            ADD_FAILURE() << "no package for " << insurer.toStdString();
            return 0;
        }

        // A report folder of its own for the intake, apart from the one in which the package was
        // formed.
        const QString back = dir_.path() + QStringLiteral("/back/");
        const QString zipName = QFileInfo(o.package).fileName();
        const QString base = QFileInfo(o.package).completeBaseName();
        // The folder bears the full name of the zip, extension included, and the same name goes
        // into FileName below. The intake looks for the unpacked files there.
        const QString folder = back + QStringLiteral("temp/") + zipName;
        QDir().mkpath(folder);
        xlsx::ZipReader zip(o.package);
        for (const QString& name : zip.names()) {
            // The detection takes the registers and the directories, not the workbooks.
            if (!name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
                continue;
            QFile f(folder + u'/' + name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(zip.read(name));
        }

        // A new run state, so the intake cannot draw on anything the forming left in memory. What
        // it knows comes from the files, the database and the fields set here.
        tolvek::TolvekRunState st;
        st.RepDir = back;
        st.CurOplat = 1;
        tolvek::rSender sender;
        sender.Number = 340001;
        sender.LpuId = 1;
        tolvek::rAdresat rec;
        // The fund is kind 3, number 1. An insurer is kind 2, with number 1 for 2778 and 2 for
        // 2779.
        rec.Kind = outOfTerritory ? 3 : 2;
        rec.Number = outOfTerritory ? 1 : insurer == u"2778" ? 1 : 2;
        tolvek::rFile f;
        f.FileName = zipName;
        // The persons file has the name of the register with its first letter replaced:
        // "HS34001M340001_18031" gives "LS34001M340001_18031".
        f.PersFile = QStringLiteral("L") + base.mid(1);
        f.RegFile = base;
        rec.Packages = {f};
        sender.Recipients = {rec};
        st.SenderList = {sender};
        // The slot must match the population, 1 for the fund and 0 for an insurer. The entry has
        // to exist beforehand, since its SumV is read after the load.
        st.RepnList[outOfTerritory ? 1 : 0] = {tolvek::rRepn{}};
        st.RepnList[outOfTerritory ? 1 : 0][0].TipStac = 1;
        intake::XmlIntakeSettings settings;
        settings.Year = 2018;
        settings.Month = 3;
        settings.ReportMonthStart = QDate(2018, 3, 1);
        settings.ReportMonthEnd = QDate(2018, 3, 31);
        settings.HomeTerritoryOkato = QStringLiteral("18000");
        settings.OwnPolicyCode = QStringLiteral("34");
        settings.HomeRegionCode = QStringLiteral("34");
        settings.WhoDetail = 2;
        intake::XmlIntakeContext ctx{st, ibdb(), nullptr, nullptr, settings, {}, {}};
        // Filled in by LoadXmlRegisters() with the number of the report it creates.
        int repn = 0;
        try {
            intake::LoadXmlRegisters(QStringLiteral("LM"), outOfTerritory, repn, ctx);
        } catch (const intake::XmlLoadError& e) {
            ADD_FAILURE() << "Ошибка при загрузке XML на пациенте " << e.Patient.toStdString() << ": " << e.what();
            return 0;
        }
        // first() is evaluated only when the check fails, because the macro skips the streamed
        // message otherwise. Calling it on an empty list would not be allowed.
        EXPECT_TRUE(st.OshList.isEmpty()) << st.OshList.first().Text1.toStdString();
        // Nothing of the package stays in its folder.
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
        // The claimed sums reach the report entry and the patients' stays.
        tolvek::Currency claimed;
        for (const tolvek::oPacient& pac : st.PacientList)
            for (const tolvek::StaySum& s : pac.StaySums)
                claimed += tolvek::Currency::fromDouble(s.SumV);
        EXPECT_EQ(claimed, st.RepnList[outOfTerritory ? 1 : 0][0].SumV);
        return repn;
    }

    // The rows of one case as lines of text, table by table.
    QStringList caseTables(int idIll)
    {
        // Builds lines in a fixed order of tables and columns, so that two cases can be compared
        // by position. Each line begins with its table, which lets a mismatch be read without a
        // look at the rows.
        intake::DatabaseSource src(ibdb());
        QStringList out;
        // The case id and the report number are left out because the intake assigns new ones.
        // VOZRASTM is not compared either. A column added here must survive the trip through the
        // package.
        const QStringList caseCols = {
            "FAMILY", "NAME", "FATHER", "POL", "DR", "VOZRAST", "POL_OBL", "VPOLIS", "SERIA", "NUMBER", "IDCASE",
            "MCOD", "NOMIB", "IN_STAC", "OUT_STAC", "STAC_DIAGS", "KOD_MESS", "NAPR_DIAG", "PODR", "RSLT", "ISHOD",
            "OKATOG", "OKATOP", "KL_REG", "KL_RAY", "KL_G", "KL_PUNKT", "KL_STREET", "P_PER", "D_SERIA", "D_NOMBER",
            "F_DOCS", "SNILS", "NOVOR", "PR_NOV", "VNOV_D", "VNOV_M", "TAL_D", "DISE_TIME"};
        const auto c = src.select(QStringLiteral("select * from stacion where id_ill = :i"), {{"i", idIll}});
        // One line in place of the tables, so a missing or doubled case appears as a difference
        // and the code below can rely on c[0].
        if (c.size() != 1)
            return {QStringLiteral("cases: %1").arg(c.size())};
        for (const QString& col : caseCols)
            out << "STACION." + col + " = " + shown(c[0][col]);
        // The policy code is compared only for patients of region 34. For an out-of-territory case
        // neither side adds the line, so the positions still agree.
        if (c[0]["POL_OBL"].toString().trimmed() == u"34")
            out << "STACION.POLIS = " + shown(c[0]["POLIS"]);
        // A chosen list, not the whole row: KDOMS, OCNCOST, PODR and APP_KD are written by
        // writeReports() but not compared.
        const QStringList stayCols = {
            "NOM_MTL", "OPLAT", "PROFILE", "PR_OMS", "STAC_DIAG", "KOD_MES", "KASH_MES", "STAN_OBSL", "STAN_LECEN",
            "RSLT", "ISHOD", "TELEMED", "KURACIA", "EXTREN", "STARTD", "FINISH", "ACCOMP1", "ACCOMP2", "ACCOMP3",
            "MES_ACC1", "MES_ACC2", "MES_ACC3", "COMP1", "COMP2", "COMP3", "IDDOKT", "VID_POM", "PR_FED", "PRVS",
            "VMP_MET", "PROFIL_BED", "OPLAT_RMIS", "COST_SF", "CRITERIES"};
        const auto stays = src.select(QStringLiteral("select * from mtl where id_ill = :i order by nom_mtl"), {{"i", idIll}});
        for (const auto& m : stays) {
            const QString tag = QStringLiteral("MTL[%1].").arg(m["NOM_MTL"].toInt());
            for (const QString& col : stayCols)
                out << tag + col + " = " + shown(m[col]);
            // Sorted by status and code rather than by num, so the comparison does not depend on
            // how the rows were numbered. Accompanying diagnoses (23) come before complications
            // (22).
            for (const auto& d : src.select(QStringLiteral("select diag, mes, status from diags where mtl_id = :m "
                                                            "order by status desc, diag"),
                                            {{"m", m["ID"]}}))
                out << tag + "DIAGS " + shown(d["STATUS"]) + " " + shown(d["DIAG"]) + " " + shown(d["MES"]);
            for (const auto& l : src.select(QStringLiteral("select * from lekar where mtl_id = :m"), {{"m", m["ID"]}}))
                out << tag + "LEKAR " + QStringList{shown(l["MNN"]), shown(l["TNN"]), shown(l["FORMA"]), shown(l["DOZ_ED"]),
                                                    shown(l["DOZ_VAL"]), shown(l["KOL_ED"]), shown(l["KOL_VAL"]),
                                                    shown(l["DBEG"]), shown(l["DEND"])}
                                              .join(u' ');
        }
        // Operations and services both come back as operation rows; a service takes its stay's
        // doctor.
        QStringList usl;
        for (const auto& o : src.select(QStringLiteral("select * from operat where id_ill = :i"), {{"i", idIll}}))
            usl << QStringList{shown(o["NOM_MTL"]), shown(o["USLUG"]),   shown(o["MULTI"]), shown(o["DATE_OPER"]),
                               shown(o["PRVS"]),    shown(o["IDDOKT"]), shown(o["NPL"]),   shown(o["ANAESTHES"])}
                       .join(u' ');
        // Lays a service out in the same eight fields as an operation: its quantity stands in the
        // place of MULTI, its date in that of DATE_OPER, and NPL and ANAESTHES are "0". On the
        // returned side the same line comes from operat.
        for (const auto& u : src.select(QStringLiteral("select u.*, m.prvs, m.iddokt from mtlusl u join mtl m on "
                                                       "m.id_ill = u.id_ill and m.nom_mtl = u.nom_mtl where u.id_ill = :i"),
                                        {{"i", idIll}}))
            usl << QStringList{shown(u["NOM_MTL"]), shown(u["USLUG"]), shown(u["KOLVO"]), shown(u["DOKAZ"]),
                               shown(u["PRVS"]),    shown(u["IDDOKT"]), "0", "0"}
                       .join(u' ');
        // The stored case collects these rows from two tables and the returned one from one, and
        // neither query has an order. Sorting the finished lines makes the two lists comparable.
        usl.sort();
        for (const QString& u : usl)
            out << "OPERAT " + u;
        for (const auto& p : src.select(QStringLiteral("select * from parents where id_ill = :i"), {{"i", idIll}}))
            out << "PARENTS " + QStringList{shown(p["FAMILY"]), shown(p["NAME"]), shown(p["FATHER"]), shown(p["DR"]),
                                            shown(p["POL"])}
                                    .join(u' ');
        return out;
    }
};

TEST_F(XmlRoundTripTable, EveryShapeComesBackFromThePackageOfItsPayer)
{
    // Opened before writeReports(), so the generated reports, the reference rows, the shifted
    // operation ids and all that the intake writes are undone together.
    db::Transaction unit(ibdb()); // rolled back at the end
    writeReports();
    uploadMode();
    setup().whoDetail = 2778;

    // Between them these three payers cover all the shapes. The fund has no insurer code and is
    // chosen by the flag.
    const struct {
        const char* payer;
        QString insurer;
        bool outOfTerritory;
    } packages[] = {{"insurer 2778", "2778", false}, {"insurer 2779", "2779", false}, {"the fund", "", true}};
    intake::DatabaseSource src(ibdb());
    // Counts the cases really compared, so a shape that reached no package cannot go unnoticed.
    int compared = 0;
    for (const auto& p : packages) {
        SCOPED_TRACE(p.payer);
        const int repn = formAndTakeBack(p.insurer, p.outOfTerritory);
        ASSERT_GT(repn, 0);
        const auto takenCases = src.select(QStringLiteral("select id_ill, nomib from stacion where repn = :r"), {{"r", repn}});
        const auto stored = src.select(
            p.outOfTerritory ? QStringLiteral("select id_ill, nomib from stacion where repn = 302")
                             : QStringLiteral("select id_ill, nomib from stacion where repn = 301 and polis = :p"),
            {{"p", p.insurer}});
        // Checked before the cases are matched, so a case lost or added by the intake is reported
        // as such.
        ASSERT_EQ(takenCases.size(), stored.size());
        for (const auto& s : stored) {
            const QString nomib = s["NOMIB"].toString().trimmed();
            SCOPED_TRACE(nomib.toStdString());
            // Stays 0 when no returned case has this nomib, and the assertion below then stops
            // before an unrelated case is compared.
            int back = 0;
            for (const auto& t : takenCases)
                if (t["NOMIB"].toString().trimmed() == nomib)
                    back = t["ID_ILL"].toInt();
            ASSERT_NE(back, 0);
            const QStringList formed = caseTables(s["ID_ILL"].toInt());
            const QStringList taken = caseTables(back);
            QStringList differ;
            // Runs to the longer of the two lists, and value(i) gives an empty string past the
            // end. Lines are paired by position, so one missing row makes the lines after it
            // differ too, and the first pair printed is the one to look at.
            for (qsizetype i = 0; i < std::max(formed.size(), taken.size()); ++i)
                if (formed.value(i) != taken.value(i))
                    differ << formed.value(i) + QStringLiteral("  |  ") + taken.value(i);
            EXPECT_TRUE(differ.isEmpty()) << "formed  |  taken back\n" << differ.join(u'\n').toStdString();
            ++compared;
        }
    }
    // With the present shapes this is 5 + 3 + 1 = 9.
    EXPECT_EQ(compared, int(shapes().size()));
}

} // namespace

namespace {

// The package rules know the two insurers and the fund only: an upload for the third insurer
// writes no package and says so, on screen and for the act.
TEST_F(DocumentsTest, UploadForAnInsurerWithoutPackageRulesSaysSo)
{
    uploadMode();
    setup().whoDetail = 2778;
    // The setup is that of a normal upload for 2778, and only the insurer's code passed to the run
    // is one without package rules.
    const pricing::DocumentsOutcome o = run(QStringLiteral("2989"));
    EXPECT_TRUE(o.package.isEmpty());
    const QString note = QStringLiteral("Пакет XML для СМО 2989 не сформирован: пакеты формируются только для СМО 2778, "
                                        "2779 и иногородних больных.");
    // Exact lists on both sides: the text must appear once as a note and once as a warning, in the
    // same words.
    EXPECT_EQ(o.notes, QStringList{note});
    EXPECT_EQ(dialogs_.texts(dialogs::DialogKind::Warning), QStringList{note});
}

} // namespace
