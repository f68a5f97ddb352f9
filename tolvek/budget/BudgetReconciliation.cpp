#include "BudgetReconciliation.h"

#include "AcceptBudgetReport.h"
#include "BudgetLoad.h"

#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/intake/CostReconciliation.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

namespace zared::budget {

using intake::ActWriter;
using tolvek::Currency;

namespace {

// The register's lines found by what a patient is matched on, each line normalised once. A
// patient's own line is the first of its case-history number that names its surname and, when
// the line gives one, its birth date. A patient of several stages claims by the "ИТОГО" line
// that closes its own lines (the registers formed here write the birth date on the stage lines
// only, the hospitals' programs on the total too); failing that, by the first total line that
// names its surname and birth date, wherever it stands; failing that too, by its own first line
// (a register that lists it on one line, or on its stages' lines with no total). (A scan of the
// register for every patient grew with the square of the report.)
class RegisterIndex {
public:
    explicit RegisterIndex(const BudgetRegister& reg)
        : lines_(reg.lines())
    {
        for (qsizetype i = 0; i < lines_.size(); ++i) {
            const BudgetRegister::Line& l = lines_.at(i);
            if (!isTotal(l)) {
                byNumber_[l.number].append(i);
                continue;
            }
            // A total line's birth cell, by every piece of it as long as a written date.
            QSet<QString> pieces;
            for (qsizetype at = 0; at + kDateLength <= l.birth.size(); ++at)
                pieces.insert(l.birth.mid(at, kDateLength));
            for (const QString& piece : pieces)
                totalsByBirth_[piece].append(i);
            totals_.append(i);
        }
    }

    // The register line of a patient; null when the register holds none.
    const BudgetRegister::Line* lineOf(const SqlRow& p) const
    {
        const int kol = p.value(QStringLiteral("KOL")).toInt();
        const QString nomib = p.value(QStringLiteral("NOMIB")).toString().trimmed();
        const QString family = p.value(QStringLiteral("FAMILY")).toString().trimmed();
        const QString dr = p.value(QStringLiteral("DR")).toDate().toString(QStringLiteral("dd.MM.yyyy"));
        const BudgetRegister::Line* own = nullptr;
        for (qsizetype i : byNumber_.value(nomib)) {
            const BudgetRegister::Line& l = lines_.at(i);
            if (!intake::RegisterNameHolds(l.name, family) || !sameBirth(l, dr))
                continue;
            if (kol <= 1)
                return &l;
            // The lines of the patient's stages, then the total that closes them.
            qsizetype next = i + 1;
            while (next < lines_.size() && lines_.at(next).number == l.number)
                ++next;
            if (next < lines_.size() && isTotal(lines_.at(next)) && intake::RegisterNameHolds(lines_.at(next).name, family))
                return &lines_.at(next);
            own = &l;
            break;
        }
        if (kol <= 1)
            return nullptr;
        if (!dr.isEmpty())
            for (qsizetype i : dr.size() == kDateLength ? totalsByBirth_.value(dr) : totals_) {
                const BudgetRegister::Line& l = lines_.at(i);
                if (intake::RegisterNameHolds(l.name, family) && l.birth.contains(dr))
                    return &l;
            }
        // A register that gives the patient no total of its own claims on the patient's first
        // line, as the checks take its sum.
        return own;
    }

private:
    static constexpr qsizetype kDateLength = 10; // dd.MM.yyyy

    static bool isTotal(const BudgetRegister::Line& l) { return intake::IsRegisterTotal(l.number); }
    // A line that gives no birth date is matched without one; one that gives a date, by it.
    static bool sameBirth(const BudgetRegister::Line& l, const QString& dr)
    {
        return dr.isEmpty() || l.birth.trimmed().isEmpty() || l.birth.contains(dr);
    }

