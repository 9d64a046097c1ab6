/*
 * Builds the preference panes and carries their choices into the stored defaults. The base class
 * makes a pane's view on first request and runs the revert: it keeps the old values, resets the
 * keys, refreshes the widgets and then lets the pane announce what changed. A pane's makeView
 * creates the widgets, loads the stored values into them and only then connects the signals, so
 * that loading writes nothing back. The sync switch goes its own way, as a pending value beside
 * the one in effect.
 */
#include "app/PreferencePanes.h"

#include "app/CDocumentController.h"
#include "app/CPrefDefaults.h"
#include "app/MainMenu.h"
#include "foundation/ButtonCells.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/Plist.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

wf::Defaults& defaults()
{
    return wf::Defaults::standard();
}

// The icon theme comes first. The fallback needs a widget application's style, so without a
// QApplication a name the theme lacks gives a null icon.
QIcon paneIcon(const char* themeName, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

// The page starts without a parent, so the pane has to delete it if no window takes it. The layout
// goes back through the pointer, which must not be null.
QWidget* makePage(QVBoxLayout** layout)
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(20, 16, 20, 16);
    l->setSpacing(10);
    *layout = l;
    return page;
}

// Groups of "ResettablePreferences" in the bundled defaults, by name.
QVariantMap resettableGroups()
{
    // Read once and kept for the rest of the run. A missing entry turns into an empty map through
    // toMap, and a group without keys makes the base revert do nothing.
    static const QVariantMap groups =
        wf::Plist::readFile(wf::Paths::resourcePath(QStringLiteral("PreferencesDefaults.plist")))
            .toMap()
            .value(QStringLiteral("ResettablePreferences"))
            .toMap();
    return groups;
}

} // namespace

// A regular face is named by its family alone: family Serif in Bold gives "Serif - Bold", in
// Regular or without a style name just "Serif".
QString fontDisplayName(const QFont& font)
{
    const QString face = font.styleName();
    if (face.isEmpty() || face == QLatin1String("Regular"))
        return font.family();
    return QStringLiteral("%1 - %2").arg(font.family(), face);
}

// ---- the base ---------------------------------------------------------------------------------

CPreferencePaneController::~CPreferencePaneController()
{
    // A view no window took is the pane's.
    if (m_view && !m_view->parent())
        delete m_view;
}

// The widgets are made on the first call, not with the pane, so code that can run earlier has to
// check for them.
QWidget* CPreferencePaneController::view()
{
    if (!m_view)
        m_view = makeView();
    return m_view;
}

QStringList CPreferencePaneController::resettableKeys() const
{
    QStringList keys;
    for (const QVariant& k : resettableGroups().value(resettableGroup()).toList())
        keys.append(k.toString());
    return keys;
}

void CPreferencePaneController::revertToInitialValues()
{
    const QStringList keys = resettableKeys();
    if (keys.isEmpty())
        return;
    // The old values have to be read before the reset, since didRevert compares them with the new
    // ones to find out which settings really changed.
    QVariantMap before;
    for (const QString& k : keys)
        before.insert(k, defaults().objectForKey(k));
    defaults().revertToInitialValues(keys);
    // reloadValues uses widgets that exist only once makeView has run. It comes before didRevert,
    // so the pane shows the initial values by the time others hear of the change.
    if (m_view)
        reloadValues();
    didRevert(before);
}

void CPreferencePaneController::addRevertButton(QBoxLayout* layout)
{
    if (!offersRevert())
        return;
    layout->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* revert = new QPushButton(tr("Revert to Initial Values"));
    revert->setObjectName(QStringLiteral("revertButton"));
    connect(revert, &QPushButton::clicked, this, [this] { revertToInitialValues(); });
    row->addWidget(revert);
    layout->addLayout(row);
}

// ---- General ------------------------------------------------------------------------------------

QString CGeneralPreferenceController::title() const
{
    return tr("General");
}

QIcon CGeneralPreferenceController::toolbarItemIcon() const
{
    return paneIcon("preferences-system", QStyle::SP_ComputerIcon);
}

