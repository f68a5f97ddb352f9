#include "IntakeAdapters.h"
#include "LicenceExpiry.h"
#include "ReportFixture.h"

#include "platform/db/Connection.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared::intake;
using namespace zared::intake::testing;

TEST(LicenceExpiry, ListsLicencesEndingWithinThirtyDays)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    zared::db::Connection& c = db->connection();
    c.execute(QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (901, ' Хирургия ')"));
    c.execute(QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (902, 'Терапия')"));
    c.execute(QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (903, 'Неврология')"));
    struct Licence {
        int prof, tip, mz;
        QDate beg, end;
    } licences[] = {
        {901, 1, 1, QDate(2013, 1, 1), QDate(2014, 4, 4)},  // ends 30 days after the intake: listed
        {902, 1, 1, QDate(2013, 1, 1), QDate(2014, 4, 5)},  // 31 days: not
        {903, 1, 3, QDate(2013, 1, 1), QDate(2014, 3, 5)},  // on the intake date: listed
        {902, 1, 2, QDate(2013, 1, 1), QDate(2014, 3, 10)}, // issued by another body: not
        {902, 2, 1, QDate(2013, 1, 1), QDate(2014, 3, 10)}, // another type of stay: not
        {902, 1, 1, QDate(2014, 3, 6), QDate(2014, 3, 10)}, // not yet in force: not
    };
    int id = 1;
    for (const Licence& l : licences) {
        c.execute(QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE, MZ, DATE_BEG, DATE_END) "
                                 "values (:id, 10, :tip, :prof, :mz, :beg, :end)"),
                  {{"id", id++}, {"tip", l.tip}, {"prof", l.prof}, {"mz", l.mz}, {"beg", l.beg}, {"end", l.end}});
    }
    DatabaseSource report(c);
    ReportFixture f;
    const QString msg = WarnExpiringLicences(f.act, report, 10, 1, QDate(2014, 3, 5));
    QStringList lines = f.actLines();
    // The database's order is not fixed.
    std::sort(lines.begin() + 1, lines.end());
    EXPECT_LINES(lines, {"Обнаружены заканчивающиеся лицензии:", "Неврология. Окончание лицензии: 05.03.2014",
                         "Хирургия. Окончание лицензии: 04.04.2014"});
    EXPECT_EQ(msg.count(QChar(13)), 2);
    EXPECT_TRUE(msg.contains("Хирургия. Окончание лицензии: 04.04.2014\r"));

    ReportFixture none;
    EXPECT_TRUE(WarnExpiringLicences(none.act, report, 11, 1, QDate(2014, 3, 5)).isEmpty());
    EXPECT_TRUE(none.actLines().isEmpty());
}
