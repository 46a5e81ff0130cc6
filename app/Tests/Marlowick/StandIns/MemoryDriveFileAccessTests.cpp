/*
 * Checks the in-memory drive file access that the UI-test world puts behind its ready drive.
 * Listing returns a folder's direct children, and a file, a missing name or a path through a file
 * is refused with the failure the mounted volume would give. Deleting a batch goes path by path
 * with one outcome each and stops between paths when cancelled. Once a volume refusal is set,
 * every call answers with it. The ScriptedVolume fixture fills a fresh MemoryDriveFileAccess from
 * UITestWorld's scripted files and date, so each test starts from the same tree.
 */
#include "StandIns/MemoryDriveFileAccess.hpp"

#include <optional>
#include <variant>

#include <gtest/gtest.h>

#include "StandIns/UITestScenario.hpp"

namespace marlowick {
namespace {

using testing::MemoryDriveFileAccess;

// Dereferences the parse result unchecked, so every literal passed here must be text
// VolumePath::parse accepts.
VolumePath path(const char* text) { return *VolumePath::parse(text); }

// Flattens a listing into names, with a trailing slash on folders so a folder and a file of the
// same name still compare differently.
std::vector<std::string> names(const DriveFileOutcome<std::vector<MountedEntry>>& outcome) {
    std::vector<std::string> listed;
    // A failed or refused outcome yields an empty vector, which is why the failure cases go
    // through failureOf instead.
    if (const auto* entries = outcome.doneValue()) {
        for (const MountedEntry& entry : *entries) listed.push_back(entry.name() + (entry.isDirectory ? "/" : ""));
    }
    return listed;
}

// Picks the failure out of a listing outcome. It gives nullopt for anything but Failed, a refusal
// included, so a wrong kind of outcome can't pass as the expected failure.
std::optional<MountedFileFailure> failureOf(const DriveFileOutcome<std::vector<MountedEntry>>& outcome) {
    using Failed = DriveFileOutcome<std::vector<MountedEntry>>::Failed;
    const auto* failed = std::get_if<Failed>(&outcome.value);
    if (failed == nullptr) return std::nullopt;
    return failed->failure;
}

// The volume the UI-test world's ready drive holds, built as the world builds it.
struct ScriptedVolume : ::testing::Test {
    ScriptedVolume() {
        // Only files are added; the folders seen in listings come from the parents of these paths.
        for (const auto& [text, size] : UITestWorld::scriptedFiles()) {
            access.addFile(text, size, UITestWorld::scriptedModificationTime());
        }
    }
    MemoryDriveFileAccess access;
    HelperDiskRef disk = UITestWorld::fakeDisk();
    HelperVentoyLayout layout = UITestWorld::fakeLayout();
};

TEST_F(ScriptedVolume, ListsFoldersByNameAndRefusesFilesAndMissingPaths) {
    // Names come in byte order with folders mixed among files: the capitalised name sorts before
    // every lowercase one.
    const std::vector<std::string> root{"Fedora-Workstation-Live-40.iso", "linux/", "memtest86.iso",
                                        "ubuntu-24.04.1-desktop-amd64.iso", "ventoy/"};
    EXPECT_EQ(names(access.list(VolumePath::root, disk, layout, {})), root);
    const std::vector<std::string> linux{"archlinux-2026.09.01-x86_64.iso"};
    // A listing shows direct children only, so /linux holds its one image and nothing deeper.
    EXPECT_EQ(names(access.list(path("/linux"), disk, layout, {})), linux);

    // A folder the world made on the way to a file carries the file's date.
    const auto listed = access.list(VolumePath::root, disk, layout, {});
    ASSERT_NE(listed.doneValue(), nullptr);
    for (const MountedEntry& entry : *listed.doneValue()) {
        EXPECT_EQ(entry.modifiedAt, UITestWorld::scriptedModificationTime()) << entry.name();
        if (entry.isDirectory) {
            EXPECT_EQ(entry.sizeBytes, 0) << entry.name();
        }
    }

    // Listing a file fails NotADirectory for that file, and a missing name fails NotFound for the
    // whole path given. A path running through a file fails NotADirectory naming the file, not the
    // full path, as the last row shows.
    const struct {
        const char* path;
        MountedFileFailure failure;
    } refused[] = {
        {"/ventoy/ventoy.json", {MountedFileFailure::NotADirectory{path("/ventoy/ventoy.json")}}},
        {"/nowhere", {MountedFileFailure::NotFound{path("/nowhere")}}},
        {"/linux/deeper", {MountedFileFailure::NotFound{path("/linux/deeper")}}},
        {"/memtest86.iso/inside", {MountedFileFailure::NotADirectory{path("/memtest86.iso")}}},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(failureOf(access.list(path(row.path), disk, layout, {})), row.failure) << row.path;
    }
}

TEST_F(ScriptedVolume, DeletesEachNamedFileOnceAndKeepsAFolderThatStillHoldsSomething) {
    const std::vector<VolumePath> twice{path("/memtest86.iso"), path("/memtest86.iso")};
    // The cancel check always answers false, so both entries are tried; the same path twice gets
    // two outcomes, the second finding the file already gone.
    const auto outcome = access.remove(twice, disk, layout, [] { return false; });
    const auto* report = outcome.doneValue();
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->outcomes.size(), 2U);
    EXPECT_EQ(report->outcomes[0].failure, std::nullopt);
    // The removed byte count is the file's scripted size.
    EXPECT_EQ(report->outcomes[0].removedBytes, 12'500'000);
    const std::optional<MountedFileFailure> notFound{MountedFileFailure{MountedFileFailure::NotFound{twice[1]}}};
    EXPECT_EQ(report->outcomes[1].failure, notFound);
    EXPECT_EQ(report->outcomes[1].removedBytes, 0);
    EXPECT_FALSE(report->wasCancelled);
    EXPECT_FALSE(access.contains("/memtest86.iso"));

