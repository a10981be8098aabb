#!/usr/bin/python3
"""Lays every picture of a manifest on a checkerboard, labelled with its
id, for review by eye.

    /usr/bin/python3 tools/ui-assets/contact_sheet.py [--root resources/ui]
        [--zoom 1] [--only-small] OUT.png

Each picture is shown at its design size times --zoom (a 2x file is
shown at half its pixels times the zoom, so 1x and 2x members of a pair
line up); --native shows every file at its own pixel size instead.
"""

import argparse
import json
import os

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
LABEL_FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'


def checker(w, h, cell=8):
    im = Image.new('RGBA', (w, h), (236, 236, 240, 255))
    d = ImageDraw.Draw(im)
    for y in range(0, h, cell):
        for x in range((y // cell % 2) * cell, w, 2 * cell):
            d.rectangle([x, y, x + cell - 1, y + cell - 1],
                        fill=(206, 206, 214, 255))
    return im


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--root', default=os.path.join(HERE, '..', '..',
                                                   'resources', 'ui'))
    ap.add_argument('--zoom', type=float, default=1.0)
    ap.add_argument('--native', action='store_true')
    ap.add_argument('--only-small', action='store_true',
                    help='leave out the full-window pictures')
    ap.add_argument('--width', type=int, default=1700)
    args = ap.parse_args()

    with open(os.path.join(args.root, 'manifest.json')) as f:
        rows = json.load(f)['resources']
    items = []
    for r in rows:
        if r.get('type') == 'FONT':
            continue
        files = [r['file']] if r.get('type') != 'ICON' else \
            [i['file'] for i in r['images']]
        for fn in files:
            im = Image.open(os.path.join(args.root, fn)).convert('RGBA')
            if args.only_small and im.size[0] >= 802:
                continue
            scale = r.get('scale', 1)
            z = args.zoom if args.native else args.zoom / scale
            size = (max(1, round(im.size[0] * z)),
                    max(1, round(im.size[1] * z)))
            if size != im.size:
                im = im.resize(size, Image.NEAREST if z >= 1 else
                               Image.LANCZOS)
            label = '%d %s%s' % (r['id'], r.get('theme', ''),
                                 ' %dx' % scale if 'scale' in r else
                                 ' ' + os.path.basename(fn))
            items.append((label, im))

    font = ImageFont.truetype(LABEL_FONT, 12)
    pad, label_h = 10, 16
    x = y = pad
    row_h = 0
    placed = []
    for label, im in items:
        w = max(im.size[0], 70)
        if x + w > args.width and x > pad:
            x, y = pad, y + row_h + pad
            row_h = 0
        placed.append((x, y, label, im))
        x += w + pad
        row_h = max(row_h, im.size[1] + label_h)
    sheet = Image.new('RGBA', (args.width, y + row_h + pad),
                      (255, 255, 255, 255))
    d = ImageDraw.Draw(sheet)
    for x, y, label, im in placed:
        sheet.alpha_composite(checker(*im.size), (x, y + label_h))
        sheet.alpha_composite(im, (x, y + label_h))
        d.text((x, y), label, font=font, fill=(30, 30, 30, 255))
    sheet.convert('RGB').save(args.out)
    print('%s: %d pictures, %dx%d' % (args.out, len(items), *sheet.size))


if __name__ == '__main__':
    main()
