#!/bin/bash
# vantora-journal's bash completion, given its script: the commands, each command's options, and
# station codes taken from journal names, offered quoted and never run, whatever a name holds.
set -u
# shellcheck source=completion_harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/completion_harness.sh" "$1"

station="$scratch/station"
mkdir "$station"
(
  cd "$station" || exit 1
  touch Vantora-CTO-202612.journal Vantora-CTO-202701.journal Vantora-YOW-202701.journal \
    Vantora-ABC.ini Vantora-CTO-2027.journal CTO-Observations1.txt CTO-Observations2.tx \
    'Vantora-$(touch${IFS}X)-202701.journal' '`touch Y`-Observations1.txt'
)

# expect WANT WORDS...: the completions of the words (the last being typed), joined by spaces.
expect() {
  local want=$1 got
  shift
  got=$(cd "$station" && bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _vantora_journal; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | paste -sd ' ')
  [ "$got" = "$want" ] || fail "completing '$*' gives '$got', not '$want'"
}

expect 'show verify replay restore --help --version' vantora-journal ''
expect 'show' vantora-journal s
expect 'replay restore' vantora-journal re
expect '-pr --file --from --to --dry-run --help' vantora-journal replay -
expect 'A O' vantora-journal replay -pr ''
expect 'CTO' vantora-journal replay -pr A CTO C
expect '' vantora-journal replay CTO YOW ''
expect '--give-back-pending --force --help' vantora-journal restore --
expect 'CTO-Observations2.tx CTO-Observations1.txt' vantora-journal restore CTO C
expect '\$\(touch\$\{IFS\}X\) CTO YOW' vantora-journal show ''
expect 'CTO' vantora-journal verify C
expect '--file --from --to --json --help' vantora-journal show --
expect '--help' vantora-journal verify -
expect '' vantora-journal show --from ''
expect 'CTO-Observations2.tx CTO-Observations1.txt' vantora-journal show --file C
expect '\`touch\ Y\`-Observations1.txt' vantora-journal show CTO --file '`'

for planted in X Y; do
  [ ! -e "$station/$planted" ] || fail "a file name ran a command: $planted was created"
done
[ "$failures" -eq 0 ] || exit 1
echo "vantora-journal's bash completion: commands, options, codes of journals, never run"
