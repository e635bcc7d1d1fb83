// Helpers of the browser tests: the page served by scripts/serve_web.py,
// Debian's Chromium driven through the DevTools protocol (puppeteer-core), the
// picture read from the canvas, clicks placed on the program's controls, and
// the reference pictures of the desktop build's tools.
//
// Environment: ZIVOLO_SITE (the built page), ZIVOLO_BUILD (a desktop build
// tree with start_screen_ppm, tests/e2e/expected_screens and
// tests/analyze_tones), CHROMIUM (default /usr/bin/chromium), WEB_ARTIFACTS
// (where pictures and recordings of a failure are kept).
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const ROOT = path.resolve(__dirname, '..', '..');
const SITE = process.env.ZIVOLO_SITE || path.join(ROOT, 'build-web', 'site');
const BUILD = process.env.ZIVOLO_BUILD || path.join(ROOT, 'build');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const ARTIFACTS = process.env.WEB_ARTIFACTS || path.join(ROOT, 'build-web', 'artifacts');
// A loaded machine may be slow; a person would wait this long for a picture.
const DEADLINE_MS = 30000;
const POLL_MS = 50;

const WIDTH = 640;
const HEIGHT = 480;

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function tool(relative) {
  const file = path.join(BUILD, relative);
  assert.ok(fs.existsSync(file), `missing ${file}: build the desktop tree first (tests/web/run.sh)`);
  return file;
}

function keep(name, data) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, name);
  fs.writeFileSync(file, data);
  return file;
}

// --- Pictures ---------------------------------------------------------------
// A picture is { width, height, rgb: Buffer } with 3 bytes a pixel.
function readPpm(file) {
  const data = fs.readFileSync(file);
  const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(data.subarray(0, 64).toString('latin1'));
  assert.ok(header, `${file} is not a binary PPM`);
  const width = Number(header[1]);
  const height = Number(header[2]);
  const rgb = data.subarray(header[0].length, header[0].length + width * height * 3);
  assert.equal(rgb.length, width * height * 3, `${file} is short`);
  return { width, height, rgb };
}

function ppmBytes(picture) {
  return Buffer.concat([Buffer.from(`P6\n${picture.width} ${picture.height}\n255\n`), picture.rgb]);
}

function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return a.width * a.height;
  let count = 0;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) {
      ++count;
    }
  }
  return count;
}

// Every pixel of `big` is a scale x scale block of one colour of `small`.
function blocksDiffering(big, small, scale) {
  let count = 0;
  for (let y = 0; y < big.height; ++y) {
    for (let x = 0; x < big.width; ++x) {
      const b = (y * big.width + x) * 3;
      const s = (Math.floor(y / scale) * small.width + Math.floor(x / scale)) * 3;
      if (big.rgb[b] !== small.rgb[s] || big.rgb[b + 1] !== small.rgb[s + 1] ||
          big.rgb[b + 2] !== small.rgb[s + 2]) {
        ++count;
      }
    }
  }
  return count;
}

function startScreen() {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-')), 'start.ppm');
  execFileSync(tool('start_screen_ppm'), [file]);
  return readPpm(file);
}

// expectedScreens(steps): runs the desktop core on the scripted steps (see
// tests/e2e/expected_screens.cpp) and returns its pictures by snap name.
function expectedScreens(steps) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-web-expected-'));
  execFileSync(tool('tests/e2e/expected_screens'), [path.join(dir, 'song.txt'), dir, ...steps]);
  const pictures = {};
  for (const step of steps) {
    if (step.startsWith('snap:')) pictures[step.slice(5)] = readPpm(path.join(dir, `${step.slice(5)}.ppm`));
  }
  return { pictures, songFile: path.join(dir, 'song.txt') };
}

// --- The server and the browser ---------------------------------------------
async function startServer() {
  assert.ok(fs.existsSync(path.join(SITE, 'index.html')), `no page in ${SITE}: run scripts/build-web.sh`);
  const server = spawn('/usr/bin/python3', [path.join(ROOT, 'scripts', 'serve_web.py'), SITE, '0'],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = /(http:\/\/\S+)/.exec(text);
      if (found) resolve(found[1]);
    });
    server.on('exit', (code) => reject(new Error(`the page server ended (${code})`)));
  });
  return { url, stop: () => server.kill() };
}

