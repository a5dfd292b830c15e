'use strict';
// Texts for sorting: numbers as eight digits, so that they sort as texts.

function zfill(number, width) {
  let text = String(number);
  while (text.length < width) text = '0' + text;
  return text;
}

function to_string(value) {
  if (value === undefined) return '';
  if (typeof value === 'number') return zfill(value, 8);
  return String(value);
}

function strcmp(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Compares two keys of `object` by their entries' member.
function get_sort_cb(object, member, descending) {
  return (a, b) => {
    const result = strcmp(to_string(object[a][member]), to_string(object[b][member]));
    return descending ? -result : result;
  };
}

module.exports = { zfill, to_string, strcmp, get_sort_cb };
