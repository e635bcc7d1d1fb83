// The page's half of the web platform (src/platform/web/WebPlatform.*): what
// the program calls on the page, and the emscripten module it runs in. The
// page's jobs are modules of their own: the sound (page-sound.js), the
// picture (page-picture.js), the pointer and keys (page-input.js), song.txt
// with its storage, files and links (page-song.js), and the shared words
// between them and the program (page-mailbox.js).
//
// index.html loads this module before zivolo.js, which finds the module
// object as the global `Module`.

import * as mailbox from './page-mailbox.js';
import { say } from './page-message.js';
import * as picture from './page-picture.js';
import './page-input.js';
import * as song from './page-song.js';
import * as sound from './page-sound.js';

const module = {
  zivoloSampleRate: sound.sampleRate,
  zivoloAttach(block, frame) {
    mailbox.attach(module.wasmMemory.buffer, block);
    picture.attach(frame);
    return 1;
  },
  zivoloPresent() {
    song.programTakesClicks();
    picture.present(module.HEAPU8);
  },
  zivoloCursor(shown) {
    picture.showCursor(shown);
  },
  zivoloEnded() {
    sound.end();
    picture.end();
    say('Zivolo has ended. Reload the page to start it again.', false);
  },
  zivoloAudioRest() {
    sound.rest();
  },
  zivoloAudioWake() {
    sound.wake();
  },
  zivoloAudioSilent() {
    sound.reportSilent();
  },
  zivoloAudioRing(words, samples, frames) {
    sound.connect(module.wasmMemory.buffer, words, samples, frames);
  },
  preRun: [() => song.prepare(module.FS)],
  onAbort(what) {
    say('Zivolo stopped: ' + what + '. Reload the page to start it again.', true);
  },
  print(text) { console.log(text); },
  printErr(text) { console.warn(text); },
};
if (!crossOriginIsolated) {
  say('This page needs to be served with cross-origin isolation (see scripts/serve-web.sh).', true);
}
window.Module = module;
