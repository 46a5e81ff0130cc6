/*
 * Opens pass straight to the inner opener, while descriptors let go of are only recorded, under
 * the mutex, and closed through the inner opener when this opener is destroyed.
 */
#include "HelperEngine/KeepingFileOpener.hpp"

namespace marlowick {

// A null opener becomes a DefaultFileOpener, so inner is never null.
KeepingFileOpener::KeepingFileOpener(std::shared_ptr<const FileOpener> opener)
    : inner(opener ? std::move(opener) : std::make_shared<const DefaultFileOpener>()) {}

KeepingFileOpener::~KeepingFileOpener() {
    for (const int descriptor : kept) inner->letGo(descriptor);
}

int KeepingFileOpener::open(const std::string& path, int flags) const { return inner->open(path, flags); }

void KeepingFileOpener::letGo(int descriptor) const {
    const std::lock_guard lock(keptMutex);
    kept.push_back(descriptor);
}

}  // namespace marlowick
