#pragma once

#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

namespace zared::vorlask::test {

// Whether a label's text, laid out as the label lays it out, fits the room the label has.
inline ::testing::AssertionResult ShowsWholeText(const QLabel* l)
{
    QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const QFontMetrics fm = l->fontMetrics();
    if (l->indent() < 0 && l->frameWidth() > 0)
        room.adjust(fm.horizontalAdvance(QLatin1Char('x')) / 2, 0, 0, 0);
    const int flags = int(l->alignment()) | (l->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect need = fm.boundingRect(room, flags, l->text());
    if (need.width() <= room.width() && need.height() <= room.height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << l->text().toStdString() << "\" needs " << need.width() << "x"
                                         << need.height() << ", has " << room.width() << "x" << room.height();
}

} // namespace zared::vorlask::test
