// The book document's side of the web view, without a web view (widgets on
// the offscreen platform): the exact
// text of every call into the page scripts, the page-script messages and
// what each one does, the text settings' bounds, the per-book reading state
// restored and saved, the page cache's name and completeness, where links
// from a page may go, and a reload that finds the book gone.
#include "app/CPrefDefaults.h"
#include "reader/BookContentSession.h"
#include "app/IDocContentsViewController.h"
#include "app/ShelfHistory.h"
#include "reader/WEBConsole.h"
#include "reader/WebScriptCalls.h"
#include "app/WrenfieldDoc.h"
#include "formats/BookPageCache.h"
#include "formats/XMLBook.h"
#include "library/Database.h"
#include "platform/Alerts.h"
#include "platform/Notify.h"
#include "support/TestEpubs.h"
#include "support/FakeRealView.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QMap>
#include <QTreeView>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>

using namespace wf;

namespace {

// ---- fakes -------------------------------------------------------------------------------------------

using FakeView = wftest::FakeRealView;

// Borrows its pointers: each test sets those it needs and keeps their targets alive, and the
// others stay null, as do the views answered with a fixed nullptr. The counters record calls the
// session makes back to its controller, so a test can tell that a message or a save arrived
// without a real controller acting on it.
class FakeController : public IDocContentsViewController {
public:
    FakeView* reading = nullptr;
    QWidget* toc = nullptr;
    int historyChanges = 0;
    int pageChanges = 0;
    int sidebarSaves = 0;
    QWidget* widget = nullptr;
    IBookContent* content = nullptr;
    IBookContent* bookContent() override { return content; }
    QWidget* view() override { return widget; }
    QWidget* docMainView() override { return nullptr; }
    void toggleDocSidebarShowing(bool) override {}
    QWidget* baseView() override { return nullptr; }
    void setBaseView(QWidget*) override {}
    IRealView* realView() override { return reading; }
    QWidget* tocView() override { return toc; }
    QWidget* annotationView() override { return nullptr; }
    QWidget* bookmarkView() override { return nullptr; }
    QWidget* searchView() override { return nullptr; }
    QWidget* sideThumbsView() override { return nullptr; }
    QWidget* currentSideView() override { return nullptr; }
    int selectedSideGroup() const override { return 0; }
    void selectTabViewGroupItem(int) override {}
    void changeToThumbView() override {}
    void saveDocSidebarSettings() override { ++sidebarSaves; }
    void handlePageChangedNotification() override { ++pageChanges; }
    void handlePageChangedTitle(const QString&) override {}
    void handleChangedHistoryNotification() override { ++historyChanges; }
    void changeLayoutByTag(int) override {}
    void layoutBookPage(QObject*) override {}
};

// An XMLBook whose path is a fixed name, so a session can be given a book without an EPUB file
// being opened. The page count and page texts that the tests read back are held by the real base
// class.
class FakeBook : public XMLBook {
public:
    using XMLBook::XMLBook;
    QString getBookPath() const override { return QStringLiteral("epubbook.xhtml"); }
};

// Plays both sides the session and the book expect: the preferences and document actions for the
// session, and the services the book is constructed with. Both ids are 42, which is the number a
// link to book 0 must turn into in the message test below.
class FakeHost : public IBookContentHost, public IBookDocumentServices {
public:
    QVariantMap prefs;
    std::shared_ptr<XMLBook> book;
    QObject object;
    FakeHost() : book(std::make_shared<FakeBook>(this)) {}
    // A key that was not stored gives an invalid QVariant, which is how the tests stand for a book
    // opened for the first time.
    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    void removePreferenceWithKey(const QString& key) override { prefs.remove(key); }
    QString fingerPrint() const override { return QStringLiteral("0123456789abcdef0123456789abcdef"); }
    qint64 articleId() const override { return 42; }
    void notifyIndexingOver(bool) override {}
    qint64 bookId() const override { return 42; }
    std::shared_ptr<XMLBook> xmlBook() const override { return book; }
    QString titleName() const override { return QStringLiteral("Book"); }
    QObject* documentObject() override { return &object; }
    QList<qint64> bookmarkClicks;
    void clickBookmarkSectionAtPage(qint64 page) override { bookmarkClicks.append(page); }
    QList<QByteArray> cacheWrites;
    // Success is reported before the call returns, so a session that sets its state after asking
    // for the write would already find the answer delivered. The bytes are kept so that a test can
    // compare them, or see that no write was asked for.
    void writeBookCache(const QByteArray& page, std::function<void(bool)> done) override
    {
        cacheWrites.append(page);
        done(true);
    }
};

// Member order matters here. The XDG scope comes first and so is in place before the others are
// built, and the session comes last, so it is destroyed before the controller, view and host it
// points to. The view is put into the controller before the controller is handed to the session,
// which reaches the view through it.
struct Session {
    wftest::ScopedXdg xdg;
    FakeHost host;
    FakeView view;
    FakeController controller;
    BookContentSession session{&host};
    Session()
    {
        controller.reading = &view;
        session.setContentController(&controller);
    }
};

} // namespace

// ---- the calls into the page scripts --------------------------------------------------------------

