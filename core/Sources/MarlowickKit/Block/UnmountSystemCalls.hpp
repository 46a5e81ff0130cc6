#pragma once
// The system calls the whole-disk unmounter makes, behind one seam so that tests can
// script a busy file system. The base class makes the real calls.

#include <chrono>
#include <string>

#include "Block/MountTable.hpp"

namespace marlowick {

class UnmountSystemCalls {
public:
    virtual ~UnmountSystemCalls() = default;

    // Takes the mount off its mount point: 0, or −1 with errno set. Never lazy, never forced:
    // a detached file system could still be writing to the disk we are about to overwrite.
    // The mount point comes from the mount table, read a moment before, and its folders may
    // belong to a user who can swap them meanwhile. So none of them is reached through a
    // symbolic link (ELOOP when one stands on the path), the file system found there must
    // still be of the mount's device (ESTALE when another one is there now), and the call
    // reaches the mount point through the folder that was checked, so nothing can be swapped
    // between the check and the unmount.
    virtual int unmount(const MountEntry& mount);
    // Pushes dirty data of every file system towards its disk, so that a writer that just
    // finished no longer keeps the file system busy.
    virtual void sync();
    virtual void pause(std::chrono::milliseconds duration);
};

}  // namespace marlowick
