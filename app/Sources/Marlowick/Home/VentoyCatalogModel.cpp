/*
 * Keeps the Ventoy releases the window offers, built from the pinned and available manifests plus,
 * when the registry is enabled, a signed registry loaded from the cache. The constructor fills in
 * missing options and publishes the catalog's recommended and available values. refresh fetches
 * the registry on a detached thread and posts the outcome to the main executor. There, finish logs
 * it and, only on an update, reloads the cache and reassigns both values. The posted work reaches
 * the model through a weak reference to `self`, so it is dropped once that reference has expired.
 */
#include "Home/VentoyCatalogModel.hpp"

#include <charconv>
#include <system_error>

#include "Assets/VentoyRegistrySignature.hpp"
#include "Diagnostics/MarlowickLog.hpp"
#include "Threads/DetachedThread.hpp"

namespace marlowick {
namespace {

// With the registry disabled, no cache is read, and the catalog has only the manifests and the
// application version to go by.
std::shared_ptr<VentoyReleaseCatalog> makeCatalog(const VentoyCatalogModel::Options& options) {
    std::optional<VentoyVersionRegistry> registry;
    if (options.registryEnabled) registry = options.cache.load(options.publicKeyBase64);
    return std::make_shared<VentoyReleaseCatalog>(std::move(registry), VentoyReleaseManifest::pinned(),
                                                  VentoyReleaseManifest::available(),
                                                  VentoyCatalogModel::applicationVersion(options.buildNumber));
}

// Each empty field is replaced by its default, so an empty key, URL or fetch in the options never
// reaches the refresher.
VentoyCatalogModel::Options withDefaults(VentoyCatalogModel::Options options) {
    if (options.publicKeyBase64.empty()) options.publicKeyBase64 = VentoyRegistrySignature::pinnedPublicKeyBase64;
    if (options.registryUrl.empty()) options.registryUrl = VentoyRegistryRefresher::registryURL;
    if (!options.fetch) options.fetch = VentoyRegistryRefresher::curlFetch();
    return options;
}

}  // namespace

// makeCatalog is given the defaulted settings, not the raw options; refresh hands out weak
// references to `self` rather than to the model.
VentoyCatalogModel::VentoyCatalogModel(MainExecutor mainExecutor, Options options)
    : executor(std::move(mainExecutor)),
      settings(withDefaults(std::move(options))),
      releaseCatalog(makeCatalog(settings)),
      recommendedValue(releaseCatalog->recommended()),
      availableValue(releaseCatalog->available()),
      self(std::make_shared<VentoyCatalogModel*>(this)) {}

VentoyCatalogModel::Options VentoyCatalogModel::standardOptions(const std::filesystem::path& cacheRoot,
                                                                std::optional<std::string> buildNumber) {
    return Options{
        .cache = VentoyRegistryCache(cacheRoot / VentoyRegistryCache::directoryName),
        .buildNumber = std::move(buildNumber),
        .registryEnabled = true,
        .publicKeyBase64 = std::string(VentoyRegistrySignature::pinnedPublicKeyBase64),
        .registryUrl = std::string(VentoyRegistryRefresher::registryURL),
        .fetch = VentoyRegistryRefresher::curlFetch(),
    };
}

// Anything but a whole decimal number falls back to 1: "250" and "+250" give 250 and "-3" gives
// -3, while "", "+", "+-1", "12a" and a value too big for 64 bits give 1.
std::int64_t VentoyCatalogModel::applicationVersion(const std::optional<std::string>& buildNumber) {
    if (!buildNumber || buildNumber->empty()) return 1;
    const std::string& text = *buildNumber;
    // from_chars takes a minus sign but no plus sign, and must not see "+-1".
    const std::size_t start = text.front() == '+' ? 1 : 0;
    if (start == 1 && (text.size() == 1 || text[1] == '-')) return 1;
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + start, end, value);
    return error == std::errc() && stop == end ? value : 1;
}

std::optional<HelperSignedRegistry> VentoyCatalogModel::signedRegistry() const {
    if (!settings.registryEnabled) return std::nullopt;
    return settings.cache.signedBytes(settings.publicKeyBase64);
}

// `done` is always run on the executor, never inline, even when the registry is disabled or no
// thread starts. It is skipped only when the model is gone by the time the posted result runs.
void VentoyCatalogModel::refresh(std::function<void()> done) {
    if (!settings.registryEnabled) {
        if (done) executor(std::move(done));
        return;
    }
    const VentoyRegistryRefresher refresher(settings.cache, settings.registryUrl, settings.publicKeyBase64,
                                            settings.fetch);
    std::weak_ptr<VentoyCatalogModel*> weakSelf = self;
    // Shared, so that `done` is still here to run when no thread can be started.
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    try {
        // Counted, so that the application waits for it when it quits: its closure holds the
        // executor, whose posts must not outlive the objects they reach.
        DetachedThread::start([refresher, post = executor, weakSelf = std::move(weakSelf), finished](DetachedThread&) {
            VentoyRegistryRefresher::Outcome outcome = refresher.refresh();
            post([weakSelf, outcome = std::move(outcome), finished] {
                const std::shared_ptr<VentoyCatalogModel*> model = weakSelf.lock();
                if (!model) return;
                (*model)->finish(outcome);
                if (*finished) (*finished)();
            });
        });
    } catch (const std::system_error&) {
        // No thread for it: this refresh does not happen, and the published values stay.
        if (*finished) executor(*finished);
    }
}

// Every outcome is logged, but the cache is reloaded only after an update; any other outcome
// leaves the published values as they were.
void VentoyCatalogModel::finish(const VentoyRegistryRefresher::Outcome& outcome) {
    MarlowickLog::ventoyRegistryRefreshed(render(outcome));
    if (!std::holds_alternative<VentoyRegistryRefresher::Outcome::Updated>(outcome.value)) return;
    releaseCatalog->update(settings.cache.load(settings.publicKeyBase64));
    observerList.assign(recommendedValue, releaseCatalog->recommended(), Property::recommended);
    observerList.assign(availableValue, releaseCatalog->available(), Property::available);
}

}  // namespace marlowick
