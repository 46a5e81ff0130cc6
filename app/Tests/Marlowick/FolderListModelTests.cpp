// What a picker says of the folder it shows as its listing goes: nothing for a moment, then
// that it reads it, with a sign of waiting, then that it doesn't answer; why a listing failed,
// by the system's error number.

#include "FolderListModel.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using std::chrono::milliseconds;
using Stage = FolderListModel::Stage;

// One row of the status table: the listing's stage and errno, whether any name has arrived, how
// long the folder has been shown, and the text and waiting sign expected.
struct StatusCase {
    const char* name;
    Stage stage;
    int error;
    bool anyListed;
    milliseconds showingFor;
    const char* said;  // empty: nothing
    bool waiting;
};

class FolderStatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(FolderStatusTable, SaysWhatTheListingHasComeTo) {
    const StatusCase& c = GetParam();
    // The last argument, 3000 ms, is the patience the rows test against. A reading folder says
    // nothing at 299 ms, says it reads at 300 ms, and says it does not answer at exactly 3000 ms.
    const FolderStatus status =
        folderStatus(QStringLiteral("/media/share"), c.stage, c.error, c.anyListed, c.showingFor, milliseconds(3000));
    EXPECT_EQ(status.text.toStdString(), c.said);
    EXPECT_EQ(status.waiting, c.waiting);
}

// This text is expected only when no name has arrived. With names and a long wait, the row at 60 s
// expects the "still being read" sentence instead.
constexpr const char* notAnswering =
    "“/media/share” isn't answering: the drive or network share it is on may have stopped responding. You can go to "
    "another folder meanwhile.";

// Once the stage is listed or failed, the elapsed time stops mattering: listedLate says nothing at
// 60 s, and otherwise gives its failure sentence at 5000 ms with no waiting sign.
INSTANTIATE_TEST_SUITE_P(
    Listings, FolderStatusTable,
    ::testing::Values(
        StatusCase{"justShown", Stage::reading, 0, false, milliseconds(0), "", false},
        StatusCase{"aMomentIn", Stage::reading, 0, false, milliseconds(299), "", false},
        StatusCase{"reading", Stage::reading, 0, false, milliseconds(300), "Reading “/media/share”…", true},
        StatusCase{"readingWithSomeNames", Stage::reading, 0, true, milliseconds(2999), "Reading “/media/share”…", true},
        StatusCase{"notAnswering", Stage::reading, 0, false, milliseconds(3000), notAnswering, true},
        StatusCase{"stillReading", Stage::reading, 0, true, milliseconds(60'000),
                   "“/media/share” is still being read: the drive or network share it is on may have stopped "
                   "responding.",
                   true},
        StatusCase{"listedLate", Stage::listed, 0, true, milliseconds(60'000), "", false},
        StatusCase{"listedEmpty", Stage::listed, 0, false, milliseconds(10), "", false},
        StatusCase{"gone", Stage::failed, ENOENT, false, milliseconds(10), "“/media/share” isn't there any more.", false},
        StatusCase{"notAFolder", Stage::failed, ENOTDIR, false, milliseconds(10), "“/media/share” is not a folder.", false},
        StatusCase{"notAllowed", Stage::failed, EACCES, false, milliseconds(10),
                   "You're not allowed to open “/media/share”.", false},
        StatusCase{"otherwise", Stage::failed, EIO, false, milliseconds(5000),
                   "“/media/share” couldn't be read. Try again, or pick another folder.", false}),
    test::CaseName{});

}  // namespace
}  // namespace marlowick
