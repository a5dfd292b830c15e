'use strict';
// The field editor: the destination fields that suit one column best, those
// of its data type and all of them, filtered by a text; a click maps the
// column ("xlimport_result" with the field's name), "Очистить" clears it,
// Escape leaves it ("???").
const React = require('react');
const fieldnames = require('./fieldnames');
const keys = require('./keys');

const h = React.createElement;

function sendResult(text) {
  if (typeof window.zrn_sendmessage === 'function') window.zrn_sendmessage('xlimport_result', text);
}

// The groups shown for the column: [title, fields], only those with fields.
function field_groups(fieldname, source, dest, filter) {
  const field = (source || {})[String(fieldname || '').toUpperCase()];
  const all = fieldnames.get_field_list(dest);
  const groups = [
    ['Наиболее подходящие поля', fieldnames.get_name_fields(field, all)],
    ['Подходят по типу данных', fieldnames.get_type_fields(field, all)],
    ['Все поля', all],
  ];
  return groups
    .map(([title, list]) => [title, fieldnames.filter_field_list(list, filter)])
    .filter(([, list]) => list.length > 0);
}

class EditField extends React.Component {
  constructor(props) {
    super(props);
    this.state = { filter: '' };
    this.onKey = this.onKey.bind(this);
    this.onClose = this.onClose.bind(this);
  }

  componentDidMount() {
    window.addEventListener('keydown', this.onKey);
    const storage = window.storage;
    if (storage && Array.isArray(storage.events)) {
      storage.events.push(this.onClose);
      try {
        this.saved = (storage.get_data('') || {}).editfield;
      } catch (e) {
        this.saved = null;
      }
    }
  }

  componentWillUnmount() {
    window.removeEventListener('keydown', this.onKey);
  }

  onClose(storage, eventname) {
    if (eventname !== 'close') return true;
    const data = storage.get_data('') || {};
    data.editfield = { clientwidth: window.innerWidth, clientheight: window.innerHeight };
    storage.set_data('', data);
    return true;
  }

  onKey(event) {
    if (event.keyCode === keys.VK_ESCAPE) {
      event.preventDefault();
      sendResult('???');
    }
  }

  render() {
    const groups = field_groups(this.props.fieldname, this.props.source, this.props.dest, this.state.filter);
    return h(
      'div',
      { className: 'editfield' },
      h(
        'div',
        { className: 'bar' },
        h('span', { className: 'fieldname' }, String(this.props.fieldname || '')),
        h('button', { id: 'clear', onClick: () => sendResult('') }, 'Очистить')
      ),
      h('input', {
        id: 'filter',
        type: 'text',
        placeholder: 'Фильтр по наименованию',
        value: this.state.filter,
        onChange: (event) => this.setState({ filter: event.target.value }),
      }),
      groups.map(([title, list]) =>
        h(
          'div',
          { key: title, className: 'group' },
          h('div', { className: 'group_title' }, title, ' ', h('span', { className: 'badge' }, String(list.length))),
          list.map((entry) =>
            h(
              'a',
              {
                key: entry.name,
                href: '#',
                className: 'field',
                'data-name': entry.name,
                onClick: (event) => {
                  event.preventDefault();
                  sendResult(entry.name);
                },
              },
              entry.desc
            )
          )
        )
      )
    );
  }
}

module.exports = { EditField, field_groups };
