// Nothing the user made leaves the page because they clicked, opened,
// reloaded or closed something: song.txt changes only by EXPORT SONG;
// whatever the screen held before a song replaced it is in "Songs you
// had"; notes not exported come back after a reload or a closed tab; the
// picture stays where it is when the bar's messages, offers and lists
// change; the help fits the window; the page keeps to the program's bound;
// the page's own reading of the screen never costs the user a click.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const lib = require('./lib');

const shared = lib.serverAndBrowser();

const MINE = ['L8 ', 'o1C ', 'o1D '];
const THEIRS = ['L4 ', 'o3A ', 'o3B '];

// A format-0 MIDI file, 96 ticks a quarter: a track name (given as
// `name`, UTF-8), then C4 and E4 a quarter each.
function midiFile(name) {
  const title = Buffer.from(name, 'utf8');
  const events = Buffer.concat([
    Buffer.from([0x00, 0xff, 0x03, title.length]), title,
    Buffer.from([0x00, 0x90, 0x3c, 0x40, 0x60, 0x3c, 0x00, 0x00, 0x40, 0x40, 0x60, 0x40, 0x00,
                 0x00, 0xff, 0x2f, 0x00]),
  ]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(events.length);
  return Buffer.concat([Buffer.from('MThd\0\0\0\x06\0\0\0\x01\0\x60', 'latin1'),
                        Buffer.from('MTrk', 'latin1'), length, events]);
}

function tempFile(name, bytes) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-keep-')), name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The desktop core's song.txt after `clicks` from a fresh start.
function exportedBytes(clicks) {
  return fs.readFileSync(lib.expectedScreens([...clicks, 'EXPORT SONG']).songFile);
}

// The desktop's picture of the song file `bytes` loaded into a clean song.
function loadedPicture(bytes) {
  return lib.expectedScreens([`copy:${tempFile('song.txt', bytes)}`, 'CLEAR SONG', 'LOAD SONG',
                              'snap:l']).pictures.l;
}

async function waitForMessage(page, pattern) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('message').textContent),
                             { timeout: lib.DEADLINE_MS }, pattern.source);
  return page.$eval('#message', (line) => line.textContent);
}

// song.txt as the browser keeps it and as the program's file holds it.
async function songTxt(page) {
  return page.evaluate(() => ({
    stored: localStorage.getItem('zivolo/song.txt'),
    file: String.fromCharCode(...Module.FS.readFile('/song.txt')),
  }));
}

async function shown(page, selector) {
  return page.$eval(selector, (element) => !element.hidden && element.checkVisibility());
}

async function chooseSongYouHad(page, index) {
  const value = await page.$$eval('#songs-you-had option', (all, i) => all.filter((o) => o.value !== '')[i].value,
                                  index);
  await page.select('#songs-you-had', value);
}

