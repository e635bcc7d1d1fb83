// Links that hold a song: the fragment holds the bytes of a song file, each
// byte that is not a letter, digit or one of -._~ written as %XX.

import { say } from './page-message.js';
import { change, fact, read } from './page-state.js';

export const LINK_PREFIX = '#song=';

export function encodeSong(bytes) {
  let text = '';
  for (const byte of bytes) {
    const c = String.fromCharCode(byte);
    text += /[A-Za-z0-9\-._~]/.test(c) ? c : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return text;
}

// The bytes of a link's fragment, or a reason it has none.
export function decodeSong(fragment, maxBytes) {
  const bytes = new Uint8Array(Math.min(fragment.length, maxBytes + 1));
  let count = 0;
  for (let i = 0; i < fragment.length; ++i) {
    const c = fragment.charCodeAt(i);
    let byte = c;
    if (fragment[i] === '%') {
      const hex = fragment.substr(i + 1, 2);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) return { error: `a broken escape at character ${i + 1}` };
      byte = parseInt(hex, 16);
      i += 2;
    } else if (c < 0x21 || c > 0x7E) {
      return { error: `a character a link cannot hold at character ${i + 1}` };
    }
    if (count === maxBytes) return { error: `more than ${maxBytes} bytes` };
    bytes[count++] = byte;
  }
  return { bytes: bytes.subarray(0, count) };
}

// --- Links in the address ------------------------------------------------------
// A link opened is an offer: its song goes onto the screen when it loads,
// song.txt stays as it was, and the fragment leaves the address at once, so
// a reload shows what the user has made since, not the link again.

export async function offerFragment(fragment, from) {
  const song = decodeSong(fragment, fact('maxSongBytes'));
  if (song.error) {
    say(`${from}'s song could not be read (${song.error}); song.txt is unchanged.`, true);
    return;
  }
  // Loaded after the first picture (page-song.js), and by then at once.
  const offers = await import('./page-offers.js');
  offers.offerInTurn(song.bytes, from);
}

export function offerPendingLink() {
  const fragment = read('pendingLink');
  change('pendingLink', null);
  if (fragment !== null) offerFragment(fragment, 'This link');
}

export function takeLinkFromAddress() {
  if (!location.hash.startsWith(LINK_PREFIX)) return;
  if (read('programEnded')) {
    say('Zivolo has ended. Reload the page to open this link.', false);
    return;
  }
  change('pendingLink', location.hash.slice(LINK_PREFIX.length));
  history.replaceState(null, '', location.pathname + location.search);
  if (read('programReady')) offerPendingLink();
}