async function launchBrowser() {
  assert.ok(fs.existsSync(CHROMIUM), `${CHROMIUM} is missing (apt-get install chromium)`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zivolo-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args,
                                           protocolTimeout: 120000 });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page in a viewport of the given size (CSS pixels)
// and waits for the program's first frame. `before` runs on every new
// document before the page's own scripts (the test's recorder, say).
async function openPage(browser, url, width, height, before, deviceScaleFactor = 1) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  await page.setViewport({ width, height, deviceScaleFactor });
  if (before) await page.evaluateOnNewDocument(before);
  // Counts the pointer's hide-and-show cycles: the program hides the pointer
  // when a click hits a control and shows it when the command is done.
  await page.evaluateOnNewDocument(() => {
    window.zivoloTestCycles = 0;
    document.addEventListener('DOMContentLoaded', () => {
      const canvas = document.getElementById('screen');
      // Both changes may come in one task, so each record's old value tells.
      new MutationObserver((records) => {
        for (const record of records) {
          if ((record.oldValue || '').includes('none')) ++window.zivoloTestCycles;
        }
      }).observe(canvas, { attributes: true, attributeFilter: ['style'], attributeOldValue: true });
    });
  });
  await page.goto(url);
  return { page, problems };
}

// The picture's place on the canvas as the program places it (canvas pixels:
// x, y, pictureWidth, pictureHeight; scale, the whole scale when not smooth),
// the canvas's size and where it is on the page (CSS pixels).
async function pictureGeometry(page) {
  // The program places the picture once it has started.
  await page.waitForFunction(() => window.zivoloPlacement && window.zivoloPlacement() !== null,
                             { timeout: DEADLINE_MS });
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const bounds = canvas.getBoundingClientRect();
    const at = window.zivoloPlacement();
    return { left: bounds.left, top: bounds.top, cssPerPixel: bounds.width / canvas.width,
             cssPerPixelY: bounds.height / canvas.height,
             x: at.x, y: at.y, pictureWidth: at.width, pictureHeight: at.height,
             scale: at.wholeScale, smooth: at.smooth, width: canvas.width, height: canvas.height };
  });
}

// The canvas's pixels (its whole backing store) as a picture.
async function canvasPicture(page, region) {
  const data = await page.evaluate((r) => {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const x = r ? r.x : 0;
    const y = r ? r.y : 0;
    const width = r ? r.width : canvas.width;
    const height = r ? r.height : canvas.height;
    const rgba = context.getImageData(x, y, width, height).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 4) {
      text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    }
    return { width, height, rgb: btoa(text) };
  }, region || null);
  return { width: data.width, height: data.height, rgb: Buffer.from(data.rgb, 'base64') };
}

// The 640 x 480 picture as the canvas shows it at a whole scale, one pixel
// per block (the top-left pixel of each), and the picture's region as drawn
// (at any scale).
async function shownPicture(page) {
  const at = await pictureGeometry(page);
  const drawn = await canvasPicture(page, { x: at.x, y: at.y, width: at.pictureWidth,
                                            height: at.pictureHeight });
  const rgb = Buffer.alloc(WIDTH * HEIGHT * 3);
  if (!at.smooth) {
    for (let y = 0; y < HEIGHT; ++y) {
      for (let x = 0; x < WIDTH; ++x) {
        drawn.rgb.copy(rgb, (y * WIDTH + x) * 3,
                       ((y * at.scale) * drawn.width + x * at.scale) * 3,
                       ((y * at.scale) * drawn.width + x * at.scale) * 3 + 3);
      }
    }
  }
  return { picture: { width: WIDTH, height: HEIGHT, rgb }, drawn, at };
}

