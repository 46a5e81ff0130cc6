// The resolver's checks, in their order, against scripted probes: target, data partition,
// file system, writability, mount, mount point, and the second target check.
#include <gtest/gtest.h>

#include "Files/MountedVolumeResolver.hpp"
#include "Files/ScriptedVolumeProbe.hpp"
#include "Block/FakeProbes.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using Refusal = MountedVolumeRefusal;
using Verdict = TargetVerification::Verdict;

// Every test scripts `volumes` and, where needed, `devices` or `disk`, then compares the whole
// resolution with an expected value built by the helpers below. `disk` and `devices` start from
// the same USB stick, so the target check passes until a test changes one of them.
class MountedVolumeResolverTest : public ::testing::Test {
protected:
    MountedVolumeResolution resolve() {
        // Uses the resolver's defaults for the wait and the cancel check, and the sample layout's
        // data partition as the place the partition must be found.
        return MountedVolumeResolver::resolve(disk, *test::sampleWireLayout().ventoyLayout(), devices, volumes);
    }
    // With a cancel check that answers what `cancelled` holds.
    MountedVolumeResolution resolveCancellable() {
        // Passes the default wait explicitly so that only the cancel check differs from
        // `resolve()`. The lambda reads `cancelled` at each call, so a test may set it from inside
        // `onWait` and the resolver sees it on its next check.
        return MountedVolumeResolver::resolve(disk, *test::sampleWireLayout().ventoyLayout(), devices, volumes,
                                              MountedVolumeResolver::defaultPartitionWait,
                                              [this] { return cancelled; });
    }
    static MountedVolumeResolution cancelledResolution() { return {MountedVolumeResolution::Cancelled{}}; }
    // The only success these tests expect: whole disk `sdb`, data partition `sdb1`, mounted at
    // `media`. A test must also map `media` to `/dev/sdb1` in `volumes.nodes`, or the mount-point
    // check refuses.
    MountedVolumeResolution mounted() const { return {MountedVolume{"sdb", "sdb1", media}}; }
    static MountedVolumeResolution refused(Refusal::Case refusal) {
        return {MountedVolumeResolution::Refused{Refusal{std::move(refusal)}}};
    }

    test::FakeDeviceProbe devices{{test::usbStick()}};
    HelperDiskRef disk{test::usbStick()};
    test::ScriptedVolumeProbe volumes;
    // Serves both as the mount point in the scripted partition listings and as the key of
    // `volumes.nodes`, so the two must agree.
    const std::filesystem::path media = "/media/u/VENTOY";
    // Read only through `resolveCancellable()`; `resolve()` never consults it.
    bool cancelled = false;
};

TEST_F(MountedVolumeResolverTest, GivesAMountedDataPartitionServedByItsOwnDevice) {
    // A second vfat partition sits beside the data partition. Only the partition at the layout's
    // offset and size is taken, so it does not count as a second match.
    volumes.beforeMount = {PartitionVolumeInfo{"sdb2", 512000000 + 1048576, 33554432, "vfat", std::nullopt, true},
                           test::dataPartitionInfo(media)};
    volumes.nodes[media] = "/dev/sdb1";
    EXPECT_EQ(resolve(), mounted());
    EXPECT_TRUE(volumes.mountsAsked.empty());
    // The fake device probe is asked twice, once by the first target check and once by the second,
    // even though nothing was mounted in between.
    EXPECT_EQ(devices.asked, (std::vector<std::string>{"sdb", "sdb"}));
}

// Mounting alone does not give the mount point: the resolver asks the probe for the partitions
// again and reads the mount point from the `afterMount` listing.
TEST_F(MountedVolumeResolverTest, MountsAnUnmountedPartitionAndDescribesItAgain) {
    volumes.beforeMount = {test::dataPartitionInfo(std::nullopt)};
    volumes.afterMount = {test::dataPartitionInfo(media)};
    volumes.nodes[media] = "/dev/sdb1";
    EXPECT_EQ(resolve(), mounted());
    EXPECT_EQ(volumes.mountsAsked, std::vector<std::string>{"sdb1"});
}

