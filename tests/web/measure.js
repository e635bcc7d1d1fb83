// Measures the web page's costs, for the notes (not a test):
//   - the whole download (every file of the page) gzip-compressed, and the
//     part the first frame waits for (the files fetched before it),
//   - the time from the start of navigation to the first frame of the start
//     screen on the canvas, and with a long link the time until its song is
//     loaded,
//   - the CPU the browser's processes spend in 10 s with a blank page, and
//     with the page idle at the start screen, before and after the first
//     click has started its sound (which rests after two silent seconds).
//
//   node tests/web/measure.js      (after scripts/build-web.sh; ZIVOLO_BUILD
//                                   names the desktop build tree)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const lib = require('./lib');

const IDLE_SECONDS = 10;
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK']).toString());

function downloadSize(names = fs.readdirSync(lib.SITE)) {
  let raw = 0;
  let compressed = 0;
  for (const name of names) {
    const data = fs.readFileSync(path.join(lib.SITE, name));
    raw += data.length;
    compressed += zlib.gzipSync(data, { level: 9 }).length;
  }
  return { raw, compressed };
}

// CPU ticks (user + system) of `root` and all its descendants.
function treeTicks(root) {
  let total = 0;
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop();
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += Number(fields[11]) + Number(fields[12]);
      const children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim();
      if (children) pending.push(...children.split(' ').map(Number));
    } catch (error) {
      // The process ended meanwhile.
    }
  }
  return total;
}

async function idleCpu(pid) {
  const before = treeTicks(pid);
  await lib.sleep(IDLE_SECONDS * 1000);
  return (treeTicks(pid) - before) / TICKS_PER_SECOND / IDLE_SECONDS;
}

async function main() {
  const size = downloadSize();
  console.log(`download: ${size.raw} bytes, ${size.compressed} bytes gzip -9`);
  const server = await lib.startServer();
  const chromium = await lib.launchBrowser();
  try {
    const expected = lib.startScreen();
    // Watches the canvas from the first moment of the page, for this
    // measurement only: the time of the first frame that shows the picture.
    const watch = () => {
      // When the program first hands the page a frame: what was asked for
      // before then is what the first frame waits for.
      const wrap = () => {
        const module = window.Module;
        if (module && module.zivoloPresent && !module.zivoloPresentWatched) {
          const present = module.zivoloPresent;
          module.zivoloPresentWatched = true;
          module.zivoloPresent = (...rest) => {
            if (window.zivoloFirstPresentMs === undefined) window.zivoloFirstPresentMs = performance.now();
            return present(...rest);
          };
          return;
        }
        requestAnimationFrame(wrap);
      };
      requestAnimationFrame(wrap);
      const look = () => {
        const canvas = document.getElementById('screen');
        if (canvas) {
          const pixel = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          if (pixel.some((value, i) => i % 4 !== 3 && value !== 0)) {
            window.zivoloFirstFrameMs = performance.now();
            return;
          }
        }
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    };
    const loads = [];
    for (let run = 0; run < 5; ++run) {
      const { page } = await lib.openPage(chromium.browser, server.url, 800, 600, watch);
      await page.waitForFunction(() => window.zivoloFirstFrameMs !== undefined, { timeout: 30000 });
      loads.push(await page.evaluate(() => window.zivoloFirstFrameMs));
      if (run === 0) {
        // The files asked for before the program's first frame, by their
        // names in the site; the browser's own fetches of the tab's icon and
        // the manifest hold up nothing.
        const fetched = await page.evaluate(() => performance.getEntriesByType('resource')
          .filter((entry) => entry.startTime < window.zivoloFirstPresentMs)
          .map((entry) => new URL(entry.name).pathname.split('/').pop()));
        const names = [...new Set(['index.html', ...fetched])].filter((name) =>
          fs.existsSync(path.join(lib.SITE, name)) && !/^icon-\d+\.png$|^manifest\.webmanifest$/.test(name));
        const first = downloadSize(names);
        console.log(`  ${names.join(' ')}`);
        console.log(`what the first frame waits for: ${names.length} files, ${first.raw} bytes, ` +
                    `${first.compressed} bytes gzip -9`);
      }
      await lib.waitForPicture(page, expected, 'measure-start');
      await page.close();
    }
    console.log(`first frame after navigation start: ${loads.map((ms) => ms.toFixed(0)).join(', ')} ms`);

    // A link of about 1 MB (1000 slots of a long entry): the picture first,
    // the song after.
    const entry = '%22' + 'L16o2C'.repeat(150) + '%22%0D%0A';
    const longLink = `${server.url}#song=${entry.repeat(1000)}`;
    const context = await chromium.browser.createBrowserContext();
    const { page: linked } = await lib.openPage(context, longLink, 800, 600, watch);
    await linked.waitForFunction(() => window.zivoloFirstFrameMs !== undefined, { timeout: 30000 });
    await linked.waitForFunction(() => /is loaded|unchanged/.test(document.getElementById('message').textContent),
                                 { timeout: 60000 });
    const linkedAt = await linked.evaluate(() => [window.zivoloFirstFrameMs, performance.now()]);
    console.log(`a ${(longLink.length / 1e6).toFixed(1)} MB link: first frame at ${linkedAt[0].toFixed(0)} ms, ` +
                `the song loaded by ${linkedAt[1].toFixed(0)} ms`);
    await context.close();

    const pid = chromium.browser.process().pid;
    const blank = await chromium.browser.newPage();
    console.log(`a blank page, for comparison: ${(100 * await idleCpu(pid)).toFixed(1)} % of a core`);
    await blank.close();
    const { page } = await lib.openPage(chromium.browser, server.url, 800, 600);
    await lib.waitForPicture(page, expected, 'measure-idle');
    console.log(`idle at the start screen: ${(100 * await idleCpu(pid)).toFixed(1)} % of a core`);
    await lib.clickControl(page, 'o2C ');
    console.log(`the 10 s after the first click (a note, then rest): ${(100 * await idleCpu(pid)).toFixed(1)} % of a core`);
    console.log(`idle after that: ${(100 * await idleCpu(pid)).toFixed(1)} % of a core`);
  } finally {
    await chromium.close();
    server.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
