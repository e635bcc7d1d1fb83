// song.txt leaving the page: Download song.txt, Copy link, Copy RTTTL. Each
// gives what EXPORT SONG last wrote, and says so when the screen holds
// notes not exported yet.

import * as convert from './page-convert.js';
import { rtttlBox } from './page-drops.js';
import * as links from './page-links.js';
import { say } from './page-message.js';
import * as program from './page-program.js';
import { read } from './page-state.js';
import * as storage from './page-storage.js';

// Browsers refuse longer addresses.
const MAX_LINK_CHARS = 2 * 1024 * 1024;

function download(bytes) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  link.download = 'song.txt';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// Whether the screen holds notes song.txt (`bytes`) lacks: the screen's song
// is neither the one song.txt was last exported as, nor song.txt itself.
async function screenAhead(bytes) {
  const screen = read('programReady') ? await program.screenSong() : null;
  return !program.isEmpty(screen) && !storage.sameBytes(screen, read('screenOfFile')) &&
         !storage.sameBytes(screen, bytes);
}

function aheadNote(button) {
  return `${button} the exported song; EXPORT SONG to include your latest notes`;
}

document.getElementById('copy-rtttl').addEventListener('click', async () => {
  const bytes = program.fileSong();
  if (bytes === null) {
    say('Nothing to copy yet: EXPORT SONG first.', true);
    return;
  }
  let rtttl = null;
  try {
    rtttl = await convert.rtttlOfSong(bytes);
  } catch (error) {
    say(error.message, true);
    return;
  }
  if (rtttl.error) {
    say(`song.txt cannot be said in RTTTL (${rtttl.error}).`, true);
    return;
  }
  rtttlBox.value = rtttl.output;
  const notes = rtttl.notices.map((notice) => ` Note: ${notice}.`).join('');
  const ahead = await screenAhead(bytes) ? aheadNote('Copy RTTTL copies') + (notes ? '.' : '') : null;
  navigator.clipboard.writeText(rtttl.output).then(
      () => say((ahead || 'song.txt copied as RTTTL.') + notes, false),
      () => say((ahead || 'song.txt as RTTTL is in the box: copy it from there.') + notes, false));
});

document.getElementById('download').addEventListener('click', () => {
  const bytes = program.fileSong();
  if (bytes === null) say('Nothing to download yet: EXPORT SONG first.', true);
  else download(bytes);
});

document.getElementById('share').addEventListener('click', async () => {
  const bytes = program.fileSong();
  if (bytes === null) {
    say('Nothing to share yet: EXPORT SONG first.', true);
    return;
  }
  const link = location.href.replace(/#.*$/, '') + links.LINK_PREFIX + links.encodeSong(bytes);
  if (link.length > MAX_LINK_CHARS) {
    say(`song.txt is too large to share as a link (${link.length} characters; browsers take at ` +
        `most ${MAX_LINK_CHARS}): Download song.txt gives you the file to share.`, true);
    return;
  }
  const box = document.getElementById('link');
  box.value = link;
  const behind = await screenAhead(bytes);
  const note = aheadNote('Copy link shares');
  navigator.clipboard.writeText(link).then(
      () => say(behind ? note : 'Link to song.txt copied.', false),
      () => say(behind ? note : 'The link is in the box: copy it from there.', false));
});
