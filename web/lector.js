// The page's screen-reader mode, run inside the program's module before page.js: with ?lector in
// the address (or the checkbox beside the canvas, which reloads the page with it), every line the
// game says goes to a live log outside the canvas, which NVDA, JAWS, VoiceOver and Orca read as it
// grows; the canvas is hidden from them, and a text field takes the keys and shows the reply as
// it is typed. Once it ends (Enter, or the game's next line) the reply stays at the end of its
// question's line, as the terminal's line mode leaves it.
var MarzaLector = (function () {
  'use strict';
  const kMostLines = 500;  // of the log; older lines go
  const on = /[?&]lector(=1|&|$)/.test(location.search);
  // The question waiting for its reply, and the reply as typed so far.
  const open = {question: null, reply: ''};

  function $(id) { return document.getElementById(id); }

  // The address with ?lector added or taken out, the rest of it kept.
  function addressWith(wanted) {
    const parts = location.search.replace(/^\?/, '').split('&')
        .filter((part) => part !== '' && part !== 'lector' && part !== 'lector=1');
    if (wanted) parts.push('lector');
    return location.pathname + (parts.length ? '?' + parts.join('&') : '') + location.hash;
  }

  // The reply typed is added to its question's line (or, with none open, to a line of its own),
  // whole: a live log reads what is added, and the field has said each key already.
  function endReply() {
    const reply = open.reply;
    const question = open.question;
    open.question = null;
    open.reply = '';
    const log = $('registro');
    if (reply === '' || !log) return;
    const shown = document.createElement('span');
    shown.className = 'respuesta';
    shown.textContent = reply;
    if (question && question.isConnected) {
      question.appendChild(shown);
    } else {
      const entry = document.createElement('p');
      entry.appendChild(shown);
      log.appendChild(entry);
    }
  }

  function line(text, question) {
    const log = $('registro');
    if (!log) return;
    endReply();
    const entry = document.createElement('p');
    entry.textContent = text;
    if (question) entry.className = 'pregunta';
    log.appendChild(entry);
    while (log.childElementCount > kMostLines) log.removeChild(log.firstElementChild);
    entry.scrollIntoView({block: 'end'});
    if (question) $('orden').value = '';
    if (question) open.question = entry;
  }

  function echo(text) {
    const field = $('orden');
    if (!field) return;
    if (text === '\r') {
      endReply();
      field.value = '';
      return;
    }
    open.reply = text === '\b' ? Array.from(open.reply).slice(0, -1).join('') : open.reply + text;
    field.value = open.reply;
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
