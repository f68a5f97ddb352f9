#pragma once

// Where a long run reports how far it has come: the phase it is in and, for a phase that walks
// a list (cases loaded, rows checked, stages priced), the position in that list. The progress
// window is one; tests record the calls.

#include <QString>

namespace zared::tolvek {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // A phase begins: its text is shown and the bar starts again, with no range until the
    // phase's loop gives one.
    virtual void Phase(const QString& text) = 0;
    // The phase's loop stands at `position` of `maximum` steps.
    virtual void Step(int position, int maximum) = 0;
    // The run's progress is over: the window closes.
    virtual void Close() = 0;
    // A batch of runs offers the user to stop it (between its runs, never inside one) while
    // `allowed`; whether the user asked to stop since it was allowed.
    virtual void AllowCancel(bool allowed) { (void)allowed; }
    virtual bool CancelRequested() const { return false; }
};

// A run's progress text: a new phase, or the end of the run's progress when empty; nothing
// without a sink.
inline void ShowProgress(ProgressSink* sink, const QString& text)
{
    if (!sink)
        return;
    if (text.isEmpty())
        sink->Close();
    else
        sink->Phase(text);
}

} // namespace zared::tolvek
