#pragma once

// What a user with write access to a report folder (or a transport or export folder) can do while
// a run of ours goes on, for the tests that show nothing of ours is written, read or removed
// through a link swapped in meanwhile:
//
//   const QMap<QString, QByteArray> before = treeSnapshot(outside);
//   SwapWatcher watcher(report + "/temp", "2778", outside);     // swaps temp for a link the moment
//   ... run the forming ...                                      //   temp/2778 appears in it
//   EXPECT_TRUE(watcher.swapped()) << watcher.report();
//   EXPECT_EQ(treeSnapshot(outside), before);
//
//   LinkSpinner spinner(report + "/Sreestr1.xlsx", outside + "/Sreestr1.xlsx"); // plants the link
//   ... save ...                                                 //   again each time the name is free
//
// Both act from a thread of the test process, so that they race the run as another program would,
// whether the run goes on in the test itself or in a child process it started.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace zared::testing {

// Everything below `folder` by its path relative to it: a file with what it holds, a link as
// "-> <its target>" (never followed), a folder as "<folder>" (its own entries listed under it),
// anything else as "<other>". Two snapshots are equal when the tree is byte-identical.
QMap<QString, QByteArray> treeSnapshot(const QString& folder);

class SwapWatcher {
public:
    enum class Swap {
        Folder, // the watched folder goes to "<folder>.moved", a link to `outside` takes its name
        Entry,  // the new entry goes to "<entry>.moved", a link to `outside` takes its name
    };
    enum class Event {
        Appears,        // an entry whose name holds the trigger is made, moved in or written
        WrittenInPlace, // the entry named exactly as the trigger is written in place
    };
    struct Options {
        Swap swap = Swap::Folder;
        Event event = Event::Appears;
        int delayUs = 0;         // waits so long after the event before it swaps (lets the run go on)
        int timeoutMs = 120000;  // gives up watching after this long
    };

    // Starts watching `folder` (waiting for it to appear as a folder of its own when it is not
    // there yet; entries already there when the watch starts count as appearing then).
    SwapWatcher(const QString& folder, const QString& trigger, const QString& outside);
    SwapWatcher(const QString& folder, const QString& trigger, const QString& outside, Options options);
    // Stops watching; a swap done stays done.
    ~SwapWatcher();
    SwapWatcher(const SwapWatcher&) = delete;
    SwapWatcher& operator=(const SwapWatcher&) = delete;

    // Whether the swap was done (both the move and the link made).
    bool swapped() const;
    // Waits until the swap is done or the watch gives up; whether it was done.
    bool waitSwapped(int timeoutMs = 60000) const;
    // Stops watching now.
    void stop();
    // What it did and when, or why it did nothing: for a test's failure message.
    std::string report() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

class LinkSpinner {
public:
    // Keeps trying to plant `at` as a symbolic link to `target`, each time the name is free, until
    // stopped or `seconds` pass.
    LinkSpinner(const QString& at, const QString& target, int seconds = 60);
    ~LinkSpinner();
    LinkSpinner(const LinkSpinner&) = delete;
    LinkSpinner& operator=(const LinkSpinner&) = delete;

    void stop();
    // How often the link was planted.
    long planted() const { return planted_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> planted_{0};
    std::thread thread_;
};

} // namespace zared::testing
