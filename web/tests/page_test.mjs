// Browser tests of bandcount.html in Debian's Chromium, headless: data files
// uploaded, populations and loci chosen with the page's controls (mouse and
// keyboard), the downloads compared byte for byte with what the command-line
// tool writes for the same options, the console text (warnings, faults and
// their detail lines) with the tool's, and the heatmap's cells with counts
// worked out by hand. No request may leave the page.
//
//   node tests/page_test.mjs --page build-web/bandcount.html --tool build/bandcount --out build-web/page-test
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {parseArgs} from 'node:util';
import {downloaded, open_page, page_console, run_native, serve_page, set_downloads, start_browser, wait_state} from './browser.mjs';

const {values: options} = parseArgs({options: {
  page: {type: 'string'}, tool: {type: 'string'}, out: {type: 'string'}, only: {type: 'string'},
}});
for (const required of ['page', 'tool', 'out'])
  if (!options[required])
    throw new Error(`--${required} is needed`);
const page_file = path.resolve(options.page);
const tool = path.resolve(options.tool);
const out = path.resolve(options.out);
const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
const example = path.join(repository, 'examples', 'example.txt');
const fixture = (name) => path.join(repository, 'tests', 'fixtures', 'reader', name);
fs.rmSync(out, {recursive: true, force: true});
fs.mkdirSync(out, {recursive: true});
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bandcount-page-test-'));

function data_file(name, text) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, text);
  return file;
}

// Hand-counted: three populations, four loci; P1 scored by nobody at locus
// 3, P2 at loci 2 and 3, P3 at locus 4. CR LF line breaks.
const known = data_file('known.txt', [
  '3 4', 'P1 a 1 0 -1 1', 'P1 b 1 1 -1 0', 'P2 c 0 -1 -1 1', 'P3 d 1 1 1 -1', 'END', ''].join('\r\n'));
const known_cells = { // [present, scored, missing, band_frequency] per population, locus 1 to 4
  P1: [[2, 2, 0, '1.0000'], [1, 2, 0, '0.5000'], [0, 0, 2, ''], [1, 2, 0, '0.5000']],
  P2: [[0, 1, 0, '0.0000'], [0, 0, 1, ''], [0, 0, 1, ''], [1, 1, 0, '1.0000']],
  P3: [[1, 1, 0, '1.0000'], [1, 1, 0, '1.0000'], [1, 1, 0, '1.0000'], [0, 0, 1, '']],
};
const no_loci = data_file('no loci.txt', '2 0\nA i1\nB i2\nB i3\nEND\n');
const quoted = data_file('quoted labels.txt',
  '2 3\n"A,1" i1 1 0 1\n"A,1" i2 0 0 -1\nB\'s i3 1 1 0\nEND\n');

