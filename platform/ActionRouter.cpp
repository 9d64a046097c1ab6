/*
 * Connects items to whichever object of the responder chain can perform them. The router's notes
 * about an item (action id, own title, routed, hidden by the router) live on the item as dynamic
 * properties, so they vanish with it and nothing has to be unregistered. setAction ties the item's
 * triggered signal to the shared router; from there trigger finds the target, asks it to validate
 * and only then lets it perform. Attached menus run the same validation as they open, and are
 * reset as they close.
 */
#include "platform/ActionRouter.h"

#include <QAction>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>

namespace wf {

namespace {
const char* const kActionProperty = "wfAction";
const char* const kRepresentedProperty = "representedObject";
const char* const kRoutedProperty = "wfRouted";
const char* const kOwnTitleProperty = "wfOwnTitle";
const char* const kHiddenProperty = "wfNotOffered";

// Undoes only a hiding that the router itself marked. An item that other code made invisible
// carries no mark and stays hidden.
void showAgain(QAction* item)
{
    if (!item->property(kHiddenProperty).toBool())
        return;
    item->setProperty(kHiddenProperty, false);
    item->setVisible(true);
}
} // namespace

ActionRouter& ActionRouter::shared()
{
    // Allocated once and never deleted, so items that fire late while the program exits still find
    // a router.
    static ActionRouter* router = new ActionRouter;
    return *router;
}

void ActionRouter::setChainProvider(ChainProvider provider)
{
    m_provider = std::move(provider);
}

// Without a provider the list is empty, so no action finds a target and validation disables every
// item that carries one.
QList<IActionResponder*> ActionRouter::chain() const
{
    QList<IActionResponder*> out;
    if (m_provider)
        for (IActionResponder* r : m_provider())
            if (r)
                out.append(r);
    return out;
}

// ---- items ---------------------------------------------------------------------------------

QAction* ActionRouter::makeAction(const QString& title, QByteArrayView action, int tag, QObject* parent)
{
    auto* item = new QAction(title, parent);
    setAction(item, action, tag);
    return item;
}

void ActionRouter::setAction(QAction* item, QByteArrayView action, int tag)
{
    if (!item)
        return;
    item->setProperty(kActionProperty, action.toByteArray());
    item->setData(tag);
    // A second call only swaps the action and the tag. Connecting again would run the command
    // twice for one click.
    if (item->property(kRoutedProperty).toBool())
        return;
    item->setProperty(kRoutedProperty, true);
    // The item's own signal, so that its shortcut is routed too; a copy of
    // the pointer guards against the item going while its menu closes.
    QPointer<QAction> guard(item);
    // The action is not captured: trigger reads it from the item at the time, so a later setAction
    // takes effect through this same connection.
    connect(item, &QAction::triggered, item, [guard] {
        if (guard)
            ActionRouter::shared().trigger(guard);
    });
}

void ActionRouter::keepOwnTitle(QAction* item)
{
    // The text is copied now. After retitling the item for good, call this again, or the next
    // validation brings the old title back.
    if (item)
        item->setProperty(kOwnTitleProperty, item->text());
}

QByteArray ActionRouter::actionOf(const QObject* item)
{
    return item ? item->property(kActionProperty).toByteArray() : QByteArray();
}

int ActionRouter::tagOf(const QObject* item)
{
    if (const auto* a = qobject_cast<const QAction*>(item))
        return a->data().toInt();
    return item ? item->property("tag").toInt() : 0;
}

QVariant ActionRouter::representedObject(const QObject* item)
{
    return item ? item->property(kRepresentedProperty) : QVariant();
}

void ActionRouter::setRepresentedObject(QObject* item, const QVariant& object)
{
    if (item)
        item->setProperty(kRepresentedProperty, object);
}

// ---- commands of objects ---------------------------------------------------------------------------

namespace {

// The form that takes the item is tried first, so it wins when a class declares both.
// indexOfMethod also searches base classes, and QObject's own methods hold the lowest indexes:
// comparing with their count refuses deleteLater and also the -1 of a failed search.
int commandMethodIndex(const QMetaObject* mo, QByteArrayView action)
{
    if (!mo || action.isEmpty())
        return -1;
    const QByteArray name = action.toByteArray();
    for (const QByteArray& signature : {name + "(QObject*)", name + "()"}) {
        const int i = mo->indexOfMethod(signature.constData());
        if (i >= QObject::staticMetaObject.methodCount())
            return i;
    }
    return -1;
}

} // namespace

bool ActionRouter::hasCommand(const QObject* object, QByteArrayView action)
{
    return object && commandMethodIndex(object->metaObject(), action) >= 0;
}

bool ActionRouter::invokeCommand(QObject* object, QByteArrayView action, QObject* sender)
{
    const int index = object ? commandMethodIndex(object->metaObject(), action) : -1;
    if (index < 0)
        return false;
    const QMetaMethod method = object->metaObject()->method(index);
    // The count tells which of the two signatures was found. The direct connection runs the
    // command before this returns, on the caller's thread.
    if (method.parameterCount() == 1)
        return method.invoke(object, Qt::DirectConnection, Q_ARG(QObject*, sender));
    return method.invoke(object, Qt::DirectConnection);
}

// ---- routing -----------------------------------------------------------------------------------

IActionResponder* ActionRouter::targetForAction(QByteArrayView action) const
{
    if (action.isEmpty())
        return nullptr;
    for (IActionResponder* r : chain())
        if (r->respondsToAction(action))
            return r;
    return nullptr;
}

bool ActionRouter::validate(QAction* item) const
{
    if (!item)
        return false;
    const QByteArray action = actionOf(item);
    if (action.isEmpty())
        return true;
    // Must come before the target is asked: an item hidden for the last document has to reappear
    // for one that does offer it.
    showAgain(item);
    const QVariant ownTitle = item->property(kOwnTitleProperty);
    // The reset also precedes the question, because validateAction may set a title or a tick that
    // must survive it.
    if (ownTitle.isValid()) {
        item->setText(ownTitle.toString());
        item->setChecked(false);
        item->setCheckable(false);
    }
    IActionResponder* target = targetForAction(action);
    // No target counts as 0, disabled. An answer of -1 is neither 0 nor kNotOffered (-2), so it
    // enables the item; -2 both hides and disables it.
    const int answer = target ? target->validateAction(action, item) : 0;
    if (answer == kNotOffered) {
        item->setProperty(kHiddenProperty, true);
        item->setVisible(false);
    }
    const bool enabled = answer != 0 && answer != kNotOffered;
    item->setEnabled(enabled);
    return enabled;
}

void ActionRouter::validateMenu(QMenu* menu) const
{
    if (!menu)
        return;
    const QList<QAction*> items = menu->actions();
    // Items go first, since the separators below are judged by which items are still visible.
    for (QAction* item : items)
        if (!item->isSeparator() && !actionOf(item).isEmpty())
            validate(item);
    // A separator stands between two shown groups only.
    QAction* pending = nullptr;
    // A separator stays shown provisionally as pending until a visible item follows it. Take
    // hidden A, s1, B, s2, hidden C, s3, D: s1 goes because nothing precedes it, s2 becomes
    // pending, s3 goes because s2 is pending, and D confirms s2. Were D hidden too, s2 would go
    // after the loop.
    bool shownBefore = false;
    for (QAction* item : items) {
        if (item->isSeparator()) {
            showAgain(item);
            if (!shownBefore || pending) {
                item->setProperty(kHiddenProperty, true);
                item->setVisible(false);
            } else {
                pending = item;
            }
            continue;
        }
        if (!item->isVisible())
            continue;
        shownBefore = true;
        pending = nullptr;
    }
    if (pending) {
        pending->setProperty(kHiddenProperty, true);
        pending->setVisible(false);
    }
}

bool ActionRouter::trigger(QAction* item)
{
    if (!item)
        return false;
    const QByteArray action = actionOf(item);
    IActionResponder* target = targetForAction(action);
    if (!target)
        return false;
    // Asked again at this point because items of a closed menu are all enabled, whatever their
    // target would answer.
    const int answer = target->validateAction(action, item);
    if (answer == 0 || answer == kNotOffered)
        return false;
    target->performAction(action, item);
    // Emitted after the command has run, so listeners see the new state. It passes the local copy
    // of the id and does not touch the item, which the command may have deleted.
    emit actionPerformed(action);
    return true;
}

void ActionRouter::attachMenu(QMenu* menu)
{
    // The mark keeps a menu attached twice from being validated and released twice each time.
    if (!menu || menu->property(kRoutedProperty).toBool())
        return;
    menu->setProperty(kRoutedProperty, true);
    connect(menu, &QMenu::aboutToShow, menu, [this, menu] { validateMenu(menu); });
    connect(menu, &QMenu::aboutToHide, menu, [this, menu] { releaseMenu(menu); });
}

void ActionRouter::releaseMenu(QMenu* menu) const
{
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || actionOf(item).isEmpty())
            continue;
        // A disabled or hidden QAction does not react to its shortcut, hence both resets.
        // Separators are skipped: they have no shortcut, and the next validateMenu judges them
        // anew.
        item->setEnabled(true);
        showAgain(item);
    }
}

} // namespace wf
