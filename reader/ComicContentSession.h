#pragma once
// What a book document does for the content view of a comic book: it shows
// the comic in the content controller's comic view in the stored display
// mode and zoom, at the page the book was left at, and saves the reading
// state ("last path", "display mode") when it is asked to and when the book
// closes. The view reaches the book's per-book preferences through it.
//
// The content controller of the book's tab owns it; the book document
// reaches it through IBookContent. Interface thread.
#include <QObject>
#include <QPointer>

#include <memory>

#include "app/IBookContent.h"
#include "app/IRealView.h"
#include "platform/StoredNames.h"

class ComicView;
class IDocContentsViewController;

namespace wf {
class CBZDocument;
}

class ComicContentSession : public QObject, public IBookContent, public IRealViewDelegate {
    Q_OBJECT
public:
    static constexpr wf::BookPreferenceKey kLastPathKey = wf::BookPreference::LastPath;
    static constexpr wf::BookPreferenceKey kDisplayModeKey = wf::BookPreference::DisplayMode;
    static constexpr wf::BookPreferenceKey kZoomFactorKey = wf::BookPreference::ZoomFactor;

    ComicContentSession(IBookContentHost* host, IDocContentsViewController* controller, ComicView* view,
                        QObject* parent = nullptr);

    // The display mode a comic opens in: the stored one (0-3), else the
    // first reading mode of the preferences, else one page.
    static qint64 displayModeFor(const QVariant& stored, qint64 firstReadingMode);

    // ---- IBookContent ----
    QObject* contentObject() override { return this; }
    void showDocumentContent() override;
    void releaseSources() override;
    void goToPage(qint64 pageIndex) override;
    void saveBookPreferences() override;
    void prepareForClosing() override;
    // Two pages at a time: the spread's first page, however the spread was
    // reached (its last page by End, its first by a page turn).
    QString currentPageOwnLabel() const override;

    // ---- IRealViewDelegate ----
    QVariant getPreferenceWithKey(const QString& key) const override;
    void setPreference(const QVariant& value, const QString& key) override;
    void CBookView_toggleOperationsWindow(QWidget* view, const QPoint& location) override;

    ComicView* view() const { return m_view; }

private:
    std::shared_ptr<wf::CBZDocument> comic() const;
    void setupScale();

    IBookContentHost* m_host = nullptr;
    IDocContentsViewController* m_controller = nullptr;
    QPointer<ComicView> m_view;
    qint64 m_pageToGo = -1;
    bool m_closing = false;
};
