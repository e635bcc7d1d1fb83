// ABC tune books on the page: an opened .abc book of two tunes becomes the
// song file zivolo-render writes for its first tune, byte for byte, loaded
// as an offer (song.txt untouched, the screen's song into "Songs you had"),
// and its "Tune" list converts each tune as zivolo-render --tune N does; a
// tune pasted into the box converts as zivolo-render converts it; a broken
// tune, pasted or dropped (a file or text), says what the desktop says and changes nothing.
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

// Two tunes of different metres, keys and tempi: the first in eighths at a
// quarter 120 a minute, the second in quarters with a rest, no Q:.
const BOOK = 'X:1\nT:First\nM:4/4\nL:1/8\nQ:1/4=120\nK:C\nCDEF GABc|c2B2 A4|]\n\n' +
             'X:2\nT:Second\nM:3/4\nL:1/4\nK:G\nGAB|d2 z|]\n';
// One tune, pasted: a triplet and a dotted note.
const PASTED = 'X:7\nT:Pasted\nM:2/4\nL:1/8\nK:D\n(3DEF G>A|d4|]';
// A key with no tonic.
const BROKEN = 'X:1\nT:Broken\nK:Q\nCDE|]\n';

// The desktop's song.txt for `text` and its notices; or, where it refuses
// the input, its words for why (`refused`).
function desktop(text, ...options) {
  const input = tempFile('book.abc', Buffer.from(text, 'latin1'));
  const output = path.join(path.dirname(input), 'song.txt');
  const run = render(input, output, ...options);
  const lines = run.err.split('\n').filter((line) => line !== '')
      .map((line) => line.replace(`zivolo-render: ${input}: `, ''));
  if (run.status !== 0) {
    assert.equal(fs.existsSync(output), false);
    return { refused: lines.join('; ') };
  }
  return { file: output, bytes: fs.readFileSync(output), notices: lines };
}

async function tuneList(page) {
  return page.evaluate(() => {
    const select = document.getElementById('tune');
    return { shown: !document.getElementById('tune-box').hidden && select.checkVisibility(),
             value: select.value,
             options: [...select.options].map((option) => [option.value, option.textContent]) };
  });
}

async function paste(page, text) {
  await page.evaluate(() => { document.getElementById('message').textContent = ''; });
  await page.$eval('#rtttl', (box, value) => { box.value = value; }, text);
  await page.click('#load-rtttl');
}

const LOADED = 'song is loaded; song.txt is unchanged (EXPORT SONG makes it song.txt).';

test('an opened .abc book of two tunes is the desktop\'s song file; its Tune list converts each as --tune N does',
     async () => {
  const first = desktop(BOOK);
  const tunes = { 1: desktop(BOOK, '--tune', '1'), 2: desktop(BOOK, '--tune', '2') };
  assert.deepEqual(tunes[1].bytes, first.bytes);
  assert.notDeepEqual(tunes[2].bytes, first.bytes);
  const { page, problems, context } = await openFresh(shared);
  await lib.waitForPicture(page, lib.startScreen(), 'abc-start');
  assert.ok((await page.$eval('#picker', (picker) => picker.accept)).split(',').includes('.abc'));
  for (const caption of ['L8 ', 'o2C ']) await lib.clickControl(page, caption);

  await (await page.$('#picker')).uploadFile(tempFile('book.abc', Buffer.from(BOOK, 'latin1')));
  const said = await waitForMessage(page, /song is loaded|unchanged/);
  assert.equal(said.failure, false, said.text);
  assert.ok(said.text.startsWith(`"book.abc"'s ${LOADED} What the screen held is first in "Songs you had".`),
            said.text);
  for (const notice of first.notices) assert.ok(said.text.includes(`Note: ${notice}.`), said.text);
  await lib.waitForPicture(page, loadedPicture(first.file), 'abc-first');
  assert.deepEqual(await offeredSong(page), first.bytes);
  assert.ok(await noSongTxt(page));
  assert.deepEqual(await tuneList(page),
                   { shown: true, value: '1', options: [['1', 'Tune 1 "First"'], ['2', 'Tune 2 "Second"']] });
  const had = await page.$$eval('#songs-you-had option', (all) => all.map((o) => o.textContent));
  assert.match(had[had.length - 1], /: L8 o2C$/, had.join(' | '));

  for (const number of [2, 1]) {
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    await page.select('#tune', String(number));
    const chosen = await waitForMessage(page, /song is loaded|unchanged/);
    assert.equal(chosen.failure, false, chosen.text);
    assert.ok(chosen.text.startsWith(`"book.abc" (tune ${number})'s ${LOADED}`), chosen.text);
    for (const notice of tunes[number].notices) assert.ok(chosen.text.includes(`Note: ${notice}.`), chosen.text);
    await lib.waitForPicture(page, loadedPicture(tunes[number].file), `abc-tune-${number}`);
    assert.deepEqual(await offeredSong(page), tunes[number].bytes);
    assert.equal((await tuneList(page)).value, String(number));
  }
  assert.ok(await noSongTxt(page));
  // An edit to the tune's song ends the choice: another tune would lose it.
  await lib.clickControl(page, 'o2G ');
  await page.waitForFunction(() => document.getElementById('tune-box').hidden, { timeout: lib.DEADLINE_MS });
  assert.deepEqual(problems, []);
  await context.close();
});

test('a pasted ABC tune is the desktop\'s song file; a broken one, pasted or dropped, changes nothing', async () => {
  const pasted = desktop(PASTED);
  const broken = desktop(BROKEN);
  assert.ok(broken.refused, 'zivolo-render took the broken tune');
  const { page, problems, context } = await openFresh(shared);
  await lib.waitForPicture(page, lib.startScreen(), 'abc-paste-start');
  await paste(page, PASTED);
  const said = await waitForMessage(page, /song is loaded|unchanged/);
  assert.equal(said.failure, false, said.text);
  assert.ok(said.text.startsWith(`The ABC's ${LOADED}`), said.text);
  const loaded = loadedPicture(pasted.file);
  await lib.waitForPicture(page, loaded, 'abc-pasted');
  assert.deepEqual(await offeredSong(page), pasted.bytes);
  assert.equal((await tuneList(page)).shown, false);

  const give = {
    pasted: () => paste(page, BROKEN),
    dropped: async () => {
      await page.evaluate(() => { document.getElementById('message').textContent = ''; });
      await lib.dropFile(page, 'broken.abc', Buffer.from(BROKEN, 'latin1'));
    },
    'dropped as text': () => page.evaluate((text) => {
      document.getElementById('message').textContent = '';
      const transfer = new DataTransfer();
      transfer.setData('text/plain', text);
      document.getElementById('screen').dispatchEvent(
          new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, BROKEN),
  };
  for (const [how, from] of [['pasted', 'The ABC'], ['dropped', '"broken.abc"'],
                             ['dropped as text', 'The dropped ABC']]) {
    await give[how]();
    const refused = await waitForMessage(page, /unchanged/);
    assert.deepEqual(refused, { text: `${from}: ${broken.refused}; song.txt is unchanged.`, failure: true }, how);
    assert.deepEqual(await offeredSong(page), pasted.bytes);
    assert.ok(await noSongTxt(page));
    await lib.sleep(500);
    await lib.waitForPicture(page, loaded, `abc-broken-${how}`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});
