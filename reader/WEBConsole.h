#pragma once
// The object a book page's scripts know as "console". It is offered only to
// the application's own script world of the page (the book's own scripts
// cannot reach it) and has exactly three calls: "log", "currentPageIndex"
// and "webviewNotificationFromJS". Everything else about it stays native.
#include <QObject>
#include <QString>
#include <QVariant>

class IWebConsoleDelegate {
public:
    virtual ~IWebConsoleDelegate() = default;
    virtual QVariant webviewNotification(const QString& name, const QVariant& info) = 0;
    virtual qint64 consoleCurrentPageIndex() const = 0;
};

class WEBConsole : public QObject {
    Q_OBJECT
public:
    explicit WEBConsole(QObject* parent = nullptr);

    // Not retained; after setDelegate(nullptr) messages go nowhere.
    void setDelegate(IWebConsoleDelegate* delegate) { m_delegate = delegate; }
    IWebConsoleDelegate* delegate() const { return m_delegate; }

    // Writes "log>>text" to the log.
    Q_INVOKABLE void log(const QString& text);
    Q_INVOKABLE QVariant webviewNotificationFromJS(const QString& name, const QVariant& info);
    Q_INVOKABLE qint64 currentPageIndex() const;

    // The line log() writes.
    static QString logLine(const QString& text) { return QStringLiteral("log>>%1").arg(text); }

private:
    IWebConsoleDelegate* m_delegate = nullptr;
};
