// Smart-folder criteria as SQL: the field table made at every opening, and
// the where-clause of a tree of conditions over the library's book select.
//
// Values reach the clause only as literals: text quoted with its quotes
// doubled, numbers only when they are numbers. A field whose column the
// library's tables lack is refused with a message naming the field, never
// turned into a statement that fails.
#include "library/Database.h"

#include "library/DatabaseRows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QtDebug>

#include <cmath>

#include <sqlite3.h>

using namespace dbrows;

namespace {

// Literals only, so the table is constant data; addDefaultFields turns each row into a Field. The
// name is the key that criteria use, and the column must be spelled as in the library's tables.
struct FieldRow {
    const char* name;
    int type;
    qint64 tag;
    const char* column;
    bool visible;
    int width;
};
// The fields of smart folders, in the order they are made.
const FieldRow kFields[] = {
    {"Publisher", Field::Flag, 405, "publisher", true, 17},
    {"Flagged", Field::Flag, 406, "marked_flag", true, 17},
    {"Comments", Field::Number, 410, "comment_flag", false, 15},
    {"GUID", Field::Number, 400, "book_id", false, 72},
    {"Subject", Field::Text, 401, "title", true, 472},
    {"Folder", Field::FolderScope, 408, "folder_id", false, 130},
    {"Date", Field::Date, 403, "date", true, 152},
    {"Author", Field::Text, 402, "sender", true, 138},
    {"Link", Field::Text, 409, "link", false, 138},
    {"Text", Field::Text, 407, "text", false, 152},
    {"Language", Field::Text, 413, "language", false, 152},
    {"Headlines", Field::Text, 411, "description", false, 100},
    {"Category", Field::Text, 412, "category", false, 100},
};

// The SQL form of each operator (index: the code); %1 takes the value.
QString sqlForm(int op)
{
    // Number and date operators share a form where the comparison is the same. The contains-forms
    // bring their own quotes, so their value must be escaped but not quoted again. Under and
    // NotUnder have no form here: sqlScopeForFolder writes those.
    switch (op) {
    case Criteria::Is: return QStringLiteral("=%1");
    case Criteria::IsNot: return QStringLiteral("<>%1");
    case Criteria::IsLessThan:
    case Criteria::IsBefore: return QStringLiteral("<%1");
    case Criteria::IsGreaterThan:
    case Criteria::IsAfter: return QStringLiteral(">%1");
    case Criteria::IsLessThanOrEqual:
    case Criteria::IsOnOrBefore: return QStringLiteral("<=%1");
    case Criteria::IsGreaterThanOrEqual:
    case Criteria::IsOnOrAfter: return QStringLiteral(">=%1");
    case Criteria::Contains: return QStringLiteral(" regexp '%1'");
    case Criteria::NotContains: return QStringLiteral(" not regexp '%1'");
    default: return {};
    }
}

QString quoted(const QString& text) { return QLatin1Char('\'') + SQLDatabase::prepareStringForQuery(text) + QLatin1Char('\''); }

// The value as it goes into a form: inside the quotes the contains-forms
// bring, else a literal of its own (a number only when it is one).
QString fill(const QString& form, int op, const QString& value, bool numeric)
{
    // The text stays a pattern for regexp, with just its quotes doubled. This comes before the
    // numeric test, so a number field searched with Contains is matched as text too.
    if (op == Criteria::Contains || op == Criteria::NotContains)
        return form.arg(SQLDatabase::prepareStringForQuery(value));
    if (numeric) {
        // Whole numbers are tried first because a double cannot hold every 64-bit integer: above
        // 2^53 an id would be rounded to a neighbour. " 42 " gives =42.
        bool isInt = false;
        const qint64 i = value.trimmed().toLongLong(&isInt);
        if (isInt)
            return form.arg(i);
        bool isReal = false;
        const double d = value.trimmed().toDouble(&isReal);
        if (isReal && std::isfinite(d))
            return form.arg(QString::number(d, 'g', 17));
    }
    return form.arg(quoted(value));
}

// Milliseconds become seconds with six decimals, so 1500 gives 1.500000.
QString seconds(const QDateTime& t) { return QString::asprintf("%f", double(t.toMSecsSinceEpoch()) / 1000.0); }

} // namespace

