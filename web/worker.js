// The page's worker: runs the tool (create_bandcount, Emscripten's factory
// above this script) on the chosen data file, as the command line would, and
// hands back its console text and the files it wrote. The tool ends every run
// with exit(), so each run gets an instance of its own; the compiled module
// is shared by all of them.
'use strict';

let compiled = null; // WebAssembly.Module
let data = null;     // {name, bytes}: the chosen file, kept for every run on it

const run_folder = '/run';
const progress_interval_ms = 100;

// The console as a terminal would show it: the bytes of both streams in the
// order the tool wrote them, cut into stretches of one stream each.
function console_recorder(on_line) {
  const stretches = [];
  let stream = 0;
  let bytes = [];
  const close_stretch = () => {
    if (bytes.length > 0)
      stretches.push({stream, text: new TextDecoder().decode(new Uint8Array(bytes))});
    bytes = [];
  };
  return {
    put(to, byte) {
      if (to !== stream) {
        close_stretch();
        stream = to;
      }
      bytes.push(byte & 0xff);
      if (byte === 10)
        on_line();
    },
    stretches() {
      close_stretch();
      return stretches;
    },
    text_so_far() {
      const parts = stretches.map((s) => s.text);
      parts.push(new TextDecoder().decode(new Uint8Array(bytes)));
      return parts.join('');
    },
  };
}

// Tells the page how far the tool has read the data file, at most every
// progress_interval_ms.
function watch_reads(FS, path, report) {
  const node = FS.lookupPath(path).node;
  const plain = node.stream_ops;
  let last = 0;
  node.stream_ops = Object.assign({}, plain, {
    read(stream, buffer, offset, length, position) {
      const count = plain.read(stream, buffer, offset, length, position);
      const now = performance.now();
      if (now - last >= progress_interval_ms) {
        last = now;
        report(position + count);
      }
      return count;
    },
  });
}

// The tool's CSV table, summed up here so that the page's own thread never
// holds the rows of a large table: the populations (label, size) from the
// first locus's rows, the number of loci, the missing scores in all, and for
// the cells the heatmap can show (the first loci and populations) their
// counts and where their row starts in the table. The rows come locus by
// locus, the populations in the same order within each locus. Columns are
// found by their names.
function summarise_table(bytes, most_columns, most_rows) {
  const n = bytes.length;
  const {names, body: start} = csv.header(bytes);
  const fields = names.length;
  const at = (name) => names.indexOf(name);
  const column = {locus: at('locus'), marker: at('marker'), population: at('population'),
                  individuals: at('individuals'), absent: at('absent'), present: at('present'), missing: at('missing')};
  const bounds = new Int32Array(2 * fields);
  const value = (name) => csv.number(bytes, bounds[2 * column[name]], bounds[2 * column[name] + 1]);
  const text = (name) => csv.field(bytes, bounds[2 * column[name]], bounds[2 * column[name] + 1]);
  let rows = 0;
  for (let k = start; k < n; ++k)
    rows += bytes[k] === 10 ? 1 : 0;
  const pops = [];
  for (let i = start; i < n;) {
    const next = csv.read_row(bytes, i, bounds, fields);
    const position_field = csv.number(bytes, bounds[0], bounds[1]);
    if (position_field !== 1)
      break;
    const label = text('population');
    pops.push({bytes: label.bytes, label: label.text, size: value('individuals')});
    i = next;
  }
  const loci_count = pops.length > 0 ? rows / pops.length : 0;
  const columns = Math.min(loci_count, most_columns);
  const shown_rows = Math.min(pops.length, most_rows);
  const cells = shown_rows * columns;
  const shown = {loci: [], present: new Int32Array(cells), scored: new Int32Array(cells),
                 missing: new Int32Array(cells), line_start: new Int32Array(cells)};
  let missing = 0;
  for (let r = 0, i = start; r < rows; ++r) {
    const next = csv.read_row(bytes, i, bounds, fields);
    const row_missing = value('missing');
    missing += row_missing;
    const pop = r % pops.length;
    const place = (r - pop) / pops.length;
    if (place < columns && pop < shown_rows) {
      if (pop === 0)
        shown.loci.push({position: place + 1, locus: value('locus'),
                         marker: column.marker >= 0 ? text('marker').text : ''});
      const c = pop * columns + place;
      const present = value('present');
      shown.present[c] = present;
      shown.scored[c] = value('absent') + present;
      shown.missing[c] = row_missing;
      shown.line_start[c] = i;
    }
    i = next;
  }
  return {pops, loci_count, missing, shown, fields};
}

