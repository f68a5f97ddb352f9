// Figures for the intake of XML register packages: bench_xml_intake [cases ...] (default 10000)
// with the peak memory of the intake itself.
// For each size: a generated package of that many cases, each a person of its own (two stays,
// two accompanying diagnoses and one operation each), taken in on a fresh report database; the
// cases generated, stored and refused; beside it the floor: the time the database alone needs
// to insert the case, stay, diagnosis and operation rows the intake stored, with all their
// columns, in one transaction. Run with FIREBIRD pointing at a private configuration folder, as
// scripts/test does.

#include "LoadXmlRegisters.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/xlsx/ZipPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;
using namespace zared::intake;

namespace {

db::ConnectionParams freshDatabase(const QString& folder, const QString& name)
{
    db::ConnectionParams p;
    p.database = QDir(folder).filePath(name);
    db::createDatabaseFromFolder(p, (zared::sourceDir() + QStringLiteral("/db/report")), false, false);
    return p;
}

QString el(const char* name, const QString& text)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), text);
}

void writePackage(const QString& folder, int cases)
{
    QDir().mkpath(folder);
    QString pers = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PERS_LIST><ZGLV>")
        + el("FILENAME1", QStringLiteral("HS18001M340101_18031")) + QStringLiteral("</ZGLV>");
    QString reg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZL_LIST><ZGLV/>");
    const QString stay = el("VIDPOM", "31") + el("DATE_1", "2018-03-01 00:00:00") + el("DATE_2", "2018-03-10 00:00:00")
        + el("DS1", "I10") + QStringLiteral("<DS2>") + el("CODE_DS", "E11.9") + QStringLiteral("</DS2><DS2>")
        + el("CODE_DS", "J44.0") + QStringLiteral("</DS2>") + el("CODE_MES1", "20001") + el("IDDOKT", "12")
        + el("PROFIL_BED", "5") + el("RSLT", "101") + el("ISHOD", "101") + el("SUMV", "15000.00")
        + QStringLiteral("<USL>") + el("CODE_USL", "A16.12.001") + el("DATE_IN", "2018-03-05") + el("KOL_USL", "1")
        + QStringLiteral("</USL>");
    for (int i = 1; i <= cases; ++i) {
        const QString id = QString::number(i);
        // A person of his own: the birth date (and past 25,000 cases the surname) and the
        // document differ from case to case.
        const QString birth = QDate(1940, 1, 1).addDays(i % 25000).toString(Qt::ISODate);
        const QString family = i < 25000 ? QStringLiteral("Иванов") : QStringLiteral("Иванов-%1").arg(i / 25000);
        const QString document = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
        pers += QStringLiteral("<PERS>") + el("ID_PAC", id) + el("FAM", family) + el("IM", "Иван") + el("OT", "Петрович")
            + el("W", "1") + el("DR", birth) + el("DOCTYPE", "14") + el("DOCSER", "1234") + el("DOCNUM", document)
            + el("KLADRG", "34000001000001700") + QStringLiteral("</PERS>");
        reg += QStringLiteral("<ZAP>") + el("PR_NOV", "0") + QStringLiteral("<PACIENT>") + el("ID_PAC", id)
            + el("VPOLIS", "3") + el("NPOLIS", QStringLiteral("%1").arg(1000000000 + i)) + el("SMO", "18001") + el("SMO_OK", "18000")
            + QStringLiteral("</PACIENT><SLUCH>") + el("IDCASE", id) + el("NUM_MTL", "0") + el("USL_OK", "1")
            + el("DATE_1", "2018-03-01") + el("DATE_2", "2018-03-20") + el("NHISTORY", QStringLiteral("%1/18").arg(i))
            + el("DS1", "I10") + el("RSLT", "101") + el("ISHOD", "101") + QStringLiteral("</SLUCH><SLUCH>")
            + el("NUM_MTL", "1") + stay + QStringLiteral("</SLUCH><SLUCH>") + el("NUM_MTL", "2") + stay
            + QStringLiteral("</SLUCH></ZAP>");
    }
    pers += QStringLiteral("</PERS_LIST>");
    reg += QStringLiteral("</ZL_LIST>");
    for (const auto& [name, text] : {std::pair{QStringLiteral("LS18001M340101_18031.xml"), pers},
                                     std::pair{QStringLiteral("HS18001M340101_18031.xml"), reg}}) {
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the package");
        f.write(text.toUtf8());
    }
}

// The process's resident memory now and its peak since the last reset (kB, from /proc).
std::pair<long, long> residentAndPeak()
{
    QFile f(QStringLiteral("/proc/self/status"));
    long rss = -1, hwm = -1;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').value(0).toLong();
            else if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    return {rss, hwm};
}

