"""Background slides for the local development CDN (tools/tavrix-dev-cdn):
the pictures the progress screen downloads after its built-in promotional
slide (number 01), numbered 02, 03, ...

They follow the rules of the window's own scenes (scenes.py): 802 x 430
design pixels, the picture in the upper right, the left side and the
bottom left calm for the heading, the progress bar and its stage text, no
text, rounded transparent corners and the window's border. Only the 2x
file is made: the installer always asks for it.
"""

import math

from brand import CYAN, PINK, VIOLET, WHITE, Palette, draw_mark
from raster import Canvas, mix, rgb
from scenes import H, W, _base, _bezier, _card, _sparkles, framed

SCALE = 2


def _gradient(cv, x0, y0, x1, y1):
    return cv.linear(x0, y0, x1, y1, [(0.0, VIOLET, 1.0), (1.0, CYAN, 1.0)])


def _lines(cv, pal, x, y, lengths, gap=14, thick=7):
    strip = mix(pal.card_line, pal.card, 0.4)
    for j, length in enumerate(lengths):
        yy = y + j * gap
        cv.paint(cv.rrect(x, yy, x + length, yy + thick, thick / 2), strip)


def _arc(cx, cy, r, a0, a1, n=90):
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * j / n)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * j / n)))
            for j in range(n + 1)]


def _arrow_head(tip, angle_deg, size):
    """A triangle pointing along angle_deg with its tip at `tip`."""
    a = math.radians(angle_deg)
    back = (tip[0] - size * math.cos(a), tip[1] - size * math.sin(a))
    n = (-math.sin(a) * size * 0.62, math.cos(a) * size * 0.62)
    return [tip, (back[0] + n[0], back[1] + n[1]),
            (back[0] - n[0], back[1] - n[1])]


def sync(cv, pal):
    """Sync: a laptop and a phone showing the same page, a sync badge
    between them."""
    _base(cv, pal)
    # Laptop: screen card and a thin base.
    sx0, sy0, sx1, sy1 = 488, 104, 712, 250
    _card(cv, pal, sx0, sy0, sx1, sy1, 12)
    cv.paint(cv.rrect(sx0 + 10, sy0 + 10, sx1 - 10, sy1 - 10, 6),
             pal.card_2)
    cv.paint(cv.rrect(sx0 + 20, sy0 + 20, sx0 + 84, sy0 + 32, 6),
             _gradient(cv, sx0 + 20, 0, sx0 + 84, 0))
    hero = cv.rrect(sx0 + 20, sy0 + 44, sx0 + 112, sy1 - 20, 8)
    cv.paint(hero, _gradient(cv, sx0 + 20, sy0 + 44, sx0 + 112, sy1 - 20))
    cv.paint(cv.ellipse(sx0 + 90, sy0 + 62, 8, 8), WHITE, 0.35)
    _lines(cv, pal, sx0 + 124, sy0 + 48, (76, 60, 70, 44, 64))
    base = cv.rrect(sx0 - 22, sy1 + 2, sx1 + 22, sy1 + 13, 5)
    cv.shadow(base, 0, 4, 6, *pal.shadow)
    cv.paint(base, pal.card)
    cv.paint(cv.rrect(sx0 + 88, sy1 + 2, sx1 - 88, sy1 + 6, 2),
             pal.card_line)
    # Phone, in front at the right.
    px0, py0, px1, py1 = 704, 168, 776, 306
    _card(cv, pal, px0, py0, px1, py1, 14)
    cv.paint(cv.rrect(px0 + 6, py0 + 12, px1 - 6, py1 - 12, 8), pal.card_2)
    cv.paint(cv.rrect(px0 + 12, py0 + 20, px1 - 12, py0 + 62, 6),
             _gradient(cv, px0 + 12, py0 + 20, px1 - 12, py0 + 62))
    _lines(cv, pal, px0 + 12, py0 + 72, (48, 36, 44, 28), gap=12, thick=6)
    cv.paint(cv.rrect(px0 + 28, py1 - 9, px1 - 28, py1 - 6, 1.5),
             pal.card_line)
    # A dotted path from screen to phone.
    path = _bezier((sx1 - 30, sy0 - 8), (778, 96), (px1 - 20, py0 - 10), 18)
    for x, y in path[1:-1]:
        cv.paint(cv.ellipse(x, y, 2.2, 2.2), VIOLET, 0.45)
    # The sync badge on the path: two arrows chasing each other.
    bx, by, br = 742, 112, 25
    badge = cv.ellipse(bx, by, br, br)
    cv.shadow(badge, 0, 6, 9, rgb('#3B2FD0'), 0.28)
    cv.paint(badge, _gradient(cv, bx - br, by - br, bx + br, by + br))
    for a0 in (200.0, 20.0):
        arc = _arc(bx, by, 12, a0, a0 + 120)
        cv.paint(cv.polyline(arc, 3.4), WHITE)
        cv.paint(cv.polygon(_arrow_head(
            (bx + 12 * math.cos(math.radians(a0 + 140)),
             by + 12 * math.sin(math.radians(a0 + 140))), a0 + 140 + 90, 8)),
            WHITE)
    _sparkles(cv, pal, [(520, 70, 3, CYAN, 0.6), (790, 330, 2.5, PINK, 0.8),
                        (470, 210, 2, VIOLET, 0.5)])


