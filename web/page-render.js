// The screen's song as a WAV or MIDI file, rendered as zivolo-render renders
// song.txt with its defaults, in the page's render worker
// (page-render-worker.js), which is started on first use; one render at a
// time. The file is gathered here from the worker's chunks.

let worker = null;
let current = null; // { parts, onProgress, done, fail }

function decoded(latin1) {
  const bytes = Uint8Array.from(latin1, (c) => c.charCodeAt(0));
  return new TextDecoder().decode(bytes);
}

function started() {
  if (worker === null) {
    worker = new Worker('page-render-worker.js');
    worker.onmessage = (event) => {
      const told = event.data;
      if (current === null) return;
      if (told.chunk) {
        current.parts.push(told.chunk);
      } else if ('progress' in told) {
        current.onProgress(told.progress);
      } else {
        const { parts, done, fail } = current;
        current = null;
        if (told.failed) {
          // A worker whose module did not load is not asked again.
          worker.terminate();
          worker = null;
          fail(new Error(told.failed));
          return;
        }
        const answer = JSON.parse(told.answer);
        done({ error: decoded(answer.error), notices: answer.notices.map(decoded), parts });
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      worker = null;
      if (current !== null) {
        const { fail } = current;
        current = null;
        fail(new Error('the page\'s renderer could not be loaded; try again'));
      }
    };
  }
  return worker;
}

export function busy() {
  return current !== null;
}

// `bytes` (a song file) as a WAV file (`wav`) or a MIDI file: { error,
// notices, parts } (the file's bytes, for a Blob); `onProgress(fraction)`
// hears how far the render is.
export function renderSong(bytes, wav, onProgress) {
  return new Promise((resolve, reject) => {
    current = { parts: [], onProgress, done: resolve, fail: reject };
    started().postMessage({ bytes, wav });
  });
}
