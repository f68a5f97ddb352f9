/*
 * Lists the patients who died, from the accepted reports of a period, and marks the listed cases
 * for expert examination; on request it also writes referrals through the acts database. The run
 * makes one pass over the query, and for each case the referral comes first, then the note of its
 * mark, then its row in the workbook. The marks are raised together after the pass, also when it
 * breaks off, so that referrals already written do not stay without them. The dialog turns its
 * boxes into inputs and starts the job.
 */
#include "AnSmert.h"

#include "CommonU.h"
#include "MainFormU.h"
#include "OutputFiles.h"
#include "PatientLists.h"
#include "ReportQueries.h"
#include "RepeatHosp.h"
#include "ReportShared.h"
#include "Sankt_unit.h"
#include "VorlaskServices.h"
#include "WindowRun.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/ini/IniFile.h"
#include "platform/xlsx/Workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <map>

namespace zared::vorlask {

namespace {

// qSmert: the death cases of accepted reports with their last stage of the report's payment
// kind. The insurer sorting is a fragment of this run's statement.
const char* const kSmertSql =
    "select s.ID_ILL, s.NOMIB, s.SERIA, s.NUMBER, s.FAMILY, s.NAME, s.FATHER, s.DR, s.OUT_STAC, s.IN_STAC,"
    " r.LPU ID, r.OPLAT, r.DATE_END, s.PUNCT, s.STRIT, s.HOUSE, s.COURP, s.FLAT, l.NAME LPU_NAME, ts.NAME STNAME,"
    " s.STAC_DIAGS, s.POLIS, s.IDCASE, r.TIP_STAC, r.REPN,"
    " coalesce(s.MCOD, (select min(lm.MCOD) from LPU_MCOD lm where lm.LPU_ID = r.LPU)) MCOD, s.VOZRAST,"
    " e.EXPERT_TEXT, s.EXPERT, p.NAME PROFIL_NAME, s.MTLCOSTMTL, s.SUM_MEK, s.SUM_MEE, s.SUM_EKMP,"
    " (select sum(a.OCNCOST) from MTL a where a.ID_ILL = s.ID_ILL) OCN"
    " from REPORTS r join STACION s on s.REPN = r.REPN"
    " join MTL m on m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT %vmtl"
    "  and m.NOM_MTL = (select max(m2.NOM_MTL) from MTL m2 where m2.ID_ILL = s.ID_ILL and m2.OPLAT = r.OPLAT %vmtl2)"
    " join LPU l on l.ID = r.LPU left join STACIONAR ts on ts.ID = r.TIP_STAC"
    " left join PROFIL p on p.TIP_PROF = m.PR_OMS left join EXPERT_LOCKUP e on e.ID = s.EXPERT"
    " where (s.SRES_LECHEN = 6 or s.SISHOD_LECE = 9) and %inog and r.SEE1 = 1 and r.SEE2 = 1"
    " and r.DATE_BEG >= :p_b and r.DATE_END <= :p_e and r.OPLAT = :p_v_o %lpu"
    " and ((s.SUM_MEK is null and s.SUM_MEE is null and s.SUM_EKMP is null and coalesce(s.VASEXP, 0) <= 40) or 0 = :expf)"
    " order by %smo r.LPU, s.FAMILY, s.NAME, s.FATHER, s.DR, s.ID_ILL";

} // namespace

QStringList DeathsJob::inputKeys() const
{
    return {QStringLiteral("from"),      QStringLiteral("to"),       QStringLiteral("lpu"),
            QStringLiteral("all-lpu"),   QStringLiteral("residence"), QStringLiteral("smo-sort"),
            QStringLiteral("exp-filter"), QStringLiteral("ekmp"),     QStringLiteral("oplat")};
}

void DeathsJob::validate(const ReportInputs& inputs) const
{
    // The window sends an unset month as 0, which is caught here before the order is compared.
    // Equal months pass and give a single month.
    if (inputs.monthFrom < 1 || inputs.monthTo < 1)
        throw ReportInputError(QStringLiteral("Выберите период формирования данных"));
    if (inputs.monthTo < inputs.monthFrom)
        throw ReportInputError(QStringLiteral("Проверьте порядок заданных месяцев"));
    // 0 stands for no hospital chosen and matters only when a single hospital is asked for.
    if (!inputs.allLpu && inputs.lpu == 0)
        throw ReportInputError(QStringLiteral("Не выбрано ЛПУ"));
    // The statement takes one payment kind and the run would use just the first of a longer list,
    // so such a list is refused. An empty list is allowed: the run then takes the kind of the
    // context.
    if (inputs.payKinds.size() > 1)
        throw ReportInputError(QStringLiteral("--oplat: один вид оплаты"));
}

// Referrals are written during the pass and marks after it, but the workbook is saved only at the
// very end. A run that fails or is cancelled can therefore leave referrals and marks in the
// databases without a saved list, and any change to the order of steps has to keep this in mind.
void DeathsJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const ReportContext& ctx = run.context();
    const int year = ctx.workYear;
    const int payKind = in.payKinds.isEmpty() ? ctx.payKind : in.payKinds.first();
    // Before anything is written: the acts database, when referrals are asked for.
    if (in.withEkmp && (!ctx.acts || !ctx.acts->isOpen()))
        throw ReportInputError(QStringLiteral("Нет подключения к базе актов: направления на ЭКМП не могут быть записаны"));
    std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("t22_15.xlt"));
    xlsx::Worksheet& ws = book->sheet(1);
    const QDateTime now = run.now();
    ws.setText(1, 1, QStringLiteral("Список умерших граждан прошедших в отчетах за период ") + MonthName(in.monthFrom)
                         + QStringLiteral("-") + MonthName(in.monthTo) + QLatin1Char(' ') + QString::number(year)
                         + QStringLiteral(" года"));
    ws.setText(3, 4, now.date().toString(QStringLiteral("dd.MM.yyyy")));
    ws.setText(4, 4, now.time().toString(QStringLiteral("hh:mm:ss")));

    db::Query q(run.report(), QString::fromUtf8(kSmertSql));
    // Both bounds are midnight at the start of their day. A report has to lie wholly between them
    // to be included; overlapping the period is not enough.
    q.setParam(QStringLiteral("p_b"), QDateTime(run.dateBeg(), QTime()));
    q.setParam(QStringLiteral("p_e"), QDateTime(run.dateEnd(), QTime()));
    q.setParam(QStringLiteral("p_v_o"), payKind);
    // With 1 the statement keeps the cases whose three sums are all null and whose VASEXP is null
    // or at most 40. With 0 the other half of its condition is true and every case passes.
    q.setParam(QStringLiteral("expf"), in.expFilter ? 1 : 0);
    q.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    // From 2008 on only stages with VIDMTL = 0 are considered, both in the join and in the search
    // for the highest NOM_MTL. If stages 1 and 2 have 0 and stage 3 has 1, stage 2 is taken; with
    // the condition in the join alone, the search would pick stage 3, the join would refuse it and
    // the case would drop out of the list.
    const bool vmtl = year >= 2008;
    q.setMacro(QStringLiteral("vmtl"), vmtl ? db::SqlFragment(QStringLiteral("and m.VIDMTL = 0")) : db::SqlFragment());
    q.setMacro(QStringLiteral("vmtl2"), vmtl ? db::SqlFragment(QStringLiteral("and m2.VIDMTL = 0")) : db::SqlFragment());
    // The hospital number is bound to its fragment, so the parameter exists only when the
    // condition does.
    q.setMacro(QStringLiteral("lpu"), in.allLpu ? db::SqlFragment()
                                                : db::SqlFragment(QStringLiteral("and r.LPU = :lpu")).bind(QStringLiteral("lpu"), in.lpu));
    // The fragment brings its own comma because the fixed sort keys follow it directly. With it
    // the cases are grouped by insurer first and by hospital within each.
    q.setMacro(QStringLiteral("smo"), in.smoSort ? db::SqlFragment(QStringLiteral("s.POLIS,")) : db::SqlFragment());
    q.open();
    // The name is read from the first case, so a hospital without cases leaves this cell as the
    // template has it.
    if (!in.allLpu && !q.eof())
        ws.setText(2, 1, QStringLiteral("по ") + q.fieldByName(QStringLiteral("LPU_NAME")).asString().trimmed());

    const AddresseeCodes codes = AddresseeCodes::fromIni(ctx.settings);
    // Missing settings and a missing key both give 1. SaveSankt gets this value as its last
    // argument, and before it a copy narrowed to 1 or 2.
    const int whoDetail = ctx.settings ? ctx.settings->readInteger(QStringLiteral("Params"), QStringLiteral("Who_Detail"), 1) : 1;
    const int rows = q.recordCount();
    int row = 8;
    int number = 0;
    int referred = 0;
    // Row 7 is the pattern for the list: its 23 columns are copied to each new row before the
    // values are written, so it has to stay whole until the loop ends.
    const xlsx::RangeRect proto(7, 1, 7, 23);
    // Every listed case's mark, raised together after the list without waiting for a case
    // another workplace is working on, and how the list names the case.
    std::map<int, int> marks;
    // RaiseSamplingMarks answers with case numbers, and this table turns them into names a user
    // can recognise.
    QHash<int, QString> named;
    run.progress(0, rows);
    // The cases whose referral gave up because another workplace was working on the case:
    // listed, neither referred nor marked, and named, so that the next run refers and marks them.
    QStringList notReferred;
    // Those are told; then the marks of the cases listed are raised without waiting for a case
    // another workplace holds, which is named.
    const auto raiseMarks = [&] {
        if (!notReferred.isEmpty())
            run.warning(QStringLiteral("Направление на ЭКМП не записано случаям, с которыми сейчас работают на другом "
                                       "рабочем месте:\n%1\nЭти случаи в списке, но не отмечены на экспертизу; остальные "
                                       "случаи направлены. Постройте отчет еще раз, когда работа с этими случаями закончится.")
                            .arg(notReferred.join(QLatin1Char('\n'))));
        QStringList held;
        // A case can be held here although its referral went through earlier, since the two are
        // separate steps. It is then named in this second warning and not in the first.
        for (int idIll : RaiseSamplingMarks(run.report(), marks).held)
            held << named.value(idIll);
        if (!held.isEmpty())
            run.warning(HeldCasesWarning(held));
    };
    try {
        for (; !q.eof(); q.next()) {
            // A cancel takes effect between two cases, not inside one, and leaves through the
            // catch below, so the cases already listed still get their marks.
            run.checkCancel();
            const auto f = [&](const char* name) { return q.fieldByName(QString::fromUtf8(name)); };
            const int idIll = f("ID_ILL").asInt();
            const QString name = HeldCaseName(idIll, RepGospFio(f("FAMILY").asString(), f("NAME").asString(), f("FATHER").asString()),
                                              f("NOMIB").asString(), f("LPU_NAME").asString());
            bool caseHeld = false;
            // A case number of 0 skips the referral, but the row is still listed and noted for a
            // mark.
            if (in.withEkmp && idIll != 0) {
                SanktCase c;
                c.CaseIdCase = f("IDCASE").asInt();
                c.CaseIdIll = idIll;
                c.CaseSmo = codes.forCase(f("POLIS").asString().trimmed());
                c.CaseRepn = f("REPN").asInt();
                c.CaseDateEnd = f("DATE_END").asDate();
                c.CaseUslOk = CaseUslOkOf(f("TIP_STAC").asInt(), f("OPLAT").asInt());
                c.CaseMcod = f("MCOD").asString().trimmed();
                c.CaseExpert = f("EXPERT").asString().trimmed();
                c.CaseCost = f("MTLCOSTMTL").asKopecks();
                // The sums are added in whole kopecks, which avoids rounding: 100.50, 0 and 20.00
                // give 10050 + 0 + 2000 = 12050.
                c.CaseSanctioned = f("SUM_MEK").asKopecks() + f("SUM_MEE").asKopecks() + f("SUM_EKMP").asKopecks();
                SanktInput si;
                si.SankType = 3;
                si.SankParamGroup = 10;
                si.sum = QStringLiteral("0");
                // Declared outside the try because it is judged after it. When SaveSankt throws,
                // this keeps its initial state, so the tests below need caseHeld to tell a busy
                // case from a refused one.
                SaveOutcome out;
                try {
                    out = SaveSankt(run.report(), ctx.acts, c, si, true, whoDetail == 2 ? 2 : 1, whoDetail);
                } catch (const db::BusyError&) {
                    // The case's turn gave up on it, everything of it rolled back.
                    caseHeld = true;
                    notReferred << name;
                }
                // A written referral is counted; one skipped as SkippedEkmp is listed and marked
                // without being counted; a busy case is only listed. Any other result ends the run
                // here, before this case gets a mark or a row.
                if (out.written())
                    ++referred;
                else if (!caseHeld && out.status != SaveOutcome::Status::SkippedEkmp)
                    // The referrals sent stay; a rerun skips them.
                    throw std::runtime_error((out.message.isEmpty()
                                                  ? QStringLiteral("Случай %1: направление на ЭКМП не записано").arg(idIll)
                                                  : out.message)
                                                 .toStdString());
            }
            // Noted only after the referral has been dealt with, so a case whose referral was
            // refused is not among the marks the catch below raises.
            if (!caseHeld)
                marks[idIll] = 40;
            named.insert(idIll, name);

            // The copy comes first because it covers the whole row; made later, it would overwrite
            // the values.
            ws.copyRange(proto, ws, row, 1);
            ++number;
            ws.setNumber(row, 1, number);
            ws.setText(row, 2, f("SERIA").asString().trimmed());
            ws.setText(row, 3, f("NUMBER").asString().trimmed());
            ws.setText(row, 4, f("NOMIB").asString().trimmed());
            ws.setText(row, 5, f("FAMILY").asString().trimmed());
            ws.setText(row, 6, f("NAME").asString().trimmed());
            ws.setText(row, 7, f("FATHER").asString().trimmed());
            ws.setText(row, 8, f("DR").asDate().toString(QStringLiteral("dd.MM.yyyy")));
            ws.setText(row, 9, f("OUT_STAC").asDate().toString(QStringLiteral("dd.MM.yyyy")));
            // A missing age writes nothing, so the cell keeps what the pattern row gave it instead
            // of showing a number.
            if (!f("VOZRAST").isNull())
                ws.setNumber(row, 10, f("VOZRAST").asInt());
            ws.setText(row, 11, MonthNameOfDate(f("OUT_STAC").asDate()));
            ws.setText(row, 12, MonthNameOfDate(f("DATE_END").asDate()));
            // This month is that of the discharge, the next one that of the report's end. A
            // patient who left in March in a report ending in April shows both.
            ws.setText(row, 13, PayKindText(f("OPLAT").asInt()));
            ws.setText(row, 14, AddressText({f("PUNCT").asString(), f("STRIT").asString(), f("HOUSE").asString(),
                                             f("COURP").asString(), f("FLAT").asString()}));
            ws.setText(row, 15, f("LPU_NAME").asString().trimmed());
            ws.setText(row, 16, f("STNAME").asString().trimmed());
            ws.setText(row, 17, f("PROFIL_NAME").asString().trimmed());
            ws.setText(row, 18, f("STAC_DIAGS").asString().trimmed());
            ws.setText(row, 19, InsurerText(ctx.settings, f("POLIS").asString(), QStringLiteral("Иног.")));
            // As the dataset gave them as text: the time only when there is one.
            ws.setText(row, 20, FieldText(f("IN_STAC").value()));
            ws.setText(row, 21, FieldText(f("OUT_STAC").value()));
            // The sum runs over all stages of the case, whatever their payment kind, while the
            // profile in column 17 comes from the last matching stage alone. 1234567 kopecks are
            // written as 12345.67.
            ws.setNumber(row, 22, double(f("OCN").asKopecks()) / 100.0);
            ws.setText(row, 23, f("EXPERT_TEXT").asString().trimmed());
            ++row;
            run.progress(number);
        }
    } catch (...) {
        // A list ended early (a referral refused, the run cancelled) still marks the cases it
        // listed: each referral written stands, and its case keeps its mark beside it, as when
        // every case was marked as it was listed.
        try {
            // The inner try keeps a failure of the marks from taking the place of the first error:
            // it becomes a warning, and the bare throw below passes on what ended the list.
            // Nothing is saved on this path.
            raiseMarks();
        } catch (const std::exception& e) {
            run.warning(QStringLiteral("Отметки на экспертизу не поставлены: ") + dialogs::describeFailure(e));
        }
        throw;
    }
    // The prototype row goes; the list stays where it was written, from row 8.
    for (int col = proto.col1; col <= proto.col2; ++col) {
        // Cleared only now, since each row of the list was copied from here. The style goes with
        // the contents, or an empty formatted row would stay above the list.
        ws.clearContents(proto.row1, col);
        ws.setStyleId(proto.row1, col, 0);
    }
    // This call stands outside the try, so a failure here does not start the marks a second time.
    // It leaves the run before the save, and no workbook is made.
    raiseMarks();
    // Only referrals written in this run are counted, so the number can be smaller than that of
    // the cases found, for instance when a rerun skips those already referred.
    if (in.withEkmp)
        run.memo(QStringLiteral("Направлено на ЭКМП: %1").arg(referred));
    run.memo(QStringLiteral("Найдено случаев: %1").arg(number));
    run.message(QStringLiteral("Формирование завершено"));
    book->recalculate();
    run.save(*book, QStringLiteral("t22_15.xlt"));
}

