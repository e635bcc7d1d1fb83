// The page's songs, joined to the program: what the program's calls tell
// (page-program.js keeps its files and the page's commands), and the jobs,
// each a module of its own: offers onto the screen (page-offers.js), links
// (page-links.js), files, drops and ring tones (page-drops.js), "Songs you
// had" (page-history.js), drafts of notes not exported (page-drafts.js),
// another tab's song.txt (page-tabs.js), and song.txt leaving the page
// (page-share.js). Their state is one object (page-state.js).

import * as convert from './page-convert.js';
import * as drafts from './page-drafts.js';
import * as history from './page-history.js';
import { readLayout } from './page-layout.js';
import * as links from './page-links.js';
import { say } from './page-message.js';
import * as offers from './page-offers.js';
import * as program from './page-program.js';
import './page-share.js';
import { change, inTurn, read } from './page-state.js';
import './page-tabs.js';
import * as voice from './page-voice.js';

const FACTS = ['maxSongBytes', 'maxMidiBytes', 'songFile', 'offeredFile', 'offeredCommand',
               'songExtensions', 'midiExtensions', 'rtttlExtensions', 'errorAccess', 'errorNoSpace'];

voice.onChoose((chosen) => offers.chooseVoice(chosen, convert));
history.onChoose((bytes, from) => offers.offerInTurn(bytes, from));

// Before the program starts: the program's rules, its files, a link in the
// address kept for once it runs.
export function prepare(fs) {
  const facts = readLayout(convert.pageFacts(), 'the program\'s rules for the page', FACTS);
  program.prepare(fs, facts, (bytes) => drafts.store(bytes));
  // Open… offers the files the program reads.
  document.getElementById('picker').accept = [facts.songExtensions, facts.midiExtensions,
                                              facts.rtttlExtensions, 'text/plain', 'audio/midi'].join(',');
  if (location.hash.startsWith(links.LINK_PREFIX)) links.takeLinkFromAddress();
  const fault = read('storeFault');
  if (fault !== null) {
    say(`song.txt cannot be kept in this browser: ${fault.reason}. EXPORT SONG still ` +
        'gives you Download song.txt and Copy link.', true);
  }
}

// The program sends its first frame from its main loop, where it takes
// commands: the empty song's bytes are read once, then the notes a closed
// page left are offered and a link's song is loaded.
export function programTakesClicks() {
  if (read('programReady')) return;
  change('programReady', true);
  inTurn(async () => {
    const empty = await program.screenSong();
    change('emptyScreen', empty);
    change('lastScreen', empty);
    await drafts.takeLeftDrafts((bytes, from) => offers.offerInTurn(bytes, from));
    links.offerPendingLink();
  });
}

// The program has ended: it runs no more commands.
export function programEnded() {
  change('programReady', false);
  change('programEnded', true);
  offers.chooseNoVoice();
}

// The program is about to run a command the page asked for.
export function commandStarts(caption) {
  change('pageCommand', caption);
}

// A command the user clicked has ended (the pointer is shown again): the
// screen's song is read once for the draft, "Songs you had" (a song
// emptied) and the choice of a MIDI file's voice (an edit ends it).
export function commandEnded() {
  if (read('screenReadQueued')) return;
  change('screenReadQueued', true);
  inTurn(async () => {
    change('screenReadQueued', false);
    const screen = await program.screenSong();
    if (screen === null) return;
    offers.screenChanged(screen);
    offers.afterEdit(screen);
    drafts.store(screen);
  });
}
