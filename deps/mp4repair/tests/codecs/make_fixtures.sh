#!/usr/bin/env bash
# make_fixtures.sh DIR: writes the detector tests' media into DIR once; test
# processes running side by side share them under a lock.
set -euo pipefail
dir=$1
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9
[ -f "$dir/.done" ] && exit 0

# One encoder thread: the encoders' output depends on their thread count.
ff() { ffmpeg -nostdin -v error -y "${@:1:$#-1}" -threads 1 "${@: -1}"; }
video="-f lavfi -i testsrc=size=160x120:rate=25:duration=1"
tone="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1"
noise="-f lavfi -i anoisesrc=color=pink:sample_rate=48000:duration=1:seed=11"
cd "$dir"

ff $video -c:v libx264 -bf 0 -g 12 h264_bf0.mp4
ff $video -c:v libx264 -bf 3 -g 12 -x264-params b-adapt=0:b-pyramid=none h264_bf3.mp4
ff $video -c:v libx264 -bf 3 -g 12 -x264-params b-adapt=0 h264_pyramid.mp4
ff $video -c:v libx264 -bf 2 -x264-params b-adapt=0:slices=4 h264_slices.mp4
ff $video -c:v libx264 -bf 2 -flags +ildct -x264-params b-adapt=0:interlaced=1 h264_mbaff.mp4
ff $video -c:v libx265 -tag:v hvc1 -x265-params log-level=error:aud=1:hash=1 hevc_hvc1.mp4
ff $video -c:v libx265 -tag:v hev1 -x265-params log-level=error:bframes=0:keyint=12:repeat-headers=1:hash=1 hevc_hev1.mp4
ff $video -c:v mpeg4 -bf 2 -g 12 mpeg4.mp4
ff $video -c:v prores_ks -profile:v 3 prores.mov
ff $tone -ac 2 -c:a aac aac.mp4
ff $noise -ac 2 -c:a aac -b:a 256k aac_noise.mp4
ff $video $tone -ac 2 -c:v libx264 -bf 2 -c:a aac -shortest av.mp4
ff $tone -ac 2 -c:a alac alac.m4a
ff $noise -ac 1 -sample_fmt s32p -c:a alac alac_noise24.m4a
ff $video $tone -ac 2 -c:v mpeg4 -c:a pcm_s16le pcm.mov
printf '1\n00:00:00,000 --> 00:00:00,500\nHello\n\n2\n00:00:00,500 --> 00:00:01,000\nSecond line here\n\n' > text.srt
ff $video -i text.srt -c:v mpeg4 -c:s mov_text -timecode 01:00:00:00 text_tmcd.mov
touch .done
