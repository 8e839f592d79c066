// A small FAT file system mounted through FUSE, for the behaviour of a drive that ignores
// letter case (memory cards, USB sticks). Tests skip where the machine cannot mount one.
#pragma once

#include <string>

#include "testutil.h"

namespace testutil {

class FatMount {
public:
    // Makes an 8 MB FAT image in dir and mounts it at dir/fat; Ok() says whether it worked.
    explicit FatMount(const TempDir& dir) : m_image(dir.file("fat.img")), m_mount(dir.file("fat")) {
        if (!HaveProgram("mkfs.vfat") || !HaveProgram("fusefat"))
            return;
        fs::create_directories(m_mount);
        m_ok = Run("truncate -s 8M " + Sh(m_image) + " && mkfs.vfat " + Sh(m_image) +
                   " >/dev/null && fusefat -o rw+ " + Sh(m_image) + " " + Sh(m_mount) +
                   " >/dev/null 2>&1")
                       .status == 0 &&
               Run("grep -q " + Sh(" " + m_mount + " ") + " /proc/mounts").status == 0;
    }
    ~FatMount() {
        if (m_ok)
            Run("fusermount -u " + Sh(m_mount) + " 2>/dev/null || umount " + Sh(m_mount));
    }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Path() const { return m_mount; }

private:
    std::string m_image, m_mount;
    bool m_ok = false;
};

}  // namespace testutil
