#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine; does nothing
# when everything is already there.
set -euo pipefail

# openjdk-17-jdk-headless: the Java binding, its tests and the Java example
# (the build takes this JDK even when a newer one is installed).
# fonts-dejavu-core: the outlines of the glyph benchmark only.
packages=(cmake ninja-build g++ make binutils python3 clang-format git libgtest-dev libgmock-dev libbenchmark-dev libcairo2-dev libpixman-1-dev libagg-dev pkg-config fonts-dejavu-core openjdk-17-jdk-headless)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
