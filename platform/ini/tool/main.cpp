// zared-ini: a settings file read and written from the shell exactly as the programs read and
// write it (their own reader: section headers with blanks or a comment after them, names in any
// case, blanks around "=", quotes, CP1251 or UTF-8). scripts/run sets up the programs' settings
// through it, so that what it prints is what the programs will use.
//
//   zared-ini get FILE SECTION KEY          the value; status 1 when the section has no such key
//   zared-ini set FILE SECTION KEY VALUE    sets the key (added below the section's last line,
//                                           the section at the end when missing)
//   zared-ini set-oem FILE SECTION KEY VALUE   the same for a value kept in the DOS code page
//                                           (the names of [DataBases])
//
// Values come and go in UTF-8. What the programs could not read back as given is refused, the
// file unchanged: a section or key name they would read otherwise, a line break (status 1), a
// value the file's code page cannot hold (status 3). So is a file that cannot be written
// (status 1), and one that is no regular file, which is neither read nor written (status 4, for
// `get` too: nothing waits on a named pipe). Wrong arguments: status 2.

#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringDecoder>

#include <cstdio>

#include <unistd.h>

using zared::ini::IniFile;

namespace {

int usage()
{
    std::fputs("Использование: zared-ini get ФАЙЛ РАЗДЕЛ КЛЮЧ\n"
               "               zared-ini set|set-oem ФАЙЛ РАЗДЕЛ КЛЮЧ ЗНАЧЕНИЕ\n",
               stderr);
    return 2;
}

// An argument as given, in UTF-8: a leading U+FEFF is a character of the value, not a mark.
QString fromArgument(const char* arg)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(arg));
}

// Why the file could not be written, in Russian, with what to do: the file is written under a
// working name in its folder and renamed into place.
QString whyNotWritten(const QString& file)
{
    const QFileInfo f(file);
    const QString folder = f.absolutePath();
    const QFileInfo d(folder);
    const auto owner = [](const QFileInfo& i) { return i.owner().isEmpty() ? QString::number(i.ownerId()) : i.owner(); };
    if (!d.exists())
        return QStringLiteral("папки %1 нет; создайте ее").arg(folder);
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("нет прав на запись в папку %1 (ее владелец %2), где файл заменяется целиком; дайте себе "
                              "право записи в нее или работайте в своей папке")
            .arg(folder, owner(d));
    if (f.exists() && ::access(QFile::encodeName(file).constData(), W_OK) != 0)
        return QStringLiteral("нет прав на запись в файл (его владелец %1); дайте себе право записи в него").arg(owner(f));
    return QStringLiteral("ошибка записи на диск; проверьте место на диске и повторите");
}

void say(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return usage();
    const QByteArray command(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    const QString section = fromArgument(argv[3]);
    const QString key = fromArgument(argv[4]);
    const bool writing = command == "set" || command == "set-oem";
    if (argc != (writing ? 6 : 5))
        return usage();

    IniFile ini(file);
    if (!ini.problem().isEmpty()) {
        say(QStringLiteral("%1: не прочитан: %2; %3.").arg(file, ini.problem(), ini.remedy()));
        return 4;
    }
    if (command == "get") {
        if (!ini.valueExists(section, key))
            return 1;
        const QByteArray value = ini.readString(section, key, QString()).toUtf8();
        std::fwrite(value.constData(), 1, size_t(value.size()), stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    if (!writing)
        return usage();

    const bool oem = command == "set-oem";
    const QString value = fromArgument(argv[5]);
    // A value the programs would not read back as given (blanks at its ends, quotes around it, a
    // line break) is refused with its reason, which is not the file's code page.
    if (const QString why = IniFile::unwritable(section, key, value); !why.isEmpty()) {
        say(QStringLiteral("%1: [%2] %3 не записан: %4; программы не прочитали бы его так, как задано").arg(file, section, key, why));
        return 1;
    }
    // A name or value the file's code page cannot hold is told as what it is.
    if (const QString lost = ini.cannotHold(section, key, value, oem); !lost.isEmpty()) {
        say(QStringLiteral("%1: [%2] %3 не записан: кодировка файла windows-1251 не вмещает %4. Переведите файл в "
                           "UTF-8 (программы читают и его) или задайте то, что эта кодировка вмещает.")
                .arg(file, section, key, lost));
        return 3;
    }
    QFile original(file);
    const bool existed = original.exists();
    const QByteArray before = original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray();
    original.close();
    const bool written = oem ? ini.writeOemString(section, key, value) : ini.writeString(section, key, value);
    if (!written) {
        say(QStringLiteral("%1: не удалось записать [%2] %3: %4").arg(file, section, key, whyNotWritten(file)));
        return 1;
    }
    // What the programs read back must be the value given; else the file goes back as it was.
    const IniFile reread(file);
    const QString back = oem ? reread.readOemString(section, key, QString()) : reread.readString(section, key, QString());
    if (back == value)
        return 0;
    if (existed) {
        QSaveFile restore(file);
        if (restore.open(QIODevice::WriteOnly) && restore.write(before) == before.size())
            restore.commit();
    } else {
        QFile::remove(file);
    }
    say(QStringLiteral("%1: [%2] %3 не записан: значение \"%4\" не прочиталось бы так, как задано; файл оставлен как был.")
            .arg(file, section, key, value));
    return 3;
}
