#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts quendal.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
quendal_install
quendal_build Release

# Until the application window lands, show the engine's work through the benchmarks.
find "$QUENDAL_BUILD/bench" -type f -name 'bench_*' -perm -u+x 2>/dev/null | sort | while read -r bench; do
  echo "== $(basename "$bench")"
  "$bench"
done
