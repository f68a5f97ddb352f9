#pragma once

// A progress sink that records the calls of a run in order: "phase <text>", "step <n>/<max>"
// and "close". A phase repeated with the text already shown is not a new phase (as in the
// progress window) and is not recorded.

#include "tolvek/core/ProgressSink.h"

#include <QStringList>

#include <functional>

namespace zared::intake::testing {

class RecordingProgress : public tolvek::ProgressSink {
public:
    QStringList calls;
    void Phase(const QString& text) override
    {
        const bool fresh = text != shown_;
        if (fresh)
            calls << QStringLiteral("phase ") + text;
        shown_ = text;
        if (fresh && onPhase)
            onPhase(text);
    }
    // Called as each phase begins, as the user would act while the window shows it.
    std::function<void(const QString& text)> onPhase;
    void Step(int position, int maximum) override { calls << QStringLiteral("step %1/%2").arg(position).arg(maximum); }
    void Close() override
    {
        calls << QStringLiteral("close");
        shown_.clear();
        cancelled_ = cancelled_ || stopAfterFirstRun;
    }
    // The user presses "stop" while the first run of a batch works.
    bool stopAfterFirstRun = false;
    void AllowCancel(bool) override { cancelled_ = false; }
    bool CancelRequested() const override { return cancelled_; }

private:
    QString shown_;
    bool cancelled_ = false;
};

} // namespace zared::intake::testing
