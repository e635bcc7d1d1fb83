// Songs in and out through the program's own code: a song file checked as
// the program's offered load would take it (src/web_main.cpp, in the
// program's module); a MIDI file, an RTTTL ring
// tone or an ABC tune become a song file's bytes and song.txt an RTTTL line
// (src/web_convert.cpp, a module of its own, loaded the first time the page
// converts, so the first picture waits for none of it). The calls run on the
// page's thread; the module's memory carries the input in and the answer
// out. The page loads this module with its jobs, after the first picture.

let converter = null;

// The conversions' module, loaded once.
function conversions() {
  if (converter === null) {
    converter = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'zivolo-convert.js';
      script.onload = () => window.ZivoloConvert().then(resolve, reject);
      script.onerror = () => {
        converter = null;
        reject(new Error('the page\'s conversions could not be loaded; try again'));
      };
      document.head.appendChild(script);
    });
  }
  return converter;
}

function bytesOf(latin1) {
  const bytes = new Uint8Array(latin1.length);
  for (let i = 0; i < latin1.length; ++i) bytes[i] = latin1.charCodeAt(i);
  return bytes;
}

// The program's answer is JSON whose strings carry bytes one a character;
// texts are UTF-8, decoded by the page's own decoder, which takes a broken
// sequence (in a MIDI file's track name, say) for one character.
function answer(module, pointer) {
  if (!pointer) return { error: 'not enough memory to convert it', notices: [], output: '' };
  const heap = module.HEAPU8;
  const json = new TextDecoder('latin1').decode(heap.slice(pointer, heap.indexOf(0, pointer)));
  module._zivoloGive(pointer);
  const told = JSON.parse(json);
  const text = (latin1) => new TextDecoder().decode(bytesOf(latin1));
  return { error: text(told.error), notices: told.notices.map(text), output: text(told.output),
           bytes: bytesOf(told.output) };
}

// `call(at, length)` on a copy of `bytes` (a Uint8Array) in `module`'s
// memory.
function withBytes(module, bytes, call) {
  const at = module._zivoloTake(bytes.length);
  if (!at) return { error: 'too large to convert here', notices: [], output: '', bytes: null };
  try {
    module.HEAPU8.set(bytes, at);
    return answer(module, call(at, bytes.length));
  } finally {
    module._zivoloGive(at);
  }
}

// `bytes` as a song file's bytes (in `bytes` of the answer); `midi` tells
// which reader, and `voice` which voice of a MIDI file: { track } or
// { channel }, or none for the highest note of all (the percussion channel
// left out).
export async function songFrom(bytes, midi, voice = {}) {
  const module = await conversions();
  return withBytes(module, bytes, (at, length) =>
    module._zivoloSongFrom(at, length, midi ? 1 : 0, voice.track || 0, voice.channel || 0));
}

// The voices of a MIDI file there are to choose from: { error, tracks,
// channels }, each voice { track } or { channel } with its `notes` and a
// track's `name` (empty where the file gives none).
export async function midiVoices(bytes) {
  const module = await conversions();
  const listed = withBytes(module, bytes, (at, length) => module._zivoloMidiVoices(at, length));
  const voices = { error: listed.error, tracks: [], channels: [] };
  for (const line of listed.notices) {
    const [kind, number, notes, name] = line.split('\t');
    (kind === 'track' ? voices.tracks : voices.channels)
        .push({ [kind]: Number(number), notes: Number(notes), name });
  }
  return voices;
}

// The tune numbered `tune` (none: the first) of the ABC book `bytes` as a
// song file's bytes, its first voice.
export async function songFromAbc(bytes, tune = 0) {
  const module = await conversions();
  return withBytes(module, bytes, (at, length) => module._zivoloSongFromAbc(at, length, tune));
}

// The tunes of the ABC book `bytes`: { error, tunes }, each tune { number,
// title } (the title empty where the tune has none).
export async function abcTunes(bytes) {
  const module = await conversions();
  const listed = withBytes(module, bytes, (at, length) => module._zivoloAbcTunes(at, length));
  return { error: listed.error, tunes: listed.notices.map((line) => {
    const [number, title] = line.split('\t');
    return { number: Number(number), title };
  }) };
}

// The song file `bytes` (song.txt) as RTTTL, loaded as LOAD SONG loads it.
export async function rtttlOfSong(bytes) {
  const module = await conversions();
  return withBytes(module, bytes, (at, length) => module._zivoloRtttlOfSong(at, length));
}

// The file `path` of the program's file system as the offered load takes
// it: { error, notices, bytes }, `bytes` the song as EXPORT SONG would then
// write it.
export function checkSong(path) {
  const program = window.Module;
  const name = new TextEncoder().encode(path + '\0');
  return withBytes(program, name, (at) => program._zivoloCheckSong(at));
}
