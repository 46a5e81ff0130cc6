#pragma once
// The files a command names (boot files, images), opened through another opener and kept
// open for as long as this opener lives, whoever lets go of them: the helper never destroys
// it, so they close only as the process ends, after its answer. A close(2) is answered by
// the file's storage (a FUSE flush, an NFS or CIFS close), and one on a stalled mount would
// hold the answer for as long as the mount stays stalled. Safe to use from several threads.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Block/FileOpener.hpp"

namespace marlowick {

class KeepingFileOpener final : public FileOpener {
public:
    // None opens with this process's own rights.
    explicit KeepingFileOpener(std::shared_ptr<const FileOpener> opener = nullptr);
    KeepingFileOpener(const KeepingFileOpener&) = delete;
    KeepingFileOpener& operator=(const KeepingFileOpener&) = delete;
    // Closes, through the inner opener, every descriptor let go of so far.
    ~KeepingFileOpener() override;

    [[nodiscard]] int open(const std::string& path, int flags) const override;
    // Keeps the descriptor open until this opener goes.
    void letGo(int descriptor) const override;

private:
    std::shared_ptr<const FileOpener> inner;
    mutable std::mutex keptMutex;
    mutable std::vector<int> kept;
};

}  // namespace marlowick