    // As on the mounted volume, a folder goes only once it is empty.
    const auto folder = access.remove({path("/linux")}, disk, layout, [] { return false; });
    ASSERT_NE(folder.doneValue(), nullptr);
    const std::optional<MountedFileFailure> notEmpty{MountedFileFailure{MountedFileFailure::DirectoryNotEmpty{path("/linux")}}};
    EXPECT_EQ(folder.doneValue()->outcomes.at(0).failure, notEmpty);
    EXPECT_TRUE(access.contains("/linux/archlinux-2026.09.01-x86_64.iso"));
    // Paths run in the order given, so deleting the file first leaves /linux empty by the time it
    // is reached.
    const auto emptied = access.remove({path("/linux/archlinux-2026.09.01-x86_64.iso"), path("/linux")}, disk, layout,
                                       [] { return false; });
    ASSERT_NE(emptied.doneValue(), nullptr);
    EXPECT_EQ(emptied.doneValue()->outcomes.at(1).failure, std::nullopt);
    EXPECT_FALSE(access.contains("/linux"));
}

TEST_F(ScriptedVolume, ACancelledDeletionStopsBetweenPathsAndARefusalTouchesNothing) {
    int asked = 0;
    const auto outcome = access.remove({path("/memtest86.iso"), path("/Fedora-Workstation-Live-40.iso")}, disk, layout,
                                       [&asked] { return ++asked > 1; });
    ASSERT_NE(outcome.doneValue(), nullptr);
    EXPECT_TRUE(outcome.doneValue()->wasCancelled);
    EXPECT_EQ(outcome.doneValue()->outcomes.size(), 1U);
    EXPECT_FALSE(access.contains("/memtest86.iso"));
    EXPECT_TRUE(access.contains("/Fedora-Workstation-Live-40.iso"));

    // After refuseWith, both remove and list return exactly that refusal, and the file stays on
    // the volume.
    const MountedVolumeRefusal refusal{MountedVolumeRefusal::NotMounted{"sdd2"}};
    access.refuseWith(refusal);
    EXPECT_EQ(access.remove({path("/Fedora-Workstation-Live-40.iso")}, disk, layout, [] { return false; }),
              DriveFileOutcome<MountedDeleteReport>::refused(refusal));
    EXPECT_EQ(access.list(VolumePath::root, disk, layout, {}),
              DriveFileOutcome<std::vector<MountedEntry>>::refused(refusal));
    EXPECT_TRUE(access.contains("/Fedora-Workstation-Live-40.iso"));
}

}  // namespace
}  // namespace marlowick
