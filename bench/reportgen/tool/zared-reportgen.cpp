// zared-reportgen <folder> <cases> [--faults a,b,...] [--fault-count n] [--lpu id --mcod code]
//                 [--month yyyy-MM] [--tip-stac n] [--oplat n] [--seed n] [--references database]
//                 [--user U --password-env VAR] [--hospital-layout] [--repeat-every n] [--overlap-every n]
// zared-reportgen --references-only <cases> [the options above] --references database
// --hospital-layout writes the registers as hospitals' own programs leave them: column
// captions on row 7, a patient's later stages with columns 2 and 3 blank, sums typed as text.
// Every case is a person of its own; --repeat-every n sends every n-th case's stay a second time
// (the same person and dates), --overlap-every n gives every n-th case the person of the case
// before with a stay that overlaps it.
// --references also adds to a report database (a path, or host[/port]:path with the login of
// --user, SYSDBA by default, and the password in the environment variable --password-env names)
// what the report needs to be checked and priced there: standards, tariff groups, bed licences;
// and the hospital's plan of the year for the report's payment kind and type of stay, when it has
// none. --references-only adds them for the report these options describe without writing it.
// Every case carries the hospital's code (MCOD) and its checksum is built on it: --mcod, else the
// first code the database's book (with --references; else the seed's) holds for the hospital.
// The hospital's amounts are those the fund's pricing gives the cases, and the registers carry
// this program's version line: without --faults the report goes in without a difference. The
// hospital must be one the database's book holds (with --references; else the seed's book), and
// is priced as that book holds it.
// Writes a hospital's monthly report folder for the intake: sample data, tests by hand and the
// benchmark's input.

#include "ReportGenerator.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Failure.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <optional>

