#!/bin/bash
# The bash completion, given the completion script: the jobs, options and station codes it offers,
# and that a code taken from a file name is never run as a command, whatever the name holds.
set -u
# shellcheck source=completion_harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/completion_harness.sh" "$1"

station="$scratch/station"
mkdir "$station"
(
  cd "$station" || exit 1
  touch YOW-Observations1.tx CTO-Observations2.tx CTO-Observations3.tx ABC-Observations4.txt \
    Vantora-ABC.ini Vantora-YOW.ini
  touch '$(touch${IFS}X)-Observations1.tx' '`touch Y`-Observations2.tx' \
    'Vantora-$(touch${IFS}Z).ini' 'A B;touch W-Observations3.tx' "Q'\"*-Observations4.tx"
)

# The completions of the words given, the last being the one being typed, one line each.
complete_words() {
  (cd "$station" && bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _vantora; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@")
}

# expect WANT WORDS...: the completions, joined by spaces, are WANT.
expect() {
  local want=$1 got
  shift
  got=$(complete_words "$@" | paste -sd ' ')
  [ "$got" = "$want" ] || fail "completing '$*' gives '$got', not '$want'"
}

expect '-p -ps' Vantora -p
expect '--help' Vantora --
expect 'A O' Vantora -p -pr ''
expect '-pr' vantora -p -
# Each hostile code is offered as the shell quotes it, so that the word on the command line is the
# code itself.
waiting='\$\(touch\$\{IFS\}X\) A\ B\;touch\ W CTO Q\'\''\"\* YOW \`touch\ Y\`'
expect "$waiting" vantora -g ''
expect "$waiting" Vantora -p -pr A ''
expect 'CTO' Vantora -ps C
expect '\$\(touch\$\{IFS\}X\)' Vantora -g '$('
expect '\$\(touch\$\{IFS\}X\)' Vantora -g '\$\('
expect '\`touch\ Y\`' Vantora -g '`'
expect '\$\(touch\$\{IFS\}X\) \$\(touch\$\{IFS\}Z\) A\ B\;touch\ W ABC CTO Q\'\''\"\* YOW \`touch\ Y\`' \
  vantora-dry-run -p CTO ''
expect 'ABC' Vantora -p -pr O CTO AB
expect '' Vantora -p CTO YOW ''

# The quoted word, read back by the shell, is the code.
offered=$(complete_words Vantora -g '`')
read_back=$(cd "$station" && eval "printf '%s' $offered")
[ "$read_back" = '`touch Y`' ] || fail "the offered word '$offered' reads back as '$read_back'"

for planted in X Y Z W; do
  [ ! -e "$station/$planted" ] || fail "a file name ran a command: $planted was created"
done
[ ! -e "$scratch/X" ] && [ ! -e "$PWD/X" ] || fail "a file name ran a command outside the station"

[ "$failures" -eq 0 ] || exit 1
echo "Bash completion: jobs, codes and donors, hostile names offered quoted and never run"
