/*
 * Builds a workbook on ОКС and ОНМК cases and the sanctions found in their reviews, and offers it
 * in a small window. The window turns its controls into ReportInputs and passes them with an
 * OksOnmkJob to RunJobFromWindow. The job reads the cases of both disease groups from the year
 * database, ordered by hospital, and looks up sanctions in the acts database for each reviewed
 * case. Version 1 writes a sheet per group with a row per hospital; version 2 writes one summary
 * row per group on a single sheet.
 */
#include "uOKS_ONMK.h"

#include "CommonU.h"
#include "HospitalListModel.h"
#include "MainFormU.h"
#include "RadioGroup.h"
#include "ReportQueries.h"
#include "VorlaskServices.h"
#include "WindowRun.h"
#include "WxDBaseU.h"

#include "common/ExcelBordersU.h"
#include "common/SankScope.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/Workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

namespace zared::vorlask {

namespace {

// A negative tail stands for the head alone: "I21" with -1, 0, 1 gives I21, I21.0, I21.1.
QStringList expand(const QString& head, std::initializer_list<int> tails)
{
    QStringList out;
    for (int t : tails)
        out << (t < 0 ? head : head + QLatin1Char('.') + QString::number(t));
    return out;
}

// "'A', 'B'": the program's own codes as SQL literals.
QString literals(const QStringList& codes)
{
    QStringList out;
    for (const QString& c : codes)
        out << QLatin1Char('\'') + c + QLatin1Char('\'');
    return out.join(QStringLiteral(", "));
}

// The stage's diagnosis among `codes`, its range tested first: the engine tests the conditions
// of a table in the order written, and one range test turns away most of the year's stages
// before the list's dozens of comparisons. The codes hold no character below the blank, so
// their order here is the database's.
QString diagnosisIn(const QStringList& codes)
{
    // The list must not be empty, as both ends are dereferenced. For the ОКС codes the range is
    // I20.0 to I24.9; it lets I23 through as well, so the list after it still decides.
    const auto [low, high] = std::minmax_element(codes.begin(), codes.end());
    return QStringLiteral("M.STAC_DIAG between '%1' and '%2' and M.STAC_DIAG in (%3)").arg(*low, *high, literals(codes));
}

// The cases of a disease group: one row per case and flag combination. `flags` are the stroke
// group flags (ОНМК) or none (ОКС). The "+ 0" make the engine start from the stages of the
// group's diagnoses and look their cases and reports up by key: started from the reports, it
// read every case and stage of the period through the reports' index. The hospital's name is
// not sorted with every case: the caller takes it by the hospital's id.
QString casesSql(const QStringList& codes, bool strokeFlags)
{
    // The flags are computed per stage, and the outer query groups by them. A stroke case with one
    // stage in I63 and one in I60 therefore gives two rows, each with the cost of its own stages.
    // Without flags the three columns are constant and such a case stays in one row.
    const QString flags = strokeFlags
        ? QStringLiteral("iif(M.STAC_DIAG in (%1), 1, 0) C1, iif(M.STAC_DIAG in (%2), 1, 0) C2,"
                         " iif(M.STAC_DIAG in (%3), 1, 0) C3,")
              .arg(literals(StrokeCodes(1)), literals(StrokeCodes(2)), literals(StrokeCodes(3)))
        : QStringLiteral("0 C1, 0 C2, 0 C3,");
    // The final arg applies to the last literal alone, so the %inogor left in it is still there
    // for setMacro. Sorting by hospital first is required: run closes a hospital's row as soon as
    // the id changes.
    return QStringLiteral(
               "select t.LPU, t.ID_ILL, t.REPN, t.DATE_BEG, t.DATE_END, t.TIP_STAC, t.OPLAT, t.IS_DEAD,"
               " t.IS_CURED, t.IS_EKMP,"
               " t.C1 COUNTINSULT1, t.C2 COUNTINSULT2, t.C3 COUNTINSULT3,"
               " cast(coalesce(sum(t.OCNCOST), 0) as numeric(15,2)) COST, count(distinct t.ID_ILL) CNT_ALL from ("
               " select R.LPU, S.ID_ILL,"
               " R.REPN, R.DATE_BEG, R.DATE_END,"
               " R.TIP_STAC, R.OPLAT, iif(S.SISHOD_LECE = 9, 1, 0) IS_DEAD, iif(S.SISHOD_LECE = 1, 1, 0) IS_CURED,"
               " iif(S.SUM_EKMP is not null, 1, 0) IS_EKMP, ")
        + flags
        + QStringLiteral(
               " M.OCNCOST from REPORTS R join STACION S on S.REPN + 0 = R.REPN join MTL M on M.ID_ILL + 0 = S.ID_ILL"
               " join LPU L on L.ID = R.LPU"
               " where R.SEE1 = 1 and R.SEE2 = 1 and R.OPLAT in (1, 6) and M.OPLAT = R.OPLAT and R.TIP_STAC = 1"
               " and %inogor and extract(month from R.DATE_BEG) between :REP_MONTH_FROM and :REP_MONTH_TO"
               " and %1 and exists (select 1 from LPU_MCOD LM2 where LM2.LPU_ID = L.ID)) t"
               " group by t.LPU, t.ID_ILL, t.REPN, t.DATE_BEG, t.DATE_END, t.TIP_STAC, t.OPLAT, t.IS_DEAD,"
               " t.IS_CURED, t.IS_EKMP,"
               " t.C1, t.C2, t.C3"
               " order by t.LPU, t.ID_ILL")
              .arg(diagnosisIn(codes));
}

// Each column is 0 or 1 and the patterns overlap: a reason with code 3.2.3 sets VIOL_ALL, VIOL_3
// and VIOL323 together. A reason not found in SANCTIONS still gives a row, with just VIOL_ALL
// possibly set. S_CODE is selected so that distinct does not merge different sanctions with equal
// flags.
const char* const kSank1Sql =
    "select distinct SK.S_CODE, iif(SK.S_OSN > 0, 1, 0) VIOL_ALL, iif(SN.CODE like '3.%', 1, 0) VIOL_3,"
    " iif(SN.CODE like '3.2.3%', 1, 0) VIOL323, iif(SN.CODE like '3.2.4%', 1, 0) VIOL324,"
    " iif(SN.CODE like '3.2.5%', 1, 0) VIOL325, iif(SN.CODE like '3.3.2%', 1, 0) VIOL332,"
    " iif(SN.CODE like '3.6%', 1, 0) VIOL36, iif(SN.CODE like '3.8%', 1, 0) VIOL38,"
    " iif(SN.CODE like '3.14%', 1, 0) VIOL314"
    " from SANK SK left join SANCTIONS SN on SN.KOD = SK.S_OSN"
    " where %own and SK.USL_OK = :USL_OK and SK.ID_AKT > 0";

// The condition on SN.CODE drops rows without a matching reason, in spite of the left join. S_CODE
// keeps two sanctions with the same sums apart under distinct.
const char* const kSank2Sql =
    "select distinct SK.S_SUM, SK.S_PENALTY, SK.S_CODE"
    " from SANK SK left join SANCTIONS SN on SN.KOD = SK.S_OSN"
    " where %own and SK.USL_OK = :USL_OK and SK.ID_AKT > 0 and SN.CODE like '3.8%'";

// The order is that of the sheet's last nine columns and of Sums::viol; a change here must be made
// in both layouts of writeHospital.
const char* const kViolations[] = {"VIOL_ALL", "VIOL_3", "VIOL323", "VIOL324", "VIOL325",
                                   "VIOL332",  "VIOL36", "VIOL38",  "VIOL314"};

// USL_OK of a case in the acts database.
int uslOk(int tipStac, int oplat, bool version2)
{
    // Later tests override earlier ones, so payment 6 wins over the type of stay. In version 1
    // stay 3 with payment 1 gives 23, and with payment 6 gives 11; version 2 gives 1 and 11. The
    // cases query admits only stay 1 with payments 1 and 6, so from run the result is 1 or 11.
    int usl = 1;
    if (!version2 && tipStac >= 2 && tipStac <= 4)
        usl = 20 + tipStac;
    if (oplat == 6)
        usl = 11;
    else if (oplat == 7 && !version2)
        usl = 12;
    return usl;
}

QString periodTitle(int from, int to, int year)
{
    if (from == to)
        return QStringLiteral("За ") + MonthName(from) + QLatin1Char(' ') + QString::number(year) + QStringLiteral(" года");
    return QStringLiteral("За период ") + MonthName(from) + QStringLiteral(" - ") + MonthName(to) + QLatin1Char(' ')
        + QString::number(year) + QStringLiteral(" года");
}

// Draws the frame and the inner vertical lines from column 1 to lastCol, which must be the last
// column the caller filled.
void rowBorders(xlsx::Worksheet& ws, int row, int lastCol)
{
    ws.range(row, 1, row, lastCol)
        .setBorder(xlsx::xl::EdgeLeft, xlsx::xl::Continuous)
        .setBorder(xlsx::xl::EdgeTop, xlsx::xl::Continuous)
        .setBorder(xlsx::xl::EdgeBottom, xlsx::xl::Continuous)
        .setBorder(xlsx::xl::EdgeRight, xlsx::xl::Continuous)
        .setBorder(xlsx::xl::InsideVertical, xlsx::xl::Continuous);
}

} // namespace

const QStringList& OksCodes()
{
    static const QStringList codes = QStringList{"I20.0"} + expand("I21", {-1, 0, 1, 2, 3, 4, 9})
        + expand("I22", {-1, 0, 1, 8, 9}) + expand("I24", {-1, 0, 1, 8, 9});
    return codes;
}

// Any number but 1 and 2 gives the third list. The lists share no code, so a stage sets at most
// one of the flags C1 to C3.
const QStringList& StrokeCodes(int group)
{
    static const QStringList g1 = expand("I63", {-1, 0, 1, 2, 3, 4, 5, 6, 8, 9}) + QStringList{"I64"};
    static const QStringList g2 = expand("I60", {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
        + expand("I61", {-1, 0, 1, 2, 3, 4, 5, 6, 8, 9}) + expand("I62", {-1, 0, 1, 9});
    static const QStringList g3 = expand("G45", {-1, 0, 1, 2, 3, 4, 8, 9}) + expand("I65", {-1, 0, 1, 2, 3, 8, 9})
        + expand("I66", {-1, 0, 1, 2, 3, 4, 8, 9});
    return group == 1 ? g1 : group == 2 ? g2 : g3;
}

QStringList OksOnmkJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("residence"), QStringLiteral("variant")};
}

// A month below 1 means it was not given. Variant 0 passes and is run as version 1, because run
// tests only for 2.
void OksOnmkJob::validate(const ReportInputs& inputs) const
{
    if (inputs.monthFrom < 1 || inputs.monthTo < 1)
        throw ReportInputError(QStringLiteral("Не задан период"));
    if (inputs.monthTo < inputs.monthFrom)
        throw ReportInputError(OksPeriodText);
    if (inputs.variant > 2)
        throw ReportInputError(QStringLiteral("--variant: версия отчёта 1 или 2"));
}

void OksOnmkJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const ReportContext& ctx = run.context();
    const bool v2 = in.variant == 2;
    // Both versions need the sanctions, so the run stops before the template is opened or a query
    // started.
    if (!ctx.acts || !ctx.acts->isOpen())
        throw std::runtime_error(OksNoActsText.toStdString());
    std::unique_ptr<xlsx::Workbook> book = run.openTemplate(v2 ? QStringLiteral("OKS_ONMK_VER2.xltx")
                                                                : QStringLiteral("OKS_ONMK.xltx"));
    const QString title = periodTitle(in.monthFrom, in.monthTo, ctx.workYear);
    if (v2) {
        book->sheet(1).setText(4, 5, title);
    } else {
        book->sheet(1).setText(1, 1, title);
        book->sheet(2).setText(1, 1, title);
    }