// main() with the arguments as bytes: a string is written as UTF-8, {bytes}
// byte for byte (a population label as the data file has it, whatever its
// encoding). The tool ends with exit(), which ends the instance's run.
function call_main(module, args) {
  const encoder = new TextEncoder();
  const words = ['bandcount'].concat(args).map((a) =>
    (typeof a === 'string' ? encoder.encode(a) : Uint8Array.from(a.bytes, (c) => c.charCodeAt(0))));
  // On the heap, not the stack: a label of some hundred kilobytes is an
  // argument too, and the stack is small.
  const argv = module._malloc(4 * (words.length + 1));
  words.forEach((word, i) => {
    const at = module._malloc(word.length + 1);
    module.HEAPU8.set(word, at);
    module.HEAPU8[at + word.length] = 0;
    module.HEAP32[(argv >> 2) + i] = at;
  });
  module.HEAP32[(argv >> 2) + words.length] = 0;
  try {
    return module._main(words.length, argv);
  } catch (error) {
    if (error && error.name === 'ExitStatus')
      return error.status;
    throw error;
  }
}

async function run_tool(request) {
  const started = performance.now();
  let status = null;
  const progress = (read) => postMessage({type: 'progress', id: request.id, read, size: data.bytes.length,
                                          console: recorder.text_so_far()});
  const recorder = console_recorder(() => progress(null));
  const module = await create_bandcount({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
      return {};
    },
    stdin: () => null,
    stdout: (byte) => recorder.put(1, byte),
    stderr: (byte) => recorder.put(2, byte),
    onExit: (code) => { status = code; },
  });
  const FS = module.FS;
  FS.mkdir(run_folder);
  FS.chdir(run_folder);
  // A data file named as an output lies in a folder of the run's own.
  const data_path = request.data_path;
  const folder = data_path.lastIndexOf('/');
  if (folder > 0)
    FS.mkdirTree(`${run_folder}/${data_path.slice(0, folder)}`);
  // The instance reads the bytes where they are: no copy into its memory.
  FS.writeFile(data_path, data.bytes, {canOwn: true});
  watch_reads(FS, data_path, progress);
  let failure = null;
  try {
    const returned = call_main(module, request.args);
    if (status === null)
      status = returned;
  } catch (error) {
    failure = String(error && error.message ? error.message : error);
  }
  const files = {};
  const transfer = [];
  for (const name of request.outputs) {
    if (!name.startsWith('/dev/') && FS.analyzePath(name).exists) {
      const bytes = FS.readFile(name);
      files[name] = bytes.buffer;
      transfer.push(bytes.buffer);
    } else {
      files[name] = null;
    }
  }
  let summary = null;
  if (request.summarise && files[request.summarise] !== null && status === 0) {
    const limits = request.heatmap_limits;
    summary = summarise_table(new Uint8Array(files[request.summarise]), limits.columns, limits.rows);
    const s = summary.shown;
    transfer.push(s.present.buffer, s.scored.buffer, s.missing.buffer, s.line_start.buffer);
  }
  // exit(-1) is status 255 to a shell, as on Linux.
  if (status !== null)
    status &= 0xff;
  const memory = module.HEAP8 ? module.HEAP8.buffer.byteLength : null; // the instance's memory at its end
  postMessage({type: 'result', id: request.id, status, failure, console: recorder.stretches(), files, summary, memory,
               seconds: (performance.now() - started) / 1000}, transfer);
}

onmessage = async (event) => {
  const message = event.data;
  try {
    if (message.type === 'module') {
      compiled = message.module instanceof WebAssembly.Module ? message.module : await WebAssembly.compile(message.bytes);
      postMessage({type: 'ready', id: message.id});
    } else if (message.type === 'file') {
      data = null;
      data = {name: message.file.name, bytes: new Uint8Array(await message.file.arrayBuffer())};
      postMessage({type: 'file', id: message.id, size: data.bytes.length});
    } else if (message.type === 'run') {
      await run_tool(message);
    }
  } catch (error) {
    postMessage({type: 'failed', id: message.id, message: String(error && error.message ? error.message : error)});
  }
};
