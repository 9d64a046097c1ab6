#pragma once
// Asking the user for a document's password: the platform's password dialog
// (the typed text hidden). The handler is injectable so that tests never
// block on a dialog; without a GUI nothing is asked and the answer is "no
// password". Interface thread.
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace wf {

struct PasswordRequest {
    QString message;          // what is protected ("“book.pdf” is protected by a password.")
    QString informativeText;  // what to do, or why it is asked again
    int attempt = 1;          // 1 the first time, 2 after one wrong password, ...
    QWidget* parent = nullptr;
};

class PasswordPrompt {
public:
    using Handler = std::function<std::optional<QString>(const PasswordRequest&)>;

    // The typed password; nullopt when the user cancelled.
    static std::optional<QString> ask(const PasswordRequest& request);
    // Replaces the handler (tests); an empty handler restores the real one.
    static void setHandler(Handler handler);
};

} // namespace wf
