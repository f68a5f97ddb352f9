// zared-reportgen refuses a wrong value before it writes anything: the message names the option,
// the value given and what the option takes.

#include "platform/testing/TempDir.h"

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
        {{"--tip-stac", "0"}, "--tip-stac 0: the type of stay is 1, 2, 3 or 4"},
        {{"--tip-stac", "5"}, "--tip-stac 5: the type of stay is 1, 2, 3 or 4"},
        {{"--tip-stac", "two"}, "--tip-stac two: a whole number"},
        {{"--oplat", "3"}, "--oplat 3: the payment kind is 1, 2, 6 or 7 (those the intake takes)"},
        {{"--month", "2018-13"}, "--month 2018-13: the month is given as yyyy-MM"},
        {{"--month", "03.2018"}, "--month 03.2018: the month is given as yyyy-MM"},
        {{"--lpu", "0"}, "--lpu 0: a hospital's id is 1 or more"},
        {{"--faults", "sex,colour"},
         "--faults colour: the faults are checksum, diagnosis, profile, sex, birthdate, name"},
        {{"--faults", "sex", "--fault-count", "0"}, "--fault-count 0: the cases of each fault are 1 or more"},
        {{"--repeat-every", "-1"}, "--repeat-every -1: 0 (no repeats) or more"},
        {{"--overlap-every", "x"}, "--overlap-every x: a whole number"},
        {{"--seed", "-4"}, "--seed -4: a whole number, 0 or more"},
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
    EXPECT_EQ(r.err, QStringLiteral("zared-reportgen: <cases> -2: the number of cases is 0 or more\n"
                                    "zared-reportgen: --tip-stac 9: the type of stay is 1, 2, 3 or 4\n"
                                    "zared-reportgen: --oplat 0: the payment kind is 1, 2, 6 or 7 (those the intake takes)\n"));
    const ToolRun many = reportgen({dir.file("report"), "many"});
    EXPECT_EQ(many.code, 2);
    EXPECT_EQ(many.err, QStringLiteral("zared-reportgen: <cases> many: a whole number\n"));
    EXPECT_FALSE(QDir(dir.file("report")).exists());
    // The last value allowed is taken.
    const ToolRun last = reportgen({dir.file("report"), "3", "--tip-stac", "4", "--oplat", "7"});
    EXPECT_EQ(last.code, 0) << last.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.file("report/stacion.dbf"))) << last.out.toStdString();
}