    // Read once into memory, as the cases query returns only the hospital's id. An id without an
    // entry gives an empty name.
    QHash<int, QString> names;
    {
        db::Query lpu(run.report(), QStringLiteral("select ID, NAME from LPU"));
        for (lpu.open(); !lpu.eof(); lpu.next())
            names.insert(lpu.fieldByName(QStringLiteral("ID")).asInt(), lpu.fieldByName(QStringLiteral("NAME")).asString().trimmed());
    }
    db::Query oks(run.report(), casesSql(OksCodes(), false));
    // Version 2 counts one row per case: the stroke groups play no part.
    db::Query onmk(run.report(), casesSql(StrokeCodes(1) + StrokeCodes(2) + StrokeCodes(3), !v2));
    for (db::Query* q : {&oks, &onmk}) {
        q->setMacro(QStringLiteral("inogor"), ResidenceFragment(in.residence, QStringLiteral("R.INOGOR")));
        q->setParam(QStringLiteral("REP_MONTH_FROM"), in.monthFrom);
        q->setParam(QStringLiteral("REP_MONTH_TO"), in.monthTo);
        q->open();
    }
    // The sanctions of the reviewed cases: one statement, the case's scope bound for each, run
    // in one reading of the acts database so that it is prepared once.
    db::Transaction reading(*ctx.acts);
    // The empty scope is used just for its condition text; the real report, period and case are
    // bound for every reviewed case in the loop below.
    db::Query sank(*ctx.acts, QString::fromUtf8(v2 ? kSank2Sql : kSank1Sql)
                                  .replace(QStringLiteral("%own"), OwnRowsOfCase({}, QVariant(), QStringLiteral("SK.")).where));
    int position = 0;
    // The total covers both groups and position runs on from the first into the second, so the bar
    // fills once.
    run.progress(0, oks.recordCount() + onmk.recordCount());

