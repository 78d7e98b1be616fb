#!/usr/bin/env python3
"""Draws the eight 32x32 button pictures of the contact dialog as 24-bit BMP files.

The pictures are OR-ed onto the button's background, so everything outside the drawing is
black. Run it in this folder to write the .bmp files again."""
import struct

SIZE = 32


class Picture:
    def __init__(self):
        self.px = [[(0, 0, 0)] * SIZE for _ in range(SIZE)]

    def dot(self, x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = c

    def box(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.dot(x, y0, c)
            self.dot(x, y1, c)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, c)
            self.dot(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.dot(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)

    def disc(self, cx, cy, r, c):
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.dot(x, y, c)

    def polygon(self, points, c):
        for y in range(SIZE):
            for x in range(SIZE):
                inside = False
                j = len(points) - 1
                for i in range(len(points)):
                    xi, yi = points[i]
                    xj, yj = points[j]
                    if (yi > y + 0.5) != (yj > y + 0.5) and x + 0.5 < (xj - xi) * (y + 0.5 - yi) / (yj - yi) + xi:
                        inside = not inside
                    j = i
                if inside:
                    self.dot(x, y, c)

    def save(self, name):
        row = SIZE * 3
        data = b"".join(bytes(v for p in self.px[y] for v in (p[2], p[1], p[0])) for y in reversed(range(SIZE)))
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        assert row % 4 == 0
        with open(name, "wb") as f:
            f.write(header + info + data)


GREEN = (90, 220, 90)
BLUE = (90, 160, 255)
YELLOW = (255, 210, 60)
WHITE = (235, 235, 235)
RED = (240, 80, 70)
GREY = (150, 150, 150)


def handset(p, c):
    # A phone receiver from the lower left to the upper right.
    p.polygon([(4, 22), (9, 17), (13, 21), (21, 13), (17, 9), (22, 4), (28, 10), (10, 28)], c)


def mobile():
    p = Picture()
    p.box(10, 2, 21, 29, GREEN)
    p.box(12, 5, 19, 16, (0, 0, 0))
    p.frame(12, 5, 19, 16, (40, 120, 40))
    for y in (19, 22, 25):
        for x in (12, 15, 18):
            p.box(x, y, x + 1, y + 1, (0, 0, 0))
    return p


def home():
    p = Picture()
    p.polygon([(3, 15), (16, 3), (29, 15)], RED)
    p.box(7, 15, 25, 28, YELLOW)
    p.box(14, 20, 18, 28, (120, 70, 30))
    p.box(9, 17, 12, 20, BLUE)
    p.box(20, 17, 23, 20, BLUE)
    return p


def work():
    p = Picture()
    p.frame(12, 6, 20, 10, GREY)
    p.frame(13, 7, 19, 10, GREY)
    p.box(4, 10, 28, 27, (170, 110, 50))
    p.line(4, 17, 28, 17, (90, 50, 20))
    p.box(14, 15, 18, 19, YELLOW)
    return p


def sms():
    p = Picture()
    p.polygon([(3, 5), (29, 5), (29, 21), (14, 21), (7, 28), (8, 21), (3, 21)], BLUE)
    for x in (9, 15, 21):
        p.box(x, 12, x + 2, 14, WHITE)
    return p


def email():
    p = Picture()
    p.box(3, 8, 28, 25, WHITE)
    p.line(3, 8, 16, 18, (60, 60, 60))
    p.line(28, 8, 16, 18, (60, 60, 60))
    p.line(3, 25, 12, 16, (150, 150, 150))
    p.line(28, 25, 20, 16, (150, 150, 150))
    return p


def contacts():
    p = Picture()
    p.box(3, 6, 28, 26, (60, 110, 200))
    p.disc(10, 13, 3, WHITE)
    p.polygon([(5, 23), (7, 18), (13, 18), (15, 23)], WHITE)
    for y in (11, 15, 19):
        p.box(18, y, 26, y + 1, WHITE)
    return p


def position():
    p = Picture()
    p.disc(16, 12, 9, RED)
    p.polygon([(8, 16), (24, 16), (16, 30)], RED)
    p.disc(16, 12, 4, WHITE)
    return p


def back():
    p = Picture()
    p.polygon([(3, 16), (15, 4), (15, 11), (28, 11), (28, 21), (15, 21), (15, 28)], YELLOW)
    return p


if __name__ == "__main__":
    for name, draw in [("sms", sms), ("home", home), ("mobile", mobile), ("work", work),
                       ("contacts", contacts), ("email", email), ("position", position), ("return", back)]:
        draw().save(name + ".bmp")
