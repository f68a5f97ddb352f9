// Which cases a report's checks refuse, sanction or keep, as the fund's workstation takes a
// hospital's report in through the intake button with the acts database: pairs of stays of one
// person within the report, and cases of several stays. Each case is looked at three ways: is
// it stored, what does the first check section list for it, and what reached the acts database.
// The acts database also holds other owners' rows, which must come out byte-identical.

#include "ActFile.h"
#include "LoadFixture.h"
#include "LocalChecks.h"
#include "OmsIntakeService.h"
#include "QtPrinters.h"
#include "FirstCheckSection.h"
#include "RunSanctions.h"
#include "TolvekWindow.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/core/TolvekUtils.h"
#include "vorlask/core/tests/ForeignSanctions.h"

#include <QDir>
#include <QLocale>
#include <QMap>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

const QString kOtherRegion = QStringLiteral("5000");

// A patient of the report: a case of one or more stays.
struct Patient {
    int id = 0;
    QString family;
    bool inog = false;
    QDate in = QDate(2018, 3, 1);
    QDate out = QDate(2018, 3, 10);
    int stays = 1;
    QString stageDiag = QStringLiteral("I10");
    std::function<void(dbf::FieldValues& stacion, QList<dbf::FieldValues>& stages)> change;
};

int nomibOf(int id)
{
    return 100 + id;
}

// The register's claim of a patient: its own figure, so that a total says whose claims it holds.
tolvek::Currency claimOf(int id)
{
    return tolvek::Currency::fromRoubles(1000 + id);
}

// The folder of a round-the-clock report of March 2018 with its invoice and the registers of both
// populations, every patient's claim on its register line.
void writeReport(const QString& folder, const QList<Patient>& patients, const QList<dbf::FieldValues>& operations = {})
{
    FolderTables t;
    for (const Patient& p : patients) {
        dbf::FieldValues s = validStacion(p.id);
        setField(s, "FAMILY", p.family);
        setField(s, "IN_STAC", p.in);
        setField(s, "OUT_STAC", p.out);
        setField(s, "DZ", p.out);
        setField(s, "STAC_DIAG", p.stageDiag);
        if (p.inog) {
            setField(s, "POL_OBL", kOtherRegion);
            setField(s, "OBL", 50);
            setField(s, "POLIS", "5001");
            setField(s, "NUMBER", QStringLiteral("50000000000000%1").arg(p.id, 2, 10, QLatin1Char('0')));
        }
        QList<dbf::FieldValues> stages;
        const qint64 days = p.in.daysTo(p.out);
        for (int n = 1; n <= p.stays; ++n) {
            dbf::FieldValues m = validMtl(p.id, n);
            setField(m, "START", p.in.addDays(days * (n - 1) / p.stays));
            setField(m, "END", n == p.stays ? p.out : p.in.addDays(days * n / p.stays));
            setField(m, "STAC_DIAG", p.stageDiag);
            stages << m;
        }
        if (p.change)
            p.change(s, stages);
        const QString polis = p.inog ? QStringLiteral("5001") : QStringLiteral("2778");
        setField(s, "HASH", tolvek::MD5String(QString::number(p.id) + QStringLiteral("340004") + polis));
        t.stacion << s;
        t.mtl << stages;
    }
    t.operat = operations;
    writeFolder(folder, t);
    for (const char* name : {"sfakt1.xls", "sfakti1.xls"}) {
        xlsx::Workbook inv;
        inv.activeSheet().setText(17, 1, QStringLiteral("Всего"));
        inv.activeSheet().setNumber(17, 3, 0);
        inv.activeSheet().setNumber(17, 8, 0);
        inv.saveAs(QDir(folder).filePath(QString::fromLatin1(name)));
    }
    for (const bool inog : {false, true}) {
        xlsx::Workbook reg;
        xlsx::Worksheet& sheet = reg.activeSheet();
        int row = 8;
        for (const Patient& p : patients) {
            if (p.inog != inog)
                continue;
            sheet.setNumber(row, 2, nomibOf(p.id));
            sheet.setText(row, 3, p.family + QStringLiteral(" Иван Петрович"));
            sheet.setNumber(row, 14, claimOf(p.id).toDouble());
            ++row;
            if (p.stays > 1) {
                sheet.setText(row, 2, QStringLiteral("ИТОГО"));
                sheet.setText(row, 3, p.family);
                sheet.setNumber(row, 14, claimOf(p.id).toDouble());
                ++row;
            }
        }
        sheet.setText(row, 2, QStringLiteral("Версия Медикорт 5.1"));
        sheet.setText(row, 3, QStringLiteral("ИТОГО"));
        reg.saveAs(QDir(folder).filePath(inog ? QStringLiteral("sreestri1.xls") : QStringLiteral("sreestr1.xls")));
    }
    for (const char* name : {"profils1.xls", "profilsi1.xls"}) {
        xlsx::Workbook prof;
        prof.saveAs(QDir(folder).filePath(QString::fromLatin1(name)));
    }
}

class JudgedCasesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        acts_ = zared::testing::TestDatabase::create(QStringLiteral("acts"));
        skipSeededNumbers(db_->connection());
        db_->connection().execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) "
                                                 "values (9001, 1, 1, 1, '2000-01-01', '2100-12-31')"));
        // The dialysis's diagnosis in the ICD-10 book, beside the seed's.
        db_->connection().execute(QStringLiteral(
            "insert into nozolog (id, code, naim, oms, oms_vz, oms_d, m, f) values (901, 'N18.5', "
            "'Хроническая болезнь почки, стадия 5', '1', '1', '1', '1', '1')"));
        // A service whose tariff explains a repeated stay.
        db_->connection().execute(QStringLiteral(
            "insert into usl_cost (uslug, ts, cost, dbeg, dend) values ('A16.20.001', 1, 100, '2018-01-01', null)"));
    }
    static void TearDownTestSuite()
    {
        db_.reset();
        acts_.reset();
    }

    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        dialogsGuard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        facts.host = QStringLiteral("ws-fund");
        factsGuard_ = std::make_unique<os::ScopedHostFacts>(facts);
        tolvek::RunState() = tolvek::TolvekRunState{};
        window = OpenTolvekWindow(dir, dm, db_->path(),
                                  "Who_Detail=2\r\nAKTConStr=" + acts_->path().toUtf8() + "\r\n[Region]\r\nHomeRegionCode="
                                      + kHome.toUtf8() + "\r\n");
        ASSERT_EQ(window->CurrentLpuId(), 1) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        tolvek::InstallIntakeDispatch();
        InstallOmsIntake();
        auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
        ASSERT_NE(service, nullptr);
        service->ShowAct = [](const QString&, bool) {};
        service->Beep = [] {};
    }

    void TearDown() override
    {
        window.reset();
        UninstallTolvekServices();
        QLocale::setDefault(QLocale::system());
    }

    struct Outcome {
        QStringList act;
        QSet<QString> stored;                    // case-history numbers kept in the database
        QMap<QString, QStringList> sanctions;    // by case-history number: "code|kind|text|sum"
        QStringList strayed;                     // acts rows of the run whose case is not stored
        QStringList foreignChanged;
    };

    // Takes the folder in through the intake button, with other owners' rows in the acts
    // database around the report and case numbers the run is going to take.
    Outcome takeIn(const QString& folder, int cases)
    {
        db::Connection& c = db_->connection();
        db::Connection& a = acts_->connection();
        const int repn = c.scalar(QStringLiteral("select gen_id(GEN_REPN, 0) from rdb$database")).toInt();
        const int idIll = c.scalar(QStringLiteral("select gen_id(GEN_ID_ILL, 0) from rdb$database")).toInt();
        QList<int> ids;
        for (int i = 1; i <= cases; ++i)
            ids << idIll + i;
        const QDate end(2018, 3, 31);
        const vorlask::testing::ForeignSanctions foreign(
            a, {{repn + 1, end, ids}, {repn + 2, end, ids}}, {repn + 3});
        // The run's own rows come after the foreign ones.
        const int sanksBefore = a.scalar(QStringLiteral("select coalesce(max(S_CODE), 0) from sank")).toInt();

        window->SetFolder(folder);
        window->bbTolvek->click();

        Outcome o;
        tolvek::TolvekRunState& st = tolvek::RunState();
        o.act = readActLines(st.ActFileName);
        EXPECT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty())
            << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        EXPECT_EQ(st.RepnLocal, repn + 1) << "the foreign rows stand around the run's own numbers";
        QHash<int, QString> nomibs;
        DatabaseSource db(c);
        for (const SqlRow& r : db.select(QStringLiteral("select id_ill, nomib from stacion where repn in (:l, :i)"),
                                         {{"l", st.RepnLocal}, {"i", st.RepnInog}})) {
            const QString nomib = r.value(QStringLiteral("NOMIB")).toString().trimmed();
            o.stored.insert(nomib);
            nomibs.insert(r.value(QStringLiteral("ID_ILL")).toInt(), nomib);
        }
        RunSanctions sanctions = ReadRunSanctions(a, sanksBefore, nomibs);
        o.sanctions = sanctions.byCase;
        o.strayed = sanctions.strayed;
        o.foreignChanged = foreign.changed();
        return o;
    }

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    inline static std::unique_ptr<zared::testing::TestDatabase> acts_;
    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    os::FixedHostFacts facts;
    tolvek::TDM dm;
    std::unique_ptr<tolvek::TfmTolvek> window;

