#include "CostReconciliation.h"

#include "IntakeAdapters.h"
#include "IntakeSanctions.h"

#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/WorkbookNumbers.h"
#include "tolvek/pricing/SqlPricing.h"

#include "platform/dialogs/Failure.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdlib>

namespace zared::intake {

using tolvek::Currency;

namespace {

constexpr qint64 kUnitsPerKopeck = Currency::Scale / 100;

// "in (:r0, :r1, ...)" over every report number of the half, with its parameters. An empty
// list matches nothing.
QString repnList(const QList<int>& repns, QVariantMap& params, const QString& prefix = QStringLiteral("r"))
{
    if (repns.isEmpty()) {
        params.insert(prefix + QStringLiteral("0"), 0);
        return QStringLiteral("(:") + prefix + QStringLiteral("0)");
    }
    QStringList names;
    for (int i = 0; i < repns.size(); ++i) {
        const QString n = prefix + QString::number(i);
        params.insert(n, repns.at(i));
        names << QLatin1Char(':') + n;
    }
    return QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString populationWord(int population)
{
    return population == 0 ? QStringLiteral("местному") : QStringLiteral("иногороднему");
}

QString firstLetter(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QString() : t.left(1);
}

} // namespace

Currency RoundHalfUp(Currency value)
{
    const qint64 magnitude = std::llabs(value.raw);
    const qint64 kopecks = (magnitude + kUnitsPerKopeck / 2) / kUnitsPerKopeck;
    return Currency::fromKopecks(value.raw < 0 ? -kopecks : kopecks);
}

QString ShortestDecimal(Currency value)
{
    const qint64 magnitude = std::llabs(value.raw);
    QString text = QString::number(magnitude / Currency::Scale);
    qint64 fraction = magnitude % Currency::Scale;
    if (fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 4, 10, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += QLatin1Char('.') + digits;
    }
    return value.raw < 0 ? QLatin1Char('-') + text : text;
}

QString FixedMoney(Currency value)
{
    const Currency r = RoundHalfUp(value);
    const qint64 kopecks = std::llabs(r.raw) / kUnitsPerKopeck;
    const QString text = QString::number(kopecks / 100) + QLatin1Char('.')
        + QStringLiteral("%1").arg(kopecks % 100, 2, 10, QLatin1Char('0'));
    return r.raw < 0 ? QLatin1Char('-') + text : text;
}

Currency ComparedCostSum(const CostInput& in, bool found, Currency reportCostSum)
{
    if (in.population == 1 && found && in.intake)
        return tolvek::RoundToKopecks(reportCostSum);
    return RoundHalfUp(reportCostSum);
}

qint64 TruncatedKopecks(Currency value)
{
    return value.raw / kUnitsPerKopeck;
}

bool SumsAgree(std::initializer_list<JudgedSums> parts)
{
    for (const JudgedSums& p : parts)
        if (TruncatedKopecks(p.claim) != TruncatedKopecks(p.computed) || p.difference.raw != 0)
            return false;
    return true;
}

Currency CurrencyOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return Currency{};
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        return Currency::fromText(value.toString().trimmed());
    return Currency::fromDouble(value.toDouble());
}

QString ShortPatientName(const QString& family, const QString& name, const QString& father)
{
    return family.trimmed() + QLatin1Char(' ') + firstLetter(name) + QLatin1Char('.') + firstLetter(father)
        + QLatin1Char('.');
}

CostReconciliation::CostReconciliation(ActWriter& act, db::Connection& reportDb, tolvek::TolvekRunState& state)
    : act_(act), db_(reportDb), state_(state)
{
}

void CostReconciliation::priceStages(const CostInput& in)
{
    if (!tables)
        tables = std::make_shared<const pricing::GrouperTables>(pricing::loadGrouperTables(db_));
    // Every package of the half is priced, however many there are: the stages the pricing takes
    // for the run's payment kind in the report's month.
    std::vector<pricing::StageRow> rows;
    if (!(in.whoDetail >= 2 && !in.intake)) {
        for (int repn : in.repns)
            for (pricing::StageRow& r : pricing::loadReportStages(db_, repn, in.oplat, in.pricing.reportMonthStart))
                rows.push_back(std::move(r));
    }
    pricing::SqlPricingStore store(db_);
    pricing::CaseCostCalculator calc(*tables, store);
    calc.settings = in.pricing;
    calc.startRun();
    calc.CurOplat = in.oplat;
    calc.progress = step;
    if (in.population == 0) {
        // A failure on a local stage keeps the stages priced so far and lets the run go on.
        try {
            calc.runRows(rows, false);
        } catch (const std::exception& e) {
            if (errorBox)
                errorBox(QStringLiteral("Ошибка при расчёте - ") + calc.CostRowFamily.trimmed().toUpper()
                         + QLatin1Char('\r') + dialogs::describeFailure(e));
        }
    } else {
        calc.runRows(rows, false);
    }
    NullList.insert(NullList.end(), calc.NullList.begin(), calc.NullList.end());
}

HalfTotals CostReconciliation::PriceHalf(const CostInput& in)
{
    DatabaseSource sql(db_);
    HalfTotals t;
    if (in.present) {
        if (progress)
            progress(in.population == 0 ? QStringLiteral("Расчет стоимости лечения (мест.)...")
                                        : QStringLiteral("Расчет стоимости лечения (иног.)..."));
        priceStages(in);
    }

    // The half's sums.
    QVariantMap p;
    const QString list = repnList(in.repns, p);
    const QList<SqlRow> sums = sql.select(QStringLiteral("select cast(sum(m.ocncost) as varchar(30)) as summa "
                                                         "from mtl m join reports r on r.repn=m.repn "
                                                         "where m.repn in ") + list + QStringLiteral(" and r.oplat=m.oplat"),
                                          p);
    t.ReportCostSum = sums.isEmpty() ? Currency{} : CurrencyOf(sums.first().value(QStringLiteral("SUMMA")));

    // The hospital's amount is the claim read from its invoice; the computed sum is stored in
    // the report row.
    if (in.intake)
        t.LpuSum = in.invoiceTotal;
    const bool found = in.present && in.curRepN != 0;
    t.OmsSum = ComparedCostSum(in, found, t.ReportCostSum);
    if (found && !in.uploadMode)
        sql.execute(QStringLiteral("update reports set sum_dbf=:s where repn=:repn"),
                    {{"s", MoneyParam(RoundHalfUp(t.ReportCostSum))}, {"repn", in.curRepN}});
    if (in.uploadMode) {
        // The packages state the claim: their cases' SUMV, of which SUMV_ONE is one-channel.
        t.PackageSums = true;
        // Every package of the half claims, whether a case of it was taken in or not, and so
        // does a record of them that no report could be told for.
        Currency sumV = in.claimWithoutReport, sumVOne = in.oneChannelWithoutReport;
        for (const tolvek::rRepn& r : state_.RepnList[size_t(in.population)]) {
            sumV += r.SumV;
            sumVOne += r.SumVOne;
        }
        if (in.intake)
            t.LpuSum = sumV;
        t.OneChannelSum = sumVOne;
        t.InvoiceSum = sumV - sumVOne;
        if (in.present)
            for (int repn : in.repns)
                sql.execute(QStringLiteral("update reports r1 set r1.sum_dbf=(select sum(m.ocncost) from stacion s "
                                           "join mtl m on m.id_ill=s.id_ill join reports r on r.repn=m.repn "
                                           "where m.repn=:repn and m.oplat=r.oplat) where r1.repn=:repn"),
                            {{"repn", repn}});
    }
    if (in.present) {
        for (int repn : in.repns)
            sql.execute(QStringLiteral("update reports r set r.summ=(select sum(m.ocncost-coalesce(m.onech_cost,0)) "
                                       "from mtl m where m.repn=:repn and m.oplat=r.oplat) where r.repn=:repn"),
                        {{"repn", repn}});
    }

    // A half without patients that is claimed for has its difference line as well: the claim.
    if (in.intake && (in.present || t.LpuSum.raw != 0))
        WriteDifference(in, t);
    // The half ends with its computed sum rounded half up, whatever the difference compared.
    t.OmsSum = RoundHalfUp(t.ReportCostSum);

    // Bed days.
    QVariantMap kp;
    const QString klist = repnList(in.repns, kp);
    const QList<SqlRow> kd = sql.select(QStringLiteral("select sum(kdoms) as kd from mtl where repn in ") + klist, kp);
    t.KdOms = kd.isEmpty() ? 0 : kd.first().value(QStringLiteral("KD")).toInt();
    t.KdLpu = in.invoiceKd;

    if (in.present) {
        writeNullCostList(in);
        writeWarnList();
    }
    return t;
}

QList<SqlRow> CostReconciliation::analysedPatients(const CostInput& in)
{
    QList<SqlRow> rows;
    DatabaseSource sql(db_);
    for (qsizetype i = 0; i < in.repns.size(); i += 4) {
        QVariantMap p;
        for (int k = 0; k < 4; ++k)
            p.insert(QStringLiteral("r%1").arg(k + 1), i + k < in.repns.size() ? in.repns.at(i + k) : 0);
        rows += sql.select(QStringLiteral("select ID_ILL, NOMIB, FAMILY, NAME, FATHER, "
                                          "cast(MTLCOSTMTL as varchar(30)) MTLCOSTMTL from sp_analiz(:r1, :r2, :r3, :r4)"),
                           p);
    }
    return rows;
}

void CostReconciliation::WriteDifference(const CostInput& in, HalfTotals& t)
{
    const QList<SqlRow> patients = analysedPatients(in);
    // A case the first section counts at its claim is not counted again by its computed cost.
    Currency countedCost;
    for (const SqlRow& r : patients)
        if (in.checkListClaims.contains(r.value(QStringLiteral("ID_ILL")).toInt()))
            countedCost += CurrencyOf(r.value(QStringLiteral("MTLCOSTMTL")));
    if (countedCost.raw != 0)
        act_.line(QStringLiteral("Расчитанная сумма принятых случаев, учтенных в сумме по ошибкам (в разницу не входит): ")
                  + ShortestDecimal(RoundHalfUp(countedCost)));
    t.Difference = RoundHalfUp(t.LpuSum - (t.OmsSum - countedCost) - in.checkListTotal);
    act_.line(QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по ")
              + populationWord(in.population) + QStringLiteral(" населению: ") + ShortestDecimal(t.Difference));
    // Packages bring no register workbook: there is no version of the hospital's program to
    // advise on.
    if (in.registerVersionRead && in.registerVersionLine.trimmed() != in.versionLine)
        act_.line(QStringLiteral("Необходимо установить последнюю версию программы по формированию отчетов (")
                  + in.versionTag + QStringLiteral(")."));
    const bool versionOk = in.registerVersionLine.trimmed() == in.versionLine || in.uploadMode;
    if (t.Difference.raw == 0 || t.LpuSum.raw <= 0 || (in.population == 1 && !versionOk))
        return;

    // Without the hospital's amount of each patient there is nothing to compare: the act says so
    // in place of a table it could not fill.
    if (!in.uploadMode && !in.hospitalRegister) {
        act_.line(QStringLiteral("Сравнение реестров пролеченных больных по ") + populationWord(in.population)
                  + QStringLiteral(" населению не проводилось: суммы ЛПУ по пациентам не известны."));
        return;
    }
    act_.line(QStringLiteral("В связи с этим проведено сравнение реестров пролеченных больных по ")
              + populationWord(in.population) + QStringLiteral(" населению, предоставленного ЛПУ и"));
    act_.line(QStringLiteral("сформированного в ТФ ОМС."));
    act_.line(QStringLiteral("Получены следующие результаты:"));
    const QString rule = ActWriter::rule(92);
    act_.line(rule);
    act_.line(ActWriter::row({{QStringLiteral("Ист.бол."), 10},
                              {QStringLiteral("Фамилия И.О."), 30},
                              {QStringLiteral("Сумма в ЛПУ"), 15},
                              {QStringLiteral("Сумма в ОМС"), 15},
                              {QStringLiteral("Разница в суммах"), 16}}));
    act_.line(rule);
    if (progress)
        progress(in.population == 0 ? QStringLiteral("Поиск разницы в суммах... ")
                                    : QStringLiteral("Поиск разницы в суммах..."));
    const Currency diffSum = writeComparisonRows(in, patients, t.LpuSum);
    act_.line(rule);
    act_.line(QLatin1Char('|') + ActWriter::cell(QStringLiteral("ИТОГО"), 73) + QLatin1Char('|')
              + ActWriter::cell(ShortestDecimal(diffSum), 16) + QLatin1Char('|'));
    act_.line(rule);
}

namespace {

// A patient the hospital claims for, as the comparison takes it from the packages or from the
// hospital's register.
struct ClaimedPatient {
    int idIll = 0;         // known for the packages' patients
    QString nomib;
    QString family, name, father;
    QString label;         // how the act names a patient the register does not name
    Currency claim;
    bool counted = false;  // the first check section counts the claim
    bool matched = false;  // a stored patient was compared with it
};

QString word(const QString& text, int n)
{
    return text.trimmed().section(QLatin1Char(' '), n, n, QString::SectionSkipEmpty);
}

// The name and patronymic a register's patient cell gives after the surname: whole words
// ("Мария Дмитриевна") or initials ("М.Д.", "М. Д.").
QStringList givenNames(const QString& cell)
{
    static const QRegularExpression separators(QStringLiteral("[\\s.]+"));
    return cell.trimmed().section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty).split(separators, Qt::SkipEmptyParts);
}

} // namespace

