#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes sure the tools the build and the tests need are on this machine.
# As root it installs what is missing with apt-get; otherwise it prints the
# one apt-get line to run and stops.
#
#   scripts/ensure-tools.sh          what the build needs, GoogleTest included
#   scripts/ensure-tools.sh --tests  and what scripts/test.sh needs: git and
#                                    clang-format for the format check, tmux
#                                    for the terminal tests, mtools and
#                                    dosfstools for the short names' check,
#                                    clang and its runtime for the clang build
#                                    and the fuzz targets
set -euo pipefail

# True when the program is on PATH or in the system's sbin folders, which a
# user's PATH often leaves out.
has() {
  command -v "$1" >/dev/null 2>&1 || [ -x "/usr/sbin/$1" ] || [ -x "/sbin/$1" ]
}

packages=()
has cmake || packages+=(cmake)
has g++ || packages+=(g++)
has make || packages+=(make)
[ -f /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
if [ "${1:-}" = "--tests" ]; then
  has git || packages+=(git)
  has clang-format || packages+=(clang-format)
  has tmux || packages+=(tmux)
  has mcopy || packages+=(mtools)
  has mkfs.vfat || packages+=(dosfstools)
  # The clang build and its fuzz targets: libFuzzer comes with clang's runtime.
  has clang++ || packages+=(clang)
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    packages+=(libclang-rt-14-dev)
fi

[ ${#packages[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${packages[@]}"
else
  echo "Missing tools. Run this, then try again:"
  echo "  sudo apt-get install -y ${packages[*]}"
  exit 1
fi