// ---- The window ----------------------------------------------------------------------------------

TfAnSmert::TfAnSmert(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Анализ случаев госпитализации (смерть)"));
    auto* l = new QGridLayout(this);
    model_ = new MarkedHospitalModel(rows_, marks_, this);
    DBGridLPU1 = new QTableView(this);
    DBGridLPU1->setModel(model_);
    DBGridLPU1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridLPU1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Hidden after the model is set, because the view has no columns before that.
    DBGridLPU1->hideColumn(0);
    DBGridLPU1->horizontalHeader()->setStretchLastSection(true);
    l->addWidget(DBGridLPU1, 0, 0, 8, 1);
    DBLCBFrom = new QComboBox(this);
    DBLCBTo = new QComboBox(this);
    for (int m = 1; m <= 12; ++m) {
        DBLCBFrom->addItem(MonthName(m), m);
        DBLCBTo->addItem(MonthName(m), m);
    }
    // No month is chosen in advance, so a forgotten one reaches validate as 0 instead of passing
    // as January.
    DBLCBFrom->setCurrentIndex(-1);
    DBLCBTo->setCurrentIndex(-1);
    l->addWidget(new QLabel(QStringLiteral("с"), this), 0, 1);
    l->addWidget(DBLCBFrom, 0, 2);
    l->addWidget(new QLabel(QStringLiteral("по"), this), 1, 1);
    l->addWidget(DBLCBTo, 1, 2);
    AllLPU = new QCheckBox(QStringLiteral("все ЛПУ"), this);
    cbSMOgrp = new QCheckBox(QStringLiteral("Сортировка по СМО"), this);
    chk1 = new QCheckBox(QStringLiteral("Отметить всех найденных на ЭКМП"), this);
    cbExpFiltr = new QCheckBox(QStringLiteral("С учётом проведённых экспертиз"), this);
    cb1 = new QCheckBox(QStringLiteral("Мест."), this);
    cb2 = new QCheckBox(QStringLiteral("Иногор."), this);
    cb1->setChecked(true);
    cb2->setChecked(true);
    // The six boxes take rows 2 to 7, which leaves r at 8 for the buttons, just below the grid's
    // eight rows. All boxes share one handler that looks only at AllLPU, so a click on another box
    // just sets the same state again.
    int r = 2;
    for (QCheckBox* b : {AllLPU, cbSMOgrp, chk1, cbExpFiltr, cb1, cb2}) {
        l->addWidget(b, r++, 1, 1, 2);
        connect(b, &QCheckBox::clicked, this, [this] { AllLPUClick(); });
    }
    BitBtn2 = new QPushButton(QStringLiteral("Сформировать"), this);
    BitBtn1 = new QPushButton(QStringLiteral("&Выход"), this);
    l->addWidget(BitBtn2, r, 1);
    l->addWidget(BitBtn1, r, 2);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);
    resize(760, 420);
}

