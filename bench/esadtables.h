// SPDX-License-Identifier: GPL-3.0-or-later
// The tables of a declaration filled in every box, of n goods items, as the
// ESADout_CU writer (gtd.xmlmap.mapping.document_text) takes them; Python text
// that defines bench_tables(n) for the benchmarks that export or open one.
#pragma once

inline const char *const EsadBenchTablesScript = R"(
import datetime
def bench_tables(n):
    head = {'ND': '10702030/020625/0100%03d' % (n % 1000), 'G011': 'ИМ', 'G012': '40', 'G17A': 'RU',
            'G17B': 'РОССИЯ', 'G05': n, 'G06': 25, 'G022': 'Shanghai Screws Ltd', 'G0231': 'CN',
            'G023CITY': 'Shanghai', 'G082': 'ООО Ромашка', 'G081': '7701234567/770101001',
            'G0831': 'RU', 'G142': 'ООО Ромашка', 'G141': '7701234567/770101001', 'G11': 'CN',
            'G15A': 'CN', 'G15': 'КИТАЙ', 'G16': 'КИТАЙ', 'G19': '1', 'G202': 'FOB', 'G204': 'ШАНХАЙ',
            'G221': '840', 'G222': 15005.25, 'G23': 92.5, 'G24': '01', 'G29': '10702070',
            'G541FIO': 'Иванов', 'G5441NM': 'Иван', 'G542': datetime.date(2025, 6, 2)}
    goods = [{'G32': g, 'G31_1': 'Кофе жареный в зёрнах, партия %d; ' % g * 6, 'G33': '0901210000',
              'G34': 'BR', 'G35': 100.5 + g, 'G38': 98.25 + g, 'G42': 1234.56 * g, 'G45': 114196.8 * g,
              'G361': 'ОО', 'G362': 'ОО', 'G363': '-', 'G364': 'ОО', 'G315A': 10.0 * g, 'G31_71': '796',
              'G31_2': 5, 'G37_1': '40', 'G37_2': '00', 'G37_3': '000'} for g in range(1, n + 1)]
    docs = [{'G32': g, 'G441': '03011', 'G442': 'CNT-%d' % g, 'G443': datetime.date(2025, 1, 10)}
            for g in range(1, n + 1)]
    pays = [{'G32': g, 'G471': '2010', 'G472': 114196.8 * g, 'G473': '5', 'G474': 5709.84 * g,
             'G475': 'ИУ'} for g in range(1, n + 1)]
    return {'DBRHEAD.DBF': [head], 'DBRTOVAR.DBF': goods, 'DBRTECHD.DBF': docs, 'DBRPLATR.DBF': pays}
)";
