#pragma once
// The quick view: a preview of a library book beside the list, without
// opening it as a document. A PDF book shows in a small PDF view with its
// saved annotations; after a content search its hit pages are marked and
// the words found are painted yellow, and the find keys step through them.
// Every other format shows through its quick book (shelf/QuickBooks.h) in a
// small web view of its own, with a menu of the book's chapters when it
// has them.
//
// Nothing slow runs on the interface thread: the quick book is built, and
// a PDF book's notes file is read, on a worker; the result is shown only
// if the book is still the one asked for. The web view has its own
// off-the-record profile whose content scheme serves the quick book; its
// requests reach nothing outside the book (formats/OPEBProtocol.h).
//
// Interface thread only. The view owns its two viewers; the PDF document
// and the quick book live as long as they are shown.
#include <QPointer>
#include <QStringList>
#include <QWebEngineView>
#include <QWidget>

#include <memory>

#include "pdf/CPDFView.h"

class Article;
class QComboBox;
class QStackedLayout;
class QWebEngineProfile;
struct ShelfItem;

namespace wf {
class CPDFDocument;
class CPDFSelection;
class QuickBook;
} // namespace wf

// The small PDF view: the annotations are shown, never edited (the hand
// tool), and the hits of a content search can be stepped through.
class QuickPDFView : public CPDFView {
    Q_OBJECT
public:
    explicit QuickPDFView(QWidget* parent = nullptr);

    // Paints every occurrence of the words on the hit pages (page indexes)
    // and goes to the first one of the lowest page.
    void showSelectionWithWords(const QStringList& words, const QList<qint64>& pages);
    QStringList searchWords() const { return m_searchWords; }
    QList<qint64> hitPages() const { return m_hitPages; }
    bool hasHits() const { return !m_hits.isEmpty(); }
    // The next (previous) hit after (before) the current selection; past
    // the last hit of the highest page it wraps to the lowest page.
    void findNextAction();
    void findPreviousAction();
    // The hit shown now, or null.
    std::shared_ptr<wf::CPDFSelection> currentHit() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showHit(qsizetype index);
    bool isFindKey(QKeyEvent* event) const;

    QStringList m_searchWords;
    QList<qint64> m_hitPages;
    QList<std::shared_ptr<wf::CPDFSelection>> m_hits;  // in reading order
    qsizetype m_hitIndex = -1;
};

// The small web view of a quick book.
class QuickWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit QuickWebView(QWidget* parent = nullptr);
    ~QuickWebView() override;

    // Shows the book's page (null: an empty page).
    void setDocument(std::shared_ptr<wf::QuickBook> book);
    std::shared_ptr<wf::QuickBook> document() const { return m_document; }
    // Loads the book's page again.
    void GoQuickHome();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::shared_ptr<wf::QuickBook> m_document;
    QWebEngineProfile* m_profile = nullptr;
};

class CBookQuickView : public QWidget {
    Q_OBJECT
public:
    explicit CBookQuickView(QWidget* parent = nullptr);
    ~CBookQuickView() override;

    // Shows the book (null: nothing); the item brings a content search's
    // words and pages. The book shown already stays as it is.
    void setBookInfo(Article* book, const ShelfItem* item);
    Article* currentBook() const { return m_currentBook; }

    QuickPDFView* pdfView() const { return m_pdfView; }
    QuickWebView* webView() const { return m_webView; }
    // The viewer shown: the PDF view, the web view's pane, or null.
    QWidget* shownView() const;
    // Whether a book is still being prepared (tests).
    bool isLoading() const { return m_loading; }
    QComboBox* contentsMenu() const { return m_contents; }

signals:
    // A book is shown (or nothing, when it could not be read).
    void bookShown();

private:
    struct Prepared;
    static constexpr int kSettleMs = 120;
    void prepare(Prepared job, const QString& ext, const QString& fingerprint, const QString& notesPath,
                 quint64 generation);
    void showPrepared(const Prepared& prepared, quint64 generation);
    void setShownView(QWidget* view);
    void goToChapter(int index);

    QPointer<Article> m_currentBook;
    QStringList m_shownWords;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_blank = nullptr;
    QuickPDFView* m_pdfView = nullptr;
    QWidget* m_webPane = nullptr;
    QComboBox* m_contents = nullptr;
    QuickWebView* m_webView = nullptr;
    std::shared_ptr<wf::CPDFDocument> m_pdfDocument;
    quint64 m_generation = 0;
    bool m_loading = false;
};
