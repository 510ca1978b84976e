// Reads the page's address before anything else runs, and sets the page's Content-Security-Policy
// from it: nothing is fetched but the site itself, and a WebSocket may go to the one broker that
// the address names for a match through a relay, strictly as ?host&relay=ws://BROKER:PORT/ or
// ?join&relay=... (ws or wss, a host and a port, nothing more). Any other address plays alone.
var MarzaAddress = (() => {
  const kFields = ['host', 'join', 'relay', 'aspect'];
  const kLongest = 300;  // characters of the whole query
  const plain = { args: [], relay: null, refused: false };

  // The broker's URL as the page will open it, or null for anything but ws(s)://HOST:PORT/.
  function brokerUrl(text) {
    if (!/^wss?:\/\/[^/?#@\s]+\/?$/i.test(text)) return null;
    let url;
    try {
      url = new URL(text);
    } catch (e) {
      return null;
    }
    if (url.protocol !== 'ws:' && url.protocol !== 'wss:') return null;
    if (url.username || url.password || url.pathname !== '/' || url.search || url.hash) return null;
    if (!url.hostname || !/^[0-9]{1,5}$/.test(url.port) || +url.port < 1 || +url.port > 65535) {
      return null;
    }
    return url;
  }

  function read(search) {
    if (search === '' || search === '?') return plain;
    if (search.length > kLongest) return { ...plain, refused: true };
    const params = new URLSearchParams(search);
    const names = [...params.keys()];
    if (names.some((name) => !kFields.includes(name)) || new Set(names).size !== names.length) {
      return { ...plain, refused: true };
    }
    const side = params.has('host') ? 'host' : params.has('join') ? 'join' : null;
    if (side === null && !params.has('relay')) return plain;  // ?aspect alone
    if (side === null || (params.has('host') && params.has('join')) || params.get(side) !== '' ||
        !params.has('relay')) {
      return { ...plain, refused: true };
    }
    const url = brokerUrl(params.get('relay'));
    if (url === null) return { ...plain, refused: true };
    return { args: ['--' + side, '--relay', url.hostname + ':' + url.port], relay: url.href,
             refused: false };
  }

  const address = read(location.search);
  const origin = address.relay !== null ? ' ' + new URL(address.relay).origin : '';
  document.write('<meta http-equiv="Content-Security-Policy" content="default-src \'self\'; ' +
                 'script-src \'self\' \'wasm-unsafe-eval\'; style-src \'self\' \'unsafe-inline\'; ' +
                 'img-src \'self\'; connect-src \'self\'' + origin + '">');
  // Opened as a file, the browser lets nothing be fetched beside the page: the page then says how to
  // serve it (page.js) instead of starting.
  return { ...address, fromFile: location.protocol === 'file:' };
})();
