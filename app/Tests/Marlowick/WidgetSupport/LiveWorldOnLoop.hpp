#pragma once
// The program in the real world, as root, on a loop device: installed as an installation
// lays it out (so that it finds its helper beside its prefix and, being root, starts it as
// a plain child), with a cache that holds a registry signed with the tests' key and the
// boot files the real acquirer stored, settings that offer every external disk, and no
// network. Skips without root, a loop device or the tools the fixture needs; whatever the
// program mounted from the drive is unmounted, and the drive detached, however the test ends.

#include <gtest/gtest.h>

#include <QStringList>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "HelperTestDrive.hpp"
#include "Home/HomeViewModel.hpp"
#include "Home/VentoyCatalogModel.hpp"
#include "Install/VentoyInstallFixture.hpp"
#include "Support/ManualExecutor.hpp"
#include "Support/TestSupport.hpp"
#include "WidgetSupport/ProgramDriver.hpp"

namespace marlowick::testing {

// The process that runs `program`; 0 when none does (a process that has ended and been
// reaped has no entry left).
[[nodiscard]] pid_t processRunning(const std::filesystem::path& program);

// However a test ends, a process it held (SIGSTOP) is let go when this goes, unless the
// id it names has been set to 0 by then.
struct ResumeOnExit {
    pid_t& pid;
    ~ResumeOnExit();
};

class LiveWorldOnLoop : public ::testing::Test {
protected:
    static constexpr const char* releaseVersion = "1.1.90";

    void SetUp() override;
    void TearDown() override;

    // The installed program, started with --ui-driver over this test's folders, and what it
    // is started with: shown this test's drive alone, so that loop devices other work
    // attaches meanwhile never reach its window.
    [[nodiscard]] std::filesystem::path programPath() const { return prefix / "bin" / "marlowick"; }
    [[nodiscard]] QStringList programArguments() const;
    // The helper program the helper's processes run. The program finds, where the install
    // puts its helper, a script of the test's in its place that holds the one process started
    // next after holdNextHelper() at its start (SIGSTOP), then runs this program in it.
    [[nodiscard]] std::filesystem::path helperPath() const { return prefix / "helper" / "marlowick-helper"; }

    // Reads the Drive menu until it is `expected`; the last reading. Other work on this
    // machine may have loop devices attached: then the picker lists them all, and the test
    // picks its own.
    std::string awaitDriveMenu(ProgramDriver& app, const std::string& expected, int milliseconds = 120'000);

    // A catalog of the built-in releases alone: no registry, no network.
    [[nodiscard]] std::shared_ptr<VentoyCatalogModel> offlineCatalog(ManualExecutor& main) const;

    // Lists the drives through the model, picks this test's loop device and waits for its
    // detection to end.
    void pickOurDrive(HomeViewModel& model, ManualExecutor& main) const;

    // Whether the window offers this test's drive as a blank one (Prepare, Write a Disk
    // Image and Eject), within a minute; when not, `why` says what it offers.
    bool awaitBlankDrive(ProgramDriver& app, std::string& why);

    // Acknowledges and confirms the open confirmation sheet.
    void confirm(ProgramDriver& app);

    // Writes `image` over the drive through Drive ▸ Write a Disk Image…, its file dialog and
    // its confirmation, with the helper held from its start and let run in short slices
    // until the window says it writes; the helper's process, held (SIGSTOP), or 0 (with a
    // failure) when it never began to write.
    pid_t beginRawWrite(ProgramDriver& app, const std::filesystem::path& image);

    // Lets the held `helper` run in short slices, each followed by a pause in which the
    // frames it sent meanwhile reach the window, until `reached` holds (read between slices,
    // with the helper held) or the helper has ended. The helper is held on return; whether
    // `reached` held. However slow the machine, the helper never runs far past the moment.
    static bool runHeldHelperUntil(pid_t helper, const std::function<bool()>& reached);

    // The next helper process the program starts is held at its start; the process, once
    // held, or 0 when none was started within `milliseconds`.
    void holdNextHelper();
    // The next helper process the program starts to write an image hears its command and
    // nothing after it: a stop the program sends reaches it too late, as one sent after its
    // last look for one.
    void deafenNextHelper();
    [[nodiscard]] pid_t awaitHeldHelper(int milliseconds);

    test::TempDir home;
    std::filesystem::path prefix;
    std::filesystem::path image;  // a small ISO image to add
    std::unique_ptr<test::VentoyFixture> fixture;
    std::unique_ptr<test::HelperTestDrive> drive;
    std::string loopName;
};

}  // namespace marlowick::testing
