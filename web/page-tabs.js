// Two tabs of the page keep one stored song.txt: a tab whose stored song
// another tab replaced says so and offers to take the newer one (an offer:
// the tab's screen goes into "Songs you had" first) or keep its own. The
// question goes with its buttons.

import { say, unsay } from './page-message.js';
import { offerInTurn } from './page-offers.js';
import * as program from './page-program.js';
import { change, read } from './page-state.js';
import * as storage from './page-storage.js';

const box = document.getElementById('other-tab');
const QUESTION = 'Another tab stored a different song.txt. Take the newer one, or keep this tab\'s?';

function showOtherTab(bytes) {
  change('otherTabSong', bytes);
  box.hidden = bytes === null;
  if (bytes === null) unsay(QUESTION);
}

storage.watchOtherTabs((bytes) => {
  if (read('files') === null || storage.sameBytes(bytes, program.fileSong())) {
    showOtherTab(null);
    return;
  }
  showOtherTab(bytes);
  say(QUESTION, false);
});

// The newer song becomes this tab's song.txt too: it is what the browser
// stores, so this tab's Download and Copy link give what every tab has.
document.getElementById('take-newer').addEventListener('click', () => {
  const bytes = read('otherTabSong');
  showOtherTab(null);
  if (bytes === null) return;
  offerInTurn(bytes, 'The other tab\'s song.txt', [], {
    then: (loaded) => {
      program.setFileSong(bytes);
      change('screenOfFile', loaded);
    },
  });
});

document.getElementById('keep-own').addEventListener('click', () => {
  showOtherTab(null);
  const bytes = program.fileSong();
  const fault = bytes === null ? null : program.tryStore(bytes);
  say(fault === null ? 'This tab\'s song.txt is the stored one again, for every tab.'
                     : `This tab keeps its song.txt, but it is not kept in this browser: ${fault.reason}.`,
      fault !== null);
});
