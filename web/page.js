// The page: the flow from a chosen data file to the downloads and the
// heatmap. Every reading, selection and count is the tool's own, run in the
// worker with the options a command line would give it; this script only
// builds those options and shows what the tool said and wrote.
'use strict';

const page = (() => {
  const $ = (id) => document.getElementById(id);

  let worker = null;
  let next_id = 1;
  const waiting = new Map(); // id -> {resolve, on_progress}
  let chosen = null;         // {name, data_path, base, size}
  // A population's label is kept as its bytes (a string of one character per
  // byte, given back to the tool byte for byte) and as text to show.
  let read = null;           // what the reading run found: {pops: [{bytes, label, size}], loci, ...}
  let pop_order = [];        // [{bytes, label, size, ticked, place}] in the list's order
  let result = null;         // the last conversion: {files, model, box}
  let object_urls = [];
  let busy = false;

  // --- the worker -----------------------------------------------------------

  function start_worker() {
    const source = $('worker-source').textContent;
    try {
      worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
    } catch (error) {
      set_status(`This browser cannot start the page's worker (${error.message}); try another browser.`, true);
      return;
    }
    worker.onerror = (event) => {
      set_status(`The page's worker stopped: ${event.message || 'an error'}. Reload the page to start again.`, true);
      document.body.dataset.state = 'worker-fault';
    };
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'ready') {
        set_status('Ready: choose a data file.');
        $('data-file').disabled = false;
        document.body.dataset.state = 'ready';
        return;
      }
      if (m.type === 'failed' && m.id === undefined) {
        set_status(`This browser cannot run the tool: ${m.message}`, true);
        document.body.dataset.state = 'worker-fault';
        return;
      }
      const entry = waiting.get(m.id);
      if (entry === undefined)
        return;
      if (m.type === 'progress') {
        entry.on_progress(m);
        return;
      }
      waiting.delete(m.id);
      entry.resolve(m);
    };
    const base64 = $('module-base64').textContent.trim();
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i)
      bytes[i] = text.charCodeAt(i);
    worker.postMessage({type: 'module', bytes: bytes.buffer}, [bytes.buffer]);
  }

  function ask_worker(message, on_progress = () => {}) {
    const id = next_id++;
    return new Promise((resolve) => {
      waiting.set(id, {resolve, on_progress});
      worker.postMessage(Object.assign({id}, message));
    });
  }

  // --- small helpers ----------------------------------------------------------

  function set_status(text, fault = false) {
    $('status').textContent = text;
    $('status').classList.toggle('fault', fault);
  }

  function shell_word(argument) {
    const word = typeof argument === 'string' ? argument : shown_label(argument.bytes);
    return /^[A-Za-z0-9_.,:\/=+@%-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
  }

  // The console as a pipe gives it (both streams in the order written); a
  // detail line on standard error starts a line of its own, as at a terminal.
  function show_console(element, stretches) {
    element.textContent = '';
    let line_open = false;
    for (const s of stretches) {
      const span = document.createElement('span');
      if (s.stream === 2) {
        span.className = 'stderr';
        if (line_open)
          element.appendChild(document.createElement('br'));
      }
      line_open = !s.text.endsWith('\n');
      span.textContent = s.text;
      element.appendChild(span);
    }
  }

  // As the worker shows labels: UTF-8, or else Windows' Western text (Latin-1).
  function shown_label(bytes) {
    const field = Uint8Array.from(bytes, (c) => c.charCodeAt(0));
    try {
      return new TextDecoder('utf-8', {fatal: true}).decode(field);
    } catch {
      return new TextDecoder('windows-1252').decode(field);
    }
  }

  function console_text(stretches) {
    return stretches.map((s) => s.text).join('');
  }

  function output_names(base) {
    return {infile: 'infile', bayescan: `${base}_bayescan.txt`, table: `${base}_table.csv`};
  }

  // The data file's place in the run's folder: its own name, unless that is
  // the name of an output (then in a folder of its own).
  function place_data(name) {
    const dot = name.lastIndexOf('.');
    const base = dot > 0 ? name.slice(0, dot) : name;
    const outputs = output_names(base);
    const clash = Object.values(outputs).includes(name) || name === 'errmsg.txt';
    return {name, base, outputs, data_path: clash ? `data/${name}` : name};
  }

  // --missing for each word typed as a missing score.
  function missing_arguments() {
    return $('missing-tokens').value.split(/\s+/).filter((word) => word !== '').flatMap((word) => ['--missing', word]);
  }

  function run_arguments(choice_args) {
    const o = chosen.outputs;
    const args = choice_args.concat(chosen.missing, ['-o', o.infile, '--bayescan', o.bayescan, '--table', o.table]);
    if (chosen.data_path.startsWith('-'))
      args.push('--');
    args.push(chosen.data_path);
    return args;
  }

  function run_tool(args, console_element) {
    const progress = $('progress');
    progress.hidden = false;
    progress.removeAttribute('value');
    const started = performance.now();
    const outputs = Object.values(chosen.outputs);
    return ask_worker({type: 'run', args, data_path: chosen.data_path, outputs, summarise: chosen.outputs.table,
                       heatmap_limits: heatmap.limits}, (m) => {
      if (m.read !== null) {
        progress.max = m.size;
        progress.value = m.read;
        document.body.dataset.progressShown = String(Number(document.body.dataset.progressShown || 0) + 1);
      }
      const lines = m.console.trim().split('\n');
      const seconds = ((performance.now() - started) / 1000).toFixed(1);
      set_status(`Working (${seconds} s): ${lines[lines.length - 1]}`);
      console_element.textContent = m.console;
    }).then((answer) => {
      progress.hidden = true;
      return answer;
    });
  }

  // --- 1. the data file ----------------------------------------------------

  async function choose_file(file) {
    if (busy || !file)
      return;
    busy = true;
    document.body.dataset.state = 'reading';
    $('convert').disabled = true;
    for (const id of ['read-section', 'choose-section', 'result-section'])
      $(id).hidden = true;
    chosen = place_data(file.name);
    set_status(`Reading ${file.name} (${file.size.toLocaleString('en')} bytes)...`);
    const loaded = await ask_worker({type: 'file', file});
    if (loaded.type === 'failed') {
      set_status(`The browser could not read ${file.name}: ${loaded.message}`, true);
      busy = false;
      document.body.dataset.state = 'ready';
      return;
    }
    chosen.size = loaded.size;
    await read_chosen();
  }

  // The reading run, again whenever the missing scores' words change.
  async function read_chosen() {
    busy = true;
    document.body.dataset.state = 'reading';
    $('convert').disabled = true;
    for (const id of ['choose-section', 'result-section'])
      $(id).hidden = true;
    chosen.missing = missing_arguments();
    const args = run_arguments(['--all']);
    const answer = await run_tool(args, $('read-console'));
    $('read-command').textContent = `The same run at the command line: bandcount ${args.map(shell_word).join(' ')}`;
    busy = false;
    show_read(answer);
    if (missing_arguments().join(' ') !== chosen.missing.join(' '))
      read_chosen(); // changed while the tool was reading
  }

  function ended_text(answer) {
    if (answer.type === 'failed' || answer.failure)
      return `The page's copy of the tool stopped: ${answer.message || answer.failure}`;
    if (answer.status === 2)
      return 'The tool refused the options (exit status 2); see its message above.';
    return `The tool ended with a fault (exit status ${answer.status}); see its message above.`;
  }

  function show_read(answer) {
    document.body.dataset.exitStatus = String(answer.status);
    $('read-section').hidden = false;
    show_console($('read-console'), answer.console || []);
    if (answer.type !== 'result' || answer.status !== 0) {
      read = null;
      set_status(`${chosen.name}: ${ended_text(answer)}`, true);
      $('read-figures').textContent = '';
      $('read-pops').textContent = '';
      document.body.dataset.state = 'read-fault';
      return;
    }
    read = what_was_read(answer);
    show_figures();
    pop_order = read.pops.map((p, place) => ({bytes: p.bytes, label: p.label, size: p.size, ticked: true, place}));
    show_pop_list();
    $('loci-all').checked = true;
    $('loci-list').value = '';
    $('choose-section').hidden = false;
    $('convert').disabled = false;
    set_status(`${chosen.name} read in ${answer.seconds.toFixed(2)} s. Choose populations and loci, then convert.`);
    document.body.dataset.state = 'read';
  }

  function what_was_read(answer) {
    const summary = answer.summary;
    const text = console_text(answer.console);
    const pops = summary.loci_count > 0 ? summary.pops : pops_of_summary(text);
    const individuals = pops.reduce((sum, p) => sum + p.size, 0);
    // Beyond ten populations the summary line ends its list with "...".
    const complete = summary.loci_count > 0 || !/^converted \d+ populations \(.*, \.\.\.\) and /m.test(text);
    return {pops, loci: summary.loci_count, individuals, missing: summary.missing, complete};
  }

  // With no locus the table has no row: the summary line names the
  // populations (the first ten; labels hold no blank).
  function pops_of_summary(text) {
    const m = /^converted \d+ populations \((.*)\) and \d+ loci into /m.exec(text);
    if (!m || m[1] === '')
      return [];
    return m[1].split(', ').filter((p) => p !== '...').map((p) => {
      const blank = p.lastIndexOf(' ');
      const label = p.slice(0, blank);
      return {bytes: String.fromCharCode(...new TextEncoder().encode(label)), label, size: Number(p.slice(blank + 1))};
    });
  }

  function show_figures() {
    const figures = [
      ['individuals', read.individuals], ['populations', read.pops.length], ['loci', read.loci],
      ['missing scores', read.missing],
    ];
    const list = $('read-figures');
    list.textContent = '';
    for (const [name, value] of figures) {
      const div = document.createElement('div');
      const dt = document.createElement('dt');
      const dd = document.createElement('dd');
      dt.textContent = name;
      dd.textContent = value.toLocaleString('en');
      dd.dataset.figure = name;
      div.append(dt, dd);
      list.appendChild(div);
    }
    const ol = $('read-pops');
    ol.textContent = '';
    for (const p of read.pops) {
      const li = document.createElement('li');
      li.textContent = `${p.label}: ${p.size} individual${p.size === 1 ? '' : 's'}`;
      ol.appendChild(li);
    }
  }

  // --- 2. the choice -------------------------------------------------------

  function show_pop_list(focus_place = null) {
    const ul = $('pop-list');
    ul.textContent = '';
    pop_order.forEach((p, i) => {
      const li = document.createElement('li');
      li.classList.toggle('unticked', !p.ticked);
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.id = `pop-${p.place}`;
      box.checked = p.ticked;
      box.dataset.label = p.label;
      box.dataset.bytes = p.bytes;
      box.addEventListener('change', () => {
        p.ticked = box.checked;
        li.classList.toggle('unticked', !p.ticked);
      });
      box.addEventListener('keydown', (event) => {
        if (event.altKey && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) {
          event.preventDefault();
          move_pop(i, event.key === 'ArrowUp' ? -1 : 1, 'box');
        }
      });
      const label = document.createElement('label');
      label.htmlFor = box.id;
      label.textContent = p.label;
      const size = document.createElement('span');
      size.className = 'size';
      size.textContent = `${p.size}`;
      size.title = 'individuals';
      size.setAttribute('aria-label', `${p.size} individuals`);
      const up = document.createElement('button');
      up.type = 'button';
      up.textContent = '\u2191';
      up.setAttribute('aria-label', `Move ${p.label} up`);
      up.disabled = i === 0;
      up.addEventListener('click', () => move_pop(i, -1, 'up'));
      const down = document.createElement('button');
      down.type = 'button';
      down.textContent = '\u2193';
      down.setAttribute('aria-label', `Move ${p.label} down`);
      down.disabled = i === pop_order.length - 1;
      down.addEventListener('click', () => move_pop(i, 1, 'down'));
      li.append(box, label, size, up, down);
      ul.appendChild(li);
    });
    if (focus_place !== null) {
      const [place, what] = focus_place;
      const index = pop_order.findIndex((p) => p.place === place);
      const li = ul.children[index];
      let target = li.querySelector(what === 'box' ? 'input' : what === 'up' ? 'button:nth-of-type(1)' : 'button:nth-of-type(2)');
      if (target.disabled)
        target = li.querySelector('input');
      target.focus();
    }
  }

  function move_pop(index, step, what) {
    const to = index + step;
    if (to < 0 || to >= pop_order.length)
      return;
    const [p] = pop_order.splice(index, 1);
    pop_order.splice(to, 0, p);
    show_pop_list([p.place, what]);
    set_status(`${p.label} moved to place ${to + 1} of ${pop_order.length}.`);
  }

  function choice_arguments() {
    const args = [];
    const ticked = pop_order.filter((p) => p.ticked);
    if (ticked.length === 0)
      return {problem: 'Tick at least one population.'};
    const as_read = ticked.length === pop_order.length && pop_order.every((p, i) => p.place === i) && read.complete;
    if (!as_read) {
      for (const p of ticked)
        args.push('--pop', {bytes: p.bytes});
    }
    if ($('loci-some').checked) {
      const list = $('loci-list').value.trim();
      if (list === '')
        return {problem: 'Type the locus numbers, or choose all loci.'};
      args.push('--loci', list);
    }
    return {args: args.length > 0 ? args : ['--all']};
  }

  // --- 3. the conversion and its results -----------------------------------

  async function convert() {
    if (busy || read === null)
      return;
    const choice = choice_arguments();
    if (choice.problem) {
      set_status(choice.problem, true);
      return;
    }
    busy = true;
    $('convert').disabled = true;
    document.body.dataset.state = 'converting';
    const args = run_arguments(choice.args);
    $('result-section').hidden = false;
    $('heatmap-block').hidden = true;
    $('downloads').textContent = '';
    $('result-command').textContent = `The same run at the command line: bandcount ${args.map(shell_word).join(' ')}`;
    $('result-command').dataset.args = JSON.stringify(args);
    const started = performance.now();
    const answer = await run_tool(args, $('result-console'));
    const seconds = (performance.now() - started) / 1000;
    busy = false;
    $('convert').disabled = false;
    show_console($('result-console'), answer.console || []);
    document.body.dataset.lastRunSeconds = seconds.toFixed(3);
    document.body.dataset.exitStatus = String(answer.status);
    document.body.dataset.lastRunMemory = String(answer.memory);
    if (answer.type !== 'result' || answer.status !== 0) {
      set_status(ended_text(answer), true);
      document.body.dataset.state = 'convert-fault';
      return;
    }
    show_downloads(answer.files);
    show_heatmap(heatmap.model_of(answer.summary, new Uint8Array(answer.files[chosen.outputs.table])));
    set_status(`Converted in ${seconds.toFixed(2)} s: the three files are ready to download.`);
    document.body.dataset.state = 'converted';
  }

  function show_downloads(files) {
    for (const url of object_urls)
      URL.revokeObjectURL(url);
    object_urls = [];
    const o = chosen.outputs;
    const box = $('downloads');
    box.textContent = '';
    for (const [name, what] of [[o.infile, 'band counts, for fdist-family programs'],
                                [o.bayescan, 'input of BayeScan'], [o.table, 'table for R and spreadsheets']]) {
      const a = document.createElement('a');
      const url = URL.createObjectURL(new Blob([files[name]], {type: 'application/octet-stream'}));
      object_urls.push(url);
      a.href = url;
      a.download = name;
      a.dataset.output = name;
      a.textContent = `Download ${name}`;
      const span = document.createElement('span');
      span.className = 'what';
      span.textContent = what;
      a.appendChild(span);
      box.appendChild(a);
    }
  }

  function show_heatmap(model) {
    const block = $('heatmap-block');
    if (model.loci.length === 0 || model.pops.length === 0) {
      block.hidden = true;
      result = null;
      return;
    }
    block.hidden = false;
    result = {model, box: null, cursor: {row: 0, column: 0}};
    lay_out_heatmap();
    $('heatmap').setAttribute('aria-label', `Heatmap of band frequency: ${model.loci_count} loci across, ` +
                              `${model.pops_count} populations down. Use the arrow keys to read the cells.`);
    const box = result.box;
    $('heatmap-note').textContent = box.shown_all ? '' :
      `The picture shows the first ${box.columns} of ${model.loci_count} loci and ${box.rows} of ` +
      `${model.pops_count} populations; the table holds them all.`;
    $('heatmap-cell').textContent = '';
    $('heatmap-cursor').hidden = true;
  }

  // The picture fitted to the width of its box, again whenever the window's width changes.
  function lay_out_heatmap() {
    const width = Math.max(200, $('heatmap').parentElement.clientWidth - 2);
    result.box = heatmap.layout(result.model, width);
    heatmap.draw($('heatmap'), result.model, result.box);
    if (!$('heatmap-cursor').hidden)
      show_cell(result.cursor.row, result.cursor.column);
  }

  // The cell of the arrow keys: told to screen readers, framed on the picture.
  function show_cell(row, column) {
    result.cursor = {row, column};
    $('heatmap-cell').textContent = heatmap.describe(result.model, row, column);
    const box = result.box;
    const frame = $('heatmap-cursor');
    frame.style.left = `${box.left + column * box.cell_width}px`;
    frame.style.top = `${box.top + row * box.cell_height}px`;
    frame.style.width = `${box.cell_width}px`;
    frame.style.height = `${box.cell_height}px`;
    frame.hidden = false;
    frame.scrollIntoView({block: 'nearest', inline: 'nearest'});
  }

  function heatmap_pointer(event) {
    const tip = $('heatmap-tooltip');
    if (result === null)
      return;
    const rect = $('heatmap').getBoundingClientRect();
    const at = heatmap.cell_at(result.box, event.clientX - rect.left, event.clientY - rect.top);
    if (at === null) {
      tip.hidden = true;
      return;
    }
    tip.textContent = heatmap.describe(result.model, at.row, at.column);
    tip.hidden = false;
    tip.style.left = `${Math.min(event.clientX + 14, window.innerWidth - tip.offsetWidth - 4)}px`;
    tip.style.top = `${event.clientY + 14}px`;
  }

  function heatmap_key(event) {
    if (result === null)
      return;
    const moves = {ArrowLeft: [0, -1], ArrowRight: [0, 1], ArrowUp: [-1, 0], ArrowDown: [1, 0],
                   Home: [0, -Infinity], End: [0, Infinity]};
    const move = moves[event.key];
    if (!move)
      return;
    event.preventDefault();
    const clamp = (v, n) => Math.max(0, Math.min(n - 1, v));
    const row = clamp(result.cursor.row + move[0], result.box.rows);
    const column = clamp(result.cursor.column + move[1], result.box.columns);
    show_cell(row, column);
  }

  function save(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function save_png() {
    if (result === null)
      return;
    const canvas = document.createElement('canvas');
    heatmap.draw(canvas, result.model, result.box);
    canvas.toBlob((blob) => save(blob, `${chosen.base}_heatmap.png`), 'image/png');
  }

  function save_svg() {
    if (result === null)
      return;
    save(new Blob([heatmap.svg_text(result.model, result.box)], {type: 'image/svg+xml'}), `${chosen.base}_heatmap.svg`);
  }

  // --- wiring ---------------------------------------------------------------

  function wire() {
    $('data-file').disabled = true;
    $('data-file').addEventListener('change', (event) => choose_file(event.target.files[0]));
    const zone = $('drop-zone');
    zone.addEventListener('dragover', (event) => {
      event.preventDefault();
      zone.classList.add('over');
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('over');
      choose_file(event.dataTransfer.files[0]);
    });
    // A file dropped beside the zone is not opened by the browser in place of the page.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => event.preventDefault());
    const tick_all = (ticked) => {
      for (const p of pop_order)
        p.ticked = ticked;
      show_pop_list();
    };
    $('pops-all').addEventListener('click', () => tick_all(true));
    $('pops-none').addEventListener('click', () => tick_all(false));
    $('pops-file-order').addEventListener('click', () => {
      pop_order.sort((a, b) => a.place - b.place);
      show_pop_list();
    });
    $('loci-list').addEventListener('input', () => { $('loci-some').checked = true; });
    $('missing-tokens').addEventListener('change', () => {
      if (chosen !== null && chosen.size !== undefined && !busy && missing_arguments().join(' ') !== chosen.missing.join(' '))
        read_chosen();
    });
    $('convert').addEventListener('click', convert);
    const canvas = $('heatmap');
    canvas.addEventListener('mousemove', heatmap_pointer);
    canvas.addEventListener('mouseleave', () => { $('heatmap-tooltip').hidden = true; });
    canvas.addEventListener('keydown', heatmap_key);
    // A tap (or click) on a cell tells it as the arrow keys do, where no pointer hovers.
    canvas.addEventListener('click', (event) => {
      if (result === null)
        return;
      const rect = canvas.getBoundingClientRect();
      const at = heatmap.cell_at(result.box, event.clientX - rect.left, event.clientY - rect.top);
      if (at !== null) {
        result.cursor = at;
        canvas.focus();
        show_cell(at.row, at.column);
      }
    });
    canvas.addEventListener('focus', () => { if (result) show_cell(result.cursor.row, result.cursor.column); });
    canvas.addEventListener('blur', () => { $('heatmap-cursor').hidden = true; });
    let width_seen = window.innerWidth;
    window.addEventListener('resize', () => {
      if (result !== null && window.innerWidth !== width_seen) {
        width_seen = window.innerWidth;
        lay_out_heatmap();
      }
    });
    $('save-png').addEventListener('click', save_png);
    $('save-svg').addEventListener('click', save_svg);
    set_status('Loading the tool...');
    document.body.dataset.state = 'loading';
    start_worker();
  }

  wire();
  // For the page's tests: the heatmap's cells as drawn.
  return {
    heatmap_cells: () => (result === null ? null : {
      pops: result.model.pops.map((p) => p.label), loci: result.model.loci.map((l) => l.locus), box: result.box,
      cells: result.model.pops.flatMap((_, row) => result.model.loci.map((__, column) => {
        const c = heatmap.cell(result.model, row, column);
        return [c.present, c.scored, c.missing, c.frequency];
      })),
    }),
  };
})();
