/*
 * Turns a Firebird database's own record of its procedures, functions, triggers and views into
 * sorted text lines, and compares such listings. The queries put the kind and the name first, and
 * the later steps lean on that: the object a line belongs to is read back from its first two
 * words. A caller lists two databases, may narrow one listing to the objects found in the other,
 * and then asks for the differences. No state is kept between calls, and the comparing functions
 * work on plain string lists without a database.
 */
#include "RoutineCatalogue.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QSet>

namespace zared::testing {

namespace {

// The type of a parameter or column as RDB$FIELDS keeps it, written out.
const char* const FieldColumns =
    "'type ' || f.rdb$field_type || ' subtype ' || coalesce(f.rdb$field_sub_type, 0) || ' length ' || f.rdb$field_length "
    "|| ' characters ' || coalesce(f.rdb$character_length, 0) || ' scale ' || coalesce(f.rdb$field_scale, 0) "
    "|| ' precision ' || coalesce(f.rdb$field_precision, 0) || ' charset ' || coalesce(f.rdb$character_set_id, 0) "
    "|| ' domain ' || iif(f.rdb$field_name starting 'RDB$', '-', trim(f.rdb$field_name)) "
    "|| ' domain-default ' || coalesce(f.rdb$default_source, '-') || ' domain-not-null ' || coalesce(f.rdb$null_flag, 0)";

// Appends one line to `out` for each row of `sql`, its columns joined by single blanks in the
// order selected. The column count comes from the open query, so selects of different widths share
// this one function.
void addRows(db::Connection& c, const QString& sql, QStringList& out)
{
    db::Query q(c, sql);
    for (q.open(); !q.eof(); q.next()) {
        QStringList values;
        // A null is written as a word so that it stays distinct from an empty text and the columns
        // after it keep their places. simplified() folds the line breaks of a routine's source,
        // without which one row would spread over several lines and the line-by-line comparison
        // would break.
        for (int i = 0; i < q.fieldCount(); ++i)
            values << (q.field(i).isNull() ? QStringLiteral("<null>") : q.field(i).asString().simplified());
        out << values.join(u' ');
    }
}

} // namespace

QStringList routineCatalogue(db::Connection& c)
{
    QStringList out;
    // The fragment reads its columns through the alias f, so a query that splices it in must join
    // rdb$fields under that name.
    const QString field = QString::fromLatin1(FieldColumns);
    // In SQL a null operand makes a whole concatenation null, hence the coalesce around optional
    // columns: a missing default gives "default -" and not a bare "<null>". The collation is the
    // parameter's own, else that of its field, else 0.
    addRows(c,
            "select 'procedure', trim(x.rdb$procedure_name), iif(x.rdb$parameter_type = 0, 'in', 'out'), "
            "x.rdb$parameter_number, trim(x.rdb$parameter_name), 'mechanism ' || coalesce(x.rdb$parameter_mechanism, 0), "
            "'of ' || coalesce(trim(x.rdb$relation_name) || '.' || trim(x.rdb$field_name), '-'), "
            "'not-null ' || coalesce(x.rdb$null_flag, 0), 'collation ' || coalesce(x.rdb$collation_id, f.rdb$collation_id, 0), "
            "'default ' || coalesce(x.rdb$default_source, '-'), "
                + field
                + " from rdb$procedure_parameters x join rdb$fields f on f.rdb$field_name = x.rdb$field_source "
                  "where coalesce(x.rdb$system_flag, 0) = 0",
            out);
    addRows(c,
            "select 'function', trim(x.rdb$function_name), 'argument', x.rdb$argument_position, "
            "coalesce(trim(x.rdb$argument_name), '-'), 'mechanism ' || coalesce(x.rdb$argument_mechanism, 0), "
            "'of ' || coalesce(trim(x.rdb$relation_name) || '.' || trim(x.rdb$field_name), '-'), "
            "'not-null ' || coalesce(x.rdb$null_flag, 0), 'collation ' || coalesce(x.rdb$collation_id, f.rdb$collation_id, 0), "
            "'default ' || coalesce(x.rdb$default_source, '-'), "
                + field
                + " from rdb$function_arguments x join rdb$fields f on f.rdb$field_name = x.rdb$field_source "
                  "where coalesce(x.rdb$system_flag, 0) = 0",
            out);
    // The declaration and the source of a function share one line here, so a change in either
    // shows as a change of that line.
    addRows(c,
            "select 'function', trim(rdb$function_name), 'deterministic ' || coalesce(rdb$deterministic_flag, 0), "
            "'returns ' || coalesce(rdb$return_argument, -1), 'source', coalesce(rdb$function_source, '-') "
            "from rdb$functions where coalesce(rdb$system_flag, 0) = 0",
            out);
    addRows(c,
            "select 'procedure', trim(rdb$procedure_name), 'source', coalesce(rdb$procedure_source, '-') from rdb$procedures "
            "where coalesce(rdb$system_flag, 0) = 0",
            out);
    // A trigger that belongs to no table, such as one on a database event, is listed with "on -".
    addRows(c,
            "select 'trigger', trim(rdb$trigger_name), 'on ' || coalesce(trim(rdb$relation_name), '-'), "
            "'type ' || rdb$trigger_type, 'position ' || coalesce(rdb$trigger_sequence, 0), "
            "'inactive ' || coalesce(rdb$trigger_inactive, 0), 'source', coalesce(rdb$trigger_source, '-') "
            "from rdb$triggers where coalesce(rdb$system_flag, 0) = 0",
            out);
    // Views sit in rdb$relations beside the tables; a non-null rdb$view_blr is what tells them
    // apart and keeps table columns out of the listing.
    addRows(c,
            "select 'view', trim(v.rdb$relation_name), 'column', x.rdb$field_position, trim(x.rdb$field_name), "
            "'not-null ' || coalesce(x.rdb$null_flag, 0), 'collation ' || coalesce(x.rdb$collation_id, f.rdb$collation_id, 0), "
                + field
                + " from rdb$relations v join rdb$relation_fields x on x.rdb$relation_name = v.rdb$relation_name "
                  "join rdb$fields f on f.rdb$field_name = x.rdb$field_source "
                  "where v.rdb$view_blr is not null and coalesce(v.rdb$system_flag, 0) = 0",
            out);
    addRows(c,
            "select 'view', trim(rdb$relation_name), 'source', coalesce(rdb$view_source, '-') from rdb$relations "
            "where rdb$view_blr is not null and coalesce(rdb$system_flag, 0) = 0",
            out);
    // The queries have no order by, so this sort is what makes two listings comparable by eye. It
    // goes by text: parameter 10 of a procedure comes before its parameter 2.
    out.sort();
    return out;
}

namespace {

// "procedure PROVERKI_DIAG in 0 X" gives "procedure PROVERKI_DIAG". The kind stays in the key, so
// a view and a trigger of one name remain two objects.
QString objectOf(const QString& line)
{
    return line.section(u' ', 0, 1);
}

} // namespace

// Keeps the order and any repeats of `lines`. An object found only in `of` adds nothing here; it
// shows up later, as missing, in catalogueDifferences.
QStringList linesOfObjectsIn(const QStringList& lines, const QStringList& of)
{
    QSet<QString> objects;
    for (const QString& line : of)
        objects.insert(objectOf(line));
    QStringList out;
    for (const QString& line : lines)
        if (objects.contains(objectOf(line)))
            out << line;
    return out;
}

// Compares by presence, not by position or number of occurrences, so the inputs need not be
// sorted. A changed line appears twice, once as "- " with the expected text and once as "+ " with
// the actual one, and all "- " lines come before the "+ " ones.
QString catalogueDifferences(const QStringList& expected, const QStringList& actual)
{
    const QSet<QString> e(expected.cbegin(), expected.cend());
    const QSet<QString> a(actual.cbegin(), actual.cend());
    QStringList out;
    for (const QString& line : expected)
        if (!a.contains(line))
            out << QStringLiteral("- ") + line;
    for (const QString& line : actual)
        if (!e.contains(line))
            out << QStringLiteral("+ ") + line;
    return out.join(u'\n');
}

} // namespace zared::testing
