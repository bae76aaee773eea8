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
// Hand-worked, over all five individuals: locus 1 all present and 3 all
// absent (monomorphic), 2 and 6 band frequency 3/5, 4 3/4 with 1 of 5
// missing (a share of 0.2), 5 scored in P3 alone (monomorphic).
const markers = data_file('markers.txt', [
  '3 6 AAC_83 AAC_85 AAG_101 AAG_120 ACT_90 ACT_95', 'P1 a 1 1 0 1 -1 1', 'P1 b 1 0 0 1 -1 0', 'P2 c 1 1 0 0 -1 1',
  'P2 d 1 0 0 -1 -1 1', 'P3 e 1 1 0 1 1 0', 'END', ''].join('\n'));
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
  {name: 'marker names, and the filters at their boundaries: a frequency and a missing share exactly at the limit kept',
   data: markers, filters: [['filter-monomorphic'], ['filter-min-freq', '0.6'], ['filter-max-freq', '0.7'], ['filter-max-missing', '0.2']],
   markers: ['AAC_85', 'ACT_95']},
  {name: 'a population never scored at a locus, with the other populations chosen', data: markers, untick: ['P3'],
   filters: [['filter-min-scored', '1']], markers: ['AAC_83', 'AAC_85', 'AAG_101', 'AAG_120', 'ACT_95']},
  {name: 'the filters off: every locus kept, the locus table among the downloads', data: markers,
   markers: ['AAC_83', 'AAC_85', 'AAG_101', 'AAG_120', 'ACT_90', 'ACT_95']},
  {name: 'a filter value beyond 0 to 1, told under the filters before any run', data: markers,
   filters: [['filter-max-missing', '1.5']], filter_problem: /"1\.5" for share of missing scores above: a number from 0 to 1/},
  {name: 'a lowest band frequency above the highest, told before any run', data: markers,
   filters: [['filter-min-freq', '0.5'], ['filter-max-freq', '0.4']], filter_problem: /\(0\.5\) is above the highest \(0\.4\)/},
  {name: 'a header of no loci', data: no_loci, untick: ['A']},
  {name: 'labels of bytes that are no UTF-8, given back as they are', data: fixture('high_bytes_in_label.txt'),
   untick: ['\xff\x80'], read: [2, 2, 1, 0, ['\xe9t\xe9', '\xff\x80']], shown: ['\u00e9t\u00e9', '\u00ff\u20ac']},
];

function outputs_of(data_name) {
  const dot = data_name.lastIndexOf('.');
  const base = dot > 0 ? data_name.slice(0, dot) : data_name;
  return {infile: 'infile', bayescan: `${base}_bayescan.txt`, table: `${base}_table.csv`, loci: `${base}_loci.csv`, base};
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
  for (const [id, value] of c.filters || [])
    args.push(filter_options[id], ...(value === undefined ? [] : [value]));
  return args.concat(missing_args(c), ['-o', 'infile', '--bayescan', o.bayescan, '--table', o.table,
                                       '--locus-table', o.loci, data_name]);
}