    for (int group = 0; group < 2; ++group) {
        db::Query& q = group == 0 ? oks : onmk;
        xlsx::Worksheet& ws = book->sheet(v2 ? 1 : group + 1);
        // Version 1: per hospital; version 2: the whole group.
        struct Sums {
            qint64 cases = 0, dead = 0, cured = 0, ekmp = 0, cost = 0; // cost in kopecks
            std::array<qint64, 3> insult{};
            std::array<qint64, 9> viol{};
            qint64 sanctions = 0, sum = 0, penalty = 0;
        } s;
        QSet<int> hospitals;
        int row = 5;
        int lpu = 0;
        QString name;
        // Writes the collected sums as one row, then moves down and clears them for the next
        // hospital. The columns differ by group: the stroke sheet has three group counts in place
        // of the case count, so its violations start at column 9 instead of 7.
        const auto writeHospital = [&] {
            if (group == 0) {
                ws.setText(row, 1, name);
                const qint64 v[] = {s.cases, s.dead, s.cured};
                for (int k = 0; k < 3; ++k)
                    ws.setNumber(row, 2 + k, double(v[k]));
                // Kopecks become rubles only here, so adding up stays exact: 1234567 is written as
                // 12345.67.
                ws.setNumber(row, 5, double(s.cost) / 100.0);
                ws.setNumber(row, 6, double(s.ekmp));
                for (int k = 0; k < 9; ++k)
                    ws.setNumber(row, 7 + k, double(s.viol[size_t(k)]));
                rowBorders(ws, row, 15);
            } else {
                ws.setText(row, 1, name);
                for (int k = 0; k < 3; ++k)
                    ws.setNumber(row, 2 + k, double(s.insult[size_t(k)]));
                ws.setNumber(row, 5, double(s.dead));
                ws.setNumber(row, 6, double(s.cured));
                ws.setNumber(row, 7, double(s.cost) / 100.0);
                ws.setNumber(row, 8, double(s.ekmp));
                for (int k = 0; k < 9; ++k)
                    ws.setNumber(row, 9 + k, double(s.viol[size_t(k)]));
                rowBorders(ws, row, 17);
            }
            ++row;
            s = Sums{};
        };
        // A column's position is looked up once, not for each of the tens of thousands of rows.
        db::FieldsByName f(q);
        for (; !q.eof(); q.next()) {
            run.checkCancel();
            const int rowLpu = f("LPU").asInt();
            // Must come before this row is added to the sums, or it would count for the previous
            // hospital. An id of 0 means that no row has been read yet.
            if (!v2 && lpu != 0 && rowLpu != lpu)
                writeHospital();
            lpu = rowLpu;
            name = names.value(rowLpu);
            hospitals.insert(rowLpu);
            const bool ekmp = f("IS_EKMP").asInt() == 1;
            // CNT_ALL is 1 on every row, since the query groups by ID_ILL as well.
            s.cases += v2 ? 1 : f("CNT_ALL").asInt64();
            s.dead += f("IS_DEAD").asInt();
            s.cured += f("IS_CURED").asInt();
            s.ekmp += ekmp ? 1 : 0;
            s.cost += f("COST").asKopecks();
            for (int k = 0; k < 3; ++k)
                s.insult[size_t(k)] += f(k == 0 ? "COUNTINSULT1" : k == 1 ? "COUNTINSULT2" : "COUNTINSULT3").asInt();
            // The case's own sanctions: its report's, of its period, under its ID_ILL. A case
            // without ЭКМП has none to look for.
            if (ekmp) {
                // The statement is closed before new values are bound and stays prepared between
                // cases.
                sank.close();
                OwnRowsOfCase(SankReport::period(f("REPN").asInt(), f("DATE_BEG").asDate(), f("DATE_END").asDate()),
                              f("ID_ILL").asInt(), QStringLiteral("SK."))
                    .bind(sank);
                sank.setParam(QStringLiteral("USL_OK"), uslOk(f("TIP_STAC").asInt(), f("OPLAT").asInt(), v2));
                for (sank.open(); !sank.eof(); sank.next()) {
                    if (v2) {
                        ++s.sanctions;
                        // Each sanction is rounded to whole rubles before it is added, so the
                        // total may differ from a rounded sum: two of 50 kopecks give 1 + 1 = 2.
                        // Unlike cost, these sums are in rubles and are written undivided.
                        s.sum += std::llround(double(sank.fieldByName(QStringLiteral("S_SUM")).asKopecks()) / 100.0);
                        s.penalty += std::llround(double(sank.fieldByName(QStringLiteral("S_PENALTY")).asKopecks()) / 100.0);
                    } else {
                        // One sanction may raise several columns, so the violation columns do not
                        // add up to the first of them.
                        for (int k = 0; k < 9; ++k)
                            s.viol[size_t(k)] += sank.fieldByName(QString::fromUtf8(kViolations[k])).asInt();
                    }
                }
            }
            run.progress(++position);
        }
        // Each group has a fixed row, 9 or 10, and an empty group is written as zeros. In version
        // 1 the loop has left the last hospital unwritten; a group without cases gets no row at
        // all.
        if (v2) {
            const int r = group == 0 ? 9 : 10;
            const double v[] = {double(hospitals.size()), double(s.cases), double(s.cost) / 100.0, double(s.ekmp),
                                double(s.sanctions), double(s.sum), double(s.penalty)};
            for (int k = 0; k < 7; ++k)
                ws.setNumber(r, 2 + k, v[k]);
        } else if (lpu != 0) {
            writeHospital();
        }
    }
    sank.close();
    reading.commit();
    run.save(*book, v2 ? QStringLiteral("OKS_ONMK_VER2.xltx") : QStringLiteral("OKS_ONMK.xltx"));
}

