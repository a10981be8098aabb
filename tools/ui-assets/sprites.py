"""Control sprites: frames side by side, in the order the controls index
them (buttons: normal, hover, pressed; checkboxes: the three unchecked
states, then the three checked ones)."""

from brand import BLACK, WHITE, Palette
from raster import Canvas, mix, rgb

HOVER, PRESSED = 1, 2


def _shade(colour, state, dark):
    """Hover lifts a fill towards white, pressed sinks it towards black
    (the dark theme's bright fills move the other way on hover)."""
    if state == HOVER:
        return mix(colour, WHITE, 0.10 if not dark else 0.16)
    if state == PRESSED:
        return mix(colour, BLACK, 0.12)
    return colour


def install_button(dark, scale):
    """Three 140 x 48 frames: a rounded gradient body with a soft glow
    under it; the caption is drawn by the window."""
    pal = Palette(dark)
    cv = Canvas(420, 48, scale)
    for state in range(3):
        x = state * 140
        top = 1 if state != PRESSED else 2
        body = cv.rrect(x + 2, top, x + 138, top + 44, 11)
        a = _shade(pal.accent_a, state, dark)
        b = _shade(pal.accent_b, state, dark)
        if state != PRESSED and not dark:
            # A coloured glow under the light theme's button lifts it off
            # the page; it stays inside the frame.
            glow = cv.rrect(x + 14, top + 14, x + 126, top + 43, 11)
            cv.shadow(glow, 0, 1.5, 1.8, mix(a, b, 0.5), 0.42)
        cv.paint(body, cv.linear(x + 2, 0, x + 138, 0,
                                 [(0.0, a, 1.0), (1.0, b, 1.0)]))
        # Top light and bottom shade give the body a gentle bevel.
        cv.paint(body, cv.linear(0, top, 0, top + 44,
                                 [(0.0, WHITE, 0.16), (0.5, WHITE, 0.0),
                                  (1.0, BLACK, 0.06)]))
    return cv.image()


def checkbox(dark, scale):
    """Six 16 x 16 frames; the box is 14 x 14 with 4-pixel corners."""
    pal = Palette(dark)
    cv = Canvas(96, 16, scale)
    border = rgb('#A4A9B8') if not dark else rgb('#7D8294')
    for i in range(6):
        state, checked = i % 3, i >= 3
        x = i * 16
        outer = cv.rrect(x + 1, 1, x + 15, 15, 4)
        inner = cv.rrect(x + 2.25, 2.25, x + 13.75, 13.75, 2.9)
        if checked:
            a = _shade(pal.accent_a, state, dark)
            b = _shade(pal.accent_b, state, dark)
            cv.paint(outer, cv.linear(x + 1, 1, x + 15, 15,
                                      [(0.0, a, 1.0), (1.0, b, 1.0)]))
            tick = cv.polyline([(x + 4.4, 8.3), (x + 6.9, 10.7),
                                (x + 11.7, 5.6)], 1.7)
            cv.paint(tick, WHITE if not dark else rgb('#0E0F14'))
        else:
            ring = outer - inner
            if state == 0:
                fill, edge = (pal.card if not dark else WHITE), border
                fill_a = 1.0 if not dark else 0.04
            elif state == HOVER:
                fill, edge = (rgb('#F3F2FF') if not dark else pal.accent_a), \
                    pal.accent_a
                fill_a = 1.0 if not dark else 0.10
            else:
                fill, edge = (rgb('#E4E2FD') if not dark else pal.accent_a), \
                    _shade(pal.accent_a, PRESSED, dark)
                fill_a = 1.0 if not dark else 0.22
            cv.paint(inner, fill, fill_a)
            cv.paint(ring, edge)
    return cv.image()


def _caption_glyph(cv, x, kind, colour, alpha=1.0):
    # Pixel-centred so that the glyph is crisp at 1x: the cross runs
    # corner to corner of pixel centres, the dash fills exactly one row.
    if kind == 'close':
        m = cv.polyline([(x + 6.5, 6.5), (x + 13.5, 13.5)], 1.25)
        m = m + cv.polyline([(x + 13.5, 6.5), (x + 6.5, 13.5)], 1.25)
        cv.paint(m.clip(0, 1), colour, alpha)
    else:
        cv.paint(cv.polyline([(x + 6.5, 10.5), (x + 13.5, 10.5)], 1.0),
                 colour, alpha)


