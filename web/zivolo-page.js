// The page's half of the web platform (src/platform/web/WebPlatform.*): what
// the program calls on the page, and the emscripten module it runs in. The
// page's jobs are modules of their own: the sound (page-sound.js), the
// picture (page-picture.js), the pointer and keys (page-input.js), song.txt
// with its storage, files and links (page-song.js), the program's conversion
// of MIDI files and ring tones (page-convert.js), and the shared words
// between them and the program (page-mailbox.js).
//
// zivolo-boot.js made the module object and zivolo.js runs the program in
// it; this module adds the calls below and lets the program start. Neither
// runs while the page is about to load itself again through its service
// worker for the cross-origin isolation the program needs (zivolo-app.js).

import * as mailbox from './page-mailbox.js';
import { say } from './page-message.js';
import * as picture from './page-picture.js';
import './page-input.js';
import * as song from './page-song.js';
import * as sound from './page-sound.js';

// The module object zivolo-boot.js made; the program calls these on it.
const module = window.Module;
Object.assign(module, {
  zivoloSampleRate: sound.sampleRate,
  zivoloAttach(block, frame, layout) {
    try {
      mailbox.attach(module.wasmMemory.buffer, block, layout);
    } catch (error) {
      say('Zivolo cannot start: ' + error.message, true);
      return 0;
    }
    picture.attach(frame, (width, height) => {
      const at = module._zivoloPagePlacement(width, height) >> 2;
      const words = module.HEAP32;
      return { x: words[at], y: words[at + 1], width: words[at + 2], height: words[at + 3],
               wholeScale: words[at + 4], smooth: words[at + 5] === 1 };
    });
    return 1;
  },
  zivoloCommand(index) {
    song.commandStarts(mailbox.commandName(index));
  },
  zivoloPresent() {
    song.programTakesClicks();
    picture.present(module.HEAPU8);
  },
  zivoloCursor(shown) {
    picture.showCursor(shown);
    if (shown) song.commandEnded();
    else song.userCommandStarts();
  },
  zivoloEnded() {
    song.programEnded();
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
  zivoloAudioRing(block, layout) {
    try {
      sound.connect(module.wasmMemory.buffer, block, layout);
    } catch (error) {
      say('No sound: ' + error.message, true);
    }
  },
  zivoloStopped(what) {
    say('Zivolo stopped: ' + what + '. Reload the page to start it again.', true);
  },
});
const app = window.zivoloApp;
app.onUpdate = (text) => say(text, false);
const notIsolated = () =>
  say('This page needs to be served with cross-origin isolation (see scripts/serve-web.sh).', true);
app.onStuck = notIsolated;
// Where the picture is, for the browser tests.
window.zivoloPlacement = picture.placement;
if (app.reloading) {
  say('Zivolo is getting ready to run in this browser: the page loads once more.', false);
} else if (!crossOriginIsolated) {
  notIsolated();
}
module.zivoloPageLoaded(() => {
  try {
    song.prepare(module.FS);
  } catch (error) {
    say('Zivolo cannot start: ' + error.message, true);
    throw error;
  }
});
