"""Full-window pictures (802 x 430 design pixels): first-screen
backgrounds and promotional slides.

Every scene keeps the window's text areas calm: the heading, checkboxes,
Install button and progress bar on the left (x < 470) and the license note
at the bottom right (y > 325). Pictures live in the upper right. No scene
carries text, since the window's texts come in sixteen languages.
"""

import math

from brand import BLACK, CYAN, PINK, VIOLET, WHITE, Palette, draw_mark
from raster import Canvas, mix, rgb

W, H = 802, 430
CORNER = 9  # the window's corner radius from Windows 8 on


def _base(cv, pal, glows=True):
    cv.paint(1.0, cv.linear(0, 0, W, H, [(0.0, pal.surface_a, 1.0),
                                         (0.55, pal.surface_a, 1.0),
                                         (1.0, pal.surface_b, 1.0)]))
    if glows:
        cv.glow(655, 170, 330, 260, *pal.glow_violet)
        cv.glow(745, 250, 240, 170, *pal.glow_cyan)
        cv.glow(545, 55, 210, 140, *pal.glow_pink)


def _bezier(p0, p1, p2, n=48):
    pts = []
    for j in range(n + 1):
        t = j / n
        u = 1 - t
        pts.append((u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                    u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]))
    return pts


def _rot_ellipse(cx, cy, rx, ry, angle_deg, n=180):
    a = math.radians(angle_deg)
    ca, sa = math.cos(a), math.sin(a)
    pts = []
    for j in range(n + 1):
        t = 2 * math.pi * j / n
        x, y = rx * math.cos(t), ry * math.sin(t)
        pts.append((cx + x * ca - y * sa, cy + x * sa + y * ca))
    return pts


def _sparkles(cv, pal, dots):
    for x, y, r, colour, alpha in dots:
        cv.paint(cv.ellipse(x, y, r, r), colour,
                 alpha * (1.0 if not pal.dark else 0.8))


def _card(cv, pal, x0, y0, x1, y1, r, colour=None, lift=1.0):
    body = cv.rrect(x0, y0, x1, y1, r)
    cv.shadow(body, 0, 6 * lift, 10 * lift, *pal.shadow)
    cv.paint(body, colour if colour is not None else pal.card)
    if not pal.dark:
        edge = body - cv.rrect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, r - 1)
        cv.paint(edge.clip(0, 1), BLACK, 0.05)
    else:
        edge = body - cv.rrect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, r - 1)
        cv.paint(edge.clip(0, 1), WHITE, 0.06)
    return body


def hero(cv, pal):
    """The first screen: the mark, large, with speed streaks and rings."""
    _base(cv, pal)
    cx, cy = 655, 185
    for r in (112, 152, 197, 246):
        cv.paint(cv.ring(cx, cy, r, r, 1.0), *pal.line)
    # Streaks end under the mark, clear of its rounded corners.
    streaks = [(140, 485, 4), (163, 430, 7), (192, 500, 3), (216, 455, 5),
               (236, 520, 2.5)]
    for y, x0, width in streaks:
        m = cv.polyline([(x0, y), (612, y)], width)
        cv.paint(m, cv.linear(x0, 0, 612, 0,
                              [(0.0, VIOLET, 0.0), (0.7, VIOLET, 0.55),
                               (1.0, CYAN, 0.8)]))
    draw_mark(cv, 580, 110, 150, shadow=True)
    _sparkles(cv, pal, [(520, 92, 3, VIOLET, 0.55), (772, 118, 4, CYAN, 0.6),
                        (752, 292, 2.5, PINK, 0.8), (610, 300, 2, VIOLET, 0.5),
                        (700, 58, 2, CYAN, 0.6)])


def intro(cv, pal):
    """The first progress picture when the first screen is skipped: the
    mark in orbit, things arriving."""
    _base(cv, pal)
    cx, cy = 628, 200
    orbit_a = _rot_ellipse(cx, cy, 172, 64, -16)
    orbit_b = _rot_ellipse(cx, cy, 150, 50, 24)
    for pts, alpha in ((orbit_a, 0.30), (orbit_b, 0.22)):
        cv.paint(cv.polyline(pts, 1.4, round_caps=False),
                 VIOLET if not pal.dark else rgb('#9AA6FF'), alpha)
    draw_mark(cv, cx - 60, cy - 60, 120, shadow=True)
    # Planets on the orbits, in front of the mark where they pass it.
    _sparkles(cv, pal, [(orbit_a[30][0], orbit_a[30][1], 7, CYAN, 0.95),
                        (orbit_a[118][0], orbit_a[118][1], 5, PINK, 0.95),
                        (orbit_b[62][0], orbit_b[62][1], 4.5, VIOLET, 0.95),
                        (orbit_b[160][0], orbit_b[160][1], 3, CYAN, 0.8),
                        (525, 80, 2.5, VIOLET, 0.5), (780, 330, 2, CYAN, 0.6)])


