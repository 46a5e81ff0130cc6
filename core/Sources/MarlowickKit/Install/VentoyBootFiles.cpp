/*
 * Loads the three boot assets named in an asset set into memory and checks each against the
 * manifest's decompressed size and SHA-256. For each asset, load opens the file through the opener
 * and compares its on-disk size with the manifest before reading. It then reads exactly that many
 * bytes, checks the size again afterwards, hashes the bytes and moves them into the matching
 * field. mismatch repeats the same size and digest checks on bytes already held, so a caller can
 * check again against the manifest it is about to write for.
 */
#include "Install/VentoyBootFiles.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "Bytes/Sha256.hpp"
#include "Image/SourceFile.hpp"

namespace marlowick {
namespace {

// Gives none both when the asset set has no path for this asset and when the opener gives back
// anything but a SourceFile; load reports both cases with the same "could not read" text.
std::optional<SourceFile> opened(const VentoyAssetSet& assets, VentoyAsset asset, const FileOpener& opener) {
    const auto found = assets.files.find(asset);
    if (found == assets.files.end()) return std::nullopt;
    auto file = SourceFile::open(found->second.string(), opener);
    if (auto* regular = std::get_if<SourceFile>(&file)) return std::move(*regular);
    return std::nullopt;
}

// Exactly `count` bytes from the start of the file; none when it ends sooner, cannot be
// read, or is no longer `count` bytes long once read (it changed under the read).
std::optional<std::vector<std::uint8_t>> readExactly(const SourceFile& file, std::int64_t count) {
    // The buffer is sized to `count` up front, and a short read returns none rather than a partly
    // filled buffer.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.descriptor(), bytes.data() + done, bytes.size() - done);
        // An interrupted read is retried; a read of 0, meaning the file ended before `count`
        // bytes, or any other error gives none.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    struct stat after {};
    // Catches a file that grew during the read. For example, if the manifest says 1048576 bytes
    // and the file is appended to 1048600 after the size check, the read still fills 1048576
    // bytes, but fstat then reports 1048600 and the read is refused.
    if (::fstat(file.descriptor(), &after) != 0 || after.st_size != count) return std::nullopt;
    return bytes;
}

// The ventoyDiskImg case breaks out rather than returning, so any asset value outside the three
// cases also lands on ventoyDiskImg.
std::vector<std::uint8_t>& slot(VentoyBootFiles& files, VentoyAsset asset) {
    switch (asset) {
        case VentoyAsset::bootImg: return files.bootImg;
        case VentoyAsset::coreImg: return files.coreImg;
        case VentoyAsset::ventoyDiskImg: break;
    }
    return files.ventoyDiskImg;
}

// load uses this on the size the file reports before reading, and mismatch uses it on the size of
// the bytes already held.
std::optional<std::string> sizeMismatch(VentoyAsset asset, std::int64_t size,
                                        const VentoyReleaseManifest::AssetChecksum& checksum) {
    if (size == checksum.decompressedSizeBytes()) return std::nullopt;
    return std::string(outputFileName(asset)) + " is " + std::to_string(size) + " bytes, expected " +
           std::to_string(checksum.decompressedSizeBytes());
}

// The text names only the manifest's digest, never the digest of what was read.
std::optional<std::string> digestMismatch(VentoyAsset asset, std::span<const std::uint8_t> bytes,
                                          const VentoyReleaseManifest::AssetChecksum& checksum) {
    if (Sha256::hex(bytes) == checksum.decompressedSha256()) return std::nullopt;
    return std::string(outputFileName(asset)) + " does not match the release manifest's SHA-256 " +
           checksum.decompressedSha256();
}

}  // namespace

// Same mapping as slot but read-only; any value outside the three cases falls to ventoyDiskImg.
std::span<const std::uint8_t> VentoyBootFiles::bytes(VentoyAsset asset) const {
    switch (asset) {
        case VentoyAsset::bootImg: return bootImg;
        case VentoyAsset::coreImg: return coreImg;
        case VentoyAsset::ventoyDiskImg: break;
    }
    return ventoyDiskImg;
}

std::map<VentoyAsset, std::int64_t> VentoyBootFiles::sizes() const {
    std::map<VentoyAsset, std::int64_t> sizes;
    // These sizes feed the installer's asset validation, so they are the sizes of the bytes held,
    // not of the files on disk.
    for (const VentoyAsset asset : allVentoyAssets) sizes[asset] = static_cast<std::int64_t>(bytes(asset).size());
    return sizes;
}

std::optional<std::string> VentoyBootFiles::mismatch(const VentoyReleaseManifest& manifest) const {
    for (const VentoyAsset asset : allVentoyAssets) {
        const std::span<const std::uint8_t> held = bytes(asset);
        const VentoyReleaseManifest::AssetChecksum& checksum = manifest.checksum(asset);
        // For each asset the size is checked before the digest, and the first failure ends the
        // loop.
        if (auto refusal = sizeMismatch(asset, static_cast<std::int64_t>(held.size()), checksum)) return refusal;
        if (auto refusal = digestMismatch(asset, held, checksum)) return refusal;
    }
    return std::nullopt;
}

std::variant<VentoyBootFiles, std::string> VentoyBootFiles::load(const VentoyAssetSet& assets,
                                                                 const VentoyReleaseManifest& manifest,
                                                                 const FileOpener& opener) {
    VentoyBootFiles files;
    // The version is copied before any file is read; on a refusal the partly filled result is
    // discarded along with it.
    files.version = assets.version;
    for (const VentoyAsset asset : allVentoyAssets) {
        const std::optional<SourceFile> file = opened(assets, asset, opener);
        if (!file) return std::string(outputFileName(asset)) + ": could not read the cached asset file";
        const VentoyReleaseManifest::AssetChecksum& checksum = manifest.checksum(asset);
        if (auto refusal = sizeMismatch(asset, file->sizeBytes(), checksum)) return std::move(*refusal);
        // The read length is the manifest's size, which by now equals the size the file reported.
        auto bytes = readExactly(*file, checksum.decompressedSizeBytes());
        if (!bytes) return std::string(outputFileName(asset)) + ": could not read the cached asset file";
        if (auto refusal = digestMismatch(asset, *bytes, checksum)) return std::move(*refusal);
        // The bytes reach the result only after their digest has matched.
        slot(files, asset) = std::move(*bytes);
    }
    return files;
}

}  // namespace marlowick