// The entries carry their stored number as item data, and the handlers save that number, not the
// position. The order of the two "Open a book at" entries must stay all the same, because
// reloadValues selects them by position.
QWidget* CGeneralPreferenceController::makeView()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = makePage(&layout);
    auto* form = new QFormLayout;
    m_preferTabs = new QComboBox;
    m_preferTabs->setObjectName(QStringLiteral("preferTabs"));
    m_preferTabs->addItem(tr("Tabs or windows as the desktop prefers"), 0);
    m_preferTabs->addItem(tr("Tabs of the front window"), 1);
    m_preferTabs->addItem(tr("Windows of their own"), 2);
    form->addRow(tr("Open books in:"), m_preferTabs);
    m_openAt = new QComboBox;
    m_openAt->setObjectName(QStringLiteral("openAt"));
    m_openAt->addItem(tr("The beginning"), 0);
    m_openAt->addItem(tr("The page last read"), 1);
    form->addRow(tr("Open a book at:"), m_openAt);
    layout->addLayout(form);
    m_restore = new QCheckBox(tr("Reopen the tabs of the last session when Wrenfield starts"));
    m_restore->setObjectName(QStringLiteral("restoreOnStartup"));
    layout->addWidget(m_restore);
    addRevertButton(layout);
    reloadValues();

    // A combo box emits activated only for a choice by the user, so setCurrentIndex in
    // reloadValues can't write a setting back. A check box emits toggled for setChecked too, which
    // is why reloadValues blocks the signals of m_restore.
    connect(m_preferTabs, &QComboBox::activated, this, [this](int i) {
        defaults().setInteger(QStringLiteral("CPreferTabs"), m_preferTabs->itemData(i).toInt());
    });
    connect(m_openAt, &QComboBox::activated, this, [this](int i) {
        defaults().setInteger(QStringLiteral("COpenDocWithLocation"), m_openAt->itemData(i).toInt());
    });
    connect(m_restore, &QCheckBox::toggled, this,
            [](bool on) { defaults().setBool(QStringLiteral("CRestoreOnStartup"), on); });
    return page;
}

void CGeneralPreferenceController::reloadValues()
{
    const qint64 tabs = defaults().integerForKey(QStringLiteral("CPreferTabs"));
    // A stored number without an entry, say 5, makes findData return -1, and max turns that into
    // the first entry. The stored number stays until the user picks something.
    m_preferTabs->setCurrentIndex(std::max(0, m_preferTabs->findData(int(tabs))));
    const qint64 at = defaults().integerForKey(QStringLiteral("COpenDocWithLocation"));
    // The first bookmark (2) opens at the last page while a book has none.
    m_openAt->setCurrentIndex(at == 0 ? 0 : 1);
    const QSignalBlocker block(m_restore);
    m_restore->setChecked(defaults().boolForKey(QStringLiteral("CRestoreOnStartup")));
}

// ---- Library ----------------------------------------------------------------------------------------

QString CShelfPreferenceController::title() const
{
    return tr("Library");
}

QIcon CShelfPreferenceController::toolbarItemIcon() const
{
    return paneIcon("folder", QStyle::SP_DirIcon);
}

// Copies the stored settings into the fields without touching a widget, so didRevert can call it
// while the pane has no view. The setters need these fields to tell a change from a repeat.
void CShelfPreferenceController::awakeFromNib()
{
    m_showBookTitle = defaults().boolForKey(QStringLiteral("CShelfShowBookTitle"));
    m_smallThumb = defaults().boolForKey(QStringLiteral("CShelfSmallThumb"));
    m_displayPDFFileName = defaults().boolForKey(QStringLiteral("CShelfDisplayPDFFileName"));
}

QWidget* CShelfPreferenceController::makeView()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = makePage(&layout);
    m_titleBox = new QCheckBox(tr("Show the titles of books"));
    m_titleBox->setObjectName(QStringLiteral("showBookTitle"));
    m_thumbBox = new QCheckBox(tr("Small covers"));
    m_thumbBox->setObjectName(QStringLiteral("smallThumb"));
    m_fileNameBox = new QCheckBox(tr("Show the file names of PDF books instead of their titles"));
    m_fileNameBox->setObjectName(QStringLiteral("displayPDFFileName"));
    layout->addWidget(m_titleBox);
    layout->addWidget(m_thumbBox);
    layout->addWidget(m_fileNameBox);
    // Hidden rather than left out when there are no PDF books, because reloadValues and the
    // connection below use the box in either case.
    m_fileNameBox->setVisible(MainMenu::pdfBooksOpen());
    addRevertButton(layout);
    reloadValues();
    connect(m_titleBox, &QCheckBox::toggled, this, &CShelfPreferenceController::setShowBookTitle);
    connect(m_thumbBox, &QCheckBox::toggled, this, &CShelfPreferenceController::setSmallThumb);
    connect(m_fileNameBox, &QCheckBox::toggled, this, &CShelfPreferenceController::setDisplayPDFFileName);
    return page;
}

