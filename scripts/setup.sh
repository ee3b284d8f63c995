#!/usr/bin/env bash
# Installs the Debian packages Ardelio needs (only those missing), then
# configures and builds it. Usage: scripts/setup.sh [--sanitize | --fuzz]
#   --sanitize  ASan and UBSan build in build-asan
#   --fuzz      clang build of the libFuzzer targets in build-fuzz
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$here/build"
cmake_args=()
case "${1:-}" in
  "") ;;
  --sanitize) build_dir="$here/build-asan"; cmake_args+=(-DARDELIO_SANITIZE=ON) ;;
  --fuzz)
    build_dir="$here/build-fuzz"
    cmake_args+=(-DARDELIO_FUZZ=ON -DARDELIO_TESTS=OFF
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "setup.sh: unknown option '$1' (use --sanitize, --fuzz or nothing)" >&2; exit 2 ;;
esac

# The end-to-end runs on MATE's panel (mate-panel: 22 packages, 6 MiB, 14 s to install on
# the development machine) and on Plasma (kded5, kwin_x11, plasmashell: about 410 packages,
# 222 MiB to fetch, 1.1 GiB installed, 48 s).
# libcurl on GnuTLS: lighter at idle than on OpenSSL (README, Performance). Installing it
# replaces libcurl4-openssl-dev, which conflicts with it. libssl-dev is the tests' TLS server's.
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-private-dev qt6-qpa-plugins qt6-wayland libxcb1-dev
  libcurl4-gnutls-dev libssl-dev zlib1g-dev rapidjson-dev libgtest-dev dbus-daemon dbus-bin
  fonts-open-sans fonts-noto-color-emoji traceroute
  xvfb xauth openbox trayer xdotool x11-utils xdg-utils python3
  xfwm4 xfce4-panel xfce4-notifyd wmctrl sway waybar xwayland x11-apps
  mate-panel kded5 kwin-x11 plasma-workspace plasma-desktop
  openssl
  desktop-file-utils appstream dpkg-dev
  clang-format
)
# libFuzzer comes with clang's runtime libraries.
[[ "${1:-}" == "--fuzz" ]] && packages+=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    sudo=sudo
  else
    sudo=
  fi
  # Another package manager run (an update at login, say) holds the lock for a
  # while: wait for it rather than fail.
  apt=(apt-get -o DPkg::Lock::Timeout=600)
  $sudo "${apt[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
