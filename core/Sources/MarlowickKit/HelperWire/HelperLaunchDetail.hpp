#pragma once
// The technical lines the application's runner (HelperClient/PrivilegedSubprocessEngineRunner)
// gives as the detail of couldNotOpenDevice when the helper program never ran, or never
// answered. They live with the wire so that HelperCommandError can word them for the user
// without reaching up into the runner.

#include <string_view>

namespace marlowick::HelperLaunchDetail {

inline constexpr std::string_view encodingFailed = "could not encode command for the helper";
inline constexpr std::string_view launchFailedPrefix = "could not launch helper: ";
inline constexpr std::string_view noResult = "helper closed without returning a result";
// The note of a drive operation whose helper ended after its progress but before its result.
inline constexpr std::string_view stoppedPartWay =
    "helper ended part-way through the operation without returning a result";
inline constexpr std::string_view authorizationCancelled = "administrator authorization was cancelled";
inline constexpr std::string_view authorizationFailed = "administrator authorization failed (pkexec exit 127)";
// A helper asked to stop that gave no answer in time, left to end on its own: what it had
// done, and what it still holds, are not known. Only the plain run() says it this way
// (HelperRunOutcome::asResult); a caller that asks for the helper's end gets the runner's
// own typed word.
inline constexpr std::string_view notAnswered =
    "the helper did not answer: the drive may be partly written, or still held until the image's storage answers";

}  // namespace marlowick::HelperLaunchDetail
