#include "ReportGenerator.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseTemplates.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/HospitalTables.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/budget/AcceptBudgetReport.h"
#include "tolvek/core/BuildInfo.h"
#include "tolvek/core/TolvekUtils.h"
#include "tolvek/intake/AcceptOmsReport.h"
#include "tolvek/intake/CostReconciliation.h"
#include "tolvek/intake/PricingPhases.h"
#include "tolvek/intake/ReportPhases.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include "platform/sourcedir/SourceDir.h"

namespace zared::reportgen {

namespace {

struct Person {
    const char* family;
    const char* name;
    const char* father;
    int sex;
};

// Surnames, names and patronymics as the hospitals write them; index parity keeps the sexes apart.
const Person kPeople[] = {
    {"Иванов", "Иван", "Петрович", 1},      {"Петрова", "Анна", "Сергеевна", 2},
    {"Сидоров", "Алексей", "Иванович", 1},  {"Кузнецова", "Мария", "Олеговна", 2},
    {"Смирнов", "Дмитрий", "Андреевич", 1}, {"Попова", "Елена", "Викторовна", 2},
    {"Волков", "Сергей", "Николаевич", 1},  {"Соколова", "Ольга", "Павловна", 2},
    {"Лебедев", "Николай", "Юрьевич", 1},   {"Козлова", "Татьяна", "Игоревна", 2},
    {"Новиков", "Андрей", "Михайлович", 1}, {"Морозова", "Ирина", "Александровна", 2},
};

// The people of the later rounds: the twelve names and birth dates above come again with
// other surnames (male and female form) and patronymics, so that no two cases of a report
// are one person unless a repeat or an overlap is asked for.
const char* const kMoreSurnames[][2] = {
    {"Орлов", "Орлова"},       {"Зайцев", "Зайцева"},     {"Павлов", "Павлова"},     {"Семенов", "Семенова"},
    {"Голубев", "Голубева"},   {"Виноградов", "Виноградова"}, {"Богданов", "Богданова"}, {"Воробьев", "Воробьева"},
    {"Федоров", "Федорова"},   {"Михайлов", "Михайлова"}, {"Беляев", "Беляева"},     {"Тарасов", "Тарасова"},
    {"Белов", "Белова"},       {"Комаров", "Комарова"},   {"Киселев", "Киселева"},   {"Макаров", "Макарова"},
    {"Андреев", "Андреева"},   {"Ковалев", "Ковалева"},   {"Ильин", "Ильина"},       {"Гусев", "Гусева"},
    {"Титов", "Титова"},       {"Кузьмин", "Кузьмина"},   {"Кудрявцев", "Кудрявцева"}, {"Баранов", "Баранова"},
    {"Куликов", "Куликова"},   {"Алексеев", "Алексеева"}, {"Степанов", "Степанова"}, {"Яковлев", "Яковлева"},
    {"Сорокин", "Сорокина"},   {"Сергеев", "Сергеева"},   {"Романов", "Романова"},   {"Захаров", "Захарова"},
    {"Борисов", "Борисова"},   {"Королев", "Королева"},   {"Герасимов", "Герасимова"}, {"Пономарев", "Пономарева"},
    {"Григорьев", "Григорьева"}, {"Лазарев", "Лазарева"}, {"Медведев", "Медведева"}, {"Ершов", "Ершова"},
};
const char* const kMorePatronymics[][2] = {
    {"Петрович", "Петровна"},   {"Сергеевич", "Сергеевна"},   {"Иванович", "Ивановна"},
    {"Олегович", "Олеговна"},   {"Андреевич", "Андреевна"},   {"Викторович", "Викторовна"},
    {"Николаевич", "Николаевна"}, {"Павлович", "Павловна"},   {"Юрьевич", "Юрьевна"},
    {"Игоревич", "Игоревна"},   {"Михайлович", "Михайловна"}, {"Александрович", "Александровна"},
};

// Birth dates of the grown-up people repeat every 420 cases, newborns' names every 204 (their
// birth dates follow their admissions): the round of a case.
constexpr int kAdultRound = 420;
constexpr int kNewbornRound = 12 * 17;

// A person of the report: who the case of position `i` is when it is nobody earlier.
struct Who {
    int index = 0;        // the position whose documents and policy the person carries
    QString family, name, father;
    int sex = 1;
    bool newborn = false;
    QDate birth;
    bool inog = false;
    QString carerFamily;  // a newborn's carer
    QDate carerBirth;
};

Who personOf(int i, const QDate& admission, bool inog)
{
    const Person& p = kPeople[i % std::size(kPeople)];
    Who w;
    w.index = i;
    w.inog = inog;
    w.sex = p.sex;
    w.name = QString::fromUtf8(p.name);
    w.newborn = i % 17 == 9;
    const int round = i / (w.newborn ? kNewbornRound : kAdultRound);
    if (round == 0) {
        w.family = QString::fromUtf8(p.family);
        w.father = QString::fromUtf8(p.father);
        w.carerFamily = w.family + (p.sex == 1 ? QStringLiteral("а") : QString());
        w.carerBirth = QDate(1990, 4, 12);
    } else {
        const int k = (round - 1) % int(std::size(kMoreSurnames) * std::size(kMorePatronymics));
        const int sex = p.sex == 1 ? 0 : 1;
        w.family = QString::fromUtf8(kMoreSurnames[size_t(k) % std::size(kMoreSurnames)][sex]);
        w.father = QString::fromUtf8(kMorePatronymics[size_t(k) / std::size(kMoreSurnames)][sex]);
        w.carerFamily = QString::fromUtf8(kMoreSurnames[size_t(k) % std::size(kMoreSurnames)][1]);
        w.carerBirth = QDate(1980, 1, 1).addDays(i % 7300);
    }
    w.birth = w.newborn ? admission.addDays(-20) : QDate(1940 + (i * 7) % 60, 1 + i % 12, 1 + i % 28);
    return w;
}

struct Stage {
    int profile;
    const char* diag;
};

const Stage kStages[] = {{11, "I10"}, {11, "I20.0"}, {21, "K35.8"}, {11, "J18.9"}, {21, "K80.1"}, {31, "J06.9"}};
const char* kServices[] = {"A16.12.004.009", "B01.001.001", "A06.09.007", "B03.016.003"};

void setField(dbf::FieldValues& values, const QString& name, const QVariant& value)
{
    for (auto& v : values)
        if (v.first.compare(name, Qt::CaseInsensitive) == 0) {
            v.second = value;
            return;
        }
    values.append({name, value});
}

dbf::DbfTable createTable(const QString& folder, const hospital::HospitalTable& t)
{
    return dbf::DbfTable::create(QDir(folder).filePath(t.fileName), t.dbfStructure(), {dbf::CodePage::Cp866, true});
}

// The invoice of a population: its total row with the bed days and the amount.
void writeInvoice(const QString& path, int totalRow, int bedDays, tolvek::Currency sum, bool budget)
{
    xlsx::Workbook book;
    auto& sheet = book.activeSheet();
    sheet.setText(1, 1, QStringLiteral("СЧЕТ-ФАКТУРА"));
    sheet.setText(3, 1, QStringLiteral("за оказанную стационарную медицинскую помощь"));
    sheet.setText(totalRow, 1, QStringLiteral("Всего к оплате"));
    sheet.setNumber(totalRow, 3, bedDays);
    sheet.setNumber(totalRow, 8, sum.toDouble());
    // The budget invoice carries its sum one column further.
    if (budget)
        sheet.setNumber(totalRow, 9, sum.toDouble());
    book.saveAs(path);
}

struct RegisterLine {
    QString nomib;
    QString fio;
    QString family;
    bool total;
    tolvek::Currency sum;
    QString birth; // "dd.MM.yyyy", empty when the register gives none
};

// An amount as a hospital types it into a text cell: "15 200,50" (a non-breaking blank between
// the thousands, a comma before the kopecks).
QString typedAmount(tolvek::Currency sum)
{
    const qint64 kopecks = std::llabs(sum.raw) / (tolvek::Currency::Scale / 100);
    QString whole = QString::number(kopecks / 100);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QChar(0x00A0));
    return (sum.raw < 0 ? QStringLiteral("-") : QString()) + whole + QLatin1Char(',')
        + QStringLiteral("%1").arg(kopecks % 100, 2, 10, QLatin1Char('0'));
}

// The register of a population: rows from 8 on (number, patient, sum in column 14), a case
// of several stages closed by its own "ИТОГО" row, the register's total, the version line.
// In the hospitals' layout row 7 holds the column captions, a patient's later stages have
// columns 2 and 3 blank (merged with the first stage's cells) and the stage sums and the
// register's total are texts.
void writeRegister(const QString& path, const QList<RegisterLine>& lines, const QString& version, bool hospitalLayout)
{
    xlsx::Workbook book;
    auto& sheet = book.activeSheet();
    sheet.setText(1, 1, QStringLiteral("РЕЕСТР пролеченных больных"));
    sheet.setText(6, 2, QStringLiteral("№ ист.бол."));
    sheet.setText(6, 3, QStringLiteral("Ф.И.О."));
    sheet.setText(6, 14, QStringLiteral("Сумма"));
    if (hospitalLayout) {
        const char* captions[] = {"№ п/п", "№ ист.бол.", "Ф.И.О.", "Дата рожд.", "Диагноз", "Код МЭС", "К/дн",
                                  "К/дн ОМС", "К/дн МЭС", "К/дн св.МЭС", "К/дн не опл.", "Профиль", "Результат",
                                  "Стоимость", "По МЭС", "Св. МЭС", "Доп.", "Сопутств.", "Примечание"};
        for (int c = 1; c <= 19; ++c)
            sheet.setText(7, c, QString::fromUtf8(captions[c - 1]));
    }
    int row = 8;
    int firstStageRow = 0;
    QString lastNumber;
    tolvek::Currency total;
    for (const RegisterLine& l : lines) {
        if (!l.birth.isEmpty())
            sheet.setText(row, 4, l.birth);
        if (l.total) {
            sheet.setText(row, 2, QStringLiteral("ИТОГО"));
            sheet.setText(row, 3, l.family);
            sheet.setNumber(row, 14, l.sum.toDouble());
            ++row;
            continue;
        }
        const bool laterStage = hospitalLayout && l.nomib == lastNumber;
        if (!laterStage) {
            sheet.setText(row, 2, l.nomib);
            sheet.setText(row, 3, l.fio);
            firstStageRow = row;
        } else {
                sheet.unmerge(xlsx::RangeRect(firstStageRow, 2, row, 3));
                sheet.merge(xlsx::RangeRect(firstStageRow, 2, row, 2));
                sheet.merge(xlsx::RangeRect(firstStageRow, 3, row, 3));
        }
        lastNumber = l.nomib;
        total += l.sum;
        if (hospitalLayout)
            sheet.setText(row, 14, typedAmount(l.sum));
        else
            sheet.setNumber(row, 14, l.sum.toDouble());
        ++row;
    }
    sheet.setText(row, 3, QStringLiteral("ИТОГО:"));
    if (hospitalLayout)
        sheet.setText(row + 1, 14, typedAmount(total));
    else
        sheet.setNumber(row + 1, 14, total.toDouble());
    sheet.setText(row + 3, 2, version);
    book.saveAs(path);
}

void writeProfiles(const QString& path)
{
    xlsx::Workbook book;
    book.activeSheet().setText(1, 1, QStringLiteral("Коечный фонд по профилям"));
    book.saveAs(path);
}

} // namespace

