#!/usr/bin/env python3
"""A debugger client for Debugger_test: connects to the runtime's debugger
server on 127.0.0.1, runs each command and checks its reply, then sends a
table of forged requests, each of which must get no reply while the link
goes on answering.

Usage: debugger_client.py PORT SETUP_JSON
SETUP_JSON names the structures the test made and the watch code's words.
Prints "ROWS n" (the refused rows sent); exit code 0 when every check held.
"""
import json
import socket
import struct
import sys

MAGIC = 0xBE11C0DE


class Link:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=20)
        greeting = self.exact(18)
        assert greeting == b"TW:SOCKETGREETING\0", greeting
        self.s.sendall(struct.pack("<III", 0x54574853, 0x00010001, 16))
        answer = self.exact(12)
        assert struct.unpack("<III", answer) == (0x5457434F, 0x00010002, 12), answer
        self.status_id = 1000

    def exact(self, n):
        data = b""
        while len(data) < n:
            part = self.s.recv(n - len(data))
            if not part:
                raise EOFError("the runtime closed the link")
            data += part
        return data

    def send(self, command, payload=b""):
        self.s.sendall(struct.pack("<IIII", MAGIC, 44, 16 + len(payload), command) + payload)

    def reply(self, with_command=True):
        magic, length = struct.unpack("<II", self.exact(8))
        assert magic == MAGIC, hex(magic)
        body = self.exact(length - 8)
        if not with_command:
            return body
        return struct.unpack_from("<I", body)[0], body[4:]

    def ask(self, command, payload=b""):
        self.send(command, payload)
        got, body = self.reply()
        assert got == command, (got, command)
        return Reader(body)

    def status(self):
        """Status with a fresh request id; returns (paused, reader after the id)."""
        self.status_id += 1
        r = self.ask(1, struct.pack("<Ii", self.status_id, 0))
        paused = r.u32()
        assert r.u32() == self.status_id, "a reply out of order: something answered a refused request"
        return paused, r


class Reader:
    def __init__(self, b):
        self.b, self.at = b, 0

    def take(self, fmt):
        v = struct.unpack_from("<" + fmt, self.b, self.at)
        self.at += struct.calcsize("<" + fmt)
        return v[0] if len(v) == 1 else v

    def u32(self):
        return self.take("I")

    def s32(self):
        return self.take("i")

    def u64(self):
        return self.take("Q")

    def f64(self):
        return self.take("d")

    def string(self):
        n = self.u32()
        text = self.b[self.at:self.at + n - 1].decode()
        assert self.b[self.at + n - 1] == 0
        self.at += n
        return text

    def value(self):
        kind = self.u32()
        k = kind & 0x0FFFFFFF
        if k in (0, 13):
            return (k, self.f64())
        if k == 1:
            return (k, self.string())
        if k in (2, 3, 10, 15):
            return (k, self.u64())
        if k == 6:
            return (k, self.u64(), self.s32())
        if k == 7:
            return (k, self.s32())
        return (k, None)

    def done(self):
        return self.at == len(self.b)


def s(text):
    b = text.encode() + b"\0"
    return struct.pack("<I", len(b)) + b


def watch_packet(name, words):
    code = b"".join(struct.pack("<I", w) for w in words)
    return s(name) + struct.pack("<I", len(code)) + code + struct.pack("<IIII", 0, 0, 0, 0)


def game_data(link):
    link.send(2)
    got, body = link.reply()
    assert got == 2
    r = Reader(body)
    assert r.u32() == 0x5645525F and r.u32() == 17 and r.u32() == 0
    assert r.u32() == 0x434F4445
    for _ in range(r.u32()):
        r.u32()
        r.string()
    assert r.u32() == 0x4F424A5F
    for _ in range(r.u32()):
        r.take("IIIIII")
        r.string()
        for _ in range(15):
            for _ in range(r.u32()):
                r.take("IIQ")
                r.string()
    assert r.u32() == 0x53435254
    scripts = {}
    for _ in range(r.u32()):
        index = r.u32()
        address = None
        if index != 0xFFFFFFFF:
            address, entry = r.u64(), r.u64()
            assert entry == address
        scripts[r.string()] = address
    assert r.u32() == 0x46554E43
    builtins = [r.string() for _ in range(r.u32())]
    assert "show_message" in builtins
    for _ in range(r.u32()):
        r.s32()
        r.string()
    assert r.u32() == 0x43434F44
    for _ in range(r.u32()):
        r.string()
        if r.u32() != 0xFFFFFFFF:
            r.u64()
        for _ in range(r.u32()):
            r.take("IQ")
            r.string()
            r.u32()
    assert r.u32() == 0x544D4C4E
    for _ in range(r.u32()):
        r.string()
        for _ in range(r.u32()):
            r.take("IIQ")
    assert r.done()
    return scripts


