#pragma once

// Vorlask's data module of the modernisation books and of the report queries that the analysis
// reports run (modernisation volumes and money, retraining supplements, single-channel
// financing, bed days by month after order 146).
//
// Every query is a named, independent dataset on one connection. The module owns the text; the
// caller gives the values through the typed setters below (or setParam by the parameter's
// name), opens the query, reads the rows and closes it:
//
//   TDM& dm = ...;
//   dm.setSvodM(from, to, /*childrenOnly=*/true);
//   for (dm.svodM.open(); !dm.svodM.eof(); dm.svodM.next())
//       ... dm.svodM.fieldByName("KDOMS").asInt() ...
//   dm.svodM.close();
//
// Eight queries select from report procedures of the database (modern_vol, modern2profile,
// new_modern, svod_onech, svod_onech2, order_146, order_146_all, order_146_svod); a query over
// a procedure the database lacks fails only when it is opened.

#include "platform/db/Query.h"

#include <QDate>
#include <QList>
#include <QString>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

class TDM {
public:
    explicit TDM(db::Connection& connection);
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    db::Connection& connection() const { return connection_; }

    // ---- modernisation books ----------------------------------------------------------------
    // Federal standards with their group, valid on :dt; %GROUP narrows to one group.
    db::Query fedMes;
    // Every nosological group, by ID.
    db::Query MESGROUP;
    // The retraining supplements with the hospital's NAME, by hospital and start.
    db::Query train;
    // The day-hospital tariffs with the profile's NAME, by profile and start.
    db::Query fdop;
    // The twelve months of participation of hospital :lpu, with MONTHNAME.
    db::Query avl_mod;
    // The clinical-statistical groups with their costs valid on :pDB; :KSG one number or 0.
    db::Query qKSG;
    // The single-channel costs valid on :dt with the hospital's NAME and TIP_STAC_NAME.
    db::Query qONEC;

    // The standards valid on `dt`; `voz` 'В' or 'Д' and `groupName` choose one group (a null
    // `voz`: every group).
    void setFedMes(const QDate& dt, QChar voz = QChar(), const QString& groupName = QString());

    // ---- report queries ---------------------------------------------------------------------
    // Hospitals with accepted reports of one type of stay and payment kind: LPU, NAME.
    db::Query list_lpu;
    // Cases per month and policy code of one hospital: MONTHS, POLIS, CNT.
    db::Query q230;
    // Modernised stages per hospital, type of stay and policy code: LPU, TIP_STAC, POLIS, CNT,
    // KDOMS, FFOMS, ZARED.
    db::Query svodM;
    // Modernised round-the-clock stages per hospital for standards of the given groups valid
    // over the whole period: LPU, CNT, KDOMS, COSTFF, COSTTF.
    db::Query svodM2;
    db::Query mod_vol;
    db::Query mod2prof;
    // Retraining supplements per hospital and policy code: LPU, NAME, POLIS, TRAIN, KDOMS.
    db::Query mod2per;
    // The same for one hospital's children, per policy code: POLIS, TRAIN, KDOMS.
    db::Query mod2per_c;
    db::Query new_modern;
    db::Query SVOD_ONECH;
    db::Query SVOD_ONECH2;
    db::Query ORDER146;
    db::Query ORDER146_ALL;
    db::Query ORDER146_SVOD;

    // ---- typed parameters ----------------------------------------------------------------
    void setListLpu(int ts, const QDate& pDB, const QDate& pDE, int oplat);
    void setQ230(int ts, int lpu, const QDate& pDB, const QDate& pDE);
    // VOZ: children only (age under 18) or every age.
    void setSvodM(const QDate& pDB, const QDate& pDE, bool childrenOnly);
    // MGROUP: the groups of the standards (MESGROUP.ID); an empty list selects nothing. A row
    // per hospital and group.
    void setSvodM2(const QDate& pDB, const QDate& pDE, const QList<int>& groups);
    // The same with the groups as the reports write them, "12" or "12,13"; anything but whole
    // numbers separated by commas throws std::invalid_argument naming the list.
    void setSvodM2(const QDate& pDB, const QDate& pDE, const QString& groups);
    void setModVol(int lpu, const QDate& db, const QDate& de);
    void setMod2Prof(int lpu, int ts, const QDate& pDB, const QDate& pDE);
    void setMod2Per(const QDate& pDB, const QDate& pDE);
    void setMod2PerC(int lpu, const QDate& pDB, const QDate& pDE);
    void setNewModern(int ts, const QDate& pdb, const QDate& pde);
    // i1, i2 go to the procedure as the texts "1" and "0".
    void setSvodOnech(const QDate& pdb, const QDate& pde, bool i1, bool i2);
    void setSvodOnech2(const QDate& pdb, const QDate& pde, bool i1, bool i2);
    // inogor, inogor1: residence "0" local, "1" out of territory; polis: an insurer code or
    // empty for every insurer; alls 1 or 0.
    void setOrder146(int lpu, int mon, bool inogor, bool inogor1, const QString& polis, int alls);
    void setOrder146All(int mon, bool inogor, bool inogor1, const QString& polis, int alls);
    void setOrder146Svod(int mon, bool inogor1, bool inogor2);

    // The MGROUP list parsed: whole numbers separated by commas (blanks allowed around them).
    static QList<int> ParseGroupList(const QString& groups);

private:
    db::Connection& connection_;
};

// The program's data module, created at start on the main database (null before and in tests).
inline TDM* DM = nullptr;

} // namespace zared::vorlask