int GeneratedReport::localCount() const
{
    int n = 0;
    for (const auto& c : cases)
        n += c.inog ? 0 : 1;
    return n;
}

int GeneratedReport::inogCount() const
{
    return int(cases.size()) - localCount();
}

int GeneratedReport::repeatCount() const
{
    return int(std::count_if(cases.begin(), cases.end(), [](const GeneratedCase& c) { return c.repeat; }));
}

int GeneratedReport::overlapCount() const
{
    return int(std::count_if(cases.begin(), cases.end(), [](const GeneratedCase& c) { return c.overlap; }));
}

QList<int> GeneratedReport::casesWith(const QString& fault) const
{
    QList<int> ids;
    for (const auto& c : cases)
        if (c.faults.contains(fault))
            ids << c.id;
    return ids;
}

QStringList FaultNames()
{
    return {QStringLiteral("checksum"), QStringLiteral("diagnosis"), QStringLiteral("profile"),
            QStringLiteral("sex"),      QStringLiteral("birthdate"), QStringLiteral("name")};
}

QStringList OptionProblems(const GeneratorOptions& o)
{
    QStringList problems;
    const auto check = [&](bool ok, const QString& option, const QString& value, const QString& allowed) {
        if (!ok)
            problems << QStringLiteral("%1%2: %3").arg(option, value.isEmpty() ? QString() : QLatin1Char(' ') + value, allowed);
    };
    const auto number = [](int n) { return QString::number(n); };
    check(o.cases >= 0, "<случаев>", number(o.cases), "число случаев 0 или больше");
    check(o.tipStac >= 1 && o.tipStac <= 4, "--tip-stac", number(o.tipStac), "тип стационара 1, 2, 3 или 4");
    // The payment kinds the intake takes in: a report of another kind could not go in.
    check(QList<int>{1, 2, 6, 7}.contains(o.oplat), "--oplat", number(o.oplat),
          "вид оплаты 1, 2, 6 или 7 (те, что принимает прием отчетов)");
    check(o.month.isValid(), "--month", QString(), "месяц задается как гггг-ММ");
    check(o.lpuId >= 1, "--lpu", number(o.lpuId), "номер ЛПУ 1 или больше");
    const QString faults = QStringLiteral("ошибки: ") + FaultNames().join(QStringLiteral(", "));
    for (const QString& f : o.faults)
        check(FaultNames().contains(f), "--faults", f, faults);
    check(o.faultCount >= 1, "--fault-count", number(o.faultCount), "случаев каждой ошибки 1 или больше");
    check(o.repeatEvery >= 0, "--repeat-every", number(o.repeatEvery), "0 (без повторов) или больше");
    check(o.overlapEvery >= 0, "--overlap-every", number(o.overlapEvery), "0 (без пересечений) или больше");
    return problems;
}

