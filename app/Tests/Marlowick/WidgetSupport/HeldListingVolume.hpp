#pragma once
// A folder of the test's own served read-only through FUSE (held-listing-fuse.py), whose
// listing of a folder the test holds: reading the folder's names waits while it is held,
// and a look at any entry answers all the while, as a network share whose listing has
// stalled does. Every hold is let go, the mount undone and its daemon ended by its own id,
// however the test ends.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Support/TestSupport.hpp"

namespace marlowick::testing {

class HeldListingVolume {
public:
    // Mounted at `folder`/"mount", served from `fill`ed files; nothing, with the reason, where
    // the FUSE module for Python or FUSE itself is missing.
    static std::unique_ptr<HeldListingVolume> make(const test::TempDir& folder,
                                                   const std::function<void(const std::filesystem::path&)>& fill,
                                                   std::string& whyNot);
    ~HeldListingVolume();
    HeldListingVolume(const HeldListingVolume&) = delete;
    HeldListingVolume& operator=(const HeldListingVolume&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const { return mountPoint; }
    // Reading the names of `folder` (relative to the root; "" for the root) waits from now on.
    void hold(const std::filesystem::path& folder);
    void letGo(const std::filesystem::path& folder);

private:
    HeldListingVolume() = default;
    [[nodiscard]] std::filesystem::path gate(const std::filesystem::path& folder) const;

    std::filesystem::path mountPoint;
    std::filesystem::path gates;
    pid_t daemon = -1;
};

}  // namespace marlowick::testing
