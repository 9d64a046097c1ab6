#pragma once
// The list of text encodings offered for books, from the bundled "encoding"
// plist (an array of {"title", "name"}).
#include <QList>
#include <QString>

class QAction;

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

    static CTextEncodingMenu* shared();
    static void createShared();

private:
    QList<Item> encodingItems;
};