// A case: the data file, then what is done with the page's controls:
//   untick   population labels (their bytes, a character each) unticked
//            by keyboard: Space on the tick box
//   raise    [label, places]: moved up with Alt+Up on its tick box
//   lower    [label, places]: moved down with its button
//   loci     a --loci list typed, or absent for all loci; loci_given the
//            list as the page gives it to the tool, loci_problem what the
//            page says under the field instead of running, enter: Enter
//            in the field converts
//   drop     the file dropped on the page instead of chosen
//   missing  words typed as missing scores before the file is chosen
//   then_missing  words typed as missing scores after a fault in reading
//   read_fault  reading ends on a fault: nothing to choose
//   served   the page from a web server instead of the disk
//   shown    the population labels as the list shows them
//   read     what the page must show as read: [individuals, populations, loci,
//            missing scores] and the population labels in file order
const cases = [
  {name: 'the example, everything', data: example,
   read: [26, 4, 24, 22, ['Alp_North', 'Alp_South', 'Jura', 'Vosges']]},
  {name: 'the example from a web server, loci listed', data: example, served: true, loci: '20-24'},
  {name: 'the example, populations unticked and moved, loci listed', data: example,
   untick: ['Alp_South'], raise: ['Vosges', 2], lower: ['Alp_North', 1], loci: '3,7,10-12,3'},
  {name: 'header declaring other populations (warning)', data: fixture('declared_count_differs.txt'), raise: ['B', 1]},
  {name: 'a score that is no number (fault while reading), then typed as missing', data: fixture('error3_bad_score.txt'),
   read_fault: true, then_missing: 'NA'},
  {name: 'the same score typed as a missing score', data: fixture('error3_bad_score.txt'), missing: 'NA', untick: ['A'],
   read: [3, 2, 3, 1, ['A', 'B']]},
  {name: 'loci with blanks after the commas', data: example, loci: '3, 7', loci_given: '3,7'},
  {name: 'loci with blanks between them, as the dialogue takes them, and Enter', data: example, loci: '3 7 12',
   loci_given: '3,7,12', enter: true},
  {name: 'a locus beyond the file, told under the field before any run', data: example, loci: '3,25',
   loci_problem: /"25": this file has 24 loci \(1-24\)/},
  {name: 'a mistaken locus list, told under the field before any run', data: example, loci: '3,,7',
   loci_problem: /empty item/},
  {name: 'a range that runs backwards, told under the field', data: example, loci: '12-10', loci_problem: /runs backwards/},
  {name: 'labels with a comma and a quote, dropped on the page', data: quoted, drop: true, loci: '3,1',
   read: [3, 2, 3, 1, ['"A,1"', "B's"]]},
  {name: 'hand-counted heatmap', data: known, heatmap: true},
  {name: 'a header of no loci', data: no_loci, untick: ['A']},
  {name: 'labels of bytes that are no UTF-8, given back as they are', data: fixture('high_bytes_in_label.txt'),
   untick: ['\xff\x80'], read: [2, 2, 1, 0, ['\xe9t\xe9', '\xff\x80']], shown: ['\u00e9t\u00e9', '\u00ff\u20ac']},
];

function outputs_of(data_name) {
  const dot = data_name.lastIndexOf('.');
  const base = dot > 0 ? data_name.slice(0, dot) : data_name;
  return {infile: 'infile', bayescan: `${base}_bayescan.txt`, table: `${base}_table.csv`, base};
}

// The options the page must give the tool for a case's choices.
function expected_args(c, data_name, pops_in_file) {
  const o = outputs_of(data_name);
  let order = pops_in_file.slice();
  const move = (label, step) => {
    const i = order.indexOf(label);
    order.splice(i, 1);
    order.splice(i + step, 0, label);
  };
  if (c.raise)
    move(c.raise[0], -c.raise[1]);
  if (c.lower)
    move(c.lower[0], c.lower[1]);
  const ticked = order.filter((label) => !(c.untick || []).includes(label));
  const args = [];
  const as_read = ticked.length === pops_in_file.length && ticked.every((label, i) => label === pops_in_file[i]);
  if (!as_read)
    for (const label of ticked)
      args.push('--pop', {bytes: label});
  if (c.loci)
    args.push('--loci', c.loci_given || c.loci);
  if (args.length === 0)
    args.push('--all');
  return args.concat(missing_args(c), ['-o', 'infile', '--bayescan', o.bayescan, '--table', o.table, data_name]);
}

function missing_args(c) {
  return c.missing ? c.missing.split(' ').flatMap((word) => ['--missing', word]) : [];
}

function reading_args(c, data_name) {
  const o = outputs_of(data_name);
  return ['--all', ...missing_args(c), '-o', '/dev/null', '--table', o.table, data_name];
}

function check_console(shown, native, what) {
  const text = (stream) => shown.filter((s) => stream === 0 || s.stream === stream).map((s) => s.text).join('');
  assert.equal(text(1), native.stdout, `${what}: standard output`);
  assert.equal(text(2), native.stderr, `${what}: standard error`);
  assert.equal(text(0), native.console, `${what}: both streams as a console shows them`);
}

async function choose_file(page, c) {
  if (c.missing)
    await page.type('#missing-tokens', c.missing);
  if (c.drop) {
    const text = fs.readFileSync(c.data, 'latin1');
    await page.evaluate((name, content) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(content, (ch) => ch.charCodeAt(0))], name));
      document.getElementById('drop-zone').dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));
    }, path.basename(c.data), text);
  } else {
    const input = await page.$('#data-file');
    await input.uploadFile(c.data);
  }
}

