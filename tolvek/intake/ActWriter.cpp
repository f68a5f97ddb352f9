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

#include <cstdio>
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
    const QFileInfo info(path);
    try {
        // The final name is taken first, holding the line that the act is not finished; the
        // act is written beside it. Neither is ever a link or somebody else's file. The entry
        // names them before they are made: a kill leaves no act its entry does not name.
        for (int attempt = 0;; ++attempt) {
            const QString target = freshPath(info.path(), info.fileName());
            journal_.workingPath = workingPath(target);
            journal_.finalPath = target;
            if (!journalFolder_.isEmpty())
                writeEntry();
            QFile placeholder;
            if (!os::createExclusiveFile(target, placeholder)) {
                if (attempt < 100)
                    continue;
                throw std::runtime_error(QStringLiteral("Не удалось создать файл %1").arg(QDir::toNativeSeparators(target)).toStdString());
            }
            const QByteArray note = encoder_.encode(tolvek::kActNotFinishedLine + QStringLiteral("\r\n"));
            const bool noted = placeholder.write(note) == note.size() && placeholder.flush();
            placeholder.close();
            bool opened = false;
            try {
                opened = noted && os::createExclusiveFile(workingPath(target), file_);
            } catch (...) {
                QFile::remove(target);
                throw;
            }
            if (opened) {
                path_ = target;
                break;
            }
            QFile::remove(target);
            if (!noted || attempt >= 100)
                throw std::runtime_error(QStringLiteral("Не удалось создать файл %1").arg(QDir::toNativeSeparators(target)).toStdString());
        }
    } catch (const std::runtime_error& e) {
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
    // The whole act replaces the line that held its name.
    if (file_.error() != QFileDevice::NoError
        || std::rename(QFile::encodeName(workingPath(path_)).constData(), QFile::encodeName(path_).constData()) != 0)
        throw ActWriteError(QStringLiteral("Не удалось записать акт %1").arg(QDir::toNativeSeparators(path_)).toStdString());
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