void Database::addField(const QString& name, int type, qint64 tag, const QString& sqlField, bool visible, int width)
{
    auto f = std::make_unique<Field>();
    f->name = name;
    // Only the display name is translated; lookups such as fieldByName("Text") depend on the
    // untranslated one.
    f->displayName = QCoreApplication::translate("Database", name.toUtf8().constData());
    f->sqlField = sqlField;
    f->type = type;
    f->tag = tag;
    f->visible = visible;
    f->width = width;
    // The map borrows the pointer and m_fieldsOrdered owns the Field. The pointer is taken before
    // the move, which leaves the object at the same address.
    m_fieldsByName.insert(name, f.get());
    m_fieldsOrdered.push_back(std::move(f));
}

void Database::addDefaultFields()
{
    // Starting from empty lets this run again without doubling the fields, but it destroys the old
    // ones: a Field pointer from an earlier call must not be kept across it.
    m_fieldsOrdered.clear();
    m_fieldsByName.clear();
    for (const FieldRow& r : kFields)
        addField(QString::fromLatin1(r.name), r.type, r.tag, QString::fromLatin1(r.column), r.visible, r.width);
}

const Field* Database::fieldByName(const QString& name) const { return m_fieldsByName.value(name, nullptr); }

QList<const Field*> Database::arrayOfFields() const
{
    QList<const Field*> out;
    for (const auto& f : m_fieldsOrdered)
        out.append(f.get());
    return out;
}

QSet<QString> Database::criteriaColumns()
{
    // The columns of the book select a clause is written for: the records,
    // their metadata, and list membership for the folder field.
    QSet<QString> columns;
    for (const char* table : {"ebooks_local", "ebooks_meta", "collection_books"}) {
        auto r = query(QStringLiteral("select name from pragma_table_info(?)"), {QString::fromLatin1(table)});
        if (!r)
            continue;
        for (const SQLRow row : *r)
            columns.insert(row.stringForColumnAtIndex(0));
    }
    return columns;
}

