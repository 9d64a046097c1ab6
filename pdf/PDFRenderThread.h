#pragma once
// The threads that render PDF pages for a view: a few workers, each with
// its own poppler document of the file (poppler documents are not shared
// between threads), opened when it is first given a piece. They work through
// the view's wanted list, most wanted first: with two workers the two most
// wanted pieces are made at once, and either may be finished first. The
// view replaces that list whenever what it shows changes: pieces no longer
// wanted are dropped from the queue, and those being rendered that are no
// longer wanted are aborted. Each finished image is handed back to the
// receiver's thread by a queued call.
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
#include <vector>

#include "pdf/PDFTileCache.h"

namespace Poppler {
class Document;
}

namespace wf {

struct PDFRenderRequest {
    PDFTileKey key;
    QRect pixelRect;          // the piece, in device pixels of the page at the key's scale; null: the whole page
    double dotsPerInch = 72;  // device pixels per point × 72
    QColor paper = Qt::white; // the page's tint, multiplied into it (white: none)
    bool smooth = true;       // anti-aliased text and shapes
    bool placeholder = false; // a small whole page shown while tiles render
};

class PDFRenderThread {
public:
    using Delivery = std::function<void(const PDFRenderRequest& request, const QImage& image)>;
    // The tint multiplied into a rendered page: white stays the tint,
    // black stays black (white or an invalid colour changes nothing).
    static void tintImage(QImage& image, const QColor& tint);

    // deliver runs on the receiver's thread, once per finished image (a
    // null image when the page could not be rendered).
    // workers: how many pieces are made at once (at least one).
    PDFRenderThread(const QString& path, const QByteArray& password, QObject* receiver, Delivery deliver,
                    int workers = kDefaultWorkers);
    ~PDFRenderThread();
    PDFRenderThread(const PDFRenderThread&) = delete;
    PDFRenderThread& operator=(const PDFRenderThread&) = delete;

    // The new wanted list, most wanted first.
    void setRequests(QList<PDFRenderRequest> requests);
    // Nothing queued and nothing being rendered.
    bool isIdle() const;
    // Images made since the start (tests, benchmarks).
    int renderedCount() const { return m_rendered.load(); }

    // Two: a page of a scanned book is mostly one large image that poppler
    // decodes and scales on one core, and a view often wants two at once
    // (the page and the next, two pages side by side, a page's tiles).
    static constexpr int kDefaultWorkers = 2;

private:
    struct RenderState {
        std::unique_ptr<Poppler::Document> doc;
        QColor paper;
        int smooth = -1;
        bool failed = false;
    };
    struct Worker {
        bool busy = false;
        PDFTileKey current;
        std::atomic<bool> abort{false};
        std::thread thread;
    };
    void run(Worker& worker);
    QImage render(RenderState& state, const PDFRenderRequest& request, const std::atomic<bool>& abort);

    const QString m_path;
    const QByteArray m_password;
    QObject* const m_receiver;
    const Delivery m_deliver;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<PDFRenderRequest> m_queue;
    bool m_stop = false;
    std::atomic<int> m_rendered{0};
    // Made in the constructor, joined in the destructor; what is busy and
    // being made is under m_mutex.
    std::vector<std::unique_ptr<Worker>> m_workers;
};

} // namespace wf
