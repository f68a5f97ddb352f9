#include "LicenceExpiry.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace zared::intake;
using namespace zared::intake::testing;

TEST(LicenceExpiry, ListsLicencesEndingWithinThirtyDays)
{
    ReportFixture f;
    f.folder.exec("create table PROFIL (TIP_PROF integer, NAME text)");
    f.folder.exec("create table PASS_LPU (LPU_CODE integer, PROF_CODE integer, TIP_STAC integer, MZ integer, "
                  "VOZRAST integer, DATE_BEG text, DATE_END text)");
    f.folder.exec("insert into PROFIL values (1, ' Хирургия '), (2, 'Терапия'), (3, 'Неврология'), (4, 'Урология'),"
                  " (5, 'Кардиология'), (6, 'Педиатрия')");
    // intake on 05.03.2014
    f.folder.exec("insert into PASS_LPU values "
                  "(10, 1, 1, 1, 0, '2013-01-01', '2014-04-04'),"  // +30 days: listed
                  "(10, 2, 1, 1, 0, '2013-01-01', '2014-04-05'),"  // +31 days: not
                  "(10, 3, 1, 3, 0, '2013-01-01', '2014-03-05'),"  // the day itself: listed
                  "(10, 4, 1, 2, 0, '2013-01-01', '2014-03-10'),"  // MZ 2: not
                  "(10, 5, 2, 1, 0, '2013-01-01', '2014-03-10'),"  // other type of stay: not
                  "(10, 6, 1, 1, 0, '2014-03-06', '2014-03-10')"); // not yet in force: not
    const QString msg = WarnExpiringLicences(f.act, f.folder, 10, 1, QDate(2014, 3, 5));
    EXPECT_EQ(msg, QString("Хирургия. Окончание лицензии: 04.04.2014\rНеврология. Окончание лицензии: 05.03.2014\r"));
    EXPECT_LINES(f.actLines(), (QStringList{"Обнаружены заканчивающиеся лицензии:",
                                         "Хирургия. Окончание лицензии: 04.04.2014",
                                         "Неврология. Окончание лицензии: 05.03.2014"}));

    ReportFixture none;
    none.folder.exec("create table PROFIL (TIP_PROF integer, NAME text)");
    none.folder.exec("create table PASS_LPU (LPU_CODE integer, PROF_CODE integer, TIP_STAC integer, MZ integer, "
                     "VOZRAST integer, DATE_BEG text, DATE_END text)");
    EXPECT_TRUE(WarnExpiringLicences(none.act, none.folder, 10, 1, QDate(2014, 3, 5)).isEmpty());
    EXPECT_TRUE(none.actLines().isEmpty());
}
