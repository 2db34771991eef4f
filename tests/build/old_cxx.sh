#!/usr/bin/env bash
# A compiler from before C++20, as g++ 9 answers -std=c++20.
for a in "$@"; do
  if [ "$a" = -std=c++20 ]; then
    echo "g++: error: unrecognized command-line option '-std=c++20'; did you mean '-std=c++2a'?" >&2
    exit 1
  fi
done
exec g++ "$@"
