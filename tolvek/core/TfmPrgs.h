#pragma once

// The progress window of the long runs: a small tool window over the top right corner of the
// intake window, always on top, with the phase text and a percentage bar.

#include "ProgressSink.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <functional>

namespace zared::tolvek {

class TfmPrgs : public QWidget, public ProgressSink {
    Q_OBJECT
public:
    explicit TfmPrgs(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QProgressBar* pb = nullptr;
    QPushButton* btStop = nullptr; // "Прервать": shown while a batch allows it

    void FormCreate();
    void FormShow();

    // The intake window's mode (0 taking in, 1 forming); by default read from the window.
    std::function<int()> Mode;

    // The run's progress: the phase text and the bar's range and position. A phase shown
    // while the window is hidden shows it.
    void Phase(const QString& text) override;
    void Step(int position, int maximum) override;
    void Close() override;
    void AllowCancel(bool allowed) override;
    bool CancelRequested() const override { return cancelRequested_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool cancelRequested_ = false;
};

// The process's progress window (created on first use).
TfmPrgs& fmPrgs();

// A run's phase text in the progress window, which is shown (without blocking) when hidden;
// an empty text closes the window.
void ShowProgress(const QString& text);

} // namespace zared::tolvek
