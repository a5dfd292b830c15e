#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the reference database nsi.db3 from the table structure and the sources kept in the tree.

Countries and currencies come from Debian's iso-codes (names in Russian from its message
catalogues), units of measure from the OKEI extract, everything else from the small authored TSV
files of resources/reference/nsi/. Nothing is downloaded. A text that does not fit its field and
has no authored short form that fits stops the build with its table, code and field: nothing is
cut silently.
"""
import argparse
import csv
import gettext
import json
import os
import sqlite3
import sys
import tempfile

# Not money: fund codes, bond units, precious metals, the test and "no currency" codes.
CURRENCIES_LEFT_OUT = {
    'BOV', 'CHE', 'CHW', 'CLF', 'COU', 'MXV', 'USN', 'UYI', 'UYW', 'XSU', 'XUA',
    'XBA', 'XBB', 'XBC', 'XBD', 'XAU', 'XAG', 'XPD', 'XPT', 'XTS', 'XXX',
}

# Members of the Eurasian Economic Union and the code of that area in EK_AR.
EAEU_MEMBERS = {'051', '112', '398', '417', '643'}
EAEU_AREA = '01'


class BuildError(Exception):
    pass


def column_type(col):
    """The SQLite type the program's own SQLite dialect gives the column."""
    t = col['type']
    if t == 'string':
        return 'varchar(%d)' % (col.get('size') or 250)
    return {
        'memo': 'text', 'date': 'date', 'datetime': 'timestamp', 'float': 'double precision',
        'smallint': 'smallint', 'integer': 'integer', 'boolean': 'boolean', 'blob': 'blob',
        'guid': 'varchar(38)', 'autoinc': 'integer primary key autoincrement',
    }[t]


def quote(name):
    return '"' + name.replace('"', '""') + '"'


def create_table(db, table):
    cols = [c for c in table['columns'] if not c.get('calculated')]
    db.execute('create table %s (%s)' % (quote(table['name']), ', '.join(
        '%s %s' % (quote(c['name']), column_type(c)) for c in cols)))
    by_name = {c['name'].upper(): c['name'] for c in cols}
    auto = [c['name'].upper() for c in cols if c['type'] == 'autoinc']
    for i, index in enumerate(table['indexes']):
        fields = [f for f in index.split(';') if f]
        if not fields or (len(fields) == 1 and fields[0].upper() in auto):
            continue
        try:
            names = [quote(by_name[f.upper()]) for f in fields]
        except KeyError as e:
            raise BuildError('index %s of table %s names an unknown column %s' % (index, table['name'], e))
        db.execute('create %sindex %s on %s (%s)' % (
            'unique ' if i == 0 and not table.get('noPrimary') else '',
            quote('ix_%s_%d' % (table['name'], i)), quote(table['name']), ', '.join(names)))


class Loader:
    def __init__(self, db, schema, short_forms):
        self.db = db
        self.tables = {t['name'].upper(): t for t in schema['tables']}
        self.short = short_forms
        self.used_short = set()

    def table(self, name):
        t = self.tables.get(name.upper())
        if not t:
            raise BuildError('no table %s in the structure' % name)
        return t

    def fit(self, table, code, field, text):
        """The text, or its authored short form when it is too long or missing; fails otherwise."""
        col = next(c for c in table['columns'] if c['name'].upper() == field.upper())
        size = col.get('size') if col['type'] == 'string' else None
        key = (table['name'].upper(), code, field.upper())
        if key in self.short:
            self.used_short.add(key)
            text = self.short[key]
        if text is None:
            raise BuildError('%s %s: no Russian text for %s and no short form' % (table['name'], code, field))
        if size and len(text) > size:
            raise BuildError('%s %s: %s "%s" is %d characters, the field holds %d; add a short form'
                             % (table['name'], code, field, text, len(text), size))
        return text

    def insert(self, name, rows):
        t = self.table(name)
        cols = {c['name'].upper(): c for c in t['columns'] if not c.get('calculated')}
        for row in rows:
            for f in row:
                if f.upper() not in cols:
                    raise BuildError('table %s has no column %s' % (name, f))
            names = list(row)
            values = [convert(t, cols[f.upper()], row[f], row) for f in names]
            self.db.execute('insert into %s (%s) values (%s)' % (
                quote(t['name']), ', '.join(quote(cols[f.upper()]['name']) for f in names),
                ', '.join('?' * len(names))), values)


def convert(table, col, value, row):
    if value is None or value == '':
        return None
    t = col['type']
    if t in ('smallint', 'integer', 'autoinc'):
        return int(value)
    if t == 'float':
        return float(value)
    if t == 'boolean':
        return 1 if str(value) in ('1', 'true', 'True', 'Да') else 0
    if t == 'string' and col.get('size') and len(value) > col['size']:
        raise BuildError('%s %s: %s "%s" is %d characters, the field holds %d'
                         % (table['name'], '/'.join(str(v) for v in row.values())[:40], col['name'], value,
                            len(value), col['size']))
    return value


def read_tsv(path):
    with open(path, encoding='utf-8', newline='') as f:
        lines = [l for l in f.read().split('\n') if l and not l.startswith('#')]
    header = lines[0].split('\t')
    rows = []
    for n, line in enumerate(lines[1:], 2):
        cells = line.split('\t')
        if len(cells) != len(header):
            raise BuildError('%s line %d: %d cells for %d columns' % (path, n, len(cells), len(header)))
        rows.append(dict(zip(header, (c.replace('\\n', '\n') for c in cells))))
    return rows


