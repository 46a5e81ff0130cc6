#pragma once
// A wait for a drive's data partition that ended by giving up: what the system still had
// not shown when the time was up, and how long it was waited for. A drive just prepared or
// plugged in has its partitions listed by the kernel, their nodes made by udev and their
// objects learnt by udisks a moment later; this says that moment never came. Plain value.

#include <cstdint>
#include <ostream>
#include <string>

#include "Text/RawValueTable.hpp"

namespace marlowick {

struct PartitionWaitGaveUp {
    enum class Missing {
        partitions,     // the system listed no partition of the drive at all
        dataPartition,  // it listed partitions, none where the layout puts the data partition
    };
    Missing missing = Missing::dataPartition;
    std::int64_t waitedMilliseconds = 0;
    bool operator==(const PartitionWaitGaveUp&) const = default;
};

inline constexpr RawValueTable<PartitionWaitGaveUp::Missing, 2> partitionWaitMissingRawValues{
    {"partitions", "dataPartition"}};

// "partitionWaitGaveUp(missing: dataPartition, waitedMilliseconds: 20000)"
[[nodiscard]] std::string render(const PartitionWaitGaveUp& gaveUp);
void PrintTo(const PartitionWaitGaveUp& gaveUp, std::ostream* os);

// What the user is told was missing, as the start of a sentence the caller ends:
// "Linux still hadn't listed this drive's data partition after 20 seconds".
[[nodiscard]] std::string missingClause(const PartitionWaitGaveUp& gaveUp);

}  // namespace marlowick
