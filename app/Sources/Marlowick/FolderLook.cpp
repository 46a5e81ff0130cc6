#include "FolderLook.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "Threads/DetachedThread.hpp"
#include "UI/QtMainExecutor.hpp"

namespace marlowick::FolderLook {
namespace {

// The asker's side of one question: it answers once, with the look's word or with the end of
// the patience, whichever comes first, then goes, and its timer goes with it.
class PendingAnswer : public QObject {
public:
    explicit PendingAnswer(std::function<void(Found)> then)
        : QObject(QCoreApplication::instance()), answer(std::move(then)) {}

    void settle(Found found) {
        // The other word may already have been queued when the first one was taken.
        if (!answer) return;
        const std::function<void(Found)> take = std::move(answer);
        answer = nullptr;
        deleteLater();
        take(found);
    }

private:
    std::function<void(Found)> answer;
};

// The looks that are out, by path, with the askers that wait for each; reached only on the
// main thread.
std::map<QString, std::vector<QPointer<PendingAnswer>>>& askersByPath() {
    static std::map<QString, std::vector<QPointer<PendingAnswer>>> askers;
    return askers;
}

// Where a look posts what it found: the application's event loop while the application is
// there; a look that ends after it is gone posts nothing.
const MainExecutor& toMainThread() {
    static const MainExecutor post = ui::qtGuardedMainExecutor(*QCoreApplication::instance());
    return post;
}

// Blocking: one stat of `path`, following links.
Found lookAt(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return Found::missing;
    return info.isDir() ? Found::folder : Found::other;
}

// The look at `path` is back: every asker still waiting hears it, and the path may be looked
// at anew.
void lookEnded(const QString& path, Found found) {
    auto node = askersByPath().extract(path);
    if (node.empty()) return;
    for (const QPointer<PendingAnswer>& asker : node.mapped()) {
        if (asker != nullptr) asker->settle(found);
    }
}

}  // namespace

void look(const QString& path, std::chrono::milliseconds patience, std::function<void(Found)> answer) {
    auto* pending = new PendingAnswer(std::move(answer));
    auto& askers = askersByPath();
    if (const auto out = askers.find(path); out != askers.end()) {
        out->second.emplace_back(pending);
    } else {
        try {
            DetachedThread::start([path, post = toMainThread()](DetachedThread&) {
                const Found found = lookAt(path);
                post([path, found] { lookEnded(path, found); });
            });
            askers[path].emplace_back(pending);
        } catch (const std::system_error&) {
            // No thread for the look: the path is not looked at here instead.
            patience = std::chrono::milliseconds(0);
        }
    }
    QTimer::singleShot(patience, pending, [pending] { pending->settle(Found::noAnswer); });
}

void whetherFolder(const QString& folder, std::chrono::milliseconds patience,
                   std::function<void(bool isFolder)> answer) {
    look(folder, patience, [answer = std::move(answer)](Found found) { answer(found == Found::folder); });
}

void answeredFolders(const QStringList& folders, std::chrono::milliseconds patience,
                     std::function<void(QStringList answered)> answer) {
    struct Gathering {
        QStringList asked;
        std::vector<bool> isFolder;
        std::size_t waiting = 0;
        std::function<void(QStringList)> answer;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->asked = folders;
    gathering->asked.removeDuplicates();
    gathering->isFolder.assign(static_cast<std::size_t>(gathering->asked.size()), false);
    gathering->waiting = gathering->isFolder.size();
    gathering->answer = std::move(answer);
    const auto answerIfAllSaid = [gathering] {
        if (gathering->waiting > 0 || !gathering->answer) return;
        QStringList answered;
        for (std::size_t at = 0; at < gathering->isFolder.size(); ++at) {
            if (gathering->isFolder[at]) answered << gathering->asked.at(static_cast<qsizetype>(at));
        }
        const auto take = std::move(gathering->answer);
        gathering->answer = nullptr;
        take(answered);
    };
    if (gathering->waiting == 0) {
        QTimer::singleShot(0, QCoreApplication::instance(), answerIfAllSaid);
        return;
    }
    for (std::size_t at = 0; at < gathering->isFolder.size(); ++at) {
        look(gathering->asked.at(static_cast<qsizetype>(at)), patience, [gathering, at, answerIfAllSaid](Found found) {
            gathering->isFolder[at] = found == Found::folder;
            --gathering->waiting;
            answerIfAllSaid();
        });
    }
}

std::size_t looksOut() { return askersByPath().size(); }

}  // namespace marlowick::FolderLook