// The labels as the page keeps them: their bytes, a character each.
async function pop_labels_in_list(page) {
  return page.$$eval('#pop-list input[type=checkbox]', (boxes) => boxes.map((b) => b.dataset.bytes));
}

async function tick_box(page, label) {
  const id = await page.$$eval('#pop-list input[type=checkbox]', (boxes, bytes) =>
    boxes.find((b) => b.dataset.bytes === bytes).id, label);
  return `#${id}`;
}

async function apply_choices(page, c) {
  for (const label of c.untick || []) {
    await page.focus(await tick_box(page, label));
    await page.keyboard.press('Space');
  }
  if (c.raise) {
    await page.focus(await tick_box(page, c.raise[0]));
    for (let i = 0; i < c.raise[1]; ++i) {
      await page.keyboard.down('Alt');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.up('Alt');
    }
    // The tick box keeps the focus as it moves.
    assert.equal(await page.evaluate(() => document.activeElement.dataset.bytes), c.raise[0]);
  }
  if (c.lower) {
    for (let i = 0; i < c.lower[1]; ++i)
      await page.click(`${await tick_box(page, c.lower[0])} ~ button[aria-label$=" down"]`);
  }
  if (c.loci) {
    await page.click('#loci-some');
    await page.type('#loci-list', c.loci);
  }
}

async function check_downloads(page, session, folder, native, names) {
  await set_downloads(session, folder);
  const links = await page.$$eval('#downloads a', (as) => as.map((a) => a.dataset.output));
  assert.deepEqual(links, names, 'the download links');
  for (const name of names) {
    await page.click(`#downloads a[data-output="${name}"]`);
    const bytes = await downloaded(folder, name);
    assert.ok(native.files[name] !== null, `the tool wrote ${name}`);
    assert.ok(bytes.equals(native.files[name]), `${name}: the download is what the tool writes`);
  }
}

async function check_heatmap(page, session, folder) {
  const shown = await page.evaluate(() => bandcount_test.heatmap_cells());
  assert.deepEqual(shown.pops, ['P1', 'P2', 'P3']);
  assert.deepEqual(shown.loci, [1, 2, 3, 4]);
  for (const [row, label] of ['P1', 'P2', 'P3'].entries()) {
    known_cells[label].forEach((expected, column) => {
      assert.deepEqual(shown.cells[row * 4 + column], expected, `the heatmap's cell of ${label} at locus ${column + 1}`);
    });
  }
  // Hovering a cell names its locus, population and counts.
  const box = shown.box;
  const canvas = await page.$('#heatmap');
  await canvas.scrollIntoView();
  const rect = await canvas.boundingBox();
  const hover = async (row, column) => {
    await page.mouse.move(rect.x + box.left + (column + 0.5) * box.cell_width, rect.y + box.top + (row + 0.5) * box.cell_height);
    return page.$eval('#heatmap-tooltip', (tip) => (tip.hidden ? null : tip.textContent));
  };
  assert.equal(await hover(0, 1), 'locus 2 (column 2), population P1: 1 present / 2 scored, band frequency 0.5000');
  assert.equal(await hover(1, 2), 'locus 3 (column 3), population P2: nobody scored (1 missing)');
  // A click tells a cell too; then the arrow keys walk on from it.
  await page.mouse.click(rect.x + box.left + 0.5 * box.cell_width, rect.y + box.top + 0.5 * box.cell_height);
  assert.equal(await page.$eval('#heatmap-cell', (e) => e.textContent),
               'locus 1 (column 1), population P1: 2 present / 2 scored, band frequency 1.0000');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.$eval('#heatmap-cell', (e) => e.textContent),
               'locus 4 (column 4), population P3: nobody scored (1 missing)');
  // The scale reads in grey: its lightness grows all the way from 0 to 1.
  const lightness = await page.evaluate(() => Array.from({length: 101}, (_, i) => {
    const [r, g, b] = heatmap.colour(i / 100).match(/\d+/g).map(Number);
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  }));
  lightness.slice(1).forEach((l, i) => assert.ok(l > lightness[i], `lightness at ${(i + 1) / 100}`));
  // Saved as PNG and SVG.
  await set_downloads(session, folder);
  await page.click('#save-png');
  const png = await downloaded(folder, 'known_heatmap.png');
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  await page.click('#save-svg');
  const svg = (await downloaded(folder, 'known_heatmap.svg')).toString('utf8');
  assert.match(svg, /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/);
  assert.match(svg, />nobody scored</);
  for (const label of ['P1', 'P2', 'P3'])
    assert.match(svg, new RegExp(`>${label}</text>`));
}

