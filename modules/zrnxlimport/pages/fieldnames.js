'use strict';
// Field names as the pages compare them, and the lists of a field description
// (the JSON object the module injects: one member per field, keyed by the
// upper-cased name, each { name, desc, type, size, index?, dest? }).

// Only Latin and Cyrillic letters and digits, upper-cased.
function get_field_name(name) {
  return String(name === undefined || name === null ? '' : name)
    .replace(/[^0-9a-zа-яё]/gi, '')
    .toUpperCase();
}

// One normalised name contains the other. A name with nothing left after
// normalising (a title of signs only) matches nothing: it would match all.
function match_field_names(a, b) {
  const na = get_field_name(a);
  const nb = get_field_name(b);
  if (!na || !nb) return false;
  return na.indexOf(nb) >= 0 || nb.indexOf(na) >= 0;
}

// The field objects of a description, in key order.
function get_field_list(desc) {
  if (!desc) return [];
  return Object.keys(desc).sort().map((key) => desc[key]);
}

// The entries whose label matches the field's name.
function get_name_fields(field, list) {
  if (!field) return [];
  return list.filter((entry) => match_field_names(entry.desc, field.name));
}

// The entries of the field's type that are not smaller than it.
function get_type_fields(field, list) {
  if (!field) return [];
  return list.filter((entry) => entry.type === field.type && Number(entry.size) >= Number(field.size));
}

// The entries whose label or name contains the text (letter case ignored).
function filter_field_list(list, text) {
  if (!text) return list;
  const wanted = String(text).toLowerCase();
  return list.filter(
    (entry) =>
      String(entry.desc || '').toLowerCase().indexOf(wanted) >= 0 ||
      String(entry.name || '').toLowerCase().indexOf(wanted) >= 0
  );
}

module.exports = {
  get_field_name,
  match_field_names,
  get_field_list,
  get_name_fields,
  get_type_fields,
  filter_field_list,
};