// ---- The window ----------------------------------------------------------------------------------

TfmOKS_ONMK::TfmOKS_ONMK(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Сведения об ОКС и ОНМК по результатам экспертизы качества медицинской помощи"));
    auto* l = new QGridLayout(this);
    dateFrom = new QComboBox(this);
    dateTo = new QComboBox(this);
    static const char* const months[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                         "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    // The items carry no data: btnStartClick takes the index plus one as the month, so the list
    // must start with January and stay in order.
    for (const char* m : months) {
        dateFrom->addItem(QString::fromUtf8(m));
        dateTo->addItem(QString::fromUtf8(m));
    }
    l->addWidget(new QLabel(QStringLiteral("С"), this), 0, 0);
    l->addWidget(dateFrom, 0, 1);
    l->addWidget(new QLabel(QStringLiteral("По"), this), 0, 2);
    l->addWidget(dateTo, 0, 3);
    rgVer = new TRadioGroup(QStringLiteral("Версия отчёта"), {QStringLiteral("1"), QStringLiteral("2")}, this);
    rgVer->setMinimumSize(140, 56); // the group places its items itself, one under the other
    l->addWidget(rgVer, 1, 0, 1, 2);
    cb1 = new QCheckBox(QStringLiteral("Местные"), this);
    cb2 = new QCheckBox(QStringLiteral("Иногородние"), this);
    l->addWidget(cb1, 1, 2);
    l->addWidget(cb2, 1, 3);
    btnStart = new QPushButton(QStringLiteral("Сформировать"), this);
    l->addWidget(btnStart, 2, 0, 1, 4);
    pb1 = new QProgressBar(this);
    l->addWidget(pb1, 3, 0, 1, 4);
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    FormCreate(1);
}

// Puts the window into its starting state. A value of 2 unticks the local patients, 2778 and 2779
// untick those from elsewhere, and any other value ticks both.
void TfmOKS_ONMK::FormCreate(int whoDetail)
{
    rgVer->SetItemIndex(0);
    dateFrom->setCurrentIndex(0);
    dateTo->setCurrentIndex(0);
    cb1->setChecked(whoDetail != 2);
    cb2->setChecked(whoDetail != 2778 && whoDetail != 2779);
}

void TfmOKS_ONMK::btnStartClick()
{
    ReportInputs in;
    in.monthFrom = dateFrom->currentIndex() + 1;
    in.monthTo = dateTo->currentIndex() + 1;
    // Both boxes ticked and both empty mean the same: no restriction by residence.
    in.residence = cb1->isChecked() == cb2->isChecked() ? Residence::LocalAndOther
        : cb1->isChecked()                               ? Residence::Local
                                                         : Residence::Other;
    in.variant = rgVer->ItemIndex() == 1 ? 2 : 1;
    ReportContext ctx = contextFactory ? contextFactory() : ProgramReportContext();
    // Connects only when the context uses the program's own acts connection and work with it is
    // enabled; a connection supplied by another factory is left alone. If it is still closed
    // afterwards, run ends with its message.
    if (WxDBase && ctx.acts == &WxDBase->con1 && !WxDBase->con1.isOpen() && WxDBase->AdoEnabled)
        WxDBase->ConnectActs();
    BarProgress bar(pb1);
    ctx.progress = &bar;
    OksOnmkJob job;
    ReportOutput output;
    RunJobFromWindow(job, in, ctx, output);
}

// The window is made once, owned by the main window, and opened again by each command, so the
// user's choices remain from one opening to the next. WhoDetail is read here and not at each
// opening.
void installOksOnmkWindow(QWidget* mainWindow)
{
    auto* window = new TfmOKS_ONMK(mainWindow);
    window->FormCreate(WxDBase ? WxDBase->WhoDetail : 1);
    installWindowCommand(Command::OksOnmk, [window](TMainForm&) {
        window->exec();
    });
}

} // namespace zared::vorlask