    const QList<BudgetRegister::Line>& lines_;
    QHash<QString, QList<qsizetype>> byNumber_;       // the lines of patients by their number
    QHash<QString, QList<qsizetype>> totalsByBirth_;  // total lines by the dates in their birth cell
    QList<qsizetype> totals_;
};

} // namespace

PatientDifferences ComparePatients(const QList<SqlRow>& patients, const BudgetRegister& reg)
{
    PatientDifferences d;
    const RegisterIndex index(reg);
    for (const SqlRow& p : patients) {
        const BudgetRegister::Line* l = index.lineOf(p);
        // A patient the register lacks claims nothing there: listed as such, against the fund's
        // cost, so that the comparison accounts for every stored patient.
        const Currency lpu = l ? reg.amount(*l) : Currency{};
        const Currency cost = intake::CurrencyOf(p.value(QStringLiteral("MTLCOSTMTL")));
        if (l && tolvek::RoundToKopecks(lpu) == tolvek::RoundToKopecks(cost))
            continue;
        d.lines << ActWriter::row({{p.value(QStringLiteral("NOMIB")).toString().trimmed(), 10},
                                   {intake::ShortPatientName(p.value(QStringLiteral("FAMILY")).toString(),
                                                             p.value(QStringLiteral("NAME")).toString(),
                                                             p.value(QStringLiteral("FATHER")).toString()),
                                    30},
                                   {l ? l->sum.trimmed() : QStringLiteral("нет в реестре"), 15},
                                   {intake::ShortestDecimal(tolvek::RoundToKopecks(cost)), 15},
                                   {intake::ShortestDecimal(intake::RoundHalfUp(lpu - cost)), 16}});
        d.total += lpu - cost;
    }
    return d;
}

QList<SqlRow> BudgetPatients(intake::SqlSource& db, int repn)
{
    return db.select(QStringLiteral("select a.ID_ILL, a.NOMIB, a.FAMILY, a.NAME, a.FATHER, "
                                    "cast(a.MTLCOSTMTL as varchar(30)) as MTLCOSTMTL, s.DR, "
                                    "(select count(*) from MTL m where m.ID_ILL = a.ID_ILL and m.OPLAT = 2) as KOL "
                                    "from SP_ANALIZ(:repn, 0, 0, 0) a join STACION s on s.ID_ILL = a.ID_ILL"),
                     {{"repn", repn}});
}

void ReconcileBudgetReport(BudgetRun& run)
{
    const bool intake = run.Selection.Rgps == 0;
    run.SumByInvoice = intake ? run.InvoiceSum : Currency{};
    run.SumByCalc = intake::RoundHalfUp(run.ReportCostSum);
    run.PatientDiffTotal = {};
    if (intake) {
        // Rounded half away from zero on the exact amounts: a negative difference as its positive.
        run.BudgetDifference = intake::RoundHalfUp(run.SumByInvoice - run.SumByCalc - run.BlockingRegisterSum);
        run.Act.line(QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме: ")
                     + intake::ShortestDecimal(run.BudgetDifference));
        if (run.BudgetDifference.raw != 0)
            run.ReportAcceptable = false;
        const bool sameVersion = run.RegisterVersionText.trimmed() == run.State.VersionLine;
        if (!sameVersion)
            run.Act.line(QStringLiteral("Необходимо установить последнюю версию программы по формированию отчетов (")
                         + run.State.VersionTag + QStringLiteral(")."));
        if (sameVersion && run.BudgetDifference.raw != 0 && run.SumByInvoice.raw > 0) {
            run.Act.lines({QStringLiteral("В связи с этим проведено сравнение реестров пролеченных больных, "
                                          "предоставленного ЛПУ и"),
                           QStringLiteral("сформированного в МИАЦ."), QStringLiteral("Получены следующие результаты:")});
            const QString rule = ActWriter::rule(92);
            run.Act.line(rule);
            run.Act.line(ActWriter::row({{QStringLiteral("Ист.бол."), 10},
                                         {QStringLiteral("Фамилия И.О."), 30},
                                         {QStringLiteral("Сумма в ЛПУ"), 15},
                                         {QStringLiteral("Сумма в МИАЦ"), 15},
                                         {QStringLiteral("Разница в суммах"), 16}}));
            run.Act.line(rule);
            const QList<SqlRow> patients = BudgetPatients(run.ReportSql(), run.State.CurRepN);
            const QString name = QStringLiteral("sreestr") + QString::number(run.Selection.TipStac);
            const QString file = BudgetWorkbook(*run.Folder, name);
            const BudgetRegister reg =
                file.isEmpty() ? BudgetRegister{} : BudgetRegister::read(run.Folder->filePath(file));
            run.Step(0, int(patients.size()));
            const PatientDifferences d = ComparePatients(patients, reg);
            run.Step(int(patients.size()), int(patients.size()));
            QCoreApplication::processEvents();
            run.Act.lines(d.lines);
            run.PatientDiffTotal = d.total;
            run.Act.line(rule);
            run.Act.line(QLatin1Char('|') + ActWriter::cell(QStringLiteral("ИТОГО"), 73) + QLatin1Char('|')
                         + ActWriter::cell(intake::ShortestDecimal(intake::RoundHalfUp(d.total)), 16) + QLatin1Char('|'));
            run.Act.line(rule);
        }
    }
    run.BedDaysByCalc = run.ReportSql()
                            .select(QStringLiteral("select cast(coalesce(sum(KDOMS), 0) as integer) as KD from MTL "
                                                   "where REPN = :repn"),
                                    {{"repn", run.State.CurRepN}})
                            .value(0)
                            .value(QStringLiteral("KD"))
                            .toInt();
    run.BedDaysByInvoice = run.InvoiceBedDays;
}

} // namespace zared::budget
