'use strict';
// The mapping page's program: the application on the data the module put
// into window.xlimport_source and window.xlimport_dest.
const React = require('react');
const ReactDOM = require('react-dom/client');
const { MappingApp } = require('./mapping');
const sample = require('./sampledata');

const root = ReactDOM.createRoot(document.getElementById('mapping_root'));
root.render(
  React.createElement(MappingApp, {
    source: window.xlimport_source || sample.source,
    dest: window.xlimport_dest || sample.dest,
  })
);