TEST_F(MountedVolumeResolverTest, RefusesATargetWithoutFingerprintEvenToList) {
    disk.fingerprint.reset();
    volumes.beforeMount = {test::dataPartitionInfo(media)};
    EXPECT_EQ(resolve(), refused(Refusal::Target{Verdict{Verdict::FingerprintMissing{"sdb"}}}));
    // The fingerprint check comes before any listing, so the probe is never asked for partitions.
    EXPECT_TRUE(volumes.partitionsAsked.empty());
}

TEST_F(MountedVolumeResolverTest, RefusesADriveSwappedDuringTheMount) {
    volumes.beforeMount = {test::dataPartitionInfo(std::nullopt)};
    volumes.afterMount = {test::dataPartitionInfo(media)};
    volumes.nodes[media] = "/dev/sdb1";
    // Runs inside the scripted mount, so the fake drive's serial number differs only for the
    // second target check, which names the field that changed.
    volumes.onMount = [this] { devices.disks["sdb"].serialNumber = "ANOTHER"; };
    EXPECT_EQ(resolve(), refused(Refusal::Target{Verdict{
                             Verdict::FingerprintMismatch{"sdb", DeviceFingerprint::Field::serialNumber}}}));
}

// One refusal row: the partitions the probe lists before any mount, and the refusal expected from
// them.
struct PartitionCase {
    const char* name;
    std::vector<PartitionVolumeInfo> partitions;
    Refusal::Case refusal;
};

class ResolverRefusesPartitions : public MountedVolumeResolverTest, public ::testing::WithParamInterface<PartitionCase> {};

// In every row the refusal comes before the resolver asks for a mount.
TEST_P(ResolverRefusesPartitions, BeforeAnyMount) {
    volumes.beforeMount = GetParam().partitions;
    EXPECT_EQ(resolve(), refused(GetParam().refusal));
    EXPECT_TRUE(volumes.mountsAsked.empty());
}

// Changes one field of a copy, so a row can start from `dataPartitionInfo` and spoil exactly one
// thing.
PartitionVolumeInfo with(PartitionVolumeInfo info, const std::function<void(PartitionVolumeInfo&)>& change) {
    change(info);
    return info;
}

// Rows that are not found: no partitions, a size one 512-byte sector short, no known offset, two
// partitions at the right place (`sdb1` and `sdb10`), and names that are not partitions of `sdb`.
// `sdb` ends in a letter, so `sdbp1` with a `p` does not count. A partition at the right place
// fails later on an unknown or non-exFAT kind, or on being read-only.
INSTANTIATE_TEST_SUITE_P(
    Partitions, ResolverRefusesPartitions,
    ::testing::Values(
        PartitionCase{"none", {}, Refusal::DataPartitionNotFound{"sdb"}},
        PartitionCase{"oneSectorShort",
                      {with(test::dataPartitionInfo(std::nullopt), [](auto& p) { p.sizeBytes -= 512; })},
                      Refusal::DataPartitionNotFound{"sdb"}},
        PartitionCase{"noOffset",
                      {with(test::dataPartitionInfo(std::nullopt), [](auto& p) { p.offsetBytes.reset(); })},
                      Refusal::DataPartitionNotFound{"sdb"}},
        PartitionCase{"twoMatches",
                      {test::dataPartitionInfo(std::nullopt), test::dataPartitionInfo(std::nullopt, "sdb10")},
                      Refusal::DataPartitionNotFound{"sdb"}},
        PartitionCase{"suffixAfterDigits", {test::dataPartitionInfo(std::nullopt, "sdb1a")},
                      Refusal::DataPartitionNotFound{"sdb"}},
        PartitionCase{"anotherDisk", {test::dataPartitionInfo(std::nullopt, "sdba1")},
                      Refusal::DataPartitionNotFound{"sdb"}},
        PartitionCase{"pWithoutDigitEnding", {test::dataPartitionInfo(std::nullopt, "sdbp1")},
                      Refusal::DataPartitionNotFound{"sdb"}},
        PartitionCase{"hfs", {test::dataPartitionInfo(std::nullopt, "sdb1", "hfsplus")},
                      Refusal::NotExfat{"sdb1", "hfsplus"}},
        PartitionCase{"unknownKind", {test::dataPartitionInfo(std::nullopt, "sdb1", std::nullopt)},
                      Refusal::NotExfat{"sdb1", std::nullopt}},
        PartitionCase{"readOnly",
                      {with(test::dataPartitionInfo(std::nullopt), [](auto& p) { p.isWritable = false; })},
                      Refusal::ReadOnly{"sdb1"}}),
    test::CaseName{});

