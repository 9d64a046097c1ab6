/*
 * Keeps at most one blank page waiting, with its profile and holder, in a single static state that
 * start() fills and take() or discard() empties. take() gives page and profile away as raw
 * pointers, so from then on the caller must delete them, page first. What nobody takes is deleted
 * by the timer or at quit.
 */
#include "reader/WebPageAhead.h"

#include "formats/OPEBProtocol.h"
#include "reader/CWebView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEngineProfile>

#include <utility>

namespace {

struct PageAheadState {
    QPointer<CWebBookPage> page;
    QPointer<QWebEngineProfile> profile;
    std::shared_ptr<wf::MyDocDelegate> holder;
    quint64 generation = 0;
};

PageAheadState& pageAhead()
{
    static PageAheadState state;
    return state;
}

} // namespace

void WebPageAhead::start(int unusedAfterMs)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || pageAhead().page)
        return;
    PageAheadState& s = pageAhead();
    s.holder = wf::MyDocDelegate::holderForDoc(std::weak_ptr<wf::OpenEBookDoc>(), QStringLiteral("utf-8"));
    s.profile = wf::OPEBProtocol::newProfile(s.holder);
    s.page = new CWebBookPage(s.profile, nullptr);
    // The page process is launched for the first document a page shows.
    s.page->load(QUrl(QStringLiteral("about:blank")));
    // Numbers this start so that an old timer cannot delete a newer page: if page 1 is taken and
    // start() makes page 2, timer 1 finds generation 2 and does nothing.
    const quint64 generation = ++s.generation;
    QTimer::singleShot(unusedAfterMs, app, [generation] {
        if (pageAhead().generation == generation)
            discard();
    });
    static bool quitWatched = false;
    if (!std::exchange(quitWatched, true))
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { discard(); });
}

bool WebPageAhead::isWaiting()
{
    return !pageAhead().page.isNull();
}

WebPageAhead::Taken WebPageAhead::take()
{
    PageAheadState& s = pageAhead();
    Taken taken;
    if (!s.page || !s.profile) {
        discard();
        return taken;
    }
    taken.page = s.page.data();
    taken.profile = s.profile.data();
    taken.holder = std::move(s.holder);
    // Cleared without deleting, so a later discard() finds nothing here and cannot delete what the
    // caller now owns.
    s.page.clear();
    s.profile.clear();
    return taken;
}

void WebPageAhead::discard()
{
    PageAheadState& s = pageAhead();
    // A profile must outlive its pages.
    delete s.page.data();
    delete s.profile.data();
    s.holder.reset();
}
