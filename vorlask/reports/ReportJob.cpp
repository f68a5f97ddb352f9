/*
 * Takes one report job from checked inputs to saved workbooks. RunReportJob checks the inputs,
 * then hands the job a ReportRun, through which it reads the inputs and context and writes to the
 * ReportOutput. ReportRun keeps references only, so the inputs, context and output must outlive
 * it. Saving goes through OutputFolderProblem and FreeFileName, which explain a folder that cannot
 * be written to and reserve a name before the workbook is written. A cancel travels as a
 * ReportCancelled exception from checkCancel up to RunReportJob. JobRegistry makes jobs from
 * factories kept by name.
 */
#include "ReportJob.h"

#include "CommonU.h"

#include "common/ExcelBordersU.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/HostFacts.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zared::vorlask {

const QList<InputKey>& allInputKeys()
{
    // Built on the first call and shared afterwards. The ranges here are help text; this list does
    // not enforce them.
    static const QList<InputKey> keys = {
        {QStringLiteral("from"), QStringLiteral("первый месяц периода, 1..12")},
        {QStringLiteral("to"), QStringLiteral("последний месяц периода, 1..12")},
        {QStringLiteral("ts"), QStringLiteral("тип стационара, 1..4")},
        {QStringLiteral("ts-set"), QStringLiteral("типы стационара через запятую, 1..4")},
        {QStringLiteral("oplat"), QStringLiteral("виды оплаты через запятую: 1, 2, 6, 7")},
        {QStringLiteral("nsz-oms"), QStringLiteral("НСЗ (ОМС): 0 или 1")},
        {QStringLiteral("nsz-vmp"), QStringLiteral("НСЗ (ВМП): 0 или 1")},
        {QStringLiteral("residence"),
         QStringLiteral("0 мест.+иног., 1 местные, 2 иногородние, 3 ни те, ни другие (флажки \"Местные\" и \"Иногор.\" сняты)")},
        {QStringLiteral("sample"), QStringLiteral("тип выборки: 0 оказанная помощь, 1 предъявленная с учётом МЭК")},
        {QStringLiteral("mee"), QStringLiteral("с учётом МЭЭ: 0 или 1")},
        {QStringLiteral("ekmp"), QStringLiteral("с учётом ЭКМП: 0 или 1")},
        {QStringLiteral("lpu"), QStringLiteral("код ЛПУ")},
        {QStringLiteral("lpus"), QStringLiteral("коды отмеченных ЛПУ через запятую")},
        {QStringLiteral("groups"), QStringLiteral("итоги по группам через запятую: 1..5, 6 вся область, 7 ЦРБ село")},
        {QStringLiteral("all-lpu"), QStringLiteral("по всем ЛПУ: 0 или 1")},
        {QStringLiteral("smo-sort"), QStringLiteral("сортировка по СМО: 0 или 1")},
        {QStringLiteral("exp-filter"), QStringLiteral("с учётом проведённых экспертиз: 0 или 1")},
        {QStringLiteral("date"), QStringLiteral("дата, дд.мм.гггг")},
        {QStringLiteral("mkb"), QStringLiteral("код МКБ-10")},
        {QStringLiteral("excel"), QStringLiteral("экспортировать в Excel: 0 или 1")},
        {QStringLiteral("variant"), QStringLiteral("вид показателей, 0..9")},
        {QStringLiteral("ident"), QStringLiteral("поля идентификации через запятую: F, N, FN, FT, YR, P, PS")},
        {QStringLiteral("min-count"), QStringLiteral("не менее стольких случаев, 0..65535")},
    };
    return keys;
}

// toStdString gives UTF-8, so what() of this exception and of ReportInputError must be decoded as
// UTF-8 to show the Russian text.
ReportCancelled::ReportCancelled()
    : std::runtime_error(CancelledMemo.toStdString())
{
}

ReportInputError::ReportInputError(const QString& text)
    : std::runtime_error(text.toStdString())
{
}

void IReportJob::validate(const ReportInputs& inputs) const
{
    // The period is checked only when the job reads both keys. The record's default month 0 is
    // refused, so an unset period cannot slip through; 5 to 5 passes, 3 to 1 does not. A job that
    // overrides validate loses this check unless it calls the base method.
    const QStringList keys = inputKeys();
    if (keys.contains(QStringLiteral("from")) && keys.contains(QStringLiteral("to"))) {
        if (inputs.monthFrom < 1 || inputs.monthFrom > 12 || inputs.monthTo < 1 || inputs.monthTo > 12
            || inputs.monthFrom > inputs.monthTo)
            throw ReportInputError(QStringLiteral("Не указан или неверно указан период расчета!"));
    }
}

