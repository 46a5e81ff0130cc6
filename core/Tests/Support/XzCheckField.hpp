#pragma once
// Where an .xz file keeps the check of its last block: the field just before the stream's
// index, found from the stream footer alone (its backward size and check type), as a test
// flips a byte of it to make a file whose data all decodes and whose check alone fails.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace marlowick::test {

struct XzCheckField {
    std::size_t offset = 0;
    std::size_t bytes = 0;
};

// `xzFile` holds one .xz stream with no stream padding, whose blocks carry a check. Throws
// std::invalid_argument for a file whose footer liblzma cannot read, or without checks.
[[nodiscard]] XzCheckField xzLastCheckField(const std::vector<std::uint8_t>& xzFile);

}  // namespace marlowick::test
