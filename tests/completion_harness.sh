# What the tests of the bash completions share, sourced with the completion script's path as its
# argument: the script's full path, a scratch directory removed at the end, and fail, which counts
# each failure for the test's last line to exit by.
completion=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
