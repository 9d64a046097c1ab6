#pragma once
// The application in the test's own process, as its launch leaves it, for
// tests that open books through the application's own road: fresh XDG
// folders, the tab history forgotten, the real services and the application
// delegate past applicationWillFinishLaunching (the document controller and
// the program's own formats), and the shared storage. Ending it closes every
// document, waits for the storage's writes and forgets the shared database,
// folders tree and tab history, so that the next test starts clean.
// Main thread only; one at a time.
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RealAppServices.h"
#include "app/AppDelegate.h"
#include "app/CDocumentController.h"
#include "app/CStorage.h"
#include "app/ShelfHistory.h"
#include "app/WrenfieldDoc.h"
#include "library/Database.h"
#include "library/FoldersTree.h"
#include "platform/Alerts.h"
#include "support/TestSupport.h"

namespace wftest {

class LaunchedApp {
public:
    LaunchedApp() : m_xdg(std::make_unique<ScopedXdg>()) { start(); }
    ~LaunchedApp()
    {
        if (m_recordsAlerts)
            wf::Alerts::setHandler({});
        end();
        m_xdg.reset();
    }
    // The application ended and started again on the same folders (the
    // alerts recorded as before, forgotten).
    void restart()
    {
        end();
        m_alerts.clear();
        m_closed = false;
        wf::Alerts::resetReportsForTesting();
        start();
    }
    LaunchedApp(const LaunchedApp&) = delete;
    LaunchedApp& operator=(const LaunchedApp&) = delete;

    ScopedXdg& xdg() const { return *m_xdg; }
    QString root() const { return m_xdg->root(); }
    RealAppServices* services() const { return m_services; }
    AppDelegate* delegate() const { return m_delegate.get(); }

    // A folder under the root, made.
    QString folder(const QString& name) const
    {
        const QString path = root() + "/" + name;
        QDir().mkpath(path);
        return path;
    }

    // From now until the end every alert is kept in alerts() and answered
    // with its first button (and not failed as an unexpected one).
    void recordAlerts()
    {
        m_recordsAlerts = true;
        wf::Alerts::setHandler([this](const wf::AlertRequest& r) {
            m_alerts.append(r);
            return wf::Alerts::FirstButton;
        });
    }
    QList<wf::AlertRequest>& alerts() { return m_alerts; }
    // The alerts kept, a line each, for a failure's message.
    std::string alertTexts() const
    {
        QStringList lines;
        for (const wf::AlertRequest& r : m_alerts)
            lines.append(r.message + " " + r.informativeText);
        return lines.join('\n').toStdString();
    }

    // Hands the file to the application as the desktop does; the document
    // then open when it is the only one, else null.
    WrenfieldDoc* open(const QString& path) const
    {
        m_services->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
        auto* c = CDocumentController::sharedDocumentController();
        if (!c || c->documentCount() != 1)
            return nullptr;
        return qobject_cast<WrenfieldDoc*>(c->documents().first());
    }

    // Closes every open document and lets their windows go.
    static void closeAllDocuments()
    {
        if (auto* c = CDocumentController::sharedDocumentController())
            c->closeAllDocuments();
        flushDeletes();
    }
    // Closes every document, ends the document controller and waits for
    // the storage's writes; the end does it when the test has not.
    void closeDocuments()
    {
        if (m_closed)
            return;
        m_closed = true;
        closeAllDocuments();
        CDocumentController::destroyShared();
        flushDeletes();
        EXPECT_TRUE(CStorage::sharedStorage()->waitForPendingWrites(5000));
    }

private:
    void start()
    {
        resetTabHistoryForTesting();
        m_services = new RealAppServices;
        m_delegate = std::make_unique<AppDelegate>(std::unique_ptr<AppServices>(m_services));
        m_delegate->applicationWillFinishLaunching();
        CStorage::createSharedStorage();
    }
    void end()
    {
        closeDocuments();
        m_delegate.reset();
        FoldersTree::setShared(nullptr);
        Database::resetSharedForTesting();
        resetTabHistoryForTesting();
    }

    std::unique_ptr<ScopedXdg> m_xdg;
    RealAppServices* m_services = nullptr;  // owned by the delegate
    std::unique_ptr<AppDelegate> m_delegate;
    QList<wf::AlertRequest> m_alerts;
    bool m_recordsAlerts = false;
    bool m_closed = false;
};

} // namespace wftest
