#include "ReportDriver.h"

#include "platform/log/Log.h"

#include "CommonU.h"
#include "ReportShared.h"
#include "WxDBaseU.h"

#include "common/ConnectionFailure.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/ini/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace zared::vorlask {

namespace {

[[noreturn]] void refuse(const QString& text)
{
    throw ReportInputError(text);
}

int intIn(const QString& key, const QString& value, int lo, int hi)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || v < lo || v > hi)
        refuse(QStringLiteral("--%1: ожидается целое число от %2 до %3, задано \"%4\"").arg(key).arg(lo).arg(hi).arg(value));
    return v;
}

QList<int> intList(const QString& key, const QString& value, int lo, int hi, const QList<int>& allowed = {})
{
    QList<int> out;
    for (const QString& part : value.split(u',', Qt::SkipEmptyParts)) {
        const int v = intIn(key, part.trimmed(), lo, hi);
        if (!allowed.isEmpty() && !allowed.contains(v))
            refuse(QStringLiteral("--%1: недопустимое значение %2").arg(key).arg(v));
        if (!out.contains(v))
            out << v;
    }
    if (out.isEmpty())
        refuse(QStringLiteral("--%1: пустой список").arg(key));
    return out;
}

bool flag(const QString& key, const QString& value)
{
    return intIn(key, value, 0, 1) == 1;
}

void setInput(ReportInputs& in, const QString& key, const QString& value)
{
    if (key == u"from")
        in.monthFrom = intIn(key, value, 1, 12);
    else if (key == u"to")
        in.monthTo = intIn(key, value, 1, 12);
    else if (key == u"ts")
        in.tipStac = intIn(key, value, 1, 4);
    else if (key == u"ts-set")
        in.tipStacs = intList(key, value, 1, 4);
    else if (key == u"oplat")
        in.payKinds = intList(key, value, 1, 7, {1, 2, 6, 7});
    else if (key == u"nsz-oms")
        in.nszOms = flag(key, value);
    else if (key == u"nsz-vmp")
        in.nszVmp = flag(key, value);
    else if (key == u"residence")
        in.residence = Residence(intIn(key, value, 0, 3));
    else if (key == u"sample")
        in.sampleType = intIn(key, value, 0, 1);
    else if (key == u"mee")
        in.withMee = flag(key, value);
    else if (key == u"ekmp")
        in.withEkmp = flag(key, value);
    else if (key == u"lpu")
        in.lpu = intIn(key, value, 1, 999999999);
    else if (key == u"lpus")
        in.selLpu = intList(key, value, 1, 999999999);
    else if (key == u"groups")
        in.groups = [&] {
            const QList<int> l = intList(key, value, 1, 7);
            return QSet<int>(l.begin(), l.end());
        }();
    else if (key == u"all-lpu")
        in.allLpu = flag(key, value);
    else if (key == u"smo-sort")
        in.smoSort = flag(key, value);
    else if (key == u"exp-filter")
        in.expFilter = flag(key, value);
    else if (key == u"date") {
        in.onDate = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
        if (!in.onDate.isValid())
            refuse(QStringLiteral("--date: ожидается дата дд.мм.гггг, задано \"%1\"").arg(value));
    } else if (key == u"mkb") {
        static const QRegularExpression mkb(QStringLiteral("^[A-Z][0-9]{2}(\\.[0-9]{1,2})?$"));
        if (!mkb.match(value).hasMatch())
            refuse(QStringLiteral("--mkb: ожидается код МКБ-10 вида I11 или I11.0, задано \"%1\"").arg(value));
        in.mkb = value;
    } else if (key == u"excel")
        in.exportExcel = flag(key, value);
    else if (key == u"variant")
        in.variant = intIn(key, value, 0, 9);
    else if (key == u"ident")
        in.ident = value;
    else if (key == u"min-count")
        in.minCount = intIn(key, value, 0, 65535);
}

