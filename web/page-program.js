// The program's files and the page's own commands to it. The program's
// current folder is the root of its in-memory file system: its song.txt
// there is what LOAD SONG loads and EXPORT SONG writes, and the page keeps
// it in the browser's storage; what the page offers (a link, a file, a song
// you had) it writes beside it as the offered song, which the program's
// LOAD OFFERED SONG loads into a clean song. Only EXPORT SONG writes
// song.txt.

import * as mailbox from './page-mailbox.js';
import { say } from './page-message.js';
import { change, fact, read } from './page-state.js';
import * as storage from './page-storage.js';

const songPath = () => '/' + fact('songFile');
const offeredPath = () => '/' + fact('offeredFile');

function readFile(path) {
  try {
    return read('files').readFile(path);
  } catch (error) {
    return null;
  }
}

// song.txt's bytes, null when there is none.
export function fileSong() {
  return read('files') === null ? null : readFile(songPath());
}

export function setFileSong(bytes) {
  read('files').writeFile(songPath(), bytes);
}

// Whether `screen` is the empty song (or none); not known before the page
// has read the empty song once, at start.
export function isEmpty(screen) {
  const empty = read('emptyScreen');
  return screen === null || (empty !== null && storage.sameBytes(screen, empty));
}

// The screen's song as EXPORT SONG writes it, without touching song.txt
// (null when the program did not take the request). A program that has
// ended, or is stuck in a long command, does not answer: the page then goes
// on without the screen's song.
const SCREEN_WAIT_MS = 5000;

export function screenSong() {
  return new Promise((resolve) => {
    if (!read('programReady') || !mailbox.askCommand('EXPORT SONG')) {
      resolve(null);
      return;
    }
    const waiter = { answer: resolve, timer: 0 };
    // It stays in line, answered or not, so each later read still meets its
    // own command (see commandStarts).
    waiter.timer = setTimeout(() => answer(waiter, null), SCREEN_WAIT_MS);
    read('screenWaiters').push(waiter);
  });
}

function answer(waiter, bytes) {
  clearTimeout(waiter.timer);
  const resolve = waiter.answer;
  waiter.answer = null;
  if (resolve) resolve(bytes);
}

// The program takes the page's commands in the order asked: an EXPORT SONG
// is the oldest read still in line, answered at its rename onto song.txt.
// A command of the page's before it that has not reached its rename (its
// export failed before it) has ended all the same: its read answers nothing,
// and song.txt's next rename is not taken for it.
export function commandStarts(caption) {
  pageCommandEnded();
  change('pageCommand', caption);
  if (caption === 'EXPORT SONG') change('pageExport', read('screenWaiters').shift() || null);
}

// The page's command that ran is over: the program has started one of the
// user's (its clicks never come during the page's own), or another of the
// page's. An export of the page's that is still waiting for its rename
// then never gets it, so the user's EXPORT SONG that follows writes song.txt.
export function pageCommandEnded() {
  const waiter = read('pageExport');
  change('pageCommand', null);
  change('pageExport', null);
  if (waiter !== null) answer(waiter, null);
}

// Writes `bytes` as the offered song and checks it as the program's load
// takes it: { error, notices, bytes } (see checkSong in page-convert.js,
// loaded with the page's jobs, after the first picture).
export async function prepareOffer(bytes) {
  const convert = await import('./page-convert.js');
  read('files').writeFile(offeredPath(), bytes);
  // Named as the program names it, from its current folder.
  return convert.checkSong(fact('offeredFile'));
}

// Asks the program to load the offered song into a clean song.
export function loadOffer() {
  return mailbox.askCommand(fact('offeredCommand'));
}

// Keeps `bytes` in the browser; the reason it could not, or null.
export function tryStore(bytes) {
  try {
    storage.storeSong(bytes);
    return null;
  } catch (error) {
    return storage.storageFault(error);
  }
}

// EXPORT SONG writes a new file beside song.txt and renames it into place:
// that rename is where the page stores the song, or, for an export the page
// asked for itself, reads the screen's song and leaves song.txt alone. When
// the browser will not store it, song.txt still changes on the page (for
// Download song.txt and Copy link), and the rename fails with the real cause,
// so the program reports that it was not kept.
function watchSongWrites(fs, exported) {
  const rename = fs.rename;
  fs.rename = function (oldPath, newPath) {
    // The C library passes whole paths, the folder's joined to the name.
    if (newPath.replace(/\/+/g, '/') !== songPath()) return rename.call(fs, oldPath, newPath);
    const bytes = fs.readFile(oldPath);
    if (read('pageCommand') === 'EXPORT SONG') {
      const waiter = read('pageExport');
      change('pageExport', null);
      change('pageCommand', null);
      fs.unlink(oldPath);
      if (waiter !== null) answer(waiter, bytes);
      return undefined;
    }
    rename.call(fs, oldPath, newPath);
    change('screenOfFile', bytes);
    exported(bytes);
    const fault = tryStore(bytes);
    if (fault !== null) {
      say(`song.txt is not kept in this browser: ${fault.reason}. It stays on this page until ` +
          'it closes: Download song.txt or Copy link keeps it.', true);
      throw new fs.ErrnoError(fault.full ? fact('errorNoSpace') : fact('errorAccess'));
    }
    say('song.txt is kept in this browser. Download song.txt saves a copy.', false);
    return undefined;
  };
}

// Before the program starts: what the program tells the page, the stored
// song as its song.txt, the browser's storage tried once. `exported(bytes)`
// hears of every EXPORT SONG the user makes.
export function prepare(fs, facts, exported) {
  change('files', fs);
  change('facts', facts);
  change('storeFault', storage.probeStorage());
  const stored = storage.storedSong();
  if (stored !== null) fs.writeFile(songPath(), stored);
  watchSongWrites(fs, exported);
}
