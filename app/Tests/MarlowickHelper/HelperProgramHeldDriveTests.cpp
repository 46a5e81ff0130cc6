// A drive someone else holds open for itself, as the helper of a stopped run that has not
// ended yet holds it until it ends (here the test holds it): the helper program's exclusive
// open is refused, the user is told the drive is still in use and by what it may be, and
// not a byte of the drive changes.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "HelperTestDrive.hpp"
#include "HelperWire/HelperWireCodec.hpp"

namespace marlowick {
namespace {

constexpr const char* stillInUse =
    "This drive is still in use \u2014 by another program, or by a stopped Marlowick operation that hasn't ended yet "
    "\u2014 so Marlowick couldn't open it for itself. Wait a moment, close any program that uses the drive and unmount "
    "its volumes wherever they are mounted, then try again.";

// Closes the test's own hold on the drive however the test ends.
struct Hold {
    int descriptor;
    ~Hold() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

class HelperProgramOnAHeldDrive : public test::HelperTestDriveFixture {};

TEST_F(HelperProgramOnAHeldDrive, IsRefusedWithTheSentenceThatSaysItIsStillInUse) {
    const std::filesystem::path image = drive->folder().file("small.img");
    test::writeFile(image, std::vector<std::uint8_t>(64 * 1024, 0x5a));
    const struct {
        const char* name;
        HelperCommand command;
    } rows[] = {
        {"writeRawImage", HelperCommand{HelperCommand::WriteRawImage{drive->disk(), image.string(), true}}},
        {"removeVentoy", HelperCommand{HelperCommand::RemoveVentoy{drive->disk(), HelperRemoveOptions()}}},
    };
    const std::string before = drive->sha256();
    // Read-only, but exclusive: on a block device O_EXCL claims the disk, as a writer's open does.
    const Hold held{::open(drive->devicePath().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC)};
    ASSERT_GE(held.descriptor, 0) << drive->devicePath();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const HelperResult result = runner->run(row.command);
        const auto* failed = std::get_if<HelperResult::Failed>(&result.value);
        ASSERT_NE(failed, nullptr) << ::testing::PrintToString(result);
        EXPECT_EQ(userMessage(failed->error), stillInUse) << ::testing::PrintToString(result);
        EXPECT_EQ(drive->sha256(), before) << "the drive was written";
    }
}

}  // namespace
}  // namespace marlowick
