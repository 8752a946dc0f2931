# Sourced by scripts/run and scripts/test: configure and build into $1 with extra CMake arguments.
zorbel_build() {
  local dir=$1; shift
  cmake -S "$ZORBEL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -- -j"$(nproc)"
}
