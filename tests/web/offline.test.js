// The page as an app: once opened it reloads with its server gone, shows the
// start screen and plays; a plain static host that sends no cross-origin
// isolation headers serves it (the page's service worker adds them, after
// one reload of its own); a new build served there takes over; the browser
// finds it installable, with the desktop icon tool's icons.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');
const lib = require('./lib');
const { expectTones, installRecorder, waitForTones } = require('./recorder');

let chromium = null;
before(async () => {
  chromium = await lib.launchBrowser();
});
after(async () => {
  if (chromium) await chromium.close();
});

// A static file server as any host has one: files and their types, no other
// headers, on 127.0.0.1 only.
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
function plainServer(dir) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://host').pathname).slice(1) || 'index.html';
    const file = path.join(dir, path.basename(name));
    if (name.includes('/') || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    const data = fs.readFileSync(file);
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                              'Content-Length': data.length });
    response.end(data);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      stop: () => new Promise((done) => {
        server.closeAllConnections();
        server.close(done);
      }),
    }));
  });
}

function siteCopy() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-site-'));
  for (const name of fs.readdirSync(lib.SITE)) fs.copyFileSync(path.join(lib.SITE, name), path.join(dir, name));
  return dir;
}

// The build the page's service worker serves, once it controls the page and
// holds every file.
async function waitForWorker(page) {
  await page.waitForFunction(async () => {
    if (!navigator.serviceWorker.controller) return false;
    const names = await caches.keys();
    return names.length === 1 && (await (await caches.open(names[0])).keys()).length > 0;
  }, { timeout: lib.DEADLINE_MS });
  return page.evaluate(async () => (await caches.keys())[0]);
}

async function answers(url) {
  try {
    await fetch(url);
    return true;
  } catch (error) {
    return false;
  }
}

test('opened once, the page reloads with its server gone, shows the start screen and plays', async (t) => {
  const server = await lib.startServer();
  t.after(() => server.stop());
  const { page, problems } = await lib.openPage(chromium.browser, server.url, 800, 600, installRecorder);
  await lib.waitForPicture(page, lib.startScreen(), 'offline-first');
  await waitForWorker(page);
  server.stop();
  const deadline = Date.now() + lib.DEADLINE_MS;
  while (await answers(server.url)) {
    assert.ok(Date.now() < deadline, 'the server never stopped');
    await lib.sleep(lib.POLL_MS);
  }

  await page.reload();
  await lib.waitForPicture(page, lib.startScreen(), 'offline-reloaded');
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  await page.waitForFunction(() => window.zivoloTestRate > 0, { timeout: lib.DEADLINE_MS });
  await lib.clickControl(page, 'o2C ');
  expectTones(await waitForTones(page, 1, 'offline-preview'), ['262:64:9+'], 'offline preview');
  // The conversions, loaded on first use, come from the kept build too.
  await page.$eval('#rtttl', (box) => { box.value = 'offline:d=4,o=5,b=120:c,e'; });
  await page.click('#load-rtttl');
  await page.waitForFunction(() => /is loaded|unchanged|could not/.test(document.getElementById('message').textContent),
                             { timeout: lib.DEADLINE_MS });
  assert.match(await page.$eval('#message', (line) => line.textContent), /^The RTTTL's song is loaded/);
  // So does the renderer of the downloads, in its worker.
  await page.click('#more-downloads summary');
  await page.click('#download-midi');
  await page.waitForFunction(() => /song\.mid is|cannot be made/.test(document.getElementById('message').textContent),
                             { timeout: lib.DEADLINE_MS });
  assert.match(await page.$eval('#message', (line) => line.textContent), /^song\.mid is the screen's song/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a static host without isolation headers serves the page, and a new build there takes over',
     async (t) => {
  const dir = siteCopy();
  const server = await plainServer(dir);
  t.after(() => server.stop());
  const sent = await fetch(server.url);
  assert.equal(sent.headers.get('cross-origin-embedder-policy'), null);
  assert.equal(sent.headers.get('cross-origin-opener-policy'), null);

  // The first load has no isolation; the page loads itself again through
  // its worker, which gives it that.
  const { pictures } = lib.expectedScreens(['snap:start', 'o2C ', 'snap:entered']);
  const { page, problems } = await lib.openPage(chromium.browser, server.url, 800, 600);
  await lib.waitForPicture(page, pictures.start, 'plain-start');
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  await lib.clickControl(page, 'o2C ');
  await lib.waitForPicture(page, pictures.entered, 'plain-entered');
  const firstBuild = await waitForWorker(page);

  // A new build: a changed page, its worker written anew as the build does.
  const index = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  fs.writeFileSync(path.join(dir, 'index.html'), index.replace('<title>Zivolo</title>',
                                                               '<title>Zivolo, the next build</title>'));
  execFileSync(path.join(lib.ROOT, 'scripts', 'web-app.sh'), [dir, lib.tool('icon_png')]);
  // The next visit still shows the build it keeps, and finds the new one.
  // (Visits by the address: after the page's own reload into isolation the
  // browser runs it in a new process, which puppeteer's reload misses.)
  await page.goto(server.url);
  await lib.waitForPicture(page, pictures.start, 'plain-old-build');
  await page.waitForFunction((old) => caches.keys().then((names) => names.length === 1 && names[0] !== old),
                             { timeout: lib.DEADLINE_MS }, firstBuild);
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('new version'),
                             { timeout: lib.DEADLINE_MS });
  await page.goto(server.url);
  assert.equal(await page.title(), 'Zivolo, the next build');
  await lib.waitForPicture(page, pictures.start, 'plain-new-build');
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the browser finds the page installable, with the desktop icons', async (t) => {
  const server = await lib.startServer();
  t.after(() => server.stop());
  const { page, problems } = await lib.openPage(chromium.browser, server.url, 800, 600);
  await lib.waitForPicture(page, lib.startScreen(), 'install-start');
  await waitForWorker(page);
  const session = await page.createCDPSession();
  const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, []);
  const manifest = await (await fetch(new URL('manifest.webmanifest', server.url))).json();
  assert.equal(manifest.name, 'Zivolo');
  // The desktop's sizes, as the install draws them.
  const install = fs.readFileSync(path.join(lib.ROOT, 'cmake', 'Install.cmake'), 'utf8');
  const sizes = /^set\(ZIVOLO_ICON_SIZES ([\d ]+)\)$/m.exec(install);
  assert.ok(sizes, 'no ZIVOLO_ICON_SIZES in cmake/Install.cmake');
  assert.deepEqual(manifest.icons.map((icon) => icon.sizes),
                   sizes[1].split(' ').map((size) => `${size}x${size}`));
  // Each icon is the desktop icon tool's drawing at its size, byte for byte.
  const icons = fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-icons-'));
  for (const icon of manifest.icons) {
    const size = Number(icon.sizes.split('x')[0]);
    const file = path.join(icons, `${size}.png`);
    execFileSync(lib.tool('icon_png'), [file, String(size)]);
    const served = Buffer.from(await (await fetch(new URL(icon.src, server.url))).arrayBuffer());
    assert.ok(served.equals(fs.readFileSync(file)), `${icon.src} is not the desktop's ${size} icon`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});
