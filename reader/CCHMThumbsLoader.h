#pragma once
// The page source of a CHM book shown topic by topic: each topic file is a
// page, loaded as it is (not merged into the book's page) into a hidden web
// view of the loader's own, with scripts off, through a profile that
// serves only this book's inner files. The reader's marks of the topic
// (annotations, a bookmark's ribbon) are drawn into it as the reading view
// draws them, by our page scripts in their own world. It pictures a topic
// for the thumbnails, and prints topics to PDF, one after another, for
// printing and export.
//
// The topics are the book's own pages (untrusted markup): nothing of them
// runs, and they navigate nowhere. Interface thread only; one picture and
// one printing at a time.
#include <QByteArray>
#include <QList>
#include <QPageLayout>

#include "reader/CBookThumbsLoader.h"

class CCHMThumbsLoader : public CBookThumbsLoader {
    Q_OBJECT
public:
    explicit CCHMThumbsLoader(CWebView* bookView);
    ~CCHMThumbsLoader() override;

    // ---- IPageThumbnailSource: one picture per topic ----
    QString cacheKey() const override;
    qint64 pageCount() const override;
    void renderPageLater(qint64 page, int size, PictureDone done) override;

    // Prints the topics (page indexes, in the order given) on pages of the
    // layout, as a browser prints a page: parts gets one PDF per topic, in
    // the same order (empty for a topic that could not be printed), on the
    // interface thread; progress(done) follows it topic by topic. False,
    // and nothing is called, while a printing is under way.
    bool printTopics(const QList<qint64>& topics, const QPageLayout& layout, std::function<void(int done)> progress,
                     std::function<void(const QList<QByteArray>& parts)> done);
    bool isPrinting() const { return m_printDone != nullptr; }

protected:
    // The topic loaded for its picture: its marks are drawn first.
    void pageLoaded(bool ok) override;

private:
    void printNext();
    void printLoaded(bool ok);
    // Draws the reader's marks of the topic into the page, then calls then
    // (at once when the topic has none).
    void drawTopicMarks(QWebEnginePage* page, qint64 topic, std::function<void()> then);

    // The page topics are printed from, beside the thumbnails' one.
    QPointer<QWebEngineView> m_printView;
    QPointer<CThumbsLoaderPage> m_printPage;
    QList<qint64> m_printTopics;
    QList<QByteArray> m_printed;
    QPageLayout m_printLayout;
    std::function<void(int)> m_printProgress;
    std::function<void(const QList<QByteArray>&)> m_printDone;
    quint64 m_printSerial = 0;
};
