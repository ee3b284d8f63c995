#!/bin/sh
# linger.sh DIR HOST: closes its outputs at once, then stays until the test
# writes a line into the fifo DIR/go. Reports its pid in DIR/pid.
echo $$ > "$1/pid.tmp" && mv "$1/pid.tmp" "$1/pid"
exec >&- 2>&-
until read _ < "$1/go"; do :; done
