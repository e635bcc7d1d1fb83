// The page as a place to keep songs: a link is an offer that loads whole
// into a clean song, keeps the tab's song in "Songs you had" and never
// overwrites work; two tabs of one browser agree
// on the stored song; blocked or full storage still lets the song leave the
// page; Copy link says when the screen is ahead of song.txt; drops of text,
// links and several files; messages wrap; the help opens and closes.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const lib = require('./lib');

const shared = lib.serverAndBrowser();

// The desktop core's song.txt after `clicks` from a fresh start.
function exportedBytes(clicks) {
  return fs.readFileSync(lib.expectedScreens([...clicks, 'EXPORT SONG']).songFile);
}

function tempFile(bytes) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-song-')), 'song.txt');
  fs.writeFileSync(file, bytes);
  return file;
}

function linkFor(bytes) {
  return lib.songLink(shared.server.url, bytes);
}

function fragmentBytes(link) {
  const fragment = link.slice(link.indexOf('#song=') + 6);
  return Buffer.from(decodeURIComponent(fragment.replace(/%(?![0-9A-Fa-f]{2})/g, '%25'))
    .split('').map((c) => c.charCodeAt(0)));
}

async function openFresh(before) {
  const context = await shared.chromium.browser.createBrowserContext();
  const opened = await lib.openPage(context, shared.server.url, 800, 600, before);
  opened.context = context;
  await lib.waitForPicture(opened.page, lib.startScreen(), 'fresh-start');
  return opened;
}

async function message(page) {
  return page.evaluate(() => {
    const line = document.getElementById('message');
    return { text: line.textContent, failure: line.className === 'failure', title: line.title };
  });
}

async function waitForMessage(page, pattern) {
  const deadline = Date.now() + lib.DEADLINE_MS;
  let said = null;
  while (Date.now() < deadline) {
    said = await message(page);
    if (pattern.test(said.text)) return said;
    await lib.sleep(lib.POLL_MS);
  }
  assert.fail(`the page never said ${pattern}; it says "${said.text}"`);
}

async function shown(page, selector) {
  return page.$eval(selector, (element) => !element.hidden && element.offsetParent !== null);
}

const MINE = ['L8 ', 'o1C ', 'o1D ', 'o1E '];
const THEIRS = ['L4 ', 'o3A ', 'o3B '];

test('a link opened in a tab holding a song loads it whole, leaves the address, and keeps the tab\'s song',
     async () => {
  const linkSong = exportedBytes(THEIRS);
  const linkFile = tempFile(linkSong);
  const mineFile = tempFile(exportedBytes(MINE));
  const pictures = lib.expectedScreens([...MINE, 'snap:mine', `copy:${linkFile}`, 'CLEAR SONG',
                                        'LOAD SONG', 'snap:linked', `copy:${mineFile}`,
                                        'CLEAR SONG', 'LOAD SONG', 'snap:back']).pictures;
  const { page, problems, context } = await openFresh();
  for (const caption of MINE) await lib.clickControl(page, caption);
  await lib.waitForPicture(page, pictures.mine, 'offer-mine');

  // Opened over the tab's own song: the link's song alone, not slot over slot.
  await page.goto(linkFor(linkSong));
  await lib.waitForPicture(page, pictures.linked, 'offer-linked');
  assert.equal(await page.evaluate(() => location.hash), '', 'the link stayed in the address');
  assert.equal((await message(page)).failure, false);
  // The tab's song is the newest of the songs you had.
  const had = await page.evaluate(() => JSON.parse(localStorage.getItem('zivolo/songs-you-had')));
  assert.equal(had[0].song, fs.readFileSync(mineFile).toString('latin1'));

  // Brought back: the tab's song, unexported, as it was.
  const first = await page.$$eval('#songs-you-had option', (all) => all.find((o) => o.value !== '').value);
  await page.select('#songs-you-had', first);
  await lib.waitForPicture(page, pictures.back, 'offer-back');

  // Offered again by the link, then edited.
  await page.goto(linkFor(linkSong));
  await lib.waitForPicture(page, pictures.linked, 'offer-linked-again');
  await lib.clickControl(page, 'o2G ');

  // A reload shows what the user made since, not the link's song again.
  await lib.clickControl(page, 'EXPORT SONG');
  const since = lib.expectedScreens([...MINE, `copy:${linkFile}`, 'CLEAR SONG', 'LOAD SONG', 'o2G ',
                                     'EXPORT SONG']).songFile;
  await page.reload();
  await lib.waitForPicture(page, lib.startScreen(), 'offer-reloaded');
  assert.doesNotMatch((await message(page)).text, /link/);
  await lib.clickControl(page, 'LOAD SONG');
  await lib.waitForPicture(page, lib.expectedScreens([`copy:${since}`, 'LOAD SONG', 'snap:l']).pictures.l,
                           'offer-reloaded-loaded');
  assert.deepEqual(problems, []);
  await context.close();
});

