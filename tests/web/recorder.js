// The test's recorder, put into the page from outside before the page's own
// scripts run: whatever is connected to an audio context's speakers is also
// fed to a recorder worklet of the test's, which runs on the audio thread in
// step with the graph and keeps every sample as signed 16-bit. The page
// itself has no switch for this.
'use strict';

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

module.exports = { installRecorder };
