// What the tests of songs offered onto the page (converted MIDI files, ring
// tones, ABC tunes) share: zivolo-render's own answer for the same input, the
// picture the desktop shows once it is loaded, and the page's offered file,
// song.txt and message.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const lib = require('./lib');

// `bytes` as a file named `name` in a folder of its own.
function tempFile(name, bytes) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-offer-')), name);
  fs.writeFileSync(file, bytes);
  return file;
}

// zivolo-render's answer: its exit code, standard output and error lines.
function render(...args) {
  const run = spawnSync(lib.tool('zivolo-render'), args, { encoding: 'latin1' });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

// The desktop's screen once LOAD SONG has loaded `file` on a fresh start.
function loadedPicture(file) {
  return lib.expectedScreens(['snap:start', `copy:${file}`, 'LOAD SONG', 'snap:loaded']).pictures.loaded;
}

// The file the screen's song was last loaded from.
async function offeredSong(page) {
  return Buffer.from(await page.evaluate(() => Array.from(Module.FS.readFile('/offered-song.txt'))));
}

// Whether song.txt is neither in the program's files nor in the browser.
async function noSongTxt(page) {
  return page.evaluate(() => !Module.FS.analyzePath('/song.txt').exists &&
                             localStorage.getItem('zivolo/song.txt') === null);
}

// The page's message once it matches `pattern`, and whether it is a failure.
async function waitForMessage(page, pattern) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('message').textContent),
                             { timeout: lib.DEADLINE_MS }, pattern.source).catch(async (error) => {
    const said = await page.$eval('#message', (line) => line.textContent);
    throw new Error(`the page never said ${pattern}; it says "${said}" (${error.message})`);
  });
  return page.evaluate(() => ({ text: document.getElementById('message').textContent,
                                failure: document.getElementById('message').className === 'failure' }));
}

// A page of its own browser context, at 1000 x 600, on the suite's shared
// server and browser (`lib.serverAndBrowser()`); its context comes with it.
async function openFresh(shared) {
  const context = await shared.chromium.browser.createBrowserContext();
  const opened = await lib.openPage(context, shared.server.url, 1000, 600);
  opened.context = context;
  return opened;
}

module.exports = { loadedPicture, noSongTxt, offeredSong, openFresh, render, tempFile, waitForMessage };
