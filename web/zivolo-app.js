// The page's service worker (zivolo-sw.js; scripts/web-app.sh tells more).
'use strict';

var zivoloApp = (function () {
  const RELOADED = 'zivolo/isolation-reload';
  const app = {
    reloading: false, // the page loads itself again; the program waits
    onUpdate: null, // (sentence) a new build has taken over
    onStuck: null, // the page was to load again but has no worker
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
  worker.addEventListener('controllerchange', () => {
    if (controlled && app.onUpdate) {
      app.onUpdate('A new version of Zivolo is here: it starts the next time the page is opened.');
    }
  });

  let mayReload = false;
  try {
    // Once a tab at most, whatever the worker does.
    if (crossOriginIsolated) sessionStorage.removeItem(RELOADED);
    else if (sessionStorage.getItem(RELOADED) === null) mayReload = true;
  } catch (error) {
    // No guard without storage: no reload.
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
