#!/usr/bin/env bash
# Runs one test program for CTest (and for the discovery of its cases):
#   qcl_test_launch.sh [VAR=value ...] program [arguments]
# The leading VAR=value words are set in the program's environment. Two
# options of the launcher itself are taken out of the arguments:
#   --qcl-env=VAR=value  sets one more variable, after the leading ones
#   --qcl-xvfb=WxH       runs the program on an X display of its own (Xvfb,
#                        W x H pixels, 24 bits) with Qt's xcb platform;
#                        QCL_XVFB_SCREEN tells the program the size
set -eu

while [ $# -gt 0 ]; do
  case $1 in
    *=*) export "$1"; shift ;;
    *) break ;;
  esac
done
program=$1
shift

screen=""
assignments=()
arguments=()
for argument in "$@"; do
  case $argument in
    --qcl-env=*) assignments+=("${argument#--qcl-env=}") ;;
    --qcl-xvfb=*) screen=${argument#--qcl-xvfb=} ;;
    *) arguments+=("$argument") ;;
  esac
done

if [ -n "$screen" ]; then
  export QT_QPA_PLATFORM=xcb QCL_XVFB_SCREEN="$screen"
fi
for assignment in ${assignments[@]+"${assignments[@]}"}; do
  export "$assignment"
done

if [ -n "$screen" ]; then
  # Parallel tests each start a server: begin the search for a free display
  # number at a number of this process's own, so that they rarely collide.
  # -noreset keeps the server up when its last client leaves: a reset would
  # refuse a program that connects meanwhile.
  exec xvfb-run -a -n $((100 + $$ % 20000)) -s "-noreset -screen 0 ${screen}x24" \
    "$program" ${arguments[@]+"${arguments[@]}"}
fi
exec "$program" ${arguments[@]+"${arguments[@]}"}
