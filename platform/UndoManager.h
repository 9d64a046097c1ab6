#pragma once
// The undo manager of a document: what a user did, as the inverse steps
// that take it back, grouped into the steps the Undo and Redo commands see.
//
// It behaves as the document model expects, which a plain QUndoStack does not:
//  - Grouping per event-loop turn. Every inverse registered while the
//    interface handles one event (a press, a key, a menu command) joins one
//    group, closed on the next turn of the event loop; explicit
//    beginUndoGrouping/endUndoGrouping nest inside it.
//  - Redo by re-registration. Undoing a group runs its inverses (last
//    first); whatever they register in turn is collected as the redo group,
//    and redoing that group registers the undo group again. Nothing is
//    stored as a command object with two halves.
//  - Registration can be switched off (nested), for work that must leave
//    no step behind (reading notes, removing many annotations at once).
//
// An inverse names its target; it is dropped silently once the target is
// destroyed, and removeAllActionsWithTarget forgets a target's steps.
//
// Interface thread only. The manager owns its groups; it never owns targets.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace wf {

class UndoManager : public QObject {
    Q_OBJECT
public:
    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    // Registers the inverse of what is being done. A registration outside
    // undo and redo forgets every redo step. No effect while registration
    // is disabled. The target may be null (an inverse of no object).
    void registerUndo(QObject* target, std::function<void()> inverse);
    // The name shown as "Undo <name>" of the group being built (during an
    // undo: of the redo group being built).
    void setActionName(const QString& name);

    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    // Explicit groups, nested inside the group of the event-loop turn.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_level; }
    // Whether a group opens by itself at a registration and closes on the
    // next turn of the event loop (on by default).
    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool on) { m_groupsByEvent = on; }

    bool canUndo() const;
    bool canRedo() const;
    // An open group is closed first, so that the step just made is undone.
    void undo();
    void redo();
    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }
    QString undoActionName() const;
    QString redoActionName() const;
    // The number of steps on each side (an open group with actions counts).
    int undoCount() const;
    int redoCount() const { return int(m_redo.size()); }

    void removeAllActions();
    void removeAllActionsWithTarget(QObject* target);

signals:
    // A step was added, undone, redone or removed: items showing the names
    // may look again.
    void changed();

private:
    struct Action {
        QPointer<QObject> target;
        bool hasTarget = false;
        std::function<void()> inverse;
        bool isAlive() const { return !hasTarget || target; }
    };
    struct Group {
        QList<Action> actions;
        QString name;
        bool isEmpty() const;
    };
    enum class State { Normal, Undoing, Redoing };

    void openGroup();
    void closeGroup();
    void scheduleEventClose();
    void runGroup(Group group, State state);
    static void dropDead(QList<Group>& stack);

    QList<Group> m_undo;
    QList<Group> m_redo;
    Group m_open;
    int m_level = 0;
    int m_disabled = 0;
    bool m_groupsByEvent = true;
    bool m_eventGroupOpen = false;  // the turn's own outermost group
    bool m_closeScheduled = false;
    State m_state = State::Normal;
};

} // namespace wf
