// Rebuilds MES2NOZ for a full ICD-10 directory (every heading A00..Z99 with sub-codes, about
// 15,000 codes) against a few thousand standards with lists of every item form; prints the
// times and the rows written.
//
//   bench_refbooks [standards]        (3,000 by default)

#include "FormMes2NozLoadU.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

// Maps 0..2599 to A00..Z99: n / 100 picks the letter and n % 100 the two padded digits, so 207
// gives C07. From 2600 on the letter would run past Z.
QString heading(int n) { return QStringLiteral("%1%2").arg(QChar(u'A' + n / 100)).arg(n % 100, 2, 10, QLatin1Char('0')); }

// Returns the last ID, which is also the row count because IDs start at 1. Each of the 2,600
// headings gives 6 rows and every third (867) two more: 17,334 in all.
int fillNozologs(db::Connection& c)
{
    db::Transaction t(c);
    db::Query ins(c, QStringLiteral("insert into NOZOLOG (ID, CODE, NAIM) values (:id, :code, 'Нозология')"));
    int id = 0;
    for (int h = 0; h < 2600; ++h) {
        // Most headings have 5 sub-codes, one in three also two-digit ones.
        QStringList codes{heading(h)};
        for (int d = 0; d < 5; ++d)
            codes << heading(h) + QStringLiteral(".%1").arg(d);
        if (h % 3 == 0)
            for (int d = 10; d < 12; ++d)
                codes << heading(h) + QStringLiteral(".%1").arg(d);
        for (const QString& code : codes) {
            ins.setParam(QStringLiteral("id"), ++id);
            ins.setParam(QStringLiteral("code"), code);
            ins.exec();
        }
    }
    t.commit();
    return id;
}

void fillStandards(db::Connection& c, int standards)
{
    db::Transaction t(c);
    db::Query ins(c, QStringLiteral("insert into MES (KOD, NOZOLOG, SROK, KURACIA, DATEFROM) values (:kod, :list, 10, 1, '2024-01-01')"));
    for (int s = 0; s < standards; ++s) {
        // h runs through the 370 multiples of 7 from 0 to 2583 and then repeats, so h + 3 is at
        // most 2586 and both ends of a range are headings fillNozologs wrote.
        const int h = (s * 7) % 2590;
        const QString a = heading(h), b = heading(h + 3);
        // The second arg() call fills %11 to %13, the lowest markers left by the first. For s = 0
        // the list is A00,A00.1,A00.10,A00-A03,A00.1-A03,A00-A03.2,A00.1-A00.4,A00.10-A00.15.
        const QString list = QStringLiteral("%1,%2.1,%3.10,%4-%5,%6.1-%7,%8-%9.2,%10.1-%11.4,%12.10-%13.15")
                                 .arg(a, a, a, a, b, a, b, a, b, a)
                                 .arg(a, a, a);
        ins.setParam(QStringLiteral("kod"), QString::number(1000000 + s));
        ins.setParam(QStringLiteral("list"), list);
        ins.exec();
    }
    t.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0, and then no standards are written.
    const int standards = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3000;
    // Declared outside the try block so that the connection inside it is gone before the folder
    // and the database file are removed.
    QTemporaryDir dir;
    db::ConnectionParams params;
    params.database = QDir(dir.path()).filePath(QStringLiteral("bench.fdb"));
    try {
        db::createDatabaseFromFolder(params, (zared::sourceDir() + QStringLiteral("/db/report")), false);
        db::Connection c;
        c.open(params);
        const int codes = fillNozologs(c);
        fillStandards(c, standards);
        std::printf("%d nozologies, %d standards\n", codes, standards);
        QElapsedTimer timer;
        // Started after both fills, so only the rebuild is measured.
        timer.start();
        // The date must not precede the DATEFROM given to the standards, 2024-01-01.
        const int rows = RebuildMes2Noz(c, QDate(2024, 6, 1));
        std::printf("rebuilt the correspondence: %d rows in %.2f s\n", rows, timer.elapsed() / 1000.0);
        return rows > 0 ? 0 : 1;
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
