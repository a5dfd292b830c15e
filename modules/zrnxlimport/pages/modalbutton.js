'use strict';
// A modal window over the page (caption with its title and a close button,
// Escape or a click outside it closes it) and a button that opens one. The
// open windows are counted in window.modalwindow_count.
const React = require('react');
const keys = require('./keys');

const h = React.createElement;

function changeModalCount(delta) {
  if (typeof window === 'undefined') return;
  window.modalwindow_count = (window.modalwindow_count || 0) + delta;
}

class ModalWindow extends React.Component {
  constructor(props) {
    super(props);
    this.onKey = this.onKey.bind(this);
  }
  componentDidMount() {
    changeModalCount(1);
    document.addEventListener('keydown', this.onKey, true);
  }
  componentWillUnmount() {
    changeModalCount(-1);
    document.removeEventListener('keydown', this.onKey, true);
  }
  onKey(event) {
    if (event.keyCode === keys.VK_ESCAPE) {
      event.preventDefault();
      event.stopPropagation();
      this.props.onClose();
    }
  }
  render() {
    return h(
      'div',
      {
        className: 'modal_overlay',
        onClick: (event) => {
          // a real click outside the window, not one that bubbled from inside
          if (event.target === event.currentTarget) this.props.onClose();
        },
      },
      h(
        'div',
        { className: 'modal_window', role: 'dialog' },
        h(
          'div',
          { className: 'modal_caption' },
          h('span', { className: 'modal_title' }, this.props.title),
          h('button', { className: 'modal_close', onClick: () => this.props.onClose() }, 'x')
        ),
        h('div', { className: 'modal_body' }, this.props.children)
      )
    );
  }
}

class ModalButton extends React.Component {
  constructor(props) {
    super(props);
    this.state = { open: false };
  }
  render() {
    const close = () => this.setState({ open: false });
    return h(
      React.Fragment,
      null,
      h('button', { className: this.props.className, onClick: () => this.setState({ open: true }) }, this.props.caption),
      this.state.open ? h(ModalWindow, { title: this.props.title, onClose: close }, this.props.render(close)) : null
    );
  }
}

module.exports = { ModalWindow, ModalButton };
