/*
 * Offers commands to the view, frame, then application, skipping null targets; the first to answer
 * decides.
 */
#include "command/commandrouter.h"

#include <initializer_list>

namespace qar {

bool CommandRouter::Route(int id) const {
    for (CommandTarget* target : {m_view, m_frame, m_app}) {
        if (target && target->OnCommand(id))
            return true;
    }
    return false;
}

bool CommandRouter::IsEnabled(int id) const {
    for (const CommandTarget* target : {m_view, m_frame, m_app}) {
        // Reset for each target, so a target that decides without setting it enables the command.
        bool enabled = true;
        if (target && target->OnUpdateCommand(id, enabled))
            return enabled;
    }
    return true;
}

}  // namespace qar
