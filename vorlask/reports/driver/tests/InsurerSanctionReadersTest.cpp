// Every reader of a case's sanction sums reads an expertise addressed to the insurer ("ТФОМС к
// СМО") as it reads one addressed to the hospital: the sanctions window adds both to the sum of
// their kind. A table of readers over one database: with no sanction, with a МЭЭ and an ЭКМП
// added through the window to the hospital, and with the same added to the insurer; each
// reader's whole output must change with the hospital's sanctions and be the same for the
// insurer's.

#include "EconomistReportRun.h"

#include "RegisterModel.h"
#include "Sankt_unit.h"

#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/testing/TestDatabase.h"

#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <tuple>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Report 1 of January 2018 of hospital 1: two patients, each dead after a first stay and taken
// in again within the month with the same diagnosis; the first stays get the sanctions
// (case 10 a МЭЭ of 700.00, case 20 an ЭКМП of 300.00), and the register of the insured has
// both patients dead before their first discharge.
// One reader: its name and its whole output over the database as it stands.
struct Reader {
    const char* name;
    std::function<QString()> read;
};

void PrintTo(const Reader& r, std::ostream* os)
{
    *os << r.name;
}

class InsurerSanctionReadersTest : public ::testing::TestWithParam<Reader> {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        acts = zared::testing::TestDatabase::create(QStringLiteral("acts"));
        acts->connection().execute(QStringLiteral("insert into ParamGroups (ID, FullName) values (7, 'Дефекты')"));
        folder = std::make_unique<zared::testing::TempDir>();
        fx->clear({"LPU", "LPU_MCOD", "PROFIL", "PLANINDEX", "PLAN2MONTH"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "LPU_SELO", "UR_KSG"}, {{1, "ЦРБ Первая", 1, 0, 0, "RS"}});
        fx->rows("LPU_MCOD", {"LPU_ID", "MCOD"}, {{1, "340001"}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{1, "Терапия"}});
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "NSZ", "YEARMIDBED"}, {{1, 1, 1, 1, 1, 0, 10}});
        fx->rows("PLAN2MONTH",
                 {"PLAN_IDX", "N_MONTH", "RY_M", "SY_M", "GY_M", "KY_M", "PGR_M", "PGS_M", "PGG_M", "PGK_M", "SUM_R",
                  "SUM_S", "SUM_G", "SUM_K"},
                 {{1, 1, 100, 0, 0, 0, 10, 0, 0, 0, 5000, 0, 0, 0}});
        fx->report(1, 1, 2018, 1);
        const struct {
            int id;
            const char* family;
            const char* diag;
            QDate in, out;
            int outcome;
        } stays[] = {{10, "ИВАНОВ", "I21.0", {2018, 1, 2}, {2018, 1, 10}, 9},
                     {11, "ИВАНОВ", "I21.0", {2018, 1, 15}, {2018, 1, 20}, 1},
                     {20, "ПЕТРОВ", "I63.1", {2018, 1, 3}, {2018, 1, 12}, 9},
                     {21, "ПЕТРОВ", "I63.1", {2018, 1, 20}, {2018, 1, 25}, 1}};
        for (const auto& s : stays) {
            fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "POLIS", "SERIA", "NUMBER", "NOMIB",
                                 "IN_STAC", "OUT_STAC", "SISHOD_LECE", "SRES_LECHEN", "OPLAT", "MCOD"},
                     {{s.id, 1, s.family, "ИВАН", "ИВАНОВИЧ", QDate(1950, 1, 1), "2778", "", "N" + QString::number(s.id),
                       "ИБ" + QString::number(s.id), QDateTime(s.in, QTime(9, 0)), QDateTime(s.out, QTime(10, 0)),
                       s.outcome, 1, 1, "340001"}});
            fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "STAC_DIAG", "STARTD", "FINISH", "PROFILE",
                             "PR_OMS", "KD", "KDOMS", "OCNCOST"},
                     {{s.id * 100 + 1, s.id, 1, 1, 1, s.diag, s.in, s.out, 1, 1, 8, 8, 1000}});
        }

        const QString polis = folder->file(QStringLiteral("polis"));
        QDir().mkpath(polis);
        using dbf::FieldDef;
        {
            auto insured = dbf::DbfTable::create(QDir(polis).filePath(QStringLiteral("polis.dbf")),
                                                 {FieldDef::character("PERSONAL", 10), FieldDef::character("FAMILY", 40)});
            insured.append({{"PERSONAL", "P9"}, {"FAMILY", "СИДОРОВ"}});
        }
        auto archive = dbf::DbfTable::create(
            QDir(polis).filePath(QStringLiteral("ARCHIVE.DBF")),
            {FieldDef::character("PERSONAL", 10), FieldDef::character("SERIA", 10), FieldDef::character("NUMBER", 20),
             FieldDef::character("PERSONAL1", 16), FieldDef::character("TYPE_POLIS", 1), FieldDef::character("FAMILY", 40),
             FieldDef::character("NAME", 40), FieldDef::character("FATHER", 40), FieldDef::character("BIRTHDAY", 10),
             FieldDef::character("SERIAPASP", 10), FieldDef::character("NUMBERPASP", 10), FieldDef::date("DATEDEL"),
             FieldDef::character("CAUSE", 20)});
        for (const char* family : {"ИВАНОВ", "ПЕТРОВ"})
            archive.append({{"PERSONAL", QString::fromUtf8(family).left(2)}, {"TYPE_POLIS", "П"}, {"FAMILY", family},
                            {"NAME", "ИВАН"}, {"FATHER", "ИВАНОВИЧ"}, {"BIRTHDAY", "01.01.1950"},
                            {"DATEDEL", QDate(2018, 1, 2)}, {"CAUSE", "Смерть"}});
        settings = QStringLiteral("[Params]\nWho_Detail=2\nAKTConStr=%1\nPolPath=%2\n").arg(acts->path(), polis);
    }
    static void TearDownTestSuite()
    {
        fx.reset();
        acts.reset();
        folder.reset();
    }

    // No sanction on any case (and no mark a report set).
    static void clearSanctions()
    {
        acts->connection().execute(QStringLiteral("delete from sank"));
        fx->connection().execute(QStringLiteral("update STACION set SUM_MEK = null, SUM_MEE = null, SUM_EKMP = null, "
                                                "SMO_MEE = null, SMO_EKMP = null, EXPERT = null, VASEXP = null"));
    }
    // The МЭЭ of case 10 and the ЭКМП of case 20, added as the sanctions window adds them.
    static void addThroughTheWindow(int source)
    {
        clearSanctions();
        SanctionBook book(fx->connection(), &acts->connection(), 2, QString());
        for (const auto& [id, kind, sum] : {std::tuple{10, 2, "700"}, std::tuple{20, 3, "300"}}) {
            SanktCase c;
            c.CaseIdIll = id;
            c.CaseRepn = 1;
            c.CaseDateEnd = QDate(2018, 1, 31);
            c.CaseCost = 100000;
            c.CaseUslOk = 1;
            c.CaseMcod = QStringLiteral("340001");
            c.CaseSmo = 2778;
            c.CaseAccepted = true;
            book.LoadSanctions(c);
            SanktInput in;
            in.SankType = kind;
            in.SankParamGroup = 7;
            in.sum = QString::fromLatin1(sum);
            in.penalty = QStringLiteral("0");
            const SaveOutcome o = book.Save(c, in, false, source);
            ASSERT_TRUE(o.written()) << o.message.toStdString();
        }
    }