async function run_case(browser, c, number) {
  const folder = path.join(out, `case-${number}`);
  const data_name = path.basename(c.data);
  const {page, refused, errors, session} = await open_page(browser, page_file, folder, c.served ? served.url : null);
  await page.setViewport({width: 1280, height: 800});
  // Whether the progress bar shows while the tool runs.
  await page.evaluate(() => {
    const bar = document.getElementById('progress');
    new MutationObserver(() => {
      if (!bar.hidden)
        window.progress_seen = true;
    }).observe(bar, {attributes: true});
  });
  await choose_file(page, c);
  const reading = await wait_state(page, ['read', 'read-fault']);
  assert.equal(await page.evaluate(() => window.progress_seen === true), true, 'the progress bar shown while reading');
  const native_read = run_native(tool, c.data, data_name, reading_args(c, data_name), []);
  check_console(await page_console(page, 'read-console'), native_read, 'reading');
  assert.equal(reading.status, native_read.status, 'the exit status of reading');
  if (c.read_fault) {
    assert.equal(reading.state, 'read-fault');
    // The fault's detail line, on standard error after a message with no line
    // break, is shown on a line of its own.
    if (native_read.stderr !== '')
      assert.ok(await page.$eval('#read-console', (pre) => {
        pre.closest('details').open = true;
        return pre.innerText.includes('\nbandcount: ');
      }),
                'the detail line on a line of its own');
    assert.equal(await page.$eval('#choose-section', (s) => s.hidden), true, 'nothing to choose after a fault');
    if (c.then_missing) {
      // The word typed and the field left: the file is read again with it.
      await page.type('#missing-tokens', c.then_missing);
      await page.keyboard.press('Tab');
      await page.waitForFunction(() => document.body.dataset.state !== 'read-fault');
      const again = await wait_state(page, ['read', 'read-fault']);
      const retried = Object.assign({}, c, {missing: c.then_missing});
      const native_again = run_native(tool, c.data, data_name, reading_args(retried, data_name), []);
      check_console(await page_console(page, 'read-console'), native_again, 'reading again');
      assert.equal(again.status, native_again.status, 'the exit status of reading again');
    }
  } else {
    const pops_in_file = await pop_labels_in_list(page);
    if (c.shown)
      assert.deepEqual(await page.$$eval('#pop-list label', (ls) => ls.map((l) => l.textContent)), c.shown, 'the labels shown');
    if (c.read) {
      const figures = await page.$$eval('#read-figures dd', (dds) => dds.map((dd) => Number(dd.textContent.replace(/,/g, ''))));
      assert.deepEqual(figures, c.read.slice(0, 4), 'individuals, populations, loci and missing scores read');
      assert.deepEqual(pops_in_file, c.read[4], 'the populations in file order');
      assert.equal(await page.$$eval('#read-pops li', (lis) => lis.length), c.read[4].length);
    }
    await apply_choices(page, c);
    if (c.loci)
      assert.match(await page.$eval('#loci-hint', (p) => p.textContent), /\(this file: 1-24\)|\(this file: 1-\d+\)/, 'the known range');
    if (c.loci_problem) {
      assert.match(await page.$eval('#loci-problem', (p) => p.textContent), c.loci_problem, 'the fault under the field');
      await page.click('#convert');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'read', 'no run with a faulty list');
      assert.deepEqual(refused, [], 'requests that left the page');
      assert.deepEqual(errors, [], 'errors in the page');
      await page.close();
      return;
    }
    if (c.enter) {
      await page.focus('#loci-list');
      await page.keyboard.press('Enter');
    } else {
      await page.click('#convert');
    }
    const converted = await wait_state(page, ['converted', 'convert-fault']);
    const args = expected_args(c, data_name, pops_in_file);
    const o = outputs_of(data_name);
    const names = [o.infile, o.bayescan, o.table];
    const native = run_native(tool, c.data, data_name, args, names);
    check_console(await page_console(page, 'result-console'), native, 'converting');
    assert.equal(converted.status, native.status, 'the exit status of the conversion');
    assert.deepEqual(JSON.parse(await page.$eval('#result-command', (p) => p.dataset.args)), args, 'the options given');
    if (native.status === 0)
      await check_downloads(page, session, folder, native, names);
    else
      assert.equal(await page.$$eval('#downloads a', (as) => as.length), 0, 'no download after a fault');
    if (c.heatmap)
      await check_heatmap(page, session, folder);
    if (number === 1) {
      await page.screenshot({path: path.join(out, 'page-after-conversion.png'), fullPage: true});
      // The window as the user sees it after converting, pointing at a cell
      // (the README's picture).
      await page.$eval('#result-section', (section) => section.scrollIntoView({block: 'end'}));
      const {box} = await page.evaluate(() => bandcount_test.heatmap_cells());
      const rect = await (await page.$('#heatmap')).boundingBox();
      await page.mouse.move(rect.x + box.left + 6.5 * box.cell_width, rect.y + box.top + 2.5 * box.cell_height);
      await page.screenshot({path: path.join(out, 'page-result.png')});
      await check_narrow(page);
    }
  }
  assert.deepEqual(refused, [], 'requests that left the page');
  assert.deepEqual(errors, [], 'errors in the page');
  await page.close();
}