// `expected` (640 x 480) as the browser draws it scaled smoothly to the
// placement `at`: square pixels at the whole scale, then bilinear down.
async function smoothlyScaled(page, expected, at) {
  const rgb = await page.evaluate((source, at) => {
    const bytes = atob(source);
    const rgba = new Uint8ClampedArray(640 * 480 * 4);
    for (let i = 0; i < 640 * 480; ++i) {
      rgba[4 * i] = bytes.charCodeAt(3 * i);
      rgba[4 * i + 1] = bytes.charCodeAt(3 * i + 1);
      rgba[4 * i + 2] = bytes.charCodeAt(3 * i + 2);
      rgba[4 * i + 3] = 255;
    }
    const canvas = (width, height) => {
      const made = document.createElement('canvas');
      made.width = width;
      made.height = height;
      return [made, made.getContext('2d', { alpha: false })];
    };
    const [picture, pictureContext] = canvas(640, 480);
    pictureContext.putImageData(new ImageData(rgba, 640, 480), 0, 0);
    const [big, bigContext] = canvas(640 * at.scale, 480 * at.scale);
    bigContext.imageSmoothingEnabled = false;
    bigContext.drawImage(picture, 0, 0, big.width, big.height);
    // On a canvas of the page's canvas's size, at the same place.
    const [out, outContext] = canvas(at.width, at.height);
    outContext.imageSmoothingEnabled = true;
    outContext.imageSmoothingQuality = 'low';
    outContext.drawImage(big, at.x, at.y, at.pictureWidth, at.pictureHeight);
    const data = outContext.getImageData(at.x, at.y, at.pictureWidth, at.pictureHeight).data;
    let text = '';
    for (let i = 0; i < data.length; i += 4) text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    return btoa(text);
  }, expected.rgb.toString('base64'), at);
  return { width: at.pictureWidth, height: at.pictureHeight, rgb: Buffer.from(rgb, 'base64') };
}

// Polls the canvas until it shows `expected` (a 640 x 480 picture): pixel
// for pixel at a whole scale, or as the browser scales it smoothly.
async function waitForPicture(page, expected, name) {
  const deadline = Date.now() + DEADLINE_MS;
  let differing = -1;
  let shown = null;
  let wanted = expected;
  while (Date.now() < deadline) {
    const seen = await shownPicture(page);
    if (seen.at.smooth) {
      shown = seen.drawn;
      wanted = await smoothlyScaled(page, expected, seen.at);
    } else {
      shown = seen.picture;
      wanted = expected;
    }
    differing = differingPixels(shown, wanted);
    if (differing === 0) return seen.at.smooth ? expected : seen.picture;
    await sleep(POLL_MS);
  }
  keep(`${name}-actual.ppm`, ppmBytes(shown));
  keep(`${name}-expected.ppm`, ppmBytes(wanted));
  assert.fail(`the canvas never showed ${name}: ${differing} pixels differ (kept in ${ARTIFACTS})`);
}

// --- Controls -----------------------------------------------------------------
// Every clickable control as [column, row, width, height] in text cells, as
// the screen layout places them (the same table as tests/e2e/lib.sh).
const CONTROL_CELLS = {
  'QUIT': [74, 2, 4, 1], 'START SONG': [1, 28, 10, 1], 'PLAY': [12, 28, 4, 1],
  'STOP': [17, 28, 4, 1], '<<': [22, 28, 2, 1], '>>': [25, 28, 2, 1], 'CLEAR': [28, 28, 5, 1],
  'BACK': [34, 28, 5, 1], 'EXPORT SONG': [66, 4, 11, 1], 'CLEAR SONG': [66, 6, 11, 1],
  'LOAD SONG': [66, 8, 9, 1], 'L1 ': [45, 19, 2, 1], 'L2 ': [48, 19, 2, 1], 'L4 ': [51, 19, 2, 1],
  'L8 ': [54, 19, 2, 1], 'L16': [57, 19, 2, 1], 'P1  ': [15, 19, 2, 1], 'P2  ': [18, 19, 2, 1],
  'P4  ': [21, 19, 2, 1], 'P8  ': [24, 19, 2, 1], 'P16 ': [27, 19, 2, 1],
};
for (let octave = 1; octave <= 3; ++octave) {
  [...'CDEFGAB'].forEach((letter, position) => {
    const column = 2 + 21 * (octave - 1) + 3 * position;
    CONTROL_CELLS[`o${octave}${letter} `] = [column, 20, 2, 7];
    if ('CDFGA'.includes(letter)) CONTROL_CELLS[`o${octave}${letter}+`] = [column + 1, 20, 2, 4];
  });
}

