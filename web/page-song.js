// song.txt, the page's one file, and the ways a song comes and goes: the
// browser's storage (page-storage.js), the Download button, a chosen or
// dropped file, dropped text and links (page-links.js), MIDI files and RTTTL
// ring tones in and RTTTL out (page-convert.js), with the choice of a MIDI
// file's voice (page-voice.js).
//
// The program's current folder is the root of its in-memory file system;
// its "song.txt" there is what LOAD SONG loads, and the page keeps it in the
// browser's storage between visits where the browser lets it. A song that
// arrives by a link, as dropped text or converted from a MIDI file or a
// ring tone is an offer: it is loaded into a
// clean song only when it loads, and the song the tab held before is kept to
// go back to. Another voice of a MIDI file replaces the song made of that
// file the same way, and the way back stays the one to the song before it.

import * as convert from './page-convert.js';
import * as links from './page-links.js';
import * as mailbox from './page-mailbox.js';
import { say } from './page-message.js';
import * as storage from './page-storage.js';
import * as voice from './page-voice.js';

const SONG_PATH = '/song.txt';
// The most a song may hold: far more than the reading rules take (1000
// slots of a few characters), and well inside the browser's storage.
const MAX_SONG_BYTES = 1 << 20;
// Browsers refuse longer addresses.
const MAX_LINK_CHARS = 2 * 1024 * 1024;
// This C library's errno values: permission denied, no space left on device.
const EACCES = 2;
const ENOSPC = 51;

let files = null; // the program's file system, once it runs
let storeFault = null; // why the browser will not store, found out at start
let programReady = false;
let programEnd = false;
let pageCommand = null; // the command the page asked for that runs now
const screenWaiters = []; // for the page's own EXPORT SONG, in order
let emptyScreen = null; // what EXPORT SONG writes for an empty song
let screenOfFile = null; // the screen's song as song.txt was last loaded or exported
let lastLoadFailure = null; // the program's last "LOAD SONG: ..." line
let pendingLink = null; // a link's fragment, until the program takes commands
let offer = null; // { bytes, screen }: the song the tab had before a link
// { bytes, from, voices, voice, screen }: the MIDI file whose song the screen
// holds, its name in messages, the voices it offers, the one chosen, and the
// screen's song as it was loaded.
let midiSource = null;
let otherTabSong = null; // a song.txt another tab stored, not yet taken or declined
let checkAfterCommand = false;
let queue = Promise.resolve(); // offers, one at a time

const backButton = document.getElementById('back');
const otherTab = document.getElementById('other-tab');

function fileSong() {
  try {
    return files.readFile(SONG_PATH);
  } catch (error) {
    return null;
  }
}

function setFileSong(bytes) {
  if (bytes !== null) {
    files.writeFile(SONG_PATH, bytes);
  } else if (fileSong() !== null) {
    files.unlink(SONG_PATH);
  }
}

function isEmpty(screen) {
  return screen === null || storage.sameBytes(screen, emptyScreen);
}

// The screen's song as EXPORT SONG writes it, without touching song.txt
// (null when the program did not take the request).
// A program that has ended, or is stuck in a long command, does not answer:
// the page then goes on without the screen's song.
const SCREEN_WAIT_MS = 5000;

function screenSong() {
  return new Promise((resolve) => {
    if (!programReady || !mailbox.askCommand('EXPORT SONG')) {
      resolve(null);
      return;
    }
    const waiter = { answer: resolve, timer: 0 };
    waiter.timer = setTimeout(() => {
      waiter.answer = null;
      resolve(null);
    }, SCREEN_WAIT_MS);
    screenWaiters.push(waiter);
  });
}

function loadIntoCleanSong() {
  mailbox.askCommand('CLEAR SONG');
  mailbox.askCommand('LOAD SONG');
}

// Keeps `bytes` in the browser; the reason it could not, or null.
function tryStore(bytes) {
  try {
    storage.storeSong(bytes);
    return null;
  } catch (error) {
    return storage.storageFault(error);
  }
}

