// The MOBI document as a book document holds it: opening fixture books,
// the page and images served by name, the contents outline, the cover, the
// contents cache written once and read on the opening that takes the page
// from the page cache; and the contents parser on its own.
#include "support/FakeBookDocument.h"
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include "formats/BookPageCache.h"
#include "formats/UnreadableBook.h"
#include "formats/mobi/MOBIDocument.h"
#include "formats/mobi/MobiBookHTML.h"
#include "formats/mobi/MobiLibrary.h"
#include "formats/mobi/MobiReader.h"
#include "mobi_fixtures.h"

using namespace wf;
using mobitest::targetPosition;

namespace {

using MobiFakeDoc = wftest::FakeBookDocument;

std::shared_ptr<MOBIDocument> openMobi(MobiFakeDoc& doc, const QString& name, Error* error = nullptr)
{
    return MOBIDocument::openBook(&doc, QUrl::fromLocalFile(mobitest::fixture(name)), error);
}

// "label -> path" of every node under root, indented by depth.
void describeMobi(const DocOutline* node, int depth, QStringList& out)
{
    for (qsizetype k = 0; k < node->numberOfChildren(); ++k) {
        const DocOutline* child = node->childAtIndex(k);
        QString line = QString(depth * 2, u' ') + child->label();
        if (!child->path().isEmpty())
            line += QStringLiteral(" -> ") + child->path();
        out << line;
        describeMobi(child, depth + 1, out);
    }
}

QStringList mobiOutlineOf(const QString& html)
{
    std::unique_ptr<COutline> outline = COutline::initForToc();
    mobiParseTOCHTML(html, *outline);
    QStringList lines;
    describeMobi(outline->getRootOutline().get(), 0, lines);
    return lines;
}

} // namespace

TEST(MOBIDocument, OpensBuildsAndServesABook)
{
    wftest::ScopedXdg xdg;
    MobiFakeDoc doc;
    const std::shared_ptr<MOBIDocument> book = openMobi(doc, QStringLiteral("linked_palmdoc.mobi"));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->docType(), QStringLiteral("mobi"));
    EXPECT_EQ(book->getBookPath(), QStringLiteral("mobibook.html"));
    EXPECT_EQ(book->getHomePagePath(), QStringLiteral("mobibook.html#wf_bookcover"));
    EXPECT_EQ(book->documentHandle().value<void*>(), static_cast<void*>(book->mobiFileInfo()->mobiHandle()));
    ASSERT_TRUE(book->readFileContent(QString()));
    EXPECT_EQ(book->currentEncoding(), QStringLiteral("UTF-8"));
    EXPECT_FLOAT_EQ(book->textMultiplier(), 1.4f);

    // The page, with or without a leading "/".
    const auto page = book->getDataFromInternalFile(QStringLiteral("/mobibook.html"));
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, book->bookContent().toUtf8());
    EXPECT_TRUE(page->contains("data-src=\"img/00003\""));
    EXPECT_EQ(book->getDataFromInternalFile(QStringLiteral("mobibook.html")), page);

    // Images by name: the cover is the third, and the names of the page
    // lead to the records they name.
    MobiHandle* handle = book->mobiFileInfo()->mobiHandle();
    EXPECT_EQ(book->getDataFromInternalFile(QStringLiteral("img/00003")), mobiCoverImage(handle));
    EXPECT_EQ(book->getDataFromInternalFile(QStringLiteral("/img/00003.jpg")), mobiImageRecord(handle, 2));
    EXPECT_EQ(book->getDataFromInternalFile(QStringLiteral("img/00002")), mobiImageRecord(handle, 1));
    for (const char* missing : {"img/0", "img/00000", "img/00099", "img/", "nothing.html"})
        EXPECT_FALSE(book->getDataFromInternalFile(QString::fromLatin1(missing))) << missing;
    EXPECT_FALSE(book->getDataFromInternalFile(QString()));
    // The base serves the interface images.
    EXPECT_TRUE(book->getDataFromInternalFile(QStringLiteral("_wf_res_loading.png")));

    // The contents outline, once; the contents HTML is consumed.
    const std::unique_ptr<COutline> toc = COutline::newTOCSource(QStringLiteral("Contents"), book.get());
    ASSERT_TRUE(toc);
    QStringList lines;
    describeMobi(toc->getRootOutline().get(), 0, lines);
    const QString ch1 = mobiAnchorName(targetPosition(QStringLiteral("linked_palmdoc"), "CH1"));
    const QString ch2 = mobiAnchorName(targetPosition(QStringLiteral("linked_palmdoc"), "CH2"));
    const QString sec = mobiAnchorName(targetPosition(QStringLiteral("linked_palmdoc"), "SEC"));
    EXPECT_EQ(lines, QStringList({QStringLiteral("Contents"), "  Chapter One -> mobibook.html#" + ch1,
                                  "  Chapter Two -> mobibook.html#" + ch2, "    A Section -> mobibook.html#" + sec}));
    EXPECT_TRUE(book->mobiFileInfo()->tocData.isNull());
    std::unique_ptr<COutline> again = COutline::initForToc();
    book->getTOCGenerator()->doParsingForOutline(*again);
    EXPECT_EQ(again->getRootOutline()->numberOfChildren(), 0);
}

