// Songs offered to the screen: a link, an opened or dropped song file, a
// MIDI file or a ring tone, another tab's song, a song you had, the notes a
// closed page left. Each is checked as the program's load takes it; one
// that loads goes onto the screen into a clean song (the program's LOAD
// OFFERED SONG, from a file of its own), after the song the screen held has
// gone into "Songs you had". song.txt is untouched: only EXPORT SONG writes
// it, as on the desktop. One that does not load changes nothing and says
// why, in the program's words.

import * as drafts from './page-drafts.js';
import * as history from './page-history.js';
import { say } from './page-message.js';
import * as program from './page-program.js';
import { change, inTurn, read } from './page-state.js';
import * as storage from './page-storage.js';
import * as tune from './page-tune.js';
import * as voice from './page-voice.js';

// The file a song is made of and the choice in it: a MIDI file's voice
// (`kind` 'midi', its `voices` and `voice`) or an ABC book's tune ('abc',
// its `tunes` and the `tune` number), each with the list that shows it.
const CHOICES = {
  midi: { list: voice, listed: 'voices', chosen: 'voice', what: 'voice',
          convert: (convert, bytes, chosen) => convert.songFrom(bytes, true, chosen) },
  abc: { list: tune, listed: 'tunes', chosen: 'tune', what: 'tune',
         convert: (convert, bytes, chosen) => convert.songFromAbc(bytes, chosen) },
};

function chooseNoVoice() {
  change('midiSource', null);
  voice.hide();
  tune.hide();
}

// The screen now holds the song made of `source` (null: of no MIDI file or
// ABC book).
function chooseVoiceOf(source, screen) {
  chooseNoVoice();
  if (source === null) return;
  const choice = CHOICES[source.kind];
  source.screen = screen;
  change('midiSource', source);
  choice.list.show(source[choice.listed], source[choice.chosen]);
}

// Loads the song file `bytes` onto the screen when it loads; true when it
// did. `midi` is the MIDI file or ABC book the song is made of, whose
// voices or tunes are offered once it is loaded; `then(loaded)` runs once it is on the screen.
export async function offerSong(bytes, from, notices = [], { midi = null, then = null } = {}) {
  if (!read('programReady')) {
    say(`Zivolo is not running yet: give it ${from} again once the picture is up.`, true);
    return false;
  }
  if (bytes.length === 0) {
    say(`${from} holds no song (it is empty); song.txt is unchanged.`, true);
    return false;
  }
  const check = await program.prepareOffer(bytes);
  if (check.error) {
    say(`${from} holds no song Zivolo can load (${check.error}); song.txt is unchanged.`, true);
    return false;
  }
  const screen = await program.screenSong();
  if (screen === null) {
    say(`Zivolo is busy: give it ${from} again in a moment; song.txt is unchanged.`, true);
    return false;
  }
  const kept = !program.isEmpty(screen) && !storage.sameBytes(screen, check.bytes);
  if (kept) history.keep(screen);
  program.loadOffer();
  const loaded = await program.screenSong();
  if (loaded === null) {
    say(`${from} could not be loaded: Zivolo did not answer.`, true);
    return false;
  }
  change('lastScreen', loaded);
  drafts.dropOffer();
  drafts.store(loaded);
  chooseVoiceOf(midi, loaded);
  if (then !== null) then(loaded);
  say(`${from}'s song is loaded; song.txt is unchanged (EXPORT SONG makes it song.txt).` +
      (kept ? ' What the screen held is first in "Songs you had".' : '') +
      [...check.notices, ...notices].map((notice) => ` Note: ${notice}.`).join(''), false);
  return true;
}

export function offerInTurn(bytes, from, notices, options) {
  return inTurn(() => offerSong(bytes, from, notices, options));
}

// What the user did on the screen ended; `screen` is the song it holds now.
// A song emptied at once (CLEAR SONG) goes into "Songs you had" first.
export function screenChanged(screen) {
  const before = read('lastScreen');
  change('lastScreen', screen);
  if (!program.isEmpty(before) && program.isEmpty(screen)) history.keep(before);
}

// --- A MIDI file's voice, an ABC book's tune -----------------------------------
// The same file again with the voice or tune chosen; nothing changes when it
// does not convert or load, or when the song on the screen is no longer the
// file's. The list then shows the choice the song is made of again.
function chooseIn(kind, chosen, convert) {
  const choice = CHOICES[kind];
  const source = read('midiSource');
  const file = source && source.bytes;
  inTurn(async () => {
    const now = read('midiSource');
    if (now === null || now.bytes !== file || now.kind !== kind) return;
    const screen = await program.screenSong();
    if (screen === null || !storage.sameBytes(screen, now.screen)) {
      chooseNoVoice();
      say(`The song on the screen is no longer ${now.from}'s; song.txt is unchanged. Open the ` +
          `file again to choose its ${choice.what}.`, true);
      return;
    }
    const from = `${now.from} (${choice.list.describe(chosen)})`;
    const song = await choice.convert(convert, now.bytes, chosen);
    if (song.error) {
      say(`${from}: ${song.error}; song.txt is unchanged.`, true);
      return;
    }
    await offerSong(song.bytes, from, song.notices, { midi: { ...now, [choice.chosen]: chosen } });
  }).then(() => {
    const shown = read('midiSource');
    if (shown !== null && shown.kind === kind) choice.list.showChosen(shown[choice.chosen]);
  });
}

export function chooseVoice(chosen, convert) {
  chooseIn('midi', chosen, convert);
}

export function chooseTune(chosen, convert) {
  chooseIn('abc', chosen, convert);
}

// A command the user clicked has ended: an edit ends the choice of a MIDI
// file's voice or an ABC book's tune (another would take the edit away).
export function afterEdit(screen) {
  const source = read('midiSource');
  if (source !== null && !storage.sameBytes(screen, source.screen)) chooseNoVoice();
}

export { chooseNoVoice };
