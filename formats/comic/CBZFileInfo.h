#pragma once
// The pages of a comic archive: its image entries in file-name order
// (case ignored, numbers by value), hidden files and entries of other kinds left out. Owns
// the archive; any thread (the archive serialises its reads).
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

#include "formats/comic/ComicArchive.h"

namespace wf {

class CBZFileInfo {
public:
    // A page record: the entry's position in the archive and its name.
    struct Page {
        int counter = 0;
        QString fileName;
    };

    // nullptr when the file is no archive we read, or holds no image.
    static std::unique_ptr<CBZFileInfo> initWithFile(const QString& path,
                                                      qint64 maxEntryBytes = ComicArchive::kMaxEntryBytes);

    // The lower-cased extensions of page images: what the image reader can
    // decode, but "pdf" and "eps". Made once per process.
    static const QSet<QString>& imageExtensions();
    // Whether an archive entry of that name is a page.
    static bool isPageName(const QString& name);
    // The page order of entry names: as a reader counts, "2.png" before
    // "10.png" and "ch2/" before "ch10/", case ignored. Names equal that
    // way ("p01", "P1") still get a fixed order.
    static bool pageNameBefore(const QString& a, const QString& b);

    quint64 pageCount() const { return quint64(m_indices.size()); }
    const QVector<Page>& indices() const { return m_indices; }
    // The bytes of a page's entry; nullopt for an index past the pages or an
    // entry that cannot be read (or a read given up when stop was set).
    std::optional<QByteArray> pageDataAtIndex(quint64 index, const std::atomic<bool>* stop = nullptr) const;
    // Whether the page's entry comes without a long unpacking
    // (ComicArchive::entryIsAtHand); false past the pages.
    bool pageIsAtHand(quint64 index) const;
    // The entry's name as stored; null past the pages.
    QString pageLabelAtIndex(quint64 index) const;
    ComicArchive* imageArchive() const { return m_archive.get(); }

private:
    explicit CBZFileInfo(std::unique_ptr<ComicArchive> archive);

    std::unique_ptr<ComicArchive> m_archive;
    QVector<Page> m_indices;
};

} // namespace wf
