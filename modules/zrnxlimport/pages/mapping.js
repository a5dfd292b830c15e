'use strict';
// The mapping application: one row per column of the sheet with a chooser of
// the destination field, a search, sorting by position, name or destination,
// and the automatic matching by names (F4). Every change goes to the import
// window at once as an alert "#xlimport_mapping#name=value;...".
const React = require('react');
const fieldnames = require('./fieldnames');
const strutils = require('./strutils');
const keys = require('./keys');
const { ModalWindow } = require('./modalbutton');
const debug = require('./debug');

const h = React.createElement;
const MAPPING_PREFIX = '#xlimport_mapping#';
const NOT_SET = '_';

function sendMapping(pairs) {
  window.alert(MAPPING_PREFIX + pairs.join(';'));
}

function pageStorage() {
  return typeof window !== 'undefined' && window.storage && typeof window.storage.get_data === 'function'
    ? window.storage
    : null;
}

// The destinations proposed for the source fields not mapped yet: the
// destination of the same key, else the first (in key order) whose label
// matches the source field's name.
function propose_mapping(source, dest) {
  const proposals = [];
  const destList = fieldnames.get_field_list(dest);
  for (const key of Object.keys(source).sort()) {
    const field = source[key];
    if (field.dest) continue;
    let found = null;
    if (Object.prototype.hasOwnProperty.call(dest, key)) found = key;
    else {
      const match = destList.find((entry) => fieldnames.match_field_names(entry.desc, field.name));
      if (match) found = match.name;
    }
    if (found !== null) proposals.push({ name: key, dest: found });
  }
  return proposals;
}

// The source keys shown for the search text, in the order asked.
function visible_keys(source, search, sort, descending) {
  const wanted = String(search || '').toUpperCase();
  return Object.keys(source)
    .filter((key) => !wanted || key.indexOf(wanted) >= 0)
    .sort(strutils.get_sort_cb(source, sort, descending));
}

class MappingApp extends React.Component {
  constructor(props) {
    super(props);
    this.state = {
      source: JSON.parse(JSON.stringify(props.source || {})),
      search: '',
      sort: 'desc',
      descending: false,
      proposals: null,
      debug: false,
    };
    this.storage = pageStorage();
    if (this.storage) {
      try {
        const saved = (this.storage.get_data('') || {}).fieldmapping;
        if (saved && typeof saved === 'object') {
          if (typeof saved.sort === 'string') this.state.sort = saved.sort;
          if (typeof saved.descending === 'boolean') this.state.descending = saved.descending;
        }
      } catch (e) {
        debug('fieldmapping', e);
      }
    }
    this.onKey = this.onKey.bind(this);
    this.onClose = this.onClose.bind(this);
  }

  componentDidMount() {
    document.addEventListener('keydown', this.onKey);
    if (this.storage) this.storage.events.push(this.onClose);
  }

  componentWillUnmount() {
    document.removeEventListener('keydown', this.onKey);
  }

  onClose(storage, eventname) {
    if (eventname !== 'close') return true;
    const data = storage.get_data('') || {};
    data.fieldmapping = { sort: this.state.sort, descending: this.state.descending };
    storage.set_data('', data);
    return true;
  }

  onKey(event) {
    if (event.keyCode === keys.VK_F4) {
      event.preventDefault();
      if (!window.modalwindow_count) this.autoMatch();
    } else if (event.keyCode === keys.VK_F12) {
      event.preventDefault();
      this.setState({ debug: !this.state.debug });
    }
  }

  autoMatch() {
    const proposals = propose_mapping(this.state.source, this.props.dest || {});
    this.setState({ proposals: proposals, proposed: proposals.length > 0 });
  }

  choose(key, value) {
    const source = Object.assign({}, this.state.source);
    const stored = value === NOT_SET ? '' : value;
    source[key] = Object.assign({}, source[key], { dest: stored });
    this.setState({ source: source });
    sendMapping([key + '=' + stored]);
  }

  saveProposals() {
    const source = Object.assign({}, this.state.source);
    const pairs = [];
    for (const p of this.state.proposals) {
      source[p.name] = Object.assign({}, source[p.name], { dest: p.dest });
      pairs.push(p.name + '=' + p.dest);
    }
    this.setState({ source: source, proposals: null });
    if (pairs.length) sendMapping(pairs);
  }

