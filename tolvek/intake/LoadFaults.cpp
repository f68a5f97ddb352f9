#include "LoadFaults.h"

#include "ActWriter.h"
#include "CaseLoader.h"

#include "platform/db/ColumnCheck.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace zared::intake {

namespace {

bool blank(const QVariant& v)
{
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
}

// The whole number a value reads as; nullopt when it reads as none.
std::optional<qint64> wholeNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return qint64(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return std::nullopt;
    default: {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    }
}

const QString kOutOfRange = QStringLiteral("вне допустимого диапазона целых чисел");

// Whether a text that reads as no whole number is one all the same, of more digits than a
// number holds: it is named so, not as no number.
bool tooLongANumber(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray)
        return false;
    const QString t = v.toString().trimmed();
    const qsizetype from = t.startsWith(u'-') || t.startsWith(u'+') ? 1 : 0;
    if (t.size() <= from)
        return false;
    for (qsizetype i = from; i < t.size(); ++i)
        if (t.at(i) < u'0' || t.at(i) > u'9')
            return false;
    return true;
}

// Why a value that reads as no whole number does not.
QString notAWholeNumber(const QVariant& v)
{
    return tooLongANumber(v) ? kOutOfRange : QStringLiteral("не является целым числом");
}

// Whether the act (CP1251) shows the character as it is.
bool showable(QChar c)
{
    if (!c.isPrint())
        return false;
    const QByteArray bytes = QStringEncoder("windows-1251").encode(QString(c));
    return QStringDecoder("windows-1251").decode(bytes) == QString(c);
}

// The character's code in the file: a character the act cannot show comes from a CP866 table
// (the other code page the tables are read in is the act's own) or is a control character,
// whose code is the same in both.
QString fileCode(QChar c)
{
    if (c.unicode() < 0x80)
        return QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    QStringEncoder encoder("IBM866");
    const QByteArray bytes = encoder.encode(QString(c));
    if (!encoder.hasError() && bytes.size() == 1 && QStringDecoder("IBM866").decode(bytes) == QString(c))
        return QStringLiteral("%1").arg(quint8(bytes.at(0)), 2, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
}

// The value in quotes as the act can show it: a character the act cannot write or that prints
// nothing stands as "?", and the codes of such characters follow, so that the operator finds
// the value in the file.
QString shownValue(const QString& value)
{
    QString shown;
    QStringList codes;
    for (const QChar c : value) {
        if (showable(c)) {
            shown += c;
        } else {
            shown += QLatin1Char('?');
            codes << fileCode(c);
        }
    }
    QString out = QLatin1Char('"') + shown + QLatin1Char('"');
    if (!codes.isEmpty())
        out += QStringLiteral(" (коды байтов: ") + codes.join(QLatin1Char(' ')) + QLatin1Char(')');
    return out;
}

} // namespace

QString UnreadableAs(FieldUse use, const QVariant& value)
{
    if (blank(value))
        return {};
    switch (use) {
    case FieldUse::AsStored:
        return {};
    case FieldUse::Number:
        return wholeNumber(value) ? QString() : notAWholeNumber(value);
    case FieldUse::Count: {
        const std::optional<qint64> n = wholeNumber(value);
        if (!n)
            return notAWholeNumber(value);
        return *n < 0 ? QStringLiteral("не может быть отрицательным") : QString();
    }
    case FieldUse::Date:
        if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
            return value.toDate().isValid() ? QString() : QStringLiteral("не является датой");
        if (value.typeId() == QMetaType::QString && QDate::fromString(value.toString().trimmed(), Qt::ISODate).isValid())
            return {};
        return QStringLiteral("не является датой");
    }
    return {};
}

QString UnconvertedReason(const localsql::UnconvertedValue& v)
{
    if (v.outOfRange)
        return kOutOfRange;
    switch (v.type) {
    case 'D':
        return QStringLiteral("не является датой");
    case 'L':
        return QStringLiteral("не является логическим значением");
    default:
        return QStringLiteral("не является числом");
    }
}

UnconvertedByRecord IndexUnconverted(const QList<localsql::UnconvertedValue>& values)
{
    UnconvertedByRecord index;
    for (const localsql::UnconvertedValue& v : values)
        index[v.record].insert(v.field.toUpper(), v);
    return index;
}

namespace {

// The names of a list of fields as a row's keys, made once for the list instead of once for
// every field of every record looked at; a list at the address of another is told apart by its
// names' texts.
const QStringList& fieldKeys(const FieldUses& uses)
{
    struct Keys {
        QList<const char*> names;
        QStringList keys;
    };
    thread_local std::unordered_map<const FieldUses*, Keys> known;
    Keys& k = known[&uses];
    bool same = k.names.size() == uses.size();
    for (qsizetype i = 0; same && i < uses.size(); ++i)
        same = k.names.at(i) == uses.at(i).first || std::strcmp(k.names.at(i), uses.at(i).first) == 0;
    if (!same) {
        k = Keys{};
        for (const auto& [name, use] : uses) {
            k.names << name;
            k.keys << QString::fromLatin1(name);
        }
    }
    return k.keys;
}

} // namespace