TEST(WebScriptCalls, EveryCallHasItsExactText)
{
    namespace S = WebScript;
    // Semicolons, spaces and the kind of quotes are compared too. Several rows hold surprises:
    // showPageNumberMark passes the opposite of its argument; searching backwards calls the same
    // page function with -1 as the direction; removing a pop-up note calls the setter without a
    // colour; and a selection of type 210 is sent as type 106 with the last argument true, while
    // 108 keeps its number and passes false.
    const std::pair<QString, const char*> table[] = {
        {S::wrapViewCall(QStringLiteral("f()")), "try{f();} catch(e){console.log(e.toString());}"},
        {S::wrapDocumentCall(QStringLiteral("f()")), "try{ f(); } catch(e){console.log(e.toString());}"},
        {S::gotoLocation(QStringLiteral("_wf_page-7"), -1), "gotoLocation(\"_wf_page-7\", -1)"},
        {S::flipToNextPageSection(), "flipToNextPageSection();"},
        {S::flipToPreviousPageSection(), "flipToPreviousPageSection();"},
        {S::canFlipNext(), "canFlipNext()"},
        {S::changeBookLayout(2, 15), "change_book_layout(2, 15)"},
        {S::makeTextFontChanged(), "make_text_font_changed()"},
        {S::showPageNumberMark(true), "show_page_number_mark(false)"},
        {S::showPageNumberMark(false), "show_page_number_mark(true)"},
        {S::enterFullscreen(), "enter_fullscreen()"},
        {S::exitFullscreen(), "exit_fullscreen()"},
        {S::setTextMultiplier(1.25), "set_text_multiplier(1.25)"},
        {S::changePageColorMode(3), "change_page_color_mode(3)"},
        {S::changeTextLineHeight(15), "change_text_line_height(15)"},
        {S::changeTextFontName(QStringLiteral("Georgia")), "change_text_font_name('Georgia')"},
        {S::changeSubpixelRendering(false), "change_subpixel_rendering(0)"},
        {S::setPageMargin(60), "set_page_margin(60)"},
        {S::clearHighlighted(), "clearHighlighted();"},
        {S::selectNextHighlightInPage(QStringLiteral("river"), QStringLiteral("river^^stone"), 4, true),
         "selectNextHighlightInPage('river', 'river^^stone', 1, 4, 1)"},
        {S::selectPreviousHighlightInPage(QStringLiteral("river"), QStringLiteral("river"), 4, false),
         "selectNextHighlightInPage('river', 'river', -1, 4, 0)"},
        {S::gotoBookPageAndHighlight(9, QStringLiteral("a b"), QStringLiteral("a^^b")),
         "gotoBookPage(9);selectNextHighlightInPage('a b','a^^b',1,-1,9,true);"},
        {S::highlightInLoadedPage(QStringLiteral("a"), QStringLiteral("a"), 2),
         "selectNextHighlightInPage('a','a',1,-1,2,true);"},
        {S::addAnnotationWithSelection(210, QStringLiteral("#ffcc00")),
         "addAnnotationWithSelection(106, \"#ffcc00\", \"\", true);"},
        {S::addAnnotationWithSelection(108, QStringLiteral("#ff0000")),
         "addAnnotationWithSelection(108, \"#ff0000\", \"\", false);"},
        {S::addAnnotationWithSerializedPositions(106, QStringLiteral("(3)1-4"), QStringLiteral("#00ff00"),
                                                 QString(), true),
         "addAnnotationWithSerializedPositions(106,\"(3)1-4\",\"#00ff00\",\"\",true);"},
        {S::removeAnnotationWithPosition(107, QStringLiteral("p")), "removeAnnotationWithPosition(107,\"p\");"},
        {S::setActiveAnnotationWithPosition(106, QStringLiteral("p"), true),
         "setActiveAnnotationWithPosition(106,\"p\",true)"},
        {S::setActiveAnnotationWithPosition(106, QStringLiteral("p"), false),
         "setActiveAnnotationWithPosition(106,\"p\",false)"},
        {S::setAnnotationPopWithPosition(210, QStringLiteral("p"), QStringLiteral("#123456")),
         "setAnnotationPopWithPosition(210,\"p\",\"#123456\")"},
        {S::removeAnnotationPopWithPosition(210, QStringLiteral("p")), "setAnnotationPopWithPosition(210,\"p\")"},
        {S::setAnnotationColorWithPosition(106, QStringLiteral("p"), QStringLiteral("#abcdef")),
         "setAnnotationColorWithPosition(106,\"p\",\"#abcdef\")"},
        {S::setAnnotationLinkWithPosition(105, QStringLiteral("p"), QStringLiteral("https://a/")),
         "setAnnotationLinkWithPosition(105,\"p\",\"https://a/\")"},
        {S::scrollAnnotationIntoViewWithPosition(106, QStringLiteral("p")),
         "scrollAnnotationIntoViewWithPosition(106,\"p\");"},
        {S::flipAnnotationIntoViewWithPosition(106, QStringLiteral("p")),
         "flipAnnotationIntoViewWithPosition(106,\"p\");"},
        {S::currentSelectionPosition(), "currentSelectionPosition();"},
        {S::chmBookInit(true, 12, 60), "chmbook_init(true, 12, 60);"},
        {S::chmBookInit(false, 10, 80), "chmbook_init(false, 10, 80);"},
    };
    for (const auto& [text, expected] : table)
        EXPECT_EQ(text, QString::fromUtf8(expected));

    // The fields reach the page by position, so two swapped numbers would still be a valid call
    // with the wrong layout. Here paginate is the first argument, the subpixel flag the sixth,
    // written as 0 or 1 and not as a word, and the margin the eighth. The two variants below
    // differ in just those first and sixth arguments.
    S::BookContentSettings s;
    s.paginate = true;
    s.displayMode = 2;
    s.colorMode = 1;
    s.fontName = QStringLiteral("Georgia");
    s.lineHeight = 12;
    s.subpixel = false;
    s.pageMargin = 60;
    s.systemVersion = 4352;
    EXPECT_EQ(S::bookContentInit(s), QStringLiteral("bookcontent_init(true, 2, 1, 'Georgia', 12, 0, 1, 60, 4352, -1);"));
    s.paginate = false;
    s.subpixel = true;
    EXPECT_EQ(S::bookContentInit(s), QStringLiteral("bookcontent_init(false, 2, 1, 'Georgia', 12, 1, 1, 60, 4352, -1);"));
}

TEST(WebScriptCalls, TextFromBooksAndUsersCannotBreakOutOfItsQuotes)
{
    namespace S = WebScript;
    // A font name or a search hit that tries to end the call and run its own.
    EXPECT_EQ(S::changeTextFontName(QStringLiteral("x'); steal(); ('")),
              QStringLiteral("change_text_font_name('x\\'); steal(); (\\'')"));
    // The location stands in double quotes, unlike the font name above, so here it is the double
    // quote that has to be escaped for the text to stay one argument.
    EXPECT_EQ(S::gotoLocation(QStringLiteral("a\"); steal(); (\""), 1),
              QStringLiteral("gotoLocation(\"a\\\"); steal(); (\\\"\", 1)"));
    // A raw line break would end a JavaScript string literal early, and older engines count U+2028
    // as a line break too, so these become escapes. The backslash is doubled so that it cannot
    // swallow the character after it, and the less-than sign becomes \x3c so that a closing script
    // tag in the text cannot end a script element.
    EXPECT_EQ(S::escaped(QStringLiteral("a\\b\nc\r\u2028</script>")),
              QStringLiteral("a\\\\b\\nc\\r\\u2028\\x3c/script>"));
    // Control characters without a short escape of their own are written as \x and two hexadecimal
    // digits, so code 1 gives \x01.
    EXPECT_EQ(S::escaped(QString(QChar(1))), QStringLiteral("\\x01"));
    // Both kinds of quote are escaped although the argument stands in single quotes. One escaping
    // rule therefore serves the calls that use either kind.
    const QString hit = S::selectNextHighlightInPage(QStringLiteral("it's"), QStringLiteral("it's^^\"x\""), 1, true);
    EXPECT_EQ(hit, QStringLiteral("selectNextHighlightInPage('it\\'s', 'it\\'s^^\\\"x\\\"', 1, 1, 1)"));
}

