#include "CommonU.h"
#include "SmallScreen.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"

#include <QAbstractItemView>
#include <QStyle>
#include <QToolButton>

namespace zared::vorlask {

void SetDBVersion(const QString& text)
{
    DBVersion = text.left(DBVersionMaxLength);
}

void ResetWorkingState()
{
    AuthMode = false;
    WorkYear = 0;
    TipStac = 0;
    HistTipStac = 0;
    CurOplat = 0;
    UseOplatFilter = 0;
    TemplateDir.clear();
    IntakeProgramPath.clear();
    ReportsProgramPath.clear();
    LicenseJournalDir.clear();
    ComputerName.clear();
    LicenseEditor = false;
    CurUserName.clear();
    CurPassword.clear();
    ServerOK = false;
    ReportEndDate = QDate();
    DBVersion.clear();
    DetailScrollOn = false;
    RegFilterInterrupt = RegFilterIntensive = RegFilterExtren = RegFilterKuracia = 0;
    RegFilterKsgFrom = RegFilterKsgTo = 0;
    for (QString* text : {&RegFilterResult, &RegFilterIshod, &RegFilterMkb, &RegFilterMes,
                          &RegFilterProfile, &RegFilterRaion, &RegFilterMesStac, &RegFilterExpert,
                          &RegFilterMidKd})
        text->clear();
}

QString CapitalizeFirst(const QString& s)
{
    const QString t = s.trimmed();
    if (t.isEmpty())
        return {};
    return t.left(1).toUpper() + t.mid(1).toLower();
}

QString CapitalizeWords(const QString& s)
{
    if (s.trimmed().isEmpty())
        return s;
    QString result;
    result.reserve(s.size());
    qsizetype start = 0;
    while (start < s.size()) {
        qsizetype end = start;
        while (end < s.size() && s[end] != QLatin1Char(' ') && s[end] != QLatin1Char('-'))
            ++end;
        // the separator that ends a word stays with it
        const qsizetype length = (end < s.size() ? end + 1 : end) - start;
        const QString word = s.mid(start, length);
        result += word.left(1).toUpper() + word.mid(1).toLower();
        start += length;
    }
    return result;
}

QString PadText(const QString& text, int width)
{
    if (text.size() > width)
        return text.left(qMax(0, width - 2)) + QStringLiteral("..");
    return text.rightJustified(width, QLatin1Char(' '));
}

int LastPos(const QString& subStr, const QString& s)
{
    if (subStr.isEmpty())
        return 1;
    const qsizetype at = s.lastIndexOf(subStr);
    if (at < 0)
        return 0;
    return int(s.size() - (at + subStr.size()) + 1);
}

int LevelCode(const QString& level)
{
    if (level == QStringLiteral("Р"))
        return 51;
    if (level == QStringLiteral("Г"))
        return 52;
    if (level == QStringLiteral("К"))
        return 53;
    return 0;
}

namespace {

QString builtInMonthName(int month)
{
    static const char* const names[12] = {"январь", "февраль", "март",     "апрель",
                                          "май",    "июнь",    "июль",     "август",
                                          "сентябрь", "октябрь", "ноябрь", "декабрь"};
    if (month < 1 || month > 12)
        return {};
    return QString::fromUtf8(names[month - 1]);
}

// The names a running report shows (ScopedMonthNames); empty: the built-in ones.
QStringList& runMonthNames()
{
    static QStringList names;
    return names;
}

} // namespace

QString MonthName(int month)
{
    if (month < 1 || month > 12)
        return {};
    const QStringList& names = runMonthNames();
    if (month <= names.size() && !names[month - 1].isEmpty())
        return names[month - 1];
    return builtInMonthName(month);
}

QStringList ReadMonthNames(db::Connection& connection)
{
    QStringList names;
    for (int m = 1; m <= 12; ++m)
        names << builtInMonthName(m);
    db::Query q(connection, QStringLiteral("select ID, NAME from MONTHS where ID between 1 and 12"));
    for (q.open(); !q.eof(); q.next()) {
        const db::Field& name = q.fieldByName(QStringLiteral("NAME"));
        if (!name.isNull() && !name.asString().isEmpty())
            names[q.fieldByName(QStringLiteral("ID")).asInt() - 1] = name.asString();
    }
    return names;
}

QString InsurerBookName(db::Connection& connection, const QString& code)
{
    QString name;
    if (connection.isOpen()) {
        try {
            name = connection
                       .scalar(QStringLiteral("select first 1 COMP_NAME from COMPANY where trim(COMP_CODE) = :code"),
                               {{QStringLiteral("code"), code}})
                       .toString()
                       .trimmed();
        } catch (const std::exception&) {
            // A book that cannot be read names the insurer by its code.
            name.clear();
        }
    }
    return name.isEmpty() ? QStringLiteral("СМО ") + code : name;
}

ScopedMonthNames::ScopedMonthNames(const QStringList& names)
    : previous_(runMonthNames())
{
    if (!names.isEmpty())
        runMonthNames() = names;
}

ScopedMonthNames::~ScopedMonthNames()
{
    runMonthNames() = previous_;
}

QString MonthNameOfDate(const QDate& date)
{
    return builtInMonthName(date.month());
}

quint16 YearOfDate(const QDate& date)
{
    return quint16(date.year());
}

quint16 MonthOfDate(const QDate& date)
{
    return quint16(date.month());
}

quint16 DayOfDate(const QDate& date)
{
    return quint16(date.day());
}

void MonthBounds(quint8 month, QDate& firstDay, QDate& lastDay)
{
    const QDate first(WorkYear, month, 1);
    if (month < 1 || month > 12 || WorkYear < 1 || !first.isValid())
        throw DateEncodeError();
    firstDay = first;
    lastDay = first.addMonths(1).addDays(-1);
}

QDate FirstDayOfPrevMonth(const QDate& today)
{
    const QDate first(today.year(), today.month(), 1);
    return first.addMonths(-1);
}

QDate FirstDayOfPrevMonth()
{
    return FirstDayOfPrevMonth(os::hostFacts().now().date());
}

QString GetHostByIP(const QString& ip)
{
    return os::hostFacts().hostByIp(ip);
}

void SwitchKeyboard(const QString& lang)
{
    const QString code = lang.toUpper();
    if (code == QLatin1String("RU"))
        os::hostFacts().activateKeyboardLayout(QStringLiteral("00000419"));
    else if (code == QLatin1String("EN"))
        os::hostFacts().activateKeyboardLayout(QStringLiteral("00000409"));
}

bool SetBdeIbDefaults(registry::Registry& engineSettings)
{
    if (!engineSettings.isOpen() || !engineSettings.keyExists(BdeIbOpenKey))
        return false;
    const struct {
        const char* name;
        const char* value;
    } defaults[] = {{"COMMIT RETAIN", "FALSE"}, {"ROLE NAME", ""}, {"WAIT ON LOCKS", "FALSE"}};
    for (const auto& d : defaults) {
        const QString name = BdeIbOpenKey + QLatin1Char('/') + QLatin1String(d.name);
        if (!engineSettings.valueExists(name))
            engineSettings.writeString(name, QLatin1String(d.value));
    }
    return true;
}

bool SetBdeIbDefaults()
{
    registry::Registry engine(QStringLiteral("Borland"), QStringLiteral("Database Engine"));
    if (!engine.open(false))
        return false;
    return SetBdeIbDefaults(engine);
}

void KeepMenuArrowClear(QToolButton* button)
{
    // A split button has its own arrow segment; the others get the arrow in the lower right
    // corner over centred text, so the text is given the arrow's room on both sides.
    if (!button || button->popupMode() == QToolButton::MenuButtonPopup)
        return;
    const int arrow = button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
    button->setMinimumWidth(button->sizeHint().width() + 2 * arrow);
}

int DigitsColumnWidth(const QAbstractItemView& grid, int digits)
{
    // An item view draws a cell's text inside the focus frame's margin and one pixel more on
    // either side; the grid line takes one more.
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    return grid.fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('0'))) + 2 * margin + 2;
}

} // namespace zared::vorlask
