#!/usr/bin/env bash
# Generates the short media files the application shell's tests import, into $1.
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

x264=(-c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p)
tone=(-f lavfi -i "aevalsrc=0.5*sin(440*2*PI*t)*(0.6+0.4*sin(2*PI*t/3)):s=48000:d=6")

# A clip with picture and sound, its name with a space.
ff -f lavfi -i "testsrc2=size=320x180:rate=25:duration=6" "${tone[@]}" -map 0 -map 1 "${x264[@]}" \
   -c:a aac -b:a 96k "clip one.mp4"
# Sound alone.
ff "${tone[@]}" -c:a pcm_s16le tone.wav
# Two audio tracks: the track chooser asks.
ff "${tone[@]}" -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=6" -map 0 -map 1 \
   -c:a:0 aac -c:a:1 libopus -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu twoaudio.mkv
# Picture alone: nothing to repair.
ff -f lavfi -i "testsrc2=size=160x120:rate=25:duration=1" "${x264[@]}" videoonly.mp4
# Long enough that a save is still running while a test acts on it.
ff -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:sample_rate=8000:duration=1800" -ac 1 -c:a pcm_s16le long.wav

# Picture, sound and subtitles, as a phone or camera file with captions.
cat > subs.srt <<'SRT'
1
00:00:00,500 --> 00:00:02,000
first line

2
00:00:02,500 --> 00:00:04,000
second line
SRT
ff -f lavfi -i "testsrc2=size=320x180:rate=25:duration=5" \
   -f lavfi -i "aevalsrc=0.4*sin(330*2*PI*t)+0.1*(random(0)-0.5):s=48000:d=5" -i subs.srt \
   -map 0 -map 1 -map 2 "${x264[@]}" -c:a aac -b:a 128k -c:s mov_text -metadata:s:s:0 language=eng av.mp4
# The same bytes cut short and overwritten in the middle: a damaged download.
head -c 20000 av.mp4 > damaged.mp4
dd if=/dev/urandom of=damaged.mp4 bs=1 seek=40 count=4000 conv=notrunc status=none

touch stamp
