// The page's sound, as its audio graph delivers it to the speakers: the first
// click starts the sound and its own preview is heard; previews sound in the
// order of the clicks, each tone and gap as long as its ticks; the sound
// rests when idle and the next click's note is heard whole; START SONG loops
// the song.
'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const lib = require('./lib');
const { expectTones, installRecorder, waitForTones } = require('./recorder');

const shared = lib.serverAndBrowser();

test('the first click starts the sound and every preview is heard in order, to the tick', async () => {
  const { page, problems } = await shared.openPage(800, 600,
                                                installRecorder);
  await lib.waitForPicture(page, lib.startScreen(), 'sound-start');
  await page.waitForFunction(() => window.zivoloTestRate > 0, { timeout: lib.DEADLINE_MS });
  // Nothing sounds before the first click: the browser has not started it.
  assert.equal(await page.evaluate(() => window.zivoloTestRecordedFrames()), 0);
  for (const caption of ['o2C ', 'o2E ', 'o2G+', 'P8  ', 'o2D ']) {
    await lib.clickControl(page, caption);
  }
  const heard = await waitForTones(page, 4, 'previews');
  // A preview is a sixteenth: 64 ticks and a gap of 9; the rest is silent.
  expectTones(heard, ['262:64:9+', '330:64:9+', '415:64:9+', '294:64:9+'], 'previews');

  // Left alone, the page lets its sound rest; the next click wakes it, and
  // that click's note is heard whole.
  await page.waitForFunction(() => window.zivoloTestContext.state === 'suspended',
                             { timeout: lib.DEADLINE_MS });
  await lib.clickControl(page, 'o3C ');
  const woken = await waitForTones(page, 5, 'previews');
  expectTones(woken, ['262:64:9+', '330:64:9+', '415:64:9+', '294:64:9+', '523:64:9+'], 'previews');
  assert.deepEqual(problems, []);
  await page.close();
});

test('START SONG plays the song in a loop until STOP', async () => {
  const { page, problems } = await shared.openPage(800, 600,
                                                installRecorder);
  await lib.waitForPicture(page, lib.startScreen(), 'loop-start');
  await page.waitForFunction(() => window.zivoloTestRate > 0, { timeout: lib.DEADLINE_MS });
  for (const caption of ['L8 ', 'o2C ', 'o2E ', 'L4 ', 'o2G+']) await lib.clickControl(page, caption);
  await waitForTones(page, 3, 'loop-previews');
  await lib.clickControl(page, 'START SONG');
  await waitForTones(page, 3 + 2 * 3 + 1, 'loop');
  const stoppedAt = await page.evaluate(() => window.zivoloTestRecordedFrames());
  await lib.clickControl(page, 'STOP');
  const rate = await page.evaluate(() => window.zivoloTestRate);
  // Long enough for more than one more loop, had STOP not stopped it.
  while (await page.evaluate(() => window.zivoloTestRecordedFrames()) < stoppedAt + 2 * rate) {
    await lib.sleep(250);
  }
  const heard = await waitForTones(page, 3 + 2 * 3 + 1, 'loop');
  // The recorder's count trails the sound by its batch and the engine's
  // lead: the note sounding at STOP and the one queued may begin after it.
  const late = heard.filter((segment) => segment.hz !== 0 && segment.start > stoppedAt + 1024 + 2048);
  assert.ok(late.length <= 2, `${late.length} tones began after STOP`);
  // An eighth is 130 ticks and a gap of 18, a quarter 262 and 37 (hand
  // computed from the tempo); the loop goes back to slot 1 at the end.
  const LOOP = ['262:130:18', '330:130:18', '415:262:37'];
  expectTones(heard, ['262:64:9+', '330:64:9+', '415:64:9+', ...LOOP, ...LOOP, '262:130:18+'],
              'loop');
  assert.deepEqual(problems, []);
  await page.close();
});

test('without sound from the browser the program goes on silently, as without a sound card', async () => {
  // More previews than the note queue holds: they only fit if the queue is
  // drained, as the tick does with no sound to play.
  const clicks = Array(25).fill('o2C ');
  const { pictures } = lib.expectedScreens(['snap:start', ...clicks, 'snap:after']);
  const noWorklets = () => {
    AudioWorklet.prototype.addModule = () => Promise.reject(new Error('the test allows no worklets'));
  };
  const { page, problems } = await shared.openPage(800, 600, noWorklets);
  await lib.waitForPicture(page, pictures.start, 'silent-start');
  for (const caption of clicks) await lib.clickControl(page, caption);
  await lib.waitForPicture(page, pictures.after, 'silent-after');
  assert.match(await page.$eval('#message', (box) => box.textContent), /goes on silently/);
  assert.deepEqual(problems, []);
  await page.close();
});
