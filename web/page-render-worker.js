// The page's WAV and MIDI downloads are rendered here, in a worker of their
// own, so the page goes on answering while a long song renders: the
// conversions' module (zivolo-convert.js, src/web_convert.cpp) renders the
// song as zivolo-render does and hands over the file's bytes a chunk at a
// time, and the render's progress, which go on to the page
// (web/page-render.js) as they come.
'use strict';

importScripts('zivolo-convert.js');

const PROGRESS_EVERY_MS = 100;
let module = null;
let lastProgress = 0;

// Called by the module during a render.
self.zivoloRenderChunk = (at, length) => {
  const chunk = module.HEAPU8.slice(at, at + length);
  postMessage({ chunk }, [chunk.buffer]);
};
self.zivoloRenderProgress = (played, total) => {
  const now = performance.now();
  if (now - lastProgress < PROGRESS_EVERY_MS) return;
  lastProgress = now;
  postMessage({ progress: total > 0 ? played / total : 0 });
};

const loaded = ZivoloConvert();

// { bytes: the song file, wav: true for WAV, else MIDI }: the chunks, then
// { answer }, the module's answer as latin1 JSON text (or { failed }).
onmessage = async (event) => {
  try {
    module = await loaded;
    const { bytes, wav } = event.data;
    const at = module._zivoloTake(bytes.length);
    if (!at) throw new Error('not enough memory for the song');
    let pointer = 0;
    try {
      module.HEAPU8.set(bytes, at);
      lastProgress = -Infinity; // the first at once
      pointer = module._zivoloRenderSong(at, bytes.length, wav ? 1 : 0);
    } finally {
      module._zivoloGive(at);
    }
    if (!pointer) throw new Error('not enough memory to render it');
    const heap = module.HEAPU8;
    const answer = new TextDecoder('latin1').decode(heap.slice(pointer, heap.indexOf(0, pointer)));
    module._zivoloGive(pointer);
    postMessage({ answer });
  } catch (error) {
    postMessage({ failed: String(error && error.message ? error.message : error) });
  }
};
