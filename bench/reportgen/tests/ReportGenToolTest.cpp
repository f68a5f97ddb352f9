// zared-reportgen refuses a wrong value before it writes anything: the message names the option,
// the value given and what the option takes. It writes into a new or empty folder only, and for a
// hospital the database knows. A database it cannot work on is told in Russian.

#include "platform/dbf/DbfTable.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/core/TolvekUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

ToolRun reportgen(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(ZARED_REPORTGEN), args);
    ToolRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

TEST(ReportGenTool, AWrongValueIsRefusedNamingItsOptionAndTheValuesAllowed)
{
    const struct {
        QStringList args;
        QString said;
    } cases[] = {
        {{"--tip-stac", "0"}, "--tip-stac 0: тип стационара 1, 2, 3 или 4"},
        {{"--tip-stac", "5"}, "--tip-stac 5: тип стационара 1, 2, 3 или 4"},
        {{"--tip-stac", "two"}, "--tip-stac two: целое число"},
        {{"--oplat", "3"}, "--oplat 3: вид оплаты 1, 2, 6 или 7 (те, что принимает прием отчетов)"},
        {{"--month", "2018-13"}, "--month 2018-13: месяц задается как гггг-ММ"},
        {{"--month", "03.2018"}, "--month 03.2018: месяц задается как гггг-ММ"},
        {{"--lpu", "0"}, "--lpu 0: номер ЛПУ 1 или больше"},
        {{"--faults", "sex,colour"},
         "--faults colour: ошибки: checksum, diagnosis, profile, sex, birthdate, name"},
        {{"--faults", "sex", "--fault-count", "0"}, "--fault-count 0: случаев каждой ошибки 1 или больше"},
        {{"--repeat-every", "-1"}, "--repeat-every -1: 0 (без повторов) или больше"},
        {{"--overlap-every", "x"}, "--overlap-every x: целое число"},
        {{"--seed", "-4"}, "--seed -4: целое число, 0 или больше"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        zared::testing::TempDir dir;
        const QString folder = dir.file(QStringLiteral("report"));
        const ToolRun r = reportgen(QStringList{folder, QStringLiteral("5")} + c.args);
        EXPECT_EQ(r.code, 2) << r.out.toStdString();
        EXPECT_EQ(r.err, "zared-reportgen: " + c.said + '\n');
        EXPECT_FALSE(QDir(folder).exists());
    }
    // The number of cases, and every wrong value of one call.
    zared::testing::TempDir dir;
    const ToolRun r = reportgen({dir.file("report"), "-2", "--tip-stac", "9", "--oplat", "0"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, QStringLiteral("zared-reportgen: <случаев> -2: число случаев 0 или больше\n"
                                    "zared-reportgen: --tip-stac 9: тип стационара 1, 2, 3 или 4\n"
                                    "zared-reportgen: --oplat 0: вид оплаты 1, 2, 6 или 7 (те, что принимает прием отчетов)\n"));
    const ToolRun many = reportgen({dir.file("report"), "many"});
    EXPECT_EQ(many.code, 2);
    EXPECT_EQ(many.err, QStringLiteral("zared-reportgen: <случаев> many: целое число\n"));
    EXPECT_FALSE(QDir(dir.file("report")).exists());
    // The last value allowed is taken.
    const ToolRun last = reportgen({dir.file("report"), "3", "--tip-stac", "4", "--oplat", "7"});
    EXPECT_EQ(last.code, 0) << last.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.file("report/stacion.dbf"))) << last.out.toStdString();
}

// A folder that holds a report (or anything else) keeps every byte: nothing is written there and
// the refusal says where and what to do. A hospital no book of the database holds is refused once,
// naming it and the hospitals there are, before a report or reference row is written.
TEST(ReportGenTool, NeitherAnExistingReportNorAnUnknownHospitalIsWritten)
{
    zared::testing::TempDir dir;
    const QString folder = dir.file(QStringLiteral("report"));
    ASSERT_EQ(reportgen({folder, "3"}).code, 0);
    const auto snapshot = [&] {
        QStringList files;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            QFile f(QDir(folder).filePath(name));
            f.open(QIODevice::ReadOnly);
            files << name + u' ' + QString::fromLatin1(f.readAll().toBase64());
        }
        return files;
    };
    const QStringList before = snapshot();
    ASSERT_TRUE(before.join(u'\n').contains(QStringLiteral("stacion.dbf ")));
    const ToolRun again = reportgen({folder, "5", "--seed", "7"});
    EXPECT_EQ(again.code, 2) << again.out.toStdString();
    EXPECT_EQ(again.err, QStringLiteral("zared-reportgen: в папке %1 уже есть файлы, а в ней ничего не перезаписывается: "
                                        "отчет не записан. Укажите новую или пустую папку.\n")
                             .arg(folder));
    EXPECT_EQ(snapshot(), before);

    const auto seeded = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    const QString database = seeded->path();
    for (const QStringList& args : {QStringList{dir.file("unknown"), "3", "--lpu", "99", "--references", database},
                                    QStringList{"--references-only", "3", "--lpu", "99", "--references", database}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun r = reportgen(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.count(QStringLiteral("ЛПУ 99 нет в справочнике ЛПУ")), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("(в нем ЛПУ 1, 2, 3, 4)"))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("удалено"))) << r.err.toStdString();
        EXPECT_FALSE(QDir(dir.file("unknown")).exists());
    }
    EXPECT_EQ(seeded->connection().scalar(QStringLiteral("select count(*) from pass_lpu where lpu_code = 99")).toInt(), 0);
}

