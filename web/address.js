// Reads the page's address before anything else runs, and sets the page's Content-Security-Policy
// from it: nothing is fetched but the site itself, and a WebSocket may go only to the brokers of
// the match that the address asks for, read strictly:
//   ?host, ?join                    a match through the page's public brokers (kPublicBrokers)
//   ?host&relay=URL, ?join&relay=URL  through the one broker URL names: ws(s)://HOST:PORT/ or with
//                                   a plain path (wss://HOST:PORT/mqtt), nothing more
//   ?join...#CODE                   the same, the match's code typed in for the player: the link
//                                   a host hands over (a fragment never goes to the server)
//   ?lector, ?aspect               the page's own settings, beside any of the above
// Any other address plays alone, and says so.
var MarzaAddress = (() => {
  // The page's brokers when the address names none, tried in this order: public MQTT brokers of
  // different operators, over secure WebSockets (the terminal's list has the same operators).
  const kPublicBrokers = ['wss://broker.emqx.io:8084/mqtt', 'wss://broker.hivemq.com:8884/mqtt',
                          'wss://test.mosquitto.org:8081/mqtt'];
  const kFields = ['host', 'join', 'relay', 'aspect', 'lector'];  // lector: lector.js reads it
  const kLongest = 300;  // characters of the whole query
  const kCode = /^#[0-9]+(-[0-9]+)*$/;  // digits, in groups joined by hyphens
  const kCodeDigits = [6, 12];  // the fewest and most digits of a code
  const plain = { args: [], relays: [], side: null, code: '', refused: false, ended: false };

  // The broker's URL as the page will open it, or null for anything but ws(s)://HOST:PORT/ with a
  // plain path.
  function brokerUrl(text) {
    if (!/^wss?:\/\/[^/?#@\s]+(\/[A-Za-z0-9._~-]+)*\/?$/i.test(text) || text.length > 200) {
      return null;
    }
    let url;
    try {
      url = new URL(text);
    } catch (e) {
      return null;
    }
    if (url.protocol !== 'ws:' && url.protocol !== 'wss:') return null;
    if (url.username || url.password || url.search || url.hash) return null;
    if (!url.hostname || !/^[0-9]{1,5}$/.test(url.port) || +url.port < 1 || +url.port > 65535) {
      return null;
    }
    return url;
  }

  // The code a link carries, its digits only; '' for none, null for a fragment that is no code.
  function readCode(hash) {
    if (hash === '' || hash === '#') return '';
    if (hash.length > 40 || !kCode.test(hash)) return null;
    const digits = hash.replace(/[^0-9]/g, '');
    return digits.length >= kCodeDigits[0] && digits.length <= kCodeDigits[1] ? digits : null;
  }

  function read(search, hash) {
    const code = readCode(hash);
    if (search === '' || search === '?') return code === '' ? plain : { ...plain, refused: true };
    if (search.length > kLongest) return { ...plain, refused: true };
    const params = new URLSearchParams(search);
    const names = [...params.keys()];
    if (names.some((name) => !kFields.includes(name)) || new Set(names).size !== names.length) {
      return { ...plain, refused: true };
    }
    const side = params.has('host') ? 'host' : params.has('join') ? 'join' : null;
    if (side === null && !params.has('relay') && code === '') return plain;  // ?aspect or ?lector alone
    if (side === null || (params.has('host') && params.has('join')) || params.get(side) !== '' ||
        code === null || (code !== '' && side !== 'join')) {
      return { ...plain, refused: true };
    }
    let relays = kPublicBrokers.map((text) => new URL(text));
    if (params.has('relay')) {
      const url = brokerUrl(params.get('relay'));
      if (url === null) return { ...plain, refused: true };
      relays = [url];
    }
    // The game is handed the one broker's host and port, or the page's list in its environment
    // (page.js); the page opens each broker's WebSocket at its own URL.
    const first = relays[0];
    const args = params.has('relay') ? ['--' + side, '--relay', first.hostname + ':' + first.port]
                                     : ['--' + side, '--relay'];
    return { args: args,
             relays: relays.map((url) => url.href), side: side, code: code, refused: false };
  }

  // A page left in mid-match (page.js notes it as it goes) opens again alone, and says why.
  let address = read(location.search, location.hash);
  let left = false;
  try {
    left = sessionStorage.getItem('marzabelquintor.partida-dejada') === '1';
    sessionStorage.removeItem('marzabelquintor.partida-dejada');
  } catch (e) {}
  if (left && address.side !== null) {
    address = { ...plain, ended: true };
    // Reloaded again, the page plays alone too, rather than meet with the old code.
    try { history.replaceState(null, '', location.pathname); } catch (e) {}
  }
  const origins = [...new Set(address.relays.map((href) => new URL(href).origin))];
  document.write('<meta http-equiv="Content-Security-Policy" content="default-src \'self\'; ' +
                 'script-src \'self\' \'wasm-unsafe-eval\'; style-src \'self\' \'unsafe-inline\'; ' +
                 'img-src \'self\'; connect-src \'self\'' +
                 origins.map((origin) => ' ' + origin).join('') + '">');
  // Opened as a file, the browser lets nothing be fetched beside the page: the page then says how to
  // serve it (page.js) instead of starting.
  return { ...address, publicBrokers: kPublicBrokers, brokerUrl: brokerUrl,
           fromFile: location.protocol === 'file:' };
})();
