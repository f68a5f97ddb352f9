/*
 * Checks the out-of-territory patients' cases of one month in the report folder's tables and
 * writes what it finds to a text protocol in that folder. CheckInogReport picks the stays, reads
 * each one's stages and representative, and hands the rows to StageFindings and CaseFindings.
 * Those two keep no state and return sentence tails that start with a colon; the caller puts the
 * patient's identity in front of each. The small readers at the top turn blank or unreadable
 * fields into values the checks can test without throwing on a bad number.
 */
#include "InogCheck.h"

#include "CaseLoader.h"
#include "IntakeAdapters.h"

#include "platform/os/FolderHandle.h"
#include "tolvek/core/DocCheck.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <unistd.h>

namespace zared::intake {

namespace {

// Trimmed, so a field holding nothing but spaces counts as empty in the checks.
QString text(const SqlRow& r, const char* field)
{
    return load::FieldText(r.value(QString::fromLatin1(field))).trimmed();
}

// The -1 lies below the low bound of each range used here, so an unreadable number is reported
// there like any value out of range.
qint64 number(const SqlRow& r, const char* field)
{
    try {
        return load::FieldInteger(r.value(QString::fromLatin1(field)));
    } catch (const std::exception&) {
        return -1; // a value that is no number is impossible for every check
    }
}

// A value that is not a date variant, such as a date kept as text, comes back invalid, and the
// checks treat it as not filled in.
QDate date(const SqlRow& r, const char* field)
{
    const QVariant v = r.value(QString::fromLatin1(field));
    return v.typeId() == QMetaType::QDate ? v.toDate() : QDate();
}

// Both ends belong to the range.
bool within(qint64 v, qint64 low, qint64 high) { return v >= low && v <= high; }

QString impossible(const char* title)
{
    return QStringLiteral(": невозможное зн. поля \"") + QString::fromUtf8(title) + QStringLiteral("\" ");
}

} // namespace

// FAMILY "Abc", NAME "de", FATHER "f" and NOMIB 15 give "ABC D.F. (№ ист.бол. 15)". An empty name
// or father loses its letter but keeps its dot, and NOMIB stays outside the upper-casing.
QString FormatCaseIdentity(const SqlRow& s)
{
    const QString name = text(s, "NAME");
    const QString father = text(s, "FATHER");
    return (text(s, "FAMILY") + u' ' + name.left(1) + u'.' + father.left(1)).toUpper() + QStringLiteral(". (№ ист.бол. ")
        + text(s, "NOMIB") + u')';
}

QStringList StageFindings(const SqlRow& m, int tipStac, const QString& urov)
{
    QStringList out;
    // A stage with a nonzero VIDMTL is exempt from all the checks below.
    if (number(m, "VIDMTL") != 0)
        return out;
    // Bounds are inclusive. The title is what the protocol shows, so a new range check needs just
    // a row here.
    const struct {
        const char* field;
        qint64 low, high;
        const char* title;
    } ranges[] = {
        {"STAN_OBSL", 1, 4, "Объём обследования"},
        {"STAN_LECEN", 1, 4, "Объём лечения"},
        {"KACH_MES", 1, 2, "Критерии качества стандарта медицинской помощи"},
        {"KURACIA", 1, 3, "Категория сложности курации"},
        {"EXTREN", 0, 1, "Экстренность"},
        {"INTERRUPT", 0, 1, "Законченность случая"},
        {"RES_LECHEN", 1, 6, "Результат госпитализации"},
        {"ISHOD_LECE", 1, 7, "Исход госпитализации"},
    };
    for (const auto& r : ranges)
        if (!within(number(m, r.field), r.low, r.high))
            out << impossible(r.title);
    if (number(m, "PROFILE") == 0)
        out << QStringLiteral(": Отсутствие профиля в МТЛ");
    if (text(m, "STAC_DIAG").isEmpty())
        out << QStringLiteral(": Отсутствие диагноза в МТЛ");
    const qint64 mes = number(m, "KOD_MES");
    // The accepted code range depends on the type of stay: 7100000 passes for type 2 and is
    // reported for types 1, 3 and 4. A type outside 1 to 4 has no range, so its stages are
    // reported whatever the code.
    const bool mesFits = tipStac == 1 ? within(mes, 3000000, 6000000)
        : tipStac == 2                ? within(mes, 7000000, 7999999)
        : tipStac == 3                ? within(mes, 6000000, 6999999)
        : tipStac == 4                ? within(mes, 8000000, 8999999)
                                      : false;
    if (!mesFits)
        out << QStringLiteral(": Несоответствие кода МЭС типу стационара ");
    const QString mesAcc3 = text(m, "MES_ACC3");
    // Reported when all three fields are filled at one of these two levels; a "0" in MES_ACC3
    // counts as empty. The level is compared exactly, letter case included.
    if ((urov == u"Г" || urov == u"Р") && !mesAcc3.isEmpty() && mesAcc3 != u"0" && !text(m, "ACCOMP3").isEmpty()
        && number(m, "ACCOMP_L3") != 0)
        out << QStringLiteral(": Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней");
    if (number(m, "INTENSIV") > 0 && number(m, "REANIM") == 0)
        out << QStringLiteral(": Нет кода МЭС по реанимации");
    if (text(m, "VR_SPEC").isEmpty())
        out << QStringLiteral(": У иногороднего больного не указана специальность врача");
    // Zero days and an unreadable count are both reported, since the latter reads as -1.
    if (number(m, "APPEND") == 1 && number(m, "APP_KD") <= 0)
        out << QStringLiteral(": Не указано кол-во дней совместного нахождения с ребенком одного из родителей");
    return out;
}

// The stages must come in order, because the last one is compared with the stay's own outcome.
// Without a parent the representative's checks are skipped.
QStringList CaseFindings(const SqlRow& s, const QList<SqlRow>& stages, const std::optional<SqlRow>& parent)
{
    QStringList out;
    if (!within(number(s, "DOKUMENT"), 0, 14))
        out << impossible("Тип документа");
    const qint64 pol = number(s, "POL");
    if (pol != 1 && pol != 2)
        out << impossible("Биологический пол пациента");
    const QDate dr = date(s, "DR");
    if (!dr.isValid())
        out << QStringLiteral(": Отсутствие даты рождения\" ");
    // Either number is enough; the finding needs both to be empty.
    if (text(s, "NUMBER").isEmpty() && text(s, "D_NOMBER").isEmpty())
        out << QStringLiteral(": Не записан ни один документ\" ");
    if (text(s, "POLIS").isEmpty() || text(s, "POLIS") == u"0")
        out << QStringLiteral(": Отсутствует код страховой компании");
    const qint64 status = number(s, "F_STATUS");
    if (status == 0)
        out << QStringLiteral(": У иногороднего больного не указан социальный статус");
    // Read once for the citizenship, document type, age and document format checks below.
    const qint64 docs = number(s, "F_DOCS");
    if (text(s, "F_OKSM").isEmpty() && (docs == 1 || docs == 2 || docs == 8 || docs == 14 || docs == 15))
        out << QStringLiteral(": У иногороднего больного не указано гражданство");
    // With VPOLIS 3 neither the missing passport nor the missing passport type is reported.
    const bool ownPolicy = number(s, "VPOLIS") == 3;
    if (!ownPolicy && text(s, "D_SERIA").isEmpty() && text(s, "D_NOMBER").isEmpty())
        out << QStringLiteral(": Не записан паспорт у иногороднего больного ");
    const qint64 dokument = number(s, "DOKUMENT");
    if (!ownPolicy && (dokument == 1 || dokument == 3) && docs == 0)
        out << QStringLiteral(": У иногороднего больного не указан тип паспорта");
    const QDate in = date(s, "IN_STAC");
    // Both dates must be valid, or the age would be computed from nothing; a missing birth date
    // already has its own finding above.
    if ((docs == 1 || docs == 14) && dr.isValid() && in.isValid()) {
        const qint64 days = dr.daysTo(in);
        // Age is days over 365.25 with the fraction cut: 5113 days give 13 and are reported, 5114
        // give 14 and are not. A stay that begins 31 days or less after birth is left out.
        if (days > 31 && qint64(double(days) / 365.25) < 14)
            out << QStringLiteral(": У иногороднего больного до 14 лет не может быть паспорта.");
    }
    if ((status == 4 || status == 5) && text(s, "F_PLACEW").isEmpty())
        out << QStringLiteral(": У иногороднего больного не указано место работы/учёбы ");
    const QString policyNumber = text(s, "NUMBER");
    // The document itself is tested when the policy number is filled and is not 16 characters
    // long; an empty or 16-character number skips the test.
    if (!policyNumber.isEmpty() && policyNumber.size() != 16
        && !tolvek::CheckDocument(int(docs), text(s, "D_SERIA"), text(s, "D_NOMBER")))
        out << QStringLiteral(": Ошибка в заполнении документа(№") + QString::number(docs) + QStringLiteral("): ")
                + text(s, "D_SERIA") + u' ' + text(s, "D_NOMBER");
    // The empty test must come first, as last() needs an element. A last stage with a nonzero
    // VIDMTL is not compared, just as StageFindings passes over it.
    if (!stages.isEmpty() && number(stages.last(), "VIDMTL") == 0) {
        if (number(s, "RES_LECEN") != number(stages.last(), "RES_LECHEN"))
            out << QStringLiteral(": Несоот.рез.леч.по стац.карте и посл.МТЛ. ");
        if (number(s, "ISHOD_LECE") != number(stages.last(), "ISHOD_LECE"))
            out << QStringLiteral(": Несоот.исход.леч.по стац.карте и посл.МТЛ. ");
    }
    if (parent) {
        const SqlRow& p = *parent;
        if (text(p, "FAMILY").isEmpty())
            out << QStringLiteral(": В данных представителя не заполнена фамилия");
        if (text(p, "NAME").isEmpty())
            out << QStringLiteral(": В данных представителя не заполнено имя ");
        if (text(p, "FATHER").isEmpty())
            out << QStringLiteral(": В данных представителя не заполнено отчество");
        if (!date(p, "DR").isValid())
            out << QStringLiteral(": В данных представителя не заполнена дата рождения");
        if (text(p, "NUMBER").isEmpty())
            out << QStringLiteral(": В данных представителя не заполнена серия, номер полиса");
        if (text(p, "OBL").isEmpty())
            out << QStringLiteral(": В данных представителя не указана область проживания");
        // An empty region also differs from the child's: both findings stand.
        if (text(p, "OBL") != text(s, "OBL"))
            out << QStringLiteral(": Несовпадение области проживания представителя и ребенка");
    }
    return out;
}

// The protocol is written whether there are findings, none, or tables missing; if it cannot be
// created the call throws and the result is lost.
InogCheckResult CheckInogReport(const InogCheckInput& in)
{
    InogCheckResult result;
    // One moment serves both the file name and the check time printed inside, so the two agree.
    const QDateTime now = in.Now.isValid() ? in.Now : QDateTime::currentDateTime();
    // The protocol is made at the report folder's descriptor, exclusively: never through a link
    // put under its name, nor in a folder swapped in for the report folder meanwhile.
    const os::FolderHandle report = os::FolderHandle::open(in.ReportFolder);
    const QString protocolName =
        QStringLiteral("Инг_") + now.toString(QStringLiteral("ddMMyyyyhhmmss")) + QStringLiteral(".txt");
    // The path is filled in even when the folder did not open, because the error thrown at the end
    // names it.
    result.Protocol = report.isOpen() ? report.filePath(protocolName) : QDir(in.ReportFolder).filePath(protocolName);
    const QDate first(in.Year, in.Month, 1);
    // Going through the next month gets its length right: for 2.2024, 1 March less a day is 29
    // February.
    const QDate last = first.addMonths(1).addDays(-1);
    QStringList lines = {QStringLiteral("Проверка отчета по иногородним"), QString(),
                         QStringLiteral("ЛПУ: ") + in.LpuName.trimmed(),
                         QStringLiteral("Отчет за период с 01.%1.%2 по %3.%1.%2").arg(in.Month).arg(in.Year).arg(last.day()),
                         QStringLiteral("Дата проверки: ") + now.date().toString(QStringLiteral("dd.MM.yyyy"))
                             + QStringLiteral(". Время проверки: ") + now.time().toString(QStringLiteral("hh:mm:ss"))
                             + u'.',
                         QString(), QStringLiteral("Обнаружены ошибки заполнения:"), QString()};

    LocalReportFolder folder(in.ReportFolder);
    for (const char* table : {"stacion.dbf", "mtl.dbf", "parents.dbf"})
        if (!folder.hasFile(QString::fromLatin1(table)))
            result.MissingTables << QStringLiteral(" - не найден файл ") + QString::fromLatin1(table);

    // The queries name all three tables, so one missing table stops the checking, and the protocol
    // lists the absent files instead.
    if (result.MissingTables.isEmpty()) {
        // A stay falls in the month by OUT_STAC, or by DZ when RES_LECEN is 6, with both end days
        // included. It also needs at least one stage with OPLAT 1.
        const QList<SqlRow> cases = folder.select(
            QStringLiteral("select s.* from stacion s where s.pol_obl<>:home and (((s.out_stac>=:ps) and (s.out_stac<=:pp) "
                           "and (s.res_lecen<>6)) or ((s.dz>=:ps) and (s.dz<=:pp) and (s.res_lecen=6))) and s.tip_stac=:ts "
                           "and exists (select 1 from mtl m where m.id=s.id and m.oplat=1) order by s.id"),
            {{"home", in.HomeRegionCode}, {"ps", first}, {"pp", last}, {"ts", in.TipStac}});
        int position = 0;
        for (const SqlRow& s : cases) {
            // Reported before the case is checked, so of 3 cases the positions are 0, 1 and 2.
            if (in.Step)
                in.Step(position++, int(cases.size()));
            const QVariant id = s.value(QStringLiteral("ID"));
            // The NOM_MTL order makes the last row the final stage that CaseFindings compares
            // with; the OPLAT condition matches the one that chose the stay.
            const QList<SqlRow> stages =
                folder.select(QStringLiteral("select * from mtl where id=:id and oplat=1 order by nom_mtl"), {{"id", id}});
            const QList<SqlRow> parents = folder.select(QStringLiteral("select * from parents where id=:id"), {{"id", id}});
            QStringList findings;
            for (const SqlRow& m : stages)
                findings += StageFindings(m, in.TipStac, in.Urov);
            // When several parents rows share the id, the first one returned is checked.
            findings += CaseFindings(s, stages, parents.isEmpty() ? std::nullopt : std::optional<SqlRow>(parents.first()));
            const QString who = FormatCaseIdentity(s);
            for (const QString& f : findings)
                lines << QStringLiteral(" - ") + who + f;
            lines << QString();
            result.Findings += int(findings.size());
        }
        lines << QString();
        if (result.Findings == 0)
            lines << QStringLiteral("Ошибок не обнаружено");
    } else {
        lines += result.MissingTables;
    }

    // Created after the checking, so a query that throws leaves no empty protocol behind.
    const int fd = report.isOpen() ? report.createFile(protocolName) : -1;
    QFile out;
    // After a successful open QFile owns the descriptor and closes it; a failed open leaves that
    // to the branch below.
    if (fd < 0 || !out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(QStringLiteral("Не удалось создать файл %1").arg(result.Protocol).toStdString());
    }
    QStringEncoder enc("windows-1251");
    out.write(enc.encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    return result;
}

} // namespace zared::intake
