#pragma once
// The CHM layout sheet: asks before a CHM book changes its layout, from
// topic by topic to one merged page or back. Changing it reads the book
// again (WrenfieldDoc::reloadBook): its page cache goes, and the notes and
// bookmarks of the layout left wait aside for it; the sheet says where.
//
// Window-modal on the book's window, never blocking the caller; the sheet
// owns itself until it is answered and then goes. The book document is
// watched: a tab closed meanwhile makes OK do nothing. Interface thread.
#include <QDialog>
#include <QPointer>

#include "app/WrenfieldDoc.h"

class QLabel;

class CHMSheetController : public QDialog {
    Q_OBJECT
public:
    // Return code of the OK button; anything else cancels.
    static constexpr int kOK = 1;

    // makeCHMSheet:doc: — makes and shows the sheet on the window. A page
    // layout chosen while the book is topic by topic (0–3) is the one the
    // merged book is shown in; without one it is shown continuous.
    static CHMSheetController* makeCHMSheet(QWidget* window, WrenfieldDoc* doc, qint64 mergedLayout = -1);

    void showCHMSheet(QWidget* window, WrenfieldDoc* doc);
    // The buttons: the tag is the return code.
    void dismissCHMSheet(int tag);
    WrenfieldDoc* document() const { return m_doc; }

signals:
    void sheetEnded(int returnCode);

private:
    explicit CHMSheetController(QWidget* window);
    void chmSheetDidEnd(int returnCode);

    QPointer<WrenfieldDoc> m_doc;
    qint64 m_mergedLayout = -1;
    QLabel* m_message = nullptr;
    QLabel* m_detail = nullptr;
};
