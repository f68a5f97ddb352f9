/*
 * Parses the diagnosis list of a standard into matchers, asks them which nozology codes the list
 * covers, and rebuilds the table MES2NOZ from the answers. The NozologList constructor cuts the
 * text at commas and addItem() picks a form by an item's length and punctuation; covers() then
 * normalises a code and tries the matchers until one fits. RebuildMes2Noz() parses the standards
 * valid on a date once, walks the nozologies and inserts a row per covered pair, all inside one
 * transaction. The dialog runs that rebuild on its own thread of control, so its progress callback
 * has to keep the window alive, and running_ keeps a second run from starting meanwhile.
 */
#include "FormMes2NozLoadU.h"

#include "FormMESWorkU.h"
#include "PageWidgets.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include <QCoreApplication>
#include "common/DateEdits.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace zared::vorlask {

QString StrReplaceAll(const QString& text, const QString& part, const QString& replacement)
{
    // QString::replace scans from the left and goes on after each replacement; an empty part
    // changes nothing here (Qt would put the replacement between every two characters).
    return part.isEmpty() ? text : QString(text).replace(part, replacement);
}

// The bare item is kept beside the finished message so that RebuildMes2Noz() can word its own
// error, which also names the standard.
NozologListError::NozologListError(const QString& item)
    : std::runtime_error(QStringLiteral("В перечне заболеваний элемент \"%1\" содержит не число").arg(item).toStdString()),
      item_(item)
{
}

namespace {

// Only ASCII digits count, unlike QChar::isDigit(), which accepts other Unicode digits: the
// matchers subtract u'0' to get a value, and that works for this range alone.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool allDigits(QStringView s)
{
    // Without this test the loop below would pass an empty text as a number.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!isDigit(c))
            return false;
    return true;
}

// Sub-codes of the heading h (3 characters): h itself, h + "." + one or two digits.
bool headingOrSubCode(QStringView h, QStringView d)
{
    if (d == h)
        return true;
    // The size test comes first because at(3) and mid(4) need the characters to be there. For the
    // heading A01 this takes A01.1 and A01.10, but not "A01." or A01.100.
    return (d.size() == 5 || d.size() == 6) && d.startsWith(h) && d.at(3) == u'.' && allDigits(d.mid(4));
}

} // namespace

NozologList::NozologList(const QString& list) : text_(list)
{
    // The walk: items up to each comma, then the rest, unless the rest is empty or blank.
    qsizetype from = 0;
    // "A00,A01" gives A00 from the comma branch and A01 from the rest. Each pass moves `from` past
    // the comma just found, so the loop ends when no comma is left. A trailing comma leaves an
    // empty rest, and a rest of three blanks must not reach addItem(), which would take it for a
    // heading.
    for (;;) {
        const qsizetype comma = text_.indexOf(u',', from);
        if (comma < 0) {
            const QString rest = text_.mid(from);
            if (!rest.trimmed().isEmpty())
                addItem(rest);
            break;
        }
        addItem(text_.mid(from, comma - from));
        from = comma + 1;
    }
}

