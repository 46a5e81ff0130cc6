#include "Block/FileOpener.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace marlowick {

void FileOpener::letGo(int descriptor) const { ::close(descriptor); }

const FileOpener& FileOpener::ownRights() {
    // Never destroyed: a file opened through it may be let go of during the process's exit.
    static const auto* const opener = new DefaultFileOpener();
    return *opener;
}

int DefaultFileOpener::open(const std::string& path, int flags) const { return ::open(path.c_str(), flags); }

}  // namespace marlowick