// Joins one term per usable condition, without nesting. An empty result means either a refused
// field or no usable conditions; the error alone tells the two apart.
QString Database::criteriaToSQL(const CriteriaTree& tree, wf::Error* error)
{
    const QSet<QString> columns = criteriaColumns();
    const Field* subject = fieldByName(QStringLiteral("Subject"));
    QString clause;
    bool first = true;
    for (const Criteria& c : tree.criteria()) {
        const Field* field = fieldByName(c.field());
        const bool textSearch = field && field->name == QLatin1String("Text");
        // A Text condition is searched in the title as well, so it needs both columns.
        if (!field || !columns.contains(field->sqlField) ||
            (textSearch && (!subject || !columns.contains(subject->sqlField)))) {
            wf::setError(error, wf::NSCocoaErrorDomain, 256,
                         QStringLiteral("Criteria field %1 does not have an associated database field").arg(c.field()));
            return {};
        }
        const int op = c.criteriaOperator();
        // A condition with an unknown operator is left out and the others still count, unlike an
        // unknown field, which ends the whole clause.
        if (op < Criteria::Is || op > Criteria::NotUnder)
            continue;
        const bool under = op == Criteria::Under || op == Criteria::NotUnder;
        if (under && field->type != Field::FolderScope) {
            qWarning("Under operators only valid for folder field types");
            continue;
        }
        QString term;
        const QString col = field->sqlField;
        switch (field->type) {
        case Field::Number:
        case Field::Text: {
            const QString form = fill(sqlForm(op), op, c.value(), field->type == Field::Number);
            // Contains "it's" becomes (text regexp 'it''s' or title regexp 'it''s'). The
            // parentheses hold the "or" together when terms are joined with "and". The four values
            // go in with one arg call, so a "%1" in the user's text is not taken for a place to
            // fill.
            term = textSearch ? QStringLiteral("(%1%2 or %3%4)").arg(col, form, subject->sqlField, form) : col + form;
            break;
        }
        case Field::Flag:
            // The comparison is exact: "Yes" gives 1 and any other text, even "yes", gives 0.
            term = col + sqlForm(op).arg(c.value() == QLatin1String("Yes") ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        case Field::Date: {
            const QString value = c.value().toLower();
            // Any value but the two names below leaves the day at today.
            QDate day = QDate::currentDate();
            int days = 1;
            if (value == QLatin1String("yesterday")) {
                day = day.addDays(-1);
            } else if (value == QLatin1String("last week")) {
                // Seven days that end with today: on the 10th the range starts on the 4th and
                // stops before the 11th.
                day = day.addDays(-6);
                days = 7;
            }
            const QDateTime start(day, QTime(0, 0, 0), Qt::LocalTime);
            if (op == Criteria::Is) {
                // The end is excluded, so a time at midnight belongs to one day only. addDays
                // counts calendar days in local time, which keeps a day of 23 or 25 hours whole.
                // No parentheses are needed, as "and" binds tighter than "or".
                term = col + QStringLiteral(">=%1 and %2<%3").arg(seconds(start), col, seconds(start.addDays(days)));
            } else {
                QDateTime t = start;
                // These two compare with the day's last second: "after yesterday" must leave out
                // all of yesterday, while "before yesterday" compares with its midnight.
                if (op == Criteria::IsAfter || op == Criteria::IsOnOrBefore)
                    t = QDateTime(day, QTime(23, 59, 59), Qt::LocalTime);
                term = col + sqlForm(op).arg(seconds(t));
            }
            break;
        }
        case Field::FolderScope: {
            // Bit 1 asks for equality and bit 2 for the subfolders too, so Under is 3 and NotUnder
            // is 2.
            int flags = 0;
            switch (op) {
            case Criteria::Is: flags = 1; break;
            case Criteria::IsNot: flags = 0; break;
            case Criteria::Under: flags = 3; break;
            case Criteria::NotUnder: flags = 2; break;
            default: qWarning("Invalid operator for folder field type"); break;
            }
            term = sqlScopeForFolder(folderFromName(c.value()), flags);
            break;
        }
        default:
            continue;
        }
        if (term.isEmpty())
            continue;
        // The joiner depends on the terms written so far, not on the position in the tree, so a
        // skipped condition leaves no stray "and" or "or".
        if (!first)
            clause += tree.condition() == CriteriaTree::Any ? QStringLiteral(" or ") : QStringLiteral(" and ");
        clause += term;
        first = false;
    }
    // There are no outer parentheses: with Any, a caller that adds a further "and" must wrap the
    // clause first.
    return clause;
}

QString Database::sqlScopeForFolder(const Folder* folder, int flags) const
{
    const Field* field = fieldByName(QStringLiteral("Folder"));
    const QString col = field ? field->sqlField : QStringLiteral("folder_id");
    const bool is = flags & 1;
    const QString op = is ? QStringLiteral("=") : QStringLiteral("<>");
    // An unknown folder still gives a complete term, so the statement around it stays valid.
    if (!folder)
        return col + op + QLatin1Char('0');
    // A group is expanded even without bit 2; any other folder is then compared by its own id
    // alone.
    if (!folder->isGroupFolder() && !(flags & 2))
        return col + op + QString::number(folder->itemId());
    QStringList terms;
    const QList<Folder*> folders = arrayOfSubFolders(folder);
    for (const Folder* f : folders)
        terms << col + op + QString::number(f->itemId());
    // Inequalities need "and": with ids 7 and 9, "<>7 or <>9" would hold for every folder, while
    // (folder_id<>7 and folder_id<>9) leaves out both.
    const QString joined = terms.join(is ? QStringLiteral(" or ") : QStringLiteral(" and "));
    return terms.size() >= 2 ? QLatin1Char('(') + joined + QLatin1Char(')') : joined;
}

CriteriaTree Database::searchStringToTree(const QString& text) const
{
    CriteriaTree tree;
    tree.addCriteria(Criteria(QStringLiteral("Text"), Criteria::Contains, text));
    return tree;
}

std::optional<CriteriaTree> Database::criteriaForFolder(qint64 folderId, const QString& searchString) const
{
    // Id 0 searches without a folder, and this is the one case that uses searchString.
    if (folderId == 0)
        return searchStringToTree(searchString);
    const Folder* folder = folderFromID(folderId);
    if (!folder)
        return std::nullopt;
    CriteriaTree tree;
    // The condition carries the folder's name, not its id; criteriaToSQL finds the folder again
    // through folderFromName, so a rename in between loses it.
    tree.addCriteria(Criteria(QStringLiteral("Folder"), Criteria::Under, folder->name()));
    return tree;
}