using namespace zared;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    log::setToolFile(QStringLiteral("zared-reportgen"));
    QStringList args = app.arguments();
    args.removeFirst();
    const auto say = [](FILE* to, const QString& text) {
        std::fputs(text.toUtf8().constData(), to);
        std::fputc('\n', to);
    };
    auto usage = [&] {
        say(stderr, QStringLiteral(
                        "Использование: zared-reportgen <папка> <случаев> [--faults %1] [--fault-count n]\n"
                        "       [--lpu номер] [--mcod код] [--month гггг-ММ] [--tip-stac 1..4] [--oplat 1|2|6|7] [--seed n]\n"
                        "       [--references база-отчетов [--user ИМЯ] [--password-env ПЕРЕМЕННАЯ]] [--hospital-layout]\n"
                        "       [--repeat-every n] [--overlap-every n]\n"
                        "       zared-reportgen --references-only <случаев> [ключи] --references база-отчетов\n"
                        "Пишет отчет ЛПУ за месяц в новую или пустую папку; --references добавляет в базу отчетов то, что нужно "
                        "для его проверки и расчета. Без --mcod случаи несут код ЛПУ из справочника ЛПУ базы "
                        "(LPU_MCOD).")
                        .arg(reportgen::FaultNames().join(QLatin1Char(','))));
        return 2;
    };
    // A wrong value is named with its option and what the option takes.
    auto refuse = [&](const QString& problem) {
        say(stderr, QStringLiteral("zared-reportgen: ") + problem);
        return 2;
    };
    QStringList positional;
    QString references, user, passwordEnv;
    bool referencesOnly = false;
    reportgen::GeneratorOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        if (!a.startsWith(QLatin1String("--"))) {
            positional << a;
            continue;
        }
        if (a == QLatin1String("--hospital-layout")) {
            o.hospitalLayout = true;
            continue;
        }
        if (a == QLatin1String("--references-only")) {
            referencesOnly = true;
            continue;
        }
        if (i + 1 >= args.size())
            return usage();
        const QString v = args.at(++i);
        bool ok = true;
        QString expected = QStringLiteral("целое число");
        if (a == QLatin1String("--faults"))
            o.faults = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == QLatin1String("--fault-count"))
            o.faultCount = v.toInt(&ok);
        else if (a == QLatin1String("--lpu"))
            o.lpuId = v.toInt(&ok);
        else if (a == QLatin1String("--mcod"))
            o.mcod = v;
        else if (a == QLatin1String("--month")) {
            ok = (o.month = QDate::fromString(v + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"))).isValid();
            expected = QStringLiteral("месяц задается как гггг-ММ");
        } else if (a == QLatin1String("--tip-stac"))
            o.tipStac = v.toInt(&ok);
        else if (a == QLatin1String("--oplat"))
            o.oplat = v.toInt(&ok);
        else if (a == QLatin1String("--references"))
            references = v;
        else if (a == QLatin1String("--user"))
            user = v;
        else if (a == QLatin1String("--password-env"))
            passwordEnv = v;
        else if (a == QLatin1String("--seed")) {
            o.seed = v.toUInt(&ok);
            expected = QStringLiteral("целое число, 0 или больше");
        } else if (a == QLatin1String("--repeat-every"))
            o.repeatEvery = v.toInt(&ok);
        else if (a == QLatin1String("--overlap-every"))
            o.overlapEvery = v.toInt(&ok);
        else
            return usage();
        if (!ok)
            return refuse(QStringLiteral("%1 %2: %3").arg(a, v, expected));
    }
    bool ok = false;
    const int folders = referencesOnly ? 0 : 1;
    if (positional.size() != folders + 1 || (referencesOnly && references.isEmpty()))
        return usage();
    o.cases = positional.at(folders).toInt(&ok);
    if (!ok)
        return refuse(QStringLiteral("<случаев> %1: целое число").arg(positional.at(folders)));
    if (const QStringList problems = reportgen::OptionProblems(o); !problems.isEmpty()) {
        for (const QString& problem : problems)
            refuse(problem);
        return 2;
    }
    // A report is written into a new or empty folder only: nothing of a report there is replaced.
    if (!referencesOnly) {
        const QFileInfo folder(positional.at(0));
        if (folder.exists() && !folder.isDir())
            return refuse(QStringLiteral("%1 не папка: отчет не записан").arg(positional.at(0)));
        if (folder.isDir() && !QDir(positional.at(0)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            return refuse(QStringLiteral("в папке %1 уже есть файлы, а в ней ничего не перезаписывается: отчет не записан. "
                                         "Укажите новую или пустую папку.")
                              .arg(positional.at(0)));
    }
    db::ConnectionParams p;
    p.database = references;
    p.user = user.isEmpty() ? QStringLiteral("SYSDBA") : user;
    if (!passwordEnv.isEmpty()) {
        if (!qEnvironmentVariableIsSet(passwordEnv.toLocal8Bit().constData())) {
            return refuse(QStringLiteral("переменная окружения %1 не задана").arg(passwordEnv));
        }
        p.password = qEnvironmentVariable(passwordEnv.toLocal8Bit().constData());
    }
    try {
        // The hospital as the database's book holds it: refused before anything is written when
        // the book does not hold it, priced by its row there when it does.
        std::optional<db::Connection> book;
        if (!references.isEmpty()) {
            book.emplace();
            book->open(p);
            reportgen::RequireHospital(*book, o.lpuId, QStringLiteral("базы %1").arg(references));
        }
        if (!referencesOnly) {
            const reportgen::GeneratedReport r =
                reportgen::GenerateCleanReport(positional.at(0), o, book ? &*book : nullptr);
            say(stdout, QStringLiteral("Отчет записан в %1: случаев %2 (местных %3, иногородних %4), этапов %5 и %6")
                            .arg(positional.at(0))
                            .arg(r.cases.size())
                            .arg(r.localCount())
                            .arg(r.inogCount())
                            .arg(r.stagesLocal)
                            .arg(r.stagesInog));
            if (r.repeatCount() + r.overlapCount() > 0)
                say(stdout, QStringLiteral("  случаев, присланных дважды: %1; пересекающихся с предыдущим: %2")
                                .arg(r.repeatCount())
                                .arg(r.overlapCount()));
            for (const QString& f : o.faults) {
                QStringList ids;
                for (int id : r.casesWith(f))
                    ids << QString::number(id);
                say(stdout, QStringLiteral("  %1: случаи %2").arg(f, ids.join(QLatin1Char(' '))));
            }
        }
        if (book) {
            db::Connection& c = *book;
            db::Transaction t(c);
            reportgen::FillSampleReferences(c, o);
            reportgen::FillSamplePlan(c, o);
            t.commit();
            say(stdout, QStringLiteral("В базу %1 добавлено то, что нужно для проверки и расчета отчета: стандарты, группы, "
                                       "лицензии коек, план ЛПУ")
                            .arg(references));
        }
    } catch (const std::exception& e) {
        // In Russian, as the programs tell it; what the engine said goes to the tool's log.
        say(stderr, QStringLiteral("zared-reportgen: ") + dialogs::describeFailure(e));
        return 1;
    }
    return 0;
}
