#!/usr/bin/env bash
# Screenshots of the main window after a login with a few events and of the keyword window
# with the demo rules, taken under Xvfb: docs/main-window.png and docs/keyword-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash scripts/demo.sh --screenshots docs
