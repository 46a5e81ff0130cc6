// What start-up reads from the command line: the one disk a run driven by the tests is
// shown, and only in such a run.
#include "AppSettings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

struct OnlyDiskCase {
    const char* name;
    QStringList arguments;
    std::optional<std::string> onlyDisk;
};

class AppSettingsOnlyDisk : public ::testing::TestWithParam<OnlyDiskCase> {};

TEST_P(AppSettingsOnlyDisk, IsReadOnlyInARunTheTestsDrive) {
    EXPECT_EQ(AppSettings::read(GetParam().arguments).onlyDisk, GetParam().onlyDisk);
}

const QString program = QStringLiteral("marlowick");
const QString driver = QStringLiteral("--ui-driver");
const QString only = QStringLiteral("--only-disk");
const QString loop = QStringLiteral("loop7");

INSTANTIATE_TEST_SUITE_P(
    CommandLines, AppSettingsOnlyDisk,
    ::testing::Values(OnlyDiskCase{"drivenRun", {program, only, loop, driver}, "loop7"},
                      OnlyDiskCase{"driverNamedFirst", {program, driver, only, loop}, "loop7"},
                      OnlyDiskCase{"userRun", {program, only, loop}, std::nullopt},
                      OnlyDiskCase{"noName", {program, driver, only}, std::nullopt},
                      OnlyDiskCase{"notAsked", {program, driver}, std::nullopt}),
    test::CaseName{});

}  // namespace
}  // namespace marlowick
