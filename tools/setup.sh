# Sourced by run.sh and test.sh: installs what this machine lacks and builds the tree.
# Idempotent: apt-get runs only for missing packages, and CMake rebuilds only what changed.

QUENDAL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUENDAL_BUILD=${QUENDAL_BUILD:-$QUENDAL_ROOT/build}

# What the program and its uninstaller need to build and run (the uninstaller
# asks for administrator rights through pkexec).
QUENDAL_RUN_PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev ffmpeg
  libopencv-dev libtbb-dev libboost-math-dev libsoxr-dev libminizip-dev zlib1g-dev
  libebur128-dev
  pulseaudio fonts-paratype
  pkexec
)
# What the tests, the benchmarks and the training stack add.
QUENDAL_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  python3-numpy
  python3-torch python3-opencv python3-scipy
  espeak-ng
)

# quendal_install <package>...: installs those of them that are missing.
quendal_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

# quendal_build <type> <tests: ON, OFF, or KEEP> [target...]
# KEEP leaves the tests as the build folder has them (OFF in a new folder), so
# that building the programs after the tests changes no setting and rebuilds nothing.
quendal_build() {
  local type=${1:-Release} tests=${2:-ON}
  shift 2 || true
  local targets=("${@:-all}")
  if [ "$tests" = KEEP ]; then
    tests=$(sed -n 's/^QUENDAL_TESTS:BOOL=//p' "$QUENDAL_BUILD/CMakeCache.txt" 2>/dev/null || true)
    tests=${tests:-OFF}
  fi
  cmake -S "$QUENDAL_ROOT" -B "$QUENDAL_BUILD" -DCMAKE_BUILD_TYPE="$type" -DQUENDAL_TESTS="$tests" \
    ${QUENDAL_CMAKE_ARGS:-} >/dev/null
  cmake --build "$QUENDAL_BUILD" --parallel "$(nproc)" --target "${targets[@]}"
}
