// The page's half of the web platform (src/platform/web/WebPlatform.*): the
// canvas that shows the program's frames, the pointer and keys it passes on
// through the shared words, and the audio context with its speaker.
'use strict';

var Module = (function () {
  const PICTURE_WIDTH = 640;
  const PICTURE_HEIGHT = 480;
  // Word offsets in the shared block, as src/platform/web/WebPage.h lays it out.
  const ACTIVITY = 0;
  const EVENTS_WRITTEN = 1;
  const EVENTS_READ = 2;
  const FRAMES_SHOWN = 3;
  const KEYS_PRESSED = 4;
  const BUTTONS = 5;
  const POSITION = 6;
  const OUTPUT_SIZE = 7;
  const EVENTS = 16;
  const EVENT_WORDS = 8;
  const EVENT_CAPACITY = 64;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const picture = document.createElement('canvas');
  picture.width = PICTURE_WIDTH;
  picture.height = PICTURE_HEIGHT;
  const pictureContext = picture.getContext('2d', { alpha: false });
  const message = document.getElementById('message');

  let words = null; // Int32Array over the shared block
  let frameAddress = 0;
  let ended = false;

  function say(text, failure) {
    message.textContent = text;
    message.className = failure ? 'failure' : '';
  }

  // --- Sound ------------------------------------------------------------
  // Made at once, so the program's engine knows the rate; it plays from the
  // first click on, as browsers allow.
  let audio = null;
  try {
    audio = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
  } catch (error) {
    audio = new AudioContext({ latencyHint: 'interactive' });
  }
  let speaker = null;
  let ring = null;
  function connectRing() {
    if (speaker !== null && ring !== null) speaker.port.postMessage(ring);
  }
  audio.audioWorklet.addModule('zivolo-audio.js').then(() => {
    speaker = new AudioWorkletNode(audio, 'zivolo-speaker', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
    speaker.connect(audio.destination);
    connectRing();
  }).catch((error) => say('No sound: ' + error.message, true));

  // A press starts the sound at once, so its note is heard; the engine's
  // request to rest is not granted so soon after one.
  const REST_GRACE_MS = 1000;
  let lastPress = -Infinity;
  function startSound() {
    lastPress = performance.now();
    if (audio.state !== 'running') audio.resume();
  }

  // --- The picture --------------------------------------------------------
  function place() {
    const scale = Math.max(1, Math.min(Math.floor(canvas.width / PICTURE_WIDTH),
                                       Math.floor(canvas.height / PICTURE_HEIGHT)));
    return { scale: scale,
             x: Math.trunc((canvas.width - PICTURE_WIDTH * scale) / 2),
             y: Math.trunc((canvas.height - PICTURE_HEIGHT * scale) / 2) };
  }

  function draw() {
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    if (ended || frameAddress === 0) return;
    const at = place();
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, at.x, at.y, PICTURE_WIDTH * at.scale, PICTURE_HEIGHT * at.scale);
  }

  function bump(word) {
    Atomics.add(words, word, 1);
    Atomics.add(words, ACTIVITY, 1);
    Atomics.notify(words, ACTIVITY);
  }

  function resize(width, height) {
    if (width === canvas.width && height === canvas.height) return;
    canvas.width = width;
    canvas.height = height;
    if (words !== null) Atomics.store(words, OUTPUT_SIZE, (width << 16) | height);
    draw();
  }

  // The canvas's backing store has one pixel per device pixel, so the
  // picture's whole scale is counted in the screen's own pixels.
  new ResizeObserver((entries) => {
    const box = entries[entries.length - 1].contentBoxSize[0];
    resize(Math.round(box.inlineSize * devicePixelRatio), Math.round(box.blockSize * devicePixelRatio));
  }).observe(canvas);

  // --- The pointer and the keys ---------------------------------------------
  function canvasPoint(event) {
    const bounds = canvas.getBoundingClientRect();
    const x = Math.floor((event.clientX - bounds.left) * canvas.width / bounds.width);
    const y = Math.floor((event.clientY - bounds.top) * canvas.height / bounds.height);
    return { x: Math.min(Math.max(x, 0), 0x7FFF), y: Math.min(Math.max(y, 0), 0x7FFF) };
  }

  function buttonWord(event) {
    return (event.buttons & 1) | (event.buttons & 2);
  }

  function trackPosition(event) {
    if (words === null) return;
    const point = canvasPoint(event);
    Atomics.store(words, POSITION, (point.x << 16) | point.y);
  }

  function buttonChange(event) {
    if (words === null) return;
    const point = canvasPoint(event);
    const buttons = buttonWord(event);
    Atomics.store(words, POSITION, (point.x << 16) | point.y);
    Atomics.store(words, BUTTONS, buttons);
    const written = Atomics.load(words, EVENTS_WRITTEN);
    // A program too busy to read 64 changes has lost them anyway: it does
    // not poll during a command.
    if (((written - Atomics.load(words, EVENTS_READ)) | 0) >= EVENT_CAPACITY) return;
    const base = EVENTS + (written & (EVENT_CAPACITY - 1)) * EVENT_WORDS;
    Atomics.store(words, base, buttons);
    Atomics.store(words, base + 1, point.x);
    Atomics.store(words, base + 2, point.y);
    Atomics.store(words, base + 3, canvas.width);
    Atomics.store(words, base + 4, canvas.height);
    bump(EVENTS_WRITTEN);
  }

  canvas.addEventListener('pointerdown', (event) => {
    startSound();
    canvas.setPointerCapture(event.pointerId);
    buttonChange(event);
    event.preventDefault();
  });
  canvas.addEventListener('pointerup', buttonChange);
  canvas.addEventListener('pointercancel', buttonChange);
  canvas.addEventListener('pointermove', (event) => {
    // A second button pressed while one is held comes as a move.
    if (words !== null && buttonWord(event) !== Atomics.load(words, BUTTONS)) {
      buttonChange(event);
    } else {
      trackPosition(event);
    }
  });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  document.addEventListener('keydown', (event) => {
    if (words === null || event.target.tagName === 'BUTTON' || event.ctrlKey || event.metaKey ||
        ['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'Tab'].includes(event.key)) {
      return;
    }
    bump(KEYS_PRESSED);
  });

  document.getElementById('fullscreen').addEventListener('click', () => {
    const stage = document.getElementById('stage');
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch((error) => say(error.message, true));
  });


  // --- song.txt: the page's one file ---------------------------------------
  // The program's current folder is the root of its in-memory file system;
  // the page keeps its "song.txt" in the browser's storage between visits,
  // byte for byte (one character a byte).
  const SONG_PATH = '/song.txt';
  const STORE_KEY = 'zivolo/song.txt';
  // The most a stored song may hold: far more than the reading rules take
  // (1000 slots of a few characters), and well inside the browser's storage.
  const MAX_SONG_BYTES = 1 << 20;
  const ENOSPC = 51; // this C library's "no space left on device"
  // LOAD SONG's place on the start screen, in picture pixels: a link's song
  // is loaded by the page clicking it once the program takes clicks.
  const LOAD_SONG_POINT = { x: 557, y: 121 };

  function bytesToText(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return text;
  }

  function textToBytes(text) {
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  function storedSong() {
    try {
      const text = localStorage.getItem(STORE_KEY);
      return text === null ? null : textToBytes(text);
    } catch (error) {
      return null;
    }
  }

  // Keeps `bytes` as the stored song.txt; throws when the browser will not.
  function storeSong(bytes) {
    localStorage.setItem(STORE_KEY, bytesToText(bytes));
  }

  function download(bytes) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
    link.download = 'song.txt';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // EXPORT SONG writes a new file beside song.txt and renames it into place:
  // that rename is where the page stores and downloads the song. When the
  // browser will not store it, the rename fails as a full disk would, so the
  // program reports the failure as on the desktop and song.txt stays as it was.
  function watchSongWrites(fs) {
    const rename = fs.rename;
    fs.rename = function (oldPath, newPath) {
      // The C library passes whole paths, the folder's joined to the name.
      if (newPath.replace(/\/+/g, '/') !== SONG_PATH) {
        return rename.call(fs, oldPath, newPath);
      }
      const bytes = fs.readFile(oldPath);
      try {
        storeSong(bytes);
      } catch (error) {
        say('song.txt could not be kept in this browser: ' + error.message, true);
        throw new fs.ErrnoError(ENOSPC);
      }
      rename.call(fs, oldPath, newPath);
      download(bytes);
      return undefined;
    };
  }

  // A file from outside becomes the stored song.txt, for LOAD SONG.
  function takeSongFile(bytes, from) {
    if (bytes.length > MAX_SONG_BYTES) {
      say(`${from} is too large for a song (${bytes.length} bytes; at most ${MAX_SONG_BYTES}); ` +
          'song.txt is unchanged.', true);
      return false;
    }
    try {
      storeSong(bytes);
    } catch (error) {
      say(`${from} could not be kept in this browser: ${error.message}; song.txt is unchanged.`, true);
      return false;
    }
    module.FS.writeFile(SONG_PATH, bytes);
    return true;
  }

  function readDroppedFile(file) {
    if (file.size > MAX_SONG_BYTES) {
      takeSongFile({ length: file.size }, `"${file.name}"`);
      return;
    }
    file.arrayBuffer().then((buffer) => {
      if (takeSongFile(new Uint8Array(buffer), `"${file.name}"`)) {
        say(`"${file.name}" is now song.txt: LOAD SONG loads it.`, false);
      }
    }, (error) => say(`"${file.name}" could not be read: ${error.message}`, true));
  }

  const picker = document.getElementById('picker');
  picker.addEventListener('change', () => {
    if (picker.files.length > 0) readDroppedFile(picker.files[0]);
    picker.value = '';
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    const dropped = event.dataTransfer.files;
    if (dropped.length === 1) readDroppedFile(dropped[0]);
    else say('Drop one song.txt at a time.', true);
  });

  // --- Links --------------------------------------------------------------
  // A link's fragment holds the bytes of song.txt, each byte that is not a
  // letter, digit or one of -._~ written as %XX.
  const LINK_PREFIX = '#song=';

  function encodeSong(bytes) {
    let text = '';
    for (const byte of bytes) {
      const c = String.fromCharCode(byte);
      text += /[A-Za-z0-9\-._~]/.test(c) ? c : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
    }
    return text;
  }

  // The bytes of a link's fragment, or a reason it has none.
  function decodeSong(fragment) {
    const bytes = [];
    for (let i = 0; i < fragment.length; ++i) {
      const c = fragment.charCodeAt(i);
      if (fragment[i] === '%') {
        const hex = fragment.substr(i + 1, 2);
        if (!/^[0-9A-Fa-f]{2}$/.test(hex)) return { error: `a broken escape at character ${i + 1}` };
        bytes.push(parseInt(hex, 16));
        i += 2;
      } else if (c < 0x21 || c > 0x7E) {
        return { error: `a character a link cannot hold at character ${i + 1}` };
      } else {
        bytes.push(c);
      }
      if (bytes.length > MAX_SONG_BYTES) return { error: `more than ${MAX_SONG_BYTES} bytes` };
    }
    return { bytes: new Uint8Array(bytes) };
  }

  let loadLinkWhenReady = false;
  function openLink() {
    if (!location.hash.startsWith(LINK_PREFIX)) return;
    const song = decodeSong(location.hash.slice(LINK_PREFIX.length));
    if (song.error) {
      say(`This link's song could not be read (${song.error}); song.txt is unchanged.`, true);
      return;
    }
    if (takeSongFile(song.bytes, "The link's song")) {
      loadLinkWhenReady = true;
      say("The link's song is now song.txt.", false);
    }
  }

  // A link pasted over the page's own address changes only the fragment.
  window.addEventListener('hashchange', () => {
    openLink();
    if (loadLinkWhenReady && words !== null) {
      loadLinkWhenReady = false;
      clickLoadSong();
    }
  });

  document.getElementById('share').addEventListener('click', () => {
    const bytes = storedSong();
    if (bytes === null) {
      say('Nothing to share yet: EXPORT SONG first.', true);
      return;
    }
    const link = location.href.replace(/#.*$/, '') + LINK_PREFIX + encodeSong(bytes);
    document.getElementById('link').value = link;
    navigator.clipboard.writeText(link).then(() => say('Link to song.txt copied.', false),
                                             () => say('The link is in the box: copy it from there.', false));
  });

  // The page clicks LOAD SONG as a person would: a press and release at its
  // place, given at scale 1 (an output the size of the picture).
  function clickLoadSong() {
    for (const buttons of [1, 0]) {
      const written = Atomics.load(words, EVENTS_WRITTEN);
      const base = EVENTS + (written & (EVENT_CAPACITY - 1)) * EVENT_WORDS;
      Atomics.store(words, base, buttons);
      Atomics.store(words, base + 1, LOAD_SONG_POINT.x);
      Atomics.store(words, base + 2, LOAD_SONG_POINT.y);
      Atomics.store(words, base + 3, PICTURE_WIDTH);
      Atomics.store(words, base + 4, PICTURE_HEIGHT);
      bump(EVENTS_WRITTEN);
    }
  }

  // --- What the program calls -------------------------------------------------
  const module = {
    zivoloSampleRate: audio.sampleRate,
    zivoloAttach(block, frame) {
      words = new Int32Array(module.wasmMemory.buffer, block, EVENTS + EVENT_CAPACITY * EVENT_WORDS);
      frameAddress = frame;
      Atomics.store(words, OUTPUT_SIZE, (canvas.width << 16) | canvas.height);
      return 1;
    },
    zivoloPresent() {
      // The program sends its first frame from its main loop, where it
      // takes clicks: the moment to load a link's song.
      if (loadLinkWhenReady) {
        loadLinkWhenReady = false;
        clickLoadSong();
      }
      const bytes = module.HEAPU8.slice(frameAddress, frameAddress + PICTURE_WIDTH * PICTURE_HEIGHT * 4);
      pictureContext.putImageData(new ImageData(new Uint8ClampedArray(bytes.buffer), PICTURE_WIDTH,
                                                PICTURE_HEIGHT), 0, 0);
      requestAnimationFrame(() => {
        draw();
        bump(FRAMES_SHOWN);
      });
    },
    zivoloCursor(shown) {
      canvas.style.cursor = shown ? 'default' : 'none';
    },
    zivoloEnded() {
      ended = true;
      canvas.style.cursor = 'default';
      audio.close();
      draw();
      say('Zivolo has ended. Reload the page to start it again.', false);
    },
    zivoloAudioRest() {
      if (audio.state === 'running' && performance.now() - lastPress > REST_GRACE_MS) audio.suspend();
    },
    zivoloAudioWake() {
      if (audio.state === 'suspended' && !ended) audio.resume();
    },
    zivoloAudioSilent() {
      say('No sound: the browser is not playing this page\'s sound; Zivolo goes on silently.', true);
    },
    zivoloAudioRing(words, samples, frames) {
      ring = { buffer: module.wasmMemory.buffer, words: words, samples: samples, frames: frames };
      connectRing();
    },
    preRun: [() => {
      const fs = module.FS;
      const stored = storedSong();
      if (stored !== null) fs.writeFile(SONG_PATH, stored);
      watchSongWrites(fs);
      openLink();
    }],
    onAbort(what) {
      say('Zivolo stopped: ' + what + '. Reload the page to start it again.', true);
    },
    print(text) { console.log(text); },
    printErr(text) { console.warn(text); },
  };
  if (!crossOriginIsolated) {
    say('This page needs to be served with cross-origin isolation (see scripts/serve-web.sh).', true);
  }
  return module;
})();