TEST(MOBIDocument, ContentsCacheServesTheSecondOpening)
{
    wftest::ScopedXdg xdg;
    MobiFakeDoc doc;
    const QString cachePath = MOBIDocument::contentsCachePath(doc.fingerprint);
    ASSERT_FALSE(cachePath.isEmpty());
    EXPECT_FALSE(QFile::exists(cachePath));

    QByteArray page;
    float first_multiplier = 0;
    {
        const auto first = openMobi(doc, QStringLiteral("linked_huff.mobi"));
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->readFileContent(QString()));
        page = *first->getDataFromInternalFile(QStringLiteral("mobibook.html"));
        first_multiplier = first->textMultiplier();
        ASSERT_TRUE(QFile::exists(cachePath));
        EXPECT_EQ(QString::fromUtf8(wftest::readFile(cachePath)), first->mobiFileInfo()->tocData);
    }
    // The second opening takes the page from the page cache and the contents
    // from the contents cache, building nothing.
    const auto second = openMobi(doc, QStringLiteral("linked_huff.mobi"));
    ASSERT_TRUE(second);
    // The page was cut at the book's own text size, which only the built
    // page tells: the cache keeps it, and the second opening has it again.
    const float multiplier = first_multiplier;
    EXPECT_NE(second->textMultiplier(), multiplier);
    const QByteArray cachedPage =
        BookPageCache::withTextMultiplier(QString::fromUtf8(page), multiplier).toUtf8() + "<!-- from the cache -->";
    second->setBookCache(cachedPage);
    ASSERT_TRUE(second->readFileContent(QString()));
    EXPECT_TRUE(second->bookContent().isNull());
    EXPECT_FLOAT_EQ(second->textMultiplier(), multiplier);
    EXPECT_EQ(second->getDataFromInternalFile(QStringLiteral("mobibook.html")), cachedPage);
    const std::unique_ptr<COutline> toc = COutline::newTOCSource(QStringLiteral("Contents"), second.get());
    ASSERT_TRUE(toc);
    QStringList lines;
    describeMobi(toc->getRootOutline().get(), 0, lines);
    EXPECT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.value(1).startsWith(QStringLiteral("  Chapter One -> mobibook.html#0000000")));

    // An existing cache is not written again.
    QFile::remove(cachePath);
    wftest::writeFile(cachePath, "<p><a href=\"#1\">Kept</a></p>");
    const auto third = openMobi(doc, QStringLiteral("linked_huff.mobi"));
    ASSERT_TRUE(third);
    ASSERT_TRUE(third->readFileContent(QString()));
    EXPECT_EQ(wftest::readFile(cachePath), QByteArray("<p><a href=\"#1\">Kept</a></p>"));
}

