// The page's picture: the desktop's start screen pixel for pixel at scale 1,
// every pixel a 2 x 2 block at scale 2 with the border black, and a sequence
// of clicks showing the same pictures as the desktop core for the same clicks.
'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const lib = require('./lib');

const shared = lib.serverAndBrowser();

// Viewports (CSS pixels) and the whole scale the picture must have in them,
// one that fills at least 80 % of the room under the page's bar (28 pixels
// high at these widths). A screen of two device pixels to the CSS pixel
// scales by device pixels.
const SCALES = [
  { width: 700, height: 540, density: 1, scale: 1 },
  { width: 1400, height: 1000, density: 1, scale: 2 },
  { width: 760, height: 560, density: 2, scale: 2 },
];

for (const { width, height, density, scale } of SCALES) {
  test(`a ${width} x ${height} page at density ${density} shows the start screen at scale ${scale}, ` +
       'letterboxed', async () => {
    const expected = lib.startScreen();
    const { page, problems } = await shared.openPage(width, height,
                                                  null, density);
    await page.waitForFunction((want) => {
      const at = window.zivoloPlacement && window.zivoloPlacement();
      return at !== null && at !== undefined && !at.smooth && at.wholeScale === want;
    }, { timeout: lib.DEADLINE_MS }, scale);
    await lib.waitForPicture(page, expected, `start-${scale}-${density}`);
    const shown = await lib.shownPicture(page);
    assert.equal(shown.at.scale, scale);
    assert.equal(lib.blocksDiffering(shown.drawn, expected, scale), 0, 'pixels are whole blocks');
    // The border around the picture is black, all of it.
    const whole = await lib.canvasPicture(page);
    let lit = 0;
    for (let y = 0; y < whole.height; ++y) {
      for (let x = 0; x < whole.width; ++x) {
        const inside = x >= shown.at.x && x < shown.at.x + 640 * scale && y >= shown.at.y &&
                       y < shown.at.y + 480 * scale;
        const i = (y * whole.width + x) * 3;
        if (!inside && (whole.rgb[i] | whole.rgb[i + 1] | whole.rgb[i + 2]) !== 0) ++lit;
      }
    }
    assert.equal(lit, 0, 'the letterbox border is black');
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('clicks on the canvas give the pictures the desktop core shows for them', async () => {
  // Notes of two lengths, a sharp and a rest, stepped through with "<<" and
  // ">>", then BACK; the same steps as the desktop's end-to-end test.
  const clicks = ['L8 ', 'o2C ', 'o2E ', 'L4 ', 'o2G+', 'P8  ', 'L8 ', 'o2D ', '<<', '<<', '<<',
                  '>>', '>>', 'BACK'];
  const steps = ['snap:start'];
  clicks.forEach((caption, i) => steps.push(caption, `snap:click-${i + 1}`));
  const { pictures } = lib.expectedScreens(steps);
  // Scale 2 on a dense screen, so a click lands on the picture pixel it is
  // mapped to only if CSS, device and picture pixels are all told apart.
  const { page, problems } = await shared.openPage(760, 560, null, 2);
  await lib.waitForPicture(page, pictures.start, 'clicks-start');
  for (let i = 0; i < clicks.length; ++i) {
    await lib.clickControl(page, clicks[i]);
    await lib.waitForPicture(page, pictures[`click-${i + 1}`], `click-${i + 1}`);
  }
  await page.screenshot({ path: lib.keep('composed-page.png', '') });

  // QUIT ends the program as closing the window does: the canvas goes black
  // and the page says how to start again.
  const quit = lib.controlPoint('QUIT');
  await lib.clickPixel(page, quit.x, quit.y);
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('ended'),
                             { timeout: lib.DEADLINE_MS });
  const black = { width: 640, height: 480, rgb: Buffer.alloc(640 * 480 * 3) };
  await lib.waitForPicture(page, black, 'quit');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the pointer maps to picture pixels as on the desktop, to the edge of a control', async () => {
  // "L16" spans picture pixels 448..463 and reacts from 450 on; at scale 2
  // its first reacting pixel is canvas pixels 900 and 901 past the border.
  const { pictures } = lib.expectedScreens(['snap:start', 'L16', 'snap:chosen']);
  const { page, problems } = await shared.openPage(1400, 1000);
  await lib.waitForPicture(page, pictures.start, 'edge-start');
  const at = await lib.pictureGeometry(page);
  assert.equal(at.scale, 2);
  const y = at.y + lib.controlPoint('L16').y * at.scale;
  // Whole CSS pixels: the browser rounds a pointer's position to them.
  const clickCanvas = (x) => page.mouse.click(at.left + x * at.cssPerPixel, at.top + y * at.cssPerPixel);
  const cycles = () => page.evaluate(() => window.zivoloTestCycles);
  const before = await cycles();
  // The last canvas pixel of picture pixel 449: nothing happens.
  await clickCanvas(at.x + 450 * at.scale - 1);
  // A click that misses shows no command; give it time to show one anyway.
  await lib.sleep(500);
  assert.equal(await cycles(), before, 'a click left of the control ran a command');
  await lib.waitForPicture(page, pictures.start, 'edge-missed');
  // The first canvas pixel of picture pixel 450 chooses L16.
  await clickCanvas(at.x + 450 * at.scale);
  await lib.waitForPicture(page, pictures.chosen, 'edge-chosen');
  assert.deepEqual(problems, []);
  await page.close();
});