QString HospitalCode(const GeneratorOptions& options)
{
    return !options.mcod.isEmpty() ? options.mcod : QStringLiteral("34%1").arg(options.lpuId, 4, 10, QLatin1Char('0'));
}

GeneratedReport GenerateReport(const QString& folder, const GeneratorOptions& o)
{
    if (const QStringList problems = OptionProblems(o); !problems.isEmpty())
        throw std::runtime_error(problems.first().toStdString());
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("Не удалось создать папку отчета %1").arg(folder).toStdString());

    QRandomGenerator rnd(o.seed);
    const QString mcod = HospitalCode(o);
    const qint64 kodMes = StandardCode(o);
    const QDate monthBeg(o.month.year(), o.month.month(), 1);
    // The days a stay may begin, change stage or end on: every day of the month for a
    // round-the-clock stay, the working days for a day hospital, which does not work on Saturdays,
    // Sundays and the days off of its calendar.
    QList<QDate> stayDays;
    for (QDate d = monthBeg; d.month() == monthBeg.month(); d = d.addDays(1))
        if (o.tipStac == 1 || (d.dayOfWeek() < 6 && !o.daysOff.contains(d)))
            stayDays << d;
    // A stay is at most 12 days long and an overlapping one a day later or earlier: room enough.
    const int span = int(stayDays.size());
    if (span < 14)
        throw std::runtime_error("В месяце меньше 14 рабочих дней для случаев дневного стационара");
    const tolvek::Currency perStage = tolvek::Currency::fromKopecks(o.stageKopecks);

    // Which cases carry which fault: spread evenly, never two faults on one case when avoidable.
    QHash<int, QStringList> planted;
    for (int index : o.faultCases)
        if (index >= 0 && index < o.cases)
            planted[index] << o.faults;
    for (int f = 0; o.faultCases.isEmpty() && f < o.faults.size(); ++f)
        for (int k = 0; k < o.faultCount && o.cases > 0; ++k) {
            const int slot = f * o.faultCount + k;
            const int total = int(o.faults.size()) * o.faultCount;
            const int index = int((qint64(slot) * o.cases) / std::max(1, total) + 1) % o.cases;
            planted[index] << o.faults.at(f);
        }

    dbf::DbfTable stacion = createTable(folder, hospital::stacionTable());
    dbf::DbfTable mtl = createTable(folder, hospital::mtlTable());
    dbf::DbfTable operat = createTable(folder, hospital::operatTable());
    dbf::DbfTable parents = createTable(folder, hospital::parentsTable());
    dbf::DbfTable mtlusl = createTable(folder, hospital::mtluslTable());
    const bool budget = o.oplat == 2;
    std::optional<dbf::DbfTable> otpusk;
    if (budget)
        otpusk.emplace(createTable(folder, hospital::otpuskTable()));

    GeneratedReport report;
    QList<RegisterLine> regLocal, regInog;
    // A budget report is one invoice and one register for all its patients; compulsory
    // insurance splits the out-of-territory patients into workbooks of their own.
    const bool splitInog = o.oplat != 2;
    // The case before, for a repeat or an overlap of its stay (its first and last day as places in
    // stayDays).
    struct Earlier {
        Who who;
        int firstDay = 0, lastDay = 0;
        int stages = 1;
        int firstStage = 0;
    };
    std::optional<Earlier> before;
    for (int i = 0; i < o.cases; ++i) {
        GeneratedCase c;
        c.id = 1000 + i;
        c.faults = planted.value(i);
        c.nomib = QString::number(5000 + i);
        c.repeat = before && o.repeatEvery > 0 && i % o.repeatEvery == o.repeatEvery - 1;
        c.overlap = before && !c.repeat && o.overlapEvery > 0 && i % o.overlapEvery == o.overlapEvery - 1;

        // A stay wholly inside the month, 2 to 12 of its days long; a second stage splits it.
        int length = 2 + int(rnd.bounded(11));
        int firstDay = int(rnd.bounded(span - length));
        int lastDay = firstDay + length;
        int firstStage = i % int(std::size(kStages));
        c.stages = o.twoStageEvery > 0 && (i % o.twoStageEvery) == 1 ? 2 : 1;
        Who who;
        if (c.repeat || c.overlap) {
            who = before->who;
            c.sameAs = 1000 + before->who.index;
            firstDay = before->firstDay;
            lastDay = before->lastDay;
            if (c.repeat) {
                c.stages = before->stages;
                firstStage = before->firstStage;
            } else if (lastDay < span - 1) {
                // One day later on both ends, or one day earlier at the month's end.
                ++firstDay;
                ++lastDay;
            } else {
                --firstDay;
                --lastDay;
            }
            length = lastDay - firstDay;
        } else {
            who = personOf(i, stayDays.at(firstDay), o.inogEvery > 0 && (i % o.inogEvery) == o.inogEvery - 1);
        }
        const QDate in = stayDays.at(firstDay);
        const QDate out = stayDays.at(lastDay);
        // A second stage begins on the day the first ends, halfway through the stay.
        const int firstStageLength = c.stages == 2 ? std::max(1, length / 2) : length;
        const QDate stageChange = stayDays.at(firstDay + firstStageLength);
        before = Earlier{who, firstDay, lastDay, c.stages, firstStage};
        c.inog = who.inog;
        c.family = who.family;
        const int w = who.index;
        const bool newborn = who.newborn;
        c.bedDays = o.tipStac == 1 ? length : length + 1;

        // An out-of-territory patient is insured by his region's insurer, whose code is the
        // region's (the insurers' book of the seed holds it so).
        const QString polis = c.inog ? o.otherRegionCode : (w % 2 == 0 ? QStringLiteral("2778") : QStringLiteral("2779"));
        const QString polObl = c.inog ? o.otherRegionCode : o.homeRegionCode;
        QString hash = c.inog ? tolvek::MD5String(QString::number(c.id) + mcod)
                              : tolvek::MD5String(QString::number(c.id) + mcod + polis);
        if (c.faults.contains(QStringLiteral("checksum")))
            hash = tolvek::MD5String(QStringLiteral("x") + hash);

        const Stage& first = kStages[firstStage];
        const QDate dr = who.birth;
        QString family = c.family;
        if (c.faults.contains(QStringLiteral("name")))
            family += QStringLiteral("1");

        dbf::FieldValues s{{"ID", c.id},
                           {"TIP_STAC", o.tipStac},
                           {"FAMILY", family},
                           {"NAME", who.name},
                           {"FATHER", who.father},
                           {"POL", c.faults.contains(QStringLiteral("sex")) ? 3 : who.sex},
                           {"DR", c.faults.contains(QStringLiteral("birthdate")) ? QVariant() : QVariant(dr)},
                           // The region of residence as a number, as the intake compares it
                           // with its home region.
                           {"OBL", polObl.toInt()},
                           {"RAION", QStringLiteral("Заречный")},
                           {"PUNCT", QStringLiteral("Заречье")},
                           {"STRIT", QStringLiteral("Садовая")},
                           {"HOUSE", QString::number(1 + w % 90)},
                           {"NOMIB", c.nomib.toInt()},
                           // A newborn goes under the representative's document.
                           {"DOKUMENT", 14},
                           {"D_SERIA", QStringLiteral("34 0%1").arg(w % 10)},
                           {"D_NOMBER", QStringLiteral("%1").arg(100000 + w, 6, 10, QLatin1Char('0'))},
                           {"SERIA", QString()},
                           {"NUMBER", QStringLiteral("%1%2").arg(polObl).arg(w, 12, 10, QLatin1Char('0'))},
                           {"POLIS", polis},
                           {"OPLAT", o.oplat},
                           {"SOCIUM", QStringLiteral("01")},
                           {"OTDELENIE", 1},
                           {"PROFILE", 1},
                           {"EMERGENCY", i % 3 == 0 ? 1 : 0},
                           {"IN_STAC", in},
                           {"IN_STAC_T", QStringLiteral("09:00")},
                           {"OUT_STAC", out},
                           {"OUT_STAC_T", QStringLiteral("12:00")},
                           {"KURACIA", 1},
                           {"STAN_OBSL", 1},
                           {"STAN_LECEN", 1},
                           {"RES_LECEN", 1},
                           {"ISHOD_LECE", 1},
                           {"KACH_MES", 1},
                           {"DZ", out},
                           {"POL_OBL", polObl},
                           {"NAPR_DIAG", QString::fromLatin1(first.diag)},
                           {"STAC_DIAG", QString::fromLatin1(first.diag)},
                           {"F_DOCS", 14},
                           // The citizenship, as the country's code: a patient with a passport
                           // has one, and the out-of-territory check asks for it.
                           {"F_OKSM", QStringLiteral("643")},
                           {"F_STATUS", 1},
                           {"VPOLIS", 3},
                           {"MCOD", mcod},
                           {"HASH", hash},
                           {"DOPFOND", 0}};
        if (budget) {
            // The budget intake takes only the cases with their medical card number.
            s.append({QStringLiteral("NUM_KARTA"), 1});
            // The leave lies within the first stage (its last day is the stage's end at the latest).
            if (o.leaveEvery > 0 && i % o.leaveEvery == 0 && firstStageLength >= 2)
                otpusk->append({{"ID", c.id}, {"NOM_MTL", 1}, {"NACH", in.addDays(1)}, {"KON", in.addDays(2)}});
        }
        stacion.append(s);

        if (newborn) {
            const Person& mother = kPeople[(w + 1) % std::size(kPeople)];
            parents.append({{"ID", c.id},
                            {"FAMILY", who.carerFamily},
                            {"NAME", QString::fromUtf8(mother.sex == 2 ? mother.name : "Анна")},
                            {"FATHER", QStringLiteral("Ивановна")},
                            {"DR", who.carerBirth},
                            {"POLIS", polis},
                            {"NUMBER", QStringLiteral("%1%2").arg(polObl).arg(900000 + w, 12, 10, QLatin1Char('0'))},
                            {"DOC_S", QStringLiteral("34 10")},
                            {"DOC_N", QStringLiteral("654321")},
                            {"OBL", polObl}});
        }

        QList<RegisterLine>& reg = c.inog && splitInog ? regInog : regLocal;
        const QString fio = c.family + QLatin1Char(' ') + who.name + QLatin1Char(' ') + who.father;
        const QString birth = o.registerBirthDates && dr.isValid() && !c.faults.contains(QStringLiteral("birthdate"))
            ? dr.toString(QStringLiteral("dd.MM.yyyy"))
            : QString();
        const QList<tolvek::Currency> claimedStages = o.claimed.stages.value(c.nomib);
        if (o.claimed.bedDays.contains(c.nomib))
            c.bedDays = o.claimed.bedDays.value(c.nomib);
        for (int n = 1; n <= c.stages; ++n) {
            const Stage& st = n == 1 ? first : kStages[(firstStage + 2) % std::size(kStages)];
            const QDate beg = n == 1 ? in : stageChange;
            const QDate end = n == 1 ? stageChange : out;
            dbf::FieldValues m{{"ID", c.id},
                               {"NOM_MTL", n},
                               {"OPLAT", o.oplat},
                               {"OTDELENIE", 1},
                               {"PROFILE", st.profile},
                               {"KOD_MES", kodMes + n - 1},
                               {"START", beg},
                               {"END", end},
                               {"STAC_DIAG", QString::fromLatin1(st.diag)},
                               {"RES_LECHEN", 1},
                               {"ISHOD_LECE", 1},
                               {"KURACIA", 1},
                               {"STAN_OBSL", 1},
                               {"STAN_LECEN", 1},
                               {"KACH_MES", 1},
                               {"EXTREN", 0},
                               {"INTERRUPT", 0},
                               {"INTENSIV", 0},
                               {"VIDMTL", 0},
                               {"APPEND", 0},
                               {"APP_KD", 0},
                               {"VR_SPEC", QStringLiteral("27")},
                               {"VR_FIO", QStringLiteral("Орлов А.В.")}};
            // High-tech care is paid by its method (HighTechMethod); rehabilitation says what it is.
            if (o.oplat == 6) {
                m.append({QStringLiteral("VMP_MET"), HighTechMethod(n)});
                if (o.kindOfCareSent)
                    m.append({QStringLiteral("VID_POM"), 32});
            } else if (o.oplat == 7 && o.kindOfCareSent) {
                m.append({QStringLiteral("VID_POM"), 5});
            }
            if (n == 1 && c.faults.contains(QStringLiteral("diagnosis")))
                setField(m, QStringLiteral("STAC_DIAG"), QString());
            if (n == 1 && c.faults.contains(QStringLiteral("profile")))
                setField(m, QStringLiteral("PROFILE"), QVariant());
            mtl.append(m);
            mtlusl.append({{"ID", c.id},
                           {"NOM_MTL", n},
                           {"DOKAZ", beg},
                           {"USLUG", QString::fromLatin1(kServices[(i + n) % std::size(kServices)])},
                           {"KOLVO", 1},
                           {"STAGE", n}});
            if (st.profile == 21)
                operat.append({{"ID", c.id},
                               {"OPERATION", 1},
                               {"ANAESTHES", 1},
                               {"DATA_OPER", beg.addDays(1)},
                               {"TIME_OPER", QStringLiteral("10:30")},
                               {"FIO", QStringLiteral("Орлов А.В.")},
                               {"USLUG", QStringLiteral("A16.18.009")}});
            const tolvek::Currency stageSum = n - 1 < claimedStages.size() ? claimedStages.at(n - 1) : perStage;
            reg.append({c.nomib, fio, c.family, false, stageSum, birth});
            c.claimed += stageSum;
            (c.inog ? report.stagesInog : report.stagesLocal) += 1;
        }
        if (c.stages > 1)
            reg.append({c.nomib, fio, c.family, true, c.claimed, birth});
        if (c.inog && splitInog) {
            report.invoiceInog += c.claimed;
            report.bedDaysInog += c.bedDays;
        } else {
            report.invoiceLocal += c.claimed;
            report.bedDaysLocal += c.bedDays;
        }
        report.cases.append(c);
    }
    stacion.close();
    mtl.close();
    operat.close();
    parents.close();
    mtlusl.close();
    if (otpusk)
        otpusk->close();

    const QDir dir(folder);
    const QString digit = QString::number(o.tipStac);
    writeInvoice(dir.filePath(QStringLiteral("sfakt") + digit + QStringLiteral(".xls")), 17, report.bedDaysLocal,
                 report.invoiceLocal, o.oplat == 2);
    writeRegister(dir.filePath(QStringLiteral("sreestr") + digit + QStringLiteral(".xls")), regLocal, o.registerVersion,
                  o.hospitalLayout);
    writeProfiles(dir.filePath(QStringLiteral("profils") + digit + QStringLiteral(".xls")));
    if (!regInog.isEmpty()) {
        writeInvoice(dir.filePath(QStringLiteral("sfakti") + digit + QStringLiteral(".xls")), 17, report.bedDaysInog,
                     report.invoiceInog, o.oplat == 2);
        writeRegister(dir.filePath(QStringLiteral("sreestri") + digit + QStringLiteral(".xls")), regInog,
                      o.registerVersion, o.hospitalLayout);
        writeProfiles(dir.filePath(QStringLiteral("profilsi") + digit + QStringLiteral(".xls")));
    }
    return report;
}

