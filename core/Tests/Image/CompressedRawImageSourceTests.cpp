#include "Image/CompressedRawImageSource.hpp"

#include <lzma.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>

#include "Bytes/Sha256.hpp"
#include "Image/DataRawImageSource.hpp"
#include "Image/FileRawImageSource.hpp"
#include "Image/ImageTestSupport.hpp"
#include "Support/GzipMembers.hpp"
#include "Support/TestSupport.hpp"
#include "Support/XzCheckField.hpp"

namespace marlowick {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Text-like runs that compress well around a random middle that deflate can only store,
// so that a flipped byte in the middle of a .gz changes one decoded byte and nothing else.
Bytes imageBytes(unsigned seed) {
    Bytes bytes;
    std::mt19937 random(seed);
    const auto addText = [&](int lines) {
        for (int i = 0; i < lines; ++i) {
            const std::string line = "sector " + std::to_string(i * seed) + " of the test image\n";
            bytes.insert(bytes.end(), line.begin(), line.end());
        }
    };
    addText(2500);
    for (int i = 0; i < 200 * 1024; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
    addText(2500);
    return bytes;
}

std::string hex32(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::uint32_t crcOf(const Bytes& bytes) {
    return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::uint32_t trailerField(const Bytes& gz, std::size_t fromEnd) {
    const std::size_t at = gz.size() - fromEnd;
    return static_cast<std::uint32_t>(gz[at]) | static_cast<std::uint32_t>(gz[at + 1]) << 8 |
           static_cast<std::uint32_t>(gz[at + 2]) << 16 | static_cast<std::uint32_t>(gz[at + 3]) << 24;
}

// Two raw images and their .gz and .xz forms, made by the gzip and xz tools.
class CompressedImages : public ::testing::Test {
protected:
    void SetUp() override {
        MARLOWICK_REQUIRE_TOOL("gzip");
        MARLOWICK_REQUIRE_TOOL("xz");
        first = imageBytes(1);
        second = imageBytes(2);
        test::writeFile(dir.file("a"), first);
        test::writeFile(dir.file("b"), second);
        ASSERT_EQ(tool("gzip -c a > a.gz && gzip -1 -n -c b > b.gz && xz -c a > a.xz && xz -0 --check=sha256 -c b > b.xz "
                       "&& xz --check=crc32 -c a > a32.xz")
                      .exitCode,
                  0);
        // Many blocks with their sizes recorded, as multi-threaded xz writes them: the kind
        // of file that is decoded on several threads.
        const test::CommandOutput blocks =
            tool("xz -T4 --block-size=16KiB -c a > blocks.xz && xz --robot --list blocks.xz");
        ASSERT_EQ(blocks.exitCode, 0) << blocks.output;
        ASSERT_EQ(blocks.output.find("\ntotals\t1\t1\t"), std::string::npos) << "one block: " << blocks.output;
    }

    test::CommandOutput tool(const std::string& command) const {
        return test::runCommand("cd '" + dir.path().string() + "' && " + command);
    }
    Bytes file(const std::string& name) const { return test::readFile(dir.file(name)); }
    void write(const std::string& name, const Bytes& bytes) const { test::writeFile(dir.file(name), bytes); }
    // padded.gz: a.gz followed by 4 KiB of zeros; garbage.gz: b.gz followed by text that
    // is no gzip member.
    void writeGzipsWithTrailingBytes() const {
        Bytes zeroPadded = file("a.gz");
        zeroPadded.resize(zeroPadded.size() + 4096, 0);
        write("padded.gz", zeroPadded);
        Bytes garbage = file("b.gz");
        const std::string tail = "not a gzip member";
        garbage.insert(garbage.end(), tail.begin(), tail.end());
        write("garbage.gz", garbage);
    }
    // What the tool itself decodes from the file, whatever it then says about it.
    Bytes toolDecoded(const std::string& name) const {
        const std::string decoder = name.ends_with(".xz") ? "xz" : "gzip";
        (void)tool(decoder + " -dc " + name + " > " + name + ".out");
        return file(name + ".out");
    }
    std::shared_ptr<const RawImageSource> source(const std::string& name) const {
        return CompressedRawImageSource::forName(name, std::make_shared<FileRawImageSource>(dir.file(name).string()));
    }

    // Reads `name` whole in big requests, with a one-byte buffer and from a source handing
    // out one byte per read; all three must agree. Returns the first.
    test::StreamContents readEveryWay(const std::string& name) const {
        const test::StreamContents whole = test::readToEnd(*source(name), 65536);
        const test::StreamContents byteWise = test::readToEnd(*source(name), 1);
        const auto trickled = CompressedRawImageSource::forName(
            name, std::make_shared<test::TricklingSource>(
                      std::make_shared<FileRawImageSource>(dir.file(name).string()), 1));
        const test::StreamContents trickle = test::readToEnd(*trickled, 4099);
        EXPECT_EQ(byteWise.failure, whole.failure) << "one-byte buffer";
        EXPECT_EQ(trickle.failure, whole.failure) << "one byte per source read";
        EXPECT_EQ(byteWise.fault, whole.fault) << "one-byte buffer";
        EXPECT_EQ(trickle.fault, whole.fault) << "one byte per source read";
        // Before a failure, how much was handed over depends on the request sizes.
        if (whole.failure.empty()) {
            EXPECT_TRUE(byteWise.bytes == whole.bytes) << "one-byte buffer";
            EXPECT_TRUE(trickle.bytes == whole.bytes) << "one byte per source read";
        }
        return whole;
    }

    test::TempDir dir;
    Bytes first, second;
};

TEST_F(CompressedImages, DecodeExactlyWhatTheToolsDecode) {
    writeGzipsWithTrailingBytes();
    ASSERT_EQ(tool("cat a.gz b.gz > ab.gz && cat b.xz a.xz > ba.xz && cp a.xz padded.xz && "
                   "head -c 8 /dev/zero >> padded.xz && cat a.xz > twice.xz && head -c 4 /dev/zero >> twice.xz && "
                   "cat b.xz >> twice.xz")
                  .exitCode,
              0);
    const struct {
        const char* file;
        const Bytes expected;
    } cases[] = {
        {"a.gz", first},
        {"b.gz", second},
        {"ab.gz", [&] { Bytes both = first; both.insert(both.end(), second.begin(), second.end()); return both; }()},
        {"padded.gz", first},
        {"garbage.gz", second},
        {"a.xz", first},
        {"b.xz", second},
        {"ba.xz", [&] { Bytes both = second; both.insert(both.end(), first.begin(), first.end()); return both; }()},
        {"padded.xz", first},
        {"twice.xz", [&] { Bytes both = first; both.insert(both.end(), second.begin(), second.end()); return both; }()},
        {"blocks.xz", first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const test::StreamContents read = readEveryWay(c.file);
        EXPECT_EQ(read.failure, "");
        EXPECT_TRUE(read.bytes == toolDecoded(c.file)) << read.bytes.size() << " bytes decoded";
        EXPECT_TRUE(read.bytes == c.expected);
    }
}

// Reads the stream to its end in 64 KiB requests, noting its progress after each read.
std::vector<ByteProgress> progressWhileReading(RawImageStream& stream) {
    std::vector<ByteProgress> seen;
    Bytes buffer(65536);
    for (;;) {
        const RawImageReadResult result = stream.read(buffer, 0, 65536);
        if (!std::holds_alternative<RawImageReadResult::Bytes>(result.value)) break;
        const std::optional<ByteProgress> now = stream.progress();
        if (!now) {
            ADD_FAILURE() << "no progress after " << seen.size() << " reads";
            break;
        }
        seen.push_back(*now);
    }
    return seen;
}

// An .xz image counts decoded bytes against the size its indexes give; a gzip image, or an
// .xz whose indexes cannot be read, counts compressed bytes against the file's size.
TEST_F(CompressedImages, TellTheirProgressAgainstAKnownWhole) {
    Bytes zeroPadded = file("a.gz");
    zeroPadded.resize(zeroPadded.size() + 4096, 0);
    write("padded.gz", zeroPadded);
    ASSERT_EQ(tool("cat a.gz b.gz > ab.gz && cat b.xz a.xz > ba.xz && cat a.xz > twice.xz && "
                   "head -c 4 /dev/zero >> twice.xz && cat b.xz >> twice.xz && cp a.xz garbage.xz && "
                   "printf 'not xz' >> garbage.xz")
                  .exitCode,
              0);
    const auto fileSize = [&](const std::string& name) { return static_cast<std::int64_t>(file(name).size()); };
    const auto both = static_cast<std::int64_t>(first.size() + second.size());
    const struct {
        const char* file;
        std::int64_t total;
    } cases[] = {
        {"a.xz", static_cast<std::int64_t>(first.size())},
        {"blocks.xz", static_cast<std::int64_t>(first.size())},
        {"ba.xz", both},
        {"twice.xz", both},
        {"garbage.xz", fileSize("garbage.xz")},
        {"a.gz", fileSize("a.gz")},
        {"ab.gz", fileSize("ab.gz")},
        {"padded.gz", fileSize("padded.gz")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RawImageOpenResult opened = source(c.file)->open();
        auto& stream = *std::get<RawImageOpenResult::Opened>(opened.value).stream;
        EXPECT_EQ(stream.progress(), (ByteProgress{0, c.total}));
        const std::vector<ByteProgress> seen = progressWhileReading(stream);
        std::set<std::int64_t> distinct;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].totalBytes, c.total);
            if (i > 0) {
                EXPECT_LE(seen[i - 1].currentBytes, seen[i].currentBytes) << "read " << i;
            }
            distinct.insert(seen[i].currentBytes);
        }
        EXPECT_GT(distinct.size(), 3U);
        // garbage.xz fails at its tail, short of its end.
        if (std::string_view(c.file) != "garbage.xz") {
            EXPECT_EQ(seen.back().currentBytes, c.total);
        }
    }
}

// A file that grew after its size was taken (a second stream appended): its indexes, read
// against that size, claim the first stream alone, while the data holds both. The count
// never passes the whole it gives: past the claim it gives none, and the stream reads on
// to the end of its data.
TEST_F(CompressedImages, NeverCountPastTheWholeTheirIndexesClaim) {
    ASSERT_EQ(tool("cp a.xz grown.xz").exitCode, 0);
    const auto grown = source("grown.xz");
    ASSERT_EQ(tool("cat b.xz >> grown.xz").exitCode, 0);
    RawImageOpenResult opened = grown->open();
    auto& stream = *std::get<RawImageOpenResult::Opened>(opened.value).stream;
    EXPECT_EQ(stream.expectedBytes(), static_cast<std::int64_t>(first.size()));
    const std::vector<ByteProgress> seen = progressWhileReading(stream);
    ASSERT_FALSE(seen.empty());
    for (const ByteProgress& now : seen) {
        if (now.totalBytes) {
            EXPECT_LE(now.currentBytes, *now.totalBytes);
        }
    }
    const ByteProgress whole{static_cast<std::int64_t>(first.size() + second.size()), std::nullopt};
    EXPECT_EQ(seen.back(), whole);
}

// What follows a gzip file's last member is no part of the image; once the stream has
// ended it says how many bytes that is, however it was read.
TEST_F(CompressedImages, TellHowManyBytesOfTheirFileFollowTheImage) {
    writeGzipsWithTrailingBytes();
    ASSERT_EQ(tool("cat a.gz b.gz > ab.gz && cp a.xz padded.xz && head -c 8 /dev/zero >> padded.xz").exitCode, 0);
    const struct {
        const char* file;
        std::int64_t after;
    } cases[] = {
        {"a.gz", 0}, {"ab.gz", 0}, {"padded.gz", 4096}, {"garbage.gz", 17}, {"a.xz", 0}, {"padded.xz", 0},
    };
    for (const auto& c : cases) {
        for (const std::int64_t request : {std::int64_t{65536}, std::int64_t{1}}) {
            SCOPED_TRACE(std::string(c.file) + " in requests of " + std::to_string(request));
            RawImageOpenResult opened = source(c.file)->open();
            auto& stream = *std::get<RawImageOpenResult::Opened>(opened.value).stream;
            EXPECT_EQ(stream.bytesAfterImage(), 0);
            EXPECT_EQ(test::readToEnd(stream, request).failure, "");
            EXPECT_EQ(stream.bytesAfterImage(), c.after);
        }
    }
}

// A damaged file, how to damage it, and the text the stream must fail with.
struct DamageCase {
    const char* name;
    std::string file;
    std::function<Bytes(const Bytes&)> damage;
    std::string failure;
};

Bytes cut(const Bytes& bytes, std::size_t keep) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)); }
Bytes flipped(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x40;
    return bytes;
}

