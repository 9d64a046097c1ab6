/*
 * Builds PDFs as qpdf object graphs in memory and writes them out as the last step: writeTestPdf
 * and writeContentPdf start from an empty document, while addTestLinks loads a file already on
 * disk and replaces it. Outline entries and links name pages by 0-based index, although the text
 * printed on the pages counts from 1. Pages have to be in the document before an outline or link
 * is made, because destinations refer to the page objects themselves.
 */
#pragma once
// Small PDF books for tests, written with libqpdf: page N carries the text
// "Page N" (Helvetica), and an outline of nested entries leads to pages.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QList>
#include <QSizeF>
#include <QString>

#include <string>
#include <vector>

namespace wftest {

struct PdfOutlineEntry {
    std::string title;
    // An index into the document's pages, so 0 leads to the page reading "Page 1"; it must be
    // below the page count, as makeOutline looks it up with at(), which throws.
    int page = -1;  // -1: an entry without a destination
    std::vector<PdfOutlineEntry> kids;
};

namespace detail {

// Builds one level of siblings and recurses for their kids. It sets only the links among the
// siblings and up to parent; the caller hooks the returned first and last items into parent. Items
// are indirect objects because parent, kids and siblings refer to each other in circles, which
// nested direct objects can't express.
inline std::vector<QPDFObjectHandle> makeOutline(QPDF& pdf, const std::vector<PdfOutlineEntry>& entries,
                                                 const std::vector<QPDFObjectHandle>& pages, QPDFObjectHandle parent)
{
    std::vector<QPDFObjectHandle> made;
    for (const PdfOutlineEntry& e : entries) {
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(e.title));
        item.replaceKey("/Parent", parent);
        if (e.page >= 0) {
            QPDFObjectHandle dest = QPDFObjectHandle::newArray();
            dest.appendItem(pages.at(size_t(e.page)));
            dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
            dest.appendItem(QPDFObjectHandle::newInteger(0));
            dest.appendItem(QPDFObjectHandle::newInteger(792));
            // A null zoom leaves the reader's zoom as it is; the position is the left edge at
            // height 792, the top of a Letter page.
            dest.appendItem(QPDFObjectHandle::newNull());
            item.replaceKey("/Dest", dest);
        }
        const std::vector<QPDFObjectHandle> kids = makeOutline(pdf, e.kids, pages, item);
        if (!kids.empty()) {
            item.replaceKey("/First", kids.front());
            item.replaceKey("/Last", kids.back());
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(int(kids.size())));
        }
        made.push_back(item);
    }
    // Siblings are linked after all are made, since /Next needs an item that comes later. Of three
    // entries the first gets only /Next, the second both keys and the third only /Prev.
    for (size_t i = 0; i < made.size(); ++i) {
        if (i > 0)
            made[i].replaceKey("/Prev", made[i - 1]);
        if (i + 1 < made.size())
            made[i].replaceKey("/Next", made[i + 1]);
    }
    return made;
}

// Writes the document at path; answers success.
inline bool writeTo(QPDF& pdf, const QString& path)
{
    try {
        const QByteArray name = QFile::encodeName(path);
        QPDFWriter writer(pdf, name.constData());
        writer.write();
        return true;
    } catch (const std::exception&) {
        // qpdf reports failure by throwing, for instance when the file can't be opened for
        // writing.
        return false;
    }
}

} // namespace detail

// Writes a PDF of pageCount pages (sizes in points; all Letter when empty)
// with the outline at path; answers success. With loopOutline, the last
// top entry's "next" leads back to the first.
inline bool writeTestPdf(const QString& path, int pageCount, const std::vector<PdfOutlineEntry>& outline = {},
                         const QList<QSizeF>& sizes = {}, bool loopOutline = false)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFPageDocumentHelper helper(pdf);
    std::vector<QPDFObjectHandle> pages;
    for (int i = 0; i < pageCount; ++i) {
        // A list shorter than pageCount sizes only the first pages: one size given for three pages
        // leaves pages 2 and 3 Letter.
        const QSizeF size = sizes.value(i, QSizeF(612, 792));
        // The baseline lies 120 points below the top edge, with the height cut to a whole number:
        // on a Letter page 792 - 120 gives "72 672 Td".
        const std::string text = "BT /F1 24 Tf 72 " + std::to_string(int(size.height()) - 120) + " Td (Page " +
                                 std::to_string(i + 1) + ") Tj ET";
        QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, text);
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        QPDFObjectHandle box = QPDFObjectHandle::newArray();
        for (double v : {0.0, 0.0, size.width(), size.height()})
            box.appendItem(QPDFObjectHandle::newReal(v, 2));
        page.replaceKey("/MediaBox", box);
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", contents);
        // False appends the page at the end, so the pages keep the order of the loop.
        helper.addPage(QPDFPageObjectHelper(page), false);
    }
    // The handles are read back from the document in page order, which is what lets an entry's
    // page serve as an index.
    for (QPDFPageObjectHelper& p : helper.getAllPages())
        pages.push_back(p.getObjectHandle());
    if (!outline.empty()) {
        // The root is made before its entries because each top entry needs it as /Parent; its own
        // keys can be filled in only once the entries exist. The check for an empty outline also
        // keeps front() and back() valid.
        QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        std::vector<QPDFObjectHandle> top = detail::makeOutline(pdf, outline, pages, root);
        root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        root.replaceKey("/First", top.front());
        root.replaceKey("/Last", top.back());
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(int(top.size())));
        // Makes the chain of siblings a circle, so that a reader following /Next finds no end; a
        // single top entry then follows itself.
        if (loopOutline)
            top.back().replaceKey("/Next", top.front());
        pdf.getRoot().replaceKey("/Outlines", root);
    }
    return detail::writeTo(pdf, path);
}