QList<LoadFault> RecordFaults(const QString& file, const SqlRow& row, const QString& nomib, const FieldUses& uses,
                              const UnconvertedByRecord& unconverted)
{
    QList<LoadFault> faults;
    const int record = row.value(kRecordNumber).toInt();
    const auto found = unconverted.constFind(record);
    const QStringList& keys = fieldKeys(uses);
    for (qsizetype i = 0; i < uses.size(); ++i) {
        const FieldUse& use = uses.at(i).second;
        const QString& field = keys.at(i);
        if (found != unconverted.constEnd()) {
            const auto v = found->constFind(field);
            if (v != found->constEnd()) {
                faults.append({file, record, nomib, field, v->text, UnconvertedReason(*v)});
                continue;
            }
        }
        const QVariant* value = row.find(field);
        if (!value)
            continue;
        const QString reason = UnreadableAs(use, *value);
        if (!reason.isEmpty())
            faults.append({file, record, nomib, field, load::FieldText(*value).trimmed(), reason});
    }
    return faults;
}

LoadFault ColumnFault(const QString& file, int record, const QString& nomib, const db::ColumnValueError& e)
{
    return {file, record, nomib, load::SourceField(e.table(), e.column()), e.value(),
            QString::fromUtf8(e.fault() == db::ColumnValueError::Fault::DoesNotFit ? "не помещается в поле %1.%2 (%3)"
                                                                                    : "не подходит для поля %1.%2 (%3)")
                .arg(e.table(), e.column(), e.reason())};
}

QString LoadFaultLine(const LoadFault& f)
{
    QString line = f.file + QStringLiteral(", запись ") + QString::number(f.record);
    if (!f.nomib.trimmed().isEmpty())
        line += QStringLiteral(", ист.бол. ") + f.nomib.trimmed();
    return line + QStringLiteral(", поле ") + f.field + QStringLiteral(": значение ") + shownValue(f.value) + QLatin1Char(' ')
        + f.reason + QLatin1Char('.');
}

void WriteLoadFaults(ActWriter& act, const QList<LoadFault>& faults, int refusedCases)
{
    if (faults.isEmpty())
        return;
    act.line();
    act.line(QStringLiteral("Обнаружены значения, которые не могут быть загружены; случаи с ними не приняты:"));
    for (const LoadFault& f : faults)
        act.line(LoadFaultLine(f));
    act.line(QStringLiteral("Не принято случаев: ") + QString::number(refusedCases) + QLatin1Char('.'));
}

QList<UnreadableMemo> UnreadableMemos(const QString& file, const QList<localsql::UnconvertedValue>& values)
{
    QList<UnreadableMemo> out;
    for (const localsql::UnconvertedValue& v : values)
        if (v.type == 'M')
            out.append({file, v.record, v.field, v.text});
    return out;
}

void WriteUnreadableMemos(ActWriter& act, const QList<UnreadableMemo>& memos)
{
    if (memos.isEmpty())
        return;
    // One line per file, field and reason, in the order met: a memo file that is missing makes
    // every record's memo unreadable, which one line tells. So does a memo file cut short, whose
    // reasons differ from record to record only in their numbers (the block each record names):
    // a number that differs within the line reads "…".
    static const QRegularExpression number(QStringLiteral("\\d+"));
    const auto numbersOf = [](const QString& reason) {
        QStringList out;
        for (auto it = number.globalMatch(reason); it.hasNext();)
            out << it.next().captured();
        return out;
    };
    struct Group {
        QString file, field, kind;
        QString reason;      // the first record's
        QStringList numbers; // of that reason
        QList<bool> varies;  // for each of them: another record's reason has another there
        QList<int> records;
    };
    QList<Group> groups;
    for (const UnreadableMemo& m : memos) {
        const QString kind = QString(m.reason).replace(number, QStringLiteral("#"));
        const QStringList numbers = numbersOf(m.reason);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) {
            return x.file == m.file && x.field == m.field && x.kind == kind;
        });
        if (g == groups.end()) {
            groups.append({m.file, m.field, kind, m.reason, numbers, QList<bool>(numbers.size(), false), {m.record}});
            continue;
        }
        for (qsizetype k = 0; k < numbers.size() && k < g->numbers.size(); ++k)
            if (numbers.at(k) != g->numbers.at(k))
                g->varies[k] = true;
        g->records.append(m.record);
    }
    constexpr int kListed = 10;
    act.line();
    act.line(QStringLiteral("Не прочитаны поля примечаний (при приеме они не используются и прочитаны как пустые):"));
    for (const Group& g : groups) {
        QStringList numbers;
        for (int i = 0; i < g.records.size() && i < kListed; ++i)
            numbers << QString::number(g.records.at(i));
        QString records = (g.records.size() == 1 ? QStringLiteral("запись ") : QStringLiteral("записи "))
            + numbers.join(QStringLiteral(", "));
        if (g.records.size() > kListed)
            records += QStringLiteral(", … (всего %1)").arg(g.records.size());
        QString reason;
        qsizetype at = 0;
        int k = 0;
        for (auto it = number.globalMatch(g.reason); it.hasNext(); ++k) {
            const QRegularExpressionMatch n = it.next();
            reason += g.reason.mid(at, n.capturedStart() - at) + (g.varies.value(k) ? QStringLiteral("…") : n.captured());
            at = n.capturedEnd();
        }
        reason += g.reason.mid(at);
        act.line(g.file + QStringLiteral(", поле ") + g.field + QStringLiteral(", ") + records + QStringLiteral(": ") + reason
                 + QLatin1Char('.'));
    }
}

} // namespace zared::intake