TEST(BookPageCache, TheTextSizeOfThePageGoesOnItsRootElement)
{
    const struct {
        const char* page;
        float multiplier;
        const char* written;  // nullptr: unchanged
        std::optional<float> read;
    } cases[] = {
        {"<html><head></head><body/></html>", 1.4f, "<html data-wf-text-multiplier=\"1.4\"><head></head><body/></html>", 1.4f},
        {"<HTML lang=\"en\"><body/></HTML>", 1.3f, "<HTML data-wf-text-multiplier=\"1.3\" lang=\"en\"><body/></HTML>", 1.3f},
        // Laid out again: the new size replaces the old one.
        {"<html data-wf-text-multiplier=\"1.2\" class=\"a\"><body/></html>", 1.4f,
         "<html data-wf-text-multiplier=\"1.4\" class=\"a\"><body/></html>", 1.4f},
        {"<body>no root</body>", 1.4f, nullptr, std::nullopt},
        {"<html><body/></html>", 0.0f, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString page = QString::fromLatin1(c.page);
        const QString written = BookPageCache::withTextMultiplier(page, c.multiplier);
        EXPECT_EQ(written, c.written ? QString::fromLatin1(c.written) : page) << c.page;
        EXPECT_EQ(BookPageCache::textMultiplierOf(written.toUtf8()), c.read) << c.page;
    }
    // What the page says is only taken within the view's sizes.
    for (const char* bad : {"<html data-wf-text-multiplier=\"40\">", "<html data-wf-text-multiplier=\"x\">",
                            "<html data-wf-text-multiplier=\"1.4>"})
        EXPECT_EQ(BookPageCache::textMultiplierOf(bad), std::nullopt) << bad;
}

TEST(MOBIDocument, BooksWithoutContentsOrPage)
{
    wftest::ScopedXdg xdg;
    MobiFakeDoc doc;
    // No contents: no empty cache file.
    const auto plain = openMobi(doc, QStringLiteral("plain_text.mobi"));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plain->readFileContent(QString()));
    EXPECT_FALSE(QFile::exists(MOBIDocument::contentsCachePath(doc.fingerprint)));
    const std::unique_ptr<COutline> toc = COutline::newTOCSource(QStringLiteral("Contents"), plain.get());
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->getRootOutline()->numberOfChildren(), 0);

    // A HUFF/CDIC book whose tables are missing opens, but no page can be
    // built from it: reading its content fails rather than showing nothing.
    const auto huff = openMobi(doc, QStringLiteral("compression_4448.mobi"));
    ASSERT_TRUE(huff);
    EXPECT_FALSE(huff->readFileContent(QString()));
    EXPECT_FALSE(huff->getDataFromInternalFile(QStringLiteral("mobibook.html")));

    // A file our reader cannot open is no book.
    Error error;
    EXPECT_FALSE(openMobi(doc, QStringLiteral("encoding_1200.mobi"), &error));
    EXPECT_EQ(error.domain, NSCocoaErrorDomain);
    EXPECT_EQ(error.code, 256);
    EXPECT_FALSE(openMobi(doc, QStringLiteral("missing.mobi")));

    // A book set to no scaling keeps its multiplier.
    doc.prefs.insert(QStringLiteral("ScaleMode"), QStringLiteral("noscale"));
    const auto fixed = openMobi(doc, QStringLiteral("linked_utf8.mobi"));
    ASSERT_TRUE(fixed);
    ASSERT_TRUE(fixed->readFileContent(QString()));
    EXPECT_FLOAT_EQ(fixed->textMultiplier(), 1.0f);
}

TEST(MOBIDocument, BooksCutShortShowWhatTheyHoldAndSaySo)
{
    // Files that end before their records do (a download that stopped):
    // the text that is there shows, ending with a word to the reader, who
    // is told when the book opens. Whole books say nothing of the kind.
    wftest::ScopedXdg xdg;
    const struct {
        const char* file;
        const char* text;  // from the part of the book that is there
        bool cut;
    } books[] = {
        {"truncated.mobi", "alpha", true},
        {"truncated.azw3", "Opening", true},
        {"palmdoc_utf8.mobi", "alpha", false},
        {"kf8.mobi", "Opening", false},
    };
    for (const auto& b : books) {
        SCOPED_TRACE(b.file);
        MobiFakeDoc doc;
        const auto book = openMobi(doc, QString::fromLatin1(b.file));
        ASSERT_TRUE(book);
        ASSERT_TRUE(book->readFileContent(QString()));
        const QString page = book->bookContent();
        EXPECT_TRUE(page.contains(QLatin1String(b.text)));
        const IRealDocument::ReadingNotice notice = book->readingNotice();
        EXPECT_EQ(notice.isEmpty(), !b.cut);
        EXPECT_EQ(page.contains(QLatin1String("wf_damage_notice")), b.cut);
        if (!b.cut)
            continue;
        EXPECT_TRUE(notice.message.contains(QLatin1String(b.file))) << notice.message.toStdString();
        EXPECT_TRUE(notice.detail.startsWith(cutShortBookFileDetail())) << notice.detail.toStdString();
        // The word to the reader comes after all the text there is.
        EXPECT_LT(page.lastIndexOf(QLatin1String(b.text)), page.indexOf(QLatin1String("wf_damage_notice")));
    }
}

