#pragma once
// The home model's observable properties. The model and each of its parts announce through
// the model's one observer list, so a view or a test hears one stream of ids whichever
// part changed.

#include "Home/ModelObservers.hpp"

namespace marlowick {

enum class HomeModelProperty {
    state,
    pendingOperation,
    advancedOptions,
    availableDisks,
    driveVisibility,
    includeFixedStorage,
    hiddenFixedStorageCount,
    verifyCopiedImages,
    driveImages,
    browser,
    pendingRawImage,
    rawWriteBlocked,
    rawImageReading,
    isPickingDisk,
    isShowingBootGuide,
    disk,
    selectedDiskName,
    lastDiagnostics,
    selectionFromEnumeration,
    stateBeforeOperation,
    operationTask,
    detectTask,
    imageRefreshTask,
    uiTestAutoOperation,
    helperListingsInFlight,
    operationStopping,
    runMoment,
    cancelNotice,
    stopQuestion,
    ejecting,
    ejectNotice,
    driveHeldByStop,
};

using HomeModelObservers = ModelObservers<HomeModelProperty>;

}  // namespace marlowick
