#include "pdf/PDFRenderThread.h"

#include "pdf/PopplerSupport.h"

#include <QMetaObject>

#include <poppler-qt6.h>

namespace wf {

namespace {

bool shouldAbort(const QVariant& payload)
{
    const auto* flag = reinterpret_cast<const std::atomic<bool>*>(payload.value<quintptr>());
    return flag && flag->load();
}

} // namespace

PDFRenderThread::PDFRenderThread(const QString& path, const QByteArray& password, QObject* receiver,
                                 Delivery deliver)
    : m_path(path), m_password(password), m_receiver(receiver), m_deliver(std::move(deliver))
{
    m_thread = std::thread([this] { run(); });
}

PDFRenderThread::~PDFRenderThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
        m_abort = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PDFRenderThread::setRequests(QList<PDFRenderRequest> requests)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue = std::move(requests);
        if (m_busy) {
            bool stillWanted = false;
            for (const PDFRenderRequest& r : std::as_const(m_queue)) {
                if (r.key == m_current) {
                    stillWanted = true;
                    break;
                }
            }
            // The piece being made is still wanted: it is not made twice.
            if (stillWanted)
                m_queue.removeIf([this](const PDFRenderRequest& r) { return r.key == m_current; });
            else
                m_abort = true;
        }
    }
    m_wake.notify_all();
}

bool PDFRenderThread::isIdle() const
{
    std::lock_guard lock(m_mutex);
    return !m_busy && m_queue.isEmpty();
}

void PDFRenderThread::run()
{
    // The thread's own document, opened here when the first piece is asked for.
    RenderState state;
    for (;;) {
        PDFRenderRequest request;
        {
            std::unique_lock lock(m_mutex);
            m_busy = false;
            m_wake.wait(lock, [this] { return m_stop || !m_queue.isEmpty(); });
            if (m_stop)
                return;
            request = m_queue.takeFirst();
            m_busy = true;
            m_current = request.key;
            m_abort = false;
        }
        const QImage image = render(state, request);
        if (m_abort.load())
            continue;
        ++m_rendered;
        QMetaObject::invokeMethod(
            m_receiver, [deliver = m_deliver, request, image] { deliver(request, image); }, Qt::QueuedConnection);
    }
}

QImage PDFRenderThread::render(RenderState& state, const PDFRenderRequest& request)
{
    if (!state.doc && !state.failed) {
        state.doc = loadPopplerDocument(m_path, m_password);
        if (!state.doc || state.doc->isLocked()) {
            state.doc.reset();
            state.failed = true;
        }
    }
    if (!state.doc)
        return QImage();
    if (state.paper != request.paper) {
        state.paper = request.paper;
        state.doc->setPaperColor(request.paper);
    }
    if (state.smooth != int(request.smooth)) {
        state.smooth = int(request.smooth);
        setPopplerRenderHints(*state.doc, request.smooth);
    }
    std::unique_ptr<Poppler::Page> page = state.doc->page(int(request.key.page));
    if (!page)
        return QImage();
    const QRect& r = request.pixelRect;
    const auto rotation = Poppler::Page::Rotation(request.key.rotation / 90 % 4);
    return page->renderToImage(request.dotsPerInch, request.dotsPerInch, r.isNull() ? -1 : r.x(),
                               r.isNull() ? -1 : r.y(), r.isNull() ? -1 : r.width(), r.isNull() ? -1 : r.height(),
                               rotation, nullptr, nullptr, shouldAbort,
                               QVariant::fromValue(quintptr(&m_abort)));
}

} // namespace wf
