/*
 * Tests that XzImageIndex gives the total decoded size of a file of concatenated xz streams by
 * reading only their ends through positioned reads. A fixture compresses real data with the xz
 * tool, and a counting stream records how many reads and bytes the index asked for. Results fall
 * into three cases: a size; Damaged for anything that isn't whole xz; and Unread when a limit runs
 * out or the stream can't be read at an offset.
 */
#include "Image/XzImageIndex.hpp"

#include <gtest/gtest.h>

#include <random>

#include "Image/DataRawImageSource.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A stream over bytes in memory that counts what its readAt was asked for.
class CountingStream final : public RawImageStream {
public:
    // The content is handed to DataRawImageStream as a shared const buffer.
    explicit CountingStream(Bytes content) : inner(std::make_shared<const Bytes>(std::move(content))) {}
    void close() override { inner.close(); }
    // Every positioned read counts, even one that fails or hits the end; only a successful read
    // adds its byte count to bytesRead.
    RawImageReadResult readAt(std::span<std::uint8_t> into, std::int64_t offset) override {
        ++reads;
        RawImageReadResult result = inner.readAt(into, offset);
        if (const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&result.value)) bytesRead += bytes->count;
        return result;
    }
    int reads = 0;
    std::int64_t bytesRead = 0;

protected:
    // Sequential reads pass straight through uncounted, so reads and bytesRead measure only the
    // offset reads the index makes.
    RawImageReadResult readSome(std::span<std::uint8_t> destination) override {
        return inner.read(destination, 0, static_cast<std::int64_t>(destination.size()));
    }

private:
    DataRawImageStream inner;
};

// Three parts of an image in their own .xz files, made by the xz tool: 1 MiB that xz can
// only store, a text part and an empty one.
class XzFiles : public ::testing::Test {
protected:
    // Runs before each test: skips when xz is missing, writes the three parts, then compresses
    // each part separately and the noise once more as a multi-block stream.
    void SetUp() override {
        MARLOWICK_REQUIRE_TOOL("xz");
        Bytes noise(1 << 20);
        // Seed 7 makes the 1 MiB of noise the same on every run.
        std::mt19937 random(7);
        for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
        test::writeFile(dir.file("noise"), noise);
        std::string text;
        // The 20000 numbered lines repeat enough to compress well, so text.xz is much smaller than
        // its decoded size.
        for (int line = 0; line < 20000; ++line) text += "sector " + std::to_string(line) + " of the image\n";
        test::writeFile(dir.file("text"), Bytes(text.begin(), text.end()));
        test::writeFile(dir.file("empty"), Bytes{});
        sizes = {static_cast<std::int64_t>(noise.size()), static_cast<std::int64_t>(text.size())};
        const test::CommandOutput made = tool(
            "xz -c noise > noise.xz && xz -c text > text.xz && xz -c empty > empty.xz && "
            "xz -T2 --block-size=64KiB -c noise > blocks.xz");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }

    test::CommandOutput tool(const std::string& command) const {
        // Commands run in the temporary directory so they can use bare file names; the path is
        // single-quoted for the shell.
        return test::runCommand("cd '" + dir.path().string() + "' && " + command);
    }
    Bytes file(const std::string& name) const { return test::readFile(dir.file(name)); }
    // Concatenates the parts in order, making a file of several xz streams, or of streams with
    // padding or garbage between them.
    static Bytes joined(std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }
    // Gives the index a fresh counting stream and the content's full length, with default limits
    // unless a test passes tighter ones.
    static std::optional<std::int64_t> decodedBytes(Bytes content, const XzImageIndex::Limits& limits = {}) {
        const auto size = static_cast<std::int64_t>(content.size());
        CountingStream stream(std::move(content));
        return XzImageIndex::decodedBytes(stream, size, limits);
    }
    static XzImageIndex::Reading reading(Bytes content, const XzImageIndex::Limits& limits = {}) {
        const auto size = static_cast<std::int64_t>(content.size());
        CountingStream stream(std::move(content));
        return XzImageIndex::read(stream, size, limits);
    }

    test::TempDir dir;
    std::vector<std::int64_t> sizes;  // of noise and text
};

TEST_F(XzFiles, GiveTheDecodedSizeOfEveryStream) {
    const Bytes noise = file("noise.xz"), text = file("text.xz"), empty = file("empty.xz");
    // Stream padding is zero bytes in multiples of four: 4 and 12 are accepted here, while the 3
    // in the damaged test is not.
    const Bytes padding(4, 0), longPadding(12, 0);
    // The empty stream adds nothing, so noise, empty and text together decode to sizes[0] +
    // sizes[1]; identical streams each count, so text twice gives 2 * sizes[1].
    const std::int64_t both = sizes[0] + sizes[1];
    const struct {
        const char* name;
        Bytes content;
        std::int64_t expected;
    } cases[] = {
        {"one stream", noise, sizes[0]},
        {"one stream of many blocks", file("blocks.xz"), sizes[0]},
        {"an empty stream", empty, 0},
        {"three streams", joined({noise, empty, text}), both},
        {"stream padding between and after", joined({text, padding, noise, longPadding}), both},
        {"the same stream twice", joined({text, text}), 2 * sizes[1]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedBytes(c.content), std::optional<std::int64_t>(c.expected));
    }
}

