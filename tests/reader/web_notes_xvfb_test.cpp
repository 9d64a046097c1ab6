// Annotations of web books, for real: a small EPUB (tests/fixtures/
// make_notes_epub.py) is laid out by the page scripts; marks of every kind
// are made from selections, the notes file is written and read again, and
// every mark lands on the same words after a reload, in another layout, at
// another text size and window size. Selections that can't be marked whole
// are refused, stored positions that no longer fit are kept and never put
// on other text, and the book's own markup and scripts change nothing.
// Marks removed and brought back by Undo return to their places.
// All in one process: each web view start costs seconds.
#include "annotations/CAnnotationAttributes.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/CXMLAnnotation.h"
#include "annotations/NotesStore.h"
#include "app/AppMenus.h"
#include "foundation/ColorStrings.h"
#include "app/CTabDoc.h"
#include "app/WrenfieldDoc.h"
#include "RealAppServices.h"
#include "formats/BookOpening.h"
#include "formats/Fingerprint.h"
#include "formats/XMLBook.h"
#include "platform/AppFolders.h"
#include "platform/UndoManager.h"
#include "reader/AnnotationListController.h"
#include "reader/CLinkSheetController.h"
#include "reader/BookContentSession.h"
#include "reader/CNotePopWindow.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "reader/WebScriptCalls.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"
#include "support/WebMarks.h"
#include "support/WebScripts.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>

using namespace wf;

namespace {

// The book document's part, with the undo manager and a count of the
// changes the notes file has to follow.
class NotesBook : public wftest::TestWebBook {
public:
    NotesBook() : TestWebBook(7, QStringLiteral("Notes Test")) {}
    UndoManager undo;
    int changes = 0;
    int unreadable = 0;

    UndoManager* undoManager() override { return &undo; }
    void annotationsChanged() override { ++changes; }
    void notesFileUnreadable(const QString&) override { ++unreadable; }
};

using NotesReading = wftest::WebReading<NotesBook>;
using Session = wftest::RecordingSession;
using wftest::app;
using wftest::mainWorld;

std::unique_ptr<NotesReading> openBook(const QString& path, const QString& type, const QVariantMap& prefs,
                                  QSize size = QSize(1000, 700))
{
    auto r = std::make_unique<NotesReading>();
    r->doc = std::make_unique<NotesBook>();
    r->doc->prefs = prefs;
    if (!r->doc->open(path, type))
        return nullptr;
    r->show(size);
    const bool ready = wftest::waitUntil(
        [&] { return r->session->count(QStringLiteral("contentinit")) > 0 && r->doc->book->pageCount() > 1; },
        60000);
    return ready ? std::move(r) : nullptr;
}

using wftest::selectWords;

// The selection marked; null when refused.
std::shared_ptr<CXMLAnnotation> mark(CWebView* view, qint64 kind, const QColor& color = QColor())
{
    return wftest::markSelection(view, kind, color);
}

// Answers the link sheet that a new link mark opens with a web address.
bool answerLinkSheet(CWebView* view, const QString& url)
{
    CLinkSheetController* sheet = nullptr;
    if (!wftest::waitUntil(
            [&] { return (sheet = view->window()->findChild<CLinkSheetController*>()) && sheet->isVisible(); }, 5000))
        return false;
    sheet->linkTypeGroup()->button(CLinkSheetController::WebLink)->click();
    sheet->linkNoteURL()->setText(url);
    sheet->accept();
    return true;
}

// The text the page shows under a mark's spans, by its in-page key.
QString drawnText(CWebView* view, const std::shared_ptr<CXMLAnnotation>& a)
{
    return app(view, QStringLiteral("(function(){var out='';var s=document.querySelectorAll('span.wf_mark');"
                                    "for(var i=0;i<s.length;i++){if(s[i].getAttribute('data-pos')==='%1'"
                                    "&&s[i].getAttribute('data-wf-mark')===WF.marks.token)out+=s[i].textContent;}"
                                    "return out;})()")
                            .arg(WebScript::escaped(a->inPagePosition())))
        .toString();
}

bool allDrawnAsBefore(CWebView* view, const QMap<QString, QString>& texts)
{
    return wftest::waitUntil(
        [&] {
            for (const auto& a : view->annotations()) {
                if (!texts.contains(a->inPagePosition()))
                    continue;
                if (drawnText(view, a) != texts.value(a->inPagePosition()))
                    return false;
            }
            return true;
        },
        10000);
}

class WebNotes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_xdg = new wftest::ScopedXdg();
        s_dir = new QTemporaryDir();
        s_epub = s_dir->filePath(QStringLiteral("notes.epub"));
        QProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_notes_epub.py"), s_epub});
        s_made = p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(s_epub);
        // The same book led by a cover page: the tests that cut its pages
        // anew leave the page cache of the book above as they found it.
        s_coverEpub = s_dir->filePath(QStringLiteral("covered.epub"));
        p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_notes_epub.py"),
                                            QStringLiteral("--cover"), s_coverEpub});
        s_made = s_made && p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(s_coverEpub);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        delete s_xdg;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_made);
        XMLBook::setSearchWorkerFactory(nullptr);
    }
    static wftest::ScopedXdg* s_xdg;
    static QTemporaryDir* s_dir;
    static QString s_epub;
    static QString s_coverEpub;
    static bool s_made;
};

wftest::ScopedXdg* WebNotes::s_xdg = nullptr;
QTemporaryDir* WebNotes::s_dir = nullptr;
QString WebNotes::s_epub;
QString WebNotes::s_coverEpub;
bool WebNotes::s_made = false;

} // namespace

