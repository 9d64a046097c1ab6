#pragma once
// A failure as callers report it: an out-parameter with a domain, a code and
// a reason text. The reason is a finished sentence for the user, shown as it
// is; the domain and code let callers tell failures apart without reading it.
#include <QString>

namespace wf {

inline const QString NSCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");

struct Error {
    QString domain;
    int code = 0;
    QString reason;

    bool isSet() const { return !domain.isEmpty() || code != 0 || !reason.isEmpty(); }
};

// Fills *error when the caller asked for one.
inline void setError(Error* error, const QString& domain, int code, const QString& reason)
{
    if (error)
        *error = Error{domain, code, reason};
}

} // namespace wf
