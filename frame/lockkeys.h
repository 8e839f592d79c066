// The state of the keyboard's lock keys, which the status bar shows as CAP, NUM and SCRL.
#pragma once

#include <functional>
#include <optional>

namespace qar {

struct LockKeyState {
    bool caps = false;
    bool num = false;
    bool scroll = false;

    bool operator==(const LockKeyState&) const = default;
};

// Gives the lock keys' state now, or nothing where the platform has no way to tell.
using LockKeyReader = std::function<std::optional<LockKeyState>()>;

// The platform's reader: the keyboard's indicators through XKB when the application runs on
// X11; nothing elsewhere (a Wayland client may not ask, and offscreen there is no keyboard).
LockKeyReader PlatformLockKeyReader();

}  // namespace qar