TEST_F(WebNotes, EveryKindStaysOnItsWordsAcrossLayoutsSizesAndReopening)
{
    QMap<QString, QString> texts;  // in-page key -> the words marked
    QString notesPath;
    {
        auto r = openBook(s_epub, QStringLiteral("EPUB"), {{QStringLiteral("display mode"), 1}});
        ASSERT_TRUE(r);
        CWebView* view = r->view;
        ASSERT_TRUE(view->canAnnotateText());
        notesPath = noteFilePath(r->doc->fingerprint, false);

        struct Want {
            qint64 kind;
            const char* from;
            const char* to;
        };
        const Want wants[] = {{106, "c1p1w3", "c1p1w9"},  {107, "c2p0w0", "c2p0w4"}, {108, "c4p0w10", "c4p1w2"},
                              {106, "c1p1w5", "c1p1w6"},  // inside the first highlight
                              {106, "cellone", "cellfour"}, {108, "linked", "after"}, {106, "Footnote", "text"}};
        for (const Want& w : wants) {
            selectWords(view, QString::fromLatin1(w.from), QString::fromLatin1(w.to));
            auto a = mark(view, w.kind);
            ASSERT_TRUE(a) << w.from << " " << view->lastRefusal().toStdString();
            EXPECT_TRUE(a->rangeText().startsWith(QString::fromLatin1(w.from))) << a->rangeText().toStdString();
            EXPECT_TRUE(a->rangeText().endsWith(QString::fromLatin1(w.to))) << a->rangeText().toStdString();
            EXPECT_EQ(drawnText(view, a), a->rangeText());
            EXPECT_FALSE(view->hasTextSelection());
            texts.insert(a->inPagePosition(), a->rangeText());
        }
        EXPECT_GE(r->doc->changes, 1);
        EXPECT_EQ(r->doc->undo.undoActionName(), QStringLiteral("Add Annotation"));

        // A highlight with a note opens the pop-up; every keystroke reaches the note.
        selectWords(view, QStringLiteral("c5p0w1"), QStringLiteral("c5p0w2"));
        auto noted = mark(view, 210);
        ASSERT_TRUE(noted);
        ASSERT_TRUE(wftest::waitUntil([&] { return view->notePopup() != nullptr; }, 5000));
        auto* pop = qobject_cast<CNotePopWindow*>(view->notePopup());
        ASSERT_TRUE(pop);
        EXPECT_EQ(pop->palette().color(QPalette::Window), noted->color());
        const int before = pop->height();
        QTest::keyClicks(pop->textView(), QStringLiteral("<b>note</b>"));
        EXPECT_EQ(noted->contents(), QStringLiteral("<b>note</b>"));
        pop->textView()->setPlainText(QString(40, QLatin1Char('x')).append(QStringLiteral("\n")).repeated(12));
        EXPECT_GT(pop->height(), before);
        pop->textView()->setPlainText(QStringLiteral("<b>note</b> & more"));
        EXPECT_EQ(noted->contents(), QStringLiteral("<b>note</b> & more"));
        texts.insert(noted->inPagePosition(), noted->rangeText());
        // The note mark is drawn, and the book's page took no markup of it.
        EXPECT_TRUE(wftest::waitUntil(
            [&] { return app(view, QStringLiteral("document.querySelectorAll('span.wf_note_mark').length")).toInt() == 1; },
            5000));
        EXPECT_EQ(app(view, QStringLiteral("document.querySelectorAll('#wf_bookbody b').length")).toInt(), 0);
        // Its square takes no room in the line (the text around it stays
        // where it was, no word split by it), and shows above the text.
        EXPECT_EQ(app(view, QStringLiteral("document.querySelector('span.wf_note_mark').getBoundingClientRect().width"))
                      .toDouble(),
                  0.0);
        EXPECT_GT(app(view, QStringLiteral("parseFloat(getComputedStyle(document.querySelector('span.wf_note_mark'),"
                                           "'::after').width)"))
                      .toDouble(),
                  2.0);
        // A page turn closes it.
        r->session->goToPage(qint64(view->currentPageIndex()) + 2);
        EXPECT_TRUE(wftest::waitUntil([&] { return view->notePopup() == nullptr; }, 5000));

        // A link mark asks where it goes.
        selectWords(view, QStringLiteral("c6p0w0"), QStringLiteral("c6p0w1"));
        auto link = mark(view, 105);
        ASSERT_TRUE(link);
        ASSERT_TRUE(answerLinkSheet(view, QStringLiteral("https://example.org/a?b=\"c\"")));
        EXPECT_EQ(link->linkURL(), QStringLiteral("https://example.org/a?b=\"c\""));
        EXPECT_FALSE(link->hasNoteText());
        texts.insert(link->inPagePosition(), link->rangeText());

        // Refused whole: across two chapters (pages), and nothing but space.
        const qsizetype count = view->annotations().size();
        selectWords(view, QStringLiteral("c1p7w30"), QStringLiteral("c2p0w2"));
        EXPECT_FALSE(mark(view, 106));
        EXPECT_FALSE(view->lastRefusal().isEmpty());
        EXPECT_EQ(view->annotations().size(), count);

        // Removing the outer highlight leaves the one inside as it was; one
        // undo brings the outer one back on the same words.
        std::shared_ptr<CXMLAnnotation> outer;
        for (const auto& a : view->annotations())
            if (a->rangeText().startsWith(QStringLiteral("c1p1w3")))
                outer = a;
        ASSERT_TRUE(outer);
        view->deleteAnnotation(outer);
        EXPECT_EQ(view->annotations().size(), count - 1);
        EXPECT_TRUE(wftest::waitUntil([&] { return drawnText(view, outer).isEmpty(); }, 5000));
        QTest::qWait(50);
        r->doc->undo.undo();
        EXPECT_EQ(view->annotations().size(), count);
        EXPECT_TRUE(allDrawnAsBefore(view, texts));

        // Saved through the session, as closing and quitting do.
        ASSERT_TRUE(r->session->saveNotesToFile(notesPath));
        ASSERT_TRUE(QFile::exists(notesPath));
    }

    // A stored position of another layout, and one whose words changed: kept, never drawn.
    {
        const NotesFileContents read = readNotesFile(notesPath);
        QVariantList notes = migrateXmlNotes(read.root);
        const int stored = int(notes.size());
        QVariantMap wrongText = notes.first().toMap();
        QString pos = wrongText.value(QStringLiteral("selPosition")).toString();
        pos = pos.left(pos.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("zzzz");
        wrongText.insert(QStringLiteral("selPosition"), pos);
        notes.append(wrongText);
        notes.append(QVariantMap{{QStringLiteral("annotationType"), 106},
                                 {QStringLiteral("selPosition"), QStringLiteral("(3)0/1/2:4,0/1/3:2")},
                                 {QStringLiteral("pageIndex"), 3}});
        ASSERT_TRUE(saveNoteData(notesPath, archivedNotesData(notes)));
        ASSERT_EQ(stored + 2, int(notes.size()));
    }

    // Reopened (from the page cache now), in a paged layout, smaller window,
    // larger text: every mark on its words.
    for (const QVariantMap& prefs :
         {QVariantMap{{QStringLiteral("display mode"), 0}, {QStringLiteral("ZoomFactor"), 1.6}},
          QVariantMap{{QStringLiteral("display mode"), 2}}}) {
        auto r = openBook(s_epub, QStringLiteral("EPUB"), prefs, QSize(760, 560));
        ASSERT_TRUE(r);
        CWebView* view = r->view;
        ASSERT_TRUE(wftest::waitUntil(
            [&] {
                int drawn = 0;
                for (const auto& a : view->annotations())
                    drawn += a->hasRange() || a->isUnresolved();
                return drawn == int(view->annotations().size()) && drawn > 0;
            },
            15000));
        int unresolved = 0;
        for (const auto& a : view->annotations())
            unresolved += a->isUnresolved();
        EXPECT_EQ(unresolved, 2);
        EXPECT_EQ(int(view->annotations().size()), texts.size() + 2);
        EXPECT_TRUE(allDrawnAsBefore(view, texts));
        // Nothing drawn but the marks that resolved.
        EXPECT_EQ(app(view, QStringLiteral("WF.marks.count()")).toInt(), texts.size());
        // Another layout, another window size: still the same words.
        view->setDisplayMode(1);
        r->controller->resize(1100, 800);
        QTest::qWait(300);
        EXPECT_TRUE(allDrawnAsBefore(view, texts));
        view->setScaleFactor(0.8);
        QTest::qWait(300);
        EXPECT_TRUE(allDrawnAsBefore(view, texts));
        // The unresolved notes are written back as they were.
        ASSERT_TRUE(r->session->saveNotesToFile(notesPath));
        const QVariantList again = migrateXmlNotes(readNotesFile(notesPath).root);
        EXPECT_EQ(int(again.size()), texts.size() + 2);
        bool kept = false;
        for (const QVariant& n : again)
            kept = kept || n.toMap().value(QStringLiteral("selPosition")).toString() == "(3)0/1/2:4,0/1/3:2";
        EXPECT_TRUE(kept);
    }
}

TEST_F(WebNotes, TheBooksMarkupAndScriptsChangeNothing)
{
    deleteNoteFile(noteFilePath(fingerprintOfFile(s_epub), false));
    auto r = openBook(s_epub, QStringLiteral("EPUB"), {{QStringLiteral("display mode"), 1}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    // The book's script found none of the marking functions, and its call failed.
    EXPECT_EQ(mainWorld(view, QStringLiteral("window.__bookCalls")).toString(),
              QStringLiteral("undefined,undefined,undefined,undefined,undefined"));
    // Its forged mark is none of ours: clicking it is no annotation.
    EXPECT_EQ(app(view, QStringLiteral("WF.marks.count()")).toInt(), 0);
    const int messages = int(r->session->messages.size());
    mainWorld(view, QStringLiteral("document.getElementById('forged').click();"
                                   "document.getElementById('forged').dispatchEvent(new MouseEvent('dblclick',"
                                   "{bubbles:true}));"));
    QTest::qWait(200);
    for (qsizetype i = messages; i < r->session->messages.size(); ++i)
        EXPECT_FALSE(r->session->messages.at(i).first.contains(QStringLiteral("annotation")));

    // Text that looks like markup is marked as the text it is.
    app(view, QStringLiteral("(function(){var p=document.querySelector('[id$=markup]');var r=document.createRange();"
                             "r.selectNodeContents(p.firstChild);var s=getSelection();s.removeAllRanges();"
                             "s.addRange(r);})()"));
    ASSERT_TRUE(wftest::waitUntil([&] { return view->hasTextSelection(); }, 5000));
    auto a = mark(view, 106);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->rangeText().contains(QStringLiteral("<b>not bold</b>")));
    EXPECT_TRUE(a->rangeText().contains(QStringLiteral("<img src=x")));
    EXPECT_EQ(app(view, QStringLiteral("document.querySelectorAll('[id$=markup] b, [id$=markup] img').length")).toInt(), 0);
    EXPECT_FALSE(mainWorld(view, QStringLiteral("!!window.__hit")).toBool());
    // Its note is plain text in the pop-up, and the page gets no markup from it.
    view->setNoteText(QStringLiteral("<img src=x onerror=\"window.__hit=2\">"), a.get());
    view->openNotePopup(a, false);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->notePopup() != nullptr; }, 5000));
    auto* pop = qobject_cast<CNotePopWindow*>(view->notePopup());
    EXPECT_EQ(pop->textView()->toPlainText(), QStringLiteral("<img src=x onerror=\"window.__hit=2\">"));
    EXPECT_TRUE(pop->textView()->document()->toHtml().contains(QStringLiteral("&lt;img")));
    view->closeNotePopup();
    QTest::qWait(200);
    EXPECT_FALSE(mainWorld(view, QStringLiteral("!!window.__hit")).toBool());
    EXPECT_EQ(app(view, QStringLiteral("document.querySelectorAll('#wf_bookbody img').length")).toInt(), 0);

    // The page cache keeps the book, not the marks.
    const QString cache = app(view, QStringLiteral("wf_book_cache_markup()")).toString();
    ASSERT_FALSE(cache.isEmpty());
    const QString token = app(view, QStringLiteral("WF.marks.token")).toString();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_FALSE(cache.contains(token));
    EXPECT_TRUE(cache.contains(QStringLiteral("forged mark")));  // the book's own text stays
    EXPECT_FALSE(cache.contains(QStringLiteral("wf_note_mark")));

    // Undo of the note, then of the mark.
    r->doc->undo.undo();
    EXPECT_TRUE(a->contents().isEmpty());
    QTest::qWait(50);
    r->doc->undo.undo();
    EXPECT_TRUE(view->annotations().isEmpty());
}

