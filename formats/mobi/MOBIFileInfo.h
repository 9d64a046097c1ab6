#pragma once
// One open MOBI book as the page builder and the MOBI document use it: the
// reader's handle, and what building the book page leaves behind (the
// contents HTML, the collected style sheets, the text size multiplier).
#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

#include "formats/mobi/MobiReader.h"

namespace wf {

class MOBIFileInfo {
public:
    // nullptr when our own reader cannot open the file.
    static std::unique_ptr<MOBIFileInfo> initWithFile(const QString& path);
    explicit MOBIFileInfo(MobiHandlePtr handle) : m_handle(std::move(handle)) {}

    MobiHandle* mobiHandle() const { return m_handle.get(); }

    // The book's contents HTML, consumed by the outline.
    QString tocData;
    // The book's fingerprint: names the merged style sheet of the page.
    QString fingerprint;
    // The book's style sheets, scoped to their sections (KF8 books).
    QByteArray cssCache;
    // Text size multiplier of older books; 0 when the builder set none.
    float multiplier = 0.0f;

private:
    MobiHandlePtr m_handle;
};

} // namespace wf