void CShelfPreferenceController::reloadValues()
{
    awakeFromNib();
    for (auto [box, on] : {std::pair{m_titleBox, m_showBookTitle}, std::pair{m_thumbBox, m_smallThumb},
                           std::pair{m_fileNameBox, m_displayPDFFileName}}) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
}

// The comparison keeps a repeated value from being written and announced again. The setting is
// stored before the notice goes out, so an observer that reads the defaults finds the new value.
// The next two setters work in the same order.
void CShelfPreferenceController::setShowBookTitle(bool on)
{
    if (on == m_showBookTitle)
        return;
    m_showBookTitle = on;
    defaults().setBool(QStringLiteral("CShelfShowBookTitle"), on);
    wf::Notify::post(QStringLiteral("CShelfTitleChangedNotification"), this);
}

void CShelfPreferenceController::setSmallThumb(bool on)
{
    if (on == m_smallThumb)
        return;
    m_smallThumb = on;
    defaults().setBool(QStringLiteral("CShelfSmallThumb"), on);
    wf::Notify::post(QStringLiteral("CShelfThumbSizeChangedNotification"), this);
}

void CShelfPreferenceController::setDisplayPDFFileName(bool on)
{
    if (on == m_displayPDFFileName)
        return;
    m_displayPDFFileName = on;
    defaults().setBool(QStringLiteral("CShelfDisplayPDFFileName"), on);
    wf::Notify::post(QStringLiteral("CShelfDisplayTitleChangedNotification"), this);
}

// Compares old and new values key by key; a value missing from before counts as false. If titles
// were shown, the initial value hides them and the other two settings keep their values, just the
// title notice goes out. The fields are refreshed before the first notice, so a setter called by
// an observer compares with current values.
void CShelfPreferenceController::didRevert(const QVariantMap& before)
{
    const auto changed = [&](const char* key) {
        return before.value(QLatin1String(key)).toBool() != defaults().boolForKey(QLatin1String(key));
    };
    const bool title = changed("CShelfShowBookTitle"), thumb = changed("CShelfSmallThumb"),
               name = changed("CShelfDisplayPDFFileName");
    awakeFromNib();
    if (title)
        wf::Notify::post(QStringLiteral("CShelfTitleChangedNotification"), this);
    if (thumb)
        wf::Notify::post(QStringLiteral("CShelfThumbSizeChangedNotification"), this);
    if (name)
        wf::Notify::post(QStringLiteral("CShelfDisplayTitleChangedNotification"), this);
}

// ---- Reading ---------------------------------------------------------------------------------------------

CReadPreferenceController::~CReadPreferenceController()
{
    // The handlers registered in awakeFromNib name this pane as their observer and have to go with
    // it.
    wf::Notify::removeObserver(this);
}

QString CReadPreferenceController::title() const
{
    return tr("Reading");
}

QIcon CReadPreferenceController::toolbarItemIcon() const
{
    return paneIcon("accessories-text-editor", QStyle::SP_FileDialogDetailedView);
}

