// Identification of out-of-territory patients against the answers of the insured-persons
// exchange: which answer identifies the case and the sanction text when none does.

#include "InogIdentification.h"
#include "IntakeAdapters.h"

#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared::intake;

namespace {

// Passed as the home territory throughout; the last row of the first test also gives it to the
// case itself.
const QString kHome = QStringLiteral("34000");
// The admission date that the rows are built around: an answer's period of validity either covers
// 5 March 2018 or misses it, and the answer itself was given before or after it.
const QDate kIn(2018, 3, 5);

// Builds an answer without document data, given on 1 February 2018, before the admission, and by
// default valid for the whole of 2018. Rows that need a document or a later date of answer fill in
// IdentCandidate directly.
IdentCandidate answer(const QString& terr, const QString& ser, const QString& num, const QString& ans = QStringLiteral("1"),
                      QDate d1 = QDate(2018, 1, 1), QDate d2 = QDate(2018, 12, 31))
{
    return IdentCandidate{terr, ser, num, QString(), QString(), d1, d2, ans, QDate(2018, 2, 1)};
}

} // namespace

// Each row sets a case against a list of answers and compares the whole sanction text. An empty
// text means identified without remark; a text may also come from an answer that was found but
// differs from the case.
TEST(InogIdentification, AnswersOfTheExchange)
{
    // The base case has no document, so its rows turn on the policy, the territory and the dates.
    const IdentCase base{QStringLiteral("50000"), QStringLiteral("AB"), QStringLiteral("123456"), QString(), QString(), kIn};
    // The policy split at another place shows that series and number are also compared joined: 500
    // with 0123 and 5000 with 123 both make 5000123. The answer is found, and the sanction names
    // the wrong split, the number and the series.
    const struct {
        const char* what;
        IdentCase c;
        // The newest answer stands last. Where a row has two, both carry the same date of answer,
        // so their place in the list alone tells which is newer.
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

// The identification database as `create-db ident` makes it: the answers the exchange wrote for a
// patient and for a new-born's representative are read back by the intake's own look-up, oldest
// first, and the newest that holds identifies the case.
TEST(InogIdentification, TheIdentificationDatabaseAnswersThePatientAndTheRepresentative)
{
    // This object owns the database, so it has to outlive the connection reference and the source
    // built on it.
    const auto ident = zared::testing::TestDatabase::create(QStringLiteral("ident"));
    zared::db::Connection& c = ident->connection();
    // Writes one answer, either about the patient or about a representative, whose name columns
    // end in _p. Name, patronymic and birth date are the same for everybody, which leaves the
    // surname to tell people apart.
    const auto put = [&](const char* who, const char* fam, const char* terr, const char* number, const char* edited) {
        // QByteArray compares the text; two bare char pointers would be compared by address.
        const bool self = QByteArray(who) == "self";
        // Column names cannot be bound as parameters, so they are put into the statement's text,
        // while the values that vary are bound.
        c.execute(QStringLiteral("insert into pacient (%1, %2, %3, %4, terr_oms, spolis, npolis, docser, docnum, date_1, "
                                 "date_2, answer, date_edit, name_reply) values (:fam, 'Иван', 'Петрович', '1970-05-01', "
                                 ":terr, '', :num, '3401', '123456', '2018-01-01', '2018-12-31', '1', :edited, 'R_1.xml')")
                      .arg(self ? "fam" : "fam_p", self ? "im" : "im_p", self ? "ot" : "ot_p", self ? "dr" : "dr_p"),
                  {{"fam", QString::fromUtf8(fam)}, {"terr", QString::fromLatin1(terr)},
                   {"num", QString::fromLatin1(number)}, {"edited", QDate::fromString(QString::fromLatin1(edited), Qt::ISODate)}});
    };
    // The newer answer about the patient names another territory; the representative's one.
    put("self", "Сидоров", "45000", "3400000000000821", "2018-01-10");
    put("self", "Сидоров", "50000", "3400000000000821", "2018-02-01");
    // The number ends in 900 where the case's policy ends in 821, which is what the
    // representative's row is sanctioned for.
    put("representative", "Орлова", "50000", "3400000000000900", "2018-02-01");
    zared::intake::DatabaseSource source(c);
    // All three rows are identified with this one case, which has no series and no document. That
    // costs the patient nothing, since the policy and territory match. For the representative the
    // policy differs, so the empty document is reported as well, against 3401 and 123456.
    const IdentCase in{QStringLiteral("50000"), QString(), QStringLiteral("3400000000000821"), QString(), QString(), kIn};
    const struct {
        const char* what;
        // The fields the look-up reads: with NOVOR 1 the person is taken from the PR_ fields, with
        // 0 from the patient's own. The space after the patient's surname must not keep the stored
        // answers from being found.
        zared::intake::SqlRow row;
        // The territories of the answers in the order they must be read, oldest first: 45000 of 10
        // January before 50000 of 1 February.
        QStringList territories;
        QString sanction;
    } cases[] = {
        {"the patient",
         {{"NOVOR", "0"}, {"FAMILY", "Сидоров "}, {"NAME", "Иван"}, {"FATHER", "Петрович"}, {"DR", QDate(1970, 5, 1)}},
         {"45000", "50000"},
         QString()},
        {"a new-born by the representative",
         {{"NOVOR", "1"}, {"PR_FAM", "Орлова"}, {"PR_IM", "Иван"}, {"PR_OT", "Петрович"}, {"PR_DR", QDate(1970, 5, 1)}},
         {"50000"},
         QStringLiteral("Ош.идентификации: указан полис № 3400000000000821 вместо 3400000000000900;Ош.идент.:  указан "
                        "док.серия  вместо 3401;Ош.идент.:  указан док.№  вместо 123456;")},
        {"nobody the exchange answered for",
         {{"NOVOR", "0"}, {"FAMILY", "Петров"}, {"NAME", "Иван"}, {"FATHER", "Петрович"}, {"DR", QDate(1970, 5, 1)}},
         {},
         QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const QList<IdentCandidate> found = LoadIdentCandidates(source, k.row);
        QStringList territories;
        for (const IdentCandidate& a : found)
            territories << a.TerrOms;
        // Checked apart from the sanction, so that a failure shows whether the look-up or the
        // identification went wrong.
        EXPECT_EQ(territories, k.territories);
        EXPECT_EQ(IdentifyInogCase(in, found, kHome).Sanction(), k.sanction);
    }
}