TEST(PageScripts, AreLoadedInOrderAndStartedWithTheBooksSettings)
{
    // The comparison covers the order as well as the names, because the scripts run one after
    // another in the same page and a later one can use what an earlier one defined.
    EXPECT_EQ(BookContentSession::bookScriptNames(true),
              (QStringList{"jquery-1.7.2.min", "jhighlight.min", "rangy-core.min", "rangy-annotation.min",
                           "common.min", "book.min", "pagecut.min", "pager.min", "bookread.min"}));
    // Pagination does not change which scripts an EPUB page gets; it is passed on as the first
    // argument of the start call. For CHM pages the flag does change the list, from four scripts
    // to six.
    EXPECT_EQ(BookContentSession::bookScriptNames(false), BookContentSession::bookScriptNames(true));
    EXPECT_EQ(BookContentSession::chmScriptNames(false),
              (QStringList{"jquery-1.7.2.min", "jhighlight.min", "common.min", "chm.min"}));
    EXPECT_EQ(BookContentSession::chmScriptNames(true).size(), 6);
    // Every script is a resource of ours; a missing one runs as empty.
    for (const QString& name : BookContentSession::bookScriptNames(true) + QStringList{"chm.min"})
        EXPECT_FALSE(BookContentSession::javascriptFileText(name).isEmpty()) << name.toStdString();
    // An unknown name, or one that climbs out of the script folder, gives empty text and not an
    // error. The loop above is therefore what notices a script missing from the resources.
    EXPECT_EQ(BookContentSession::javascriptFileText(QStringLiteral("no-such")), QString(""));
    EXPECT_EQ(BookContentSession::javascriptFileText(QStringLiteral("../book")), QString(""));

    for (bool paginate : {true, false}) {
        Session t;
        t.view.mode = 0;
        // Values inside the permitted bounds and different from the defaults of 80 and 10, so that
        // finding 70 and 14 in the start call proves they were read from the book's preferences.
        t.host.prefs = {{"PageMargin", 70}, {"TextLineHeight", 14}, {"TextFontName", "Georgia"}};
        t.session.loadBookJavascripts(paginate);
        const QStringList names = BookContentSession::bookScriptNames(paginate);
        // One call for each script and one more that starts the page.
        ASSERT_EQ(t.view.scripts.size(), names.size() + 1);
        // The newline added after each script matters: if a script ended in a line comment, the
        // closing brace and catch of the wrapper would otherwise become part of that comment and
        // the whole call would fail to parse.
        for (qsizetype i = 0; i < names.size(); ++i)
            EXPECT_EQ(t.view.scripts.at(i),
                      WebScript::wrapDocumentCall(BookContentSession::javascriptFileText(names.at(i)) + '\n'));
        // The start call has to be the last, since the function it calls must have been defined by
        // the scripts before it. The text is checked in two parts because the subpixel argument
        // between the line height and the margin is not fixed by this test.
        const QString init = t.view.scripts.last();
        // The page is given the family that shows in Georgia's place.
        EXPECT_TRUE(init.startsWith(QStringLiteral("try{ bookcontent_init(%1, 0, 0, '%2', 14, ")
                                        .arg(paginate ? "true" : "false", textFontShownFamily("Georgia"))))
            << init.toStdString();
        EXPECT_TRUE(init.contains(QStringLiteral(", 1, 70, "))) << init.toStdString();
    }
}

// ---- settings read from the per-book preferences ---------------------------------------------------

TEST(BookTextSettings, MarginAndLineHeightAreReadWithinTheirBounds)
{
    // Nothing stored and 0 both mean the default of 80, while a stored value below 60 is raised to
    // 60: 40 and 59 give 60, and 60 stays. A number kept as text, such as 75, is read as that
    // number.
    const std::pair<QVariant, qint64> margins[] = {
        {QVariant(), 80}, {0, 80}, {40, 60}, {59, 60}, {60, 60}, {100, 100}, {QStringLiteral("75"), 75}};
    for (const auto& [stored, expected] : margins)
        EXPECT_EQ(BookContentSession::readMargin(stored), expected) << stored.toString().toStdString();
    // For the line height the default and the lower bound are the same number, so a missing value
    // and a stored 5 both give 10, and values from 10 up pass unchanged.
    const std::pair<QVariant, qint64> heights[] = {{QVariant(), 10}, {5, 10}, {10, 10}, {11, 11}, {15, 15}};
    for (const auto& [stored, expected] : heights)
        EXPECT_EQ(BookContentSession::readLineHeight(stored), expected) << stored.toString().toStdString();

    // The same bounds seen through the session: the stored values stay as they are and are
    // corrected when read, so a book with an out-of-range margin from earlier still opens with a
    // usable one.
    Session t;
    t.host.prefs = {{"PageMargin", 40}, {"TextLineHeight", 5}};
    EXPECT_EQ(t.session.pageMargin(), 60);
    EXPECT_EQ(t.session.textLineHeight(), 10);
    // An unset font follows the reading font of the preferences and is not
    // kept, so that a later choice there reaches the book.
    EXPECT_EQ(t.session.textFontName(), QStringLiteral("Default"));
    EXPECT_FALSE(t.host.prefs.contains("TextFontName"));
    // Index 0 is the entry for the default font, so an unset font and a stored "Default" select
    // the same row.
    EXPECT_EQ(t.session.textFontIndex(), 0);
    // The first argument is the family that ends up in the preferences, as the checks below show;
    // the second carries the style as well.
    t.session.setCustomTextFontName(QStringLiteral("Some Font"), QStringLiteral("Some Font - Bold"));
    EXPECT_EQ(t.session.textFontIndex(), kCustomTextFontIndex);
    // Choosing the default row writes the word "Default", in contrast to merely reading the font
    // above, which stores nothing.
    t.session.selectTextFontIndex(0);
    EXPECT_EQ(t.host.prefs.value("TextFontName").toString(), QStringLiteral("Default"));
    // The preference had just been overwritten with "Default", so getting "Some Font" back shows
    // that the custom font is remembered apart from the font in use, and that a reader can switch
    // away from it and return.
    t.session.selectTextFontIndex(kCustomTextFontIndex);
    EXPECT_EQ(t.host.prefs.value("TextFontName").toString(), QStringLiteral("Some Font"));
    // Verdana's slot is Verdana's, whatever font was chosen in the panel.
    t.session.selectTextFontIndex(8);
    EXPECT_EQ(t.host.prefs.value("TextFontName").toString(), QStringLiteral("Verdana"));
    EXPECT_EQ(t.session.textFontIndex(), 8);
}

// ---- per-book reading state ---------------------------------------------------------------------------

