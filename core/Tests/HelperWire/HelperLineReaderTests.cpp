/*
 * Tests line framing over real pipes. HelperLineReader splits a byte stream at each '\n' and
 * reports lines longer than its cap as HelperLineTooLong, then reads on. It returns
 * HelperEndOfInput once the write end is closed and every byte is used. PipeFeed writes chunks
 * from another thread so line boundaries fall anywhere between reads, while Pipe is written from
 * the test thread to pin down what nextWithoutWaiting sees. Further tests cover reads interrupted
 * by a signal, the exact cancel frame with HelperCancelLatch, and writeHelperLine, whose lines the
 * reader must split back whole.
 */
#include "HelperWire/HelperLineReader.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "HelperWire/HelperCancelLatch.hpp"
#include "HelperWire/HelperLineCoding.hpp"
#include "HelperWire/HelperLineWriter.hpp"

namespace marlowick {
namespace {

// A real pipe whose write end is fed, chunk by chunk, by a writer thread and closed after
// the last chunk; the test reads the other end.
class PipeFeed {
public:
    // Throws if the pipe can't be made, so no test runs on a bad descriptor.
    explicit PipeFeed(std::vector<std::string> chunks) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        readEnd = fds[0];
        // The thread owns the write end and the chunks, and loops over short writes. It gives up
        // on a chunk when write returns 0 or fails, and yields between chunks so they tend to
        // reach the reader in separate reads. Closing the write end is what lets the reader see
        // end of input.
        writer = std::thread([writeEnd = fds[1], parts = std::move(chunks)] {
            for (const std::string& part : parts) {
                std::size_t done = 0;
                while (done < part.size()) {
                    const ssize_t put = ::write(writeEnd, part.data() + done, part.size() - done);
                    if (put <= 0) break;
                    done += static_cast<std::size_t>(put);
                }
                std::this_thread::yield();
            }
            ::close(writeEnd);
        });
    }
    // Joins the writer first, so its write end is closed before the read end is.
    ~PipeFeed() {
        writer.join();
        ::close(readEnd);
    }
    PipeFeed(const PipeFeed&) = delete;
    PipeFeed& operator=(const PipeFeed&) = delete;
    [[nodiscard]] int fd() const { return readEnd; }

private:
    int readEnd = -1;
    std::thread writer;
};

// Calls next() until end of input; that final HelperEndOfInput is kept as the last element.
std::vector<HelperLineReadResult> readAll(HelperLineReader& reader) {
    std::vector<HelperLineReadResult> results;
    for (;;) {
        results.push_back(reader.next());
        if (std::holds_alternative<HelperEndOfInput>(results.back())) return results;
    }
}

// Shorthand for an expected HelperLine holding these bytes.
HelperLineReadResult line(std::string bytes) { return HelperLine{std::move(bytes)}; }

struct FramingCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<HelperLineReadResult> expected;  // without the final end of input
};

class HelperLineReaderFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(HelperLineReaderFraming, SplitsAtEveryNewline) {
    const FramingCase& c = GetParam();
    PipeFeed feed(c.chunks);
    // A cap of 64 bytes, which the cases below straddle with lines of exactly 64 and 65 bytes.
    HelperLineReader reader(feed.fd(), 64);
    std::vector<HelperLineReadResult> results = readAll(reader);
    ASSERT_TRUE(std::holds_alternative<HelperEndOfInput>(results.back()));
    results.pop_back();
    EXPECT_EQ(results, c.expected);
    // After the end it keeps saying so.
    EXPECT_EQ(reader.next(), HelperLineReadResult(HelperEndOfInput{}));
}

// Exactly the cap, and one byte over it.
const std::string long64(64, 'x');
const std::string long65(65, 'y');

