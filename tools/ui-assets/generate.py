#!/usr/bin/python3
"""Draws every picture of the installer's window and dialogs, builds its
three fonts and its icon, and writes them with manifest.json into
resources/ui/ (or --out).

    /usr/bin/python3 tools/ui-assets/generate.py            # rewrite
    /usr/bin/python3 tools/ui-assets/generate.py --check    # compare only
    /usr/bin/python3 tools/ui-assets/generate.py --cdn-slides [--check]

Needs Debian's python3-pil, python3-numpy, python3-fonttools and
fonts-inter. The same inputs give the same bytes, so --check regenerates
into a temporary directory and fails on any difference with what is
committed.
"""

import argparse
import filecmp
import io
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from PIL import Image  # noqa: E402

import catalog  # noqa: E402
import cdn_slides  # noqa: E402
import fonts  # noqa: E402
import panels  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))
DEFAULT_OUT = os.path.join(REPO, 'resources', 'ui')
# The local development CDN's background slides (not installer resources).
DEFAULT_SLIDES_OUT = os.path.join(REPO, 'tools', 'tavrix-dev-cdn', 'slides')
ICON_SIZES = (16, 32, 48, 256)
ICON_ID = 900
W_DESIGN, H_DESIGN = 802, 430  # the window's design size
INTER_COPYRIGHT = '/usr/share/doc/fonts-inter/copyright'


def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def _encode(img, fmt):
    buf = io.BytesIO()
    if fmt == 'jpeg':
        img.convert('RGB').save(buf, 'JPEG', quality=92, subsampling=0,
                                optimize=True)
    else:
        img.convert('RGBA').save(buf, 'PNG', optimize=True)
    return buf.getvalue()


def ofl_text():
    """The SIL OFL 1.1 as Debian's copyright file of fonts-inter carries
    it, with the fonts' copyright line in front."""
    with open(INTER_COPYRIGHT, encoding='utf-8') as f:
        lines = f.read().splitlines()
    start = lines.index('License: OFL-1.1') + 1
    body = []
    for line in lines[start:]:
        if line and not line.startswith(' '):
            break
        body.append('' if line.strip() == '.' else line[1:])
    while body and not body[-1]:
        body.pop()
    head = ['Copyright 2016-2022 The Inter Project Authors '
            '(https://github.com/rsms/inter)', '',
            'This Font Software is licensed under the SIL Open Font License, '
            'Version 1.1.', 'This license is copied below, and is also '
            'available with a FAQ at: https://openfontlicense.org', '',
            'SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007', '']
    return ('\n'.join(head + body) + '\n').encode('utf-8')


def generate(out, log=print, only=None):
    rows = []
    for e in catalog.entries():
        if only is not None and e.id not in only:
            continue
        img = e.draw()
        if img.size != e.pixel_size:
            raise SystemExit('%d: drew %s, expected %s' % (e.id, img.size,
                                                           e.pixel_size))
        _write(os.path.join(out, e.file), _encode(img, e.format))
        rows.append({'id': e.id, 'type': 'RCDATA', 'file': e.file,
                     'width': e.pixel_size[0], 'height': e.pixel_size[1],
                     'format': e.format, 'role': e.role, 'theme': e.theme,
                     'scale': e.scale})
        log('%5d %-48s %4dx%-4d %s' % (e.id, e.file, img.size[0], img.size[1],
                                        e.role))
    if only is not None:
        return rows  # a partial run for review: no fonts, icon or manifest

    # The fonts must draw every letter of every translation, not only the
    # list the subset was made from.
    used = fonts.string_table_code_points(os.path.join(REPO, 'resources',
                                                       'strings'))
    for rid, name, family, source, weight, geo in fonts.FONTS:
        data = fonts.build(os.path.join(fonts.SOURCE_DIR, source), family,
                           weight, geo)
        lacking = fonts.missing(data, used)
        if lacking:
            raise SystemExit('%s lacks %s' % (family, ' '.join(
                'U+%04X' % c for c in lacking)))
        _write(os.path.join(out, 'fonts', name), data)
        rows.append({'id': rid, 'type': 'FONT', 'file': 'fonts/' + name,
                     'family': family})
        log('%5d fonts/%-42s %d bytes, %s' % (rid, name, len(data), family))
    _write(os.path.join(out, 'fonts', 'OFL.txt'), ofl_text())

    icons = {s: panels.icon(s) for s in ICON_SIZES}
    files = []
    for s, img in icons.items():
        f = 'icon/tavrix_%d.png' % s
        _write(os.path.join(out, f), _encode(img, 'png'))
        files.append({'size': s, 'file': f})
    buf = io.BytesIO()
    icons[256].save(buf, 'ICO', sizes=[(s, s) for s in ICON_SIZES],
                    append_images=[icons[s] for s in ICON_SIZES[:-1]])
    _write(os.path.join(out, 'icon', 'tavrix.ico'), buf.getvalue())
    rows.append({'id': ICON_ID, 'type': 'ICON', 'file': 'icon/tavrix.ico',
                 'role': 'window icon', 'images': files})

    rows.sort(key=lambda r: r['id'])
    # One resource per line: easy to read and to diff.
    lines = ',\n'.join('  ' + json.dumps(r, ensure_ascii=False) for r in rows)
    manifest = '{"resources": [\n' + lines + '\n]}\n'
    _write(os.path.join(out, 'manifest.json'), manifest.encode('utf-8'))
    return rows


def generate_cdn_slides(out, log=print):
    """The development CDN's slides: light/x2/NN.png and dark/x2/NN.png."""
    for path, number, dark in cdn_slides.files():
        img = cdn_slides.render(number, dark)
        if img.size != (2 * W_DESIGN, 2 * H_DESIGN):
            raise SystemExit('%s: drew %s' % (path, img.size))
        _write(os.path.join(out, path), _encode(img, 'png'))
        log('%-20s %4dx%-4d slide %02d' % (path, img.size[0], img.size[1],
                                           number))


def _listing(root):
    found = set()
    for d, _, names in os.walk(root):
        for n in names:
            found.add(os.path.relpath(os.path.join(d, n), root))
    return found


def check(committed, make=generate):
    with tempfile.TemporaryDirectory() as tmp:
        make(tmp, log=lambda *_: None)
        made = _listing(tmp)
        have = {f for f in _listing(committed) if not f.endswith('README.md')}
        bad = sorted(made ^ have)
        bad += sorted(f for f in made & have if not filecmp.cmp(
            os.path.join(tmp, f), os.path.join(committed, f), shallow=False))
    for f in bad:
        print('differs: ' + f)
    print('%d files checked, %d differ' % (len(made), len(bad)))
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--out', help='default: resources/ui, or with '
                    '--cdn-slides tools/tavrix-dev-cdn/slides')
    ap.add_argument('--cdn-slides', action='store_true',
                    help='the development CDN\'s background slides instead')
    ap.add_argument('--check', action='store_true',
                    help='regenerate to a temporary directory and compare')
    ap.add_argument('--only', help='comma-separated ids: draw just these '
                    '(for review; writes no manifest)')
    args = ap.parse_args()
    if args.cdn_slides:
        out = args.out or DEFAULT_SLIDES_OUT
        if args.check:
            return check(out, generate_cdn_slides)
        generate_cdn_slides(out)
        return 0
    args.out = args.out or DEFAULT_OUT
    if args.check:
        return check(args.out)
    only = {int(v) for v in args.only.split(',')} if args.only else None
    generate(args.out, only=only)
    return 0


if __name__ == '__main__':
    Image.MAX_IMAGE_PIXELS = None
    sys.exit(main())
