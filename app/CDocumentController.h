#pragma once
// Decides how each opened file or location becomes a tab document, in which
// window, and keeps the open documents.
#include <QObject>
#include <QPointer>
#include <QUrl>

class QMainWindow;
class QTabWidget;

class CDocumentController : public QObject {
    Q_OBJECT
public:
    static CDocumentController* sharedDocumentController();
    static void createShared();
    static void destroyShared();

    // An untitled library tab.
    void newDocumentInTab();
    bool openDocumentWithContentsOfURL(const QUrl& url);
    // Links between books ("wfbook") and library locations.
    bool openDocumentWithContentsOfURL2(const QUrl& url);
    bool openNewDocumentInWindowWithURL(const QUrl& url);
    bool openNewDocumentInTabWithURL(const QUrl& url);
    bool hasDocumentForURL(const QUrl& url) const;
    bool hasAnyWindow() const;

    void saveAllDocumentsPersistentChangesPeriodically(int count);
    void saveAllDocumentsPersistentChanges();

    // Titles of the open tabs, in window and tab order (tests, diagnostics).
    QStringList openTabTitles() const;

signals:
    void documentOpened(const QUrl& url);

private:
    QTabWidget* ensureWindow(bool newWindow);
    bool addTab(const QUrl& url, const QString& title, bool newWindow);

    QList<QPointer<QMainWindow>> m_windows;
};