Currency CostReconciliation::writeComparisonRows(const CostInput& in, const QList<SqlRow>& patients, Currency lpuSum)
{
    QList<ClaimedPatient> claimed;
    if (in.uploadMode) {
        // The packages' patients of this half: those it stores and those its first section counts
        // (the run's patient list holds the other half's too).
        QSet<int> half(in.checkListClaims.keyBegin(), in.checkListClaims.keyEnd());
        for (const SqlRow& r : patients)
            half.insert(r.value(QStringLiteral("ID_ILL")).toInt());
        for (const tolvek::oPacient& p : state_.PacientList) {
            if (!half.contains(p.IdIll))
                continue;
            ClaimedPatient c;
            c.idIll = p.IdIll;
            c.nomib = p.NHistory.trimmed();
            c.label = QStringLiteral("ID_PAC ") + p.IdPac;
            for (const tolvek::StaySum& st : p.StaySums)
                c.claim += Currency::fromDouble(st.SumV);
            c.counted = in.checkListClaims.contains(p.IdIll);
            claimed.append(c);
            half.remove(p.IdIll);
        }
        // What the first section counts for a record the load kept out: claimed as well, though
        // the list holds no patient for it.
        for (const int id : std::as_const(half))
            if (const auto it = in.checkListClaims.constFind(id); it != in.checkListClaims.constEnd()) {
                ClaimedPatient c;
                c.idIll = id;
                c.claim = it->amount;
                c.counted = true;
                claimed.append(c);
            }
    } else {
        // The first section's surnames by case number: a register line is looked up, not
        // compared with every listed case (a big hospital's register against a long list).
        QHash<QString, QStringList> listedByNumber;
        for (const CheckSection::Claim& listed : in.checkListClaims)
            listedByNumber[listed.nomib].append(listed.family);
        for (const RegisterRow& r : in.hospitalRegister->cases()) {
            const std::optional<Currency> amount = tolvek::AmountFromCellText(r.sum);
            if (!amount)
                continue; // no claim the register states
            ClaimedPatient c;
            c.nomib = r.number;
            c.family = word(r.name, 0);
            const QStringList given = givenNames(r.name);
            c.name = given.value(0);
            c.father = given.value(1);
            c.claim = *amount;
            for (const QString& family : listedByNumber.value(c.nomib))
                c.counted = c.counted || RegisterNameHolds(r.name, family);
            claimed.append(c);
        }
    }
    QHash<int, qsizetype> byId;
    QHash<QString, QList<qsizetype>> byNumber;
    for (qsizetype i = 0; i < claimed.size(); ++i) {
        if (claimed.at(i).idIll != 0)
            byId.insert(claimed.at(i).idIll, i);
        byNumber[claimed.at(i).nomib].append(i);
    }
    const auto row = [&](const QString& nomib, const QString& name, Currency lpu, Currency oms) {
        const Currency diff = RoundHalfUp(lpu - oms);
        act_.line(ActWriter::row({{nomib, 10},
                                  {name, 30},
                                  {ShortestDecimal(lpu), 15},
                                  {ShortestDecimal(tolvek::RoundToKopecks(oms)), 15},
                                  {ShortestDecimal(diff), 16}}));
        return diff;
    };
    Currency diffSum;
    int position = 0;
    const int maximum = int(patients.size() + claimed.size());
    for (const SqlRow& r : patients) {
        if (step)
            step(++position, maximum);
        const int id = r.value(QStringLiteral("ID_ILL")).toInt();
        const QString nomib = r.value(QStringLiteral("NOMIB")).toString().trimmed();
        const QString family = r.value(QStringLiteral("FAMILY")).toString().trimmed();
        ClaimedPatient* patient = nullptr;
        if (in.uploadMode) {
            if (const auto it = byId.constFind(id); it != byId.constEnd())
                patient = &claimed[*it];
        } else {
            // By number and surname; else by the number alone (a surname the hospital's program
            // wrote otherwise into the register is still the same case).
            for (qsizetype i : byNumber.value(nomib)) {
                ClaimedPatient& c = claimed[i];
                if (!c.matched && !family.isEmpty() && c.family.compare(family, Qt::CaseInsensitive) == 0) {
                    patient = &c;
                    break;
                }
            }
            for (qsizetype i : byNumber.value(nomib))
                if (!patient && !claimed[i].matched)
                    patient = &claimed[i];
        }
        const bool counted = in.checkListClaims.contains(id) || (patient && patient->counted);
        if (patient)
            patient->matched = true;
        if (counted)
            continue;
        // A patient the hospital states no amount for is compared with nothing of its own.
        const Currency claim = patient ? patient->claim : Currency{};
        const Currency oms = CurrencyOf(r.value(QStringLiteral("MTLCOSTMTL")));
        if (tolvek::RoundToKopecks(claim) == tolvek::RoundToKopecks(oms))
            continue;
        diffSum += row(nomib,
                       ShortPatientName(family, r.value(QStringLiteral("NAME")).toString(),
                                        r.value(QStringLiteral("FATHER")).toString()),
                       claim, oms);
    }
    // What the hospital claims for patients that are not stored and that no check section
    // counts: nothing of the fund's stands against it.
    Currency claimedInAll;
    for (const ClaimedPatient& c : claimed) {
        if (step)
            step(++position, maximum);
        claimedInAll += c.claim;
        if (c.matched || c.counted || c.claim.raw == 0)
            continue;
        diffSum += row(c.nomib, c.label.isEmpty() ? ShortPatientName(c.family, c.name, c.father) : c.label, c.claim,
                       Currency{});
    }
    // The claim as a whole against what the patients' claims add up to (an invoice that is not
    // its register's sum).
    if (RoundHalfUp(lpuSum - claimedInAll).raw != 0)
        diffSum += row(QString(), QStringLiteral("Разница счета и реестра ЛПУ"), lpuSum - claimedInAll, Currency{});
    return diffSum;
}

