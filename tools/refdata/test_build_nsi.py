# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the built nsi.db3 against its table structure and against the iso-codes package."""
import gettext
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

import build_nsi

DB = os.environ.get('NSI_DB', '')
SCHEMA = os.environ.get('NSI_SCHEMA', '../../resources/schema/nsi.json')
SOURCES = os.environ.get('NSI_SOURCES', '../../resources/reference')
ISO = '/usr/share/iso-codes/json'


def short_forms():
    return {(r['TABLE'].upper(), r['CODE'], r['FIELD'].upper()): r['TEXT']
            for r in build_nsi.read_tsv(os.path.join(SOURCES, 'short_forms.tsv'))}


class BuiltNsi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = sqlite3.connect('file:%s?mode=ro' % DB, uri=True)
        with open(SCHEMA, encoding='utf-8') as f:
            cls.schema = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.db.close()

    def test_every_table_with_its_unique_key(self):
        self.assertEqual(len(self.schema['tables']), 87)  # 86 classifiers and PTypes
        for t in self.schema['tables']:
            cols = [r[1] for r in self.db.execute('pragma table_info("%s")' % t['name'])]
            self.assertEqual(len(cols), len([c for c in t['columns'] if not c.get('calculated')]), t['name'])
            key = [f.upper() for f in t['indexes'][0].split(';')]
            auto = [c['name'].upper() for c in t['columns'] if c['type'] == 'autoinc']
            if key == auto:
                continue
            unique = [r for r in self.db.execute('pragma index_list("%s")' % t['name']) if r[2]]
            keys = [[c[2].upper() for c in self.db.execute('pragma index_info("%s")' % r[1])] for r in unique]
            self.assertIn(key, keys, t['name'])

    def test_no_text_wider_than_its_field(self):
        for t in self.schema['tables']:
            for c in t['columns']:
                if c['type'] != 'string' or c.get('calculated'):
                    continue
                (longest,) = self.db.execute('select max(length("%s")) from "%s"' % (c['name'], t['name'])).fetchone()
                self.assertLessEqual(longest or 0, c['size'], '%s.%s' % (t['name'], c['name']))

    def test_every_country_with_its_russian_name(self):
        tr = gettext.translation('iso_3166-1', '/usr/share/locale', ['ru'])
        short = short_forms()
        with open(os.path.join(ISO, 'iso_3166-1.json'), encoding='utf-8') as f:
            iso = json.load(f)['3166-1']
        rows = {r[0]: r[1:] for r in self.db.execute('select KOD, ABC2, ABC3, KRNAIM, ANAIM, KOD_AR from Oksmt')}
        self.assertEqual(len(rows), len(iso))
        for e in iso:
            abc2, abc3, krnaim, anaim, area = rows[e['numeric']]
            self.assertEqual((abc2, abc3, anaim), (e['alpha_2'], e['alpha_3'], e['name']))
            expected = short.get(('OKSMT', e['numeric'], 'KRNAIM'), tr.gettext(e['name']))
            self.assertEqual(krnaim, expected, e['name'])
            self.assertNotEqual(krnaim, e['name'], 'no Russian name for %s' % e['name'])
        self.assertEqual(rows['643'][2], 'Российская Федерация')
        self.assertEqual(sorted(k for k, r in rows.items() if r[4]), ['051', '112', '398', '417', '643'])

    def test_every_current_currency_with_its_russian_name(self):
        tr = gettext.translation('iso_4217', '/usr/share/locale', ['ru'])
        short = short_forms()
        with open(os.path.join(ISO, 'iso_4217.json'), encoding='utf-8') as f:
            iso = [e for e in json.load(f)['4217'] if e['alpha_3'] not in build_nsi.CURRENCIES_LEFT_OUT]
        rows = {r[0]: r[1:] for r in self.db.execute('select KOD, BUK, KRNAIM, MARKED from Valname')}
        self.assertEqual(len(rows), len(iso))
        for e in iso:
            buk, krnaim, _ = rows[e['numeric']]
            self.assertEqual(buk, e['alpha_3'])
            self.assertEqual(krnaim, short.get(('VALNAME', e['numeric'], 'KRNAIM'), tr.gettext(e['name'])))
        self.assertEqual(rows['840'], ('USD', 'Доллар США', 1))
        self.assertEqual(rows['643'][2], 0)  # the rouble has no rate of its own
        for fund in ('XTS', 'XXX', 'BOV', 'CLF'):
            self.assertNotIn(fund, [r[0] for r in rows.values()])

    def test_units_and_authored_tables(self):
        self.assertEqual(self.db.execute('select count(*) from Edizm').fetchone()[0], 30)
        self.assertEqual(self.db.execute("select KRNAIM, SIGN from Edizm where KOD='166'").fetchone(), ('КГ', 1))
        self.assertEqual(self.db.execute("select SIGN from Edizm where KOD='796'").fetchone(), (0,))
        self.assertEqual(self.db.execute('select version from nsi_version').fetchall(), [('учебный набор',)])
        self.assertEqual(self.db.execute('select count(*) from Uslpost').fetchone()[0], 11)
        types = dict(self.db.execute('select ID, ABBR from Types'))
        self.assertEqual((types[1], types[2]), ('ЭК 10', 'ИМ 40'))


class BuildFailures(unittest.TestCase):
    def build(self, sources):
        out = os.path.join(self.tmp, 'nsi.db3')
        r = subprocess.run([sys.executable, 'build_nsi.py', '--schema', SCHEMA, '--sources', sources,
                            '--out', out], capture_output=True, text=True)
        return r, out

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.sources = os.path.join(self.tmp, 'reference')
        shutil.copytree(SOURCES, self.sources)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_name_too_long_without_short_form_names_it(self):
        path = os.path.join(self.sources, 'short_forms.tsv')
        with open(path, encoding='utf-8') as f:
            lines = [l for l in f if not l.startswith('Oksmt\t418\t')]
        with open(path, 'w', encoding='utf-8') as f:
            f.writelines(lines)
        r, out = self.build(self.sources)
        self.assertEqual(r.returncode, 1)
        self.assertIn('Oksmt 418: KRNAIM', r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_authored_text_too_long_fails(self):
        with open(os.path.join(self.sources, 'nsi', 'Uslpost.tsv'), 'a', encoding='utf-8') as f:
            f.write('12\tXXXX\tXXX\tx\n')
        r, out = self.build(self.sources)
        self.assertEqual(r.returncode, 1)
        self.assertIn('Uslpost', r.stderr)
        self.assertIn('KODS "XXXX"', r.stderr)
        self.assertFalse(os.path.exists(out))


if __name__ == '__main__':
    unittest.main()
