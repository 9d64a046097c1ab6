#pragma once
// The four panes of the preferences window: General, Library, Reading and
// Annotations. Each pane reads its values from the user defaults when its
// view is made, writes each change at once, and tells those who show the
// setting through a notice ("MA_Notify_StyleChange",
// "CXMLSubpixelRenderingChangedNotification", ...). A pane's "Revert to
// Initial Values" puts back the keys of its group of "ResettablePreferences"
// (the bundled defaults) and sends the notices of what changed.
//
// The cloud switch of the Annotations pane is only asked for: it takes
// effect when the application quits, so that every folder stays what it is
// for the rest of the run.
//
// Interface thread. The preferences controller owns the panes; each pane
// owns its view until the window takes it.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QButtonGroup;
class QLabel;
class QPushButton;
class QWidget;

class CPreferencePaneController : public QObject {
    Q_OBJECT
public:
    explicit CPreferencePaneController(QObject* parent = nullptr) : QObject(parent) {}
    ~CPreferencePaneController() override;

    // The pane's name, also its toolbar item's identifier.
    virtual QString nibName() const = 0;
    virtual QString title() const = 0;
    virtual QIcon toolbarItemIcon() const { return {}; }
    // The pane's view, made (and filled from the defaults) on first use.
    QWidget* view();
    bool hasView() const { return m_view != nullptr; }

    // The keys of the pane's group of resettable preferences.
    QStringList resettableKeys() const;
    // Puts them back to their initial values and updates the pane.
    virtual void revertToInitialValues();

protected:
    virtual QWidget* makeView() = 0;
    // Reads every control's value from the defaults again.
    virtual void reloadValues() = 0;
    // The group name in "ResettablePreferences"; empty for none.
    virtual QString resettableGroup() const { return {}; }
    // After a revert: the values before it, to tell who shows them.
    virtual void didRevert(const QVariantMap& before) {}
    // Whether the pane has values to put back (by default: a group).
    virtual bool offersRevert() const { return !resettableGroup().isEmpty(); }
    // Adds the revert button at the pane's foot (when it offers one).
    void addRevertButton(class QBoxLayout* layout);

private:
    QPointer<QWidget> m_view;
};

class CGeneralPreferenceController : public CPreferencePaneController {
    Q_OBJECT
public:
    using CPreferencePaneController::CPreferencePaneController;
    QString nibName() const override { return QStringLiteral("GeneralPreferencePane"); }
    QString title() const override;
    QIcon toolbarItemIcon() const override;

protected:
    QWidget* makeView() override;
    void reloadValues() override;
    QString resettableGroup() const override { return QStringLiteral("General"); }

private:
    QComboBox* m_preferTabs = nullptr;
    QCheckBox* m_restore = nullptr;
    QComboBox* m_openAt = nullptr;
};

class CShelfPreferenceController : public CPreferencePaneController {
    Q_OBJECT
public:
    using CPreferencePaneController::CPreferencePaneController;
    QString nibName() const override { return QStringLiteral("ShelfPreferencePane"); }
    QString title() const override;
    QIcon toolbarItemIcon() const override;

    bool showBookTitle() const { return m_showBookTitle; }
    bool smallThumb() const { return m_smallThumb; }
    bool displayPDFFileName() const { return m_displayPDFFileName; }
    // Each stores its key and tells the library when the value changes.
    void setShowBookTitle(bool on);
    void setSmallThumb(bool on);
    void setDisplayPDFFileName(bool on);

protected:
    QWidget* makeView() override;
    void reloadValues() override;
    QString resettableGroup() const override { return QStringLiteral("Library"); }
    void didRevert(const QVariantMap& before) override;

private:
    void awakeFromNib();
    bool m_showBookTitle = true;
    bool m_smallThumb = false;
    bool m_displayPDFFileName = false;
    QCheckBox* m_titleBox = nullptr;
    QCheckBox* m_thumbBox = nullptr;
    QCheckBox* m_fileNameBox = nullptr;
};

class CReadPreferenceController : public CPreferencePaneController {
    Q_OBJECT
public:
    using CPreferencePaneController::CPreferencePaneController;
    ~CReadPreferenceController() override;
    QString nibName() const override { return QStringLiteral("ReadPreferencePane"); }
    QString title() const override;
    QIcon toolbarItemIcon() const override;

    bool subpixelRendering() const { return m_subpixelRendering; }
    bool smoothRendering() const { return m_smoothRendering; }
    int styleTag() const { return m_styleTag; }
    void setSubpixelRendering(bool on);
    void setSmoothRendering(bool on);
    // The page style 0-3; a style other than the current one is made current.
    void setStyleTag(int style);
    // The reading font pop-up's tags: 0 "Default", 1-7 the first seven
    // built-in fonts, 8 the custom slot, 9 the item that opens the font panel.
    void selectTextFontItem(int tag);
    int selectedFontTag() const { return m_fontTag; }
    // The font panel's answer: the font becomes the reading font and the custom one.
    void changeTextFontDef(const QFont& font);
    QComboBox* textFontPop() const { return textFontPop_; }
    QCheckBox* checkSave() const { return _checkSave; }

protected:
    QWidget* makeView() override;
    void reloadValues() override;
    QString resettableGroup() const override { return QStringLiteral("Reading"); }
    void didRevert(const QVariantMap& before) override;

private:
    void awakeFromNib();
    void updateCheckSave();
    void showTextFontsPanelDef();
    void selectFontItemQuietly(int tag);
    bool m_subpixelRendering = true;
    bool m_smoothRendering = true;
    int m_styleTag = 0;
    int m_fontTag = 0;
    QButtonGroup* m_styles = nullptr;
    QComboBox* textFontPop_ = nullptr;
    QCheckBox* m_subpixelBox = nullptr;
    QCheckBox* m_smoothBox = nullptr;
    QCheckBox* _checkSave = nullptr;
};

class CAnnotationsPreferenceController : public CPreferencePaneController {
    Q_OBJECT
public:
    using CPreferencePaneController::CPreferencePaneController;
    QString nibName() const override { return QStringLiteral("AnnotationsPreferencePane"); }
    QString title() const override;
    QIcon toolbarItemIcon() const override;

    bool syncCloud() const { return m_syncCloud; }
    // Asks for the switch at the next quit.
    void setSyncCloud(bool on);
    // Sync goes back to its initial value, off, asked for at the next quit
    // like any change of it (the folders stay as they are for this run);
    // the chosen folder stays, for a later switch on.
    void revertToInitialValues() override;

protected:
    QWidget* makeView() override;
    void reloadValues() override;
    bool offersRevert() const override { return true; }

private:
    void chooseFolder();
    bool m_syncCloud = false;
    QCheckBox* m_syncBox = nullptr;
    QLabel* m_folderLabel = nullptr;
};

// The name a font is shown by: its family, and its face when that is not
// the regular one ("Family - Face").
QString fontDisplayName(const QFont& font);
