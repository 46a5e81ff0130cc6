# Precompiled headers for the targets whose sources spend much of their compile time in the
# same large headers: googletest in the tests, Qt in the windows and their tests, the JSON
# library on the wire. A target compiles a header of its own with its own flags (sanitizers,
# optimisation, definitions), or reads one that a target compiled alike has built: the Qt
# libraries of the application share one, as do the test programs' googletest headers.
# Built for other flags, it would be refused (-Winvalid-pch) rather than read.
# ccache caches nothing that reads a precompiled header unless told to be sloppy about it,
# so where a compiler launcher is set they are off by default; elsewhere (a fresh clone, the
# CI run) they are on. MARLOWICK_PRECOMPILED_HEADERS forces either way.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(marlowickPrecompiledHeadersDefault OFF)
else()
  set(marlowickPrecompiledHeadersDefault ON)
endif()
option(MARLOWICK_PRECOMPILED_HEADERS "Precompile the large shared headers of the heavy targets"
  ${marlowickPrecompiledHeadersDefault})

set(MARLOWICK_PCH_STANDARD <algorithm> <chrono> <cstdint> <filesystem> <fstream> <functional> <map>
  <memory> <optional> <sstream> <string> <string_view> <thread> <variant> <vector>)
set(MARLOWICK_PCH_TESTS ${MARLOWICK_PCH_STANDARD} <gtest/gtest.h> <gmock/gmock.h>)
set(MARLOWICK_PCH_QT ${MARLOWICK_PCH_STANDARD} <QtWidgets>)
set(MARLOWICK_PCH_JSON ${MARLOWICK_PCH_STANDARD} <nlohmann/json.hpp>)

# marlowick_precompile(<target> <header>...): the headers, when precompiled headers are on.
function(marlowick_precompile target)
  if(MARLOWICK_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# marlowick_precompile_as(<target> <other>): the headers `other` precompiled, read as they are.
function(marlowick_precompile_as target other)
  if(MARLOWICK_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${other})
  endif()
endfunction()