// A link of 1 MB of "A" is a song by the loading rules (an entry of A's in
// each slot, as the desktop loads such a file), so it is offered as any
// other song, with the way back.
test('an empty, broken or unloadable link changes nothing and says why', async () => {
  const stored = exportedBytes(MINE);
  const { page, context } = await openFresh();
  for (const caption of MINE) await lib.clickControl(page, caption);
  await lib.clickControl(page, 'EXPORT SONG');
  await page.reload();
  await lib.waitForPicture(page, lib.startScreen(), 'junk-start');
  for (const junk of ['', '%00%00%00', '%22L8%2']) {
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    await page.goto(`${shared.server.url}#song=${junk}`);
    const said = await waitForMessage(page, /song\.txt is unchanged/);
    assert.ok(said.failure, `"${said.text}" is not in the failure colour`);
    assert.match(said.text, { '': /empty/, '%00%00%00': /\(no song in offered-song\.txt\)/,
                              '%22L8%2': /broken escape/ }[junk]);
    assert.equal(await page.evaluate(() => localStorage.getItem('zivolo/song.txt')),
                 stored.toString('latin1'));
  }
  await lib.clickControl(page, 'LOAD SONG');
  await lib.waitForPicture(page, lib.expectedScreens([`copy:${tempFile(stored)}`, 'LOAD SONG',
                                                      'snap:l']).pictures.l, 'junk-kept');
  await context.close();
});

test('two tabs: one tells when the other stored a different song.txt and shares its own', async () => {
  const first = ['L8 ', 'o2C ', 'L8 ', 'o2D '];
  const second = ['L4 ', 'o3A '];
  const { page: one, problems, context } = await openFresh();
  const { page: two } = await lib.openPage(context, shared.server.url, 800, 600);
  await lib.waitForPicture(two, lib.startScreen(), 'tabs-two');
  // Each tab is brought to the front for its clicks, as a person would.
  await one.bringToFront();
  for (const caption of first) await lib.clickControl(one, caption);
  await lib.clickControl(one, 'EXPORT SONG');
  await two.bringToFront();
  await lib.waitForPicture(two, lib.startScreen(), 'tabs-two-still');
  for (const caption of second) await lib.clickControl(two, caption);
  await lib.clickControl(two, 'EXPORT SONG');
  await one.bringToFront();

  await waitForMessage(one, /Another tab stored a different song\.txt/);
  assert.ok(await shown(one, '#other-tab'));
  await one.click('#share');
  await waitForMessage(one, /copied|in the box/);
  const link = await one.$eval('#link', (box) => box.value);
  assert.deepEqual(fragmentBytes(link), exportedBytes(first), 'Copy link shared another tab\'s song');

  await one.click('#take-newer');
  const newer = tempFile(exportedBytes(second));
  await lib.waitForPicture(one, lib.expectedScreens([...first, `copy:${newer}`, 'CLEAR SONG',
                                                     'LOAD SONG', 'snap:n']).pictures.n, 'tabs-newer');
  assert.deepEqual(problems, []);
  await context.close();
});

