"""Colours of the two themes and the Tavrix mark.

The mark is a rounded square with a violet-to-cyan diagonal gradient and
a forward-leaning "T" cut in two: a swept crossbar and a tapered stem, so
it reads as a letter and as motion at 16 pixels as well as at 256.
"""

from raster import rgb

VIOLET = rgb('#6A5CFF')
INDIGO = rgb('#4B3FE3')
BLUE = rgb('#2F6BEB')
CYAN = rgb('#19C2F0')
PINK = rgb('#FF8CC6')
AMBER = rgb('#FFC83D')
WHITE = (1.0, 1.0, 1.0)
BLACK = (0.0, 0.0, 0.0)


class Palette:
    def __init__(self, dark):
        self.dark = dark
        if dark:
            self.surface_a = rgb('#16171E')
            self.surface_b = rgb('#1D2030')
            self.ink = WHITE
            self.border = (WHITE, 0.09)
            self.glow_violet = (rgb('#5B4BFF'), 0.42)
            self.glow_cyan = (rgb('#0EA5E0'), 0.30)
            self.glow_pink = (rgb('#C04BFF'), 0.16)
            self.line = (WHITE, 0.07)
            self.card = rgb('#242736')
            self.card_2 = rgb('#2C3042')
            self.card_line = rgb('#3A3F55')
            self.shadow = (BLACK, 0.55)
            self.accent_a = rgb('#9AA6FF')
            self.accent_b = rgb('#6FDCF7')
            self.glyph = rgb('#D4D7E2')
        else:
            self.surface_a = rgb('#FFFFFF')
            self.surface_b = rgb('#F1F4FC')
            self.ink = rgb('#14151A')
            self.border = (BLACK, 0.10)
            self.glow_violet = (rgb('#8F7CFF'), 0.30)
            self.glow_cyan = (rgb('#4CCBF5'), 0.28)
            self.glow_pink = (rgb('#FF9ACB'), 0.16)
            self.line = (WHITE, 0.55)
            self.card = WHITE
            self.card_2 = rgb('#F4F6FB')
            self.card_line = rgb('#E3E6EF')
            self.shadow = (rgb('#2A2D5A'), 0.20)
            self.accent_a = INDIGO
            self.accent_b = BLUE
            self.glyph = rgb('#4A4E5C')


def t_shapes(x, y, size):
    """The two white polygons of the mark's "T" inside the square
    (x, y, size), as lists of design-pixel points."""
    def p(u, v):
        return (x + u * size, y + v * size)
    lean = 0.125  # horizontal shift per unit of height: the forward lean
    # Crossbar: its left end is cut steeper than the lean, like a swept wing.
    bar = [p(0.275, 0.235), p(0.810, 0.235), p(0.810 - lean * 0.16, 0.395),
           p(0.185, 0.395)]
    # Stem: leans with the bar and narrows a little towards its foot.
    top, foot = 0.465, 0.805
    shift = lean * (foot - top)
    stem = [p(0.445, top), p(0.640, top), p(0.640 - shift - 0.012, foot),
            p(0.445 - shift + 0.012, foot)]
    # A motion trail left of the stem, under the crossbar's swept end.
    trail = [p(0.300, top), p(0.400, top), p(0.400 - lean * 0.07, top + 0.07),
             p(0.215, top + 0.07)]
    return bar, stem, trail


def draw_mark(cv, x, y, size, shadow=False, plate=None):
    """The mark with its gradient plate in the square (x, y, size)."""
    r = size * 0.27
    body = cv.rrect(x, y, x + size, y + size, r)
    if shadow:
        cv.shadow(body, 0, size * 0.06, size * 0.09, rgb('#3B2FD0'), 0.30)
    a, b = plate if plate else (VIOLET, CYAN)
    mid = tuple((u + v) / 2 for u, v in zip(a, b))
    cv.paint(body, cv.linear(x, y, x + size, y + size,
                             [(0.0, a, 1.0), (0.5, mid, 1.0), (1.0, b, 1.0)]))
    # A soft sheen on the upper half keeps the plate from looking flat.
    cv.paint(body, cv.linear(x, y, x, y + size * 0.6,
                             [(0.0, WHITE, 0.18), (1.0, WHITE, 0.0)]))
    bar, stem, trail = t_shapes(x, y, size)
    cv.paint(cv.polygon(trail), WHITE, 0.55)
    cv.paint(cv.polygon(bar), WHITE)
    cv.paint(cv.polygon(stem), WHITE)