def ds_page(link, kind, index, start):
    r = link.ask(13, struct.pack("<Iiii", 1, kind, index, start))
    assert r.u32() == 1
    assert (r.u32(), r.u32(), r.u32()) == (kind, index & 0xFFFFFFFF, max(start, 0))
    return r


def wait_paused(link):
    for _ in range(20000):
        r = link.ask(11, struct.pack("<i", 0))
        if r.u32() == 1:
            r.u32()
            r.u64()
            return r
    raise AssertionError("the game never stopped")


def thread_only(link, setup):
    """Served by the debugger thread: a few reads, then goodbye."""
    for _ in range(20):
        paused, _ = link.status()
        assert paused == 0
        r = ds_page(link, 0, setup["list"], -1)
        assert (r.u32(), r.u32()) == (5, 5)
        assert [r.value() for _ in range(5)] == [(0, float(i)) for i in range(5)]
    link.send(5)
    link.status()
    link.s.close()
    return 0

def self_other(r):
    """An instance id, or 0xFFFFFFFF and a value."""
    head = r.u32()
    return head if head != 0xFFFFFFFF else r.value()


def locals_block(r):
    return [(r.s32(), r.value()) for _ in range(r.u32())]


def pattern(w, h, seed):
    """The test's image: a colour for every pixel (RGBA rows)."""
    out = bytearray()
    for y in range(h):
        for x in range(w):
            out += bytes(((x * 16 + seed) & 255, (y * 16 + seed) & 255, ((x + y) * 8 + 2 * seed) & 255, 255))
    return bytes(out)


def deep(link, setup):
    """Render state, resources and pixels while paused between frames, then
    the call stack at a breakpoint three calls deep."""
    scripts = game_data(link)
    link.send(3)
    # Game state with the render state (bit 1) and the resources (bit 2).
    r = link.ask(11, struct.pack("<i", 6))
    assert r.u32() == 1
    r.u32()
    r.u64()
    assert r.u64() == 0xFFFFFFFFFFFFFFFF  # between frames: no code runs
    assert r.u32() == 0  # globals not asked for
    r.string()
    r.take("IIIIII")
    assert r.u32() == 0  # the instance list not asked for
    assert r.u32() == 38
    words = [r.u32() for _ in range(38)]
    assert words[:35] == setup["states"], (words[:35], setup["states"])
    assert words[9] == 77 and words[29] == 5  # render states 10 and 30 as the test set them
    assert words[35] == setup["colour"]
    assert words[36] == 127  # the draw alpha 0.5 as its byte
    assert words[37] == 0
    textures = [r.s32() for _ in range(r.u32())]
    assert setup["texture"] in textures and setup["surfaceTexture"] in textures, textures
    surfaces = [r.take("ii") for _ in range(r.u32())]
    assert (setup["surface"], setup["surfaceTexture"]) in surfaces, surfaces
    assert r.string() == "" and r.done()
    # Without the bits: the two blocks are empty.
    r = link.ask(11, struct.pack("<i", 0))
    assert r.u32() == 1
    r.take("IQQI")
    r.string()
    r.take("IIIIIII")
    assert r.take("III") == (0, 0, 0) and r.string() == "" and r.done()

    # Pixels: the texture, the surface, a surface and a texture that do not exist.
    t, srf, st = setup["texture"], setup["surface"], setup["surfaceTexture"]
    r = link.ask(18, struct.pack("<iIIIIIIII", 4, t, 1, srf, 0, 9999, 0, 99999, 1))
    assert r.u32() == 4
    assert (r.s32(), r.s32(), r.u32(), r.u32(), r.u32()) == (t, -1, 5, 3, 60)
    assert r.b[r.at:r.at + 60] == pattern(5, 3, 1)
    r.at += 60
    assert (r.s32(), r.s32(), r.u32(), r.u32(), r.u32()) == (st, srf, 4, 6, 96)
    assert r.b[r.at:r.at + 96] == pattern(4, 6, 3)
    r.at += 96
    assert r.s32() == -1 and r.s32() == -1 and r.done()
    link.send(4)
    link.status()

    # The breakpoint in "e": three calls below "b", whose run compiled code
    # started from the run of "top".
    e = scripts["e"]
    link.send(9, struct.pack("<IQI", 1, e + 8, 1))
    wait_paused(link)
    r = link.ask(11, struct.pack("<i", 0x50))  # locals (bit 4) and the call stack (bit 6)
    assert r.u32() == 1
    r.u32()
    r.u64()
    assert r.u64() == e and r.u32() == 8
    self_other(r)
    self_other(r)
    locals_block(r)
    assert r.u32() == 0  # the self instance not asked for
    # The current argument frame: e's.
    assert r.u32() == 1 and r.value() == (0, 13.0)
    count = r.u32()
    assert count == 4, count
    frames = []
    for _ in range(count):
        code, position = r.u64(), r.u32()
        self_other(r)
        self_other(r)
        args = [r.value() for _ in range(r.u32())]
        locals_block(r)
        frames.append((code, position, args))
    want = [
        (scripts["d"], 16, [(0, 12.0)]),  # e's frame: d after its call
        (scripts["c"], 16, [(0, 11.0)]),
        (scripts["b"], 16, [(0, 7.0)]),   # the run's first body, called by the compiled script
        (scripts["top"], 8, []),          # the outer run: at its call of the compiled script
    ]
    assert frames == want, (frames, want)
    # The rest of the paused state follows whole.
    assert r.u32() == 0
    r.string()
    r.take("IIIIIII")
    assert r.take("III") == (0, 0, 0) and r.string() == "" and r.done()
    link.send(9, struct.pack("<IQI", 1, e + 8, 0))
    link.send(4)
    link.status()
    link.send(20)
    link.status()
    link.s.close()
    return 0