// The jobs that follow the program's payment kind.
QStringList payKindJobs(const JobRegistry& registry)
{
    QStringList out;
    for (const QString& name : registry.names())
        if (registry.create(name)->takesPayKind())
            out << name;
    return out;
}

QString usage(const JobRegistry& registry, const QString& programDir)
{
    const QStringList places = SettingsPlaces(programDir);
    QString text = QStringLiteral(
        "zared-report --database <база> --year <год> --job <отчет> --output <папка> [--templates <папка>]\n"
        "             [--settings <vorlask.ini>] [--lpu-list stac|all] [--<ключ> <значение> ...]\n"
        "zared-report --list\n\n"
        "Настройки Vorlask (база актов, база диспансеризации, регистр застрахованных, папка шаблонов ExcelPath и "
        "другие) берутся из --settings, иначе из %1, иначе из %2 — файла настроек Vorlask, который пишет scripts/run. "
        "Папка шаблонов — --templates, иначе [Params] ExcelPath настроек. Пароль администратора баз — переменная "
        "окружения ZARED_ADMIN_PASSWORD, иначе [Params] AdminPassword настроек.\n\n"
        "--lpu-list: список ЛПУ, по которому идут анализы, как его показывает главное окно программы: stac - только ЛПУ\n"
        "со стационарами, all - все ЛПУ; по умолчанию как при запуске программы: all до 2016 года, stac с 2016 года.\n"
        "Отмеченные ЛПУ (--lpus) берутся из этого списка, как в окне программы.\n\n"
        "Ключи отчетов:\n")
                       .arg(places.value(0), places.value(1));
    for (const InputKey& k : allInputKeys())
        text += QStringLiteral("  --%1  %2\n").arg(k.key, -11).arg(k.help);
    text += QStringLiteral("\nОтчеты по виду оплаты программы (%1): --oplat <вид оплаты> задает его одним числом:"
                           " 1 ОМС, 2 Бюджет, 6 ВМП, 7 Реабилитация; по умолчанию 1.\n")
                .arg(payKindJobs(registry).join(QStringLiteral(", ")));
    text += QStringLiteral("\nОтчеты report-52 и report-58 без --oplat, --nsz-oms и --nsz-vmp берут виды оплаты, отмеченные в"
                           " их окне при открытии: ОМС, НСЗ (ОМС) и НСЗ (ВМП); с любым из этих ключей — только заданные;"
                           " без единого вида оплаты отчет не строится.\n");
    text += QStringLiteral("\nОтчеты: ") + registry.names().join(QStringLiteral(", ")) + u'\n';
    return text;
}

} // namespace

QStringList SettingsPlaces(const QString& programDir)
{
    const QDir dir(programDir);
    return {dir.filePath(QStringLiteral("vorlask.ini")), QDir::cleanPath(dir.filePath(QStringLiteral("../../vorlask.ini")))};
}

