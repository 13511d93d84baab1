#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How the game's six pictures were drawn: composes them from shapes and writes assets/*.xpm.

A one-off aid for the artist. The XPM files are the pictures; edit them by hand or change the
shapes here and run this again (python3 assets/draw_pictures.py) to rewrite all six.
"""

import math
import os

# One character per colour in the XPM grids.
COLOURS = {
    ".": (0, 0, 0),
    "w": (255, 255, 255),
    "c": (0, 255, 255),
    "b": (0, 0, 255),
    "n": (0, 0, 128),
    "R": (255, 0, 0),
    "r": (128, 0, 0),
    "M": (255, 0, 255),
    "p": (128, 0, 128),
    "o": (255, 128, 64),
    "k": (255, 0, 128),
    "y": (128, 128, 0),
    "L": (192, 192, 192),
    "D": (128, 128, 128),
    "g": (0, 128, 0),
    "G": (0, 255, 0),
}


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.px = [["."] * width for _ in range(height)]

    def inside(self, x, y):
        return 0 <= x < self.width and 0 <= y < self.height

    def get(self, x, y):
        return self.px[y][x] if self.inside(x, y) else None

    def set(self, x, y, c):
        if self.inside(x, y):
            self.px[y][x] = c

    def fill_where(self, test, c, only=None):
        """Paints every pixel whose centre passes test(x, y), optionally only over some colours."""
        for y in range(self.height):
            for x in range(self.width):
                if (only is None or self.px[y][x] in only) and test(x + 0.5, y + 0.5):
                    self.px[y][x] = c

    def polygon(self, points, c, only=None):
        self.fill_where(lambda x, y: inside_polygon(points, x, y), c, only)

    def ellipse(self, cx, cy, rx, ry, c, only=None):
        self.fill_where(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1, c, only)

    def rect(self, x0, y0, x1, y1, c, only=None):
        """Fills columns x0..x1 and rows y0..y1, both inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if self.inside(x, y) and (only is None or self.px[y][x] in only):
                    self.px[y][x] = c

    def stroke(self, points, width, c, only=None):
        """A thick polyline: every pixel whose centre lies within width / 2 of it."""
        segments = list(zip(points, points[1:]))
        half = width / 2
        self.fill_where(
            lambda x, y: any(distance_to_segment(x, y, a, b) <= half for a, b in segments), c, only
        )

    def line(self, points, c, only=None):
        """A one-pixel polyline through the pixels that hold the points."""
        cells = [(math.floor(x), math.floor(y)) for x, y in points]
        for (x0, y0), (x1, y1) in zip(cells, cells[1:]):
            steps = max(abs(x1 - x0), abs(y1 - y0), 1)
            for i in range(steps + 1):
                x = x0 + round((x1 - x0) * i / steps)
                y = y0 + round((y1 - y0) * i / steps)
                if only is None or self.get(x, y) in only:
                    self.set(x, y, c)

    def outline(self, c, around, diagonal=False, rows=None):
        """Paints black pixels that touch a colour in around (optionally only in some rows)."""
        steps = [(1, 0), (-1, 0), (0, 1), (0, -1)]
        if diagonal:
            steps += [(1, 1), (1, -1), (-1, 1), (-1, -1)]
        marks = []
        for y in rows or range(self.height):
            for x in range(self.width):
                if self.px[y][x] == "." and any(
                    self.get(x + dx, y + dy) in around for dx, dy in steps
                ):
                    marks.append((x, y))
        for x, y in marks:
            self.px[y][x] = c

    def mirror(self):
        """Copies the left half onto the right half, for the pictures that are symmetric."""
        for y in range(self.height):
            for x in range(self.width // 2):
                self.px[y][self.width - 1 - x] = self.px[y][x]

    def shares(self):
        total = self.width * self.height
        counts = {}
        for row in self.px:
            for c in row:
                counts[c] = counts.get(c, 0) + 1
        return {c: 100.0 * n / total for c, n in counts.items()}

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row}, key=list(COLOURS).index)
        lines = ["/* XPM */", f"static const char* const {name}_xpm[] = {{"]
        lines.append(f'"{self.width} {self.height} {len(used)} 1",')
        for c in used:
            r, g, b = COLOURS[c]
            lines.append(f'"{c} c #{r:02X}{g:02X}{b:02X}",')
        rows = ['"' + "".join(row) + '"' for row in self.px]
        lines.append(",\n".join(rows))
        lines.append("};")
        return "\n".join(lines) + "\n"


