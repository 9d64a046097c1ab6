#pragma once
// The responder chain of menus, toolbars and keys, and their validation.
//
// A command is an item (a QAction) that carries an action id (the name of
// the command, "zoomIn", "printDocument") and a tag (the item's data). The
// item names no receiver: when it is triggered, the router asks the objects
// of the chain in turn — the front tab's document, its window, the
// application — and the first that responds to the action performs it. The
// same object validates the item: it answers 1 (enabled), 0 (disabled),
// -1 (no opinion: enabled) or kNotOffered (the thing in front has no such
// ability at all: the item is hidden), and may tick or retitle the item on
// the way. An item whose action no object of the chain responds to is
// disabled. Items of the menu bar keep their own title: each validation
// starts from it, unticked, so nothing of the last tab in front stays on
// them.
//
// Menus are validated when they are about to show. While no menu shows, the
// items stay enabled so that their keyboard shortcuts reach the router,
// which validates again before it performs anything: a command never runs
// where its item would have been disabled.
//
// Who owns what: the router owns nothing. The chain is asked for afresh at
// each validation and each trigger through the provider the application
// registers; responders must outlive the call only.
// Interface thread only.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace wf {

// The validation answer for a command the object in front can never take
// (an annotation kind its view does not draw): its item is not shown.
inline constexpr int kNotOffered = -2;

class IActionResponder {
public:
    virtual ~IActionResponder() = default;
    // Whether this object performs the action at all.
    virtual bool respondsToAction(QByteArrayView action) const = 0;
    // The item is the sender: its tag and represented object carry the choice.
    virtual void performAction(QByteArrayView action, QAction* item) = 0;
    // 1 enabled, 0 disabled, -1 no opinion (enabled), kNotOffered hidden.
    // May set the item's check state and title.
    virtual int validateAction(QByteArrayView action, QAction* item) { return -1; }
};

class ActionRouter : public QObject {
    Q_OBJECT
public:
    static ActionRouter& shared();

    // The chain, front first. Null entries are skipped.
    using ChainProvider = std::function<QList<IActionResponder*>()>;
    void setChainProvider(ChainProvider provider);
    QList<IActionResponder*> chain() const;

    // ---- items -------------------------------------------------------------------------
    // A new item of that action and tag, routed through the shared router
    // when triggered.
    static QAction* makeAction(const QString& title, QByteArrayView action, int tag, QObject* parent);
    // Gives an existing item an action and a tag and routes it.
    static void setAction(QAction* item, QByteArrayView action, int tag);
    // The item's title now is its own: validation starts from it (and from
    // no tick) each time, whoever retitled or ticked it last.
    static void keepOwnTitle(QAction* item);
    // The item's action id; empty for items that carry none.
    static QByteArray actionOf(const QObject* item);
    // The tag: an item's data, or a widget's "tag" property.
    static int tagOf(const QObject* item);
    // What the item stands for (a history entry, a folder, a file and an
    // application): the property "representedObject".
    static QVariant representedObject(const QObject* item);
    static void setRepresentedObject(QObject* item, const QVariant& object);

    // ---- commands of objects -------------------------------------------------------------
    // An object's command is an invokable method of the action's name taking
    // the item as QObject*, or nothing. Methods of QObject itself
    // (deleteLater, ...) are never commands.
    static bool hasCommand(const QObject* object, QByteArrayView action);
    // Invokes the command with the item; false when the object has none.
    static bool invokeCommand(QObject* object, QByteArrayView action, QObject* sender);

    // ---- routing -----------------------------------------------------------------------
    // The first object of the chain that responds to the action; null for none.
    IActionResponder* targetForAction(QByteArrayView action) const;
    // Enables (or disables, or hides) the item by its target's answer;
    // answers whether it is enabled. Items without an action are left alone
    // and answer true.
    bool validate(QAction* item) const;
    // Validates every item of the menu that carries an action; separators
    // left at an end or doubled by hidden items are hidden too.
    void validateMenu(QMenu* menu) const;
    // Validates the item and, when enabled, has its target perform it.
    // False when nothing was performed.
    bool trigger(QAction* item);
    // Validates the menu's items each time it is about to show, and enables
    // and shows them again when it hides (their shortcuts are validated when
    // used).
    void attachMenu(QMenu* menu);
    // What attachMenu does when the menu hides: its items enabled and shown.
    void releaseMenu(QMenu* menu) const;

signals:
    // An item's action was performed: what depends on the state of the
    // front document (toolbar buttons) may look again.
    void actionPerformed(const QByteArray& action);

private:
    ChainProvider m_provider;
};

} // namespace wf
