// Identification of out-of-territory patients against the answers of the insured-persons
// exchange: which answer identifies the case and the sanction text when none does.

#include "InogIdentification.h"

#include <gtest/gtest.h>

using namespace zared::intake;

namespace {

const QString kHome = QStringLiteral("34000");
const QDate kIn(2018, 3, 5);

IdentCandidate answer(const QString& terr, const QString& ser, const QString& num, const QString& ans = QStringLiteral("1"),
                      QDate d1 = QDate(2018, 1, 1), QDate d2 = QDate(2018, 12, 31))
{
    return IdentCandidate{terr, ser, num, QString(), QString(), d1, d2, ans, QDate(2018, 2, 1)};
}

} // namespace

TEST(InogIdentification, AnswersOfTheExchange)
{
    const IdentCase base{QStringLiteral("50000"), QStringLiteral("AB"), QStringLiteral("123456"), QString(), QString(), kIn};
    const struct {
        const char* what;
        IdentCase c;
        QList<IdentCandidate> candidates;
        QString sanction;
    } cases[] = {
        {"no answer at all", base, {}, QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС")},
        {"same policy, valid, same territory", base, {answer("50000", "AB", "123456")}, QString()},
        {"same policy, another territory", base, {answer("45000", "AB", "123456")},
         QStringLiteral("Ош.идент.: терр.страхования 50000 вместо 45000")},
        {"policy split at another place",
         IdentCase{QStringLiteral("50000"), QStringLiteral("500"), QStringLiteral("0123"), QString(), QString(), kIn},
         {answer("50000", "5000", "123")},
         QStringLiteral("Ошибка идентификации: серия и №полиса указаны слитно;Ош.идентификации: указан полис № 0123 вместо "
                        "123;Ош.идент.:  указан полис серия 500 вместо 5000;")},
        {"found by document, policy written differently",
         IdentCase{QStringLiteral("50000"), QStringLiteral("AB"), QStringLiteral("1"), QStringLiteral("45 01"),
                   QStringLiteral("777"), kIn},
         {IdentCandidate{"50000", "CD", "2", "45 01", "777", QDate(2018, 1, 1), QDate(2018, 12, 31), "1", QDate(2018, 2, 1)}},
         QStringLiteral("Ош.идентификации: указан полис \"AB\" \"1\" вместо \"CD\" \"2\";")},
        {"newest answer out of its dates, an older one identifies", base,
         {answer("50000", "AB", "123456"), answer("50000", "AB", "123456", "1", QDate(2018, 4, 1), QDate(2018, 12, 31))},
         QString()},
        {"answer 3 given before the admission and out of its dates does not count", base,
         {answer("45000", "AB", "123456", "3", QDate(2019, 1, 1), QDate(2019, 12, 31))},
         QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС")},
        {"answer 3 given after the admission identifies whatever the territory", base,
         {IdentCandidate{"45000", "AB", "123456", "", "", QDate(2019, 1, 1), QDate(2019, 12, 31), "3", QDate(2018, 3, 10)}},
         QString()},
        {"answer 2 out of its dates still counts", base,
         {answer("50000", "AB", "123456", "2", QDate(2017, 1, 1), QDate(2017, 12, 31))}, QString()},
        {"a home-territory answer matches on the territory alone",
         IdentCase{kHome, QString(), QString(), QString(), QString(), kIn}, {answer(kHome, "X", "1")}, QString()},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(IdentifyInogCase(tc.c, tc.candidates, kHome).Sanction(), tc.sanction) << tc.what;
}
