// libsodium for the page edition: its WebAssembly build (libsodium-sumo, loaded into the page as
// `libsodium` when a match through a relay starts, or required under node before the program
// starts) does the work of web/sodium_page.cpp's calls. A page that plays alone never loads it
// and makes no call.
var MarzaSodium = {
  lib: null,
  loading: null,  // the load under way on the page: a promise of true when the library is ready
  // Loads the library's script beside the page's, once: a promise of true when it is ready,
  // false when it could not be had (no network). A failed load may be tried again.
  load() {
    if (MarzaSodium.lib !== null) return Promise.resolve(true);
    if (MarzaSodium.loading !== null) return MarzaSodium.loading;
    MarzaSodium.loading = new Promise((resolve) => {
      const script = document.createElement('script');
      const failed = () => {
        script.remove();
        MarzaSodium.loading = null;
        resolve(false);
      };
      script.onerror = failed;
      script.onload = () => {
        if (typeof libsodium === 'undefined') { failed(); return; }
        libsodium.ready.then(() => { MarzaSodium.lib = libsodium; resolve(true); }, failed);
      };
      script.src = 'libsodium-sumo.js';
      document.head.appendChild(script);
    });
    return MarzaSodium.loading;
  },
  // The sizes the game was built with (web/stand_ins/sodium/sodium.h), checked against the build loaded.
  start() {
    const s = MarzaSodium.lib;
    if (s === null) return -1;
    const fits = s._crypto_generichash_statebytes() <= 384 &&
        s._crypto_hash_sha512_statebytes() === 208 && s._crypto_hash_sha512_bytes() === 64 &&
        s._crypto_core_ristretto255_bytes() === 32 &&
        s._crypto_core_ristretto255_scalarbytes() === 32 &&
        s._crypto_aead_xchacha20poly1305_ietf_abytes() === 16 &&
        s._crypto_aead_xchacha20poly1305_ietf_npubbytes() === 24 &&
        s._crypto_core_ristretto255_hashbytes() === 64 &&
        s._crypto_scalarmult_ristretto255_bytes() === 32 &&
        s._crypto_kdf_contextbytes() === 8;
    return fits ? s._sodium_init() : -1;
  },
  // Copies each [pointer, size, out] of the game's memory into the library's (a null pointer
  // stays null), runs body(library, their places there), copies back those marked out, and
  // wipes and frees the copies: secrets are not left behind in the library's memory.
  run(buffers, body) {
    const s = MarzaSodium.lib;
    if (s === null) throw new Error('libsodium is not loaded');
    const places = buffers.map(([pointer, size]) => {
      if (pointer === 0) return 0;
      const place = s._malloc(Math.max(size, 1));
      if (place === 0) throw new Error('libsodium: out of memory');
      s.HEAPU8.set(HEAPU8.subarray(pointer, pointer + size), place);
      return place;
    });
    try {
      return body(s, places);
    } finally {
      buffers.forEach(([pointer, size, out], i) => {
        const place = places[i];
        if (place === 0) return;
        if (out) HEAPU8.set(s.HEAPU8.subarray(place, place + size), pointer);
        s.HEAPU8.fill(0, place, place + size);
        s._free(place);
      });
    }
  },
};

// Under node the library is there before the program starts.
Module.preRun = [].concat(Module.preRun || [], () => {
  if (typeof require !== 'function' || typeof process === 'undefined') return;
  const found = require(process.env.MARZA_SODIUM);
  addRunDependency('marza-sodium');
  found.ready.then(() => {
    MarzaSodium.lib = found;
    removeRunDependency('marza-sodium');
  });
});