// Turns one item into matchers, which add up: a code is covered when at least one fits. The length
// is tested before the punctuation in each branch, so at() stays inside the text. An item of no
// listed form adds nothing and raises no error: " A01", with its leading blank, has four
// characters and a "1" where the dot would be, so it covers nothing.
void NozologList::addItem(const QString& e)
{
    const qsizetype n = e.size();
    if (n == 0)
        return;
    auto at = [&](qsizetype k) { return e.at(k - 1); }; // 1-based, as the forms are written
    auto sub = [&](qsizetype a, qsizetype b) { return e.mid(a - 1, b - a + 1); };
    auto number = [&](qsizetype a, qsizetype len) {
        bool ok = false;
        const int v = e.mid(a - 1, len).toInt(&ok);
        // toInt() alone would accept a sign, as in "+5", so the characters are checked as well.
        // The whole item goes into the error, not just the bad part.
        if (!ok || !allDigits(QStringView(e).mid(a - 1, len)))
            throw NozologListError(e);
        return v;
    };
    auto exact = [&](const QString& s) { matchers_.push_back({Matcher::Exact, s, QChar(), 0, 0}); };
    auto prefixDigit = [&](const QString& p, int hi) { matchers_.push_back({Matcher::PrefixDigit, p, QChar(), 0, hi}); };
    // An empty range is dropped here, so the branches need not compare their ends: A01.1-A01.5
    // asks for the headings 02 to 01 and gets none.
    auto headings = [&](QChar letter, int lo, int hi) {
        if (lo <= hi)
            matchers_.push_back({Matcher::Headings, QString(), letter, lo, hi});
    };
    const QChar letter = e.at(0);

    if (n == 3) {
        // The heading with all its sub-codes.
        matchers_.push_back({Matcher::Headings, e, QChar(), -1, -1});
    } else if (n == 4 && at(4) == u'.') {
        // "A01.": taken as its heading, with every sub-code.
        matchers_.push_back({Matcher::Headings, sub(1, 3), QChar(), -1, -1});
        // The heading matcher takes no code of four characters, so "A01." itself needs its own
        // matcher.
        exact(e);
    } else if (n == 5 && at(4) == u'.') {
        exact(e);
        // A01.1 also covers its finer codes A01.10 to A01.19.
        prefixDigit(e, 9);
    } else if (n == 6 && at(4) == u'.') {
        exact(e);
    } else if (n == 7 && at(4) == u'-') {
        // The two letters must agree, since the matcher holds one letter and two numbers: A01-A09
        // becomes A with 1 to 9, while A01-B05 adds nothing.
        if (at(1) == at(5))
            headings(letter, number(2, 2), number(6, 2));
    } else if (n == 9 && at(4) == u'.' && at(6) == u'-') {
        exact(sub(1, 5));
        // The end heading is added by itself because the range below can be empty: for A03.1-A03
        // it would run from 4 to 3.
        exact(sub(7, 9));
        prefixDigit(sub(1, 5), 9);
        headings(letter, number(2, 2) + 1, number(8, 2));
    } else if (n == 9 && at(4) == u'-' && at(8) == u'.') {
        matchers_.push_back({Matcher::Headings, sub(1, 3), QChar(), -1, -1});
        exact(sub(5, 9));
        prefixDigit(sub(5, 9), number(9, 1));
        headings(letter, number(2, 2) + 1, number(6, 2));
    } else if (n == 11 && at(4) == u'.' && at(10) == u'.' && at(6) == u'-') {
        // When both ends share a heading, the digits after the dot form the range: A01.1-A01.5
        // gives the head "A01." with 1 to 5. With different headings this matcher is left out, and
        // the headings after the first come from the range below.
        if (sub(1, 3) == sub(7, 9))
            matchers_.push_back({Matcher::HeadDigits, sub(1, 4), QChar(), number(5, 1), number(11, 1)});
        exact(sub(1, 5));
        exact(sub(7, 9));
        prefixDigit(sub(1, 5), 9);
        headings(letter, number(2, 2) + 1, number(8, 2));
    } else if (n == 13 && sub(1, 3) == sub(8, 10) && at(4) == u'.' && at(11) == u'.' && at(7) == u'-') {
        // Two-digit ends are compared as numbers, and both must lie under one heading:
        // A01.10-A01.15 gives the head "A01." with 10 to 15.
        matchers_.push_back({Matcher::HeadNumber, sub(1, 4), QChar(), number(5, 2), number(12, 2)});
    }
}

QString NozologList::prepare(const QString& code) const
{
    QString d = code;
    while (!d.isEmpty() && d.back() == u' ')
        d.chop(1);
    // The cut has to come before the marks are removed: "A01.1+1" is cut to "A01.1+" and ends as
    // "A01.1", whereas removing the mark first would leave "A01.11".
    if (d.size() == 7 && d != text_)
        d.truncate(6);
    d = StrReplaceAll(d, QStringLiteral("*"), QString());
    return StrReplaceAll(d, QStringLiteral("+"), QString());
}

bool NozologList::covers(const QString& code) const { return coversPrepared(prepare(code)); }

