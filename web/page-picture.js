// The picture: the canvas that shows the program's frames where the program
// places them (src/platform/PagePlacement.h tells the rule), on black.

import * as mailbox from './page-mailbox.js';

export const PICTURE_WIDTH = 640;
export const PICTURE_HEIGHT = 480;

export const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', { alpha: false });
const picture = document.createElement('canvas');
picture.width = PICTURE_WIDTH;
picture.height = PICTURE_HEIGHT;
const pictureContext = picture.getContext('2d', { alpha: false });

// The frame at the whole scale a smooth scale down starts from.
const enlarged = document.createElement('canvas');
const enlargedContext = enlarged.getContext('2d', { alpha: false });
let enlargedCurrent = false;

let frameAddress = 0;
let placeOnCanvas = null;
let ended = false;

// The program's placement on the canvas now (canvas pixels): { x, y, width,
// height, wholeScale, smooth }, null before it starts. Tests read it too.
export function placement() {
  return placeOnCanvas === null ? null : placeOnCanvas(canvas.width, canvas.height);
}

function draw() {
  context.fillStyle = '#000';
  context.fillRect(0, 0, canvas.width, canvas.height);
  if (ended || frameAddress === 0) return;
  const at = placement();
  if (!at.smooth) {
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, at.x, at.y, at.width, at.height);
    return;
  }
  const width = PICTURE_WIDTH * at.wholeScale;
  const height = PICTURE_HEIGHT * at.wholeScale;
  if (enlarged.width !== width || enlarged.height !== height) {
    enlarged.width = width;
    enlarged.height = height;
    enlargedCurrent = false;
  }
  if (!enlargedCurrent) {
    enlargedContext.imageSmoothingEnabled = false;
    enlargedContext.drawImage(picture, 0, 0, width, height);
    enlargedCurrent = true;
  }
  // Plain bilinear: each canvas pixel mixes at most the two enlarged pixels
  // on either side of an edge, so an edge is soft over one pixel at most.
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'low';
  context.drawImage(enlarged, at.x, at.y, at.width, at.height);
}

function resize(width, height) {
  if (width === canvas.width && height === canvas.height) return;
  canvas.width = width;
  canvas.height = height;
  mailbox.storeOutputSize(width, height);
  draw();
}

// The canvas's backing store has one pixel per device pixel, so the
// picture's scale is counted in the screen's own pixels.
new ResizeObserver((entries) => {
  const box = entries[entries.length - 1].contentBoxSize[0];
  resize(Math.round(box.inlineSize * devicePixelRatio), Math.round(box.blockSize * devicePixelRatio));
}).observe(canvas);

// The program's frame buffer (RGBA) lives at `address` of its memory;
// `place(width, height)` gives the program's placement on a canvas that size.
export function attach(address, place) {
  frameAddress = address;
  placeOnCanvas = place;
  mailbox.storeOutputSize(canvas.width, canvas.height);
}

// Copies the frame at once, so the program may write the next, and counts
// it shown once drawn.
export function present(heap) {
  const bytes = heap.slice(frameAddress, frameAddress + PICTURE_WIDTH * PICTURE_HEIGHT * 4);
  pictureContext.putImageData(new ImageData(new Uint8ClampedArray(bytes.buffer), PICTURE_WIDTH,
                                            PICTURE_HEIGHT), 0, 0);
  enlargedCurrent = false;
  requestAnimationFrame(() => {
    draw();
    mailbox.bump(mailbox.at.framesShown);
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
