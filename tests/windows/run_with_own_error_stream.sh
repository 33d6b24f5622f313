#!/bin/sh
# Runs a test program under wine with its error stream in a file, shown when
# it ends. Wine hands the error stream of a process on to every process that
# it starts, and a test that makes a console of its own starts the console
# host and the desktop, which stay about 20 seconds after the test has ended:
# holding the caller's pipe, they would keep the caller waiting that long.
errors=$(mktemp) || exit 1
"$@" 2>"$errors"
status=$?
cat "$errors" >&2
rm -f "$errors"
exit "$status"
