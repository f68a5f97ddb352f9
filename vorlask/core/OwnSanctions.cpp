/*
 * Maps a sanction kind to its case sum columns and packs the kinds present into the one-digit
 * expert mark. ExpertMarkWith unpacks a mark, adds a kind and packs it again through ExpertMark.
 */
#include "OwnSanctions.h"

#include <algorithm>

namespace zared::vorlask {

QString SumColumn(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("SUM_MEK");
    case 2: return QStringLiteral("SUM_MEE");
    case 3: return QStringLiteral("SUM_EKMP");
    default: return QString();
    }
}

QString InsurerSumColumn(int kind)
{
    switch (kind) {
    case 2: return QStringLiteral("SMO_MEE");
    case 3: return QStringLiteral("SMO_EKMP");
    default: return QString();
    }
}

QString ExpertMark(bool mek, bool mee, bool ekmp)
{
    // All three kinds add up to 7 and become 6, the same mark as МЭК with ЭКМП.
    const int v = std::min(6, (mek ? 4 : 0) + (mee ? 1 : 0) + (ekmp ? 2 : 0));
    return v == 0 ? QString() : QString::number(v);
}

QString ExpertMarkWith(const QString& expert, int kind)
{
    const int v = expert.trimmed().toInt();
    // Empty or non-numeric text counts as 0, no kinds.
    bool mek = v >= 4, mee = v == 1 || v == 3 || v == 5, ekmp = v == 2 || v == 3 || v == 6;
    if (kind == 1)
        mek = true;
    else if (kind == 2)
        mee = true;
    else if (kind == 3)
        ekmp = true;
    return ExpertMark(mek, mee, ekmp);
}

} // namespace zared::vorlask
