#include "pdf/PopplerSupport.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <poppler-qt6.h>

#include <mutex>

namespace wf {

namespace {

Q_LOGGING_CATEGORY(lcPoppler, "wf.pdf.poppler", QtWarningMsg)

void popplerMessage(const QString& message, const QVariant&)
{
    qCDebug(lcPoppler) << message;
}

void quietPopplerMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction(popplerMessage, QVariant()); });
}

} // namespace

std::unique_ptr<Poppler::Document> loadPopplerDocument(const QString& path, const QByteArray& password)
{
    quietPopplerMessages();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return nullptr;
    // Passwords of older encryption are Latin-1 bytes, of the newest UTF-8:
    // the caller gives the bytes it means; poppler tries them as both the
    // owner's and the user's password.
    return Poppler::Document::load(path, password, password);
}

void setPopplerRenderHints(Poppler::Document& document, bool smooth)
{
    document.setRenderBackend(Poppler::Document::SplashBackend);
    document.setRenderHint(Poppler::Document::Antialiasing, smooth);
    document.setRenderHint(Poppler::Document::TextAntialiasing, smooth);
    document.setRenderHint(Poppler::Document::TextHinting, false);
}

} // namespace wf
