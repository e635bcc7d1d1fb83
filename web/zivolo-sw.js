// The page's service worker: it keeps every file of one build of the page in
// a cache named after that build, so the page opens with no server at all
// once it has been opened, and it answers with the cross-origin isolation
// headers the program's shared memory needs, so a static host that sends
// none serves the page too.
//
// scripts/web-app.sh writes the build's name and its files into this script
// as it copies it into the site; a new build is a new script, which the
// browser installs beside the old one on the next visit. It takes over at
// once and drops the old build's cache; the page shows the new build from
// its next load on (a page that is open keeps running what it loaded).
'use strict';

const BUILD = '@ZIVOLO_BUILD@';
const FILES = ['@ZIVOLO_FILES@'];
const CACHE = 'zivolo-' + BUILD;
const PREFIX = 'zivolo-';

self.addEventListener('install', (event) => {
  // Straight from the server, past any copy the browser's own cache keeps:
  // a cache of the new build must not hold a file of the old one.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith(PREFIX) && name !== CACHE)
                                      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The page's own address (the folder, or index.html in it, with any query)
// is its index.html.
function cachedName(url) {
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
  const name = url.pathname.slice(scope.pathname.length);
  if (name === '') return 'index.html';
  return FILES.includes(name) ? name : null;
}

// The same answer with the headers that make the page cross-origin isolated.
// Every file of the page is of its own origin, so require-corp costs nothing.
function isolated(response) {
  if (response.type === 'opaque' || response.type === 'opaqueredirect') return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, { status: response.status, statusText: response.statusText,
                                       headers });
}

async function answer(request, name) {
  if (name !== null) {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(name);
    if (kept) return isolated(kept);
  }
  return isolated(await fetch(request));
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  event.respondWith(answer(request, cachedName(url)));
});
