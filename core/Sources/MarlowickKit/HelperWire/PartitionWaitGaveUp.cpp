/*
 * Turns a wait that gave up into two texts. render gives the structured form used in logs and test
 * output. missingClause gives the start of a user sentence, naming the operating system, what it
 * still had not listed and the wait in whole seconds.
 */
#include "HelperWire/PartitionWaitGaveUp.hpp"

#include <algorithm>

#include "Text/CaseDescription.hpp"
#include "Text/PlatformWording.hpp"

namespace marlowick {

// The missing case is written through partitionWaitMissingRawValues, so it reads as its wire name
// ("partitions" or "dataPartition").
std::string render(const PartitionWaitGaveUp& gaveUp) {
    return CaseDescription("partitionWaitGaveUp")
        .rawField("missing", partitionWaitMissingRawValues.text(gaveUp.missing))
        .field("waitedMilliseconds", gaveUp.waitedMilliseconds)
        .str();
}

void PrintTo(const PartitionWaitGaveUp& gaveUp, std::ostream* os) { *os << render(gaveUp); }

std::string missingClause(const PartitionWaitGaveUp& gaveUp) {
    // Whole seconds, at least one: the wait is seconds long, never a fraction worth telling.
    const std::int64_t seconds = std::max<std::int64_t>(1, (gaveUp.waitedMilliseconds + 500) / 1000);
    // Milliseconds are rounded to the nearest second with a floor of one. For example, 20000
    // becomes (20500)/1000 = 20, giving "after 20 seconds", and 300 becomes 800/1000 = 0, raised
    // to 1, giving "after 1 second".
    const std::string after = " after " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    const std::string system(PlatformWording::operatingSystem);
    // Only partitions returns inside the switch; dataPartition breaks out to the sentence after
    // it, which is also what any other value would get.
    switch (gaveUp.missing) {
        case PartitionWaitGaveUp::Missing::partitions:
            return system + " still listed no partitions on this drive" + after;
        case PartitionWaitGaveUp::Missing::dataPartition:
            break;
    }
    return system + " still hadn't listed this drive's data partition" + after;
}

}  // namespace marlowick
