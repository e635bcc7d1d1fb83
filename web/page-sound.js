// The page's sound: the audio context and its speaker, the worklet of
// zivolo-audio.js that plays the ring the program's sound engine renders
// (src/platform/web/WebAudio.*).

import { readLayout } from './page-layout.js';
import { say } from './page-message.js';

// Made at once, so the program's engine knows the rate; it plays from the
// first click on, as browsers allow.
let audio = null;
try {
  audio = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
} catch (error) {
  audio = new AudioContext({ latencyHint: 'interactive' });
}
let speaker = null;
let ring = null;
let ended = false;

function connectRing() {
  if (speaker !== null && ring !== null) speaker.port.postMessage(ring);
}

audio.audioWorklet.addModule('zivolo-audio.js').then(() => {
  speaker = new AudioWorkletNode(audio, 'zivolo-speaker', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
  speaker.connect(audio.destination);
  connectRing();
}).catch((error) => say('No sound: ' + error.message, true));

export const sampleRate = audio.sampleRate;

// A press starts the sound at once, so its note is heard; the engine's
// request to rest is not granted so soon after one.
const REST_GRACE_MS = 1000;
let lastPress = -Infinity;
export function startSound() {
  lastPress = performance.now();
  if (audio.state !== 'running') audio.resume();
}

// The program asks the context to rest after its silent stretch.
export function rest() {
  if (audio.state === 'running' && performance.now() - lastPress > REST_GRACE_MS) audio.suspend();
}

export function wake() {
  if (audio.state === 'suspended' && !ended) audio.resume();
}

export function reportSilent() {
  say('No sound: the browser is not playing this page\'s sound; Zivolo goes on silently.', true);
}

// The ring's place in the program's memory and its layout, for the speaker.
export function connect(buffer, block, layoutText) {
  const at = readLayout(layoutText, 'the sound\'s ring',
                        ['written', 'read', 'underruns', 'samples', 'frames']);
  ring = { buffer, block, at };
  connectRing();
}

export function end() {
  ended = true;
  audio.close();
}
