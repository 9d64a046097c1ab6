#pragma once
// The display options of a book, from the window's "Layout" button: a
// transient bubble below the button with the layout (display modes 0-3),
// the zoom, and for web books the reading font, the line height and the
// page margin. Each change goes to the page at once and is kept with the
// book (its per-book preferences, through the book's reading session).
//
// At most one options bubble exists in the process; it goes when a click
// lands outside it, and its going unticks the button. Interface thread.
#include <QPointer>
#include <QWidget>

class BookWindowController;
class CTabDoc;
class IRealView;
class MAAttachedWindow;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

class DisplayOptionsViewController : public QWidget {
    Q_OBJECT
public:
    explicit DisplayOptionsViewController(BookWindowController* winController, QWidget* parent = nullptr);

    BookWindowController* winController() const { return m_winController; }
    QButtonGroup* layoutSeg() const { return m_layoutSeg; }
    QLabel* layoutLabel() const { return m_layoutLabel; }
    QToolButton* zoomBtn() const { return m_zoomBtn; }
    QComboBox* textFontPop() const { return m_textFontPop; }
    QSlider* lineHeightSlider() const { return m_lineHeightSlider; }
    QLabel* lineHeightInfo() const { return m_lineHeightInfo; }
    QSlider* marginSlider() const { return m_marginSlider; }
    QLabel* marginInfo() const { return m_marginInfo; }
    QLabel* bookLabel() const { return m_bookLabel; }

    // "Default" for 10 tenths (and below 11), else "Text x 1.5".
    static QString lineHeightText(qint64 tenths);

    void updateZoomFactor();
    void lineHeightSliderChange(int value);
    void marginSliderChange(int value);
    void selectTextFontItem(int index);
    void handleDisplayModeChanged(QObject* sender);

private:
    void awakeFromNib();
    void selectFontForDoc();
    void disableFontButtons(bool keepMargin);
    void zoom(const char* action);
    IRealView* realView() const;
    CTabDoc* document() const;

    QPointer<BookWindowController> m_winController;
    QLabel* m_bookLabel = nullptr;
    QLabel* m_layoutLabel = nullptr;
    QWidget* m_layoutRow = nullptr;
    QToolButton* m_chmLayout = nullptr;
    QButtonGroup* m_layoutSeg = nullptr;
    QToolButton* m_zoomBtn = nullptr;
    QLabel* m_fontLabel = nullptr;
    QComboBox* m_textFontPop = nullptr;
    QLabel* m_lineHeightLabel = nullptr;
    QSlider* m_lineHeightSlider = nullptr;
    QLabel* m_lineHeightInfo = nullptr;
    QLabel* m_marginLabel = nullptr;
    QSlider* m_marginSlider = nullptr;
    QLabel* m_marginInfo = nullptr;
    int m_textFontTag = -1;
    bool m_filling = false;
};

class CDisplayOptionsController : public QObject {
    Q_OBJECT
public:
    // Opens the options below the sender; nothing while they are open.
    static CDisplayOptionsController* showOptionsPanel(QWidget* sender, BookWindowController* winController);
    // The open options, or null.
    static CDisplayOptionsController* current();

    DisplayOptionsViewController* viewController() const { return m_viewController; }
    MAAttachedWindow* popover() const;
    // Closes the options and unticks the button.
    void displayOptionsQuit();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    CDisplayOptionsController(BookWindowController* winController, QWidget* sender);
    ~CDisplayOptionsController() override;

    QPointer<BookWindowController> m_winController;
    QPointer<QAbstractButton> m_button;
    QPointer<MAAttachedWindow> m_popover;
    DisplayOptionsViewController* m_viewController = nullptr;
};