def title_button(dark, scale, kind):
    """Close or minimize: three 20 x 20 frames, a thin glyph with a round
    hover/pressed plate."""
    pal = Palette(dark)
    cv = Canvas(60, 20, scale)
    plate = BLACK if not dark else WHITE
    for state in range(3):
        x = state * 20
        if state:
            cv.paint(cv.ellipse(x + 10, 10, 10, 10), plate,
                     (0.07, 0.13)[state - 1] * (1.0 if not dark else 1.6))
        _caption_glyph(cv, x, kind, pal.glyph if state == 0 else pal.ink)
    return cv.image()


def close_on_picture(dark, scale):
    """A close button on a solid round plate, legible over any picture:
    three 20 x 20 frames."""
    cv = Canvas(60, 20, scale)
    plate = WHITE if not dark else rgb('#2A2D3C')
    glyph = rgb('#2B2E3A') if not dark else WHITE
    for state in range(3):
        x = state * 20
        disc = cv.ellipse(x + 10, 10, 9.5, 9.5)
        cv.shadow(disc, 0, 0.6, 0.9, BLACK, 0.18)
        cv.paint(disc, _shade(plate, state, dark) if state != HOVER else
                 mix(plate, rgb('#E8E9EE') if not dark else WHITE,
                     0.6 if not dark else 0.12))
        _caption_glyph(cv, x, 'close', glyph)
    return cv.image()


def minimize_placeholder(dark, scale):
    """The inactive minimize glyph shown on the first screen."""
    pal = Palette(dark)
    cv = Canvas(20, 20, scale)
    _caption_glyph(cv, 0, 'minimize', pal.glyph, 0.32)
    return cv.image()


def progress(dark, scale, fill):
    """393 x 4 pill; the fill runs the accent gradient along the bar so the
    colour moves as the bar fills."""
    pal = Palette(dark)
    cv = Canvas(393, 4, scale)
    pill = cv.rrect(0, 0, 393, 4, 2)
    if fill:
        a, b = (pal.accent_a, rgb('#19C2F0')) if not dark else \
            (pal.accent_a, pal.accent_b)
        cv.paint(pill, cv.linear(0, 0, 393, 0, [(0.0, a, 1.0), (1.0, b, 1.0)]))
    else:
        cv.paint(pill, BLACK if not dark else WHITE, 0.09 if not dark else 0.14)
    return cv.image()


def dialog_button(scale, colour, fw, fh, radius):
    """Three frames of a stretchable dialog button: caps of `radius`
    corners and a middle that is uniform along x."""
    cv = Canvas(fw * 3, fh, scale)
    for state in range(3):
        x = state * fw
        body = cv.rrect(x + 0.5, 0.5, x + fw - 0.5, fh - 0.5, radius)
        c = _shade(colour, state, False)
        if state == HOVER:
            # A light fill brightens on hover, a neutral one darkens a bit.
            c = mix(colour, WHITE, 0.22) if colour != GREY else \
                mix(colour, BLACK, 0.04)
        cv.paint(body, cv.linear(0, 0, 0, fh, [(0.0, mix(c, WHITE, 0.10), 1.0),
                                              (1.0, c, 1.0)]))
        edge = body - cv.rrect(x + 1.5, 1.5, x + fw - 1.5, fh - 1.5,
                               radius - 1)
        cv.paint(edge.clip(0, 1), BLACK, 0.07)
    return cv.image()


YELLOW = rgb('#FFCB2E')
GREY = rgb('#E9ECF1')


def notice_button(scale, yellow):
    return dialog_button(scale, YELLOW if yellow else GREY, 100, 35, 9)


def classic_button(primary):
    return dialog_button(1, YELLOW if primary else GREY, 120, 28, 6)
