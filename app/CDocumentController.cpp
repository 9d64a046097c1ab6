#include "app/CDocumentController.h"

#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>

#include <memory>

namespace {
std::unique_ptr<CDocumentController> g_shared;
}

CDocumentController* CDocumentController::sharedDocumentController() { return g_shared.get(); }

void CDocumentController::createShared()
{
    if (!g_shared)
        g_shared = std::make_unique<CDocumentController>();
}

void CDocumentController::destroyShared() { g_shared.reset(); }

QTabWidget* CDocumentController::ensureWindow(bool newWindow)
{
    m_windows.removeAll(nullptr);
    if (newWindow || m_windows.isEmpty()) {
        auto* w = new QMainWindow;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setWindowTitle(QStringLiteral("Wrenfield"));
        auto* tabs = new QTabWidget(w);
        tabs->setDocumentMode(true);
        tabs->setTabsClosable(true);
        connect(tabs, &QTabWidget::tabCloseRequested, tabs, [tabs](int i) {
            QWidget* page = tabs->widget(i);
            tabs->removeTab(i);
            delete page;
            if (tabs->count() == 0)
                tabs->window()->close();
        });
        w->setCentralWidget(tabs);
        w->resize(1000, 720);
        w->show();
        m_windows.append(w);
    }
    return qobject_cast<QTabWidget*>(m_windows.last()->centralWidget());
}

bool CDocumentController::addTab(const QUrl& url, const QString& title, bool newWindow)
{
    QTabWidget* tabs = ensureWindow(newWindow);
    if (!tabs)
        return false;
    auto* page = new QLabel(url.isLocalFile() ? url.toLocalFile() : url.toString());
    page->setAlignment(Qt::AlignCenter);
    page->setProperty("wf_url", url);
    tabs->setCurrentIndex(tabs->addTab(page, title));
    tabs->window()->setWindowTitle(title);
    emit documentOpened(url);
    return true;
}

void CDocumentController::newDocumentInTab()
{
    addTab(QUrl(QStringLiteral("list://localhost/library")), tr("Library"), false);
}

bool CDocumentController::openDocumentWithContentsOfURL(const QUrl& url)
{
    qInfo("open>>%s", qPrintable(url.toString(QUrl::FullyEncoded)));
    if (hasDocumentForURL(url))
        return true;
    const QString title = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toString();
    return addTab(url, title, false);
}

bool CDocumentController::openDocumentWithContentsOfURL2(const QUrl& url)
{
    qInfo("open>>%s", qPrintable(url.toString(QUrl::FullyEncoded)));
    return addTab(url, url.toString(), false);
}

bool CDocumentController::openNewDocumentInWindowWithURL(const QUrl& url)
{
    return addTab(url, url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toString(), true);
}

bool CDocumentController::openNewDocumentInTabWithURL(const QUrl& url)
{
    return addTab(url, url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toString(), false);
}

bool CDocumentController::hasDocumentForURL(const QUrl& url) const
{
    for (const auto& w : m_windows) {
        if (!w)
            continue;
        auto* tabs = qobject_cast<QTabWidget*>(w->centralWidget());
        for (int i = 0; tabs && i < tabs->count(); ++i)
            if (tabs->widget(i)->property("wf_url").toUrl() == url)
                return true;
    }
    return false;
}

bool CDocumentController::hasAnyWindow() const
{
    for (const auto& w : m_windows)
        if (w)
            return true;
    return false;
}

QStringList CDocumentController::openTabTitles() const
{
    QStringList out;
    for (const auto& w : m_windows) {
        if (!w)
            continue;
        auto* tabs = qobject_cast<QTabWidget*>(w->centralWidget());
        for (int i = 0; tabs && i < tabs->count(); ++i)
            out.append(tabs->tabText(i));
    }
    return out;
}

void CDocumentController::saveAllDocumentsPersistentChangesPeriodically(int count)
{
    Q_UNUSED(count);  // no book document keeps state yet
}

void CDocumentController::saveAllDocumentsPersistentChanges() {}
