#pragma once
// One open EPUB container and what the reader learned from it: where its
// cover is, and what building the book page left behind (the page's served
// name, the merged style sheet, whether the book is laid out in fixed pages).
//
// The container is immutable once open, so inner files may be read from any
// thread; the fields below are written on the thread that builds the page
// and read by the book document on the same thread.
#include <QByteArray>
#include <QString>
#include <memory>

#include "formats/epub/EpubContainer.h"

namespace wf {

class EPUBFileInfo {
public:
    // nullptr when the file is no readable EPUB; refusal (when given) then
    // tells whether it is damaged or encrypted.
    static std::unique_ptr<EPUBFileInfo> initWithFile(const QString& path, wfepub::OpenRefusal* refusal = nullptr);
    explicit EPUBFileInfo(wfepub::EpubHandle handle) : m_handle(std::move(handle)) {}

    const wfepub::Epub* epubHandle() const { return m_handle.get(); }

    // The container path of the spine's first page; null without one.
    QString coverPath;
    // The container path of the cover as the package names it (an image or
    // a page); null when the package names none.
    QString coverHref;
    // "epubbook.<html|xhtml|xml>", once the page is built.
    QString bookhtml;
    // Names the merged style sheet of the page; empty for the book document.
    QString fingerprint;
    // The merged, scoped style sheets of the spine files, UTF-8.
    QByteArray cssCache;
    // More than half of the merged files are fixed-layout pages.
    bool bViewport = false;

private:
    wfepub::EpubHandle m_handle;
};

// Fills coverHref and coverPath from the package.
void epubLoadCoverInfo(EPUBFileInfo& info);

// The first image reference of an HTML page ("<img src=...>", else an SVG
// "<image ...href=...>"), as written; null when there is none.
QString coverImageSrcInPage(const QString& page);

// The text of a content document. Whatever its bytes, some text comes out:
// a byte-order mark (UTF-8, UTF-16, UTF-32) or UTF-16 markup without one is
// honoured; valid UTF-8 is UTF-8; otherwise the encoding the document
// declares (XML declaration or meta charset) when it is a known one, else
// UTF-8 with every bad byte replaced. *exact (when given) tells whether the
// bytes decoded without loss; *asUtf8 (when given) whether they are the
// text's UTF-8 form byte for byte (valid UTF-8 without a byte-order mark).
QString epubDecodeContent(const QByteArray& data, bool* exact = nullptr, bool* asUtf8 = nullptr);

} // namespace wf
