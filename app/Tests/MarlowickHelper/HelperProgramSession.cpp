/*
 * Runs the helper program as a child process for tests and talks to it line by line. The
 * constructor launches the child and wraps its output descriptor in a line reader. send writes to
 * the child's input, and nextLine and finish read lines back. The probe methods watch the child
 * through /proc and waitid without reading its input or reaping it. finish has to come last: it
 * closes the input, drains the output and reaps the child. runHelperProgram wraps one send plus
 * finish, feedHelperProgram goes through a shell pipe instead, and framesOf decodes the collected
 * lines.
 */
#include "HelperProgramSession.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

#include "HelperWire/HelperWireCodec.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick::test {
namespace {

// Asks `holds` every few milliseconds until it answers yes or `limit` has passed.
template <class Check>
bool within(std::chrono::seconds limit, const Check& holds) {
    // The deadline is fixed once, and holds() is asked before the deadline is compared, so even a
    // zero limit checks the condition once.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (holds()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

HelperProcess launchHelper() {
    auto launched = HelperProcess::launch({helperProgramPath});
    // launch yields either the process or an errno value. The errno case becomes an exception, so
    // a session never exists without a child.
    if (auto* error = std::get_if<int>(&launched)) {
        throw std::runtime_error("cannot start " + std::string(helperProgramPath) + ": errno " + std::to_string(*error));
    }
    return std::move(std::get<HelperProcess>(launched));
}

}  // namespace

// process is declared before reader, so it is built first and the reader receives a live
// descriptor.
HelperProgramSession::HelperProgramSession() : process(launchHelper()), reader(process.outputDescriptor()) {}

void HelperProgramSession::send(const std::string& bytes) {
    // A failed write is a non-fatal failure, so the test goes on and its later checks still
    // report.
    if (!process.writeLine(bytes)) ADD_FAILURE() << "the helper no longer reads its input";
}

void HelperProgramSession::signal(int number) const {
    if (::kill(process.processId(), number) != 0) ADD_FAILURE() << "could not signal the helper";
}

bool HelperProgramSession::catchesWithin(int number, std::chrono::seconds limit) const {
    const std::string status = "/proc/" + std::to_string(process.processId()) + "/status";
    return within(limit, [&] {
        std::ifstream file(status);
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            // SigCgt is a hexadecimal mask with bit n−1 standing for signal n. For example, signal
            // 15 is bit 14, mask 0x4000. stoull skips the tab after the seven-character prefix.
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            return ((caught >> (number - 1)) & 1U) != 0;
        }
        // A missing SigCgt line, for instance when the file cannot be read, counts as "not yet",
        // so polling goes on until the limit.
        return false;
    });
}

void HelperProgramSession::limitOutputToOnePage() const {
    if (::fcntl(process.outputDescriptor(), F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE))) < 0) {
        ADD_FAILURE() << "could not shrink the helper's output pipe";
    }
}

bool HelperProgramSession::readsInputWithin(std::chrono::seconds limit) const {
    // Another reader's descriptor of the helper's input pipe, only asked how much it holds.
    const std::string input = "/proc/" + std::to_string(process.processId()) + "/fd/0";
    // O_NONBLOCK keeps the open of the pipe from waiting, and this descriptor is never read from.
    const int pipe = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0) return false;
    const bool drained = within(limit, [&] {
        int pending = -1;
        return ::ioctl(pipe, FIONREAD, &pending) == 0 && pending == 0;
    });
    ::close(pipe);
    return drained;
}

bool HelperProgramSession::endsWithin(std::chrono::seconds limit) const {
    return within(limit, [&] {
        siginfo_t info{};
        // WNOWAIT leaves the ended child unreaped for finish's wait. With WNOHANG, a running child
        // makes waitid return 0 with si_pid still 0, hence the pid check.
        return ::waitid(P_PID, static_cast<id_t>(process.processId()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == process.processId();
    });
}

std::optional<std::string> HelperProgramSession::nextLine() {
    HelperLineReadResult next = reader.next();
    if (auto* line = std::get_if<HelperLine>(&next)) return std::move(line->bytes);
    // Any other result ends the lines without a failure.
    if (std::holds_alternative<HelperLineTooLong>(next)) ADD_FAILURE() << "the helper wrote an over-long line";
    return std::nullopt;
}

std::vector<std::string> HelperProgramSession::finish(int& exitStatus) {
    // Closing the input first gives the helper end of input, so it can finish and close its
    // output; otherwise draining could wait on a helper that is itself waiting for input.
    process.closeInput();
    std::vector<std::string> lines;
    // After closeOutput the descriptor is negative, so no lines are read and the call goes
    // straight to reaping.
    while (process.outputDescriptor() >= 0) {
        auto line = nextLine();
        if (!line) break;
        lines.push_back(std::move(*line));
    }
    const int status = process.wait();
    // A child ended by a signal reports −1.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return lines;
}

HelperProgramRun runHelperProgram(const std::string& input) {
    HelperProgramSession session;
    session.send(input);
    HelperProgramRun run;
    run.lines = session.finish(run.exitStatus);
    return run;
}

HelperProgramRun feedHelperProgram(const std::string& printfFormat) {
    // The format sits inside single quotes, and $? after the pipeline is the status of the helper,
    // its last command.
    const CommandOutput output =
        runCommand("printf '" + printfFormat + "' | '" + std::string(helperProgramPath) + "'; echo \"exit=$?\"");
    HelperProgramRun run;
    std::size_t at = 0;
    // Splits on line feeds; a final piece without a line feed is dropped, but echo always ends the
    // exit line with one.
    for (std::size_t end = output.output.find('\n'); end != std::string::npos;
         at = end + 1, end = output.output.find('\n', at)) {
        run.lines.push_back(output.output.substr(at, end - at));
    }
    // For example, output "a\nexit=3\n" gives exitStatus 3 and lines ["a"]. Without that last
    // line, the status stays −1.
    if (!run.lines.empty() && run.lines.back().rfind("exit=", 0) == 0) {
        run.exitStatus = std::stoi(run.lines.back().substr(5));
        run.lines.pop_back();
    }
    return run;
}

std::vector<HelperWireFrame> framesOf(const std::vector<std::string>& lines) {
    std::vector<HelperWireFrame> frames;
    for (const std::string& line : lines) {
        auto frame = HelperLineCoding::decodeFrame(line);
        // An undecodable line fails the test but is skipped, so the frames keep the order of the
        // lines that do decode.
        if (!frame) {
            ADD_FAILURE() << "not a frame: " << line;
            continue;
        }
        frames.push_back(std::move(*frame));
    }
    return frames;
}

}  // namespace marlowick::test
