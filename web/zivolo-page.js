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

  function startSound() {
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

  // The canvas's size in device pixels, exactly where the browser tells it.
  new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    if (entry.devicePixelContentBoxSize) {
      const box = entry.devicePixelContentBoxSize[0];
      resize(box.inlineSize, box.blockSize);
    } else {
      resize(Math.round(canvas.clientWidth * devicePixelRatio),
             Math.round(canvas.clientHeight * devicePixelRatio));
    }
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
      draw();
      say('Zivolo has ended. Reload the page to start it again.', false);
    },
    zivoloAudioRing(words, samples, frames) {
      ring = { buffer: module.wasmMemory.buffer, words: words, samples: samples, frames: frames };
      connectRing();
    },
    print(text) { console.log(text); },
    printErr(text) { console.warn(text); },
  };
  if (!crossOriginIsolated) {
    say('This page needs to be served with cross-origin isolation (see scripts/serve-web.sh).', true);
  }
  return module;
})();
