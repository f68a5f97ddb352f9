#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

namespace zared::ini {

enum class Encoding { Cp1251, Utf8 };

// A settings file of [sections] with key=value lines, read and written the way
// the programs always did: section and key names compare case-insensitively,
// blanks around names and values are dropped, a value in matching quotes loses
// them, lines starting with ";" are comments, a missing key or a malformed
// number gives the caller's default, and a missing file has no keys.
//
// The file may be CP1251 or UTF-8: it is UTF-8 when it starts with a UTF-8 byte
// order mark or is valid UTF-8 holding non-ASCII text, else CP1251. Writing a
// key changes only that key's line (or adds one) and saves at once, in the
// file's own encoding and line endings; every other byte stays as it was.
class IniFile {
public:
    explicit IniFile(QString fileName);

    QString fileName() const { return fileName_; }
    Encoding encoding() const { return encoding_; }
    // Reads the file again (a missing or unreadable file: no keys). Nothing waits: a name that is
    // no regular file (a named pipe, a device, a folder) is not read and has no keys.
    void reload();
    // Why the file was not read, in Russian ("не обычный файл ...", "нет прав на чтение файла
    // ..."); empty when it was read or is missing. Such a file has no keys and is not written
    // either: its reader must not take the defaults for what it says.
    const QString& problem() const { return problem_; }
    // What the user does about the problem, in Russian ("удалите или переименуйте его").
    QString remedy() const;
    // What of a key to be written the file's code page cannot hold, in Russian ("имя раздела
    // ...", "имя ключа ...", "значение ..."); empty when it holds all of it. A file of ASCII
    // alone holds everything, taking UTF-8 for it.
    QString cannotHold(const QString& section, const QString& key, const QString& value, bool oem = false) const;

    // Why a key of that section cannot be written with that value so that it reads back as
    // given, in Russian; empty when it can (the file's code page aside). A section's name holds
    // no "]", a key's no "=" and does not begin with ";" or "[", neither is blank, none of the
    // three holds a line break, and the value neither begins nor ends with a blank or a tab nor
    // stands in a pair of quotes (the reader takes those off).
    static QString unwritable(const QString& section, const QString& key, const QString& value);

    // Section names in file order, each once, spelled as first found.
    QStringList sections() const;
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    // Key names of the section in file order, each once.
    QStringList readSection(const QString& section) const;
    // Keys with their values, in file order.
    QList<QPair<QString, QString>> readSectionValues(const QString& section) const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    // A whole number (decimal, or hexadecimal as "$1F" / "0x1F"); anything else gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // The integer reading of the value, non-zero meaning true.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    // A value stored in the DOS code page (CP866), as the database names are;
    // in a UTF-8 file the value is taken as UTF-8.
    QString readOemString(const QString& section, const QString& key, const QString& defaultValue) const;

    // Sets one value and saves the file; false when the file cannot be written or the value not
    // so that it reads back (unwritable(), cannotHold()). A file of nothing but ASCII has no code page yet: it
    // takes the value in CP1251, or in UTF-8 where CP1251 cannot hold it or its bytes would make
    // the file read as UTF-8.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);
    // A value kept in the DOS code page, as readOemString reads it back.
    bool writeOemString(const QString& section, const QString& key, const QString& value);

private:
    struct Line {
        QByteArray raw;  // without its line ending
        QByteArray eol;  // "\r\n", "\n" or empty for a last line without one
        QString text;    // decoded and trimmed
        enum Kind { Other, Section, Key } kind = Other;
        QString name;    // section or key name
    };

    void parse(const QByteArray& data);
    QString decode(const QByteArray& bytes) const;
    QByteArray encode(const QString& text) const;
    // Index of the first section line of that name, -1 when none.
    int findSection(const QString& section) const;
    // [first line after the header, end) of the section starting at header.
    int sectionEnd(int header) const;
    int findKey(const QString& section, const QString& key) const;
    QByteArray rawValue(int line) const;
    QByteArray lineEnding() const;
    // Sets the key's value, in the file's code page (which a file of ASCII alone may change).
    bool writeText(const QString& section, const QString& key, const QString& value, bool oem);
    // Sets the key's value to bytes already in the file's encoding and saves.
    bool writeBytes(const QString& section, const QString& key, const QByteArray& encodedValue);
    bool save() const;

    // Whether no line holds anything but ASCII: the file has no code page of its own yet.
    bool asciiOnly() const;

    QString fileName_;
    QString problem_;
    bool unreadable_ = false;
    Encoding encoding_ = Encoding::Cp1251;
    bool bom_ = false;
    std::vector<Line> lines_;
};

// Text of bytes in the DOS code page (CP866).
QString decodeOem(const QByteArray& bytes);

} // namespace zared::ini
