#!/usr/bin/env bash
# Checks that the game's folders include only the folders below them: each folder's line lists
# what it may include. A new include across folders that is not listed fails here.
set -euo pipefail
cd "$(dirname "$0")/../.."

declare -A allowed=(
  [console]=""
  [rules]=""
  [board]="console rules"
  [dialogues]="board console rules"
  [computer]="rules"
  [net]="rules"
  [scores]="console"
  [match]="board computer console dialogues net rules scores"
  [window]="console"
  [web]="console window"
  [frontend]="board computer console dialogues match net rules scores web window"
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file _ target; do
    used=${target%%/*}
    [ "$used" = "$folder" ] && continue
    case " ${allowed[$folder]} " in
      *" $used "*) ;;
      *) echo "$file includes $target: $folder/ may include only: ${allowed[$folder]:-nothing}"
         status=1 ;;
    esac
  done < <(grep -H -o '#include "[a-z_]*/[^"]*"' "$folder"/*.h "$folder"/*.cpp 2>/dev/null |
           sed 's/#include "\(.*\)"/\1/' | awk -F: '{print $1 ":x:" $2}')
done
[ $status -eq 0 ] && echo "every folder includes only the folders below it"
exit $status