int HighTechMethod(int stage)
{
    return 100 + stage;
}

qint64 StandardCode(const GeneratorOptions& o)
{
    if (o.kodMes != 0)
        return o.kodMes;
    const int type = std::clamp(o.tipStac, 1, 4);
    return qint64(std::array<int, 4>{3, 7, 6, 8}[size_t(type - 1)]) * 1000000 + 111001;
}

void RequireHospital(db::Connection& c, int lpuId, const QString& where)
{
    if (c.scalar(QStringLiteral("select count(*) from lpu where id = :id"), {{"id", lpuId}}).toInt() > 0)
        return;
    QStringList ids;
    db::Query q(c, QStringLiteral("select id from lpu order by id"));
    for (q.open(); !q.eof(); q.next())
        ids << q.field(0).value().toString();
    throw std::runtime_error(QStringLiteral("ЛПУ %1 нет в справочнике ЛПУ %2 (в нем %3): отчет и его справочные строки пишутся только для ЛПУ из справочника")
                                 .arg(lpuId)
                                 .arg(where, ids.isEmpty() ? QStringLiteral("нет ни одного ЛПУ") : QStringLiteral("ЛПУ ") + ids.join(QStringLiteral(", ")))
                                 .toStdString());
}

void FillSampleReferences(db::Connection& c, const GeneratorOptions& o)
{
    QStringList diags;
    for (const Stage& st : kStages)
        diags << QString::fromLatin1(st.diag);
    // The age group of a standard code stands where the checks read it: the fourth digit of a
    // seven-digit code, the second of a five-digit one.
    const qint64 kodMes = StandardCode(o);
    const QString code = QString::number(kodMes);
    const QString ageGroup = code.mid(code.size() == 7 ? 3 : 1, 1);
    for (qint64 kod : {kodMes, kodMes + 1})
        c.execute(QStringLiteral("update or insert into mes (kod, datefrom, name, srok, nozolog, voz, ur_r, ur_g, ur_k) values "
                                 "(:kod, date '2016-01-01', 'Стандарт', 10, :noz, :voz, '+', '+', '+') matching (kod, datefrom)"),
                  {{"kod", QString::number(kod)}, {"noz", diags.join(QLatin1Char(','))}, {"voz", ageGroup}});
    // A code shorter than seven characters is priced while the intensive-care book holds it too.
    if (code.size() < 7)
        for (qint64 kod : {kodMes, kodMes + 1})
            c.execute(QStringLiteral("update or insert into mes_it (kod, datefrom, name, srok) values "
                                     "(:kod, date '2016-01-01', 'Стандарт', 10) matching (kod, datefrom)"),
                      {{"kod", kod}});
    // Budget prices of the standards, the same at every level and group.
    for (qint64 kod : {kodMes, kodMes + 1}) {
        QStringList sets;
        for (const char* level : {"TOWN", "RAYON", "OBL"})
            for (const char* group : {"G", "S", "H"})
                sets << QStringLiteral("COST%1%2B = 9000").arg(QLatin1String(level), QLatin1String(group));
        c.execute(QStringLiteral("update mes set ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" where kod = :kod"),
                  {{"kod", QString::number(kod)}});
    }
    // The budget prices its stages by the standards alone; its references join those of a
    // compulsory report already filled. The grouper keeps the tariffs of every day hospital under
    // one type of stay of its own.
    const int grouperTs = o.tipStac == 1 ? 1 : 5;
    int k = 9001;
    for (const QString& d : o.oplat == 2 ? QStringList() : diags) {
        const QVariantMap group{{"k", k}, {"ts", grouperTs}, {"oplat", o.oplat}, {"mkb", d}};
        c.execute(QStringLiteral("insert into spr_ksg (ksg_id, ts, oplat, ovshort, ovlong, dbeg) "
                                 "select :k, :ts, :oplat, 0, 0, date '2016-01-01' from rdb$database where not exists "
                                 "(select 1 from spr_ksg x where x.ksg_id = :k and x.ts = :ts and x.oplat = :oplat)"),
                  group);
        c.execute(QStringLiteral("insert into spr_ksg_cost (ksg, ts, r_ur, g_ur, k_ur, n_ur, f_ur, dbeg) "
                                 "select :k, :ts, 15000, 15000, 15000, 15000, 15000, date '2016-01-01' from rdb$database "
                                 "where not exists (select 1 from spr_ksg_cost x where x.ksg = :k and x.ts = :ts)"),
                  group);
        c.execute(QStringLiteral("insert into spr_ksg_group (ksg_id, mkb, ts, dbeg) "
                                 "select :k, :mkb, :ts, date '2016-01-01' from rdb$database where not exists "
                                 "(select 1 from spr_ksg_group x where x.ksg_id = :k and x.mkb = :mkb and x.ts = :ts)"),
                  group);
        ++k;
    }
    // The high-tech methods of the stages' standards, with their types of care and tariffs; the
    // federal book of the types, whose codes the packages carry.
    if (o.oplat == 6)
        for (int n = 1; n <= 2; ++n) {
            const int method = HighTechMethod(n);
            const QString type = QStringLiteral("01.00.1.%1").arg(n, 3, 10, QLatin1Char('0'));
            c.execute(QStringLiteral("update or insert into vmp (id, vmp_mes, met_kod, vmp_kod, cost, grp, datefrom) "
                                     "values (:id, :mes, :met, :kod, :cost, 0, date '2016-01-01') matching (id)"),
                      {{"id", 9100 + n},
                       {"mes", QString::number(kodMes + n - 1)},
                       {"met", QString::number(method)},
                       {"kod", type},
                       {"cost", n == 1 ? QStringLiteral("174000.20") : QStringLiteral("98000.00")}});
            c.execute(QStringLiteral("insert into spr_vmp (met_kod, vmp_kod, name, date_beg) select :met, :kod, "
                                     "'Высокотехнологичная помощь', date '2016-01-01' from rdb$database where not exists "
                                     "(select 1 from spr_vmp v where v.met_kod = :met)"),
                      {{"met", method}, {"kod", type}});
        }
    QSet<int> profiles;
    for (const Stage& st : kStages)
        profiles.insert(st.profile / 10);
    for (int prof : profiles)
        c.execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) "
                                 "select next value for gen_pass_lpu_id, :lpu, :ts, :p, date '2000-01-01', date '2100-12-31' "
                                 "from rdb$database where not exists (select 1 from pass_lpu x where x.lpu_code = :lpu "
                                 "and x.tip_stac = :ts and x.prof_code = :p)"),
                  {{"lpu", o.lpuId}, {"ts", o.tipStac}, {"p", prof}});
    if (o.tipStac != 1)
        FillSamplePlan(c, o);
}

