#pragma once
// What a reader offers to the content scheme: the inner files of a book,
// read on demand, and the text encoding the responses are labelled with.
#include <QByteArray>
#include <QString>
#include <mutex>
#include <optional>

namespace wf {

class OpenEBookDoc {
public:
    virtual ~OpenEBookDoc() = default;

    // The book's fingerprint; null for a reader that has none.
    virtual QString fingerPrint() const { return {}; }
    virtual bool exist(const QString& path) const { return false; }
    // The bytes of an inner file; nullopt when the book has no such file.
    // Called off the interface thread, with readLock() held.
    virtual std::optional<QByteArray> getDataFromInternalFile(const QString& path) = 0;
    virtual QString currentEncodingName() const { return QStringLiteral("utf-8"); }
    virtual QString usedEncodingName() const { return QStringLiteral("utf-8"); }
    virtual bool needQuickNavigation() const { return false; }
    // Whether ".xhtml" files go out as XHTML; nullopt for a reader that has
    // no such setting (they then go out as HTML).
    virtual std::optional<bool> xhtmlCheckSetting() const { return std::nullopt; }

    // Serialises inner-file reads against each other and against the
    // reader's own use of a format library that is not thread-safe.
    std::recursive_mutex& readLock() const { return m_readLock; }

private:
    mutable std::recursive_mutex m_readLock;
};

} // namespace wf
