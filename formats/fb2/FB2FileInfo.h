#pragma once
// One open FB2 book as its document, the contents generator and the quick
// passes use it: the file handle (owned), the contents that building the
// book page leaves behind, and the cover found by a quick pass.
#include <QByteArray>
#include <QString>
#include <memory>

#include "formats/fb2/FB2Reader.h"

namespace wf {

class DocOutline;

class FB2FileInfo {
public:
    // Opens the file (fb2OpenFile: always a handle, without data when the
    // file can't be read); the contents root starts empty.
    static std::unique_ptr<FB2FileInfo> initWithFile(const QString& path);
    // Over an open handle, taken over.
    explicit FB2FileInfo(FB2HandlePtr handle);
    ~FB2FileInfo();
    FB2FileInfo(const FB2FileInfo&) = delete;
    FB2FileInfo& operator=(const FB2FileInfo&) = delete;

    FB2Handle* fb2Handle() const { return m_handle.get(); }

    // The sections, put here by the book page builder, taken by the
    // contents generator.
    std::shared_ptr<DocOutline> tocRootOutline;
    QByteArray coverImgData;
    // The id of the first binary when it was taken as the cover because
    // the description named none.
    QString coverImgId;
    QString fingerprint;
    // The last build of the page or of its contents met references to
    // entities the file defines, whose text was left out.
    bool entitiesLeftOut = false;

private:
    FB2HandlePtr m_handle;
};

} // namespace wf
