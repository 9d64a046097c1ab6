#include "app/HelpWindow.h"

#include "platform/ActionRouter.h"
#include "platform/Appearance.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPointer<HelpWindow>& theHelpWindow()
{
    static QPointer<HelpWindow> window;
    return window;
}

// A link colour too dark to read on a dark ground: palettes that set only
// the window and text colours keep the stock dark blue.
bool helpLinkIsDim(const QColor& link)
{
    return 0.2126 * link.redF() + 0.7152 * link.greenF() + 0.0722 * link.blueF() < 0.3;
}

} // namespace

QUrl HelpWindow::pageURL(const QString& page)
{
    return QUrl(QStringLiteral("qrc:/help/") + page);
}

HelpWindow* HelpWindow::current()
{
    return theHelpWindow();
}

HelpWindow* HelpWindow::showPage(const QString& page)
{
    QPointer<HelpWindow>& window = theHelpWindow();
    if (!window)
        window = new HelpWindow;
    window->m_browser->setSource(pageURL(page));
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(tr("Wrenfield Help"));
    resize(640, 720);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    const auto button = [this, bar](const QString& title, const QString& name) {
        auto* b = new QToolButton(this);
        b->setText(title);
        b->setObjectName(name);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    m_back = button(tr("Back"), QStringLiteral("helpBack"));
    m_forward = button(tr("Forward"), QStringLiteral("helpForward"));
    QToolButton* contents = button(tr("Contents"), QStringLiteral("helpContents"));
    bar->addStretch(1);
    layout->addLayout(bar);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    // The pages' own links stay here; web and mail links leave for the
    // desktop's programs.
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(true);
    layout->addWidget(m_browser, 1);
    followAppearance();
    connect(wf::AppearanceNotifier::shared(), &wf::AppearanceNotifier::appearanceChanged, this, [this] {
        followAppearance();
        m_browser->reload();
    });

    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(contents, &QToolButton::clicked, this,
            [this] { m_browser->setSource(pageURL(QString::fromLatin1(kContentsPage))); });
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = m_browser->documentTitle();
        setWindowTitle(title.isEmpty() ? tr("Wrenfield Help") : tr("Wrenfield Help — %1").arg(title));
    });
    // The keys of browsers: Alt+Left and Alt+Right; Escape closes.
    connect(new QShortcut(QKeySequence::Back, this), &QShortcut::activated, m_browser, &QTextBrowser::backward);
    connect(new QShortcut(QKeySequence::Forward, this), &QShortcut::activated, m_browser, &QTextBrowser::forward);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // Ctrl+W closes a window that holds no tabs, as it does the preferences.
    connect(new QShortcut(QKeySequence::Close, this), &QShortcut::activated, this, &QWidget::close);
    // The menu bar and its keys are the main windows': Quit has to work from
    // here as well, through the same command.
    QAction* quit = wf::ActionRouter::makeAction(tr("Quit"), "terminate", 0, this);
    quit->setShortcut(QKeySequence::Quit);
    addAction(quit);
}

QUrl HelpWindow::source() const
{
    return m_browser->source();
}

void HelpWindow::followAppearance()
{
    // The pages' links take their colour when a page is read: a style
    // sheet gives them one that reads on a dark ground.
    const bool lighten = wf::isDarkAppearance() && helpLinkIsDim(QGuiApplication::palette().color(QPalette::Link));
    m_browser->document()->setDefaultStyleSheet(lighten ? QStringLiteral("a { color: #8ab4f8; }") : QString());
}
