#pragma once
// A book document as a reader sees it, for tests that open readers without
// the application: per-book preferences in a map, a fixed fingerprint and
// library id.
#include <QVariantMap>

#include "formats/IRealDocument.h"

namespace wftest {

class FakeBookDocument : public wf::IBookDocumentServices {
public:
    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    QString fingerPrint() const override { return fingerprint; }
    qint64 articleId() const override { return id; }
    void notifyIndexingOver(bool over) override { indexingOver = over; }

    QVariantMap prefs;
    QString fingerprint = QStringLiteral("00112233445566778899aabbccddeeff");
    qint64 id = 7;
    bool indexingOver = false;
};

} // namespace wftest
