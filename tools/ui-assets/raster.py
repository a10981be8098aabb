"""A tiny deterministic raster engine for the installer's pictures.

Pixels live in a float64 array of premultiplied RGBA in [0, 1]. Shapes are
rasterised by Pillow at a supersampled resolution and box-reduced to
coverage masks, so every edge is antialiased. Only exactly rounded
arithmetic (+, -, *, /, sqrt) touches pixel values, so the same inputs
give the same bytes on any machine with the same Pillow and zlib.

Coordinates given to the drawing calls are design pixels (the 1x grid);
a canvas of scale 2 maps them to twice as many device pixels, so a 2x
picture is drawn at double resolution rather than upscaled.
"""

import math

import numpy as np
from PIL import Image, ImageDraw, ImageFont

SUPERSAMPLE = 4


def rgb(hex_colour):
    """'#RRGGBB' -> (r, g, b) floats in [0, 1]."""
    h = hex_colour.lstrip('#')
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


class Canvas:
    """A w x h design-pixel surface rendered at `scale` device pixels each."""

    def __init__(self, w, h, scale):
        self.w, self.h, self.s = w, h, scale
        self.pw, self.ph = int(round(w * scale)), int(round(h * scale))
        self.px = np.zeros((self.ph, self.pw, 4), np.float64)
        ys = (np.arange(self.ph, dtype=np.float64) + 0.5) / scale
        xs = (np.arange(self.pw, dtype=np.float64) + 0.5) / scale
        self.gx, self.gy = np.meshgrid(xs, ys)

    # ---- coverage masks -------------------------------------------------

    def mask(self, draw_fn, ss=SUPERSAMPLE):
        """Coverage in [0, 1] of whatever draw_fn(draw, k) paints with fill
        255, where k converts design pixels to supersampled pixels."""
        k = self.s * ss
        im = Image.new('L', (self.pw * ss, self.ph * ss), 0)
        draw_fn(ImageDraw.Draw(im), k)
        return np.asarray(im.reduce(ss), np.float64) / 255.0

    def rrect(self, x0, y0, x1, y1, r):
        def d(dr, k):
            rr = max(0, int(round(r * k)))
            box = [int(round(x0 * k)), int(round(y0 * k)),
                   int(round(x1 * k)) - 1, int(round(y1 * k)) - 1]
            if rr:
                dr.rounded_rectangle(box, radius=rr, fill=255)
            else:
                dr.rectangle(box, fill=255)
        return self.mask(d)

    def ellipse(self, cx, cy, rx, ry):
        def d(dr, k):
            dr.ellipse([int(round((cx - rx) * k)), int(round((cy - ry) * k)),
                        int(round((cx + rx) * k)) - 1,
                        int(round((cy + ry) * k)) - 1], fill=255)
        return self.mask(d)

    def polygon(self, pts):
        def d(dr, k):
            dr.polygon([(int(round(x * k)), int(round(y * k))) for x, y in pts],
                       fill=255)
        return self.mask(d)

    def polyline(self, pts, width, round_caps=True):
        """A stroked path with round joins and (optionally) round caps."""
        def d(dr, k):
            w = max(1, int(round(width * k)))
            kp = [(int(round(x * k)), int(round(y * k))) for x, y in pts]
            dr.line(kp, fill=255, width=w, joint='curve')
            if round_caps:
                r = w / 2.0
                for x, y in (kp[0], kp[-1]):
                    dr.ellipse([x - r, y - r, x + r, y + r], fill=255)
        return self.mask(d)

    def ring(self, cx, cy, rx, ry, width):
        outer = self.ellipse(cx, cy, rx + width / 2, ry + width / 2)
        inner = self.ellipse(cx, cy, rx - width / 2, ry - width / 2)
        return np.clip(outer - inner, 0.0, 1.0)

    def text(self, x, baseline, s, font_path, size):
        """Coverage of text `s` starting at x on the given baseline."""
        def d(dr, k):
            f = ImageFont.truetype(font_path, int(round(size * k)))
            dr.text((int(round(x * k)), int(round(baseline * k))), s,
                    font=f, fill=255, anchor='ls')
        return self.mask(d)

    # ---- paints -----------------------------------------------------------

    def linear(self, x0, y0, x1, y1, stops):
        """Colour field (h, w, 4 straight RGBA) of a linear gradient;
        stops are (t, (r, g, b), alpha)."""
        dx, dy = x1 - x0, y1 - y0
        t = ((self.gx - x0) * dx + (self.gy - y0) * dy) / (dx * dx + dy * dy)
        return _ramp(np.clip(t, 0.0, 1.0), stops)

    def radial(self, cx, cy, rx, ry, stops):
        t = np.sqrt(((self.gx - cx) / rx) ** 2 + ((self.gy - cy) / ry) ** 2)
        return _ramp(np.clip(t, 0.0, 1.0), stops)

    def glow(self, cx, cy, rx, ry, colour, alpha):
        """A soft blob: full at the centre, smoothly zero at the ellipse."""
        t = np.clip(np.sqrt(((self.gx - cx) / rx) ** 2 +
                            ((self.gy - cy) / ry) ** 2), 0.0, 1.0)
        f = 1.0 - t * t * (3.0 - 2.0 * t)
        self.paint(f * f, colour, alpha)

    # ---- compositing ----------------------------------------------------

    def paint(self, coverage, colour, alpha=1.0):
        """Source-over of `colour` (rgb tuple or (h, w, 4) field) through
        `coverage` (scalar or (h, w)) at opacity `alpha`."""
        if isinstance(colour, np.ndarray):
            c = colour[..., :3]
            a = colour[..., 3] * coverage * alpha
        else:
            c = np.array(colour, np.float64)
            a = np.broadcast_to(np.asarray(coverage * alpha, np.float64),
                                (self.ph, self.pw))
        a = a[..., None]
        self.px[..., :3] = c * a + self.px[..., :3] * (1.0 - a)
        self.px[..., 3:] = a + self.px[..., 3:] * (1.0 - a)

    def clip_alpha(self, coverage):
        """Multiply everything drawn so far by coverage (destination-in)."""
        self.px *= coverage[..., None]

    def shadow(self, coverage, dx, dy, sigma, colour, alpha):
        """A blurred copy of coverage, offset by (dx, dy) design pixels."""
        m = blur(shift(coverage, dx * self.s, dy * self.s), sigma * self.s)
        self.paint(m, colour, alpha)

    # ---- output ---------------------------------------------------------

    def image(self, opaque=False):
        a = self.px[..., 3:]
        c = np.where(a > 0, self.px[..., :3] / np.where(a > 0, a, 1.0), 0.0)
        if opaque:
            out = np.round(np.clip(c, 0, 1) * 255).astype(np.uint8)
            return Image.fromarray(out, 'RGB')
        out = np.concatenate([c, a], axis=2)
        out = np.round(np.clip(out, 0, 1) * 255).astype(np.uint8)
        # Fully transparent pixels carry no colour: keep them canonical.
        out[out[..., 3] == 0] = 0
        return Image.fromarray(out, 'RGBA')


