#pragma once
// A thin layer over libxml2's document tree for the small XML texts of the
// library (smart-folder criteria): read a text into a tree, walk it by
// index, name or path, build one, and write it back out.
//
// An XMLParser is a handle on one node of a document; handles made from it
// (children, added trees) share the document, which lives as long as any of
// them. Not thread-safe; a handle is used on one thread at a time. Texts are
// parsed without network access or external entities; one that does not
// parse leaves no tree.
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <memory>

struct _xmlDoc;
struct _xmlNode;

class XMLParser {
public:
    using Attributes = QMap<QString, QString>;

    XMLParser() = default;
    // A document holding only the declaration (version 1.0, utf-8).
    static XMLParser initWithEmptyTree();

    // Parses the text as a new document; false (and no tree) when it fails.
    bool setData(const QByteArray& data);
    bool hasValidTree() const { return m_doc && m_node; }

    // ---- building: each adds a child element and answers it -----------------------
    XMLParser addTree(const QString& name);
    // With text content.
    XMLParser addTree(const QString& name, const QString& elementText);
    XMLParser addElement(const QString& name) { return addTree(name); }
    // With attributes; a closed tree is written empty (<name a="b"/>).
    XMLParser addTree(const QString& name, const Attributes& attributes, bool closed);
    XMLParser addTree(const QString& name, const Attributes& attributes) { return addTree(name, attributes, false); }
    XMLParser addClosedTree(const QString& name, const Attributes& attributes)
    {
        return addTree(name, attributes, true);
    }

    // ---- walking ----------------------------------------------------------------------------
    int countOfChildren() const;
    XMLParser treeByIndex(int index) const;
    // The last child element of that name.
    XMLParser treeByName(const QString& name) const;
    // Names separated by "/", each looked up as treeByName.
    XMLParser treeByPath(const QString& path) const;

    // ---- reading ---------------------------------------------------------------------------
    // The whole document as text (with its declaration).
    QString xmlForTree() const;
    Attributes attributesForTree() const;
    // An element's attribute; for a processing instruction, the value after
    // "name=" in its text, without double quotes.
    QString valueOfAttribute(const QString& name) const;
    QString nodeName() const;
    // The text of the node's children, entities replaced by their characters.
    QString valueOfElement() const;

    // "&", "<", ">", '"' and "'" as entities.
    static QString quoteAttributes(const QString& text);
    // An XML-schema date ("2021-03-04T10:20:30.5+02:00" and shorter forms);
    // invalid when the text is not one or a value is out of range.
    static QDateTime parseXMLDate(const QString& text);

private:
    XMLParser(std::shared_ptr<_xmlDoc> doc, _xmlNode* node) : m_doc(std::move(doc)), m_node(node) {}
    XMLParser child(_xmlNode* node) const { return XMLParser(m_doc, node); }

    std::shared_ptr<_xmlDoc> m_doc;
    _xmlNode* m_node = nullptr;  // the document node itself at the top
};
