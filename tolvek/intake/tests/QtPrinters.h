#pragma once

// Readable act lines in GoogleTest failure messages.

#include <QString>
#include <QStringList>
#include <ostream>


// Lines compared as one text, so that a failure shows both sides readably.
#define EXPECT_LINES(actual, ...) \
    EXPECT_EQ((actual).join(QLatin1Char('\n')).toStdString(), QStringList(__VA_ARGS__).join(QLatin1Char('\n')).toStdString())
