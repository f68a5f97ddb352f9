#include "uDM.h"

#include "platform/db/Connection.h"

#include <stdexcept>

namespace zared::vorlask {

namespace {

// Accepted reports: both review marks set.
#define ACCEPTED " r.SEE1 = 1 and r.SEE2 = 1 "

const char* const kListLpu =
    "select r.LPU, l.NAME from REPORTS r join LPU l on r.LPU = l.ID"
    " where r.TIP_STAC = :ts and (r.DATE_BEG between :pDB and :pDE) and r.OPLAT = :oplat"
    " and" ACCEPTED
    "group by r.LPU, l.NAME order by r.LPU";

// A case counts once per month and policy code however many stages it has.
// The case's stages are reached by the case alone ("+ 0" keeps the optimizer from also walking
// the report's index, which read every stage of the report once per case).
const char* const kQ230 =
    "select t.MONTHS, t.POLIS, count(*) as CNT from ("
    " select distinct extract(month from r.DATE_BEG) as MONTHS, s.POLIS, s.ID_ILL"
    " from REPORTS r join STACION s on s.REPN = r.REPN"
    " join MTL m on m.ID_ILL = s.ID_ILL and m.REPN + 0 = r.REPN"
    " where" ACCEPTED "and r.LPU = :lpu and r.TIP_STAC = :ts and r.OPLAT = 1 and m.OPLAT = 1"
    " and r.DATE_BEG between :pDB and :pDE) t"
    " group by t.MONTHS, t.POLIS order by t.MONTHS, t.POLIS";

// Stages, not cases, are counted.
const char* const kSvodM =
    "select r.LPU, r.TIP_STAC, s.POLIS, count(*) as CNT, sum(m.KDOMS) as KDOMS,"
    " sum(m.MOD_FFOMS_COST) as FFOMS, sum(m.MOD_ZARED_COST) as ZARED"
    " from REPORTS r join MTL m on m.REPN = r.REPN join STACION s on s.ID_ILL = m.ID_ILL"
    " where" ACCEPTED "and r.OPLAT = 1 and m.OPLAT = 1 and r.DATE_BEG between :pDB and :pDE"
    " and (m.MOD_FFOMS_COST > 0 or m.MOD_ZARED_COST > 0) %VOZ"
    " group by r.LPU, r.TIP_STAC, s.POLIS order by r.LPU, r.TIP_STAC, s.POLIS";

// The stage's standard code is text; the federal standard's an integer: compared as text so
// that a code that is not a number matches nothing instead of failing the report.
const char* const kSvodM2 =
    "select r.LPU, f.MGROUP, count(*) as CNT, sum(m.KDOMS) as KDOMS,"
    " sum(m.MOD_FFOMS_COST) as COSTFF, sum(m.MOD_ZARED_COST) as COSTTF"
    " from REPORTS r join MTL m on m.REPN = r.REPN"
    " join FMES f on trim(m.KOD_MES) = cast(f.KOD as varchar(15))"
    " where" ACCEPTED "and r.OPLAT = 1 and m.OPLAT = 1 and r.TIP_STAC = 1"
    " and r.DATE_BEG between :pDB and :pDE"
    " and (m.MOD_FFOMS_COST > 0 or m.MOD_ZARED_COST > 0)"
    " and f.DATEFROM <= :pDB and (f.DATETO >= :pDE or f.DATETO is null)"
    " and f.MGROUP in %MGROUP"
    " group by r.LPU, f.MGROUP order by r.LPU, f.MGROUP";

const char* const kModVol = "select * from modern_vol(:lpu, :db, :de)";
const char* const kMod2Prof = "select * from modern2profile(:lpu, :ts, :pDB, :pDE) m";

const char* const kMod2Per =
    "select r.LPU, l.NAME, s.POLIS, sum(m.MOD_TRAIN_COST) as TRAIN, sum(m.KDOMS) as KDOMS"
    " from REPORTS r join LPU l on l.ID = r.LPU join MTL m on m.REPN = r.REPN"
    " join STACION s on s.ID_ILL = m.ID_ILL"
    " where" ACCEPTED "and r.OPLAT = 1 and r.INOGOR = '0' and l.IN_TRAINIG = 1"
    " and r.DATE_BEG between :pDB and :pDE and m.MOD_TRAIN_COST > 0"
    " group by r.LPU, l.NAME, s.POLIS order by r.LPU, s.POLIS";

const char* const kMod2PerC =
    "select s.POLIS, sum(m.MOD_TRAIN_COST) as TRAIN, sum(m.KDOMS) as KDOMS"
    " from REPORTS r join LPU l on l.ID = r.LPU join MTL m on m.REPN = r.REPN"
    " join STACION s on s.ID_ILL = m.ID_ILL"
    " where" ACCEPTED "and r.OPLAT = 1 and r.INOGOR = '0' and l.IN_TRAINIG = 1"
    " and r.LPU = :lpu and s.VOZRAST < 18"
    " and r.DATE_BEG between :pDB and :pDE and m.MOD_TRAIN_COST > 0"
    " group by s.POLIS order by s.POLIS";

const char* const kNewModern = "select * from new_modern(:ts, :pdb, :pde)";
const char* const kSvodOnech = "select * from svod_onech(:pdb, :pde, :i1, :i2)";
const char* const kSvodOnech2 = "select * from svod_onech2(:pdb, :pde, :i1, :i2)";
const char* const kOrder146 = "select * from order_146(:lpu, :mon, :inogor, :inogor1, :polis, :alls)";
const char* const kOrder146All = "select * from order_146_all(:mon, :inogor, :inogor1, :polis, :alls)";
const char* const kOrder146Svod = "select * from order_146_svod(:mon, :inogor1, :inogor2)";

#undef ACCEPTED

// The standards' files bring group numbers only, and nothing fills MESGROUP from them: a
// standard whose group the book does not name is listed under "Все группы" all the same, so that
// what a load put in shows.
const char* const kFedMes =
    "select f.KOD, f.DIAG, f.FFOMS_COST, f.ZARED_COST, f.DATEFROM, f.DATETO, f.MGROUP, f.KOEFF,"
    " m.GROUP_NAME, m.VOZ from FMES f left join MESGROUP m on f.MGROUP = m.ID"
    " where f.DATEFROM <= :dt and (f.DATETO >= :dt or f.DATETO is null) %GROUP order by f.KOD";
const char* const kMesGroup = "select ID, GROUP_NAME, VOZ from MESGROUP order by ID";
const char* const kTrain =
    "select t.ID, t.LPU, t.DATEFROM, t.DATETO, t.COST, l.NAME from TRAINING_COST t"
    " left join LPU l on l.ID = t.LPU order by t.LPU, t.DATEFROM";
const char* const kFdop =
    "select f.PROFIL, f.DATEFROM, f.DATETO, f.ADULT, f.CHILD, p.NAME from FEDDOP f"
    " left join PROFIL p on p.TIP_PROF = f.PROFIL order by f.PROFIL, f.DATEFROM";
const char* const kAvlMod =
    "select a.*, m.NAME as MONTHNAME from AVL_MODERN a left join MONTHS m on m.ID = a.MONTHS"
    " where a.LPU = :lpu order by a.MONTHS";
const char* const kKsg =
    "select k.KSG_ID, k.NAME as KSG_NAME, iif(k.TS = 1, 'Круглосуточный', 'Дневной') as TIP_STAC,"
    " v.NAIM as OPLAT, c.R_UR, c.G_UR, c.K_UR, c.F_UR"
    " from KSG2016 k join KSG16_COST c on c.KSG = k.KSG_ID and c.TS = k.TS"
    " left join VIDOPLAT v on v.OPLAT = k.OPLAT"
    " where k.DBEG <= :pDB and (k.DEND >= :pDB or k.DEND is null)"
    " and c.DBEG <= :pDB and (c.DEND >= :pDB or c.DEND is null)"
    " and (k.KSG_ID = :KSG or cast(:KSG as integer) = 0) order by k.KSG_ID";
const char* const kOnec =
    "select o.LPU, o.TIP_STAC, o.DATEFROM, o.DATETO, o.COST, l.NAME,"
    " iif(o.TIP_STAC = 1, 'Кр.стационар', 'Дн.стационар') as TIP_STAC_NAME"
    " from ONECH_COST o left join LPU l on l.ID = o.LPU"
    " where o.DATEFROM <= :dt and (o.DATETO >= :dt or o.DATETO is null) order by o.LPU, o.TIP_STAC";

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// "All insurers" reaches the procedure as an empty text, never as NULL.
QString textOrEmpty(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

} // namespace

TDM::TDM(db::Connection& connection)
    : fedMes(connection, QString::fromUtf8(kFedMes)),
      MESGROUP(connection, QString::fromUtf8(kMesGroup)),
      train(connection, QString::fromUtf8(kTrain)),
      fdop(connection, QString::fromUtf8(kFdop)),
      avl_mod(connection, QString::fromUtf8(kAvlMod)),
      qKSG(connection, QString::fromUtf8(kKsg)),
      qONEC(connection, QString::fromUtf8(kOnec)),
      list_lpu(connection, QString::fromUtf8(kListLpu)),
      q230(connection, QString::fromUtf8(kQ230)),
      svodM(connection, QString::fromUtf8(kSvodM)),
      svodM2(connection, QString::fromUtf8(kSvodM2)),
      mod_vol(connection, QString::fromUtf8(kModVol)),
      mod2prof(connection, QString::fromUtf8(kMod2Prof)),
      mod2per(connection, QString::fromUtf8(kMod2Per)),
      mod2per_c(connection, QString::fromUtf8(kMod2PerC)),
      new_modern(connection, QString::fromUtf8(kNewModern)),
      SVOD_ONECH(connection, QString::fromUtf8(kSvodOnech)),
      SVOD_ONECH2(connection, QString::fromUtf8(kSvodOnech2)),
      ORDER146(connection, QString::fromUtf8(kOrder146)),
      ORDER146_ALL(connection, QString::fromUtf8(kOrder146All)),
      ORDER146_SVOD(connection, QString::fromUtf8(kOrder146Svod)),
      connection_(connection)
{
    // Design values: every age; no group (selects nothing until the caller names groups).
    svodM.defineMacro(QStringLiteral("VOZ"), db::SqlFragment());
    svodM2.defineMacro(QStringLiteral("MGROUP"), db::SqlFragment::inList({}));
    fedMes.defineMacro(QStringLiteral("GROUP"), db::SqlFragment());
}

void TDM::setFedMes(const QDate& dt, QChar voz, const QString& groupName)
{
    fedMes.setParam(QStringLiteral("dt"), dt);
    if (voz.isNull()) {
        fedMes.setMacro(QStringLiteral("GROUP"), db::SqlFragment());
        return;
    }
    // The group's age letter and name are bound: a name may hold any character.
    fedMes.setMacro(QStringLiteral("GROUP"),
                    db::SqlFragment(QStringLiteral("and m.VOZ = :voz and trim(m.GROUP_NAME) = :gname"))
                        .bind(QStringLiteral("voz"), QString(voz))
                        .bind(QStringLiteral("gname"), groupName.trimmed()));
}

void TDM::setListLpu(int ts, const QDate& pDB, const QDate& pDE, int oplat)
{
    list_lpu.setParam(QStringLiteral("ts"), ts);
    list_lpu.setParam(QStringLiteral("pDB"), pDB);
    list_lpu.setParam(QStringLiteral("pDE"), pDE);
    list_lpu.setParam(QStringLiteral("oplat"), oplat);
}

void TDM::setQ230(int ts, int lpu, const QDate& pDB, const QDate& pDE)
{
    q230.setParam(QStringLiteral("ts"), ts);
    q230.setParam(QStringLiteral("lpu"), lpu);
    q230.setParam(QStringLiteral("pDB"), pDB);
    q230.setParam(QStringLiteral("pDE"), pDE);
}

void TDM::setSvodM(const QDate& pDB, const QDate& pDE, bool childrenOnly)
{
    svodM.setParam(QStringLiteral("pDB"), pDB);
    svodM.setParam(QStringLiteral("pDE"), pDE);
    svodM.setMacro(QStringLiteral("VOZ"), childrenOnly ? db::SqlFragment(QStringLiteral("and s.VOZRAST < 18"))
                                                       : db::SqlFragment());
}

void TDM::setSvodM2(const QDate& pDB, const QDate& pDE, const QList<int>& groups)
{
    svodM2.setParam(QStringLiteral("pDB"), pDB);
    svodM2.setParam(QStringLiteral("pDE"), pDE);
    QVariantList values;
    for (int g : groups)
        values << g;
    svodM2.setMacro(QStringLiteral("MGROUP"), db::SqlFragment::inList(values));
}

void TDM::setSvodM2(const QDate& pDB, const QDate& pDE, const QString& groups)
{
    setSvodM2(pDB, pDE, ParseGroupList(groups));
}

QList<int> TDM::ParseGroupList(const QString& groups)
{
    QList<int> result;
    const QStringList items = groups.split(QLatin1Char(','));
    for (const QString& item : items) {
        bool ok = false;
        const int value = item.trimmed().toInt(&ok);
        if (!ok)
            throw std::invalid_argument(
                QStringLiteral("Список групп стандартов \"%1\" должен состоять из целых чисел через запятую")
                    .arg(groups)
                    .toStdString());
        result << value;
    }
    return result;
}

void TDM::setModVol(int lpu, const QDate& db, const QDate& de)
{
    mod_vol.setParam(QStringLiteral("lpu"), lpu);
    mod_vol.setParam(QStringLiteral("db"), db);
    mod_vol.setParam(QStringLiteral("de"), de);
}

void TDM::setMod2Prof(int lpu, int ts, const QDate& pDB, const QDate& pDE)
{
    mod2prof.setParam(QStringLiteral("lpu"), lpu);
    mod2prof.setParam(QStringLiteral("ts"), ts);
    mod2prof.setParam(QStringLiteral("pDB"), pDB);
    mod2prof.setParam(QStringLiteral("pDE"), pDE);
}

void TDM::setMod2Per(const QDate& pDB, const QDate& pDE)
{
    mod2per.setParam(QStringLiteral("pDB"), pDB);
    mod2per.setParam(QStringLiteral("pDE"), pDE);
}

void TDM::setMod2PerC(int lpu, const QDate& pDB, const QDate& pDE)
{
    mod2per_c.setParam(QStringLiteral("lpu"), lpu);
    mod2per_c.setParam(QStringLiteral("pDB"), pDB);
    mod2per_c.setParam(QStringLiteral("pDE"), pDE);
}

void TDM::setNewModern(int ts, const QDate& pdb, const QDate& pde)
{
    new_modern.setParam(QStringLiteral("ts"), ts);
    new_modern.setParam(QStringLiteral("pdb"), pdb);
    new_modern.setParam(QStringLiteral("pde"), pde);
}

void TDM::setSvodOnech(const QDate& pdb, const QDate& pde, bool i1, bool i2)
{
    SVOD_ONECH.setParam(QStringLiteral("pdb"), pdb);
    SVOD_ONECH.setParam(QStringLiteral("pde"), pde);
    SVOD_ONECH.setParam(QStringLiteral("i1"), flag(i1));
    SVOD_ONECH.setParam(QStringLiteral("i2"), flag(i2));
}

void TDM::setSvodOnech2(const QDate& pdb, const QDate& pde, bool i1, bool i2)
{
    SVOD_ONECH2.setParam(QStringLiteral("pdb"), pdb);
    SVOD_ONECH2.setParam(QStringLiteral("pde"), pde);
    SVOD_ONECH2.setParam(QStringLiteral("i1"), flag(i1));
    SVOD_ONECH2.setParam(QStringLiteral("i2"), flag(i2));
}

void TDM::setOrder146(int lpu, int mon, bool inogor, bool inogor1, const QString& polis, int alls)
{
    ORDER146.setParam(QStringLiteral("lpu"), lpu);
    ORDER146.setParam(QStringLiteral("mon"), mon);
    ORDER146.setParam(QStringLiteral("inogor"), flag(inogor));
    ORDER146.setParam(QStringLiteral("inogor1"), flag(inogor1));
    ORDER146.setParam(QStringLiteral("polis"), textOrEmpty(polis));
    ORDER146.setParam(QStringLiteral("alls"), alls);
}

void TDM::setOrder146All(int mon, bool inogor, bool inogor1, const QString& polis, int alls)
{
    ORDER146_ALL.setParam(QStringLiteral("mon"), mon);
    ORDER146_ALL.setParam(QStringLiteral("inogor"), flag(inogor));
    ORDER146_ALL.setParam(QStringLiteral("inogor1"), flag(inogor1));
    ORDER146_ALL.setParam(QStringLiteral("polis"), textOrEmpty(polis));
    ORDER146_ALL.setParam(QStringLiteral("alls"), alls);
}

void TDM::setOrder146Svod(int mon, bool inogor1, bool inogor2)
{
    ORDER146_SVOD.setParam(QStringLiteral("mon"), mon);
    ORDER146_SVOD.setParam(QStringLiteral("inogor1"), flag(inogor1));
    ORDER146_SVOD.setParam(QStringLiteral("inogor2"), flag(inogor2));
}

} // namespace zared::vorlask
