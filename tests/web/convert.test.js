// MIDI files and RTTTL ring tones on the page: an opened .mid and a pasted
// ring tone become a song file byte for byte what the desktop's
// zivolo-render writes for the same input, and are loaded from it (the grid
// as the desktop shows that file after LOAD SONG), song.txt untouched;
// once exported, Copy RTTTL gives what zivolo-render prints for song.txt; a broken MIDI file says what the
// desktop says and changes nothing. A MIDI file's voice is chosen as
// zivolo-render's --track and --channel choose it; a MIDI file over the
// page's bound is refused; Copy RTTTL says when the screen is ahead of
// song.txt.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const lib = require('./lib');
const {
  loadedPicture, noSongTxt, offeredSong, openFresh, render, tempFile, waitForMessage,
} = require('./offers');

const shared = lib.serverAndBrowser();

// A format-0 MIDI file, 96 ticks a quarter, no tempo event (120 a minute):
// C4 and E4 a quarter each, then G4 a half, the later notes in running
// status with a note-on of velocity 0 as their end.
const TUNE_MID = Buffer.from([
  0x4d, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x60, // MThd
  0x4d, 0x54, 0x72, 0x6b, 0x00, 0x00, 0x00, 0x18, // MTrk, 24 bytes
  0x00, 0x90, 0x3c, 0x40, 0x60, 0x3c, 0x00, // C4 on, 96 ticks later off
  0x00, 0x40, 0x40, 0x60, 0x40, 0x00, // E4
  0x00, 0x43, 0x40, 0x81, 0x40, 0x43, 0x00, // G4, 192 ticks
  0x00, 0xff, 0x2f, 0x00, // end of track
]);

// The desktop's song.txt for an input file, and what it said of it.
function desktopSong(name, bytes, ...options) {
  const input = tempFile(name, bytes);
  const output = path.join(path.dirname(input), 'song.txt');
  const run = render(input, output, ...options);
  assert.equal(run.status, 0, run.err);
  const notices = run.err.split('\n').filter((line) => line !== '')
      .map((line) => line.replace(`zivolo-render: ${input}: `, ''));
  return { file: output, bytes: fs.readFileSync(output), notices };
}

async function storedSong(page) {
  return Buffer.from(await page.evaluate(() => Array.from(Module.FS.readFile('/song.txt'))));
}

