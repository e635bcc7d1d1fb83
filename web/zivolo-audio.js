// The page's speaker: plays the samples the program's sound engine renders
// into a ring in the program's shared memory, one render quantum at a time,
// and wakes the engine to render the next. The engine is the other half of
// this file (src/platform/web/WebAudio.*), and tells the ring's layout:
// the page passes it on as { buffer, block, at } with `at` its words by name.
'use strict';

class ZivoloSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.words = null;
    this.samples = null;
    this.port.onmessage = (message) => {
      const ring = message.data;
      this.at = ring.at;
      this.words = new Int32Array(ring.buffer, ring.block, ring.at.samples);
      this.samples = new Int16Array(ring.buffer, ring.block + ring.at.samples * 4, ring.at.frames);
      this.mask = ring.at.frames - 1;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.words === null) {
      out.fill(0);
      return true;
    }
    const at = this.at;
    const read = Atomics.load(this.words, at.read);
    const ready = (Atomics.load(this.words, at.written) - read) | 0;
    const count = Math.min(out.length, Math.max(ready, 0));
    for (let i = 0; i < count; ++i) out[i] = this.samples[(read + i) & this.mask] / 32768;
    if (count < out.length) {
      out.fill(0, count);
      Atomics.add(this.words, at.underruns, 1);
    }
    Atomics.store(this.words, at.read, (read + count) | 0);
    Atomics.notify(this.words, at.read);
    return true;
  }
}

registerProcessor('zivolo-speaker', ZivoloSpeaker);
