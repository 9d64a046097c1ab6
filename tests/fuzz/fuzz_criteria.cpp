// Any bytes as the XML form of smart-folder criteria, read back into a tree
// and written out again, and as a schema date. Nothing may crash or read
// out of bounds, whatever the markup, entities or digits.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "library/Criteria.h"
#include "library/XMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const CriteriaTree tree(text);
    const CriteriaTree again(tree.string());
    if (again.criteria().size() != tree.criteria().size())
        __builtin_trap();  // what was read must survive being written
    XMLParser parser;
    if (parser.setData(bytes)) {
        parser.xmlForTree();
        parser.treeByPath(QStringLiteral("a/b/c")).valueOfElement();
        for (int i = 0; i < parser.countOfChildren() && i < 64; ++i)
            parser.treeByIndex(i).attributesForTree();
    }
    XMLParser::parseXMLDate(text.left(64));
    return 0;
}
