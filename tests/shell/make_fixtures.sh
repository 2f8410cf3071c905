#!/usr/bin/env bash
# Generates the short media files the application shell's tests import, into $1.
set -euo pipefail
out="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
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

# Stream sets the track chooser and the file inspector list.
sine() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1:duration=0.4"; }
picture() { echo "-f lavfi -i testsrc2=size=$1:rate=$2:duration=0.4${3:-}"; }
# shellcheck disable=SC2046
ff $(picture 160x120 25) $(sine 48000) $(sine 44100) $(sine 22050) -map 0 -map 1 -map 2 -map 3 "${x264[@]}" \
   -c:a:0 pcm_s16le -ac:a:0 2 -c:a:1 aac -ac:a:1 1 -c:a:2 flac -sample_fmt:a:2 s32 -ac:a:2 6 \
   -metadata:s:a:0 language=eng -metadata:s:a:1 title=Commentary -metadata:s:a:2 language=deu "three audio.mkv"
# Audio, subtitles, video, audio: the rows skip what is not audio.
ff $(sine 48000) -i subs.srt $(picture 160x120 25) $(sine 44100) -map 0 -map 1 -map 2 -map 3 \
   -c:a:0 libopus -ac:a:0 2 -c:s srt "${x264[@]}" -c:a:1 libmp3lame \
   -metadata:s:a:0 language=fra -metadata:s:a:1 language=jpn mixed.mkv
ff $(sine 11025) -c:a pcm_s16le "Ünïcode clip — 1.wav"
ff $(sine 8000) -c:a libmp3lame "low rate.mp3"
ff $(picture 1920x1080 30000/1001) $(sine 44100) "${x264[@]}" -c:a aac -ac 2 hd.mp4
ff $(picture 320x240 25) $(picture 1280x720 30) $(sine 48000) -map 0 -map 1 -map 2 \
   -c:v:0 mpeg4 -c:v:1 libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "two videos.mkv"
# No sample aspect ratio in the container nor in the H.264 stream.
ff $(picture 160x120 25 ,setsar=0) $(sine 48000) "${x264[@]}" -c:a pcm_s16le "no aspect.mkv"

# The waveform view's clips, mono 16-bit: a 440 Hz sine at half scale for a
# second, a second of digital silence, then the sine's positive halves only;
# and two minutes ten of a quieter sine at 8 kHz for clock-time labels.
ff -f lavfi -i "aevalsrc=exprs='if(lt(t,1),0.5*sin(2*PI*440*t),if(lt(t,2),0,0.5*abs(sin(2*PI*440*t))))':s=44100:d=3" \
   -ac 1 -c:a pcm_s16le waveform.wav
ff -f lavfi -i "sine=frequency=220:sample_rate=8000:duration=130" -ac 1 -c:a pcm_s16le waveform-long.wav

# Whole recordings that the tests damage.
bash "$here/../support/make_recordings.sh" .

touch stamp
