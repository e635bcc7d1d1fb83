// Songs leaving the page: Download song.txt, Copy link, Copy RTTTL, each of
// which gives what EXPORT SONG last wrote, and says so when the screen holds
// notes not exported yet; and Download WAV and Download MIDI, which render
// the screen's song (what EXPORT SONG would write now) as zivolo-render
// renders a song.txt. page-song.js hands the buttons' clicks on, from the
// first one.

import * as convert from './page-convert.js';
import { rtttlBox } from './page-drops.js';
import * as links from './page-links.js';
import { say } from './page-message.js';
import * as program from './page-program.js';
import * as render from './page-render.js';
import { inTurn, read } from './page-state.js';
import * as storage from './page-storage.js';

// Browsers refuse longer addresses.
const MAX_LINK_CHARS = 2 * 1024 * 1024;

function download(parts, name, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob(parts, { type }));
  link.download = name;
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

async function copyRtttl() {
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
}

function downloadSong() {
  const bytes = program.fileSong();
  if (bytes === null) say('Nothing to download yet: EXPORT SONG first.', true);
  else download([bytes], 'song.txt', 'text/plain');
}

// The menu of WAV and MIDI closes once a choice is made, or a click lands
// elsewhere.
const menu = document.getElementById('more-downloads');
document.addEventListener('click', (event) => {
  if (menu.open && !menu.querySelector('summary').contains(event.target)) menu.open = false;
});

const RENDERED = { wav: { name: 'song.wav', type: 'audio/wav' },
                   midi: { name: 'song.mid', type: 'audio/midi' } };
let rendering = null;

// The screen's song as a sound or MIDI file, with a line of its progress.
async function downloadRendered(kind) {
  const { name, type } = RENDERED[kind];
  if (rendering !== null) {
    say(`${rendering} is still being made: one file at a time.`, true);
    return;
  }
  rendering = name;
  try {
    if (!read('programReady')) {
      say(read('programEnded') ? 'Zivolo has ended: reload the page to start it again.'
                               : 'Zivolo is not running yet: click again once the picture is up.',
          true);
      return;
    }
    const screen = await inTurn(() => program.screenSong());
    if (!screen) {
      say(`Zivolo is busy: click Download ${kind === 'wav' ? 'WAV' : 'MIDI'} again in a moment.`,
          true);
      return;
    }
    if (program.isEmpty(screen)) {
      say('Nothing to download yet: the screen holds no song.', true);
      return;
    }
    say(`Making ${name}…`, false);
    const made = await render.renderSong(screen, kind === 'wav', (fraction) =>
      say(`Making ${name}: ${Math.floor(fraction * 100)} %`, false));
    if (made.error) {
      say(`${name} cannot be made here: ${made.error}.`, true);
      return;
    }
    download(made.parts, name, type);
    const notes = made.notices.map((notice) => ` Note: ${notice}.`).join('');
    say(`${name} is the screen's song, as zivolo-render makes it.${notes}`, false);
  } catch (error) {
    say(`${name} cannot be made here: ${error.message}.`, true);
  } finally {
    rendering = null;
  }
}


async function shareLink() {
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
}

// What each button of the page's bar does.
export const jobs = {
  'download': downloadSong, 'share': shareLink, 'copy-rtttl': copyRtttl,
  'download-wav': () => downloadRendered('wav'), 'download-midi': () => downloadRendered('midi'),
};