def translator(locale_dir, domain):
    try:
        return gettext.translation(domain, locale_dir, ['ru'])
    except OSError:
        raise BuildError('no Russian catalogue %s under %s (package iso-codes)' % (domain, locale_dir))


def russian(tr, text):
    out = tr.gettext(text)
    return out if out != text else None


def countries(loader, iso_json, locale_dir):
    tr = translator(locale_dir, 'iso_3166-1')
    with open(os.path.join(iso_json, 'iso_3166-1.json'), encoding='utf-8') as f:
        entries = json.load(f)['3166-1']
    t = loader.table('Oksmt')
    rows = []
    for e in entries:
        code = e['numeric']
        short = russian(tr, e['name'])
        full = russian(tr, e['official_name']) if 'official_name' in e else None
        rows.append({
            'KOD': code, 'ABC2': e['alpha_2'], 'ABC3': e['alpha_3'],
            'ANAIM': loader.fit(t, code, 'ANAIM', e['name']),
            'KRNAIM': loader.fit(t, code, 'KRNAIM', short),
            'NAIM': loader.fit(t, code, 'NAIM', full or short),
            'KOD_AR': EAEU_AREA if code in EAEU_MEMBERS else None,
        })
    loader.insert('Oksmt', rows)
    return len(rows)


def currencies(loader, iso_json, locale_dir, daily):
    tr = translator(locale_dir, 'iso_4217')
    with open(os.path.join(iso_json, 'iso_4217.json'), encoding='utf-8') as f:
        entries = json.load(f)['4217']
    t = loader.table('Valname')
    rows = []
    for e in sorted(entries, key=lambda e: e.get('numeric', '')):
        if e['alpha_3'] in CURRENCIES_LEFT_OUT or 'numeric' not in e:
            continue
        code = e['numeric']
        rows.append({
            'KOD': code, 'BUK': e['alpha_3'], 'LAT': e['alpha_3'],
            'KRNAIM': loader.fit(t, code, 'KRNAIM', russian(tr, e['name'])),
            'MARKED': 1 if e['alpha_3'] in daily else 0, 'KOL': 1, 'NPP': len(rows) + 1,
        })
    missing = daily - {r['BUK'] for r in rows}
    if missing:
        raise BuildError('daily currencies not in ISO 4217: %s' % ', '.join(sorted(missing)))
    loader.insert('Valname', rows)
    return len(rows)


# Units whose quantity is a weight: SIGN bit 1.
WEIGHT_UNITS = {'162', '163', '166', '168', '306', '841', '845', '852', '859', '861', '863', '865', '867'}


def units(loader, path):
    with open(path, encoding='utf-8', newline='') as f:
        lines = f.read().split('\n')
    # the extract starts with a row of dots
    reader = csv.DictReader([l for l in lines if l and not l.startswith('.')])
    rows = [{'KOD': r['KOD'], 'KRNAIM': r['SHORT_NAME'], 'FNAIM': r['NAME'],
             'SIGN': 1 if r['KOD'] in WEIGHT_UNITS else 0} for r in reader]
    loader.insert('Edizm', rows)
    return len(rows)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--schema', required=True)
    p.add_argument('--sources', required=True, help='resources/reference')
    p.add_argument('--iso-json', default='/usr/share/iso-codes/json')
    p.add_argument('--locale', default='/usr/share/locale')
    p.add_argument('--out', required=True)
    a = p.parse_args(argv)

    with open(a.schema, encoding='utf-8') as f:
        schema = json.load(f)
    short = {}
    for r in read_tsv(os.path.join(a.sources, 'short_forms.tsv')):
        short[(r['TABLE'].upper(), r['CODE'], r['FIELD'].upper())] = r['TEXT']
    daily = {r['BUK'] for r in read_tsv(os.path.join(a.sources, 'daily_currencies.tsv'))}

    def fill(db):
        for t in schema['tables']:
            create_table(db, t)
        loader = Loader(db, schema, short)
        countries(loader, a.iso_json, a.locale)
        currencies(loader, a.iso_json, a.locale, daily)
        units(loader, os.path.join(a.sources, 'units-okei.csv'))
        nsi = os.path.join(a.sources, 'nsi')
        for name in sorted(os.listdir(nsi)):
            if name.endswith('.tsv'):
                loader.insert(name[:-4], read_tsv(os.path.join(nsi, name)))
        unused = set(short) - loader.used_short
        if unused:
            raise BuildError('short forms for rows that do not exist: %s' % sorted(unused))

    return write_database(a.out, 'build_nsi', fill)


def write_database(out, tool, fill):
    """Makes the database `out` by fill(connection) in a temporary file beside it, which takes its
    place only when everything went in; answers the exit status (1 with the reason on stderr)."""
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    fd, tmp = tempfile.mkstemp(suffix='.db3', dir=os.path.dirname(os.path.abspath(out)))
    os.close(fd)
    try:
        db = sqlite3.connect(tmp)
        fill(db)
        db.commit()
        db.close()
        os.chmod(tmp, 0o644)  # mkstemp makes it private; the program folder is read by all
        os.replace(tmp, out)
    except (BuildError, sqlite3.Error) as e:
        os.unlink(tmp)
        print('%s: %s' % (tool, e), file=sys.stderr)
        return 1
    except BaseException:
        os.unlink(tmp)
        raise
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
