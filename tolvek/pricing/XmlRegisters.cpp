// The XML register package of one population: the persons list and the register of cases,
// packed with the hospital's directory files and the run's patient registers.

#include "XmlRegisters.h"
#include "DocumentRun.h"

#include "common/SankScope.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/MadeFiles.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/Workbook.h"
#include "platform/xlsx/ZipPackage.h"
#include "tolvek/core/TolvekUtils.h"

#include <QDir>
#include <climits>
#include <initializer_list>
#include <utility>
#include <QHash>
#include <QSet>

#include <libxml/xmlsave.h>

namespace zared::pricing {

using tolvek::CurrencyToText2;
using tolvek::TrimText;

// ------------------------------------------------------------------ routines

void AddXmlElement(xmlDocPtr doc, xmlNodePtr parent, xmlNodePtr& node, const QString& name, const QString& text,
                   const QString& attrMarker, const QString& attrValue, bool force)
{
    // A skipped element leaves the caller's `node` as it was, so a caller that reuses a variable
    // must not take it for the new element. A non-empty attrMarker forces the element just as
    // `force` does.
    if (!force && text.isEmpty() && attrMarker.isEmpty())
        return;
    // libxml copies the name, so the temporary UTF-8 buffer need live no longer than this call.
    // The content is passed as null because the text is attached separately below.
    node = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(name.toUtf8().constData()), nullptr);
    if (!node)
        throw std::runtime_error("XML element");
    xmlAddChild(parent, node);
    // attrMarker is a mere switch: whatever text it holds, the attribute is written under the name
    // TS with attrValue.
    if (!attrMarker.isEmpty())
        xmlNewProp(node, reinterpret_cast<const xmlChar*>("TS"),
                   reinterpret_cast<const xmlChar*>(attrValue.toUtf8().constData()));
    // The text goes in as a text node, so characters such as & and < are escaped when the document
    // is written. The content argument of xmlNewDocNode would have been read for entity references
    // instead.
    if (!text.isEmpty())
        xmlAddChild(node, xmlNewDocText(doc, reinterpret_cast<const xmlChar*>(text.toUtf8().constData())));
}

QString XmlDateText(const QString& s, bool withTime)
{
    const QString t = TrimText(s);
    if (t.isEmpty())
        return t;
    QDateTime dt;
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("dd.MM.yyyy"));
    if (d.isValid()) {
        // Midnight stands when nothing follows the first ten characters. A remainder is tried with
        // seconds first and then without them.
        QTime time(0, 0);
        const QString rest = t.mid(10).trimmed();
        if (!rest.isEmpty()) {
            time = QTime::fromString(rest, QStringLiteral("h:mm:ss"));
            if (!time.isValid())
                time = QTime::fromString(rest, QStringLiteral("h:mm"));
            if (!time.isValid())
                throw tolvek::ConversionError(QStringLiteral("'%1' is not a valid date").arg(s).toStdString());
        }
        dt = QDateTime(d, time);
    } else {
        throw tolvek::ConversionError(QStringLiteral("'%1' is not a valid date").arg(s).toStdString());
    }
    QString out = dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (withTime)
        out += u' ' + dt.time().toString(QStringLiteral("hh:mm:ss"));
    return out;
}

// Raises the first letter of every part after a space or hyphen and lowers the rest:
// "ИВАНОВ-ПЕТРОВ" becomes "Иванов-Петров". A text with an underscore is returned trimmed but with
// its letter case kept.
QString NameCase(const QString& s)
{
    const QString t = TrimText(s);
    if (t.isEmpty() || t.contains(u'_'))
        return t;
    QString out;
    out.reserve(t.size());
    bool start = true;
    for (const QChar c : t) {
        out += start ? c.toUpper() : c.toLower();
        // Set after the character is written, so the flag applies to the next one; the separator
        // itself is copied through.
        start = c == u' ' || c == u'-';
    }
    return out;
}

// ------------------------------------------------------------------ the builder

namespace {

// Gives dd.MM.yyyy, the form XmlDateText parses, and an empty string for null, which XmlDateText
// passes on as empty. The field is read as a date, so no time of day gets through here.
QString dateText(const db::Field& f)
{
    return f.isNull() ? QString() : f.asDate().toString(QStringLiteral("dd.MM.yyyy"));
}

QString money(Currency v) { return CurrencyToText2(v); }

// A name from a package description that must stay a plain file name in its folder.
bool plainName(const QString& name)
{
    // Both kinds of slash are refused, so the name cannot lead into another folder whichever
    // separator the platform uses; "." and ".." are refused because they name folders themselves.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != u"." && name != u"..";
}

// Looks at direct children only and returns the first match, or null when there is none or the
// parent is null. The node type is tested first because text nodes also sit in the child list.
xmlNodePtr firstChildNamed(xmlNodePtr parent, const char* name)
{
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            return c;
    return nullptr;
}

// Fills an element that was created earlier in its right place. If the element is not there
// nothing is written and nothing is reported, so the placeholder has to be created with `force`.
void setChildText(xmlDocPtr doc, xmlNodePtr parent, const char* name, const QString& text)
{
    xmlNodePtr n = firstChildNamed(parent, name);
    if (!n)
        return;
    // Null content drops the old children; the new text is then added as a text node, so it is
    // escaped in the same way as in AddXmlElement.
    xmlNodeSetContent(n, nullptr);
    xmlAddChild(n, xmlNewDocText(doc, reinterpret_cast<const xmlChar*>(text.toUtf8().constData())));
}

// Writes the document indented and in windows-1251, although the tree holds UTF-8. The buffer
// belongs to libxml, so it is copied into the QByteArray before xmlFree releases it.
QByteArray serialise(xmlDocPtr doc)
{
    xmlChar* buf = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &buf, &size, "windows-1251", 1);
    if (!buf)
        throw std::runtime_error("XML register could not be written");
    QByteArray out(reinterpret_cast<const char*>(buf), size);
    xmlFree(buf);
    return out;
}

// Owns one libxml document and frees the whole tree with it. The package code leaves by exceptions
// as well as by returns, and the nodes it handles are plain pointers into this tree, valid only
// while the guard lives.
struct DocGuard {
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    ~DocGuard() { xmlFreeDoc(doc); }
};


} // namespace

