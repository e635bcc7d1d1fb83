// The page's song.txt: EXPORT SONG stores it, Download song.txt downloads the
// desktop's exact bytes once a click; the stored file outlives a reload; a
// chosen or dropped file shows its entries and leaves song.txt alone; a link
// carries the song to a new page; bad links and bad files say why beside the
// canvas and lose nothing.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const lib = require('./lib');

const shared = lib.serverAndBrowser();

const COMPOSE = ['L8 ', 'o2C ', 'o2E ', 'L4 ', 'o2G+', 'P8  '];

// The desktop core's picture after LOAD SONG of `file` on a fresh start.
function loadedPicture(file) {
  return lib.expectedScreens(['snap:start', `copy:${file}`, 'LOAD SONG', 'snap:loaded']).pictures.loaded;
}

function tempFile(name, bytes) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-file-')), name);
  fs.writeFileSync(file, bytes);
  return file;
}

async function message(page) {
  return page.evaluate(() => document.getElementById('message').textContent);
}

async function waitForFile(file) {
  const deadline = Date.now() + lib.DEADLINE_MS;
  while (Date.now() < deadline) {
    if (fs.existsSync(file) && fs.statSync(file).size > 0) return fs.readFileSync(file);
    await lib.sleep(lib.POLL_MS);
  }
  assert.fail(`${file} was never downloaded`);
}

async function openFresh(url) {
  const context = await shared.chromium.browser.createBrowserContext();
  const opened = await lib.openPage(context, url, 800, 600);
  opened.context = context;
  return opened;
}

test('EXPORT SONG stores the desktop bytes, Download song.txt gives them once a click, a reload keeps them, a link shares them',
     async () => {
  const expected = lib.expectedScreens(['snap:start', ...COMPOSE, 'EXPORT SONG', 'snap:exported']);
  const desktopBytes = fs.readFileSync(expected.songFile);
  const { page, problems, context } = await openFresh(shared.server.url);
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior',
                     { behavior: 'allow', downloadPath: downloads, browserContextId: context.id });
  await lib.waitForPicture(page, lib.startScreen(), 'export-start');
  for (const caption of COMPOSE) await lib.clickControl(page, caption);
  // EXPORT SONG stores; it downloads nothing, however often it is pressed.
  for (let i = 0; i < 3; ++i) await lib.clickControl(page, 'EXPORT SONG');
  await lib.waitForPicture(page, expected.pictures.exported, 'exported');
  await lib.sleep(1000);
  assert.deepEqual(fs.readdirSync(downloads), [], 'EXPORT SONG downloaded a file');
  // One click of Download song.txt, one file: the desktop's bytes.
  await page.click('#download');
  assert.deepEqual(await waitForFile(path.join(downloads, 'song.txt')), desktopBytes);
  await lib.sleep(1000);
  assert.deepEqual(fs.readdirSync(downloads), ['song.txt']);

  // A reload keeps song.txt: LOAD SONG shows the song again.
  const loaded = loadedPicture(expected.songFile);
  await page.reload();
  await lib.waitForPicture(page, lib.startScreen(), 'reloaded');
  await lib.clickControl(page, 'LOAD SONG');
  await lib.waitForPicture(page, loaded, 'reloaded-loaded');

  // The link, opened in a browser that has never seen the page, shows it.
  await page.click('#share');
  const link = await page.$eval('#link', (box) => box.value);
  assert.match(link, /#song=/);
  const other = await openFresh(link);
  await lib.waitForPicture(other.page, loaded, 'link-loaded');
  await other.page.screenshot({ path: lib.keep('page-with-song.png', '') });
  assert.deepEqual(other.problems, []);
  await other.context.close();
  assert.deepEqual(problems, []);
  await context.close();
});

test('a chosen file shows its entries and leaves song.txt alone', async () => {
  const song = Buffer.from('"L4 o1C L16o3B+P2  "\r\n', 'latin1');
  const file = tempFile('my tune.txt', song);
  const { page, problems, context } = await openFresh(shared.server.url);
  await lib.waitForPicture(page, lib.startScreen(), 'pick-start');
  await (await page.$('#picker')).uploadFile(file);
  await page.waitForFunction(() => document.getElementById('message').textContent
    .startsWith('"my tune.txt"\'s song is loaded; song.txt is unchanged'));
  await lib.waitForPicture(page, loadedPicture(file), 'picked-loaded');
  assert.equal(await page.evaluate(() => Module.FS.analyzePath('/song.txt').exists), false);
  assert.deepEqual(problems, []);
  await context.close();
});

test('bad links and bad files say why beside the canvas, lose nothing, and the page goes on', async () => {
  const good = Buffer.from('"L8 o2C L8 o2E "\r\n', 'latin1');
  const goodFile = tempFile('song.txt', good);
  const { page, problems, context } = await openFresh(shared.server.url);
  await lib.waitForPicture(page, lib.startScreen(), 'bad-start');
  await lib.dropFile(page, 'song.txt', good);
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('is loaded'));
  const goodLoaded = loadedPicture(goodFile);
  await lib.waitForPicture(page, goodLoaded, 'bad-good-loaded');

  // A file far larger than any song is refused, and the screen stays.
  await lib.dropFile(page, 'huge.txt', Buffer.alloc(2 << 20, 0x41));
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('too large'));
  // A link that does not decode leaves the screen's song as it was.
  const bad = `${shared.server.url}#song=%22L8%2 o2C`;
  await page.goto(bad);
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('could not be read'));
  assert.match(await message(page), /could not be read.*song\.txt is unchanged/);
  await lib.waitForPicture(page, goodLoaded, 'bad-link-kept');

  // A file that is no song: the program's own reason, and nothing changes.
  const noSong = Buffer.from([0xff, 0xfe, 0x41, 0x00]);
  await lib.dropFile(page, 'noise.bin', noSong);
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('noise.bin'));
  assert.equal(await message(page), '"noise.bin" holds no song Zivolo can load (offered-song.txt: UTF-16 ' +
               'text; save it as UTF-8 or plain text); song.txt is unchanged.');
  await lib.sleep(500);
  await lib.waitForPicture(page, goodLoaded, 'bad-file-kept');
  // And the page still composes.
  await lib.clickControl(page, 'o2C ');
  assert.deepEqual(problems, []);
  await context.close();
});
