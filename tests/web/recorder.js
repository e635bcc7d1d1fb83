// The test's recorder, put into the page from outside before the page's own
// scripts run: whatever is connected to an audio context's speakers is also
// fed to a ScriptProcessor that keeps every sample as signed 16-bit. The page
// itself has no switch for this.
'use strict';

function installRecorder() {
  const connect = AudioNode.prototype.connect;
  const chunks = [];
  window.zivoloTestRate = 0;
  AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode && !this.context.zivoloTestRecorder) {
      const recorder = this.context.createScriptProcessor(4096, 1, 1);
      this.context.zivoloTestRecorder = recorder;
      window.zivoloTestRate = this.context.sampleRate;
      recorder.onaudioprocess = (event) => {
        const input = event.inputBuffer.getChannelData(0);
        const samples = new Int16Array(input.length);
        for (let i = 0; i < input.length; ++i) {
          samples[i] = Math.max(-32768, Math.min(32767, Math.round(input[i] * 32768)));
        }
        chunks.push(samples);
      };
      connect.call(this, recorder);
      // Pulled by the speakers, so it runs; it writes nothing to them.
      connect.call(recorder, target);
    }
    return result;
  };
  // The recording so far, as base64 of little-endian 16-bit samples.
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
