// Shown until the page itself is built: the window's own buttons and a
// check that the desktop program answers through its bridge.
const root = document.getElementById('root');
const shell = window.__ORVEX__;

const element = (tag, attributes = {}, text = '') => {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text) node.textContent = text;
  return node;
};

root.append(element('h1', {}, 'QUARNO ORVEX'), element('p', {}, 'The page is not built yet.'));
const status = element('p', { class: 'status' });
root.append(status);

if (shell) {
  root.append(element('div', { class: 'drag', 'data-orvex-drag-region': '' }));
  const controls = element('div', { class: 'controls', role: 'group', 'aria-label': 'Window controls' });
  const button = (label, glyph, action, extra = '') => {
    const b = element('button', { 'aria-label': label, title: label, class: extra }, glyph);
    b.addEventListener('click', action);
    controls.append(b);
  };
  button('Minimize window', '\u2013', () => shell.window.minimize());
  button('Maximize window', '\u25a1', () => shell.window.toggleMaximize());
  button('Close window', '\u2715', () => shell.window.close(), 'close');
  root.append(controls);
  shell.invoke('inventory_request', { request: { command: 'auth', auth: { action: 'config' } } })
    .then((config) => { status.textContent = 'Workspace: ' + JSON.stringify(config); })
    .catch((message) => { status.textContent = 'Request failed: ' + message; });
} else {
  status.textContent = 'Open this page in the desktop program.';
}
