#include "ActWriter.h"

#include "tolvek/runs/ActJournal.h"

#include "platform/dialogs/Failure.h"
#include "platform/log/Log.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/KillPoint.h"
#include "platform/os/ProcessIdentity.h"
#include "platform/os/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <unistd.h>

namespace zared::intake {

const QString ActWriter::kSignature = QStringLiteral("Подпись экономиста:");

QString trimControl(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b).unicode() < 33)
        ++b;
    while (e > b && text.at(e - 1).unicode() < 33)
        --e;
    return text.mid(b, e - b);
}

ActWriter::ActWriter()
    : encoder_("windows-1251")
{
}

ActWriter::~ActWriter()
{
    listener_.reset();
    // An act not closed stays unfinished under its working name, as a killed run leaves it,
    // with its entry. A closed act's run has ended, however it ended.
    if (file_.isOpen())
        file_.close();
    else
        tolvek::CloseActEntry(journalEntry_);
}

QString ActWriter::timeTag(const QTime& time)
{
    return time.toString(QStringLiteral("hhmm"));
}

QString ActWriter::stayPrefix(int tipStac)
{
    switch (tipStac) {
    case 1: return QStringLiteral("Кр");
    case 2: return QStringLiteral("ДнПол");
    case 3: return QStringLiteral("Дом");
    case 4: return QStringLiteral("ДнСт");
    default: return QString();
    }
}

QString ActWriter::bedDayUnit(int tipStac)
{
    return tipStac == 1 ? QStringLiteral("к/дн.") : QStringLiteral("п/дн.");
}

static QString dayMonth(const QString& intakeDateText)
{
    return intakeDateText.mid(0, 2) + intakeDateText.mid(3, 2);
}

QString ActWriter::reportActName(int tipStac, const QString& intakeDateText, const QString& timeTag)
{
    return stayPrefix(tipStac) + dayMonth(intakeDateText) + QLatin1Char('_') + timeTag
        + QStringLiteral(".txt");
}

QString ActWriter::budgetActName(int tipStac, const QString& intakeDateText, const QString& timeTag)
{
    return stayPrefix(tipStac) + QStringLiteral("Б") + dayMonth(intakeDateText) + QLatin1Char('_') + timeTag
        + QStringLiteral(".txt");
}

QString ActWriter::uploadActName(const QString& oplatTag, const QString& intakeDateText,
                                 const QString& timeTag)
{
    return oplatTag + QLatin1Char('_') + dayMonth(intakeDateText) + QLatin1Char('_') + timeTag
        + QStringLiteral(".txt");
}

QString ActWriter::freshPath(const QString& folder, const QString& name)
{
    return tolvek::FreeActPath(folder, name);
}

QString ActWriter::workingPath(const QString& path)
{
    return path + QStringLiteral(".part");
}

void ActWriter::setJournal(const QString& folder, const QString& host, qint64 pid, tolvek::ActRun run,
                           const QString& reportFolder)
{
    journalFolder_ = folder;
    journal_.host = host;
    journal_.pid = pid;
    journal_.process = os::identityOfRun(pid).text();
    journal_.recordsMade = true;
    journal_.run = run;
    journal_.reportFolder = reportFolder;
}

void ActWriter::adoptRunEntry(const QString& entryPath, const tolvek::ActEntry& noted)
{
    endRun();
    journal_.lockToken = noted.lockToken;
    journal_.workingPath.clear();
    journal_.finalPath.clear();
    // What the run made in its folder before its engine (the forming folders' preparation) stays
    // its own: taken back should it die before its end.
    journal_.undo = noted.undo;
    journal_.workFolders = noted.workFolders;
    journalEntry_ = entryPath;
    // The entry says what this writer says of the run, or the start would judge the run by another.
    if (!journalEntry_.isEmpty()
        && (noted.host != journal_.host || noted.pid != journal_.pid || noted.run != journal_.run
            || noted.reportFolder != journal_.reportFolder))
        writeEntry();
}

void ActWriter::setRunPlaces(const QString& actHome, const QStringList& workFolders)
{
    journal_.actHome = actHome;
    journal_.workFolders = workFolders;
}