// A hospital the database's book holds, though the seed does not, is written and priced as the
// book holds it: a copy of the first hospital under another number and code claims what the
// first hospital's same report claims (the fund's tariffs, not an unpriced amount), and the
// database gets its reference rows. Regression: it was refused as missing from the seed's book.
TEST(ReportGenTool, AHospitalOfTheDatabasesBookIsWrittenAndPricedAsTheBookHoldsIt)
{
    zared::testing::TempDir dir;
    const auto seeded = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    seeded->connection().execute(QStringLiteral(
        "insert into lpu (id, name, fname, urov, lpu_grps, old_grps, lpu_selo, is_stac, id2, rayon, linklpu, ownerlpu, "
        "ur_ksg, npp) select 7, 'Больница 7', 'Областная больница 7', urov, lpu_grps, old_grps, lpu_selo, is_stac, 7, "
        "rayon, linklpu, ownerlpu, ur_ksg, 7 from lpu where id = 1"));
    seeded->connection().execute(QStringLiteral("insert into lpu_mcod (lpu_id, mcod, name) values (7, '340007', 'Больница 7')"));
    const QString database = seeded->path();
    const auto invoiceTotal = [](const QString& folder) {
        return zared::xlsx::Workbook::open(QDir(folder).filePath(QStringLiteral("sfakt1.xls")))->activeSheet().valueText(17, 8);
    };

    const ToolRun first = reportgen({dir.file("first"), "6", "--references", database});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const ToolRun seventh = reportgen({dir.file("seventh"), "6", "--lpu", "7", "--mcod", "340007", "--references", database});
    ASSERT_EQ(seventh.code, 0) << seventh.err.toStdString();
    EXPECT_TRUE(seventh.err.isEmpty()) << seventh.err.toStdString();
    EXPECT_EQ(invoiceTotal(dir.file("seventh")), invoiceTotal(dir.file("first")));
    EXPECT_GT(seeded->connection().scalar(QStringLiteral("select count(*) from pass_lpu where lpu_code = 7")).toInt(), 0);
}

// Every case of a hospital's report carries that hospital's code as the database's book holds it
// (the seed's third hospital: 340003; a hospital only the book holds: its own code there), and
// its checksum is built on that code, as the fund's identification stamps it; --mcod names
// another. Regression: every hospital's cases carried the first hospital's 340001.
TEST(ReportGenTool, EachCaseCarriesTheCodeOfTheHospitalItIsWrittenFor)
{
    zared::testing::TempDir dir;
    const auto seeded = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    seeded->connection().execute(QStringLiteral(
        "insert into lpu (id, name, fname, urov, lpu_grps, old_grps, lpu_selo, is_stac, id2, rayon, linklpu, ownerlpu, "
        "ur_ksg, npp) select 7, 'Больница 7', 'Областная больница 7', urov, lpu_grps, old_grps, lpu_selo, is_stac, 7, "
        "rayon, linklpu, ownerlpu, ur_ksg, 7 from lpu where id = 1"));
    seeded->connection().execute(QStringLiteral("insert into lpu_mcod (lpu_id, mcod, name) values (7, '347707', 'Больница 7')"));
    const QString database = seeded->path();
    const struct {
        QStringList args;
        const char* code;
    } cases[] = {
        {{"--lpu", "3", "--references", database}, "340003"},
        {{"--lpu", "3"}, "340003"},
        {{"--lpu", "7", "--references", database}, "347707"},
        {{"--lpu", "3", "--mcod", "340033", "--references", database}, "340033"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const QString folder = dir.file(QStringLiteral("report%1").arg(++n));
        const ToolRun r = reportgen(QStringList{folder, "6"} + c.args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const zared::dbf::DbfTable stacion =
            zared::dbf::DbfTable::open(QDir(folder).filePath(QStringLiteral("stacion.dbf")));
        int records = 0;
        for (zared::dbf::DbfCursor cur(stacion); !cur.eof(); cur.next(), ++records) {
            const zared::dbf::DbfRecord& rec = cur.record();
            // A local patient's checksum takes the insurer's code as well.
            const QString insurer = rec.text(QStringLiteral("POL_OBL")).trimmed() == QLatin1String("3400")
                ? rec.text(QStringLiteral("POLIS")).trimmed()
                : QString();
            EXPECT_EQ(rec.text(QStringLiteral("MCOD")).trimmed(), QString::fromLatin1(c.code)) << "record " << records;
            EXPECT_EQ(rec.text(QStringLiteral("HASH")).trimmed(),
                      zared::tolvek::MD5String(QString::number(rec.toInt(QStringLiteral("ID"))) + QString::fromLatin1(c.code) + insurer))
                << "record " << records;
        }
        EXPECT_EQ(records, 6);
    }
}

// Regression: a database the engine could not open or write was told in the engine's English on
// the terminal. The tool tells it in Russian and leaves the engine's own text to its log.
TEST(ReportGenTool, AFailureOfTheDatabaseIsToldInRussianTheEnginesTextLogged)
{
    zared::testing::TempDir dir;
    const QString missing = dir.file(QStringLiteral("nowhere/stac2018.fdb"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZARED_REPORTGEN), {"--references-only", "3", "--references", missing});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith(QStringLiteral("zared-reportgen: "))) << err.toStdString();
    // Russian alone but for the paths it names: no word of the engine's.
    static const QRegularExpression path(QStringLiteral("/\\S*")), latinWord(QStringLiteral("[A-Za-z]{3,}"));
    EXPECT_FALSE(err.mid(int(qstrlen("zared-reportgen: "))).remove(path).contains(latinWord)) << err.toStdString();
    EXPECT_TRUE(err.contains(missing)) << err.toStdString();
    QFile log(dir.file(QStringLiteral(".local/share/ZARED/zared-reportgen/zared-reportgen.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(log.readAll().contains(missing.toUtf8())) << err.toStdString();
}
