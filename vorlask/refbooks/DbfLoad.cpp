#include "DbfLoad.h"

#include "platform/dialogs/Failure.h"
#include "platform/db/ColumnCheck.h"

#include "platform/dialogs/Dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProgressBar>
#include <QStringDecoder>
#include <QStringEncoder>

namespace zared::vorlask {

namespace {

bool kindFits(char kind, char type)
{
    switch (kind) {
    case 'C': return type == 'C';
    case 'N': return type == 'N' || type == 'F' || type == 'I' || type == 'B' || type == 'Y';
    case 'D': return type == 'D' || type == 'T';
    default: return false;
    }
}

} // namespace

QString UnreadableValue(const dbf::DbfTable& table, const dbf::DbfRecord& record, const QString& field)
{
    const int i = table.fieldIndex(field);
    if (i < 0)
        return QString();
    const QByteArray raw = record.raw(i);
    const char type = table.fields()[i].type;
    // FoxPro's binary fields are all zero bytes when empty, the others blank.
    const bool blank = (type == 'I' || type == 'B' || type == 'Y' || type == 'T')
        ? raw.count('\0') == raw.size()
        : raw.trimmed().replace('\0', QByteArray()).isEmpty();
    if (blank)
        return QString();
    const QVariant v = record.value(i);
    const bool reads = v.isValid() && (v.typeId() != QMetaType::QDateTime || v.toDateTime().isValid())
        && (v.typeId() != QMetaType::QDate || v.toDate().isValid());
    if (reads)
        return QString();
    QString written = QString::fromLatin1(raw).trimmed();
    written.remove(QChar(0));
    const bool date = type == 'D' || type == 'T';
    return QStringLiteral("поле %1, значение \"%2\" не является %3")
        .arg(field, written, date ? QStringLiteral("датой") : QStringLiteral("числом"));
}

QString DbfSource::validate(const dbf::DbfTable& table, const QList<ExpectedField>& fields)
{
    for (const ExpectedField& f : fields) {
        const int i = table.fieldIndex(QString::fromLatin1(f.name));
        if (i < 0)
            return QStringLiteral("В файле нет поля ") + QString::fromLatin1(f.name);
        if (!kindFits(f.kind, table.fields()[i].type))
            return QStringLiteral("Поле %1 имеет неподходящий тип %2").arg(QString::fromLatin1(f.name)).arg(QChar(table.fields()[i].type));
    }
    for (dbf::DbfCursor c(table); !c.eof(); c.next()) {
        // A date or number that is written but does not read refuses the whole file: stored
        // as NULL it would mean something else (an open period, a row never valid).
        for (const ExpectedField& f : fields) {
            if (f.kind == 'C')
                continue;
            const QString bad = UnreadableValue(table, c.record(), QString::fromLatin1(f.name));
            if (!bad.isEmpty())
                return DbfRecordFailure(table.path(), c.record().recordNumber(), bad);
        }
        for (const ExpectedField& f : fields) {
            if (f.required && c.record().isNull(QString::fromLatin1(f.name)))
                return QStringLiteral("Запись %1: не заполнено поле %2")
                    .arg(c.record().recordNumber() + 1)
                    .arg(QString::fromLatin1(f.name));
        }
    }
    return QString();
}

bool DbfSource::open(const QString& path, const QList<ExpectedField>& fields, const QString& failureText)
{
    QString reason;
    try {
        table_ = dbf::DbfTable::open(path);
        reason = validate(table_, fields);
    } catch (const dbf::DbfError& e) {
        reason = e.message();
    }
    if (reason.isEmpty())
        return true;
    table_.close();
    dialogs::dialogs().error(QStringLiteral("Ошибка"), failureText + QStringLiteral("\n") + reason);
    return false;
}

QVariant DbfDecimal(const dbf::DbfRecord& record, const QString& field, int scale)
{
    const std::optional<qint64> v = record.toScaled(field, scale);
    // A value that is no number, is too wide, or has more decimals than the column keeps is
    // handed on as written: the check of the column it goes into refuses it by name, where
    // cutting it here would store another amount.
    QString written = record.numberAsWritten(field);
    written.replace(u',', u'.');
    if (!v)
        return written.isEmpty() ? QVariant() : QVariant(written);
    if (const qsizetype point = written.indexOf(u'.'); point >= 0) {
        qsizetype end = written.size();
        while (end > point + 1 && written[end - 1] == u'0')
            --end;
        if (end - point - 1 > scale)
            return written;
    }
    const qint64 a = *v < 0 ? -*v : *v;
    qint64 unit = 1;
    for (int i = 0; i < scale; ++i)
        unit *= 10;
    QString text = QString::number(a / unit);
    if (scale > 0)
        text += QLatin1Char('.') + QStringLiteral("%1").arg(a % unit, scale, 10, QLatin1Char('0'));
    return *v < 0 ? QLatin1Char('-') + text : text;
}

QVariant DbfMoney(const dbf::DbfRecord& record, const QString& field) { return DbfDecimal(record, field, 2); }

QString DbfRecordFailure(const QString& file, int recordNumber, const QString& reason)
{
    return QStringLiteral("%1, запись %2: %3").arg(QFileInfo(file).fileName()).arg(recordNumber + 1).arg(reason);
}

QString DbfWriteFailure(const QString& file, int recordNumber, const db::DbError& error,
                        const std::function<QString(const QString&)>& fieldOf)
{
    const auto* value = dynamic_cast<const db::ColumnValueError*>(&error);
    if (!value)
        return DbfRecordFailure(file, recordNumber, dialogs::describeFailure(error));
    const QString field = fieldOf ? fieldOf(value->column()) : value->column();
    return DbfRecordFailure(file, recordNumber,
                            QStringLiteral("поле %1, значение \"%2\" не помещается в %3.%4: %5")
                                .arg(field.isEmpty() ? value->column() : field, value->value(), value->table(),
                                     value->column(), value->reason()));
}

QVariant DbfDate(const dbf::DbfRecord& record, const QString& field)
{
    const QDate d = record.toDate(field);
    return d.isValid() ? QVariant(d) : QVariant();
}

namespace {
LoadProgress& progressSink()
{
    static LoadProgress sink;
    return sink;
}
} // namespace

void SetLoadProgress(LoadProgress progress) { progressSink() = std::move(progress); }

void LoadStep(int done, int total)
{
    if (progressSink())
        progressSink()(done, total);
    QCoreApplication::processEvents();
}

bool RunPageLoad(QProgressBar* bar, const std::function<void()>& work)
{
    static bool running = false;
    if (running)
        return false;
    running = true;
    SetLoadProgress([bar](int done, int total) {
        if (!bar)
            return;
        bar->setMaximum(std::max(1, total));
        bar->setValue(std::min(done, bar->maximum()));
    });
    auto restore = [bar] {
        SetLoadProgress({});
        if (bar)
            bar->setValue(0);
        running = false;
    };
    try {
        work();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return true;
}

QString OemToChar(const QString& text)
{
    QStringEncoder asWindows("windows-1251");
    QStringDecoder asDos("IBM866");
    return asDos(asWindows(text));
}

} // namespace zared::vorlask