// A narrow window: nothing wider than the window but the heatmap's own box.
async function check_narrow(page) {
  await page.setViewport({width: 380, height: 800});
  // The resize event comes with the next frames.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than a narrow window`);
  // The example's heatmap is drawn anew to fit, legend and all.
  const beyond = await page.$eval('#heatmap', (canvas) => canvas.offsetWidth - canvas.parentElement.clientWidth);
  assert.ok(beyond <= 0, `the heatmap is ${beyond} px wider than its box in a narrow window`);
  await page.screenshot({path: path.join(out, 'page-narrow.png'), fullPage: true});
  await page.setViewport({width: 1280, height: 800});
}

// Every control can be named by a screen reader.
async function check_names(browser) {
  const {page} = await open_page(browser, page_file, path.join(out, 'names'));
  await choose_file(page, {data: example});
  await wait_state(page, ['read']);
  await page.click('#convert');
  await wait_state(page, ['converted']);
  const snapshot = await page.accessibility.snapshot({interestingOnly: true});
  const unnamed = [];
  const walk = (node) => {
    if (['button', 'checkbox', 'radio', 'textbox', 'link', 'image', 'application'].includes(node.role) && !node.name)
      unnamed.push(node.role);
    (node.children || []).forEach(walk);
  };
  walk(snapshot);
  assert.deepEqual(unnamed, [], 'controls without a name');
  await page.close();
}

const browser = await start_browser();
const served = await serve_page(page_file);
let failed = 0;
try {
  const selected = cases.filter((c) => !options.only || c.name.includes(options.only));
  for (const [i, c] of selected.entries()) {
    try {
      await run_case(browser, c, i + 1);
      console.log(`ok   ${c.name}`);
    } catch (error) {
      ++failed;
      console.log(`FAIL ${c.name}\n${error.stack}`);
    }
  }
  if (!options.only) {
    try {
      await check_names(browser);
      console.log('ok   every control has a name');
    } catch (error) {
      ++failed;
      console.log(`FAIL every control has a name\n${error.stack}`);
    }
  }
} finally {
  await browser.close();
  served.server.close();
  fs.rmSync(scratch, {recursive: true, force: true});
}
console.log(failed === 0 ? 'all browser tests passed' : `${failed} browser test(s) failed`);
process.exit(failed === 0 ? 0 : 1);
