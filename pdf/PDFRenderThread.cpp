/*
 * Renders page pieces on worker threads that take requests from the front of one shared queue. The
 * queue, the stop flag and each worker's busy state and current key change under m_mutex, while
 * rendering runs outside it. Cancelling works through an atomic flag per worker, which poppler
 * polls through a callback. A worker opens its document with its first piece and keeps it, with
 * the last settings applied, for later ones.
 */
#include "pdf/PDFRenderThread.h"

#include <QPainter>

#include "pdf/PopplerSupport.h"
#include "platform/LargeBuffers.h"

#include <QMetaObject>

#include <algorithm>

#include <poppler-qt6.h>

namespace wf {

namespace {

// Poppler passes its callback a QVariant, so the flag's address travels as an integer. The flag
// must outlive the render; it sits in the Worker, which is freed after its thread is joined.
bool shouldAbort(const QVariant& payload)
{
    const auto* flag = reinterpret_cast<const std::atomic<bool>*>(payload.value<quintptr>());
    return flag && flag->load();
}

} // namespace

PDFRenderThread::PDFRenderThread(const QString& path, const QByteArray& password, QObject* receiver,
                                 Delivery deliver, int workers)
    : m_path(path), m_password(password), m_receiver(receiver), m_deliver(std::move(deliver))
{
    // All made before any starts: a worker looks at the others' state.
    for (int k = 0; k < std::max(1, workers); ++k)
        m_workers.push_back(std::make_unique<Worker>());
    for (const auto& worker : m_workers)
        worker->thread = std::thread([this, w = worker.get()] { run(*w); });
}

PDFRenderThread::~PDFRenderThread()
{
    {
        // Setting m_stop under the lock means a worker can't miss it between testing its wait
        // condition and going to sleep.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
        for (const auto& worker : m_workers)
            worker->abort = true;
    }
    m_wake.notify_all();
    for (const auto& worker : m_workers) {
        if (worker->thread.joinable())
            worker->thread.join();
    }
}

void PDFRenderThread::setRequests(QList<PDFRenderRequest> requests)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue = std::move(requests);
        for (const auto& worker : m_workers) {
            // current keeps its key after a piece is finished, so it counts only while the worker
            // is busy.
            if (!worker->busy)
                continue;
            bool stillWanted = false;
            for (const PDFRenderRequest& r : std::as_const(m_queue)) {
                if (r.key == worker->current) {
                    stillWanted = true;
                    break;
                }
            }
            // A piece being made that is still wanted is not made twice.
            if (stillWanted)
                m_queue.removeIf([&worker](const PDFRenderRequest& r) { return r.key == worker->current; });
            else
                worker->abort = true;
        }
    }
    // Wakes every worker, since the new list may hold work for more than one.
    m_wake.notify_all();
}

// Idle means the workers are done; the last images may still be waiting in the receiver's event
// queue.
bool PDFRenderThread::isIdle() const
{
    std::lock_guard lock(m_mutex);
    if (!m_queue.isEmpty())
        return false;
    for (const auto& worker : m_workers) {
        if (worker->busy)
            return false;
    }
    return true;
}

void PDFRenderThread::run(Worker& worker)
{
    // Each page's image is megabytes, taken from this thread's own heap.
    const LargeBuffers::ThreadHeapRoom room;
    // The worker's own document, opened here when its first piece is asked for.
    RenderState state;
    for (;;) {
        PDFRenderRequest request;
        {
            std::unique_lock lock(m_mutex);
            worker.busy = false;
            m_wake.wait(lock, [this] { return m_stop || !m_queue.isEmpty(); });
            if (m_stop)
                return;
            // Taking the piece and recording it as current happen under one lock, so setRequests
            // finds it either in the queue or with a worker. The abort flag is cleared in the same
            // step, after the m_stop test, so it can't wipe out the destructor's abort.
            request = m_queue.takeFirst();
            worker.busy = true;
            worker.current = request.key;
            worker.abort = false;
        }
        const QImage image = render(state, request, worker.abort);
        // An aborted image may be half drawn and is dropped. An abort that arrives after this test
        // comes too late, and the image is still delivered.
        if (worker.abort.load())
            continue;
        ++m_rendered;
        // The call runs later on another thread, so the lambda holds copies of the callback,
        // request and image and doesn't touch this object. Null images are delivered and counted
        // as well.
        QMetaObject::invokeMethod(
            m_receiver, [deliver = m_deliver, request, image] { deliver(request, image); }, Qt::QueuedConnection);
    }
}

void PDFRenderThread::tintImage(QImage& image, const QColor& tint)
{
    if (image.isNull() || !tint.isValid() || tint == QColor(Qt::white))
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // Multiply scales each channel by the tint's: with a tint channel of 240, white 255 becomes
    // 240 and grey 128 about 120.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillRect(image.rect(), tint);
}

QImage PDFRenderThread::render(RenderState& state, const PDFRenderRequest& request, const std::atomic<bool>& abort)
{
    // A failed open is remembered, so later pieces return a null image at once and the file isn't
    // tried again.
    if (!state.doc && !state.failed) {
        state.doc = loadPopplerDocument(m_path, m_password);
        if (!state.doc || state.doc->isLocked()) {
            state.doc.reset();
            state.failed = true;
        }
    }
    if (!state.doc)
        return QImage();
    // The page is drawn on white and the tint multiplied in after: a page
    // that paints its own white blocks (most converted books) is tinted
    // all over, as a tinted page should be, and its text keeps its colour.
    if (state.paper != QColor(Qt::white)) {
        // A new state holds an invalid colour, which differs from white, so this runs for the
        // first piece and is skipped afterwards.
        state.paper = Qt::white;
        state.doc->setPaperColor(Qt::white);
    }
    // The initial -1 equals neither 0 nor 1, so the first piece sets the hints; later they change
    // only when the request differs.
    if (state.smooth != int(request.smooth)) {
        state.smooth = int(request.smooth);
        setPopplerRenderHints(*state.doc, request.smooth);
    }
    std::unique_ptr<Poppler::Page> page = state.doc->page(int(request.key.page));
    if (!page)
        return QImage();
    const QRect& r = request.pixelRect;
    // Poppler numbers its rotations by quarter turns: 270 / 90 gives 3.
    const auto rotation = Poppler::Page::Rotation(request.key.rotation / 90 % 4);
    // Four values of -1 ask poppler for the whole page.
    QImage image = page->renderToImage(request.dotsPerInch, request.dotsPerInch, r.isNull() ? -1 : r.x(),
                                       r.isNull() ? -1 : r.y(), r.isNull() ? -1 : r.width(),
                                       r.isNull() ? -1 : r.height(), rotation, nullptr, nullptr, shouldAbort,
                                       QVariant::fromValue(quintptr(&abort)));
    tintImage(image, request.paper);
    return image;
}

} // namespace wf
