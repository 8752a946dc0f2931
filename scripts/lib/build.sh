# Sourced by scripts/run, scripts/test and scripts/bench: configure into $1 with extra CMake arguments, build
# the embedded front end for that configuration, then build everything, or only the targets named by
# leading `--target NAME` pairs.
# ccache keeps compiled objects between runs and between checkouts of the same tree; ZORBEL_JOBS caps the
# parallel compile jobs (default: one per core).
. "$ZORBEL_ROOT/scripts/lib/frontend.sh"
zorbel_build() {
  local dir=$1; shift
  local targets=()
  while [ "${1:-}" = --target ]; do targets+=(--target "$2"); shift 2; done
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$ZORBEL_ROOT")}
    # Debug builds would otherwise hash the build folder into every entry, so another checkout of the
    # same sources (a second worktree, a fresh clone) would find nothing in the cache.
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$ZORBEL_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  zorbel_frontend_build "$dir"
  cmake --build "$dir" "${targets[@]}" -- -j"${ZORBEL_JOBS:-$(nproc)}"
}
