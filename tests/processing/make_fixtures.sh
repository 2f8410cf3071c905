#!/usr/bin/env bash
# Generates the short media files the processing tests read, into $1.
set -euo pipefail
out="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

video=(-f lavfi -i "testsrc2=size=160x120:rate=24:duration=2")
stereo44=(-f lavfi -i "aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=44100:d=2")
stereo48=(-f lavfi -i "aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=48000:d=2")
x264=(-c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p)

cat > subs.srt <<'SRT'
1
00:00:00,200 --> 00:00:00,900
first line

2
00:00:01,000 --> 00:00:01,800
second line
SRT

ff "${video[@]}" "${stereo44[@]}" -i subs.srt -map 0 -map 1 -map 2 \
   "${x264[@]}" -c:a aac -b:a 96k -c:s mov_text -metadata:s:a:0 language=eng -metadata:s:s:0 language=fra \
   av.mp4
ff "${video[@]}" "${stereo48[@]}" -map 0 -map 1 "${x264[@]}" -c:a aac -b:a 96k aac.mkv
ff "${video[@]}" "${stereo48[@]}" -map 0 -map 1 "${x264[@]}" -c:a libopus -b:a 64k opus.mkv
ff "${stereo44[@]}" -c:a libvorbis -q:a 3 -page_duration 200000 vorbis.ogg
ff "${video[@]}" "${stereo48[@]}" -map 0 -map 1 "${x264[@]}" -c:a aac -b:a 96k av.ts
ff -f lavfi -i "color=c=red:size=64x64:duration=1" -frames:v 1 cover.png
ff "${stereo44[@]}" -i cover.png -map 0 -map 1 -c:a libmp3lame -b:a 128k -c:v png \
   -disposition:v attached_pic -id3v2_version 3 cover.mp3
ff "${stereo44[@]}" -c:a pcm_s16le pcm.wav
ff "${stereo44[@]}" -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=2" -map 0 -map 1 \
   -c:a:0 aac -c:a:1 libopus -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu \
   -attach subs.srt -metadata:s:t mimetype=application/x-truetype-font twoaudio.mkv
ff "${video[@]}" "${x264[@]}" videoonly.mp4

# An MP3 whose sample rate and channel count change half-way.
ff "${stereo44[@]}" -t 1 -c:a libmp3lame -write_xing 0 -id3v2_version 0 part1.mp3
ff -f lavfi -i "sine=frequency=300:sample_rate=22050:duration=1" -c:a libmp3lame -write_xing 0 -id3v2_version 0 part2.mp3
cat part1.mp3 part2.mp3 > changing.mp3
rm -f part1.mp3 part2.mp3

# A short MP3 with a frame-count header, which the tests enlarge to mimic a very long file.
ff "${stereo44[@]}" -t 1 -c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 1 counted.mp3

# Noise in both channels, so that a cross-correlation finds the lag
# unambiguously: the saving tests compare these with their repaired copies.
short_video=(-f lavfi -i "testsrc2=size=160x120:rate=24:duration=1.5")
noise48=(-f lavfi -i "aevalsrc=0.6*(random(0)-0.5)|0.6*(random(1)-0.5):s=48000:d=1.5")
ff "${short_video[@]}" "${noise48[@]}" -i subs.srt -map 0 -map 1 -map 2 "${x264[@]}" -c:a aac -b:a 128k \
   -c:s mov_text noise_av.mp4
# Two Opus tracks: the second is copied beside the re-encoded first.
ff "${short_video[@]}" "${noise48[@]}" -map 0 -map 1 -map 1 "${x264[@]}" -c:a libopus -b:a 96k noise_opus.mkv
ff "${short_video[@]}" "${noise48[@]}" -map 0 -map 1 "${x264[@]}" -c:a aac -b:a 128k noise_av.ts

# FLAC frames of 32768 samples at 8000 Hz: one decoded frame holds more than
# the source node's two-second ring.
ff -f lavfi -i "aevalsrc=0.5*sin(300*2*PI*t):s=8000:d=10" -c:a flac -frame_size 32768 longframe.flac

# Silent WAV tracks of many channels at high rates, named tracks_<channels>x<rate>.wav,
# at both sides of what the engine takes on.
for track in 2x768000 8x384000 8x768000 32x192000 32x384000 64x96000 64x192000 64x768000; do
  silence=$(printf '0|%.0s' $(seq "${track%x*}")) # one silent channel a 0
  ff -f lavfi -i "aevalsrc=${silence%|}:s=${track#*x}:d=0.01" -c:a pcm_s16le "tracks_${track}.wav"
done

# Audio that starts 60 ms after the video, as cameras and screen recorders
# write it; one keyframe only, so a copy that loses the first video packet
# cannot decode any picture.
late_audio=(-f lavfi -i "testsrc2=size=160x120:rate=25:duration=2" -itsoffset 0.06
            -f lavfi -i "aevalsrc=0.6*(random(0)-0.5)|0.6*(random(1)-0.5):s=48000:d=2")
