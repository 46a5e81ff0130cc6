#pragma once
// Whether a folder is there, found out on a thread of its own, so that storage that does not
// answer (a hard network mount that has stalled, a FUSE daemon that was stopped) never holds
// the thread that asks: that one waits for the answer only a bounded moment, from its event
// loop, and then goes on without it. A thread left looking holds nothing of the asker's (no
// window, no callback), ends by itself whenever the storage answers, and what it finds then is
// dropped. It is counted with the process's other detached threads, which quitting waits for.

#include <QString>
#include <chrono>
#include <functional>

namespace marlowick::FolderLook {

// Calls `answer` once, from the event loop of the calling thread (the main thread): whether
// `folder` is a folder (following links), as soon as the look has said; false once `patience`
// has passed without a word, or when no thread can be started for the look. Never before
// returning, and never a stat of `folder` on the calling thread.
void whetherFolder(const QString& folder, std::chrono::milliseconds patience,
                   std::function<void(bool isFolder)> answer);

}  // namespace marlowick::FolderLook
