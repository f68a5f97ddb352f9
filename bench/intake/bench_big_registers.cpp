// A big hospital's month: time and peak memory of reading its register packages and its
// register workbooks.
//
//   bench_big_registers [cases ...]         (default 5000 20000 50000; workbooks 20000 40000 rows)
//
// Each package is written in the shape the package forming writes (platform/testing/
// FormedRegister.h: windows-1251, two blanks a level, a case card and two stays; the persons
// file beside it), as a hospital's package to insurer 2778. Three figures per size,
// each measured in a process of its own so that its peak is that work's alone:
//   read    the register read the way the intake walks it (every ZAP and every SLUCH in it),
//           without a database;
//   detect  the package detection: unpacked, its account and cases read (report database in
//           the process);
//   intake  the detection and the intake of every case into a fresh report database.
// Workbooks: a register of that many rows by 15 columns (texts, numbers, dates), opened and
// every cell read, and shown as Tolvek's file list shows it.
//
// Run with FIREBIRD pointing at a private configuration folder, as scripts/test does.

#include "ChildMeasure.h"
#include "LoadXmlRegisters.h"
#include "XmlPackageDetection.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/testing/FormedRegister.h"
#include "platform/xlsx/Workbook.h"
#include "platform/xlsx/XmlStream.h"
#include "platform/xlsx/ZipPackage.h"
#include "tolvek/core/ExcelRoutines.h"
#include "tolvek/core/TF_XML_load.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace zared;
using zared::bench::measure;

