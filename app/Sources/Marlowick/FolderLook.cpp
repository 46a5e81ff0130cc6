#include "FolderLook.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QTimer>
#include <system_error>
#include <utility>

#include "Threads/DetachedThread.hpp"
#include "UI/QtMainExecutor.hpp"

namespace marlowick::FolderLook {
namespace {

// The asker's side of one look: it answers once, with the look's word or with the end of the
// patience, whichever comes first, then goes, and its timer and whatever the look posts
// afterwards go with it.
class PendingAnswer : public QObject {
public:
    explicit PendingAnswer(std::function<void(bool)> then)
        : QObject(QCoreApplication::instance()), answer(std::move(then)) {}

    void settle(bool isFolder) {
        // The other word may already have been queued when the first one was taken.
        if (!answer) return;
        const std::function<void(bool)> take = std::move(answer);
        answer = nullptr;
        deleteLater();
        take(isFolder);
    }

private:
    std::function<void(bool)> answer;
};

}  // namespace

void whetherFolder(const QString& folder, std::chrono::milliseconds patience,
                   std::function<void(bool isFolder)> answer) {
    auto* pending = new PendingAnswer(std::move(answer));
    // The look may end minutes later, once the answer has gone: what it posts then is dropped.
    const MainExecutor post = ui::qtGuardedMainExecutor(*pending);
    try {
        // `pending` is only reached on the asker's thread, by a call queued to it, which Qt
        // drops once it is gone.
        DetachedThread::start([folder, post, pending](DetachedThread&) {
            const bool isFolder = QFileInfo(folder).isDir();
            post([pending, isFolder] { pending->settle(isFolder); });
        });
    } catch (const std::system_error&) {
        // No thread for the look: the folder is not looked at here instead.
        patience = std::chrono::milliseconds(0);
    }
    QTimer::singleShot(patience, pending, [pending] { pending->settle(false); });
}

}  // namespace marlowick::FolderLook
