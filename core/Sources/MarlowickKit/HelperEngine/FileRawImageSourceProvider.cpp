/*
 * Makes the raw image source for a path: a file source opened through the provider's opener is
 * handed to CompressedRawImageSource::forName, which picks its reading by the file's name. The
 * result is a shared source, so a small wrapper forwards size, filesystem device and open to it.
 */
#include "HelperEngine/FileRawImageSourceProvider.hpp"

#include <filesystem>

#include "Image/CompressedRawImageSource.hpp"
#include "Image/FileRawImageSource.hpp"

namespace marlowick {
namespace {

// The provider hands out sources it owns alone; the decompressing wrapper shares its file source.
class SharedRawImageSource final : public RawImageSource {
public:
    explicit SharedRawImageSource(std::shared_ptr<const RawImageSource> source) : inner(std::move(source)) {}
    [[nodiscard]] std::optional<std::int64_t> sizeBytes() const override { return inner->sizeBytes(); }
    [[nodiscard]] std::optional<DeviceNumber> fileSystemDevice() const override { return inner->fileSystemDevice(); }
    [[nodiscard]] RawImageOpenResult open() const override { return inner->open(); }

private:
    std::shared_ptr<const RawImageSource> inner;
};

}  // namespace

std::unique_ptr<RawImageSource> FileRawImageSourceProvider::source(const std::string& path) {
    // Only the last component is judged, so "/media/x/disk.img.xz" gives "disk.img.xz".
    const std::string name = std::filesystem::path(path).filename().string();
    auto file = std::make_shared<const FileRawImageSource>(path, fileOpener);
    // Wrapping turns forName's shared result into the owned pointer the provider interface
    // returns.
    return std::make_unique<SharedRawImageSource>(CompressedRawImageSource::forName(name, std::move(file)));
}

}  // namespace marlowick
