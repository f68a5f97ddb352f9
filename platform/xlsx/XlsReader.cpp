// Legacy .xls workbooks (BIFF), read through FreeXL in a child process: values only, no
// formats. FreeXL has read outside its buffers on malformed files; a hospital's file must end
// in a refusal, never in undefined behaviour inside the program.
#include "Workbook.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace zared::xlsx {

namespace {

// Runs a separate dump program on the workbook, collects its standard output in memory and turns
// the tab-separated records into cells. dumpProgram picks the executable, readXls supervises the
// child and parses the records, and unescape restores names and text fields. Parsing begins once
// the child has ended normally and its closing record has arrived, so a child that crashes or
// stalls leaves the workbook untouched.
constexpr int kTimeoutMs = 120000;
constexpr qsizetype kMaxDumpBytes = 256LL * 1024 * 1024;

// The environment variable wins, then an executable beside the program, then the path fixed at
// build time. The program's directory is asked for only when a QCoreApplication exists, because Qt
// needs one to know it.
QString dumpProgram()
{
    const QString own = qEnvironmentVariable("ZARED_XLSDUMP");
    if (!own.isEmpty())
        return own;
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zared-xlsdump"));
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral(ZARED_XLSDUMP_PATH);
}

// Undoes backslash escapes on raw bytes and decodes UTF-8 afterwards; a backslash is plain ASCII,
// so it can't occur inside a multi-byte character. A backslash before an unlisted character yields
// that character, so two become one; a lone one at the end stays.
QString unescape(const QByteArray& raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            const char n = raw[++i];
            c = n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

} // namespace

// Fills an empty workbook from a BIFF file. Numbers become numbers, texts texts, and dates
// date serials with the format "dd.mm.yyyy" so that they read as the spreadsheet shows them.
void readXls(Workbook& book, const QString& path)
{
    const auto fail = [&](const QString& why) {
        return Error(QStringLiteral("Не удалось прочитать книгу Excel \"%1\"").arg(path)
                     + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    };

    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(dumpProgram(), {path});
    if (!child.waitForStarted(kTimeoutMs))
        throw fail(QStringLiteral("не запускается программа чтения .xls"));
    QByteArray dump;
    // Reading has its own two minutes, counted from here and not from the launch.
    const QDeadlineTimer deadline(kTimeoutMs);
    while (child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(200);
        dump += child.readAllStandardOutput();
        if (dump.size() > kMaxDumpBytes || deadline.hasExpired()) {
            child.kill();
            // Waiting after the kill lets the child end before the exception destroys the
            // QProcess.
            child.waitForFinished();
            throw fail(dump.size() > kMaxDumpBytes ? QStringLiteral("слишком большой объем данных")
                                                   : QStringLiteral("чтение длится слишком долго"));
        }
    }
    dump += child.readAllStandardOutput();
    // The closing E record shows that the dump was written to its end; exit code 0 alone would not
    // reveal lost output.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !dump.endsWith("E\n"))
        throw fail(QString());

    Style dateStyle;
    dateStyle.numberFormat = QStringLiteral("dd.mm.yyyy");
    Style dateTimeStyle;
    dateTimeStyle.numberFormat = QStringLiteral("dd.mm.yyyy hh:mm:ss");
    Style timeStyle;
    timeStyle.numberFormat = QStringLiteral("hh:mm:ss");
    Worksheet* sheet = nullptr;
    dump.chop(2);
    for (const QByteArray& line : dump.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith("S\t")) {
            sheet = &book.addSheet(unescape(line.mid(2)));
            continue;
        }
        const QList<QByteArray> f = line.split('\t');
        bool okRow = false, okCol = false;
        // A cell record is tag, row, column and value. With another field count okRow stays false,
        // so the check below refuses it, as it does a cell that comes before the first S record.
        const int row = f.size() == 4 ? f[1].toInt(&okRow) : 0;
        const int col = f.size() == 4 ? f[2].toInt(&okCol) : 0;
        if (!sheet || !okRow || !okCol || row < 1 || row > kMaxRows || col < 1 || col > kMaxCols)
            throw fail(QString());
        const QByteArray& tag = f[0];
        if (tag == "I") {
            sheet->setNumber(row, col, double(f[3].toLongLong()));
        } else if (tag == "N") {
            sheet->setNumber(row, col, f[3].toDouble());
        } else if (tag == "T") {
            sheet->setText(row, col, unescape(f[3]));
        } else if (tag == "D") {
            sheet->setNumber(row, col, dateToSerial(QDate::fromString(unescape(f[3]), QStringLiteral("yyyy-MM-dd"))));
            sheet->setStyle(row, col, dateStyle);
        } else if (tag == "DT") {
            sheet->setNumber(row, col, dateTimeToSerial(QDateTime::fromString(unescape(f[3]),
                                                                              QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
            sheet->setStyle(row, col, dateTimeStyle);
        } else if (tag == "TM") {
            const QTime t = QTime::fromString(unescape(f[3]), QStringLiteral("HH:mm:ss"));
            // A time is stored as a fraction of a day: 06:00:00 is 21600000 ms, which gives 0.25.
            sheet->setNumber(row, col, t.msecsSinceStartOfDay() / 86400000.0);
            sheet->setStyle(row, col, timeStyle);
        } else {
            throw fail(QString());
        }
    }
}

} // namespace zared::xlsx