function download(bytes) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  link.download = 'song.txt';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// EXPORT SONG writes a new file beside song.txt and renames it into place:
// that rename is where the page stores the song, or, for an export the page
// asked for itself, reads the screen's song and leaves song.txt alone. When
// the browser will not store it, song.txt still changes on the page (for
// Download song.txt and Copy link), and the rename fails with the real cause,
// so the program reports that it was not kept.
function watchSongWrites(fs) {
  const rename = fs.rename;
  fs.rename = function (oldPath, newPath) {
    // The C library passes whole paths, the folder's joined to the name.
    if (newPath.replace(/\/+/g, '/') !== SONG_PATH) {
      return rename.call(fs, oldPath, newPath);
    }
    const bytes = fs.readFile(oldPath);
    if (pageCommand === 'EXPORT SONG') {
      pageCommand = null;
      fs.unlink(oldPath);
      const waiter = screenWaiters.shift();
      if (waiter && waiter.answer) {
        clearTimeout(waiter.timer);
        waiter.answer(bytes);
      }
      return undefined;
    }
    rename.call(fs, oldPath, newPath);
    screenOfFile = bytes;
    const fault = tryStore(bytes);
    if (fault !== null) {
      say(`song.txt is not kept in this browser: ${fault.reason}. It stays on this page until ` +
          'it closes: Download song.txt or Copy link keeps it.', true);
      throw new fs.ErrnoError(fault.full ? ENOSPC : EACCES);
    }
    say('song.txt is kept in this browser. Download song.txt saves a copy.', false);
    return undefined;
  };
}

// A file from outside becomes song.txt, for LOAD SONG.
function takeSongFile(bytes, from) {
  if (bytes.length > MAX_SONG_BYTES) {
    say(`${from} is too large for a song (${bytes.length} bytes; at most ${MAX_SONG_BYTES}); ` +
        'song.txt is unchanged.', true);
    return false;
  }
  const fault = tryStore(bytes);
  if (fault !== null && storeFault === null) {
    say(`${from} could not be kept in this browser: ${fault.reason}; song.txt is unchanged.`, true);
    return false;
  }
  setFileSong(bytes);
  screenOfFile = null;
  chooseNoVoice();
  return true;
}

// A file named as a MIDI file or a ring tone is converted; any other is
// taken as a song.txt.
function readDroppedFile(file) {
  const midi = /\.midi?$/i.test(file.name);
  if (midi || /\.(rtttl|rtx)$/i.test(file.name)) {
    readConvertedFile(file, midi);
    return;
  }
  if (file.size > MAX_SONG_BYTES) {
    takeSongFile({ length: file.size }, `"${file.name}"`);
    return;
  }
  file.arrayBuffer().then((buffer) => {
    if (takeSongFile(new Uint8Array(buffer), `"${file.name}"`)) {
      say(`"${file.name}" is now song.txt: LOAD SONG loads it.`, false);
    }
  }, () => say(`"${file.name}" could not be read as a file; song.txt is unchanged.`, true));
}

function readConvertedFile(file, midi) {
  const from = `"${file.name}"`;
  const most = midi ? convert.MAX_MIDI_BYTES : MAX_SONG_BYTES;
  if (file.size > most) {
    say(`${from} is too large to convert (${file.size} bytes; at most ${most}); ` +
        'song.txt is unchanged.', true);
    return;
  }
  file.arrayBuffer().then((buffer) => offerConverted(new Uint8Array(buffer), midi, from),
                          () => say(`${from} could not be read as a file; song.txt is unchanged.`, true));
}

// The song the program's conversion makes of `bytes`, offered as a song.txt
// is; what it could not say exactly is told with the outcome.
function offerConverted(bytes, midi, from) {
  if (!programReady) {
    say(`Zivolo is not running yet: give it ${from} again once the picture is up.`, true);
    return;
  }
  const song = convert.songFrom(bytes, midi);
  if (song.error) {
    say(`${from}: ${song.error}; song.txt is unchanged.`, true);
    return;
  }
  const voices = midi ? convert.midiVoices(bytes) : null;
  const source = voices && !voices.error ? { bytes, from, voices, voice: {}, screen: null } : null;
  offerInTurn(storage.textToBytes(song.output), from, song.notices, { midi: source });
}

// --- A MIDI file's voice -------------------------------------------------------
function chooseNoVoice() {
  midiSource = null;
  voice.hide();
}

// The screen now holds the song made of `source` (null: of no MIDI file).
function chooseVoiceOf(source, screen) {
  if (source === null) {
    chooseNoVoice();
    return;
  }
  source.screen = screen;
  midiSource = source;
  voice.show(source.voices, source.voice);
}

