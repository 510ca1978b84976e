// The page's screen-reader mode, run inside the program's module before page.js: with ?lector in
// the address (or the checkbox beside the canvas, which reloads the page with it), every line the
// game says goes to a live log outside the canvas, which NVDA, JAWS, VoiceOver and Orca read as it
// grows; the canvas is hidden from them, and a text field takes the keys and shows the reply as
// it is typed.
var MarzaLector = (function () {
  'use strict';
  const kMostLines = 500;  // of the log; older lines go
  const on = /[?&]lector(=1|&|$)/.test(location.search);

  function $(id) { return document.getElementById(id); }

  // The address with ?lector added or taken out, the rest of it kept.
  function addressWith(wanted) {
    const parts = location.search.replace(/^\?/, '').split('&')
        .filter((part) => part !== '' && part !== 'lector' && part !== 'lector=1');
    if (wanted) parts.push('lector');
    return location.pathname + (parts.length ? '?' + parts.join('&') : '') + location.hash;
  }

  function line(text, question) {
    const log = $('registro');
    if (!log) return;
    const entry = document.createElement('p');
    entry.textContent = text;
    if (question) entry.className = 'pregunta';
    log.appendChild(entry);
    while (log.childElementCount > kMostLines) log.removeChild(log.firstElementChild);
    entry.scrollIntoView({block: 'end'});
    if (question) $('orden').value = '';
  }

  function echo(text) {
    const field = $('orden');
    if (!field) return;
    if (text === '\r') field.value = '';
    else if (text === '\b') field.value = field.value.slice(0, -1);
    else field.value += text;
  }

  window.addEventListener('DOMContentLoaded', () => {
    const box = $('lector-casilla');
    box.checked = on;
    box.addEventListener('change', () => location.assign(addressWith(box.checked)));
    if (!on) return;
    $('lector').hidden = false;
    $('pantalla').setAttribute('aria-hidden', 'true');
    $('orden').focus();
  });

  return {
    on: on,
    say: line,
    echo: echo,
  };
})();
window.MarzaLector = MarzaLector;