// The comparisons are case-sensitive. The order of the matchers does not affect the answer,
// because the first fit returns true and a miss goes on to the next.
bool NozologList::coversPrepared(const QString& d) const
{
    for (const Matcher& m : matchers_) {
        switch (m.kind) {
        case Matcher::Exact:
            if (d == m.s)
                return true;
            break;
        case Matcher::PrefixDigit:
            // With the prefix A03.2 and hi 2 this takes A03.20, A03.21 and A03.22, but not A03.23
            // or A03.2 itself, which has an Exact matcher.
            if (d.size() == m.s.size() + 1 && d.startsWith(m.s) && isDigit(d.back()) && d.back().unicode() - u'0' <= m.hi)
                return true;
            break;
        case Matcher::Headings:
            // A negative lo marks a single heading held in m.s. Ranges cannot produce it, as their
            // ends are read from digits alone.
            if (m.lo < 0) {
                if (headingOrSubCode(m.s, d))
                    return true;
            } else if (d.size() >= 3 && d.at(0) == m.letter && isDigit(d.at(1)) && isDigit(d.at(2))) {
                // For A05.1 against A with 1 to 9, v is 0 * 10 + 5 = 5, which is in range; the
                // rest of the code is then checked against its own heading A05.
                const int v = (d.at(1).unicode() - u'0') * 10 + (d.at(2).unicode() - u'0');
                if (v >= m.lo && v <= m.hi && headingOrSubCode(QStringView(d).left(3), d))
                    return true;
            }
            break;
        case Matcher::HeadDigits:
            // head + n, or head + n + one digit, n a digit from lo to hi.
            if ((d.size() == 5 || d.size() == 6) && d.startsWith(m.s) && allDigits(QStringView(d).mid(4))) {
                // Only the first digit after the dot is compared, so under 1 to 5 the code A01.35
                // counts as 3 and is covered, while A01.6 is not.
                const int v = d.at(4).unicode() - u'0';
                if (v >= m.lo && v <= m.hi)
                    return true;
            }
            break;
        case Matcher::HeadNumber:
            // head + n without leading zeros, and head + "0" + n for n below 10.
            if ((d.size() == 5 || d.size() == 6) && d.startsWith(m.s) && allDigits(QStringView(d).mid(4))) {
                // The whole number after the dot counts here: for A01.05-A01.12 both A01.5 and
                // A01.05 read as 5 and are covered.
                const int v = QStringView(d).mid(4).toInt();
                const bool leadingZero = d.size() == 6 && d.at(4) == u'0';
                if (v >= m.lo && v <= m.hi && (!leadingZero || v < 10))
                    return true;
            }
            break;
        }
    }
    return false;
}

// Parses the list anew on each call; to ask about many codes, keep one NozologList as
// RebuildMes2Noz() does.
bool NozologInList(const QString& code, const QString& list) { return NozologList(list).covers(code); }

// ---- rebuild -----------------------------------------------------------------------------------

namespace {

// The numbers are QVariants so that an empty field stays apart from 0. The list is held by pointer
// because NozologList has no default constructor and is created later, inside a try block.
struct Standard {
    QString kod;
    QVariant srok, kuracia;
    std::unique_ptr<NozologList> list;
    QString upperText; // for the letter pre-selection, in any case
};

} // namespace

// The old rows are deleted first, so the promise that a failure changes nothing rests on the
// transaction: the throws below all leave before tr.commit().
int RebuildMes2Noz(db::Connection& connection, const QDate& onDate, const RebuildProgress& progress)
{
    db::Transaction tr(connection);
    connection.execute(QStringLiteral("delete from MES2NOZ"));

    db::Query noz(connection, QStringLiteral("select CODE from NOZOLOG where CODE is not null order by CODE"));
    noz.open();
    if (noz.isEmpty())
        throw EmptyNozologs();

    // Each standard valid on the date is parsed once.
    std::vector<Standard> standards;
    {
        // Both ends of the validity are inclusive, so a standard whose DATETO equals onDate still
        // counts, and an empty DATETO means no end.
        db::Query mes(connection, QStringLiteral("select KOD, NOZOLOG, KURACIA, SROK from MES"
                                                 " where DATEFROM <= :d and (DATETO >= :d or DATETO is null)"
                                                 " and NOZOLOG is not null order by KOD"));
        mes.setParam(QStringLiteral("d"), onDate);
        for (mes.open(); !mes.eof(); mes.next()) {
            Standard s;
            s.kod = mes.fieldByName(QStringLiteral("KOD")).asString();
            const QString text = mes.fieldByName(QStringLiteral("NOZOLOG")).asString();
            try {
                s.list = std::make_unique<NozologList>(text);
            } catch (const NozologListError& e) {
                // One bad item cancels the whole rebuild instead of skipping its standard, and the
                // message says where to find it.
                throw std::runtime_error(QStringLiteral("МЭС %1: в перечне заболеваний элемент \"%2\" содержит не число. "
                                                        "Пересчет соответствия отменен")
                                             .arg(s.kod, e.item())
                                             .toStdString());
            }
            s.upperText = text.toUpper();
            const db::Field k = mes.fieldByName(QStringLiteral("KURACIA"));
            const db::Field t = mes.fieldByName(QStringLiteral("SROK"));
            s.kuracia = k.isNull() ? QVariant() : QVariant(k.asInt());
            s.srok = t.isNull() ? QVariant() : QVariant(t.asInt());
            standards.push_back(std::move(s));
        }
    }

    db::Query ins(connection, QStringLiteral("insert into MES2NOZ (CODE, MES, SROK, KURACIA) values (:c, :m, :s, :k)"));
    const int total = noz.recordCount();
    int done = 0, written = 0;
    // The standards whose list holds the code's first letter, in any case: chosen once per letter.
    std::map<QChar, std::vector<const Standard*>> byLetter;
    // The pointers kept in byLetter point into `standards`, which must therefore not grow from
    // here on.
    for (noz.first(); !noz.eof(); noz.next()) {
        QString code = noz.fieldByName(QStringLiteral("CODE")).asString();
        while (!code.isEmpty() && code.back() == u' ')
            code.chop(1);
        // A blank code gets no rows but is still counted and reported below, so the progress
        // reaches the total.
        if (!code.isEmpty()) {
            const QChar letter = code.at(0).toUpper();
            auto it = byLetter.find(letter);
            if (it == byLetter.end()) {
                std::vector<const Standard*> chosen;
                // This is a cheap sieve before the matchers: for A03.1 a standard with just
                // "B01-B05" is passed over. It may let too many through, since it looks for the
                // letter anywhere in the text; covers() decides.
                for (const Standard& s : standards)
                    if (s.upperText.contains(letter))
                        chosen.push_back(&s);
                it = byLetter.emplace(letter, std::move(chosen)).first;
            }
            for (const Standard* s : it->second) {
                if (!s->list->covers(code))
                    continue;
                // The code is stored without its padding but with its "*" or "+", because covers()
                // prepares a copy of its own.
                ins.setParam(QStringLiteral("c"), code);
                ins.setParam(QStringLiteral("m"), s->kod);
                ins.setParam(QStringLiteral("s"), s->srok);
                ins.setParam(QStringLiteral("k"), s->kuracia);
                ins.exec();
                ++written;
            }
        }
        ++done;
        if (progress)
            progress(code, done, total);
    }
    tr.commit();
    return written;
}