// Starts the peak of resident memory afresh at what is resident now (Linux's clear_refs).
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The floor: the rows the intake wrote (cases, stays, diagnoses, operations, parents), read
// back and inserted with all their columns into a fresh database, in one transaction with
// prepared statements.
double floorSeconds(const QString& folder, db::Connection& taken)
{
    struct Table {
        QString name;
        QStringList cols;
        std::vector<QVector<QVariant>> rows;
    };
    QList<Table> tables;
    for (const char* name : {"STACION", "MTL", "DIAGS", "OPERAT", "PARENTS"}) {
        db::Query q(taken, QStringLiteral("select * from %1").arg(QLatin1String(name)));
        q.open();
        Table t{QLatin1String(name), {}, {}};
        for (const QString& c : q.resultSet()->names)
            if (c != QLatin1String("WEEK_DAY")) // computed
                t.cols << c;
        const auto result = q.resultSet();
        for (const auto& row : result->rows) {
            QVector<QVariant> values;
            for (const QString& c : t.cols)
                values << row.at(result->indexOf(c));
            t.rows.push_back(values);
        }
        tables << t;
    }
    db::Connection c(db::StatementPath::Direct);
    c.open(freshDatabase(folder, QStringLiteral("floor.fdb")));
    QElapsedTimer t;
    t.start();
    db::Transaction tr(c);
    for (const Table& table : tables) {
        QStringList params;
        for (const QString& col : table.cols)
            params << QLatin1Char(':') + col;
        db::Query ins(c, QStringLiteral("insert into %1 (%2) values (%3)")
                             .arg(table.name, table.cols.join(QLatin1Char(',')), params.join(QLatin1Char(','))));
        for (const auto& row : table.rows) {
            for (int i = 0; i < table.cols.size(); ++i)
                ins.setParam(table.cols.at(i), row.at(i));
            ins.exec();
        }
    }
    tr.commit();
    return t.nsecsElapsed() / 1e9;
}

int runOnce(int cases)
{
    QTemporaryDir dir;
    const QString repDir = QDir(dir.path()).filePath(QStringLiteral("report")) + QLatin1Char('/');
    QElapsedTimer gen;
    gen.start();
    writePackage(repDir + QStringLiteral("temp/HS18001M340101_18031.zip"), cases);
    const double genSeconds = gen.nsecsElapsed() / 1e9;

    db::Connection c(db::StatementPath::Direct);
    c.open(freshDatabase(dir.path(), QStringLiteral("stac2018.fdb")));
    c.execute(QStringLiteral("insert into smo (o_cod, o_terr, smocod, terr_okato) values ('2778', '1800', '18001', '18000')"));

    tolvek::TolvekRunState st;
    st.RepDir = repDir;
    st.CurOplat = 1;
    tolvek::rSender sender;
    sender.Number = 340101;
    sender.LpuId = 1;
    tolvek::rAdresat rec;
    rec.Kind = 2;
    rec.Number = 1;
    tolvek::rFile f;
    f.FileName = QStringLiteral("HS18001M340101_18031.zip");
    f.PersFile = QStringLiteral("LS18001M340101_18031");
    f.RegFile = QStringLiteral("HS18001M340101_18031");
    rec.Packages = {f};
    sender.Recipients = {rec};
    st.SenderList = {sender};
    st.RepnList[0] = {tolvek::rRepn{}};
    st.RepnList[0][0].TipStac = 1;
    XmlIntakeSettings settings;
    settings.Year = 2018;
    settings.Month = 3;
    settings.ReportMonthStart = QDate(2018, 3, 1);
    settings.ReportMonthEnd = QDate(2018, 3, 31);
    settings.HomeTerritoryOkato = QStringLiteral("18000");
    settings.WhoDetail = 2;
    XmlIntakeContext ctx{st, c, nullptr, nullptr, settings, {}, {}};

    // The peak from here on is the intake's (what is resident before it is counted in).
    const bool peakReset = resetPeak();
    const long residentBefore = residentAndPeak().first;
    QElapsedTimer t;
    t.start();
    {
        db::Transaction half(c);
        int repn = 0;
        LoadXmlRegisters(QStringLiteral("LM"), false, repn, ctx);
        half.commit();
    }
    const double total = t.nsecsElapsed() / 1e9;
    const long intakePeak = residentAndPeak().second;
    const int stored = c.scalar(QStringLiteral("select count(*) from stacion")).toInt();
    const double floor = floorSeconds(dir.path(), c);
    std::printf("\n%d cases, %d stays (package written in %.2f s)\n", cases, 2 * cases, genSeconds);
    std::printf("  cases generated %d, stored %d, refused %d\n", cases, stored, cases - stored);
    std::printf("  XML intake              %8.2f s   %8.0f cases/s\n", total, cases / total);
    std::printf("  database floor (insert) %8.2f s   %8.0f cases/s   intake = %.1f x floor (on the rows stored)\n",
                floor, cases / floor, total / floor);
    // The engine runs in the process: its pages and cache are in the figure too. The floor's
    // own copy of the rows comes after and is not.
    if (peakReset)
        std::printf("  peak memory of the intake %8.0f MB (resident before it %.0f MB; the registers are read as streams)\n",
                    double(intakePeak) / 1024.0, double(residentBefore) / 1024.0);
    else
        std::printf("  peak memory of the intake: not measured (no /proc/self/clear_refs)\n");
    if (stored != cases) {
        std::fprintf(stderr, "only %d of %d cases were stored\n", stored, cases);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {10000};
    try {
        for (int n : sizes)
            if (runOnce(n) != 0)
                return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_xml_intake: %s\n", e.what());
        return 1;
    }
    return 0;
}