TEST(BookReadingState, LastPageScaleAndLayoutAreRestoredAndSaved)
{
    // "last path": a number, or the page after the first ten characters of an older string.
    EXPECT_EQ(BookContentSession::readLastPath(12), 12);
    EXPECT_EQ(BookContentSession::readLastPath(12.0), 12);
    // The ten characters skipped are "#_wf_page-", which leaves 37.
    EXPECT_EQ(BookContentSession::readLastPath(QStringLiteral("#_wf_page-37")), 37);
    // -1 means that no page is known. A missing value, a value of an unsuitable type and a
    // negative number all end there, so that a damaged preference is not taken for page 0, which
    // is a real page.
    EXPECT_EQ(BookContentSession::readLastPath(QVariant()), -1);
    EXPECT_EQ(BookContentSession::readLastPath(QVariantList{1}), -1);
    EXPECT_EQ(BookContentSession::readLastPath(-3), -1);

    // COpenDocWithLocation: 1 last page, 2 first bookmark else last page, 0 the beginning.
    struct Case {
        // In these three fields -1 stands for "none", except that location is a choice and not a
        // page.
        qint64 pageToGo, location, bookmark;
        QVariant last;
        qint64 expected;
    };
    // A page asked for explicitly wins over the preference: with 3 waiting and location 0 the
    // answer is 3. Without one, location 2 takes bookmark 4 over last page 9, and falls back to 9
    // when there is no bookmark. Location 0, an unknown location such as 7, and a book with no
    // stored page give -1.
    const Case cases[] = {
        {-1, 1, -1, 9, 9},  {-1, 2, -1, 9, 9},  {-1, 2, 4, 9, 4}, {-1, 0, 4, 9, -1},
        {3, 0, -1, 9, 3},   {-1, 1, -1, {}, -1}, {-1, 7, -1, 9, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BookContentSession::lastViewedPage(c.pageToGo, c.location, c.bookmark, c.last), c.expected);

    // "ZoomFactor": 1080 scales automatically; another value is the scale;
    // none gives 1.0 when books open unzoomed, else the reader's multiplier.
    auto c = BookContentSession::scaleChoice(1080.0, false, 1.2);
    // Automatic scaling and a fixed factor exclude each other, so 1080 must not also be applied as
    // a factor, which would enlarge the page a thousandfold.
    EXPECT_TRUE(c.autoScale);
    EXPECT_FALSE(c.setFactor);
    c = BookContentSession::scaleChoice(1.5f, false, 1.2);
    EXPECT_TRUE(c.setFactor);
    EXPECT_DOUBLE_EQ(c.factor, 1.5);
    c = BookContentSession::scaleChoice(QVariant(), true, 1.2);
    EXPECT_DOUBLE_EQ(c.factor, 1.0);
    c = BookContentSession::scaleChoice(QVariant(), false, 1.2);
    // Compared with a tolerance because 1.2 has no exact binary form, while 1.5 and 1.0 above do.
    EXPECT_NEAR(c.factor, 1.2, 1e-6);

    {
        Session t;
        t.host.prefs = {{"display mode", 3}, {"ZoomFactor", 1080.0}};
        t.session.showDocumentContent();
        EXPECT_EQ(t.view.mode, 3);
        EXPECT_TRUE(t.view.autoScale);
        // The view must hold the very book the host owns and not a second one, since page counts
        // and texts set on one are read from the other.
        EXPECT_EQ(t.view.doc.get(), t.host.book.get());
        // Showing the content also leaves this mark in the book's preferences, where it can be
        // read after the session is gone.
        EXPECT_EQ(t.host.prefs.value("indexing").toString(), QStringLiteral("begin"));
    }
    {
        Session t;
        t.host.prefs = {{"ZoomFactor", 1.5}};
        t.session.showDocumentContent();
        EXPECT_EQ(t.view.mode, 0);  // nothing stored: the first reading mode
        EXPECT_DOUBLE_EQ(t.view.scale, 1.5);
        // The page is saved, with the layout and the sidebar.
        t.view.current = 12;
        t.view.mode = 2;
        t.session.saveBookPreferences();
        // The page and layout are taken from the view at the moment of saving, not from what was
        // restored: the book opened in mode 0 and is saved as mode 2 because the view was changed
        // in between.
        EXPECT_EQ(t.host.prefs.value("last path").toLongLong(), 12);
        EXPECT_EQ(t.host.prefs.value("display mode").toLongLong(), 2);
        EXPECT_EQ(t.controller.sidebarSaves, 1);
    }
    {
        // A CHM book stored as shown topic by topic opens so, and saves so.
        Session t;
        t.host.prefs = {{"display mode", 10}};
        t.session.showDocumentContent();
        // The stored 10 is not a mode of the view. It splits on opening into view mode 4 and a
        // flag on the book, and saving has to join the two again, or the next opening would lose
        // the topic-by-topic display.
        EXPECT_EQ(t.view.mode, 4);
        EXPECT_TRUE(t.host.book->isInXMLOrgMode());
        t.session.saveBookPreferences();
        EXPECT_EQ(t.host.prefs.value("display mode").toLongLong(), 10);
    }
}

TEST(BookReadingState, APageAskedForBeforeThePagesExistIsGoneToOnceTheyDo)
{
    Session t;
    t.session.showDocumentContent();
    // The page count is still 0 and no page has been reported as shown, so the session keeps the
    // number in pageToGo and leaves the view alone.
    t.session.goToPage(7);
    EXPECT_EQ(t.session.pageToGo(), 7);
    EXPECT_TRUE(t.view.gotoPages.isEmpty());
    // Labels count from one and page indexes from zero: "1" gives 0 and "8" gives 7. A later
    // request replaces the one that was waiting.
    t.session.goToPageByLabel(QStringLiteral("1"));
    EXPECT_EQ(t.session.pageToGo(), 0);
    t.session.goToPageByLabel(QStringLiteral("8"));
    EXPECT_EQ(t.session.pageToGo(), 7);
    // The count has to be set on the book before the waiting move is made, because that move
    // depends on the pages being there.
    t.session.webviewNotification(QStringLiteral("processover"), 30);
    EXPECT_EQ(t.host.book->pageCount(), 30u);
    ASSERT_FALSE(t.view.gotoPages.isEmpty());
    // Just the first move is checked, and it must be the page that was waiting. Clearing pageToGo
    // afterwards keeps a later message from moving the reader a second time.
    EXPECT_EQ(t.view.gotoPages.first(), 7);
    EXPECT_EQ(t.session.pageToGo(), -1);
}

TEST(BookReadingState, APageAskedForWhileThePagesAreCountedIsGoneToAtOnce)
{
    // The page scripts show the first pages and make the others as they
    // go: the move is theirs to make as soon as its page is made, not once
    // the whole book is counted.
    Session t;
    t.session.showDocumentContent();
    // A report about page 0 tells the session that the scripts are showing pages, although it
    // gives no count.
    t.session.webviewNotification(QStringLiteral("scrollpage"), 0);
    // This is the situation the test is about: pages are on screen while the book's count is still
    // 0. If the count were already set, the next call would go through for a different reason.
    ASSERT_EQ(t.host.book->pageCount(), 0u);
    t.session.goToPage(299);
    // Page 299 cannot be checked against a count that is still 0, so the number is passed to the
    // view as it is. Nothing is left waiting, which is why the count that arrives next makes no
    // second move.
    EXPECT_EQ(t.view.gotoPages, QList<qint64>{299});
    EXPECT_EQ(t.session.pageToGo(), -1);
    // The count coming in later moves nothing again.
    t.session.webviewNotification(QStringLiteral("processover"), 400);
    EXPECT_EQ(t.view.gotoPages, QList<qint64>{299});
    // A page loaded anew has no pages shown yet: the move waits for the count.
    t.session.webViewDidFinishLoad(&t.view, true);
    // The count of 400 from above would by itself let the move through, so it is put back to 0 to
    // leave a freshly loaded page with neither a count nor a page shown.
    t.host.book->setPageCount(0);
    t.session.goToPage(12);
    EXPECT_EQ(t.session.pageToGo(), 12);
}

// ---- messages of the page scripts ---------------------------------------------------------------------

TEST(PageScriptMessages, EachMessageDoesWhatItSays)
{
    // One session serves all the messages below, so their order matters: the view is left on page
    // 6 by the scroll reports, and the bookmark and console checks further down rely on that.
    Session t;
    t.session.showDocumentContent();
    // Pairs of notification name and sender, in the order they were posted. Comparing the whole
    // list also catches a notification that came twice or from another object.
    QList<QPair<QString, QObject*>> posted;
    QObject observer;
    for (const QString& name : {kPDFViewPageChangedNotification, kCBookViewPageFlipNotification})
        Notify::observe(&observer, name, nullptr,
                        [&](const Notification& n) { posted.append({n.name, n.sender.data()}); });
    QList<QUrl> opened;
    // The opener is set on the class and not on the session, so it outlasts this test unless it is
    // cleared. It refers to the local list of links, which is why it is reset at the end.
    BookContentSession::setURLOpener([&](const QUrl& url) { opened.append(url); });

    // "scrollpage": a new page sets the page and tells; in a paged layout
    // every report also counts as a page turn.
    t.view.mode = 0;
    EXPECT_FALSE(t.session.webviewNotification(QStringLiteral("scrollpage"), 5).isValid());
    EXPECT_EQ(t.view.current, 5u);
    // Mode 0 is a paged layout, so moving to page 5 gives two notifications, the page change
    // before the page turn.
    EXPECT_EQ(posted, (QList<QPair<QString, QObject*>>{{kPDFViewPageChangedNotification, &t.view},
                                                      {kCBookViewPageFlipNotification, &t.view}}));
    posted.clear();
    t.session.webviewNotification(QStringLiteral("scrollpage"), 5);
    // The second report of page 5 changes no page, so just the page turn is posted. Anything
    // waiting for a turn to finish still hears of it.
    EXPECT_EQ(posted, (QList<QPair<QString, QObject*>>{{kCBookViewPageFlipNotification, &t.view}}));
    posted.clear();
    t.view.mode = 1;
    t.session.webviewNotification(QStringLiteral("scrollpage"), 6);
    // Mode 1 is not a paged layout: going from 5 to 6 is a page change but no page turn.
    EXPECT_EQ(posted, (QList<QPair<QString, QObject*>>{{kPDFViewPageChangedNotification, &t.view}}));
    posted.clear();
    t.session.webviewNotification(QStringLiteral("pageflip"), QVariant());
    // The explicit message posts a page turn even in mode 1, where a scroll report does not.
    EXPECT_EQ(posted, (QList<QPair<QString, QObject*>>{{kCBookViewPageFlipNotification, &t.view}}));

    // "keyaction": 39 next, 37 previous, others nothing.
    for (int code : {39, 39, 37, 13, 8})
        t.session.webviewNotification(QStringLiteral("keyaction"), code);
    EXPECT_EQ(t.view.nexts, 2);
    EXPECT_EQ(t.view.previous, 1);

    // "linkaction": out only to the schemes allowed; a link to book 0 is
    // a link into this book; nothing while a link note is being made.
    const QStringList links{"https://example.com/a", "file:///etc/passwd", "javascript:alert(1)",
                            "wfbook://localhost/0?page=12", "ftp://x/y", "mailto:a@b.c"};
    for (const QString& link : links)
        t.session.webviewNotification(QStringLiteral("linkaction"), link);
    // Three of the six links get through. In the book link the 0 is replaced by this book's id,
    // 42, and the query with the page stays as it was, so the opener receives a link that names
    // its book.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://example.com/a"), QUrl("wfbook://localhost/42?page=12"),
                                   QUrl("mailto:a@b.c")}));
    // The link that follows is one the scheme check would let through, so a count still at 3 shows
    // that it was the link note that held it back.
    t.view.linkNote = true;
    t.session.webviewNotification(QStringLiteral("linkaction"), QStringLiteral("https://example.com/b"));
    EXPECT_EQ(opened.size(), 3);

    // "changedhistory" goes to the content controller.
    t.session.webviewNotification(QStringLiteral("changedhistory"), QVariant());
    EXPECT_EQ(t.controller.historyChanges, 1);

    // "contentinit" gives the reader its page count.
    t.session.webviewNotification(QStringLiteral("contentinit"), 44);
    EXPECT_EQ(t.host.book->pageCount(), 44u);

    // "clickbookmark": the ribbon's page, or the page shown (-1), goes to
    // the document's bookmark action; a page that is no number goes nowhere.
    t.session.webviewNotification(QStringLiteral("clickbookmark"), 3);
    t.session.webviewNotification(QStringLiteral("clickbookmark"), -1);
    t.session.webviewNotification(QStringLiteral("clickbookmark"), QVariant());
    t.session.webviewNotification(QStringLiteral("clickbookmark"), QStringLiteral("x"));
    // Four messages give two clicks. The -1 becomes 6, the page the view was left on. The empty
    // value and "x" would both convert to 0, so the session has to check that the conversion
    // succeeded, or it would set a bookmark on the first page.
    EXPECT_EQ(t.host.bookmarkClicks, (QList<qint64>{3, 6}));

    // Messages that are not the view's business change nothing.
    posted.clear();
    // The value sent is 1, so a message wrongly taken for a page report would move the view off
    // page 6 and be noticed below.
    for (const char* name : {"keyupaction", "clickbookpage", "clickannotation", "bogus"})
        EXPECT_FALSE(t.session.webviewNotification(QString::fromLatin1(name), 1).isValid());
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(t.view.current, 6u);

    // Once the document closes, the console delivers nothing.
    WEBConsole* console = t.session.console();
    // The console pointer is fetched before closing and used after it, because a page script can
    // still call in late. The object must therefore survive prepareForClosing, while its tie to
    // the view is cut: it then answers 0 for the page and passes nothing on.
    EXPECT_EQ(console->currentPageIndex(), 6);
    t.session.prepareForClosing();
    console->webviewNotificationFromJS(QStringLiteral("scrollpage"), 9);
    EXPECT_EQ(t.view.current, 6u);
    EXPECT_EQ(console->currentPageIndex(), 0);
    // Removes the opener before the list it refers to goes out of scope; a later test that
    // followed a link would otherwise write into a destroyed object.
    BookContentSession::setURLOpener({});
}

