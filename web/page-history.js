// "Songs you had": before anything replaces the screen's song (a link, a
// file, a ring tone, another tab's song, a song brought back, CLEAR SONG),
// the song the screen held, unexported notes and all, goes first into a
// list of the last 20, kept in the browser for every tab of the page. The
// list beside the picture names each by when it was replaced and its first
// notes; choosing one offers it as any song is offered, so the song it
// replaces goes into the list in turn.

import { shownName } from './page-message.js';
import * as storage from './page-storage.js';

const LIST_KEY = 'zivolo/songs-you-had';
// The list of earlier versions of the page (the last five a link replaced),
// read into this one once.
const OLD_LIST_KEY = 'zivolo/earlier-songs';
export const LIST_LENGTH = 20;
const FIRST_NOTES = 4;

const select = document.getElementById('songs-you-had');
// This tab's list where the browser will not store it.
let unstored = null;

function stored() {
  const list = storage.readJson(LIST_KEY);
  const kept = Array.isArray(list) ? list.filter((item) => item && typeof item.song === 'string') : [];
  const old = storage.readJson(OLD_LIST_KEY);
  if (!Array.isArray(old)) return kept;
  const earlier = old.filter((song) => typeof song === 'string').map((song) => ({ at: null, song }));
  return [...kept, ...earlier].slice(0, LIST_LENGTH);
}

export function songs() {
  return unstored !== null ? unstored : stored();
}

function save(list) {
  try {
    storage.writeJson(LIST_KEY, list);
    storage.forget(OLD_LIST_KEY);
    unstored = null;
  } catch (error) {
    unstored = list;
  }
}

// The song's first notes, as the grid shows its entries.
function firstNotes(text) {
  const entries = text.replace(/^\uFEFF?"?/, '').replace(/"?\r?\n?$/, '');
  const notes = [];
  for (let at = 0; at < entries.length && notes.length < FIRST_NOTES; at += 7) {
    notes.push(entries.slice(at, at + 7).trim());
  }
  const more = entries.length > FIRST_NOTES * 7 ? ' \u2026' : '';
  return shownName(notes.join(' ')) + more;
}

function when(at) {
  if (at === null) return 'earlier';
  const date = new Date(at);
  const two = (n) => String(n).padStart(2, '0');
  const time = `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
  const today = new Date().toDateString() === date.toDateString();
  return today ? time : `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${time}`;
}

function option(value, text) {
  const made = document.createElement('option');
  made.value = value;
  made.textContent = text;
  return made;
}

export function show() {
  const list = songs();
  const head = option('', list.length === 0 ? 'Songs you had: none yet' : `Songs you had (${list.length})`);
  select.replaceChildren(head, ...list.map((item, i) => option(String(i),
      `${when(item.at)}: ${firstNotes(item.song)}`)));
  select.value = '';
}

// Puts the song file `bytes` first in the list (once: the same song moves
// up); an empty song is not kept.
export function keep(bytes, at = Date.now()) {
  if (bytes === null || bytes.length === 0) return;
  const song = storage.bytesToText(bytes);
  const list = [{ at, song }, ...songs().filter((item) => item.song !== song)].slice(0, LIST_LENGTH);
  save(list);
  show();
}

// `handler(bytes, name)` runs when the user chooses a song of the list.
export function onChoose(handler) {
  select.addEventListener('change', () => {
    const item = songs()[Number(select.value)];
    select.value = '';
    if (select.selectedIndex < 0) select.selectedIndex = 0;
    if (item) handler(storage.textToBytes(item.song), `The song you had (${when(item.at)})`);
  });
}

storage.watchKeys(LIST_KEY, show);
show();