TEST_F(WebNotes, NotesOfAnFB2AMOBIAndAMergedCHMComeBack)
{
    QTemporaryDir dir;
    // An FB2 book of the FB2 fixtures, and the merged CHM fixture.
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_fb2.py"), dir.path()});
    ASSERT_TRUE(python.waitForFinished(120000) && python.exitCode() == 0);
    const QString chm = dir.filePath(QStringLiteral("merged.chm"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/chm/merged.chm"), chm));
    const QString fb2 = dir.filePath(QStringLiteral("utf8.fb2"));
    ASSERT_TRUE(QFile::exists(fb2));
    python.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_mobi.py"), dir.path()});
    ASSERT_TRUE(python.waitForFinished(120000) && python.exitCode() == 0);
    const QString mobi = dir.filePath(QStringLiteral("palmdoc_utf8.mobi"));
    ASSERT_TRUE(QFile::exists(mobi));

    for (const auto& [path, type] : {std::pair{fb2, QStringLiteral("FB2")}, std::pair{mobi, QStringLiteral("MOBI")},
                                     std::pair{chm, QStringLiteral("CHM")}}) {
        QString key;
        QString words;
        QString notes;
        {
            auto r = openBook(path, type, {{QStringLiteral("display mode"), 1}});
            ASSERT_TRUE(r) << type.toStdString();
            CWebView* view = r->view;
            ASSERT_TRUE(view->canAnnotateText()) << type.toStdString();
            // The first run of text of some page with words.
            app(view, QStringLiteral(
                          "(function(){var pages=WF.book.pages;for(var i=1;i<pages.length;i++){"
                          "var t=document.createTreeWalker(pages[i],NodeFilter.SHOW_TEXT,null);"
                          "for(var n=t.nextNode();n;n=t.nextNode()){var m=/[A-Za-z]{3,}\\s+[A-Za-z]{3,}/.exec(n.data);"
                          "if(m){var r=document.createRange();r.setStart(n,m.index);r.setEnd(n,m.index+m[0].length);"
                          "var s=getSelection();s.removeAllRanges();s.addRange(r);return;}}}})()"));
            ASSERT_TRUE(wftest::waitUntil([&] { return view->hasTextSelection(); }, 5000)) << type.toStdString();
            auto a = mark(view, 108);
            ASSERT_TRUE(a) << type.toStdString() << view->lastRefusal().toStdString();
            view->setNoteText(QStringLiteral("a note"), a.get());
            key = a->inPagePosition();
            words = a->rangeText();
            notes = noteFilePath(r->doc->fingerprint, false);
            ASSERT_TRUE(r->session->saveNotesToFile(notes));
        }
        auto r = openBook(path, type, {{QStringLiteral("display mode"), 0}});
        ASSERT_TRUE(r);
        ASSERT_EQ(r->view->annotations().size(), 1);
        auto a = r->view->annotations().first();
        EXPECT_EQ(a->contents(), QStringLiteral("a note"));
        EXPECT_EQ(a->inPagePosition(), key);
        EXPECT_TRUE(wftest::waitUntil([&] { return drawnText(r->view, a) == words; }, 10000)) << type.toStdString();
        // With none left, the notes file goes.
        r->view->deleteAnnotation(a);
        ASSERT_TRUE(r->session->saveNotesToFile(notes));
        EXPECT_FALSE(QFile::exists(notes));
    }
}

TEST_F(WebNotes, ACHMBookShownTopicByTopicKeepsTheNotesOfEachTopic)
{
    QTemporaryDir dir;
    const QString chm = dir.filePath(QStringLiteral("org.chm"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/chm/org.chm"), chm));
    // Opens the book and waits for a topic with the page scripts that mark.
    const auto openTopics = [&](std::unique_ptr<NotesReading>& r) {
        r = std::make_unique<NotesReading>();
        r->doc = std::make_unique<NotesBook>();
        if (!r->doc->open(chm, QStringLiteral("CHM")))
            return false;
        r->show();
        return wftest::waitUntil(
            [&] {
                return r->view->isInXMLOrgMode() && r->view->canAnnotateText()
                    && app(r->view, QStringLiteral("!!(window.WF && WF.ranges && WF.marks)")).toBool();
            },
            30000);
    };
    const auto selectFirstWords = [](CWebView* view) {
        app(view, QStringLiteral("(function(){var t=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT,null);"
                                 "for(var n=t.nextNode();n;n=t.nextNode()){var m=/[A-Za-z]{4,}/.exec(n.data);"
                                 "if(m){var r=document.createRange();r.setStart(n,m.index);r.setEnd(n,m.index+m[0].length);"
                                 "var s=getSelection();s.removeAllRanges();s.addRange(r);return;}}})()"));
        return wftest::waitUntil([&] { return view->hasTextSelection(); }, 5000);
    };
    QString words;
    QString notes;
    qint64 page = -1;
    {
        std::unique_ptr<NotesReading> r;
        ASSERT_TRUE(openTopics(r));
        ASSERT_TRUE(selectFirstWords(r->view));
        auto a = mark(r->view, 106);
        ASSERT_TRUE(a) << r->view->lastRefusal().toStdString();
        page = a->pageIndex();
        EXPECT_EQ(page, qint64(r->view->currentPageIndex()));
        EXPECT_TRUE(a->selPosition().startsWith(QStringLiteral("(%1)").arg(page)));
        words = a->rangeText();
        notes = noteFilePath(r->doc->fingerprint, false);
        ASSERT_TRUE(r->session->saveNotesToFile(notes));
    }
    std::unique_ptr<NotesReading> r;
    ASSERT_TRUE(openTopics(r));
    ASSERT_EQ(r->view->annotations().size(), 1);
    auto a = r->view->annotations().first();
    if (qint64(r->view->currentPageIndex()) != page)
        r->view->goToPageByIndex(page);
    EXPECT_TRUE(wftest::waitUntil([&] { return drawnText(r->view, a) == words; }, 10000));
    // Another topic has none of it; back on its own, it is drawn again.
    // (The view counts a topic as its page from the moment it is asked for,
    // while the one before still shows: what is checked is the other topic
    // loaded, its page scripts run and its marks drawn, which a script run
    // after its load is over sees done.)
    const qint64 other = page == 1 ? 2 : 1;
    const QString otherPath = QLatin1Char('/') + r->doc->book->getFilePathByPageIndex(other);
    ASSERT_NE(otherPath, QStringLiteral("/"));
    QString loaded;
    QObject watch;
    QObject::connect(r->view, &CWebView::bookLoadFinished, &watch,
                     [&](bool ok) { loaded = ok ? r->view->bookPage()->url().path() : QString(); });
    r->view->goToPageByIndex(other);
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return loaded == otherPath && qint64(r->view->currentPageIndex()) == other
                && app(r->view, QStringLiteral("!!(window.WF && WF.marks)")).toBool();
        },
        30000))
        << loaded.toStdString() << " shown " << r->view->bookPage()->url().path().toStdString();
    EXPECT_EQ(app(r->view, QStringLiteral("WF.marks.count()")).toInt(), 0);
    EXPECT_FALSE(a->hasRange());
    r->view->goToPageByIndex(page);
    EXPECT_TRUE(wftest::waitUntil([&] { return drawnText(r->view, a) == words; }, 30000));

    // The tool: chosen with nothing selected, it marks the next selection
    // when the mouse button comes up.
    r->view->setToolMode(5);
    EXPECT_TRUE(r->view->setAnnotationMode(107));
    app(r->view, QStringLiteral("(function(){var t=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT,null);"
                                "var all=[];for(var n=t.nextNode();n;n=t.nextNode()){if(/[A-Za-z]{3,}/.test(n.data))all.push(n);}"
                                "var n=all[all.length-1];var m=/[A-Za-z]{3,}/.exec(n.data);var r=document.createRange();"
                                "r.setStart(n,m.index);r.setEnd(n,m.index+m[0].length);var s=getSelection();"
                                "s.removeAllRanges();s.addRange(r);})()"));
    ASSERT_TRUE(wftest::waitUntil([&] { return r->view->hasTextSelection(); }, 5000));
    r->view->mouseUp(QPoint(20, 20), Qt::NoModifier);
    EXPECT_TRUE(wftest::waitUntil([&] { return r->view->annotations().size() == 2; }, 10000));
    EXPECT_EQ(r->view->annotations().last()->annotationType(), 107);
}

namespace {

// The notes book opened through the application's own road, laid out and
// ready to be marked: its view, or null.
// The book's view once the book is laid out and ready to be marked, or null.
CWebView* readyView(WrenfieldDoc* doc)
{
    auto* controller = doc ? dynamic_cast<DocContentsViewController*>(doc->docViewController()) : nullptr;
    CWebView* view = controller ? controller->webView() : nullptr;
    const bool ready = view && wftest::waitUntil(
                                   [&] {
                                       return doc->pageCount() > 1 && view->canAnnotateText()
                                           && app(view, QStringLiteral("!!(window.WF && WF.book && WF.book.ready)"))
                                                  .toBool();
                                   },
                                   60000);
    return ready ? view : nullptr;
}

CWebView* openInTheApp(const wftest::LaunchedApp& launched, WrenfieldDoc** doc)
{
    const QString path = launched.folder(QStringLiteral("books")) + QStringLiteral("/notes.epub");
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_notes_epub.py"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0 || !(*doc = launched.open(path)))
        return nullptr;
    return readyView(*doc);
}

// Another file opened in a tab of its own: its document.
WrenfieldDoc* openAnother(const wftest::LaunchedApp& launched, const QString& path)
{
    launched.services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
    auto* c = CDocumentController::sharedDocumentController();
    return c ? qobject_cast<WrenfieldDoc*>(c->documents().last()) : nullptr;
}

} // namespace

TEST(WebNotesQuit, QuittingRightAfterAChangeKeepsItAndTheNoteBeingTyped)
{
    wftest::LaunchedApp launched;
    launched.recordAlerts();
    WrenfieldDoc* doc = nullptr;
    CWebView* view = openInTheApp(launched, &doc);
    ASSERT_TRUE(view);
    selectWords(view, QStringLiteral("c1p0w2"), QStringLiteral("c1p0w4"));
    auto a = mark(view, 210);
    ASSERT_TRUE(a);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->notePopup() != nullptr; }, 5000));
    auto* pop = qobject_cast<CNotePopWindow*>(view->notePopup());
    pop->textView()->insertPlainText(QStringLiteral("typed just before quitting"));
    // The quit's saving step, at once.
    launched.services()->saveAllDocumentsPersistentChanges();
    const QString notes = noteFilePath(doc->fingerPrint(), false);
    ASSERT_TRUE(QFile::exists(notes));
    const QVariantList stored = migrateXmlNotes(readNotesFile(notes).root);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap().value(QStringLiteral("contents")).toString(),
              QStringLiteral("typed just before quitting"));
    EXPECT_TRUE(launched.alerts().isEmpty()) << launched.alertTexts();
}