QSet<QDate> DaysOff(db::Connection& c, const GeneratorOptions& o)
{
    QSet<QDate> off;
    const QDate monthBeg(o.month.year(), o.month.month(), 1);
    for (QDate d = monthBeg; d.month() == monthBeg.month(); d = d.addDays(1))
        if (c.scalar(QStringLiteral("select off from proverki_day_off(:lpu, :d)"), {{"lpu", o.lpuId}, {"d", d}}).toInt() == 1)
            off.insert(d);
    return off;
}

void FillSamplePlan(db::Connection& c, const GeneratorOptions& o)
{
    const QVariantMap key{{"lpu", o.lpuId}, {"oplat", o.oplat}, {"ts", o.tipStac}};
    if (c.scalar(QStringLiteral("select count(*) from planindex where lpu = :lpu and oplat = :oplat and ts = :ts"), key)
            .toInt()
        > 0)
        return;
    // Bed days, hospitalisations and the average beds of a year per profile.
    struct Row {
        int profile, bedDays, stays, beds;
    };
    const Row rows[] = {{1, 3300, 330, 10}, {2, 2640, 330, 8}, {3, 1650, 165, 5}};
    const qint64 stayCost = o.oplat == 2 ? 9000 : 15000;
    for (const Row& r : rows) {
        QVariantMap v = key;
        v.insert(QStringLiteral("prof"), r.profile);
        v.insert(QStringLiteral("kd"), r.bedDays);
        v.insert(QStringLiteral("pg"), r.stays);
        v.insert(QStringLiteral("sum"), QString::number(qint64(r.stays) * stayCost));
        v.insert(QStringLiteral("cost"), QString::number(stayCost));
        v.insert(QStringLiteral("beds"), r.beds);
        v.insert(QStringLiteral("year"), o.month.year());
        v.insert(QStringLiteral("dbeg"), QDate(o.month.year(), 1, 1));
        v.insert(QStringLiteral("dend"), QDate(o.month.year(), 12, 31));
        c.execute(QStringLiteral("insert into planindex (lpu, oplat, ts, profile, nsz, ry, sy, gy, ky, pg_ry, pg_sy, pg_gy, "
                                 "pg_ky, sum_ry, sum_sy, sum_gy, sum_ky, gr_cost, gs_cost, gg_cost, gk_cost, yearmidbed, "
                                 "kid_bed, yearworkbed, years, datefrom, dateto) values (:lpu, :oplat, :ts, :prof, 0, :kd, "
                                 "0, 0, 0, :pg, 0, 0, 0, cast(:sum as numeric(15,2)), 0, 0, 0, cast(:cost as numeric(15,2)), "
                                 "0, 0, 0, :beds, 0, 330, :year, :dbeg, :dend)"),
                  v);
    }
    // The months of the rows, the year spread evenly.
    c.execute(QStringLiteral("execute procedure set_plan2month"));

    // The general figures of the hospital's type of stay, one row whatever the payment kind: the
    // budget act sets the month against a twelfth of the estimate's bed days and costs and of
    // the assignment's costs (thousands of roubles), taken as the round-the-clock plan's.
    const QVariantMap place{{"lpu", o.lpuId}, {"ts", o.tipStac}};
    if (c.scalar(QStringLiteral("select count(*) from pistac where lpu = :lpu and ts = :ts"), place).toInt() > 0)
        return;
    qint64 bedDays = 0, thousands = 0, beds = 0;
    for (const Row& r : rows) {
        bedDays += r.bedDays;
        thousands += qint64(r.stays) * 15000 / 1000;
        beds += r.beds;
    }
    QVariantMap v = place;
    v.insert(QStringLiteral("kd"), bedDays);
    v.insert(QStringLiteral("cost"), QString::number(thousands));
    v.insert(QStringLiteral("beds"), beds);
    c.execute(QStringLiteral("insert into pistac (lpu, ts, midyearbed, stfin1, pimedhelp, pimoneyout) "
                             "values (:lpu, :ts, :beds, cast(:cost as double precision), :kd, cast(:cost as double precision))"),
              v);
}