// A picture pixel the control reacts to: its middle, below the black keys
// for a white key.
function controlPoint(caption) {
  const cells = CONTROL_CELLS[caption];
  assert.ok(cells, `no control "${caption}"`);
  const [column, row, width, height] = cells;
  const left = column * 8 - 8;
  const top = row * 16 - 16;
  return { x: left + width * 4 + 1, y: height === 7 ? 400 : top + height * 8 + 1 };
}

// The page position (CSS pixels) of the canvas pixel under the middle of
// picture pixel (x, y).
async function canvasPointOf(page, x, y) {
  const at = await pictureGeometry(page);
  const canvasX = at.x + Math.floor((x + 0.5) * at.pictureWidth / WIDTH);
  const canvasY = at.y + Math.floor((y + 0.5) * at.pictureHeight / HEIGHT);
  // Whole pixels: the browser rounds a pointer's position to them.
  return { x: at.left + canvasX * at.cssPerPixel, y: at.top + canvasY * at.cssPerPixelY };
}

// Presses and releases the left button over picture pixel (x, y), in the
// middle of the canvas pixels that show it.
async function clickPixel(page, x, y) {
  const point = await canvasPointOf(page, x, y);
  await page.mouse.click(point.x, point.y);
}

// Clicks a control and waits until its command is done (the pointer hidden
// and shown again), so the next click cannot fall into the command.
async function clickControl(page, caption) {
  const before = await page.evaluate(() => window.zivoloTestCycles);
  const point = controlPoint(caption);
  await clickPixel(page, point.x, point.y);
  const deadline = Date.now() + DEADLINE_MS;
  while (Date.now() < deadline) {
    if (await page.evaluate(() => window.zivoloTestCycles) > before) return;
    await sleep(POLL_MS);
  }
  assert.fail(`"${caption}" at (${point.x}, ${point.y}): its command never finished`);
}

// Drops a file of `bytes` (a Buffer) named `name` on the page, as a file
// manager would.
async function dropFile(page, name, bytes) {
  await page.evaluate((fileName, base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], fileName));
    document.getElementById('screen').dispatchEvent(
        new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, name, bytes.toString('base64'));
}

// One server and one browser for a test file: started before its first test,
// closed after its last. The fields are there once the tests run; openPage
// opens the served page in that browser.
function serverAndBrowser() {
  const { after, before } = require('node:test');
  const shared = {
    server: null,
    chromium: null,
    openPage: (...rest) => openPage(shared.chromium.browser, shared.server.url, ...rest),
  };
  before(async () => {
    shared.server = await startServer();
    shared.chromium = await launchBrowser();
  });
  after(async () => {
    if (shared.chromium) await shared.chromium.close();
    if (shared.server) shared.server.stop();
  });
  return shared;
}

// A link to the page at `url` holding the song `bytes` in its fragment,
// each byte but letters, digits and -._~ escaped (written here from the
// format, not by the page's code).
function songLink(url, bytes) {
  let text = '';
  for (const byte of bytes) {
    const c = String.fromCharCode(byte);
    text += /[A-Za-z0-9._~-]/.test(c) ? c : `%${byte.toString(16).padStart(2, '0')}`;
  }
  return `${url}#song=${text}`;
}

module.exports = {
  ARTIFACTS, BUILD, DEADLINE_MS, HEIGHT, POLL_MS, ROOT, SITE, WIDTH,
  blocksDiffering, canvasPicture, canvasPointOf, clickControl, clickPixel, controlPoint,
  differingPixels, dropFile, expectedScreens, keep, launchBrowser, openPage, pictureGeometry, ppmBytes,
  readPpm, shownPicture, smoothlyScaled, serverAndBrowser, sleep, songLink, startScreen, startServer, tool,
  waitForPicture,
};