void ActWriter::writeEntry()
{
    try {
        if (journalEntry_.isEmpty())
            journalEntry_ = tolvek::OpenActEntry(journalFolder_, journal_);
        else
            tolvek::RewriteActEntry(journalEntry_, journal_);
    } catch (const std::runtime_error& e) {
        log::write(QString::fromUtf8(e.what()));
        endRun();
    }
}

void ActWriter::noteMaking(const QString& path)
{
    // The act and its working file have an entry line of their own and go where the run would
    // have put them.
    if (journalEntry_.isEmpty() || path == path_ || path == workingPath(path_))
        return;
    try {
        QList<tolvek::UndoStep> steps = tolvek::MakingSteps(path, journal_.workFolders, journal_.undo);
        if (steps.isEmpty() && !ownFilesFolder_.isEmpty())
            steps = tolvek::FileMakingSteps(path, ownFilesFolder_, journal_.undo);
        noteUndo(steps);
    } catch (const std::runtime_error& e) {
        // Not noted, it stays should the run die: never deleted for a file nobody knows is its.
        log::write(QString::fromUtf8(e.what()));
    }
}

void ActWriter::noteMade(const QString& path)
{
    if (journalEntry_.isEmpty() || !tolvek::RecordMade(journal_.undo, path))
        return;
    try {
        tolvek::RewriteActEntry(journalEntry_, journal_);
    } catch (const std::runtime_error& e) {
        // Not recorded, the file stays should the run die, and is named.
        log::write(QString::fromUtf8(e.what()));
    }
}

void ActWriter::runReports(const QList<int>& repns, const QString& database, const QString& mark)
{
    journal_.reports = repns;
    journal_.database = database;
    journal_.mark = mark;
    if (journalEntry_.isEmpty())
        return;
    // Without the entry saying so, a kill from here on would leave the reports for good: the
    // run does not go on without it.
    tolvek::RewriteActEntry(journalEntry_, journal_);
}

void ActWriter::noteUndo(const QList<tolvek::UndoStep>& steps)
{
    if (journalEntry_.isEmpty() || steps.isEmpty())
        return;
    journal_.undo += steps;
    tolvek::RewriteActEntry(journalEntry_, journal_);
}

tolvek::UndoNote ActWriter::undoNote()
{
    return [this](const QList<tolvek::UndoStep>& steps) { noteUndo(steps); };
}

void ActWriter::open(const QString& path)
{
    const QFileInfo info(path);
    const os::FolderHandle folder = os::FolderHandle::open(info.path());
    if (!folder.isOpen())
        throw ActWriteError(QStringLiteral("Не удалось создать акт: %1").arg(folder.error()).toStdString());
    open(folder, info.fileName());
}

namespace {

// A name of `folder` is taken when anything stands there, a link (dangling or not) included, or
// under its working name.
bool actNameTaken(const os::FolderHandle& folder, const QString& name)
{
    return folder.entry(name).exists() || folder.entry(name + QStringLiteral(".part")).exists();
}

// `name`, or base_2.txt, _3 ... : the first name of `folder` nothing stands under.
QString freeActName(const os::FolderHandle& folder, const QString& name)
{
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = name;
    for (int n = 2; actNameTaken(folder, candidate); ++n)
        candidate = base + QLatin1Char('_') + QString::number(n) + suffix;
    return candidate;
}

} // namespace

