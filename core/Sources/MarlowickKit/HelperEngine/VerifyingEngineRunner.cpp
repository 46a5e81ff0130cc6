/*
 * Wraps another engine runner so that each command is logged and its target disk is verified
 * through the probe before the inner runner is called. run goes through runReportingEnd with no
 * end handler and converts the outcome to a plain result.
 */
#include "HelperEngine/VerifyingEngineRunner.hpp"

#include <stdexcept>

#include "Diagnostics/MarlowickLog.hpp"
#include "HelperWire/TargetVerification.hpp"

namespace marlowick {

VerifyingEngineRunner::VerifyingEngineRunner(std::shared_ptr<HelperEngineRunner> innerRunner,
                                             std::shared_ptr<HelperDeviceProbe> deviceProbe)
    : inner(std::move(innerRunner)), probe(std::move(deviceProbe)) {
    // A runner that constructs successfully therefore always has both an inner runner and a probe.
    if (!inner || !probe) throw std::invalid_argument("VerifyingEngineRunner needs an inner runner and a probe");
}

HelperResult VerifyingEngineRunner::run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                        const HelperCancelCheck& isCancelled) {
    // An empty end handler is passed because run reports no end of its own.
    return runReportingEnd(command, onProgress, isCancelled, {}).asResult();
}

HelperRunOutcome VerifyingEngineRunner::runReportingEnd(const HelperCommand& command,
                                                    const HelperProgressHandler& onProgress,
                                                    const HelperCancelCheck& isCancelled,
                                                    const HelperEndedHandler& onEnded) {
    const std::string& rawPath = command.disk().rawDevicePath;
    // The whole-disk BSD name is logged when one can be derived from the path, and the raw path as
    // given otherwise.
    const std::string name = TargetVerification::wholeDiskBSDName(rawPath).value_or(rawPath);
    MarlowickLog::helperCommand(command.diagnosticName(), name);

    // verify is told whether the command writes to the device, along with the disk reference and
    // the probe.
    const TargetVerification::Verdict verdict =
        TargetVerification::verify(command.disk(), command.writesToDevice(), *probe);
    if (!verdict.isVerified()) {
        MarlowickLog::targetRefused(name, diagnosticDescription(verdict));
        // The inner runner, and with it onEnded, is never reached for a refused target.
        return HelperResult::failed(HelperCommandError::TargetVerificationFailed{verdict});
    }
    MarlowickLog::targetVerified(name);

    // The inner outcome is logged and then returned unchanged.
    HelperRunOutcome outcome = inner->runReportingEnd(command, onProgress, isCancelled, onEnded);
    MarlowickLog::helperResult(command.diagnosticName(), outcome.diagnosticOutcome());
    return outcome;
}

}  // namespace marlowick