const filter_options = {'filter-monomorphic': '--drop-monomorphic', 'filter-min-freq': '--min-band-freq',
                        'filter-max-freq': '--max-band-freq', 'filter-max-missing': '--max-missing',
                        'filter-min-scored': '--min-scored'};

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
  for (const [id, value] of c.filters || []) {
    if (value === undefined) {
      await page.click(`#${id}`);
    } else {
      await page.click(`#${id}-value`, {clickCount: 3});
      await page.type(`#${id}-value`, value);
      assert.equal(await page.$eval(`#${id}`, (box) => box.checked), true, 'a value typed ticks its filter');
    }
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
    const [r, g, b] = bandcount_test.colour(i / 100).match(/\d+/g).map(Number);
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

// The heatmap's axis names the kept loci's markers, and so does its tooltip.
async function check_markers(page, markers) {
  const shown = await page.evaluate(() => bandcount_test.heatmap_cells());
  assert.deepEqual(shown.markers, markers, 'the markers of the kept loci');
  const canvas = await page.$('#heatmap');
  await canvas.scrollIntoView();
  const rect = await canvas.boundingBox();
  const box = shown.box;
  await page.mouse.move(rect.x + box.left + 1.5 * box.cell_width, rect.y + box.top + 0.5 * box.cell_height);
  assert.match(await page.$eval('#heatmap-tooltip', (t) => t.textContent), new RegExp(`^locus \\d+ ${markers[1]} \\(column 2\\)`));
  const svg = await page.evaluate(() => bandcount_test.heatmap_svg());
  for (const marker of markers)
    assert.match(svg, new RegExp(`transform="rotate\\(-90 [0-9.]+ [0-9.]+\\)">${marker}</text>`), `${marker} on the axis`);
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
    if (c.loci_problem || c.filter_problem) {
      const [where, expected] = c.loci_problem ? ['#loci-problem', c.loci_problem] : ['#filter-problem', c.filter_problem];
      assert.match(await page.$eval(where, (p) => p.textContent), expected, 'the fault under the field');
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
    const names = [o.infile, o.bayescan, o.table, o.loci];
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
    if (c.markers)
      await check_markers(page, c.markers);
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

// --- what the page tells: one scenario a row, each run in a wide and a narrow window -----

const split = data_file('split.txt', '2 3\nA a 1 0 1\nA b 0 0 1\nB c 1 1 0\nA d 1 1 1\nA e 0 1 1\nA f 1 0 0\nEND\n');
const warned = data_file('warned.txt', '3 4\nA a 1 0 2 1\nA b 1 1\nB c 1 1 0 1\nB d 2 2 2 2\nLEGEND x 1 1 1 1\nC e 1 1 1 1\nEND\n');
const many_pops = data_file('many pops.txt', `45 2\n${Array.from({length: 45}, (_, i) => `P${i + 1} i${i} 1 0`).join('\n')}\nEND\n`);
const long_label = 'x'.repeat(300 * 1024);
const huge_label = data_file('huge label.txt', `2 2\n${long_label} a 1 0\n${long_label} b 0 0\nB c 1 1\nEND\n`);
const control_label = data_file('control label.txt', '2 2\nA\x01\x02 a 1 0\nB c 1 1\nEND\n');
const long_name = data_file(`${'a_long_name_of_a_data_file_'.repeat(3)}from_a_field_season.txt`, fs.readFileSync(example));
const wide_labels = data_file('wide labels.txt',
  `2 30\n${'Population_with_a_very_long_label_from_the_sampling_sheet'} a ${'1 '.repeat(29)}0\nB c ${'0 '.repeat(29)}1\nEND\n`);

async function fresh_page(browser, width, name) {
  const opened = await open_page(browser, page_file, path.join(out, name));
  await opened.page.setViewport({width, height: 800});
  return opened;
}

async function upload(page, file) {
  await (await page.$('#data-file')).uploadFile(file);
}

async function read_state(page) {
  return (await wait_state(page, ['read', 'read-fault'])).state;
}

const text_of = (page, selector) => page.$eval(selector, (e) => e.textContent);

// Converts with the page's controls and compares every download with the
// native tool's run of the options the page gave.
let compared = 0;
async function convert_and_compare(page, session, folder, data, data_name = path.basename(data)) {
  folder = path.join(folder, `conversion-${++compared}`);
  await page.click('#convert');
  const converted = await wait_state(page, ['converted', 'convert-fault']);
  const args = JSON.parse(await page.$eval('#result-command', (p) => p.dataset.args));
  const o = outputs_of(path.basename(data_name));
  const names = [o.infile, o.bayescan, o.table, o.loci];
  const native = run_native(tool, data, data_name, args, names);
  check_console(await page_console(page, 'result-console'), native, 'converting');
  assert.equal(converted.status, native.status, 'the exit status of the conversion');
  if (native.status === 0)
    await check_downloads(page, session, folder, native, names);
  return args;
}

const scenarios = [
  {name: 'a label in separate runs: one entry, marked, and what is counted is what the list shows', async run(page, session, folder) {
    await upload(page, split);
    assert.equal(await read_state(page), 'read');
    assert.deepEqual(await pop_labels_in_list(page), ['A', 'B'], 'one entry per label');
    assert.match(await text_of(page, '#pop-list li'), /in 2 separate runs: the tool counts only the first \(2 individuals\)/);
    assert.match(await text_of(page, '#split-note'), /sort the file/);
    const bytes = (label) => ({bytes: label});
    let args = await convert_and_compare(page, session, folder, split);
    assert.deepEqual(args.slice(0, 4), ['--pop', bytes('A'), '--pop', bytes('B')], 'all ticked: each label once');
    await page.focus(await tick_box(page, 'B'));
    await page.keyboard.down('Alt');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.up('Alt');
    args = await convert_and_compare(page, session, folder, split);
    assert.deepEqual(args.slice(0, 4), ['--pop', bytes('B'), '--pop', bytes('A')], 'B moved up: A once, its first run');
  }},
  {name: 'warnings: said in the status, listed above the figures, the figures marked, Convert despite them', async run(page, session, folder) {
    await upload(page, warned);
    assert.equal(await read_state(page), 'read');
    const native = run_native(tool, warned, 'warned.txt', reading_args({}, 'warned.txt'), []);
    const count = native.stdout.split('\n').filter((l) => l.startsWith('WARNING: ')).length;
    assert.ok(count >= 4, 'the file gives its warnings');
    assert.match(await text_of(page, '#status'), new RegExp(`read with ${count} warnings: see them below`));
    assert.ok(await page.$eval('#status', (e) => e.classList.contains('warning')), 'the status in the warning style');
    assert.equal(await page.$$eval('#read-message li', (lis) => lis.length), count, 'each warning listed');
    assert.match(await text_of(page, '#read-message'), /line 6 ends the data because "LEGEND" contains END/);
    assert.ok(await page.$eval('#read-message', (m) => m.compareDocumentPosition(document.getElementById('read-figures')) &
                                                        Node.DOCUMENT_POSITION_FOLLOWING), 'the warnings above the figures');
    assert.ok(await page.$$eval('#read-figures div.warned', (d) => d.length) > 0, 'the figures they affect marked');
    assert.equal(await text_of(page, '#convert'), `Convert despite ${count} warnings`);
    await convert_and_compare(page, session, folder, warned);
    assert.match(await text_of(page, '#status'), /despite \d+ warnings/);
  }},
  {name: 'a result goes stale on any change, its downloads off until Convert runs again', async run(page, session, folder) {
    await upload(page, example);
    await read_state(page);
    await convert_and_compare(page, session, folder, example);
    const hrefs = () => page.$$eval('#downloads a', (as) => as.map((a) => a.hasAttribute('href')));
    for (const change of ['untick', 'loci', 'filter', 'missing']) {
      if (change === 'untick') {
        await page.focus(await tick_box(page, 'Jura'));
        await page.keyboard.press('Space');
      } else if (change === 'loci') {
        await page.click('#loci-some');
        await page.type('#loci-list', '1-3');
      } else if (change === 'filter') {
        await page.click('#filter-monomorphic');
      } else {
        await page.type('#missing-tokens', 'NA');
        await page.keyboard.press('Tab');
      }
      await wait_state(page, ['stale']);
      assert.deepEqual(await hrefs(), [false, false, false, false], `after a change of ${change}: no download`);
      assert.equal(await page.$eval('#result-stale', (p) => p.hidden), false, 'marked for the previous choice');
      const args = await convert_and_compare(page, session, folder, example);
      assert.deepEqual(await hrefs(), [true, true, true, true]);
      if (change === 'missing')
        assert.ok(args.includes('NA'), 'the missing word given');
    }
  }},
  {name: 'a missing word typed during a run is not lost', async run(page) {
    await upload(page, fixture('error3_bad_score.txt'));
    await page.type('#missing-tokens', 'NA');
    await page.keyboard.press('Tab');
    assert.equal(await read_state(page), 'read', 'read again with the word');
    assert.match(await text_of(page, '#read-command'), /--missing NA/);
  }},
  {name: 'the same file chosen again is read again; the name in use is shown', async run(page) {
    const file = data_file('edited.txt', '1 2\nA a 1 0\nEND\n');
    await upload(page, file);
    await read_state(page);
    assert.match(await text_of(page, '#file-in-use'), /In use: edited\.txt/);
    fs.writeFileSync(file, '2 2\nA a 1 0\nB b 0 1\nB c 1 1\nEND\n');
    await upload(page, file);
    await page.waitForFunction(() => document.querySelectorAll('#pop-list li').length === 2);
    assert.deepEqual(await pop_labels_in_list(page), ['A', 'B'], 'the edited file');
  }},
  {name: 'a file chosen while the page is busy replaces the one in work', async run(page) {
    const big = path.join(scratch, 'big.txt');
    if (!fs.existsSync(big))
      fs.writeFileSync(big, `2 2000\n${Array.from({length: 4000}, (_, i) => `${i < 2000 ? 'X' : 'Y'} i ${'1 0 '.repeat(1000)}`).join('\n')}\nEND\n`);
    await upload(page, big);
    await page.waitForFunction(() => document.body.dataset.state === 'reading');
    await upload(page, example);
    await read_state(page);
    assert.match(await text_of(page, '#file-in-use'), /example\.txt/);
    assert.deepEqual(await pop_labels_in_list(page), ['Alp_North', 'Alp_South', 'Jura', 'Vosges']);
  }},
  {name: 'files dropped anywhere on the page: the first taken, and said so', async run(page) {
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['1 1\nA a 1\nEND\n'], 'first.txt'));
      transfer.items.add(new File(['1 1\nB b 1\nEND\n'], 'second.txt'));
      document.querySelector('footer, main').dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));
    });
    await read_state(page);
    assert.match(await text_of(page, '#status'), /2 files were dropped: the page took the first, first\.txt/);
    assert.deepEqual(await pop_labels_in_list(page), ['A']);
  }},
  {name: 'a score NA: a one-click fix, a placeholder that is no value, commas between words, a number refused', async run(page) {
    assert.equal(await page.$eval('#missing-tokens', (i) => i.placeholder), 'e.g. NA');
    await upload(page, fixture('error3_bad_score.txt'));
    assert.equal(await read_state(page), 'read-fault');
    const status = await text_of(page, '#status');
    const message = await text_of(page, '#read-message');
    for (const shell of ['exit status', "Try 'bandcount", '--missing', 'FS error', 'above'])
      assert.ok(!status.includes(shell) && !message.includes(shell), `no "${shell}" in "${status}" / "${message}"`);
    assert.match(status, /below/);
    assert.match(message, /Line 3 \(individual i2\), locus 2: "NA" is not an integer band score/);
    await page.click('#missing-fix');
    assert.equal(await read_state(page), 'read');
    assert.equal(await page.$eval('#missing-tokens', (i) => i.value), 'NA');
    await page.$eval('#missing-tokens', (i) => { i.value = ''; });
    await page.type('#missing-tokens', 'NA, n/a');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => /--missing NA --missing n\/a/.test(document.getElementById('read-command').textContent));
    await read_state(page);
    await page.$eval('#missing-tokens', (i) => { i.value = ''; });
    await page.type('#missing-tokens', '0');
    await page.keyboard.press('Tab');
    assert.match(await text_of(page, '#missing-problem'), /"0" is a band score.*every absence into a missing score/);
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'read', 'not read again');
  }},
  {name: 'the reading run writes no band counts nor BayeScan input, only the table', async run(page) {
    await upload(page, example);
    await read_state(page);
    const command = await text_of(page, '#read-command');
    assert.match(command, /-o \/dev\/null --table example_table\.csv example\.txt$/);
    assert.ok(!command.includes('--bayescan'));
  }},
  ...['infile', 'errmsg.txt'].map((name) => ({name: `a data file named ${name}`, async run(page, session, folder) {
    const file = path.join(scratch, name);
    fs.copyFileSync(example, file);
    await upload(page, file);
    assert.equal(await read_state(page), 'read');
    const args = await convert_and_compare(page, session, folder, file, `data/${name}`);
    assert.equal(args[args.length - 1], `data/${name}`);
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'converted');
  }})),
  {name: 'nothing wider than the window, the tooltip inside it, long labels cut and shown whole on focus', async run(page, session, folder) {
    await upload(page, long_name);
    await read_state(page);
    await page.click('#convert');
    await wait_state(page, ['converted']);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px wider than the window`);
    // The tooltip of the last cell of the first row (the right edge of the picture).
    const {box} = await page.evaluate(() => bandcount_test.heatmap_cells());
    const canvas = await page.$('#heatmap');
    await canvas.scrollIntoView();
    const rect = await canvas.boundingBox();
    const viewport = page.viewport();
    const x = Math.min(rect.x + box.left + (box.columns - 0.5) * box.cell_width, viewport.width - 2);
    await page.mouse.move(x, rect.y + box.top + 0.5 * box.cell_height);
    const tip = await page.$eval('#heatmap-tooltip', (t) => (t.hidden ? null : t.getBoundingClientRect().toJSON()));
    assert.ok(tip !== null, 'a tooltip');
    assert.ok(tip.left >= 0 && tip.right <= viewport.width && tip.top >= 0 && tip.bottom <= viewport.height,
              `the tooltip ${JSON.stringify(tip)} inside the window`);
    await upload(page, wide_labels);
    await read_state(page);
    const label = '#pop-list li:first-child label';
    assert.ok(await page.$eval(label, (l) => l.scrollWidth > l.clientWidth || getComputedStyle(l).textOverflow === 'ellipsis'),
              'a long label cut with an ellipsis');
    await page.focus(await tick_box(page, 'Population_with_a_very_long_label_from_the_sampling_sheet'));
    assert.ok(await page.$eval(label, (l) => l.scrollWidth <= l.clientWidth + 1), 'shown whole on focus');
    const overflow_after = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow_after <= 0, `the page is ${overflow_after} px wider than the window with long labels`);
  }},
  {name: 'a file beyond what the page can read is told before reading; Cancel ends a long run', async run(page) {
    await page.evaluate(() => bandcount_test.set_file_limit(1000));
    await upload(page, example);
    await page.waitForFunction(() => /more than the page can read/.test(document.getElementById('status').textContent));
    assert.match(await text_of(page, '#status'), /example\.txt is 0\.0 MB: files above 0\.001 MB .*use the command-line tool/);
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready');
    await page.evaluate(() => bandcount_test.set_file_limit(1e9));
    const slow = path.join(scratch, 'slow.txt');
    if (!fs.existsSync(slow)) {
      const line = `P i ${'1 0 '.repeat(500)}\n`;
      fs.writeFileSync(slow, `1 1000\n${line.repeat(60000)}END\n`);
    }
    await upload(page, slow);
    await page.waitForFunction(() => !document.getElementById('cancel').hidden, {timeout: 30000});
    await page.click('#cancel');
    await wait_state(page, ['ready']);
    assert.match(await text_of(page, '#status'), /cancelled/);
  }},
  {name: 'keyboard and screen readers: the list one Tab stop, focus kept on Convert, the status spoken twice a run', async run(page) {
    await upload(page, many_pops);
    await read_state(page);
    await page.focus('#pop-1');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pop-2', 'the arrow keys move within the list');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('#pop-list')), false, 'one Tab leaves the list');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pop-2', 'back on the entry left');
    await page.evaluate(() => {
      window.status_changes = 0;
      new MutationObserver(() => ++window.status_changes).observe(document.getElementById('status'),
                                                                 {childList: true, characterData: true, subtree: true});
    });
    await page.focus('#convert');
    await page.keyboard.press('Enter');
    await wait_state(page, ['converted']);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'convert', 'the focus stays on Convert');
    assert.ok(await page.evaluate(() => window.status_changes) <= 2, 'the status changed at the start and the end only');
    assert.deepEqual(await page.$$eval('.console', (cs) => cs.map((c) => c.getAttribute('role'))), ['log', 'log']);
    await upload(page, fixture('blank_data_lines.txt'));
    await read_state(page);
    assert.deepEqual(await page.$$eval('#pop-list label', (ls) => ls.map((l) => l.textContent)), ['A', '(empty label)', 'B']);
    const snapshot = await page.accessibility.snapshot({interestingOnly: true});
    const names = [];
    const walk = (node) => {
      if (node.role === 'checkbox')
        names.push(node.name);
      (node.children || []).forEach(walk);
    };
    walk(snapshot);
    assert.ok(names.includes('(empty label)'), `the empty label named: ${names}`);
  }},
  {name: 'a label of 300 KB, and labels with control bytes in a valid SVG', async run(page, session, folder) {
    await upload(page, huge_label);
    assert.equal(await read_state(page), 'read');
    await convert_and_compare(page, session, folder, huge_label);
    await page.focus(await tick_box(page, 'B'));
    await page.keyboard.press('Space');
    await page.click('#convert');
    assert.equal((await wait_state(page, ['converted', 'convert-fault'])).status, 0, 'the long label given to the tool');
    await upload(page, control_label);
    await read_state(page);
    await page.click('#convert');
    await wait_state(page, ['converted']);
    await set_downloads(session, folder);
    await page.click('#save-svg');
    const svg = (await downloaded(folder, 'control label_heatmap.svg')).toString('utf8');
    const fault = await page.evaluate((text) => {
      const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
      const error = parsed.querySelector('parsererror');
      return error ? error.textContent : null;
    }, svg);
    assert.equal(fault, null, 'the SVG parses');
  }},
  {name: 'the command line in the form of the user\'s platform', async run(page) {
    const shown = await page.evaluate(() => {
      bandcount_test.set_platform('windows');
      const windows = bandcount_test.command_line(['--pop', {bytes: 'Alp North'}, 'my "data".txt']);
      bandcount_test.set_platform('posix');
      return [windows, bandcount_test.command_line(['--pop', {bytes: 'Alp North'}, "it's.txt"])];
    });
    assert.match(shown[0], /Windows command prompt: bandcount --pop "Alp North" "my \\"data\\".txt"$/);
    assert.match(shown[1], /bandcount --pop 'Alp North' 'it'\\''s\.txt'$/);
  }},
  {name: 'dark mode, saved pictures with a title and a fixed cell size, the example built in', async run(page, session, folder) {
    await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'dark'}]);
    const lightness = (colour) => {
      const [r, g, b] = colour.match(/\d+/g).map(Number);
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [back, ink] = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color]);
    assert.ok(lightness(back) < 60 && lightness(ink) > 180, `dark: ${back} under ${ink}`);
    await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'light'}]);
    assert.match(await text_of(page, '.example-lines'), /^2 4\nPop_A ind1/);
    await page.click('#try-example');
    assert.equal(await read_state(page), 'read');
    assert.deepEqual(await pop_labels_in_list(page), ['Alp_North', 'Alp_South', 'Jura', 'Vosges']);
    await convert_and_compare(page, session, folder, example);
    const saved = await page.evaluate(() => bandcount_test.heatmap_cells().saved_box);
    assert.equal(saved.cell_width, 16, 'the saved picture\'s cells');
    await set_downloads(session, folder);
    await page.click('#save-svg');
    const svg = (await downloaded(folder, 'example_heatmap.svg')).toString('utf8');
    assert.match(svg, /<title>Band frequency: example\.txt<\/title>/);
    assert.match(svg, new RegExp(`width="${saved.width}"`));
  }},
];

async function run_scenario(browser, scenario, width, number) {
  const folder = path.join(out, `scenario-${number}-${width}`);
  const {page, refused, errors, session} = await fresh_page(browser, width, `scenario-${number}-${width}`);
  await scenario.run(page, session, folder);
  assert.deepEqual(refused, [], 'requests that left the page');
  assert.deepEqual(errors, [], 'errors in the page');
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
  const chosen_scenarios = scenarios.filter((c) => !options.only || c.name.includes(options.only));
  for (const [i, scenario] of chosen_scenarios.entries()) {
    for (const width of [1280, 380]) {
      try {
        await run_scenario(browser, scenario, width, i + 1);
        console.log(`ok   ${scenario.name} (${width} px)`);
      } catch (error) {
        ++failed;
        console.log(`FAIL ${scenario.name} (${width} px)\n${error.stack}`);
      }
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