void ActWriter::open(const os::FolderHandle& folder, const QString& name)
{
    if (file_.isOpen())
        close();
    // The entry of an earlier act of this writer has done, and what its run changed with it; one
    // the run opened waits for this act with what the run noted so far.
    if (!journal_.finalPath.isEmpty()) {
        endRun();
        journal_.undo.clear();
    }
    journal_.actClosed = false;
    journal_.ended = false;
    journal_.reports.clear();
    journal_.database.clear();
    journal_.mark.clear();
    journal_.onEndRemove.clear();
    if (!folder.isOpen())
        throw ActWriteError(QStringLiteral("Не удалось создать акт: %1").arg(folder.error()).toStdString());
    // The act is made, written and renamed in the folder the run checked, at its descriptor: a
    // link put in the folder's place meanwhile leads the act nowhere.
    folder_ = folder;
    try {
        // The final name is taken first, holding the line that the act is not finished; the
        // act is written beside it. Neither is ever a link or somebody else's file. The entry
        // names them before they are made: a kill leaves no act its entry does not name.
        const auto cannotCreate = [&folder](const QString& created, int error) {
            return std::runtime_error(QStringLiteral("Не удалось создать файл %1: %2")
                                          .arg(os::shownPath(folder.filePath(created)), os::systemReason(error))
                                          .toStdString());
        };
        for (int attempt = 0;; ++attempt) {
            const QString actName = freeActName(folder_, name);
            const QString working = actName + QStringLiteral(".part");
            const QString target = folder_.filePath(actName);
            journal_.workingPath = workingPath(target);
            journal_.finalPath = target;
            if (!journalFolder_.isEmpty())
                writeEntry();
            const int placeholder = folder_.createFile(actName);
            if (placeholder < 0) {
                if (errno == EEXIST && attempt < 100)
                    continue;
                throw cannotCreate(actName, errno);
            }
            const QByteArray note = encoder_.encode(tolvek::kActNotFinishedLine + QStringLiteral("\r\n"));
            bool noted = true;
            int noteError = 0;
            for (qsizetype done = 0; noted && done < note.size();) {
                const ssize_t n = ::write(placeholder, note.constData() + done, size_t(note.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                noted = n > 0;
                noteError = n < 0 ? errno : EIO;
                done += n > 0 ? n : 0;
            }
            ::close(placeholder);
            if (!noted) {
                folder_.remove(actName);
                throw cannotCreate(actName, noteError);
            }
            const int fd = folder_.createFile(working);
            if (fd >= 0) {
                if (!file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                    ::close(fd);
                    folder_.remove(working);
                    folder_.remove(actName);
                    throw cannotCreate(working, EIO);
                }
                path_ = target;
                break;
            }
            const int error = errno;
            folder_.remove(actName);
            if (error != EEXIST || attempt >= 100)
                throw cannotCreate(working, error);
        }
    } catch (const std::runtime_error& e) {
        folder_ = os::FolderHandle();
        throw ActWriteError(QStringLiteral("Не удалось создать акт: %1").arg(dialogs::describeFailure(e)).toStdString());
    }
    // From here on what the run makes in its working folders is noted as its own as it is made.
    listener_.reset();
    listener_ = std::make_unique<os::MakingListener>([this](const QString& path) { noteMaking(path); },
                                                     [this](const QString& path) { noteMade(path); });
}

void ActWriter::line(const QString& text)
{
    if (!file_.isOpen())
        throw ActWriteError(QStringLiteral("Акт не открыт для записи").toStdString());
    QByteArray bytes = encoder_.encode(text);
    bytes.append("\r\n", 2);
    // The line goes to the file now: a kill after it must not take it away.
    if (file_.write(bytes) != bytes.size() || !file_.flush())
        throw ActWriteError(QStringLiteral("Не удалось записать акт %1: %2")
                                .arg(QDir::toNativeSeparators(path_), file_.errorString())
                                .toStdString());
    os::killPoint("act.line");
}

void ActWriter::lines(const QStringList& texts)
{
    for (const QString& t : texts)
        line(t);
}

void ActWriter::writeHeader(const ActHeader& h)
{
    static const char* const kStay[] = {
        "Тип стационара: круглосуточный.",
        "Тип стационара: дневной при поликлинике.",
        "Тип стационара: на дому.",
        "Тип стационара: дневной при стационаре.",
    };
    const QString fmt = QStringLiteral("dd.MM.yyyy");
    line(QStringLiteral("Акт первичного технологического контроля"));
    line(QStringLiteral("версия программы: ") + h.versionTag);
    line();
    line(QStringLiteral("ЛПУ: ") + trimControl(h.lpuFullName) + QLatin1Char('.'));
    line(QStringLiteral("Вид оплаты: "));
    line(QStringLiteral("Отчет за период с ") + h.periodBeg.toString(fmt) + QStringLiteral(" по ")
         + h.periodEnd.toString(fmt) + QLatin1Char('.'));
    line(h.tipStac >= 1 && h.tipStac <= 4 ? QString::fromUtf8(kStay[h.tipStac - 1]) : QString());
    line(QStringLiteral("Дата приема: ") + h.intakeDateText + QStringLiteral(". Время приема: ")
         + h.startTime.toString(QStringLiteral("hh:mm:ss")));
    line();
    line(QStringLiteral("База данных: ") + h.databaseName);
    line();
}

QString ActWriter::equalsRule()
{
    return QString(65, QLatin1Char('='));
}

void ActWriter::stopEndingWithRule()
{
    line();
    line(equalsRule());
    line();
    line(kSignature);
}

void ActWriter::stopEndingSignature()
{
    line();
    line(kSignature);
}

void ActWriter::sync()
{
    if (!file_.flush() || ::fsync(file_.handle()) != 0)
        throw ActWriteError(QStringLiteral("Не удалось записать акт %1: %2")
                                .arg(QDir::toNativeSeparators(path_), file_.errorString())
                                .toStdString());
}

void ActWriter::phaseEnd()
{
    if (file_.isOpen())
        sync();
    os::killPoint("act.phase");
}

void ActWriter::rename()
{
    sync();
    file_.close();
    // The whole act replaces the line that held its name, in the folder it was written in.
    const QString name = QFileInfo(path_).fileName();
    const bool closed = file_.error() == QFileDevice::NoError;
    const bool renamed = closed && folder_.rename(name + QStringLiteral(".part"), folder_, name);
    const int error = errno;
    folder_ = os::FolderHandle();
    if (!renamed)
        throw ActWriteError(QStringLiteral("Не удалось записать акт %1: %2")
                                .arg(QDir::toNativeSeparators(path_), closed ? os::systemReason(error) : file_.errorString())
                                .toStdString());
}

void ActWriter::close()
{
    if (!file_.isOpen())
        return;
    rename();
    journal_.actClosed = true;
    // An act in a working folder of its run has yet to leave it (the run's end says so).
    journal_.ended = std::none_of(journal_.workFolders.cbegin(), journal_.workFolders.cend(), [this](const QString& w) {
        return os::isBelow(path_, w);
    });
    if (!journalEntry_.isEmpty())
        writeEntry();
}

void ActWriter::closeRunGoesOn()
{
    if (!file_.isOpen())
        return;
    // The entry says so before the act takes its name: a kill between the two still finds the
    // working file and finishes it as an act not written to its end.
    journal_.actClosed = true;
    try {
        tolvek::RewriteActEntry(journalEntry_, journal_);
    } catch (const std::runtime_error& e) {
        log::write(QString::fromUtf8(e.what()));
        endRun();
    }
    rename();
}

void ActWriter::actMoved(const QString& path)
{
    path_ = path;
    journal_.finalPath = path;
    journal_.workingPath = workingPath(path);
    try {
        tolvek::RewriteActEntry(journalEntry_, journal_);
    } catch (const std::runtime_error& e) {
        log::write(QString::fromUtf8(e.what()));
        endRun();
    }
}

void ActWriter::runEnded(const QStringList& thenRemove)
{
    journal_.ended = true;
    journal_.onEndRemove = thenRemove;
    if (!journalEntry_.isEmpty())
        writeEntry();
}

void ActWriter::runEnding(const QStringList& thenRemove)
{
    if (thenRemove == journal_.onEndRemove)
        return;
    journal_.onEndRemove = thenRemove;
    if (!journalEntry_.isEmpty())
        writeEntry();
}

void ActWriter::endRun()
{
    listener_.reset();
    tolvek::CloseActEntry(journalEntry_);
    journalEntry_.clear();
}

QString ActWriter::cell(const QString& text, int width)
{
    return text.rightJustified(width, QLatin1Char(' '), false);
}

QString ActWriter::row(const QList<std::pair<QString, int>>& cells)
{
    QString out(QLatin1Char('|'));
    for (const auto& [text, width] : cells)
        out += cell(text, width) + QLatin1Char('|');
    return out;
}

QString ActWriter::rule(int length, QChar sign)
{
    return QString(length, sign);
}

int ActWriter::rowLength(const QList<int>& widths)
{
    int n = 1;
    for (int w : widths)
        n += w + 1;
    return n;
}

} // namespace zared::intake
