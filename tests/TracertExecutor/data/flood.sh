#!/bin/sh
# flood.sh COUNT HOST: writes COUNT letters x as fast as it can, no line breaks.
head -c "$1" /dev/zero | tr '\0' x