// At the cap of 64, a 64-byte line is returned, while a 65-byte one gives HelperLineTooLong{64}
// and everything up to the next '\n' is dropped. In overLongAcrossManyChunks, the three 65-byte
// chunks and "tail" therefore make one dropped line, and "after" follows. A last line without a
// newline is still returned, and '\r' and NUL bytes stay in the line.
INSTANTIATE_TEST_SUITE_P(
    Pipes, HelperLineReaderFraming,
    ::testing::Values(
        FramingCase{"lastLineWithoutNewline", {"a\nb"}, {line("a"), line("b")}},
        FramingCase{"twoEmptyLines", {"\n\n"}, {line(""), line("")}},
        FramingCase{"nothing", {}, {}},
        FramingCase{"carriageReturnKept", {"a\r\n"}, {line("a\r")}},
        FramingCase{"chunkedMidLine", {"{\"can", "cel\":", "true}\n{", "}\n"}, {line("{\"cancel\":true}"), line("{}")}},
        FramingCase{"byteByByte", {"a", "b", "\n", "\n", "c"}, {line("ab"), line(""), line("c")}},
        FramingCase{"lineAtTheCap", {long64 + "\n"}, {line(long64)}},
        FramingCase{"overLongLineDroppedThenReadingGoesOn",
                    {long65.substr(0, 30), long65.substr(30) + "\nnext\n"},
                    {HelperLineTooLong{64}, line("next")}},
        FramingCase{"overLongAcrossManyChunks",
                    {long65, long65, long65, "tail\nafter"},
                    {HelperLineTooLong{64}, line("after")}},
        FramingCase{"overLongLastLine", {"ok\n", long65 + long65}, {line("ok"), HelperLineTooLong{64}}},
        FramingCase{"nulBytesKept", {std::string("a\0b\n", 4)}, {line(std::string("a\0b", 3))}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HelperLineReader, ReturnsLinesLongerThanOneReadWhole) {
    // 3 * 4096 + 17 = 12305 bytes. A reader built without a cap argument must return this whole,
    // both with its newline and as a last line without one.
    const std::string big(3 * 4096 + 17, 'z');
    PipeFeed feed({big + "\n", big});
    HelperLineReader reader(feed.fd());
    EXPECT_EQ(reader.next(), line(big));
    EXPECT_EQ(reader.next(), line(big));
    EXPECT_EQ(reader.next(), HelperLineReadResult(HelperEndOfInput{}));
}

// A pipe written from the test's own thread, so that what has arrived is known exactly.
struct Pipe {
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        readEnd = fds[0];
        writeEnd = fds[1];
    }
    ~Pipe() {
        ::close(readEnd);
        closeWriteEnd();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void put(const std::string& bytes) const {
        ASSERT_EQ(::write(writeEnd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Sets the descriptor to -1 so the destructor's second call closes nothing.
    void closeWriteEnd() {
        if (writeEnd >= 0) ::close(writeEnd);
        writeEnd = -1;
    }
    int readEnd = -1;
    int writeEnd = -1;
};

// What came with a line in the same write is had at once; a line not whole yet, or nothing
// at all, is waited for by nobody: the call answers none and keeps the part it has.
TEST(HelperLineReader, TakesWithoutWaitingOnlyWhatHasArrived) {
    Pipe pipe;
    HelperLineReader reader(pipe.readEnd);
    // Nothing has been written yet, so the call returns at once with nullopt.
    EXPECT_EQ(reader.nextWithoutWaiting(), std::nullopt);

    const std::string command(5000, 'c');  // longer than one read
    // A single write carries the long command, the cancel frame and the start of a third line.
    pipe.put(command + "\n" + std::string(HelperLineCoding::cancelFrame) + "\npart");
    EXPECT_EQ(reader.next(), line(command));
    // The cancel line came in the same write, so it is already available without waiting.
    EXPECT_EQ(reader.nextWithoutWaiting(), line(std::string(HelperLineCoding::cancelFrame)));
    // "part" has no newline yet, so the call gives nullopt and holds those bytes for the next
    // call.
    EXPECT_EQ(reader.nextWithoutWaiting(), std::nullopt);

    pipe.put("ial\n");
    EXPECT_EQ(reader.nextWithoutWaiting(), line("partial"));
    pipe.put("last");
    pipe.closeWriteEnd();
    // Once the write end is closed, the unterminated "last" is given as a line, and end of input
    // follows from both calls.
    EXPECT_EQ(reader.nextWithoutWaiting(), line("last"));
    EXPECT_EQ(reader.nextWithoutWaiting(), HelperLineReadResult(HelperEndOfInput{}));
    EXPECT_EQ(reader.next(), HelperLineReadResult(HelperEndOfInput{}));
}

void ignoreSignal(int) {}

TEST(HelperLineReader, ASignalDuringReadIsNoEndOfInput) {
    // Without SA_RESTART, a signal makes read() fail with EINTR; the reader must read on.
    struct sigaction action {};
    struct sigaction previous {};
    // sa_flags stays zero from the {} initialiser, so SA_RESTART is not set.
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::atomic<bool> done{false};
    // The signals are aimed at this thread, the one that blocks in reader.next() below.
    const pthread_t readerThread = ::pthread_self();
    std::thread poker([&] {
        // Interrupt the blocked read several times before any byte arrives.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::pthread_kill(readerThread, SIGUSR1);
        }
        const std::string text = "late\n";
        EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fds[1]);
        done = true;
    });
    HelperLineReader reader(fds[0]);
    EXPECT_EQ(reader.next(), line("late"));
    EXPECT_EQ(reader.next(), HelperLineReadResult(HelperEndOfInput{}));
    poker.join();
    ::close(fds[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(done);
}

TEST(HelperLineCoding, CancelLineIsExactlyFifteenBytes) {
    EXPECT_EQ(HelperLineCoding::cancelFrame, std::string_view("{\"cancel\":true}"));
    EXPECT_EQ(HelperLineCoding::cancelFrame.size(), 15u);
    // Matching is by exact bytes. Added spaces, a trailing '\r' or space, false, a capital letter
    // and the empty string are all rejected.
    EXPECT_TRUE(HelperLineCoding::isCancelFrame("{\"cancel\":true}"));
    for (const char* other : {"{ \"cancel\": true}", "{\"cancel\":true}\r", "{\"cancel\":true} ", "{\"cancel\":false}",
                              "{\"Cancel\":true}", ""}) {
        EXPECT_FALSE(HelperLineCoding::isCancelFrame(other)) << other;
    }

    // Through a real pipe: the cancel line arrives after a command line.
    PipeFeed feed({"{\"x\":1}\n", std::string(HelperLineCoding::cancelFrame), "\n"});
    HelperLineReader reader(feed.fd());
    HelperCancelLatch latch;
    for (auto result = reader.next(); !std::holds_alternative<HelperEndOfInput>(result); result = reader.next()) {
        if (const auto* got = std::get_if<HelperLine>(&result); got && HelperLineCoding::isCancelFrame(got->bytes)) {
            latch.cancel();
        }
    }
    EXPECT_TRUE(latch.isCancelled());
}

TEST(HelperLineCoding, EncodesOneLineAndDecodesOnlyWholeValues) {
    // The newline inside "a\nb" must be escaped, leaving the terminator as the only newline in the
    // frame.
    const auto encoded = HelperLineCoding::encodeLine(std::vector<std::string>{"a\nb", "/dev/sdb"});
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(encoded->back(), '\n');
    EXPECT_EQ(encoded->find('\n'), encoded->size() - 1);
    const auto decoded = HelperLineCoding::decodeLine<std::vector<std::string>>(
        std::string_view(*encoded).substr(0, encoded->size() - 1));
    EXPECT_EQ(decoded, (std::vector<std::string>{"a\nb", "/dev/sdb"}));
    // One element of the wrong type makes the whole decode fail rather than giving a partial
    // vector.
    EXPECT_EQ(HelperLineCoding::decodeLine<std::vector<std::string>>("[\"a\",1]"), std::nullopt);
    // A lone 0xFF byte, which never appears in UTF-8 text, makes encoding fail with nullopt.
    EXPECT_EQ(HelperLineCoding::encodeLine(std::string("\xff")), std::nullopt);
}

TEST(HelperLineWriter, WritesWholeLinesThatTheReaderSplitsBack) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string big(200 * 1024, 'q');  // more than the pipe holds: the writer must go on after short writes
    // The writer runs on its own thread because this thread's reader must drain the pipe for the
    // big line to get through.
    std::thread writer([&] {
        EXPECT_TRUE(writeHelperLine(fds[1], std::string(HelperLineCoding::cancelFrame)));
        EXPECT_TRUE(writeHelperLine(fds[1], big));
        // An empty line is still written as its newline and read back as line("").
        EXPECT_TRUE(writeHelperLine(fds[1], ""));
        ::close(fds[1]);
    });
    HelperLineReader reader(fds[0]);
    EXPECT_EQ(reader.next(), line(std::string(HelperLineCoding::cancelFrame)));
    EXPECT_EQ(reader.next(), line(big));
    EXPECT_EQ(reader.next(), line(""));
    EXPECT_EQ(reader.next(), HelperLineReadResult(HelperEndOfInput{}));
    writer.join();
    ::close(fds[0]);

    // The reader's end is gone: the write fails instead of reporting success.
    int gone[2];
    ASSERT_EQ(::pipe2(gone, O_CLOEXEC), 0);
    ::close(gone[0]);
    // With SIGPIPE ignored, writing to a pipe with no reader fails with an error instead of ending
    // the process; the old handler is restored afterwards.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(writeHelperLine(gone[1], "lost"));
    ::signal(SIGPIPE, previous);
    ::close(gone[1]);
}

TEST(HelperCancelLatch, StaysSetOnceSetFromAnotherThread) {
    HelperCancelLatch fresh;
    EXPECT_FALSE(fresh.isCancelled());
    HelperCancelLatch latch;
    std::thread setter([&] {
        latch.cancel();
        // A second cancel() leaves the latch set.
        latch.cancel();
    });
    setter.join();
    EXPECT_TRUE(latch.isCancelled());
    // Cancelling one latch leaves another instance untouched.
    EXPECT_FALSE(fresh.isCancelled());
}

}  // namespace
}  // namespace marlowick
