// The page's speed: a generated data file of about --megabytes MB (10
// populations, 2 % missing scores) chosen in the page, read, then converted
// with all populations and all loci; prints the times the page took and
// checks the downloaded band-count file against the native tool's. With
// --target SECONDS, exits with status 1 when the conversion took longer;
// --screenshot FILE keeps a picture of the heatmap.
//
//   node tests/page_speed.mjs --page build-web/bandcount.html --tool build/bandcount --megabytes 10 --target 2
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {parseArgs} from 'node:util';
import {downloaded, open_page, run_native, set_downloads, start_browser, wait_state} from './browser.mjs';

const {values: options} = parseArgs({options: {
  page: {type: 'string'}, tool: {type: 'string'}, megabytes: {type: 'string', default: '10'},
  loci: {type: 'string', default: '2500'}, target: {type: 'string'}, screenshot: {type: 'string'},
}});
const loci = Number(options.loci);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bandcount-page-speed-'));
const data = path.join(scratch, 'speed.txt');

// Scores of one digit and a blank, -1 for missing: about 2 bytes a score.
function generate(bytes_wanted) {
  const individuals = Math.max(10, Math.round(bytes_wanted / (2 * loci + 16)));
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x80000000;
  };
  const out = fs.openSync(data, 'w');
  fs.writeSync(out, `10 ${loci}\n`);
  for (let i = 0; i < individuals; ++i) {
    const pop = Math.floor((i * 10) / individuals);
    const scores = new Array(loci);
    for (let k = 0; k < loci; ++k) {
      const r = random();
      scores[k] = r < 0.02 ? '-1' : r < 0.5 ? '0' : '1';
    }
    fs.writeSync(out, `pop${pop} ind${i} ${scores.join(' ')}\n`);
  }
  fs.writeSync(out, 'END\n');
  fs.closeSync(out);
  return individuals;
}

const individuals = generate(Number(options.megabytes) * 1e6);
const size = fs.statSync(data).size;
console.log(`data: ${individuals} individuals x ${loci} loci, ${(size / 1e6).toFixed(1)} MB`);
const browser = await start_browser();
let status = 0;
try {
  const {page, session} = await open_page(browser, path.resolve(options.page), scratch);
  const chose = Date.now();
  await (await page.$('#data-file')).uploadFile(data);
  const read = await wait_state(page, ['read', 'read-fault'], 600000);
  const read_seconds = (Date.now() - chose) / 1000;
  if (read.state !== 'read')
    throw new Error(`reading ended with exit status ${read.status}`);
  const clicked = Date.now();
  await page.click('#convert');
  const converted = await wait_state(page, ['converted', 'convert-fault'], 600000);
  const seconds = (Date.now() - clicked) / 1000;
  if (converted.state !== 'converted')
    throw new Error(`the conversion ended with exit status ${converted.status}: ${await page.$eval('#status', (s) => s.textContent)}`);
  const in_page = Number(await page.evaluate(() => document.body.dataset.lastRunSeconds));
  const progress = await page.evaluate(() => document.body.dataset.progressShown || '0');
  const memory = Number(await page.evaluate(() => document.body.dataset.lastRunMemory));
  console.log(`the progress bar moved ${progress} times; the tool's memory at the end of the conversion: ` +
              `${(memory / 2 ** 20).toFixed(0)} MiB`);
  if (options.screenshot) {
    await page.setViewport({width: 1280, height: 800});
    await page.$eval('#heatmap-block', (block) => block.scrollIntoView());
    await page.screenshot({path: options.screenshot});
  }
  console.log(`chosen to read: ${read_seconds.toFixed(2)} s; convert clicked to converted: ${seconds.toFixed(2)} s ` +
              `(the run in the worker as the page timed it: ${in_page.toFixed(2)} s)`);
  const folder = path.join(scratch, 'downloads');
  await set_downloads(session, folder);
  await page.click('#downloads a[data-output="infile"]');
  const bytes = await downloaded(folder, 'infile', 120000);
  const native = run_native(path.resolve(options.tool), data, 'speed.txt', ['--all', 'speed.txt'], ['infile']);
  if (!bytes.equals(native.files.infile)) {
    console.log('the downloaded infile differs from the native tool\'s');
    status = 1;
  }
  if (options.target && seconds > Number(options.target)) {
    console.log(`slower than the target of ${options.target} s`);
    status = 1;
  }
} finally {
  await browser.close();
  fs.rmSync(scratch, {recursive: true, force: true});
}
process.exit(status);
