#include "DatedBook.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/log/Log.h"
#include "platform/os/HostFacts.h"

#include <stdexcept>

namespace zared::vorlask {

namespace {

QString shortDate(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

} // namespace

DatedBookTexts mesBookTexts()
{
    DatedBookTexts t;
    t.bookName = QStringLiteral("МЭС");
    t.startRequired = QStringLiteral("Дата начала действия МЭСов должна быть задана обязательно");
    t.periodTaken = QStringLiteral("Программа определила что на данный период уже существуют МЭСы, проверьте "
                                   "корректность дат или воспользуйтесь удалением МЭСов на дату");
    t.closeQuestion = QStringLiteral(
        "Программа обнаружила МЭСы с открытой датой окончания. Предлагается закрыть данные МЭС датой на 1 "
        "день меньше чем загружаемые. В противном случае новые МЭСы не будут загружены. Закрыть старые МЭСы датой ");
    t.closed = QStringLiteral("МЭСы были успешно закрыты, теперь можно загрузить новые МЭСы");
    t.closeUndone = QStringLiteral("Новые МЭСы не загружены, прежние МЭСы остаются действующими");
    t.closeFailed = QStringLiteral("Программе не удалось закрыть МЭСы. Операция отменена");
    t.eraseDateInvalid = QStringLiteral("Дата задана не верно. Операция отменена");
    t.eraseQuestion = QStringLiteral("Вы уверены что хотите удалить все МЭСы, действующие на дату ");
    t.eraseAllQuestion = QStringLiteral("Вы уверены что хотите удалить все МЭСы?");
    return t;
}

DatedBook::DatedBook(db::Connection& connection, QString table, DatedBookTexts texts, db::SqlFragment scope)
    : connection_(connection), table_(std::move(table)), texts_(std::move(texts)), scope_(std::move(scope))
{
    db::SqlFragment::identifier(table_); // refuses anything but a plain table name
}

DatedBookHold::DatedBookHold() = default;

DatedBookHold::~DatedBookHold()
{
    try {
        // The row then names this workstation as the last to take the book.
        if (unit_)
            unit_->commit();
    } catch (const std::exception&) {
        // Let go all the same: the attachment goes with its unit of work.
    }
    unit_.reset();
    connection_.reset();
}

QString DatedBook::busyMessage() const
{
    return QStringLiteral("Справочник \"%1\" сейчас загружается или удаляется на другом рабочем месте. "
                          "Дождитесь окончания этой работы и повторите.")
        .arg(texts_.bookName.isEmpty() ? table_ : texts_.bookName);
}

std::unique_ptr<DatedBookHold> DatedBook::hold() const
{
    auto out = std::make_unique<DatedBookHold>();
    const QVariantMap book{{QStringLiteral("book"), table_.toUpper()}};
    try {
        if (connection_.scalar(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = 'DATED_BOOK_LOADS'"))
                .toInt()
            == 0)
            return out;
        // An attachment of its own, whose unit of work lives as long as the load and never waits:
        // the load's own writes go on the connection the book works on.
        out->connection_ = std::make_unique<db::Connection>(db::StatementPath::Direct);
        // One row held: the engine's own page cache, not the one the workplace's connection may
        // have been sized with for reading a year (in-process each attachment maps one of its own).
        out->connection_->open(connection_.params().sideAttachment());
        try {
            out->connection_->execute(QStringLiteral("insert into DATED_BOOK_LOADS (BOOK) select cast(:book as varchar(31)) "
                                                     "from rdb$database where not exists "
                                                     "(select 1 from DATED_BOOK_LOADS where BOOK = :book)"),
                                      book);
        } catch (const db::DbError&) {
            // Another workstation put the row in at the same moment: it is there.
        }
        out->unit_ = std::make_unique<db::Transaction>(*out->connection_, db::LockWait::Refuse);
        QVariantMap p = book;
        p.insert(QStringLiteral("holder"), os::workstationName().left(255));
        out->connection_->execute(QStringLiteral("update DATED_BOOK_LOADS set HOLDER = :holder, STARTED = current_timestamp "
                                                 "where BOOK = :book"),
                                  p);
        return out;
    } catch (const db::DbError& e) {
        if (e.heldElsewhere()) {
            out.reset();
            dialogs::dialogs().warning(QStringLiteral("Внимание"), busyMessage());
            return nullptr;
        }
        // The book cannot be held here (the engine refused the attachment or the row): the work
        // goes on as it would without the table, and the log says why.
        log::write(QStringLiteral("Справочник %1 не удалось закрепить за рабочим местом на время загрузки: %2")
                       .arg(table_, e.message()));
        out.reset();
        return std::make_unique<DatedBookHold>();
    }
}

QString DatedBook::where(const QString& condition) const
{
    return QStringLiteral(" where (%scope) and (") + condition + QLatin1Char(')');
}

namespace {

void bindScope(db::Query& q, const db::SqlFragment& scope)
{
    q.setMacro(QStringLiteral("scope"), scope.isEmpty() ? db::SqlFragment::neutral() : scope);
}

} // namespace

QString DatedBook::checkPeriod(const QDate& from, const QDate& to) const
{
    if (!from.isValid())
        return texts_.startRequired;
    // A period meets a row when it starts before the row ends (an open row never ends) and
    // ends on or after the row's start (an open period never ends). This holds the old
    // tests (start or end inside a row, start after an open row's start, an open start on or
    // before a row) and also refuses a period that encloses a row whole.
    QString condition = QStringLiteral("(DATETO is null or DATETO >= :dfrom)");
    if (to.isValid())
        condition += QStringLiteral(" and DATEFROM <= :dto");
    else
        condition = QStringLiteral("(DATETO is not null and DATETO >= :dfrom) or DATEFROM >= :dfrom");
    db::Query q(connection_, QStringLiteral("select first 1 1 from ") + table_ + where(condition));
    bindScope(q, scope_);
    q.setParam(QStringLiteral("dfrom"), from);
    if (to.isValid())
        q.setParam(QStringLiteral("dto"), to);
    q.open();
    return q.isEmpty() ? QString() : texts_.periodTaken;
}

bool DatedBook::hasOpenRows() const
{
    db::Query q(connection_, QStringLiteral("select first 1 1 from ") + table_ + where(QStringLiteral("DATETO is null")));
    bindScope(q, scope_);
    q.open();
    return !q.isEmpty();
}

QString DatedBook::laterRowRefusal(const QDate& from) const
{
    QString names;
    for (const QString& c : rowNames_)
        names += QStringLiteral(", ") + db::SqlFragment::identifier(c).text();
    db::Query q(connection_, QStringLiteral("select first 1 DATEFROM, DATETO") + names + QStringLiteral(" from ") + table_
                                 + where(QStringLiteral("DATEFROM >= :dfrom")) + QStringLiteral(" order by DATEFROM"));
    bindScope(q, scope_);
    q.setParam(QStringLiteral("dfrom"), from);
    q.open();
    if (q.isEmpty())
        return QString();
    QStringList keys;
    for (const QString& c : rowNames_)
        keys << c.toUpper() + QStringLiteral(" = ") + q.fieldByName(c).asString();
    const db::Field to = q.fieldByName(QStringLiteral("DATETO"));
    return QStringLiteral("Загрузка с %1 невозможна: в справочнике %2 есть строка%3, действующая с %4 %5. Она начинается "
                          "не раньше загружаемого периода, и закрыть её датой %6 нельзя. Удалите её (удаление на дату) "
                          "или выберите другую дату начала")
        .arg(shortDate(from), table_, keys.isEmpty() ? QString() : QStringLiteral(" (") + keys.join(QStringLiteral(", ")) + u')',
             shortDate(q.fieldByName(QStringLiteral("DATEFROM")).asDate()),
             to.isNull() ? QStringLiteral("без даты окончания") : QStringLiteral("по ") + shortDate(to.asDate()),
             shortDate(from.addDays(-1)));
}

int DatedBook::closeRows(const QDate& closeDate, const QString& which)
{
    const QString refusal = [&] {
        // The rows `which` selects that start after the close date would end before they start.
        db::Query q(connection_, QStringLiteral("select first 1 1 from ") + table_
                                     + where(QStringLiteral("(") + which + QStringLiteral(") and DATEFROM > :close")));
        bindScope(q, scope_);
        q.setParam(QStringLiteral("close"), closeDate);
        q.open();
        return q.isEmpty() ? QString() : laterRowRefusal(closeDate.addDays(1));
    }();
    if (!refusal.isEmpty())
        throw db::DbError(refusal);
    db::Query close(connection_, QStringLiteral("update ") + table_ + QStringLiteral(" set DATETO = :close")
                                     + where(QStringLiteral("(") + which + QStringLiteral(") and DATEFROM <= :close")));
    bindScope(close, scope_);
    close.setParam(QStringLiteral("close"), closeDate);
    return close.exec();
}

DatedBook::Outcome DatedBook::load(const QDate& from, const QDate& to, const Loader& loader)
{
    auto& ui = dialogs::dialogs();
    // First of all: a load running elsewhere is told now, not after waiting on its rows.
    const std::unique_ptr<DatedBookHold> held = hold();
    if (!held)
        return Outcome::Refused;
    if (!from.isValid()) {
        ui.message(texts_.dateMissingKind, texts_.dateMissingCaption, texts_.startRequired);
        return Outcome::Refused;
    }
    if (to.isValid() && to < from) {
        ui.error(texts_.caption, texts_.periodReversed);
        return Outcome::Refused;
    }
    const QString refusal = checkPeriod(from, to);
    if (!refusal.isEmpty()) {
        ui.error(texts_.caption, refusal);
        return Outcome::Refused;
    }
    // An open period after open rows: they are closed the day before, with the user's consent.
    const bool closeOpen = !to.isValid() && hasOpenRows();
    if (closeOpen) {
        const QDate closeDate = from.addDays(-1);
        if (ui.question(texts_.closeQuestionCaption, texts_.closeQuestion + shortDate(closeDate) + QLatin1Char('?'),
                        dialogs::Buttons::YesNo, dialogs::Answer::Yes, dialogs::QuestionIcon::Warning)
            != dialogs::Answer::Yes)
            return Outcome::Declined;
    }

    db::Transaction tr(connection_);
    if (closeOpen) {
        try {
            closeRows(from.addDays(-1), QStringLiteral("DATETO is null"));
        } catch (const db::DbError& e) {
            tr.rollback();
            ui.error(texts_.caption, texts_.closeFailed + QLatin1Char('\n') + e.message());
            return Outcome::Failed;
        }
        // Told in the order things happen: the old rows are closed, then the new ones are
        // asked for and loaded. Closing and loading stay one unit: a load that does not come
        // through takes the closing back, and says so.
        ui.information(QStringLiteral("Информация"), texts_.closed);
    }
    const QString undone = closeOpen ? QLatin1Char('\n') + texts_.closeUndone : QString();
    try {
        if (!loader(from, to)) {
            tr.rollback();
            if (closeOpen)
                ui.information(QStringLiteral("Информация"), texts_.closeUndone);
            return Outcome::Cancelled;
        }
        tr.commit();
    } catch (const db::DbError& e) {
        tr.rollback();
        ui.error(texts_.caption, dialogs::describeFailure(e) + undone);
        return Outcome::Failed;
    } catch (const dbf::DbfError& e) {
        tr.rollback();
        ui.error(texts_.caption, e.message() + undone);
        return Outcome::Failed;
    } catch (const std::runtime_error& e) {
        tr.rollback();
        ui.error(texts_.caption, dialogs::describeFailure(e) + undone);
        return Outcome::Failed;
    }
    return Outcome::Loaded;
}

int DatedBook::eraseOnDate(const QDate& date, const QString& typed)
{
    auto& ui = dialogs::dialogs();
    if (!date.isValid()) {
        ui.message(texts_.dateMissingKind, texts_.dateMissingCaption, texts_.eraseDateInvalid);
        return -1;
    }
    if (ui.question(QStringLiteral("Подтверждение"), texts_.eraseQuestion + typed + QLatin1Char('?'),
                    dialogs::Buttons::YesNo, dialogs::Answer::Yes, dialogs::QuestionIcon::Warning)
        != dialogs::Answer::Yes)
        return -1;
    const std::unique_ptr<DatedBookHold> held = hold();
    if (!held)
        return -1;
    db::Transaction tr(connection_);
    if (eraseDerived_)
        eraseDerived_(date);
    db::Query q(connection_, QStringLiteral("delete from ") + table_
                                 + where(QStringLiteral("DATEFROM <= :d and (DATETO >= :d or DATETO is null)")));
    bindScope(q, scope_);
    q.setParam(QStringLiteral("d"), date);
    const int n = q.exec();
    tr.commit();
    return n;
}

int DatedBook::eraseAll()
{
    if (dialogs::dialogs().question(QStringLiteral("Подтверждение"), texts_.eraseAllQuestion, dialogs::Buttons::YesNo,
                                    dialogs::Answer::Yes, dialogs::QuestionIcon::Warning)
        != dialogs::Answer::Yes)
        return -1;
    const std::unique_ptr<DatedBookHold> held = hold();
    if (!held)
        return -1;
    db::Transaction tr(connection_);
    if (eraseDerived_)
        eraseDerived_(QDate());
    db::Query q(connection_, QStringLiteral("delete from ") + table_ + where(QStringLiteral("1=1")));
    bindScope(q, scope_);
    const int n = q.exec();
    tr.commit();
    return n;
}

} // namespace zared::vorlask
