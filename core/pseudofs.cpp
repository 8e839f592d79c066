#include "core/pseudofs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace qar {

namespace {

// The f_type values of the kernel's made-up file systems (linux/magic.h).
constexpr unsigned long kTmpfsMagic = 0x01021994;
constexpr unsigned long kPseudoMagics[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0xcafe4a11,  // bpf
    0x6165676c,  // pstore
    0x62656570,  // configfs
    0x19800202,  // mqueue
    0x42494e4d,  // binfmt_misc
    0x65735543,  // fusectl
    0xde5e81e4,  // efivarfs
    0x50495045,  // pipefs
    0x534f434b,  // sockfs
    0x454d444d,  // devmem
};

}  // namespace

bool PseudoFsCheck::IsPseudo(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (std::find(std::begin(kPseudoMagics), std::end(kPseudoMagics), type) !=
        std::end(kPseudoMagics))
        return true;
    if (type != kTmpfsMagic)
        return false;
    struct stat st {};
    return fstat(fd, &st) == 0 && IsDevTmpfs(st.st_dev);
}

bool PseudoFsCheck::IsDevTmpfs(dev_t dev) {
    const auto known = m_devTmpfs.find(dev);
    if (known != m_devTmpfs.end())
        return known->second;
    // Each line: id, parent id, major:minor, root, mount point, options, optional fields,
    // "-", type, source, super options. Without /proc the answer is no: an ordinary tmpfs
    // is never skipped for want of the table.
    bool devTmpfs = false;
    std::ifstream table("/proc/self/mountinfo");
    const std::string device = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor;
        fields >> id >> parent >> majorMinor;
        if (majorMinor != device)
            continue;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type;
        tail >> type;
        devTmpfs = type == "devtmpfs";
        break;
    }
    m_devTmpfs.emplace(dev, devTmpfs);
    return devTmpfs;
}

}  // namespace qar
