#pragma once

// Form check of a patient's identity document: series and number against the patterns of
// the document type.

#include <QString>

namespace zared::tolvek {

struct DocPattern {
    const char* series = nullptr; // UTF-8
    const char* number = nullptr;
};

// The patterns of a document type; both null for a type without a row (0, 19, 20, > 27).
DocPattern DocPatterns(int docType);

// True when the whole of text is accepted by the regular expression pattern. A pattern that
// does not compile throws std::invalid_argument.
bool MatchesPattern(const QString& text, const QString& pattern);

// True when the (trimmed) series and number have the form the document type prescribes and
// the number is not one character repeated. Never throws.
bool CheckDocument(int docType, const QString& series, const QString& number);

} // namespace zared::tolvek
