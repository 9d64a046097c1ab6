#pragma once
// The sheets of the book window, as the book document opens them: go to a
// page, reload in another text encoding, reload, add to a new reading list,
// edit the book's information, and the options the print panel shows. The
// reading window makes them (reader/) and registers its makers at start-up,
// so that the document never reaches up into the window code. A maker that
// is not registered opens nothing.
//
// Each sheet is modal to its window, owns itself until it is dismissed and
// calls the document back on OK (goToPageByLabel, reloadWithEncoding,
// reloadBook); cancelling changes nothing. Interface thread.
#include <QString>
#include <QVariantMap>

#include <functional>

class QPrinter;
class QTextDocument;
class QWidget;
class WrenfieldDoc;

struct BookSheetMakers {
    std::function<void(QWidget* window, WrenfieldDoc* doc)> makePageSheet;
    std::function<void(QWidget* window, WrenfieldDoc* doc, const QString& encoding)> makeEncodingSheet;
    std::function<void(QWidget* window, WrenfieldDoc* doc)> makeReloadSheet;
    // The switch between a CHM book's merged pages and its topic pages.
    std::function<void(QWidget* window, WrenfieldDoc* doc)> makeCHMSheet;
    // A new reading list for this book, or (ForAll) for every book of the window.
    std::function<void(QWidget* window, WrenfieldDoc* doc)> makeListSheet;
    std::function<void(QWidget* window, WrenfieldDoc* doc)> makeListSheetForAll;
    // {"book": the library item, "url": the file URL}; nothing without "book".
    std::function<void(const QVariantMap& item, QWidget* window)> editBookMetaInfo;
    // The options page of a print panel (page auto-rotation and scaling),
    // kept in the printer's settings; null for none.
    std::function<QWidget*(QPrinter* printer)> makePrintAccessory;
    // Prints styled notes on the printer as it is set up (the text view
    // that lays notes out for the paper); false when nothing printed.
    std::function<bool(const QTextDocument& notes, QPrinter* printer)> printNotesText;
};

namespace BookSheets {
inline BookSheetMakers& makers()
{
    static BookSheetMakers m;
    return m;
}
} // namespace BookSheets
