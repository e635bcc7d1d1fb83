// The page's songs, joined to the program: what the program's calls tell
// (page-program.js keeps its files and the page's commands), and the jobs,
// each a module of its own: offers onto the screen (page-offers.js), links
// (page-links.js), files, drops and ring tones (page-drops.js), "Songs you
// had" (page-history.js), drafts of notes not exported (page-drafts.js),
// another tab's song.txt (page-tabs.js), and song.txt leaving the page
// (page-share.js). Their state is one object (page-state.js). The jobs are
// loaded once the first picture is up: the picture waits for none of them.

import { readLayout } from './page-layout.js';
import { say } from './page-message.js';
import * as program from './page-program.js';
import { change, inTurn, read } from './page-state.js';

const FACTS = ['maxSongBytes', 'maxMidiBytes', 'songFile', 'offeredFile', 'offeredCommand',
               'songExtensions', 'midiExtensions', 'rtttlExtensions', 'errorAccess', 'errorNoSpace',
               'abcExtensions'];

// { drafts, drops, history, offers, share }, once loaded.
let jobs = null;
let jobsLoading = null;

function loadJobs() {
  if (jobsLoading === null) {
    jobsLoading = Promise.all([
      import('./page-drafts.js'), import('./page-drops.js'), import('./page-history.js'),
      import('./page-offers.js'), import('./page-voice.js'), import('./page-share.js'),
      import('./page-tabs.js'), import('./page-tune.js'), import('./page-convert.js')])
        .then(([drafts, drops, history, offers, voice, share, , tune, convert]) => {
      voice.onChoose((chosen) => offers.chooseVoice(chosen, convert));
      tune.onChoose((chosen) => offers.chooseTune(chosen, convert));
      history.onChoose((bytes, from) => offers.offerInTurn(bytes, from));
      jobs = { drafts, drops, history, offers, share };
      return jobs;
    });
  }
  return jobsLoading;
}

// Links (page-links.js) are read only where the address holds one, at
// start or when it changes, so the first picture waits for none of it.
function takeLink() {
  import('./page-links.js').then((links) => links.takeLinkFromAddress(), (error) => say(error.message, true));
}
window.addEventListener('hashchange', takeLink);

// Songs from outside are taken from the start, and handed over once the
// module that reads them is loaded; a drop never opens the file in the
// page's place.
function handOver(take) {
  loadJobs().then(take, (error) => say(error.message, true));
}

const picker = document.getElementById('picker');
picker.addEventListener('change', () => {
  const file = picker.files.length > 0 ? picker.files[0] : null;
  picker.value = '';
  if (file !== null) handOver(({ drops }) => drops.takeFile(file));
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  const transfer = event.dataTransfer;
  const item = [...transfer.items].find((candidate) => candidate.kind === 'file');
  const entry = item && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
  // What the drop holds can be read only now, in its event.
  const drop = { files: [...transfer.files], folder: Boolean(entry && entry.isDirectory),
                 text: transfer.getData('text/uri-list') || transfer.getData('text/plain') };
  handOver(({ drops }) => drops.takeDrop(drop));
});
document.getElementById('load-rtttl').addEventListener('click', () =>
  handOver(({ drops }) => drops.takeRtttl()));
// Clicks on the buttons that take songs off the page, from the first on: a
// click before page-share.js has loaded waits for it.
for (const id of ['download', 'share', 'copy-rtttl', 'download-wav', 'download-midi']) {
  document.getElementById(id).addEventListener('click', () => handOver(({ share }) => share.jobs[id]()));
}

// The program's rules the page keeps to, as "name=value;..." text
// (src/web_main.cpp).
function pageFacts(module) {
  const heap = module.HEAPU8;
  const at = module._zivoloPageFacts();
  return new TextDecoder().decode(heap.slice(at, heap.indexOf(0, at)));
}

// Before the program starts: the program's rules, its files, a link in the
// address kept for once it runs.
export function prepare(fs) {
  const facts = readLayout(pageFacts(window.Module), 'the program\'s rules for the page', FACTS);
  program.prepare(fs, facts, (bytes) => {
    if (jobs !== null) jobs.drafts.store(bytes);
  });
  // Open… offers the files the program reads.
  document.getElementById('picker').accept = [facts.songExtensions, facts.midiExtensions,
                                              facts.rtttlExtensions, facts.abcExtensions, 'text/plain',
                                              'audio/midi'].join(',');
  if (location.hash !== '') takeLink();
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
    const { drafts, offers } = await loadJobs();
    const empty = await program.screenSong();
    change('emptyScreen', empty);
    change('lastScreen', empty);
    await drafts.takeLeftDrafts((bytes, from) => offers.offerInTurn(bytes, from));
    (await import('./page-links.js')).offerPendingLink();
  });
}

// The program has ended: it runs no more commands.
export function programEnded() {
  change('programReady', false);
  change('programEnded', true);
  if (jobs !== null) jobs.offers.chooseNoVoice();
}

// The program is about to run a command the page asked for.
export function commandStarts(caption) {
  program.commandStarts(caption);
}

// The program is about to run a command the user clicked (the pointer is
// hidden for it): the page's own command before it is over.
export function userCommandStarts() {
  program.pageCommandEnded();
}

// A command the user clicked has ended (the pointer is shown again): the
// screen's song is read once for the draft, "Songs you had" (a song
// emptied) and the choice of a MIDI file's voice (an edit ends it).
export function commandEnded() {
  if (jobs === null || read('screenReadQueued')) return;
  change('screenReadQueued', true);
  inTurn(async () => {
    change('screenReadQueued', false);
    const screen = await program.screenSong();
    if (screen === null) return;
    jobs.offers.screenChanged(screen);
    jobs.offers.afterEdit(screen);
    jobs.drafts.store(screen);
  });
}
