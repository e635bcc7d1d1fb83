// The shared words through which the page hands the program its pointer,
// keys and drawn frames (src/platform/web/WebPage.h lays them out).

// Word offsets in the shared block.
export const ACTIVITY = 0;
export const EVENTS_WRITTEN = 1;
export const EVENTS_READ = 2;
export const FRAMES_SHOWN = 3;
export const KEYS_PRESSED = 4;
export const BUTTONS = 5;
export const POSITION = 6;
export const OUTPUT_SIZE = 7;
export const EVENTS = 16;
export const EVENT_WORDS = 8;
export const EVENT_CAPACITY = 64;

// Int32Array over the shared block, once the program has attached.
export let words = null;

export function attach(buffer, block) {
  words = new Int32Array(buffer, block, EVENTS + EVENT_CAPACITY * EVENT_WORDS);
}

// Counts one more of `word` and wakes the program's wait.
export function bump(word) {
  Atomics.add(words, word, 1);
  Atomics.add(words, ACTIVITY, 1);
  Atomics.notify(words, ACTIVITY);
}

export function storeOutputSize(width, height) {
  if (words !== null) Atomics.store(words, OUTPUT_SIZE, (width << 16) | height);
}

// Adds one button change at canvas position (x, y) of an output of
// width x height; false when the program has 64 unread (it is too busy to
// read them and has lost them anyway: it does not poll during a command).
export function addButtonEvent(buttons, x, y, width, height) {
  const written = Atomics.load(words, EVENTS_WRITTEN);
  if (((written - Atomics.load(words, EVENTS_READ)) | 0) >= EVENT_CAPACITY) return false;
  const base = EVENTS + (written & (EVENT_CAPACITY - 1)) * EVENT_WORDS;
  Atomics.store(words, base, buttons);
  Atomics.store(words, base + 1, x);
  Atomics.store(words, base + 2, y);
  Atomics.store(words, base + 3, width);
  Atomics.store(words, base + 4, height);
  bump(EVENTS_WRITTEN);
  return true;
}