// ---- ReportRun -----------------------------------------------------------------------------------

ReportRun::ReportRun(const ReportInputs& inputs, const ReportContext& context, ReportOutput& output)
    : inputs_(inputs)
    , context_(context)
    , output_(output)
{
}

db::Connection& ReportRun::report() const
{
    // Checked at use rather than at the start, so a job that never asks for the report database
    // can run without one. A logic_error marks a mistake in the caller's setup, not in the user's
    // inputs.
    if (!context_.report)
        throw std::logic_error("the report job runs without a report database");
    return *context_.report;
}

QDateTime ReportRun::now() const
{
    return context_.now ? context_.now() : os::hostFacts().now();
}

QDate ReportRun::dateBeg() const
{
    return QDate(context_.workYear, inputs_.monthFrom, 1);
}

QDate ReportRun::dateEnd() const
{
    const QDate first(context_.workYear, inputs_.monthTo, 1);
    // Going through the month's length handles leap years: month 2 of 2018 gives 1 February plus
    // 27 days, the 28th; in 2020 it gives the 29th.
    return first.addDays(first.daysInMonth() - 1);
}

std::unique_ptr<xlsx::Workbook> ReportRun::openTemplate(const QString& oldName) const
{
    return xlsx::Workbook::fromTemplate(xlsx::templatePath(context_.templateDir, oldName));
}

namespace {

QString ownerOf(const QFileInfo& info)
{
    // An owner id without an account name is shown as its number, so the message still tells whose
    // folder it is.
    return info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner();
}

// Why a file cannot be made in the folder, from the error of its creation, in Russian.
QString creationFailure(const QString& folder, int error)
{
    // For a refused permission the folder check can name the owner. It may still find nothing
    // wrong, since the refusal can have another cause, and then the general text is used.
    if (error == EACCES || error == EPERM) {
        const QString why = OutputFolderProblem(folder);
        return why.isEmpty() ? QStringLiteral("нет прав на запись в папку %1").arg(QDir::toNativeSeparators(folder)) : why;
    }
    return dialogs::systemReason(error);
}

} // namespace

QString OutputFolderProblem(const QString& folder)
{
    // The folder, or the nearest folder above it that is there, in which the rest is made.
    QFileInfo at(QDir::cleanPath(QDir(folder).absolutePath()));
    // With /tmp/out/a where only /tmp exists, the loop climbs to /tmp. A dangling link counts as
    // not existing, so isSymLink stops there and the link itself is reported as no folder, instead
    // of its parent being judged.
    while (!at.exists() && !at.isSymLink() && !at.isRoot())
        at = QFileInfo(at.absolutePath());
    if (!at.isDir())
        return QStringLiteral("%1 не папка").arg(QDir::toNativeSeparators(at.absoluteFilePath()));
    // Making an entry in a folder takes both the write and the search permission, hence the two
    // flags together.
    if (::access(QFile::encodeName(at.absoluteFilePath()).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("нет прав на запись в папку %1 (ее владелец %2)")
            .arg(QDir::toNativeSeparators(at.absoluteFilePath()), ownerOf(at));
    return QString();
}

QString FreeFileName(const QString& folder, const QString& baseName, const QString& extension)
{
    const QDir dir(folder);
    // For t21 the names tried are "t21.xlsx", "t21 (2).xlsx", "t21 (3).xlsx" and so on. Only
    // EEXIST moves on to the next number; any other error would repeat for every name, so it ends
    // the search with an exception.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? baseName + extension
                                    : QStringLiteral("%1 (%2)%3").arg(baseName).arg(n).arg(extension);
        const QString path = dir.filePath(name);
        // Reserve the name without following links or overwriting: another run may save at once.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays on disk to hold the name, so the caller must fill it or remove
            // it.
            return path;
        }
        if (errno != EEXIST)
            throw xlsx::Error(QStringLiteral("Не удается создать файл \"%1\": %2").arg(path, creationFailure(folder, errno)));
    }
}

