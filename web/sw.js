// The page's service worker: it keeps the site's files, so that after one visit the page starts and
// plays alone with no network. Each file is asked of the network first, so that a new build is
// seen at once, and kept again; without a network the kept copy answers. libsodium's build is kept
// only once a network match has loaded it: a match through a relay needs a network anyway.
const kCache = 'marzabelquintor';
const kSite = ['./', 'index.html', 'address.js', 'marzabelquintor.js', 'marzabelquintor.wasm',
               'manifest.webmanifest', 'marzabelquintor.svg', 'marzabelquintor.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kSite))
                      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok && response.type === 'basic') {
      const copy = response.clone();
      // The address's query chooses a match, not a file: one copy stands for every query.
      const plain = new URL(request.url);
      plain.search = '';
      event.waitUntil(caches.open(kCache).then((cache) => cache.put(plain.href, copy)));
    }
    return response;
  }, () => caches.match(request, {ignoreSearch: true}).then((kept) => kept || Response.error())));
});
