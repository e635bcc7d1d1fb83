// The choice of an ABC book's tune, beside the message while the screen
// holds a song made of that book and the book has more than one: each tune
// by the number of its X: line and its title. A tune is chosen by that
// number (page-convert.js takes it so).

import { shownName } from './page-message.js';

const box = document.getElementById('tune-box');
const select = document.getElementById('tune');
// A title as the book gives it may be long: the list shows its start.
const TITLE_CHARS = 40;

// Shown with its control and bidirectional characters escaped, as the page
// shows every name from outside.
function shortTitle(title) {
  const shown = shownName(title);
  return shown.length > TITLE_CHARS ? `${shown.slice(0, TITLE_CHARS - 1)}\u2026` : shown;
}

// The tune in the page's words: "tune 2".
export function describe(number) {
  return `tune ${number}`;
}

// Offers the tunes `tunes` (convert.abcTunes's), `chosen` (a number) shown
// as the one the song is made of.
export function show(tunes, chosen) {
  select.replaceChildren(...tunes.map((tune) => {
    const made = document.createElement('option');
    made.value = String(tune.number);
    made.textContent = `Tune ${tune.number}${tune.title ? ` "${shortTitle(tune.title)}"` : ''}`;
    return made;
  }));
  showChosen(chosen);
  box.hidden = false;
}

// Shows the tune numbered `chosen` as the chosen one again (a choice that
// did not load).
export function showChosen(chosen) {
  select.value = String(chosen);
}

export function hide() {
  box.hidden = true;
  select.replaceChildren();
}

// `handler(number)` runs when the user chooses a tune.
export function onChoose(handler) {
  select.addEventListener('change', () => handler(Number(select.value)));
}