def main():
    port = int(sys.argv[1])
    setup = json.loads(sys.argv[2])
    link = Link(port)
    if setup.get("threadOnly"):
        return thread_only(link, setup)
    if setup.get("deep"):
        return deep(link, setup)

    # Status: not paused, the request id echoed, the average frame rate.
    paused, r = link.status()
    assert paused == 0
    r.s32()
    r.u32()
    r.u64()
    assert r.string() == ""

    scripts = game_data(link)
    bp = scripts[setup["script"]]
    assert bp is not None

    # Pages of a list of 51: start -1, 0 and 50 send 0, 50 and 1 values.
    for start, page in ((-1, 0), (0, 50), (50, 1)):
        r = ds_page(link, 0, setup["list51"], start)
        assert (r.u32(), r.u32()) == (51, page)
        values = [r.value() for _ in range(page)]
        assert all(v[0] == 0 for v in values)
        if page == 1:
            assert values[0][1] == 50.0
    # Grids: 20 x 20 whole, 21 x 20 not at all, one column by start.
    r = ds_page(link, 5, setup["grid20"], -1)
    assert (r.u32(), r.u32(), r.u32()) == (20, 20, 20)
    assert [r.value()[1] for _ in range(400)][21] == 1.0 * 21
    r = ds_page(link, 5, setup["grid21"], -1)
    assert (r.u32(), r.u32(), r.u32()) == (21, 20, 0) and r.done()
    r = ds_page(link, 5, setup["grid21"], 3)
    assert (r.u32(), r.u32(), r.u32()) == (21, 20, 1)
    # A structure that does not exist.
    r = ds_page(link, 0, 999, 0)
    assert r.u32() == 0xFFFFFFFF and r.done()

    # The small list: a struct, an array, a text.
    r = ds_page(link, 0, setup["small"], -1)
    assert (r.u32(), r.u32()) == (3, 3)
    struct_value, array_value, text_value = r.value(), r.value(), r.value()
    assert struct_value[0] == 6 and array_value[0] == 2 and text_value == (1, "text")

    r = link.ask(8, struct.pack("<IQ", 1, struct_value[1]))
    assert r.u32() == 1 and r.u64() == struct_value[1] and r.u32() == 1
    members = {}
    for _ in range(r.u32()):
        name = r.string()
        members[name] = r.value()
    assert members["answer"] == (0, 42.0), members
    r = link.ask(12, struct.pack("<IQi", 1, array_value[1], 0))
    assert r.u32() == 1 and r.u64() == array_value[1]
    n = r.u32()
    assert (n, r.u32(), r.u32()) == (3, 0, 3)
    assert [r.value() for _ in range(n)] == [(0, 10.0), (0, 20.0), (0, 30.0)]

    # Setting elements: the text of the small list; one past a queue's end is refused.
    r = link.ask(17, struct.pack("<IiiiI", 0, setup["small"], 2, 0, 1) + s("changed"))
    assert r.u32() == 1
    r = link.ask(17, struct.pack("<IiiiId", 3, setup["queue"], 3, 0, 0, 5.0))
    assert r.u32() == 0

    # A buffer's first page.
    r = link.ask(16, struct.pack("<iiI", 1, setup["buffer"], 0))
    assert r.u32() == 1 and r.u32() == setup["buffer"]
    size, _, _, _, offset, n = r.take("IIIIII")
    assert (size, offset, n) == (10, 0, 10)
    assert r.b[r.at:r.at + 10] == bytes(range(1, 11))

    # A watch: code that returns 7.
    r = link.ask(10, struct.pack("<II", 1, 77) + watch_packet("seven", setup["watch"]))
    assert r.u32() == 1 and r.u32() == 77 and r.value() == (0, 7.0)

    # The mouse instance, pixels without a graphics device, a batch with command 3.
    r = link.ask(15)
    assert r.s32() == -1
    r = link.ask(18, struct.pack("<iII", 1, 0, 1))
    assert r.u32() == 1 and r.s32() == -1
    r = link.ask(19, struct.pack("<iii", 2, 3, 15))
    assert r.u32() == 2 and r.u32() == 3 and r.u32() == 15 and r.s32() == -1 and r.done()

    # Command 5 is unknown: nothing comes back (the next reply is the status).
    link.send(5)
    link.status()

    # Instances: a negative id and an unknown one.
    r = link.ask(7, struct.pack("<Iii", 2, -1, 123456))
    assert r.u32() == 2 and r.take("II") == (0xFFFFFFFF, 0) and r.take("II") == (123456, 0)

    # A breakpoint at the script's third instruction stops the game there.
    link.send(9, struct.pack("<IQI", 1, bp + 8, 1))
    r = wait_paused(link)
    # (wait_paused skipped the memory figures; the code address and position follow.)
    r = link.ask(11, struct.pack("<i", 0))
    assert r.u32() == 1
    r.u32()
    r.u64()
    assert r.u64() == bp and r.u32() == 8
    paused, _ = link.status()
    assert paused == 1
    link.send(9, struct.pack("<IQI", 1, bp + 8, 0))
    link.send(4)
    link.status()  # the resume is served before anything that follows

    # Pause, then a step in: the next instruction run stops.
    link.send(3)
    r = link.ask(11, struct.pack("<i", 0))
    assert r.u32() == 1
    r.u32()
    r.u64()
    assert r.u64() == 0xFFFFFFFFFFFFFFFF  # paused between frames: no code runs
    link.send(6, struct.pack("<i", 0))
    r = wait_paused(link)
    r = link.ask(11, struct.pack("<i", 0))
    assert r.u32() == 1
    r.u32()
    r.u64()
    assert r.u64() == bp and r.u32() == 0
    link.send(4)
    link.status()  # the resume is served before anything that follows

    # Forged requests: each is refused with no reply, and the link goes on.
    rows = [
        (8, struct.pack("<IQ", 1, struct_value[1] + 16)),        # inside the struct
        (8, struct.pack("<IQ", 1, 0x1000)),                       # never handed out
        (8, struct.pack("<IQ", 1, array_value[1])),               # an array sent as a struct
        (12, struct.pack("<IQi", 1, struct_value[1], 0)),         # a struct sent as an array
        (12, struct.pack("<IQi", 1, array_value[1] + 8, 0)),      # inside the array
        (9, struct.pack("<IQI", 1, bp + 2, 1)),                   # not a word boundary
        (9, struct.pack("<IQI", 1, bp + 4 * 100000, 1)),          # past the code
        (9, struct.pack("<IQI", 1, setup["operand"], 1)),         # an operand word, not an instruction
        (9, struct.pack("<IQI", 1, 0xDEADBEEF0, 1)),              # no code at all
        (9, struct.pack("<I", 5000)),                             # more breakpoints than the packet holds
        (7, struct.pack("<I", 1000) + struct.pack("<i", 1)),      # a count past the packet
        (8, struct.pack("<I", 0xFFFFFFFF)),                        # a huge count
        (17, struct.pack("<IiiiI", 0, setup["small"], 2, 0, 1) + struct.pack("<I", 1 << 30) + b"x\0"),  # a string past the packet
        (10, struct.pack("<II", 1, 1) + s("w") + struct.pack("<I", 1 << 20)),  # code past the packet
        (10, struct.pack("<II", 1, 1) + s("w") + struct.pack("<I", 4) + struct.pack("<I", 0x84020007)
         + struct.pack("<I", 1) + s("v") + struct.pack("<III", 1, 0, 64) + struct.pack("<III", 0, 0, 0)),  # a patch past the code
        (19, struct.pack("<ii", 100, 1)),                          # a batch count past the packet
        (19, struct.pack("<ii", 1, 19)),                           # a batch inside a batch
        (16, struct.pack("<i", -5)),                               # a negative count
        (6, b""),                                                  # a step without its mode
    ]
    for command, payload in rows:
        link.send(command, payload)
        paused, _ = link.status()
        assert paused == 0
    print("ROWS %d" % len(rows))

    # The debug-information file: none loaded.
    link.send(21)
    body = link.reply(with_command=False)
    assert body == struct.pack("<I", 0), body

    # Restart, then quit: the server goes once the debugger disconnects.
    link.send(14)
    link.status()
    link.send(20)
    link.status()
    link.s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
