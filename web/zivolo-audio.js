// The page's speaker: plays the samples the program's sound engine renders
// into a ring in the program's shared memory, one render quantum at a time,
// and wakes the engine to render the next. The engine is the other half of
// this file (src/platform/web/WebAudio.*); the ring's words are, in order:
// frames written, frames read, quanta found short, stop.
'use strict';

const WRITTEN = 0;
const READ = 1;
const UNDERRUNS = 2;

class ZivoloSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.words = null;
    this.samples = null;
    this.port.onmessage = (message) => {
      const ring = message.data;
      this.words = new Int32Array(ring.buffer, ring.words, 4);
      this.samples = new Int16Array(ring.buffer, ring.samples, ring.frames);
      this.mask = ring.frames - 1;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.words === null) {
      out.fill(0);
      return true;
    }
    const read = Atomics.load(this.words, READ);
    const ready = (Atomics.load(this.words, WRITTEN) - read) | 0;
    const count = Math.min(out.length, Math.max(ready, 0));
    for (let i = 0; i < count; ++i) out[i] = this.samples[(read + i) & this.mask] / 32768;
    if (count < out.length) {
      out.fill(0, count);
      Atomics.add(this.words, UNDERRUNS, 1);
    }
    Atomics.store(this.words, READ, (read + count) | 0);
    Atomics.notify(this.words, READ);
    return true;
  }
}

registerProcessor('zivolo-speaker', ZivoloSpeaker);
