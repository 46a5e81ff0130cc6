#!/usr/bin/env bash
# Installs what is needed, builds everything with sanitizers and runs every test.
# Tests that need root (loop devices) skip themselves when run as another user, and ctest
# says so; under CI=true such a test fails instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# The test build trusts the tests' own registry key (its private half is committed under
# core/Tests), so a registry signed there can vouch for the boot files the tests write.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMARLOWICK_WERROR=ON -DMARLOWICK_SANITIZE=ON \
  -DMARLOWICK_REGISTRY_PUBLIC_KEY="$(cat core/Tests/Assets/Fixtures/registry-test-key.pub.b64)"
cmake --build build/test
ctest --test-dir build/test --output-on-failure --timeout 900 -j "$(nproc)"
