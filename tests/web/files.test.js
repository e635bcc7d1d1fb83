// The page's song.txt: EXPORT SONG stores it, Download song.txt downloads the
// desktop's exact bytes once a click; the stored file outlives a reload; a chosen or dropped file then
// LOAD SONG shows its entries; a link carries the song to a new page; bad
// links and bad files say why beside the canvas and lose nothing.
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

test('a chosen file becomes song.txt and LOAD SONG shows its entries', async () => {
  const song = Buffer.from('"L4 o1C L16o3B+P2  "\r\n', 'latin1');
  const file = tempFile('my tune.txt', song);
  const { page, problems, context } = await openFresh(shared.server.url);
  await lib.waitForPicture(page, lib.startScreen(), 'pick-start');
  await (await page.$('#picker')).uploadFile(file);
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('now song.txt'));
  await lib.clickControl(page, 'LOAD SONG');
  await lib.waitForPicture(page, loadedPicture(file), 'picked-loaded');
  assert.deepEqual(problems, []);
  await context.close();
});

test('bad links and bad files say why beside the canvas, lose nothing, and the page goes on', async () => {
  const good = Buffer.from('"L8 o2C L8 o2E "\r\n', 'latin1');
  const goodFile = tempFile('song.txt', good);
  const { page, problems, context } = await openFresh(shared.server.url);
  await lib.waitForPicture(page, lib.startScreen(), 'bad-start');
  await lib.dropFile(page, 'song.txt', good);
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('now song.txt'));

  // A file far larger than any song is refused, and song.txt stays.
  await lib.dropFile(page, 'huge.txt', Buffer.alloc(2 << 20, 0x41));
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('too large'));
  // A link that does not decode leaves the stored song as it was.
  const bad = `${shared.server.url}#song=%22L8%2 o2C`;
  await page.goto(bad);
  await lib.waitForPicture(page, lib.startScreen(), 'bad-link-start');
  assert.match(await message(page), /could not be read.*song\.txt is unchanged/);
  await lib.clickControl(page, 'LOAD SONG');
  await lib.waitForPicture(page, loadedPicture(goodFile), 'bad-link-kept');

  // A file that is no song: LOAD SONG fails as on the desktop, on screen.
  const noSong = Buffer.from([0x00, 0xff, 0x10, 0x41]);
  await lib.dropFile(page, 'noise.bin', noSong);
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('now song.txt'));
  await lib.clickControl(page, 'CLEAR SONG');
  await lib.clickControl(page, 'LOAD SONG');
  const failed = lib.expectedScreens(['snap:start', `copy:${tempFile('song.txt', noSong)}`,
                                      'CLEAR SONG', 'LOAD SONG', 'snap:failed']).pictures.failed;
  await lib.waitForPicture(page, failed, 'bad-file-load');
  // And the page still composes.
  await lib.clickControl(page, 'o2C ');
  assert.deepEqual(problems.filter((text) => !text.includes('LOAD SONG')), []);
  await context.close();
});
