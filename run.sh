#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts quendal.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
quendal_install
quendal_build Release

# Until the application window lands, show the engine's work through the benchmarks.
shopt -s nullglob
for bench in "$QUENDAL_BUILD"/bench/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
