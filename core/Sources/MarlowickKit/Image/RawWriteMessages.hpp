#pragma once
// Every sentence the user reads before writing an image over a whole drive: why a choice
// is blocked, how the written drive will boot, and the warnings shown before the write.
// They name the product and never a path, device or field. None of them names a desktop,
// file manager or settings application, so they read the same on every Linux desktop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlowick::RawWriteMessages {

// Blocked choices: a title that names what is wrong with the file, and its sentence.
inline constexpr std::string_view unreadableTitle = "That file couldn't be read";
inline constexpr std::string_view damagedTitle = "This image is damaged";
inline constexpr std::string_view incompleteTitle = "This image is incomplete";
inline constexpr std::string_view notADiskImageTitle = "That file isn't a disk image";
inline constexpr std::string_view needsMoreMemoryTitle = "This image needs too much memory to unpack";
// A disc image that boots only from a Ventoy drive (useMultiboot, useMultibootWithoutBootRecord).
inline constexpr std::string_view useMultibootTitle = "This image can't be written directly to a drive";

inline constexpr std::string_view unreadable =
    "Marlowick couldn't read that file. Check that it finished downloading and try again.";
// A compressed image whose data fails within its first bytes. The helper says the same
// when it finds such data before it opens the drive, wherever in the image it lies.
inline constexpr std::string_view damaged =
    "This image is damaged: its compressed data doesn't unpack as the file says it should. The drive wasn't "
    "changed. Download the image again.";
inline constexpr std::string_view incomplete =
    "This image is incomplete or damaged: its end is missing, as after a download that didn't finish. The drive "
    "wasn't changed. Download the image again.";
inline constexpr std::string_view notADiskImage =
    "That file isn't a disk image Marlowick can write. Pick an .iso, or an .img (it may be compressed as "
    ".img.xz or .img.gz).";
inline constexpr std::string_view useMultibootWithoutBootRecord =
    "This disc image can't be written directly to a drive. Prepare the drive with Ventoy instead, then add "
    "this image to it.";
inline constexpr std::string_view useMultiboot =
    "This disc image doesn't boot when it's written directly to a drive — Windows installers and most "
    "non-Linux ISOs work this way. Prepare the drive with Ventoy instead, then add this image to it: it'll "
    "boot from there.";

// How a raw-written drive will boot.
inline constexpr std::string_view bootsOnBiosAndUefi = "This image boots on BIOS and UEFI machines once it's written.";
// Its only UEFI loader is for 32-bit firmware: most UEFI PCs, 64-bit, don't start it.
inline constexpr std::string_view bootsOnBiosAnd32BitUefi =
    "This image boots on BIOS and 32-bit UEFI machines once it's written.";
inline constexpr std::string_view uefiUnconfirmed =
    "This image is built to start a PC from a USB drive once it's written.";
inline constexpr std::string_view unverified =
    "This image is written exactly as-is. Marlowick can't tell whether it boots — that depends on the image.";

// A compressed image a block of which needs more memory to decode than Marlowick allows;
// `memoryBytes` is what that block needs, where known. The helper says the same when it finds
// such a block before it opens the drive. Writing or picking it again meets the same limit:
// what helps is unpacking it with a tool of its own and writing what that gives.
[[nodiscard]] std::string needsMoreMemory(std::optional<std::int64_t> memoryBytes);
// The fact on its own, and what to do instead, for the words said of a write such a block
// ended part-way: "needs 513 MiB of memory to unpack, more than the 512 MiB Marlowick
// allows" (MiB rounded up, as the memory a block needs is told).
[[nodiscard]] std::string needsMoreMemoryClause(std::optional<std::int64_t> memoryBytes);
inline constexpr std::string_view unpackFirst = "Unpack the image first (for example with xz -d) and write the "
                                                "unpacked image.";

// Warnings before the write. `noun` is what the file is called: "ISO" or "image".
[[nodiscard]] std::string noBootRecord(std::string_view noun);
[[nodiscard]] std::string biosOnly(std::string_view noun);
// `declared` and `file` are the two sizes as the user reads them.
[[nodiscard]] std::string truncated(std::string_view declared, std::string_view file);

}  // namespace marlowick::RawWriteMessages
