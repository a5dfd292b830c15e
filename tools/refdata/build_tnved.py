#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the nomenclature database tnved.db3 from the table structure and the sources kept in the tree.

The tree and the goods codes come from resources/reference/tnved/tnved-2022.tsv.gz (the public
nomenclature directory, converted once by convert_tnved.py): version 2022, the edition of 2022 with
the changes to 2023, valid to 2099-12-31, and a small earlier version 2017 (section I only) for the
version rules. The rate tables come from the authored sample of resources/reference/tnved/rates/:
illustrative values, never the tariff's. Nothing is downloaded. The file is plain SQLite: the program
opens it read-only.
"""
import argparse
import gzip
import json
import os
import sys

from build_nsi import BuildError, Loader, create_table, quote, read_tsv, write_database

MAIN_VERSION = 2022
EARLY_VERSION = 2017
VERSIONS = [
    {'VERSION': MAIN_VERSION, 'NAME': 'ТН ВЭД ЕАЭС 2022',
     'DESCRIPTION': 'ТН ВЭД ЕАЭС, редакция 2022 года с изменениями по август 2023 года',
     'DBEGIN': '2022-01-01', 'DEND': '2099-12-31'},
    {'VERSION': EARLY_VERSION, 'NAME': 'ТН ВЭД ЕАЭС 2017',
     'DESCRIPTION': 'Ранняя версия (только раздел I) для проверки правил версий',
     'DBEGIN': '2017-01-01', 'DEND': '2021-12-31'},
]
DATA_VERSION = '2023.08.09 названия официальные, ставки учебные'

# The database's own indexes beyond the keys: the tree's expansions and code lookups,
# the goods codes and the rate rows of one sign.
EXTRA_INDEXES = [
    ('TnvTree', ['VERSION', 'LEVEL', 'ID']),
    ('TnvTree', ['CODE', 'VERSION']),
    ('Tnved4', ['VERSION', 'CODE']),
    ('Tnvedall', ['VERSION', 'PRIZNAK', 'CODEMIN']),
]

ROMAN = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X', 'XI', 'XII', 'XIII', 'XIV', 'XV',
         'XVI', 'XVII', 'XVIII', 'XIX', 'XX', 'XXI', 'XXII', 'XXIII', 'XXIV', 'XXV', 'XXVI', 'XXVII',
         'XXVIII', 'XXIX', 'XXX']


def read_nomenclature(path):
    with gzip.open(path, 'rt', encoding='utf-8') as f:
        rows = []
        for n, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            cells = line.split('\t')
            if len(cells) != 4 or cells[0] not in 'SGHC':
                raise BuildError('%s line %d: not a nomenclature entry' % (path, n))
            rows.append(tuple(cells))
    return rows


def tree_and_goods(entries, version, dend=None):
    """TnvTree and Tnved4 rows of one version, numbered in tree order."""
    tree, goods = [], []
    for kind, code, dbegin, name in entries:
        n = len(tree) + 1
        if kind == 'S':
            tree.append({'VERSION': version, 'ID': n, 'CODE': None, 'LEVEL': 2,
                         'TEXT': 'РАЗДЕЛ %s. %s' % (ROMAN[int(code) - 1], name)})
        elif kind == 'G':
            tree.append({'VERSION': version, 'ID': n, 'CODE': None, 'LEVEL': 3,
                         'TEXT': 'ГРУППА %s. %s' % (code, name)})
        else:
            tree.append({'VERSION': version, 'ID': n, 'CODE': code, 'LEVEL': 4 if kind == 'H' else 5,
                         'TEXT': name})
            goods.append({'VERSION': version, 'CODE': code, 'KR_NAIM': name, 'DBEGIN': dbegin,
                          'DEND': dend})
    return tree, goods


def expand(rows, codes, field='CODE', version_field='VERSION', one_per_code=False):
    """Rows whose code is a beginning of codes become one row per goods code of the main version;
    with one_per_code the row of the longest beginning wins for each code."""
    out = []
    if one_per_code:
        rows = sorted(rows, key=lambda r: len(r[field]))
    for r in rows:
        start = r[field]
        matched = [c for c in codes if c.startswith(start)]
        if not matched:
            raise BuildError('the sample names %s, which no goods code begins with' % start)
        for c in matched:
            row = dict(r)
            row[field] = c
            row.setdefault(version_field, MAIN_VERSION)
            out.append(row)
    if one_per_code:
        out = list({r[field]: r for r in out}.values())
    return out


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--schema', required=True, help='resources/schema/tnved.json')
    p.add_argument('--sources', required=True, help='resources/reference/tnved')
    p.add_argument('--out', required=True)
    a = p.parse_args(argv)

    with open(a.schema, encoding='utf-8') as f:
        schema = json.load(f)
    entries = read_nomenclature(os.path.join(a.sources, 'tnved-2022.tsv.gz'))
    rates = os.path.join(a.sources, 'rates')

    def fill(db):
        for t in schema['tables']:
            create_table(db, t)
        for table, fields in EXTRA_INDEXES:
            db.execute('create index %s on %s (%s)' % (
                quote('ix_%s_%s' % (table, '_'.join(fields).lower())), quote(table),
                ', '.join(quote(f) for f in fields)))
        loader = Loader(db, schema, {})
        loader.insert('tnved_version', [{'version': DATA_VERSION}])
        loader.insert('tnved_versions', VERSIONS)
        tree, goods = tree_and_goods(entries, MAIN_VERSION)
        # the earlier version: section I only, in force until its end
        first = [e for i, e in enumerate(entries) if i == 0 or
                 not any(x[0] == 'S' for x in entries[1:i + 1])]
        early_tree, early_goods = tree_and_goods(
            [(k, c, '2017-01-01', n) for k, c, d, n in first], EARLY_VERSION, '2021-12-31')
        loader.insert('TnvTree', tree + early_tree)
        loader.insert('Tnved4', goods + early_goods)
        codes = [g['CODE'] for g in goods if len(g['CODE']) == 10]
        loader.insert('Tnved', expand(read_tsv(os.path.join(rates, 'Tnved.tsv')), codes, one_per_code=True))
        loader.insert('tnvedcu', expand(read_tsv(os.path.join(rates, 'TnvedCU.tsv')), codes))
        loader.insert('TnvedCC', expand(read_tsv(os.path.join(rates, 'TnvedCC.tsv')), codes, 'Code'))
        loader.insert('tp_prim', expand(read_tsv(os.path.join(rates, 'tp_prim.tsv')), codes))
        for name in ('Tnvedall', 'Tnvlook', 'tnAddInf'):
            loader.insert(name, read_tsv(os.path.join(rates, name + '.tsv')))
        db.commit()
        db.execute('analyze')

    return write_database(a.out, 'build_tnved', fill)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