def speed(cv, pal):
    """Speed: a gauge whose arc runs violet to cyan, needle near the top."""
    _base(cv, pal)
    cx, cy, r = 640, 215, 118
    _card(cv, pal, cx - r - 26, cy - r - 26, cx + r + 26, cy + r + 26, r + 26)
    start, end = 150.0, 390.0  # degrees, clockwise from +x, screen y down

    def arc(a0, a1, rad, n=120):
        return [(cx + rad * math.cos(math.radians(a0 + (a1 - a0) * j / n)),
                 cy + rad * math.sin(math.radians(a0 + (a1 - a0) * j / n)))
                for j in range(n + 1)]
    cv.paint(cv.polyline(arc(start, end, r), 14), pal.card_line)
    value = start + (end - start) * 0.82
    cv.paint(cv.polyline(arc(start, value, r), 14),
             cv.linear(cx - r, cy + r, cx + r, cy - r,
                       [(0.0, VIOLET, 1.0), (1.0, CYAN, 1.0)]))
    for j in range(9):
        a = math.radians(start + (end - start) * j / 8)
        p0 = (cx + (r - 28) * math.cos(a), cy + (r - 28) * math.sin(a))
        p1 = (cx + (r - 20) * math.cos(a), cy + (r - 20) * math.sin(a))
        cv.paint(cv.polyline([p0, p1], 2.2), pal.glyph, 0.45)
    a = math.radians(value)
    tip = (cx + (r - 34) * math.cos(a), cy + (r - 34) * math.sin(a))
    n = (-math.sin(a) * 5, math.cos(a) * 5)
    needle = [(cx + n[0], cy + n[1]), tip, (cx - n[0], cy - n[1]),
              (cx - 6 * math.cos(a), cy - 6 * math.sin(a))]  # tail: under hub
    cv.paint(cv.polygon(needle), pal.ink)
    cv.paint(cv.ellipse(cx, cy, 11, 11), pal.ink)
    cv.paint(cv.ellipse(cx, cy, 4.5, 4.5), CYAN)
    # Motion lines leaving the gauge to the left.
    for y, x0, width in ((150, 470, 4), (176, 440, 6), (206, 480, 3)):
        m = cv.polyline([(x0, y), (505, y)], width)
        cv.paint(m, cv.linear(x0, 0, 505, 0,
                              [(0.0, VIOLET, 0.0), (1.0, VIOLET, 0.6)]))
    _sparkles(cv, pal, [(790, 70, 3, CYAN, 0.6), (770, 360, 2.5, PINK, 0.7),
                        (470, 90, 2, VIOLET, 0.5)])


def _shield(x, y, w, h):
    left, right, mid = x, x + w, x + w / 2
    top = _bezier((left, y + h * 0.12), (mid - w * 0.2, y + h * 0.10),
                  (mid, y))
    top += _bezier((mid, y), (mid + w * 0.2, y + h * 0.10),
                   (right, y + h * 0.12))[1:]
    side_r = _bezier((right, y + h * 0.12), (right, y + h * 0.72),
                     (mid, y + h))[1:]
    side_l = _bezier((mid, y + h), (left, y + h * 0.72),
                     (left, y + h * 0.12))[1:]
    return top + side_r + side_l


def privacy(cv, pal):
    """Privacy: a shield with a check, ripples of protection around it."""
    _base(cv, pal)
    cx, cy = 650, 195
    for j, r in enumerate((120, 160, 204)):
        cv.paint(cv.ring(cx, cy, r, r, 1.2), VIOLET if not pal.dark else
                 rgb('#9AA6FF'), 0.20 - 0.05 * j)
    outline = _shield(cx - 88, cy - 112, 176, 220)
    body = cv.polygon(outline)
    cv.shadow(body, 0, 10, 16, rgb('#3B2FD0'), 0.28)
    cv.paint(body, cv.linear(cx - 88, cy - 112, cx + 88, cy + 108,
                             [(0.0, VIOLET, 1.0), (1.0, CYAN, 1.0)]))
    inner = cv.polygon(_shield(cx - 64, cy - 86, 128, 168))
    cv.paint(inner, WHITE, 0.16)
    cv.paint(body, cv.linear(0, cy - 112, 0, cy + 20,
                             [(0.0, WHITE, 0.16), (1.0, WHITE, 0.0)]))
    tick = cv.polyline([(cx - 34, cy - 2), (cx - 9, cy + 23),
                        (cx + 38, cy - 30)], 14)
    cv.paint(tick, WHITE)
    # A small padlock card floating at the shield's side.
    lx, ly = 748, 262
    _card(cv, pal, lx - 30, ly - 24, lx + 30, ly + 30, 14, lift=0.6)
    shackle = cv.polyline(_bezier((lx - 9, ly + 2), (lx, ly - 30),
                                  (lx + 9, ly + 2)), 3.2)
    cv.paint(shackle, pal.glyph)
    cv.paint(cv.rrect(lx - 14, ly, lx + 14, ly + 20, 4),
             cv.linear(lx - 14, ly, lx + 14, ly + 20,
                       [(0.0, VIOLET, 1.0), (1.0, CYAN, 1.0)]))
    _sparkles(cv, pal, [(520, 100, 3, CYAN, 0.6), (785, 95, 2.5, PINK, 0.8),
                        (540, 300, 2, VIOLET, 0.5)])


