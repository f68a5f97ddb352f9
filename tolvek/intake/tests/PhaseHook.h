#pragma once

// A progress window that calls a test's hook with each phase a run shows: the test does what
// another workplace does at that point of the run.

#include "tolvek/core/ProgressSink.h"

#include <QString>

#include <functional>

namespace zared::intake::testing {

class PhaseHook : public tolvek::ProgressSink {
public:
    std::function<void(const QString&)> at;
    void Phase(const QString& text) override
    {
        if (at)
            at(text);
    }
    void Step(int, int) override {}
    void Close() override {}
};

} // namespace zared::intake::testing
