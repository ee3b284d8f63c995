#!/bin/sh
# emit.sh DIR CHUNK... HOST: writes each CHUNK (a printf format) with one
# write, and between chunks waits until the test writes a line into the fifo
# DIR/go. Reports its pid in DIR/pid. The host is ignored.
# Only a line read counts: a reopened fifo may meet the end left by the
# test's previous writer.
dir=$1
shift
echo $$ > "$dir/pid.tmp" && mv "$dir/pid.tmp" "$dir/pid"
while [ $# -gt 1 ]; do
  printf "$1"
  shift
  if [ $# -gt 1 ]; then until read _ < "$dir/go"; do :; done; fi
done
