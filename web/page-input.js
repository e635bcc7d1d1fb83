// The pointer and the keys: each button change goes to the program with the
// canvas position it happened at and the canvas's size then; the program
// maps it to a picture pixel itself, as the desktop does.

import * as mailbox from './page-mailbox.js';
import { say } from './page-message.js';
import { canvas } from './page-picture.js';
import { startSound } from './page-sound.js';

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
  if (mailbox.words === null) return;
  const point = canvasPoint(event);
  Atomics.store(mailbox.words, mailbox.at.position, (point.x << 16) | point.y);
}

function buttonChange(event) {
  const words = mailbox.words;
  if (words === null) return;
  const point = canvasPoint(event);
  const buttons = buttonWord(event);
  Atomics.store(words, mailbox.at.position, (point.x << 16) | point.y);
  Atomics.store(words, mailbox.at.buttons, buttons);
  mailbox.addButtonEvent(buttons, point.x, point.y, canvas.width, canvas.height);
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
  if (mailbox.words !== null && buttonWord(event) !== Atomics.load(mailbox.words, mailbox.at.buttons)) {
    buttonChange(event);
  } else {
    trackPosition(event);
  }
});
canvas.addEventListener('contextmenu', (event) => event.preventDefault());
document.addEventListener('keydown', (event) => {
  if (mailbox.words === null || event.target.tagName === 'BUTTON' || event.ctrlKey || event.metaKey ||
      ['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'Tab'].includes(event.key)) {
    return;
  }
  mailbox.bump(mailbox.at.keysPressed);
});

document.getElementById('fullscreen').addEventListener('click', () => {
  const stage = document.getElementById('stage');
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch((error) => say(error.message, true));
});
