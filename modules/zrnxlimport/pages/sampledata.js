'use strict';
// What the pages show when the module did not give them their data (a page
// opened by itself while it is being developed).
module.exports = {
  fieldname: 'NAIM',
  source: {
    NAIM: { name: 'NAIM', desc: 'NAIM', type: 'C', size: 250, index: 0 },
    KOL: { name: 'KOL', desc: 'KOL', type: 'N', size: 0, index: 1 },
  },
  dest: {
    G312: { name: 'G312', desc: 'Наименование', type: 'C', size: 250 },
    KOL: { name: 'KOL', desc: 'Количество', type: 'N', size: 0 },
  },
};