QString ReportRun::save(xlsx::Workbook& book, const QString& oldName)
{
    // Backslashes become slashes because QFileInfo on Linux does not split on them; otherwise the
    // template's folder would end up in the file name.
    const QString fileName = xlsx::outputFileName(QFileInfo(QString(oldName).replace(u'\\', u'/')).fileName());
    // completeBaseName cuts at the last dot only, so a name with dots inside keeps them.
    const QString base = QFileInfo(fileName).completeBaseName();
    const QString folder = context_.outputFolder.isEmpty() ? xlsx::outputFolderSetting() : context_.outputFolder;
    if (!QDir().mkpath(folder)) {
        const QString why = OutputFolderProblem(folder);
        throw xlsx::Error(why.isEmpty() ? QStringLiteral("Не удается создать папку \"%1\"").arg(folder)
                                        : QStringLiteral("Не удается создать папку \"%1\": %2").arg(folder, why));
    }
    // Printed on A4, every page with its header rows and its rows' names.
    for (int i = 1; i <= book.sheetCount(); ++i)
        FitSheetToPages(book.sheet(i));
    const QString path = FreeFileName(folder, base, QStringLiteral(".xlsx"));
    try {
        book.saveAs(path);
    } catch (...) {
        // Removes the file that FreeFileName reserved. Otherwise a failed save would leave an
        // empty or partial workbook behind, and the next run would be pushed to the name with
        // "(2)".
        QFile::remove(path);
        throw;
    }
    // Recorded only after the write succeeded, so savedPaths lists no workbook whose saving
    // failed.
    output_.savedPaths << path;
    if (context_.openSaved)
        xlsx::presentSavedFile(path);
    return path;
}

void ReportRun::memo(const QString& line)
{
    // The line is kept in the output even when there is no progress sink to show it.
    output_.memo << line;
    if (context_.progress)
        context_.progress->memo(line);
}

void ReportRun::message(const QString& text)
{
    output_.messages << text;
}

void ReportRun::warning(const QString& text, bool warningIcon)
{
    output_.messages << text;
    // Looks are keyed by the text, so messages with identical wording share one look, and the last
    // warning or error with that text decides it.
    output_.messageLooks.insert(text, {QStringLiteral("Внимание"), warningIcon});
}

void ReportRun::error(const QString& text)
{
    output_.messages << text;
    output_.messageLooks.insert(text, {QStringLiteral("Ошибка"), true});
}

void ReportRun::progress(int position, int maximum)
{
    if (!context_.progress)
        return;
    // A negative maximum, the default, leaves the earlier one in place. A new maximum is set
    // before the position so that the position is read against the right scale.
    if (maximum >= 0)
        context_.progress->setMaximum(maximum);
    context_.progress->setPosition(position);
}

void ReportRun::checkCancel() const
{
    if (context_.cancelRequested && context_.cancelRequested())
        throw ReportCancelled();
}

void ValidateJobInputs(const IReportJob& job, const ReportInputs& inputs)
{
    // Done here, outside the job's virtual validate, so that a job overriding validate cannot drop
    // the residence check by accident.
    if (inputs.residence == Residence::None && !job.takesNoResidence())
        throw ReportInputError(QStringLiteral("Не выбраны ни местные, ни иногородние"));
    job.validate(inputs);
}

bool RunReportJob(IReportJob& job, const ReportInputs& inputs, const ReportContext& context, ReportOutput& output)
{
    // Stands outside the try: refused inputs reach the caller as ReportInputError, before the job
    // has done anything.
    ValidateJobInputs(job, inputs);
    // Must live until the job returns, since the month names hold for the run only.
    const ScopedMonthNames months(context.monthNames);
    ReportRun run(inputs, context, output);
    try {
        job.run(run);
    } catch (const ReportCancelled&) {
        // Only a cancel is turned into a result; other exceptions pass through to the caller. What
        // the job put into the output before the cancel stays there.
        run.memo(CancelledMemo);
        return false;
    }
    return true;
}

// ---- Registry ----------------------------------------------------------------------------------

void JobRegistry::add(const QString& name, Factory factory)
{
    // Adding a name a second time replaces the earlier factory without notice.
    factories_[name] = std::move(factory);
}

bool JobRegistry::has(const QString& name) const
{
    return factories_.count(name) != 0;
}

std::unique_ptr<IReportJob> JobRegistry::create(const QString& name) const
{
    const auto it = factories_.find(name);
    // Calls the factory each time, and the caller owns the job it gets. An unknown name gives
    // null, which the caller must check.
    return it == factories_.end() ? nullptr : it->second();
}

QStringList JobRegistry::names() const
{
    QStringList out;
    // The map's order makes this sorted as text, not by number: "report-21" comes before
    // "report-3".
    for (const auto& [name, factory] : factories_)
        out << name;
    return out;
}

JobRegistry& reportJobs()
{
    // Filled once, on the first call, which C++ guarantees even with several threads. Callers
    // share this one object, so a job added later through the reference is visible to them all.
    static JobRegistry registry = [] {
        JobRegistry r;
        registerReportJobs(r);
        return r;
    }();
    return registry;
}

} // namespace zared::vorlask
