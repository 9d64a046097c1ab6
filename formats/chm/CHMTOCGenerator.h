#pragma once
// The contents (".hhc") and keyword index (".hhk") of a CHM book, which the
// book stores as sitemaps: HTML whose nested lists hold entries, each an
// object with "Name"/"Keyword" and "Local" parameters. CHMTOCGenerator turns
// one into an outline for the sidebar; chmCollectTOCLabels gives the quick
// view the labels of its chapters.
//
// Sitemaps are untrusted and often malformed: they are decoded here (the
// book's encoding, else UTF-8, else Latin-1), parsed by libxml2's forgiving
// HTML parser (no network, no encoding switch from the document), and
// nesting deeper than kMaxDepth lists is flattened into the deepest level.
// Entries whose target is no file of the book (another scheme, NUL) keep
// their label but lead nowhere.
//
// Made and used on one thread: the interface thread for the book, any
// thread for the quick view.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "formats/COutline.h"

namespace wf {

class CHMTOCGenerator : public ZOduTOCGenerator {
public:
    static constexpr int kMaxDepth = 64;

    // A null or empty name reads the sitemap as "iso_8859_1"; its text is
    // then taken as UTF-8 when it is valid UTF-8.
    CHMTOCGenerator(QByteArray data, const QString& encodingName);
    void doParsingForOutline(COutline& outline) override;

    const QString& encodingName() const { return m_encodingName; }

private:
    QByteArray m_data;
    QString m_encodingName;
    bool m_encodingGiven = false;
};

// Removes every leading "./".
QString chmStripDotSlash(const QString& path);
// Where a contents entry leads in the merged page: "chmbook.html#" with the
// anchor its topic file got there (chmFileKey) and the fragment, every "#"
// and "/" removed. Null for a target that is no file of the book.
QString chmMergedPagePath(const QString& target);

// Appends to labels the labels of the book's chapters: the entries of the
// outermost list, or, when that holds one entry that wraps everything (the
// book's own title), those of the list below it. targets, when given,
// receives every "Local" target ("./" removed), in order.
void chmCollectTOCLabels(const QByteArray& data, QStringList& labels, const QString& encodingName,
                         QStringList* targets = nullptr);

} // namespace wf
