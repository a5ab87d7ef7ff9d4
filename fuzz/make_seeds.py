#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz targets into fuzz/corpus/<target>/
(seed-*.bin). The recorded sessions (session-*.bin) come from
fuzz/record_session.sh; inputs that found faults (crash-*) are kept as
./fuzz.sh saved them. Run again after changing a format; it only rewrites
seed-* files."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    directory = os.path.join(ROOT, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "seed-" + name + ".bin"), "wb") as f:
        f.write(data)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


# --- var elements -----------------------------------------------------------
def undefined():
    return le32(0) + le32(0)


def null():
    return le32(1) + le32(0)


def boolean(v):
    return le32(2) + bytes([1 if v else 0, 0, 0, 0])


def int32(v):
    return le32(3) + struct.pack("<i", v)


def double(v):
    return le32(4) + le32(0) + struct.pack("<d", v)


def string(s):
    b = s.encode()
    pad = (8 - len(b) % 8) % 8
    return le32(5) + le32(len(b)) + b + bytes(pad)


def obj(object_id, pid):
    return le32(6) + le32(0) + struct.pack("<Qq", object_id, pid)


ALL = [undefined(), null(), boolean(True), boolean(False), int32(-7),
       double(2.5), string(""), string("paint"), string("a longer text!"),
       obj(5, 1234)]

for i, element in enumerate(ALL):
    write("var_wire_fuzzer", "one-%d" % i, bytes([1]) + element)
    write("var_decoding_fuzzer", "module-one-%d" % i,
          bytes([0, 1]) + element)
    write("plugin_var_codec_fuzzer", "one-%d" % i, bytes([1]) + element)
write("var_wire_fuzzer", "all", bytes([len(ALL)]) + b"".join(ALL))
write("var_decoding_fuzzer", "module-all",
      bytes([0, len(ALL)]) + b"".join(ALL))
write("plugin_var_codec_fuzzer", "all", bytes([len(ALL)]) + b"".join(ALL))
# Objects of the module itself (pid -2 is rewritten by the target).
write("plugin_var_codec_fuzzer", "own-objects",
      bytes([3]) + obj(0, -2) + obj(1, -2) + obj(2, -2))
write("var_wire_fuzzer", "string-too-long",
      bytes([1]) + le32(5) + le32(0xFFFFFFF0) + b"abc")

for i, text in enumerate([
        b'{"args": [1, 2.5, "x", true, null]}',
        b'{"args": [{"undefined": true}, {"double": "NaN"},'
        b' {"double": "-0"}, {"double": "Infinity"}]}',
        b'{"args": [{"object": "7"}, {"pageObject": 1},'
        b' {"pageObject": 99}]}',
        b'{"args": [{"object": "18446744073709551615"}, -0.0, 2147483648]}',
        b'{"args": ["\\u00e9\\ud800", 1e308, -2147483648]}',
]):
    write("var_decoding_fuzzer", "page-%d" % i, bytes([1]) + text)

# --- page scripts -----------------------------------------------------------
for i, text in enumerate([
        b"view 640 480\ninit 1000\npaint 320 240 300 0 1 repeat 3\n",
        b"# comment\nview 64 48 # trailing\ninit 10\n"
        b"path circle 32 24 10 5 -300 true false\n"
        b"path line 0 0 63 47 4 300 1 1\npng every 2 out/frames\n"
        b"png frames 1,3,4 a.b_c-d\n",
        b"view 16384 2048\ninit 2147483647\npaint -1.5 +2e3 0 0 0\n",
        b"png frames 1,2 ../up\nview 0 0\n",
        b"view 8 8\nfocus on\nmouse move 1 2\nmouse down 3 4 right\n"
        b"wheel 0 -120\nkey down 65\nchar \"#\"\nchar \xe2\x82\xac\n"
        b"focus off\n",
]):
    write("page_script_fuzzer", str(i), text)


# --- SRPC messages ------------------------------------------------------------
def record(data, descs=()):
    """One scripted-runtime record: descriptor count, length, sizes, bytes."""
    out = bytes([len(descs)]) + le32(len(data))
    for size in descs:
        out += le32(size)
    return out + data


def first_fragment(data, descs=0, total=None, total_descs=None):
    total = len(data) if total is None else total
    total_descs = descs if total_descs is None else total_descs
    return le32(total) + le32(total_descs) + le32(len(data)) + le32(descs) + data


