// The page: the flow from a chosen data file to the downloads and the
// heatmap. Every reading, selection and count is the tool's own, run in the
// worker with the options a command line would give it; this script only
// builds those options and shows what the tool said and wrote.
//
// One state (state.phase, below) decides what the sections, the buttons and
// the status show; render() draws them from it after every change.
'use strict';

const page = (() => {
  const $ = (id) => document.getElementById(id);

  // The largest data file the page reads: the tool's memory is WebAssembly's
  // (at most 4 GB), and a file's scores take about three times its size there.
  const default_file_limit = 1000 * 1000 * 1000;
  const cancel_after_ms = 2000;

  const state = {
    // loading, ready, reading, read, read-fault, converting, converted, stale, convert-fault
    phase: 'loading',
    notice: null,   // {text, fault}: what the status says in ready (a refused file, a cancelled run)
    file: null,     // {name, size, base, outputs, data_path}
    read: null,     // the reading run: {args, missing, warnings, fault, and unless a fault: pops, labels, split, loci, ...}
    result: null,   // the last conversion: {args, warnings, fault, seconds}
    busy_since: 0,
    task: 0,        // counts the runs begun: an answer of an older one is dropped
    file_limit: default_file_limit,
    platform: /win/i.test((navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform) ? 'windows' : 'posix',
  };
  let pops = null; // the population list
  let object_urls = [];

  // --- small helpers ----------------------------------------------------------

  const plural = (n, word) => `${n.toLocaleString('en')} ${word}${n === 1 ? '' : 's'}`;

  // An argument as typed at the user's command line: POSIX shells quote with
  // '...', cmd.exe with "..." (a quote inside as \").
  function shell_word(argument) {
    const word = typeof argument === 'string' ? argument : csv.shown_text(Uint8Array.from(argument.bytes, (c) => c.charCodeAt(0)));
    if (/^[A-Za-z0-9_.,:\/=+@-]+$/.test(word))
      return word;
    if (state.platform === 'windows')
      return `"${word.replace(/(\\*)"/g, '$1$1\\"').replace(/(\\+)$/, '$1$1')}"`;
    return `'${word.replace(/'/g, `'\\''`)}'`;
  }

  function command_line(args) {
    const where = state.platform === 'windows' ? 'Windows command prompt' : 'command line';
    return `The same run at the ${where}: bandcount ${args.map(shell_word).join(' ')}`;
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

  const console_text = (stretches) => stretches.map((s) => s.text).join('');

  function output_names(base) {
    return {infile: 'infile', bayescan: `${base}_bayescan.txt`, table: `${base}_table.csv`, loci: `${base}_loci.csv`};
  }

  // The data file's place in the run's folder: its own name, unless that is
  // the name of a file the tool writes (then in a folder of its own).
  function place_data(name, size) {
    const dot = name.lastIndexOf('.');
    const base = dot > 0 ? name.slice(0, dot) : name;
    const outputs = output_names(base);
    const clash = Object.values(outputs).includes(name) || name === 'errmsg.txt';
    return {name, size, base, outputs, data_path: clash ? `data/${name}` : name};
  }

  // The words typed as missing scores (blanks or commas between them), or
  // the reason one is refused: a number is a band score.
  function missing_words() {
    const words = $('missing-tokens').value.split(/[\s,]+/).filter((word) => word !== '');
    const number = words.find((word) => /^[+-]?[0-9]+$/.test(word));
    if (number !== undefined)
      return {problem: `"${number}" is a band score, not a word for a missing one: read as missing, ` +
                       (Number(number) === 0 ? 'it would turn every absence into a missing score.' :
                        `it would turn every score ${number} into a missing one.`)};
    return {words};
  }

  const missing_arguments = (words) => words.flatMap((word) => ['--missing', word]);

  function with_data(args) {
    if (state.file.data_path.startsWith('-'))
      args.push('--');
    args.push(state.file.data_path);
    return args;
  }

  // --- what the tool said, in the page's words ----------------------------

  function warnings_of(stretches) {
    return console_text(stretches).split('\n').filter((line) => line.startsWith('WARNING: '))
      .map((line) => line.slice('WARNING: '.length));
  }

  // Which of the figures read a warning bears on.
  function figures_warned(warnings) {
    const marked = new Set();
    for (const w of warnings) {
      if (/population|runs of lines|separate runs/.test(w))
        marked.add('populations');
      if (/ends the data|data lines|blank/.test(w))
        marked.add('individuals');
      if (/band scores are above|band scores than|more values/.test(w))
        marked.add('loci');
    }
    return marked;
  }

  // A fault as a person reads it: the tool's message, its detail without the
  // tool's name and the data file's path, and no advice about options (the
  // page offers its own fix). fix: the word that a missing-score field would mend.
  function fault_of(answer) {
    if (answer.failure)
      return {heading: `The page's copy of the tool stopped: ${answer.failure}`, lines: [], fix: null};
    const stretches = answer.console || [];
    const stream = (n) => stretches.filter((s) => s.stream === n).map((s) => s.text).join('');
    const said = stream(1).split('\n').map((l) => l.trim())
      .filter((l) => l !== '' && !/^-+$/.test(l) && !/^(storing|selecting|converting) /.test(l) && !l.startsWith('WARNING: '));
    let fix = null;
    const lines = stream(2).split('\n').filter((l) => l.startsWith('bandcount: ') && !/^bandcount: Try '/.test(l)).map((l) => {
      let d = l.slice('bandcount: '.length);
      const at = `${state.file.data_path}, `;
      if (d.startsWith(at))
        d = d.slice(at.length);
      const m = /, or run with --missing (\S+)$/.exec(d);
      if (m) {
        fix = m[1];
        d = d.slice(0, m.index);
      }
      return d.replace(/^./, (c) => c.toUpperCase());
    });
    const message = said.length > 0 ? said[said.length - 1] : '';
    const heading = answer.status === 2 ? 'The tool refused the choice.' :
      message !== '' ? `The tool stopped with this fault: ${message}` : 'The tool stopped with a fault.';
    return {heading, lines, fix};
  }

  function show_message(box, what) {
    box.textContent = '';
    box.hidden = what === null;
    if (what === null)
      return;
    box.className = `message ${what.fault ? 'fault' : 'warning'}`;
    const heading = document.createElement('p');
    heading.className = 'message-heading';
    heading.textContent = what.heading;
    box.appendChild(heading);
    if (what.lines && what.lines.length > 0) {
      const ul = document.createElement('ul');
      for (const line of what.lines) {
        const li = document.createElement('li');
        li.textContent = line;
        ul.appendChild(li);
      }
      box.appendChild(ul);
    }
    if (what.fix) {
      const button = document.createElement('button');
      button.type = 'button';
      button.id = 'missing-fix';
      button.textContent = `Read ${what.fix} as missing`;
      button.addEventListener('click', () => {
        const words = missing_words().words || [];
        if (!words.includes(what.fix))
          words.push(what.fix);
        $('missing-tokens').value = words.join(' ');
        missing_changed();
      });
      box.appendChild(button);
    }
  }

  // --- drawing the state ------------------------------------------------------

  const busy = () => state.phase === 'reading' || state.phase === 'converting';

  function status_of() {
    const s = state;
    const name = s.file ? s.file.name : '';
    switch (s.phase) {
    case 'loading': return {text: 'Loading the tool...'};
    case 'ready': return s.notice || {text: 'Ready: choose a data file, or try the example.'};
    case 'reading': return {text: `Reading ${name} (${plural(s.file.size, 'byte')})...`};
    case 'read-fault': return {text: `${name} could not be read: see the message below.`, fault: true};
    case 'converting': return {text: 'Converting...'};
    case 'convert-fault': return {text: 'The conversion failed: see the message below.', fault: true};
    case 'stale': return {text: 'The choice changed: the result below is for the previous one. Convert again for this choice.', warning: true};
    case 'converted': {
      const n = s.result.warnings.length;
      const seconds = s.result.seconds.toFixed(2);
      return n === 0 ? {text: `Converted in ${seconds} s: the four files are ready to download below.`} :
        {text: `Converted in ${seconds} s despite ${plural(n, 'warning')} (listed below): the four files are ready to download below.`, warning: true};
    }
    default: { // read
      const n = s.read.warnings.length;
      const before = s.notice ? `${s.notice.text} ` : '';
      return n === 0 ? {text: `${before}${name} read. Choose populations and loci below, then convert.`, warning: !!s.notice} :
        {text: `${before}${name} read with ${plural(n, 'warning')}: see them below before converting.`, warning: true};
    }
    }
  }

  function render() {
    const s = state;
    document.body.dataset.state = s.phase;
    const status = status_of();
    if ($('status').textContent !== status.text)
      $('status').textContent = status.text;
    $('status').classList.toggle('fault', !!status.fault);
    $('status').classList.toggle('warning', !!status.warning);
    $('data-file').disabled = s.phase === 'loading';
    $('try-example').disabled = s.phase === 'loading';
    $('file-in-use').textContent = s.file ? `In use: ${s.file.name} (${plural(s.file.size, 'byte')})` : '';
    const read_ok = s.read !== null && s.read.fault === null;
    $('read-section').hidden = s.read === null || s.phase === 'reading';
    $('choose-section').hidden = !read_ok || s.phase === 'reading';
    $('result-section').hidden = s.result === null || !['converting', 'converted', 'stale', 'convert-fault'].includes(s.phase);
    $('result-stale').hidden = s.phase !== 'stale';
    $('result-section').classList.toggle('stale', s.phase === 'stale');
    for (const a of $('downloads').querySelectorAll('a')) {
      const on = s.phase === 'converted';
      if (on)
        a.href = a.dataset.url;
      else
        a.removeAttribute('href');
      a.setAttribute('aria-disabled', String(!on));
    }
    $('save-png').disabled = s.phase !== 'converted';
    $('save-svg').disabled = s.phase !== 'converted';
    // Kept focusable while busy, so that the focus stays on it after a run.
    $('convert').setAttribute('aria-disabled', String(busy() || !read_ok));
    const warned = read_ok && s.read.warnings.length > 0;
    $('convert').textContent = warned ? `Convert despite ${plural(s.read.warnings.length, 'warning')}` : 'Convert';
    $('progress').hidden = !busy();
    if (!busy())
      $('progress-text').textContent = '';
    $('cancel').hidden = !busy() || performance.now() - s.busy_since < cancel_after_ms;
  }

  // --- running the tool -----------------------------------------------------

  // Runs the tool; the answer, or null when the run was ended or a newer one began.
  async function run_tool(args, extra) {
    const task = ++state.task;
    state.busy_since = performance.now();
    const progress = $('progress');
    progress.removeAttribute('value');
    const timer = setTimeout(render, cancel_after_ms + 10);
    try {
      const answer = await worker_client.run(Object.assign({args, data_path: state.file.data_path,
                                                            heatmap_limits: heatmap.limits}, extra), (m) => {
        if (task !== state.task)
          return;
        if (m.read !== null) {
          progress.max = m.size;
          progress.value = m.read;
          document.body.dataset.progressShown = String(Number(document.body.dataset.progressShown || 0) + 1);
        }
        const lines = m.console.trim().split('\n');
        const seconds = ((performance.now() - state.busy_since) / 1000).toFixed(1);
        $('progress-text').textContent = `${seconds} s: ${lines[lines.length - 1]}`;
      });
      return task === state.task ? answer : null;
    } catch (error) {
      if (task !== state.task || error instanceof worker_client.Ended)
        return null;
      return {type: 'failed', failure: error.message, console: [], status: null};
    } finally {
      clearTimeout(timer);
    }
  }

  // --- 1. the data file ----------------------------------------------------

  async function choose_file(file, note = null) {
    if (!file || state.phase === 'loading')
      return;
    // A new file replaces the one in work, and whatever runs on it.
    ++state.task;
    if (busy())
      worker_client.end();
    state.read = null;
    state.result = null;
    if (file.size > state.file_limit) {
      state.file = null;
      state.phase = 'ready';
      state.notice = {text: `${file.name} is ${(file.size / 1e6).toLocaleString('en', {minimumFractionDigits: 1, maximumFractionDigits: 1})} MB: ` +
        `files above ${(state.file_limit / 1e6).toLocaleString('en')} MB are more than the page can read; ` +
        'use the command-line tool.', fault: true};
      render();
      return;
    }
    state.file = place_data(file.name, file.size);
    state.notice = note;
    state.phase = 'reading';
    render();
    const task = ++state.task;
    try {
      state.file.size = await worker_client.use_file(file);
    } catch (error) {
      if (task !== state.task)
        return;
      state.phase = 'ready';
      state.notice = {text: `The browser could not read ${file.name}: ${error.message}`, fault: true};
      state.file = null;
      render();
      return;
    }
    if (task === state.task)
      await read_file();
  }

  // The reading run, again whenever the missing scores' words change: all
  // populations and loci, the band counts to nothing, only the table that
  // the page reads back.
  async function read_file() {
    const missing = missing_words();
    if (missing.problem)
      return;
    const table = state.file.outputs.table;
    const args = with_data(['--all', ...missing_arguments(missing.words), '-o', '/dev/null', '--table', table]);
    const before = state.read;
    state.phase = 'reading';
    render();
    const answer = await run_tool(args, {outputs: [table], summarise: table});
    if (answer === null)
      return;
    show_read(args, missing.words, answer, before);
    const now = missing_words();
    if (!now.problem && now.words.join(' ') !== missing.words.join(' '))
      read_file(); // typed while the tool was reading
  }

  function show_read(args, words, answer, before) {
    document.body.dataset.exitStatus = String(answer.status);
    show_console($('read-console'), answer.console || []);
    $('read-command').textContent = command_line(args);
    const read = {args, missing: words, warnings: warnings_of(answer.console || []), fault: null};
    state.read = read;
    if (answer.type !== 'result' || answer.status !== 0 || answer.summary === null) {
      read.fault = fault_of(answer);
      show_message($('read-message'), Object.assign({fault: true}, read.fault));
      $('read-figures').textContent = '';
      $('read-pops').textContent = '';
      state.phase = 'read-fault';
      render();
      return;
    }
    Object.assign(read, what_was_read(answer));
    show_message($('read-message'), read.warnings.length === 0 ? null :
      {heading: `The tool read the file with ${plural(read.warnings.length, 'warning')}:`, lines: read.warnings});
    const entries = list_entries(read);
    show_figures(read);
    const keep = before && before.fault === null && same_pops(before.pops, read.pops);
    if (!keep) {
      pops.set(entries);
      $('loci-all').checked = true;
      $('loci-list').value = '';
    }
    show_split_note(read);
    $('loci-range').textContent = read.loci > 0 ? ` (this file: 1-${read.loci})` : ' (this file has none)';
    check_loci();
    state.phase = state.result !== null ? 'stale' : 'read';
    render();
  }

  const same_pops = (a, b) => a.length === b.length && a.every((p, i) => p.bytes === b[i].bytes && p.size === b[i].size);

  function what_was_read(answer) {
    const summary = answer.summary;
    const text = console_text(answer.console);
    const pops_read = summary.loci_count > 0 ? summary.pops : pops_of_summary(text);
    const individuals = pops_read.reduce((sum, p) => sum + p.size, 0);
    // Beyond ten populations the summary line ends its list with "...".
    const complete = summary.loci_count > 0 || !/^converted \d+ populations \(.*, \.\.\.\) and /m.test(text);
    return {pops: pops_read, loci: summary.loci_count, individuals, missing_scores: summary.missing, complete};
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
      return {bytes: csv.byte_string(new TextEncoder().encode(label)), label, size: Number(p.slice(blank + 1))};
    });
  }

  // One entry per label: a label in separate runs of lines is counted by the
  // tool from its first run only when populations are chosen.
  function list_entries(read) {
    const entries = [];
    const of_label = new Map();
    for (const p of read.pops) {
      const seen = of_label.get(p.bytes);
      if (seen) {
        ++seen.runs;
        continue;
      }
      const entry = {bytes: p.bytes, label: p.label, size: p.size, ticked: true, place: entries.length, runs: 1};
      of_label.set(p.bytes, entry);
      entries.push(entry);
    }
    read.split = entries.filter((e) => e.runs > 1);
    read.labels = entries.length;
    return entries;
  }

  function show_split_note(read) {
    const note = $('split-note');
    note.hidden = read.split.length === 0;
    if (read.split.length === 0)
      return;
    const first = read.split[0];
    note.textContent = `${plural(read.split.length, 'label')} of this file ${read.split.length === 1 ? 'is' : 'are'} in separate ` +
      `runs of lines (${read.split.map((e) => `${pop_list.shown_name(e)}: ${e.runs} runs`).join(', ')}). The tool counts ` +
      `only the first run of such a label (${pop_list.shown_name(first)}: ${plural(first.size, 'individual')}), so the ` +
      'list has one entry per label; sort the file so that each population\'s lines follow one another to count them all.';
  }

  function show_figures(read) {
    const warned = figures_warned(read.warnings);
    const figures = [
      // A label in separate runs is one population here, as in the list.
      ['individuals', read.individuals], ['populations', read.labels], ['loci', read.loci],
      ['missing scores', read.missing_scores],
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
      if (warned.has(name)) {
        div.className = 'warned';
        dt.textContent = `${name} (see the warnings)`;
      }
      div.append(dt, dd);
      list.appendChild(div);
    }
    const ol = $('read-pops');
    ol.textContent = '';
    for (const p of read.pops) {
      const li = document.createElement('li');
      const name = pop_list.shown_name(p);
      li.textContent = `${name}: ${plural(p.size, 'individual')}`;
      li.title = li.textContent;
      li.tabIndex = name.length > 30 ? 0 : -1;
      ol.appendChild(li);
    }
  }

  function missing_changed() {
    const missing = missing_words();
    $('missing-problem').textContent = missing.problem || '';
    if (missing.problem || state.file === null || busy() || state.read === null)
      return; // a run in progress reads the field again when it ends
    if (missing.words.join(' ') !== state.read.missing.join(' '))
      read_file();
  }

  // --- 2. the choice -------------------------------------------------------

  // The locus list in the tool's form (items between commas), or what is
  // wrong with it: numbers from 1 to the loci read, ranges that run forwards.
  function locus_list() {
    const text = $('loci-list').value.trim();
    if (text === '')
      return {problem: 'Type the locus numbers, or choose all loci.', empty: true};
    const items = text.split(/\s*,\s*|\s+/);
    const loci = state.read ? state.read.loci : 0;
    for (const item of items) {
      if (item === '')
        return {problem: 'An empty item: two commas follow one another, or the list starts or ends with one.'};
      const m = /^([0-9]+)(?:-([0-9]+))?$/.exec(item);
      if (!m)
        return {problem: `"${item}" is no locus number nor range (such as 10-12).`};
      const first = Number(m[1]);
      const last = m[2] === undefined ? first : Number(m[2]);
      if (first < 1 || last < 1)
        return {problem: `"${item}": locus numbers count from 1.`};
      if (first > last)
        return {problem: `The range ${item} runs backwards.`};
      if (last > loci)
        return {problem: `"${item}": this file has ${loci} ${loci === 1 ? 'locus' : 'loci'} (1-${loci}).`};
    }
    return {list: items.join(',')};
  }

  function check_loci() {
    const some = $('loci-some').checked;
    const loci = some ? locus_list() : {};
    $('loci-problem').textContent = some && loci.problem && !loci.empty ? loci.problem : '';
    $('loci-list').setAttribute('aria-invalid', String(!!(some && loci.problem && !loci.empty)));
    return loci;
  }

  function choice_arguments() {
    const args = [];
    const ticked = pops.ticked();
    if (ticked.length === 0)
      return {problem: 'Tick at least one population.'};
    const entries = pops.entries();
    const as_read = ticked.length === entries.length && entries.every((p, i) => p.place === i) && state.read.complete &&
                    state.read.split.length === 0;
    if (!as_read)
      for (const p of ticked)
        args.push('--pop', {bytes: p.bytes});
    if ($('loci-some').checked) {
      const loci = check_loci();
      if (loci.problem)
        return {problem: loci.problem, where: 'loci'};
      args.push('--loci', loci.list);
    }
    const filtered = check_filters();
    if (filtered.problem)
      return {problem: filtered.problem, where: 'filters'};
    return {args: (args.length > 0 ? args : ['--all']).concat(filtered.args)};
  }

  // The filters ticked, as the tool's options, or what is wrong with a value:
  // a share is a number from 0 to 1, a count a whole number.
  const filters = [
    ['filter-monomorphic', '--drop-monomorphic', null],
    ['filter-min-freq', '--min-band-freq', 'share'],
    ['filter-max-freq', '--max-band-freq', 'share'],
    ['filter-max-missing', '--max-missing', 'share'],
    ['filter-min-scored', '--min-scored', 'count'],
  ];

  function filter_arguments() {
    const args = [];
    for (const [id, option, kind] of filters) {
      if (!$(id).checked)
        continue;
      args.push(option);
      if (kind === null)
        continue;
      const value = $(`${id}-value`).value.trim();
      const what = $(id).labels[0].textContent;
      if (kind === 'share' && !(/^[01]?(\.[0-9]*)?$/.test(value) && /[0-9]/.test(value) && Number(value) <= 1))
        return {problem: `"${value}" for ${what}: a number from 0 to 1, such as 0.05, is needed.`};
      if (kind === 'count' && !/^[0-9]+$/.test(value))
        return {problem: `"${value}" for ${what}: a whole number, such as 1, is needed.`};
      args.push(value);
    }
    const low = $('filter-min-freq').checked && Number($('filter-min-freq-value').value);
    const high = $('filter-max-freq').checked && Number($('filter-max-freq-value').value);
    if (low !== false && high !== false && low > high)
      return {problem: `The lowest band frequency kept (${low}) is above the highest (${high}).`};
    return {args};
  }

  function check_filters() {
    const checked = filter_arguments();
    $('filter-problem').textContent = checked.problem || '';
    return checked;
  }

  // A change of the choice: a result shown is no longer the choice's.
  function choice_changed() {
    if (state.phase === 'converted')
      state.phase = 'stale';
    else if (state.phase === 'convert-fault')
      state.phase = 'read';
    render();
  }

  // --- 3. the conversion and its results -----------------------------------

  async function convert() {
    if (busy() || state.read === null || state.read.fault !== null)
      return;
    const choice = choice_arguments();
    if (choice.problem) {
      $(choice.where === 'loci' ? 'loci-problem' : choice.where === 'filters' ? 'filter-problem' : 'pop-announce').textContent =
        choice.problem;
      return;
    }
    const o = state.file.outputs;
    const args = with_data(choice.args.concat(missing_arguments(state.read.missing),
                                              ['-o', o.infile, '--bayescan', o.bayescan, '--table', o.table,
                                               '--locus-table', o.loci]));
    const before = state.phase;
    state.notice = null;
    state.phase = 'converting';
    state.result = state.result || {warnings: []};
    render();
    const started = performance.now();
    const answer = await run_tool(args, {outputs: Object.values(o), summarise: o.table});
    if (answer === null) {
      if (state.phase === 'converting') { // cancelled
        state.phase = before === 'converted' ? 'stale' : before;
        render();
      }
      return;
    }
    const seconds = (performance.now() - started) / 1000;
    show_result(args, answer, seconds);
    const now = missing_words();
    if (!now.problem && now.words.join(' ') !== state.read.missing.join(' '))
      read_file(); // typed while the tool was converting
  }

  function show_result(args, answer, seconds) {
    show_console($('result-console'), answer.console || []);
    $('result-command').textContent = command_line(args);
    $('result-command').dataset.args = JSON.stringify(args);
    document.body.dataset.lastRunSeconds = seconds.toFixed(3);
    document.body.dataset.exitStatus = String(answer.status);
    document.body.dataset.lastRunMemory = String(answer.memory);
    const result = {args, seconds, warnings: warnings_of(answer.console || []), fault: null};
    state.result = result;
    $('downloads').textContent = '';
    if (answer.type !== 'result' || answer.status !== 0) {
      result.fault = fault_of(answer);
      show_message($('result-message'), Object.assign({fault: true}, result.fault, {fix: null}));
      heatmap_view.show(null);
      state.phase = 'convert-fault';
      render();
      return;
    }
    show_message($('result-message'), result.warnings.length === 0 ? null :
      {heading: `Converted despite ${plural(result.warnings.length, 'warning')}:`, lines: result.warnings});
    show_downloads(answer.files);
    const model = heatmap.model_of(answer.summary, new Uint8Array(answer.files[state.file.outputs.table]));
    heatmap_view.show(model, `Band frequency: ${state.file.name}`, state.file.base);
    state.phase = 'converted';
    render();
  }

  function show_downloads(files) {
    for (const url of object_urls)
      URL.revokeObjectURL(url);
    object_urls = [];
    const o = state.file.outputs;
    const box = $('downloads');
    for (const [name, what] of [[o.infile, 'band counts, for fdist-family programs'],
                                [o.bayescan, 'input of BayeScan'], [o.table, 'table for R and spreadsheets'],
                                [o.loci, 'one row per locus: kept or left out, and why']]) {
      const a = document.createElement('a');
      const url = URL.createObjectURL(new Blob([files[name]], {type: 'application/octet-stream'}));
      object_urls.push(url);
      a.dataset.url = url;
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

  // --- wiring ---------------------------------------------------------------

  function dropped(event) {
    event.preventDefault();
    $('drop-zone').classList.remove('over');
    const files = event.dataTransfer ? [...event.dataTransfer.files] : [];
    if (files.length === 0)
      return;
    const note = files.length > 1 ? {text: `${files.length} files were dropped: the page took the first, ${files[0].name}.`,
                                     warning: true} : null;
    choose_file(files[0], note);
  }

  function wire() {
    pops = pop_list.create($('pop-list'), (text) => { $('pop-announce').textContent = text; }, choice_changed);
    $('data-file').addEventListener('change', (event) => {
      const file = event.target.files[0];
      // Cleared, so that the same file chosen again (mended in an editor) is read again.
      event.target.value = '';
      choose_file(file);
    });
    $('try-example').addEventListener('click', () => {
      const text = $('example-data').textContent.replace(/^\n/, '');
      choose_file(new File([text], 'example.txt', {type: 'text/plain'}));
    });
    // A file dropped anywhere on the page is taken, not opened by the browser in the page's place.
    window.addEventListener('dragover', (event) => {
      event.preventDefault();
      $('drop-zone').classList.add('over');
    });
    window.addEventListener('dragleave', (event) => {
      if (event.relatedTarget === null)
        $('drop-zone').classList.remove('over');
    });
    window.addEventListener('drop', dropped);
    $('pops-all').addEventListener('click', () => pops.tick_all(true));
    $('pops-none').addEventListener('click', () => pops.tick_all(false));
    $('pops-file-order').addEventListener('click', () => pops.file_order());
    $('loci-list').addEventListener('input', () => {
      $('loci-some').checked = true;
      check_loci();
      choice_changed();
    });
    $('loci-list').addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        convert();
      }
    });
    for (const [id, , kind] of filters) {
      $(id).addEventListener('change', () => {
        check_filters();
        choice_changed();
      });
      if (kind !== null)
        $(`${id}-value`).addEventListener('input', () => {
          $(id).checked = true;
          check_filters();
          choice_changed();
        });
    }
    for (const id of ['loci-all', 'loci-some'])
      $(id).addEventListener('change', () => {
        check_loci();
        choice_changed();
      });
    $('missing-tokens').addEventListener('input', () => {
      $('missing-problem').textContent = missing_words().problem || '';
    });
    $('missing-tokens').addEventListener('change', missing_changed);
    $('convert').addEventListener('click', convert);
    $('cancel').addEventListener('click', () => {
      ++state.task;
      worker_client.end();
      if (state.phase === 'reading' && state.read !== null && state.read.fault === null) {
        // Read again for new missing words: what was read before stays.
        state.phase = state.result ? 'stale' : 'read';
        state.notice = {text: 'Reading again cancelled: what is shown was read without the words typed since.'};
      } else if (state.phase === 'reading') {
        state.phase = 'ready';
        state.file = null;
        state.read = null;
        state.result = null;
        state.notice = {text: 'Reading cancelled: choose a data file.'};
      } else {
        if (state.result && !state.result.args)
          state.result = null; // no conversion before this one
        state.phase = state.result ? 'stale' : 'read';
      }
      render();
      $('convert').focus();
    });
    heatmap_view.wire();
    render();
    const text = atob($('module-base64').textContent.trim());
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i)
      bytes[i] = text.charCodeAt(i);
    worker_client.start(bytes).then(() => {
      state.phase = 'ready';
      render();
    }, (error) => {
      state.phase = 'ready';
      state.notice = {text: `This browser cannot run the tool: ${error.message}`, fault: true};
      render();
      document.body.dataset.state = 'worker-fault';
    });
  }

  wire();
  // For the page's tests, and only for them.
  window.bandcount_test = {
    heatmap_cells: () => heatmap_view.cells(),
    heatmap_svg: () => heatmap_view.svg(),
    colour: (frequency) => heatmap.colour(frequency),
    state: () => ({phase: state.phase, file: state.file && state.file.name, task: state.task}),
    set_file_limit: (bytes) => { state.file_limit = bytes; },
    set_platform: (platform) => { state.platform = platform; },
    command_line: (args) => command_line(args),
  };
  return {};
})();