// The same file again with the voice chosen; nothing changes when it does
// not convert or load, or when the song on the screen is no longer the file's.
// The list then shows the voice the song is made of again.
voice.onChoose((chosen) => {
  const file = midiSource && midiSource.bytes;
  queue = queue.then(async () => {
    const source = midiSource;
    if (source === null || source.bytes !== file) return;
    const screen = await screenSong();
    if (screen === null || !storage.sameBytes(screen, source.screen)) {
      chooseNoVoice();
      say(`The song on the screen is no longer ${source.from}'s; song.txt is unchanged. Open the ` +
          'file again to choose its voice.', true);
      return;
    }
    const from = `${source.from} (${voice.describe(chosen)})`;
    const song = convert.songFrom(source.bytes, true, chosen);
    if (song.error) {
      say(`${from}: ${song.error}; song.txt is unchanged.`, true);
      return;
    }
    await offerSong(storage.textToBytes(song.output), from, song.notices,
                    { midi: { ...source, voice: chosen }, sameFile: true });
  }).catch((error) => say(error.message, true)).then(() => {
    if (midiSource !== null) voice.showChosen(midiSource.voice);
  });
});

// --- Offers: links and dropped text ------------------------------------------
// Loads `bytes` into a clean song when it holds a song that loads; puts the
// screen back as it was when it does not. `midi` is the MIDI file the song
// is made of, whose voice is offered once it is loaded; `sameFile` tells
// that it replaces a song of that file, whose way back it keeps.
async function offerSong(bytes, from, notices = [], { midi = null, sameFile = false } = {}) {
  if (bytes.length === 0) {
    say(`${from} holds no song (it is empty); song.txt is unchanged.`, true);
    return;
  }
  const screen = await screenSong();
  const before = fileSong();
  setFileSong(bytes);
  lastLoadFailure = null;
  loadIntoCleanSong();
  const loaded = await screenSong();
  if (loaded === null || isEmpty(loaded)) {
    if (!isEmpty(screen)) {
      setFileSong(screen);
      loadIntoCleanSong();
      await screenSong();
    }
    setFileSong(before);
    const why = lastLoadFailure || 'it has no entries';
    say(`${from} holds no song Zivolo can load (${why}); song.txt is unchanged.`, true);
    return;
  }
  screenOfFile = loaded;
  const fault = tryStore(bytes);
  if (sameFile) {
    if (offer !== null) offer.screen = loaded;
  } else {
    const held = !isEmpty(screen) && !storage.sameBytes(screen, loaded) ? screen
        : before !== null && !storage.sameBytes(before, bytes) ? before : null;
    if (held !== null) storage.keepEarlierSong(held);
    offer = held === null ? null : { bytes: held, screen: loaded };
  }
  backButton.hidden = offer === null;
  chooseVoiceOf(midi, loaded);
  say(`${from}'s song is loaded and is now song.txt` +
      (offer !== null ? '; "Back to the song you had" brings yours back.' : '.') +
      (fault !== null && storeFault === null ? ` It is not kept in this browser: ${fault.reason}.` : '') +
      notices.map((notice) => ` Note: ${notice}.`).join(''),
      fault !== null && storeFault === null);
}

function offerInTurn(bytes, from, notices, options) {
  queue = queue.then(() => offerSong(bytes, from, notices, options))
      .catch((error) => say(error.message, true));
}

function offerFragment(fragment, from) {
  const song = links.decodeSong(fragment, MAX_SONG_BYTES);
  if (song.error) {
    say(`${from}'s song could not be read (${song.error}); song.txt is unchanged.`, true);
    return;
  }
  offerInTurn(song.bytes, from);
}

// The link in the address, once: the fragment goes from the address at
// once, so a reload shows what the user has made since, not the link again.
function takeLinkFromAddress() {
  if (!location.hash.startsWith(links.LINK_PREFIX)) return;
  if (programEnd) {
    say('Zivolo has ended. Reload the page to open this link.', false);
    return;
  }
  pendingLink = location.hash.slice(links.LINK_PREFIX.length);
  history.replaceState(null, '', location.pathname + location.search);
  if (programReady) offerPendingLink();
}

function offerPendingLink() {
  const fragment = pendingLink;
  pendingLink = null;
  if (fragment !== null) offerFragment(fragment, 'This link');
}