// Copies of one book in two tabs share its notes file: neither tab's
// marks are lost to the other's saves, through a close and a reopening.
TEST(WebNotesTabs, TwoTabsOfOneBookKeepEachOthersMarks)
{
    wftest::LaunchedApp launched;
    launched.recordAlerts();
    WrenfieldDoc* first = nullptr;
    CWebView* firstView = openInTheApp(launched, &first);
    ASSERT_TRUE(firstView);
    const QString copy = launched.folder(QStringLiteral("books")) + QStringLiteral("/notes copy.epub");
    ASSERT_TRUE(QFile::copy(launched.folder(QStringLiteral("books")) + QStringLiteral("/notes.epub"), copy));
    WrenfieldDoc* second = openAnother(launched, copy);
    ASSERT_TRUE(second && second != first);
    CWebView* secondView = readyView(second);
    ASSERT_TRUE(secondView);
    ASSERT_EQ(first->_noteFile(), second->_noteFile());
    const QString notes = first->_noteFile();

    selectWords(firstView, QStringLiteral("c1p0w2"), QStringLiteral("c1p0w4"));
    ASSERT_TRUE(mark(firstView, kHighlightAnnotation));
    first->saveBookAnnotationsPeriodically();
    selectWords(secondView, QStringLiteral("c1p0w6"), QStringLiteral("c1p0w8"));
    ASSERT_TRUE(mark(secondView, kHighlightAnnotation));
    second->saveBookAnnotationsPeriodically();
    EXPECT_EQ(migrateXmlNotes(readNotesFile(notes).root).size(), 2);

    // The first tab closed and opened again shows both; the quit keeps both.
    auto* c = CDocumentController::sharedDocumentController();
    first->close();
    wftest::flushDeletes();
    ASSERT_EQ(c->documentCount(), 1);
    CWebView* again = readyView(openAnother(launched, launched.folder(QStringLiteral("books")) + "/notes.epub"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(wftest::waitUntil([&] { return again->annotations().size() == 2; }, 10000));
    selectWords(secondView, QStringLiteral("c1p0w10"), QStringLiteral("c1p0w11"));
    ASSERT_TRUE(mark(secondView, kHighlightAnnotation));
    launched.services()->saveAllDocumentsPersistentChanges();
    EXPECT_EQ(migrateXmlNotes(readNotesFile(notes).root).size(), 3);
    EXPECT_TRUE(launched.alerts().isEmpty()) << launched.alertTexts();
}

namespace {

// A menu's items by title, a separator as "-".
QStringList menuTitles(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

QAction* itemTitled(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

} // namespace

TEST(WebNotesMenu, AMarksMenuOffersTheReadingViewsItemsAndItsColoursRecolourTheMark)
{
    wftest::LaunchedApp launched;
    launched.recordAlerts();
    // What the launch builds once the library is open.
    AppMenus::buildColorMenu();
    AppMenus::buildNoteColorMenu();
    AppMenus::buildLineMenu();
    WrenfieldDoc* doc = nullptr;
    CWebView* view = openInTheApp(launched, &doc);
    ASSERT_TRUE(view);
    selectWords(view, QStringLiteral("c1p0w2"), QStringLiteral("c1p0w4"));
    auto highlight = mark(view, kHighlightAnnotation);
    ASSERT_TRUE(highlight);
    selectWords(view, QStringLiteral("c1p1w2"), QStringLiteral("c1p1w4"));
    auto note = mark(view, kHighlightWithNoteTool);
    ASSERT_TRUE(note);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->notePopup() != nullptr; }, 5000));
    qobject_cast<CNotePopWindow*>(view->notePopup())->textView()->insertPlainText(QStringLiteral("a note"));
    view->closeNotePopup();
    selectWords(view, QStringLiteral("c1p2w2"), QStringLiteral("c1p2w4"));
    auto link = mark(view, kLinkAnnotation);
    ASSERT_TRUE(link);
    ASSERT_TRUE(answerLinkSheet(view, QStringLiteral("https://example.org/")));

    const struct {
        std::shared_ptr<CXMLAnnotation> annotation;
        QStringList titles;
        QMenu* colours;
    } cases[] = {
        {highlight, {"Remove Annotation", "Add Note...", "Annotation Color"}, AppMenus::noteColorMenu()},
        {note, {"Remove Annotation", "Edit Note...", "Remove Note", "Annotation Color"}, AppMenus::noteColorMenu()},
        {link, {"Remove Annotation", "Edit Link..."}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.titles.join(", ").toStdString());
        view->setActiveAnnotation(c.annotation);
        std::unique_ptr<QMenu> menu(view->annotationContextMenu());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menuTitles(menu.get()), c.titles);
        QAction* colour = itemTitled(menu.get(), QStringLiteral("Annotation Color"));
        EXPECT_EQ(colour ? colour->menu() : nullptr, c.colours);
    }

    // Green from the menu recolours the highlight on the page, and the notes
    // file keeps it; More Colors... opens the colour panel for it.
    view->setActiveAnnotation(highlight);
    std::unique_ptr<QMenu> menu(view->annotationContextMenu());
    QMenu* colours = itemTitled(menu.get(), QStringLiteral("Annotation Color"))->menu();
    emit colours->aboutToShow();
    EXPECT_EQ(menuTitles(colours).size(), 16);
    QAction* green = itemTitled(colours, QStringLiteral("Green"));
    ASSERT_TRUE(green && green->isEnabled());
    green->trigger();
    emit colours->aboutToHide();
    const QColor greenColour = CAnnotationAttributes::colorByTag(4, kHighlightAnnotation);
    EXPECT_TRUE(highlight->useAsNotationColor(greenColour)) << highlight->hexColor().toStdString();
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            return app(view, QStringLiteral("(function(){var s=document.querySelectorAll('span.wf_mark');"
                                            "for(var i=0;i<s.length;i++)if(s[i].getAttribute('data-pos')==='%1')"
                                            "return getComputedStyle(s[i]).backgroundColor;return '';})()")
                                 .arg(WebScript::escaped(highlight->inPagePosition())))
                       .toString()
                == QStringLiteral("rgb(%1, %2, %3)").arg(greenColour.red()).arg(greenColour.green()).arg(greenColour.blue());
        },
        5000));
    launched.services()->saveAllDocumentsPersistentChanges();
    QString stored;
    for (const QVariant& v : migrateXmlNotes(readNotesFile(noteFilePath(doc->fingerPrint(), false)).root))
        if (v.toMap().value(QStringLiteral("selPosition")).toString() == highlight->selPosition())
            stored = NSColor_ZOdu::hexColor(v.toMap().value(QStringLiteral("color")).value<QColor>());
    EXPECT_EQ(stored, NSColor_ZOdu::hexColor(greenColour));

    emit colours->aboutToShow();
    QAction* more = itemTitled(colours, QStringLiteral("More Colors..."));
    ASSERT_TRUE(more && more->isEnabled());
    more->trigger();
    emit colours->aboutToHide();
    QColorDialog* panel = nullptr;
    ASSERT_TRUE(wftest::waitUntil([&] { return (panel = view->window()->findChild<QColorDialog*>()); }, 5000));
    panel->setCurrentColor(QColor(QStringLiteral("#336699")));
    panel->accept();
    EXPECT_EQ(highlight->hexColor(), QStringLiteral("#336699"));
    EXPECT_TRUE(launched.alerts().isEmpty()) << launched.alertTexts();
}