public:
    // Every cell of every sheet of the workbook a job saves, as "sheet!row,column=value"; the
    // moment the workbook was made (a clock time, today's date) left out.
    static QString job(const QString& name, const QStringList& inputs)
    {
        zared::testing::TempDir dir;
        QFile ini(dir.file(QStringLiteral("vorlask.ini")));
        if (!ini.open(QIODevice::WriteOnly) || ini.write(settings.toUtf8()) < 0)
            return QStringLiteral("settings not written");
        ini.close();
        QString out;
        auto book = reporttest::RunReportByDriver(*fx, dir, name, inputs, {.outText = &out});
        if (!book)
            return QStringLiteral("nothing saved: ") + out;
        static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d(:\\d\\d)?$"));
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        QStringList cells;
        for (int i = 1; i <= book->sheetCount(); ++i) {
            xlsx::Worksheet& s = book->sheet(i);
            for (int r = 1; r <= s.lastRow(); ++r)
                for (int c = 1; c <= s.lastColumn(); ++c)
                    if (const QString v = s.valueText(r, c); !v.isEmpty() && !clock.match(v).hasMatch() && v != today)
                        cells << QStringLiteral("%1!%2,%3=%4").arg(i).arg(r).arg(c).arg(v);
        }
        return cells.join(QLatin1Char('\n'));
    }
    // The register of report 1: the listed cases with the "Экспертиза" column, with `filters`.
    static QString registerRows(const RegisterQueryFilters& filters)
    {
        RegisterScope scope;
        scope.repn = 1;
        scope.curOplat = 1;
        const RegisterRows rows(ReestrStatement(fx->connection()).open(scope, filters, {}));
        QStringList out;
        for (int i = 0; i < rows.size(); ++i)
            out << rows.value(i, QStringLiteral("ID_ILL")).toString() + QLatin1Char(':')
                    + expertText(rows.value(i, QStringLiteral("SUM_MEK")), rows.value(i, QStringLiteral("SUM_MEE")),
                                 rows.value(i, QStringLiteral("SUM_EKMP")));
        out.sort();
        return out.join(QLatin1Char(' '));
    }

    static inline std::unique_ptr<ReportFixture> fx;
    static inline std::unique_ptr<zared::testing::TestDatabase> acts;
    static inline std::unique_ptr<zared::testing::TempDir> folder;
    static inline QString settings;
};

