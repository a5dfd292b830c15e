'use strict';
// The field editor page's program, on window.xlimport_fieldname,
// window.xlimport_source and window.xlimport_dest.
const React = require('react');
const ReactDOM = require('react-dom/client');
const { EditField } = require('./editfield');
const sample = require('./sampledata');

const root = ReactDOM.createRoot(document.getElementById('editfield_root'));
root.render(
  React.createElement(EditField, {
    fieldname: window.xlimport_fieldname !== undefined ? window.xlimport_fieldname : sample.fieldname,
    source: window.xlimport_source || sample.source,
    dest: window.xlimport_dest || sample.dest,
  })
);
