#!/usr/bin/env bash
# Fails when the tree strays from the house style: C++ as .clang-format writes it, the page as
# ESLint and Prettier want it (ui/, after its packages are installed). To mend:
#   git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i   and   (cd ui && npm run format)
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
# The page's lint tools come with its packages; install them when a fresh clone has none yet.
[ -x ui/node_modules/.bin/eslint ] || (cd ui && npm ci --no-audit --no-fund >/dev/null)
(cd ui && npm run --silent lint)
