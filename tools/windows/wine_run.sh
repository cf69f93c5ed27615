#!/usr/bin/env bash
# Runs a Windows program in the Wine session of FOLDER (wine_session.sh):
#   wine_run.sh FOLDER PROGRAM [ARGUMENTS...]
# Exits with 77 and one line only where Wine cannot run at all.
set -euo pipefail
WINE=/usr/lib/wine/wine64
if [ ! -x "$WINE" ]; then
  echo "Wine cannot run here: $WINE is missing (Debian package wine64)"
  exit 77
fi
folder=$1
shift
while IFS= read -r line; do export "${line?}"; done < <("$(dirname "$0")/wine_session.sh" env "$folder")
exec "$WINE" "$@"
