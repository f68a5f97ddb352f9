#pragma once

#include "CommonU.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>

namespace zared::vorlask::test {

// A seeded report database of 2018 shared by a suite, a data module connected to it, and
// helpers that add reports, cases and stages of their own (numbers from 900 on).
class RegisterFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { report = testing::TestDatabase::create(QStringLiteral("report"), true).release(); }
    static void TearDownTestSuite()
    {
        delete report;
        report = nullptr;
    }
    void SetUp() override
    {
        ResetWorkingState();
        WorkYear = 2018;
        TipStac = 1;
        CurOplat = 1;
        data = std::make_unique<TWxDBase>();
        data->MainSDB.open(report->params());
        data->OpenHeldLookups();
    }

    db::Connection& main() { return report->connection(); }

    static void insertReport(int repn, int lpu, int tipStac, int oplat, const QString& inogor, const QDate& month,
                             int see1, int see2)
    {
        report->connection().execute(
            QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, date_pr, "
                           "sum_dbf, see1, see2, see3) values (:repn, :lpu, :ts, :op, :inog, :db, :de, :dp, 100, :s1, :s2, 0)"),
            {{"repn", repn}, {"lpu", lpu}, {"ts", tipStac}, {"op", oplat}, {"inog", inogor},
             {"db", QDateTime(month, QTime(0, 0))}, {"de", QDateTime(month.addMonths(1).addDays(-1), QTime(0, 0))},
             {"dp", QDateTime(month.addMonths(1), QTime(10, 0))}, {"s1", see1}, {"s2", see2}});
    }
    struct Case {
        int id;
        int repn;
        QString family, name;
        QString seria, number, nomib;
        QDate dr;
        int kdmtl;
        QString cost; // roubles as text
        int stages;
        QString polis = QStringLiteral("2778");
        QString raion = QStringLiteral("Центральный");
        int vozrast = 40;
    };
    // The series and number as the intake stores them: right-aligned in 9 and 16 characters.
    static QString alignRight(const QString& text, int width)
    {
        const QString t = text.trimmed().toUpper();
        return t.size() >= width ? t : QString(width - t.size(), QLatin1Char(' ')) + t;
    }
    static void insertCase(const Case& c)
    {
        report->connection().execute(
            QStringLiteral("insert into stacion (id_ill, repn, family, name, pol, dr, seria, number, nomib, kdmtl, "
                           "mtlcostmtl, mtlcnt, polis, raion, vozrast, out_stac, stac_diags) values (:id, :repn, :f, :n, 1, :dr, "
                           ":s, :num, :ib, :kd, cast(:cost as numeric(15,2)), :cnt, :polis, :raion, :voz, :out, 'I20.0')"),
            {{"id", c.id}, {"repn", c.repn}, {"f", c.family}, {"n", c.name}, {"dr", c.dr}, {"s", alignRight(c.seria, 9)},
             {"num", alignRight(c.number, 16)}, {"ib", c.nomib}, {"kd", c.kdmtl}, {"cost", c.cost}, {"cnt", c.stages},
             {"polis", c.polis}, {"raion", c.raion}, {"voz", c.vozrast},
             {"out", QDateTime(QDate(2018, 3, 20), QTime(10, 0))}});
        for (int n = 1; n <= c.stages; ++n)
            report->connection().execute(
                QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kd, kdoms, ocncost, "
                               "kod_mes, kdmes) values (:id, :ill, :n, :repn, 1, 1, 'I20.0', :kd, :kd, 100.25, '7001', :kd)"),
                {{"id", c.id * 10 + n}, {"ill", c.id}, {"n", n}, {"repn", c.repn}, {"kd", 2 + n}});
    }

    static testing::TestDatabase* report;
    std::unique_ptr<TWxDBase> data;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};

inline testing::TestDatabase* RegisterFixture::report = nullptr;

} // namespace zared::vorlask::test