// Whatever the damage, the answer is that the file is damaged: never a size, a wrong one or
// a crash, and never a limit or a read failure, which leave a file that may be whole.
TEST_F(XzFiles, AreDamagedWhenNotWholeXz) {
    const Bytes noise = file("noise.xz"), text = file("text.xz");
    // XORs 0x40 into the byte fromEnd bytes before the end: 6 lands inside the 12-byte stream
    // footer, and 14 falls just before it, in the index.
    const auto flipped = [](Bytes bytes, std::size_t fromEnd) {
        bytes[bytes.size() - fromEnd] ^= 0x40;
        return bytes;
    };
    // Drops count bytes from the end.
    const auto cut = [](const Bytes& bytes, std::ptrdiff_t count) { return Bytes(bytes.begin(), bytes.end() - count); };
    const std::string tail = "not xz";
    const struct {
        const char* name;
        Bytes content;
    } cases[] = {
        {"nothing", Bytes{}},
        {"not xz at all", Bytes(tail.begin(), tail.end())},
        {"truncated by a byte", cut(noise, 1)},
        {"a flipped footer", flipped(noise, 6)},
        {"a flipped index", flipped(text, 14)},
        {"a flipped footer in the first of two", joined({flipped(text, 6), noise})},
        {"padding not a multiple of four", joined({text, Bytes(3, 0), noise})},
        {"garbage after the last stream", joined({text, Bytes(tail.begin(), tail.end())})},
        {"a stream header alone", Bytes(noise.begin(), noise.begin() + 12)},
        {"cut off half-way", cut(noise, static_cast<std::ptrdiff_t>(noise.size() / 2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const XzImageIndex::Reading found = reading(c.content);
        // On failure, render(found) shows the result that came back instead of Damaged.
        EXPECT_TRUE(std::holds_alternative<XzImageIndex::Reading::Damaged>(found.value)) << render(found);
    }
}

// Three streams make about 2 MiB, of which the index must read less than a quarter, so it has to
// reach each stream's end without decoding the stream. The counts from that run then set limits
// one below what it used, and a reading stopped by a limit is Unread, not Damaged.
TEST_F(XzFiles, ReadOnlyTheirEndsWithinTheBounds) {
    const Bytes content = joined({file("noise.xz"), file("text.xz"), file("noise.xz")});
    const auto size = static_cast<std::int64_t>(content.size());

    CountingStream looked(content);
    EXPECT_EQ(XzImageIndex::decodedBytes(looked, size), 2 * sizes[0] + sizes[1]);
    EXPECT_LT(looked.bytesRead, size / 4) << "read " << looked.bytesRead << " of " << size << " bytes";

    const struct {
        const char* name;
        XzImageIndex::Limits limits;
    } tooTight[] = {
        {"reads", {.maxReads = looked.reads - 1}},
        {"bytes read", {.maxBytesRead = looked.bytesRead - 1}},
        {"index memory", {.memoryBytes = 1}},
    };
    for (const auto& c : tooTight) {
        SCOPED_TRACE(c.name);
        const XzImageIndex::Reading found = reading(content, c.limits);
        EXPECT_TRUE(std::holds_alternative<XzImageIndex::Reading::Unread>(found.value)) << render(found);
    }
    // Small looks take more of them, to the same answer.
    EXPECT_EQ(decodedBytes(content, {.readBytes = 7}), 2 * sizes[0] + sizes[1]);
}

// A stream that cannot read at an offset, or whose read fails, gives no size, and no
// verdict on the file either.
TEST(XzImageIndex, LeavesUnreadWhatItCannotRead) {
    // Sequential overrides only readSome and leaves readAt to RawImageStream's own; Failing fails
    // every positioned read with an I/O error.
    struct Sequential final : RawImageStream {
        void close() override {}
        RawImageReadResult readSome(std::span<std::uint8_t>) override { return RawImageReadResult::endOfStream(); }
    } sequential;
    struct Failing final : RawImageStream {
        void close() override {}
        RawImageReadResult readSome(std::span<std::uint8_t>) override { return RawImageReadResult::endOfStream(); }
        RawImageReadResult readAt(std::span<std::uint8_t>, std::int64_t) override {
            return RawImageReadResult::failed("read failed: errno 5 (Input/output error)");
        }
    } failing;
    for (RawImageStream* stream : {static_cast<RawImageStream*>(&sequential), static_cast<RawImageStream*>(&failing)}) {
        // 4096 is only the size claimed for the file; neither stream yields bytes at an offset, so
        // the result must be Unread rather than Damaged.
        const XzImageIndex::Reading found = XzImageIndex::read(*stream, 4096);
        EXPECT_TRUE(std::holds_alternative<XzImageIndex::Reading::Unread>(found.value)) << render(found);
    }
}

}  // namespace
}  // namespace marlowick
