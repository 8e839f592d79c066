// Notices file systems mounted or unmounted where they matter to a watched folder: at it,
// above it (the card or share it is on) or below it. The kernel signals each change of the
// mount table through poll() on /proc/self/mountinfo.
#pragma once

#include <string>
#include <vector>

namespace qar {

// The mount points of a mount table in /proc/self/mountinfo's form, in its order, with the
// kernel's octal escapes (\040 for a space) undone.
std::vector<std::string> MountPoints(const std::string& mountinfo);

// Of points, those at folder, above it or below it, sorted (a point mounted twice appears
// twice).
std::vector<std::string> MountsAround(const std::vector<std::string>& points,
                                      const std::string& folder);

struct MountChange {
    std::vector<std::string> mounted;
    std::vector<std::string> unmounted;
};

class MountWatch {
public:
    MountWatch() = default;
    ~MountWatch();
    MountWatch(const MountWatch&) = delete;
    MountWatch& operator=(const MountWatch&) = delete;

    // Starts noticing the mounts around folder; the table as it is now is the starting point.
    // Without /proc (a restricted container) nothing is noticed, and Fd() is -1.
    void Start(const std::string& folder);
    // The descriptor whose POLLPRI says the mount table changed.
    int Fd() const { return m_fd; }
    // Reads the table again (which also clears the signal) and says what changed around the
    // folder since the last reading.
    MountChange Read();

private:
    std::string ReadTable();

    int m_fd = -1;
    std::string m_folder;
    std::vector<std::string> m_around;
};

}  // namespace qar
