#pragma once
// The small query language of smart folders: conditions (Criteria) on named
// fields (Field) joined by "all" or "any" (CriteriaTree), kept as a short
// XML text. The library turns a tree into a where-clause
// (Database::criteriaToSQL). Nothing builds smart folders yet: the fields
// are made at every opening and the rest waits for its first user.
//
// Plain values, any thread. The XML text is parsed defensively (it may come
// from elsewhere one day): what does not parse gives an empty tree.
#include <QList>
#include <QString>

// One field a condition can name: its column in the library's select and
// its kind.
class Field {
public:
    enum Type : int { Number = 1, Date = 2, Text = 3, Flag = 4, FolderScope = 5 };

    QString name;
    QString displayName;  // the name, localised
    QString sqlField;     // the column
    int type = Text;
    qint64 tag = 0;
    int width = 0;        // of its column in a list
    bool visible = false;

    // "('%@', displayName='%@', sqlField='%@', tag=%ld, width=%d, visible=%d)".
    QString description() const;
};

class Criteria {
public:
    // Operator codes, as stored.
    enum Operator : int {
        Is = 1,
        IsNot = 2,
        IsLessThan = 3,
        IsGreaterThan = 4,
        IsLessThanOrEqual = 5,
        IsGreaterThanOrEqual = 6,
        Contains = 7,
        NotContains = 8,
        IsBefore = 9,
        IsAfter = 10,
        IsOnOrBefore = 11,
        IsOnOrAfter = 12,
        Under = 13,
        NotUnder = 14,
    };

    Criteria() = default;
    Criteria(const QString& field, int op, const QString& value) : m_field(field), m_value(value), m_operator(op) {}

    QString field() const { return m_field; }
    void setField(const QString& f) { m_field = f; }
    QString value() const { return m_value; }
    void setValue(const QString& v) { m_value = v; }
    int criteriaOperator() const { return m_operator; }
    void setOperator(int op) { m_operator = op; }

    // "is", "is not", ...; "" for an unknown code.
    static QString stringFromOperator(int op);
    // The code of the text; 0 for an unknown text.
    static int operatorFromString(const QString& text);
    // The order of a menu of operators.
    static QList<int> arrayOfOperators();

private:
    QString m_field;
    QString m_value;
    int m_operator = 0;
};

class CriteriaTree {
public:
    enum Condition : int { All = 0, Any = 1 };

    CriteriaTree() = default;
    // Reads the XML form; a text that does not parse gives an empty tree
    // with condition all.
    explicit CriteriaTree(const QString& xml);

    int condition() const { return m_condition; }
    // Anything but "any" is stored as "all".
    void setCondition(int c) { m_condition = c == Any ? Any : All; }
    void addCriteria(const Criteria& c) { m_criteria.append(c); }
    const QList<Criteria>& criteria() const { return m_criteria; }

    // The XML form: <criteriagroup condition="..."> with one <criteria
    // field="..."> per condition holding <operator> and <value>.
    QString string() const;

    // "any" → 1, "all" → 0 (any case), anything else (null too) → 2.
    static int conditionFromString(const QString& text);
    // 0 → "all", 1 → "any", others → "".
    static QString conditionToString(int condition);

private:
    int m_condition = All;
    QList<Criteria> m_criteria;
};
