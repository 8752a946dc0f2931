# Sourced by scripts/lib/build.sh: the embedded front end. `npm ci` when the lock file changed, the
# Vite build into frontend/dist when its inputs or the configured origins changed; both skipped
# otherwise. The origins are the CMake cache variables of the build folder, so configure first.
# Runs in a subshell of its own, so that the origins it exports reach the Vite build and nothing else.
zorbel_frontend_build() (
  set -euo pipefail
  local build=$1 fe=$ZORBEL_ROOT/frontend var sum
  for var in ZORBEL_ACCOUNT_API_ORIGIN ZORBEL_WEB_ORIGIN ZORBEL_SIBLING_WEB_ORIGIN ZORBEL_SIBLING_API_ORIGIN; do
    export "$var=$(sed -n "s/^$var:[A-Z]*=//p" "$build/CMakeCache.txt")"
  done
  sum=$(cat "$fe/package.json" "$fe/package-lock.json" <(node --version) | sha256sum | cut -d' ' -f1)
  if [ "$(cat "$fe/node_modules/.zorbel-installed" 2>/dev/null)" != "$sum" ]; then
    (cd "$fe" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$sum" >"$fe/node_modules/.zorbel-installed"
  fi
  # Everything the build reads: its configuration, the page shell, the sources, the copied files.
  sum=$(cd "$fe" && {
    echo "$sum" "$ZORBEL_ACCOUNT_API_ORIGIN" "$ZORBEL_WEB_ORIGIN" "$ZORBEL_SIBLING_WEB_ORIGIN" "$ZORBEL_SIBLING_API_ORIGIN"
    find index.html vite.config.js vite-plugins src stanaloneThread public art -type f -print0 2>/dev/null |
      sort -z | xargs -0 sha256sum
  } | sha256sum | cut -d' ' -f1)
  if [ ! -f "$fe/dist/index.html" ] || [ "$(cat "$fe/node_modules/.zorbel-built" 2>/dev/null)" != "$sum" ]; then
    rm -f "$fe/node_modules/.zorbel-built"
    (cd "$fe" && npx vite build --logLevel warn)
    echo "$sum" >"$fe/node_modules/.zorbel-built"
  fi
)
