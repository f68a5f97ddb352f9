#pragma once

#include "tolvek/runs/ActJournal.h"

#include "platform/os/FolderHandle.h"
#include "platform/os/MadeFiles.h"

#include <QDate>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QTime>

#include <memory>
#include <stdexcept>
#include <utility>

namespace zared::intake {

// A write to the act failed (disk full, folder gone): the run cannot go on without its act.
class ActWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the first lines of an act name: the program, the hospital, the period and the intake.
struct ActHeader {
    QString versionTag;      // "Tolvek v.1.2.3 от dd.MM.yyyy"
    QString lpuFullName;     // trimmed of control characters and blanks when written
    QDate periodBeg;
    QDate periodEnd;
    int tipStac = 1;         // type of stay 1..4
    QString intakeDateText;  // as the user typed it, dd.MM.yyyy
    QTime startTime;
    QString databaseName;    // the report database as configured
};

// The act of primary technological control: a Windows-1251 text file with CR LF line ends
// that every phase of an intake run appends whole lines to. The same writer serves the
// budget intake. Tables are "|"-separated cells right-aligned in fixed widths.
//
// The act is written under a working name (its final name + ".part"); its final name holds
// one line saying the act is not finished until close() puts the whole act in its place. Each
// line reaches the file as it is written, so a run killed at any point leaves the act whole up
// to that point; phaseEnd() also puts it on the disk. A run that dies before close() leaves
// the working file, and the journal entry of the act (when a journal folder is set) lets the
// next start finish it with a line saying what became of the run (tolvek/runs/ActJournal.h).
class ActWriter {
public:
    ActWriter();
    ~ActWriter();
    ActWriter(const ActWriter&) = delete;
    ActWriter& operator=(const ActWriter&) = delete;

    // HHMM of the start time; one-digit hours get their leading zero (9:07 gives "0907").
    static QString timeTag(const QTime& time);
    // "Кр", "ДнПол", "Дом", "ДнСт" by type of stay 1..4.
    static QString stayPrefix(int tipStac);
    // "к/дн." for round-the-clock stays, "п/дн." for the others.
    static QString bedDayUnit(int tipStac);
    // Name of a dBase report's act: prefix + DD + MM + "_" + tag + ".txt".
    static QString reportActName(int tipStac, const QString& intakeDateText, const QString& timeTag);
    // Name of a budget report's act: prefix + "Б" ("КрБ", "ДнПолБ", "ДомБ", "ДнСтБ") + DD + MM
    // + "_" + tag + ".txt".
    static QString budgetActName(int tipStac, const QString& intakeDateText, const QString& timeTag);
    // Name of the act in the package form: payment tag + "_" + DD + MM + "_" + tag + ".txt".
    static QString uploadActName(const QString& oplatTag, const QString& intakeDateText,
                                 const QString& timeTag);
    // folder/name, or folder/base_2.txt, _3 ... when an act of that name (or its working file)
    // is already there, so that two runs started within one minute keep both acts.
    static QString freshPath(const QString& folder, const QString& name);
    // The working file of the act `path`.
    static QString workingPath(const QString& path);

    // Notes every act this writer opens in `folder` (empty: none) as the act of the run
    // host:pid, which does what `run` says in the report folder `reportFolder`.
    void setJournal(const QString& folder, const QString& host, qint64 pid, tolvek::ActRun run,
                    const QString& reportFolder);
    // Goes on with the entry at `entryPath` that noted the run before its report folder was taken
    // (tolvek::FolderClaim; empty: the run is noted nowhere), as `noted` says it, with the mark of
    // the folder's lock (the run has no act yet); the entry then follows the act that open()
    // makes, and goes with endRun().
    void adoptRunEntry(const QString& entryPath, const tolvek::ActEntry& noted);
    // For the acts opened from now on: where the act goes should the run die with it in one of
    // its working folders, and the working folders whose files the run makes (tolvek::ActEntry).
    void setRunPlaces(const QString& actHome, const QStringList& workFolders);
    // For the acts opened from now on: a folder (the report folder) whose files the run makes right
    // in it are its own as they are made, though the folder itself is no working folder of the run
    // (what else lies there is the user's). Empty: none.
    void setOwnFilesFolder(const QString& folder) { ownFilesFolder_ = folder; }
    // What the run's entry notes it changed so far (what it made, recorded once made): empty when
    // the run is noted nowhere.
    const QList<tolvek::UndoStep>& noted() const { return journal_.undo; }
    // The reports the run is about to store in the report database `database` (as it was
    // opened) under its mark `mark`, which stand only if it reaches its end; the next start
    // removes them should it die first (while they carry the mark). Throws runtime_error when
    // that cannot be noted.
    void runReports(const QList<int>& repns, const QString& database, const QString& mark);
    // Notes changes of the report folder the run is about to make, which the next start takes
    // back should the run die before it ends (tolvek::UndoStep). Throws runtime_error when
    // they cannot be noted: the run must not make them then.
    void noteUndo(const QList<tolvek::UndoStep>& steps);
    // noteUndo() as a function for the routines that change the folder.
    tolvek::UndoNote undoNote();

