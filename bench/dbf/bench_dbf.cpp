// Figures for the dBase and local SQL layers: bench_dbf [folder] [cases]
//   1. writes a "stacion.dbf" of 100,000 cases, reads every field of every record and packs a copy
//      with every tenth record deleted;
//   2. writes a report folder of 50,000 cases with two stays each and loads it into local
//      SQL with the identification query of the intake;
//   3. loads a table of 30 records whose memo points at one block of 10 MB, one of 30 records
//      with a memo of 900 KB each, and one of 2,000 records taking two memos of 1 MB in turn,
//      and prints what their memos hold and took to read.
// Prints sizes, times and rates. The folder defaults to a temporary one.

#include "DbfTable.h"
#include "HospitalTables.h"
#include "LocalSql.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

using namespace zared;

namespace {

void writeCases(const QString& folder, int count, bool withStays)
{
    dbf::DbfTable st = dbf::DbfTable::create(QDir(folder).filePath("stacion.dbf"),
                                             hospital::stacionTable().dbfStructure(), {dbf::CodePage::Cp866, true});
    std::optional<dbf::DbfTable> mtl;
    if (withStays)
        mtl = dbf::DbfTable::create(QDir(folder).filePath("mtl.dbf"), hospital::mtlTable().dbfStructure(),
                                    {dbf::CodePage::Cp866, true});
    const QDate base(2024, 3, 1);
    for (int i = 1; i <= count; ++i) {
        st.append({{"ID", i},
                   {"TIP_STAC", 1 + i % 4},
                   {"FAMILY", QStringLiteral("Фамилия%1").arg(i % 977)},
                   {"NAME", QStringLiteral("Имя%1").arg(i % 131)},
                   {"FATHER", QStringLiteral("Отчество%1").arg(i % 89)},
                   {"POL", 1 + i % 2},
                   {"DR", QDate(1940, 1, 1).addDays(i % 25000)},
                   {"OBL", 46},
                   {"NOMIB", 100000 + i},
                   {"SOCIUM", "1"},
                   {"IN_STAC", base.addDays(i % 20)},
                   {"OUT_STAC", base.addDays(i % 20 + 5)},
                   {"DZ", base.addDays(i % 20 + 5)},
                   {"RES_LECEN", 1},
                   {"POL_OBL", i % 10 ? "4600" : "4500"},
                   {"POLIS", i % 2 ? "2778" : "2779"},
                   {"MCOD", "123456"},
                   {"HASH", "0123456789ABCDEF0123456789ABCDEF"},
                   {"STAC_DIAG", "I10"},
                   {"F_PLACEW", QStringLiteral("Место работы %1").arg(i)}});
        if (mtl) {
            for (int n = 1; n <= 2; ++n)
                mtl->append({{"ID", i}, {"NOM_MTL", n}, {"OPLAT", 1}, {"KOD_MES", 1000000 + i}, {"START", base},
                             {"END", base.addDays(5)}, {"STAC_DIAG", "I10"}, {"APPEND", 0}, {"APP_KD", 0},
                             {"VR_SPEC", "27"}});
        }
    }
}

double mb(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

// A FoxPro table of `records` records with a memo field each pointing at one of `memos` memos of
// `memoBytes` bytes of text, the records taking them in turn.
void writeMemoTable(const QString& folder, int records, qint64 memoBytes, int memos)
{
    constexpr int blockSize = 512;
    const qint64 blocksPerMemo = (8 + memoBytes + blockSize - 1) / blockSize;
    QFile memo(QDir(folder).filePath("notes.fpt"));
    memo.open(QIODevice::WriteOnly);
    QByteArray header(blockSize, '\0');
    header[6] = char(blockSize >> 8);
    memo.write(header);
    const QByteArray text(int(memoBytes), 'x');
    for (int m = 0; m < memos; ++m) {
        QByteArray block(8, '\0');
        block[3] = 1;
        for (int i = 0; i < 4; ++i)
            block[4 + i] = char((memoBytes >> (8 * (3 - i))) & 0xFF);
        block += text;
        block.resize(blocksPerMemo * blockSize, '\0');
        memo.write(block);
    }
    memo.close();
    QByteArray dbf(32, '\0');
    dbf[0] = char(0x30);
    for (int i = 0; i < 4; ++i)
        dbf[4 + i] = char((records >> (8 * i)) & 0xFF);
    const int headerLength = 32 + 32 + 1;
    dbf[8] = char(headerLength);
    dbf[10] = char(1 + 4);
    dbf[29] = char(0x65);
    QByteArray field(32, '\0');
    std::memcpy(field.data(), "NOTE", 4);
    field[11] = 'M';
    field[12] = 1;
    field[16] = 4;
    dbf += field + QByteArray(1, 0x0D);
    for (int r = 0; r < records; ++r) {
        const qint64 block = 1 + (r % memos) * blocksPerMemo;
        dbf += ' ';
        for (int i = 0; i < 4; ++i)
            dbf += char((block >> (8 * i)) & 0xFF);
    }
    dbf += char(0x1A);
    QFile table(QDir(folder).filePath("notes.dbf"));
    table.open(QIODevice::WriteOnly);
    table.write(dbf);
}

// Processor time of the process so far (user and system), in seconds.
double cpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of the process so far, in MB.
double peakMb()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const int cases = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50000;

    // 1. Reading a large stacion.dbf.
    const QString readDir = QDir(root).filePath("read");
    QDir().mkpath(readDir);
    QElapsedTimer t;
    t.start();
    writeCases(readDir, 100000, false);
    const double writeS = t.elapsed() / 1000.0;
    const QString stPath = QDir(readDir).filePath("stacion.dbf");
    const qint64 stSize = QFileInfo(stPath).size();

    t.restart();
    dbf::DbfTable st = dbf::DbfTable::open(stPath);
    qint64 nonNull = 0, rows = 0;
    for (dbf::DbfCursor c(st); !c.eof(); c.next()) {
        const dbf::DbfRecord& r = c.record();
        for (int f = 0; f < st.fieldCount(); ++f)
            nonNull += r.value(f).isValid();
        ++rows;
    }
    const double readS = t.elapsed() / 1000.0;
    std::printf("stacion.dbf: %lld rows, %.1f MB (record %d bytes, %d fields)\n", (long long)rows, mb(stSize),
                st.recordLength(), st.fieldCount());
    std::printf("  write (append one by one): %.2f s\n", writeS);
    std::printf("  read every field:          %.2f s, %.1f MB/s, %.0f rows/s (%lld values)\n", readS,
                mb(stSize) / readS, rows / readS, (long long)nonNull);

    // 1a. Packing it, every tenth row deleted: the processor time of five packs of a fresh copy.
    st.close();
    double packCpu = 0, packWall = 0;
    int packedRows = 0;
    for (int pass = 0; pass < 5; ++pass) {
        const QString copy = QDir(readDir).filePath("packed.dbf");
        QFile::remove(copy);
        QFile::copy(stPath, copy);
        {
            dbf::DbfTable d = dbf::DbfTable::open(copy, {dbf::OpenMode::ReadWrite});
            for (int i = 0; i < d.recordCount(); i += 10)
                d.setDeleted(i);
        }
        dbf::DbfTable p = dbf::DbfTable::open(copy, {dbf::OpenMode::Exclusive});
        const double cpuBefore = cpuSeconds();
        t.restart();
        p.pack();
        packWall += t.elapsed() / 1000.0;
        packCpu += cpuSeconds() - cpuBefore;
        packedRows = p.recordCount();
    }
    std::printf("  pack (every tenth deleted, %d kept): %.3f s processor, %.3f s in all, per pack\n", packedRows,
                packCpu / 5, packWall / 5);

    // 2. Loading a report folder into local SQL.
    const QString folder = QDir(root).filePath("folder");
    QDir().mkpath(folder);
    writeCases(folder, cases, true);
    const qint64 folderSize = QFileInfo(QDir(folder).filePath("stacion.dbf")).size() +
                              QFileInfo(QDir(folder).filePath("mtl.dbf")).size();
    t.restart();
    localsql::LocalDatabase db(folder);
    localsql::LocalQuery q(db, "Select distinct s.id,s.polis,s.mcod,s.hash,family,name,father,nomib, s.pol_obl "
                               "from stacion.dbf s join mtl.dbf m on m.id=s.id where (s.tip_stac=:t) and "
                               "(((s.out_stac>=:ps) and (s.out_stac<=:pp) and (s.res_lecen<>6)) or "
                               "((s.dz>=:ps) and (s.dz<=:pp) and (s.res_lecen=6))) and "
                               "(m.oplat=:oplat and m.oplat in (1,6,7))");
    q.bindValue("t", 1);
    q.bindValue("ps", QDate(2024, 3, 1));
    q.bindValue("pp", QDate(2024, 3, 31));
    q.bindValue("oplat", 1);
    q.exec();
    const double loadS = t.elapsed() / 1000.0;
    t.restart();
    q.exec(); // tables already loaded
    const double againS = t.elapsed() / 1000.0;
    std::printf("report folder: %d cases, %d stays, %.1f MB of stacion.dbf + mtl.dbf\n", cases, cases * 2,
                mb(folderSize));
    std::printf("  load and identification query: %.2f s (%d rows)\n", loadS, q.size());
    std::printf("  the same query again:           %.2f s\n", againS);

    // 3. Memo fields no statement needs, within their bounds.
    const struct {
        const char* name;
        int records;
        qint64 memoBytes;
        int memos;
    } memoTables[] = {{"memo-shared", 30, 10LL << 20, 1}, {"memo-each", 30, 900LL << 10, 30}, {"memo-turns", 2000, 1LL << 20, 2}};
    for (const auto& m : memoTables) {
        const QString memoDir = QDir(root).filePath(m.name);
        QDir().mkpath(memoDir);
        writeMemoTable(memoDir, m.records, m.memoBytes, m.memos);
        t.restart();
        localsql::LocalDatabase memoDb(memoDir);
        localsql::LocalQuery all(memoDb, "select count(*), count(NOTE) from notes");
        all.exec();
        const localsql::MemoUse use = memoDb.memoUse("notes");
        std::printf("%d records, %d memo(s) of %.1f MB in turn: %d read, %d named; memo text held %.1f MB, read "
                    "%.1f MB; %.2f s; peak %.0f MB\n",
                    m.records, m.memos, mb(m.memoBytes), all.value(0, 1).toInt(),
                    int(memoDb.unconvertedValues("notes").size()), mb(use.held), mb(use.read), t.elapsed() / 1000.0,
                    peakMb());
    }
    return 0;
}
