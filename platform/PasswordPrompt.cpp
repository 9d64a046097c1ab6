/*
 * Passes a password request to the installed handler, or to a modal Qt dialog when there is none;
 * a mutex guards the handler.
 */
#include "platform/PasswordPrompt.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

#include <mutex>

namespace wf {
namespace {
std::mutex g_promptMutex;
PasswordPrompt::Handler g_promptHandler;

std::optional<QString> defaultPromptHandler(const PasswordRequest& r)
{
    // The cast gives null for a plain QCoreApplication or none at all, where no widget may be
    // created.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("password asked without a window: %s", qPrintable(r.message));
        return std::nullopt;
    }
    QInputDialog dialog(r.parent);
    dialog.setWindowTitle(QObject::tr("Password"));
    dialog.setLabelText(r.informativeText.isEmpty() ? r.message : r.message + QStringLiteral("\n") + r.informativeText);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setInputMode(QInputDialog::TextInput);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An accepted empty field is an empty string, not nullopt.
    return dialog.textValue();
}
} // namespace

std::optional<QString> PasswordPrompt::ask(const PasswordRequest& request)
{
    Handler h;
    {
        // Copied so that the handler runs unlocked: one that calls setHandler() would otherwise
        // deadlock.
        std::lock_guard lock(g_promptMutex);
        h = g_promptHandler;
    }
    return h ? h(request) : defaultPromptHandler(request);
}

void PasswordPrompt::setHandler(Handler handler)
{
    std::lock_guard lock(g_promptMutex);
    g_promptHandler = std::move(handler);
}

} // namespace wf