TEST(MOBIDocument, AKF8BookIsRebuiltByTheMobiLibrary)
{
    wftest::ScopedXdg xdg;
    MobiFakeDoc doc;
    const auto book = openMobi(doc, QStringLiteral("kf8.mobi"));
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->readFileContent(QString()));
    const QString page = book->bookContent();
    MobiHandle* handle = book->mobiFileInfo()->mobiHandle();

    // The two parts in order, each a section with the style flow it links,
    // after the cover block with the cover (the first image).
    const qsizetype cover = page.indexOf(QStringLiteral("<img id=\"bookcoverimg\" src=\"_wf_res_loading.png\" "
                                                        "data-src=\"img/00001\" />"));
    const qsizetype first = page.indexOf(QStringLiteral(
        "<div id=\"wf_fs_0\" class=\"wf_filesection wf_flow_1-css\"><div aid=\"1\"><h1 id=\"opening\">"));
    const qsizetype second = page.indexOf(QStringLiteral(
        "<div id=\"wf_fs_1\" class=\"wf_filesection wf_flow_1-css\"><div aid=\"3\"><h2 id=\"second\">"));
    EXPECT_GE(cover, 0);
    EXPECT_GT(first, cover);
    EXPECT_GT(second, first);
    EXPECT_TRUE(page.contains(QStringLiteral("The place the link leads to, caf\u00e9.")));
    EXPECT_FALSE(page.contains(QStringLiteral("kindle:")));

    // The link: the library's fragment index places its target in the
    // second part, at the paragraph whose id the page link now names.
    const std::unique_ptr<MobiLibraryBook> library = MobiLibraryBook::load(handle);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->fileVersion(), 8u);
    const MobiRawmlPtr rawml = library->parseRawml();
    ASSERT_TRUE(rawml);
    const QString part0 = QString::fromUtf8(reinterpret_cast<const char*>(rawml->markup->data),
                                            qsizetype(rawml->markup->size));
    const QRegularExpressionMatch pos =
        QRegularExpression(QStringLiteral("kindle:pos:fid:(\\w+):off:(\\w+)")).match(part0);
    ASSERT_TRUE(pos.hasMatch());
    const auto location = mobiGetLinkLocation(rawml.get(), uint64_t(mobiBase32Value(pos.captured(1))),
                                              uint64_t(mobiBase32Value(pos.captured(2))));
    ASSERT_TRUE(location);
    ASSERT_EQ(location->part, 1u);
    const MOBIPart* part1 = rawml->markup->next;
    ASSERT_TRUE(part1);
    ASSERT_LT(location->offset, part1->size);
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(part1->data) + location->offset,
                           qsizetype(part1->size - location->offset))
                    .startsWith("<p id=\"target\">"));
    const QRegularExpressionMatch link =
        QRegularExpression(QStringLiteral("<a href=\"#([^\"]*)\">the second part</a>")).match(page);
    ASSERT_TRUE(link.hasMatch());
    EXPECT_EQ(link.captured(1), QStringLiteral("target"));
    EXPECT_EQ(page.count(QStringLiteral(" id=\"target\"")), 1);

    // Embedded images, a background and a font, each under its base-32
    // name, in the markup and in the style flow.
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"img/0001.png\" alt=\"red\"/>")));
    EXPECT_TRUE(page.contains(QStringLiteral("style=\"background-image: url(img/0002.png)\"")));
    const QString css = QString::fromUtf8(book->cssCache());
    EXPECT_TRUE(css.contains(QStringLiteral("url(img/0002.png)")));
    EXPECT_TRUE(css.contains(QStringLiteral("url(img/0003.dat)")));
    EXPECT_FALSE(css.contains(QStringLiteral("kindle:")));
    const auto image = book->getDataFromInternalFile(QStringLiteral("img/0001.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, mobiImageRecord(handle, 0));
    EXPECT_EQ(QImage::fromData(*image).size(), QSize(2, 2));
    EXPECT_EQ(book->getDataFromInternalFile(QStringLiteral("/img/00001")), image);
    const auto background = book->getDataFromInternalFile(QStringLiteral("img/0002.png"));
    ASSERT_TRUE(background);
    EXPECT_EQ(QImage::fromData(*background).size(), QSize(3, 1));
    // The font record is served as the font it holds: inflated, its
    // obfuscation undone.
    const auto font = book->getDataFromInternalFile(QStringLiteral("img/0003.dat"));
    ASSERT_TRUE(font);
    EXPECT_EQ(*font, QByteArray("\0\1\0\0", 4) + QByteArray("glyphs of a font ").repeated(100));
}

// Dictionaries whose phrases name each other 64 times over, eight levels
// deep, all for no text: the MOBI library would decode them for ever, on
// the interface thread. Our decoder gives up after its budget, and a KF8
// book whose text does not decode within it never reaches the library.
// (Nothing is timed: a hang shows as the test program's time-out.)
TEST(MOBIDocument, HostileHuffDictionariesNeverKeepTheOpeningBusy)
{
    wftest::ScopedXdg xdg;
    MobiFakeDoc doc;
    // An older book is read with our own decoder: it opens, with no text.
    const auto older = openMobi(doc, QStringLiteral("huff_chain.mobi"));
    ASSERT_TRUE(older);
    ASSERT_TRUE(older->readFileContent(QString()));
    MobiHandle* handle = older->mobiFileInfo()->mobiHandle();
    EXPECT_TRUE(mobiAssembleText(handle, -1).isEmpty());
    EXPECT_EQ(handle->book.decompressor->ok, 0u);  // its record ran out of codes
    EXPECT_TRUE(older->bookContent().contains(QStringLiteral("<div id=\"bookbody_org\">")));

    // A KF8 book fails before the library decodes anything.
    const auto kf8 = openMobi(doc, QStringLiteral("kf8_huff_chain.mobi"));
    ASSERT_TRUE(kf8);
    EXPECT_FALSE(kf8->readFileContent(QString()));
    EXPECT_FALSE(kf8->getDataFromInternalFile(QStringLiteral("mobibook.html")));
    const auto hostile = MobiLibraryBook::load(kf8->mobiFileInfo()->mobiHandle());
    ASSERT_TRUE(hostile);
    EXPECT_FALSE(hostile->textDecodesWithinBounds());
    EXPECT_FALSE(hostile->parseRawml());

    // A sound KF8 book in HUFF/CDIC passes the same check.
    const auto sound = openMobi(doc, QStringLiteral("kf8_huff.mobi"));
    ASSERT_TRUE(sound);
    ASSERT_TRUE(sound->readFileContent(QString()));
    EXPECT_TRUE(sound->bookContent().contains(QStringLiteral("<p id=\"target\">The place the link leads to")));
    const auto library = MobiLibraryBook::load(sound->mobiFileInfo()->mobiHandle());
    ASSERT_TRUE(library);
    EXPECT_TRUE(library->textDecodesWithinBounds());
}

TEST(MOBIDocument, ContentsNestingFollowsTheMarkup)
{
    struct Case {
        const char* what;
        const char* html;
        QStringList outline;
    } cases[] = {
        {"entries under a contents heading go one level deeper",
         "<p>Table of Contents</p><p><a href=\"#1\">One</a></p><p><a href=\"#2\">Two</a></p>",
         {"Table of Contents", "  One -> mobibook.html#1", "  Two -> mobibook.html#2"}},
        {"a blockquote deeper, bold shallower",
         "<p><a href=\"#1\">One</a></p><blockquote><a href=\"#2\">Deeper</a></blockquote>"
         "<p><b><a href=\"#3\">Bold</a></b></p><p><a href=\"#4\">Four</a></p>",
         {"One -> mobibook.html#1", "  Deeper -> mobibook.html#2", "Bold -> mobibook.html#3",
          "Four -> mobibook.html#4"}},
        {"unlinked text of a paragraph joins its link",
         "<p>Part I: <a href=\"#1\">The Start</a></p><div>Loose text</div>",
         {"Part I: The Start -> mobibook.html#1", "Loose text"}},
        {"markup XML does not allow keeps the entries after it",
         "<p><a href=\"#1\">One</a><br></p><p><a href=\"#2\">Two &mdash; more</a><img src=x></p>\n"
         "<p><a href=\"#3\">Three</a></p>",
         {"One -> mobibook.html#1", "Two \u2014 more -> mobibook.html#2", "Three -> mobibook.html#3"}},
        {"a link to the cover page a converter left out leads to the cover (contents cached before)",
         "<p><a href=\"#1\">Title Page</a></p><p><a href=\"text/cover.xhtml\">Cover</a></p>",
         {"Title Page -> mobibook.html#1", "Cover -> mobibook.html#wf_bookcover"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mobiOutlineOf(QString::fromUtf8(c.html)).join(u'\n').toStdString(), c.outline.join(u'\n').toStdString());
    }
    EXPECT_TRUE(mobiOutlineOf(QString()).isEmpty());

    QStringList labels;
    mobiBuildTOCOutline(QStringLiteral("<p>Contents</p><p><a href=\"#1\">One</a></p><p><a href=\"#2\">Two</a></p>"),
                        labels);
    EXPECT_EQ(labels, QStringList({"One", "Two"}));
    labels.clear();
    mobiBuildTOCOutline(QStringLiteral("<p><a href=\"#0\">Cover</a></p><p><b>Table of Contents</b></p>"
                                       "<blockquote><a href=\"#1\">One</a></blockquote>"),
                        labels);
    EXPECT_EQ(labels, QStringList({"One"}));  // past the cover entry, under the heading
}