namespace {

// The hospital's rows of `book` (its LPU row, the columns both databases have, and its codes in
// LPU_MCOD) in place of those of `c`, whose book is the seed's.
void takeHospitalFrom(db::Connection& book, db::Connection& c, int lpuId)
{
    db::Query row(book, QStringLiteral("select * from lpu where id = :id"));
    row.setParam(QStringLiteral("id"), lpuId);
    row.open();
    if (row.isEmpty())
        return;
    db::Query own(c, QStringLiteral("select * from lpu where id is null"));
    own.open();
    const QStringList known = own.fieldNames();
    QStringList columns, values;
    QVariantMap params;
    for (const QString& name : row.fieldNames()) {
        if (!known.contains(name))
            continue;
        const QString param = QStringLiteral("c%1").arg(columns.size());
        columns << name;
        values << u':' + param;
        params.insert(param, row.fieldByName(name).value());
    }
    c.execute(QStringLiteral("update or insert into lpu (") + columns.join(u',') + QStringLiteral(") values (")
                  + values.join(u',') + QStringLiteral(") matching (id)"),
              params);
    c.execute(QStringLiteral("delete from lpu_mcod where lpu_id = :id"), {{"id", lpuId}});
    db::Query codes(book, QStringLiteral("select mcod, name from lpu_mcod where lpu_id = :id"));
    codes.setParam(QStringLiteral("id"), lpuId);
    for (codes.open(); !codes.eof(); codes.next())
        c.execute(QStringLiteral("insert into lpu_mcod (lpu_id, mcod, name) values (:id, :mcod, :name)"),
                  {{"id", lpuId}, {"mcod", codes.fieldByName("MCOD").value()}, {"name", codes.fieldByName("NAME").value()}});
}

// PriceAsTheFund, leaving in `options` the days off of a day hospital it found empty.
ClaimedAmounts priceAsTheFund(GeneratorOptions& options, db::Connection* book)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("Не удалось создать временную папку");
    db::ConnectionParams params;
    params.database = scratch.filePath(QStringLiteral("pricing.fdb"));
    // A throw-away database: nothing is lost when the machine stops meanwhile.
    db::createThrowawayDatabase(params.database, (zared::sourceDir() + QStringLiteral("/db/report")), true);
    ClaimedAmounts amounts;
    {
        db::Connection c;
        c.open(params);
        if (book) {
            db::Transaction t(c);
            takeHospitalFrom(*book, c, options.lpuId);
            t.commit();
        }
        RequireHospital(c, options.lpuId, QStringLiteral("в начальных данных базы отчетов"));
        // The hospital's code as the book gives it (its first, as the hospital list shows it).
        if (options.mcod.isEmpty())
            options.mcod = c.scalar(QStringLiteral("select min(mcod) from lpu_mcod where lpu_id = :id"), {{"id", options.lpuId}})
                               .toString()
                               .trimmed();
        if (options.tipStac != 1 && options.daysOff.isEmpty())
            options.daysOff = DaysOff(c, options);
        // The hospital prices its cases as they are; the faults planted on them are for the
        // fund's checks to find, not for the pricing.
        GeneratorOptions o = options;
        o.claimed = ClaimedAmounts{};
        o.faults.clear();
        o.faultCases.clear();
        const QString folder = scratch.filePath(QStringLiteral("report"));
        GenerateReport(folder, o);
        {
            db::Transaction t(c);
            FillSampleReferences(c, o);
            t.commit();
        }

        tolvek::TolvekRunState state;
        state.CurLpuId = o.lpuId;
        state.CurOplat = o.oplat;
        state.PeriodBeg = QDate(o.month.year(), o.month.month(), 1);
        state.PeriodEnd = state.PeriodBeg.addMonths(1).addDays(-1);
        dialogs::ScriptedDialogs quiet;
        dialogs::ScopedDialogs scoped(quiet);
        if (o.oplat == 2) {
            // A budget report is priced by the budget intake: the standards' budget prices at the
            // hospital's level, stage by stage.
            const QList<intake::SqlRow> lpu = intake::DatabaseSource(c).select(
                QStringLiteral("select urov, gs, fname from lpu where id = :id"), {{"id", o.lpuId}});
            budget::BudgetSelection sel;
            sel.Rgps = 0;
            sel.TipStac = o.tipStac;
            sel.IntakeDateText = state.PeriodEnd.addDays(5).toString(QStringLiteral("dd.MM.yyyy"));
            sel.ReportFolder = folder;
            sel.LpuFullName = lpu.first().value(QStringLiteral("FNAME")).toString();
            sel.LpuUrov = lpu.first().value(QStringLiteral("UROV"));
            sel.LpuGs = lpu.first().value(QStringLiteral("GS"));
            sel.DatabaseName = params.database;
            budget::BudgetEnvironment env;
            env.reportDb = &c;
            env.now = [&] { return QDateTime(state.PeriodEnd.addDays(5), QTime(9, 0)); };
            env.computerName = QStringLiteral("REPORTGEN");
            env.runUser = QStringLiteral("reportgen");
            budget::BudgetRun run(state, sel, std::move(env));
            if (run.AcceptBudgetReport() != budget::BudgetOutcome::Finished)
                throw std::runtime_error(("Расчет сумм бюджетного отчета не закончен: " + run.AbortReason).toStdString());
        } else {
            intake::IntakeSelection sel;
            sel.TipStac = o.tipStac;
            sel.IntakeDateText = state.PeriodEnd.addDays(5).toString(QStringLiteral("dd.MM.yyyy"));
            sel.ReportFolder = folder;
            sel.YearText = QString::number(o.month.year());
            sel.HomeRegionCode = o.homeRegionCode;
            intake::ReportPhases front;
            front.ComputerName = QStringLiteral("REPORTGEN");
            const auto pricing = intake::PricingPhases::Attach(front);
            intake::IntakeEnvironment env;
            env.reportDb = &c;
            env.phases = &front;
            intake::IntakeRun run(state, sel, env);
            if (run.AcceptOmsReport() != intake::RunOutcome::Finished)
                throw std::runtime_error(("Расчет сумм отчета не закончен: " + run.AbortReason).toStdString());
        }

        const QList<intake::SqlRow> rows = intake::DatabaseSource(c).select(
            QStringLiteral("select s.nomib, m.nom_mtl, cast(m.ocncost as varchar(30)) as cost, "
                           "coalesce(m.kdoms, 0) as kd from stacion s join mtl m on m.id_ill = s.id_ill "
                           "order by s.nomib, m.nom_mtl"),
            {});
        for (const intake::SqlRow& r : rows) {
            const QString nomib = r.value(QStringLiteral("NOMIB")).toString().trimmed();
            amounts.stages[nomib] << intake::CurrencyOf(r.value(QStringLiteral("COST")));
            amounts.bedDays[nomib] += r.value(QStringLiteral("KD")).toInt();
        }
    }
    return amounts;
}

} // namespace

ClaimedAmounts PriceAsTheFund(const GeneratorOptions& options, db::Connection* book)
{
    GeneratorOptions o = options;
    return priceAsTheFund(o, book);
}

GeneratedReport GenerateCleanReport(const QString& folder, GeneratorOptions& o, db::Connection* book)
{
    o.registerVersion =
        tolvek::MakeVersionTexts(tolvek::ProgramVersionNumbers(), tolvek::ProgramBuildDate()).VersionLine;
    o.claimed = priceAsTheFund(o, book);
    return GenerateReport(folder, o);
}

} // namespace zared::reportgen
