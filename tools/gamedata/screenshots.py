"""Screenshots of the game as a player sees it: the real program under Xvfb,
driven by an input recording ("-playback") through the title's stage choice
into each stage's first room, one and two players.

    screenshots.py <zandorin> <out dir> [--stages 0,1,...] [--players 1,2]
    screenshots.py <zandorin> <out dir> --recording FILE --at F1,F2,...

The second form plays a recording of the player's own (such as
tests/replay/game.rec.xz, unpacked) and takes a picture at each of the given
frames, "frame<N>.png": fights and bosses as the game shows them.

Needs Xvfb (xvfb) and Pillow. Frames are taken on the real clock, so the
pictures are for looking, not for tests.
"""
import os
import subprocess
import sys
import tempfile
import time

from PIL import ImageGrab

FRAME = 5146
KEY_DOWN, KEY_RELEASED, KEY_PRESSED = 4112, 4368, 4624
ENTER, DOWN1, RIGHT1 = 13, ord("S"), ord("D")


class Recording:
    def __init__(self):
        self.frames = []

    def _frame(self, n):
        while len(self.frames) <= n:
            self.frames.append(bytearray(FRAME))
        return self.frames[n]

    def hold(self, key, start, end):
        for f in range(start, end):
            self._frame(f)[KEY_DOWN + key] = 1
        self._frame(start)[KEY_PRESSED + key] = 1
        self._frame(end)[KEY_RELEASED + key] = 1

    def tap(self, key, at):
        self.hold(key, at, at + 1)

    def pad(self, n):
        self._frame(n)

    def bytes(self):
        return b"".join(bytes(f) for f in self.frames)


def route(stage, two, settle):
    """Frames of the logo, the title prompt, the menu (two players: down),
    the stage choice (right, stage times), start, the select screen, the card
    and `settle` frames of the room; returns the recording and the frame the
    room's picture is taken at."""
    r = Recording()
    at = 280
    r.tap(ENTER, at)
    at += 45
    if two:
        r.tap(DOWN1, at)
        at += 4
    for _ in range(stage):
        r.tap(RIGHT1, at)
        at += 4
    r.tap(ENTER, at)
    at += 120
    r.tap(ENTER, at)  # the select screen
    at += 420        # the stage card
    shot = at + settle
    # walk right a little so the players move into the picture
    r.hold(RIGHT1, at, at + settle - 20)
    r.pad(shot + 600)
    return r, shot


def _grab(display, out, name):
    img = ImageGrab.grab(xdisplay=display)
    w, h = img.size
    x0, y0 = (w - 1200) // 2, (h - 720) // 2
    pic = img.crop((x0, y0, x0 + 1200, y0 + 720)).resize((400, 240))
    path = os.path.join(out, name)
    pic.save(path)
    print(path)


def play(exe, out, display, recording, frames):
    """One run of the recording, a picture at each frame (on the real clock,
    from the program's start)."""
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    env.pop("SDL_VIDEODRIVER", None)
    started = time.monotonic()
    game = subprocess.Popen([exe, "-playback", os.path.abspath(recording)], env=env,
                            cwd=os.path.dirname(os.path.abspath(exe)), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        for f in sorted(frames):
            wait = started + 1.0 + f / 60.0 - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            _grab(display, out, "frame%d.png" % f)
    finally:
        game.kill()
        game.wait()


def main(argv):
    args = [a for i, a in enumerate(argv[1:], 1) if not a.startswith("--") and not argv[i - 1].startswith("--")]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    exe, out = args
    stages = list(range(7))
    players = [1, 2]
    for flag, value in zip(argv, argv[1:]):
        if flag == "--stages":
            stages = [int(v) for v in value.split(",")]
        if flag == "--players":
            players = [int(v) for v in value.split(",")]
    recording, at = None, []
    for flag, value in zip(argv, argv[1:]):
        if flag == "--recording":
            recording = value
        if flag == "--at":
            at = [int(v) for v in value.split(",")]
    os.makedirs(out, exist_ok=True)
    display = ":97"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    if recording:
        try:
            play(exe, out, display, recording, at)
        finally:
            xvfb.kill()
            xvfb.wait()
        return 0
    try:
        for stage in stages:
            for n in players:
                rec, shot = route(stage, n == 2, 150)
                with tempfile.NamedTemporaryFile(suffix=".rec", delete=False) as f:
                    f.write(rec.bytes())
                    path = f.name
                env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
                env.pop("SDL_VIDEODRIVER", None)
                game = subprocess.Popen([exe, "-playback", path], env=env, cwd=os.path.dirname(os.path.abspath(exe)),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(shot / 60.0 + 1.0)
                img = ImageGrab.grab(xdisplay=display)
                game.kill()
                game.wait()
                os.unlink(path)
                box = img.getbbox()
                # the window is centred: find its 1200 x 720 picture
                w, h = img.size
                x0, y0 = (w - 1200) // 2, (h - 720) // 2
                pic = img.crop((x0, y0, x0 + 1200, y0 + 720)).resize((400, 240))
                name = os.path.join(out, "stage%d_%dp.png" % (stage + 1, n))
                pic.save(name)
                print(name, box)
    finally:
        xvfb.kill()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
