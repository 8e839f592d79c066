/*
 * Turns the text of /proc/self/mountinfo into mount points and keeps, for one folder, the sorted
 * list of points at it, above it or below it. Start opens the table once and records the starting
 * list. Each Read rereads the whole table through that descriptor, recomputes the list and reports
 * what appeared and what went since the previous reading, which then becomes the baseline. Without
 * the descriptor the table reads as empty, so nothing ever changes.
 */
#include "cli/mountwatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace qar {

namespace {

// \NNN (three octal digits) is how the kernel writes a space, a tab, a line break and a
// backslash in a mount point.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        // The bound leaves room for three digits after the backslash; a shorter run is copied as
        // it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            // Each digit is three bits: \040 gives (0<<6)|(4<<3)|0 = 32, a space.
            out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                        (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Whether inner is outer or below it.
bool AtOrBelow(const std::string& inner, const std::string& outer) {
    // The root needs its own case, as the general test below would ask for a slash after "/".
    if (outer == "/")
        return !inner.empty() && inner[0] == '/';
    // The prefix must end at a path boundary: outer "/mnt" matches "/mnt" and "/mnt/a", not
    // "/mnt2".
    return inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
}

}  // namespace

std::vector<std::string> MountPoints(const std::string& mountinfo) {
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the fifth
    // field is where it is mounted.
    std::vector<std::string> points;
    std::size_t at = 0;
    while (at < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', at);
        if (end == std::string::npos)
            end = mountinfo.size();
        std::size_t field = at;
        // Steps past four spaces; on a line with fewer fields, field lands on end and the line
        // adds nothing.
        for (int i = 0; i < 4 && field < end; ++i) {
            field = mountinfo.find(' ', field);
            field = field == std::string::npos || field >= end ? end : field + 1;
        }
        if (field < end) {
            std::size_t fieldEnd = mountinfo.find(' ', field);
            if (fieldEnd == std::string::npos || fieldEnd > end)
                fieldEnd = end;
            points.push_back(Unescape(mountinfo.substr(field, fieldEnd - field)));
        }
        // Skips the line break; after the last line, at passes the size and ends the loop.
        at = end + 1;
    }
    return points;
}

std::vector<std::string> MountsAround(const std::vector<std::string>& points,
                                      const std::string& folder) {
    std::vector<std::string> around;
    for (const std::string& p : points) {
        // Both ways, so a folder "/media/card/rec" keeps "/", "/media/card" and
        // "/media/card/rec/x".
        if (AtOrBelow(p, folder) || AtOrBelow(folder, p))
            around.push_back(p);
    }
    // Read's set_difference needs both lists sorted.
    std::sort(around.begin(), around.end());
    return around;
}

MountWatch::~MountWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void MountWatch::Start(const std::string& folder) {
    m_folder = folder;
    // Opened only once; a later Start just changes the folder and the baseline.
    if (m_fd < 0)
        m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    m_around = MountsAround(MountPoints(ReadTable()), m_folder);
}

std::string MountWatch::ReadTable() {
    std::string text;
    // Rewinds, since the previous reading left the offset at the end; a failed seek reads as no
    // mounts.
    if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
        return text;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, std::size_t(n));
    }
    return text;
}

MountChange MountWatch::Read() {
    std::vector<std::string> now = MountsAround(MountPoints(ReadTable()), m_folder);
    MountChange change;
    // Works on sorted lists with repeats: before {"/", "/a"}, now {"/", "/a", "/a"} gives mounted
    // {"/a"}.
    std::set_difference(now.begin(), now.end(), m_around.begin(), m_around.end(),
                        std::back_inserter(change.mounted));
    std::set_difference(m_around.begin(), m_around.end(), now.begin(), now.end(),
                        std::back_inserter(change.unmounted));
    m_around = std::move(now);
    return change;
}

}  // namespace qar