// What the stream says of an .xz file whose last block's check, taken over the block's
// bytes, is not the one its check field holds.
std::string xzCheckFailure(const std::string& taken, const std::string& stored) {
    return "the compressed image is corrupt (its last .xz block has " + taken + ", its check field says " + stored +
           ")";
}

// The field's bytes as hexadecimal text: a CRC as the number its little-endian bytes hold,
// a digest byte by byte.
std::string fieldText(const Bytes& file, test::XzCheckField field, bool isCrc) {
    std::string text;
    for (std::size_t i = 0; i < field.bytes; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", file[field.offset + (isCrc ? field.bytes - 1 - i : i)]);
        text += pair;
    }
    return text;
}

std::string hex64(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

Bytes withTail(Bytes bytes, const std::string& tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Each failure blames the image's own bytes: a file that ends before its compressed data
// does is cut short, a checksum that alone fails once all of the data has decoded a
// checksum mismatch, any other damage undecodable; each fails the same at every read.
TEST_F(CompressedImages, DamagedFilesFailWithTheirOwnText) {
    const Bytes aGz = file("a.gz"), bGz = file("b.gz"), aXz = file("a.xz"), blocksXz = file("blocks.xz");
    const std::string midStream = "the compressed image ended mid-stream";
    const std::string badGzip = "the compressed image could not be decoded (corrupt or not gzip)";
    const std::string badXz = "the compressed image could not be decoded (corrupt or not xz)";
    const std::string badHeader = "not a gzip image (bad header)";
    const std::string storedCrc = hex32(trailerField(aGz, 8));
    Bytes ab = aGz;
    ab.insert(ab.end(), bGz.begin(), bGz.end());
    const std::size_t bodyByte = aGz.size() / 2;  // inside the stored random middle
    const std::size_t secondCrc = ab.size() - 8;
    // The check fields of the last blocks, and what the checks over those blocks' bytes are:
    // a flipped byte in a field, or in data stored as it is, fails the check alone.
    const Bytes a32Xz = file("a32.xz"), bXz = file("b.xz");
    const test::XzCheckField aCheck = test::xzLastCheckField(aXz), a32Check = test::xzLastCheckField(a32Xz),
                             bCheck = test::xzLastCheckField(bXz), blocksCheck = test::xzLastCheckField(blocksXz);
    const std::string aCrc64 = "CRC-64 " + hex64(lzma_crc64(first.data(), first.size(), 0));
    Bytes paddedAb = aXz;  // two streams, with stream padding between them
    paddedAb.resize(paddedAb.size() + 4, 0);
    paddedAb.insert(paddedAb.end(), bXz.begin(), bXz.end());
    const test::XzCheckField abCheck = test::xzLastCheckField(paddedAb);
    const std::size_t lastBlockStart = (first.size() - 1) / (16 << 10) * (16 << 10);  // blocks of 16 KiB
    const std::string lastBlockCrc64 =
        "CRC-64 " + hex64(lzma_crc64(first.data() + lastBlockStart, first.size() - lastBlockStart, 0));
    const DamageCase cases[] = {
        {"gzipEmpty", "x.gz", [](const Bytes&) { return Bytes{}; }, midStream},
        {"gzipCutInHeader", "x.gz", [&](const Bytes&) { return cut(aGz, 5); }, midStream},
        {"gzipCutInBody", "x.gz", [&](const Bytes&) { return cut(aGz, aGz.size() / 2); }, midStream},
        {"gzipCutInTrailer", "x.gz", [&](const Bytes&) { return cut(aGz, aGz.size() - 3); }, midStream},
        {"gzipCutInSecondHeader", "x.gz", [&](const Bytes&) { return cut(ab, aGz.size() + 4); }, midStream},
        {"gzipCutInSecondBody", "x.gz", [&](const Bytes&) { return cut(ab, ab.size() - 100); }, midStream},
        {"gzipBodyByte", "x.gz", [&](const Bytes&) { return flipped(aGz, bodyByte); }, ""},  // text from the tool's output
        {"gzipCrc", "x.gz", [&](const Bytes&) { return flipped(aGz, aGz.size() - 6); },
         "the compressed image is corrupt (gzip member 1 has CRC-32 " + hex32(crcOf(first)) + ", its trailer says " +
             hex32(trailerField(flipped(aGz, aGz.size() - 6), 8)) + ")"},
        {"gzipSize", "x.gz", [&](const Bytes&) { return flipped(aGz, aGz.size() - 3); },
         "the compressed image is corrupt (gzip member 1 decodes to " + std::to_string(first.size()) +
             " bytes, its trailer says " + std::to_string(first.size() ^ 0x4000) + ")"},
        {"gzipSecondMemberCrc", "x.gz", [&](const Bytes&) { return flipped(ab, secondCrc); },
         "the compressed image is corrupt (gzip member 2 has CRC-32 " + hex32(crcOf(second)) + ", its trailer says " +
             hex32(trailerField(flipped(ab, secondCrc), 8)) + ")"},
        {"gzipBadMagic", "x.gz", [&](const Bytes&) { return flipped(aGz, 0); }, badHeader},
        {"gzipBadMethod", "x.gz", [&](const Bytes&) { Bytes b = aGz; b[2] = 7; return b; }, badHeader},
        {"gzipBadSecondMethod", "x.gz", [&](const Bytes&) { Bytes b = ab; b[aGz.size() + 2] = 9; return b; }, badHeader},
        {"xzNamedGz", "x.gz", [&](const Bytes&) { return aXz; }, badHeader},
        {"gzipNamedXz", "x.xz", [&](const Bytes&) { return aGz; }, badXz},
        {"xzEmpty", "x.xz", [](const Bytes&) { return Bytes{}; }, midStream},
        {"xzCutInHeader", "x.xz", [&](const Bytes&) { return cut(aXz, 7); }, midStream},
        {"xzCutInBody", "x.xz", [&](const Bytes&) { return cut(aXz, aXz.size() / 2); }, midStream},
        {"xzCutInFooter", "x.xz", [&](const Bytes&) { return cut(aXz, aXz.size() - 2); }, midStream},
        {"xzBodyByte", "x.xz", [&](const Bytes&) { return flipped(aXz, aXz.size() / 2); }, ""},  // as gzipBodyByte
        // The last bytes of the compressed data, before the block's padding and check.
        {"xzEndOfItsData", "x.xz", [&](const Bytes&) { return flipped(aXz, aXz.size() - 40); }, badXz},
        {"xzCheckField", "x.xz", [&](const Bytes&) { return flipped(aXz, aCheck.offset + 3); },
         xzCheckFailure(aCrc64, fieldText(flipped(aXz, aCheck.offset + 3), aCheck, true))},
        {"xzCrc32CheckField", "x.xz", [&](const Bytes&) { return flipped(a32Xz, a32Check.offset); },
         xzCheckFailure("CRC-32 " + hex32(crcOf(first)), fieldText(flipped(a32Xz, a32Check.offset), a32Check, true))},
        {"xzSha256CheckField", "x.xz", [&](const Bytes&) { return flipped(bXz, bCheck.offset + 31); },
         xzCheckFailure("SHA-256 " + Sha256::hex(second), fieldText(flipped(bXz, bCheck.offset + 31), bCheck, false))},
        {"xzStreamsLastCheckField", "x.xz", [&](const Bytes&) { return flipped(paddedAb, abCheck.offset); },
         xzCheckFailure("SHA-256 " + Sha256::hex(second), fieldText(flipped(paddedAb, abCheck.offset), abCheck, false))},
        // The xz tool refuses anything but zero padding after a stream; so do we.
        {"xzTrailingGarbage", "x.xz", [&](const Bytes&) { return withTail(aXz, "not an xz stream"); }, badXz},
        {"xzTrailingByte", "x.xz", [&](const Bytes&) { return withTail(aXz, "!"); }, midStream},
        {"xzOddPadding", "x.xz", [&](const Bytes&) { Bytes b = aXz; b.resize(b.size() + 3, 0); return b; }, badXz},
        // Blocks decoded on other threads fail the same way, whichever block is damaged.
        {"xzBlocksCutInBody", "x.xz", [&](const Bytes&) { return cut(blocksXz, blocksXz.size() / 2); }, midStream},
        {"xzBlocksCutInIndex", "x.xz", [&](const Bytes&) { return cut(blocksXz, blocksXz.size() - 20); }, midStream},
        {"xzBlocksBodyByte", "x.xz", [&](const Bytes&) { return flipped(blocksXz, blocksXz.size() / 2); }, badXz},
        {"xzBlocksLastBlock", "x.xz", [&](const Bytes&) { return flipped(blocksXz, blocksXz.size() - 200); }, badXz},
        {"xzBlocksLastCheckField", "x.xz", [&](const Bytes&) { return flipped(blocksXz, blocksCheck.offset); },
         xzCheckFailure(lastBlockCrc64, fieldText(flipped(blocksXz, blocksCheck.offset), blocksCheck, true))},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.file, c.damage(aGz));
        const std::string checker = c.file.ends_with(".xz") ? "xz" : "gzip";
        EXPECT_NE(tool(checker + " -t " + c.file).exitCode, 0) << "the tool accepts the damaged file";
        std::string failure = c.failure;
        if (failure.empty() && checker == "gzip") {
            ASSERT_NE(tool("gzip -t x.gz").output.find("crc error"), std::string::npos) << "not a plain CRC failure";
            failure = "the compressed image is corrupt (gzip member 1 has CRC-32 " + hex32(crcOf(toolDecoded("x.gz"))) +
                      ", its trailer says " + storedCrc + ")";
        }
        if (failure.empty()) {
            const Bytes decoded = toolDecoded("x.xz");
            ASSERT_EQ(decoded.size(), first.size()) << "the data did not decode to its end";
            failure = xzCheckFailure("CRC-64 " + hex64(lzma_crc64(decoded.data(), decoded.size(), 0)),
                                     fieldText(aXz, aCheck, true));
        }
        const test::StreamContents read = readEveryWay(c.file);
        EXPECT_EQ(read.failure, failure);
        // A gzip trailer, or the check of the last .xz block, that doesn't match data that
        // decoded is told once the data has ended.
        const RawImageFault fault = failure == midStream ? RawImageFault::cutShort
                                    : failure.starts_with("the compressed image is corrupt (")
                                        ? RawImageFault::checksumMismatch
                                        : RawImageFault::undecodable;
        EXPECT_EQ(read.fault, fault);
    }
}

// An .xz whose block needs more memory to decode than the 512 MiB allowed is refused with
// the figure liblzma gives for that block, the one it refused, as a number beside the fault
// that says so (no fault of the file's bytes, nor of its storage): a dictionary of 512 MiB
// needs a little more. Beside it the nearest good file, a dictionary of 384 MiB (the next
// size below that xz writes), which decodes; and the refused block after a small stream,
// which is named, not the stream before it.
TEST_F(CompressedImages, AnXzRefusedForItsMemoryNamesWhatItsBlockNeeds) {
    const test::CommandOutput made =
        tool("xz -T1 --lzma2=dict=512MiB -c a > dict512.xz && xz -T1 --lzma2=dict=384MiB -c a > dict384.xz && "
             "cat a.xz dict512.xz > small-then-dict512.xz && xz --robot --list -vv dict512.xz");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string refused =
        "the compressed image needs 513 MiB of memory to decode, more than the 512 MiB allowed";
    // What liblzma counts for a 512 MiB dictionary, as the xz tool tells it too.
    constexpr std::int64_t needed = 536936504;
    EXPECT_NE(made.output.find("\nsummary\t" + std::to_string(needed) + "\t"), std::string::npos) << made.output;
    const struct {
        const char* file;
        std::string failure;
        Bytes decoded;
        RawImageFault fault;
        std::optional<std::int64_t> memoryNeeded;
    } rows[] = {
        {"dict512.xz", refused, {}, RawImageFault::needsMoreMemory, needed},
        {"small-then-dict512.xz", refused, first, RawImageFault::needsMoreMemory, needed},
        {"dict384.xz", "", first, RawImageFault::reading, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const test::StreamContents read = test::readToEnd(*source(row.file), 65536);
        EXPECT_EQ(read.failure, row.failure);
        EXPECT_EQ(read.fault, row.fault);
        EXPECT_EQ(read.memoryNeeded, row.memoryNeeded);
        // Before a failure, what was handed over is the start of what decodes.
        EXPECT_TRUE(row.failure.empty() ? read.bytes == row.decoded
                                        : read.bytes.size() <= row.decoded.size() &&
                                              std::equal(read.bytes.begin(), read.bytes.end(), row.decoded.begin()))
            << read.bytes.size() << " bytes decoded";
    }
}

TEST_F(CompressedImages, AFailureIsStickyAndCloseEndsTheStream) {
    write("x.gz", cut(file("a.gz"), 1000));
    RawImageOpenResult opened = source("x.gz")->open();
    auto& stream = *std::get<RawImageOpenResult::Opened>(opened.value).stream;
    Bytes buffer(1 << 20);
    RawImageReadResult result = RawImageReadResult::bytes(0);
    while (std::holds_alternative<RawImageReadResult::Bytes>(result.value)) result = stream.read(buffer, 0, 1 << 20);
    const auto midStream = RawImageReadResult::failed("the compressed image ended mid-stream", RawImageFault::cutShort);
    EXPECT_EQ(result, midStream);
    EXPECT_EQ(stream.read(buffer, 0, 0), midStream);
    stream.close();
    EXPECT_EQ(stream.read(buffer, 0, 10), midStream);

    RawImageOpenResult good = source("a.gz")->open();
    auto& goodStream = *std::get<RawImageOpenResult::Opened>(good.value).stream;
    EXPECT_EQ(goodStream.read(buffer, 0, 10), RawImageReadResult::bytes(10));
    goodStream.close();
    goodStream.close();
    EXPECT_EQ(goodStream.read(buffer, 0, 10), RawImageReadResult::endOfStream());
}

TEST(CompressedRawImageSource, WrapsOnlyNamesWithACompressionSuffix) {
    const auto plain = std::make_shared<const DataRawImageSource>(std::vector<std::uint8_t>(3, 1));
    EXPECT_EQ(CompressedRawImageSource::forName("image.gz.iso", plain), plain);
    const auto wrapped = CompressedRawImageSource::forName(" UBUNTU.ISO.GZ ", plain);
    const auto* compressed = dynamic_cast<const CompressedRawImageSource*>(wrapped.get());
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(compressed->compression, ImageCompression::gzip);
    EXPECT_EQ(compressed->compressed, plain);
    EXPECT_EQ(wrapped->sizeBytes(), std::nullopt);
}

// A wrapped stream that fails on its second read and counts how often it is closed.
struct FailingStream final : RawImageStream {
    int reads = 0;
    int* closes;
    explicit FailingStream(int* closeCount) : closes(closeCount) {}
    void close() override { ++*closes; }
    RawImageReadResult readSome(std::span<std::uint8_t> destination) override {
        if (++reads > 1) return RawImageReadResult::failed("read failed: Input/output error");
        const Bytes header{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
        std::copy(header.begin(), header.end(), destination.begin());
        return RawImageReadResult::bytes(static_cast<std::int64_t>(header.size()));
    }
};

TEST(CompressedRawImageStream, PassesOnSourceFailuresAndClosesTheSourceOnce) {
    int closes = 0;
    CompressedRawImageStream stream(std::make_unique<FailingStream>(&closes), ImageCompression::gzip);
    const test::StreamContents read = test::readToEnd(stream, 100);
    EXPECT_EQ(read.failure, "compressed source read failed: read failed: Input/output error");
    EXPECT_EQ(read.fault, RawImageFault::reading) << "a read of the file that failed blames the image";
    stream.close();
    stream.close();
    EXPECT_EQ(closes, 1);

    const auto missing = CompressedRawImageSource::forName("gone.img.xz", std::make_shared<FileRawImageSource>("/nonexistent/gone.img.xz"));
    EXPECT_EQ(test::readToEnd(*missing, 100).failure, "could not open gone.img.xz for reading");
}

TEST(CompressedRawImageStream, DecodesMembersWithEveryOptionalHeaderPart) {
    Bytes data(70000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 / 13);
    using test::gzipCommentFlag, test::gzipExtraFlag, test::gzipHeaderCrcFlag, test::gzipNameFlag;
    Bytes file = test::gzipMember(
        test::gzipHeader(gzipExtraFlag | gzipNameFlag | gzipCommentFlag | gzipHeaderCrcFlag, 0), data);
    const Bytes second = test::gzipMember(test::gzipHeader(gzipExtraFlag | gzipCommentFlag, 9), data);
    file.insert(file.end(), second.begin(), second.end());
    Bytes expected = data;
    expected.insert(expected.end(), data.begin(), data.end());
    const auto source = CompressedRawImageSource::forName("disk.img.gz", std::make_shared<DataRawImageSource>(file));
    for (const std::int64_t perRead : {1, 3, 65536}) {
        SCOPED_TRACE(perRead);
        const auto trickled = std::make_shared<test::TricklingSource>(std::make_shared<DataRawImageSource>(file), perRead);
        const test::StreamContents read = test::readToEnd(CompressedRawImageSource(trickled, ImageCompression::gzip), 8191);
        EXPECT_EQ(read.failure, "");
        EXPECT_TRUE(read.bytes == expected);
    }
    EXPECT_TRUE(test::readToEnd(*source, 1).bytes == expected);
}

}  // namespace
}  // namespace marlowick