  sortBy(member) {
    this.setState({ sort: member, descending: !this.state.descending });
  }

  saveJson(name, data) {
    try {
      this.storage.set_data(name, data);
    } catch (e) {
      window.alert(e.message);
    }
  }

  renderProposals() {
    const dest = this.props.dest || {};
    const close = () => this.setState({ proposals: null });
    const list = this.state.proposals;
    const body = this.state.proposed
      ? [
          h(
            'table',
            { key: 'list', className: 'proposals' },
            h(
              'tbody',
              null,
              list.map((p, i) =>
                h(
                  'tr',
                  { key: p.name, className: i % 2 ? 'odd' : 'even' },
                  h('td', null, this.state.source[p.name].desc),
                  h('td', null, dest[p.dest] ? dest[p.dest].desc : p.dest),
                  h(
                    'td',
                    null,
                    h(
                      'button',
                      { onClick: () => this.setState({ proposals: list.filter((x) => x !== p) }) },
                      'Удалить'
                    )
                  )
                )
              )
            )
          ),
          h(
            'div',
            { key: 'buttons', className: 'modal_buttons' },
            h('button', { id: 'proposals_save', onClick: () => this.saveProposals() }, 'Сохранить'),
            h('button', { id: 'proposals_cancel', onClick: close }, 'Отмена')
          ),
        ]
      : [
          h('div', { key: 'none', className: 'nothing' }, 'Не найдено соответствие.'),
          h(
            'div',
            { key: 'buttons', className: 'modal_buttons' },
            h('button', { id: 'proposals_close', onClick: close }, 'Закрыть')
          ),
        ];
    return h(ModalWindow, { title: 'Автоматический подбор соответствия', onClose: close }, body);
  }

  render() {
    const source = this.state.source;
    const dest = this.props.dest || {};
    const destKeys = Object.keys(dest).sort(strutils.get_sort_cb(dest, 'desc', false));
    const rows = visible_keys(source, this.state.search, this.state.sort, this.state.descending);
    const link = (member, caption) =>
      h(
        'a',
        {
          href: '#',
          className: 'sortlink' + (this.state.sort === member ? ' current' : ''),
          onClick: (event) => {
            event.preventDefault();
            this.sortBy(member);
          },
        },
        caption
      );
    return h(
      'div',
      { className: 'mapping' },
      h(
        'div',
        { className: 'searchbar' },
        h('input', {
          id: 'search',
          type: 'text',
          value: this.state.search,
          onChange: (event) => this.setState({ search: event.target.value }),
        }),
        h(
          'button',
          { id: 'automatch', onClick: () => this.autoMatch() },
          'Подобрать соответствие ',
          h('b', null, '(F4)')
        ),
        this.state.debug
          ? [
              h('button', { key: 's', onClick: () => this.saveJson('source.json', source) }, 'source save'),
              h('button', { key: 'd', onClick: () => this.saveJson('dest.json', dest) }, 'dest save'),
            ]
          : null,
        h('span', { className: 'badge' }, String(rows.length))
      ),
      h(
        'table',
        { className: 'fields' },
        h(
          'thead',
          null,
          h(
            'tr',
            null,
            h('th', null, link('index', 'Позиция')),
            h('th', null, link('name', 'Наименование')),
            h('th', null, link('dest', 'Соответствие'))
          )
        ),
        h(
          'tbody',
          null,
          rows.map((key, i) => {
            const field = source[key];
            return h(
              'tr',
              { key: key, className: i % 2 ? 'odd' : 'even', 'data-field': key },
              h('td', { className: 'position' }, field.index === undefined ? '' : String(field.index + 1)),
              h('td', { className: 'name' }, field.desc),
              h(
                'td',
                { className: 'dest' },
                h(
                  'select',
                  { value: field.dest ? field.dest : NOT_SET, onChange: (event) => this.choose(key, event.target.value) },
                  h('option', { value: NOT_SET }, 'Не задано'),
                  destKeys.map((d) => h('option', { key: d, value: d }, dest[d].desc))
                )
              )
            );
          })
        )
      ),
      this.state.proposals ? this.renderProposals() : null
    );
  }
}

module.exports = { MappingApp, propose_mapping, visible_keys, MAPPING_PREFIX };
