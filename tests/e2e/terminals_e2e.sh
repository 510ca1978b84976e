# The title screen in the terminals players have, checked cell by cell for glyph and colour:
# 256-colour terminals show bright colours directly, 8-colour ones (xterm, the Linux console) as
# bold over the base colour; without a UTF-8 locale the full block is a blank in reverse video
# (its colour becomes the background) or, for a bright block with 8 colours, the terminal's own
# block or "#". A window larger than the console shows it centred on black.
source "$(dirname "$0")/common.sh" "$1"

PC_TO_ANSI=(0 4 2 6 1 5 3 7)
SIXTEEN=1   # the terminal under test shows 16 colours
UNICODE=1   # its locale is UTF-8
LEFT=0      # the pane column left of the console's column 1
TOP=0       # the pane row above the console's row 1

# One line of a cell table for expect_cells: the console cell at COLUMN, ROW holds GLYPH (a
# regular expression) in PC colours FOREGROUND on BACKGROUND, in reverse video if REVERSE is 1.
cell() {
  local column=$1 row=$2 glyph=$3 foreground=$4 background=$5 reverse=${6:-0} fg bg bold=0
  fg=$((PC_TO_ANSI[foreground & 7] + (foreground & 8)))
  bg=${PC_TO_ANSI[background & 7]}
  if [ "$SIXTEEN" = 0 ]; then
    bold=$(((foreground & 8) / 8))
    fg=$((fg & 7))
  fi
  echo "$((column + LEFT)),$((row + TOP)) \\[$glyph\\] fg=$fg bg=$bg bold=$bold rev=$reverse"
}

# The bomb's dark grey full block as the terminal draws it: the glyph with Unicode; without, a
# blank in reverse video with 16 colours, and with 8 (where bold cannot brighten a background)
# the line-drawing set's block, or "#" where the terminal's set has none.
block() {
  local column=$1 row=$2
  if [ "$UNICODE" = 1 ]; then
    cell "$column" "$row" "█" 8 4
  elif [ "$SIXTEEN" = 1 ]; then
    cell "$column" "$row" " " 8 4 1
  else
    cell "$column" "$row" "(acs:0|#)" 8 4
  fi
}

# Starts the game with TERM, LANG and the window size given, checks the title screen before and
# after the highlight moves to "1 Jugador", and leaves with Ctrl+C.
check_terminal() {
  local columns=$3 rows=$4 corner
  export TERM_FOR_GAME=$1 LANG_FOR_GAME=$2
  LEFT=$(((columns - 80) / 2))
  TOP=$(((rows - 50) / 2))
  # A tmux server of its own for each terminal: the previous one may still be going away.
  tmx kill-server >/dev/null 2>&1 || true
  SOCKET="marza-e2e-$$-$RANDOM"
  e2e_start "$columns" "$rows"
  e2e_run
  wait_for "Marzabelquintor." 10
  expect_cells 5 < <(
    cell 3 3 "[* ]" 12 0  # the alternating star border: a star or a blank, both light red
    cell 4 3 "[* ]" 12 0
    block 7 24  # the bomb's fin and body
    block 10 27
    cell 9 27 U 14 4
    cell 31 6 '\*' 6 1  # the title box and the title
    cell 33 8 M 14 1
    cell 48 8 '\.' 14 1
    cell 36 17 1 7 1  # "1 Jugador" not yet highlighted
    echo "$((25 + LEFT)),$((17 + TOP)) \\[ \\] fg=[^ ]+ bg=0 bold=[01] rev=0"  # beside the menu box
  )
  # The border alternates: of two neighbours, one holds a star.
  corner=$(screen_cells "$((3 + LEFT)),$((3 + TOP))" "$((4 + LEFT)),$((3 + TOP))" |
    sed 's/^[^ ]* \(\[.*\]\) fg=.*/\1/' | tr -d '\n')
  [ "$corner" = "[*][ ]" ] || [ "$corner" = "[ ][*]" ] || fail "the border's corner reads $corner"
  if [ "$LEFT" -gt 0 ]; then
    # Around the console the window is black.
    expect_cells 2 <<<"$LEFT,$((8 + TOP)) \\[ \\] fg=[^ ]+ bg=0 bold=[01] rev=0"
  fi
  tmx send-keys -t game Down
  expect_cells 6 < <(
    cell 35 17 " " 14 1
    cell 36 17 1 14 1
    cell 38 17 J 14 1
    cell 44 17 r 14 1
    cell 46 17 " " 14 1
  )
  tmx send-keys -t game C-c
  wait_for "EXIT=255" 5
  expect_terminal_restored
  echo "ok: TERM=$TERM_FOR_GAME LANG=$LANG_FOR_GAME ${columns}x$rows"
}

SIXTEEN=1 UNICODE=1
check_terminal xterm-256color C.UTF-8 100 60
check_terminal screen-256color C.UTF-8 80 50
SIXTEEN=0
check_terminal xterm C.UTF-8 80 50
check_terminal linux C.UTF-8 80 50
UNICODE=0
check_terminal linux C 80 50
check_terminal xterm C 80 50
SIXTEEN=1
check_terminal screen-256color C 81 51
echo "PASS"