TEST_F(MountedVolumeResolverTest, AcceptsFatAndExfatWhateverTheirCase) {
    // The same fixture is reused for each kind, so `beforeMount` and `nodes` are set again on each
    // pass. vfat is accepted as well as exFAT, and the kind is compared without regard to case.
    for (const char* kind : {"vfat", "EXFAT", "exfat"}) {
        SCOPED_TRACE(kind);
        volumes.beforeMount = {test::dataPartitionInfo(media, "sdb1", kind)};
        volumes.nodes[media] = "/dev/sdb1";
        EXPECT_EQ(resolve(), mounted());
    }
}

TEST_F(MountedVolumeResolverTest, NamesPartitionsOfDisksEndingInADigitWithP) {
    // A disk name ending in a digit needs `p` before the partition number: `loop3p1` matches,
    // while `loop31` does not. `sdb` ends in a letter, so `sdb12` matches. The bare disk name, a
    // `p` with no digits after it, and a trailing space all fail.
    for (const auto& [whole, partition, matches] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"nvme0n1", "nvme0n1p1", true}, {"loop3", "loop3p1", true}, {"loop3", "loop31", false},
             {"sdb", "sdb12", true}, {"sdb", "sdb", false}, {"nvme0n1", "nvme0n1p", false}, {"sdb", "sdb1 ", false}}) {
        EXPECT_EQ(MountedVolumeResolver::isPartitionName(partition, whole), matches) << whole << " " << partition;
    }
}

TEST_F(MountedVolumeResolverTest, ReportsMountFailuresAndMismatches) {
    volumes.beforeMount = {test::dataPartitionInfo(std::nullopt)};
    // The probe's failure text is carried unchanged into `MountFailed`.
    volumes.mountAnswer = VolumeMountAttempt{VolumeMountAttempt::Failed{"udisks did not answer within 120 s"}};
    EXPECT_EQ(resolve(), refused(Refusal::MountFailed{"sdb1", "udisks did not answer within 120 s"}));

    // Mounted, but the partition disappeared or changed its name meanwhile.
    volumes.mountAnswer = VolumeMountAttempt{VolumeMountAttempt::Mounted{}};
    volumes.mounted = false;
    // After the mount only `sdb2` is listed, so the second listing has no data partition, and the
    // refusal is the same one as when nothing was found before.
    volumes.afterMount = {test::dataPartitionInfo(media, "sdb2")};
    EXPECT_EQ(resolve(), refused(Refusal::DataPartitionNotFound{"sdb"}));

    // Mounted, yet no mount point is reported.
    volumes.mounted = false;
    // The data partition is listed after the mount but without a mount point.
    volumes.afterMount = {test::dataPartitionInfo(std::nullopt)};
    EXPECT_EQ(resolve(), refused(Refusal::NotMounted{"sdb1"}));

    // A folder served by another device, or one that cannot be examined.
    volumes.mounted = false;
    volumes.beforeMount = {test::dataPartitionInfo(media)};
    // The mount point resolves to another device node, and the refusal carries the node it saw.
    // Once the entry is erased, the node cannot be found, and the refusal carries none.
    volumes.nodes[media] = "/dev/sdc1";
    EXPECT_EQ(resolve(), refused(Refusal::MountPointMismatch{"sdb1", "/dev/sdc1"}));
    volumes.nodes.erase(media);
    EXPECT_EQ(resolve(), refused(Refusal::MountPointMismatch{"sdb1", std::nullopt}));
}