    // Creates the act at `path`, or beside it under the next free name ("_2", "_3" ...) when
    // that name is taken; never follows a link and never overwrites. fileName() tells where
    // the act will be once closed.
    void open(const QString& path);
    // The same in `folder`, as the run holds it: the act is created, written and renamed at the
    // folder's descriptor, so that a link put in the folder's place meanwhile leads it nowhere.
    void open(const os::FolderHandle& folder, const QString& name);
    bool isOpen() const { return file_.isOpen(); }
    QString fileName() const { return path_; }

    void line(const QString& text = QString());
    void lines(const QStringList& texts);
    void writeHeader(const ActHeader& header);
    // Stop ending of most stops: empty line, 65 "=", empty line, "Подпись экономиста:".
    void stopEndingWithRule();
    // Stop ending of the payment-kind stop: empty line and "Подпись экономиста:".
    void stopEndingSignature();
    // The run has ended a phase (or is about to commit its report): what the act holds is put
    // on the disk. A crash test may stop the process here ("act.phase"). What the run makes in
    // its working folders is noted as its own as it is made (os::noteMaking), from the act's
    // opening on; nothing else there is ever its own.
    void phaseEnd();
    // The act takes its final name and its run has ended (unless the act has yet to leave a
    // working folder of the run: runEnded() says so then); the entry stays until endRun(), which
    // comes after the run's lock of its folder is gone.
    void close();
    // The act takes its final name while its run goes on (a forming run's documents, packages
    // and archive): the entry stays until endRun(), so that a kill meanwhile is told in the act.
    void closeRunGoesOn();
    // The closed act was moved to `path` by its run: its name and its entry follow.
    void actMoved(const QString& path);
    // The run has reached its end while its act was already closed: nothing of it is taken back
    // any more; `thenRemove` are files it removes as it ends, which a start removes for it
    // should it die before.
    void runEnded(const QStringList& thenRemove = {});
    // Notes the files the run removes as it ends (runEnded()) before it ends in the report
    // database: should it die in between, the start, which tells that end by the database, removes
    // them for it.
    void runEnding(const QStringList& thenRemove);
    // The run has ended and its lock is gone: its entry goes.
    void endRun();

    // Table helpers: right-aligned cell (a longer text is kept whole), a row of cells
    // "|a|b|", a rule of "-" as long as such a row.
    static QString cell(const QString& text, int width);
    static QString row(const QList<std::pair<QString, int>>& cells);
    static QString rule(int length, QChar sign = QLatin1Char('-'));
    static int rowLength(const QList<int>& widths);

    static const QString kSignature;     // "Подпись экономиста:"
    static QString equalsRule();         // 65 "="

private:
    // The act's lines on the disk; the whole act in its place.
    void sync();
    void rename();
    // Opens or rewrites the entry; a failure is logged and the run goes on without it (the act's
    // final name still says it is not finished).
    void writeEntry();
    // Notes what the run is about to make at `path` as its own when it lies in one of its
    // working folders, or right in the folder of its own files (os::noteMaking).
    void noteMaking(const QString& path);
    // A file the run noted is made: the entry records it (os::noteMade).
    void noteMade(const QString& path);

    QFile file_;
    // The folder the act is written in, held while the act is open.
    os::FolderHandle folder_;
    QString path_;
    QStringEncoder encoder_;
    QString journalFolder_;
    tolvek::ActEntry journal_;
    QString journalEntry_;
    QString ownFilesFolder_;
    std::unique_ptr<os::MakingListener> listener_;
};

// Text without leading and trailing characters whose codes are below 33.
QString trimControl(const QString& text);

} // namespace zared::intake
