#pragma once
// The text view that prints notes: laid out to the printable width of the
// paper the print panel chose, with pictures wider than that scaled down
// to it. Asked for its pages, it lays the text out again only when the
// printable size changed since the last time.
//
// Sizes are in points. Interface thread.
#include <QPageLayout>
#include <QSizeF>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

class QPrinter;

class PrintingTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit PrintingTextView(const QRect& frame = {}, QWidget* parent = nullptr);

    QPageLayout printInfo() const { return m_printInfo; }
    void setPrintInfo(const QPageLayout& layout) { m_printInfo = layout; }
    QSizeF originalSize() const { return m_originalSize; }
    void setOriginalSize(const QSizeF& size) { m_originalSize = size; }

    // The paper's width less the side margins plus the text's own padding
    // on both sides, and its height less the top and bottom margins.
    static QSizeF printableSizeForPrintInfo(const QPageLayout& layout);
    // The padding of a new text container, measured once.
    static double defaultLinePadding();

    // The number of pages at the print info's printable size (laid out
    // again only when that size changed).
    int knowsPageRange();
    // Lays the text out up to the character (nothing for 0 or no text).
    void textEditDoForegroundLayoutToCharacterIndex(qint64 index);
    // Prints the text on the printer's paper (its page layout becomes the
    // print info): false when there is nothing to print or the printer
    // failed.
    bool printOn(QPrinter* printer);
    // How many times the text was laid out for a new size (tests).
    int layoutPasses() const { return m_layoutPasses; }

private:
    QPageLayout m_printInfo;
    QSizeF m_originalSize;
    QSizeF previousValueOfDocumentSizeInPage;
    bool previousValueOfWrappingToFit = false;
    int m_layoutPasses = 0;
    std::unique_ptr<QTextDocument> m_pages;
};