def _ramp(t, stops):
    out = np.zeros(t.shape + (4,), np.float64)
    first = stops[0]
    out[...] = list(first[1]) + [first[2]]
    for (t0, c0, a0), (t1, c1, a1) in zip(stops, stops[1:]):
        sel = (t >= t0) & (t <= t1)
        u = ((t - t0) / (t1 - t0))[sel][:, None] if t1 > t0 else 0.0
        v0 = np.array(list(c0) + [a0], np.float64)
        v1 = np.array(list(c1) + [a1], np.float64)
        out[sel] = v0 + (v1 - v0) * u
    last = stops[-1]
    out[t > last[0]] = list(last[1]) + [last[2]]
    return out


def shift(m, dx, dy):
    """Translate a mask by whole device pixels (rounded), filling with 0."""
    dx, dy = int(round(dx)), int(round(dy))
    out = np.zeros_like(m)
    h, w = m.shape
    ys, yd = (slice(0, h - dy), slice(dy, h)) if dy >= 0 else \
        (slice(-dy, h), slice(0, h + dy))
    xs, xd = (slice(0, w - dx), slice(dx, w)) if dx >= 0 else \
        (slice(-dx, w), slice(0, w + dx))
    out[yd, xd] = m[ys, xs]
    return out


def _binomial(sigma):
    n = max(2, int(round(4.0 * sigma * sigma)))
    n += n % 2
    k = np.array([math.comb(n, i) for i in range(n + 1)], np.float64)
    return k / k.sum()


def _convolve_axis(m, k, axis):
    r = (len(k) - 1) // 2
    pad = [(0, 0), (0, 0)]
    pad[axis] = (r, r)
    p = np.pad(m, pad)
    out = np.zeros_like(m)
    n = m.shape[axis]
    for i, w in enumerate(k):
        sl = [slice(None), slice(None)]
        sl[axis] = slice(i, i + n)
        out += w * p[tuple(sl)]
    return out


def blur(m, sigma):
    """Gaussian-like blur (binomial kernel) of a mask; sigma in device
    pixels. Wide blurs run on a reduced copy and are scaled back."""
    if sigma < 0.5:
        return m
    factor = 1
    while sigma / factor > 6.0:
        factor *= 2
    src = m
    if factor > 1:
        h, w = m.shape
        im = Image.fromarray(m.astype(np.float32), 'F')
        src = np.asarray(im.reduce(factor), np.float64)
    k = _binomial(sigma / factor)
    out = _convolve_axis(_convolve_axis(src, k, 0), k, 1)
    if factor > 1:
        im = Image.fromarray(out.astype(np.float32), 'F')
        out = np.asarray(im.resize((m.shape[1], m.shape[0]), Image.BILINEAR),
                         np.float64)
    return np.clip(out, 0.0, 1.0)
