#pragma once
// The thread that renders PDF pages for a view. It owns its own poppler
// document of the file (poppler documents are not shared between threads)
// and works through the view's wanted list, most wanted first. The view
// replaces that list whenever what it shows changes: pieces no longer
// wanted are dropped from the queue, and the one being rendered is
// aborted. Each finished image is handed back to the receiver's thread by a
// queued call.
//
// Ownership: the view owns the thread object; destroying it stops the
// thread and waits for it (an image being made is aborted), so the
// receiver, which must outlive it, never hears from a dead thread.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "pdf/PDFTileCache.h"

namespace Poppler {
class Document;
}

namespace wf {

struct PDFRenderRequest {
    PDFTileKey key;
    QRect pixelRect;          // the piece, in device pixels of the page at the key's scale; null: the whole page
    double dotsPerInch = 72;  // device pixels per point × 72
    QColor paper = Qt::white; // the page's background
    bool smooth = true;       // anti-aliased text and shapes
    bool placeholder = false; // a small whole page shown while tiles render
};

class PDFRenderThread {
public:
    using Delivery = std::function<void(const PDFRenderRequest& request, const QImage& image)>;

    // deliver runs on the receiver's thread, once per finished image (a
    // null image when the page could not be rendered).
    PDFRenderThread(const QString& path, const QByteArray& password, QObject* receiver, Delivery deliver);
    ~PDFRenderThread();
    PDFRenderThread(const PDFRenderThread&) = delete;
    PDFRenderThread& operator=(const PDFRenderThread&) = delete;

    // The new wanted list, most wanted first.
    void setRequests(QList<PDFRenderRequest> requests);
    // Nothing queued and nothing being rendered.
    bool isIdle() const;
    // Images made since the start (tests, benchmarks).
    int renderedCount() const { return m_rendered.load(); }

private:
    struct RenderState {
        std::unique_ptr<Poppler::Document> doc;
        QColor paper;
        int smooth = -1;
        bool failed = false;
    };
    void run();
    QImage render(RenderState& state, const PDFRenderRequest& request);

    const QString m_path;
    const QByteArray m_password;
    QObject* const m_receiver;
    const Delivery m_deliver;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<PDFRenderRequest> m_queue;
    bool m_stop = false;
    bool m_busy = false;
    PDFTileKey m_current;
    std::atomic<bool> m_abort{false};
    std::atomic<int> m_rendered{0};
    std::thread m_thread;
};

} // namespace wf
