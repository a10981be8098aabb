"""Every picture the window and its dialogs load: resource id, file,
design size, format, role, theme and scale, with the function that draws
it. Sizes are design pixels; a 2x file holds twice as many in each
direction.
"""

import functools

import panels
import scenes
import shadows
import sprites

LIGHT, DARK = 'light', 'dark'
SHADOW_PIECE_ROLES = {
    'top_left': 'top-left corner', 'top_right': 'top-right corner',
    'bottom_right': 'bottom-right corner', 'bottom_left': 'bottom-left corner',
    'left': 'left edge', 'top': 'top edge', 'right': 'right edge',
    'bottom': 'bottom edge'}


class Entry:
    def __init__(self, rid, name, theme, scale, size, fmt, role, draw):
        self.id, self.name, self.theme, self.scale = rid, name, theme, scale
        self.design_size, self.format, self.role = size, fmt, role
        self.draw = draw

    @property
    def file(self):
        return 'images/%s_%s_%dx.%s' % (self.theme, self.name, self.scale,
                                        'jpg' if self.format == 'jpeg' else
                                        'png')

    @property
    def pixel_size(self):
        return tuple(v * self.scale for v in self.design_size)


@functools.lru_cache(maxsize=None)
def _scene(scene, dark, scale):
    return scenes.render(scene, dark, scale)


def _framed(scene, dark, scale, rounded):
    return lambda: scenes.framed(_scene(scene, dark, scale), dark, rounded)


@functools.lru_cache(maxsize=None)
def _shadow_set(kind, scale):
    # kind: (margin, inset, corner radius, dark)
    margin, inset, radius, dark = kind
    if dark:
        colour, alpha, sigma, drop = (0, 0, 0), 0.62, 2.4, 1.5
    else:
        colour, alpha, sigma, drop = (0.08, 0.09, 0.20), 0.26, 2.4, 1.5
    return shadows.shadow_pieces(scale, margin, inset, radius, colour, alpha,
                                 sigma, drop)


def shadow_size(kind, piece):
    margin, inset = kind[0], kind[1]
    c, t = 2 * margin + inset, margin + inset
    e = shadows.EDGE_LENGTH
    return {'left': (t, e), 'right': (t, e), 'top': (e, t),
            'bottom': (e, t)}.get(piece, (c, c))


def _pair(out, ids, name, theme, size, fmt, role, draw_at):
    """A 1x/2x pair (either id may be None)."""
    for rid, scale in zip(ids, (1, 2)):
        if rid is not None:
            out.append(Entry(rid, name, theme, scale, size, fmt, role,
                             functools.partial(draw_at, scale)))


def _shadows(out, first_ids, pieces, name, theme, kind, scale, role):
    for rid, piece in zip(first_ids, pieces):
        out.append(Entry(
            rid, '%s_%s' % (name, piece), theme, scale,
            shadow_size(kind, piece), 'png',
            '%s: %s' % (role, SHADOW_PIECE_ROLES[piece]),
            functools.partial(lambda k, p, s: _shadow_set(k, s)[p], kind,
                              piece, scale)))


