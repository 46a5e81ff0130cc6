#pragma once
// Fresh look-ups the target check makes before a command touches a drive: the disk a
// kernel name stands for now, and the disk an open file lives on.

#include <optional>
#include <string>

#include "Block/DeviceNumber.hpp"
#include "Block/DiscoveredDisk.hpp"

namespace marlowick {

class HelperDeviceProbe {
public:
    virtual ~HelperDeviceProbe() = default;
    // The block device of that kernel name as the system describes it at this moment
    // (a partition comes back with isWhole false); nullopt when there is none.
    [[nodiscard]] virtual std::optional<DiscoveredDisk> probe(const std::string& bsdName) = 0;
};

class HelperSourceVolumeProbe {
public:
    virtual ~HelperSourceVolumeProbe() = default;
    // The kernel name of the whole disk holding the file system of that device number, the
    // st_dev of a file already open (so that nothing is looked up by a path, with rights
    // the file's opener may lack); nullopt when that file system lives on no disk.
    [[nodiscard]] virtual std::optional<std::string> wholeDiskBSDName(DeviceNumber fileSystem) = 0;
};

}  // namespace marlowick
