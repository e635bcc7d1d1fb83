// The state of the page's song handling, in one object: each module of it
// (page-program.js, page-offers.js, page-history.js, page-drafts.js,
// page-tabs.js, page-drops.js, page-share.js) reads and changes it through
// these functions, so what the page knows at any moment is in one place and
// a misspelt name stops with an error rather than making a new field.

import { say } from './page-message.js';

const state = {
  files: null, // the program's file system, once it runs
  facts: null, // the program's rules the page keeps to (zivoloPageFacts)
  storeFault: null, // why the browser will not store, found out at start
  programReady: false, // the program takes the page's commands
  programEnded: false,
  pageCommand: null, // the command the page asked for that runs now
  screenWaiters: [], // for the page's own EXPORT SONG, in order
  pageExport: null, // the waiter of the page's EXPORT SONG that runs now
  emptyScreen: null, // what EXPORT SONG writes for an empty song
  screenOfFile: null, // the screen's song as song.txt was last exported or taken
  draftsTaken: false, // the drafts a closed page left have been read
  lastScreen: null, // the screen's song as the page last read it
  screenReadQueued: false, // a read of the screen after the user's command waits
  pendingLink: null, // a link's fragment, until the program takes commands
  // { bytes, from, voices, voice, screen }: the MIDI file whose song the
  // screen holds, its name in messages, the voices it offers, the one
  // chosen, and the screen's song as it was loaded.
  midiSource: null,
  otherTabSong: null, // a song.txt another tab stored, not yet taken or declined
  queue: Promise.resolve(), // the page's own commands and offers, one at a time
};

function known(name) {
  if (!Object.hasOwn(state, name)) throw new Error(`the page keeps no "${name}"`);
}

export function read(name) {
  known(name);
  return state[name];
}

export function change(name, value) {
  known(name);
  state[name] = value;
}

// A limit, a name or a number the program told the page (see zivoloPageFacts
// in src/web_main.cpp).
export function fact(name) {
  if (state.facts === null || !Object.hasOwn(state.facts, name)) {
    throw new Error(`the program told the page no "${name}"`);
  }
  return state.facts[name];
}

// Runs `job` (async) after every job queued before it: the page's commands
// to the program and its reading of the screen never interleave.
export function inTurn(job) {
  state.queue = state.queue.then(job).catch((error) => say(error.message, true));
  return state.queue;
}
