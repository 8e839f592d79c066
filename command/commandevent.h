// A command id delivered through the event queue: what the worker's end notice and the
// folder edits post to the main window, so the command runs after the current event.
#pragma once

#include <cstdint>

#include <QEvent>

class QObject;

namespace qar {

class CommandEvent : public QEvent {
public:
    // runId: for the end notice, the run it reports (0 for every other command).
    explicit CommandEvent(int id, std::uint64_t runId = 0);

    // The event type all command events share (registered once with Qt).
    static QEvent::Type EventType();

    // The command id it carries.
    int Id() const { return m_id; }
    std::uint64_t RunId() const { return m_runId; }

private:
    int m_id;
    std::uint64_t m_runId;
};

// Queues a command event for target; safe from any thread while target exists.
void PostCommand(QObject* target, int id, std::uint64_t runId = 0);

}  // namespace qar
