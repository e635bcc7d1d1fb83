// The page's service worker: keeps one build of the page for offline use and
// answers with the cross-origin isolation headers the program needs.
// scripts/web-app.sh fills in BUILD and FILES and tells the rest.
'use strict';

const BUILD = '@ZIVOLO_BUILD@';
const FILES = ['@ZIVOLO_FILES@'];
const CACHE = 'zivolo-' + BUILD;
const PREFIX = 'zivolo-';

self.addEventListener('install', (event) => {
  // Past the browser's own cache: no file of an old build in a new one.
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

// The page's address (its folder, any query) is its index.html.
function cachedName(url) {
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
  const name = url.pathname.slice(scope.pathname.length);
  if (name === '') return 'index.html';
  return FILES.includes(name) ? name : null;
}

// Every file is of the page's own origin, so require-corp costs nothing.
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
