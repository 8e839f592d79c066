// Something that answers command ids: the view, the frame and the application object.
#pragma once

namespace qar {

class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    // Handles the command and returns true, or returns false to let the next target try.
    virtual bool OnCommand(int id) = 0;

    // Whether the command can be given now: sets enabled and returns true when this target
    // decides for the command, or returns false to let the next target decide.
    virtual bool OnUpdateCommand(int id, bool& enabled) const {
        (void)id;
        (void)enabled;
        return false;
    }
};

}  // namespace qar
