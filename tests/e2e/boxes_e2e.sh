# The network's boxes in a real terminal of 80 x 50 with a long broker's name: the host's box that
# says the name leads to no broker (a label longer than DNS allows is refused without asking the
# network) keeps its frame whole on the screen, the whole name inside it, and a key goes back to
# the title screen.
source "$(dirname "$0")/common.sh" "$1"
e2e_start 80 50
NAME=mqtt-relay-for-the-naval-battle-game-of-the-club-de-la-costa-sur
LABEL=$(printf 'b%.0s' {1..64})
LONG=$LABEL.$LABEL.$LABEL.$(printf 'c%.0s' {1..58})

# Checks the one box on the screen: its top and bottom rows all asterisks, every row between
# "*", a blank, ..., a blank, "*" at the same columns, and nothing beside it; prints its inside.
box_is_whole() {
  screen_text | head -49 | perl -e '
    my @rows = map { chomp; $_ } <STDIN>;
    my ($top) = grep { $rows[$_] =~ /\S/ } 0 .. $#rows;
    defined $top or die "no box on the screen\n";
    $rows[$top] =~ /^( *)(\*+) *$/ or die "row ", $top + 1, " is no top of a box: $rows[$top]\n";
    my ($left, $width) = (length $1, length $2);
    my $bottom;
    for my $r ($top + 1 .. $#rows) {
      my $row = sprintf "%-80s", $rows[$r];
      my $cells = substr($row, $left, $width);
      if ($cells eq "*" x $width) { $bottom = $r; last; }
      $cells =~ /^\* .* \*$/ && substr($row, 0, $left) !~ /\S/ && substr($row, $left + $width) !~ /\S/
        or die "row ", $r + 1, " is not framed: $rows[$r]\n";
      (my $text = substr($cells, 1, $width - 2)) =~ s/^ +| +$//g;
      print "$text\n";
    }
    defined $bottom or die "the box has no bottom row\n";
    grep { $rows[$_] =~ /\S/ } $bottom + 1 .. $#rows and die "something below the box\n";
  ' || fail "the box is broken"
}

for broker in "$NAME" "$LONG:65535"; do
  e2e_run --host --relay "$broker"
  wait_for "Pulse una tecla para volver al menu." 10
  inside=$(box_is_whole) || exit 1
  [ "$(echo "$inside" | tr -d '\n')" = "No se pudo jugar a traves del servidor de mensajes$broker:no existe ningun servidor con ese nombre.Pulse una tecla para volver al menu." ] ||
    fail "the box does not hold the whole name: $inside"
  printf '%-14s %s\n' "${#broker} characters:" "$(echo "$inside" | grep -c .) rows of text in a whole frame"
  tmx send-keys -t game x
  wait_for "Marzabelquintor." 10
  tmx send-keys -t game C-c
  wait_for "EXIT=255" 5
done
echo "PASS"
