#!/usr/bin/env bash
# Installs the Debian packages the project needs. Quick when all is present.
#   setup.sh         what building and running the control panel needs (scripts/run.sh)
#   setup.sh --test  that plus the test peers, X test tools and validators (scripts/test.sh)
#   setup.sh --fuzz  that plus clang with libFuzzer (scripts/fuzz.sh)
set -euo pipefail

# Building from source (the build also compiles the tests and benchmarks) and running.
packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev libssl-dev zlib1g-dev libsqlite3-dev libzstd-dev
  mdbtools-dev libmspack-dev libisal-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  librsvg2-bin fp-utils xdg-utils locales pkexec
)
# Test servers and peers, the X server with a window manager and a tray host, the tools that
# check fixtures, a headless Wayland compositor with the Qt Wayland plugin, and the validators
# of the installed tree and the package.
test_packages=(
  sqlite3 mdbtools python3 python3-pyftpdlib gcab curl openssl nginx
  xvfb xauth trayer openbox x11-utils xdotool
  weston qt6-wayland
  desktop-file-utils appstream man-db bash-completion dpkg-dev
)

case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}") ;;
  --fuzz) packages+=(clang libclang-rt-dev) ;;
  *) echo "usage: $0 [--test|--fuzz]" >&2; exit 2 ;;
esac

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The window is Czech, and the tests pin a Czech locale for the system short date format.
if ! locale -a 2>/dev/null | grep -qi '^cs_CZ.utf8$'; then
  $sudo_cmd sed -i 's/^# *cs_CZ.UTF-8 UTF-8/cs_CZ.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^cs_CZ.UTF-8 UTF-8' /etc/locale.gen || echo 'cs_CZ.UTF-8 UTF-8' | $sudo_cmd tee -a /etc/locale.gen >/dev/null
  $sudo_cmd locale-gen >/dev/null
fi
