#include "WindowRun.h"

#include "platform/dialogs/Dialogs.h"

namespace zared::vorlask {

bool RunJobFromWindow(IReportJob& job, const ReportInputs& inputs, const ReportContext& context, ReportOutput& output)
{
    try {
        RunReportJob(job, inputs, context, output);
    } catch (const ReportInputError& e) {
        dialogs::dialogs().information(QStringLiteral("Информация"), QString::fromUtf8(e.what()));
        return false;
    } catch (const std::exception& e) {
        dialogs::dialogs().warning(QStringLiteral("Ошибка"), QString::fromUtf8(e.what()));
        return false;
    }
    for (const QString& m : output.messages)
        dialogs::dialogs().information(QStringLiteral("Информация"), m);
    return true;
}

} // namespace zared::vorlask