namespace {

// The middle of a mark's first run of text (first == true), or of its note
// square, in the view's coordinates.
QPoint markPoint(CWebView* view, const std::shared_ptr<CXMLAnnotation>& a, bool noteSquare = false)
{
    const QVariantMap r =
        app(view, QStringLiteral("(function(){var s=document.querySelectorAll('%1');for(var i=0;i<s.length;i++){"
                                 "if(s[i].getAttribute('data-wf-mark')===WF.marks.token&&(%2)){"
                                 "s[i].scrollIntoView({block:'center'});var b=s[i].getBoundingClientRect();"
                                 "if(s[i].className==='wf_note_mark'){var q=getComputedStyle(s[i],'::after');"
                                 "var w=parseFloat(q.width),h=parseFloat(q.height);"
                                 "return {x:b.left+w/2,y:b.bottom-parseFloat(q.bottom)-h/2};}"
                                 "return {x:b.left+b.width/2,y:b.top+b.height/2};}}"
                                 "return null;})()")
                      .arg(noteSquare ? QStringLiteral("span.wf_note_mark") : QStringLiteral("span.wf_mark"),
                           noteSquare ? QStringLiteral("true")
                                      : QStringLiteral("s[i].getAttribute('data-pos')==='%1'")
                                            .arg(WebScript::escaped(a->inPagePosition()))))
            .toMap();
    return QPoint(int(r.value(QStringLiteral("x")).toDouble()), int(r.value(QStringLiteral("y")).toDouble()));
}

// A click as the pointer makes it: moved there first, then pressed and let go.
void clickAt(QWidget* w, QPoint p)
{
    QTest::mouseMove(w, p);
    QTest::qWait(50);
    QTest::mouseClick(w, Qt::LeftButton, {}, p);
}

} // namespace

