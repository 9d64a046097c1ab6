#pragma once
// Stands where the design has NSError: an out-parameter with a domain, a code
// and a reason text (the design's own texts, shown to the user as they are).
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
