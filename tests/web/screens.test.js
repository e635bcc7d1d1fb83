// The picture on screens of many sizes and densities: all of it on screen,
// as large as the placement rule makes it, crisp (square blocks at a whole
// scale; where it is scaled smoothly, each edge soft over one device pixel
// at most), and a tap of a finger at a key's centre enters that key.
// Screenshots of each are kept in the artifacts.
'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const lib = require('./lib');

const shared = lib.serverAndBrowser();

// Viewports in CSS pixels, and what the picture must be in them, in device
// pixels: where a window wider than 16:10 has the bar beside the picture,
// the picture takes the whole height (at scale 2 in 970, smoothly scaled in
// the others, where scale 1 would fill too little); a 4:3 window has the bar
// above it.
const SCREENS = [
  { width: 1920, height: 970, density: 1, whole: 2, pictureHeight: 960 },
  { width: 1536, height: 730, density: 1.25, pictureHeight: 913 },
  { width: 1280, height: 600, density: 1.5, pictureHeight: 900 },
  { width: 844, height: 390, density: 3, phone: true, pictureHeight: 1170 },
  { width: 600, height: 450, density: 1 },
];

// Every pixel of `drawn` (the picture's region, scaled smoothly to its size)
// is the colour of the source pixel under its centre, unless its own square
// holds an edge between two source pixels; there it lies between the colours
// that meet. So no edge is soft over more than the one pixel it crosses.
function smoothFaults(drawn, source) {
  const faults = [];
  const edgeIn = (at, size, pictureSize) => {
    // Source pixels under the square's left and right (or top and bottom).
    const first = Math.floor((at * pictureSize) / size);
    const last = Math.ceil(((at + 1) * pictureSize) / size) - 1;
    return [first, Math.min(last, pictureSize - 1)];
  };
  for (let y = 0; y < drawn.height; ++y) {
    const [top, bottom] = edgeIn(y, drawn.height, source.height);
    const centreY = Math.floor(((y + 0.5) * source.height) / drawn.height);
    for (let x = 0; x < drawn.width; ++x) {
      const [left, right] = edgeIn(x, drawn.width, source.width);
      const centreX = Math.floor(((x + 0.5) * source.width) / drawn.width);
      const d = (y * drawn.width + x) * 3;
      const pixel = (sx, sy) => source.rgb.subarray((sy * source.width + sx) * 3, (sy * source.width + sx) * 3 + 3);
      const under = pixel(centreX, centreY);
      const same = [0, 1, 2].every((c) => drawn.rgb[d + c] === under[c]);
      if (same) continue;
      if (left === right && top === bottom) {
        faults.push(`(${x}, ${y}) is not the colour of its source pixel (${centreX}, ${centreY})`);
        continue;
      }
      for (let c = 0; c < 3; ++c) {
        const values = [];
        for (let sy = top; sy <= bottom; ++sy) for (let sx = left; sx <= right; ++sx) values.push(pixel(sx, sy)[c]);
        if (drawn.rgb[d + c] < Math.min(...values) || drawn.rgb[d + c] > Math.max(...values)) {
          faults.push(`(${x}, ${y}) is outside the colours of the edge it holds`);
          break;
        }
      }
    }
  }
  return faults;
}

for (const screen of SCREENS) {
  const name = `${screen.width}x${screen.height}@${screen.density}`;
  test(`${name}: the whole picture on screen, crisp, and a tap on a key's centre enters it`, async () => {
    const { pictures } = lib.expectedScreens(['snap:start', 'o2C+', 'snap:entered']);
    const browser = shared.chromium.browser;
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.setViewport({ width: screen.width, height: screen.height, deviceScaleFactor: screen.density,
                             isMobile: Boolean(screen.phone), hasTouch: true,
                             isLandscape: screen.width > screen.height });
    await page.evaluateOnNewDocument(() => {
      window.zivoloTestCycles = 0;
    });
    await page.goto(shared.server.url);
    await lib.waitForPicture(page, pictures.start, `screens-${name}`);
    const at = await lib.pictureGeometry(page);
    const stage = await page.$eval('#stage', (element) => {
      const bounds = element.getBoundingClientRect();
      return { left: bounds.left, top: bounds.top, right: bounds.right, bottom: bounds.bottom };
    });
    const css = { left: at.left + at.x * at.cssPerPixel, top: at.top + at.y * at.cssPerPixelY,
                  width: at.pictureWidth * at.cssPerPixel, height: at.pictureHeight * at.cssPerPixelY };
    console.log(`${name}: the picture is ${css.width.toFixed(1)} x ${css.height.toFixed(1)} CSS px ` +
                `(${at.pictureWidth} x ${at.pictureHeight} device px, ` +
                `${at.smooth ? `smoothly from scale ${at.scale}` : `scale ${at.scale}`}) at ` +
                `${css.left.toFixed(1)}, ${css.top.toFixed(1)}`);
    await page.screenshot({ path: lib.keep(`screens-${name}.png`, '') });

    // All of it on screen, inside the stage, and as large as the rule says.
    const slack = 0.01;
    assert.ok(css.left >= -slack && css.top >= -slack && css.left + css.width <= screen.width + slack &&
              css.top + css.height <= screen.height + slack, `${name}: the picture is cut off`);
    assert.ok(css.left >= stage.left - slack && css.top >= stage.top - slack &&
              css.left + css.width <= stage.right + slack && css.top + css.height <= stage.bottom + slack,
              `${name}: the picture leaves its stage`);
    assert.equal(at.smooth, screen.whole === undefined, `${name}: ${at.smooth ? 'smooth' : 'whole'}`);
    if (screen.whole !== undefined) assert.equal(at.scale, screen.whole);
    if (screen.pictureHeight !== undefined) assert.equal(at.pictureHeight, screen.pictureHeight);
    // Smoothly scaled, it fills its stage one way or the other.
    if (at.smooth) {
      assert.ok(at.pictureWidth === at.width || at.pictureHeight === at.height,
                `${name}: ${at.pictureWidth} x ${at.pictureHeight} on ${at.width} x ${at.height}`);
    }

    const shown = await lib.shownPicture(page);
    if (at.smooth) {
      const faults = smoothFaults(shown.drawn, pictures.start);
      assert.deepEqual(faults.slice(0, 5), [], `${name}: ${faults.length} pixels are not crisp`);
    } else {
      assert.equal(lib.blocksDiffering(shown.drawn, pictures.start, at.scale), 0, 'pixels are whole blocks');
    }

    // A finger at the centre of the black key o2C+ (the narrowest) enters it.
    const key = lib.controlPoint('o2C+');
    const point = await lib.canvasPointOf(page, key.x, key.y);
    await page.touchscreen.tap(point.x, point.y);
    await lib.waitForPicture(page, pictures.entered, `screens-${name}-tap`);
    assert.deepEqual(problems, []);
    await page.close();
  });
}