TEST_P(InsurerSanctionReadersTest, ReadsAnInsurersSanctionAsAHospitals)
{
    const auto& read = GetParam().read;
    clearSanctions();
    const QString none = read();
    addThroughTheWindow(2);
    const QString hospital = read();
    addThroughTheWindow(3);
    const QString insurer = read();
    clearSanctions();
    EXPECT_NE(hospital.toStdString(), none.toStdString()) << "the reader does not see the hospital's sanctions";
    EXPECT_EQ(insurer.toStdString(), hospital.toStdString());
}

RegisterQueryFilters notYetReviewed()
{
    RegisterQueryFilters f;
    f.mes.option = MesFilter::WithoutMes;
    f.mes.expFilter = true;
    return f;
}

const Reader kReaders[] = {
    {"RegisterColumn", [] { return InsurerSanctionReadersTest::registerRows({}); }},
    {"RegisterNotYetReviewed", [] { return InsurerSanctionReadersTest::registerRows(notYetReviewed()); }},
    {"Deaths", [] { return InsurerSanctionReadersTest::job("oms7", {"--from", "1", "--to", "1", "--all-lpu", "1", "--exp-filter", "1"}); }},
    {"RepeatAdmissions", [] { return InsurerSanctionReadersTest::job("report-28", {"--from", "1", "--to", "1", "--exp-filter", "1"}); }},
    {"OksOnmk", [] { return InsurerSanctionReadersTest::job("oks-onmk", {"--from", "1", "--to", "1", "--variant", "1"}); }},
    {"PlanExecution",
     [] {
         return InsurerSanctionReadersTest::job("page-1", {"--from", "1", "--to", "1", "--ts", "1", "--oplat", "1", "--lpus", "1",
                                                           "--sample", "1", "--mee", "1", "--ekmp", "1"});
     }},
    {"PlanSummary78",
     [] {
         return InsurerSanctionReadersTest::job("report-78", {"--from", "1", "--to", "1", "--oplat", "1", "--sample", "1",
                                                              "--mee", "1", "--ekmp", "1"});
     }},
    {"DeceasedSearch", [] { return InsurerSanctionReadersTest::job("report-54", {"--from", "1", "--to", "1"}); }},
};

INSTANTIATE_TEST_SUITE_P(EveryReader, InsurerSanctionReadersTest, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
