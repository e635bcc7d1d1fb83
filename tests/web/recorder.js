// The test's recorder, put into the page from outside before the page's own
// scripts run: whatever is connected to an audio context's speakers is also
// fed to a recorder worklet of the test's, which runs on the audio thread in
// step with the graph and keeps every sample as signed 16-bit. The page
// itself has no switch for this. The helpers below read the recording with
// the desktop build's analyze_tones.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const lib = require('./lib');

const CLOCK_HZ = 1193180;
const CLOCKS_PER_TICK = 2048;

// The tones and silences of the recording so far, by the desktop build's
// analyze_tones: [{ start, length, hz }], lengths in ticks.
async function recordedTones(page, name) {
  const rate = await page.evaluate(() => window.zivoloTestRate);
  assert.ok(rate > 0, 'the page never connected its sound to the speakers');
  const raw = Buffer.from(await page.evaluate(() => window.zivoloTestRecording()), 'base64');
  const file = lib.keep(`${name}.s16`, raw);
  const lines = execFileSync(lib.tool('tests/analyze_tones'), [file, String(rate)]).toString();
  const samplesPerTick = rate * CLOCKS_PER_TICK / CLOCK_HZ;
  return lines.trim().split('\n').filter((line) => line).map((line) => {
    const [start, length, hz] = line.split(' ').map(Number);
    return { start, ticks: length / samplesPerTick, hz };
  });
}

// Waits until the recording holds `count` tones followed by a silence.
async function waitForTones(page, count, name) {
  const deadline = Date.now() + lib.DEADLINE_MS;
  let tones = [];
  while (Date.now() < deadline) {
    const all = await recordedTones(page, name);
    tones = all.filter((segment) => segment.hz !== 0);
    if (tones.length >= count && all[all.length - 1].hz === 0) return all;
    await lib.sleep(250);
  }
  assert.fail(`${name}: ${tones.length} tones heard, ${count} awaited`);
}

// `heard` (tones and silences, leading silence dropped) matches `expected`,
// a list of "HZ:TONE_TICKS:GAP_TICKS"; a gap of "+" is at least that long.
function expectTones(heard, expected, name) {
  const segments = heard.slice(heard.findIndex((segment) => segment.hz !== 0));
  expected.forEach((item, i) => {
    const [hz, toneTicks, gap] = item.split(':');
    const tone = segments[2 * i];
    const silence = segments[2 * i + 1];
    const where = `${name}, tone ${i + 1} (${item})`;
    assert.ok(tone && silence, `${where}: not heard`);
    assert.ok(Math.abs(tone.hz - Number(hz)) <= 1, `${where}: ${tone.hz} Hz`);
    assert.ok(Math.abs(tone.ticks - Number(toneTicks)) <= 1, `${where}: ${tone.ticks} ticks`);
    assert.equal(silence.hz, 0, `${where}: no silence after it`);
    const gapTicks = Number(gap.replace('+', ''));
    if (gap.endsWith('+')) assert.ok(silence.ticks >= gapTicks - 1, `${where}: gap ${silence.ticks}`);
    else assert.ok(Math.abs(silence.ticks - gapTicks) <= 1, `${where}: gap ${silence.ticks} ticks`);
  });
}

function installRecorder() {
  const RECORDER = `
    class TestRecorder extends AudioWorkletProcessor {
      constructor() { super(); this.batch = new Int16Array(1024); this.filled = 0; }
      process(inputs) {
        const input = inputs[0][0];
        if (!input) return true;
        for (let i = 0; i < input.length; ++i) {
          this.batch[this.filled++] = Math.max(-32768, Math.min(32767, Math.round(input[i] * 32768)));
          if (this.filled === this.batch.length) {
            this.port.postMessage(this.batch);
            this.batch = new Int16Array(1024);
            this.filled = 0;
          }
        }
        return true;
      }
    }
    registerProcessor('zivolo-test-recorder', TestRecorder);`;
  const connect = AudioNode.prototype.connect;
  const chunks = [];
  window.zivoloTestRate = 0;
  AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode && !this.context.zivoloTestRecorder) {
      const source = this;
      const context = this.context;
      context.zivoloTestRecorder = true;
      const url = URL.createObjectURL(new Blob([RECORDER], { type: 'text/javascript' }));
      context.audioWorklet.addModule(url).then(() => {
        const recorder = new AudioWorkletNode(context, 'zivolo-test-recorder',
                                              { numberOfInputs: 1, numberOfOutputs: 1,
                                                outputChannelCount: [1] });
        recorder.port.onmessage = (message) => chunks.push(message.data);
        connect.call(source, recorder);
        // Pulled by the speakers, so it runs; it writes nothing to them.
        connect.call(recorder, target);
        window.zivoloTestRate = context.sampleRate;
        window.zivoloTestContext = context;
      });
    }
    return result;
  };
  // The recording so far (whole batches of 1024), as base64 of
  // little-endian 16-bit samples.
  window.zivoloTestRecording = () => {
    let text = '';
    for (const chunk of chunks) {
      const bytes = new Uint8Array(chunk.buffer);
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
    }
    return btoa(text);
  };
  window.zivoloTestRecordedFrames = () => chunks.reduce((sum, chunk) => sum + chunk.length, 0);
}

module.exports = { expectTones, installRecorder, recordedTones, waitForTones };
