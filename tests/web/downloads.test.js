// Songs leaving the page as files: Download WAV and Download MIDI give the
// screen's song byte for byte as zivolo-render makes it from the same
// song.txt, with a progress line, and refuse a song past the page's limit
// with a sentence; a click on a Download button before the page's module of
// them has loaded is not lost.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const lib = require('./lib');
const offers = require('./offers');

const shared = lib.serverAndBrowser();

// A song file as EXPORT SONG writes one, from 7-character entries.
function songFile(entries) {
  for (const entry of entries) assert.equal(entry.length, 7, `"${entry}" is not an entry`);
  return Buffer.from(`"${entries.join('')}"\r\n`, 'latin1');
}

function linkFor(bytes) {
  return lib.songLink(shared.server.url, bytes);
}

// A fresh browser context whose downloads go to a folder of their own, and
// every line the page says, in order.
async function openWithDownloads(url) {
  const context = await shared.chromium.browser.createBrowserContext();
  const opened = await lib.openPage(context, url, 800, 600, () => {
    window.zivoloTestSaid = [];
    document.addEventListener('DOMContentLoaded', () => {
      const line = document.getElementById('message');
      new MutationObserver(() => window.zivoloTestSaid.push(line.textContent))
        .observe(line, { childList: true, characterData: true, subtree: true });
    });
  });
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-downloads-'));
  const session = await opened.page.createCDPSession();
  await session.send('Browser.setDownloadBehavior',
                     { behavior: 'allow', downloadPath: downloads, browserContextId: context.id });
  return { ...opened, context, downloads };
}

// Chooses Download WAV or Download MIDI from the menu beside Download
// song.txt.
async function choose(page, id) {
  await page.click('#more-downloads summary');
  await page.click(id);
}

// The downloaded file once complete (Chromium names it only then).
async function downloaded(folder, name) {
  const file = path.join(folder, name);
  const deadline = Date.now() + lib.DEADLINE_MS;
  while (Date.now() < deadline) {
    if (fs.existsSync(file)) return fs.readFileSync(file);
    await lib.sleep(lib.POLL_MS);
  }
  assert.fail(`${name} was never downloaded (the folder holds ${fs.readdirSync(folder).join(', ')})`);
}

const SONGS = {
  plain: ['L8 o2C ', 'L8 o2E ', 'L4 o2G ', 'L8 o3C ', 'L16o2B ', 'L2 o2C '],
  // zivolo-render --check: slot 2 octave out of range, slot 3 "X is not allowed".
  invalid: ['L8 o2C ', 'L4 o9C ', 'L8 XQZ ', 'L8 o2E ', 'L2 o1G+'],
  tempos: ['T200L8C', 'L8 o2E ', 'T60L4D ', 'L4 o2G ', 'T150   ', 'L8 o3C+', 'L16o1A '],
};

