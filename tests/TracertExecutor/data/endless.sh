#!/bin/sh
# endless.sh DIR HOST: writes lines for ever, ignoring failed writes, so only a
# broken-pipe signal ends it. Reports its pid in DIR/pid.
echo $$ > "$1/pid.tmp" && mv "$1/pid.tmp" "$1/pid"
while :; do
  echo rota
done
