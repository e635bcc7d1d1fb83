// The program's module object, made before the program's script (zivolo.js)
// runs, so that script starts fetching and compiling the program at once
// rather than after the page's modules. The page's modules (zivolo-page.js)
// add what the program calls once they have loaded; the program waits for
// them before it starts.
'use strict';

var Module = (function () {
  let pageLoaded = null;
  const page = new Promise((resolve) => { pageLoaded = resolve; });
  const module = {
    preRun: [() => {
      module.addRunDependency('zivolo-page');
      page.then((prepare) => {
        prepare();
        module.removeRunDependency('zivolo-page');
      });
    }],
    // The page's modules call this with what must run before the program.
    zivoloPageLoaded(prepare) {
      pageLoaded(prepare);
    },
    print(text) { console.log(text); },
    printErr(text) { console.warn(text); },
    onAbort(what) {
      if (module.zivoloStopped) module.zivoloStopped(what);
    },
  };
  return module;
})();

// The program's script, at once, unless the page is about to load itself
// again for isolation (zivolo-app.js).
if (crossOriginIsolated && !window.zivoloApp.reloading) {
  const program = document.createElement('script');
  program.src = 'zivolo.js';
  program.async = false;
  document.currentScript.after(program);
}