// A ring tone's head: its name, then its defaults (d=, o=, b= only, any or
// none) between two colons, which no song text has.
const RTTTL_HEAD = /^[^":\/]*:\s*(?:[dob]\s*=\s*\d+\s*,?\s*)*:/i;

function takeDroppedText(text) {
  const lines = text.split(/\r?\n/).filter((line) => line !== '' && !line.startsWith('#'));
  const first = (lines[0] || text).trim();
  const at = first.indexOf(links.LINK_PREFIX);
  if (at >= 0 && /^[a-z]+:\/\//i.test(first)) {
    offerFragment(first.slice(at + links.LINK_PREFIX.length), 'The dropped link');
  } else if (RTTTL_HEAD.test(first)) {
    offerConverted(new TextEncoder().encode(text.trim()), false, 'The dropped RTTTL');
  } else if (/^[a-z]+:\/\/\S*$/i.test(first)) {
    say('The dropped link holds no song; song.txt is unchanged.', true);
  } else if (/[^\x00-\xFF]/.test(text)) {
    say('The dropped text holds characters no song.txt has; song.txt is unchanged.', true);
  } else if (text.length > MAX_SONG_BYTES) {
    say(`The dropped text is too large for a song; song.txt is unchanged.`, true);
  } else {
    offerInTurn(storage.textToBytes(text), 'The dropped text');
  }
}

window.addEventListener('hashchange', takeLinkFromAddress);

backButton.addEventListener('click', () => {
  if (offer === null) return;
  const bytes = offer.bytes;
  offer = null;
  backButton.hidden = true;
  chooseNoVoice();
  queue = queue.then(async () => {
    setFileSong(bytes);
    const fault = tryStore(bytes);
    loadIntoCleanSong();
    screenOfFile = await screenSong();
    say('The song you had is back, and is song.txt again' +
        (fault !== null && storeFault === null ? ` (not kept in this browser: ${fault.reason}).` : '.'),
        false);
  });
});

// --- Another tab ----------------------------------------------------------------
function showOtherTab(bytes) {
  otherTabSong = bytes;
  otherTab.hidden = bytes === null;
}

storage.watchOtherTabs((bytes) => {
  if (files === null || storage.sameBytes(bytes, fileSong())) {
    showOtherTab(null);
    return;
  }
  showOtherTab(bytes);
  say('Another tab stored a different song.txt. Take the newer one, or keep this tab\'s?', false);
});

document.getElementById('take-newer').addEventListener('click', () => {
  const bytes = otherTabSong;
  showOtherTab(null);
  if (bytes === null) return;
  chooseNoVoice();
  queue = queue.then(async () => {
    setFileSong(bytes);
    loadIntoCleanSong();
    screenOfFile = await screenSong();
    say('This tab now has the newer song.txt of the other tab.', false);
  });
});

document.getElementById('keep-own').addEventListener('click', () => {
  showOtherTab(null);
  const bytes = fileSong();
  const fault = bytes === null ? null : tryStore(bytes);
  say(fault === null ? 'This tab\'s song.txt is the stored one again, for every tab.'
                     : `This tab keeps its song.txt, but it is not kept in this browser: ${fault.reason}.`,
      fault !== null);
});

// --- The buttons and drops ---------------------------------------------------
const picker = document.getElementById('picker');
picker.addEventListener('change', () => {
  if (picker.files.length > 0) readDroppedFile(picker.files[0]);
  picker.value = '';
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  const transfer = event.dataTransfer;
  const dropped = transfer.files;
  if (dropped.length > 1) {
    say('Drop one song.txt at a time.', true);
    return;
  }
  if (dropped.length === 1) {
    const item = [...transfer.items].find((candidate) => candidate.kind === 'file');
    const entry = item && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (entry && entry.isDirectory) say('A folder is no song: drop the song.txt in it.', true);
    else readDroppedFile(dropped[0]);
    return;
  }
  const text = transfer.getData('text/uri-list') || transfer.getData('text/plain');
  if (text) takeDroppedText(text);
  else say('Nothing in that drop is a song: drop a song.txt, a link or song text.', true);
});

const rtttlBox = document.getElementById('rtttl');
document.getElementById('load-rtttl').addEventListener('click', () => {
  const text = rtttlBox.value.trim();
  if (text === '') say('Paste an RTTTL ring tone into the box first.', true);
  else if (text.length > MAX_SONG_BYTES) say('That RTTTL is too large for a song; song.txt is unchanged.', true);
  else offerConverted(new TextEncoder().encode(text), false, 'The RTTTL');
});

// Whether the screen holds notes song.txt (`bytes`) lacks, for the buttons
// that give song.txt away: the screen's song is neither the one song.txt was
// last loaded or exported as, nor song.txt itself. What they then say.
async function screenAhead(bytes) {
  const screen = programReady ? await screenSong() : null;
  return !isEmpty(screen) && !storage.sameBytes(screen, screenOfFile) &&
         !storage.sameBytes(screen, bytes);
}

function aheadNote(button) {
  return `${button} the exported song; EXPORT SONG to include your latest notes`;
}

document.getElementById('copy-rtttl').addEventListener('click', async () => {
  const bytes = files === null ? null : fileSong();
  if (bytes === null) {
    say('Nothing to copy yet: EXPORT SONG first.', true);
    return;
  }
  const rtttl = convert.rtttlOfSong();
  if (rtttl.error) {
    say(`song.txt cannot be said in RTTTL (${rtttl.error}).`, true);
    return;
  }
  rtttlBox.value = rtttl.output;
  const notes = rtttl.notices.map((notice) => ` Note: ${notice}.`).join('');
  const ahead = await screenAhead(bytes) ? aheadNote('Copy RTTTL copies') + (notes ? '.' : '') : null;
  navigator.clipboard.writeText(rtttl.output).then(
      () => say((ahead || 'song.txt copied as RTTTL.') + notes, false),
      () => say((ahead || 'song.txt as RTTTL is in the box: copy it from there.') + notes, false));
});

document.getElementById('download').addEventListener('click', () => {
  const bytes = files === null ? null : fileSong();
  if (bytes === null) say('Nothing to download yet: EXPORT SONG first.', true);
  else download(bytes);
});

document.getElementById('share').addEventListener('click', async () => {
  const bytes = files === null ? null : fileSong();
  if (bytes === null) {
    say('Nothing to share yet: EXPORT SONG first.', true);
    return;
  }
  const link = location.href.replace(/#.*$/, '') + links.LINK_PREFIX + links.encodeSong(bytes);
  if (link.length > MAX_LINK_CHARS) {
    say(`song.txt is too large to share as a link (${link.length} characters; browsers take at ` +
        `most ${MAX_LINK_CHARS}): Download song.txt gives you the file to share.`, true);
    return;
  }
  const box = document.getElementById('link');
  box.value = link;
  const behind = await screenAhead(bytes);
  const note = aheadNote('Copy link shares');
  navigator.clipboard.writeText(link).then(
      () => say(behind ? note : 'Link to song.txt copied.', false),
      () => say(behind ? note : 'The link is in the box: copy it from there.', false));
});

// --- What the program's calls tell -------------------------------------------
// Before the program starts: the stored song becomes its song.txt; the
// browser's storage is tried once.
export function prepare(fs) {
  files = fs;
  storeFault = storage.probeStorage();
  const stored = storage.storedSong();
  if (stored !== null) fs.writeFile(SONG_PATH, stored);
  watchSongWrites(fs);
  if (location.hash.startsWith(links.LINK_PREFIX)) takeLinkFromAddress();
  if (storeFault !== null) {
    say(`song.txt cannot be kept in this browser: ${storeFault.reason}. EXPORT SONG still ` +
        'gives you Download song.txt and Copy link.', true);
  }
}

// The program sends its first frame from its main loop, where it takes
// commands: a link's song is loaded once the first picture is up.
export function programTakesClicks() {
  if (programReady) return;
  programReady = true;
  queue = queue.then(async () => {
    emptyScreen = await screenSong();
    offerPendingLink();
  });
}

// The program has ended: it runs no more commands.
export function programEnded() {
  programReady = false;
  programEnd = true;
  chooseNoVoice();
}

// The program is about to run a command the page asked for.
export function commandStarts(caption) {
  pageCommand = caption;
}

// A command has ended (the pointer is shown again). After a press while the
// way back or a MIDI file's voice is offered, an edit ends the offer: the
// way back is to the song before the one the edit changed, and another
// voice would take the edit away.
export function commandEnded() {
  if (!checkAfterCommand || (offer === null && midiSource === null)) return;
  checkAfterCommand = false;
  const shown = offer;
  const shownSource = midiSource;
  queue = queue.then(async () => {
    const screen = await screenSong();
    if (screen === null) return;
    if (offer === shown && shown !== null && !storage.sameBytes(screen, shown.screen)) {
      offer = null;
      backButton.hidden = true;
    }
    if (midiSource === shownSource && shownSource !== null &&
        !storage.sameBytes(screen, shownSource.screen)) {
      chooseNoVoice();
    }
  });
}

document.getElementById('screen').addEventListener('pointerdown', () => {
  if (offer !== null || midiSource !== null) checkAfterCommand = true;
});

// A line the program wrote to its error stream.
export function programSaid(line) {
  const failure = /^zivolo: (LOAD SONG: .*)$/.exec(line);
  if (failure) lastLoadFailure = failure[1];
}
