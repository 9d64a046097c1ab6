#pragma once
// Quick books: the light readers the library's quick view shows a book
// through without opening it as a document. Each turns its file into one
// HTML page (the same page builders the book documents use, without the
// reading layout) and serves that page and the book's inner files to the
// content scheme of the quick view's web view.
//
//   CHMQuickBook   the book's default topic (or, without one, a page of its
//                  contents' labels, linked to their topics)
//   EPUBQuickBook  the merged page of the spine, its chapters those of the
//                  navigation map
//   MOBIQuickBook  the merged page of the text and its images
//   FB2QuickBook   the merged page of the bodies and their images
//   CBZQuickBook   every page of the archive as one image after another
//
// A quick book is made off the interface thread (a large book takes a
// while to build) and is then only read: its inner files are served on the
// content scheme's threads under readLock(). Book files are untrusted:
// every reader here is the format's own bounded one.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "formats/XMLBasicBook.h"

namespace wf {

class CBZFileInfo;
class CHMFileInfo;
class EPUBFileInfo;
class FB2FileInfo;
class MOBIFileInfo;

class QuickBook : public XMLBasicBook {
public:
    // The quick book of a file by its extension or its format's docType
    // ("epub", "azw3", "comic"; the one list of formats says which kind);
    // null for a PDF, another type or a file that cannot be read.
    static std::shared_ptr<QuickBook> open(const QString& path, const QString& type, const QString& fingerprint);

    QString fingerPrint() const override { return m_fingerprint; }
    // The inner path the page is loaded from.
    virtual QString pagePath() const = 0;
    // "opeb://<fingerprint>/<page path>"; the host is "localhost" for a
    // book without a fingerprint.
    QUrl pageURL() const;
    // The book's chapters, for the quick view's contents menu: labels, and
    // for books that name them the inner paths they lead to (else empty).
    QStringList tocLabels() const { return m_tocLabels; }
    QStringList tocTargets() const { return m_tocTargets; }

protected:
    QString m_fingerprint;
    QStringList m_tocLabels;
    QStringList m_tocTargets;
};

class CHMQuickBook : public QuickBook {
public:
    static std::shared_ptr<CHMQuickBook> quickBookWithURL(const QUrl& url, const QString& fingerprint);
    ~CHMQuickBook() override;
    QString pagePath() const override { return m_pagePath; }
    bool exist(const QString& path) const override;
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;
    QString usedEncodingName() const override;
    bool needQuickNavigation() const override { return true; }
    static const QString kContentsPageName;

private:
    std::unique_ptr<CHMFileInfo> m_info;
    QString m_pagePath;
};

class EPUBQuickBook : public QuickBook {
public:
    static std::shared_ptr<EPUBQuickBook> quickBookWithURL(const QUrl& url, const QString& fingerprint);
    ~EPUBQuickBook() override;
    QString pagePath() const override;
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;

private:
    std::shared_ptr<EPUBFileInfo> m_info;
};

class MOBIQuickBook : public QuickBook {
public:
    static std::shared_ptr<MOBIQuickBook> quickBookWithURL(const QUrl& url, const QString& fingerprint);
    ~MOBIQuickBook() override;
    QString pagePath() const override;
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;

private:
    std::unique_ptr<MOBIFileInfo> m_info;
};

class FB2QuickBook : public QuickBook {
public:
    static std::shared_ptr<FB2QuickBook> quickBookWithURL(const QUrl& url, const QString& fingerprint);
    ~FB2QuickBook() override;
    QString pagePath() const override;
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;

private:
    std::unique_ptr<FB2FileInfo> m_info;
};

class CBZQuickBook : public QuickBook {
public:
    static std::shared_ptr<CBZQuickBook> quickBookWithURL(const QUrl& url, const QString& fingerprint);
    ~CBZQuickBook() override;
    QString pagePath() const override;
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;
    // One image division per page, numbered from 0.
    static QString comicPage(quint64 pageCount);

private:
    std::unique_ptr<CBZFileInfo> m_info;
};

} // namespace wf
