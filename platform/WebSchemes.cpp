#include "platform/WebSchemes.h"
#include "platform/StoredNames.h"

#include <QWebEngineUrlScheme>

namespace wf {

void registerBookSchemes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Secure and CORS-enabled so that a book's own scripts and style sheets
    // load from it like from a web origin; never with local file access.
    const auto flags = QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled
        | QWebEngineUrlScheme::ContentSecurityPolicyIgnored;
    QWebEngineUrlScheme opeb(Scheme::Opeb.text);
    opeb.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    opeb.setFlags(flags);
    QWebEngineUrlScheme::registerScheme(opeb);

    QWebEngineUrlScheme itss(Scheme::Itss.text);
    itss.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    itss.setFlags(flags);
    QWebEngineUrlScheme::registerScheme(itss);
}

} // namespace wf
