// MIDI files and RTTTL ring tones on the page: an opened .mid and a pasted
// ring tone become the stored song.txt, byte for byte what the desktop's
// zivolo-render writes for the same input, and are loaded (the grid as the
// desktop shows that song.txt after LOAD SONG); Copy RTTTL gives what
// zivolo-render prints for the stored song; a broken MIDI file says what the
// desktop says and changes nothing.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const lib = require('./lib');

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

function tempFile(name, bytes) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-convert-')), name);
  fs.writeFileSync(file, bytes);
  return file;
}

// zivolo-render's answer: its exit code, standard output and error lines.
function render(...args) {
  const run = spawnSync(lib.tool('zivolo-render'), args, { encoding: 'latin1' });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

// The desktop's song.txt for an input file, and what it said of it.
function desktopSong(name, bytes) {
  const input = tempFile(name, bytes);
  const output = path.join(path.dirname(input), 'song.txt');
  const run = render(input, output);
  assert.equal(run.status, 0, run.err);
  const notices = run.err.split('\n').filter((line) => line !== '')
      .map((line) => line.replace(`zivolo-render: ${input}: `, ''));
  return { file: output, bytes: fs.readFileSync(output), notices };
}

function loadedPicture(file) {
  return lib.expectedScreens(['snap:start', `copy:${file}`, 'LOAD SONG', 'snap:loaded']).pictures.loaded;
}

async function openFresh() {
  const context = await shared.chromium.browser.createBrowserContext();
  const opened = await lib.openPage(context, shared.server.url, 1000, 600);
  opened.context = context;
  return opened;
}

async function storedSong(page) {
  return Buffer.from(await page.evaluate(() => Array.from(Module.FS.readFile('/song.txt'))));
}

async function waitForMessage(page, pattern) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('message').textContent),
                             { timeout: lib.DEADLINE_MS }, pattern.source);
  return page.evaluate(() => ({ text: document.getElementById('message').textContent,
                                failure: document.getElementById('message').className === 'failure' }));
}

test('an opened .mid becomes the desktop\'s song.txt and is loaded; a broken one changes nothing',
     async () => {
  const expected = desktopSong('tune.mid', TUNE_MID);
  const { page, problems, context } = await openFresh();
  await lib.waitForPicture(page, lib.startScreen(), 'mid-start');
  await (await page.$('#picker')).uploadFile(tempFile('tune.mid', TUNE_MID));
  const said = await waitForMessage(page, /loaded and is now song\.txt/);
  assert.equal(said.failure, false);
  assert.match(said.text, /^"tune\.mid"'s song/);
  const loaded = loadedPicture(expected.file);
  await lib.waitForPicture(page, loaded, 'mid-loaded');
  assert.deepEqual(await storedSong(page), expected.bytes);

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
  assert.deepEqual(await storedSong(page), expected.bytes);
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
  test(`an RTTTL ${paste.drop ? 'dropped' : 'pasted'} (${paste.name}) becomes the desktop's song.txt; Copy RTTTL gives the desktop's RTTTL`,
       async () => {
    const expected = desktopSong('tune.rtttl', Buffer.from(paste.text, 'latin1'));
    const { page, problems, context } = await openFresh();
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
    const said = await waitForMessage(page, /loaded and is now song\.txt/);
    assert.equal(said.failure, false);
    for (const notice of expected.notices) assert.ok(said.text.includes(`Note: ${notice}.`), said.text);
    await lib.waitForPicture(page, loadedPicture(expected.file), `rtttl-${paste.name}-loaded`);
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
