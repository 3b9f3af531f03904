#!/usr/bin/env bash
# Installs the Debian packages Orvix needs to build, test and run, where any is missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libxtst-dev
          libcanberra-dev sound-theme-freedesktop libeigen3-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
          xvfb xauth xdotool trayer dbus-daemon imagemagick libcap2-bin locales clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
# The tests of numbers under a locale whose decimal separator is a comma need this one.
if ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  ${sudo:-} localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
