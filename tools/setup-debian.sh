#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  g++ cmake ninja-build make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # libraries
  qt6-base-dev libqt6sql6-sqlite libgeos-dev libicu-dev nlohmann-json3-dev libboost-dev
  libsqlite3-dev zlib1g-dev libpugixml-dev libzip-dev libcpp-httplib-dev
  libxgboost-dev liblinear-dev libeigen3-dev
  # Japanese text and the symbols of the toolbar and messages; Qt's own
  # buttons and dialogs in Japanese
  fonts-ipafont-gothic fonts-noto-color-emoji qt6-translations-l10n
  # the tools the end-to-end checks use
  xvfb xauth imagemagick poppler-utils
  # outside check of the DXF files we write (tests skip it when missing)
  python3-ezdxf
  # outside check of the workbooks we write (tests skip it when missing)
  python3-openpyxl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