def entries():
    out = []
    big = (scenes.W, scenes.H)
    for dark, theme in ((False, LIGHT), (True, DARK)):
        def scene_pair(ids_, name, scene, rounded, fmt, role, d=dark,
                       th=theme):
            _pair(out, ids_, name, th, big, fmt, role,
                  lambda s: _framed(scene, d, s, rounded)())

        L = not dark
        scene_pair((2068, 2069) if L else (None, 2301), 'first_bg', 'hero',
                   True, 'png', 'first-screen background')
        scene_pair((2021, 2022) if L else (None, 2300), 'first_bg_pre8',
                   'hero', False, 'jpeg' if L else 'png',
                   'first-screen background before Windows 8')
        scene_pair((2330, 2331) if L else (None, 2333), 'skipped_bg',
                   'intro', True, 'png',
                   'first progress picture when the first screen is skipped')
        scene_pair((2328, 2329) if L else (None, 2332), 'skipped_bg_pre8',
                   'intro', False, 'png',
                   'first progress picture when the first screen is '
                   'skipped, before Windows 8')
        scene_pair((2072, 2073) if L else (None, 2304), 'promo', 'speed',
                   True, 'png', 'promotional slide')
        scene_pair((2074, 2075) if L else (None, 2305), 'promo_ru',
                   'privacy', True, 'png', 'promotional slide, ru')
        scene_pair((2025, 2026) if L else (None, 2302), 'promo_pre8',
                   'speed', False, 'jpeg' if L else 'png',
                   'promotional slide before Windows 8')
        scene_pair((2027, 2028) if L else (None, 2303), 'promo_ru_pre8',
                   'privacy', False, 'jpeg' if L else 'png',
                   'promotional slide before Windows 8, ru')
        if L:
            scene_pair((2070, 2071), 'first_bg_alt', 'tabs', True, 'png',
                       'first-screen background, alternative picture '
                       '(not chosen by the theme)')
            scene_pair((2023, 2024), 'first_bg_alt_pre8', 'tabs', False,
                       'jpeg', 'first-screen background before Windows 8, '
                       'alternative picture (not chosen by the theme)')

        def sp(ids_, name, size, role, fn, d=dark, th=theme):
            _pair(out, ids_, name, th, size, 'png', role,
                  lambda s: fn(d, s))

        sp((2019, 2020) if L else (None, 2311), 'checkbox', (96, 16),
           'checkbox sprite: six 16 x 16 frames', sprites.checkbox)
        sp((2270, None) if L else (None, 2306), 'install_button', (420, 48),
           'Install button sprite: three 140 x 48 frames',
           sprites.install_button)
        sp((2030, 2031) if L else (None, 2307), 'close', (60, 20),
           'close button sprite: three 20 x 20 frames',
           lambda d, s: sprites.title_button(d, s, 'close'))
        sp((2032, 2033) if L else (None, 2308), 'close_on_picture', (60, 20),
           'close button sprite on a solid plate, for pictures: three '
           '20 x 20 frames (not chosen by the theme)',
           sprites.close_on_picture)
        sp((2034, 2035) if L else (None, 2309), 'minimize', (60, 20),
           'minimize button sprite: three 20 x 20 frames',
           lambda d, s: sprites.title_button(d, s, 'minimize'))
        sp((2036, 2037) if L else (None, 2310), 'minimize_placeholder',
           (20, 20), 'inactive minimize button on the first screen',
           sprites.minimize_placeholder)
        sp((2038, 2039) if L else (None, 2312), 'progress_fill', (393, 4),
           'progress bar fill', lambda d, s: sprites.progress(d, s, True))
        sp((2040, 2041) if L else (None, 2313), 'progress_track', (393, 4),
           'progress bar track', lambda d, s: sprites.progress(d, s, False))
        sp((2271, 2272) if L else (None, 2314), 'logo', (160, 22), 'logo',
           lambda d, s: panels.logo(d, s, 'Tavrix'))
        sp((2273, 2274) if L else (None, 2315), 'logo_ru', (160, 22),
           'logo, ru', lambda d, s: panels.logo(d, s, 'Таврикс'))

        corners = shadows.ORDER[:4]
        edges = shadows.ORDER[4:]
        inset = 1 if L else 0
        window = (8, inset, scenes.CORNER, dark)
        window_pre8 = (8, inset, 0, dark)
        role = 'window shadow'
        if L:
            _shadows(out, range(2275, 2279), corners, 'shadow', theme,
                     window, 1, role)
            _shadows(out, range(2279, 2283), edges, 'shadow', theme,
                     window, 1, role)
            _shadows(out, range(2283, 2287), corners, 'shadow', theme,
                     window, 2, role)
            _shadows(out, range(2287, 2291), edges, 'shadow', theme,
                     window, 2, role)
            _shadows(out, range(2291, 2295), corners, 'shadow_pre8', theme,
                     window_pre8, 1, role + ' before Windows 8')
            _shadows(out, range(2295, 2299), corners, 'shadow_pre8', theme,
                     window_pre8, 2, role + ' before Windows 8')
        else:
            _shadows(out, range(2316, 2320), corners, 'shadow', theme,
                     window, 2, role)
            _shadows(out, range(2320, 2324), edges, 'shadow', theme,
                     window, 2, role)
            _shadows(out, range(2324, 2328), corners, 'shadow_pre8', theme,
                     window_pre8, 2, role + ' before Windows 8')

    # Dialogs: light only.
    def one(rid, name, size, role, fn):
        out.append(Entry(rid, name, LIGHT, 1, size, 'png', role, fn))
    one(104, 'classic_dialog_bg', (410, 186), 'classic dialog background',
        panels.classic_background)
    one(105, 'classic_button_1', (360, 28),
        'classic dialog button 1 sprite: three 120 x 28 frames',
        lambda: sprites.classic_button(True))
    one(106, 'classic_button_212', (360, 28),
        'classic dialog button 212 sprite: three 120 x 28 frames',
        lambda: sprites.classic_button(False))
    one(2233, 'notice_bg', (460, 234), 'notice dialog background',
        panels.notice_background)
    _pair(out, (2234, 2235), 'notice_button_yellow', LIGHT, (300, 35), 'png',
          'notice dialog yellow button sprite: three 100 x 35 frames',
          lambda s: sprites.notice_button(s, True))
    _pair(out, (2236, 2237), 'notice_button_grey', LIGHT, (300, 35), 'png',
          'notice dialog grey button sprite: three 100 x 35 frames',
          lambda s: sprites.notice_button(s, False))
    _pair(out, (2238, 2239), 'notice_close', LIGHT, (60, 20), 'png',
          'notice dialog close button sprite: three 20 x 20 frames',
          lambda s: sprites.title_button(False, s, 'close'))
    _shadows(out, range(2240, 2248), shadows.ORDER, 'notice_shadow', LIGHT,
             (8, 16, 16, False), 1, 'notice dialog shadow')
    _shadows(out, range(2248, 2256), shadows.ORDER, 'notice_shadow_pre8',
             LIGHT, (8, 0, 0, False), 1,
             'notice dialog shadow before Windows 8')
    return sorted(out, key=lambda e: e.id)
