// The choice of a MIDI file's voice, beside the message while the screen
// holds a song made of that file: the highest note of all (as the file is
// first converted), or one of its tracks or channels that has notes, each
// with its count and a track with its name. A voice is {} for the highest
// note, { track } or { channel } (page-convert.js takes them so).

import { shownName } from './page-message.js';

const box = document.getElementById('voice-box');
const select = document.getElementById('voice');
// A track's name as the file gives it may be long: the list shows its start.
const NAME_CHARS = 40;
const PERCUSSION_CHANNEL = 10;

function key(voice) {
  return voice.track ? `t${voice.track}` : voice.channel ? `c${voice.channel}` : '';
}

function voiceOf(value) {
  const number = Number(value.slice(1));
  return value[0] === 't' ? { track: number } : value[0] === 'c' ? { channel: number } : {};
}

function counted(notes) {
  return `${notes} ${notes === 1 ? 'note' : 'notes'}`;
}

// Shown with its control and bidirectional characters escaped, as the page
// shows every name from outside.
function shortName(name) {
  const shown = shownName(name);
  return shown.length > NAME_CHARS ? `${shown.slice(0, NAME_CHARS - 1)}\u2026` : shown;
}

function option(value, text) {
  const made = document.createElement('option');
  made.value = value;
  made.textContent = text;
  return made;
}

// The voice in the page's words: "track 2", "channel 10", "highest note".
export function describe(voice) {
  return voice.track ? `track ${voice.track}` : voice.channel ? `channel ${voice.channel}`
                                                              : 'highest note';
}

// Offers the voices `voices` (convert.midiVoices's answer), `chosen` shown
// as the one the song is made of.
export function show(voices, chosen) {
  select.replaceChildren(
      option('', 'Highest note of all (drums left out)'),
      ...voices.tracks.map((voice) => option(key(voice),
          `Track ${voice.track}${voice.name ? ` "${shortName(voice.name)}"` : ''}: ${counted(voice.notes)}`)),
      ...voices.channels.map((voice) => option(key(voice),
          `Channel ${voice.channel}${voice.channel === PERCUSSION_CHANNEL ? ' (drums)' : ''}: ` +
          counted(voice.notes))));
  showChosen(chosen);
  box.hidden = false;
}

// Shows `voice` as the chosen one again (a choice that did not load).
export function showChosen(voice) {
  select.value = key(voice);
}

export function hide() {
  box.hidden = true;
  select.replaceChildren();
}

// `handler(voice)` runs when the user chooses a voice.
export function onChoose(handler) {
  select.addEventListener('change', () => handler(voiceOf(select.value)));
}
