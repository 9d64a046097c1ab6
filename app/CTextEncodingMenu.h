#pragma once
// The list of text encodings offered for books, from the bundled "encoding"
// plist (an array of {"title", "name"}).
#include <QList>
#include <QString>

class QAction;
class QObject;

class CTextEncodingMenu {
public:
    struct Item {
        QString title;
        QString name;
    };

    CTextEncodingMenu();
    int getNumberOfEncodings() const { return int(encodingItems.size()); }
    const QList<Item>& items() const { return encodingItems; }
    // Items 0 and 1 of the menu are its own; from 2 on they are the encodings
    // with tags 1 to n. Answers false for an index outside the list.
    bool updateItem(QAction* item, int index) const;

    // The encoding an item of the menu chooses: "" for Auto Detect and for
    // an item that names none. It is kept in a property of its own: a
    // QAction without a tool tip answers its text as its tool tip, which
    // would read "Auto Detect" as the name of an encoding.
    static QString encodingNameOf(const QObject* item);
    static void setEncodingNameOf(QObject* item, const QString& name);
    // A book's stored encoding as a choice of the menu: the text of the
    // Auto Detect item, which earlier builds stored as if it were a name,
    // means no encoding chosen.
    static QString chosenEncodingName(const QString& stored);
    // The title the menu shows for an encoding name ("windows-1251" reads
    // "Cyrillic (Windows)"); a name the menu does not offer as it is.
    static QString titleOfEncoding(const QString& name);

    static CTextEncodingMenu* shared();
    static void createShared();

private:
    QList<Item> encodingItems;
};
