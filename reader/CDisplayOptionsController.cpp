/*
 * Shows a bubble of reading options under a toolbar button: page layout, zoom, font, line height
 * and margin. showOptionsPanel creates the controller, which puts a DisplayOptionsViewController
 * into a popup and removes itself when that popup hides; s_current keeps it to one bubble at a
 * time. The panel builds its controls first and then fills them from the window's document, with
 * m_filling set so that the sliders do not write the values back. A user's change goes out to the
 * window controller, the document or its content session, each looked up anew at that moment.
 * Notifications bring layout and font changes made elsewhere back into the controls.
 */
#include "reader/CDisplayOptionsController.h"

#include "foundation/ButtonCells.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/IDocContentsViewController.h"
#include "app/CPrefDefaults.h"
#include "app/IRealView.h"
#include "app/WrenfieldDoc.h"
#include "foundation/MAAttachedWindow.h"
#include "formats/chm/CHMDocument.h"
#include "platform/ActionRouter.h"
#include "platform/Notify.h"
#include "reader/BookContentSession.h"
#include "reader/BookWindowController.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"

namespace {

// Becomes null by itself when the controller is deleted along with its window controller, so that
// options can be opened again.
QPointer<CDisplayOptionsController> s_current;

// Shares the font list's item data with the font indexes, so it must differ from every index put
// there.
constexpr int kOtherFontItem = 10;
constexpr int kMinLineHeight = 10;
constexpr int kMaxLineHeight = 40;  // the page scripts' own limit
constexpr int kMinMargin = 60;      // what a stored margin is read as at least
constexpr int kMaxMargin = 400;     // the page scripts' own limit

// Null for no document, for one that is not a WrenfieldDoc, and for a book whose contents are
// shown by another kind of controller; callers must check.
DocContentsViewController* contentOf(CTabDoc* doc)
{
    auto* book = qobject_cast<WrenfieldDoc*>(doc);
    return book ? dynamic_cast<DocContentsViewController*>(book->docViewController()) : nullptr;
}

} // namespace

// ---- the controls ------------------------------------------------------------------------------------------

