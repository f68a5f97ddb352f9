#include "XmlPreparation.h"

#include "AcceptOmsReport.h"
#include "CaseLoader.h"

#include "platform/os/FolderHandle.h"
#include "tolvek/runs/ReportLayout.h"
#include "platform/dialogs/Dialogs.h"

#include <QMap>

namespace zared::intake {

namespace {

// A number of XML_FILES as its text holds it; a text that is no number counts as 0 (an
// account number of a received package may be any text).
qint64 numberOf(const QVariant& v)
{
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

struct Addressee {
    QString mcod, name, polis, smoMcod, lpuMcod;
    int lpuId = 0;
    QDate dateBeg;
    qint64 nschet = 0, code = 0, num = 100;
};

} // namespace

XmlPreparationResult ConvertReportToXml(tolvek::TolvekRunState& st, SqlSource& db, int repn, bool outOfTerritory,
                                        const XmlPreparationInput& in)
{
    const int p = outOfTerritory ? 1 : 0;
    XmlPreparationResult result;
    // The work folder of the packages and the payers' folders in it, made as folders of the
    // report folder's own (never through a link put under their names): the package builder
    // reaches them the same way and names what stands in its way.
    const os::FolderHandle report = os::FolderHandle::open(in.ReportFolder);
    const os::FolderHandle temp = report.makeFolder(tolvek::PackageTempFolderName);

    tolvek::rRepn slot;
    slot.RepN = repn;
    slot.TipStac = std::uint8_t(in.TipStac);
    st.RepnList[size_t(p)] = {slot};
    st.RepnCount[size_t(p)] = 1;

    // The report's addressees with the packages their month already has (one row per package).
    const QList<SqlRow> rows = db.select(QStringLiteral(
        "select distinct lm.mcod, l.id, l.name, r.date_beg, r.inogor,\n"
        "  case when s.polis in ('2778', '2779') then s.polis else :fund end as polis,\n"
        "  xf.smo_mcod, xf.lpu_mcod, xf.nschet, xf.code, xf.num\n"
        "from stacion s\n"
        "join reports r on r.repn=s.repn\n"
        "join lpu l on l.id=r.lpu\n"
        "join mtl m on m.id_ill=s.id_ill\n"
        "join (select lpu_id, min(mcod) mcod from lpu_mcod group by lpu_id) lm on lm.lpu_id=l.id\n"
        "left join xml_files xf on ((r.inogor='0' and ((s.polis='2778' and xf.smo_mcod=:ins1)\n"
        "      or (s.polis='2779' and xf.smo_mcod=:ins2))) or (r.inogor='1' and xf.smo_mcod=:fund))\n"
        "  and xf.date_beg=r.date_beg and xf.lpu_mcod=lm.mcod\n"
        "where s.repn=:repn"),
        {{"fund", in.Codes.FundRegionCode}, {"ins1", in.Codes.InsurerCode1}, {"ins2", in.Codes.InsurerCode2},
         {"repn", repn}});
    // Grouped by addressee: the greatest package number, account number and code.
    QMap<QString, Addressee> groups;
    for (const SqlRow& r : rows) {
        const QString key = r.value("LPU_MCOD").toString().trimmed() + u'|' + r.value("SMO_MCOD").toString().trimmed()
            + u'|' + r.value("POLIS").toString().trimmed();
        const bool fresh = !groups.contains(key);
        Addressee& a = groups[key];
        if (fresh) {
            a.mcod = r.value("MCOD").toString().trimmed();
            a.lpuId = r.value("ID").toInt();
            a.name = r.value("NAME").toString().trimmed();
            a.dateBeg = r.value("DATE_BEG").toDate();
            a.polis = r.value("POLIS").toString().trimmed();
            a.smoMcod = r.value("SMO_MCOD").toString().trimmed();
            a.lpuMcod = r.value("LPU_MCOD").toString().trimmed();
        }
        if (!r.value("NUM").isNull())
            a.num = fresh ? r.value("NUM").toLongLong() : std::max(a.num, r.value("NUM").toLongLong());
        a.nschet = std::max(a.nschet, numberOf(r.value("NSCHET")));
        a.code = std::max(a.code, numberOf(r.value("CODE")));
    }

    st.CurOplat = in.VidOpIndex + 1;
    if (in.VidOpIndex == 0)
        st.OplatTag = QStringLiteral("ОМС");
    else if (in.VidOpIndex == 5)
        st.OplatTag = QStringLiteral("ВМП");
    else if (in.VidOpIndex == 6)
        st.OplatTag = QStringLiteral("Реабилитация");
    if (groups.isEmpty())
        return result;

    const Addressee& first = groups.first();
    if (st.SenderList.isEmpty()) {
        tolvek::rSender s;
        s.Code = QStringLiteral("M") + first.mcod;
        s.Kind = 1;
        s.Number = first.mcod.toInt();
        s.LpuId = first.lpuId;
        s.Name = first.name;
        st.SenderList.append(s);
    }
    tolvek::rSender& source = st.SenderList.first();
    const QDate dateBeg = first.dateBeg;
    const QString regLetter = st.CurOplat == 6 ? QStringLiteral("T") : QStringLiteral("H");
    const qsizetype firstNew = source.Recipients.size();
    QList<tolvek::rSMOf>& parts = st.RepnList[size_t(p)][0].Parts;

    for (const Addressee& a : groups) {
        QString number, folder, name, letter;
        std::uint8_t kind = 0;
        int index = 0;
        if (outOfTerritory) {
            number = in.Codes.FundRegionCode;
            name = QStringLiteral("ТФОМС");
            folder = QStringLiteral("Иногородние");
            letter = QStringLiteral("T");
            kind = 3;
            index = 1;
        } else if (a.polis == u"2778" || a.polis == u"2779") {
            const bool one = a.polis == u"2778";
            number = one ? in.Codes.InsurerCode1 : in.Codes.InsurerCode2;
            name = one ? in.Codes.InsurerShortName1 : in.Codes.InsurerShortName2;
            folder = a.polis;
            letter = QStringLiteral("S");
            kind = 2;
            index = one ? 1 : 2;
        } else {
            continue; // no insurer of the region: the caller names these cases
        }
        tolvek::rAdresat r;
        r.Code = letter + number;
        r.Kind = kind;
        r.Number = index;
        r.Name = name;
        r.TypeT = st.CurOplat == 6;
        r.TypeH = !r.TypeT;
        for (int k = 1; k <= 4; ++k)
            r.TypeFlags[size_t(k - 1)] = k == in.TipStac;
        tolvek::rFile f;
        f.FileName = regLetter + source.Code + r.Code + u'_' + in.YearText.right(2)
            + QStringLiteral("%1").arg(dateBeg.month(), 2, 10, QLatin1Char('0')) + QString::number(a.num + 1);
        f.RegFile = f.FileName;
        f.PersFile = QStringLiteral("L") + f.FileName.mid(1);
        f.AccountNo = QString::number(a.nschet + 1);
        f.AccountCode = int(a.code + 1);
        f.AccountDate = in.Today;
        r.Packages.append(f);
        source.Recipients.append(r);
        // The row of XML_FILES counts one further than the package, as it always has: the next
        // conversion goes on from it.
        parts.append(tolvek::rSMOf{number.toInt(), int(a.num + 1), QString::number(a.nschet + 2), int(a.code + 2), in.Today});
        if (temp.isOpen())
            temp.makeFolder(folder);
    }

    for (qsizetype i = firstNew, part = 0; i < source.Recipients.size(); ++i, ++part) {
        const tolvek::rSMOf& s = parts.at(part);
        db.execute(QStringLiteral("insert into xml_files (repn,smo_mcod,num,dschet,nschet,code,date_beg,lpu_mcod)\n"
                                  "values(:repn,:smo_mcod,:num,:dschet,:nschet,:code,:date_beg,:lpu_mcod)"),
                   {{"repn", repn},
                    {"smo_mcod", QString::number(s.Smo)},
                    {"num", s.Num},
                    {"dschet", in.Today},
                    {"nschet", s.AccountNo},
                    {"code", s.AccountCode},
                    {"date_beg", dateBeg},
                    {"lpu_mcod", QString::number(source.Number)}});
    }

    if (!outOfTerritory)
        for (const SqlRow& r : db.select(QStringLiteral("select s.nomib from stacion s where s.repn=:repn and "
                                                        "(s.polis is null or s.polis not in ('2778', '2779')) "
                                                        "order by s.nomib"),
                                         {{"repn", repn}}))
            result.Unrouted << r.value("NOMIB").toString().trimmed();

    db.execute(QStringLiteral("update stacion s set s.novor=0 where s.novor is null and s.repn=:repn"), {{"repn", repn}});
    db.execute(QStringLiteral("execute procedure sp_conv_dbftoxml(:repn)"), {{"repn", repn}});
    AssignOperationsToStays(db, repn);
    return result;
}

void PrepareStoredReportForXml(IntakeRun& run, int repn, bool outOfTerritory, const ExchangeCodes& codes)
{
    XmlPreparationInput in;
    in.ReportFolder = run.Selection.ReportFolder;
    in.TipStac = run.Selection.TipStac;
    in.VidOpIndex = run.Selection.VidOpIndex >= 0 ? run.Selection.VidOpIndex : run.State.CurOplat - 1;
    in.YearText = run.Selection.YearText;
    in.Codes = codes;
    in.Today = (run.Env().now ? run.Env().now() : QDateTime::currentDateTime()).date();
    const XmlPreparationResult r = ConvertReportToXml(run.State, run.ReportSql(), repn, outOfTerritory, in);
    if (r.Unrouted.isEmpty())
        return;
    const QString text = QStringLiteral("Случаи без страховой медицинской организации 2778 или 2779 не включены в "
                                        "реестры XML (%1): ")
                             .arg(r.Unrouted.size())
        + r.Unrouted.join(QStringLiteral(", "));
    run.Act.line();
    run.Act.line(text);
    dialogs::dialogs().warning(QStringLiteral("Внимание"), text);
}

} // namespace zared::intake
