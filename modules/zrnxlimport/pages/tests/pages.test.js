'use strict';
// The page modules under node: the name rules, the sorting texts, the
// automatic matching and what the two applications render.
const test = require('node:test');
const assert = require('node:assert');
const React = require('react');
const { renderToStaticMarkup } = require('react-dom/server');
const fieldnames = require('../fieldnames');
const strutils = require('../strutils');
const { MappingApp, propose_mapping, visible_keys } = require('../mapping');
const { EditField, field_groups } = require('../editfield');

const f = (name, desc, type, size, extra) => Object.assign({ name, desc, type, size }, extra || {});

test('names normalise to letters and digits, and match by containing', () => {
  const cases = [
    // a, b, match
    ['Кол-во мест', 'КОЛВО МЕСТ', true],
    ['g31_1', 'G311', true],
    ['Вес брутто, кг', 'вес', true],
    ['Наименование', 'Цена', false],
    ['№', 'Цена', false], // nothing left of a title of signs: no match with everything
    ['', '', false],
  ];
  for (const [a, b, expected] of cases)
    assert.strictEqual(fieldnames.match_field_names(a, b), expected, `${a} / ${b}`);
  assert.strictEqual(fieldnames.get_field_name('Ёлка-2 (шт.)'), 'ЁЛКА2ШТ');
});

test('type fields keep those of the same type not smaller than the field', () => {
  const list = [f('A', 'a', 'C', 10), f('B', 'b', 'C', 50), f('C', 'c', 'N', 50)];
  assert.deepStrictEqual(
    fieldnames.get_type_fields(f('X', 'x', 'C', 20), list).map((e) => e.name),
    ['B']
  );
  assert.deepStrictEqual(fieldnames.filter_field_list(list, 'B').map((e) => e.name), ['B']);
  assert.strictEqual(fieldnames.filter_field_list(list, '').length, 3);
});

test('numbers sort as eight-digit texts', () => {
  assert.strictEqual(strutils.to_string(7), '00000007');
  assert.strictEqual(strutils.to_string(undefined), '');
  const source = { A: { index: 10 }, B: { index: 9 }, C: { index: 100 } };
  assert.deepStrictEqual(Object.keys(source).sort(strutils.get_sort_cb(source, 'index', false)), ['B', 'A', 'C']);
  assert.deepStrictEqual(Object.keys(source).sort(strutils.get_sort_cb(source, 'index', true)), ['C', 'A', 'B']);
});

test('the automatic matching proposes by key, then by name, never for a mapped field', () => {
  const source = {
    KOL: f('KOL', 'KOL', 'N', 0),
    'ВЕС НЕТТО': f('ВЕС НЕТТО', 'ВЕС НЕТТО', 'N', 0),
    NAIM: f('NAIM', 'NAIM', 'C', 100, { dest: 'G312' }),
    PRICE: f('PRICE', 'PRICE', 'N', 0),
  };
  const dest = {
    KOL: f('KOL', 'Количество', 'N', 0),
    G38: f('G38', 'Вес нетто', 'N', 0),
    NAIM: f('NAIM', 'Другое', 'C', 100),
  };
  assert.deepStrictEqual(propose_mapping(source, dest), [
    { name: 'KOL', dest: 'KOL' },
    { name: 'ВЕС НЕТТО', dest: 'G38' },
  ]);
});

test('rows follow the search, upper-cased, and the sort', () => {
  const source = { AB: f('AB', 'b', 'C', 1, { index: 1 }), CD: f('CD', 'a', 'C', 1, { index: 0 }) };
  assert.deepStrictEqual(visible_keys(source, '', 'desc', false), ['CD', 'AB']);
  assert.deepStrictEqual(visible_keys(source, 'a', 'index', false), ['AB']);
});

test('the mapping page shows each column with its chooser, titles unchanged', () => {
  const source = { 'A"B\\C': f('A"B\\C', 'A"B\\C', 'C', 5, { index: 2, dest: 'X' }) };
  const dest = { X: f('X', 'Икс', 'C', 5), Y: f('Y', 'Альфа', 'C', 5) };
  const html = renderToStaticMarkup(React.createElement(MappingApp, { source, dest }));
  assert.match(html, /<td class="position">3<\/td><td class="name">A&quot;B\\C<\/td>/);
  // "Не задано" first, then the destinations by label
  assert.match(html, /<option value="_">Не задано<\/option><option value="Y">Альфа<\/option><option value="X" selected="">Икс/);
  for (const text of ['Позиция', 'Наименование', 'Соответствие', 'Подобрать соответствие '])
    assert.ok(html.includes(text), text);
});

test('the field editor shows the groups that have fields', () => {
  const source = { 'КОЛ': f('КОЛ', 'КОЛ', 'N', 10) };
  const dest = {
    G41: f('G41', 'Кол-во', 'N', 10),
    G42: f('G42', 'Цена', 'N', 5),
    G31: f('G31', 'Описание', 'C', 250),
  };
  const titles = (groups) => groups.map(([title, list]) => [title, list.map((e) => e.name)]);
  assert.deepStrictEqual(titles(field_groups('кол', source, dest, '')), [
    ['Наиболее подходящие поля', ['G41']],
    ['Подходят по типу данных', ['G41']], // G42 is smaller than the column
    ['Все поля', ['G31', 'G41', 'G42']],
  ]);
  assert.deepStrictEqual(titles(field_groups('кол', source, dest, 'цена')), [['Все поля', ['G42']]]);
  const html = renderToStaticMarkup(React.createElement(EditField, { fieldname: 'кол', source, dest }));
  assert.ok(html.includes('placeholder="Фильтр по наименованию"'));
  assert.ok(html.includes('Очистить'));
});