DriverArguments ParseDriverArguments(const QStringList& args, const JobRegistry& registry)
{
    DriverArguments a;
    QList<std::pair<QString, QString>> inputs;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--list") {
            a.list = true;
            continue;
        }
        if (arg == u"--help" || arg == u"-h") {
            a.help = true;
            continue;
        }
        if (!arg.startsWith(QStringLiteral("--")) || arg.size() < 3)
            refuse(QStringLiteral("Непонятный аргумент \"%1\"").arg(arg));
        const QString key = arg.mid(2);
        if (i + 1 >= args.size())
            refuse(QStringLiteral("--%1: не задано значение").arg(key));
        const QString value = args[++i];
        if (key == u"database")
            a.database = value;
        else if (key == u"year")
            a.year = intIn(key, value, 1990, 2100);
        else if (key == u"job")
            a.job = value;
        else if (key == u"output")
            a.output = value;
        else if (key == u"templates")
            a.templates = value;
        else if (key == u"settings")
            a.settings = value;
        else if (key == u"lpu-list") {
            if (value == u"stac")
                a.hospitalList = HospitalList::WithBeds;
            else if (value == u"all")
                a.hospitalList = HospitalList::All;
            else
                refuse(QStringLiteral("--lpu-list: ожидается stac (только ЛПУ со стационарами) или all (все ЛПУ), задано "
                                      "\"%1\"")
                           .arg(value));
        } else
            inputs.append({key, value});
    }
    if (a.list || a.help)
        return a;
    if (a.job.isEmpty())
        refuse(QStringLiteral("Не задан отчет (--job)"));
    const std::unique_ptr<IReportJob> job = registry.create(a.job);
    if (!job)
        refuse(QStringLiteral("Неизвестный отчет \"%1\"; список: --list").arg(a.job));
    if (a.database.isEmpty())
        refuse(QStringLiteral("Не задана база данных (--database)"));
    if (a.year == 0)
        refuse(QStringLiteral("Не задан рабочий год (--year)"));
    if (a.output.isEmpty())
        refuse(QStringLiteral("Не задана папка для результатов (--output)"));
    // What the command line leaves out is what the job's window starts with.
    QStringList given;
    for (const auto& input : inputs)
        given << input.first;
    job->windowPresets(a.inputs, given);
    const QStringList accepted = job->inputKeys();
    for (const auto& [key, value] : inputs) {
        // The program's payment kind of a job that follows it, rather than the checked kinds.
        if (key == u"oplat" && !accepted.contains(key) && job->takesPayKind()) {
            a.payKind = intIn(key, value, 1, 7);
            if (!QList<int>{1, 2, 6, 7}.contains(a.payKind))
                refuse(QStringLiteral("--oplat: ожидается вид оплаты 1, 2, 6 или 7, задано \"%1\"").arg(value));
            continue;
        }
        if (!accepted.contains(key))
            refuse(QStringLiteral("Ключ --%1 не относится к отчету \"%2\" (ключи отчета: %3)")
                       .arg(key, a.job, accepted.join(QStringLiteral(", "))));
        setInput(a.inputs, key, value);
    }
    ValidateJobInputs(*job, a.inputs);
    return a;
}

