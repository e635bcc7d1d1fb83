// The picture: the canvas that shows the program's frames at the largest
// whole scale that fits, centred on a black border.

import * as mailbox from './page-mailbox.js';

export const PICTURE_WIDTH = 640;
export const PICTURE_HEIGHT = 480;

export const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', { alpha: false });
const picture = document.createElement('canvas');
picture.width = PICTURE_WIDTH;
picture.height = PICTURE_HEIGHT;
const pictureContext = picture.getContext('2d', { alpha: false });

let frameAddress = 0;
let ended = false;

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

function resize(width, height) {
  if (width === canvas.width && height === canvas.height) return;
  canvas.width = width;
  canvas.height = height;
  mailbox.storeOutputSize(width, height);
  draw();
}

// The canvas's backing store has one pixel per device pixel, so the
// picture's whole scale is counted in the screen's own pixels.
new ResizeObserver((entries) => {
  const box = entries[entries.length - 1].contentBoxSize[0];
  resize(Math.round(box.inlineSize * devicePixelRatio), Math.round(box.blockSize * devicePixelRatio));
}).observe(canvas);

// The program's frame buffer (RGBA) lives at `address` of its memory.
export function attach(address) {
  frameAddress = address;
  mailbox.storeOutputSize(canvas.width, canvas.height);
}

// Copies the frame at once, so the program may write the next, and counts
// it shown once drawn.
export function present(heap) {
  const bytes = heap.slice(frameAddress, frameAddress + PICTURE_WIDTH * PICTURE_HEIGHT * 4);
  pictureContext.putImageData(new ImageData(new Uint8ClampedArray(bytes.buffer), PICTURE_WIDTH,
                                            PICTURE_HEIGHT), 0, 0);
  requestAnimationFrame(() => {
    draw();
    mailbox.bump(mailbox.FRAMES_SHOWN);
  });
}

export function showCursor(shown) {
  canvas.style.cursor = shown ? 'default' : 'none';
}

// The program has ended: the canvas goes black.
export function end() {
  ended = true;
  canvas.style.cursor = 'default';
  draw();
}
