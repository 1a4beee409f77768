#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes sure the tools a step needs are on this machine. As root it installs
# what is missing with apt-get; otherwise it says on standard error which
# apt-get lines to run (behind sudo where sudo is there) and stops: the
# update first, without which a fresh image knows no package to install.
#
#   scripts/ensure-tools.sh --demo   what scripts/demo.sh needs: cmake, g++
#                                    and make
#   scripts/ensure-tools.sh          and GoogleTest, for the tests
#   scripts/ensure-tools.sh --tests  and what scripts/test.sh needs:
#                                    clang-format, shellcheck and mandoc for
#                                    the format step, tmux for the terminal
#                                    tests, mtools and dosfstools for the
#                                    short names' check, bash-completion,
#                                    shared-mime-info, xdg-utils and
#                                    File::MimeInfo for the tests of the
#                                    completion and the MIME type, faketime
#                                    for the second package build, debhelper,
#                                    lintian and build-essential for the
#                                    package, clang and its runtime for the
#                                    clang build and the fuzz targets,
#                                    xfsprogs for the power cut on an XFS
#                                    image, MinGW-w64, GoogleTest's sources,
#                                    wine64 and zip for the windows step
set -euo pipefail

case "${1:-}" in
  "" | --demo | --tests) ;;
  *)
    echo "usage: $0 [--demo|--tests]" >&2
    exit 2
    ;;
esac

# True when the program is on PATH or in the system's sbin folders, which a
# user's PATH often leaves out.
has() {
  command -v "$1" >/dev/null 2>&1 || [ -x "/usr/sbin/$1" ] || [ -x "/sbin/$1" ]
}

# True when the package, which brings no program of its own, is installed.
installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

packages=()
has cmake || packages+=(cmake)
has g++ || packages+=(g++)
has make || packages+=(make)
if [ "${1:-}" != --demo ]; then
  [ -f /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
fi
if [ "${1:-}" = --tests ]; then
  has clang-format || packages+=(clang-format)
  has shellcheck || packages+=(shellcheck)
  has mandoc || packages+=(mandoc)
  has tmux || packages+=(tmux)
  has mcopy || packages+=(mtools)
  has mkfs.vfat || packages+=(dosfstools)
  [ -f /usr/share/bash-completion/bash_completion ] || packages+=(bash-completion)
  has update-mime-database || packages+=(shared-mime-info)
  has xdg-mime || packages+=(xdg-utils)
  # xdg-mime asks it for a file's type where no desktop is running.
  has mimetype || packages+=(libfile-mimeinfo-perl)
  has faketime || packages+=(faketime)
  has dh || packages+=(debhelper)
  has lintian || packages+=(lintian)
  installed build-essential || packages+=(build-essential)
  has mkfs.xfs || packages+=(xfsprogs)
  # The clang build and its fuzz targets: libFuzzer comes with clang's runtime.
  has clang++ || packages+=(clang)
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    packages+=(libclang-rt-14-dev)
  # The windows step: the cross compiler with posix threads, GoogleTest's
  # sources to build with it, and Wine to run what it makes.
  has x86_64-w64-mingw32-g++-posix || packages+=(g++-mingw-w64-x86-64-posix)
  [ -f /usr/src/googletest/CMakeLists.txt ] || packages+=(googletest)
  [ -x /usr/lib/wine/wine64 ] || has wine64 || packages+=(wine64)
  has flock || packages+=(util-linux)
  has zip || packages+=(zip)
fi

[ ${#packages[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${packages[@]}"
else
  install="apt-get install -y ${packages[*]}"
  if has sudo; then
    printf 'Missing tools. Run this, then try again:\n  sudo apt-get update && sudo %s\n' "$install" >&2
  else
    printf 'Missing tools. Run this as root, then try again:\n  apt-get update && %s\n' "$install" >&2
  fi
  exit 1
fi
