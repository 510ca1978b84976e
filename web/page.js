// The page's side of the page backend (web/page_backend.cpp), run inside the program's module:
// the canvas and its scale, the blinking cursor over it, the keyboard's events queued for the
// program, the wait that gives the page back to the browser, the bell, the data folder kept in
// the browser's storage (IndexedDB), and the end page.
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

  const page = {
    image: 0,       // the backend's 640 x 400 image: a PC colour a pixel
    cells: 0,       // the backend's cells as drawn: character, foreground, background
    rows: 0,        // the rows of the mode drawn
    palette: null,  // RGBA of each PC colour, as the canvas stores a pixel
    scale: 1,       // canvas pixels an image pixel
    aspect: false,
    context: null,
    cursor: null,   // where the cursor is: {column, row, rows, color}
    cursorShown: true,
    blinkTimer: 0,     // 0: the cursor does not blink
    blinkUntil: 0,     // performance.now() when the blinking stops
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
    drawnPixels: 0,  // image pixels drawn since the page opened
    audio: null,
  };

  function $(id) { return document.getElementById(id); }

  // A line the program wrote, kept for the end page as printable text.
  function said(line) {
    page.said.push(String(line).replace(/[^\x20-\x7E]/g, '?').slice(0, 200));
    if (page.said.length > kMostEndLines) page.said.shift();
  }

  function readAspectSetting() {
    if (/[?&]aspect(=1|&|$)/.test(location.search)) return true;
    try { return localStorage.getItem(kAspectSetting) === '1'; } catch (e) { return false; }
  }

  // The largest whole scale whose picture fits the page, in device pixels.
  function layout() {
    const canvas = $('pantalla');
    const ratio = window.devicePixelRatio || 1;
    const height = page.aspect ? kAspectHeight : kImageHeight;
    const fits = Math.floor(Math.min(window.innerWidth * ratio / kImageWidth,
                                     window.innerHeight * ratio / height));
    page.scale = Math.max(1, fits);
    canvas.width = kImageWidth * page.scale;
    canvas.height = kImageHeight * page.scale;
    canvas.style.width = (kImageWidth * page.scale / ratio) + 'px';
    canvas.style.height = (height * page.scale / ratio) + 'px';
    // Square pixels are shown as they are; in the PC's shape the browser's smooth stretch is the
    // last step after the whole-number enlargement, and mixes only where glyph rows meet.
    canvas.style.imageRendering = page.aspect ? 'auto' : 'pixelated';
    page.context = canvas.getContext('2d', {alpha: false});
    $('forma').textContent = page.aspect ? '16:10' : '4:3';
    if (page.rows) paint(0, 0, kImageWidth, kImageHeight);
    placeCursor();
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
    const across = page.scale / ratio;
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

  // Keys the browser keeps for itself: reload, its own full screen, its tools, and its
  // Ctrl and Meta shortcuts (Ctrl+C, the keyboard break, is the game's).
  function browserKeeps(event) {
    if (event.metaKey) return true;
    if (event.ctrlKey && !event.altKey && String(event.key).toLowerCase() !== 'c') return true;
    return event.key === 'F5' || event.key === 'F11' || event.key === 'F12';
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
    if (browserKeeps(event)) return;
    // With the screen-reader mode on, Tab moves between the text field and the checkbox, and a
    // key typed on the checkbox is the checkbox's.
    if (MarzaLector.on && (event.key === 'Tab' || event.target.id === 'lector-casilla')) return;
    event.preventDefault();
    blinkAgain();
    if (page.keys.length < kMostQueued && typeof event.key === 'string') {
      page.keys.push({key: event.key.slice(0, kMostKeyName), ctrl: event.ctrlKey,
                      alt: event.altKey, shift: event.shiftKey, meta: event.metaKey});
    }
    wake();
  }

  // The browser's storage refused (some private windows): said once, the table kept for the visit.
  function refuseStorage() {
    if (page.storage === 'refused') return;
    page.storage = 'refused';
    $('aviso').hidden = false;
  }

  function toggleAspect() {
    page.aspect = !page.aspect;
    try { localStorage.setItem(kAspectSetting, page.aspect ? '1' : '0'); } catch (e) {}
    $('forma').blur();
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
    if (MarzaAddress.refused) {
      $('aviso').textContent = 'Esta direcci\u00f3n no es de una partida por relay v\u00e1lida ' +
          '(?host&relay=ws://BROKER:PUERTO/ o ?join&relay=...): se juega sin red.';
      $('aviso').hidden = false;
    }
    Module.arguments = MarzaAddress.args.slice();
    if (MarzaAddress.relay === null) return;
    Module.websocket = { url: MarzaAddress.relay, subprotocol: 'mqtt' };
    Module.onRuntimeInitialized = () => {
      for (const event of ['open', 'message', 'close', 'error']) {
        Module.websocket.on(event, onNetwork);
      }
    };
  }

  Module.print = said;
  Module.printErr = said;
  Module.preRun = [openDataFolder];
  Module.noExitRuntime = true;
  readAddress();  // before the runtime reads its arguments and its sockets' settings

  window.addEventListener('keydown', onKey);
  window.addEventListener('resize', layout);
  // The program ends by leaving its own stack with an exception of its own: no fault.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason instanceof ExitStatus || event.reason === 'unwind') event.preventDefault();
  });
  window.addEventListener('DOMContentLoaded', () => {
    $('forma').addEventListener('click', toggleAspect);
    $('otra').addEventListener('click', () => location.reload());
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
      layout();
      blinkAgain();
    },
    draw: draw,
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
      return 1 | (key.ctrl ? 2 : 0) | (key.alt ? 4 : 0) | (key.shift ? 8 : 0) | (key.meta ? 16 : 0);
    },
    wait(milliseconds) {
      return new Promise((resolve) => {
        page.waker = resolve;
        if (page.keys.length > 0 || page.netPending) { page.netPending = false; wake(); }
        else if (milliseconds >= 0) page.timer = setTimeout(wake, milliseconds);
      });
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
      $('forma').hidden = true;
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
      return {scale: page.scale, aspect: page.aspect, ended: page.ended, storage: page.storage,
              blinking: page.blinkTimer !== 0,
              storing: page.storing, firstFrameMs: page.firstFrameMs,
              drawnPixels: page.drawnPixels, waiting: page.waker !== null,
              queued: page.keys.length, rows: page.rows};
    },
  };
})();
window.MarzaPage = MarzaPage;
