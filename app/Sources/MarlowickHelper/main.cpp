// marlowick-helper: the privileged half of Marlowick. It runs one command per process, as
// root: one JSON command line on standard input, zero or more progress frames and then
// exactly one result frame on standard output, one line each. It reads no argument and no
// file of its own; boot files and the signed registry arrive inside the command. Of its
// environment it reads only PKEXEC_UID: started through pkexec, it opens the files the
// command names (boot files, images) with the rights of that user, never with root's; a
// plain child of root (no PKEXEC_UID) opens them as root. Exit status 1 when no command
// line arrived, else 0 whatever the result.
//
// Two threads: the main thread reads the command (and whatever came with it), runs it and
// writes every frame; after that, a watcher thread reads the rest of standard input and
// sets the cancel latch when the cancel line comes. The latch is the only state both
// touch. SIGTERM before the command line ends the helper at once as if no command had
// come; after it, SIGTERM cancels the command as the cancel line does. SIGINT and SIGHUP
// are ignored.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "Diagnostics/MarlowickLog.hpp"
#include "Exfat/DefaultExfatFormatter.hpp"
#include "Fat32/DefaultFat32Formatter.hpp"
#include "Format/DriveFormatter.hpp"
#include "HelperEngine/FileRawImageSourceProvider.hpp"
#include "HelperEngine/FsuidFileOpener.hpp"
#include "HelperEngine/KeepingFileOpener.hpp"
#include "HelperWire/HelperCancelLatch.hpp"
#include "HelperWire/HelperEngineRunner.hpp"
#include "HelperWire/HelperLineCoding.hpp"
#include "HelperWire/HelperLineReader.hpp"
#include "HelperWire/HelperLineWriter.hpp"
#include "HelperWire/HelperWireCodec.hpp"
#include "HelperEngine/MarlowickEngineRunner.hpp"
#include "HelperWire/MarlowickHelper.hpp"
#include "HelperEngine/RawDiskBlockDeviceProvider.hpp"
#include "Block/SysfsDeviceProbe.hpp"
#include "Block/SysfsSourceVolumeProbe.hpp"
#include "HelperEngine/VerifyingEngineRunner.hpp"
#include "Image/RawImageWriter.hpp"
#include "Install/VentoyInstaller.hpp"

