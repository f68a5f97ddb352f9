// One libFuzzer target per reader; FUZZ_READER (dbf, ini, xlsx, xls, xml, xmlpkg, dbfrec,
// budget) chooses which. File readers get the input as a file in a private folder, as a report
// folder holds it; dbfrec and budget get it as the records of tables with valid headers, so that
// the fields' conversions run rather than the header checks.

#include "FuzzReaders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

const QString& folder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

// Where a package's entries are written, emptied by the reader entry by entry.
const QString& unpackFolder()
{
    static const QString path = [] {
        const QString p = QDir(folder()).filePath(QStringLiteral("temp"));
        QDir().mkpath(p);
        return p;
    }();
    return path;
}

QString writeInput(const uint8_t* data, size_t size, const char* name)
{
    const QString path = QDir(folder()).filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zared;
    const QString reader = QStringLiteral(FUZZ_READER);
    try {
        if (reader == u"dbf")
            fuzz::ReadDbf(writeInput(data, size, "stacion.dbf"));
        else if (reader == u"ini")
            fuzz::ReadIni(writeInput(data, size, "tolvek.ini"));
        else if (reader == u"xlsx")
            fuzz::ReadWorkbook(writeInput(data, size, "sreestr1.xls"));
        else if (reader == u"xls")
            fuzz::ReadWorkbook(writeInput(data, size, "sfakt1.xls"));
        else if (reader == u"xml")
            fuzz::ReadXml(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz.xml"));
        else if (reader == u"xmlpkg")
            fuzz::ReadXmlPackage(writeInput(data, size, "HM340001T34_18031.ZIP"), unpackFolder());
        else if (reader == u"dbfrec") {
            const QString path = QDir(folder()).filePath(QStringLiteral("spr.dbf"));
            fuzz::WriteDbfWithRecords(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
            fuzz::ReadDbfFields(path);
        } else if (reader == u"budget")
            fuzz::ReadBudgetFolder(folder(), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const dbf::DbfError&) {
    } catch (const xlsx::Error&) {
    } catch (const localsql::LocalSqlError&) {
    }
    // Any other exception escapes and counts as a finding: readers end in their own errors.
    return 0;
}
