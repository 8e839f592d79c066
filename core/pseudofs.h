// Tells the kernel's own file systems (/proc, /sys, /dev and their kind) from folders that
// hold files: a walk of the tree must never go into them. /proc alone leads back to the
// whole disk through every process's cwd and root links.
#pragma once

#include <map>

#include <sys/types.h>

namespace qar {

class PseudoFsCheck {
public:
    // True when the open folder fd lies on a file system the kernel makes up: proc, sysfs,
    // devtmpfs, devpts, cgroup, debugfs and the like. An ordinary tmpfs is not one of them,
    // although devtmpfs reports the same type: the mount table tells the two apart.
    bool IsPseudo(int fd);

private:
    // The mount table's type for dev is devtmpfs; remembered per device for the walk.
    bool IsDevTmpfs(dev_t dev);

    std::map<dev_t, bool> m_devTmpfs;
};

}  // namespace qar