// Storage that throws as a browser's does when it blocks the page's storage
// or when it is full.
const BREAK_STORAGE = {
  blocked: () => {
    Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('Access is denied for this document.', 'SecurityError'); },
    });
  },
  full: () => {
    Storage.prototype.setItem = function () {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    };
  },
};

for (const [kind, cause, errorText] of [['blocked', /does not let this page store/, 'Permission denied'],
                                        ['full', /storage for this page is full/, 'No space left on device']]) {
  test(`storage ${kind}: the page says so at start, and EXPORT SONG still gives the download and the link`,
       async () => {
    const COMPOSE = ['L8 ', 'o2C ', 'o2E '];
    const desktop = exportedBytes(COMPOSE);
    const { page, context } = await openFresh(BREAK_STORAGE[kind]);
    const errors = [];
    page.on('console', (line) => errors.push(line.text()));
    const start = await message(page);
    assert.ok(start.failure);
    assert.match(start.text, cause);
    for (const caption of COMPOSE) await lib.clickControl(page, caption);
    await lib.clickControl(page, 'EXPORT SONG');
    const said = await waitForMessage(page, /not kept in this browser/);
    assert.match(said.text, cause);
    assert.ok(errors.some((line) => line.includes(`EXPORT SONG: `) && line.includes(errorText)),
              `the program's failure did not name the cause: ${errors.join(' | ')}`);

    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-downloads-'));
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior',
                       { behavior: 'allow', downloadPath: downloads, browserContextId: context.id });
    await page.click('#download');
    const file = path.join(downloads, 'song.txt');
    const deadline = Date.now() + lib.DEADLINE_MS;
    while (!(fs.existsSync(file) && fs.statSync(file).size > 0) && Date.now() < deadline) {
      await lib.sleep(lib.POLL_MS);
    }
    assert.deepEqual(fs.readFileSync(file), desktop);
    await page.click('#share');
    await waitForMessage(page, /copied|in the box/);
    assert.deepEqual(fragmentBytes(await page.$eval('#link', (box) => box.value)), desktop);
    await context.close();
  });
}

test('Copy link says when the screen holds notes not yet exported, and refuses a link too long', async () => {
  const { page, context } = await openFresh();
  await page.click('#share');
  await waitForMessage(page, /Nothing to share yet/);
  for (const caption of ['L8 ', 'o2C ']) await lib.clickControl(page, caption);
  await lib.clickControl(page, 'EXPORT SONG');
  await page.click('#share');
  const exported = await waitForMessage(page, /copied|in the box/);
  assert.doesNotMatch(exported.text, /latest notes/);
  await lib.clickControl(page, 'o2E ');
  await page.click('#share');
  await waitForMessage(page,
                       /^Copy link shares the exported song; EXPORT SONG to include your latest notes$/);
  assert.deepEqual(fragmentBytes(await page.$eval('#link', (box) => box.value)),
                   exportedBytes(['L8 ', 'o2C ']));

  // A song.txt whose link would pass 2 MB (one an earlier version of the
  // page kept from a dropped file): no link, and the download offered.
  await page.evaluate(() => localStorage.setItem('zivolo/song.txt', '"'.repeat(1 << 20)));
  await page.reload();
  await lib.waitForPicture(page, lib.startScreen(), 'share-big-start');
  await page.$eval('#link', (box) => { box.value = ''; });
  await page.click('#share');
  const refused = await waitForMessage(page, /too large to share as a link/);
  assert.ok(refused.failure);
  assert.match(refused.text, /Download song\.txt/);
  assert.equal(await page.$eval('#link', (box) => box.value), '');
  // The message wraps: nothing of it is cut, and its tooltip holds it all.
  const box = await page.$eval('#message', (line) => ({ scroll: line.scrollWidth, client: line.clientWidth,
                                                      title: line.title, text: line.textContent }));
  assert.ok(box.scroll <= box.client, `the message is cut (${box.scroll} > ${box.client})`);
  assert.equal(box.title, box.text);
  await context.close();
});