// Finds the recipient's package record, then builds the persons list and the case register side by
// side in one pass over the joined rows. Sums are known only after the rows of a stay or case have
// been read, so their elements are first written empty and filled in on closing. The archive is
// saved next, and the reports are marked as uploaded last, so a failure on the way leaves them
// without that mark.
void DocumentRun::xmlPackage(bool outOfTerritory)
{
    // Index of the population in the per-population data: 0 for the insurer's own cases, 1 for the
    // out-of-territory ones.
    const int p = outOfTerritory ? 1 : 0;
    if (!state.UploadMode || state.RepnCount[size_t(p)] <= 0)
        return;

    // The recipient and its package record.
    const int wanted = code == u"2778" ? 1 : code == u"2779" ? 2 : -1;
    // An empty code or "0" passes this warning by and goes on to the search with `wanted` at -1.
    if (!outOfTerritory && wanted < 0 && !code.isEmpty() && code != u"0") {
        // The exchange knows packages to the two insurers and the fund only: say so rather
        // than leave the insurer's cases without a package unnoticed.
        const QString note = QStringLiteral("Пакет XML для СМО %1 не сформирован: пакеты формируются только для СМО 2778, "
                                            "2779 и иногородних больных.")
                                 .arg(code);
        outcome.notes << note;
        dialogs::dialogs().warning(QStringLiteral("Внимание"), note);
        return;
    }
    // Both pointers lead into state.SenderList, so that list must not change while the package is
    // being built.
    const tolvek::rSender* sender = nullptr;
    const tolvek::rFile* file = nullptr;
    for (const tolvek::rSender& snd : state.SenderList) {
        // The first recipient that fits and has a package wins, and its first package is taken.
        // For code 2779 `wanted` is 2, so the recipient must have Number 2 and a Kind other than
        // 3; for the out-of-territory population Kind 3 alone decides.
        for (const tolvek::rAdresat& a : snd.Recipients) {
            const bool fits = outOfTerritory ? a.Kind == 3 : (a.Kind != 3 && a.Number == wanted);
            if (fits && !a.Packages.isEmpty()) {
                sender = &snd;
                file = &a.Packages.first();
                break;
            }
        }
        if (file)
            break;
    }
    // The two names come from the package description and become file names below, so one that is
    // empty or holds a path ends the method before anything is written. This exit gives no
    // message.
    if (!file || !plainName(file->PersFile) || !plainName(file->RegFile))
        return;

    // The run's work folder, reached and held now: the registers, the package and whatever the
    // package takes from the work folder stay inside it.
    const os::FolderHandle& temp = folderOf(workFile({}, {}));
    // What the package detection unpacked under the package's name goes first.
    if (plainName(file->FileName) && temp.entry(file->FileName).isFolder()) {
        // The package's own name is checked apart from the two register names: when it is not a
        // plain name, the old folder is left alone and the package is still formed.
        const os::FolderHandle old = temp.folder(file->FileName);
        if (old.isOpen()) {
            old.remove(file->PersFile + QStringLiteral(".xml"));
            old.remove(file->RegFile + QStringLiteral(".xml"));
        }
        temp.removeFolder(file->FileName);
    }

    const DocFile packageFile = workFile(outOfTerritory ? QStringLiteral("Иногородние") : code, file->RegFile + QStringLiteral(".zip"));
    const os::FolderHandle& folder = folderOf(packageFile);

    // The report numbers of this population. The statements below bind them as repn1 to repn4, so
    // the list must hold at least four entries.
    const QList<int> repn = firstFour(p);
    // The policy code the statements compare with. Out-of-territory cases are picked by a region
    // other than the home one, switched on by `inogor`.
    const QString smo = outOfTerritory ? QStringLiteral("0") : code;
    const int inogor = outOfTerritory ? 1 : 0;
    // When set, SUMV carries the invoiced sums in place of the computed ones, and the register
    // gains OPLATA, SUMP and the sanction elements.
    const bool insurerForming = setup.forming && setup.whoDetail > 1;

    // The left joins multiply rows: a stay with 2 operations and 3 services comes back as 6 rows,
    // each repeating the case and stay columns. The loop below therefore relies on the sort order
    // to notice a new case or stay, and on sets of ids to write an operation or service once. A
    // case without a stay drops out through the inner join with mtl.
    db::Query q(ibdb(), QStringLiteral(
        "select s.*, lm.mcod as lpu_mcod, r.date_end, r.xmlrep, r.repn as r_repn, r.tip_stac, "
        "pr.pol as w_p, pr.family as p_fam, pr.name as p_im, pr.father as p_ot, pr.dr as p_dr, "
        "smo.smocod as smo_cod, smo.ogrn as smo_ogrn, smo.terr_okato as smo_ok, "
        "m.id as mid, m.nom_mtl, m.vidmtl, m.vid_pom, m.extren, m.podr as m_podr, m.pr_fed as m_pr_fed, "
        "m.pr_oms, m.profil_bed, m.startd, m.finish, m.stac_diag, m.kod_mes, m.kash_mes, m.kod_mes_it, "
        "m.dreanim, m.intensiv, m.telemed, m.rslt as m_rslt, m.ishod as m_ishod, m.kuracia, m.prvs as m_prvs, "
        "m.tip_vrspr, m.iddokt as m_iddokt, m.vr_spec, m.vr_fio, m.stan_obsl, m.stan_lecen, m.criteries, "
        "m.app_kd, m.oplat_rmis, m.ocncost, m.cost_sf, m.onech_cost, m.vmp_met, v.vmp_kod, "
        "o.id as oid, o.uslug as ouslug, o.iddokt as oiddokt, o.prvs as oprvs, o.cost as usl_cost, o.multi, "
        "o.npl, o.anaesthes, o.date_oper, "
        "mu.id as uid, mu.dokaz, mu.uslug, mu.kolvo "
        "from stacion s join reports r on r.repn = s.repn "
        // A hospital of several codes writes its first, as its package's name does.
        "join (select lpu_id, min(mcod) mcod from lpu_mcod group by lpu_id) lm on lm.lpu_id = r.lpu "
        "join mtl m on m.id_ill = s.id_ill "
        "left join smo on smo.o_cod = s.polis "
        "left join parents pr on pr.id_ill = s.id_ill "
        "left join mtlusl mu on mu.id_ill = s.id_ill and mu.nom_mtl = m.nom_mtl "
        "left join operat o on o.id_ill = s.id_ill and o.nom_mtl = m.nom_mtl "
        "left join spr_vmp v on v.met_kod = m.vmp_met and s.out_stac >= v.date_beg "
        "and (v.date_end is null or s.out_stac <= v.date_end) "
        "where s.repn in (:repn1, :repn2, :repn3, :repn4) "
        "and (s.polis = :smo or (:inogor = 1 and s.pol_obl <> :home)) "
        "order by s.id_ill, m.nom_mtl, o.id, mu.id"));
    for (int i = 0; i < 4; ++i)
        q.setParam(QStringLiteral("repn%1").arg(i + 1), repn.at(i));
    q.setParam("smo", smo);
    q.setParam("inogor", inogor);
    q.setParam("home", filter.homeRegionCode());
    q.open();
    // No rows means no archive and no upload mark; the work above has only removed the old
    // unpacked folder.
    if (q.isEmpty())
        return;
    // The first row decides the kind for the whole package: XMLREP 0 gives kind 1, anything else
    // kind 2. It is kept in `state`, so it outlasts this method.
    state.XmlRepKind = q.fieldByName("XMLREP").asInt() == 0 ? 1 : 2;
    const bool dbfKind = state.XmlRepKind == 1;

    // The trees grow together, a PERS in the first for each ZAP in the second, tied by the same
    // ID_PAC.
    DocGuard pers, reg;
    xmlNodePtr n = nullptr;
    // Shorthand for an element without an attribute. It returns null when the element was skipped
    // for being empty, so an element that is to receive children is created with `force`.
    auto el = [&](xmlDocPtr doc, xmlNodePtr parent, const char* name, const QString& text, bool force) {
        xmlNodePtr node = nullptr;
        AddXmlElement(doc, parent, node, QString::fromLatin1(name), text, {}, {}, force);
        return node;
    };
    const QString today = setup.today.toString(QStringLiteral("yyyy-MM-dd"));

    // Children are appended in the order of the calls, so the order of the statements from here on
    // is the order of elements in the file. Moving a call moves its element.
    xmlNodePtr persRoot = xmlNewDocNode(pers.doc, nullptr, reinterpret_cast<const xmlChar*>("PERS_LIST"), nullptr);
    xmlDocSetRootElement(pers.doc, persRoot);
    xmlNodePtr zglv = el(pers.doc, persRoot, "ZGLV", {}, true);
    el(pers.doc, zglv, "VERSION", QStringLiteral("2.1"), true);
    if (dbfKind)
        el(pers.doc, zglv, "DATA_FORMAT", QStringLiteral("DBF"), true);
    el(pers.doc, zglv, "DATA", today, true);
    el(pers.doc, zglv, "FILENAME", file->PersFile, true);
    el(pers.doc, zglv, "FILENAME1", file->RegFile, true);
    el(pers.doc, zglv, "TOLVEK_VER", state.ProgVersion, true);

    xmlNodePtr regRoot = xmlNewDocNode(reg.doc, nullptr, reinterpret_cast<const xmlChar*>("ZL_LIST"), nullptr);
    xmlDocSetRootElement(reg.doc, regRoot);
    // The variable now leads into the second document; nodes from here to the account block must
    // be created with reg.doc.
    zglv = el(reg.doc, regRoot, "ZGLV", {}, true);
    el(reg.doc, zglv, "VERSION", QStringLiteral("2.1"), true);
    el(reg.doc, zglv, "DATA", today, true);
    el(reg.doc, zglv, "FILENAME", file->RegFile, true);

    // Totals per type of stay.
    std::array<int, 5> kdByType{};
    Currency ocnTotal;
    {
        // SUMMAV and the day counts stand before the cases in the file, so they are computed ahead
        // of the main loop. They need a statement of their own because the main one repeats stays:
        // a stay of 1000.00 that appears in 6 rows would be summed as 6000.00.
        db::Query t(ibdb(), QStringLiteral(
            "select r.tip_stac, sum(m.ocncost) as ocn, sum(coalesce(m.cost_sf, 0)) as cost_sf, "
            "sum(m.kdoms) as kdoms from stacion s join reports r on r.repn = s.repn "
            "join mtl m on m.id_ill = s.id_ill "
            "where s.repn in (:repn1, :repn2, :repn3, :repn4) "
            "and ((:inogor = 0 and s.polis = :smo) or (:inogor = 1 and s.pol_obl <> :home)) "
            "group by r.tip_stac"));
        for (int i = 0; i < 4; ++i)
            t.setParam(QStringLiteral("repn%1").arg(i + 1), repn.at(i));
        t.setParam("smo", smo);
        t.setParam("inogor", inogor);
        t.setParam("home", filter.homeRegionCode());
        try {
            t.open();
        } catch (const db::DbError&) {
            // The totals are shown as missing and the register goes on without them.
            dialogs::dialogs().information(QStringLiteral("Информация"), t.sql());
        }
        // After a failed open the query is not open, so the loop is skipped; the day counts stay
        // zero and the total stays at its default.
        for (; t.isOpen() && !t.eof(); t.next()) {
            const int tip = t.fieldByName("TIP_STAC").asInt();
            // A type outside 1 to 4 has no slot in the array and its days are left out, yet its
            // cost still enters the total below.
            if (tip >= 1 && tip <= 4)
                kdByType[size_t(tip)] = t.fieldByName("KDOMS").asInt();
            ocnTotal += moneyOf(t.fieldByName("OCN"));
        }
    }
    // The main query still stands on its first row, so the end date and hospital code of that row
    // serve for the whole account. The same date is used later to find the sanction rows of every
    // case.
    const QDate dateEnd = q.fieldByName("DATE_END").asDate();
    xmlNodePtr schet = el(reg.doc, regRoot, "SCHET", {}, true);
    el(reg.doc, schet, "CODE", QString::number(file->AccountCode), true);
    el(reg.doc, schet, "CODE_MO", TrimText(q.fieldByName("LPU_MCOD").asString()), true);
    el(reg.doc, schet, "YEAR", QString::number(dateEnd.year()), true);
    el(reg.doc, schet, "MONTH", QString::number(dateEnd.month()), true);
    el(reg.doc, schet, "NSCHET", file->AccountNo, true);
    // Kind 2 repeats the account date of the package record; kind 1 is dated with the run's day.
    el(reg.doc, schet, "DSCHET",
       state.XmlRepKind == 2 ? file->AccountDate.toString(QStringLiteral("yyyy-MM-dd")) : today, true);
    el(reg.doc, schet, "SUMMAV", money(ocnTotal), true);
    // Four KOL_KD elements are written whatever the counts are. With 120 days of type 1 and none
    // of the others, the first has TS 1 and the text 120, and the other three are empty and have
    // no TS.
    for (int tip = 1; tip <= 4; ++tip) {
        if (kdByType[size_t(tip)] > 0)
            AddXmlElement(reg.doc, schet, n, QStringLiteral("KOL_KD"), QString::number(kdByType[size_t(tip)]),
                          QStringLiteral("TS"), QString::number(tip), true);
        else
            AddXmlElement(reg.doc, schet, n, QStringLiteral("KOL_KD"), {}, {}, {}, true);
    }

    // Federal profiles by the fund's profile code.
    QHash<int, QString> fedProfiles;
    // Looks a profile up once per code and remembers the answer, including an empty one, so an
    // unknown code does not query the database again for each stay. Where several rows match, the
    // first in the sort order is taken.
    auto federalProfile = [&](const db::Field& prOms) -> QString {
        if (prOms.isNull())
            return {};
        const int prf = prOms.asInt();
        if (!fedProfiles.contains(prf)) {
            db::Query f(ibdb(), QStringLiteral(
                "select ft.kod_new as oms, l.tip from fed_to_zared ft join lst_koiki l on l.oms = ft.kod_old "
                "where ft.kod_old = :prf order by ft.kod_new, l.tip"));
            f.setParam("prf", prf);
            f.open();
            fedProfiles.insert(prf, f.isEmpty() ? QString() : f.fieldByName("OMS").asString());
        }
        return fedProfiles.value(prf);
    };
    // The `id` is a case's ID_ILL for statuses 12 and 13 and a stay's id for statuses 22 and 23,
    // as the calls below show. Pairs come back as diagnosis first and MES second, the reverse of
    // the select list.
    auto diags = [&](int id, int status) {
        QList<std::pair<QString, QString>> out; // diag, mes
        db::Query d(ibdb(), QStringLiteral("select mes, diag from diags where mtl_id = :id and status = :status order by num"));
        d.setParam("id", id);
        d.setParam("status", status);
        for (d.open(); !d.eof(); d.next())
            out << std::pair{TrimText(d.fieldByName("DIAG").asString()), TrimText(d.fieldByName("MES").asString())};
        return out;
    };
    // The МЭК rows of a case, read case by case: its report's own rows (its number, dated its
    // last day, of the in-patient kinds of care) of its ID_ILL.
    std::unique_ptr<db::Query> acts;
    // One query object serves all cases, with its text set anew for each. It stays null without an
    // acts database, and the sanction block tests for that.
    if (setup.actsDb)
        acts = std::make_unique<db::Query>(*setup.actsDb);

    // A case the register cannot be written for stops the package: the box and the act say
    // why and name the case, and the reports are marked as a stopped forming (uploaded -1), not
    // as reports never formed.
    auto stop = [&](const QString& message) {
        // This lambda does not return: it ends in a throw, and its callers read on below the call
        // as if the missing record had been found. Reports already marked 1 keep their mark.
        dialogs::dialogs().information(QStringLiteral("Информация"), message);
        outcome.notes << QStringLiteral("Формирование пакета XML прервано, пакет не записан: ")
                             + QString(message).replace(u'\n', u' ');
        db::Query mark(ibdb(), QStringLiteral(
            "update reports r set r.uploaded = -1 where r.repn in (:repn1, :repn2, :repn3, :repn4) "
            "and coalesce(r.uploaded, 0) <> 1"));
        for (int i = 0; i < 4; ++i)
            mark.setParam(QStringLiteral("repn%1").arg(i + 1), repn.at(i));
        mark.exec();
        throw DocumentsStop();
    };
    QStringList unwritten; // stays whose stored values the register cannot carry
    // Cases and stays whose federal codes the register writes empty: the intake of the package
    // cannot place them (a profile, a bed profile, a result or an outcome), so the act names them.
    QStringList emptied;
    // Returns the quoted names of the elements whose value is blank or "0". With RSLT "0" and
    // ISHOD "301" the result is just "RSLT" in quotes; an empty list means there is nothing to
    // report.
    auto emptyCodes = [](std::initializer_list<std::pair<const char*, QString>> elements) {
        QStringList names;
        for (const auto& [name, value] : elements)
            if (value.trimmed().isEmpty() || value.trimmed() == u"0")
                names << u'"' + QString::fromLatin1(name) + u'"';
        return names;
    };
    // The -1 values stand for "no case yet" and "no stay yet", so the first row opens both. nZap
    // numbers the cases and idServ the USL elements, running on through the whole register.
    int prevSid = -1, prevMid = -1, nZap = 0, idServ = 0;
    // caseSluch is the summary SLUCH of the current case. curSluch is the SLUCH that medicines and
    // services are attached to: the summary one until a stay has been opened, then the latest
    // stay.
    xmlNodePtr caseSluch = nullptr, curSluch = nullptr;
    bool stayOpen = false;
    Currency caseCost, caseInvoiced, caseSank, stayCost, stayInvoiced, stayOnech;
    // Ids of operations and services already written for the current case; they hold back the
    // repeats that the joined rows bring.
    QSet<int> opsWritten, servWritten;
    const QString lpuMcod = TrimText(q.fieldByName("LPU_MCOD").asString());

    // Both read the row the main query stands on at the moment of the call, so their results
    // change with q.next().
    auto f = [&](const char* name) { return q.fieldByName(QString::fromLatin1(name)); };
    auto txt = [&](const char* name) { return TrimText(f(name).asString()); };
    // Writes the sums gathered for the open stay into its placeholders. Without an open stay it
    // does nothing, so it can be called at every change of case or stay.
    auto closeStay = [&]() {
        if (!stayOpen)
            return;
        if (insurerForming) {
            setChildText(reg.doc, curSluch, "SUMV", money(stayInvoiced));
            setChildText(reg.doc, curSluch, "SUMV_ONE", money(stayOnech));
            // Any sanction sum on the case sets the accepted sum of each of its stays to 0, while
            // closeCase subtracts the sanction once. With a computed cost of 1000.00 and a
            // sanction of 200.00, a stay shows 0 and the case 800.00. caseSank must still be that
            // of the case being closed, so this runs before the next case sets it.
            setChildText(reg.doc, curSluch, "SUMP", caseSank > Currency{} ? QStringLiteral("0") : money(stayCost));
        } else {
            setChildText(reg.doc, curSluch, "SUMV", money(stayCost));
            setChildText(reg.doc, curSluch, "SUMV_ONE", money(stayOnech));
        }
        stayOpen = false;
    };
    // Fills the sums of the summary SLUCH. It must run after the case's last stay has been added
    // up and before caseSluch moves to the next case.
    auto closeCase = [&]() {
        if (!caseSluch)
            return;
        if (insurerForming) {
            setChildText(reg.doc, caseSluch, "SUMV", money(caseInvoiced));
            setChildText(reg.doc, caseSluch, "SUMP", money(caseCost - caseSank));
        } else {
            setChildText(reg.doc, caseSluch, "SUMV", money(caseCost));
        }
    };

    for (; !q.eof(); q.next()) {
        const int sid = f("ID_ILL").asInt();
        const int tipStac = f("TIP_STAC").asInt();
        // Type 1 gives "1"; the others put a 2 in front of the type, so type 3 gives "23".
        const QString uslOk = tipStac == 1 ? QStringLiteral("1") : QStringLiteral("2") + QString::number(tipStac);
        // DET is "0" from the age of 18 and "1" up to and including 17.
        const QString det = f("VOZRAST").asInt() > 17 ? QStringLiteral("0") : QStringLiteral("1");
        if (sid != prevSid) {
            QString idPac;
            // The patient id is the case number itself, except for a kind 2 package outside
            // insurer forming: there the id found in PacientList is repeated, and a case that is
            // not in the list stops the package.
            if (insurerForming || dbfKind) {
                idPac = QString::number(sid);
            } else {
                bool found = false;
                for (const tolvek::oPacient& pac : state.PacientList)
                    if (pac.IdIll == sid) {
                        idPac = pac.IdPac;
                        found = true;
                        break;
                    }
                if (!found)
                    stop(QStringLiteral("Запись не найдена в архиве: ") + QString::number(sid));
            }
            QString smoOk, smoCod, smoOgrn;
            // The insurer comes from the join on the policy code. If that gave no code, the
            // insurer is looked up by the patient's territory and the first row found is used; if
            // none is found, the package stops with the patient named.
            if (!txt("SMO_COD").isEmpty()) {
                smoOk = txt("SMO_OK");
                smoCod = txt("SMO_COD");
                smoOgrn = txt("SMO_OGRN");
            } else {
                db::Query t(ibdb(), QStringLiteral("select smo.* from smo where smo.o_terr = :terr"));
                t.setParam("terr", txt("POL_OBL"));
                t.open();
                if (t.isEmpty())
                    stop(QStringLiteral("Не определена территория страхования!\nПациент: ")
                         + NameCase(txt("FAMILY") + u' ' + txt("NAME") + u' ' + txt("FATHER")).simplified()
                         + QStringLiteral(" (ист.бол. ") + txt("NOMIB") + QStringLiteral("), территория страхования ")
                         + (txt("POL_OBL").isEmpty() ? QStringLiteral("не указана") : txt("POL_OBL"))
                         + QStringLiteral(": в справочнике СМО нет страховой организации этой территории."));
                smoOk = TrimText(t.fieldByName("TERR_OKATO").asString());
                smoCod = TrimText(t.fieldByName("SMOCOD").asString());
                smoOgrn = TrimText(t.fieldByName("OGRN").asString());
            }
            // PERS
            xmlNodePtr ps = el(pers.doc, persRoot, "PERS", {}, true);
            // The last argument decides what happens to an empty value: with true the element is
            // written empty, with false it is left out. A patient without a patronymic thus has no
            // OT, while W is there even when empty.
            el(pers.doc, ps, "ID_PAC", idPac, true);
            el(pers.doc, ps, "FAM", NameCase(f("FAMILY").asString()), false);
            el(pers.doc, ps, "IM", NameCase(f("NAME").asString()), false);
            el(pers.doc, ps, "OT", NameCase(f("FATHER").asString()), false);
            el(pers.doc, ps, "W", f("POL").asString(), true);
            el(pers.doc, ps, "DR", XmlDateText(dateText(f("DR")), false), true);
            el(pers.doc, ps, "FAM_P", NameCase(f("P_FAM").asString()), false);
            el(pers.doc, ps, "IM_P", NameCase(f("P_IM").asString()), false);
            el(pers.doc, ps, "OT_P", NameCase(f("P_OT").asString()), false);
            el(pers.doc, ps, "W_P", f("W_P").asString(), false);
            el(pers.doc, ps, "DR_P", XmlDateText(dateText(f("P_DR")), false), false);
            el(pers.doc, ps, "DOCTYPE", f("F_DOCS").asString(), false);
            el(pers.doc, ps, "DOCSER", f("D_SERIA").asString(), false);
            el(pers.doc, ps, "DOCNUM", f("D_NOMBER").asString(), false);
            el(pers.doc, ps, "SNILS", txt("SNILS"), false);
            el(pers.doc, ps, "OKATOG", txt("OKATOG"), true);
            // The element is left out for years before 2016 and for month index 0. Otherwise it is
            // written even when the address code is empty.
            if (setup.year >= 2016 && setup.monthIndex != 0) {
                QString kladr;
                const QString reg1 = txt("KL_REG"), ray = txt("KL_RAY"), g = txt("KL_G"), punkt = txt("KL_PUNKT");
                // The code is built from the region down and ends at the first empty level, since
                // a later part after a gap would shift into the wrong position. With region 02,
                // district 005 and an empty KL_G the result is 02005, whatever KL_PUNKT holds.
                if (!reg1.isEmpty()) {
                    kladr = reg1;
                    if (!ray.isEmpty()) {
                        kladr += ray;
                        if (!g.isEmpty()) {
                            kladr += g;
                            if (!punkt.isEmpty())
                                kladr += punkt + txt("KL_STREET");
                        }
                    }
                }
                el(pers.doc, ps, "KLADRG", kladr, true);
            }
            el(pers.doc, ps, "OKATOP", txt("OKATOP"), false);
            ++nZap;

            // The previous case is closed here, while the sums, the sanction and caseSluch are
            // still its own. The stay goes first, then the case; for the first case both calls do
            // nothing.
            closeStay();
            closeCase();

            xmlNodePtr zap = el(reg.doc, regRoot, "ZAP", {}, true);
            el(reg.doc, zap, "N_ZAP", QString::number(nZap), true);
            el(reg.doc, zap, "PR_NOV", f("PR_NOV").asString(), true);
            xmlNodePtr pac = el(reg.doc, zap, "PACIENT", {}, true);
            el(reg.doc, pac, "ID_PAC", idPac, true);
            el(reg.doc, pac, "VPOLIS", f("VPOLIS").asString(), true);
            el(reg.doc, pac, "SPOLIS", txt("SERIA"), true);
            el(reg.doc, pac, "NPOLIS", txt("NUMBER"), true);
            el(reg.doc, pac, "ST_OKATO", smoOk, true);
            el(reg.doc, pac, "SMO", smoCod, true);
            el(reg.doc, pac, "SMO_OGRN", smoOgrn, true);
            el(reg.doc, pac, "SMO_OK", smoOk, true);
            el(reg.doc, pac, "MCOD", txt("MCOD"), false);
            el(reg.doc, pac, "PR_DATE_1", XmlDateText(dateText(f("PRIK_START")), false), false);
            el(reg.doc, pac, "PR_DATE_2", XmlDateText(dateText(f("PRIK_FINISH")), false), false);
            const QString novor = f("NOVOR").asString();
            // For an age of 0 in VOZRASTM and a month index up to 2, the stored value is written
            // as it is, even if empty. In the remaining cases an empty value becomes "0".
            if (!f("VOZRASTM").isNull() && f("VOZRASTM").asInt() == 0 && setup.monthIndex <= 2)
                el(reg.doc, pac, "NOVOR", novor, true);
            else
                el(reg.doc, pac, "NOVOR", novor.isEmpty() ? QStringLiteral("0") : novor, true);
            if (f("VNOV_D").asInt() != 0)
                el(reg.doc, pac, "VNOV_D", f("VNOV_D").asString(), true);

            // The case-level SLUCH.
            xmlNodePtr sl = el(reg.doc, zap, "SLUCH", {}, true);
            const bool extren = f("EXTREN").asInt() == 1;
            el(reg.doc, sl, "IDCASE", f("IDCASE").asString(), true);
            // NUM_MTL 0 marks the summary SLUCH; the stays that follow it carry their own number
            // from NOM_MTL.
            el(reg.doc, sl, "NUM_MTL", QStringLiteral("0"), true);
            el(reg.doc, sl, "USL_OK", uslOk, true);
            el(reg.doc, sl, "VIDPOM", f("VID_POM").asString(), true);
            if (dbfKind)
                el(reg.doc, sl, "DZ", XmlDateText(dateText(f("DZ")), false), false);
            // Two codings of the same flag run in opposite directions: an EXTREN of 1 gives
            // FOR_POM 1 and EXTR 2, and any other value gives FOR_POM 3 and EXTR 1.
            el(reg.doc, sl, "FOR_POM", extren ? QStringLiteral("1") : QStringLiteral("3"), true);
            el(reg.doc, sl, "EXTR", extren ? QStringLiteral("2") : QStringLiteral("1"), true);
            el(reg.doc, sl, "LPU", lpuMcod, true);
            el(reg.doc, sl, "PODR", f("PODR").asString(), true);
            QString profil = f("PR_FED").asString();
            // The stored federal profile has precedence; only a blank one is derived from PR_OMS.
            if (profil.trimmed().isEmpty())
                profil = federalProfile(f("PR_OMS"));
            el(reg.doc, sl, "PROFIL", profil, true);
            el(reg.doc, sl, "DET", det, true);
            el(reg.doc, sl, "TAL_D", dateText(f("TAL_D")), false);
            el(reg.doc, sl, "TAL_P", dateText(f("TAL_P")), false);
            el(reg.doc, sl, "NHISTORY", txt("NOMIB"), true);
            el(reg.doc, sl, "P_PER", txt("P_PER"), true);
            // The time part comes out as 00:00:00, because dateText hands over the date alone.
            el(reg.doc, sl, "DATE_1", XmlDateText(dateText(f("IN_STAC")), true), true);
            el(reg.doc, sl, "DATE_2", XmlDateText(dateText(f("OUT_STAC")), true), true);
            el(reg.doc, sl, "DS0", txt("NAPR_DIAG"), false);
            el(reg.doc, sl, "DS1", txt("STAC_DIAGS"), true);
            // Status 13 gives DS2, which wraps the code in a CODE_DS child; status 12 gives DS3,
            // which holds the code directly.
            for (const auto& [diag, mes] : diags(sid, 13)) {
                xmlNodePtr ds2 = el(reg.doc, sl, "DS2", {}, true);
                el(reg.doc, ds2, "CODE_DS", diag, true);
            }
            for (const auto& [diag, mes] : diags(sid, 12))
                el(reg.doc, sl, "DS3", diag, true);
            if (f("VNOV_M").asInt() != 0)
                el(reg.doc, sl, "VNOV_M", f("VNOV_M").asString(), true);
            if (!f("SPRAV_DATE").isNull())
                el(reg.doc, sl, "REF_COST_DATE", dateText(f("SPRAV_DATE")), true);
            if (!txt("KOD_MESS").isEmpty())
                el(reg.doc, sl, "CODE_MES1", txt("KOD_MESS"), true);
            el(reg.doc, sl, "RSLT", txt("RSLT"), true);
            el(reg.doc, sl, "ISHOD", txt("ISHOD"), true);
            if (const QStringList names = emptyCodes({{"PROFIL", profil}, {"RSLT", txt("RSLT")}, {"ISHOD", txt("ISHOD")}});
                !names.isEmpty())
                emptied << QStringLiteral("%1 (ист.бол. %2): %3")
                               .arg(NameCase(f("FAMILY").asString()), txt("NOMIB"), names.join(QStringLiteral(", ")));
            // The specialty and the doctor of the summary SLUCH are those of the row the case
            // opens with, that is, of its stay with the lowest number.
            el(reg.doc, sl, "PRVS", txt("M_PRVS"), true);
            // A V004 classifier is left unnamed in the register; another one is named, and an
            // empty value adds nothing because `force` is false.
            if (txt("TIP_VRSPR") != u"V004")
                el(reg.doc, sl, "VERS_SPEC", txt("TIP_VRSPR"), false);
            el(reg.doc, sl, "IDDOKT", txt("M_IDDOKT"), true);
            el(reg.doc, sl, "IDSP", tipStac == 1 ? QStringLiteral("33") : QStringLiteral("34"), true);
            el(reg.doc, sl, "ED_KOL", QStringLiteral("1.00"), true);
            el(reg.doc, sl, "DISE_TIME", f("DISE_TIME").asString(), false);
            // An empty placeholder that fixes the place of the sum in the element order; closeCase
            // fills it. Without it setChildText would find no element and the sum would be lost
            // silently.
            el(reg.doc, sl, "SUMV", {}, true);
            // Set for the whole case; closeStay and closeCase read it later, so it must not be
            // touched until both have run for this case.
            caseSank = moneyOf(f("SUM_MEK"));
            if (insurerForming) {
                bool hasRows = false;
                if (acts) {
                    // The scope supplies both the condition and its parameters, so the text is set
                    // first and bound to the same scope afterwards.
                    const SankScope scope = OwnRowsOfCase(SankReport::endDay(f("R_REPN").asInt(), dateEnd), sid);
                    acts->setSql(QStringLiteral("select * from sank where ") + scope.where
                                 + QStringLiteral(" and s_tip = 1 order by s_code"));
                    scope.bind(*acts);
                    acts->open();
                    hasRows = !acts->isEmpty();
                    el(reg.doc, sl, "OPLATA", hasRows ? QStringLiteral("2") : QStringLiteral("1"), true);
                } else {
                    if (caseSank > Currency{})
                        dialogs::dialogs().information(QStringLiteral("Информация"),
                                                       QStringLiteral("Выгрузка санкций: ID - ") + QString::number(sid) +
                                                           QStringLiteral("\rНет соединения с базой актов"));
                    // Without the acts database the stored sanction sum alone decides: a sum above
                    // zero gives OPLATA 2, with SANK_IT but no SANK rows, and the user is told so
                    // for that case.
                    el(reg.doc, sl, "OPLATA", caseSank > Currency{} ? QStringLiteral("2") : QStringLiteral("1"), true);
                }
                el(reg.doc, sl, "SUMP", {}, true);
                if ((acts && hasRows) || (!acts && caseSank > Currency{})) {
                    // The total is the case's stored SUM_MEK, not the sum of the SANK rows written
                    // below it.
                    el(reg.doc, sl, "SANK_IT", money(caseSank), true);
                    if (acts) {
                        for (acts->first(); !acts->eof(); acts->next()) {
                            xmlNodePtr sk = el(reg.doc, sl, "SANK", {}, true);
                            el(reg.doc, sk, "S_CODE", TrimText(acts->fieldByName("S_CODE").asString()), true);
                            el(reg.doc, sk, "S_SUM", xlsx::generalNumberText(moneyOf(acts->fieldByName("S_SUM")).toDouble()),
                               true);
                            el(reg.doc, sk, "S_TIP", QStringLiteral("1"), true);
                            el(reg.doc, sk, "S_OSN", TrimText(acts->fieldByName("S_OSN").asString()), true);
                            el(reg.doc, sk, "S_COM", TrimText(acts->fieldByName("S_COM").asString()), false);
                            el(reg.doc, sk, "S_IST", TrimText(acts->fieldByName("S_IST").asString()), true);
                        }
                    }
                }
                if (acts)
                    acts->close();
            }
            if (dbfKind)
                el(reg.doc, sl, "DOPFOND", f("DOPFOND").asString(), false);

            // Until a stay is opened, whatever is attached to the current SLUCH goes to the
            // summary one. The case sums and the id sets start afresh with it.
            caseSluch = curSluch = sl;
            caseCost = caseInvoiced = {};
            opsWritten.clear();
            servWritten.clear();
            prevSid = sid;
            // Resetting the stay id makes the row that opened the case open its stay as well, just
            // below.
            prevMid = -1;
        }

        const int mid = f("MID").asInt();
        // Entered once per stay, although the stay may fill several rows. That is what keeps its
        // costs and medicines from being counted or written again.
        if (mid != prevMid) {
            // A SLUCH of its own is written only for VIDMTL 0. A row of another VIDMTL still adds
            // its cost to the case, and its medicines and services go to whichever SLUCH is
            // current.
            if (f("VIDMTL").asInt() == 0) {
                closeStay();
                stayCost = stayInvoiced = stayOnech = {};
                const bool extren = f("EXTREN").asInt() == 1;
                // The parent of the summary SLUCH is the ZAP of the case, so stays become its
                // siblings and not its children.
                xmlNodePtr sl = el(reg.doc, caseSluch->parent, "SLUCH", {}, true);
                el(reg.doc, sl, "IDCASE", f("IDCASE").asString(), true);
                el(reg.doc, sl, "NUM_MTL", f("NOM_MTL").asString(), true);
                el(reg.doc, sl, "USL_OK", uslOk, true);
                el(reg.doc, sl, "VIDPOM", f("VID_POM").asString(), true);
                el(reg.doc, sl, "FOR_POM", extren ? QStringLiteral("1") : QStringLiteral("3"), true);
                if (f("VID_POM").asInt() == 32) {
                    el(reg.doc, sl, "VID_HMP", txt("VMP_KOD"), false);
                    el(reg.doc, sl, "METOD_HMP", f("VMP_MET").asString(), false);
                }
                // For EXTREN values 0 and 1 this gives 1 and 2, the same as the summary SLUCH.
                el(reg.doc, sl, "EXTR", QString::number(f("EXTREN").asInt() + 1), true);
                el(reg.doc, sl, "LPU", lpuMcod, true);
                el(reg.doc, sl, "PODR", f("M_PODR").asString(), true);
                QString profil = f("M_PR_FED").asString();
                if (profil.trimmed().isEmpty())
                    profil = federalProfile(f("PR_OMS"));
                el(reg.doc, sl, "PROFIL", profil, true);
                el(reg.doc, sl, "PROFIL_BED", f("PROFIL_BED").asString(), true);
                el(reg.doc, sl, "DET", det, true);
                el(reg.doc, sl, "NHISTORY", txt("NOMIB"), true);
                el(reg.doc, sl, "DATE_1", XmlDateText(dateText(f("STARTD")), true), true);
                el(reg.doc, sl, "DATE_2", XmlDateText(dateText(f("FINISH")), true), true);
                el(reg.doc, sl, "DS1", txt("STAC_DIAG"), true);
                for (const auto& [diag, mes] : diags(mid, 23)) {
                    xmlNodePtr ds2 = el(reg.doc, sl, "DS2", {}, true);
                    el(reg.doc, ds2, "CODE_DS", diag, true);
                    el(reg.doc, ds2, "CODE_MES", mes, false);
                }
                for (const auto& [diag, mes] : diags(mid, 22))
                    el(reg.doc, sl, "DS3", diag, true);
                el(reg.doc, sl, "CODE_MES1", txt("KOD_MES"), true);
                el(reg.doc, sl, "QUALITY_MES1", txt("KASH_MES"), true);
                {
                    // The register carries the intensive-care standard as a whole number; a
                    // stored code that is not one is left out and the stay named.
                    const QString it = txt("KOD_MES_IT");
                    // An empty code counts as acceptable here, and `el` then leaves the element
                    // out without a note.
                    bool itOk = it.isEmpty();
                    if (!itOk) {
                        const qlonglong v = it.toLongLong(&itOk);
                        // The value must also fit an int: "3000000000" parses as a 64-bit number
                        // but exceeds 2147483647, so it is reported in the same way as "12a".
                        itOk = itOk && v >= INT_MIN && v <= INT_MAX;
                    }
                    if (itOk)
                        el(reg.doc, sl, "MES_IT", it, false);
                    else
                        unwritten << QStringLiteral("%1 (ист.бол. %2, этап %3): код МЭС интенсивной терапии \"%4\" не число, "
                                                    "элемент MES_IT не выгружен.")
                                         .arg(NameCase(f("FAMILY").asString()), txt("NOMIB"), f("NOM_MTL").asString(), it);
                }
                el(reg.doc, sl, "DS_IT", f("DREANIM").asString(), false);
                el(reg.doc, sl, "KD_IT", f("INTENSIV").asString(), false);
                el(reg.doc, sl, "TELEMED", QString::number(f("TELEMED").asInt()), true);
                el(reg.doc, sl, "RSLT", txt("M_RSLT"), true);
                el(reg.doc, sl, "ISHOD", txt("M_ISHOD"), true);
                if (const QStringList names = emptyCodes({{"PROFIL", profil},
                                                          {"PROFIL_BED", f("PROFIL_BED").asString()},
                                                          {"RSLT", txt("M_RSLT")},
                                                          {"ISHOD", txt("M_ISHOD")}});
                    !names.isEmpty())
                    emptied << QStringLiteral("%1 (ист.бол. %2, этап %3): %4")
                                   .arg(NameCase(f("FAMILY").asString()), txt("NOMIB"), f("NOM_MTL").asString(),
                                        names.join(QStringLiteral(", ")));
                el(reg.doc, sl, "CURATION", QString::number(f("KURACIA").asInt()), true);
                // Kind 2 carries the specialty and the doctor as codes. Kind 1 writes zeros in
                // those two elements and adds the specialty and the name as text.
                if (state.XmlRepKind == 2) {
                    el(reg.doc, sl, "PRVS", txt("M_PRVS"), true);
                    if (txt("TIP_VRSPR") != u"V004")
                        el(reg.doc, sl, "VERS_SPEC", txt("TIP_VRSPR"), false);
                    el(reg.doc, sl, "IDDOKT", txt("M_IDDOKT"), true);
                } else {
                    el(reg.doc, sl, "PRVS", QStringLiteral("0"), true);
                    el(reg.doc, sl, "IDDOKT", QStringLiteral("0"), true);
                    el(reg.doc, sl, "VR_SPEC", txt("VR_SPEC"), true);
                    el(reg.doc, sl, "VR_FIO", txt("VR_FIO"), true);
                }
                el(reg.doc, sl, "IDSP", tipStac == 1 ? QStringLiteral("33") : QStringLiteral("34"), true);
                el(reg.doc, sl, "ED_KOL", QStringLiteral("1.00"), true);
                el(reg.doc, sl, "STAN_OBSL", f("STAN_OBSL").asString(), false);
                el(reg.doc, sl, "STAN_LECEN", f("STAN_LECEN").asString(), false);
                el(reg.doc, sl, "CRITERIA_CODE", f("CRITERIES").asString(), true);
                if (f("APP_KD").asInt() > 0)
                    el(reg.doc, sl, "SOVM_P", f("APP_KD").asString(), true);
                // Placeholders again, filled by closeStay from the sums gathered below; SUMP
                // exists only when forming for an insurer.
                el(reg.doc, sl, "SUMV", {}, true);
                el(reg.doc, sl, "SUMV_ONE", {}, true);
                if (f("OPLAT_RMIS").asInt() != 0)
                    el(reg.doc, sl, "FUNDING", f("OPLAT_RMIS").asString(), true);
                if (insurerForming)
                    el(reg.doc, sl, "SUMP", {}, true);
                curSluch = sl;
                stayOpen = true;
            }
            const Currency ocn = moneyOf(f("OCNCOST"));
            // A report received as dBase tables states its claim as a whole, never per stay: its
            // stays are invoiced at what the fund computed for them, so that the cases' SUMV
            // add up to the account's SUMMAV.
            const Currency sf = dbfKind && f("COST_SF").isNull() ? ocn : moneyOf(f("COST_SF"));
            // Each cost is added at both levels. Two stays computed at 1000.00 and 500.00 give
            // their own SUMV values and 1500.00 on the case when the register shows computed
            // costs.
            caseCost += ocn;
            stayCost += ocn;
            caseInvoiced += sf;
            stayInvoiced += sf;
            stayOnech += moneyOf(f("ONECH_COST"));
            db::Query lek(ibdb(), QStringLiteral("select * from lekar where mtl_id = :id"));
            lek.setParam("id", mid);
            for (lek.open(); !lek.eof(); lek.next()) {
                xmlNodePtr l = el(reg.doc, curSluch, "LEKAR", {}, true);
                el(reg.doc, l, "MNN", lek.fieldByName("MNN").asString(), true);
                el(reg.doc, l, "TNN", lek.fieldByName("TNN").asString(), true);
                el(reg.doc, l, "FORMA", lek.fieldByName("FORMA").asString(), true);
                xmlNodePtr doz = el(reg.doc, l, "DOZ", {}, true);
                el(reg.doc, doz, "ED", lek.fieldByName("DOZ_ED").asString(), true);
                el(reg.doc, doz, "VALUE", lek.fieldByName("DOZ_VAL").asString(), true);
                xmlNodePtr kol = el(reg.doc, l, "KOL", {}, true);
                el(reg.doc, kol, "ED", lek.fieldByName("KOL_ED").asString(), true);
                el(reg.doc, kol, "VALUE", lek.fieldByName("KOL_VAL").asString(), true);
                el(reg.doc, l, "DATE_1", XmlDateText(dateText(lek.fieldByName("DBEG")), false), true);
                el(reg.doc, l, "DATE_2", XmlDateText(dateText(lek.fieldByName("DEND")), false), true);
            }
            prevMid = mid;
        }
        // An id of 0 means that the row carries no operation. For operations 1 and 2 joined with
        // services 5, 6 and 7, the six rows yield five USL elements: an operation is written on
        // its first row and skipped on the later ones.
        const int oid = f("OID").asInt();
        if (oid != 0 && !opsWritten.contains(oid)) {
            opsWritten.insert(oid);
            const QString when = XmlDateText(dateText(f("DATE_OPER")), true);
            xmlNodePtr u = el(reg.doc, curSluch, "USL", {}, true);
            // Operations and services draw from the same counter, so IDSERV does not repeat within
            // the register.
            el(reg.doc, u, "IDSERV", QString::number(++idServ), true);
            el(reg.doc, u, "LPU", lpuMcod, true);
            el(reg.doc, u, "PODR", f("M_PODR").asString(), true);
            el(reg.doc, u, "PROFIL", f("M_PR_FED").asString(), true);
            el(reg.doc, u, "DET", det, true);
            el(reg.doc, u, "DATE_IN", when, true);
            el(reg.doc, u, "DATE_OUT", when, true);
            el(reg.doc, u, "DS", txt("STAC_DIAG"), true);
            el(reg.doc, u, "CODE_USL", txt("OUSLUG"), true);
            if (f("ANAESTHES").asInt() != 0)
                el(reg.doc, u, "CODE_ANEST", f("ANAESTHES").asString(), true);
            // The count passes through Currency merely to get the same text form as the sums.
            el(reg.doc, u, "KOL_USL", money(Currency::fromRoubles(f("MULTI").asInt())), true);
            el(reg.doc, u, "TARIF", money(moneyOf(f("USL_COST"))), true);
            el(reg.doc, u, "SUMV_USL", money(moneyOf(f("USL_COST"))), true);
            el(reg.doc, u, "SUMV_USL_ONE", QStringLiteral("0.00"), true);
            el(reg.doc, u, "PRVS", txt("OPRVS"), true);
            el(reg.doc, u, "CODE_MD", txt("OIDDOKT"), true);
            el(reg.doc, u, "NPL", txt("NPL"), true);
        }
        const int uid = f("UID").asInt();
        if (uid != 0 && !servWritten.contains(uid)) {
            servWritten.insert(uid);
            const QString when = XmlDateText(dateText(f("DOKAZ")), true);
            xmlNodePtr u = el(reg.doc, curSluch, "USL", {}, true);
            el(reg.doc, u, "IDSERV", QString::number(++idServ), true);
            el(reg.doc, u, "LPU", lpuMcod, true);
            el(reg.doc, u, "PODR", f("M_PODR").asString(), true);
            el(reg.doc, u, "PROFIL", f("M_PR_FED").asString(), true);
            el(reg.doc, u, "DET", det, true);
            el(reg.doc, u, "DATE_IN", when, true);
            el(reg.doc, u, "DATE_OUT", when, true);
            el(reg.doc, u, "DS", txt("STAC_DIAG"), true);
            el(reg.doc, u, "CODE_USL", txt("USLUG"), true);
            el(reg.doc, u, "KOL_USL", money(Currency::fromRoubles(f("KOLVO").asInt())), true);
            el(reg.doc, u, "TARIF", QStringLiteral("0.00"), true);
            // The sums are those of the whole stay and repeat in each of its services, with a
            // TARIF of 0.00. The USL sums of a stay are therefore not parts that add up to its
            // SUMV.
            el(reg.doc, u, "SUMV_USL", money(moneyOf(f("OCNCOST"))), true);
            el(reg.doc, u, "SUMV_USL_ONE", money(moneyOf(f("ONECH_COST"))), true);
            el(reg.doc, u, "PRVS", txt("M_PRVS"), true);
            el(reg.doc, u, "CODE_MD", txt("M_IDDOKT"), true);
        }
    }
    // No further row announces the end of the last stay and case, so they are closed here. This
    // must come before the registers are serialised, or their sums would go out empty.
    closeStay();
    closeCase();

    // The package: the two registers, the directory files the detection unpacked, the
    // registers' workbooks. It is complete before the reports are marked as uploaded.
    xlsx::ZipWriter zip;
    zip.setCompressionLevel(9);
    zip.add(file->PersFile + QStringLiteral(".xml"), serialise(pers.doc));
    zip.add(file->RegFile + QStringLiteral(".xml"), serialise(reg.doc));
    // The hospital's directory files wait in the report folder's "temp", which others write: each
    // is taken, in any letter case, only as a file of that folder and no longer than a directory
    // may be; a link or anything else under its name stops the package, named, and what it leads
    // to never goes out in it.
    constexpr qint64 kMaxDirectoryBytes = 64LL * 1024 * 1024;
    // The sender's number picks its directory files: for number 12 the names are EMP_LIST_12.XML
    // and DEP_LIST_12.XML, while HOLDING.XML is the same for all senders.
    const QString senderCode = QString::number(sender->Number);
    for (const QString& name : {QStringLiteral("EMP_LIST_") + senderCode + QStringLiteral(".XML"),
                                QStringLiteral("DEP_LIST_") + senderCode + QStringLiteral(".XML"),
                                QStringLiteral("HOLDING.XML")}) {
        // The file is read and packed under the name actually found, which may differ in letter
        // case from the one asked for. A file that does not exist is simply left out of the
        // package.
        const os::FolderEntry found = temp.find(name);
        if (!found.exists())
            continue;
        if (!found.isFile())
            throw xlsx::Error(os::notAFileReason(temp.filePath(found.name), found.kind));
        QString why;
        const std::optional<QByteArray> bytes = temp.readFile(found.name, kMaxDirectoryBytes, &why);
        if (!bytes)
            throw xlsx::Error(why);
        zip.add(found.name, *bytes);
    }
    // The registers' workbooks this run saved into the package's folder, read back from that
    // folder as the files they are (a link put under a name meanwhile is refused, named), no
    // longer than a receiver takes a package's file.
    constexpr qint64 kMaxWorkbookBytes = 200LL * 1024 * 1024;
    // The archive entry keeps only the last part of the path, so a workbook from a subfolder lies
    // at the top level beside the registers.
    const auto addSaved = [&](const os::FolderHandle& in, const QString& relative) {
        QString why;
        const std::optional<QByteArray> bytes = in.readFile(relative, kMaxWorkbookBytes, &why);
        if (!bytes)
            throw xlsx::Error(why);
        zip.add(relative.section(u'/', -1), *bytes);
    };
    if (outOfTerritory) {
        // The out-of-territory registers an earlier document run of this run saved in the work folder.
        for (const QString& saved : std::as_const(state.PackageDocs)) {
            const QString relative = QDir(temp.path()).relativeFilePath(saved);
            // A relative path that begins with ".." leads out of the work folder, and one that is
            // still absolute lies on another drive; both stop the package with the two paths
            // named.
            if (relative.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relative))
                throw xlsx::Error(QStringLiteral("Файл %1 лежит не в рабочей папке %2: в пакет он не берется.")
                                      .arg(os::shownPath(saved), os::shownPath(temp.path())));
            addSaved(temp, relative);
        }
    } else {
        for (const QString& name : std::as_const(registers))
            addSaved(folder, name);
    }
    // Everything that can refuse a file has been passed by now, so a refused file leaves neither a
    // new archive nor an upload mark.
    zip.save(folder, packageFile.name);
    outcome.package = folder.filePath(packageFile.name);
    const QString zipName = packageFile.name;
    // Codes written empty are added to the run's notes only. Values left out of the register,
    // handled next, are also shown to the user in a warning.
    if (!emptied.isEmpty())
        outcome.notes << QStringLiteral("Пакет XML ") + zipName
                + QStringLiteral(": элементы записаны пустыми, получатель пакета не узнает этих значений:")
                      << emptied;
    if (!unwritten.isEmpty()) {
        const QString note = QStringLiteral("Пакет XML ") + zipName
            + QStringLiteral(": не выгружены значения, которые формат не допускает:");
        outcome.notes << note << unwritten;
        dialogs::dialogs().warning(QStringLiteral("Внимание"), note + u'\n' + unwritten.join(u'\n'));
    }

    // A package that still has a way to go (the transport, the month's folder of the formed
    // packages) marks its reports once it stands there whole.
    if (state.HoldUploadMarks) {
        // The archive name and its report numbers are handed over together, and the method returns
        // without touching the reports; whoever works through HeldUploadMarks has to mark them.
        state.HeldUploadMarks.append({zipName, repn});
        return;
    }
    // Marks the four report numbers as uploaded with 1, in contrast to the -1 that `stop` sets for
    // a package broken off midway.
    db::Query up(ibdb(), QStringLiteral(
        "update reports r set r.uploaded = 1 where r.repn in (:repn1, :repn2, :repn3, :repn4)"));
    for (int i = 0; i < 4; ++i)
        up.setParam(QStringLiteral("repn%1").arg(i + 1), repn.at(i));
    up.exec();
}

} // namespace zared::pricing