QWidget* CReadPreferenceController::makeView()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = makePage(&layout);

    auto* styleRow = new QHBoxLayout;
    m_styles = new QButtonGroup(page);
    // Each page colour shows as a swatch of the page with its text colour
    // (the colours of the book pages' style sheet).
    const char* const pageStyles[4] = {QT_TR_NOOP("White"), QT_TR_NOOP("Sepia"), QT_TR_NOOP("Green"),
                                       QT_TR_NOOP("Night")};
    for (int i = 0; i < 4; ++i) {
        auto* b = new COptionsButton(std::make_unique<CColorOptionsButtonCell>());
        b->setText(tr(pageStyles[i]));
        b->cell().setBackgroundColor(CPrefDefaults::pageColorOfStyle(i));
        b->cell().setTextColor(CPrefDefaults::textColorOfStyle(i));
        b->setMinimumWidth(64);
        b->setObjectName(QStringLiteral("pageStyle%1").arg(i));
        // The button's id is the number of the page style, so idClicked hands setStyleTag the
        // style directly.
        m_styles->addButton(b, i);
        styleRow->addWidget(b);
    }
    styleRow->addStretch(1);
    auto* form = new QFormLayout;
    form->addRow(tr("Page color:"), styleRow);

    textFontPop_ = new QComboBox;
    textFontPop_->setObjectName(QStringLiteral("textFontPop"));
    textFontPop_->addItem(tr("Book's own font"), 0);
    // Each says what shows in its place when it is not installed.
    for (int i = 1; i <= 7; ++i)
        textFontPop_->addItem(textFontMenuTitle(i), i);
    // The custom slot shows font 8 until a font was chosen in the panel.
    textFontPop_->addItem(textFontMenuTitle(8), 8);
    // The separator takes up a position of its own: tag 8 sits at position 8, but "Other Font..."
    // with tag 9 sits at position 10. That is why selections go through itemData and findData, not
    // through positions.
    textFontPop_->insertSeparator(textFontPop_->count());
    textFontPop_->addItem(tr("Other Font..."), 9);
    form->addRow(tr("Reading font:"), textFontPop_);
    layout->addLayout(form);

    m_subpixelBox = new QCheckBox(tr("Subpixel text rendering in books"));
    m_subpixelBox->setObjectName(QStringLiteral("subpixelRendering"));
    layout->addWidget(m_subpixelBox);
    m_smoothBox = new QCheckBox(tr("Smooth rendering of PDF pages"));
    m_smoothBox->setObjectName(QStringLiteral("smoothRendering"));
    m_smoothBox->setVisible(MainMenu::pdfBooksOpen());
    layout->addWidget(m_smoothBox);
    _checkSave = new QCheckBox(tr("Open books at actual size (while no book is open)"));
    _checkSave->setObjectName(QStringLiteral("checkSave"));
    layout->addWidget(_checkSave);
    addRevertButton(layout);

    awakeFromNib();
    connect(m_styles, &QButtonGroup::idClicked, this, &CReadPreferenceController::setStyleTag);
    connect(textFontPop_, &QComboBox::activated, this,
            [this](int i) { selectTextFontItem(textFontPop_->itemData(i).toInt()); });
    connect(m_subpixelBox, &QCheckBox::toggled, this, &CReadPreferenceController::setSubpixelRendering);
    connect(m_smoothBox, &QCheckBox::toggled, this, &CReadPreferenceController::setSmoothRendering);
    connect(_checkSave, &QCheckBox::toggled, this,
            [](bool on) { defaults().setInteger(QStringLiteral("COpenFirstZoomMode"), on ? 1 : 0); });
    return page;
}

void CReadPreferenceController::awakeFromNib()
{
    reloadValues();
    QPointer<CReadPreferenceController> self(this);
    // Earlier registrations go first, so that calling this method again doesn't make a notice run
    // its handler twice. The handlers check a QPointer, since it turns null when the pane is
    // destroyed.
    wf::Notify::removeObserver(this);
    wf::Notify::observe(this, QStringLiteral("CDocumentOpen"), nullptr, [self](const wf::Notification&) {
        if (self && self->_checkSave)
            self->_checkSave->setEnabled(false);
    });
    // Closing asks the controller again instead of simply enabling the box, because another book
    // may still be open.
    wf::Notify::observe(this, QStringLiteral("CDocumentClose"), nullptr, [self](const wf::Notification&) {
        // The closing book leaves the documents only after its notice.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->updateCheckSave();
        });
    });
    // A change sent by this pane is skipped, since setStyleTag has already handled it. For a
    // change from elsewhere the style passed is the current one, so setStyleTag moves the button
    // without storing the style again.
    wf::Notify::observe(this, QStringLiteral("MA_Notify_StyleChange"), nullptr, [self](const wf::Notification& n) {
        if (self && n.sender != self)
            self->setStyleTag(CPrefDefaults::currentPageStyle());
    });
    updateCheckSave();
}

void CReadPreferenceController::updateCheckSave()
{
    const CDocumentController* c = CDocumentController::sharedDocumentController();
    if (_checkSave)
        _checkSave->setEnabled(!c || !c->haveBookOpened());
}