def reader(cv, pal):
    """Reading: an article page, calm and uncluttered, with a bookmark."""
    _base(cv, pal)
    _card(cv, pal, 560, 60, 772, 300, 14, pal.card_2, lift=0.6)
    x0, y0, x1, y1 = 506, 84, 730, 338
    _card(cv, pal, x0, y0, x1, y1, 14)
    # Headline bars, a picture, then the body text.
    _lines(cv, pal, x0 + 22, y0 + 26, (128, 96), gap=18, thick=11)
    pic = cv.rrect(x0 + 22, y0 + 70, x1 - 22, y0 + 150, 10)
    cv.paint(pic, _gradient(cv, x0 + 22, y0 + 70, x1 - 22, y0 + 150))
    hills = cv.polygon([(x0 + 22, y0 + 150), (x0 + 80, y0 + 104),
                        (x0 + 120, y0 + 136), (x0 + 150, y0 + 116),
                        (x1 - 22, y0 + 150)])
    cv.paint(hills * pic, WHITE, 0.25)
    cv.paint(cv.ellipse(x1 - 50, y0 + 94, 10, 10), WHITE, 0.4)
    _lines(cv, pal, x0 + 22, y0 + 168, (180, 170, 176, 120, 160, 96),
           gap=13, thick=6)
    # Bookmark ribbon over the card's top edge.
    rx = x1 - 54
    ribbon = cv.polygon([(rx, y0 - 6), (rx + 24, y0 - 6), (rx + 24, y0 + 38),
                         (rx + 12, y0 + 28), (rx, y0 + 38)])
    cv.shadow(ribbon, 0, 3, 4, rgb('#3B2FD0'), 0.25)
    cv.paint(ribbon, _gradient(cv, rx, y0 - 6, rx + 24, y0 + 38))
    # A small round badge with the mark, floating at the left edge.
    draw_mark(cv, x0 - 34, y1 - 74, 52, shadow=True)
    _sparkles(cv, pal, [(782, 80, 3, CYAN, 0.6), (470, 120, 2.5, PINK, 0.8),
                        (790, 330, 2, VIOLET, 0.5)])


def downloads(cv, pal):
    """Downloads: a file arriving, a list of finished ones."""
    _base(cv, pal)
    x0, y0, x1, y1 = 520, 92, 760, 318
    _card(cv, pal, x0, y0, x1, y1, 14)
    rows = ((y0 + 86, True), (y0 + 136, True), (y0 + 186, False))
    # The file arriving: a big arrow in a gradient circle above the card.
    cx, cy, r = 640, y0 + 6, 34
    disc = cv.ellipse(cx, cy, r, r)
    cv.shadow(disc, 0, 8, 12, rgb('#3B2FD0'), 0.30)
    cv.paint(disc, _gradient(cv, cx - r, cy - r, cx + r, cy + r))
    cv.paint(cv.polyline([(cx, cy - 16), (cx, cy + 10)], 6), WHITE)
    cv.paint(cv.polyline([(cx - 12, cy - 1), (cx, cy + 12), (cx + 12, cy - 1)],
                         6), WHITE)
    cv.paint(cv.polyline([(cx - 15, cy + 20), (cx + 15, cy + 20)], 4),
             WHITE, 0.8)
    for y, done in rows:
        icon = cv.rrect(x0 + 22, y - 16, x0 + 54, y + 16, 8)
        if done:
            cv.paint(icon, pal.card_2)
            cv.paint(cv.polyline([(x0 + 30, y), (x0 + 36, y + 6),
                                  (x0 + 46, y - 6)], 3.2), CYAN)
            _lines(cv, pal, x0 + 68, y - 10, (120, 76), gap=14, thick=6)
        else:
            cv.paint(icon, _gradient(cv, x0 + 22, y - 16, x0 + 54, y + 16))
            cv.paint(cv.polyline([(x0 + 38, y - 8), (x0 + 38, y + 6)], 3),
                     WHITE)
            cv.paint(cv.polyline([(x0 + 32, y + 1), (x0 + 38, y + 7),
                                  (x0 + 44, y + 1)], 3), WHITE)
            _lines(cv, pal, x0 + 68, y - 10, (110,), thick=6)
            track = cv.rrect(x0 + 68, y + 4, x1 - 24, y + 10, 3)
            cv.paint(track, pal.card_line)
            cv.paint(cv.rrect(x0 + 68, y + 4, x0 + 68 + 96, y + 10, 3),
                     _gradient(cv, x0 + 68, 0, x0 + 164, 0))
    _sparkles(cv, pal, [(500, 70, 3, CYAN, 0.6), (785, 120, 2.5, PINK, 0.8),
                        (780, 330, 2, VIOLET, 0.5)])


# Slide number -> scene, after the built-in promotional slide (01).
SLIDES = {2: sync, 3: reader, 4: downloads}


def render(number, dark):
    """Slide `number` of the light or dark set, 2x, framed like the
    window's own full-window pictures."""
    cv = Canvas(W, H, SCALE)
    SLIDES[number](cv, Palette(dark))
    return framed(cv, dark, rounded=True)


def files():
    """(relative path, number, dark) of every slide file: light/ and dark/
    sets, x2, named as the installer asks for them."""
    out = []
    for dark, folder in ((False, 'light'), (True, 'dark')):
        for number in sorted(SLIDES):
            out.append(('%s/x2/%02d.png' % (folder, number), number, dark))
    return out
