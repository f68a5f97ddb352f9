#pragma once

// The correspondence of the medico-economic standards to the nozologies (MES2NOZ): which
// ICD-10 codes a standard's diagnosis list covers, the rebuild of the correspondence on a date,
// and its dialog "Пересчет соответствия МЭСов нозологиям".
//
// A diagnosis list is comma-separated items, each a code or a range of codes in one of fixed
// forms (A01, A01.1, A01.10, A01-A09, A01.1-A03, A01-A03.2, A01.1-A01.5, A01.1-A03.5,
// A01.10-A01.15); items are not trimmed, so "A00, A01" does not cover A01. A list is parsed
// once into matchers and then asked about any number of codes.

#include <QDate>
#include <QDialog>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
namespace zared {
class DateBox;
}

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// The text with every occurrence of `part` replaced, scanning from the left and continuing
// after each replacement (an empty part leaves the text as it is).
QString StrReplaceAll(const QString& text, const QString& part, const QString& replacement);

// An item whose number positions hold no number.
class NozologListError : public std::runtime_error {
public:
    explicit NozologListError(const QString& item);
    const QString& item() const { return item_; }

private:
    QString item_;
};

// One standard's diagnosis list, parsed.
class NozologList {
public:
    // Throws NozologListError for an item whose numbers are not numbers.
    explicit NozologList(const QString& list);

    // The nozology code as the comparison takes it: trailing blanks dropped (the directory
    // keeps codes in 7 padded characters), a 7-character code that is not the whole list cut
    // to 6, and every "*" and "+" removed.
    QString prepare(const QString& code) const;
    // Whether the list covers `code` (as given; prepare() is applied).
    bool covers(const QString& code) const;
    // The same for a code already prepared.
    bool coversPrepared(const QString& code) const;

    const QString& text() const { return text_; }

private:
    struct Matcher {
        enum Kind { Exact, PrefixDigit, Headings, HeadDigits, HeadNumber } kind;
        QString s;       // the exact code, the prefix or the 4-character head ("A01.")
        QChar letter;    // Headings: the heading letter
        int lo = 0, hi = 0;
    };
    void addItem(const QString& item);

    QString text_;
    std::vector<Matcher> matchers_;
};

// Whether the diagnosis list `list` covers the nozology code `code`.
bool NozologInList(const QString& code, const QString& list);

// The rebuild of MES2NOZ for the standards valid on `onDate`, in one transaction: every
// nozology (in code order) gets a row for each such standard whose list covers its code.
// `progress(code, done, total)` follows each nozology. Returns the rows written; throws
// DbError, or NozologListError wrapped as std::runtime_error naming the standard and the item
// (nothing is changed then). An empty nozology directory throws EmptyNozologs.
struct EmptyNozologs : std::runtime_error {
    EmptyNozologs() : std::runtime_error("Справочник нозологий пуст") {}
};
using RebuildProgress = std::function<void(const QString& code, int done, int total)>;
int RebuildMes2Noz(db::Connection& connection, const QDate& onDate, const RebuildProgress& progress = {});

class TFormMes2NozLoad : public QDialog {
    Q_OBJECT
public:
    explicit TFormMes2NozLoad(db::Connection& connection, QWidget* parent = nullptr);

    DateBox* DEMES2NOZOn = nullptr;
    QLabel* LNozolog = nullptr;
    QProgressBar* PBLoad = nullptr;
    QPushButton* Button2 = nullptr; // "Да"
    QPushButton* Button1 = nullptr; // "Нет"

    // "Да": rebuilds on the chosen date; the dialog closes whatever the outcome, with its
    // message. Nothing happens without a date.
    void Button2Click();

private:
    db::Connection& connection_;
    bool running_ = false;
};

} // namespace zared::vorlask
