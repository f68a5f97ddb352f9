// zared-reportgen refuses a wrong value before it writes anything: the message names the option,
// the value given and what the option takes. It writes into a new or empty folder only, and for a
// hospital the database knows.

#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>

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