def rpc_header(is_request, rpc, result, values, templates, request_id=0):
    return (le32(0xC0DA0002) + le32(request_id) + le32(is_request) +
            le32(rpc) + le32(result) + le32(values) + le32(templates))


def fixed(tag, value=0, fmt="<Q"):
    return le32(ord(tag)) + le32(0) + struct.pack(fmt, value)


def request(rpc, values, templates, payload=b""):
    return rpc_header(1, rpc, 256, len(values), len(templates)) + \
        b"".join(values) + b"".join(templates) + payload


def response(result, values, payload=b""):
    return rpc_header(0, 0, result, len(values), 0) + b"".join(values) + \
        payload


ADD = request(1, [fixed("i", 20), fixed("i", 22)], [fixed("i")])
ECHO = request(2, [fixed("C", 3)], [fixed("C", 8)], b"abc")
UPPER = request(3, [fixed("s", 4)], [fixed("s")], b"abc\0")
STOP = request(5, [], [])
DISCOVER = request(0, [], [fixed("C", 4000)])

serve = b"".join(record(first_fragment(m)) for m in
                 [DISCOVER, ADD, ECHO, UPPER, STOP])
write("message_channel_fuzzer", "serve", bytes([1]) + serve)
# A request in two fragments, and one carrying a descriptor it has no
# 'h' for.
two = ECHO
write("message_channel_fuzzer", "serve-fragments", bytes([1]) +
      record(first_fragment(two[:20], total=len(two))) +
      record(le32(len(two) - 20) + le32(0) + two[20:]) +
      record(first_fragment(ADD, descs=1), descs=[4096]) +
      record(first_fragment(STOP)))
write("message_channel_fuzzer", "raw", bytes([0]) + serve +
      record(first_fragment(b"x" * 100, descs=2), descs=[16, 32]))
write("message_channel_fuzzer", "raw-bad-headers", bytes([0]) +
      record(le32(10) + le32(0) + le32(20) + le32(0) + b"short") +
      record(le32(0xFFFFFFFF) + le32(9) + le32(4) + le32(9) + b"abcd",
             descs=[1, 2, 3]))
# The answers to the calls of mode 2 (add, echo, upper, all, stop).
answers = [
    response(256, [fixed("i", 3)]),
    response(256, [fixed("C", 3)], b"abc"),
    response(256, [fixed("s", 5)], b"TEXT\0"),
    response(256, [fixed("b", 1), fixed("i", 2), fixed("d", 0),
                   fixed("l", 4), fixed("s", 5), fixed("C", 2),
                   fixed("D", 2), fixed("I", 2), fixed("L", 2)],
             b"five" + b"\0" + b"ab" + bytes(16) + bytes(8) + bytes(16)),
    response(256, []),
]
write("message_channel_fuzzer", "call", bytes([2]) +
      b"".join(record(first_fragment(a)) for a in answers))
# A request nested before the first answer.
write("message_channel_fuzzer", "call-nested", bytes([2]) +
      record(first_fragment(ADD)) +
      b"".join(record(first_fragment(a)) for a in answers))
# A bool whose byte is neither 0 nor 1 (true when decoded, false when
# encoded again).
write("var_wire_fuzzer", "bool-byte-7",
      bytes([1]) + le32(2) + bytes([7, 1, 0, 0, 0]))


# --- input event records (80 bytes each) ------------------------------------
def input_record(event_type, payload, time_stamp=1.5):
    data = le32(event_type) + le32(0) + struct.pack("<d", time_stamp) + payload
    return data + bytes(80 - len(data))


INPUT_SEEDS = {
    "mousedown": input_record(0, le32(1) + le32(0) +
                              struct.pack("<ff", 10.5, -2.0) + le32(1)),
    "mousemove": input_record(2, le32(0) + le32(0xFFFFFFFF) +
                              struct.pack("<ff", 3.0, 4.0) + le32(0)),
    "wheel": input_record(5, le32(0) +
                          struct.pack("<ffff", 0.0, -120.0, 0.0, -1.2) +
                          le32(1)),
    "keydown": input_record(7, le32(2) + le32(65)),
    "char": input_record(9, le32(0) + "\u20ac".encode("utf-8")),
    "short": input_record(7, le32(0) + le32(65))[:79],
}
for name, data in INPUT_SEEDS.items():
    write("input_event_wire_fuzzer", name, data)