TEST(PageScriptMessages, ConsoleLogsWithItsPrefix)
{
    EXPECT_EQ(WEBConsole::logLine(QStringLiteral("TypeError: x")), QStringLiteral("log>>TypeError: x"));
    // A console that was not attached to a session behaves like one whose document has closed: the
    // message is dropped and the answer is an invalid value.
    WEBConsole console;
    EXPECT_FALSE(console.webviewNotificationFromJS(QStringLiteral("scrollpage"), 1).isValid());
    console.log(QString());  // nothing, and no crash
}

// ---- the page cache ------------------------------------------------------------------------------------------

TEST(BookPageCache, OnlyAWholeLaidOutPageCounts)
{
    // The cover counts as page 0, and the two numbered pages follow it, so this page is complete
    // for a count of 3. The newline after the closing html tag is part of the sample and must not
    // make it look cut short.
    const QString whole = QStringLiteral(
        "<html><head></head><body><div id=\"wf_bookcover\"></div><div id=\"wf_bookbody\">"
        "<div id=\"wf_bp_1\" class=\"wf_bookpage\">a</div><div id=\"wf_bp_2\" class=\"wf_bookpage\">b</div>"
        "</div></body></html>\n");
    EXPECT_TRUE(BookContentSession::isCompleteBookCache(whole, 3));
    EXPECT_FALSE(BookContentSession::isCompleteBookCache(whole, 4));  // a page missing
    EXPECT_FALSE(BookContentSession::isCompleteBookCache(whole, 2));  // more pages than told
    // Twelve characters fewer leaves the text ending in "</b", so all the page elements are
    // present and the count would still match. The missing end tags are the sign that writing
    // stopped early.
    EXPECT_FALSE(BookContentSession::isCompleteBookCache(whole.left(whole.size() - 12), 3));  // cut short
    // The page elements alone are not enough: without the element that holds them the markup is
    // refused, even though the number of pages agrees.
    EXPECT_FALSE(BookContentSession::isCompleteBookCache(QString(whole).remove("wf_bookbody"), 3));
    EXPECT_FALSE(BookContentSession::isCompleteBookCache(QString(), 3));
    EXPECT_FALSE(BookContentSession::isCompleteBookCache(whole, 1));
    // A book without a cover page: its text starts on page 0, and one page is a book.
    const QString uncovered(QStringLiteral(
        "<html><head></head><body><div id=\"wf_bookbody\"><div id=\"wf_bp_0\" class=\"wf_bookpage\">"
        "<div id=\"wf_bookcover\"></div>a</div></div></body></html>"));
    // The cover element lies inside page 0 here and is not a page of its own, so the count is one
    // and not two. A count of 0 is refused too, since a book without pages has nothing to cache.
    EXPECT_TRUE(BookContentSession::isCompleteBookCache(uncovered, 1));
    EXPECT_FALSE(BookContentSession::isCompleteBookCache(uncovered, 2));
    EXPECT_FALSE(BookContentSession::isCompleteBookCache(uncovered, 0));
    // A page the web engine showed under its error banner.
    EXPECT_FALSE(BookContentSession::isCompleteBookCache(
        QString(whole).replace("<body>", "<body><parsererror style=\"display: block\">error</parsererror>"), 3));
}

