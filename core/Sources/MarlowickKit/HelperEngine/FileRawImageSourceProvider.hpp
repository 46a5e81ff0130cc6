#pragma once
// The image files of raw writes, as the helper reads them: a local file, decompressed on
// the fly when its name ends ".gz" or ".xz", opened once, when its source is made, through
// the given opener (with the caller's rights in the helper; with this process's own when
// none is given). Every file it opens stays open as long as the provider lives, whatever
// becomes of the source: the helper keeps it until its process ends, after its answer,
// because a close(2) is answered by the file's storage (a FUSE flush, an NFS or CIFS close)
// and one on a stalled mount would hold the answer for as long as the mount stays stalled.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Block/FileOpener.hpp"
#include "HelperEngine/HelperBlockDeviceProvider.hpp"

namespace marlowick {

class FileRawImageSourceProvider final : public HelperRawImageSourceProvider {
public:
    explicit FileRawImageSourceProvider(std::shared_ptr<const FileOpener> opener = nullptr)
        : fileOpener(std::move(opener)) {}

    // The compression is judged by the last path component, the bytes come from the whole path.
    [[nodiscard]] std::unique_ptr<RawImageSource> source(const std::string& path) override;

private:
    std::shared_ptr<const FileOpener> fileOpener;
    std::mutex keptMutex;
    std::vector<std::shared_ptr<const RawImageSource>> kept;  // every file source made, never let go
};

}  // namespace marlowick