// A drive just prepared or plugged in: the system shows its data partition a moment after
// the first look. The resolver looks again each time the probe's watch wakes.
TEST_F(MountedVolumeResolverTest, WaitsForADataPartitionTheSystemShowsAMomentLater) {
    volumes.watchable = true;
    // The watch may wake up to five times. The partition appears during the second wait, so the
    // resolver looks three times: once at first and once after each of the two wakes.
    volumes.wakes = 5;
    volumes.onWait = [this] {
        if (volumes.waits == 2) volumes.beforeMount = {test::dataPartitionInfo(media)};
    };
    volumes.nodes[media] = "/dev/sdb1";
    EXPECT_EQ(resolve(), mounted());
    // The watch is asked once, for the whole disk, not once per look.
    EXPECT_EQ(volumes.watchesAsked, std::vector<std::string>{"sdb"});
    EXPECT_EQ(volumes.waits, 2);
    EXPECT_EQ(volumes.partitionsAsked.size(), 3u);
}

TEST_F(MountedVolumeResolverTest, WaitsForTheFileSystemOfAPartitionJustListed) {
    volumes.watchable = true;
    volumes.wakes = 5;
    // The partition is already at the right place but its file system is not yet known. The
    // resolver waits for it instead of refusing `NotExfat` at once, and one wake is enough.
    volumes.beforeMount = {test::dataPartitionInfo(media, "sdb1", std::nullopt)};
    volumes.onWait = [this] { volumes.beforeMount = {test::dataPartitionInfo(media)}; };
    volumes.nodes[media] = "/dev/sdb1";
    EXPECT_EQ(resolve(), mounted());
    EXPECT_EQ(volumes.waits, 1);
}

// The nearest good input: a data partition already listed is taken at once.
TEST_F(MountedVolumeResolverTest, TakesADataPartitionAlreadyListedWithoutWaiting) {
    volumes.watchable = true;
    volumes.wakes = 5;
    volumes.beforeMount = {test::dataPartitionInfo(media)};
    volumes.nodes[media] = "/dev/sdb1";
    EXPECT_EQ(resolve(), mounted());
    // Found on the first look, so the resolver never waits and lists only once.
    EXPECT_EQ(volumes.waits, 0);
    EXPECT_EQ(volumes.partitionsAsked.size(), 1u);
}

struct GiveUpCase {
    const char* name;
    std::vector<PartitionVolumeInfo> partitions;
    // Each row sets exactly one of `missing` and `refusal`; the test checks whichever is present.
    std::optional<PartitionWaitGaveUp::Missing> missing;  // none: the refusal below instead
    std::optional<Refusal::Case> refusal;
};
// Used by googletest to name the row in failure output.
void PrintTo(const GiveUpCase& row, std::ostream* os) { *os << row.name; }

class ResolverGivesUpWaiting : public MountedVolumeResolverTest, public ::testing::WithParamInterface<GiveUpCase> {};