TEST(BookPageCache, OnlyAWholePageIsHandedOverAsTheCache)
{
    // A cover and one numbered page, which matches the count of 2 sent with the message below.
    const QString whole = QStringLiteral(
        "<html><body><div id=\"wf_bookcover\"></div><div id=\"wf_bookbody\"><div id=\"wf_bp_1\" "
        "class=\"wf_bookpage\">one</div></div></body></html>");
    for (bool complete : {false, true}) {
        Session t;
        t.session.showDocumentContent();
        // The page scripts give the page texts, then the page: whole, or cut short.
        t.view.answer = [&](const QString& script) -> QVariant {
            // A reply is a list of first, last and text. Both flags set means that this one piece
            // is the entire answer, so no further call follows.
            if (script.contains(QLatin1String("wf_book_dom_snapshot")))
                return QVariantList{true, true, QStringLiteral("{\"pageTexts\":[\"one\"],\"ids\":{},\"names\":{}}")};
            // Dropping twenty characters leaves the end of the page's own element but cuts the end
            // of the surrounding one and of the document. The page text is complete, and it is the
            // structure that gives the cut away.
            if (script.contains(QLatin1String("wf_book_cache_markup")))
                return QVariantList{true, true, complete ? whole : whole.left(whole.size() - 20)};
            // Scripts that ask for neither the texts nor the markup get an invalid value, as from
            // a call without a result.
            return {};
        };
        // Empty until the signal arrives, so a refusal reported as false can be told from a signal
        // that has not come yet.
        std::optional<bool> written;
        QObject::connect(&t.session, &BookContentSession::bookCacheWritten, [&](bool ok) { written = ok; });
        t.session.webviewNotification(QStringLiteral("processover"), 2);
        // The page texts and the page are read and checked off the interface thread.
        EXPECT_FALSE(written.has_value());
        ASSERT_TRUE(wftest::waitUntil([&] { return written.has_value(); }));
        EXPECT_EQ(*written, complete);
        // A refused page also counts as finished. Otherwise whoever waits for the write before
        // closing the book would wait for one that is not going to happen.
        EXPECT_TRUE(t.session.cacheWriteFinished());
        // The page texts are taken over in both runs: a cut-off page spoils the cache but not the
        // texts, which came in an answer of their own.
        EXPECT_EQ(t.host.book->pageContents(), QStringList{QStringLiteral("one")});
        // The page goes whole, with the text size it was laid out at.
        if (complete)
            EXPECT_EQ(t.host.cacheWrites,
                      QList<QByteArray>{
                          wf::BookPageCache::withTextMultiplier(whole, t.host.book->textMultiplier()).toUtf8()});
        else
            EXPECT_TRUE(t.host.cacheWrites.isEmpty());
    }
}

