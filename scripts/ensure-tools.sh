#!/usr/bin/env bash
# Makes sure the tools the build and the tests need are on this machine.
# As root it installs what is missing with apt-get; otherwise it prints the
# one apt-get line to run and stops.
set -euo pipefail

packages=()
command -v cmake >/dev/null 2>&1 || packages+=(cmake)
command -v g++ >/dev/null 2>&1 || packages+=(g++)
command -v make >/dev/null 2>&1 || packages+=(make)
[ -f /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
if [ "${1:-}" = "--tests" ]; then
  command -v tmux >/dev/null 2>&1 || packages+=(tmux)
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
