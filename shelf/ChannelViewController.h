#pragma once
// The notes viewer of the library's content area (layout 2): a list of
// books with a pane beside it, in two arrangements chosen by the column
// layout:
//   0 details     the list, and the quick view of the selected book
//                 (shelf/CBookQuickView.h);
//   1 book notes  the list, and a page of every note, highlight and free
//                 text of the selected book, grouped by page, each page
//                 with a link back into the book (the notes folder's).
//
// The list reads the content area's items like the list viewer, so a
// folder of 50,000 books costs no more here than in the icon grid. Notes
// files are read and the notes page is built on a worker (a book may have
// thousands of notes); the page is shown only if its book is still the
// selected one. A notes change saved by an open book rebuilds the page.
//
// Interface thread only. The controller owns its views; the content area
// owns the controller.
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "shelf/ShelfItemsViewer.h"
#include "shelf/ShelfOutlineViewController.h"

class CBookQuickView;
class QSplitter;
class QStackedWidget;
class QWebEngineProfile;

namespace wf {
class OpenEBookDoc;
}

// The page of the notes pane: links into books open them at their page;
// nothing else leaves the page.
class NotePage : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

// The web view of the notes pane. Its page is served through the content
// scheme from memory (a page of thousands of notes is too large to be set
// as text), with scripts off.
class NoteWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit NoteWebView(QWidget* parent = nullptr);
    ~NoteWebView() override;

    void setNotesPage(const QString& html);
    QString notesPage() const { return m_html; }
    // The colour around the page.
    void setScrollElasticColor(const QColor& color);

private:
    std::shared_ptr<wf::OpenEBookDoc> m_doc;
    QWebEngineProfile* m_profile = nullptr;
    QString m_html;
    int m_loadCount = 0;
};

// The rows: the title column shows the book's title in the notes folder and
// its file name elsewhere.
class ChannelListModel : public ShelfOutlineModel {
    Q_OBJECT
public:
    explicit ChannelListModel(QObject* parent = nullptr);
    void setShowsTitles(bool titles);
    // A title that more than one book of the list has takes a second line:
    // the book's file name (its extension the format).
    QVariant data(const QModelIndex& index, int role) const override;

private:
    bool m_titles = false;
    // How many rows show each title; made again after the rows change.
    mutable QHash<QString, int> m_titleCounts;
    mutable bool m_titleCountsValid = false;
};

class ChannelViewController : public ShelfItemsViewer {
    Q_OBJECT
public:
    explicit ChannelViewController(QWidget* parent, QObject* owner = nullptr);
    ~ChannelViewController() override;

    ShelfOutlineView* outlineView() const { return m_list; }
    CBookQuickView* bookQuickView() const { return m_quickView; }
    NoteWebView* textView() const { return m_textView; }
    QSplitter* splitView() const { return m_split; }
    // Whether the notes page of the selected book is being built (tests).
    bool isBuildingNotes() const { return m_building; }

    // ShelfContentsViewer
    QWidget* mainView() override;
    void setContent(const ShelfItemList& items) override;
    int getItemImageSize() const override { return 16; }
    void setOperationTip(const QString&) override {}
    void prepareViewerForURL() override {}
    void setColumnLayout(int layout) override;
    int columnLayout() const { return m_columnLayout; }
    void setSelectionIndexes(const QList<int>& rows) override;
    void handleMetaChanged(const ShelfItem* item) override;

    // The item of the selected row, or null.
    ShelfItemPtr selectedArticle() const;
    qint64 currentSelectedRow() const { return m_currentSelectedRow; }
    // Shows the selected book in the pane: its notes page in the book-notes
    // arrangement, else its quick view.
    void refreshArticlePane();
    void refreshNotePane();

signals:
    // The notes page of the selected book is in the pane.
    void notesPaneRefreshed();

private:
    void makeRowSelected(int row, bool visible);
    void handleSelectionChange();

    QWidget* m_container = nullptr;
    QSplitter* m_split = nullptr;
    ShelfOutlineView* m_list = nullptr;
    ChannelListModel* m_model = nullptr;
    QStackedWidget* m_pane = nullptr;
    CBookQuickView* m_quickView = nullptr;
    NoteWebView* m_textView = nullptr;
    int m_columnLayout = 0;
    qint64 m_currentSelectedRow = -1;
    bool m_blockSelectionHandler = false;
    quint64 m_notesGeneration = 0;
    bool m_building = false;
};
