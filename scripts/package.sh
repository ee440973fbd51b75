#!/usr/bin/env bash
# Builds the Debian package: a Release build for the prefix /usr in build-package/, then
# CPack. Prints the package's path. Install it with: apt install ./build-package/tarnwick_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARNWICK_PACKAGE_BUILD_DIR:-build-package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTARNWICK_BENCH=OFF >/dev/null
# The program, its windows and the simulator only; the tests are not part of the package.
cmake --build "$build" -j "$(nproc)" --target tarnwick tarnwick-sim tarnwick_changelog
(cd "$build" && rm -f tarnwick_*.deb && cpack -G DEB >/dev/null)
ls "$build"/tarnwick_*.deb
