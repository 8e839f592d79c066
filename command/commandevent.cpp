/*
 * Builds and posts command events; all of them share one event type, registered with Qt once on
 * first use.
 */
#include "command/commandevent.h"

#include <QCoreApplication>

namespace qar {

CommandEvent::CommandEvent(int id, std::uint64_t runId)
    : QEvent(EventType()), m_id(id), m_runId(runId) {}

QEvent::Type CommandEvent::EventType() {
    // Static initialisation runs only once, even when several threads call this first.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostCommand(QObject* target, int id, std::uint64_t runId) {
    QCoreApplication::postEvent(target, new CommandEvent(id, runId));
}

}  // namespace qar