ff "${late_audio[@]}" -c:v libx264 -preset ultrafast -bf 0 -g 250 -pix_fmt yuv420p -c:a aac -shortest late.mkv
ff "${late_audio[@]}" -c:v libx264 -preset ultrafast -bf 2 -g 250 -pix_fmt yuv420p -c:a aac -shortest late_bframes.mkv
ff "${late_audio[@]}" -c:v libvpx -g 250 -c:a libopus -shortest late.webm

# An MP3 of three parts: 44.1 kHz stereo, 48 kHz mono, 22.05 kHz stereo.
ff -f lavfi -i "aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=44100:d=1" -c:a libmp3lame -write_xing 0 -id3v2_version 0 part1.mp3
ff -f lavfi -i "sine=frequency=500:sample_rate=48000:duration=1" -c:a libmp3lame -write_xing 0 -id3v2_version 0 part2.mp3
ff -f lavfi -i "aevalsrc=0.3*sin(300*2*PI*t)|0.3*sin(200*2*PI*t):s=22050:d=1" -c:a libmp3lame -write_xing 0 -id3v2_version 0 part3.mp3
cat part1.mp3 part2.mp3 part3.mp3 > threeparts.mp3
rm -f part1.mp3 part2.mp3 part3.mp3

# Two AAC tracks: the second is copied, priming packet and all.
ff "${short_video[@]}" "${noise48[@]}" -f lavfi -i "sine=frequency=700:sample_rate=48000:duration=1.5" \
   -map 0 -map 1 -map 2 "${x264[@]}" -c:a aac -b:a 128k twoaac.mp4
ff "${short_video[@]}" "${noise48[@]}" -f lavfi -i "sine=frequency=700:sample_rate=48000:duration=1.5" \
   -map 0 -map 1 -map 2 "${x264[@]}" -c:a aac -b:a 128k twoaac.mkv

# 24 channels of Opus, which the encoder cannot write back.
ff -f lavfi -i "sine=frequency=300:sample_rate=48000:duration=0.5" \
   -af "pan=24c|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0|c8=c0|c9=c0|c10=c0|c11=c0|c12=c0|c13=c0|c14=c0|c15=c0|c16=c0|c17=c0|c18=c0|c19=c0|c20=c0|c21=c0|c22=c0|c23=c0" \
   -c:a libopus -mapping_family 255 channels24.mka

# Tags on the container and on every stream, dispositions and chapters, each
# container with the codecs and the tags it can hold.
cat > chapters.txt <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=700
title=Arrival
[CHAPTER]
TIMEBASE=1/1000
START=700
END=1500
title=Departure
META
tags=(-map_metadata 3 -map_chapters 3 -metadata title=Holiday -metadata creation_time=2026-12-24T10:00:00.000000Z
      -metadata:s:v:0 language=eng -metadata:s:v:0 title=Beach -metadata:s:v:0 handler_name=Camera
      -metadata:s:a:0 language=eng -metadata:s:a:0 title=Main -metadata:s:a:0 handler_name=Main
      -metadata:s:a:1 language=deu -metadata:s:a:1 title=Commentary -metadata:s:a:1 handler_name=Commentary
      -metadata:s:s:0 language=fra -metadata:s:s:0 title=Signs -metadata:s:s:0 handler_name=Signs
      -disposition:v:0 default -disposition:a:0 default -disposition:a:1 comment -disposition:s:0 forced)
for container in mkv mp4 mov webm; do
  case $container in
    # With the statistics Matroska writers keep per track, which the
    # re-encoded first audio track no longer matches.
    mkv) codecs=("${x264[@]}" -c:a libopus -b:a 96k -c:s srt -metadata:s:a:0 BPS=96000
                 -metadata:s:a:0 NUMBER_OF_FRAMES=75 -metadata:s:a:0 NUMBER_OF_BYTES=18000
                 -metadata:s:a:0 "_STATISTICS_TAGS=BPS DURATION NUMBER_OF_FRAMES NUMBER_OF_BYTES") ;;
    mp4|mov) codecs=("${x264[@]}" -c:a aac -b:a 128k -c:s mov_text) ;;
    webm) codecs=(-c:v libvpx -g 12 -c:a libopus -b:a 96k -c:s webvtt) ;;
  esac
  ff "${short_video[@]}" "${noise48[@]}" -i subs.srt -i chapters.txt -map 0 -map 1 -map 1 -map 2 \
     "${codecs[@]}" "${tags[@]}" "tags.$container"
done
rm -f chapters.txt

# Whole recordings that the tests damage.
bash "$here/../support/make_recordings.sh" .

touch stamp