TEST_F(WebNotes, MarksAnswerTheReadersClicks)
{
    deleteNoteFile(noteFilePath(fingerprintOfFile(s_epub), false));
    QList<QUrl> opened;
    BookContentSession::setURLOpener([&](const QUrl& url) { opened.append(url); });
    auto r = openBook(s_epub, QStringLiteral("EPUB"), {{QStringLiteral("display mode"), 1}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    QWidget* proxy = view->focusProxy();
    ASSERT_TRUE(proxy);
    // Clicks far enough apart that none counts as the second of a double click.
    constexpr int kApart = 700;
    r->session->goToPage(1);
    selectWords(view, QStringLiteral("c1p0w2"), QStringLiteral("c1p0w6"));
    auto highlight = mark(view, 106);
    ASSERT_TRUE(highlight);
    selectWords(view, QStringLiteral("c1p1w2"), QStringLiteral("c1p1w6"));
    auto link = mark(view, 105);
    ASSERT_TRUE(link);
    ASSERT_TRUE(answerLinkSheet(view, QStringLiteral("https://example.org/notes")));
    QTest::qWait(100);

    // A click on a mark makes it the active one; a click beside it, none.
    QTest::qWait(kApart);
    clickAt(proxy, markPoint(view, highlight));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->activeXMLAnnotation() == highlight; }, 5000));
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("document.querySelectorAll('span.wf_mark_active').length")).toInt() > 0; },
        5000));
    // Clicked again, the active mark offers its menu.
    QTest::qWait(kApart);
    clickAt(proxy, markPoint(view, highlight));
    QMenu* menu = nullptr;
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return (menu = view->findChild<QMenu*>(QStringLiteral("annotationMenu"))) && menu->isVisible(); }, 5000));
    menu->close();
    wftest::flushDeletes();
    QTest::qWait(kApart);
    clickAt(proxy, QPoint(5, view->height() - 5));
    EXPECT_TRUE(wftest::waitUntil([&] { return !view->activeXMLAnnotation(); }, 5000));
    QTest::qWait(300);
    EXPECT_FALSE(view->findChild<QMenu*>(QStringLiteral("annotationMenu")));

    // A link mark leads to its address; outside the link tool it is not selected.
    QTest::qWait(kApart);
    clickAt(proxy, markPoint(view, link));

    EXPECT_TRUE(wftest::waitUntil([&] { return opened.size() == 1; }, 5000));
    if (!opened.isEmpty()) {
        EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://example.org/notes")));
    }
    EXPECT_FALSE(view->activeXMLAnnotation());

    // A double click edits the note (the page scripts' message, as a
    // synthetic double click never becomes one): the pop-up with the keys;
    // what is typed becomes the note, and its square appears.
    QTest::qWait(kApart);
    r->session->webviewNotification(QStringLiteral("dblclickannotation"), highlight->pageSelPos());
    ASSERT_TRUE(wftest::waitUntil([&] { return view->notePopup() != nullptr; }, 5000));
    auto* pop = qobject_cast<CNotePopWindow*>(view->notePopup());
    pop->textView()->insertPlainText(QStringLiteral("double"));
    EXPECT_EQ(highlight->contents(), QStringLiteral("double"));
    view->closeNotePopup();
    QTest::qWait(200);
    // The square opens the note to read.
    ASSERT_TRUE(wftest::waitUntil([&] { return !markPoint(view, highlight, true).isNull(); }, 5000));
    QTest::qWait(kApart);
    clickAt(proxy, markPoint(view, highlight, true));
    ASSERT_TRUE(wftest::waitUntil([&] { return view->notePopup() != nullptr; }, 5000));
    pop = qobject_cast<CNotePopWindow*>(view->notePopup());
    EXPECT_EQ(pop->textView()->toPlainText(), QStringLiteral("double"));
    view->closeNotePopup();

    // With a mark selected the line menus have nothing to set, the colour
    // menu and the colour dialog recolour it.
    view->setActiveAnnotation(highlight);
    for (int tag : {1, 3, 11, 20}) {
        QAction item;
        item.setData(tag);
        EXPECT_FALSE(r->controller->validateNoteLineMenuItem(&item)) << tag;
    }
    QAction yellow;
    yellow.setData(3);
    EXPECT_TRUE(r->controller->validateNoteColorMenuItem(&yellow));
    ASSERT_TRUE(view->canOpenColorPanel());
    view->showColorPanel();
    QColorDialog* panel = nullptr;
    ASSERT_TRUE(wftest::waitUntil([&] { return (panel = view->window()->findChild<QColorDialog*>()); }, 5000));
    panel->setCurrentColor(QColor(QStringLiteral("#336699")));
    panel->accept();
    EXPECT_EQ(highlight->hexColor(), QStringLiteral("#336699"));
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            return app(view, QStringLiteral("getComputedStyle(document.querySelector('span.wf_mark.wf_mark_active'))"
                                            ".backgroundColor"))
                       .toString()
                == QStringLiteral("rgb(51, 102, 153)");
        },
        5000));

    // Backspace removes the active mark.
    QTest::qWait(50);
    QTest::keyClick(proxy, Qt::Key_Backspace);
    EXPECT_TRUE(wftest::waitUntil([&] { return view->annotations().size() == 1; }, 5000));

    // Ctrl at the mouse-up over a selection: its action menu, led by the
    // highlight colours; a colour marks the selection and closes the menu.
    selectWords(view, QStringLiteral("c1p2w0"), QStringLiteral("c1p2w3"));
    view->mouseUp(QPoint(200, 200), Qt::ControlModifier);
    QPointer<QMenu> actions;
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            for (QMenu* m : view->findChildren<QMenu*>())
                if (m->isVisible() && m->title() == QStringLiteral("context menu"))
                    actions = m;
            return !actions.isNull();
        },
        5000));
    auto* green = actions->findChild<QAbstractButton*>(QStringLiteral("greenButton"));
    ASSERT_TRUE(green);
    green->click();
    ASSERT_TRUE(wftest::waitUntil([&] { return view->annotations().size() == 2; }, 5000));
    EXPECT_TRUE(view->annotations().last()->useAsNotationColor(CAnnotationAttributes::noteColorByTag(4))
                || view->annotations().first()->useAsNotationColor(CAnnotationAttributes::noteColorByTag(4)));
    EXPECT_TRUE(wftest::waitUntil([&] { return !actions || !actions->isVisible(); }, 5000));
    BookContentSession::setURLOpener({});
}

