# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the built tnved.db3 is consistent: the tree, the goods codes, the versions and the sample."""
import datetime
import os
import sqlite3
import unittest

DB = os.environ.get('TNVED_DB', '')


class BuiltTnved(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = sqlite3.connect('file:%s?mode=ro' % DB, uri=True)

    @classmethod
    def tearDownClass(cls):
        cls.db.close()

    def one(self, sql, *args):
        return self.db.execute(sql, args).fetchone()[0]

    def test_the_whole_nomenclature_in_the_main_version(self):
        counts = dict(self.db.execute('select level, count(*) from tnvtree where version = 2022 group by level'))
        self.assertEqual(counts, {2: 22, 3: 96, 4: 957, 5: 12715})
        self.assertEqual(self.one('select count(*) from tnved4 where version = 2022 and length(code) = 10'), 12715)

    def test_every_tree_code_is_a_goods_code(self):
        self.assertEqual(self.one('select count(*) from tnvtree t where t.code is not null and not exists '
                                  '(select 1 from tnved4 g where g.version = t.version and g.code = t.code)'), 0)
        self.assertEqual(self.one('select count(*) from tnvtree where code is null and level > 3'), 0)

    def test_tree_rows_are_numbered_in_order_per_version(self):
        for version, count, first, last in self.db.execute(
                'select version, count(*), min(id), max(id) from tnvtree group by version'):
            self.assertEqual((first, last), (1, count), version)

    def test_a_version_is_valid_today_and_the_earlier_one_ended(self):
        today = datetime.date.today().isoformat()
        self.assertEqual(self.one('select count(*) from tnved_versions where dbegin <= ? and ? <= dend',
                                  today, today), 1)
        self.assertEqual(self.one("select count(*) from tnved_versions where dend < '2022-01-01'"), 1)

    def test_the_sample_holds_every_sign_the_rate_texts_know(self):
        row = self.db.execute('select * from tnved limit 1')
        names = [d[0].upper() for d in row.description]
        for column in ('IMP', 'EXP', 'AKC', 'NDS', 'DEPOSIT', 'IMPDEMP', 'FEES', 'NOPREF', 'LICEXP', 'LICIMP',
                       'KVOTAEXP', 'KVOTAIMP', 'SAFETY', 'STRATEG', 'DOUBLE', 'REG', 'MARK', 'PREF92',
                       'TRACE', 'PENEXP', 'PENIMP'):
            self.assertIn(column, names)
            self.assertGreater(self.one('select count(*) from tnved where %s is not null and %s <> 0'
                                        % (column, column)), 0, column)
        self.assertGreater(self.one('select count(*) from tnved where klass & 1'), 0)
        self.assertGreater(self.one('select count(*) from tnved where klass & 2'), 0)
        signs = {r[0] for r in self.db.execute('select distinct priznak from tnvedall')}
        self.assertTrue({0, 1, 2, 3, 15, 30}.issubset(signs), signs)
        self.assertGreater(self.one('select count(*) from tnvedall where prim > 0'), 0)
        self.assertGreater(self.one('select count(*) from tnvedall where cu is not null'), 0)
        for sign in (50, 53):
            self.assertGreater(self.one('select count(*) from tnvlook where priznak = ?', sign), 0)
        self.assertGreater(self.one("select count(*) from tnvlook where code = 'DEF'"), 0)
        for table in ('tnvedcu', 'tnvedcc', 'tp_prim', 'tnaddinf'):
            self.assertGreater(self.one('select count(*) from %s' % table), 0, table)

    def test_sample_rates_lie_on_goods_codes(self):
        for table in ('tnved', 'tnvedcu', 'tnvedcc', 'tp_prim', 'tnaddinf'):
            self.assertEqual(self.one('select count(*) from %s r where not exists (select 1 from tnved4 g '
                                      'where g.version = r.version and g.code = r.code)' % table), 0, table)

    def test_the_data_version_says_the_rates_are_a_sample(self):
        self.assertIn('учебн', self.one('select version from tnved_version'))

    def test_indexes_for_the_tree_codes_and_rate_rows(self):
        wanted = {('tnvtree', ('VERSION', 'LEVEL', 'ID')), ('tnvtree', ('CODE', 'VERSION')),
                  ('tnved4', ('VERSION', 'CODE')), ('tnvedall', ('VERSION', 'PRIZNAK', 'CODEMIN'))}
        found = set()
        for table, name in self.db.execute("select tbl_name, name from sqlite_master where type = 'index'"):
            cols = tuple(r[2].upper() for r in self.db.execute('pragma index_info("%s")' % name))
            found.add((table.lower(), cols))
        self.assertTrue(wanted.issubset(found), wanted - found)


if __name__ == '__main__':
    unittest.main()
