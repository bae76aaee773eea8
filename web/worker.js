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
// locus, the populations in the same order within each locus.
function summarise_table(bytes, most_columns, most_rows) {
  const n = bytes.length;
  // Labels that are no UTF-8 are shown as Windows' Western text (Latin-1).
  const utf8 = new TextDecoder('utf-8', {fatal: true});
  const western = new TextDecoder('windows-1252');
  const decode = (field) => {
    try {
      return utf8.decode(field);
    } catch {
      return western.decode(field);
    }
  };
  const field_end = (i) => {
    if (bytes[i] === 34) {
      for (++i; i < n; ++i) {
        if (bytes[i] === 34) {
          if (bytes[i + 1] !== 34)
            return i + 1;
          ++i;
        }
      }
      return n;
    }
    while (i < n && bytes[i] !== 44 && bytes[i] !== 10 && bytes[i] !== 13)
      ++i;
    return i;
  };
  const number = (start, end) => {
    let value = 0;
    for (let k = start; k < end; ++k)
      value = value * 10 + bytes[k] - 48;
    return value;
  };
  // A label as its bytes (one character per byte, as the page gives it back
  // to the tool) and as text to show.
  const label = (start, end) => {
    const field = bytes[start] === 34 ? bytes.subarray(start + 1, end - 1) : bytes.subarray(start, end);
    const quoted = bytes[start] === 34;
    const unquote = (text) => (quoted ? text.replace(/""/g, '"') : text);
    return {bytes: unquote(String.fromCharCode(...field)), label: unquote(decode(field))};
  };
  // One row: its fields' bounds, and the index after its line break.
  const bounds = new Int32Array(16);
  const read_row = (i) => {
    for (let f = 0; f < 8; ++f) {
      bounds[2 * f] = i;
      i = field_end(i);
      bounds[2 * f + 1] = i;
      ++i; // the comma, or the line break
    }
    if (bytes[i - 1] === 13 && bytes[i] === 10)
      ++i;
    return i;
  };
  const start = bytes.indexOf(10) + 1;
  let rows = 0;
  for (let k = start; k < n; ++k)
    rows += bytes[k] === 10 ? 1 : 0;
  const pops = [];
  for (let i = start; i < n;) {
    const next = read_row(i);
    if (number(bounds[0], bounds[1]) !== 1)
      break;
    pops.push(Object.assign(label(bounds[4], bounds[5]), {size: number(bounds[6], bounds[7])}));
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
    const next = read_row(i);
    const row_missing = number(bounds[12], bounds[13]);
    missing += row_missing;
    const pop = r % pops.length;
    const column = (r - pop) / pops.length;
    if (column < columns && pop < shown_rows) {
      if (pop === 0)
        shown.loci.push({position: column + 1, locus: number(bounds[2], bounds[3])});
      const c = pop * columns + column;
      const present = number(bounds[10], bounds[11]);
      shown.present[c] = present;
      shown.scored[c] = number(bounds[8], bounds[9]) + present;
      shown.missing[c] = row_missing;
      shown.line_start[c] = i;
    }
    i = next;
  }
  return {pops, loci_count, missing, shown};
}

// main() with the arguments as bytes: a string is written as UTF-8, {bytes}
// byte for byte (a population label as the data file has it, whatever its
// encoding). The tool ends with exit(), which ends the instance's run.
function call_main(module, args) {
  const encoder = new TextEncoder();
  const words = ['bandcount'].concat(args).map((a) =>
    (typeof a === 'string' ? encoder.encode(a) : Uint8Array.from(a.bytes, (c) => c.charCodeAt(0))));
  const argv = module.stackAlloc(4 * (words.length + 1));
  words.forEach((word, i) => {
    const at = module.stackAlloc(word.length + 1);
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
  const data_path = request.data_path;
  const folder = data_path.lastIndexOf('/');
  if (folder > 0)
    FS.mkdirTree(data_path.slice(0, folder));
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
    if (FS.analyzePath(name).exists) {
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
      compiled = await WebAssembly.compile(message.bytes);
      postMessage({type: 'ready'});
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
