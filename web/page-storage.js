// The browser's storage as the page uses it: the stored song.txt, byte for
// byte (one character a byte), and values of the page's own as JSON (the
// songs you had, each tab's draft). Whether the browser stores at all is
// found out once, at start.

const SONG_KEY = 'zivolo/song.txt';
const PROBE_KEY = 'zivolo/can-store';

export function bytesToText(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return text;
}

export function textToBytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

export function sameBytes(a, b) {
  if (a === null || b === null) return a === b;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// Why the browser will not store, in words for the user, from what it threw.
export function storageFault(error) {
  if (error && (error.name === 'QuotaExceededError' || error.code === 22)) {
    return { full: true, reason: 'the browser\'s storage for this page is full' };
  }
  return { full: false, reason: 'the browser does not let this page store anything' +
                                (error && error.message ? ` (${error.message})` : '') };
}

function storage() {
  return window.localStorage; // throws where storage is blocked
}

// null when the page can store; otherwise what stands in the way.
export function probeStorage() {
  try {
    storage().setItem(PROBE_KEY, '1');
    storage().removeItem(PROBE_KEY);
    return null;
  } catch (error) {
    return storageFault(error);
  }
}

export function storedSong() {
  try {
    const text = storage().getItem(SONG_KEY);
    return text === null ? null : textToBytes(text);
  } catch (error) {
    return null;
  }
}

// Keeps `bytes` as the stored song.txt; throws when the browser will not.
export function storeSong(bytes) {
  storage().setItem(SONG_KEY, bytesToText(bytes));
}

// The value kept under `key` as JSON, or null (none, unreadable, blocked).
export function readJson(key) {
  try {
    const text = storage().getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch (error) {
    return null;
  }
}

// Keeps `value` under `key` as JSON; throws when the browser will not.
export function writeJson(key, value) {
  storage().setItem(key, JSON.stringify(value));
}

export function forget(key) {
  try {
    storage().removeItem(key);
  } catch (error) {
    // Nothing kept where nothing can be.
  }
}

// The keys that start with `prefix`.
export function keysWith(prefix) {
  try {
    const keys = [];
    for (let i = 0; i < storage().length; ++i) {
      const key = storage().key(i);
      if (key !== null && key.startsWith(prefix)) keys.push(key);
    }
    return keys;
  } catch (error) {
    return [];
  }
}

// Calls `changed()` when another tab of this page changes the value of a
// key that starts with `prefix`.
export function watchKeys(prefix, changed) {
  window.addEventListener('storage', (event) => {
    if (event.key !== null && event.key.startsWith(prefix)) changed(event.key);
  });
}

// Calls `changed(bytes)` when another tab of this page stores a song.txt.
export function watchOtherTabs(changed) {
  window.addEventListener('storage', (event) => {
    if (event.key !== SONG_KEY || event.newValue === null) return;
    changed(textToBytes(event.newValue));
  });
}
