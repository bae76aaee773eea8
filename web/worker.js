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

async function run_tool(request) {
  const started = performance.now();
  let status = null;
  const progress = (read) => postMessage({type: 'progress', id: request.id, read, size: data.bytes.length,
                                          console: recorder.text_so_far()});
  const recorder = console_recorder(() => progress(null));
  const module = await create_bandcount({
    thisProgram: 'bandcount',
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
    const returned = module.callMain(request.args);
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
  // exit(-1) is status 255 to a shell, as on Linux.
  if (status !== null)
    status &= 0xff;
  postMessage({type: 'result', id: request.id, status, failure, console: recorder.stretches(), files,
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
