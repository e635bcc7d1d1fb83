// The screen's song kept as a draft in the browser after every change, so
// notes not exported survive a reload, a closed tab or a crash: each tab
// keeps its own, under a name only it holds a lock on while it is open. A
// page that opens takes the drafts no open tab holds (its own before a
// reload among them) into "Songs you had" and offers the newest back with
// "Bring back the N notes not exported". Only where a draft could not be
// stored does closing the page ask first.

import * as history from './page-history.js';
import { say, unsay } from './page-message.js';
import * as program from './page-program.js';
import { change, read } from './page-state.js';
import * as storage from './page-storage.js';

const PREFIX = 'zivolo/draft/';
const TAB_KEY = 'zivolo/tab';

const button = document.getElementById('bring-back');
let offered = null;
let offeredText = '';

function tabId() {
  try {
    let id = sessionStorage.getItem(TAB_KEY);
    if (id === null) {
      id = crypto.randomUUID();
      sessionStorage.setItem(TAB_KEY, id);
    }
    return id;
  } catch (error) {
    return crypto.randomUUID();
  }
}

const id = tabId();
const key = PREFIX + id;

function entryCount(bytes) {
  const text = storage.bytesToText(bytes).replace(/^\uFEFF?"?/, '').replace(/"?\r?\n?$/, '');
  return Math.ceil(text.length / 7);
}

// Keeps `screen`, the screen's song now, as this tab's draft (none when
// song.txt or nothing holds it).
export function store(screen) {
  // Not before the drafts a closed page left are read: this tab's own,
  // from before a reload, is among them.
  if (screen === null || !read('draftsTaken')) return;
  try {
    if (program.isEmpty(screen) || storage.sameBytes(screen, read('screenOfFile')) ||
        storage.sameBytes(screen, program.fileSong())) {
      storage.forget(key);
    } else {
      storage.writeJson(key, { at: Date.now(), song: storage.bytesToText(screen) });
    }
    window.removeEventListener('beforeunload', askFirst);
  } catch (error) {
    // Only then: with this listener the browser holds up every way of
    // leaving the page, so it is there only while the draft is not kept.
    window.addEventListener('beforeunload', askFirst);
  }
}

function askFirst(event) {
  if (read('programEnded')) return;
  event.preventDefault();
  event.returnValue = '';
}

async function heldNames() {
  if (!navigator.locks) return null;
  const held = await navigator.locks.query();
  return new Set(held.held.map((lock) => lock.name));
}

function hideOffer() {
  button.hidden = true;
  offered = null;
  unsay(offeredText);
}

// At start, once the program takes commands: the drafts no open tab holds.
// `offer(bytes, from)` brings one back onto the screen.
export async function takeLeftDrafts(offer) {
  const held = await heldNames();
  if (navigator.locks) navigator.locks.request(key, () => new Promise(() => {}));
  const left = [];
  for (const name of storage.keysWith(PREFIX)) {
    if (name !== key && (held === null || held.has(name))) continue;
    const draft = storage.readJson(name);
    storage.forget(name);
    if (draft && typeof draft.song === 'string' && draft.song !== '') left.push(draft);
  }
  change('draftsTaken', true);
  left.sort((a, b) => a.at - b.at);
  for (const draft of left) history.keep(storage.textToBytes(draft.song), draft.at);
  const newest = left.length > 0 ? storage.textToBytes(left[left.length - 1].song) : null;
  if (newest === null || program.isEmpty(newest) || storage.sameBytes(newest, program.fileSong())) {
    return;
  }
  offered = newest;
  const count = entryCount(newest);
  button.textContent = `Bring back the ${count} ${count === 1 ? 'note' : 'notes'} not exported`;
  button.hidden = false;
  offeredText = 'Your notes not exported when this page last closed are kept: Bring back puts ' +
                'them on the screen.';
  say(offeredText, false);
  button.onclick = () => {
    const bytes = offered;
    hideOffer();
    if (bytes !== null) offer(bytes, 'Your notes not exported');
  };
}

// The screen's song was replaced otherwise: the offer goes (its song stays
// in "Songs you had").
export function dropOffer() {
  if (offered !== null) hideOffer();
}