// Works with or without a view: the fields are loaded in either case, and the widgets are tested
// for null before use.
void CReadPreferenceController::reloadValues()
{
    m_subpixelRendering = defaults().boolForKey(QStringLiteral("CXMLSubpixelRendering"));
    m_smoothRendering = defaults().boolForKey(QStringLiteral("CPDFSmoothRendering"));
    m_styleTag = CPrefDefaults::bookStyle();
    // A style number without a button leaves the buttons as they are. setChecked doesn't emit
    // idClicked, so this never leads into setStyleTag.
    if (QAbstractButton* b = m_styles ? m_styles->button(m_styleTag) : nullptr)
        b->setChecked(true);
    for (auto [box, on] : {std::pair{m_subpixelBox, m_subpixelRendering}, std::pair{m_smoothBox, m_smoothRendering}}) {
        if (!box)
            continue;
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    if (_checkSave) {
        const QSignalBlocker block(_checkSave);
        _checkSave->setChecked(defaults().integerForKey(QStringLiteral("COpenFirstZoomMode")) != 0);
    }
    if (textFontPop_) {
        const QString desc = customTextFontDesc();
        const QString custom = customTextFontName();
        const int slot = textFontPop_->findData(8);
        if (!desc.isEmpty() || !custom.isEmpty())
            textFontPop_->setItemText(slot, desc.isEmpty() ? custom : desc);
        // A font name outside the list gives a negative index and is shown as the custom entry,
        // tag 8.
        const int index = textFontIndexOfName(textFontName());
        selectFontItemQuietly(index >= 0 ? index : 8);
    }
}

void CReadPreferenceController::selectFontItemQuietly(int tag)
{
    m_fontTag = tag;
    const QSignalBlocker block(textFontPop_);
    textFontPop_->setCurrentIndex(textFontPop_->findData(tag));
}

void CReadPreferenceController::setSubpixelRendering(bool on)
{
    if (on == m_subpixelRendering)
        return;
    m_subpixelRendering = on;
    defaults().setBool(QStringLiteral("CXMLSubpixelRendering"), on);
    wf::Notify::post(QStringLiteral("CXMLSubpixelRenderingChangedNotification"), this);
}

void CReadPreferenceController::setSmoothRendering(bool on)
{
    if (on == m_smoothRendering)
        return;
    m_smoothRendering = on;
    defaults().setBool(QStringLiteral("CPDFSmoothRendering"), on);
    wf::Notify::post(QStringLiteral("CSmoothRenderingChangedNotification"), this);
}

// Serves both a click and a notice of a change elsewhere. It compares with the style in effect,
// not with m_styleTag, so the pane can follow an outside change without setting it again.
void CReadPreferenceController::setStyleTag(int style)
{
    m_styleTag = style;
    if (QAbstractButton* b = m_styles ? m_styles->button(style) : nullptr; b && !b->isChecked())
        b->setChecked(true);
    if (style != CPrefDefaults::currentPageStyle())
        CPrefDefaults::setBookStyle(style, this);
}

// Tag 9 is a command, not a font: it selects the custom entry, tag 8, and then opens the panel.
// Coming from tag 3, it first sets the kept custom font, or list font 8 if there is none, and
// cancelling the panel leaves that selected. If tag 8 was selected already, no font is stored
// before the panel opens, and the popup just moves back from position 10 to 8.
void CReadPreferenceController::selectTextFontItem(int tag)
{
    const bool openPanel = tag == 9;
    if (openPanel)
        tag = 8;
    if (tag != m_fontTag) {
        selectFontItemQuietly(tag);
        const QString custom = customTextFontName();
        setTextFontName(tag == 8 && !custom.isEmpty() ? custom : textFontNameAtIndex(tag));
    } else {
        selectFontItemQuietly(tag);
    }
    if (openPanel)
        showTextFontsPanelDef();
}

void CReadPreferenceController::showTextFontsPanelDef()
{
    const QString custom = customTextFontName();
    QFont current(custom.isEmpty() ? textFontNameAtIndex(8) : custom, 16);
    // getFont returns a font even when the user cancels, so ok decides whether it is used. The
    // size 16 only starts the dialog; the size chosen there is not stored.
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, current, textFontPop_ ? textFontPop_->window() : nullptr,
                                            tr("Reading Font"));
    if (ok)
        changeTextFontDef(font);
}

// Only the family becomes the reading font; a face such as Bold shows in the description alone.
// The popup is changed quietly at the end, since the font is already stored by then.
void CReadPreferenceController::changeTextFontDef(const QFont& font)
{
    if (font.family().isEmpty())
        return;
    setTextFontName(font.family());
    setCustomTextFontName(font.family());
    const QString desc = fontDisplayName(font);
    setCustomTextFontDesc(desc);
    if (textFontPop_) {
        textFontPop_->setItemText(textFontPop_->findData(8), desc);
        selectFontItemQuietly(8);
    }
}

