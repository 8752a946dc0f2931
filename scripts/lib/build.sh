# Sourced by scripts/run, scripts/test, scripts/bench, scripts/fuzz and scripts/tsan: configure a build
# folder, build the embedded front end for it, build everything or named targets.
# ccache keeps compiled objects between runs and between checkouts of the same tree; ZORBEL_JOBS caps the
# parallel compile jobs (default: one per core).
. "$ZORBEL_ROOT/scripts/lib/frontend.sh"

# The origins of the builds that tests and benchmarks run: the program's window loads the web origin,
# which the window tests serve, and the front end's browser tests serve its account API. Both on loopback
# ports that no development server takes by default (the front end's own takes 5173).
zorbel_test_web_origin=http://localhost:47612
zorbel_test_account_api_origin=http://127.0.0.1:47613

# The builds that scripts/test runs (its own, the fuzz targets', ThreadSanitizer's) fail on a warning in the
# project's own code; third-party headers are system includes and never warn. The Release builds of
# scripts/run and scripts/bench keep warnings as warnings, so that a newer compiler's new warning does not
# keep a developer from running the program.
zorbel_warnings_fail=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)

# Configures $1 with extra CMake arguments.
zorbel_configure() {
  local dir=$1; shift
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$ZORBEL_ROOT")}
    # Debug builds would otherwise hash the build folder into every entry, so another checkout of the
    # same sources (a second worktree, a fresh clone) would find nothing in the cache.
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$ZORBEL_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

# Builds only the named targets of the configured folder $1 (no front end).
zorbel_build_targets() {
  local dir=$1; shift
  cmake --build "$dir" --target "$@" -- -j"${ZORBEL_JOBS:-$(nproc)}"
}

# Configures $1 with extra CMake arguments, builds the front end for it, then everything, or only the
# targets named by leading `--target NAME` pairs.
zorbel_build() {
  local dir=$1; shift
  local targets=()
  while [ "${1:-}" = --target ]; do targets+=(--target "$2"); shift 2; done
  zorbel_configure "$dir" "$@"
  zorbel_frontend_build "$dir"
  cmake --build "$dir" "${targets[@]}" -- -j"${ZORBEL_JOBS:-$(nproc)}"
}
