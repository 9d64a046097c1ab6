#pragma once
// A web view's book requests served through a handler of the test's own:
// those the test names are held back until it lets them go, as a busy
// machine or a slow disk answers late, at the moment the test chooses.
// Main thread only.
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <utility>

#include "formats/OPEBProtocol.h"
#include "reader/CWebView.h"

namespace wftest {

class HeldRequests : public QWebEngineUrlSchemeHandler {
public:
    using Holds = std::function<bool(const QUrl&)>;

    HeldRequests(QWebEngineUrlSchemeHandler* served, Holds holds, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), m_served(served), m_holds(std::move(holds))
    {
    }

    // The view's requests go through a new handler that holds back those
    // `holds` names; null when the view has no book handler to stand in for.
    static HeldRequests* install(CWebView* view, Holds holds)
    {
        QWebEngineProfile* profile = view->page()->profile();
        auto* served = profile->findChild<wf::OPEBSchemeHandler*>();
        if (!served)
            return nullptr;
        profile->removeUrlSchemeHandler(served);
        auto* held = new HeldRequests(served, std::move(holds), profile);
        for (const QString& scheme : wf::OPEBProtocol::schemes())
            profile->installUrlSchemeHandler(scheme.toLatin1(), held);
        return held;
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        if (m_holding && m_holds(job->requestUrl())) {
            m_held.append(job);
            return;
        }
        m_served->requestStarted(job);
    }

    int held() const { return int(m_held.size()); }

    // The book handler serves the profile's requests again, this one none.
    void uninstall()
    {
        letGo();
        auto* profile = qobject_cast<QWebEngineProfile*>(parent());
        if (!profile)
            return;
        profile->removeUrlSchemeHandler(this);
        for (const QString& scheme : wf::OPEBProtocol::schemes())
            profile->installUrlSchemeHandler(scheme.toLatin1(), m_served);
    }

    // The requests held are served, and those still to come as they come.
    void letGo()
    {
        m_holding = false;
        for (const QPointer<QWebEngineUrlRequestJob>& job : std::exchange(m_held, {}))
            if (job)
                m_served->requestStarted(job);
    }

private:
    QWebEngineUrlSchemeHandler* m_served;
    Holds m_holds;
    bool m_holding = true;
    QList<QPointer<QWebEngineUrlRequestJob>> m_held;
};

} // namespace wftest
