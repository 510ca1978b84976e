// The page's side of the page backend (web/page_backend.cpp), run inside the program's module:
// the canvas and its scale, the blinking cursor over it, the keyboard's events queued for the
// program (only the keys a screen reads: the rest are the browser's), the keypad and the phone's
// keyboard on a touch screen, the wait that gives the page back to the browser, the bell, the data
// folder kept in the browser's storage (IndexedDB), libsodium loaded for a network match, the
// service worker that keeps the site for offline play, the form that starts a network match and
// the host's link for its rival, the rival told when the page goes, and the end page.
var MarzaPage = (function () {
  'use strict';
  const kImageWidth = 640;
  const kImageHeight = 400;
  const kAspectHeight = 480;  // the PC monitor's 4:3 shape
  const kBlinkMs = 229;       // the VGA cursor's blink, as in the window
  // Each blink costs the browser a frame: after this long without a key or a move the cursor
  // stays lit, so that a page left alone costs what a blank one does.
  const kBlinkForMs = 10000;
  const kCursorRows = 2;      // the underline: the cell's two bottom pixel rows
  const kMostQueued = 256;    // key events waiting for the program; more are dropped
  const kMostKeyName = 64;    // a longer `key` is no key of ours
  const kMostEndLines = 20;   // of what the program said last, shown on the end page
  const kStorageWaitMs = 3000;  // a browser that never answers about its storage is refused
  const kDataFolder = '/datos';
  const kAspectSetting = 'marzabelquintor.aspect';
  const kWholeSetting = 'marzabelquintor.entera';
  // The largest whole scale is kept while its picture fills this much of the page's width or
  // height; below that the picture is the largest that fits, each image pixel still drawn as
  // whole device pixels (the nearest), so that the glyphs stay sharp.
  const kWholeFills = 0.85;
  const kAskedName = 33;  // bytes of the key name the game is asked about, its NUL included
  const kKeypadSide = 100;  // CSS pixels each side of the picture for the keypad, in landscape
  const kKeypadBelow = 280;  // CSS pixels below the picture for the keypad, in portrait
  const kFormSide = 290;  // CSS pixels left of the picture for the open network form, with a mouse
  const kFormSideTouch = 240;  // the same between the keypad's letters and the picture, on a phone
  const kFormGap = 4;  // CSS pixels around the form in its place
  const kFormAbove = 32;  // CSS pixels below the form, with a mouse: the page's buttons' row
  // Of the page's height, what the screen-reader mode's log leaves free above it (its most, 40%,
  // and the buttons' row below it).
  const kLectorFree = 0.55;
  const kRestMs = 4000;  // the settings' buttons fade after the mouse rests this long
  const kCodeLabel = 'Codigo de la partida: ';  // the host's screen, before its code
  const kEndedSetting = 'marzabelquintor.partida-dejada';  // read by address.js

  const page = {
    image: 0,       // the backend's 640 x 400 image: a PC colour a pixel
    cells: 0,       // the backend's cells as drawn: character, foreground, background
    rows: 0,        // the rows of the mode drawn
    palette: null,  // RGBA of each PC colour, as the canvas stores a pixel
    scale: 1,       // canvas pixels an image pixel: a whole number
    shown: 1,       // device pixels an image pixel across, as shown
    aspect: false,
    whole: false,   // the setting: whole scales only
    touch: false,   // the keypad is shown (a touch screen)
    ready: false,   // the program runs: keys may be asked about
    context: null,
    cursor: null,   // where the cursor is: {column, row, rows, color}
    cursorShown: true,
    blinkTimer: 0,     // 0: the cursor does not blink
    blinkUntil: 0,     // performance.now() when the blinking stops
    restTimer: 0,      // fades the settings' buttons
    keys: [],
    waker: null,
    netPending: false,  // a socket event came while the game was not waiting
    timer: 0,
    ended: false,
    storage: 'waiting',  // 'kept', 'refused' or 'waiting'
    storing: false,
    storeAgain: false,
    said: [],        // what the program wrote on its standard output and error, last lines
    firstFrameMs: -1,
    sodiumMs: -1,    // performance.now() when libsodium was ready
    loadingSodium: false,
    drawnPixels: 0,  // image pixels drawn since the page opened
    audio: null,
    network: false,    // the address asks for a match through a relay
    pendingCode: '',   // the link's code, typed for the player at the code's question
    link: '',          // the host's link for its rival, once its code is on the screen
    linkDone: false,   // the rival came: the code is no longer looked for
    byForm: false,     // the page goes for another match, started from the form
    formNatural: -1,   // upright, the open form's own height when the page was laid out
    laidOut: '',       // the page's size when it was laid out, and ' forma' with the form open
  };

  function $(id) { return document.getElementById(id); }

  // A line the program wrote, kept for the end page as printable text.
  function said(line) {
    page.said.push(String(line).replace(/[^\x20-\x7E]/g, '?').slice(0, 200));
    if (page.said.length > kMostEndLines) page.said.shift();
  }

  function readSetting(name) {
    try { return localStorage.getItem(name) === '1'; } catch (e) { return false; }
  }

  function keepSetting(name, on) {
    try { localStorage.setItem(name, on ? '1' : '0'); } catch (e) {}
  }

  function readAspectSetting() {
    return /[?&]aspect(=1|&|$)/.test(location.search) || readSetting(kAspectSetting);
  }

  // Device pixels an image pixel across for a picture of 640 x `height` units in an area of
  // `width` x `tall` device pixels: the largest whole scale when it fills enough of the area (or
  // always with the setting), otherwise the largest picture that fits.
  function pictureScale(width, tall, height) {
    const fits = Math.min(width / kImageWidth, tall / height);
    const whole = Math.floor(fits);
    if (page.whole) return Math.max(1, whole);
    if (whole >= 1 && (kImageWidth * whole >= kWholeFills * width ||
                       height * whole >= kWholeFills * tall)) {
      return whole;
    }
    return fits;
  }

  // Places the picture, and the keypad beside it on a touch screen: its sides in landscape, below
  // it in portrait, where the phone's width sets the picture's. The open network form has a place
  // of its own, so that it covers neither the picture nor a key: a column left of the picture
  // (after the keypad's letters on a phone on its side), or a band between the picture and the
  // keypad upright, taken from the keypad's rows.
  function layout() {
    const canvas = $('pantalla');
    const ratio = window.devicePixelRatio || 1;
    const height = page.aspect ? kAspectHeight : kImageHeight;
    const pageWidth = window.innerWidth;
    const pageHeight = window.innerHeight;
    const portrait = page.touch && pageHeight > pageWidth;
    const formOpen = !$('red-forma').hidden;
    let areaLeft = 0;
    let areaWidth = pageWidth;
    let areaHeight = pageHeight;
    let formSide = 0;
    if (page.touch && !portrait) {
      formSide = formOpen ? kFormSideTouch : 0;
      areaLeft = kKeypadSide + formSide;
      areaWidth = Math.max(1, pageWidth - 2 * kKeypadSide - formSide);
    } else if (portrait) {
      areaHeight = Math.max(1, pageHeight - kKeypadBelow);
    } else if (formOpen) {
      formSide = Math.min(kFormSide, Math.floor(pageWidth / 2));
      areaLeft = formSide;
      areaWidth = Math.max(1, pageWidth - formSide);
    }
    page.shown = pictureScale(areaWidth * ratio, areaHeight * ratio, height);
    page.scale = Math.max(1, Math.floor(page.shown));
    canvas.width = kImageWidth * page.scale;
    canvas.height = kImageHeight * page.scale;
    const shownWidth = Math.round(kImageWidth * page.shown);
    const shownHeight = Math.round(height * page.shown);
    // Whole device pixels from the page's corner, so that a whole scale maps one to one.
    const left = areaLeft * ratio + Math.floor((areaWidth * ratio - shownWidth) / 2);
    const top = portrait ? 0 : Math.floor((areaHeight * ratio - shownHeight) / 2);
    canvas.style.left = (left / ratio) + 'px';
    canvas.style.top = (Math.max(0, top) / ratio) + 'px';
    canvas.style.width = (shownWidth / ratio) + 'px';
    canvas.style.height = (shownHeight / ratio) + 'px';
    // Square pixels are shown as the nearest canvas pixel; in the PC's shape the browser's smooth
    // stretch is the last step after the whole-number enlargement, and mixes only where glyph rows
    // meet.
    canvas.style.imageRendering = page.aspect ? 'auto' : 'pixelated';
    page.context = canvas.getContext('2d', {alpha: false});
    document.body.classList.toggle('tactil', page.touch);
    document.body.classList.toggle('vertical', portrait);
    const below = portrait ? shownHeight / ratio : 0;
    const band = portrait && formOpen ? placeFormBelow(below) : 0;
    if (page.touch) {
      placeKeypad(left / ratio, shownWidth / ratio, below, portrait, formSide, band);
    } else if (formOpen && MarzaLector.on) {
      // The screen-reader mode's log and its field lie along the bottom: the form goes above them.
      placeForm(kFormGap, kFormGap, formSide - 2 * kFormGap, kLectorFree * pageHeight);
    } else if (formOpen) {
      placeForm(kFormGap, null, formSide - 2 * kFormGap, pageHeight);
    }
    page.formNatural = band > 0 ? naturalFormHeight() : -1;
    page.laidOut = pageWidth + 'x' + pageHeight + (formOpen ? ' forma' : '');
    showSettings();
    if (page.rows) paint(0, 0, kImageWidth, kImageHeight);
    placeCursor();
    // A field of the form being typed in stays in sight, the phone's keyboard open.
    const focused = document.activeElement;
    if (formOpen && focused && focused.closest('#red-forma')) {
      focused.scrollIntoView({block: 'nearest'});
    }
  }

  // The open form at `left`, `top` CSS pixels (null: above the page's buttons at the bottom),
  // `width` across, in a place `tall` pixels high, scrolled within when taller.
  function placeForm(left, top, width, tall) {
    const form = $('red-forma').style;
    form.left = left + 'px';
    form.width = Math.max(0, width) + 'px';
    form.top = top === null ? 'auto' : top + 'px';
    form.bottom = top === null ? kFormAbove + 'px' : 'auto';
    const free = top === null ? tall - kFormAbove - kFormGap : tall - 2 * kFormGap;
    form.maxHeight = Math.max(0, free) + 'px';
  }

  // The form's height with nothing of it scrolled away: its content, padding and border.
  function naturalFormHeight() {
    const form = $('red-forma');
    return form.scrollHeight + form.offsetHeight - form.clientHeight;
  }

  // Upright, the open form across the page just below the picture (`top` pixels down): the CSS
  // pixels of the band it takes, as tall as it needs, the page's height at most.
  function placeFormBelow(top) {
    const across = window.innerWidth - 2 * kFormGap;
    placeForm(kFormGap, top + kFormGap, across, window.innerHeight - top);
    const band = Math.min(naturalFormHeight() + 2 * kFormGap, window.innerHeight - top);
    $('red-forma').style.maxHeight = Math.max(0, band - 2 * kFormGap) + 'px';
    return band;
  }

  // The keypad's two halves fill the page beside the picture (or below it, in portrait), less the
  // open form's column (`formSide` pixels after the letters) or band (`band` pixels below the
  // picture).
  function placeKeypad(left, width, height, portrait, formSide, band) {
    const letters = $('letras').style;
    const others = $('cifras').style;
    const buttons = $('botones');
    const hint = $('girar');
    if (portrait) {
      // The buttons lie along the bottom and the hint to turn the phone just above them: the
      // digits end above both, their rows as tall as the letters'.
      buttons.style.width = '';
      hint.style.bottom = (buttons.offsetHeight + 8) + 'px';
      const under = buttons.offsetHeight + hint.offsetHeight + 12;
      const half = Math.max(0, (window.innerHeight - height - band - under) / 2);
      letters.left = others.left = '0px';
      letters.width = others.width = window.innerWidth + 'px';
      letters.top = (height + band) + 'px';
      others.top = (height + band + half) + 'px';
      letters.height = half + 'px';
      others.height = (half + under) + 'px';
      others.paddingTop = '';
      others.paddingBottom = under + 'px';
    } else {
      const right = window.innerWidth - left - width;
      letters.left = '0px';
      others.left = (left + width) + 'px';
      letters.width = (left - formSide) + 'px';
      others.width = right + 'px';
      letters.top = others.top = '0px';
      letters.height = others.height = window.innerHeight + 'px';
      // The settings' buttons stand above the right half.
      buttons.style.width = Math.max(0, right - 8) + 'px';
      others.paddingTop = (buttons.offsetHeight + 8) + 'px';
      others.paddingBottom = '';
      if (formSide > 0) {
        placeForm(left - formSide + kFormGap, kFormGap, formSide - 2 * kFormGap,
                  window.innerHeight);
      }
    }
  }

  // The settings' buttons say what a press does.
  function showSettings() {
    const shape = $('forma');
    shape.textContent = page.aspect ? 'Puntos cuadrados' : 'Forma 4:3';
    shape.setAttribute('aria-label', page.aspect
        ? 'Mostrar la pantalla con puntos cuadrados, como la dibuja el juego'
        : 'Mostrar la pantalla estirada a la forma 4:3 del monitor del PC');
    const whole = $('entera');
    whole.setAttribute('aria-pressed', page.whole ? 'true' : 'false');
    whole.textContent = page.whole ? 'Escala entera: s\u00ed' : 'Escala entera: no';
  }

  // Copies image pixels of the rectangle that the program drew to the canvas.
  function draw(x, y, width, height, rows) {
    page.rows = rows;
    if (!page.context || page.ended) return;
    paint(x, y, width, height);
    page.drawnPixels += width * height;
    if (page.firstFrameMs < 0) page.firstFrameMs = performance.now();
  }

  // Copies image pixels of the rectangle to the canvas, each a square of scale x scale.
  function paint(x, y, width, height) {
    const scale = page.scale;
    const block = page.context.createImageData(width * scale, height * scale);
    const out = new Uint32Array(block.data.buffer);
    const stride = width * scale;
    for (let row = 0; row < height; ++row) {
      const from = page.image + (y + row) * kImageWidth + x;
      const line = row * scale * stride;
      for (let column = 0; column < width; ++column) {
        const color = page.palette[HEAPU8[from + column] & 15];
        const start = line + column * scale;
        for (let k = 0; k < scale; ++k) out[start + k] = color;
      }
      for (let copy = 1; copy < scale; ++copy) {
        out.copyWithin(line + copy * stride, line, line + stride);
      }
    }
    page.context.putImageData(block, x * scale, y * scale);
  }

  function placeCursor() {
    const mark = $('cursor');
    const at = page.cursor;
    if (!at || page.ended) { mark.style.display = 'none'; return; }
    const ratio = window.devicePixelRatio || 1;
    const across = page.shown / ratio;
    const down = across * (page.aspect ? kAspectHeight / kImageHeight : 1);
    const cellHeight = kImageHeight / at.rows;
    const canvas = $('pantalla').getBoundingClientRect();
    mark.style.left = (canvas.left + (at.column - 1) * 8 * across) + 'px';
    mark.style.top = (canvas.top + (at.row * cellHeight - kCursorRows) * down) + 'px';
    mark.style.width = (8 * across) + 'px';
    mark.style.height = (kCursorRows * down) + 'px';
    mark.style.background = '#' + (page.paletteRgb[at.color] | 0x1000000).toString(16).slice(1);
    mark.style.display = 'block';
    mark.style.visibility = page.cursorShown ? 'visible' : 'hidden';
  }

  function blink() {
    const stop = performance.now() >= page.blinkUntil || page.ended;
    page.cursorShown = stop || !page.cursorShown;
    if (stop) {
      clearInterval(page.blinkTimer);
      page.blinkTimer = 0;
    }
    if (page.cursor && !page.ended) {
      $('cursor').style.visibility = page.cursorShown ? 'visible' : 'hidden';
    }
  }

  // The cursor blinks again, lit first, for the next kBlinkForMs.
  function blinkAgain() {
    page.blinkUntil = performance.now() + kBlinkForMs;
    if (!page.blinkTimer) page.blinkTimer = setInterval(blink, kBlinkMs);
  }

  function wake() {
    if (!page.waker) return;
    clearTimeout(page.timer);
    const resume = page.waker;
    page.waker = null;
    resume();
  }

  // The modifiers as web/page_backend.cpp reads them with a key.
  function keyFlags(key) {
    return (key.ctrl ? 2 : 0) | (key.alt ? 4 : 0) | (key.shift ? 8 : 0) | (key.meta ? 16 : 0);
  }

  // Whether a screen of the game reads the key (web/page_keys.cpp): the others are left to the
  // browser, which needs Tab, F1, Alt+Left... Before the program runs no key is the game's.
  function gameTakes(key) {
    if (!page.ready || typeof key.key !== 'string' || lengthBytesUTF8(key.key) >= kAskedName) {
      return false;
    }
    stringToUTF8(key.key, _PageAskedKeyName(), kAskedName);
    return _PageTakesKeyNamed(keyFlags(key)) !== 0;
  }

  function queueKey(key) {
    if (!page.loadingSodium) $('red').hidden = true;  // a failure, said, goes with the next key
    blinkAgain();
    if (page.keys.length < kMostQueued) page.keys.push(key);
    wake();
  }

  function onKey(event) {
    if (page.ended || event.isComposing) return;
    $('aviso').hidden = true;
    if (event.altKey && event.key === 'Enter') {
      event.preventDefault();
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch(() => {});
      return;
    }
    // A key typed on the screen-reader mode's checkbox is the checkbox's.
    if (event.target.id === 'lector-casilla') return;
    // The network form's fields and buttons keep their keys.
    if (event.target.closest && event.target.closest('#red-forma')) return;
    // A button that Tab brought the focus to keeps Enter and Space, which press it.
    if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' ')) {
      return;
    }
    const key = {key: String(event.key).slice(0, kMostKeyName), ctrl: event.ctrlKey,
                 alt: event.altKey, shift: event.shiftKey, meta: event.metaKey};
    if (!gameTakes(key)) return;
    event.preventDefault();
    restNow();
    queueKey(key);
    // The name typed on the phone's keyboard ends with Enter: the keyboard goes away.
    if (key.key === 'Enter' && event.target === $('escribir')) $('escribir').blur();
  }

  // A key of the keypad, pressed: as if typed, the focus left where it is.
  function onKeypad(event) {
    const button = event.target.closest('button[data-tecla]');
    if (!button || page.ended) return;
    event.preventDefault();
    $('aviso').hidden = true;
    queueKey({key: button.dataset.tecla, ctrl: false, alt: false, shift: false, meta: false});
    if (button.dataset.tecla === 'Enter') $('escribir').blur();  // a name ends: the keyboard goes
  }

  // What the phone's keyboard typed into the hidden field (its keys come as text, not as keys):
  // each character as a key, once a composed word is done.
  function onTyped(event) {
    const field = $('escribir');
    if (event.isComposing) return;
    for (const character of Array.from(field.value).slice(0, kMostQueued)) {
      const key = {key: character, ctrl: false, alt: false, shift: false, meta: false};
      if (gameTakes(key)) queueKey(key);
    }
    field.value = '';
  }

  // The phone's keyboard, for a name: opened and closed by the keypad's key.
  function togglePhoneKeyboard(event) {
    event.preventDefault();
    const field = $('escribir');
    if (document.activeElement === field) field.blur(); else field.focus();
  }

  // The settings' buttons lie over the picture's corner when it fills the page, where rows 49 and
  // 50 say what is asked and answered: they fade while the mouse rests, and at once when a key is
  // typed for the game; they come back when the mouse moves or the focus reaches them.
  function restNow() {
    clearTimeout(page.restTimer);
    document.body.classList.add('quieto');
  }

  function onMouseMove() {
    document.body.classList.remove('quieto');
    clearTimeout(page.restTimer);
    page.restTimer = setTimeout(restNow, kRestMs);
  }

  // A touch: the keypad is shown from then on.
  function onTouch() {
    if (page.touch || page.ended) return;
    page.touch = true;
    $('teclado').hidden = false;
    layout();
  }

  // The browser's storage refused (some private windows): said once, the table kept for the visit.
  function refuseStorage() {
    if (page.storage === 'refused') return;
    page.storage = 'refused';
    $('aviso').hidden = false;
  }

  // The settings' buttons: a click leaves the focus on the page, so that the game's keys go on;
  // pressed from the keyboard, the focus stays on the button.
  function toggleAspect(event) {
    page.aspect = !page.aspect;
    keepSetting(kAspectSetting, page.aspect);
    if (event.detail > 0) $('forma').blur();
    layout();
  }

  function toggleWhole(event) {
    page.whole = !page.whole;
    keepSetting(kWholeSetting, page.whole);
    if (event.detail > 0) $('entera').blur();
    layout();
  }

  // The data folder, filled from the browser's storage before the program starts.
  function openDataFolder() {
    FS.mkdir(kDataFolder);
    FS.mount(IDBFS, {}, kDataFolder);
    addRunDependency('marza-datos');
    let answered = false;
    const go = (refused) => {
      if (answered) return;
      answered = true;
      if (refused) refuseStorage(); else page.storage = 'kept';
      removeRunDependency('marza-datos');
    };
    setTimeout(() => go(true), kStorageWaitMs);
    try {
      FS.syncfs(true, (error) => go(!!error));
    } catch (e) {
      go(true);
    }
  }

  // Something happened on a socket to the broker: the game's wait looks at its sockets again
  // (an event that comes while the game is not waiting ends its next wait at once).
  function onNetwork() {
    page.netPending = true;
    wake();
  }

  // The address's match through a relay (address.js read it): the game's arguments, and its
  // socket to the broker made a WebSocket to the relay's URL, MQTT's subprotocol.
  function readAddress() {
    if (typeof MarzaAddress === 'undefined') return;
    if (MarzaAddress.refused || MarzaAddress.ended) {
      $('aviso').textContent = MarzaAddress.ended
          ? 'La partida por red termin\u00f3 al dejar la p\u00e1gina; su rival, si lo hab\u00eda, ' +
            'ya lo sabe. Otra se empieza en \u00abPartida por red\u00bb.'
          : 'Esta direcci\u00f3n no es de una partida por red v\u00e1lida (?host, ?join, ' +
            '?host&relay=wss://BROKER:PUERTO/RUTA o ?join&relay=...): se juega sin red.';
      $('aviso').hidden = false;
    }
    Module.arguments = MarzaAddress.args.slice();
    if (MarzaAddress.relays.length === 0) return;
    page.network = true;
    // Each socket the game opens goes to the broker of the address's list with its host and port,
    // at that broker's own URL; any other goes nowhere.
    const urls = new Map(MarzaAddress.relays.map((href) => {
      const url = new URL(href);
      return [url.hostname.replace(/^\[|\]$/g, '').toLowerCase() + ':' + url.port, href];
    }));
    Module.websocket = { url: MarzaAddress.relays[0], subprotocol: 'mqtt' };
    Module.preRun.push(() => { ENV.MARZABELQUINTOR_BROKERS = MarzaAddress.relays.join(' '); });
    Module.onRuntimeInitialized = () => {
      for (const event of ['open', 'message', 'close', 'error']) {
        Module.websocket.on(event, onNetwork);
      }
      const peer = SOCKFS.websocket_sock_ops.createPeer;
      SOCKFS.websocket_sock_ops.createPeer = function (sock, addr, port) {
        if (typeof addr === 'string') {
          Module.websocket.url = urls.get(addr.toLowerCase() + ':' + port) || 'ws://0.0.0.0:0/';
        }
        return peer.apply(this, arguments);
      };
    };
  }

  // The form beside the canvas: a match as host or joiner through the public brokers or one
  // typed in, started by opening the page at that match's address (address.js reads it).
  function networkAddress(side) {
    const error = $('red-error');
    error.textContent = '';
    let query = '?' + side;
    if ($('red-otro').checked) {
      const typed = $('red-broker').value.trim();
      const url = typed && MarzaAddress.brokerUrl(typed);
      if (!url) {
        error.textContent = 'El servidor se escribe ws://NOMBRE:PUERTO/ o wss://NOMBRE:PUERTO/RUTA.';
        return null;
      }
      query += '&relay=' + url.href;
    }
    let fragment = '';
    const code = side === 'join' ? $('red-codigo').value.replace(/[\s-]/g, '') : '';
    if (code !== '') {
      if (!/^[0-9]{6,12}$/.test(code)) {
        error.textContent = 'El c\u00f3digo son las cifras que dice el anfitri\u00f3n.';
        return null;
      }
      fragment = '#' + groupedCode(code);
    }
    return location.pathname + query + fragment;
  }

  function groupedCode(digits) { return digits.match(/.{1,3}/g).join('-'); }

  function startNetwork(side) {
    const address = networkAddress(side);
    if (address === null) return;
    page.byForm = true;
    location.assign(address);
  }

  function toggleNetworkForm(event) {
    const form = $('red-forma');
    form.hidden = !form.hidden;
    $('red-abrir').setAttribute('aria-expanded', form.hidden ? 'false' : 'true');
    layout();
    if (!form.hidden && event.detail === 0) $('red-anfitrion').focus();
    else if (event.detail > 0) $('red-abrir').blur();
  }

  // The screen's text, a line a row, anything but ASCII as '?'.
  function screenText() {
    return MarzaPage.screen().map((row) => row.map((cell) =>
      cell[0] >= 32 && cell[0] < 127 ? String.fromCharCode(cell[0]) : '?').join('')).join('\n');
  }

  // The host's code, once its screen shows it: the link that opens the page ready to join, shown
  // in the form; once a rival has come (the code gone from the screen), the form goes, so that it
  // hides nothing of the match.
  function findHostCode() {
    if (!page.network || MarzaAddress.side !== 'host' || page.linkDone || page.ended) return;
    const text = screenText();
    const at = text.indexOf(kCodeLabel);
    if (page.link) {
      if (at < 0) {
        page.linkDone = true;
        $('red-forma').hidden = true;
        $('red-abrir').setAttribute('aria-expanded', 'false');
        layout();
      }
      return;
    }
    if (at < 0) return;
    const digits = (/^[0-9 ]*/.exec(text.slice(at + kCodeLabel.length))[0]).replace(/ /g, '');
    if (digits.length < 6 || digits.length > 12) return;
    const fields = location.search.slice(1).split('&').filter((field) => !/^host=?$/.test(field));
    page.link = location.origin + location.pathname + '?' + ['join', ...fields].join('&') + '#' +
                groupedCode(digits);
    $('red-enlace').value = page.link;
    $('red-enlace-caja').hidden = false;
    $('red-forma').hidden = false;
    $('red-abrir').setAttribute('aria-expanded', 'true');
    layout();
  }

  function copyLink() {
    const field = $('red-enlace');
    field.select();
    const said = (text) => { $('red-copiado').textContent = text; };
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(page.link).then(() => said('Copiado.'),
                                                    () => said('C\u00f3pielo a mano.'));
    } else {
      said(document.execCommand('copy') ? 'Copiado.' : 'C\u00f3pielo a mano.');
    }
  }

  // The page goes (closed, reloaded, another address): the program ends there, so that a rival
  // through a broker is told at once; a page reloaded in mid-match then says the match is over.
  function onPageHide() {
    if (!page.ready || page.ended) return;
    if (page.network && !page.byForm) {
      try { sessionStorage.setItem(kEndedSetting, '1'); } catch (e) {}
    }
    try {
      _PageLeaving();
    } catch (e) {
      if (!(e instanceof ExitStatus) && e !== 'unwind') throw e;
    }
  }

  // Opened as a file: nothing beside the page can be fetched, so the game is not started and the
  // page says how to serve it.
  function refuseFile() {
    Module.instantiateWasm = () => ({});  // never ready: nothing is fetched
    window.addEventListener('DOMContentLoaded', () => {
      $('pantalla').hidden = true;
      $('botones').hidden = true;
      $('archivo').hidden = false;
    });
  }

  // After the first frame, so that it takes nothing from the first load: the site is kept for
  // offline play (web/sw.js).
  function keepSite() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }

  Module.print = said;
  Module.printErr = said;
  Module.preRun = [openDataFolder];
  Module.noExitRuntime = true;
  readAddress();  // before the runtime reads its arguments and its sockets' settings
  if (typeof MarzaAddress !== 'undefined' && MarzaAddress.fromFile) refuseFile();
  page.touch = window.matchMedia('(pointer: coarse)').matches;
  page.whole = readSetting(kWholeSetting);

  window.addEventListener('keydown', onKey);
  window.addEventListener('resize', layout);
  window.addEventListener('touchstart', onTouch, {passive: true});
  window.addEventListener('mousemove', onMouseMove, {passive: true});
  window.addEventListener('pagehide', onPageHide);
  // Back from the browser's page cache, the program has ended: the page starts again.
  window.addEventListener('pageshow', (event) => { if (event.persisted) location.reload(); });
  // A link's code typed into the address bar is another match.
  window.addEventListener('hashchange', () => location.reload());
  // The program ends by leaving its own stack with an exception of its own: no fault.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason instanceof ExitStatus || event.reason === 'unwind') event.preventDefault();
  });
  window.addEventListener('DOMContentLoaded', () => {
    $('forma').addEventListener('click', toggleAspect);
    $('entera').addEventListener('click', toggleWhole);
    $('otra').addEventListener('click', () => location.reload());
    $('red-abrir').addEventListener('click', toggleNetworkForm);
    $('red-anfitrion').addEventListener('click', () => startNetwork('host'));
    $('red-unirse').addEventListener('click', () => startNetwork('join'));
    $('red-copiar').addEventListener('click', copyLink);
    $('red-forma').addEventListener('submit', (event) => event.preventDefault());
    $('red-broker').addEventListener('input', () => { $('red-otro').checked = true; });
    // Upright, the form's band follows what it holds (a refusal said, the host's link): its
    // parts are watched, the form itself being held to its band.
    const grown = new ResizeObserver(() => {
      if (page.formNatural >= 0 && naturalFormHeight() !== page.formNatural) layout();
    });
    for (const part of $('red-forma').children) grown.observe(part);
    // The form shows the broker of the match under way, for the next one.
    if (typeof MarzaAddress !== 'undefined' && MarzaAddress.relays.length === 1) {
      $('red-otro').checked = true;
      $('red-broker').value = MarzaAddress.relays[0];
    }
    $('teclado').addEventListener('pointerdown', onKeypad);
    $('teclado').hidden = !page.touch;
    $('abc').addEventListener('click', togglePhoneKeyboard);
    $('abc').addEventListener('pointerdown', (event) => event.preventDefault());
    $('escribir').addEventListener('input', onTyped);
    $('escribir').addEventListener('compositionend', onTyped);
    onMouseMove();
  });

  return {
    init(image, cells, palette) {
      page.image = image;
      page.cells = cells;
      page.paletteRgb = Array.from(HEAPU32.subarray(palette >> 2, (palette >> 2) + 16));
      // The canvas stores R, G, B, A in that order; read as one little-endian word.
      page.palette = new Uint32Array(page.paletteRgb.map((rgb) =>
        (0xFF000000 | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF)) >>> 0));
      page.aspect = readAspectSetting();
      page.ready = true;
      layout();
      blinkAgain();
    },
    draw(x, y, width, height, rows) {
      const first = page.firstFrameMs < 0;
      draw(x, y, width, height, rows);
      if (first && page.firstFrameMs >= 0) setTimeout(keepSite, 0);
      findHostCode();
    },
    cursor(column, row, rows, color) {
      const at = page.cursor;
      if (at && at.column === column && at.row === row && at.rows === rows && at.color === color) {
        return;
      }
      page.cursor = {column: column, row: row, rows: rows, color: color};
      page.cursorShown = true;
      placeCursor();
      blinkAgain();
    },
    nextKey(name, size) {
      const key = page.keys.shift();
      if (!key) return 0;
      stringToUTF8(key.key, name, size);
      return 1 | keyFlags(key);
    },
    wait(milliseconds) {
      // The first wait for a key once the sealing is there is the code's question: the link's
      // code is typed in.
      if (milliseconds < 0 && page.pendingCode) {
        for (const key of [...page.pendingCode, 'Enter']) {
          page.keys.push({key: key, ctrl: false, alt: false, shift: false, meta: false});
        }
        page.pendingCode = '';
      }
      return new Promise((resolve) => {
        page.waker = resolve;
        if (page.keys.length > 0 || page.netPending) { page.netPending = false; wake(); }
        else if (milliseconds >= 0) page.timer = setTimeout(wake, milliseconds);
      });
    },
    // libsodium for a match through a relay, the page saying so meanwhile: a promise of true when
    // it is ready.
    async loadSodium() {
      const notice = $('red');
      notice.textContent = 'Cargando el cifrado de la partida por red (libsodium)...';
      notice.hidden = false;
      page.loadingSodium = true;
      const loaded = await MarzaSodium.load();
      page.loadingSodium = false;
      if (loaded) page.sodiumMs = performance.now();
      if (loaded && MarzaAddress.side === 'join') page.pendingCode = MarzaAddress.code;
      notice.textContent = loaded ? '' : 'La partida por red necesita conexi\u00f3n a la red.';
      notice.hidden = loaded;
      return loaded;
    },
    bell() {
      try {
        page.audio = page.audio || new AudioContext();
        const tone = page.audio.createOscillator();
        const level = page.audio.createGain();
        tone.type = 'square';
        tone.frequency.value = 800;
        level.gain.value = 0.05;
        tone.connect(level).connect(page.audio.destination);
        tone.start();
        tone.stop(page.audio.currentTime + 0.12);
      } catch (e) {}
    },
    store() {
      if (page.storage !== 'kept') return;
      if (page.storing) { page.storeAgain = true; return; }
      page.storing = true;
      FS.syncfs(false, (error) => {
        page.storing = false;
        if (error) { refuseStorage(); return; }
        if (page.storeAgain) { page.storeAgain = false; MarzaPage.store(); }
      });
    },
    end() {
      page.ended = true;
      page.keys = [];
      $('cursor').style.display = 'none';
      $('pantalla').hidden = true;
      $('botones').hidden = true;
      $('red-forma').hidden = true;
      $('teclado').hidden = true;
      $('girar').hidden = true;
      $('fin').hidden = false;
      // What the program says as it ends comes just after: shown once it has been said.
      setTimeout(() => { $('dicho').textContent = page.said.join('\n'); $('otra').focus(); }, 0);
    },
    // For tests and benchmarks: the cells as drawn, and the page's figures.
    screen() {
      const rows = [];
      for (let row = 0; row < page.rows; ++row) {
        const cells = [];
        for (let column = 0; column < 80; ++column) {
          const at = page.cells + (row * 80 + column) * 3;
          cells.push([HEAPU8[at], HEAPU8[at + 1], HEAPU8[at + 2]]);
        }
        rows.push(cells);
      }
      return rows;
    },
    state() {
      return {scale: page.scale, shown: page.shown, whole: page.whole, touch: page.touch,
              aspect: page.aspect, ended: page.ended, storage: page.storage,
              blinking: page.blinkTimer !== 0,
              storing: page.storing, firstFrameMs: page.firstFrameMs, sodiumMs: page.sodiumMs,
              drawnPixels: page.drawnPixels, waiting: page.waker !== null,
              queued: page.keys.length, rows: page.rows, link: page.link,
              laidOut: page.laidOut};
    },
  };
})();
window.MarzaPage = MarzaPage;
