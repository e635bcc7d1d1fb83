// Songs from outside the page: a file chosen with Open… or dropped, dropped
// text or a dropped link, an RTTTL ring tone or an ABC tune pasted into the
// box. A song file is offered as it is; a MIDI file, a ring tone or an ABC
// book (by the extensions the program converts) is converted by the program
// first. Each is an offer (page-offers.js): song.txt is untouched.

import * as convert from './page-convert.js';
import * as links from './page-links.js';
import { say, shownName } from './page-message.js';
import * as offers from './page-offers.js';
import { fact, read } from './page-state.js';

function hasExtension(name, listed) {
  const lower = name.toLowerCase();
  return fact(listed).split(',').some((extension) => lower.endsWith(extension));
}

// What the program converts `bytes` of `kind` ('midi', 'abc', 'rtttl') to:
// the song (a MIDI file's highest voice, an ABC book's first tune) and,
// where there is a choice, the source whose list offers it.
async function converted(bytes, kind) {
  if (kind === 'abc') {
    const song = await convert.songFromAbc(bytes);
    const book = song.error ? null : await convert.abcTunes(bytes);
    const choice = book && !book.error && book.tunes.length > 1
      ? { kind, tunes: book.tunes, tune: book.tunes[0].number } : null;
    return { song, choice };
  }
  const midi = kind === 'midi';
  const song = await convert.songFrom(bytes, midi);
  const voices = midi && !song.error ? await convert.midiVoices(bytes) : null;
  return { song, choice: voices && !voices.error ? { kind, voices, voice: {} } : null };
}

// The song the program's conversion makes of `bytes`, offered as a song
// file is; what it could not say exactly is told with the outcome.
async function offerConverted(bytes, kind, from) {
  if (!read('programReady')) {
    say(`Zivolo is not running yet: give it ${from} again once the picture is up.`, true);
    return;
  }
  let made = null;
  try {
    made = await converted(bytes, kind);
  } catch (error) {
    say(`${from}: ${error.message}; song.txt is unchanged.`, true);
    return;
  }
  const { song, choice } = made;
  if (song.error) {
    say(`${from}: ${song.error}; song.txt is unchanged.`, true);
    return;
  }
  const source = choice === null ? null : { ...choice, bytes, from, screen: null };
  offers.offerInTurn(song.bytes, from, song.notices, { midi: source });
}

// The kind a file's name tells, by the program's extensions; null for a
// song file.
function kindOf(name) {
  return hasExtension(name, 'midiExtensions') ? 'midi' : hasExtension(name, 'abcExtensions') ? 'abc'
       : hasExtension(name, 'rtttlExtensions') ? 'rtttl' : null;
}

function readFile(file) {
  const from = `"${shownName(file.name)}"`;
  const kind = kindOf(file.name);
  const most = kind === 'midi' || kind === 'abc' ? fact('maxMidiBytes') : fact('maxSongBytes');
  if (file.size > most) {
    say(`${from} is too large ${kind !== null ? 'to convert' : 'for a song'} (${file.size} bytes; ` +
        `at most ${most}); song.txt is unchanged.`, true);
    return;
  }
  file.arrayBuffer().then((buffer) => {
    const bytes = new Uint8Array(buffer);
    if (kind !== null) offerConverted(bytes, kind, from);
    else offers.offerInTurn(bytes, from);
  }, () => say(`${from} could not be read as a file; song.txt is unchanged.`, true));
}

// An ABC tune: a line that opens one (its X: line), which no song text or
// ring tone has.
const ABC_TUNE = /^\s*X:/m;

// A ring tone's head: its name, then its defaults (d=, o=, b= only, any or
// none) between two colons, which no song text has.
const RTTTL_HEAD = /^[^":\/]*:\s*(?:[dob]\s*=\s*\d+\s*,?\s*)*:/i;

function takeDroppedText(text) {
  const lines = text.split(/\r?\n/).filter((line) => line !== '' && !line.startsWith('#'));
  const first = (lines[0] || text).trim();
  const at = first.indexOf(links.LINK_PREFIX);
  if (at >= 0 && /^[a-z]+:\/\//i.test(first)) {
    links.offerFragment(first.slice(at + links.LINK_PREFIX.length), 'The dropped link');
  } else if (RTTTL_HEAD.test(first)) {
    offerConverted(new TextEncoder().encode(text.trim()), 'rtttl', 'The dropped RTTTL');
  } else if (ABC_TUNE.test(text)) {
    offerConverted(new TextEncoder().encode(text), 'abc', 'The dropped ABC');
  } else if (/^[a-z]+:\/\/\S*$/i.test(first)) {
    say('The dropped link holds no song; song.txt is unchanged.', true);
  } else if (/[^\x00-\xFF]/.test(text)) {
    say('The dropped text holds characters no song.txt has; song.txt is unchanged.', true);
  } else if (text.length > fact('maxSongBytes')) {
    say('The dropped text is too large for a song; song.txt is unchanged.', true);
  } else {
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    offers.offerInTurn(bytes, 'The dropped text');
  }
}

// The page hands these over (page-song.js takes the events from the start,
// before this module is loaded): a file chosen with Open…, a drop as it was
// read in its event ({ files, folder, text }: whether its one file is a
// folder), the text in the RTTTL box.
export function takeFile(file) {
  readFile(file);
}

export function takeDrop(drop) {
  if (drop.files.length > 1) {
    say('Drop one song.txt at a time.', true);
  } else if (drop.files.length === 1) {
    if (drop.folder) say('A folder is no song: drop the song.txt in it.', true);
    else readFile(drop.files[0]);
  } else if (drop.text) {
    takeDroppedText(drop.text);
  } else {
    say('Nothing in that drop is a song: drop a song.txt, a link or song text.', true);
  }
}

export const rtttlBox = document.getElementById('rtttl');

export function takeRtttl() {
  const text = rtttlBox.value.trim();
  // A ring tone named X is still a ring tone, as zivolo-render tells them.
  const abc = ABC_TUNE.test(text) && !RTTTL_HEAD.test(text.split(/\r?\n/)[0]);
  const what = abc ? 'ABC' : 'RTTTL';
  if (text === '') say('Paste an RTTTL ring tone into the box first.', true);
  else if (text.length > fact(abc ? 'maxMidiBytes' : 'maxSongBytes')) {
    say(`That ${what} is too large for a song; song.txt is unchanged.`, true);
  } else {
    offerConverted(new TextEncoder().encode(text), abc ? 'abc' : 'rtttl', `The ${what}`);
  }
}
