#pragma once

// Whether a diagnosis code falls under a clinical-statistical group's list of diagnosis codes
// and code ranges ("I20-I25,K35.8,S72.001"), and the text replacement the matcher uses.

#include <QString>

#include <stdexcept>

namespace zared::vorlask {

// A range item whose number positions hold no digits ("I2X-I25"): the list in the group book is
// broken, and the report stops with this error rather than count stages under a wrong group.
class DiagListError : public std::runtime_error {
public:
    explicit DiagListError(const QString& item);
};

// True when Code falls under at least one item of List. Forms of an item: a category "I20"
// (with its sub-codes "I20.1", "I20.11"), "I20.", "I20.1", "I20.11", "S72.001", the ranges
// "I20-I25", "I20.1-I25", "I20-I25.9", "I20.1-I20.5", "I20.1-I25.9" and "I20.10-I20.19". A code
// of 7 characters is cut to 6 unless it is the whole list; "*" and "+" are dropped from the code;
// a list starting "F10.0-" is read as "F10-". Throws DiagListError for a range with non-digits.
bool DiagInCodeList(QString Code, QString List);

// S with every occurrence of Old replaced by New, left to right.
void ReplaceAllText(const QString& S, const QString& Old, const QString& New, QString& Result);

} // namespace zared::vorlask