def inside_polygon(points, x, y):
    result = False
    n = len(points)
    for i in range(n):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            result = not result
    return result


def distance_to_segment(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0 if length2 == 0 else max(0, min(1, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def bezier(p0, p1, p2, steps=16):
    """Points along a quadratic curve from p0 to p2 pulled towards p1."""
    points = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        points.append(
            (
                u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1],
            )
        )
    return points


def mirrored(points, width):
    """The left half's outline closed with its mirror image, for shapes on the centre line."""
    return points + [(width - x, y) for x, y in reversed(points)]


WIDTH = 65
CRAFT_HEIGHT = 63
INVADER_HEIGHT = 62


def craft_hull(c, colour):
    """The ship's hull: a broad body under the dome and two claw-like wings to the lower corners."""
    body = (
        [(32.5, 12), (25, 14), (19, 17)]
        + bezier((19, 16), (10, 18), (9, 27))
        + bezier((9, 27), (7, 41), (20, 47))
        + [(23, 55), (25, 61), (32.5, 61)]
    )
    c.polygon(mirrored(body, WIDTH), colour)
    claw = bezier((12, 22), (-4, 30), (2.5, 63), 24) + bezier((3.5, 63), (7, 40), (15, 34), 24)
    c.polygon(claw, colour)
    c.polygon([(WIDTH - x, y) for x, y in claw], colour)


def ship():
    c = Canvas(WIDTH, CRAFT_HEIGHT)
    craft_hull(c, "r")
    # the seam where each claw leaves the body
    c.stroke(bezier((12.5, 31), (8.5, 34), (7, 42)), 1.0, ".")
    # cannons on the wings, lined up with the missile's two rockets
    c.rect(2, 6, 4, 31, "L")
    c.rect(1, 0, 5, 2, "M")
    c.rect(2, 3, 4, 6, "M")
    c.rect(1, 29, 5, 33, "L")
    # the V from the dome's sides down to the hull's centre
    c.stroke([(21, 18.5), (32.5, 46)], 4.0, "R")
    # engine block with its rim and one vent
    c.rect(23, 49, 32, 62, "D")
    c.rect(24, 50, 32, 61, "L")
    c.rect(25, 55, 32, 55, "D")
    # the glass dome
    def dome(x, y):
        return ((x - 32.5) / 10) ** 2 + ((y - 15) / 11.5) ** 2 <= 1 and 4 <= y < 23

    c.fill_where(dome, "c")
    c.mirror()
    # the highlight catches the light from the upper left only
    c.rect(27, 7, 28, 9, "w")
    c.rect(26, 9, 26, 11, "w")
    c.set(29, 6, "w")
    return c


def missile():
    c = Canvas(WIDTH, CRAFT_HEIGHT)
    # pointed nose, then the body inside its outline
    c.rect(3, 1, 3, 2, "L")
    c.rect(2, 3, 4, 5, "L")
    c.set(3, 4, "D")
    c.rect(1, 5, 5, 58, "L")
    c.rect(2, 6, 4, 58, "D")
    # two white-framed bands about the middle
    for top, colour in ((22, "r"), (28, "R")):
        c.rect(0, top, 6, top + 4, "w")
        c.rect(1, top + 1, 5, top + 3, colour)
    # three cyan bands near the bottom
    for top in (38, 43, 48):
        c.rect(1, top, 5, top + 2, "c")
        c.rect(2, top + 1, 4, top + 1, "w")
        c.set(3, top + 1, "b")
    # fins and nozzle
    c.rect(0, 52, 0, 60, "L")
    c.rect(6, 52, 6, 60, "L")
    c.rect(1, 59, 5, 60, "L")
    c.rect(2, 59, 4, 59, "D")
    # the second rocket at the right edge
    c.mirror()
    return c


def wreck():
    c = Canvas(WIDTH, CRAFT_HEIGHT)
    craft_hull(c, "r")
    c.stroke(bezier((12.5, 31), (8.5, 34), (7, 42)), 1.0, ".")
    c.stroke(bezier((52.5, 31), (56.5, 34), (58, 42)), 1.0, ".")
    # the burst dome: a jagged crater edged with the glass that is left
    crater = [(21, 16), (23, 11), (26, 13), (29, 8), (32, 12), (35, 7), (37, 12), (41, 10),
              (43, 16), (41, 20), (42, 24), (38, 23), (34, 28), (30, 24), (26, 26), (24, 21)]
    c.polygon(crater, "c")
    hole = [(22, 16), (24, 12), (26.5, 14), (29, 9), (32, 13), (35, 8), (37, 13), (40.5, 11),
            (42, 16), (40, 19.5), (41, 23), (37.5, 22), (34, 27), (30.5, 23), (26.5, 25),
            (25, 20.5)]
    c.polygon(hole, ".")
    # the right claw broken off near its tip, a hole torn in the left wing
    c.polygon([(56, 52), (65, 49), (65, 56), (60, 57), (58, 55)], ".")
    c.polygon([(11, 37), (14, 35), (16, 38), (15, 41), (12, 42), (13, 39)], ".")
    # olive scorch: streaks and blotches
    streaks = [((6, 30), (22, 48), 2.2), ((40, 30), (56, 40), 2.5), ((20, 26), (30, 34), 1.8),
               ((44, 46), (54, 60), 2.0), ((3, 50), (6, 60), 1.6), ((9, 20), (14, 30), 2.0),
               ((46, 32), (34, 48), 2.2), ((58, 28), (62, 46), 2.0), ((22, 38), (28, 56), 2.0)]
    for a, b, width in streaks:
        c.stroke([a, b], width, "y", only={"r"})
    blotches = [(16, 25, 5, 4), (48, 25, 4.5, 4), (36, 40, 5, 4), (26, 44, 4, 3.5),
                (58, 38, 3, 5), (10, 47, 2.5, 4.5), (44, 52, 3, 3), (20, 53, 2.5, 3)]
    for cx, cy, rx, ry in blotches:
        c.ellipse(cx, cy, rx, ry, "y", only={"r"})
    # the V, broken into four pieces that no longer meet
    for a, b in [((21, 19), (24.5, 28)), ((28, 33), (32, 44)), ((44, 19), (42, 24)),
                 ((41, 31), (37, 41))]:
        c.stroke([a, b], 3.8, "R", only={"r", "y"})
    # the cannons bent, their tips torn down to stubs
    c.stroke([(3.5, 33), (3.5, 22), (7.5, 15), (8, 12)], 3.0, "L")
    c.stroke([(4.5, 33), (4.5, 22)], 1.0, "D")
    c.polygon([(6, 9), (9.5, 8), (10, 12.5), (6.5, 12.5)], "M")
    c.stroke([(61.5, 33), (61.5, 26), (57, 21)], 3.0, "L")
    c.stroke([(60.5, 33), (60.5, 27)], 1.0, "D")
    c.polygon([(55, 17), (59, 19.5), (56.5, 23.5), (52.5, 21)], "M")
    c.rect(1, 30, 6, 33, "D")
    c.rect(59, 30, 63, 33, "D")
    # the engine block, cracked and with a corner blown away
    c.rect(23, 49, 41, 62, "D")
    c.rect(24, 50, 40, 61, "L")
    c.line([(29, 50), (31, 53), (30, 56), (33, 58), (34, 61)], ".")
    c.polygon([(36, 48), (42, 48), (42, 59), (38.5, 56), (39.5, 52)], ".")
    c.line([(31, 53), (35, 54), (37, 52)], "D")
    # shards of the dome flying off
    shards = [([(26, 6), (29, 4), (28, 8)], "c"), ([(36, 2), (39, 4), (36, 6)], "c"),
              ([(19, 10), (22, 8), (22, 12)], "c"), ([(43, 7), (47, 8), (44, 10)], "c"),
              ([(31, 15), (34, 17), (31, 19)], "c"), ([(15, 4), (17, 2), (18, 5)], "c"),
              ([(32, 1), (34, 0), (34, 3)], "w"), ([(40, 14), (42, 15), (40, 17)], "w"),
              ([(24, 14), (26, 16), (23, 17)], "w"), ([(49, 12), (51, 11), (51, 14)], "c")]
    for points, colour in shards:
        c.polygon(points, colour)
    return c


def scallop(a, b, bow):
    """The wing's edge between two finger bones, bowed in towards the wrist."""
    middle = ((a[0] + b[0]) / 2 + bow[0], (a[1] + b[1]) / 2 + bow[1])
    return bezier(a, middle, b, 8)


def baddie0():
    """The bat: ears, wings down to the lower corners, an eye mask and a fanged mouth."""
    c = Canvas(WIDTH, INVADER_HEIGHT)
    skin = "M"
    wrist = (7, 5)
    tip = (2.5, 56.5)
    knuckles = [tip, (10, 45), (16, 37), (23, 32)]
    wing = bezier((24, 17), (15, 16), wrist, 10) + [(2, 12), (0.5, 22), (0.5, 52), tip]
    for a, b in zip(knuckles, knuckles[1:]):
        wing += scallop(a, b, (-5, -5))
    c.polygon(wing, skin)
    c.polygon([(20.5, 15), (22, 0.5), (30, 9)], skin)
    c.ellipse(32.5, 20, 10.5, 12.5, skin)
    # veins along the finger bones and up each ear
    for end in knuckles[:2]:
        start = (wrist[0] + 1, wrist[1] + 4)
        bend = (end[0] - 1.5, (wrist[1] + end[1]) / 2)
        c.line(bezier(start, bend, (end[0] + 0.5, end[1] - 2.5), 8), "r", only={skin})
    c.line([(22.5, 4), (24, 11)], "r")
    # the jaw's edge against the wings
    c.line(bezier((23, 24), (24, 31), (30, 33), 6), "p", only={skin})
    # the eye mask and its rim
    rim = [(32.5, 15), (27, 12.5), (22, 13), (20.5, 18), (22.5, 23), (27, 24), (32.5, 22.5)]
    c.polygon(mirrored(rim, WIDTH), "k")
    mask = [(32.5, 16.2), (27, 13.7), (23, 14.2), (21.8, 18), (23.3, 21.8), (27, 22.8),
            (32.5, 21.3)]
    c.polygon(mirrored(mask, WIDTH), "o")
    c.ellipse(32.5, 27.5, 4.5, 2.3, "R")
    c.mirror()
    # a thin outline above, a heavier one along the wings' lower edges
    c.outline("p", {skin, "r", "k"}, diagonal=True)
    c.outline("p", {"p"}, rows=range(30, INVADER_HEIGHT))
    # after the outline, so that the slits stay black
    slit = [(24, 17), (25, 17), (25, 18), (26, 18), (27, 18), (27, 19), (28, 19), (29, 19),
            (29, 20)]
    claws = [(0, 56), (0, 57), (1, 57), (0, 58), (1, 58), (1, 59), (1, 60), (2, 60), (2, 61),
             (3, 57), (4, 57), (4, 58), (5, 58), (5, 59)]
    fangs = [(29, 27), (30, 27), (29, 28), (30, 28), (29, 29)]
    for points, colour in ((slit, "."), (claws, "w"), (fangs, "w")):
        for x, y in points:
            c.set(x, y, colour)
            c.set(WIDTH - 1 - x, y, colour)
    return c


def baddie1():
    """The spiky one: four spikes on top, side spikes bent into legs, three eyes, a big mouth."""
    c = Canvas(WIDTH, INVADER_HEIGHT)
    skin = "b"
    c.ellipse(32.5, 31, 17.5, 15.5, skin)
    c.polygon([(18.5, 23), (10, 1.5), (24.5, 18.5)], skin)
    c.polygon([(25, 19), (26, 0.5), (30.5, 16)], skin)
    leg = (
        [(16, 27)]
        + bezier((1, 18), (1.5, 38), (2, 60.5), 12)
        + bezier((4, 61), (4.5, 40), (16.5, 36), 12)
    )
    c.polygon(leg, skin)
    c.mirror()
    c.outline("n", {skin})
    # cyan on the spike tips
    c.polygon([(10, 1.5), (13.2, 6), (11.7, 7)], "c", only={skin})
    c.polygon([(26, 0.5), (27.4, 6), (25.6, 6)], "c", only={skin})
    c.polygon([(1, 18), (5, 21), (1.5, 23)], "c", only={skin})
    # the eyes: navy edge, cyan frame, black, red pupil
    for cx, cy in ((23.5, 28.5), (32.5, 24.5)):
        c.ellipse(cx, cy, 4.6, 4.6, "n")
        c.ellipse(cx, cy, 3.9, 3.9, "c")
        c.ellipse(cx, cy, 2.6, 2.6, ".")
        c.rect(int(cx) - 1, int(cy) - 1, int(cx), int(cy), "R")
    lips = [(32.5, 36), (27, 36), (22, 37)] + bezier((22, 37), (24, 46), (32.5, 46.5), 8)
    c.polygon(mirrored(lips, WIDTH), "n")
    mouth = [(32.5, 37), (27, 37), (23.2, 37.8)] + bezier((23.2, 37.8), (25.5, 45), (32.5, 45.5), 8)
    c.polygon(mirrored(mouth, WIDTH), "R")
    c.polygon([(25, 37.5), (28.5, 37.5), (27, 42.5)], "c", only={"R"})
    # cyan arcs over the head
    c.line(bezier((20, 23), (24, 18), (32.9, 17.5), 8), "c", only={skin})
    c.line(bezier((17, 36), (16.5, 28), (19, 25), 6), "c", only={skin})
    c.mirror()
    return c


def baddie2():
    """The spider: eight thin legs, green patches, a red brain-like sac hanging below."""
    c = Canvas(WIDTH, INVADER_HEIGHT)
    skin = "g"
    # each leg: hip, knee, foot; two pairs up, two down
    legs = [
        [(25, 17), (14, 9), (9, 0.5)],
        [(22, 22), (6, 14), (1.5, 1.5)],
        [(22, 29), (6, 31), (1.5, 56)],
        [(24, 34), (13, 40), (9, 61)],
    ]
    for hip, knee, foot in legs:
        c.stroke([hip, knee], 3.2, skin)
        c.stroke([knee, foot], 2.4, skin)
    c.ellipse(32.5, 15, 8.5, 7.5, skin)
    c.ellipse(32.5, 29, 13, 11.5, skin)
    c.ellipse(28.5, 13.5, 2.4, 1.9, "G")
    c.polygon([(32.5, 21.5), (26, 23.5), (23, 28), (27, 27.5), (32.5, 26)], "G")
    c.ellipse(25.5, 33, 3.2, 2.6, "G")
    c.ellipse(32.5, 34.5, 1.8, 3.5, "G")
    # the stalk and the sac with its folds
    c.rect(31, 39, 32, 42, skin)
    c.ellipse(32.5, 50.5, 9.5, 9, "R")
    c.line([(32.5, 43.5), (32.5, 57)], "r")
    c.line([(24, 47), (26, 45), (28, 47), (30, 45), (31, 46)], "r")
    c.line([(26, 49), (27, 51), (29, 50), (30, 52), (29, 54), (31, 55)], "r")
    c.line([(24, 53), (26, 55), (27, 57)], "r")
    c.mirror()
    c.rect(32, 59, 32, 61, "w")
    return c


PICTURES = {
    "ship": ship,
    "missile": missile,
    "wreck": wreck,
    "baddie0": baddie0,
    "baddie1": baddie1,
    "baddie2": baddie2,
}


def main():
    assets = os.path.dirname(os.path.abspath(__file__))
    for name, draw in PICTURES.items():
        canvas = draw()
        with open(os.path.join(assets, name + ".xpm"), "w") as out:
            out.write(canvas.xpm(name))
        shares = sorted(canvas.shares().items(), key=lambda item: -item[1])
        print(name, " ".join(f"{c}:{share:.1f}" for c, share in shares))


if __name__ == "__main__":
    main()
