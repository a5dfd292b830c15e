#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Converts the public nomenclature directory (JSON of sections, groups, headings and codes) into
the compact file the build reads, resources/reference/tnved/tnved-2022.tsv.gz.

Run by hand once per new edition; the build never reads the JSON. One line per entry in tree
order, tab-separated: kind (S section, G group, H heading, C ten-digit code), code (the section's
number for S), the date in force from (YYYY-MM-DD) and the name as published.
"""
import gzip
import json
import sys


def day(text):
    return (text or '')[:10]


def convert(src, out):
    with open(src, encoding='utf-8') as f:
        sections = json.load(f)
    lines = ['# kind\tcode\tdbegin\tname']
    for s in sections:
        lines.append('S\t%s\t%s\t%s' % (s['chapter'], day(s['date']), s['naim']))
        for g in s.get('groups') or []:
            lines.append('G\t%s\t%s\t%s' % (g['code'], day(g['date']), g['naim']))
            for h in g.get('goods') or []:
                lines.append('H\t%s\t%s\t%s' % (h['code'], day(h['date']), h['naim']))
                for c in h.get('subs') or []:
                    lines.append('C\t%s\t%s\t%s' % (c['code'], day(c['date']), c['naim']))
    for l in lines:
        if l.count('\t') != 3 or '\n' in l:
            raise SystemExit('convert_tnved: a name holds a tab or line break: %r' % l)
    data = ('\n'.join(lines) + '\n').encode('utf-8')
    # no time stamp in the header: the same input gives the same bytes
    with open(out, 'wb') as f:
        with gzip.GzipFile(filename='', mode='wb', fileobj=f, mtime=0, compresslevel=9) as z:
            z.write(data)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        raise SystemExit('usage: convert_tnved.py tnved-2023.json tnved-2022.tsv.gz')
    convert(sys.argv[1], sys.argv[2])