// The revert writes the defaults without going through the setters, so the notices they would post
// are sent from here.
void CReadPreferenceController::didRevert(const QVariantMap& before)
{
    const int style = CPrefDefaults::bookStyle();
    if (style != CPrefDefaults::currentPageStyle())
        CPrefDefaults::setBookStyle(style, this);
    if (before.value(QStringLiteral("CXMLSubpixelRendering")).toBool() != m_subpixelRendering)
        wf::Notify::post(QStringLiteral("CXMLSubpixelRenderingChangedNotification"), this);
    if (before.value(QStringLiteral("CPDFSmoothRendering")).toBool() != m_smoothRendering)
        wf::Notify::post(QStringLiteral("CSmoothRenderingChangedNotification"), this);
}

// ---- Annotations ---------------------------------------------------------------------------------------

QString CAnnotationsPreferenceController::title() const
{
    return tr("Annotations");
}

QIcon CAnnotationsPreferenceController::toolbarItemIcon() const
{
    return paneIcon("document-edit", QStyle::SP_FileDialogContentsView);
}

QWidget* CAnnotationsPreferenceController::makeView()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = makePage(&layout);
    m_syncBox = new QCheckBox(tr("Keep notes, covers and book caches in a sync folder"));
    m_syncBox->setObjectName(QStringLiteral("syncCloud"));
    layout->addWidget(m_syncBox);
    auto* row = new QHBoxLayout;
    m_folderLabel = new QLabel;
    m_folderLabel->setObjectName(QStringLiteral("cloudFolder"));
    m_folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* choose = new QPushButton(tr("Choose Folder..."));
    row->addWidget(new QLabel(tr("Sync folder:")));
    row->addWidget(m_folderLabel, 1);
    row->addWidget(choose);
    layout->addLayout(row);
    auto* note = new QLabel(tr("A change takes effect when Wrenfield quits."));
    note->setEnabled(false);
    layout->addWidget(note);
    addRevertButton(layout);
    reloadValues();
    connect(m_syncBox, &QCheckBox::toggled, this, &CAnnotationsPreferenceController::setSyncCloud);
    connect(choose, &QPushButton::clicked, this, &CAnnotationsPreferenceController::chooseFolder);
    return page;
}

void CAnnotationsPreferenceController::reloadValues()
{
    // The value asked for earlier in this run, else the one in effect.
    const int pending = pendingCloudSwitch();
    // Only 0 and 1 count as a pending switch. With 1 pending while sync is still off in effect,
    // the box shows checked, as the user left it.
    m_syncCloud = pending == 0 || pending == 1 ? pending == 1 : isNotesSyncCloudOn();
    const QString folder = defaults().stringForKey(wf::AppFolders::kCloudFolderKey);
    m_folderLabel->setText(folder.isEmpty() ? tr("None chosen") : folder);
    // The blocker lasts to the end of the method. The box stays usable without a folder while sync
    // is on, so that it can still be switched off.
    const QSignalBlocker block(m_syncBox);
    m_syncBox->setChecked(m_syncCloud);
    // Without a folder there is nothing to keep in sync.
    m_syncBox->setEnabled(!folder.isEmpty() || m_syncCloud);
}

void CAnnotationsPreferenceController::setSyncCloud(bool on)
{
    if (on == m_syncCloud)
        return;
    // With sync off in effect, ticking the box records a pending on. Unticking it matches the
    // value in effect again, so the pending switch is dropped rather than set to off.
    m_syncCloud = on;
    // Back to the value in effect: nothing is pending.
    if (on == isNotesSyncCloudOn())
        resetPendingCloudSwitch();
    else
        setPendingCloudSwitch(on);
}

// Replaces the base revert, which works from a list of keys. The switch goes off through
// setSyncCloud, on the same pending route as a click, and the chosen folder is kept. setSyncCloud
// doesn't touch the box, so reloadValues has to.
void CAnnotationsPreferenceController::revertToInitialValues()
{
    setSyncCloud(false);
    if (hasView())
        reloadValues();
}

void CAnnotationsPreferenceController::chooseFolder()
{
    // The chosen folder, else the home folder (never the program's working folder).
    const QString current = defaults().stringForKey(wf::AppFolders::kCloudFolderKey);
    // A stored folder that is gone, such as one on a drive that is not mounted, falls back to the
    // home folder too.
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QDir::homePath();
    const QString folder = QFileDialog::getExistingDirectory(m_syncBox ? m_syncBox->window() : nullptr,
                                                             tr("Sync Folder"), start);
    if (folder.isEmpty())
        return;
    defaults().setString(wf::AppFolders::kCloudFolderKey, folder);
    // Shows the new path and makes the box usable, which it is not while there is no folder and
    // sync is off.
    reloadValues();
}