// Every run lists the stages it left without a bed-day cost, whatever kind of care it priced:
// an act must not show a smaller computed sum without saying which stages were not priced.
void CostReconciliation::writeNullCostList(const CostInput& in)
{
    DatabaseSource sql(db_);
    QVariantMap p{{"oplat", in.oplat}};
    const QString list = repnList(in.repns, p);
    const QList<SqlRow> rows = sql.select(
        QStringLiteral("select t.nomib, t.family, t.name, t.father, t.id from "
                       "(select s.nomib, s.family, s.name, s.father, m.id, m.ksg_id, m.ocncost, m.app_cost, "
                       "sum(coalesce(o.cost,0)) cost from mtl m join stacion s on m.id_ill=s.id_ill "
                       "left join operat o on o.id_ill=m.id_ill and o.nom_mtl=m.nom_mtl "
                       "where m.repn in ")
            + list
            + QStringLiteral(" and m.oplat=:oplat and s.sum_mek is null "
                             "group by s.nomib, s.family, s.name, s.father, m.id, m.ksg_id, m.ocncost, m.app_cost) t "
                             "where ((t.ocncost=0 or t.ocncost is null) or (t.ocncost=t.app_cost) or (t.ocncost=t.cost)) "
                             "and (t.ksg_id=0 or t.ksg_id is null) order by t.family, t.name, t.father, t.id"),
        p);
    if (rows.isEmpty())
        return;
    act_.line();
    act_.line(QStringLiteral("Внимание: некоторые записи по ") + populationWord(in.population)
              + QStringLiteral(" населению"));
    act_.line(QStringLiteral("          были рассчитаны с нулевой стоимостью койко дня"));
    const QString rule = ActWriter::rule(86);
    act_.line(rule);
    act_.line(ActWriter::row({{QStringLiteral("Ист.бол."), 10},
                              {QStringLiteral("Фамилия И.О."), 22},
                              {QStringLiteral("Возможная ошибка"), 50}}));
    act_.line(rule);
    for (const SqlRow& r : rows) {
        const int id = r.value(QStringLiteral("ID")).toInt();
        QString reason;
        for (const auto& n : NullList)
            if (n.id == id) {
                reason = n.reason;
                break;
            }
        const QString name = r.value(QStringLiteral("FAMILY")).toString().trimmed() + QLatin1Char(' ')
            + firstLetter(r.value(QStringLiteral("NAME")).toString()) + QLatin1Char('.')
            + firstLetter(r.value(QStringLiteral("FATHER")).toString()) + QLatin1Char(' ');
        act_.line(ActWriter::row({{r.value(QStringLiteral("NOMIB")).toString().trimmed() + QLatin1Char(' '), 10},
                                  {name, 22},
                                  {reason, 50}}));
    }
    act_.line(rule);
}

void CostReconciliation::writeWarnList()
{
    if (state_.WarnList.isEmpty())
        return;
    act_.line();
    act_.line(QStringLiteral("Внимание: обнаружены подозрительные записи по местному населению:"));
    const QString rule = QLatin1Char(' ') + ActWriter::rule(109);
    act_.line(rule);
    for (tolvek::rWarn& w : state_.WarnList) {
        w.Text = (w.Text.trimmed()).leftJustified(51, QLatin1Char(' ')) + QLatin1Char('|');
        act_.line(w.Head + w.Text);
    }
    act_.line(rule);
    state_.WarnList.clear();
}

} // namespace zared::intake