async function drop(page, what) {
  await page.evaluate((w) => {
    const transfer = new DataTransfer();
    if (w.files) for (const name of w.files) transfer.items.add(new File(['"L8 o2C "\r\n'], name));
    if (w.uriList) transfer.setData('text/uri-list', w.uriList);
    if (w.text) transfer.setData('text/plain', w.text);
    document.getElementById('screen').dispatchEvent(
        new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, what);
}

test('a dropped link or song text is offered as a link; several files or a folder get one sentence', async () => {
  const song = exportedBytes(THEIRS);
  const loaded = lib.expectedScreens([`copy:${tempFile(song)}`, 'CLEAR SONG', 'LOAD SONG', 'snap:l'])
    .pictures.l;
  const { page, problems, context } = await openFresh();
  await drop(page, { files: ['a.txt', 'b.txt'] });
  assert.equal((await waitForMessage(page, /at a time/)).text, 'Drop one song.txt at a time.');
  await drop(page, { uriList: `# from a chat\r\n${linkFor(song)}\r\n` });
  await lib.waitForPicture(page, loaded, 'drop-link');
  await lib.clickControl(page, 'CLEAR SONG');
  await drop(page, { text: song.toString('latin1') });
  await lib.waitForPicture(page, loaded, 'drop-text');
  // A folder, dropped as a file manager drops one.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-folder-'));
  fs.writeFileSync(path.join(folder, 'song.txt'), song);
  const session = await page.createCDPSession();
  const data = { items: [], files: [folder], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await session.send('Input.dispatchDragEvent', { type, x: 300, y: 300, data });
  }
  assert.equal((await waitForMessage(page, /folder/)).text, 'A folder is no song: drop the song.txt in it.');
  await drop(page, { uriList: 'https://example.org/somewhere' });
  assert.ok((await waitForMessage(page, /dropped link holds no song/)).failure);
  assert.deepEqual(problems, []);
  await context.close();
});

test('no markup from outside: a file name, a link and song text are shown as text', async () => {
  const { page, context } = await openFresh();
  const name = '<img src=x onerror="window.zivoloInjected=1">.txt';
  await drop(page, { files: [name] });
  await waitForMessage(page, /is loaded|unchanged/);
  await page.goto(`${shared.server.url}#song=%3Cimg%20src%3Dx%20onerror%3D%22window.zivoloInjected%3D1%22%3E`);
  await waitForMessage(page, /is loaded|is unchanged/);
  await lib.sleep(500);
  assert.equal(await page.evaluate(() => window.zivoloInjected), undefined);
  assert.equal(await page.$$eval('#bar img', (images) => images.length), 0);
  await context.close();
});

test('the help opens and closes, and the page\'s own buttons say what they do', async () => {
  const { page, context } = await openFresh();
  const visible = () => page.$eval('#help-text', (text) => {
    const box = text.getBoundingClientRect();
    return text.closest('details').open && text.checkVisibility() && box.left >= 0 &&
           box.right <= innerWidth;
  });
  assert.equal(await visible(), false);
  await page.click('#help summary');
  assert.equal(await visible(), true);
  assert.match(await page.$eval('#help-text', (text) => text.textContent), /piano key.*EXPORT SONG.*link/s);
  await page.click('#help summary');
  assert.equal(await visible(), false);
  const untitled = await page.$$eval('#bar button, #bar label, #bar summary',
                                     (all) => all.filter((element) => !element.title).map((e) => e.id));
  assert.deepEqual(untitled, []);
  await context.close();
});
