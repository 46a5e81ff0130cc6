#pragma once
// What a path is (a folder, something else, or nothing), found out on a thread of its own, so
// that storage that does not answer (a hard network mount that has stalled, a FUSE daemon that
// was stopped) never holds the thread that asks: that one waits for the answer only a bounded
// moment, from its event loop, and then goes on without it. A thread left looking holds
// nothing of the asker's (no window, no callback), ends by itself whenever the storage
// answers, and what it finds then goes to whoever still waits for it. It is counted with the
// process's other detached threads, which quitting waits for.
//
// There is one look per path at a time: a path asked about while a look at it is still out
// is not looked at again, and the asker waits, with its own patience, for the look that is
// out. So a stalled mount asked about over and over holds one thread per path, not one per
// question. Main thread only.

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <functional>

namespace marlowick::FolderLook {

enum class Found {
    folder,
    // Something that is there and is no folder (a file, a device).
    other,
    missing,
    // No word within the asker's patience, or no thread for the look.
    noAnswer,
};

// Calls `answer` once, from the event loop of the calling thread (the main thread): what
// `path` is (following links), as soon as the look has said; noAnswer once `patience` has
// passed without a word, or when no thread can be started for the look. Never before
// returning, and never a stat of `path` on the calling thread.
void look(const QString& path, std::chrono::milliseconds patience, std::function<void(Found)> answer);

// The same, said as whether `folder` is a folder: false for anything else and no answer.
void whetherFolder(const QString& folder, std::chrono::milliseconds patience,
                   std::function<void(bool isFolder)> answer);

// Calls `answer` once, from the event loop, with those of `folders` that answered as folders
// within `patience`, in their order: each is looked at at once, side by side, so the answer
// comes once all have said or `patience` has passed, whichever is first.
void answeredFolders(const QStringList& folders, std::chrono::milliseconds patience,
                     std::function<void(QStringList answered)> answer);

// How many paths have a look out now, whether or not anyone still waits for it.
[[nodiscard]] std::size_t looksOut();

}  // namespace marlowick::FolderLook