test('an opened .mid becomes the desktop\'s song file and is loaded, song.txt untouched; a broken one changes nothing',
     async () => {
  const expected = desktopSong('tune.mid', TUNE_MID);
  const { page, problems, context } = await openFresh(shared);
  await lib.waitForPicture(page, lib.startScreen(), 'mid-start');
  await (await page.$('#picker')).uploadFile(tempFile('tune.mid', TUNE_MID));
  const said = await waitForMessage(page, /is loaded; song\.txt is unchanged/);
  assert.equal(said.failure, false);
  assert.match(said.text, /^"tune\.mid"'s song/);
  const loaded = loadedPicture(expected.file);
  await lib.waitForPicture(page, loaded, 'mid-loaded');
  assert.deepEqual(await offeredSong(page), expected.bytes);
  assert.ok(await noSongTxt(page));

  // Cut in the middle of its track: the desktop's message, and nothing changes.
  const broken = TUNE_MID.subarray(0, 30);
  const brokenFile = tempFile('broken.mid', broken);
  const desktop = render(brokenFile, path.join(path.dirname(brokenFile), 'song.txt'));
  assert.equal(desktop.status, 1);
  assert.equal(fs.existsSync(path.join(path.dirname(brokenFile), 'song.txt')), false);
  const why = desktop.err.trim().replace(`zivolo-render: ${brokenFile}: `, '');
  await lib.dropFile(page, 'broken.mid', broken);
  const refused = await waitForMessage(page, /song\.txt is unchanged/);
  assert.equal(refused.text, `"broken.mid": ${why}; song.txt is unchanged.`);
  assert.equal(refused.failure, true);
  assert.deepEqual(await offeredSong(page), expected.bytes);
  assert.ok(await noSongTxt(page));
  await lib.sleep(500);
  await lib.waitForPicture(page, loaded, 'mid-broken-kept');
  assert.deepEqual(problems, []);
  await context.close();
});

// A ring tone of the public kind (odd tempo, sharps, dots, an octave
// change, a pause), and one too long for a song, whose cut is told.
// The long one is dropped as text instead of pasted.
const PASTES = [
  { name: 'short', text: 'Zivolo test:d=8,o=5,b=180:c,e,g,4c6,p,16a#4,2g.' },
  { name: 'long', text: `long:d=16,o=6,b=125:${Array(1003).fill('e').join(',')}`, drop: true },
];

for (const paste of PASTES) {
  test(`an RTTTL ${paste.drop ? 'dropped' : 'pasted'} (${paste.name}) becomes the desktop's song file; exported, Copy RTTTL gives the desktop's RTTTL`,
       async () => {
    const expected = desktopSong('tune.rtttl', Buffer.from(paste.text, 'latin1'));
    const { page, problems, context } = await openFresh(shared);
    await lib.waitForPicture(page, lib.startScreen(), `rtttl-${paste.name}-start`);
    if (paste.drop) {
      await page.evaluate((text) => {
        const transfer = new DataTransfer();
        transfer.setData('text/plain', text);
        document.getElementById('screen').dispatchEvent(
            new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, paste.text);
    } else {
      await page.$eval('#rtttl', (box, text) => { box.value = text; }, paste.text);
      await page.click('#load-rtttl');
    }
    const said = await waitForMessage(page, /is loaded; song\.txt is unchanged/);
    assert.equal(said.failure, false);
    for (const notice of expected.notices) assert.ok(said.text.includes(`Note: ${notice}.`), said.text);
    await lib.waitForPicture(page, loadedPicture(expected.file), `rtttl-${paste.name}-loaded`);
    assert.deepEqual(await offeredSong(page), expected.bytes);
    assert.ok(await noSongTxt(page));
    await lib.clickControl(page, 'EXPORT SONG');
    const stored = await storedSong(page);
    assert.deepEqual(stored, expected.bytes);

    // The stored song as RTTTL: what zivolo-render prints for that song.txt.
    const reference = render(tempFile('song.txt', stored), '-', '--format', 'rtttl');
    assert.equal(reference.status, 0, reference.err);
    await page.$eval('#rtttl', (box) => { box.value = ''; });
    await page.click('#copy-rtttl');
    await waitForMessage(page, /as RTTTL/);
    assert.equal(await page.$eval('#rtttl', (box) => box.value), reference.out.replace(/\n$/, ''));
    assert.deepEqual(problems, []);
    await context.close();
  });
}

// A format-1 file, 96 ticks a quarter: track 1 names the piece; track 2
// "Melody" (channel 1) E4, G4 a quarter each, C5 a half; track 3, named in
// Latin-1 ("Ba", sharp s), C3, G2 a half each on channel 2; track 4,
// unnamed, two drum quarters on channel 10 and, under them, a note of one
// tick on channel 3.
const VOICES_MID = Buffer.from([
  0x4d, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x04, 0x00, 0x60, // MThd
  0x4d, 0x54, 0x72, 0x6b, 0x00, 0x00, 0x00, 0x0c,
  0x00, 0xff, 0x03, 0x04, ...Buffer.from('Tune'), 0x00, 0xff, 0x2f, 0x00,
  0x4d, 0x54, 0x72, 0x6b, 0x00, 0x00, 0x00, 0x22,
  0x00, 0xff, 0x03, 0x06, ...Buffer.from('Melody'),
  0x00, 0x90, 0x40, 0x40, 0x60, 0x40, 0x00, 0x00, 0x43, 0x40, 0x60, 0x43, 0x00,
  0x00, 0x48, 0x40, 0x81, 0x40, 0x48, 0x00, 0x00, 0xff, 0x2f, 0x00,
  0x4d, 0x54, 0x72, 0x6b, 0x00, 0x00, 0x00, 0x1a,
  0x00, 0xff, 0x03, 0x03, ...Buffer.from('Ba\xdf', 'latin1'),
  0x00, 0x91, 0x30, 0x40, 0x81, 0x40, 0x30, 0x00, 0x00, 0x2b, 0x40, 0x81, 0x40, 0x2b, 0x00,
  0x00, 0xff, 0x2f, 0x00,
  0x4d, 0x54, 0x72, 0x6b, 0x00, 0x00, 0x00, 0x1c,
  0x00, 0x99, 0x24, 0x40, 0x00, 0x92, 0x20, 0x40, 0x01, 0x82, 0x20, 0x40, 0x5f, 0x89, 0x24, 0x40,
  0x00, 0x99, 0x24, 0x40, 0x60, 0x89, 0x24, 0x40, 0x00, 0xff, 0x2f, 0x00,
]);
// What the Voice list offers for it, counted by hand.
const VOICES_LISTED = [
  ['', 'Highest note of all (drums left out)'],
  ['t2', 'Track 2 "Melody": 3 notes'],
  ['t3', 'Track 3 "Ba\u00df": 2 notes'],
  ['t4', 'Track 4: 1 note'],
  ['c1', 'Channel 1: 3 notes'],
  ['c2', 'Channel 2: 2 notes'],
  ['c3', 'Channel 3: 1 note'],
  ['c10', 'Channel 10 (drums): 2 notes'],
];

async function voiceList(page) {
  return page.evaluate(() => {
    const select = document.getElementById('voice');
    return { shown: !document.getElementById('voice-box').hidden && select.checkVisibility(),
             value: select.value,
             options: [...select.options].map((option) => [option.value, option.textContent]) };
  });
}

async function chooseVoice(page, value, pattern) {
  await page.evaluate(() => { document.getElementById('message').textContent = ''; });
  await page.select('#voice', value);
  return waitForMessage(page, pattern);
}

test('Voice chooses a track or a channel of an opened .mid as zivolo-render --track and --channel do; ' +
     'the song before the file stays in "Songs you had"', async () => {
  const { page, problems, context } = await openFresh(shared);
  await lib.waitForPicture(page, lib.startScreen(), 'voice-start');
  const before = lib.expectedScreens(['L8 ', 'o2C ', 'o2E ', 'EXPORT SONG']).songFile;
  for (const caption of ['L8 ', 'o2C ', 'o2E ']) await lib.clickControl(page, caption);
  assert.equal((await voiceList(page)).shown, false);

  const highest = desktopSong('voices.mid', VOICES_MID);
  await (await page.$('#picker')).uploadFile(tempFile('voices.mid', VOICES_MID));
  await waitForMessage(page, /^"voices\.mid"'s song is loaded/);
  await lib.waitForPicture(page, loadedPicture(highest.file), 'voice-highest');
  assert.deepEqual(await offeredSong(page), highest.bytes);
  assert.deepEqual(await voiceList(page), { shown: true, value: '', options: VOICES_LISTED });

  // A track and a channel: the desktop's bytes, its notices, its grid.
  // Channel 3's notes are all shorter than the player's shortest: its song
  // plays slower, as the desktop's does, and says so.
  for (const [value, option, from] of [['t3', '--track', 'track 3'], ['c10', '--channel', 'channel 10'],
                                       ['c3', '--channel', 'channel 3']]) {
    const expected = desktopSong('voices.mid', VOICES_MID, option, value.slice(1));
    assert.notDeepEqual(expected.bytes, highest.bytes);
    const said = await chooseVoice(page, value, /song is loaded|unchanged/);
    assert.equal(said.failure, false, said.text);
    assert.ok(said.text.startsWith(`"voices.mid" (${from})'s song is loaded; song.txt is unchanged ` +
                                   '(EXPORT SONG makes it song.txt). What the screen held is first in ' +
                                   '"Songs you had".'), said.text);
    for (const notice of expected.notices) assert.ok(said.text.includes(`Note: ${notice}.`), said.text);
    await lib.waitForPicture(page, loadedPicture(expected.file), `voice-${value}`);
    assert.deepEqual(await offeredSong(page), expected.bytes);
    assert.equal((await voiceList(page)).value, value);
  }
  // The song the tab had before the file, however many voices were tried,
  // is in "Songs you had", after the voices' songs it held since.
  const had = await page.$$eval('#songs-you-had option', (all) => all.map((o) => [o.value, o.textContent]));
  assert.equal(had.length, 5, had.join(' | '));
  assert.match(had[4][1], /: L8 o2C L8 o2E$/);
  await page.select('#songs-you-had', had[4][0]);
  await waitForMessage(page, /^The song you had .*'s song is loaded/);
  await lib.waitForPicture(page, loadedPicture(before), 'voice-back');
  assert.equal((await voiceList(page)).shown, false);

  // An edit to the file's song ends the choice: another voice would lose it.
  await (await page.$('#picker')).uploadFile(tempFile('voices.mid', VOICES_MID));
  await waitForMessage(page, /^"voices\.mid"'s song is loaded/);
  assert.equal((await voiceList(page)).shown, true);
  await lib.clickControl(page, 'o2G ');
  await page.waitForFunction(() => document.getElementById('voice-box').hidden, { timeout: lib.DEADLINE_MS });
  assert.deepEqual(problems, []);
  await context.close();
});

test('a .mid over the page\'s 4 MiB bound, opened or dropped, is refused and changes nothing; one of 4 MiB is read',
     async () => {
  const MAX = 4 * 1024 * 1024;
  const expected = desktopSong('tune.mid', TUNE_MID);
  const { page, problems, context } = await openFresh(shared);
  await lib.waitForPicture(page, lib.startScreen(), 'big-start');
  await lib.dropFile(page, 'tune.mid', TUNE_MID);
  await waitForMessage(page, /is loaded; song\.txt is unchanged/);
  const loaded = loadedPicture(expected.file);
  await lib.waitForPicture(page, loaded, 'big-loaded');
  const list = await voiceList(page);
  assert.equal(list.shown, true);

  const give = {
    opened: async (name, size) => (await page.$('#picker')).uploadFile(tempFile(name, Buffer.alloc(size))),
    dropped: (name, size) => page.evaluate((fileName, length) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(length)], fileName));
      document.getElementById('screen').dispatchEvent(
          new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, name, size),
  };
  const cases = [
    { how: 'opened', name: 'big.mid', size: MAX + 1,
      said: `"big.mid" is too large to convert (${MAX + 1} bytes; at most ${MAX}); song.txt is unchanged.` },
    { how: 'dropped', name: 'big.MIDI', size: MAX + 1,
      said: `"big.MIDI" is too large to convert (${MAX + 1} bytes; at most ${MAX}); song.txt is unchanged.` },
    // At the bound the reader itself answers.
    { how: 'dropped', name: 'zeros.mid', size: MAX,
      said: '"zeros.mid": MIDI: not a MIDI file: it does not begin with MThd; song.txt is unchanged.' },
  ];
  for (const c of cases) {
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    await give[c.how](c.name, c.size);
    const said = await waitForMessage(page, /unchanged/);
    assert.deepEqual(said, { text: c.said, failure: true }, `${c.name} ${c.how}`);
    assert.deepEqual(await offeredSong(page), expected.bytes);
    assert.ok(await noSongTxt(page));
    assert.deepEqual(await voiceList(page), list);
    await lib.sleep(500);
    await lib.waitForPicture(page, loaded, `big-${c.how}-${c.size}-kept`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('Copy RTTTL says when the screen holds notes not yet exported, as Copy link does', async () => {
  const { page, problems, context } = await openFresh(shared);
  await lib.waitForPicture(page, lib.startScreen(), 'ahead-start');
  const exported = lib.expectedScreens(['L8 ', 'o2C ', 'EXPORT SONG']).songFile;
  const rtttl = render(exported, '-', '--format', 'rtttl');
  assert.equal(rtttl.status, 0, rtttl.err);
  for (const caption of ['L8 ', 'o2C ', 'EXPORT SONG']) await lib.clickControl(page, caption);
  await waitForMessage(page, /kept in this browser/);
  const copy = async () => {
    await page.$eval('#rtttl', (box) => { box.value = ''; });
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    await page.click('#copy-rtttl');
    const said = await waitForMessage(page, /RTTTL/);
    assert.equal(await page.$eval('#rtttl', (box) => box.value), rtttl.out.replace(/\n$/, ''));
    return said;
  };
  const even = await copy();
  assert.doesNotMatch(even.text, /latest notes/);
  await lib.clickControl(page, 'o2E ');
  assert.deepEqual(await copy(), {
    text: 'Copy RTTTL copies the exported song; EXPORT SONG to include your latest notes',
    failure: false });
  assert.deepEqual(problems, []);
  await context.close();
});
