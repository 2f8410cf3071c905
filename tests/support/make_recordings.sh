#!/usr/bin/env bash
# Ten-second recordings, picture and noise, in the containers a camera, a
# phone or a recorder writes, into $1; the tests damage copies of them.
set -euo pipefail
cd "$1"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
take=(-f lavfi -i "testsrc2=size=160x120:rate=12:duration=10"
      -f lavfi -i "aevalsrc=0.6*(random(0)-0.5)|0.6*(random(1)-0.5):s=48000:d=10"
      -map 0 -map 1 -c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p -c:a aac -b:a 96k)
ff "${take[@]}" -movflags +faststart recording-index-first.mp4
ff "${take[@]}" recording-index-last.mp4
ff "${take[@]}" recording.mkv
ff "${take[@]}" recording.ts
