"""What the host tests share: the instrument's state blob in JUCE's encodings, test samples and
reading what the hosts render."""

import math
import os
import struct
import wave


class Failure (Exception):
    pass


def check (condition, message):
    if not condition:
        raise Failure (message)


def write_sample (path, frequency, rate):
    """A decaying tone starting at full swing on its first sample, so its onset is sharp."""
    n = rate // 5
    frames = bytearray ()
    for i in range (n):
        x = 0.8 * math.cos (2.0 * math.pi * frequency * i / rate) * math.exp (-i / (0.03 * rate))
        frames += struct.pack ("<h", int (max (-1.0, min (1.0, x)) * 32767))
    with wave.open (path, "wb") as w:
        w.setnchannels (1)
        w.setsampwidth (2)
        w.setframerate (rate)
        w.writeframes (bytes (frames))


def juce_blob (xml):
    """AudioProcessor::copyXmlToBinary's layout: magic, UTF-8 length, the text, a NUL."""
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n' + xml).encode ("utf-8")
    return struct.pack ("<II", 0x21324356, len (text) + 1) + text + b"\0"


def juce_base64 (data):
    """MemoryBlock::toBase64Encoding: the size, a dot, then 6-bit groups read from the bytes
    little-endian first, in JUCE's own alphabet."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    value = int.from_bytes (data, "little")
    count = (len (data) * 8 + 5) // 6
    return "%d.%s" % (len (data), "".join (table[(value >> (6 * i)) & 63] for i in range (count)))


def juce_unbase64 (text):
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    size, _, body = text.partition (".")
    value = 0
    for i, c in enumerate (body):
        value |= table.index (c) << (6 * i)
    return (value & ((1 << (8 * int (size))) - 1)).to_bytes (int (size), "little")


def state_document (blob):
    """The XML text inside a copyXmlToBinary blob (JUCE's wrappers may append private data)."""
    magic, size = struct.unpack ("<II", blob[:8])
    check (magic == 0x21324356, "the plug-in state is not the instrument's own")
    return blob[8:8 + size].rstrip (b"\0").decode ("utf-8")


def read_wav (path, rate):
    """A 16-bit, 24-bit or float WAV file as a list of channels of floats."""
    check (os.path.isfile (path), "no file " + os.path.basename (path) + " (found: %s)"
           % ", ".join (sorted (os.listdir (os.path.dirname (path) or "."))))
    with open (path, "rb") as f:
        data = f.read ()
    check (data[:4] == b"RIFF" and data[8:12] == b"WAVE", path + " is not a WAV file")
    pos, channels, bits, fmt, frames = 12, None, None, None, None
    while pos + 8 <= len (data):
        tag, size = data[pos:pos + 4], struct.unpack ("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt, channels, file_rate, _, _, bits = struct.unpack ("<HHIIHH", body[:16])
            if fmt == 0xFFFE:
                fmt = struct.unpack ("<H", body[24:26])[0]
            check (file_rate == rate, "%s: %d Hz, not %d" % (path, file_rate, rate))
        elif tag == b"data":
            check (channels is not None, path + ": data before format")
            if fmt == 3 and bits == 32:
                samples = struct.unpack ("<%df" % (len (body) // 4), body[:len (body) // 4 * 4])
            elif fmt == 1 and bits == 16:
                samples = [x / 32768.0 for x in struct.unpack ("<%dh" % (len (body) // 2), body[:len (body) // 2 * 2])]
            elif fmt == 1 and bits == 24:
                samples = [int.from_bytes (body[i:i + 3], "little", signed = True) / 8388608.0
                           for i in range (0, len (body) - 2, 3)]
            else:
                raise Failure ("%s: unexpected sample format %d with %d bits" % (path, fmt, bits))
            frames = [samples[c::channels] for c in range (channels)]
        pos += 8 + size + (size & 1)
    check (frames is not None, path + " has no audio")
    return frames


def onsets (channel, threshold, rate):
    """The first sample of each burst louder than threshold after at least 20 ms below it."""
    found, quiet = [], rate // 50
    since = quiet
    for i, x in enumerate (channel):
        if abs (x) >= threshold:
            if since >= quiet:
                found.append (i)
            since = 0
        else:
            since += 1
    return found


def peak (channels):
    return max (max (abs (x) for x in c) for c in channels)


