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
// line, then the output as it is.
function answer(pointer) {
  if (!pointer) return { error: 'not enough memory to convert it', notices: [], output: '' };
  const text = module.UTF8ToString(pointer);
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

// `bytes` (a Uint8Array) as song.txt's bytes; `midi` tells which reader.
export function songFrom(bytes, midi) {
  const at = module._zivoloTake(bytes.length);
  if (!at) return { error: 'too large to convert here', notices: [], output: '' };
  try {
    module.HEAPU8.set(bytes, at);
    return answer(module._zivoloSongFrom(at, bytes.length, midi ? 1 : 0));
  } finally {
    module._zivoloGive(at);
  }
}

// The program's song.txt as RTTTL, loaded as LOAD SONG loads it.
export function rtttlOfSong() {
  return answer(module._zivoloRtttlOfSong());
}