test('"Take the newer" keeps the tab\'s song, unexported notes and all, in "Songs you had", and clears its question',
     async () => {
  const context = await shared.chromium.browser.createBrowserContext();
  const { page: one, problems } = await lib.openPage(context, shared.server.url, 800, 600);
  await lib.waitForPicture(one, lib.startScreen(), 'newer-one');
  const { page: two } = await lib.openPage(context, shared.server.url, 800, 600);
  await lib.waitForPicture(two, lib.startScreen(), 'newer-two');
  await one.bringToFront();
  for (const caption of MINE) await lib.clickControl(one, caption);
  await lib.clickControl(one, 'EXPORT SONG');
  await lib.clickControl(one, 'o1E ');
  await two.bringToFront();
  for (const caption of THEIRS) await lib.clickControl(two, caption);
  await lib.clickControl(two, 'EXPORT SONG');
  await one.bringToFront();
  await waitForMessage(one, /Another tab stored a different song\.txt/);
  await one.click('#take-newer');
  await lib.waitForPicture(one, loadedPicture(exportedBytes(THEIRS)), 'newer-taken');
  await waitForMessage(one, /is loaded/);
  assert.equal(await shown(one, '#other-tab'), false);

  await chooseSongYouHad(one, 0);
  await lib.waitForPicture(one, loadedPicture(exportedBytes([...MINE, 'o1E '])), 'newer-mine-back');
  // Bringing it back kept the song it replaced in turn.
  const names = await one.$$eval('#songs-you-had option', (all) => all.map((o) => o.textContent));
  assert.equal(names.length, 3, names.join(' | '));
  assert.match(names[1], /L4 o3A L4 o3B$/);
  assert.match(names[2], /L8 o1C L8 o1D L8 o1E$/);

  // The question goes with its buttons: the other tab stores a different
  // song, then this tab's own again.
  const question = /Another tab stored a different song\.txt/;
  await two.bringToFront();
  for (const caption of ['o3C ', 'EXPORT SONG']) await lib.clickControl(two, caption);
  await one.bringToFront();
  await waitForMessage(one, question);
  await two.bringToFront();
  for (const caption of ['CLEAR SONG', ...THEIRS, 'EXPORT SONG']) await lib.clickControl(two, caption);
  await one.bringToFront();
  await one.waitForFunction(() => document.getElementById('other-tab').hidden, { timeout: lib.DEADLINE_MS });
  assert.doesNotMatch(await one.$eval('#message', (line) => line.textContent), question);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a link, an opened .txt, a dropped .mid and a pasted ring tone leave song.txt as EXPORT SONG left it',
     async () => {
  const exported = exportedBytes(MINE).toString('latin1');
  const context = await shared.chromium.browser.createBrowserContext();
  const { page, problems } = await lib.openPage(context, shared.server.url, 1000, 600);
  await lib.waitForPicture(page, lib.startScreen(), 'untouched-start');
  for (const caption of MINE) await lib.clickControl(page, caption);
  await lib.clickControl(page, 'EXPORT SONG');
  const offers = [
    ['a link', async () => page.goto(`${shared.server.url}#song=%22L4%20o3A%20%22%0D%0A`)],
    ['an opened .txt', async () => (await page.$('#picker'))
        .uploadFile(tempFile('other.txt', Buffer.from('"L2 o2G "\r\n', 'latin1')))],
    ['a dropped .mid', async () => lib.dropFile(page, 'tune.mid', midiFile('tune'))],
    ['a pasted ring tone', async () => {
      await page.$eval('#rtttl', (box) => { box.value = 'tone:d=4,o=5,b=120:c,e'; });
      await page.click('#load-rtttl');
    }],
  ];
  for (const [what, offer] of offers) {
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    await offer();
    const said = await waitForMessage(page, /is loaded|unchanged/);
    assert.match(said, /is loaded; song\.txt is unchanged/, what);
    assert.deepEqual(await songTxt(page), { stored: exported, file: exported }, what);
  }
  // A new tab's LOAD SONG loads the exported song.
  const { page: fresh } = await lib.openPage(context, shared.server.url, 800, 600);
  await lib.waitForPicture(fresh, lib.startScreen(), 'untouched-new-tab');
  await lib.clickControl(fresh, 'LOAD SONG');
  await lib.waitForPicture(fresh, loadedPicture(Buffer.from(exported, 'latin1')), 'untouched-loaded');
  assert.deepEqual(problems, []);
  await context.close();
});

async function waitForDraft(page, pattern) {
  await page.waitForFunction((source) => Object.keys(localStorage).some((key) =>
    key.startsWith('zivolo/draft/') && new RegExp(source).test(localStorage.getItem(key))),
  { timeout: lib.DEADLINE_MS }, pattern.source);
}

test('notes not exported come back after a reload and after the tab is closed', async () => {
  const context = await shared.chromium.browser.createBrowserContext();
  const { page, problems } = await lib.openPage(context, shared.server.url, 800, 600);
  await lib.waitForPicture(page, lib.startScreen(), 'draft-start');
  for (const caption of MINE) await lib.clickControl(page, caption);
  await lib.clickControl(page, 'EXPORT SONG');
  await lib.clickControl(page, 'o1E ');
  await waitForDraft(page, /o1E/);
  await page.reload();
  await lib.waitForPicture(page, lib.startScreen(), 'draft-reloaded');
  await page.waitForSelector('#bring-back:not([hidden])', { timeout: lib.DEADLINE_MS });
  assert.equal(await page.$eval('#bring-back', (b) => b.textContent), 'Bring back the 3 notes not exported');
  await page.click('#bring-back');
  const three = [...MINE, 'o1E '];
  await lib.waitForPicture(page, loadedPicture(exportedBytes(three)), 'draft-back');

  // Brought back into a clean song, the cursor at slot 1: o1F takes its place.
  await lib.clickControl(page, 'o1F ');
  await waitForDraft(page, /o1F/);
  const edited = fs.readFileSync(lib.expectedScreens([`copy:${tempFile('song.txt', exportedBytes(three))}`,
                                                      'CLEAR SONG', 'LOAD SONG', 'o1F ', 'EXPORT SONG']).songFile);
  await page.close();
  const { page: reopened } = await lib.openPage(context, shared.server.url, 800, 600);
  await lib.waitForPicture(reopened, lib.startScreen(), 'draft-reopened');
  await reopened.waitForSelector('#bring-back:not([hidden])', { timeout: lib.DEADLINE_MS });
  assert.equal(await reopened.$eval('#bring-back', (b) => b.textContent),
               'Bring back the 3 notes not exported');
  await reopened.click('#bring-back');
  await lib.waitForPicture(reopened, loadedPicture(edited), 'draft-back-again');
  assert.deepEqual(problems, []);
  await context.close();
});

// The canvas's box on the page and the picture's place on it.
async function pictureBox(page) {
  const at = await lib.pictureGeometry(page);
  return [at.left, at.top, at.width, at.height, at.x, at.y, at.pictureWidth, at.pictureHeight];
}

for (const [width, height, scale] of [[800, 600, 1], [1280, 720, 1], [390, 844, 3]]) {
  test(`at ${width} x ${height} the picture stays put when a message, an offer and the Voice list appear`,
       async () => {
    const context = await shared.chromium.browser.createBrowserContext();
    const { page, problems } = await lib.openPage(context, shared.server.url, width, height, null, scale);
    await lib.waitForPicture(page, lib.startScreen(), `still-${width}`);
    const before = await pictureBox(page);
    // A message: a link that holds no song.
    await page.goto(`${shared.server.url}#song=`);
    await waitForMessage(page, /empty/);
    assert.deepEqual(await pictureBox(page), before, 'a message moved the picture');
    // An offer: another tab's song.txt.
    const { page: other } = await lib.openPage(context, shared.server.url, 800, 600);
    await lib.waitForPicture(other, lib.startScreen(), `still-other-${width}`);
    for (const caption of THEIRS) await lib.clickControl(other, caption);
    await lib.clickControl(other, 'EXPORT SONG');
    await page.bringToFront();
    await page.waitForSelector('#other-tab:not([hidden])', { timeout: lib.DEADLINE_MS });
    assert.deepEqual(await pictureBox(page), before, 'an offer moved the picture');
    // The Voice list: a MIDI file's song on the screen.
    await lib.dropFile(page, 'tune.mid', midiFile('tune'));
    await page.waitForSelector('#voice-box:not([hidden])', { timeout: lib.DEADLINE_MS });
    assert.deepEqual(await pictureBox(page), before, 'the Voice list moved the picture');
    assert.deepEqual(problems, []);
    await context.close();
  });
}

for (const [width, height, scale] of [[320, 568, 2], [390, 844, 3], [800, 600, 1]]) {
  test(`at ${width} x ${height} the help stays inside the window`, async () => {
    const context = await shared.chromium.browser.createBrowserContext();
    const { page } = await lib.openPage(context, shared.server.url, width, height, null, scale);
    await lib.waitForPicture(page, lib.startScreen(), `help-${width}`);
    await page.click('#help summary');
    const box = await page.$eval('#help-text', (text) => {
      const at = text.getBoundingClientRect();
      return { left: at.left, top: at.top, right: at.right, bottom: at.bottom, width: innerWidth,
               height: innerHeight, open: text.closest('details').open };
    });
    assert.ok(box.open);
    assert.ok(box.left >= 0 && box.top >= 0 && box.right <= box.width && box.bottom <= box.height,
              JSON.stringify(box));
    await context.close();
  });
}

// The song file's bound as the program's header states it.
function programSongBound() {
  const header = fs.readFileSync(path.join(lib.ROOT, 'src', 'music', 'SongLanguage.h'), 'utf8');
  const found = /kMaxSongFileBytes = ([\d\s*]+);/.exec(header);
  assert.ok(found, 'kMaxSongFileBytes not found in src/music/SongLanguage.h');
  return found[1].split('*').reduce((product, factor) => product * Number(factor.trim()), 1);
}

test('the page takes a song file up to the program\'s bound and not a byte more; names are shown inert',
     async () => {
  const bound = programSongBound();
  const context = await shared.chromium.browser.createBrowserContext();
  const { page, problems } = await lib.openPage(context, shared.server.url, 1000, 600);
  await lib.waitForPicture(page, lib.startScreen(), 'bound-start');
  const song = Buffer.from('"L8 o2C "\r\n', 'latin1');
  for (const [size, taken] of [[bound, true], [bound + 1, false]]) {
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    await lib.dropFile(page, 'long.txt', Buffer.concat([song, Buffer.alloc(size - song.length, 0x20)]));
    const said = await waitForMessage(page, /is loaded|unchanged/);
    if (taken) assert.match(said, /^"long\.txt"'s song is loaded/);
    else assert.equal(said, `"long.txt" is too large for a song (${bound + 1} bytes; at most ${bound}); song.txt is unchanged.`);
  }
  // A track name with a right-to-left override, and a file name with a line end.
  await lib.dropFile(page, 'a\u202Eb.mid', midiFile('Lead\u202Edrow'));
  const said = await waitForMessage(page, /is loaded/);
  assert.ok(said.startsWith('"a\\u{202E}b.mid"\'s song is loaded'), said);
  const options = await page.$$eval('#voice option', (all) => all.map((o) => o.textContent));
  assert.ok(options.some((text) => text.includes('"Lead\\u{202E}drow"')), options.join(' | '));
  assert.ok(options.every((text) => !/[\u202A-\u202E\u2066-\u2069]/.test(text)), options.join(' | '));
  assert.deepEqual(problems, []);
  await context.close();
});

// The page reads the screen's song with a command of its own (after each
// click, for Copy link, for the draft); a click that comes meanwhile is the
// user's and is kept.
test('a click made while the page reads the screen is never lost', async () => {
  const clicks = ['L8 ', 'o1C ', 'o1D ', 'o1E ', 'o1F ', 'o1G ', 'o1A ', 'o1B ', 'o2C ', 'o2D '];
  const expected = lib.expectedScreens(['EXPORT SONG', ...clicks, 'snap:x']).pictures.x;
  const context = await shared.chromium.browser.createBrowserContext();
  const { page, problems } = await lib.openPage(context, shared.server.url, 800, 600);
  await lib.waitForPicture(page, lib.startScreen(), 'reads-start');
  await lib.clickControl(page, 'EXPORT SONG');
  // Copy link reads the screen each time, to say whether it is ahead.
  await page.evaluate(() => { window.zivoloTestReads = setInterval(() => document.getElementById('share').click(), 2); });
  for (const caption of clicks) await lib.clickControl(page, caption);
  await lib.waitForPicture(page, expected, 'reads-end');
  await page.evaluate(() => clearInterval(window.zivoloTestReads));
  assert.deepEqual(problems, []);
  await context.close();
});

// One of the page's own reads of the screen whose file never reaches
// song.txt's place (its rename fails here, as a full or broken store would
// make it) leaves nothing behind: the user's next EXPORT SONG writes
// song.txt, and the reads after it answer again (the draft follows the
// screen).
test('a read of the screen that fails costs neither the user\'s EXPORT SONG nor later reads', async () => {
  const context = await shared.chromium.browser.createBrowserContext();
  const { page } = await lib.openPage(context, shared.server.url, 800, 600);
  await lib.waitForPicture(page, lib.startScreen(), 'failed-read-start');
  // The next rename onto song.txt fails: the page's own read after the
  // click below (or its read at start, if that has not come yet).
  await page.evaluate(() => {
    const fs = Module.FS;
    const rename = fs.rename;
    window.zivoloTestFailed = 0;
    fs.rename = function (oldPath, newPath) {
      if (window.zivoloTestFailed === 0 && newPath.replace(/\/+/g, '/') === '/song.txt') {
        window.zivoloTestFailed = 1;
        throw new fs.ErrnoError(29);
      }
      return rename.call(fs, oldPath, newPath);
    };
  });
  await lib.clickControl(page, 'o1C ');
  await page.waitForFunction(() => window.zivoloTestFailed === 1, { timeout: lib.DEADLINE_MS });
  await lib.clickControl(page, 'EXPORT SONG');
  const exported = exportedBytes(['o1C ']).toString('latin1');
  await page.waitForFunction((bytes) => localStorage.getItem('zivolo/song.txt') === bytes,
                             { timeout: lib.DEADLINE_MS }, exported)
    .catch(async () => assert.fail('song.txt is not the user\'s export: the browser keeps ' +
                                   JSON.stringify(await page.evaluate(() => localStorage.getItem('zivolo/song.txt')))));
  assert.equal((await songTxt(page)).file, exported);
  await lib.clickControl(page, 'o1D ');
  const screen = exportedBytes(['o1C ', 'o1D ']).toString('latin1');
  const drafts = () => Object.keys(localStorage).filter((name) => name.startsWith('zivolo/draft/'))
    .map((name) => JSON.parse(localStorage.getItem(name)).song);
  await page.waitForFunction((wanted) => Object.keys(localStorage).some((name) =>
    name.startsWith('zivolo/draft/') && JSON.parse(localStorage.getItem(name)).song === wanted),
                             { timeout: lib.DEADLINE_MS }, screen)
    .catch(async () => assert.fail(`no draft of the screen: ${JSON.stringify(await page.evaluate(drafts))}`));
  await context.close();
});
