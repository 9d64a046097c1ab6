#pragma once
// A failure as callers report it: an out-parameter with a domain, a code and
// a reason text. The reason is a finished sentence for the user, shown as it
// is; the domain and code let callers tell failures apart without reading it.
#include <QString>

#include <utility>

namespace wf {

inline const QString NSCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");

struct Error {
    Error() = default;
    Error(QString domain_, int code_, QString reason_, QString detail_ = QString())
        : domain(std::move(domain_)), code(code_), reason(std::move(reason_)), detail(std::move(detail_))
    {
    }

    QString domain;
    int code = 0;
    QString reason;
    // What is wrong, when more can be said than the reason (which callers
    // and stored texts know as it is): "The file is cut short: …". Shown
    // below the reason.
    QString detail;

    bool isSet() const { return !domain.isEmpty() || code != 0 || !reason.isEmpty(); }
};

// Fills *error when the caller asked for one.
inline void setError(Error* error, const QString& domain, int code, const QString& reason)
{
    if (error)
        *error = Error{domain, code, reason};
}

} // namespace wf
