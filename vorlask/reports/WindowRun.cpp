/*
 * Connects a report job to the window that started it. Progress calls move the bar and pump the
 * event loop, an exception becomes a message box and a false result, and the messages collected in
 * the output are shown only after a run that did not throw.
 */
#include "WindowRun.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QCoreApplication>
#include <QProgressBar>

namespace zared::vorlask {

void BarProgress::setMaximum(int max)
{
    bar_->setMaximum(max);
}

void BarProgress::setPosition(int pos)
{
    bar_->setValue(pos);
    // This also handles waiting user input, so the window's own slots can run here in the middle
    // of the job.
    QCoreApplication::processEvents();
}

void BarProgress::memo(const QString&)
{
    QCoreApplication::processEvents();
}

bool RunJobFromWindow(IReportJob& job, const ReportInputs& inputs, const ReportContext& context, ReportOutput& output)
{
    try {
        RunReportJob(job, inputs, context, output);
    } catch (const ReportInputError& e) {
        dialogs::dialogs().information(QStringLiteral("Информация"), QString::fromUtf8(e.what()));
        return false;
    } catch (const std::exception& e) {
        dialogs::dialogs().warning(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return false;
    }
    ShowRunMessages(output);
    return true;
}

void ShowRunMessages(const ReportOutput& output)
{
    for (const QString& m : output.messages) {
        // Looks are keyed by the message text, so two equal messages share one caption and icon.
        const auto look = output.messageLooks.constFind(m);
        if (look == output.messageLooks.constEnd())
            dialogs::dialogs().information(QStringLiteral("Информация"), m);
        else if (look->warningIcon)
            dialogs::dialogs().warning(look->caption, m);
        else
            dialogs::dialogs().information(look->caption, m);
    }
}

} // namespace zared::vorlask
