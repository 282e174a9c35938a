#!/usr/bin/env bash
# Fails when a C++ file added or moved since the formatting rules came in is
# not in the form clang-format gives it. Files older than the rules keep their
# hand layout until someone reworks them; a new file starts formatted.
# Exit 77 (a skipped test) when the tree has no history to tell old from new.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The commit that brought .clang-format in.
BASE=3a652f7

command -v clang-format >/dev/null || { echo "clang-format is missing" >&2; exit 1; }
if ! git rev-parse --git-dir >/dev/null 2>&1 || ! git cat-file -e "$BASE^{commit}" 2>/dev/null; then
  echo "no history back to $BASE: the check is skipped"
  exit 77
fi

mapfile -t files < <(
  { git diff -M --name-only --diff-filter=AR "$BASE" HEAD
    git ls-files --others --exclude-standard; } |
  grep -E '\.(cpp|hpp|h|cc)$' | sort -u)

bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done
if [ ${#bad[@]} -ne 0 ]; then
  echo "${#bad[@]} of ${#files[@]} new files are not formatted (clang-format -i fixes them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "${#files[@]} new files are formatted"