// The page texts and the cache's markup of a large book come a piece a
// call, [first, last, piece], each call naming its answer by a number; a
// piece marked first voids those before it (the pages were cut again
// meanwhile); a call that fails is not repeated.
TEST(BookPageCache, LongAnswersComeAPieceACall)
{
    // Two page texts belong to three pages, because the cover adds a page but has no text of its
    // own in this list. The count sent below is therefore 3.
    const QString texts = QStringLiteral("{\"pageTexts\":[\"one\",\"two\"],\"ids\":{},\"names\":{}}");
    const QString page = QStringLiteral(
        "<html><body><div id=\"wf_bookcover\"></div><div id=\"wf_bookbody\"><div id=\"wf_bp_1\" "
        "class=\"wf_bookpage\">one</div><div id=\"wf_bp_2\" class=\"wf_bookpage\">two</div></div></body></html>");
    // A start that the pages cut again void, then the answer in three pieces.
    const auto piecesOf = [](const QString& whole) {
        // The text is split at characters 10 and 30, and the second entry carries the first-piece
        // mark again. If the piece before it were kept, the joined text would start with the
        // voided beginning and could not be read, so a correct result proves that it was dropped.
        return QList<QVariantList>{{true, false, QStringLiteral("{\"void")},
                                   {true, false, whole.left(10)},
                                   {false, false, whole.mid(10, 20)},
                                   {false, true, whole.mid(30)}};
    };
    // The opening bracket is part of the search text, so the call's number begins right after the
    // match, and the position found plus the length of this text is where it starts.
    const QString textsCall = QStringLiteral("wf_book_dom_snapshot_step(");
    const QString cacheCall = QStringLiteral("wf_book_cache_markup_step(");
    // The three passes let no call fail, then the one for the page texts, then the one for the
    // cache markup. The expected counts below choose between one call and four accordingly.
    for (const QString& failing : {QString(), textsCall, cacheCall}) {
        SCOPED_TRACE(failing.isEmpty() ? "no call fails" : qPrintable(failing));
        Session t;
        t.session.showDocumentContent();
        QMap<QString, QStringList> runs;  // the answer number of each call
        t.view.answer = [&](const QString& script) -> QVariant {
            for (const QString& call : {textsCall, cacheCall}) {
                const qsizetype at = script.indexOf(call);
                if (at < 0)
                    continue;
                const qsizetype from = at + call.size();
                // Takes what lies between the brackets, for example 5 from a call ending in (5),
                // and records it before the failure is decided, so a failed call is counted as
                // well.
                runs[call] << script.mid(from, script.indexOf(QLatin1Char(')'), from) - from);
                if (call == failing)
                    return {};
                const QList<QVariantList> pieces = piecesOf(call == textsCall ? texts : page);
                // The number of this call has already been added, so the first call finds one
                // entry and gets piece 0. A fifth call would get an invalid value, and the count
                // of four checked below would expose it.
                return runs[call].size() <= pieces.size() ? QVariant(pieces.at(runs[call].size() - 1)) : QVariant();
            }
            return {};
        };
        std::optional<quint64> ready;
        std::optional<bool> written;
        QObject::connect(&t.session, &BookContentSession::pagesReady, [&](quint64 count) { ready = count; });
        QObject::connect(&t.session, &BookContentSession::bookCacheWritten, [&](bool ok) { written = ok; });
        t.session.webviewNotification(QStringLiteral("processover"), 3);
        // (The fake view answers at once.)
        EXPECT_EQ(runs[textsCall].size(), failing == textsCall ? 1 : 4);
        // The markup is requested after the texts have been read, so when the texts fail it must
        // not be asked for at all. The checks further down need both answers and do not apply to
        // this pass.
        if (failing == textsCall) {
            EXPECT_TRUE(runs[cacheCall].isEmpty());
            continue;
        }
        // Both results are worked out away from the interface thread, so neither can be expected
        // right after the message.
        ASSERT_TRUE(wftest::waitUntil([&] { return ready.has_value() && written.has_value(); }));
        EXPECT_EQ(*ready, 3u);
        EXPECT_EQ(t.host.book->pageContents(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
        // A failed markup call is made once and given up. The page texts checked just above are
        // there regardless, because they arrived first and do not depend on the cache.
        EXPECT_EQ(runs[cacheCall].size(), failing == cacheCall ? 1 : 4);
        // Each answer keeps its number from call to call; the two differ.
        EXPECT_EQ(runs[textsCall].removeDuplicates(), 3);
        // removeDuplicates returns how many entries it took out: four equal numbers give 3, and a
        // single one gives 0. It also shortens the list, so the call counts have to be checked
        // before it; the first entry stays and is compared next.
        EXPECT_EQ(runs[cacheCall].removeDuplicates(), failing == cacheCall ? 0 : 3);
        EXPECT_NE(runs[textsCall].first(), runs[cacheCall].first());
        // Giving up on the markup is still reported, as false, so whoever waits for the cache to
        // be written is not left waiting.
        EXPECT_EQ(*written, failing != cacheCall);
        if (failing != cacheCall)
            EXPECT_EQ(t.host.cacheWrites,
                      QList<QByteArray>{
                          wf::BookPageCache::withTextMultiplier(page, t.host.book->textMultiplier()).toUtf8()});
        else
            EXPECT_TRUE(t.host.cacheWrites.isEmpty());
    }
}

TEST(PageLinks, OnlyWebMailAndBookLinksLeaveTheBook)
{
    // An empty second column means that the link is refused. The capital letters of a scheme are
    // folded by QUrl, so HTTPS passes as https. Book 0 becomes the current book, 42, while 17
    // names another book and stays, and the page in the query is kept as text, so "iv" gets
    // through.
    const std::pair<const char*, const char*> table[] = {
        {"http://a.example/x", "http://a.example/x"},
        {"HTTPS://a.example/x", "https://a.example/x"},
        {"mailto:me@a.example", "mailto:me@a.example"},
        {"wfbook://localhost/0?pageidx=3", "wfbook://localhost/42?pageidx=3"},
        {"wfbook://localhost/17?page=iv", "wfbook://localhost/17?page=iv"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"data:text/html,<b>x</b>", ""},
        {"opeb://abc/epubbook.xhtml", ""},
        {"ftp://a.example/", ""},
    };
    for (const auto& [in, out] : table) {
        // A refused link comes back as an empty QUrl, and its text is compared with the empty
        // column of the table.
        const QUrl target = BookContentSession::externalLinkTarget(QUrl(QString::fromUtf8(in)), 42);
        EXPECT_EQ(target.toString(), QString::fromUtf8(out)) << in;
    }
}

// ---- reading the book again --------------------------------------------------------------------------------

TEST(BookReload, AReloadThatCannotReadTheBookLeavesAnEmptyTabAndSaysWhy)
{
    // One way of spoiling the file on disk and the explanation the user must be given for it. The
    // function tells whether the spoiling worked, so a file that could not be changed fails the
    // test early and is not mistaken for a successful reload.
    struct Case {
        const char* what;
        std::function<bool(const QString&)> spoil;
        QString reason;
    };
    const Case cases[] = {
        {"gone", [](const QString& path) { return QFile::remove(path); },
         QStringLiteral("The file “book.epub” doesn't exist.")},
        {"no longer a book", [](const QString& path) { return wftest::writeFile(path, "PK\x03\x04 torn"); },
         QStringLiteral("This book cannot be read: its file is damaged or is not an EPUB book.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each case, so the second does not find the database, preferences or
        // book file the first one left.
        wftest::ScopedXdg xdg;
        ASSERT_NE(Database::sharedDatabase(), nullptr);
        QList<AlertRequest> alerts;
        // Answers the alert at once with its first button, so no dialog waits for a user. The
        // handler is global and refers to the local list, and is therefore taken away again at the
        // end of the case.
        Alerts::setHandler([&](const AlertRequest& r) {
            alerts.append(r);
            return Alerts::FirstButton;
        });
        // The tab: a reading view beside a real contents list.
        FakeView view;
        QWidget area;
        QWidget controllerView;
        QTreeView toc;
        FakeController controller;
        controller.reading = &view;
        controller.widget = &controllerView;
        controller.toc = &toc;
        // Owned by the test and not by the controller it is given. Declared after the view, the
        // widgets and the controller, it is destroyed before them, as it needs them for as long as
        // it lives.
        std::unique_ptr<BookContentSession> session;
        // Takes the place of the application's own factory: when the document asks for its content
        // view, this builds a session with the document as host and ties it to the fake
        // controller. The document is cast to the host interface because the factory receives it
        // as a plain tab. The lambda refers to locals of this case and must be removed before they
        // go.
        DocContentsControllers::setFactory([&](CTabDoc* d, BookViewKind, QWidget*) -> IDocContentsViewController* {
            session = std::make_unique<BookContentSession>(dynamic_cast<IBookContentHost*>(d));
            session->setContentController(&controller);
            controller.content = session.get();
            return &controller;
        });

        const QString path = xdg.root() + "/book.epub";
        ASSERT_TRUE(wftest::writeEpubBook(path));
        const QUrl url = QUrl::fromLocalFile(path);
        auto doc = std::make_unique<WrenfieldDoc>();
        doc->setFileURL(url);
        doc->setFileType(QStringLiteral("EPUB"));
        ASSERT_TRUE(doc->readFromURL(url, QStringLiteral("EPUB"), nullptr));
        // The same pointer coming back proves that the document went through the factory above, so
        // the session exists from here on.
        ASSERT_EQ(doc->createDocContentView(&area), &controller);
        doc->setTabDocController(&controller);
        doc->showDocumentContent();
        ASSERT_NE(toc.model(), nullptr);
        // The contents list has to be filled before the file is spoiled; otherwise finding it
        // empty afterwards would prove nothing.
        ASSERT_GT(toc.model()->rowCount(), 0);
        // Showing, expanding, selecting and painting make the list hold indexes and laid-out rows
        // of the present contents. A reload that freed those contents without telling the list
        // would then leave it with dangling entries, which the second painting below would touch.
        toc.resize(300, 400);
        toc.show();
        toc.expandAll();
        toc.setCurrentIndex(toc.model()->index(0, 0));
        toc.grab();

        ASSERT_TRUE(c.spoil(path));
        doc->reloadBook();

        // The user is told why, once.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().message.contains("book.epub"));
        // The message names the file and the informative text gives the cause, so a missing file
        // and a damaged one can be told apart by the user.
        EXPECT_EQ(alerts.first().informativeText, c.reason);
        // No reader, no contents, an empty view and list.
        EXPECT_EQ(doc->realDoc(), nullptr);
        EXPECT_EQ(doc->tocSource(), nullptr);
        EXPECT_EQ(view.doc, nullptr);
        // Either no model or one without rows is accepted, since both show an empty list.
        EXPECT_TRUE(!toc.model() || toc.model()->rowCount() == 0);
        // The flag must come down on the failed path too, or the document would go on behaving as
        // if a reload were in progress.
        EXPECT_FALSE(doc->inReloading());
        toc.grab();

        // What still reaches the tab finds nothing to do.
        Notify::post(kPDFViewPageChangedNotification, &view);
        // The session has to outlive the failed reload, because the page in the web view can still
        // send messages. The calls that follow use the cast without checking it, so it is asserted
        // here first.
        ASSERT_NE(dynamic_cast<BookContentSession*>(doc->bookContent()), nullptr);
        dynamic_cast<BookContentSession*>(doc->bookContent())->webviewNotification(QStringLiteral("contentinit"), 3);
        dynamic_cast<BookContentSession*>(doc->bookContent())->webviewNotification(QStringLiteral("processover"), 3);
        doc->goToPage(2);
        // A second reload of a tab that is already empty stays silent: the count of alerts remains
        // at one.
        doc->reloadBook();
        EXPECT_EQ(alerts.size(), 1);
        doc->saveBookPersistents();
        // The document goes first, while the factory, the alert handler and the database it was
        // made with are still in place, and after its state has been saved without a reader.
        doc.reset();

        DocContentsControllers::setFactory({});
        Alerts::setHandler({});
        // The shared database and the tab history outlast a case, so both are reset here and the
        // next case begins without traces of this one.
        Database::resetSharedForTesting();
        resetTabHistoryForTesting();
    }
}

// The contents entry that follows the page: the title pages before the
// first chapter belong to none, a page before a chapter's first section to
// the chapter.
TEST(ContentsFollowThePage, PagesBeforeAnEntryAreNotInIt)
{
    // The root is a plain container: it has no label, and it is not given as an answer for the
    // pages before the first chapter.
    auto root = wf::DocOutline::init();
    // Label and starting page are all the search needs. Entries carry no end page, so where one
    // stops follows from where the next one starts.
    const auto entry = [](const char* label, qint64 page) {
        auto n = wf::DocOutline::init();
        n->setLabel(QString::fromLatin1(label));
        n->setPageIndex(page);
        return n;
    };
    auto one = entry("one", 3);
    auto two = entry("two", 10);
    two->appendChild(entry("two.a", 12));
    two->appendChild(entry("two.b", 15));
    root->appendChild(one);
    root->appendChild(two);
    // The answer is the last entry that starts on or before the page. Page 9 belongs to "one",
    // which starts at 3, because "two" starts at 10; page 11 belongs to "two" itself, as its first
    // section starts at 12; and page 80 stays with "two.b", the last entry. Pages 0 and 2 lie
    // before the first entry and have none.
    const struct {
        qint64 page;
        const char* label;  // nullptr: no entry
    } cases[] = {{0, nullptr}, {2, nullptr}, {3, "one"}, {9, "one"}, {10, "two"}, {11, "two"},
                 {12, "two.a"}, {14, "two.a"}, {15, "two.b"}, {80, "two.b"}};
    for (const auto& c : cases) {
        // The pointer refers into the tree held by root and is not owned here. A missing entry is
        // turned into a fixed text, so a mismatch prints labels and does not read through a null
        // pointer.
        wf::DocOutline* n = BookContentSession::contentsEntryOfPage(c.page, root.get());
        EXPECT_EQ(n ? n->label() : QStringLiteral("(none)"),
                  c.label ? QString::fromLatin1(c.label) : QStringLiteral("(none)"))
            << "page " << c.page;
    }
    // A book without contents has no outline to pass, and the answer is then "no entry", even for
    // a page that would otherwise have one.
    EXPECT_EQ(BookContentSession::contentsEntryOfPage(4, nullptr), nullptr);
}
