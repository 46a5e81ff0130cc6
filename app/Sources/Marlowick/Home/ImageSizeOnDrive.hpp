#pragma once
// How many bytes of the drive a raw image will fill, as far as can be told before it is
// written: a plain image's size, or an .xz image's decoded size from its indexes, which
// are read off the main thread and so are still being read when the sheet first shows. A
// .gz image tells its size only by being written, and so does an .xz image whose indexes
// can't be read. A pure value.

#include <cstdint>
#include <variant>

namespace marlowick {

struct ImageSizeOnDrive {
    struct Known {
        std::int64_t bytes = 0;
        bool operator==(const Known&) const = default;
    };
    struct Reading {
        bool operator==(const Reading&) const = default;
    };
    struct KnownOnceWritten {
        bool operator==(const KnownOnceWritten&) const = default;
    };
    using Case = std::variant<KnownOnceWritten, Reading, Known>;

    Case value;
    bool operator==(const ImageSizeOnDrive&) const = default;
};

}  // namespace marlowick
