// Songs in and out through the program's own conversion (src/web_main.cpp):
// a MIDI file or an RTTTL ring tone becomes song.txt's bytes, the program's
// song.txt becomes an RTTTL line. The calls run on the page's thread; the
// program's memory carries the input in and the answer out.

let module = null;

// The largest MIDI file the page converts: far more than any melody's, and
// well inside the program's memory, which does not grow.
export const MAX_MIDI_BYTES = 4 << 20;

export function attach(program) {
  module = program;
}

// The program's answer: the number of notices, the error, the notices, one a
// line, then the output as it is. It is read as UTF-8 by the page's own
// decoder, which takes a broken sequence (in a MIDI file's track name, say)
// for one character and never a line end with it.
function answer(pointer) {
  if (!pointer) return { error: 'not enough memory to convert it', notices: [], output: '' };
  const heap = module.HEAPU8;
  const text = new TextDecoder().decode(heap.slice(pointer, heap.indexOf(0, pointer)));
  module._zivoloGive(pointer);
  let at = 0;
  const line = () => {
    const end = text.indexOf('\n', at);
    const found = text.slice(at, end);
    at = end + 1;
    return found;
  };
  const count = Number(line());
  const error = line();
  const notices = [];
  for (let i = 0; i < count; ++i) notices.push(line());
  return { error, notices, output: text.slice(at) };
}

// `call(at, length)` on a copy of `bytes` (a Uint8Array) in the program's
// memory.
function withBytes(bytes, call) {
  const at = module._zivoloTake(bytes.length);
  if (!at) return { error: 'too large to convert here', notices: [], output: '' };
  try {
    module.HEAPU8.set(bytes, at);
    return answer(call(at, bytes.length));
  } finally {
    module._zivoloGive(at);
  }
}

// `bytes` as song.txt's bytes; `midi` tells which reader, and `voice` which
// voice of a MIDI file: { track } or { channel }, or none for the highest
// note of all (the percussion channel left out).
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
