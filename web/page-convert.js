// Songs in and out through the program's own code (src/web_main.cpp): a MIDI
// file or an RTTTL ring tone becomes a song file's bytes, the program's
// song.txt becomes an RTTTL line, and a song file is checked as the
// program's offered load would take it. The calls run on the page's thread;
// the program's memory carries the input in and the answer out.

let module = null;

export function attach(program) {
  module = program;
}

function bytesOf(latin1) {
  const bytes = new Uint8Array(latin1.length);
  for (let i = 0; i < latin1.length; ++i) bytes[i] = latin1.charCodeAt(i);
  return bytes;
}

// The program's answer is JSON whose strings carry bytes one a character;
// texts are UTF-8, decoded by the page's own decoder, which takes a broken
// sequence (in a MIDI file's track name, say) for one character.
function answer(pointer) {
  if (!pointer) return { error: 'not enough memory to convert it', notices: [], output: '' };
  const heap = module.HEAPU8;
  const json = new TextDecoder('latin1').decode(heap.slice(pointer, heap.indexOf(0, pointer)));
  module._zivoloGive(pointer);
  const told = JSON.parse(json);
  const text = (latin1) => new TextDecoder().decode(bytesOf(latin1));
  return { error: text(told.error), notices: told.notices.map(text), output: text(told.output),
           bytes: bytesOf(told.output) };
}

// `call(at, length)` on a copy of `bytes` (a Uint8Array) in the program's
// memory.
function withBytes(bytes, call) {
  const at = module._zivoloTake(bytes.length);
  if (!at) return { error: 'too large to convert here', notices: [], output: '', bytes: null };
  try {
    module.HEAPU8.set(bytes, at);
    return answer(call(at, bytes.length));
  } finally {
    module._zivoloGive(at);
  }
}

// `bytes` as a song file's bytes (in `bytes` of the answer); `midi` tells
// which reader, and `voice` which voice of a MIDI file: { track } or
// { channel }, or none for the highest note of all (the percussion channel
// left out).
export function songFrom(bytes, midi, voice = {}) {
  return withBytes(bytes, (at, length) =>
    module._zivoloSongFrom(at, length, midi ? 1 : 0, voice.track || 0, voice.channel || 0));
}

// The voices of a MIDI file there are to choose from: { error, tracks,
// channels }, each voice { track } or { channel } with its `notes` and a
// track's `name` (empty where the file gives none).
export function midiVoices(bytes) {
  const listed = withBytes(bytes, (at, length) => module._zivoloMidiVoices(at, length));
  const voices = { error: listed.error, tracks: [], channels: [] };
  for (const line of listed.notices) {
    const [kind, number, notes, name] = line.split('\t');
    (kind === 'track' ? voices.tracks : voices.channels)
        .push({ [kind]: Number(number), notes: Number(notes), name });
  }
  return voices;
}

// The program's song.txt as RTTTL, loaded as LOAD SONG loads it.
export function rtttlOfSong() {
  return answer(module._zivoloRtttlOfSong());
}

// The file `path` of the program's file system as the offered load takes
// it: { error, notices, bytes }, `bytes` the song as EXPORT SONG would then
// write it.
export function checkSong(path) {
  const name = new TextEncoder().encode(path + '\0');
  return withBytes(name, (at) => module._zivoloCheckSong(at));
}

// The program's rules the page keeps to, as "name=value;..." text.
export function pageFacts() {
  const heap = module.HEAPU8;
  const at = module._zivoloPageFacts();
  return new TextDecoder().decode(heap.slice(at, heap.indexOf(0, at)));
}
