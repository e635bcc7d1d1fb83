// The shared words through which the page hands the program its pointer,
// keys, drawn frames and the commands it asks for; src/platform/web/WebPage.h
// lays them out and tells the page where each is at attach.

import { readLayout } from './page-layout.js';

// Int32Array over the shared block, once the program has attached.
export let words = null;
// Each field's word, by the names of WebPage.h.
export let at = null;
let commandNames = [];

export function attach(buffer, block, layoutText) {
  at = readLayout(layoutText, 'the page\'s shared words', [
    'blockWords', 'activity', 'eventsWritten', 'eventsRead', 'framesShown', 'keysPressed',
    'buttons', 'position', 'outputSize', 'commandsAsked', 'commandsTaken', 'events', 'eventWords',
    'eventCapacity', 'event.buttons', 'event.x', 'event.y', 'event.outputWidth',
    'event.outputHeight', 'commands', 'commandCapacity', 'commandNames']);
  commandNames = at.commandNames.split(',');
  words = new Int32Array(buffer, block, at.blockWords);
}

// Counts one more of `word` and wakes the program's wait.
export function bump(word) {
  Atomics.add(words, word, 1);
  Atomics.add(words, at.activity, 1);
  Atomics.notify(words, at.activity);
}

export function storeOutputSize(width, height) {
  if (words !== null) Atomics.store(words, at.outputSize, (width << 16) | height);
}

// Adds one button change at canvas position (x, y) of an output of
// width x height; false when the program has a full buffer unread (it is too
// busy to read them and has lost them anyway: it does not poll during a
// command).
export function addButtonEvent(buttons, x, y, width, height) {
  const written = Atomics.load(words, at.eventsWritten);
  if (((written - Atomics.load(words, at.eventsRead)) | 0) >= at.eventCapacity) return false;
  const base = at.events + (written % at.eventCapacity) * at.eventWords;
  Atomics.store(words, base + at['event.buttons'], buttons);
  Atomics.store(words, base + at['event.x'], x);
  Atomics.store(words, base + at['event.y'], y);
  Atomics.store(words, base + at['event.outputWidth'], width);
  Atomics.store(words, base + at['event.outputHeight'], height);
  bump(at.eventsWritten);
  return true;
}

// Asks the program to run the command of the control `caption`, as a click
// on it would; false when the program has not taken the ones asked before.
export function askCommand(caption) {
  const index = commandNames.indexOf(caption);
  if (index < 0) throw new Error(`the program takes no "${caption}" from the page`);
  const asked = Atomics.load(words, at.commandsAsked);
  if (((asked - Atomics.load(words, at.commandsTaken)) | 0) >= at.commandCapacity) return false;
  Atomics.store(words, at.commands + (asked % at.commandCapacity), index);
  bump(at.commandsAsked);
  return true;
}

// The caption of the command with place `index`, as the program names it.
export function commandName(index) {
  return commandNames[index];
}