namespace {

const QString kPackage = QStringLiteral("HM340001S34001_18031.zip");
const QString kRegister = QStringLiteral("HM340001S34001_18031");
const QString kPersons = QStringLiteral("LM340001S34001_18031");

// The package of `cases` cases, one a patient; its register's size in bytes.
qint64 writePackage(const QString& folder, int cases)
{
    const testing::FormedRegister formed(kRegister, QStringLiteral("340001"));
    QByteArray reg = formed.head();
    QByteArray pers = formed.personsHead(kPersons);
    for (int i = 1; i <= cases; ++i) {
        const QString id = QString::number(100000 + i);
        reg += formed.zap(i, {id});
        pers += formed.person(id, QStringLiteral("Иванов"));
    }
    reg += formed.tail();
    pers += formed.personsTail();
    QDir().mkpath(folder);
    xlsx::ZipWriter zip;
    zip.add(kPersons + QStringLiteral(".XML"), pers);
    zip.add(kRegister + QStringLiteral(".XML"), reg);
    zip.save(QDir(folder).filePath(kPackage));
    // The register unpacked, as the detection leaves it, for the reading on its own.
    QFile f(QDir(folder).filePath(QStringLiteral("unpacked.xml")));
    if (!f.open(QIODevice::WriteOnly) || f.write(reg) != reg.size())
        throw std::runtime_error("cannot write the register");
    return reg.size();
}

// A register workbook of `rows` rows by 15 columns.
qint64 writeWorkbook(const QString& path, int rows)
{
    xlsx::Workbook book;
    xlsx::Worksheet& s = book.sheet(1);
    s.setText(1, 1, QStringLiteral("Реестр пролеченных больных"));
    for (int r = 2; r <= rows + 1; ++r) {
        const int id = 100000 + r;
        s.setNumber(r, 1, r - 1);
        s.setText(r, 2, QStringLiteral("ИВАНОВ%1").arg(r % 977));
        s.setText(r, 3, QStringLiteral("ИВАН"));
        s.setText(r, 4, QStringLiteral("ПЕТРОВИЧ"));
        s.setDate(r, 5, QDate(1970, 1, 1).addDays(r % 9000));
        s.setText(r, 6, QStringLiteral("%1/18").arg(id));
        s.setText(r, 7, QStringLiteral("34000000%1").arg(id));
        s.setDate(r, 8, QDate(2018, 3, 1));
        s.setDate(r, 9, QDate(2018, 3, 16));
        s.setText(r, 10, QStringLiteral("J18.9"));
        s.setText(r, 11, QStringLiteral("1001"));
        s.setNumber(r, 12, 15);
        s.setNumber(r, 13, 21000.5 + r);
        s.setNumber(r, 14, 2778);
        s.setText(r, 15, QStringLiteral("Терапевтическое"));
    }
    book.saveAs(path);
    return QFileInfo(path).size();
}

db::ConnectionParams freshDatabase(const QString& folder)
{
    db::ConnectionParams p;
    p.database = QDir(folder).filePath(QStringLiteral("stac2018.fdb"));
    QFile::remove(p.database);
    db::createDatabaseFromFolder(p, zared::sourceDir() + QStringLiteral("/db/report"), false, false);
    db::Connection c(db::StatementPath::Direct);
    c.open(p);
    db::Transaction t(c);
    c.execute(QStringLiteral("insert into lpu (id, name) values (1, 'Областная больница')"));
    c.execute(QStringLiteral("insert into lpu_mcod (lpu_id, mcod) values (1, '340001')"));
    c.execute(QStringLiteral("insert into smo (o_cod, o_terr, smocod, terr_okato) values ('2778', '3400', '34001', '18000')"));
    c.execute(QStringLiteral("insert into profil_bed (bed_id, old_bed) values (5, 11)"));
    t.commit();
    return p;
}

struct Detected {
    tolvek::TolvekRunState state;
    double seconds = 0;
};

// What the detection told the user, in one line.
QString told(const dialogs::ScriptedDialogs& script)
{
    QStringList texts;
    for (const dialogs::DialogCall& call : script.messages())
        texts << call.text;
    return texts.join(QStringLiteral(" / ")).replace(u'\r', u' ').replace(u'\n', u' ');
}

void detect(Detected& d, db::Connection& c, const QString& folder)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    tolvek::TF_XML_load window;
    d.state.CurLpuId = 1;
    d.state.CurOplat = 1;
    d.state.SenderCode = 34001;
    intake::DetectionInput in;
    in.ReportFolder = folder;
    in.MonthIndex = 2;
    in.YearText = QStringLiteral("2018");
    in.WhoDetail = 2778;
    in.Codes.FundRegionCode = QStringLiteral("34");
    in.Codes.InsurerCode1 = QStringLiteral("34001");
    in.Codes.InsurerCode2 = QStringLiteral("34002");
    QElapsedTimer t;
    t.start();
    const intake::DetectionResult r = intake::DetectXmlPackages(d.state, c, window, in, true, true);
    d.seconds = t.nsecsElapsed() / 1e9;
    if (!r.Found || !r.Proceed || d.state.RepnList[0].isEmpty())
        throw std::runtime_error(("the package was not taken: " + told(script)).toStdString());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    const bool defaults = sizes.isEmpty();
    if (defaults)
        sizes = {5000, 20000, 50000};
    QTemporaryDir dir;
    for (const int cases : sizes) {
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("report%1").arg(cases));
        std::printf("\n%d cases\n", cases);
        measure(QStringLiteral("write the package"), [&] {
            const qint64 size = writePackage(folder, cases);
            return QStringLiteral("register %1 MB, package %2 MB")
                .arg(double(size) / 1e6, 0, 'f', 1)
                .arg(double(QFileInfo(QDir(folder).filePath(kPackage)).size()) / 1e6, 0, 'f', 1);
        });
        measure(QStringLiteral("read"), [&] {
            QElapsedTimer t;
            t.start();
            int zap = 0, sluch = 0;
            xlsx::XmlReader reader(xlsx::fileSource(QDir(folder).filePath(QStringLiteral("unpacked.xml"))),
                                   QStringLiteral("unpacked.xml"));
            reader.forEach({"ZAP"}, [&](xmlNodePtr node) {
                ++zap;
                sluch += int(xlsx::children(node, "SLUCH").size());
                (void)xlsx::textOf(xlsx::firstChild(xlsx::firstChild(node, "PACIENT"), "ID_PAC"));
            });
            return QStringLiteral("%1 ZAP, %2 SLUCH, %3 µs a case")
                .arg(zap)
                .arg(sluch)
                .arg(double(t.nsecsElapsed()) / 1e3 / std::max(zap, 1), 0, 'f', 1);
        });
        measure(QStringLiteral("detect"), [&] {
            const db::ConnectionParams p = freshDatabase(folder);
            db::Connection c(db::StatementPath::Direct);
            c.open(p);
            Detected d;
            detect(d, c, folder);
            return QStringLiteral("detection %1 s").arg(d.seconds, 0, 'f', 2);
        });
        measure(QStringLiteral("detect and intake"), [&] {
            const db::ConnectionParams p = freshDatabase(folder);
            db::Connection c(db::StatementPath::Direct);
            c.open(p);
            Detected d;
            detect(d, c, folder);
            intake::XmlIntakeSettings settings;
            settings.Year = 2018;
            settings.Month = 3;
            settings.ReportMonthStart = QDate(2018, 3, 1);
            settings.ReportMonthEnd = QDate(2018, 3, 31);
            settings.HomeTerritoryOkato = QStringLiteral("18000");
            settings.OwnPolicyCode = QStringLiteral("34");
            settings.WhoDetail = 2778;
            intake::XmlIntakeContext ctx{d.state, c, nullptr, nullptr, settings, {}, {}};
            QElapsedTimer t;
            t.start();
            {
                db::Transaction half(c);
                int repn = 0;
                intake::LoadXmlRegisters(QStringLiteral("LM"), false, repn, ctx);
                half.commit();
            }
            const double seconds = t.nsecsElapsed() / 1e9;
            return QStringLiteral("detection %1 s, intake %2 s (%3 ms a case), %4 cases taken")
                .arg(d.seconds, 0, 'f', 2)
                .arg(seconds, 0, 'f', 2)
                .arg(seconds * 1e3 / cases, 0, 'f', 2)
                .arg(d.state.PacientList.size());
        });
    }

    for (const int rows : defaults ? QList<int>{20000, 40000} : QList<int>{}) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("sreestr%1.xlsx").arg(rows));
        std::printf("\nworkbook of %d rows by 15 columns\n", rows);
        measure(QStringLiteral("write the workbook"), [&] {
            return QStringLiteral("%1 MB").arg(double(writeWorkbook(path, rows)) / 1e6, 0, 'f', 1);
        });
        measure(QStringLiteral("open and read every cell"), [&] {
            const auto book = xlsx::Workbook::open(path);
            xlsx::Worksheet& s = book->sheet(1);
            qint64 chars = 0;
            for (int r = 1; r <= s.lastRow(); ++r)
                for (int c = 1; c <= 15; ++c)
                    chars += s.valueText(r, c).size();
            return QStringLiteral("%1 rows, %2 characters").arg(s.lastRow()).arg(chars);
        });
        // As Tolvek's file list shows a chosen workbook, on every arrow key that reaches one.
        measure(QStringLiteral("shown in the file list"), [&] {
            QTableWidget view;
            tolvek::ShowWorkbookIn(view, path);
            return QStringLiteral("%1 rows shown").arg(view.rowCount());
        });
    }
    return 0;
}
