// The entry of the test programs that set nothing up before their tests: GoogleTest's own,
// except that a run in which nothing failed but a test was skipped exits 77, which their
// ctest entries take as skipped.
#include <gtest/gtest.h>

#include "Support/TestSupport.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return marlowick::test::runAllTestsSayingSkips();
}
