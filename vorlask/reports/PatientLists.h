#pragma once

// What the lists of named patients share: the sampling mark (SamplingMarks.h), the kind-of-care
// code of a case in the acts database, the address and insurer texts of a row.

#include "SamplingMarks.h"

#include <QString>
#include <QStringList>

namespace zared::ini {
class IniFile;
}

namespace zared::vorlask {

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
