#!/usr/bin/env bash
# Makes the engine's test files from generated tones. Run once from this folder; the
# results are committed, so the tests need neither lame nor twolame.
#   bash make_fixtures.sh
# Tools: python3 (writes the tones as WAV), lame 3.100, twolame 0.4.0.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# tone RATE CHANNELS SECONDS OUT: a cosine per channel, so the first sample is not zero.
# Left 440 Hz at half of full scale, right 660 Hz at a quarter (mono: 1000 Hz at half).
tone() {
  python3 - "$@" <<'PY'
import math, struct, sys, wave
rate, channels, seconds, out = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
voices = [(440.0, 0.5), (660.0, 0.25)] if channels == 2 else [(1000.0, 0.5)]
with wave.open(out, "wb") as w:
    w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for i in range(int(rate * seconds)):
        for f, a in voices:
            frames += struct.pack("<h", round(32767 * a * math.cos(2 * math.pi * f * i / rate)))
    w.writeframes(bytes(frames))
PY
}

tone 44100 2 2.0 "$tmp/s44.wav"
tone 44100 2 1.0 "$tmp/s44short.wav"
tone 22050 1 1.5 "$tmp/m22.wav"
tone 8000 1 1.0 "$tmp/m8.wav"

# MPEG 1 Layer III, 44.1 kHz joint stereo, 128 kbit/s CBR with the LAME info frame (gapless).
lame --quiet -b 128 --cbr "$tmp/s44.wav" tone44s_cbr128.mp3
# The same without any info frame: the length is known only by scanning the frames.
lame --quiet -b 128 --cbr -t "$tmp/s44short.wav" tone44s_noinfo.mp3
# MPEG 2 Layer III, 22.05 kHz mono, VBR with a Xing frame.
lame --quiet -V 5 -m m "$tmp/m22.wav" tone22m_vbr.mp3
# MPEG 2.5 Layer III, 8 kHz mono, 16 kbit/s.
lame --quiet -b 16 -m m "$tmp/m8.wav" tone8m_mpeg25.mp3
# MPEG 1 Layer II, 44.1 kHz stereo, 192 kbit/s.
twolame --quiet -b 192 "$tmp/s44short.wav" tone44s_layer2.mp2

# An album cut from one continuous tone: the stereo tone above, 105,000 sample frames
# (about 2.4 s), cut at sample frames 37,000 and 71,111, neither on a boundary of LAME's
# 1,152-sample frames. Each part is encoded on its own with the LAME info frame, which
# records the encoder's delay and padding, so that the three decoded one after another
# without gaps give back one unbroken signal.
python3 - "$tmp" <<'PY'
import math, struct, sys, wave
tmp = sys.argv[1]
cuts = [0, 37000, 71111, 105000]
for part in range(3):
    with wave.open(f"{tmp}/album{part + 1}.wav", "wb") as w:
        w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
        frames = bytearray()
        for i in range(cuts[part], cuts[part + 1]):
            for f, a in [(440.0, 0.5), (660.0, 0.25)]:
                frames += struct.pack("<h", round(32767 * a * math.cos(2 * math.pi * f * i / 44100)))
        w.writeframes(bytes(frames))
PY
for part in 1 2 3; do
  lame --quiet -b 128 --cbr "$tmp/album$part.wav" "album44s_part$part.mp3"
done