for (const [name, entries] of Object.entries(SONGS)) {
  test(`a ${name} song: Download WAV and Download MIDI give zivolo-render's files of its song.txt`,
       async () => {
    const bytes = songFile(entries);
    const { page, context, downloads, problems } = await openWithDownloads(linkFor(bytes));
    await offers.waitForMessage(page, /song is loaded/);
    const song = offers.tempFile('song.txt', bytes);
    const expected = {};
    for (const file of ['song.wav', 'song.mid']) {
      const made = path.join(path.dirname(song), file);
      const run = offers.render(song, made);
      assert.equal(run.status, 0, run.err);
      expected[file] = fs.readFileSync(made);
    }

    await choose(page, '#download-wav');
    const said = await offers.waitForMessage(page, /^song\.wav is the screen's song/);
    assert.ok(!said.failure);
    assert.equal(await page.$eval('#more-downloads', (menu) => menu.open), false, 'the menu stayed open');
    assert.equal(/Note: 2 entries were not valid/.test(said.text), name === 'invalid', said.text);
    assert.ok(expected['song.wav'].equals(await downloaded(downloads, 'song.wav')),
              'the page\'s song.wav differs from zivolo-render\'s');
    const lines = await page.evaluate(() => window.zivoloTestSaid);
    assert.ok(lines.some((line) => /^Making song\.wav: \d+ %$/.test(line)),
              `no progress line: ${lines.join(' | ')}`);
    await choose(page, '#download-midi');
    await offers.waitForMessage(page, /^song\.mid is the screen's song/);
    assert.ok(expected['song.mid'].equals(await downloaded(downloads, 'song.mid')),
              'the page\'s song.mid differs from zivolo-render\'s');

    // The song rendered is the one EXPORT SONG writes.
    await lib.clickControl(page, 'EXPORT SONG');
    await page.click('#download');
    assert.deepEqual(await downloaded(downloads, 'song.txt'), bytes);
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test('a song longer than the page\'s limit is refused with a sentence, and one just under it is made',
     async () => {
  // Whole notes at T32, 7.72 s each: 31 and 29.9 minutes.
  const over = songFile(Array(241).fill('T32L1C '));
  const overSeconds = (() => {
    const made = path.join(path.dirname(offers.tempFile('song.txt', over)), 'song.wav');
    assert.equal(offers.render(path.join(path.dirname(made), 'song.txt'), made).status, 0);
    const frames = (fs.statSync(made).size - 44) / 2;
    fs.rmSync(made);
    return Math.ceil(frames / 48000);
  })();
  const { page, context, downloads } = await openWithDownloads(linkFor(over));
  await offers.waitForMessage(page, /song is loaded/);
  await choose(page, '#download-wav');
  const refused = await offers.waitForMessage(page, /cannot be made here/);
  assert.ok(refused.failure);
  assert.equal(refused.text, `song.wav cannot be made here: the song lasts ${Math.floor(overSeconds / 60)} ` +
               `min ${overSeconds % 60} s as sound, and the page makes WAV files of up to 30 minutes ` +
               '(it holds the whole file in memory): zivolo-render makes longer ones.');
  // MIDI has no such limit.
  await choose(page, '#download-midi');
  await offers.waitForMessage(page, /^song\.mid is the screen's song/);
  await downloaded(downloads, 'song.mid');
  assert.deepEqual(fs.readdirSync(downloads), ['song.mid']);
  await context.close();

  const under = songFile(Array(232).fill('T32L1C '));
  const song = offers.tempFile('song.txt', under);
  const made = path.join(path.dirname(song), 'song.wav');
  assert.equal(offers.render(song, made).status, 0);
  const second = await openWithDownloads(linkFor(under));
  await offers.waitForMessage(second.page, /song is loaded/);
  await choose(second.page, '#download-wav');
  await offers.waitForMessage(second.page, /^song\.wav is the screen's song/);
  assert.ok(fs.readFileSync(made).equals(await downloaded(second.downloads, 'song.wav')),
            'the page\'s long song.wav differs from zivolo-render\'s');
  fs.rmSync(made);
  await second.context.close();
});

test('a click on Download song.txt before the page\'s download module has loaded still downloads',
     async () => {
  const context = await shared.chromium.browser.createBrowserContext();
  const { page, problems } = await lib.openPage(context, 'about:blank', 800, 600);
  problems.length = 0; // the test's own watch of the canvas, on a blank page
  // page-share.js is held back until the click has been made.
  let release = null;
  const held = new Promise((resolve) => { release = resolve; });
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (new URL(request.url()).pathname.endsWith('/page-share.js')) held.then(() => request.continue());
    else request.continue();
  });
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior',
                     { behavior: 'allow', downloadPath: downloads, browserContextId: context.id });
  await page.goto(shared.server.url);
  await lib.waitForPicture(page, lib.startScreen(), 'held-start');
  const COMPOSE = ['L8 ', 'o2C ', 'o2E '];
  for (const caption of [...COMPOSE, 'EXPORT SONG']) await lib.clickControl(page, caption);
  await page.waitForFunction(() => Module.FS.analyzePath('/song.txt').exists, { timeout: lib.DEADLINE_MS });
  assert.equal(await page.evaluate(() => performance.getEntriesByType('resource')
    .some((entry) => entry.name.endsWith('/page-share.js'))), false, 'page-share.js was not held back');
  await page.click('#download');
  release();
  const expected = fs.readFileSync(lib.expectedScreens([...COMPOSE, 'EXPORT SONG']).songFile);
  assert.deepEqual(await downloaded(downloads, 'song.txt'), expected);
  assert.deepEqual(problems, []);
  await context.close();
});
