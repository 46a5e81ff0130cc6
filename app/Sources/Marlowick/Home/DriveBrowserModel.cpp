/*
 * Carries out the drive browser model: setters, derived queries, the listing and delete round
 * trips, and the sentences shown to the user. Every setter goes through the observer list's
 * assign, so no stored value changes without observers hearing of it. reload() and confirmDelete()
 * each build a job that holds a shared pointer to the model and its own copies of the access, disk
 * and layout, hand it to the background starter, and post the outcome back through the executor to
 * finishListing() or finishDelete(). finishDelete() always ends with a reload, and after close()
 * it passes the stored callback on once the last running delete has ended.
 */
#include "Home/DriveBrowserModel.hpp"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "Diagnostics/MarlowickLog.hpp"
#include "Image/ByteCountText.hpp"
#include "Text/PlatformWording.hpp"

namespace marlowick {
namespace {

using ListOutcome = DriveFileOutcome<std::vector<MountedEntry>>;
using DeleteOutcome = DriveFileOutcome<MountedDeleteReport>;

// A job could not be started: the drive was never reached.
constexpr std::string_view noWorkerThread = "Marlowick couldn't start a background task for the drive. Try again.";

// One visitor for std::visit built from several lambdas, each adding its own call operator; the
// deduction guide below lets a brace list of lambdas make one.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// Finishes a per-file line of notice() after "wasn't deleted: ", so each text starts in lower
// case; any failure case not named here gets the generic sentence from the auto lambda.
std::string deleteFailureReason(const MountedFileFailure& failure) {
    return std::visit(Overloaded{
                          [](const MountedFileFailure::NotFound&) { return std::string("it's no longer on the drive."); },
                          [](const MountedFileFailure::DirectoryNotEmpty&) {
                              return std::string("the folder isn't empty.");
                          },
                          [](const MountedFileFailure::SymbolicLink&) {
                              return std::string("it's a link, which Marlowick won't follow.");
                          },
                          [](const auto&) { return std::string("the drive refused."); },
                      },
                      failure.value);
}

}  // namespace

// The constructor is private, so a model only exists inside a shared_ptr, which shared_from_this()
// in reload() and confirmDelete() needs. An empty starter is refused here because calling an empty
// std::function throws std::bad_function_call, which reload() does not catch.
std::shared_ptr<DriveBrowserModel> DriveBrowserModel::create(std::shared_ptr<DriveFileAccess> access,
                                                             HelperDiskRef disk, HelperVentoyLayout layout,
                                                             std::string driveName, MainExecutor mainExecutor,
                                                             BackgroundStarter startBackground) {
    if (!startBackground) throw std::invalid_argument("the drive browser's model needs a background starter");
    // A plain new instead of make_shared, because make_shared can't reach the private constructor.
    return std::shared_ptr<DriveBrowserModel>(new DriveBrowserModel(std::move(access), std::move(disk),
                                                                    std::move(layout), std::move(driveName),
                                                                    std::move(mainExecutor),
                                                                    std::move(startBackground)));
}

DriveBrowserModel::DriveBrowserModel(std::shared_ptr<DriveFileAccess> fileAccess, HelperDiskRef disk,
                                     HelperVentoyLayout layout, std::string driveName, MainExecutor mainExecutor,
                                     BackgroundStarter starter)
    : executor(std::move(mainExecutor)),
      startBackground(std::move(starter)),
      name(std::move(driveName)),
      access(std::move(fileAccess)),
      diskValue(std::move(disk)),
      layoutValue(std::move(layout)) {}

// --- Stored properties.

void DriveBrowserModel::setDirectory(VolumePath value) {
    // assign stores the value under the named property and tells observers; every setter below
    // goes the same way.
    observerList.assign(directoryValue, std::move(value), Property::directory);
}

void DriveBrowserModel::setListing(Listing value) {
    observerList.assign(listingValue, std::move(value), Property::listing);
}

void DriveBrowserModel::setSelection(Selection value) {
    observerList.assign(selectionValue, std::move(value), Property::selection);
}

void DriveBrowserModel::setPendingDelete(std::optional<DeleteConfirmation> value) {
    observerList.assign(pendingDeleteValue, std::move(value), Property::pendingDelete);
}

void DriveBrowserModel::setIsDeleting(bool value) { observerList.assign(isDeletingValue, value, Property::isDeleting); }

void DriveBrowserModel::setDeleteNotice(std::optional<std::string> value) {
    observerList.assign(deleteNoticeValue, std::move(value), Property::deleteNotice);
}

void DriveBrowserModel::setDidChangeDrive(bool value) {
    observerList.assign(didChangeDriveValue, value, Property::didChangeDrive);
}

// --- Derived values.

std::vector<DriveBrowserModel::Breadcrumb> DriveBrowserModel::breadcrumbs() const {
    // The drive's name at the root always comes first; each folder component then goes one level
    // deeper. For components a and b this gives the drive at root, a at root+a, and b at root+a+b.
    // If a component can't be appended, the crumbs end there.
    std::vector<Breadcrumb> crumbs{{name, VolumePath::root}};
    VolumePath path = VolumePath::root;
    for (const std::string& component : directoryValue.components) {
        std::optional<VolumePath> next = path.appending(component);
        if (!next) break;
        path = std::move(*next);
        crumbs.push_back({component, path});
    }
    return crumbs;
}

// Linear scan for the first entry with this path; null while the listing is loading or
// unavailable, or when the path isn't listed.
const MountedEntry* DriveBrowserModel::entry(const VolumePath& path) const {
    const auto* entries = listingValue.entries();
    if (entries == nullptr) return nullptr;
    for (const MountedEntry& candidate : *entries) {
        if (candidate.path == path) return &candidate;
    }
    return nullptr;
}

// Order follows the listing, not the set; selected paths the loaded listing doesn't hold are
// dropped.
std::vector<MountedEntry> DriveBrowserModel::selectedEntries() const {
    std::vector<MountedEntry> selected;
    if (const auto* entries = listingValue.entries()) {
        for (const MountedEntry& candidate : *entries) {
            if (selectionValue.contains(candidate.path)) selected.push_back(candidate);
        }
    }
    return selected;
}

// Checks the given paths, not the current selection; an empty set, a folder or an unlisted path
// all give false.
bool DriveBrowserModel::areListedFiles(const Selection& paths) const {
    if (paths.empty()) return false;
    for (const VolumePath& path : paths) {
        const MountedEntry* found = entry(path);
        if (found == nullptr || found->isDirectory) return false;
    }
    return true;
}

// Selected paths missing from the listing don't count, so a selection made only of such paths is
// empty here and can't be deleted.
bool DriveBrowserModel::canDeleteSelection() const {
    const std::vector<MountedEntry> selected = selectedEntries();
    if (selected.empty() || isDeletingValue) return false;
    for (const MountedEntry& candidate : selected) {
        if (candidate.isDirectory) return false;
    }
    return true;
}

// Only a folder gives a reason: an empty selection or a running delete returns none, even though
// canDeleteSelection() is false then.
std::optional<std::string> DriveBrowserModel::deleteUnavailableReason() const {
    for (const MountedEntry& candidate : selectedEntries()) {
        if (candidate.isDirectory) return std::string(foldersNotDeletable);
    }
    return std::nullopt;
}

// --- Listing.

void DriveBrowserModel::reload() {
    // After close() nothing starts; the listing shows as loading before the job is even handed
    // over.
    if (closed) return;
    setListing(Listing{Listing::Loading{}});
    // The older task's finishListing() now drops its result, and its list call's cancel query
    // turns true.
    if (loadTask) loadTask->cancel();
    auto task = std::make_shared<ModelTask>();
    // The new handle is stored before the job starts; finishListing() compares handles by identity
    // to find the current listing.
    observerList.assign(loadTask, task, Property::loadTask);

    auto self = shared_from_this();
    // Copied now so that, when the result comes back, it can be matched against whatever folder is
    // shown by then.
    const VolumePath listed = directoryValue;
    auto job = [self, task, listed, fileAccess = access, disk = diskValue, layout = layoutValue,
                post = executor]() {
        // A listing replaced or closed stops waiting for the drive's data partition.
        ListOutcome outcome = fileAccess->list(listed, disk, layout, [task] { return task->isCancelled(); });
        // Back on the main thread; the captured self keeps the model alive until the result has
        // been applied.
        post([self, task, listed, outcome = std::move(outcome)] { self->finishListing(task, listed, outcome); });
    };
    try {
        startBackground(std::move(job));
    } catch (const std::system_error&) {
        setListing(Listing{Listing::Unavailable{std::string(noWorkerThread)}});
    }
}

void DriveBrowserModel::finishListing(const ModelTaskHandle& task, const VolumePath& listed,
                                      const ListOutcome& outcome) {
    // Only the newest listing, and only for the folder still shown: an older one that ends
    // late would otherwise fill another folder with its entries.
    if (task->isCancelled() || task != loadTask || listed != directoryValue) return;
    Listing next = std::visit(Overloaded{
                                  [](const ListOutcome::Done& done) { return Listing{Listing::Loaded{done.value}}; },
                                  [](const ListOutcome::Refused& refused) {
                                      return Listing{Listing::Unavailable{refusalMessage(refused.refusal)}};
                                  },
                                  [](const ListOutcome::Failed& failed) {
                                      // Only failures are logged; refusals become a sentence
                                      // without a log entry.
                                      MarlowickLog::operationFinished("list folder", false, {render(failed.failure)});
                                      return Listing{Listing::Unavailable{listingMessage(failed.failure)}};
                                  },
                                  // Only a cancelled task's listing is cancelled: it changes nothing.
                                  [this](const ListOutcome::Cancelled&) { return listingValue; },
                              },
                              outcome.value);
    setListing(std::move(next));
}

// Only a folder of the loaded listing opens; files and unknown paths change nothing.
void DriveBrowserModel::activate(const VolumePath& path) {
    const MountedEntry* found = entry(path);
    if (found == nullptr || !found->isDirectory) return;
    goTo(path);
}

// The directory is set before reload() so the job lists the new folder; the selection and the
// notice belong to the old folder and are cleared.
void DriveBrowserModel::goTo(const VolumePath& path) {
    setDirectory(path);
    setSelection({});
    setDeleteNotice(std::nullopt);
    reload();
}

// --- Deleting.

void DriveBrowserModel::requestDelete() {
    // The same check the window uses, so a folder, an empty selection or a running delete asks no
    // question.
    if (!canDeleteSelection()) return;
    setPendingDelete(confirmation(selectedEntries()));
}

void DriveBrowserModel::cancelDelete() { setPendingDelete(std::nullopt); }

void DriveBrowserModel::confirmDelete() {
    // The paths are copied out before the question is cleared, since clearing it destroys the
    // confirmation they live in.
    if (!pendingDeleteValue || closed) return;
    std::vector<VolumePath> paths = pendingDeleteValue->paths;
    setPendingDelete(std::nullopt);
    // A count rather than a flag: a question stored through setPendingDelete() can be confirmed
    // while another delete runs, and isDeleting stays true until all have ended.
    ++runningDeletes;
    setIsDeleting(true);
    setDeleteNotice(std::nullopt);
    auto task = std::make_shared<ModelTask>();
    observerList.assign(deleteTask, task, Property::deleteTask);

    auto self = shared_from_this();
    // The job's cancel query reads the shared stopDeletes latch, not this task, so only close()
    // stops a delete; the shared_ptr copy keeps the latch alive off the main thread.
    auto job = [self, paths = std::move(paths), fileAccess = access, disk = diskValue, layout = layoutValue,
                stop = stopDeletes, post = executor]() {
        DeleteOutcome outcome = fileAccess->remove(paths, disk, layout, [stop] { return stop->isCancelled(); });
        post([self, outcome = std::move(outcome)] { self->finishDelete(outcome); });
    };
    try {
        startBackground(std::move(job));
    } catch (const std::system_error&) {
        // finishDelete() with an empty report balances the count and reloads; the notice is set
        // after it so that finishDelete()'s own notice doesn't replace it.
        finishDelete(DeleteOutcome::done({}));
        setDeleteNotice(std::string(noWorkerThread));
    }
}

void DriveBrowserModel::finishDelete(const DeleteOutcome& outcome) {
    // Always applied, whichever folder is shown now: the notice tells what happened to the
    // paths the user confirmed.
    --runningDeletes;
    setIsDeleting(runningDeletes > 0);
    if (const MountedDeleteReport* report = outcome.doneValue()) {
        // Once set it stays set for the model's life; close() and its callback rely on it.
        if (!report->deleted().empty()) setDidChangeDrive(true);
        std::vector<std::string> details;
        for (const MountedDeleteReport::Outcome& failed : report->failures()) {
            // One log line per failed path, as "path: failure".
            details.push_back(failed.path.string() + ": " + render(*failed.failure));
        }
        if (!details.empty()) MarlowickLog::operationFinished("delete", false, details);
        // None when every path went, which also clears an older notice.
        setDeleteNotice(notice(*report));
    } else if (const auto* refused = std::get_if<DeleteOutcome::Refused>(&outcome.value)) {
        setDeleteNotice(refusalMessage(refused->refusal));
    } else if (const auto* failed = std::get_if<DeleteOutcome::Failed>(&outcome.value)) {
        MarlowickLog::operationFinished("delete", false, {render(failed->failure)});
        setDeleteNotice(listingMessage(failed->failure));
    }
    // Cancelled (closed while the data partition was waited for): nothing was deleted and
    // there is nothing to tell.
    setSelection({});
    // The deleted entries are gone, so the folder is listed again; after close() reload() does
    // nothing.
    reload();
    // The callback held by close() runs once the last delete ends. It is moved out and cleared
    // before it is called, so it runs at most once, and only if something was deleted at any
    // point.
    if (closed && runningDeletes == 0 && onDriveChangedAfterClose) {
        std::function<void()> tell = std::move(onDriveChangedAfterClose);
        onDriveChangedAfterClose = nullptr;
        if (didChangeDriveValue) tell();
    }
}

void DriveBrowserModel::dismissDeleteNotice() { setDeleteNotice(std::nullopt); }

// closed is set first so later reloads and confirms refuse. The latch stops running deletes before
// their next path, and an open question is dropped.
void DriveBrowserModel::close(std::function<void()> onDriveChanged) {
    if (closed) return;
    closed = true;
    stopDeletes->cancel();
    if (loadTask) loadTask->cancel();
    setPendingDelete(std::nullopt);
    // A delete still running may yet change the drive, so the callback waits for finishDelete().
    if (runningDeletes > 0) {
        onDriveChangedAfterClose = std::move(onDriveChanged);
    } else if (didChangeDriveValue && onDriveChanged) {
        onDriveChanged();
    }
}

// --- Texts.

DriveBrowserModel::DeleteConfirmation DriveBrowserModel::confirmation(const std::vector<MountedEntry>& entries) {
    // Sizes are summed across the entries: 3 and 5 bytes give 8, and with two entries the title is
    // "Delete 2 files?". An empty list falls to the plural wording with 0.
    std::int64_t total = 0;
    DeleteConfirmation asked;
    for (const MountedEntry& chosen : entries) {
        // A sum past 64 bits (never met on a real drive) stays at the largest count.
        if (__builtin_add_overflow(total, chosen.sizeBytes, &total)) total = INT64_MAX;
        asked.paths.push_back(chosen.path);
    }
    const std::string size = ByteCountText::fileSize(total);
    if (entries.size() == 1) {
        // A single entry is named in the title instead of counted.
        asked.title = "Delete “" + entries.front().name() + "”?";
        asked.message = "It will be removed from the drive, freeing " + size + ". This can't be undone.";
    } else {
        asked.title = "Delete " + std::to_string(entries.size()) + " files?";
        asked.message = "They will be removed from the drive, freeing " + size + ". This can't be undone.";
    }
    return asked;
}

std::string DriveBrowserModel::refusalMessage(const MountedVolumeRefusal& refusal) {
    // The platform's name for the operating system, used in the sentences below and in the one for
    // any refusal not named here.
    const std::string system(PlatformWording::operatingSystem);
    const std::string unreachable =
        system + " couldn't open the drive's data partition. Unplug the drive, plug it back in and try again.";
    return std::visit(Overloaded{
                          [](const MountedVolumeRefusal::Target&) {
                              return std::string("This isn't the drive you picked any more — it was unplugged or "
                                                 "replaced. Close this and pick the drive again.");
                          },
                          [](const MountedVolumeRefusal::NotExfat&) {
                              return std::string("The drive's data partition isn't exFAT, so it can't be opened here.");
                          },
                          [&system](const MountedVolumeRefusal::ReadOnly&) {
                              return system + " has this drive read-only, so nothing on it can be changed.";
                          },
                          // Waited for and never shown: what is missing, and no replug for
                          // what may yet come.
                          [](const MountedVolumeRefusal::DataPartitionNotShown& notShown) {
                              return missingClause(notShown.gaveUp) + ", so its files can't be shown yet. Try again "
                                                                      "in a moment.";
                          },
                          [&unreachable](const auto&) { return unreachable; },
                      },
                      refusal.value);
}

// NotFound and NotADirectory share a sentence: either way the folder shown is gone.
std::string DriveBrowserModel::listingMessage(const MountedFileFailure& failure) {
    return std::visit(Overloaded{
                          [](const MountedFileFailure::NotFound&) {
                              return std::string("This folder is no longer on the drive.");
                          },
                          [](const MountedFileFailure::NotADirectory&) {
                              return std::string("This folder is no longer on the drive.");
                          },
                          [](const MountedFileFailure::SymbolicLink&) {
                              return std::string("This folder holds a link, which a Ventoy drive shouldn't have, so "
                                                 "Marlowick won't follow it.");
                          },
                          [](const MountedFileFailure::TooManyEntries&) {
                              return std::string("This folder holds too many items to list.");
                          },
                          [](const auto&) { return std::string("The drive couldn't be read."); },
                      },
                      failure.value);
}

std::optional<std::string> DriveBrowserModel::notice(const MountedDeleteReport& report) {
    // Example: three paths, two deleted and one NotFound give "2 files were deleted." and then
    // "“name” wasn't deleted: it's no longer on the drive." With none deleted there is no count
    // line.
    const std::vector<MountedDeleteReport::Outcome> failures = report.failures();
    if (failures.empty() && !report.wasCancelled) return std::nullopt;
    std::vector<std::string> lines;
    const std::size_t deleted = report.deleted().size();
    if (deleted == 1) {
        lines.emplace_back("1 file was deleted.");
    } else if (deleted > 1) {
        lines.push_back(std::to_string(deleted) + " files were deleted.");
    }
    for (const MountedDeleteReport::Outcome& failed : failures) {
        // A path without a name is shown as "/".
        lines.push_back("“" + failed.path.name().value_or("/") + "” wasn't deleted: " +
                        deleteFailureReason(*failed.failure));
    }
    // Added only when the delete was stopped, after the failures.
    if (report.wasCancelled) lines.emplace_back("The rest were left on the drive.");
    std::string text;
    // Lines are joined with newlines and there is no trailing one.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Googletest finds this through argument-dependent lookup and uses it to print a listing in
// failure messages; folders get a trailing slash.
void PrintTo(const DriveBrowserModel::Listing& listing, std::ostream* os) {
    if (const auto* entries = listing.entries()) {
        *os << "loaded[";
        for (const MountedEntry& entry : *entries) *os << entry.path.string() << (entry.isDirectory ? "/ " : " ");
        *os << "]";
    } else if (const auto* unavailable = std::get_if<DriveBrowserModel::Listing::Unavailable>(&listing.value)) {
        *os << "unavailable(" << unavailable->message << ")";
    } else {
        *os << "loading";
    }
}

}  // namespace marlowick