namespace {

// "group: label, label | group: label" of the sidebar's annotation list.
QString listRows(QTreeView* tree)
{
    QAbstractItemModel* model = tree ? tree->model() : nullptr;
    if (!model)
        return QStringLiteral("(no list)");
    const QModelIndex top = model->index(0, 0);
    QStringList groups;
    for (int g = 0; g < model->rowCount(top); ++g) {
        const QModelIndex group = model->index(g, 0, top);
        QStringList items;
        for (int i = 0; i < model->rowCount(group); ++i)
            items << model->index(i, 0, group).data().toString();
        groups << group.data().toString() + ": " + items.join(QStringLiteral(", "));
    }
    return groups.join(QStringLiteral(" | "));
}

} // namespace

TEST_F(WebNotes, TheSidebarListFollowsTheMarksAndDeletesAsOneUndoStep)
{
    auto r = openBook(s_epub, QStringLiteral("EPUB"), {{QStringLiteral("display mode"), 1}});
    ASSERT_TRUE(r);
    auto* tree = qobject_cast<QTreeView*>(r->controller->annotationView());
    AnnotationListController* list = r->session->annotationList();
    ASSERT_TRUE(tree && list && list->annotationSource());
    EXPECT_EQ(listRows(tree), "");

    // A mark shows under its page with the words it marks, once they are known.
    selectWords(r->view, QStringLiteral("c1p1w3"), QStringLiteral("c1p1w5"));
    auto highlight = mark(r->view, 106);
    ASSERT_TRUE(highlight);
    const QString page = QStringLiteral("Page %1: ").arg(highlight->pageIndex() + 1);
    EXPECT_TRUE(wftest::waitUntil([&] { return listRows(tree) == page + highlight->rangeText(); }, 5000))
        << listRows(tree).toStdString();
    selectWords(r->view, QStringLiteral("c1p1w7"), QStringLiteral("c1p1w8"));
    auto underline = mark(r->view, 108);
    ASSERT_TRUE(underline);
    ASSERT_EQ(underline->pageIndex(), highlight->pageIndex());
    const QString both = page + highlight->rangeText() + ", " + underline->rangeText();
    EXPECT_TRUE(wftest::waitUntil([&] { return listRows(tree) == both; }, 5000)) << listRows(tree).toStdString();

    // A note given on the page shows in the row's box; the row keeps the words.
    r->view->setNoteText(QStringLiteral("why"), underline.get());
    EXPECT_EQ(listRows(tree), both);
    EXPECT_EQ(list->annotationSource()->getRootOutline()->findItemByAnnotation(underline.get())->annotation()->contents(),
              "why");

    // Both deleted from the list: gone from the page, back with one Undo.
    QCoreApplication::processEvents();
    const int steps = r->doc->undo.undoCount();
    list->deleteAnnotationsFromList({highlight, underline});
    EXPECT_EQ(listRows(tree), "");
    EXPECT_TRUE(r->view->annotations().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(r->doc->undo.undoCount(), steps + 1);
    r->doc->undo.undo();
    EXPECT_EQ(r->view->annotations().size(), 2);
    EXPECT_TRUE(wftest::waitUntil([&] { return listRows(tree).startsWith(page); }, 5000));
    EXPECT_EQ(list->annotationSource()->getRootOutline()->childAtIndex(0)->numberOfChildren(), 2);

    // Removed on the page: its row goes.
    r->view->deleteAnnotation(highlight);
    EXPECT_EQ(list->annotationSource()->getRootOutline()->childAtIndex(0)->numberOfChildren(), 1);
}

// Two pages side by side, or a larger text, cut the pages anew: a mark's
// row in the list follows its words to the page they are on now, and the
// notes file keeps that page.
TEST_F(WebNotes, TheListGivesAMarkThePageItsWordsAreOnAfterTheLayoutChanges)
{
    auto r = openBook(s_coverEpub, QStringLiteral("EPUB"), {{QStringLiteral("display mode"), 0}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    auto* tree = qobject_cast<QTreeView*>(r->controller->annotationView());
    ASSERT_TRUE(tree);
    selectWords(view, QStringLiteral("c5p6w5"), QStringLiteral("c5p6w7"));
    auto a = mark(view, kHighlightAnnotation);
    ASSERT_TRUE(a) << view->lastRefusal().toStdString();
    // The page whose text holds the first marked word, found by the text alone.
    const auto pageOfWords = [&] {
        return app(view, QStringLiteral("(function(){for(var i=0;i<WF.book.pages.length;i++)"
                                        "if(/c5p6w5(?!\\d)/.test(WF.book.pages[i].textContent))return i;return -1;})()"))
            .toLongLong();
    };
    const auto listed = [&](qint64 page) { return QStringLiteral("Page %1: %2").arg(page + 1).arg(a->rangeText()); };
    qint64 page = pageOfWords();
    ASSERT_EQ(a->pageIndex(), page);
    EXPECT_TRUE(wftest::waitUntil([&] { return listRows(tree) == listed(page); }, 5000)) << listRows(tree).toStdString();

    const std::function<void()> changes[] = {[&] { view->setDisplayMode(2); }, [&] { view->setScaleFactor(1.6); }};
    for (const auto& change : changes) {
        const int cuts = r->session->count(QStringLiteral("processover"));
        change();
        ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) > cuts; }, 30000));
        const qint64 now = pageOfWords();
        ASSERT_NE(now, page) << "the change should move the words to another page";
        page = now;
        EXPECT_TRUE(wftest::waitUntil([&] { return listRows(tree) == listed(page); }, 30000))
            << listRows(tree).toStdString() << " words on page " << page + 1;
        EXPECT_EQ(a->pageIndex(), page);
        EXPECT_TRUE(a->selPosition().startsWith(QStringLiteral("(%1)").arg(page))) << a->selPosition().toStdString();
    }
    const QString notesPath = s_dir->filePath(QStringLiteral("pages.notes"));
    ASSERT_TRUE(r->session->saveNotesToFile(notesPath));
    const QVariantList stored = migrateXmlNotes(readNotesFile(notesPath).root);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap().value(QStringLiteral("pageIndex")).toLongLong(), page);
}

// A book led by a cover page keeps it as page 0 when the pages are cut
// again: a larger text that gives as many pages still leaves every page of
// text new, and words on them can be marked.
TEST_F(WebNotes, WordsCanBeMarkedAfterACutOfAsManyPagesBehindACover)
{
    auto r = openBook(s_coverEpub, QStringLiteral("EPUB"), {{QStringLiteral("display mode"), 0}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    ASSERT_EQ(app(view, QStringLiteral("WF.book.pages[0].id")).toString(), QStringLiteral("wf_bookcover"));
    // The words marked (again) after each small step of the text size,
    // until a step cuts the same number of pages.
    bool sameCount = false;
    for (int step = 0; step <= 8; ++step) {
        selectWords(view, QStringLiteral("c3p2w5"), QStringLiteral("c3p2w7"));
        auto a = mark(view, kHighlightAnnotation);
        ASSERT_TRUE(a) << "step " << step << ": " << view->lastRefusal().toStdString();
        EXPECT_EQ(drawnText(view, a), a->rangeText());
        if (sameCount)
            break;
        const quint64 pages = r->doc->book->pageCount();
        const int cuts = r->session->count(QStringLiteral("processover"));
        view->setScaleFactor(1.0 + (step + 1) * 0.01);
        ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) > cuts; }, 30000));
        sameCount = r->doc->book->pageCount() == pages;
    }
    EXPECT_TRUE(sameCount) << "no text size kept the page count";
}

