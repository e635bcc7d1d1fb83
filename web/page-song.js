// song.txt, the page's one file, and the ways a song comes and goes: the
// browser's storage, downloads, a chosen or dropped file, and links.
//
// The program's current folder is the root of its in-memory file system;
// the page keeps its "song.txt" in the browser's storage between visits,
// byte for byte (one character a byte).

import * as mailbox from './page-mailbox.js';
import { say } from './page-message.js';
import { PICTURE_HEIGHT, PICTURE_WIDTH } from './page-picture.js';

const SONG_PATH = '/song.txt';
const STORE_KEY = 'zivolo/song.txt';
// The most a stored song may hold: far more than the reading rules take
// (1000 slots of a few characters), and well inside the browser's storage.
const MAX_SONG_BYTES = 1 << 20;
const ENOSPC = 51; // this C library's "no space left on device"
// LOAD SONG's place on the start screen, in picture pixels: a link's song
// is loaded by the page clicking it once the program takes clicks.
const LOAD_SONG_POINT = { x: 557, y: 121 };

let files = null; // the program's file system, once it runs

function bytesToText(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return text;
}

function textToBytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function storedSong() {
  try {
    const text = localStorage.getItem(STORE_KEY);
    return text === null ? null : textToBytes(text);
  } catch (error) {
    return null;
  }
}

// Keeps `bytes` as the stored song.txt; throws when the browser will not.
function storeSong(bytes) {
  localStorage.setItem(STORE_KEY, bytesToText(bytes));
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
// that rename is where the page stores and downloads the song. When the
// browser will not store it, the rename fails as a full disk would, so the
// program reports the failure as on the desktop and song.txt stays as it was.
function watchSongWrites(fs) {
  const rename = fs.rename;
  fs.rename = function (oldPath, newPath) {
    // The C library passes whole paths, the folder's joined to the name.
    if (newPath.replace(/\/+/g, '/') !== SONG_PATH) {
      return rename.call(fs, oldPath, newPath);
    }
    const bytes = fs.readFile(oldPath);
    try {
      storeSong(bytes);
    } catch (error) {
      say('song.txt could not be kept in this browser: ' + error.message, true);
      throw new fs.ErrnoError(ENOSPC);
    }
    rename.call(fs, oldPath, newPath);
    download(bytes);
    return undefined;
  };
}

// A file from outside becomes the stored song.txt, for LOAD SONG.
function takeSongFile(bytes, from) {
  if (bytes.length > MAX_SONG_BYTES) {
    say(`${from} is too large for a song (${bytes.length} bytes; at most ${MAX_SONG_BYTES}); ` +
        'song.txt is unchanged.', true);
    return false;
  }
  try {
    storeSong(bytes);
  } catch (error) {
    say(`${from} could not be kept in this browser: ${error.message}; song.txt is unchanged.`, true);
    return false;
  }
  files.writeFile(SONG_PATH, bytes);
  return true;
}

function readDroppedFile(file) {
  if (file.size > MAX_SONG_BYTES) {
    takeSongFile({ length: file.size }, `"${file.name}"`);
    return;
  }
  file.arrayBuffer().then((buffer) => {
    if (takeSongFile(new Uint8Array(buffer), `"${file.name}"`)) {
      say(`"${file.name}" is now song.txt: LOAD SONG loads it.`, false);
    }
  }, (error) => say(`"${file.name}" could not be read: ${error.message}`, true));
}

const picker = document.getElementById('picker');
picker.addEventListener('change', () => {
  if (picker.files.length > 0) readDroppedFile(picker.files[0]);
  picker.value = '';
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  const dropped = event.dataTransfer.files;
  if (dropped.length === 1) readDroppedFile(dropped[0]);
  else say('Drop one song.txt at a time.', true);
});

// --- Links --------------------------------------------------------------
// A link's fragment holds the bytes of song.txt, each byte that is not a
// letter, digit or one of -._~ written as %XX.
const LINK_PREFIX = '#song=';

function encodeSong(bytes) {
  let text = '';
  for (const byte of bytes) {
    const c = String.fromCharCode(byte);
    text += /[A-Za-z0-9\-._~]/.test(c) ? c : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return text;
}

// The bytes of a link's fragment, or a reason it has none.
function decodeSong(fragment) {
  const bytes = [];
  for (let i = 0; i < fragment.length; ++i) {
    const c = fragment.charCodeAt(i);
    if (fragment[i] === '%') {
      const hex = fragment.substr(i + 1, 2);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) return { error: `a broken escape at character ${i + 1}` };
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else if (c < 0x21 || c > 0x7E) {
      return { error: `a character a link cannot hold at character ${i + 1}` };
    } else {
      bytes.push(c);
    }
    if (bytes.length > MAX_SONG_BYTES) return { error: `more than ${MAX_SONG_BYTES} bytes` };
  }
  return { bytes: new Uint8Array(bytes) };
}

let loadLinkWhenReady = false;
let programReady = false;

function openLink() {
  if (!location.hash.startsWith(LINK_PREFIX)) return;
  const song = decodeSong(location.hash.slice(LINK_PREFIX.length));
  if (song.error) {
    say(`This link's song could not be read (${song.error}); song.txt is unchanged.`, true);
    return;
  }
  if (takeSongFile(song.bytes, "The link's song")) {
    loadLinkWhenReady = true;
    say("The link's song is now song.txt.", false);
  }
}

// The page clicks LOAD SONG as a person would: a press and release at its
// place, given at scale 1 (an output the size of the picture).
function clickLoadSong() {
  for (const buttons of [1, 0]) {
    mailbox.addButtonEvent(buttons, LOAD_SONG_POINT.x, LOAD_SONG_POINT.y, PICTURE_WIDTH,
                           PICTURE_HEIGHT);
  }
}

function loadLinkIfReady() {
  if (loadLinkWhenReady && programReady) {
    loadLinkWhenReady = false;
    clickLoadSong();
  }
}

// A link pasted over the page's own address changes only the fragment.
window.addEventListener('hashchange', () => {
  openLink();
  loadLinkIfReady();
});

document.getElementById('share').addEventListener('click', () => {
  const bytes = storedSong();
  if (bytes === null) {
    say('Nothing to share yet: EXPORT SONG first.', true);
    return;
  }
  const link = location.href.replace(/#.*$/, '') + LINK_PREFIX + encodeSong(bytes);
  document.getElementById('link').value = link;
  navigator.clipboard.writeText(link).then(() => say('Link to song.txt copied.', false),
                                           () => say('The link is in the box: copy it from there.', false));
});

// Before the program starts: the stored song becomes its song.txt, a link's
// song replaces it.
export function prepare(fs) {
  files = fs;
  const stored = storedSong();
  if (stored !== null) fs.writeFile(SONG_PATH, stored);
  watchSongWrites(fs);
  openLink();
}

// The program sends its first frame from its main loop, where it takes
// clicks: the moment to load a link's song.
export function programTakesClicks() {
  programReady = true;
  loadLinkIfReady();
}
