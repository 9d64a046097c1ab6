#include "reader/WEBConsole.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcPage, "wf.page")
// The page's own messages are bounded: a runaway script must not flood the log.
constexpr qsizetype kMaxLogText = 4000;
} // namespace

WEBConsole::WEBConsole(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("console"));
}

void WEBConsole::log(const QString& text)
{
    if (text.isNull())
        return;
    qCInfo(lcPage).noquote() << logLine(text.left(kMaxLogText));
}

QVariant WEBConsole::webviewNotificationFromJS(const QString& name, const QVariant& info)
{
    if (!m_delegate)
        return {};
    return m_delegate->webviewNotification(name, info);
}

qint64 WEBConsole::currentPageIndex() const
{
    return m_delegate ? m_delegate->consoleCurrentPageIndex() : 0;
}