// Has to run before each showing, since the constructor leaves the grid empty. The hospitals are
// fetched first and rows_ is replaced inside the model's reset, so the view does not keep
// positions of the old list.
void TfAnSmert::FormShow()
{
    const QList<ReportHospital> rows = hospitals ? hospitals() : ProgramHospitals();
    model_->resetRows([&] { rows_ = rows; });
    if (!rows.isEmpty())
        DBGridLPU1->selectRow(0);
    // The box may still be ticked from the last showing, and no click is sent on opening, so the
    // grid is enabled or disabled here.
    AllLPUClick();
}

void TfAnSmert::AllLPUClick()
{
    DBGridLPU1->setEnabled(!AllLPU->isChecked());
    DBGridLPU1->viewport()->update();
}

void TfAnSmert::BitBtn2Click()
{
    // Without this check two empty boxes would end in the last branch of the choice below and be
    // taken for Other.
    if (!cb1->isChecked() && !cb2->isChecked()) {
        dialogs::dialogs().information(QStringLiteral("Информация"), NoResidenceText);
        return;
    }
    ReportInputs in;
    in.monthFrom = DBLCBFrom->currentIndex() < 0 ? 0 : DBLCBFrom->currentData().toInt();
    in.monthTo = DBLCBTo->currentIndex() < 0 ? 0 : DBLCBTo->currentData().toInt();
    in.allLpu = AllLPU->isChecked();
    const QModelIndex current = DBGridLPU1->currentIndex();
    // No current row gives 0, which validate refuses unless all hospitals are ticked.
    in.lpu = current.isValid() ? model_->hospital(current.row()).id : 0;
    in.residence = cb1->isChecked() && cb2->isChecked() ? Residence::LocalAndOther
        : cb1->isChecked()                              ? Residence::Local
                                                        : Residence::Other;
    in.smoSort = cbSMOgrp->isChecked();
    in.expFilter = cbExpFiltr->isChecked();
    in.withEkmp = chk1->isChecked();
    ReportContext ctx = contextFactory ? contextFactory() : ProgramReportContext();
    // The payment kind goes in through the context, as the dialog fills no payKinds of its own; a
    // CurOplat that is not positive falls back to 1.
    ctx.payKind = CurOplat > 0 ? CurOplat : 1;
    // The acts database is connected only when referrals are asked for, the context uses the
    // program's own connection, that connection is closed and AdoEnabled is set. Another
    // connection in the context is left alone. If the connection is still closed afterwards, the
    // run refuses before it writes anything.
    if (in.withEkmp && WxDBase && ctx.acts == &WxDBase->con1 && !WxDBase->con1.isOpen() && WxDBase->AdoEnabled)
        WxDBase->ConnectActs();
    DeathsJob job;
    ReportOutput output;
    RunJobFromWindow(job, in, ctx, output);
}

void installDeathsWindow(QWidget* mainWindow)
{
    // The dialog is made once and reused, so its boxes and months keep their last state, while
    // FormShow renews the hospitals before each showing.
    auto* window = new TfAnSmert(mainWindow);
    installWindowCommand(Command::DeathAnalysis, [window](TMainForm&) {
        window->FormShow();
        window->exec();
    });
}

} // namespace zared::vorlask
