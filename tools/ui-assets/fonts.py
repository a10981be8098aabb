"""The window's three fonts: subsets of Inter (SIL OFL 1.1, Debian package
fonts-inter) renamed to the families the window asks for.

Renaming is what the licence asks of a modified version; the subset keeps
the installer small and still covers every letter of the window's Latin
and Cyrillic languages (Turkish, Uzbek with its modifier letter turned
comma, Ukrainian, Kazakh) and the typography they use. The two "Geo"
faces get Inter's single-storey a (its cv11 alternates) baked into the
character map, which gives headings and the Install caption a geometric
voice beside the body text.
"""

import glob
import io
import json
import os

from fontTools import subset
from fontTools.ttLib import TTFont

SOURCE_DIR = '/usr/share/fonts/opentype/inter/'

# (resource id, output file, family, source file, weight, bake single-storey a)
FONTS = [
    (2087, 'qf_text.otf', 'QF Text', 'Inter-Regular.otf', 400, False),
    (2088, 'qf_geo_medium.otf', 'QF Geo Medium', 'InterDisplay-Medium.otf',
     500, True),
    (2090, 'qf_geo_regular.otf', 'QF Geo Regular', 'InterDisplay-Regular.otf',
     400, True),
]


def _ranges(*spans):
    out = set()
    for s in spans:
        if isinstance(s, tuple):
            out.update(range(s[0], s[1] + 1))
        else:
            out.add(s)
    return out


# What every face must hold: checked after subsetting.
REQUIRED = _ranges(
    (0x20, 0x7E), (0xA0, 0xFF),           # Basic Latin, Latin-1
    (0x100, 0x148), (0x14A, 0x17F),       # Latin Extended-A (not U+0149)
    0x2BB, 0x2BC,                         # Uzbek oʻ gʻ, apostrophe
    (0x400, 0x45F),                       # Cyrillic incl. Ukrainian
    0x490, 0x491,                         # Ukrainian ґ
    0x492, 0x493, 0x49A, 0x49B, 0x4A2, 0x4A3, 0x4AE, 0x4AF, 0x4B0, 0x4B1,
    0x4BA, 0x4BB, 0x4D8, 0x4D9, 0x4E8, 0x4E9,  # Kazakh
    0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E,
    0x2026, 0x2039, 0x203A, 0x202F, 0x2022,
    0x20AC, 0x20B4, 0x20B8, 0x20BA, 0x20BD, 0x2116, 0x2122,
)

# What the subset keeps when the source has it: the required set plus
# the neighbours a translator may reach for.
WANTED = REQUIRED | _ranges(
    (0x180, 0x24F),                       # Latin Extended-B
    (0x2B0, 0x2FF),                       # spacing modifier letters
    (0x460, 0x4FF),                       # Cyrillic, rest of the block
    (0x2000, 0x206F),                     # general punctuation
    (0x20A0, 0x20CF),                     # currency signs
    0x2190, 0x2191, 0x2192, 0x2193, 0x2212, 0x2248, 0x2260, 0x2264, 0x2265,
    0xFFFD,
)


def _bake_alternates(font, feature_tag):
    """Point the character map at the single substitutes of a feature."""
    gsub = font['GSUB'].table
    mapping = {}
    for rec in gsub.FeatureList.FeatureRecord:
        if rec.FeatureTag != feature_tag:
            continue
        for index in rec.Feature.LookupListIndex:
            for sub in gsub.LookupList.Lookup[index].SubTable:
                if hasattr(sub, 'mapping'):
                    mapping.update(sub.mapping)
    for table in font['cmap'].tables:
        for code, glyph in list(table.cmap.items()):
            if glyph in mapping:
                table.cmap[code] = mapping[glyph]


def _rename(font, family, weight):
    ps_name = family.replace(' ', '')
    name = font['name']
    # Drop every record that names the original (typographic family and
    # style, unique id, full and PostScript names, WWS names) and the
    # feature names of dropped features.
    name.names = [n for n in name.names
                  if n.nameID in (0, 7, 8, 9, 11, 12, 13, 14)]
    version = 'Version 1.000; subset of Inter 3.019'
    for platform in ((3, 1, 0x409), (1, 0, 0)):
        for nid, text in ((1, family), (2, 'Regular'),
                          (3, ps_name + ';' + version), (4, family),
                          (5, version), (6, ps_name)):
            name.setName(text, nid, *platform)
    os2 = font['OS/2']
    os2.usWeightClass = weight
    os2.fsSelection = (os2.fsSelection & ~0b1100001) | 0b1000000  # REGULAR
    font['head'].macStyle = 0
    if 'CFF ' in font:
        cff = font['CFF '].cff
        cff.fontNames = [ps_name]
        top = cff.topDictIndex[0]
        top.FullName = family
        top.FamilyName = family
        top.Weight = 'Regular' if weight == 400 else 'Medium'


def build(source_path, family, weight, geometric):
    """The subset font file's bytes."""
    font = TTFont(source_path)
    font.recalcTimestamp = False  # keep the source's dates: same bytes
    if geometric:
        _bake_alternates(font, 'cv11')
    options = subset.Options()
    options.layout_features = ['kern', 'liga', 'locl', 'ccmp', 'mark',
                               'mkmk', 'calt', 'case', 'tnum', 'frac']
    options.name_IDs = ['*']
    options.name_languages = ['*']
    options.notdef_outline = True
    options.glyph_names = False
    options.hinting = True
    sub = subset.Subsetter(options)
    sub.populate(unicodes=sorted(WANTED))
    sub.subset(font)
    _rename(font, family, weight)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def missing(data, extra=()):
    """Required code points (and `extra` ones) the font file lacks."""
    cmap = TTFont(io.BytesIO(data)).getBestCmap()
    return sorted(c for c in REQUIRED | set(extra) if c not in cmap)


def _is_cjk(code):
    """Characters the window leaves to the system's CJK font."""
    return (0x2E80 <= code <= 0x9FFF or 0xAC00 <= code <= 0xD7AF or
            0xF900 <= code <= 0xFAFF or 0xFF00 <= code <= 0xFFEF)


def string_table_code_points(strings_dir):
    """Every non-CJK character of the string tables (*.json, any nesting)."""
    def texts(node):
        if isinstance(node, str):
            yield node
        elif isinstance(node, dict):
            for v in node.values():
                yield from texts(v)
        elif isinstance(node, list):
            for v in node:
                yield from texts(v)
    found = set()
    for path in sorted(glob.glob(os.path.join(strings_dir, '*.json'))):
        with open(path, encoding='utf-8') as f:
            for text in texts(json.load(f)):
                found.update(ord(c) for c in text)
    return {c for c in found if c >= 0x20 and not _is_cjk(c)}
