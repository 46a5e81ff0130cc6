/*
 * Starts the program as a child with --ui-driver appended, private config and cache folders,
 * proxies that lead nowhere and, when given, a terminal of its own. It then talks to it a line at
 * a time: send writes a command and returns the first line of the answer, keeping any later bytes
 * for the next call. Menu reads, quitting, signals and exit waits all go through the one QProcess,
 * and the destructor ends a process still running.
 */
#include "WidgetSupport/ProgramDriver.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>

#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick::testing {

ProgramDriver::ProgramDriver(const QString& program, const QStringList& arguments, const std::filesystem::path& folder,
                             const std::filesystem::path& terminal)
    : home(folder.empty() ? ownHome.path() : folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // On the X server of the run (on-xvfb.sh), the program's windows show there, where the
    // test reads the screen's pixels; anywhere else, offscreen.
    if (!onX()) environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((home / "cache").string()));
    // Whatever the program tries to fetch meets a closed port: no test reaches the network.
    for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
        // Port 9 on the loopback address; with no_proxy and NO_PROXY removed below, no host is
        // exempt from the proxy.
        environment.insert(QString::fromLatin1(proxy), QStringLiteral("http://127.0.0.1:9"));
    }
    environment.remove(QStringLiteral("no_proxy"));
    environment.remove(QStringLiteral("NO_PROXY"));
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setArguments(arguments + QStringList{QStringLiteral("--ui-driver")});
    if (!terminal.empty()) {
        // In the child before exec: async-signal-safe calls only. The terminal's descriptor
        // stays open in the program, so the terminal lives as long as the program does.
        process.setChildProcessModifier([path = terminal.string()] {
            // setsid gives a new session with no controlling terminal; only then can TIOCSCTTY
            // make the opened terminal its own, so nothing more is done when setsid fails.
            if (::setsid() < 0) return;
            const int fd = ::open(path.c_str(), O_RDWR);
            if (fd >= 0) (void)::ioctl(fd, TIOCSCTTY, 0);
        });
    }
    process.start();
    // A start that fails within 10 s shows later through started() being false.
    process.waitForStarted(10'000);
}

bool ProgramDriver::onX() {
    return qEnvironmentVariableIsSet("MARLOWICK_TEST_ON_X") && qEnvironmentVariableIsSet("DISPLAY");
}

ProgramDriver::~ProgramDriver() {
    if (process.state() != QProcess::NotRunning) {
        // The program's input is closed first and it gets 10 s to end; only then is it killed,
        // with 5 s more to be reaped.
        process.closeWriteChannel();
        if (!process.waitForFinished(10'000)) {
            process.kill();
            process.waitForFinished(5'000);
        }
    }
}

std::string ProgramDriver::driveMenu() {
    std::string enabled;
    for (std::size_t i = 0; i < std::size(driveMenuItems); ++i) {
        // One menu command per item; any answer other than ok enabled=1, an error included, counts
        // as disabled.
        const bool on = send(std::string("menu Drive/") + driveMenuItems[i]).starts_with("ok enabled=1");
        enabled += on ? driveMenuLetters[i] : '-';
    }
    return enabled;
}

std::string ProgramDriver::awaitDriveMenu(const std::string& expected, int milliseconds,
                                          const std::function<void()>& between) {
    QElapsedTimer clock;
    clock.start();
    std::string seen = driveMenu();
    while (seen != expected && clock.elapsed() < milliseconds) {
        // `between` runs before each rereading, about every 100 ms, but not before the first
        // reading.
        if (between) between();
        QThread::msleep(100);
        seen = driveMenu();
    }
    return seen;
}

std::string ProgramDriver::send(const std::string& command, int timeoutMilliseconds) {
    if (process.state() != QProcess::Running) return "error not running";
    process.write(QByteArray::fromStdString(command + "\n"));
    process.waitForBytesWritten(5'000);
    QElapsedTimer clock;
    clock.start();
    // A line already buffered is returned without reading more; bytes after its newline stay in
    // received, so a buffer holding two answers gives the first now and the second on the next
    // call.
    while (!received.contains('\n')) {
        // Gives up after the timeout, or at once if the program has ended, without consuming
        // anything.
        if (clock.elapsed() > timeoutMilliseconds || process.state() != QProcess::Running) return "error no answer";
        process.waitForReadyRead(100);
        received.append(process.readAllStandardOutput());
    }
    const qsizetype end = received.indexOf('\n');
    const std::string line = received.left(end).toStdString();
    received.remove(0, end + 1);
    return line;
}

int ProgramDriver::quit() {
    if (process.state() == QProcess::Running) {
        (void)send("quit", 5'000);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(20'000)) return -1;
    // A crash or kill gives -1, as does not ending within 20 s.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void ProgramDriver::signal(int number) {
    // kill reaches the program's process id only, not its process group.
    if (process.state() == QProcess::Running) (void)::kill(static_cast<pid_t>(process.processId()), number);
}

int ProgramDriver::awaitExit(int milliseconds) {
    if (!process.waitForFinished(milliseconds)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Reading drains QProcess's buffer, so each call returns only what arrived since the previous one.
std::string ProgramDriver::errors() { return process.readAllStandardError().toStdString(); }

}  // namespace marlowick::testing