def tabs(cv, pal):
    """Tabs: three browser windows fanned out, the front one in focus."""
    _base(cv, pal)
    _card(cv, pal, 585, 58, 785, 200, 12, pal.card_2, lift=0.6)
    _card(cv, pal, 540, 92, 765, 250, 12, pal.card_2, lift=0.8)
    x0, y0, x1, y1 = 490, 130, 742, 308
    _card(cv, pal, x0, y0, x1, y1, 12)
    strip = mix(pal.card_line, pal.card, 0.4)
    cv.paint(cv.rrect(x0 + 12, y0 + 11, x0 + 80, y0 + 27, 8),
             cv.linear(x0 + 12, 0, x0 + 80, 0,
                       [(0.0, VIOLET, 0.9), (1.0, CYAN, 0.9)]))
    cv.paint(cv.rrect(x0 + 86, y0 + 11, x0 + 140, y0 + 27, 8), strip)
    cv.paint(cv.rrect(x0 + 146, y0 + 11, x0 + 190, y0 + 27, 8), strip)
    cv.paint(cv.rrect(x0 + 12, y0 + 35, x1 - 12, y0 + 51, 8), strip)
    draw_mark(cv, x0 + 16, y0 + 37, 12)
    hero_box = cv.rrect(x0 + 12, y0 + 62, x0 + 120, y1 - 14, 9)
    cv.paint(hero_box, cv.linear(x0 + 12, y0 + 62, x0 + 120, y1 - 14,
                                 [(0.0, VIOLET, 1.0), (1.0, CYAN, 1.0)]))
    cv.paint(cv.ellipse(x0 + 94, y0 + 84, 10, 10), WHITE, 0.35)
    cv.paint(cv.polygon([(x0 + 12, y1 - 34), (x0 + 50, y0 + 100),
                         (x0 + 80, y1 - 44), (x0 + 120, y1 - 20),
                         (x0 + 120, y1 - 14), (x0 + 12, y1 - 14)]), WHITE,
             0.25)
    for j, (length, alpha) in enumerate(((104, 1.0), (84, 1.0), (96, 1.0),
                                         (60, 1.0))):
        yy = y0 + 66 + j * 16
        cv.paint(cv.rrect(x0 + 132, yy, x0 + 132 + length, yy + 7, 3.5),
                 strip, alpha)
    cv.paint(cv.rrect(x0 + 132, y1 - 34, x0 + 190, y1 - 18, 8),
             cv.linear(x0 + 132, 0, x0 + 190, 0,
                       [(0.0, VIOLET, 1.0), (1.0, CYAN, 1.0)]))
    _sparkles(cv, pal, [(790, 240, 3, CYAN, 0.6), (470, 110, 2.5, PINK, 0.8),
                        (560, 40, 2, VIOLET, 0.5)])


SCENES = {'hero': hero, 'intro': intro, 'speed': speed, 'privacy': privacy,
          'tabs': tabs}


def render(scene, dark, scale):
    """The scene without its window frame."""
    pal = Palette(dark)
    cv = Canvas(W, H, scale)
    SCENES[scene](cv, pal)
    return cv


def framed(cv, dark, rounded):
    """The scene with the window's 1-pixel border; with `rounded`, corners
    of radius 9 outside which the picture is transparent."""
    pal = Palette(dark)
    r = CORNER if rounded else 0
    outer = cv.rrect(0, 0, W, H, r)
    inner = cv.rrect(1, 1, W - 1, H - 1, max(0, r - 1))
    snapshot = cv.px.copy()
    cv.paint((outer - inner).clip(0, 1), *pal.border)
    if rounded:
        cv.clip_alpha(outer)
    img = cv.image(opaque=not rounded)
    cv.px = snapshot
    return img
