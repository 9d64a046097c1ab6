// Any bytes as a CHM file, read through CHMLib as the program reads one:
// opened as a book (system objects, home page and contents), its contents
// and keyword index made into outlines, its first topics merged into one
// page, inner files served; and opened as the library's quick look does
// (metadata, chapter labels, the cover picked from the home page). Neither
// may crash or read outside what CHMLib produced, whatever the directory,
// the reset table or the compressed content claim.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/COutline.h"
#include "formats/chm/CHMDocument.h"
#include "formats/chm/CHMFileInfo.h"
#include "formats/chm/CHMObjects.h"
#include "formats/chm/CHMQuickLook.h"
#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"

using namespace wf;

namespace {

wftest::FuzzInputFile& book()
{
    static wftest::FuzzInputFile file("fuzz_chm_file");
    return file;
}

// Few topics: enough to reach every path of the merge, quick enough to fuzz.
constexpr qsizetype kMaxTopics = 6;

void readAsBook(const QString& path)
{
    std::shared_ptr<CHMDocument> chm = CHMDocument::openBook(nullptr, QUrl::fromLocalFile(path), nullptr);
    if (!chm)
        return;
    const CHMFileInfo* info = chm->chmFileInfo();
    if (std::shared_ptr<ZOduTOCGenerator> toc = chm->getTOCGenerator()) {
        COutline contents(toc, QStringLiteral("Contents"), true);
    }
    if (std::shared_ptr<ZOduTOCGenerator> index = chm->getIndexGenerator()) {
        COutline keywords(index, QStringLiteral("Index"), true);
    }
    (void)chm->getDataFromInternalFile(chm->getHomePagePath());
    (void)chm->getDataFromInternalFile(QStringLiteral("/") + info->chmDefaultFile);
    (void)chm->exist(info->tocPath);

    QStringList labels;
    QStringList targets;
    QString encoding;
    if (chmQuickTOCLabels(info->source(), labels, &targets, &encoding)) {
        QStringList topics;
        for (const QString& target : targets) {
            const QString topic = chmBookTopicPath(target.section(u'#', 0, 0));
            if (!topic.isNull() && !topics.contains(topic))
                topics.append(topic);
            if (topics.size() == kMaxTopics)
                break;
        }
        qint64 merged = 0;
        (void)CHMDocument::_mergeFilesByOutline(info->source(), topics, info->chmTitle, info->currentEncoding(), {},
                                                &merged);
        if (merged > topics.size())
            __builtin_trap();
    }
    chm->close();
}

void readAsQuickLook(const QString& path)
{
    std::unique_ptr<CHMLibFile> file = CHMLibFile::open(path);
    if (!file)
        return;
    CHMSystemInfo system;
    chmReadSystemInfo(*file, system);
    QStringList labels;
    QString encoding;
    chmQuickTOCLabels(*file, labels, nullptr, &encoding);
    QByteArray cover;
    (void)chmChooseCoverPath(*file, system.homePage, system.encoding, &cover);
    (void)chmDecodeObjectString(*file, QStringLiteral("/#STRINGS"), system.encoding);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wftest::FuzzEnvironment::instance();
    if (!book().write(data, size))
        return 0;
    readAsBook(book().path());
    readAsQuickLook(book().path());
    return 0;
}