namespace {

using namespace marlowick;

constexpr std::string_view noCommandDetail = "helper received no command on stdin";

// How the files a command names are opened: with the rights of the user in PKEXEC_UID, or
// with root's own when the helper was not started through pkexec. A PKEXEC_UID that is no
// number, or names no user the system knows, leaves no rights to open with: every such
// open is refused. Every file opened through it stays open until the process ends, after
// its answer: a close on a stalled mount would hold the result frame.
std::shared_ptr<const FileOpener> callerFileOpener() {
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    if (pkexecUid == nullptr) return std::make_shared<const KeepingFileOpener>();
    const std::optional<uid_t> uid = FsuidFileOpener::parseUid(pkexecUid);
    return std::make_shared<const KeepingFileOpener>(
        std::make_shared<const FsuidFileOpener>(uid ? FsuidFileOpener::identityOf(*uid) : std::nullopt));
}

// The engine behind a re-identification of the target: raw disks, image files, the Ventoy
// installer, the drive formatter and the raw image writer, all writing 1024 sectors at a
// time. A raw-write image that lies on the target disk is refused before the disk is
// unmounted: writing would end in an unreadable image, with the user's volume gone.
std::unique_ptr<HelperEngineRunner> makeRunner() {
    constexpr std::int64_t chunkSectors = 1024;
    const std::shared_ptr<const FileOpener> callerFiles = callerFileOpener();
    auto engine = std::make_shared<MarlowickEngineRunner>(
        std::make_shared<RawDiskBlockDeviceProvider>(), std::make_shared<FileRawImageSourceProvider>(callerFiles),
        VentoyInstaller(std::make_shared<const DefaultExfatFormatter>(),
                        std::make_shared<const DefaultFat32Formatter>(chunkSectors), chunkSectors),
        DriveFormatter(std::make_shared<const DefaultExfatFormatter>(), chunkSectors), RawImageWriter(chunkSectors),
        std::make_shared<SysfsSourceVolumeProbe>(), callerFiles);
    return std::make_unique<VerifyingEngineRunner>(std::move(engine), std::make_shared<SysfsDeviceProbe>());
}

// Writes frames to standard output, one whole line each. Once a write fails (the
// application closed its end: EPIPE, SIGPIPE being ignored), the running command is asked
// to stop, so that it ends at its next chunk and closes the drive cleanly; later frames
// are dropped. Used by the main thread only.
class FrameOutput {
public:
    void emit(const HelperWireFrame& frame) {
        if (gone) return;
        // A frame that cannot be encoded goes out as an empty line, which the application skips.
        if (writeHelperLine(STDOUT_FILENO, encodeJson(frame).value_or(std::string()))) return;
        gone = true;
        if (latch != nullptr) latch->cancel();
    }
    void cancelOnFailure(HelperCancelLatch& cancelLatch) { latch = &cancelLatch; }

private:
    bool gone = false;
    HelperCancelLatch* latch = nullptr;
};

// Whether the watch for the cancel ends with this read of a line after the command: at the
// exact cancel line, which sets the latch, or at the end of input, latch untouched. Any
// other line, a second command included, is dropped.
bool endsCancelWatch(const HelperLineReadResult& next, HelperCancelLatch& latch) {
    if (std::holds_alternative<HelperEndOfInput>(next)) return true;
    const auto* line = std::get_if<HelperLine>(&next);
    if (line == nullptr || !HelperLineCoding::isCancelFrame(line->bytes)) return false;
    latch.cancel();
    return true;
}

// The lines that arrived with the command, read before it runs: a cancel line sent in the
// same write as the command is seen before the engine first asks, not whenever the watcher
// thread comes to it. True when the watch is over already.
bool takeLinesSentWithCommand(HelperLineReader& reader, HelperCancelLatch& latch) {
    while (std::optional<HelperLineReadResult> next = reader.nextWithoutWaiting()) {
        if (endsCancelWatch(*next, latch)) return true;
    }
    return false;
}

// Reads the lines after the command until the watch ends.
void watchForCancel(HelperLineReader& reader, HelperCancelLatch& latch) {
    while (!endsCancelWatch(reader.next(), latch)) {
    }
}

// The no-command answer, one whole line made before SIGTERM is taken, so that the signal
// handler only has to write it.
std::string noCommandLine;

HelperWireFrame noCommandFrame() {
    return {HelperWireFrame::Result{
        HelperResult::failed(HelperCommandError::MalformedCommand{std::string(noCommandDetail)})}};
}

// Whether standard input has given its first line (or ended): until then, a SIGTERM answers
// as for no command and ends the helper itself; from then on, the command's cancel check
// sees it. Taken once, by the first of the handler and the main thread to get there.
enum CommandPhase : int { awaitingCommand, commandRead, answeredBySignal };
std::atomic<int> commandPhase{awaitingCommand};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free phase");

// Set by SIGTERM once the command line is read (a shutdown, an administrator's kill): the
// running command ends through its cancel, as after the cancel line, and closes the drive
// cleanly.
volatile std::sig_atomic_t terminationRequested = 0;

// Only async-signal-safe calls: write(2) of a line made beforehand, and _exit(2).
extern "C" void requestTermination(int) {
    int expected = awaitingCommand;
    if (commandPhase.compare_exchange_strong(expected, answeredBySignal)) {
        const char* bytes = noCommandLine.data();
        std::size_t left = noCommandLine.size();
        while (left > 0) {
            const ssize_t put = ::write(STDOUT_FILENO, bytes, left);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;
            bytes += put;
            left -= static_cast<std::size_t>(put);
        }
        ::_exit(EXIT_FAILURE);
    }
    terminationRequested = 1;
}

// SIGINT and SIGHUP are a terminal's (Ctrl-C, a closed window) and meant for the
// application, which stops the helper through its cancel line: ignored, so that they never
// kill a write half-way. SIGTERM asks for the cancel itself. SA_RESTART: once a command
// runs, the signal must not fail a read of the image, a write to the drive or the
// watcher's read; before it, the handler ends the process and never returns.
void takeSignals() {
    noCommandLine = encodeJson(noCommandFrame()).value_or(std::string()) + "\n";
    std::signal(SIGPIPE, SIG_IGN);  // a reader that has gone away: EPIPE, handled by FrameOutput
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    struct sigaction termination {};
    termination.sa_handler = requestTermination;
    sigemptyset(&termination.sa_mask);
    termination.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &termination, nullptr);
}

// The first line is in (or standard input ended): SIGTERM goes to the cancel check from
// now on. When the handler was first, it is writing its answer on another thread and ends
// the process; this thread must add nothing to standard output.
void takeCommandPhase() {
    int expected = awaitingCommand;
    if (commandPhase.compare_exchange_strong(expected, commandRead)) return;
    for (;;) ::pause();
}

// Ends the process without running destructors: the watcher may still sit in read() on
// the reader, or be about to set the latch, and must not find them destroyed. Every frame
// went out through write(2), so nothing is buffered.
[[noreturn]] void finish(int status) { std::_Exit(status); }

}  // namespace

int main() {
    takeSignals();

    const std::unique_ptr<HelperEngineRunner> runner = makeRunner();
    MarlowickLog::processStarted(MarlowickHelper::executableName, MarlowickHelper::version);
    HelperLineReader stdinReader(STDIN_FILENO);
    FrameOutput output;

    HelperLineReadResult first = stdinReader.next();
    takeCommandPhase();
    const auto* commandLine = std::get_if<HelperLine>(&first);
    if (std::holds_alternative<HelperEndOfInput>(first) || (commandLine != nullptr && commandLine->bytes.empty())) {
        output.emit(noCommandFrame());
        finish(EXIT_FAILURE);
    }

    HelperCancelLatch cancelLatch;
    output.cancelOnFailure(cancelLatch);
    if (!takeLinesSentWithCommand(stdinReader, cancelLatch)) {
        try {
            // The reader passes to the watcher here; the main thread never reads again.
            std::thread(watchForCancel, std::ref(stdinReader), std::ref(cancelLatch)).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the command still runs, it just cannot be cancelled.
        }
    }

    // A line too long to keep is no command either; it is answered as undecodable.
    const HelperResult result = HelperLineCoding::handle(
        commandLine != nullptr ? std::string_view(commandLine->bytes) : std::string_view(), *runner,
        [&output](const HelperProgress& progress) { output.emit({HelperWireFrame::Progress{progress}}); },
        [&cancelLatch] { return cancelLatch.isCancelled() || terminationRequested != 0; });
    output.emit({HelperWireFrame::Result{result}});
    finish(EXIT_SUCCESS);
}
