#!/usr/bin/env python3
"""Checks a rendered WAV: level per channel, not silent, and optionally the pitch of held notes.

usage: wavcheck.py FILE.wav [--min-rms DBFS] [--pitch SECONDS:HZ ...] [--compare REF.wav DB]
                   [--below REF.wav DB]

--pitch measures the fundamental (autocorrelation over 2048 frames of the left channel from
SECONDS) and fails when it is more than 10 cents away from HZ. --compare fails when the RMS of
FILE differs from the RMS of REF by more than DB decibels; --below fails unless FILE is at least
DB decibels quieter than REF. Exit status 0 when every check passes.
"""
import math
import struct
import sys
import wave

kCentsTolerance = 10.0


def load(path):
  with wave.open(path) as w:
    n, ch, width, rate = w.getnframes(), w.getnchannels(), w.getsampwidth(), w.getframerate()
    raw = w.readframes(n)
  if width == 2:
    values, scale = struct.unpack("<%dh" % (n * ch), raw), 32768.0
  elif width == 3:
    values = [int.from_bytes(raw[i:i + 3], "little", signed=True) for i in range(0, len(raw), 3)]
    scale = 8388608.0
  elif width == 4:
    values, scale = struct.unpack("<%di" % (n * ch), raw), 2147483648.0
  else:
    raise ValueError("unsupported sample width %d" % width)
  return [[values[i * ch + c] / scale for i in range(n)] for c in range(ch)], rate


def load_any(path):
  try:
    return load(path)
  except wave.Error:
    # Floating-point WAV (format 3): the wave module reads only PCM, so read it by hand.
    with open(path, "rb") as f:
      data = f.read()
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
      cid, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
      if cid == b"fmt ":
        fmt = data[pos + 8:pos + 8 + size]
      elif cid == b"data":
        body = data[pos + 8:pos + 8 + size]
      pos += 8 + size + (size & 1)
    ch, rate, bits = int.from_bytes(fmt[2:4], "little"), int.from_bytes(fmt[4:8], "little"), \
        int.from_bytes(fmt[14:16], "little")
    if bits != 32:
      raise ValueError("unsupported floating-point WAV")
    values = struct.unpack("<%df" % (len(body) // 4), body)
    n = len(values) // ch
    return [[values[i * ch + c] for i in range(n)] for c in range(ch)], rate


def db(x):
  return 20 * math.log10(x) if x > 0 else -math.inf


def rms(x):
  return math.sqrt(sum(a * a for a in x) / len(x)) if x else 0.0


def pitch(x, rate, lo=40.0, hi=2500.0):
  mean = sum(x) / len(x)
  x = [a - mean for a in x]
  energy = sum(a * a for a in x)
  if energy == 0:
    return 0.0
  first, last = int(rate / hi), int(rate / lo)
  corr = [sum(x[i] * x[i + lag] for i in range(len(x) - lag)) / energy
          for lag in range(first, last + 1)]
  peak = max(corr)
  # The period is the first local maximum that comes near the strongest one (the later ones
  # are its multiples).
  for k in range(1, len(corr) - 1):
    a, b, c = corr[k - 1], corr[k], corr[k + 1]
    if b >= 0.9 * peak and b >= a and b >= c:
      denom = a - 2 * b + c
      shift = 0.5 * (a - c) / denom if denom else 0.0
      return rate / (first + k + shift)
  return 0.0


def main(argv):
  if len(argv) < 2:
    sys.stderr.write(__doc__)
    return 2
  path, args = argv[1], argv[2:]
  channels, rate = load_any(path)
  ok = True
  min_rms = -60.0
  levels = []
  for c, x in enumerate(channels):
    peak = max((abs(a) for a in x), default=0.0)
    levels.append(rms(x))
    print("%s: channel %d peak %.4f (%.1f dBFS) RMS %.4f (%.1f dBFS), %.3f s at %d Hz" %
          (path, c, peak, db(peak), levels[-1], db(levels[-1]), len(x) / rate, rate))
  i = 0
  while i < len(args):
    if args[i] == "--min-rms":
      min_rms = float(args[i + 1])
      i += 2
    elif args[i] == "--pitch":
      i += 1
      while i < len(args) and not args[i].startswith("--"):
        t, want = (float(v) for v in args[i].split(":"))
        start = int(t * rate)
        got = pitch(channels[0][start:start + 2048], rate)
        cents = 1200 * math.log2(got / want) if got > 0 else math.inf
        good = abs(cents) <= kCentsTolerance
        ok &= good
        print("  at %.2f s expected %.2f Hz, measured %.2f Hz (%+.1f cents) %s" %
              (t, want, got, cents, "ok" if good else "FAIL"))
        i += 1
    elif args[i] == "--compare":
      ref, tolerance = args[i + 1], float(args[i + 2])
      ref_channels, _ = load_any(ref)
      mine, theirs = db(levels[0]), db(rms(ref_channels[0]))
      good = abs(mine - theirs) <= tolerance
      ok &= good
      print("  RMS %.2f dBFS against %.2f dBFS in %s (tolerance %.1f dB) %s" %
            (mine, theirs, ref, tolerance, "ok" if good else "FAIL"))
      i += 3
    elif args[i] == "--below":
      ref, margin = args[i + 1], float(args[i + 2])
      ref_channels, _ = load_any(ref)
      mine, theirs = db(levels[0]), db(rms(ref_channels[0]))
      good = mine <= theirs - margin
      ok &= good
      print("  RMS %.2f dBFS, %.2f dB below %s (wanted at least %.1f dB) %s" %
            (mine, theirs - mine, ref, margin, "ok" if good else "FAIL"))
      i += 3
    else:
      sys.stderr.write("unknown option %s\n" % args[i])
      return 2
  for c, level in enumerate(levels):
    if db(level) < min_rms:
      print("  channel %d is silent (RMS below %.1f dBFS) FAIL" % (c, min_rms))
      ok = False
  return 0 if ok else 1


if __name__ == "__main__":
  sys.exit(main(sys.argv))
