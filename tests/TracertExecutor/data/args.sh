#!/bin/sh
# args.sh ARG...: shows each argument it got between brackets.
printf '[%s]' "$@"
