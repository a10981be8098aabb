"""Shadow corners and edges around a window.

The shadow window is larger than the window by a margin m on every side;
the corner pieces are c x c with c = 2m + inset, the edge pieces are
m + inset thick and are stretched along the window's side. All eight
pieces are cut from one rendering of the whole shadow of a window with
the same corner radius, so they join without seams whatever the window's
size.
"""

from PIL import Image

from raster import Canvas

ORDER = ('top_left', 'top_right', 'bottom_right', 'bottom_left',
         'left', 'top', 'right', 'bottom')

EDGE_LENGTH = 8  # design pixels along the stretched direction


def shadow_pieces(scale, margin, inset, radius, colour, alpha, sigma, drop):
    """Dict of the eight pieces (RGBA images at `scale`), keyed by ORDER
    names. All sizes are in design pixels."""
    m, i = margin, inset
    c = 2 * m + i
    w = h = 2 * c + 64
    cv = Canvas(w + 2 * m, h + 2 * m, scale)
    body = cv.rrect(m, m, m + w, m + h, radius)
    # A wide soft shade plus a tight one close to the edge for definition.
    cv.shadow(body, 0, drop, sigma, colour, alpha)
    cv.shadow(body, 0, drop * 0.3, sigma * 0.3, colour, alpha * 0.45)
    img = cv.image()
    mid = h // 2
    boxes = {
        'top_left': (0, 0, c, c),
        'top_right': (w - i, 0, w + 2 * m, c),
        'bottom_right': (w - i, h - i, w + 2 * m, h + 2 * m),
        'bottom_left': (0, h - i, c, h + 2 * m),
        'left': (0, mid, m + i, mid + EDGE_LENGTH),
        'top': (mid, 0, mid + EDGE_LENGTH, m + i),
        'right': (m + w - i, mid, w + 2 * m, mid + EDGE_LENGTH),
        'bottom': (mid, m + h - i, mid + EDGE_LENGTH, h + 2 * m),
    }
    return {k: img.crop(tuple(v * scale for v in b)) for k, b in boxes.items()}


def compose(pieces, scale, w, h, margin, inset):
    """Lay the pieces out as the window does (a preview for the contact
    sheet): the shadow image of a w x h window."""
    m, i = margin * scale, inset * scale
    w, h = w * scale, h * scale
    c = 2 * m + i
    out = Image.new('RGBA', (w + 2 * m, h + 2 * m), (0, 0, 0, 0))
    rects = {
        'top_left': (0, 0, c, c),
        'top': (c, 0, w - i, m + i),
        'top_right': (w - i, 0, w + 2 * m, c),
        'right': (m + w - i, c, w + 2 * m, h - i),
        'bottom_right': (w - i, h - i, w + 2 * m, h + 2 * m),
        'bottom': (c, m + h - i, w - i, h + 2 * m),
        'bottom_left': (0, h - i, c, h + 2 * m),
        'left': (0, c, m + i, h - i),
    }
    for k, (x0, y0, x1, y1) in rects.items():
        if x1 > x0 and y1 > y0:
            out.alpha_composite(pieces[k].resize((x1 - x0, y1 - y0),
                                                 Image.BILINEAR), (x0, y0))
    return out
