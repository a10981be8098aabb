"""Dialog backgrounds, the logo and the window icon."""

from brand import CYAN, VIOLET, WHITE, Palette, draw_mark
from raster import Canvas, rgb

WORDMARK_FONT = '/usr/share/fonts/opentype/inter/InterDisplay-SemiBold.otf'


def notice_background():
    """Stretched over the whole notice dialog, so it holds nothing that
    stretching would distort: white with a faint cool wash at the top."""
    cv = Canvas(460, 234, 1)
    cv.paint(1.0, WHITE)
    cv.paint(1.0, cv.linear(0, 0, 0, 234, [(0.0, rgb('#F3F4FF'), 1.0),
                                           (0.45, WHITE, 1.0)]))
    cv.glow(430, 0, 220, 120, CYAN, 0.08)
    cv.glow(300, 0, 220, 110, VIOLET, 0.06)
    return cv.image(opaque=True)


def classic_background():
    """The classic dialog shows this picture from its own origin and may
    crop a few pixels at the right and bottom, so it is opaque to the
    edges and its accent sits at the top."""
    cv = Canvas(410, 186, 1)
    cv.paint(1.0, cv.linear(0, 0, 0, 186, [(0.0, WHITE, 1.0),
                                           (1.0, rgb('#F2F4F8'), 1.0)]))
    cv.paint(cv.rrect(0, 0, 410, 3, 0),
             cv.linear(0, 0, 410, 0, [(0.0, VIOLET, 1.0), (1.0, CYAN, 1.0)]))
    cv.glow(380, 10, 160, 80, VIOLET, 0.06)
    return cv.image(opaque=True)


def logo(dark, scale, wordmark):
    """160 x 22: the mark and the wordmark, baseline-aligned."""
    pal = Palette(dark)
    cv = Canvas(160, 22, scale)
    draw_mark(cv, 0, 0, 22)
    cv.paint(cv.text(30, 17.0, wordmark, WORDMARK_FONT, 19.5), pal.ink)
    return cv.image()


def icon(size):
    """The window icon: the mark with a small margin so it does not look
    heavier than other programs' icons."""
    pad = {16: 0.5, 32: 1, 48: 2, 256: 8}[size]
    cv = Canvas(size, size, 1)
    draw_mark(cv, pad, pad, size - 2 * pad, shadow=size >= 48)
    return cv.image()