// A link on a page of a test PDF: to a page (explicitly, or by a named
// destination), or to an address.
struct PdfTestLink {
    int fromPage = 0;
    // Used only when uri is empty, and must then be a valid 0-based index: left at -1, it makes
    // the lookup throw and addTestLinks answer false.
    int toPage = -1;
    bool named = false;
    // When not empty, this wins over toPage and named.
    std::string uri;
};

// Adds the links to the PDF at path (each a box at the page's top left)
// and writes it again; answers success.
inline bool addTestLinks(const QString& path, const std::vector<PdfTestLink>& links)
{
    try {
        const QByteArray name = QFile::encodeName(path);
        QPDF pdf;
        pdf.processFile(name.constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        QPDFObjectHandle dests = QPDFObjectHandle::newDictionary();
        int n = 0;
        for (const PdfTestLink& l : links) {
            QPDFObjectHandle link = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Border [0 0 0] >>");
            // The boxes are 20 points wide and start 30 apart: link 0 spans 20 to 40, link 2 spans
            // 80 to 100. The count runs over all links, not per page, so a link's place also
            // depends on those listed before it for other pages.
            const double x = 20 + 30 * n;
            link.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(x, 740, x + 20, 760)));
            if (!l.uri.empty()) {
                QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /URI >>");
                action.replaceKey("/URI", QPDFObjectHandle::newString(l.uri));
                link.replaceKey("/A", action);
            } else {
                QPDFObjectHandle dest = QPDFObjectHandle::newArray();
                dest.appendItem(pages.at(size_t(l.toPage)).getObjectHandle());
                dest.appendItem(QPDFObjectHandle::newName("/Fit"));
                if (l.named) {
                    // The link's position in the list makes the name unique within this call, such
                    // as /d0 for the first.
                    const std::string key = "/d" + std::to_string(n);
                    dests.replaceKey(key, dest);
                    link.replaceKey("/Dest", QPDFObjectHandle::newName(key));
                } else {
                    link.replaceKey("/Dest", dest);
                }
            }
            QPDFObjectHandle page = pages.at(size_t(l.fromPage)).getObjectHandle();
            // Annotations already on the page are kept, and the new link goes after them.
            if (!page.getKey("/Annots").isArray())
                page.replaceKey("/Annots", QPDFObjectHandle::newArray());
            page.getKey("/Annots").appendItem(pdf.makeIndirectObject(link));
            ++n;
        }
        if (!dests.getKeys().empty())
            pdf.getRoot().replaceKey("/Dests", pdf.makeIndirectObject(dests));
        // qpdf reads objects from the source file while writing, so the result goes to a second
        // file first. The original is removed before the rename because QFile::rename won't
        // replace an existing file.
        const QString temp = path + ".links";
        if (!detail::writeTo(pdf, temp))
            return false;
        QFile::remove(path);
        return QFile::rename(temp, path);
    } catch (const std::exception&) {
        return false;
    }
}

// A one-page Letter PDF of the page content given (Helvetica is /F1).
inline bool writeContentPdf(const QString& path, const std::string& content)
{
    QPDF pdf;
    try {
        pdf.emptyPDF();
        QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        QPDFObjectHandle page = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>"));
        // getKey gives a handle to the same dictionary, not a copy, so this changes the page's own
        // resources.
        page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
        // The content goes in as it stands, so it must be PDF operators, such as "BT /F1 24 Tf 72
        // 672 Td (Hi) Tj ET".
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    } catch (const std::exception&) {
        return false;
    }
    return detail::writeTo(pdf, path);
}

} // namespace wftest