DisplayOptionsViewController::DisplayOptionsViewController(BookWindowController* winController, QWidget* parent)
    : QWidget(parent), m_winController(winController)
{
    setObjectName(QStringLiteral("optionsView"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(8);
    // The grid has three columns: label, control and value. The row number goes up with the last
    // widget placed in a row, so the ones before it share that row.
    int row = 0;

    m_bookLabel = new QLabel(this);
    m_bookLabel->setMaximumWidth(300);
    grid->addWidget(m_bookLabel, row++, 0, 1, 3);

    m_layoutLabel = new QLabel(tr("Layout:"), this);
    m_layoutRow = new QWidget(this);
    auto* segs = new QHBoxLayout(m_layoutRow);
    segs->setContentsMargins(0, 0, 0, 0);
    segs->setSpacing(0);
    m_layoutSeg = new QButtonGroup(this);
    m_layoutSeg->setExclusive(true);
    const QString titles[4] = {tr("Single Page"), tr("Single Page Continuous"), tr("Two Pages"),
                               tr("Two Pages Continuous")};
    // The button's id in the group is the layout's mode, while its picture and the window's
    // command use 100 + mode: Two Pages is id 2 and tag 102.
    for (int mode = 0; mode < 4; ++mode) {
        // Each layout shows as its picture, named by its tool tip.
        auto* b = new CLayoutButton(m_layoutRow);
        b->selectItemWithTag(100 + mode);
        b->setText(titles[mode]);
        b->setToolTip(titles[mode]);
        b->setAccessibleName(titles[mode]);
        b->setCheckable(true);
        m_layoutSeg->addButton(b, mode);
        segs->addWidget(b);
    }
    // idClicked comes from clicks and not from setChecked, so the panel can tick the current
    // layout without applying it again.
    connect(m_layoutSeg, &QButtonGroup::idClicked, this, [this](int mode) {
        if (m_winController) {
            // Stands in for a menu item, carrying the layout in its data as
            // handleDisplayModeChanged expects it from a real one. It lives only for this call.
            QAction probe;
            probe.setData(100 + mode);
            m_winController->setBookPageLayout(&probe);
        }
    });
    grid->addWidget(m_layoutLabel, row, 0);
    grid->addWidget(m_layoutRow, row++, 1, 1, 2);

    // A CHM book: the switch between one merged page and topic by topic
    // (it asks first, then reads the book again).
    m_chmLayout = new QToolButton(this);
    m_chmLayout->setText(tr("Traditional CHM Layout"));
    m_chmLayout->setCheckable(true);
    // Stays hidden until awakeFromNib finds a CHM book that can be shown both ways.
    m_chmLayout->hide();
    // The click has already flipped the button when this runs. Setting it back emits no further
    // clicked signal, so the handler does not call itself.
    connect(m_chmLayout, &QToolButton::clicked, this, [this] {
        DocContentsViewController* content = contentOf(document());
        // Set back: the switch shows once the book is read in the other layout.
        m_chmLayout->setChecked(!m_chmLayout->isChecked());
        if (content)
            content->toggleCHMTraditionalLayout();
    });
    grid->addWidget(m_chmLayout, row++, 1, 1, 2);

    grid->addWidget(new QLabel(tr("Zoom:"), this), row, 0);
    auto* zoomRow = new QWidget(this);
    auto* zooms = new QHBoxLayout(zoomRow);
    zooms->setContentsMargins(0, 0, 0, 0);
    auto* out = new QToolButton(zoomRow);
    out->setText(QStringLiteral("−"));
    out->setToolTip(tr("Zoom Out"));
    m_zoomBtn = new QToolButton(zoomRow);
    m_zoomBtn->setToolTip(tr("Actual Size"));
    m_zoomBtn->setMinimumWidth(60);
    auto* in = new QToolButton(zoomRow);
    in->setText(QStringLiteral("+"));
    in->setToolTip(tr("Zoom In"));
    zooms->addWidget(out);
    zooms->addWidget(m_zoomBtn);
    zooms->addWidget(in);
    zooms->addStretch(1);
    connect(out, &QToolButton::clicked, this, [this] { zoom("zoomOut"); });
    connect(in, &QToolButton::clicked, this, [this] { zoom("zoomIn"); });
    connect(m_zoomBtn, &QToolButton::clicked, this, [this] {
        // A page-scaled book returns to fitting the window, any other to its own size.
        zoom(qobject_cast<WrenfieldDoc*>(document()) && qobject_cast<WrenfieldDoc*>(document())->canSetAutoScales()
                 ? "setAutoScaleWin"
                 : "setActualSize");
    });
    grid->addWidget(zoomRow, row++, 1, 1, 2);

    m_fontLabel = new QLabel(tr("Font:"), this);
    m_textFontPop = new QComboBox(this);
    grid->addWidget(m_fontLabel, row, 0);
    grid->addWidget(m_textFontPop, row++, 1, 1, 2);
    // activated comes only from the user's choice, so filling the list or setting its current row
    // from code changes no font. It also comes when the current entry is chosen again.
    connect(m_textFontPop, &QComboBox::activated, this, &DisplayOptionsViewController::selectTextFontItem);

    m_lineHeightLabel = new QLabel(tr("Line height:"), this);
    m_lineHeightSlider = new QSlider(Qt::Horizontal, this);
    m_lineHeightSlider->setRange(kMinLineHeight, kMaxLineHeight);
    m_lineHeightSlider->setMinimumWidth(160);
    m_lineHeightInfo = new QLabel(this);
    m_lineHeightInfo->setMinimumWidth(70);
    grid->addWidget(m_lineHeightLabel, row, 0);
    grid->addWidget(m_lineHeightSlider, row, 1);
    grid->addWidget(m_lineHeightInfo, row++, 2);
    // Each new value lays the book's pages out again: it is taken when the
    // handle is let go, and only shown while it is dragged.
    m_lineHeightSlider->setTracking(false);
    connect(m_lineHeightSlider, &QSlider::sliderMoved, this,
            [this](int v) { m_lineHeightInfo->setText(lineHeightText(v)); });
    // Unlike sliderMoved, valueChanged is also emitted when code sets the value; the handler
    // relies on m_filling to tell the two apart.
    connect(m_lineHeightSlider, &QSlider::valueChanged, this, &DisplayOptionsViewController::lineHeightSliderChange);

    m_marginLabel = new QLabel(tr("Page margin:"), this);
    m_marginSlider = new QSlider(Qt::Horizontal, this);
    m_marginSlider->setRange(kMinMargin, kMaxMargin);
    m_marginSlider->setSingleStep(5);
    m_marginSlider->setPageStep(20);
    m_marginInfo = new QLabel(this);
    grid->addWidget(m_marginLabel, row, 0);
    grid->addWidget(m_marginSlider, row, 1);
    grid->addWidget(m_marginInfo, row++, 2);
    // As with the line height, a drag only updates the number, and the margin is applied when the
    // handle is let go.
    m_marginSlider->setTracking(false);
    connect(m_marginSlider, &QSlider::sliderMoved, this,
            [this](int v) { m_marginInfo->setText(QStringLiteral("%1px").arg(v)); });
    connect(m_marginSlider, &QSlider::valueChanged, this, &DisplayOptionsViewController::marginSliderChange);

    // Must come last, as it fills the widgets created above.
    awakeFromNib();
}

// Asked for at each use and not stored, so that a command goes to the document the window is
// working on at that moment.
CTabDoc* DisplayOptionsViewController::document() const
{
    return m_winController ? m_winController->workingDocument() : nullptr;
}

// Null when there is no document, when it is not a WrenfieldDoc, or when it has no contents
// controller yet.
IRealView* DisplayOptionsViewController::realView() const
{
    auto* book = qobject_cast<WrenfieldDoc*>(document());
    IDocContentsViewController* c = book ? book->docViewController() : nullptr;
    return c ? c->realView() : nullptr;
}

QString DisplayOptionsViewController::lineHeightText(qint64 tenths)
{
    // The slider's lowest value, 10, therefore reads "Default" and not a factor of 1.0; 15 reads
    // as 1.5.
    if (tenths < 11)
        return tr("Default");
    return tr("Text x ") + QString::number(double(tenths) / 10.0, 'f', 1);
}

void DisplayOptionsViewController::awakeFromNib()
{
    // The setValue calls below emit valueChanged. Without this flag, merely opening the options
    // would store the line height and margin again.
    m_filling = true;
    CTabDoc* doc = document();
    m_bookLabel->setText(QStringLiteral("%1: %2").arg(tr("Book"), doc ? doc->titleName() : QString()));
    IRealView* view = realView();
    // Modes 0 to 3 are the page layouts, in the order of the buttons; anything above means topic
    // by topic. Without a view, Single Page is ticked.
    const qint64 mode = view ? view->displayMode() : 0;
    if (mode > 3) {
        // Topic by topic: the book has no page layouts to choose from.
        m_layoutRow->hide();
        m_layoutLabel->setText(tr("In traditional CHM reading mode"));
        m_layoutLabel->setMinimumWidth(240);
    } else if (QAbstractButton* b = m_layoutSeg->button(int(mode))) {
        b->setChecked(true);
    }
    updateZoomFactor();
    auto* book = qobject_cast<WrenfieldDoc*>(doc);
    // A CHM book that can only be shown topic by topic gets no switch, since there is nothing to
    // switch to.
    if (wf::CHMDocument* chm = book ? book->chmDoc() : nullptr; chm && !chm->onlyTraditional()) {
        m_chmLayout->setChecked(chm->isInXMLOrgMode());
        m_chmLayout->show();
    }

    DocContentsViewController* content = contentOf(doc);
    BookContentSession* session = content ? content->contentSession() : nullptr;
    // Font, line height and margin act on a web page through its session; a book without both
    // loses all of these rows.
    if (session && content->webView()) {
        const qint64 h = session->textLineHeight();
        // The label is set separately because setValue emits nothing when the slider already
        // stands at that value, as it does for a stored 10.
        m_lineHeightInfo->setText(lineHeightText(h));
        m_lineHeightSlider->setValue(int(h));
        // Topic by topic, the margin can still be set, but the font and line height rows go.
        if (mode > 3)
            disableFontButtons(true);
        else
            selectFontForDoc();
        const qint64 margin = session->pageMargin();
        // marginSliderChange returns early while the panel is being filled, so the label has to be
        // written here.
        m_marginInfo->setText(QStringLiteral("%1px").arg(margin));
        m_marginSlider->setValue(int(margin));
    } else {
        disableFontButtons(false);
    }
    m_filling = false;

    wf::Notify::observe(this, kPDFViewDisplayModeChangedNotification, nullptr,
                        [this](const wf::Notification& n) { handleDisplayModeChanged(n.sender); });
    // The list is built anew because the entry for the book's custom font may have appeared,
    // changed its name or gone.
    wf::Notify::observe(this, kCustomFontChangedNotification, nullptr, [this](const wf::Notification&) {
        m_filling = true;
        selectFontForDoc();
        m_filling = false;
    });
}

// Hides the rows instead of greying them out, then shrinks the panel to what is left. With
// keepMargin the margin row stays.
void DisplayOptionsViewController::disableFontButtons(bool keepMargin)
{
    for (QWidget* w : {static_cast<QWidget*>(m_textFontPop), static_cast<QWidget*>(m_lineHeightInfo),
                       static_cast<QWidget*>(m_lineHeightSlider), static_cast<QWidget*>(m_lineHeightLabel),
                       static_cast<QWidget*>(m_fontLabel)})
        w->hide();
    if (!keepMargin)
        for (QWidget* w : {static_cast<QWidget*>(m_marginLabel), static_cast<QWidget*>(m_marginInfo),
                           static_cast<QWidget*>(m_marginSlider)})
            w->hide();
    adjustSize();
}

void DisplayOptionsViewController::selectFontForDoc()
{
    DocContentsViewController* content = contentOf(document());
    BookContentSession* session = content ? content->contentSession() : nullptr;
    if (!session)
        return;
    // The same fonts as the View menu's: the book's own, the eight built-in
    // ones (saying what shows in place of a missing one), the book's font
    // from the font panel when it has one, and the font panel.
    m_textFontPop->clear();
    // Each item carries its font index as data, because rows shift: "Other Font..." is row 10
    // after the separator, but row 11 when a custom font is listed.
    m_textFontPop->addItem(tr("Book's Own Font"), 0);
    for (int i = 1; i <= 8; ++i)
        m_textFontPop->addItem(textFontMenuTitle(i), i);
    // The custom entry needs both a description and a name. Failing that, it is still added when
    // the session's index points to it, so that findData below has a row to select.
    if (const QString desc = session->customTextFontDesc(); !desc.isEmpty() && !session->customTextFontName().isEmpty())
        m_textFontPop->addItem(desc, kCustomTextFontIndex);
    else if (session->textFontIndex() == kCustomTextFontIndex)
        m_textFontPop->addItem(session->textFontName(), kCustomTextFontIndex);  // the preferences' choice
    m_textFontPop->insertSeparator(m_textFontPop->count());
    m_textFontPop->addItem(tr("Other Font..."), kOtherFontItem);
    const int index = session->textFontIndex();
    // Remembered so that selectTextFontItem can recognise a choice that changes nothing, and can
    // put the tick back while the font dialog is open.
    m_textFontTag = index;
    m_textFontPop->setCurrentIndex(m_textFontPop->findData(index));
}

void DisplayOptionsViewController::selectTextFontItem(int row)
{
    // The index is read from the item, as the row number does not match it past the separator.
    const int tag = m_textFontPop->itemData(row).toInt();
    CTabDoc* doc = document();
    if (!doc)
        return;
    if (tag == kOtherFontItem) {
        // The font dialog answers through the document; the options make
        // room for it first, the tick staying until the font is chosen.
        m_textFontPop->setCurrentIndex(m_textFontPop->findData(m_textFontTag));
        if (CDisplayOptionsController* options = CDisplayOptionsController::current())
            options->displayOptionsQuit();
        // Run from the event loop, after the options have begun to close. The lambda holds the
        // document and not this panel, which may be gone by then.
        QPointer<CTabDoc> target(doc);
        QTimer::singleShot(0, doc, [target] {
            QAction probe;
            if (target)
                wf::ActionRouter::invokeCommand(target, "changeTextFont", &probe);
        });
        return;
    }
    // Choosing the ticked entry again must not send the command a second time.
    if (tag == m_textFontTag)
        return;
    m_textFontTag = tag;
    QAction probe;
    // Uses the same offset as the layouts: font 3 is sent as 103.
    probe.setData(100 + tag);
    wf::ActionRouter::invokeCommand(doc, "setBookPageFontMode", &probe);
}

void DisplayOptionsViewController::handleDisplayModeChanged(QObject* sender)
{
    // The sender may be a menu item (102 means mode 2), a view that knows its own mode, or an
    // object with a displayMode property. For any other sender the mode stays -1, which has no
    // button, so the ticked layout is left alone; so is it for a topic-by-topic mode.
    int mode = -1;
    if (auto* item = qobject_cast<QAction*>(sender))
        mode = item->data().toInt() - 100;
    else if (auto* view = dynamic_cast<IRealView*>(sender))
        mode = int(view->displayMode());
    else if (sender && sender->property("displayMode").isValid())
        mode = sender->property("displayMode").toInt();
    if (QAbstractButton* b = m_layoutSeg->button(mode))
        b->setChecked(true);
}

void DisplayOptionsViewController::updateZoomFactor()
{
    IRealView* view = realView();
    // The fraction is cut off, not rounded: a scale of 1.259 shows as 125%. Without a view it
    // shows 100%.
    const int percent = view ? int(view->scaleFactor() * 100.0) : 100;
    m_zoomBtn->setText(QStringLiteral("%1%").arg(percent));
}

// The command is passed by name to the contents controller, and the scale is read back afterwards,
// so the button shows what the view reports and not a value computed here.
void DisplayOptionsViewController::zoom(const char* action)
{
    auto* book = qobject_cast<WrenfieldDoc*>(document());
    if (IDocContentsViewController* c = book ? book->docViewController() : nullptr)
        c->performViewCommand(action, nullptr);
    updateZoomFactor();
}

void DisplayOptionsViewController::lineHeightSliderChange(int value)
{
    // Set before the test of m_filling, so the text follows the slider during filling too; only
    // the storing below is skipped. The value is in tenths.
    m_lineHeightInfo->setText(lineHeightText(value));
    if (m_filling)
        return;
    DocContentsViewController* content = contentOf(document());
    if (BookContentSession* session = content ? content->contentSession() : nullptr)
        session->setTextLineHeight(value);
}

void DisplayOptionsViewController::marginSliderChange(int value)
{
    if (m_filling)
        return;
    DocContentsViewController* content = contentOf(document());
    BookContentSession* session = content ? content->contentSession() : nullptr;
    CWebView* web = content ? content->webView() : nullptr;
    if (!session || !web)
        return;
    // Shows the requested margin at once; the page's answer may correct it a moment later.
    m_marginInfo->setText(QStringLiteral("%1px").arg(value));
    // The page scripts may clamp the margin: what they applied is shown and kept.
    QPointer<DisplayOptionsViewController> self(this);
    QPointer<BookContentSession> keep(session);
    // The answer comes later, when the panel or the session may be gone. Each is checked on its
    // own, so the margin is still stored if the options were closed in between.
    web->setPageMargin(value, [self, keep, value](const QVariant& applied) {
        bool ok = false;
        const qint64 margin = applied.toLongLong(&ok);
        // If 400 is asked for and the page answers 380, then 380 is stored and shown. An answer
        // that is not a number, or is not above zero, leaves the requested value.
        const qint64 kept = ok && margin > 0 ? margin : value;
        if (keep)
            keep->setPreference(kept, BookContentSession::kPageMarginKey);
        if (self)
            self->m_marginInfo->setText(QStringLiteral("%1px").arg(kept));
    });
}

// ---- the bubble ------------------------------------------------------------------------------------------------

MAAttachedWindow* CDisplayOptionsController::popover() const
{
    return m_popover;
}

// Null while no options are open, and already null once displayOptionsQuit has begun closing them.
CDisplayOptionsController* CDisplayOptionsController::current()
{
    return s_current;
}

CDisplayOptionsController* CDisplayOptionsController::showOptionsPanel(QWidget* sender, BookWindowController* winController)
{
    // While options are open this returns null, not the open ones; those are reached through
    // current().
    if (s_current || !sender || !winController)
        return nullptr;
    // The controller is a child of the window controller and deletes itself on closing, so the
    // caller must not delete it.
    s_current = new CDisplayOptionsController(winController, sender);
    return s_current;
}

CDisplayOptionsController::CDisplayOptionsController(BookWindowController* winController, QWidget* sender)
    : QObject(winController), m_winController(winController), m_button(qobject_cast<QAbstractButton*>(sender))
{
    m_viewController = new DisplayOptionsViewController(winController);
    // The panel takes its size first, since the popup is built around it.
    m_viewController->adjustSize();
    // Below the middle of the button, pointing at it.
    const QPoint anchor(sender->width() / 2, sender->height());
    m_popover = new MAAttachedWindow(m_viewController, anchor, sender, 1, 2.0, true);
    m_popover->setObjectName(QStringLiteral("displayOptions"));
    m_popover->setBackgroundColor(m_viewController->palette().color(QPalette::Window));
    m_popover->setBorderColor(QColor::fromRgbF(0.8, 0.8, 0.8));
    m_popover->setBorderWidth(1.0);
    m_popover->setHasArrow(true);
    m_popover->installEventFilter(this);
    // A button shows as pressed while the options are open. Any other widget can be the sender
    // too; m_button is then null and nothing is marked.
    if (m_button) {
        m_button->setCheckable(true);
        m_button->setChecked(true);
    }
    m_popover->show();
    m_popover->redisplay();
}

CDisplayOptionsController::~CDisplayOptionsController()
{
    // This also runs when the window controller deletes its children without displayOptionsQuit.
    // The filter comes off first, so the popup's hiding no longer reaches this object.
    if (m_popover) {
        m_popover->removeEventFilter(this);
        m_popover->deleteLater();
    }
}

bool CDisplayOptionsController::eventFilter(QObject* watched, QEvent* e)
{
    // A popup hides when a click lands outside it: the options go with it.
    if (watched == m_popover && e->type() == QEvent::Hide)
        QMetaObject::invokeMethod(this, &CDisplayOptionsController::displayOptionsQuit, Qt::QueuedConnection);
    return QObject::eventFilter(watched, e);
}

void CDisplayOptionsController::displayOptionsQuit()
{
    // Hiding the popup below makes the event filter queue this method once more, so it must bear a
    // second run. The test keeps that run from clearing options opened since.
    if (s_current == this)
        s_current = nullptr;
    if (m_button) {
        // Unchecked first, because Qt ignores setChecked on a button that is no longer checkable.
        m_button->setChecked(false);
        m_button->setCheckable(false);
    }
    if (m_popover)
        m_popover->hide();
    // Deferred because the call may come from the panel's own font list, whose handler is still
    // running.
    deleteLater();
}
