#!/usr/bin/env bash
# Makes the small encoded MPEG files of this folder from generated tones.
# Run once by hand (needs lame 3.100 and python3); the tests only read the
# files it leaves here. The exact commands are the ones below.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# tone RATE CHANNELS SECONDS OUT.wav: 16-bit PCM, 440 Hz left, 660 Hz right.
tone() {
  python3 - "$@" <<'PY'
import math, struct, sys, wave
rate, channels, seconds, out = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
with wave.open(out, "wb") as w:
    w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for n in range(int(rate * seconds)):
        for c in range(channels):
            f = 440.0 if c == 0 else 660.0
            frames += struct.pack("<h", int(12000 * math.sin(2 * math.pi * f * n / rate)))
    w.writeframes(bytes(frames))
PY
}

tone 44100 2 1.0 "$tmp/s44.wav"
tone 48000 2 1.0 "$tmp/s48.wav"
tone 32000 1 1.0 "$tmp/m32.wav"
tone 24000 2 1.0 "$tmp/s24.wav"
tone 22050 1 1.0 "$tmp/m22.wav"
tone 8000 1 1.0 "$tmp/m8.wav"

L="lame --quiet --noreplaygain"
$L -b 128 -m j "$tmp/s44.wav" cbr128_joint_44100.mp3
$L -V 2 -m s --id3v2-only --tt "Test Tone" --ta "ZK AMP" --tl "Fixtures" --ty 2024 --tn 3/12 --tg Rock \
   --tc "made by lame" "$tmp/s44.wav" vbr_v2_stereo_44100_id3v2.mp3
$L -b 192 -m d -t "$tmp/s48.wav" cbr192_dual_48000_noinfo.mp3
$L -V 5 -m m "$tmp/m32.wav" vbr_v5_mono_32000.mp3
$L -V 4 -m j "$tmp/s24.wav" mpeg2_vbr_joint_24000.mp3
$L -b 64 -m m --id3v1-only --tt "One" --ta "Tagged" --ty 1999 --tn 5 --tg Jazz "$tmp/m22.wav" mpeg2_cbr64_mono_22050_id3v1.mp3
$L -b 16 -m m --add-id3v2 --id3v2-latin1 --tt "Both Tags" --ta "ZK AMP" --tn 7 --tg Blues "$tmp/m8.wav" mpeg25_cbr16_mono_8000_both.mp3