// ---- dialog ---------------------------------------------------------------------------------

TFormMes2NozLoad::TFormMes2NozLoad(db::Connection& connection, QWidget* parent)
    : QDialog(parent), connection_(connection)
{
    setWindowTitle(QStringLiteral("Пересчет соответствия МЭСов нозологиям"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Пересчитать соответствие МЭСов нозологиям на дату"), this));
    DEMES2NOZOn = MakeDateEdit(this);
    DEMES2NOZOn->setDate(QDate::currentDate());
    row->addWidget(DEMES2NOZOn);
    row->addWidget(new QLabel(QStringLiteral("?"), this));
    layout->addLayout(row);
    auto* cur = new QHBoxLayout;
    cur->addWidget(new QLabel(QStringLiteral("Обрабатываемая нозология:"), this));
    LNozolog = new QLabel(this);
    cur->addWidget(LNozolog, 1);
    layout->addLayout(cur);
    PBLoad = new QProgressBar(this);
    PBLoad->setValue(0);
    layout->addWidget(PBLoad);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button2 = new QPushButton(QStringLiteral("Да"), this);
    Button1 = new QPushButton(QStringLiteral("Нет"), this);
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    // "Да" does not close the dialog directly; Button2Click() does so once the rebuild has ended.
    connect(Button2, &QPushButton::clicked, this, &TFormMes2NozLoad::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormMes2NozLoad::Button2Click()
{
    QDate onDate;
    // The running_ test is needed because processEvents() below can deliver events in the middle
    // of a rebuild. A date that does not read, or an empty one, leaves the dialog open.
    if (running_ || !ReadDateBox(DEMES2NOZOn, onDate) || !onDate.isValid())
        return;
    running_ = true;
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    auto& ui = dialogs::dialogs();
    bool ok = false;
    try {
        RebuildMes2Noz(connection_, onDate, [this](const QString& code, int done, int total) {
            LNozolog->setText(code);
            // A maximum of 0 would switch QProgressBar to its busy indicator, hence the floor of
            // 1.
            PBLoad->setMaximum(std::max(1, total));
            PBLoad->setValue(done);
            // The rebuild blocks the event loop, so the label and the bar are repainted from here.
            QCoreApplication::processEvents();
        });
        ok = true;
    } catch (const EmptyNozologs&) {
        // EmptyNozologs derives from std::runtime_error, so its handler must stand before the
        // general one.
        ui.error(QStringLiteral("Ошибка"), QStringLiteral("Справочник нозологий пуст"));
    } catch (const db::DbError& e) {
        ui.error(QStringLiteral("Ошибка"), QStringLiteral("Ошибка добавления соответствия МЭСа\n") + dialogs::describeFailure(e));
    } catch (const std::runtime_error& e) {
        ui.error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
    }
    if (ok)
        ui.information(QStringLiteral("Информация"), QStringLiteral("Пересчет соответствия прошел успешно."));
    // The controls are restored before the dialog closes, so the same object can be shown and run
    // again.
    Button1->setEnabled(true);
    Button2->setEnabled(true);
    PBLoad->setValue(0);
    running_ = false;
    if (ok)
        accept();
    else
        reject();
}

} // namespace zared::vorlask
