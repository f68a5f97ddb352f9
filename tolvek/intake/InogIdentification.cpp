/*
 * Matches a case to the answers of the insured-persons exchange and words the message when that
 * fails. LoadIdentCandidates reads the answers for one person, IdentifyInogCase judges them
 * against the case's policy, document and territory, and Sanction turns the outcome into text. The
 * outcome can change during the walk: an error from one answer stands until an older matching
 * answer replaces or clears it.
 */
#include "InogIdentification.h"

namespace zared::intake {

namespace {

QString t(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString().trimmed();
}

// Both ends of the insurance period count as inside it. Outside it answer "2" still holds, even
// without a date, and answer "3" holds up to its DateEdit: edited on 10 May, it covers 10 May but
// not 11 May.
bool validFor(const IdentCandidate& k, const QDate& in)
{
    if (in.isValid() && k.Date1.isValid() && k.Date2.isValid() && in >= k.Date1 && in <= k.Date2)
        return true;
    return k.Answer == QLatin1String("2")
        || (k.Answer == QLatin1String("3") && in.isValid() && k.DateEdit.isValid() && in <= k.DateEdit);
}

} // namespace

QString IdentOutcome::Sanction() const
{
    // Error is tested first because an outcome can be identified and in error at once, as when
    // answer "1" names another policy.
    if (Error)
        return ErrorText;
    if (!Identified)
        return QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС");
    return QString();
}

IdentOutcome IdentifyInogCase(const IdentCase& c, const QList<IdentCandidate>& candidates, const QString& home)
{
    IdentOutcome out;
    const QString seria = c.Seria.trimmed(), number = c.Number.trimmed();
    const QString docSer = c.DocSer.trimmed(), docNum = c.DocNum.trimmed();
    const QString smoOk = c.HSmoOk.trimmed();
    for (qsizetype i = candidates.size() - 1; i >= 0; --i) {
        const IdentCandidate& k = candidates.at(i);
        const QString kSer = k.SPolis.trimmed(), kNum = k.NPolis.trimmed();
        const QString kDocSer = k.DocSer.trimmed(), kDocNum = k.DocNum.trimmed();
        const QString terr = k.TerrOms.trimmed();
        // Whether this answer is about the case: each answer is judged on its own.
        const bool match = (terr == smoOk && terr == home)
            || (kSer == seria && kNum == number && (!seria.isEmpty() || !number.isEmpty()))
            || (kDocSer == docSer && kDocNum == docNum && (!docSer.isEmpty() || !docNum.isEmpty()));
        QString mismatch;
        // Differences are worded only while no error is held. After that an unmatched answer
        // leaves mismatch empty and is skipped, so only a matching answer can still change the
        // outcome.
        if (!match && !out.Error) {
            // The joined texts agree but the split differs: series "12" and number "345" against
            // an empty series and number "12345". The tests below then add their own messages for
            // number and series.
            if (kSer + kNum == seria + number && !seria.isEmpty() && !number.isEmpty())
                mismatch += QStringLiteral("Ошибка идентификации: серия и №полиса указаны слитно;");
            if (kDocSer + kDocNum == docSer + docNum && !docSer.isEmpty() && !docNum.isEmpty())
                mismatch += QStringLiteral("Ошибка идентификации: серия и №док.УДЛ указаны слитно;");
            if (number != kNum)
                mismatch += QStringLiteral("Ош.идентификации: указан полис № ") + number + QStringLiteral(" вместо ") + kNum
                    + QLatin1Char(';');
            if (seria != kSer)
                mismatch += QStringLiteral("Ош.идент.:  указан полис серия ") + seria + QStringLiteral(" вместо ") + kSer
                    + QLatin1Char(';');
            if (docSer != kDocSer)
                mismatch += QStringLiteral("Ош.идент.:  указан док.серия ") + docSer + QStringLiteral(" вместо ") + kDocSer
                    + QLatin1Char(';');
            if (docNum != kDocNum)
                mismatch += QStringLiteral("Ош.идент.:  указан док.№ ") + docNum + QStringLiteral(" вместо ") + kDocNum
                    + QLatin1Char(';');
        }
        if (!match && mismatch.isEmpty())
            continue;
        // This test precedes the storing of errors: an answer that does not cover InStac neither
        // raises nor clears one.
        if (!validFor(k, c.InStac))
            continue;
        if (!match) {
            out.ErrorText = mismatch;
            out.Error = true;
            continue;
        }
        const bool answer12 = k.Answer == QLatin1String("1") || k.Answer == QLatin1String("2");
        if ((answer12 && terr == smoOk) || k.Answer == QLatin1String("3")) {
            // The match may rest on the document or territory alone, so answer "1" has its policy
            // compared as well. Series and number are compared joined, so another split of the
            // same text passes, as does a case without a policy.
            if (k.Answer == QLatin1String("1") && !(seria + number).isEmpty() && seria + number != kSer + kNum) {
                out.ErrorText = QStringLiteral("Ош.идентификации: указан полис \"") + seria + QStringLiteral("\" \"") + number
                    + QStringLiteral("\" вместо \"") + kSer + QStringLiteral("\" \"") + kNum + QStringLiteral("\";");
                out.Error = true;
            } else {
                // A passing answer wipes the error left by a newer one, and the break below keeps
                // older answers from raising another.
                out.ErrorText.clear();
                out.Error = false;
            }
            out.Identified = true;
            if (!out.Error)
                break;
        } else {
            out.ErrorText = QStringLiteral("Ош.идент.: терр.страхования ") + smoOk + QStringLiteral(" вместо ") + terr;
            out.Error = true;
        }
    }
    return out;
}

QList<IdentCandidate> LoadIdentCandidates(SqlSource& identDb, const SqlRow& row)
{
    const bool self = t(row.value(QStringLiteral("NOVOR"))) == QLatin1String("0");
    const auto v = [&](const char* a, const char* b) { return row.value(QString::fromLatin1(self ? a : b)); };
    QVariantMap p{{"fam", t(v("FAMILY", "PR_FAM"))},
                  {"im", t(v("NAME", "PR_IM"))},
                  {"ot", t(v("FATHER", "PR_OT"))},
                  {"dr", v("DR", "PR_DR").toDate()},
                  {"novor", self ? 0 : 1}};
    // :novor switches one statement between the patient's columns and the representative's.
    // coalesce lets a null ot equal the empty text t() gives. IdentifyInogCase starts at the end
    // of the list, so the ascending date_edit order must stay.
    const QList<SqlRow> rows = identDb.select(
        QStringLiteral("select TERR_OMS, SPOLIS, NPOLIS, DOCSER, DOCNUM, DATE_1, DATE_2, ANSWER, DATE_EDIT from pacient "
                       "where ((:novor = 0 and fam = :fam and im = :im and coalesce(ot, '') = :ot and dr = :dr) or "
                       "(:novor <> 0 and fam_p = :fam and im_p = :im and coalesce(ot_p, '') = :ot and dr_p = :dr)) "
                       "order by date_edit"),
        p);
    QList<IdentCandidate> out;
    for (const SqlRow& r : rows)
        out << IdentCandidate{t(r.value(QStringLiteral("TERR_OMS"))), t(r.value(QStringLiteral("SPOLIS"))),
                              t(r.value(QStringLiteral("NPOLIS"))), t(r.value(QStringLiteral("DOCSER"))),
                              t(r.value(QStringLiteral("DOCNUM"))), r.value(QStringLiteral("DATE_1")).toDate(),
                              r.value(QStringLiteral("DATE_2")).toDate(), t(r.value(QStringLiteral("ANSWER"))),
                              r.value(QStringLiteral("DATE_EDIT")).toDate()};
    return out;
}

} // namespace zared::intake