TEST_F(WebNotes, UndoPutsRemovedMarksBackInTheirPlaces)
{
    auto r = openBook(s_epub, QStringLiteral("EPUB"), {{QStringLiteral("display mode"), 1}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    auto* tree = qobject_cast<QTreeView*>(r->controller->annotationView());
    AnnotationListController* list = r->session->annotationList();
    ASSERT_TRUE(tree && list && list->annotationSource());
    const QString notesPath = s_dir->filePath(QStringLiteral("places.notes"));

    // Made out of the order of the text: a page's marks are listed and kept
    // in the order they were made. The last lies on words of the second.
    struct Want {
        qint64 kind;
        const char* from;
        const char* to;
    };
    const Want wants[] = {{107, "c1p1w10", "c1p1w11"}, {106, "c1p1w3", "c1p1w6"}, {108, "c1p1w13", "c1p1w14"},
                          {106, "c1p1w8", "c1p1w9"}, {108, "c1p1w4", "c1p1w5"}};
    QList<std::shared_ptr<CXMLAnnotation>> made;
    QMap<QString, QString> texts;
    for (const Want& w : wants) {
        selectWords(view, QString::fromLatin1(w.from), QString::fromLatin1(w.to));
        auto a = mark(view, w.kind);
        ASSERT_TRUE(a) << w.from << " " << view->lastRefusal().toStdString();
        made.append(a);
        texts.insert(a->inPagePosition(), a->rangeText());
    }
    for (const auto& a : made)
        ASSERT_EQ(a->pageIndex(), made[0]->pageIndex());
    QStringList labels;
    for (const auto& a : made)
        labels << a->rangeText();
    const QString page = QStringLiteral("Page %1: ").arg(made[0]->pageIndex() + 1);
    const QString all = page + labels.join(QStringLiteral(", "));
    ASSERT_TRUE(wftest::waitUntil([&] { return listRows(tree) == all; }, 5000)) << listRows(tree).toStdString();

    // In the list, in the view's order and in the notes file; drawn on their words.
    const auto inTheirPlaces = [&] {
        EXPECT_EQ(view->annotations(), made);
        EXPECT_TRUE(allDrawnAsBefore(view, texts));
        EXPECT_TRUE(wftest::waitUntil([&] { return listRows(tree) == all; }, 5000)) << listRows(tree).toStdString();
        ASSERT_TRUE(r->session->saveNotesToFile(notesPath));
        QStringList stored, want;
        for (const QVariant& n : migrateXmlNotes(readNotesFile(notesPath).root))
            stored << n.toMap().value(QStringLiteral("selPosition")).toString();
        for (const auto& a : made)
            want << a->selPosition();
        EXPECT_EQ(stored, want);
    };
    const auto undo = [&] {
        QCoreApplication::processEvents();  // the step's group closes
        r->doc->undo.undo();
    };

    // Removed on the page, first, in the middle and last; undone, redone
    // and undone again.
    for (qsizetype i : {0, 1, 4}) {
        SCOPED_TRACE(i);
        view->deleteAnnotation(made[i]);
        EXPECT_FALSE(view->annotations().contains(made[i]));
        EXPECT_TRUE(wftest::waitUntil([&] { return drawnText(view, made[i]).isEmpty(); }, 5000));
        undo();
        inTheirPlaces();
        QCoreApplication::processEvents();
        r->doc->undo.redo();
        EXPECT_FALSE(view->annotations().contains(made[i]));
        QStringList left = labels;
        left.removeAt(i);
        EXPECT_EQ(listRows(tree), page + left.join(QStringLiteral(", ")));
        EXPECT_TRUE(wftest::waitUntil([&] { return drawnText(view, made[i]).isEmpty(); }, 5000));
        undo();
        inTheirPlaces();
    }

    // Several deleted from the list at once, as one step.
    list->deleteAnnotationsFromList({made[3], made[0], made[2]});
    EXPECT_EQ(view->annotations(), (QList<std::shared_ptr<CXMLAnnotation>>{made[1], made[4]}));
    undo();
    inTheirPlaces();
}

// The colours the reader gives the marking tools stay with the book: the
// next opening marks in them (they are the book's own: the tab's document
// keeps them with the book's settings). A highlight tool given a colour
// marks in it, whatever colour the last highlight had.
TEST_F(WebNotes, TheToolColoursChosenStayWithTheBookWhenItOpensAgain)
{
    const QColor blue = CAnnotationAttributes::colorByTag(5, kUnderlineAnnotation);
    const QColor green = CAnnotationAttributes::colorByTag(4, kHighlightAnnotation);
    const QColor purple = CAnnotationAttributes::colorByTag(6, kStrikeOutAnnotation);
    ASSERT_NE(blue, CAnnotationAttributes().underlineColor());
    ASSERT_NE(green, CAnnotationAttributes().highlightColor());
    ASSERT_NE(purple, CAnnotationAttributes().strikeColor());
    QVariantMap prefs;
    {
        auto r = openBook(s_epub, QStringLiteral("EPUB"), {});
        ASSERT_TRUE(r);
        CWebView* view = r->view;
        DocContentsViewController* c = r->controller.get();
        // A highlight in another colour first, as the colour buttons make it.
        selectWords(view, QStringLiteral("c1p1w3"), QStringLiteral("c1p1w4"));
        ASSERT_TRUE(mark(view, kHighlightAnnotation, QColor(Qt::magenta)));
        const struct {
            qint64 tool;
            int tag;
        } chosen[] = {{kUnderlineAnnotation, 5}, {kHighlightAnnotation, 4}, {kStrikeOutAnnotation, 6}};
        for (const auto& t : chosen) {
            c->changeNotationToolWithTag(int(t.tool));
            ASSERT_EQ(view->annotationMode(), t.tool);
            c->changeNotationWithColorTag(t.tag);
        }
        // The highlight tool marks in its own colour now.
        c->changeNotationToolWithTag(kHighlightAnnotation);
        selectWords(view, QStringLiteral("c2p0w0"), QStringLiteral("c2p0w1"));
        auto tooled = mark(view, kHighlightAnnotation);
        ASSERT_TRUE(tooled);
        EXPECT_EQ(tooled->color().name(), green.name());
        c->changeNotationToolWithTag(0);
        r->session->prepareForClosing();
        prefs = r->doc->prefs;
    }
    EXPECT_EQ(prefs.value(QStringLiteral("CUnderlineNoteColor")).toString(), NSColor_ZOdu::hexColor(blue));
    EXPECT_EQ(prefs.value(QStringLiteral("CHighlightNoteColor")).toString(), NSColor_ZOdu::hexColor(green));
    EXPECT_EQ(prefs.value(QStringLiteral("CStrikeOutNoteColor")).toString(), NSColor_ZOdu::hexColor(purple));

    auto r = openBook(s_epub, QStringLiteral("EPUB"), prefs);
    ASSERT_TRUE(r);
    const struct {
        qint64 kind;
        const char* from;
        const char* to;
    } marks[] = {{kUnderlineAnnotation, "c4p0w10", "c4p0w12"},
                 {kHighlightAnnotation, "c5p0w1", "c5p0w2"},
                 {kStrikeOutAnnotation, "c6p0w0", "c6p0w1"}};
    const QColor expected[] = {blue, green, purple};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(marks[i].kind);
        selectWords(r->view, QString::fromLatin1(marks[i].from), QString::fromLatin1(marks[i].to));
        auto a = mark(r->view, marks[i].kind);
        ASSERT_TRUE(a) << r->view->lastRefusal().toStdString();
        EXPECT_EQ(a->color().name(), expected[i].name());
    }
}
