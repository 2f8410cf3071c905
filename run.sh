#!/usr/bin/env bash
# Installs what is missing, builds (Release) quendal and its uninstaller, and starts quendal.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
quendal_install "${QUENDAL_RUN_PACKAGES[@]}"
quendal_build Release KEEP quendal quendal-uninstall

# A window needs a display; say so instead of letting Qt abort.
case "${QT_QPA_PLATFORM:-}" in
  offscreen*|minimal*|vnc*) ;;
  *)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "run.sh: quendal is built ($QUENDAL_BUILD/sources/quendal), but there is no display to open" >&2
      echo "its window on (neither DISPLAY nor WAYLAND_DISPLAY is set). Run it from a desktop session." >&2
      exit 1
    fi
    ;;
esac
exec "$QUENDAL_BUILD/sources/quendal"
