#pragma once

// What the lists of named patients share: the sampling mark, the kind-of-care code of a case
// in the acts database, the address and insurer texts of a row.

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace zared::db {
class Connection;
}
namespace zared::ini {
class IniFile;
}

namespace zared::vorlask {

// The marks of a batch: how many cases' marks were raised, and the cases left out because
// another workplace was working on them.
struct SamplingMarks {
    int raised = 0;
    std::vector<int> held;
};
// qUp1 for many cases at once (case: mark): raises each case's sampling mark VASEXP to its mark
// where it is lower (never lowers it), in one unit of work that takes each case it marks without
// waiting: a case another workplace holds is left out (held), the others are marked.
SamplingMarks RaiseSamplingMarks(db::Connection& report, const std::map<int, int>& marks);
// How a list names a case it left unmarked: "случай 942: ИВАНОВ И.И., история болезни ИБ942,
// Первая".
QString HeldCaseName(int idIll, const QString& fio, const QString& nomib, const QString& hospital);
// What the user is told of the cases left unmarked (named as HeldCaseName does).
QString HeldCasesWarning(const QStringList& named);

// USL_OK of a case: a round-the-clock stay 1, 11, 12 for the payment kinds 1, 6, 7; other
// types of stay the type + 20; a round-the-clock stay of another payment kind has none (0).
int CaseUslOkOf(int tipStac, int oplat);

// The payment kind as the patient lists name it: "ОМС", "бюджет", "платные услуги", "в т.ч. ДМС",
// "другое" for any other kind.
QString PayKindText(int oplat);

// The trimmed non-empty parts joined by single blanks.
QString AddressText(const QStringList& parts);

// The insurer of a policy code: the short name of 2778 and 2779 (settings), otherText for
// any other code.
QString InsurerText(const ini::IniFile* settings, const QString& polis, const QString& otherText);

} // namespace zared::vorlask
