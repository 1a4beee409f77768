# Sourced by vosket's benchmarks: sets `vosket` to the absolute path of the
# vosket to measure, the one given or else a release build made in $build.
vosket=${1:-}
if [ -z "$vosket" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target vosket -j "$(nproc)" >/dev/null
  vosket=$build/generator/vosket
fi
vosket=$(cd "$(dirname "$vosket")" && pwd)/$(basename "$vosket")
