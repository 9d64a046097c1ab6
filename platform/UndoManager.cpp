#include "platform/UndoManager.h"

#include <QTimer>

namespace wf {

bool UndoManager::Group::isEmpty() const
{
    for (const Action& a : actions)
        if (a.isAlive())
            return false;
    return true;
}

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

void UndoManager::openGroup()
{
    ++m_level;
}

void UndoManager::closeGroup()
{
    if (m_level == 0)
        return;
    if (--m_level > 0)
        return;
    m_eventGroupOpen = false;
    Group done = std::move(m_open);
    m_open = Group();
    if (done.isEmpty())
        return;
    // What is registered while undoing is the redo step; anything else is
    // an undo step.
    if (m_state == State::Undoing)
        m_redo.append(std::move(done));
    else
        m_undo.append(std::move(done));
    emit changed();
}

void UndoManager::scheduleEventClose()
{
    if (m_closeScheduled)
        return;
    m_closeScheduled = true;
    // A zero timer fires on the next turn of the event loop, after the
    // handler of the current event has returned.
    QTimer::singleShot(0, this, [this] {
        m_closeScheduled = false;
        if (!m_eventGroupOpen || m_state != State::Normal)
            return;
        // Explicit groups left open inside the turn end with it.
        while (m_level > 0)
            closeGroup();
    });
}

void UndoManager::registerUndo(QObject* target, std::function<void()> inverse)
{
    if (m_disabled > 0 || !inverse)
        return;
    if (m_level == 0) {
        if (m_state == State::Normal && !m_groupsByEvent) {
            qWarning("UndoManager: an inverse registered outside any group is dropped");
            return;
        }
        openGroup();
        if (m_state == State::Normal) {
            m_eventGroupOpen = true;
            scheduleEventClose();
        }
    }
    if (m_state == State::Normal && !m_redo.isEmpty()) {
        m_redo.clear();
        emit changed();
    }
    Action a;
    a.target = target;
    a.hasTarget = target != nullptr;
    a.inverse = std::move(inverse);
    m_open.actions.append(std::move(a));
}

void UndoManager::setActionName(const QString& name)
{
    if (m_level > 0) {
        m_open.name = name;
    } else if (m_state == State::Normal && !m_undo.isEmpty()) {
        m_undo.last().name = name;
    } else {
        return;
    }
    emit changed();
}

void UndoManager::disableUndoRegistration()
{
    ++m_disabled;
}

void UndoManager::enableUndoRegistration()
{
    if (m_disabled > 0)
        --m_disabled;
}

void UndoManager::beginUndoGrouping()
{
    openGroup();
}

void UndoManager::endUndoGrouping()
{
    // The turn's own group closes only with the turn.
    if (m_level == 1 && m_eventGroupOpen)
        return;
    closeGroup();
}

void UndoManager::dropDead(QList<Group>& stack)
{
    while (!stack.isEmpty() && stack.last().isEmpty())
        stack.removeLast();
}

int UndoManager::undoCount() const
{
    int n = 0;
    for (const Group& g : m_undo)
        n += g.isEmpty() ? 0 : 1;
    if (m_level > 0 && !m_open.isEmpty())
        ++n;
    return n;
}

bool UndoManager::canUndo() const
{
    return m_state == State::Normal && undoCount() > 0;
}

bool UndoManager::canRedo() const
{
    if (m_state != State::Normal)
        return false;
    for (const Group& g : m_redo)
        if (!g.isEmpty())
            return true;
    return false;
}

QString UndoManager::undoActionName() const
{
    if (m_level > 0 && !m_open.isEmpty())
        return m_open.name;
    for (qsizetype i = m_undo.size() - 1; i >= 0; --i)
        if (!m_undo[i].isEmpty())
            return m_undo[i].name;
    return QString();
}

QString UndoManager::redoActionName() const
{
    for (qsizetype i = m_redo.size() - 1; i >= 0; --i)
        if (!m_redo[i].isEmpty())
            return m_redo[i].name;
    return QString();
}

void UndoManager::runGroup(Group group, State state)
{
    m_state = state;
    // The inverses' own registrations are collected into the opposite
    // step, named as the step they undo unless they name it themselves.
    openGroup();
    m_open.name = group.name;
    for (qsizetype i = group.actions.size() - 1; i >= 0; --i) {
        const Action& a = group.actions[i];
        if (a.isAlive())
            a.inverse();
    }
    if (state == State::Redoing) {
        // Closing while redoing files the group as an undo step.
        m_state = State::Normal;
        closeGroup();
    } else {
        closeGroup();
        m_state = State::Normal;
    }
    emit changed();
}

void UndoManager::undo()
{
    if (m_state != State::Normal)
        return;
    // The step being built is the one to undo.
    while (m_level > 0)
        closeGroup();
    dropDead(m_undo);
    if (m_undo.isEmpty())
        return;
    Group group = m_undo.takeLast();
    runGroup(std::move(group), State::Undoing);
}

void UndoManager::redo()
{
    if (m_state != State::Normal)
        return;
    while (m_level > 0)
        closeGroup();
    dropDead(m_redo);
    if (m_redo.isEmpty())
        return;
    // The registrations a redo makes are not new user actions: the other
    // redo steps stay (registerUndo forgets them only in the normal state).
    Group group = m_redo.takeLast();
    runGroup(std::move(group), State::Redoing);
}

void UndoManager::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    m_open.actions.clear();
    emit changed();
}

void UndoManager::removeAllActionsWithTarget(QObject* target)
{
    auto strip = [target](QList<Action>& actions) {
        actions.removeIf([target](const Action& a) { return a.hasTarget && a.target == target; });
    };
    for (Group& g : m_undo)
        strip(g.actions);
    for (Group& g : m_redo)
        strip(g.actions);
    strip(m_open.actions);
    m_undo.removeIf([](const Group& g) { return g.actions.isEmpty(); });
    m_redo.removeIf([](const Group& g) { return g.actions.isEmpty(); });
    emit changed();
}

} // namespace wf
