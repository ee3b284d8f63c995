#!/bin/sh
# fds.sh DIR HOST: lists the descriptors a program it starts inherits, as
# "number target" lines, into DIR/fds; then waits for a line in the fifo
# DIR/go and writes "fim". Reports its pid in DIR/pid.
dir=$1
echo $$ > "$dir/pid.tmp" && mv "$dir/pid.tmp" "$dir/pid"
find /proc/self/fd -mindepth 1 -fprintf "$dir/fds.tmp" '%f %l\n'
mv "$dir/fds.tmp" "$dir/fds"
until read _ < "$dir/go"; do :; done
echo fim
