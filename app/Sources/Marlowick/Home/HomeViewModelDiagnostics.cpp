// The record of the last finished operation: the program's and the system's versions, the
// selected drive, the operation's name and outcome, and the helper's technical lines.

#include <sys/utsname.h>

#include "Diagnostics/MarlowickLog.hpp"
#include "Home/HomeViewModel.hpp"

namespace marlowick {
namespace {

constexpr std::string_view unknown = "unknown";

// The running kernel's release, such as "6.1.0-18-amd64"; the report names the system itself.
std::string kernelRelease() {
    utsname names{};
    if (uname(&names) != 0) return std::string(unknown);
    return names.release;
}

std::string buildNumber() {
#ifdef MARLOWICK_BUILD_NUMBER
    return MARLOWICK_BUILD_NUMBER;
#else
    return std::string(unknown);
#endif
}

}  // namespace

const DiagnosticReport::Environment& HomeViewModel::diagnosticEnvironment() {
    static const DiagnosticReport::Environment environment{MARLOWICK_VERSION, buildNumber(), kernelRelease()};
    return environment;
}

std::optional<DiagnosticReport::DriveSummary> HomeViewModel::driveSummary() const { return drives.driveSummary(); }

void HomeViewModel::recordDiagnostics(HomeOperationKind kind, const HelperRunOutcome& result) {
    std::vector<std::string> details = result.diagnosticDetails();
    const std::string outcome = result.diagnosticOutcome();
    setLastDiagnostics(
        DiagnosticReport{diagnosticEnvironment(), std::string(diagnosticName(kind)), outcome, driveSummary(), details});
    MarlowickLog::operationFinished(diagnosticName(kind), result.succeeded(), details);
}

}  // namespace marlowick
