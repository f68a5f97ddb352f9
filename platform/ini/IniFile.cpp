#include "IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace zared::ini {

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmedBytes(const QByteArray& bytes)
{
    qsizetype b = 0;
    qsizetype e = bytes.size();
    while (b < e && isBlank(bytes[b]))
        ++b;
    while (e > b && isBlank(bytes[e - 1]))
        --e;
    return bytes.mid(b, e - b);
}

// A value in matching single or double quotes loses them.
QByteArray unquoted(const QByteArray& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasNonAscii(const QByteArray& data)
{
    for (char c : data)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

bool isValidUtf8(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    return !decoder.hasError();
}

} // namespace

QString decodeOem(const QByteArray& bytes)
{
    QStringDecoder decoder("IBM866");
    return decoder(bytes);
}

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName))
{
    reload();
}

void IniFile::reload()
{
    lines_.clear();
    bom_ = false;
    encoding_ = Encoding::Cp1251;
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray data = file.readAll();
    if (data.startsWith(utf8Bom)) {
        bom_ = true;
        encoding_ = Encoding::Utf8;
        data.remove(0, utf8Bom.size());
    } else if (hasNonAscii(data) && isValidUtf8(data)) {
        encoding_ = Encoding::Utf8;
    }
    parse(data);
}

QString IniFile::decode(const QByteArray& bytes) const
{
    if (encoding_ == Encoding::Utf8)
        return QString::fromUtf8(bytes);
    QStringDecoder decoder("windows-1251");
    return decoder(bytes);
}

QByteArray IniFile::encode(const QString& text) const
{
    if (encoding_ == Encoding::Utf8)
        return text.toUtf8();
    QStringEncoder encoder("windows-1251");
    return encoder(text);
}

void IniFile::parse(const QByteArray& data)
{
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype nl = data.indexOf('\n', start);
        Line line;
        if (nl < 0) {
            line.raw = data.mid(start);
            start = data.size();
        } else {
            qsizetype end = nl;
            if (end > start && data[end - 1] == '\r')
                --end;
            line.raw = data.mid(start, end - start);
            line.eol = data.mid(end, nl + 1 - end);
            start = nl + 1;
        }
        line.text = decode(line.raw).trimmed();
        if (line.text.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.text.indexOf(QLatin1Char(']'));
            if (close > 0) {
                line.kind = Line::Section;
                line.name = line.text.mid(1, close - 1).trimmed();
            }
        } else if (!line.text.isEmpty() && !line.text.startsWith(QLatin1Char(';'))) {
            const qsizetype eq = line.text.indexOf(QLatin1Char('='));
            if (eq > 0) {
                line.kind = Line::Key;
                line.name = line.text.left(eq).trimmed();
            }
        }
        lines_.push_back(std::move(line));
    }
}

int IniFile::findSection(const QString& section) const
{
    const QString wanted = section.trimmed();
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && sameName(lines_[i].name, wanted))
            return int(i);
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    size_t i = size_t(header) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return int(i);
}

int IniFile::findKey(const QString& section, const QString& key) const
{
    const int header = findSection(section);
    if (header < 0)
        return -1;
    const QString wanted = key.trimmed();
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && sameName(lines_[i].name, wanted))
            return i;
    return -1;
}

QByteArray IniFile::rawValue(int line) const
{
    const QByteArray& raw = lines_[size_t(line)].raw;
    return unquoted(trimmedBytes(raw.mid(raw.indexOf('=') + 1)));
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Line& line : lines_) {
        if (line.kind != Line::Section)
            continue;
        if (!names.contains(line.name, Qt::CaseInsensitive))
            names << line.name;
    }
    return names;
}

bool IniFile::sectionExists(const QString& section) const
{
    return findSection(section) >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return findKey(section, key) >= 0;
}

QStringList IniFile::readSection(const QString& section) const
{
    QStringList keys;
    const int header = findSection(section);
    if (header < 0)
        return keys;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[size_t(i)].kind == Line::Key && !keys.contains(lines_[size_t(i)].name, Qt::CaseInsensitive))
            keys << lines_[size_t(i)].name;
    return keys;
}

QList<QPair<QString, QString>> IniFile::readSectionValues(const QString& section) const
{
    QList<QPair<QString, QString>> values;
    for (const QString& key : readSection(section))
        values.append({key, readString(section, key, QString())});
    return values;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int line = findKey(section, key);
    return line < 0 ? defaultValue : decode(rawValue(line));
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const QString text = readString(section, key, QString()).trimmed();
    if (text.isEmpty())
        return defaultValue;
    bool ok = false;
    int value = 0;
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toInt(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QString IniFile::readOemString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int line = findKey(section, key);
    if (line < 0)
        return defaultValue;
    const QByteArray raw = rawValue(line);
    return encoding_ == Encoding::Utf8 ? QString::fromUtf8(raw) : decodeOem(raw);
}

QByteArray IniFile::lineEnding() const
{
    for (const Line& line : lines_)
        if (!line.eol.isEmpty())
            return line.eol;
    return QByteArrayLiteral("\r\n");
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    return writeBytes(section, key, encode(value));
}

bool IniFile::writeOemString(const QString& section, const QString& key, const QString& value)
{
    if (encoding_ == Encoding::Utf8)
        return writeBytes(section, key, value.toUtf8());
    QStringEncoder encoder("IBM866");
    return writeBytes(section, key, encoder(value));
}

bool IniFile::writeBytes(const QString& section, const QString& key, const QByteArray& encodedValue)
{
    const std::vector<Line> before = lines_;
    const QByteArray eol = lineEnding();
    auto makeLine = [&](const QByteArray& raw) {
        Line line;
        line.raw = raw;
        line.eol = eol;
        line.text = decode(raw).trimmed();
        return line;
    };

    const int existing = findKey(section, key);
    if (existing >= 0) {
        Line& line = lines_[size_t(existing)];
        // keep the key and any blanks after "=" exactly as they were
        qsizetype at = line.raw.indexOf('=') + 1;
        while (at < line.raw.size() && isBlank(line.raw[at]))
            ++at;
        line.raw = line.raw.left(at) + encodedValue;
        line.text = decode(line.raw).trimmed();
    } else {
        Line keyLine = makeLine(encode(key.trimmed()) + '=' + encodedValue);
        keyLine.kind = Line::Key;
        keyLine.name = key.trimmed();
        const int header = findSection(section);
        if (header >= 0) {
            // after the section's last non-blank line, so blank separators stay in place
            int at = sectionEnd(header);
            while (at - 1 > header && lines_[size_t(at - 1)].text.isEmpty())
                --at;
            if (lines_[size_t(at - 1)].eol.isEmpty())
                lines_[size_t(at - 1)].eol = eol;
            lines_.insert(lines_.begin() + at, keyLine);
        } else {
            if (!lines_.empty() && lines_.back().eol.isEmpty())
                lines_.back().eol = eol;
            Line header = makeLine(encode(QLatin1Char('[') + section.trimmed() + QLatin1Char(']')));
            header.kind = Line::Section;
            header.name = section.trimmed();
            lines_.push_back(header);
            lines_.push_back(keyLine);
        }
    }
    if (!save()) {
        lines_ = before;
        return false;
    }
    return true;
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::save() const
{
    QByteArray data;
    if (bom_)
        data += utf8Bom;
    for (const Line& line : lines_)
        data += line.raw + line.eol;
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

} // namespace zared::ini