// Each wake looks again and finds the same; once the watch gives up, the refusal says what
// was still missing and that it was waited for.
TEST_P(ResolverGivesUpWaiting, SayingWhatWasMissing) {
    volumes.watchable = true;
    // With two wakes, the third wait is the one that gives up.
    volumes.wakes = 2;
    volumes.beforeMount = GetParam().partitions;
    const MountedVolumeResolution resolution = resolve();
    EXPECT_EQ(volumes.waits, 3);
    // Four looks: the first, one after each of the two wakes, and a last one after giving up.
    EXPECT_EQ(volumes.partitionsAsked.size(), 4u) << "no last look after the wait gave up";
    EXPECT_TRUE(volumes.mountsAsked.empty());
    const auto* refusedWith = std::get_if<MountedVolumeResolution::Refused>(&resolution.value);
    ASSERT_NE(refusedWith, nullptr) << ::testing::PrintToString(resolution);
    if (GetParam().refusal) {
        // A row with a refusal ends here, and the waiting report is not checked.
        EXPECT_EQ(refusedWith->refusal, Refusal{*GetParam().refusal});
        return;
    }
    const auto* notShown = std::get_if<Refusal::DataPartitionNotShown>(&refusedWith->refusal.value);
    ASSERT_NE(notShown, nullptr) << render(refusedWith->refusal);
    EXPECT_EQ(notShown->wholeDiskBSDName, "sdb");
    EXPECT_EQ(notShown->gaveUp.missing, *GetParam().missing);
    // Only a lower bound is checked, since a scripted watch can give up without any real time
    // passing.
    EXPECT_GE(notShown->gaveUp.waitedMilliseconds, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Partitions, ResolverGivesUpWaiting,
    ::testing::Values(
        GiveUpCase{"noPartitionListed", {}, PartitionWaitGaveUp::Missing::partitions, std::nullopt},
        GiveUpCase{"onlyAnotherPartitionListed",
                   {PartitionVolumeInfo{"sdb2", 512000000 + 1048576, 33554432, "vfat", std::nullopt, true}},
                   PartitionWaitGaveUp::Missing::dataPartition, std::nullopt},
        GiveUpCase{"oneSectorShort",
                   {with(test::dataPartitionInfo(std::nullopt), [](auto& p) { p.sizeBytes -= 512; })},
                   PartitionWaitGaveUp::Missing::dataPartition, std::nullopt},
        GiveUpCase{"anotherDisksPartition", {test::dataPartitionInfo(std::nullopt, "sdba1")},
                   PartitionWaitGaveUp::Missing::partitions, std::nullopt},
        GiveUpCase{"fileSystemNeverKnown", {test::dataPartitionInfo(std::nullopt, "sdb1", std::nullopt)}, std::nullopt,
                   Refusal::Case{Refusal::NotExfat{"sdb1", std::nullopt}}}),
    test::CaseName{});

TEST_F(MountedVolumeResolverTest, AskedNotToWaitLooksOnceWithoutAWatch) {
    volumes.watchable = true;
    volumes.wakes = 5;
    // A zero wait turns off waiting altogether: no watch is asked for, the resolver looks once,
    // and it refuses with plain `DataPartitionNotFound`, not `DataPartitionNotShown`.
    const MountedVolumeResolution resolution = MountedVolumeResolver::resolve(
        disk, *test::sampleWireLayout().ventoyLayout(), devices, volumes, std::chrono::milliseconds(0));
    EXPECT_EQ(resolution, refused(Refusal::DataPartitionNotFound{"sdb"}));
    EXPECT_TRUE(volumes.watchesAsked.empty());
    EXPECT_EQ(volumes.partitionsAsked.size(), 1u);
}

// Whoever waits cancels (the add's Cancel, a listing no longer wanted) while the data
// partition is waited for: the wait ends then, as cancelled, with nothing mounted and no
// look after it.
TEST_F(MountedVolumeResolverTest, ACancelDuringTheWaitEndsItAsCancelled) {
    volumes.watchable = true;
    volumes.wakes = 5;
    // The cancel is set inside the first wait. The resolver notices it when that wait ends,
    // without looking again.
    volumes.onWait = [this] { cancelled = true; };
    EXPECT_EQ(resolveCancellable(), cancelledResolution());
    EXPECT_EQ(volumes.waits, 1);
    EXPECT_EQ(volumes.partitionsAsked.size(), 1u);
    EXPECT_TRUE(volumes.mountsAsked.empty());
}

// Cancelled before the resolver looked: one look, and no wait begins.
TEST_F(MountedVolumeResolverTest, ACancelBeforeTheWaitNeverWaits) {
    volumes.watchable = true;
    volumes.wakes = 5;
    // A cancel set beforehand still lets the first look happen, but no watch wait begins after it.
    cancelled = true;
    EXPECT_EQ(resolveCancellable(), cancelledResolution());
    EXPECT_EQ(volumes.waits, 0);
    EXPECT_EQ(volumes.partitionsAsked.size(), 1u);
    EXPECT_TRUE(volumes.mountsAsked.empty());
}

// A data partition found unmounted is not mounted for a resolution no longer wanted: the
// mount may ask the user to authenticate.
TEST_F(MountedVolumeResolverTest, ACancelledResolutionMountsNothing) {
    volumes.beforeMount = {test::dataPartitionInfo(std::nullopt)};
    volumes.afterMount = {test::dataPartitionInfo(media)};
    volumes.nodes[media] = "/dev/sdb1";
    // The data partition would be found unmounted, but the cancel is checked before the mount is
    // asked for.
    cancelled = true;
    EXPECT_EQ(resolveCancellable(), cancelledResolution());
    EXPECT_TRUE(volumes.mountsAsked.empty());
}

// The nearest good input: a cancel check that never answers true waits as no check does,
// and the partition shown later is mounted.
TEST_F(MountedVolumeResolverTest, ACancelCheckNeverTrueWaitsForThePartition) {
    volumes.watchable = true;
    volumes.wakes = 5;
    // At the second wait the partition appears, but unmounted, so the resolver goes on to mount it
    // and describe it again.
    volumes.onWait = [this] {
        if (volumes.waits == 2) volumes.beforeMount = {test::dataPartitionInfo(std::nullopt)};
    };
    volumes.afterMount = {test::dataPartitionInfo(media)};
    volumes.nodes[media] = "/dev/sdb1";
    EXPECT_EQ(resolveCancellable(), mounted());
    EXPECT_EQ(volumes.waits, 2);
    EXPECT_EQ(volumes.mountsAsked, std::vector<std::string>{"sdb1"});
}

TEST(MountedVolumeRefusal, RendersItsPlainTextForm) {
    // Optionals render as `nil` or as `Optional("…")`, and nested cases render inside their outer
    // case's parentheses.
    EXPECT_EQ(render(Refusal{Refusal::ReadOnly{"sdb1"}}), "readOnly(partitionBSDName: \"sdb1\")");
    EXPECT_EQ(render(Refusal{Refusal::MountPointMismatch{"sdb1", std::nullopt}}),
              "mountPointMismatch(partitionBSDName: \"sdb1\", observedDeviceNode: nil)");
    EXPECT_EQ(render(Refusal{Refusal::NotExfat{"sdb1", "hfsplus"}}),
              "notExfat(partitionBSDName: \"sdb1\", volumeKind: Optional(\"hfsplus\"))");
    EXPECT_EQ(render(Refusal{Refusal::MountFailed{"sdb1", "busy"}}),
              "mountFailed(partitionBSDName: \"sdb1\", detail: \"busy\")");
    EXPECT_EQ(render(Refusal{Refusal::DataPartitionNotFound{"sdb"}}), "dataPartitionNotFound(wholeDiskBSDName: \"sdb\")");
    EXPECT_EQ(render(Refusal{Refusal::DataPartitionNotShown{
                  "sdb", PartitionWaitGaveUp{PartitionWaitGaveUp::Missing::partitions, 20000}}}),
              "dataPartitionNotShown(wholeDiskBSDName: \"sdb\", gaveUp: partitionWaitGaveUp(missing: partitions, "
              "waitedMilliseconds: 20000))");
    EXPECT_EQ(render(Refusal{Refusal::NotMounted{"sdb1"}}), "notMounted(partitionBSDName: \"sdb1\")");
    EXPECT_EQ(render(Refusal{Refusal::Target{Verdict{Verdict::DeviceNotFound{"sdb"}}}}),
              "target(deviceNotFound(bsdName: \"sdb\"))");
}

}  // namespace
}  // namespace marlowick
