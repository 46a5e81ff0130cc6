#pragma once
// How a file that a request names is opened: with the rights of this process, or, in the
// helper running for another user, with that user's. Only the open and the letting go are
// the opener's: what is done with the descriptor in between needs no rights of its own.

#include <string>

namespace marlowick {

class FileOpener {
public:
    virtual ~FileOpener() = default;
    // open(2) of the path with the flags: a descriptor, or -1 with errno set.
    [[nodiscard]] virtual int open(const std::string& path, int flags) const = 0;
    // Whoever holds a descriptor this opener gave lets go of it here, never by close(2)
    // itself: an opener may keep the file open instead (a close is answered by the file's
    // storage, and one on a stalled mount waits as long as the mount stays stalled).
    // close(2) unless the opener says otherwise.
    virtual void letGo(int descriptor) const;

    // With this process's own rights; lives as long as the process.
    [[nodiscard]] static const FileOpener& ownRights();
};

// With this process's own rights.
class DefaultFileOpener final : public FileOpener {
public:
    [[nodiscard]] int open(const std::string& path, int flags) const override;
};

}  // namespace marlowick