namespace {

// The window marks hospitals on its list and reports on the list's current hospital only: a code
// the book does not hold, or a hospital of the book that the list leaves out, is named rather
// than left out of the report (or taken for one) without a word.
void CheckListedHospitals(const IReportJob& job, const ReportInputs& in, const QList<Hospital>& listed,
                          const QList<Hospital>& book, HospitalList list)
{
    QSet<int> onList, inBook;
    for (const Hospital& h : listed)
        onList << h.id;
    for (const Hospital& h : book)
        inBook << h.id;
    const auto check = [&](const QString& key, const QList<int>& codes) {
        QStringList unknown, left;
        for (int code : codes) {
            if (!inBook.contains(code))
                unknown << QString::number(code);
            else if (!onList.contains(code))
                left << QString::number(code);
        }
        if (!unknown.isEmpty())
            throw ReportInputError((unknown.size() == 1 ? QStringLiteral("--%1: ЛПУ с кодом %2 нет в справочнике ЛПУ; укажите код ЛПУ "
                                                                         "из справочника")
                                                        : QStringLiteral("--%1: ЛПУ с кодами %2 нет в справочнике ЛПУ; укажите коды ЛПУ "
                                                                         "из справочника"))
                                       .arg(key, unknown.join(QStringLiteral(", "))));
        if (!left.isEmpty())
            throw ReportInputError(list == HospitalList::WithBeds
                                       ? QStringLiteral("--%1: ЛПУ %2 нет в списке ЛПУ со стационарами, по которому идут "
                                                        "анализы; все ЛПУ берет --lpu-list all")
                                             .arg(key, left.join(QStringLiteral(", ")))
                                       : QStringLiteral("--%1: ЛПУ %2 нет в списке ЛПУ, по которому идут анализы")
                                             .arg(key, left.join(QStringLiteral(", "))));
    };
    check(QStringLiteral("lpus"), in.selLpu);
    if (in.lpu != 0 && job.lpuNamesHospital())
        check(QStringLiteral("lpu"), {in.lpu});
}

class StreamProgress : public ProgressSink {
public:
    explicit StreamProgress(QTextStream& out) : out_(out) {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void memo(const QString& line) override { out_ << line << Qt::endl; }

private:
    QTextStream& out_;
};

} // namespace

int RunReportDriver(const QStringList& args, const JobRegistry& registry, const QString& programDir,
                    QTextStream& out, QTextStream& err, const std::atomic<bool>* cancel)
{
    DriverArguments a;
    try {
        a = ParseDriverArguments(args, registry);
    } catch (const ReportInputError& e) {
        err << QString::fromUtf8(e.what()) << Qt::endl;
        return 2;
    }
    if (a.help || a.list) {
        if (a.help)
            out << usage(registry, programDir);
        else
            // Name, title and the keys the job takes ("oplat" also for a job that follows the
            // program's payment kind), so that a script can call each job as it allows.
            for (const QString& name : registry.names()) {
                const std::unique_ptr<IReportJob> job = registry.create(name);
                QStringList keys = job->inputKeys();
                if (job->takesPayKind() && !keys.contains(QStringLiteral("oplat")))
                    keys << QStringLiteral("oplat");
                out << name << u'\t' << job->title() << u'\t' << keys.join(u',') << Qt::endl;
            }
        return 0;
    }
    // A report computed in full and then not saved costs the user its whole run: a folder the
    // account cannot write into is refused before anything is read.
    if (const QString why = OutputFolderProblem(a.output); !why.isEmpty()) {
        err << QStringLiteral("Отчет не построен: его некуда сохранить (--output %1): %2. Укажите папку, в которую вы можете "
                              "писать.")
                   .arg(QDir::toNativeSeparators(a.output), why)
            << Qt::endl;
        return 2;
    }
    try {
        TWxDBase base;
        // The settings given, else the first of the places where they are looked for.
        QString settings = a.settings;
        if (settings.isEmpty()) {
            const QStringList places = SettingsPlaces(programDir);
            for (const QString& place : places)
                if (QFileInfo::exists(place)) {
                    settings = place;
                    break;
                }
            if (settings.isEmpty())
                err << QStringLiteral("Файл настроек Vorlask не найден (искал %1 и %2): отчет строится без базы актов и "
                                      "других настроек; укажите --settings <vorlask.ini>.")
                           .arg(places.value(0), places.value(1))
                    << Qt::endl;
        } else if (!QFileInfo::exists(settings)) {
            err << QStringLiteral("Файл настроек %1 не найден: отчет строится без базы актов и других настроек.").arg(settings)
                << Qt::endl;
        }
        base.Settings = std::make_unique<ini::IniFile>(settings);
        if (!base.Settings->problem().isEmpty())
            throw ReportInputError(QStringLiteral("Файл настроек %1 не прочитан: %2").arg(settings, base.Settings->problem()));
        const QString templates = a.templates.isEmpty()
            ? base.Settings->readString(QStringLiteral("Params"), QStringLiteral("ExcelPath"), QString())
            : a.templates;
        if (templates.isEmpty())
            throw ReportInputError(settings.isEmpty()
                    ? QStringLiteral("Не задана папка шаблонов: укажите --templates <папка> или --settings <vorlask.ini>")
                    : !QFileInfo::exists(settings)
                    ? QStringLiteral("Не задана папка шаблонов: нет --templates, а файла настроек %1 нет").arg(settings)
                    : QStringLiteral("Не задана папка шаблонов: нет --templates, а в файле настроек %1 нет [Params] ExcelPath")
                          .arg(settings));
        for (const QString& problem : CheckReportSettings(base.Settings.get()))
            err << problem << Qt::endl;
        // The connection lives for this one report, which reads each page of the year once or
        // twice: a cache of the year's size would cost more to fill with fresh memory than the
        // reads it saves. The engine's own size, unless the settings give one.
        const BoundedSetting pages = base.CachePages(0);
        // A report that marks or refers cases waits for a held one as the program does.
        const BoundedSetting lockTimeout = base.LockTimeout();
        for (const BoundedSetting& setting : {pages, lockTimeout})
            if (!setting.problem.isEmpty())
                err << setting.problem << Qt::endl;
        db::setLockTimeout(lockTimeout.value);
        db::Connection& connection = base.MainSDB;
        connection.open(db::ConnectionParams{a.database, TWxDBase::AdminUser(), base.AdminPassword(), QString(), pages.value});

        ReportContext ctx;
        ctx.workYear = quint16(a.year);
        ctx.hospitalList = a.hospitalList.value_or(HospitalListAtStart(a.year));
        // The list the analyses walk, read once as the main window reads it at its start.
        ctx.listedHospitals = LoadHospitals(connection, ctx.hospitalList);
        const std::unique_ptr<IReportJob> job = registry.create(a.job);
        CheckListedHospitals(*job, a.inputs, *ctx.listedHospitals, LoadHospitals(connection, HospitalList::All),
                             ctx.hospitalList);
        ctx.tipStac = quint8(a.inputs.tipStac);
        ctx.payKind = a.payKind;
        ctx.report = &connection;
        // The report window's reports name the months as its combos show them.
        if (a.job.startsWith(QStringLiteral("report-")))
            ctx.monthNames = ReadMonthNames(connection);
        // The acts database of the settings, when one is set and reachable; a job that needs it
        // tells when it is not open. A report reads: the insurer sums an earlier version kept
        // elsewhere are the programs' start to move, not a report's run.
        base.ConnectActs(false);
        ctx.acts = &base.con1;
        ctx.dbVersion = base.ReadDBVersion();
        ctx.settings = base.Settings.get();
        ctx.dialogs = &dialogs::dialogs();
        ctx.templateDir = templates;
        ctx.outputFolder = a.output;
        StreamProgress progress(out);
        ctx.progress = &progress;
        if (cancel)
            ctx.cancelRequested = [cancel] { return cancel->load(); };

        ReportOutput output;
        const bool done = RunReportJob(*job, a.inputs, ctx, output);
        // A warning or an error is printed with its caption, as the window would show it.
        for (const QString& m : output.messages) {
            const auto look = output.messageLooks.constFind(m);
            if (look != output.messageLooks.constEnd())
                out << look->caption << QStringLiteral(": ");
            out << m << Qt::endl;
        }
        for (const QString& p : output.savedPaths)
            out << QStringLiteral("Сохранено: ") << p << Qt::endl;
        return done ? 0 : 3;
    } catch (const ReportInputError& e) {
        err << QString::fromUtf8(e.what()) << Qt::endl;
        return 2;
    } catch (const db::OpenError& e) {
        // The report database not opened: told as both programs tell it, the engine's own text
        // only where the sentence cannot name what failed.
        const db::OpenFailure f = LoggedOpenFailure(e.database(), e);
        err << (f.cause == db::OpenFailure::Cause::Other && !log::file().isEmpty()
                    ? f.headline + QStringLiteral(" Подробности записаны в журнал %1.").arg(log::file())
                    : f.cause == db::OpenFailure::Cause::Other ? f.text()
                                                               : f.headline)
            << Qt::endl;
        return 1;
    } catch (const db::DbError& e) {
        // Told as the window tells it (a row another workplace held names the row where the unit
        // knows it); the engine's own text goes to the log.
        err << QStringLiteral("Ошибка базы данных: ") << dialogs::describeFailure(e) << Qt::endl;
        return 1;
    } catch (const std::exception& e) {
        err << QStringLiteral("Ошибка: ") << dialogs::describeFailure(e) << Qt::endl;
        return 1;
    }
}

} // namespace zared::vorlask
