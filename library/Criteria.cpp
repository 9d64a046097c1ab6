/*
 * Turns the conditions of a smart folder into XML text and back, and maps operator codes and
 * conditions to words. The tree's constructor and string() mirror each other: element and
 * attribute names changed in one must change in the other. Operators are written as their numeric
 * codes, so the words in the table play no part in the stored form, while the condition is written
 * as a word.
 */
#include "library/Criteria.h"

#include "library/XMLParser.h"

namespace {

struct OperatorName {
    int code;
    const char* text;
};
// Read in both directions, by code and by text, so codes and texts both have to stay unique.
const OperatorName kOperators[] = {
    {Criteria::Is, "is"},
    {Criteria::IsNot, "is not"},
    {Criteria::IsLessThan, "is less than"},
    {Criteria::IsGreaterThan, "is greater than"},
    {Criteria::IsLessThanOrEqual, "is less than or equal to"},
    {Criteria::IsGreaterThanOrEqual, "is greater than or equal to"},
    {Criteria::Contains, "contains"},
    {Criteria::NotContains, "does not contain"},
    {Criteria::IsBefore, "is before"},
    {Criteria::IsAfter, "is after"},
    {Criteria::IsOnOrBefore, "is on or before"},
    {Criteria::IsOnOrAfter, "is on or after"},
    {Criteria::Under, "under"},
    {Criteria::NotUnder, "not under"},
};

} // namespace

QString Field::description() const
{
    return QStringLiteral("('%1', displayName='%2', sqlField='%3', tag=%4, width=%5, visible=%6)")
        .arg(name, displayName, sqlField)
        .arg(tag)
        .arg(width)
        .arg(visible ? 1 : 0);
}

QString Criteria::stringFromOperator(int op)
{
    for (const OperatorName& o : kOperators) {
        if (o.code == op)
            return QString::fromLatin1(o.text);
    }
    return QString(QLatin1String(""));
}

int Criteria::operatorFromString(const QString& text)
{
    // The match is exact, case included, unlike that of conditionFromString.
    for (const OperatorName& o : kOperators) {
        if (text == QLatin1String(o.text))
            return o.code;
    }
    return 0;
}

QList<int> Criteria::arrayOfOperators()
{
    // Kept by hand apart from kOperators: a new operator has to be added to both.
    return {Is,    IsNot,        IsAfter,    IsBefore,          IsOnOrAfter, IsOnOrBefore, Contains,
            NotContains, IsLessThan, IsLessThanOrEqual, IsGreaterThan, IsGreaterThanOrEqual, Under, NotUnder};
}

int CriteriaTree::conditionFromString(const QString& text)
{
    if (text.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
        return Any;
    if (text.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
        return All;
    return 2;
}

QString CriteriaTree::conditionToString(int condition)
{
    if (condition == All)
        return QStringLiteral("all");
    if (condition == Any)
        return QStringLiteral("any");
    return QString(QLatin1String(""));
}

CriteriaTree::CriteriaTree(const QString& xml)
{
    XMLParser parser;
    // On either early return the member defaults stand: condition all and no criteria.
    if (!parser.setData(xml.toUtf8()))
        return;
    const XMLParser group = parser.treeByName(QStringLiteral("criteriagroup"));
    if (!group.hasValidTree())
        return;
    // An unknown word gives 2, which setCondition stores as All; "ANY" gives 1 and stays Any.
    setCondition(conditionFromString(group.valueOfAttribute(QStringLiteral("condition"))));
    const int count = group.countOfChildren();
    for (int i = 0; i < count; ++i) {
        const XMLParser item = group.treeByIndex(i);
        if (item.nodeName() != QLatin1String("criteria"))
            continue;
        Criteria c;
        c.setField(item.valueOfAttribute(QStringLiteral("field")));
        // Text that is no number gives 0, the code of no operator; a number outside the enum is
        // kept unchecked.
        c.setOperator(item.treeByName(QStringLiteral("operator")).valueOfElement().trimmed().toInt());
        // Not trimmed, unlike the operator: spaces may belong to the value.
        c.setValue(item.treeByName(QStringLiteral("value")).valueOfElement());
        m_criteria.append(c);
    }
}

QString CriteriaTree::string() const
{
    XMLParser doc = XMLParser::initWithEmptyTree();
    // Only doc is serialised at the end, so group and each item have to be handles into its tree,
    // not detached copies.
    XMLParser group = doc.addTree(QStringLiteral("criteriagroup"),
                    XMLParser::Attributes{{QStringLiteral("condition"), conditionToString(m_condition)}});
    for (const Criteria& c : m_criteria) {
        XMLParser item = group.addTree(QStringLiteral("criteria"), XMLParser::Attributes{{QStringLiteral("field"), c.field()}});
        item.addTree(QStringLiteral("operator"), QString::number(c.criteriaOperator()));
        item.addTree(QStringLiteral("value"), c.value());
    }
    return doc.xmlForTree();
}
