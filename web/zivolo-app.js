// Registers the page's service worker (zivolo-sw.js). On the first visit to
// a host that sends no isolation headers the program cannot run yet: once
// the worker is ready, the page loads itself again through it, once.
'use strict';

var zivoloApp = (function () {
  const RELOADED = 'zivolo/isolation-reload';
  const app = {
    // True while the page is about to load itself again through its worker;
    // the program is not started then.
    reloading: false,
    // Called with a sentence for the user when a new build has taken over.
    onUpdate: null,
    // Called when the page was to load itself again but has no worker.
    onStuck: null,
  };
  if (!('serviceWorker' in navigator)) return app;
  const worker = navigator.serviceWorker;
  const controlled = worker.controller !== null;

  worker.register('zivolo-sw.js', { updateViaCache: 'none' }).catch((error) => {
    console.warn('The page cannot be kept for offline use: ' + error.message);
    if (app.reloading) {
      app.reloading = false;
      if (app.onStuck) app.onStuck();
    }
  });
  // A worker that takes over a page it already controlled is a new build.
  worker.addEventListener('controllerchange', () => {
    if (controlled && app.onUpdate) {
      app.onUpdate('A new version of Zivolo is here: it starts the next time the page is opened.');
    }
  });

  let mayReload = false;
  try {
    // At most once a tab: a worker that cannot isolate the page must not
    // have it load again and again.
    if (crossOriginIsolated) sessionStorage.removeItem(RELOADED);
    else if (sessionStorage.getItem(RELOADED) === null) mayReload = true;
  } catch (error) {
    // No storage for the tab, so no guard: the page stays as it is.
  }
  if (mayReload) {
    app.reloading = true;
    worker.ready.then(() => {
      sessionStorage.setItem(RELOADED, '1');
      location.reload();
    });
  }
  return app;
})();