private:
    std::unique_ptr<dialogs::ScopedDialogs> dialogsGuard_;
    std::unique_ptr<os::ScopedHostFacts> factsGuard_;
};

} // namespace

// Two cases of one person in one report, in each population. The same stay twice is a repeat:
// the first case found repeating another takes МЭК 71 and is kept (its partner, whose repeat is
// then sanctioned, finds none), unless the other stay is a round-the-clock dialysis (N18.5),
// which is no repeat of anything, or a service tariff explains the repeat. Stays that overlap
// otherwise are each refused for the other; stays that touch at one day are both kept. The
// first section counts the claims of the cases it refuses or sanctions, each once.
TEST_F(JudgedCasesTest, PairsOfStaysOfOneReportAreJudgedAlikeInBothPopulations)
{
    const QString repeat = QStringLiteral("Запись дублируется в ОМС (КС)");
    const auto overlap = [](int id) { return QStringLiteral("Пересечение сроков с №%1 ОМС (КС);").arg(nomibOf(id)); };
    struct Pair {
        const char* what;
        QDate firstIn, firstOut, secondIn, secondOut;
        const char* secondDiag;
        bool tariffed;                   // the first case has an operation with a valid tariff
        bool firstKept, secondKept;
        QString firstListed, secondListed; // the first section's text; empty: not listed
        bool firstSanctioned, secondSanctioned;
    };
    const QDate d1(2018, 3, 1), d5(2018, 3, 5), d10(2018, 3, 10), d15(2018, 3, 15);
    const QList<Pair> pairs = {
        {"the same stay twice", d1, d10, d1, d10, "I10", false, true, true, repeat, {}, true, false},
        {"twice, the second a dialysis", d1, d10, d1, d10, "N18.5", false, true, true, {}, repeat, false, true},
        {"twice, a tariff explains it", d1, d10, d1, d10, "I10", true, true, true, {}, {}, false, false},
        {"overlapping", d1, d10, d5, d15, "I10", false, false, false, overlap(2), overlap(1), false, false},
        {"touching at the discharge day", d1, d10, d10, d15, "I10", false, true, true, {}, {}, false, false},
    };
    const QStringList families = {"Алексеев", "Борисов", "Васильев", "Григорьев", "Дмитриев",
                                  "Егоров",   "Жуков",   "Зайцев",   "Ильин",     "Козлов"};
    QList<Patient> patients;
    QList<dbf::FieldValues> operations;
    for (const bool inog : {false, true}) {
        for (qsizetype k = 0; k < pairs.size(); ++k) {
            const Pair& p = pairs.at(k);
            const int first = int(patients.size()) + 1;
            const QString family = families.at(k + (inog ? pairs.size() : 0));
            patients << Patient{first, family, inog, p.firstIn, p.firstOut};
            patients << Patient{first + 1, family, inog, p.secondIn, p.secondOut, 1, QString::fromLatin1(p.secondDiag)};
            if (p.tariffed)
                operations << dbf::FieldValues{{"ID", first}, {"OPERATION", 1}, {"USLUG", "A16.20.001"},
                                               {"DATA_OPER", QDate(2018, 3, 2)}};
        }
    }
    const QString folder = dir.file(QStringLiteral("pairs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeReport(folder, patients, operations);

    const Outcome o = takeIn(folder, int(patients.size()));

    const std::string text = o.act.join('\n').toStdString();
    for (const bool inog : {false, true}) {
        SCOPED_TRACE(inog ? "out-of-territory" : "local");
        const FirstSection section = firstSection(o.act, inog);
        ASSERT_TRUE(section.found) << text;
        tolvek::Currency counted;
        for (qsizetype k = 0; k < pairs.size(); ++k) {
            const Pair& p = pairs.at(k);
            SCOPED_TRACE(p.what);
            const int first = int(k * 2 + 1 + (inog ? pairs.size() * 2 : 0));
            // The overlap texts name the partner by its case-history number.
            const auto listed = [&](const QString& expected, int partner) {
                return expected.startsWith(QStringLiteral("Пересечение"))
                    ? QStringLiteral("Пересечение сроков с №%1 ОМС (КС);").arg(nomibOf(partner))
                    : expected;
            };
            const struct {
                int id;
                bool kept;
                QString text;
                bool sanctioned;
            } cases[] = {{first, p.firstKept, listed(p.firstListed, first + 1), p.firstSanctioned},
                         {first + 1, p.secondKept, listed(p.secondListed, first), p.secondSanctioned}};
            for (const auto& c : cases) {
                const QString nomib = QString::number(nomibOf(c.id));
                EXPECT_EQ(o.stored.contains(nomib), c.kept) << nomib.toStdString() << "\n" << text;
                EXPECT_EQ(section.texts.value(nomib), c.text.isEmpty() ? QStringList{} : QStringList{c.text})
                    << nomib.toStdString() << "\n" << text;
                const QStringList expected = c.sanctioned ? QStringList{QStringLiteral("71|1|") + repeat + QStringLiteral("|0.00")}
                                                          : QStringList{};
                EXPECT_EQ(o.sanctions.value(nomib), expected) << nomib.toStdString();
                if (!c.text.isEmpty()) {
                    EXPECT_EQ(section.sums.value(nomib), QStringList{checkact::ShortNumber(claimOf(c.id))})
                        << nomib.toStdString();
                    counted += claimOf(c.id);
                }
            }
        }
        EXPECT_EQ(section.total, checkact::ShortNumber(counted)) << text;
        EXPECT_EQ(section.rowsTotal, counted) << "the total is the sum of the rows it closes";
    }
    // The repeat check found rows for the first case of a repeat, for the dialysis' partner and
    // for both cases of the explained repeat: its line of dashes each, in both populations.
    EXPECT_EQ(o.act.count(QString(74, QLatin1Char('-'))), 8) << text;
    EXPECT_TRUE(o.strayed.isEmpty()) << o.strayed.join('\n').toStdString();
    EXPECT_TRUE(o.foreignChanged.isEmpty()) << o.foreignChanged.join('\n').toStdString();
}

// A case of several stays is judged as a case of one: findings that sanction or only warn on
// each of its stays keep it (its sanctions reach the acts database), a blocking finding of one
// stay refuses it, and then none of its sanctions reach the acts database. Its claim shows on
// its first row only, and the section's total is the sum of the rows.
TEST_F(JudgedCasesTest, CaseOfSeveralStaysIsJudgedAsACaseOfOne)
{
    const QString pol = QStringLiteral("Невозм.зн.поля POL.");
    const QString name = QStringLiteral("В имени бол.есть недоп.символы(,).");
    const QString chain = QStringLiteral("Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ.");
    struct Row {
        const char* what;
        std::function<void(dbf::FieldValues&, QList<dbf::FieldValues>&)> change;
        bool kept;
        QStringList listed;
        QStringList sanctions;
        bool counted;
    };
    const QString polSanction = QStringLiteral("53|1|") + pol + QStringLiteral("|0.00");
    const QList<Row> rows = {
        {"a sanction on each stay", [](dbf::FieldValues& s, QList<dbf::FieldValues>&) { setField(s, "POL", 3); }, true,
         {pol, pol}, {polSanction, polSanction}, true},
        {"a permissible finding on each stay", [](dbf::FieldValues& s, QList<dbf::FieldValues>&) { setField(s, "NAME", "Иван,"); },
         true, {name, name}, {}, true},
        {"a sanction on each stay, the second stay ending before it begins",
         [](dbf::FieldValues& s, QList<dbf::FieldValues>& m) {
             setField(s, "POL", 3);
             setField(m[1], "START", QDate(2018, 3, 11));
         },
         false, {pol + chain, pol + QStringLiteral("Дата окончания лечения по МТЛ меньше даты начала лечения.") + chain}, {}, true},
    };
    QList<Patient> patients;
    for (const bool inog : {false, true})
        for (qsizetype k = 0; k < rows.size(); ++k)
            patients << Patient{int(patients.size()) + 1, QStringLiteral("Орлов%1").arg(QChar(u'а' + int(patients.size()))),
                                inog, QDate(2018, 3, 1), QDate(2018, 3, 10), 2, QStringLiteral("I10"), rows.at(k).change};
    const QString folder = dir.file(QStringLiteral("stays"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeReport(folder, patients);

    const Outcome o = takeIn(folder, int(patients.size()));

    const std::string text = o.act.join('\n').toStdString();
    for (const bool inog : {false, true}) {
        SCOPED_TRACE(inog ? "out-of-territory" : "local");
        const FirstSection section = firstSection(o.act, inog);
        ASSERT_TRUE(section.found) << text;
        tolvek::Currency counted;
        for (qsizetype k = 0; k < rows.size(); ++k) {
            const Row& r = rows.at(k);
            SCOPED_TRACE(r.what);
            const int id = int(k + 1 + (inog ? rows.size() : 0));
            const QString nomib = QString::number(nomibOf(id));
            EXPECT_EQ(o.stored.contains(nomib), r.kept) << text;
            EXPECT_EQ(section.texts.value(nomib), r.listed) << text;
            EXPECT_EQ(section.sums.value(nomib), (QStringList{checkact::ShortNumber(claimOf(id)), QString()}));
            EXPECT_EQ(o.sanctions.value(nomib), r.sanctions);
            if (r.counted)
                counted += claimOf(id);
        }
        EXPECT_EQ(section.total, checkact::ShortNumber(counted)) << text;
        EXPECT_EQ(section.rowsTotal, counted) << "the total is the sum of the rows it closes";
    }
    EXPECT_TRUE(o.strayed.isEmpty()) << "a refused case leaves no sanction: " << o.strayed.join('\n').toStdString();
    EXPECT_TRUE(o.foreignChanged.isEmpty()) << o.foreignChanged.join('\n').toStdString();
}
