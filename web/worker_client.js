// The page's side of the worker that runs the tool. Every request is a
// promise; it rejects when the worker dies or is ended (a run cancelled, a
// new file chosen while one is read), and the next request starts a fresh
// worker with the compiled module and the file in work.
'use strict';

const worker_client = (() => {
  let compiled = null; // WebAssembly.Module, compiled once on the page
  let worker = null;
  let next_id = 1;
  let file = null;     // the File in work, given to every fresh worker
  const waiting = new Map(); // id -> {resolve, reject, on_progress}

  class Ended extends Error {}

  function reject_all(error) {
    for (const entry of waiting.values())
      entry.reject(error);
    waiting.clear();
  }

  function spawn() {
    const source = document.getElementById('worker-source').textContent;
    worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
    worker.onerror = (event) => {
      event.preventDefault();
      const dead = worker;
      worker = null;
      dead.terminate();
      reject_all(new Error(`the page's worker stopped (${event.message || 'no reason given'})`));
    };
    worker.onmessage = (event) => {
      const m = event.data;
      const entry = waiting.get(m.id);
      if (entry === undefined)
        return;
      if (m.type === 'progress') {
        entry.on_progress(m);
        return;
      }
      waiting.delete(m.id);
      if (m.type === 'failed')
        entry.reject(new Error(m.message));
      else
        entry.resolve(m);
    };
    const ready = ask({type: 'module', module: compiled});
    return file === null ? ready : ready.then(() => ask({type: 'file', file}));
  }

  function ask(message, on_progress = () => {}) {
    const id = next_id++;
    return new Promise((resolve, reject) => {
      waiting.set(id, {resolve, reject, on_progress});
      worker.postMessage(Object.assign({id}, message));
    });
  }

  async function in_worker(message, on_progress) {
    if (worker === null)
      await spawn();
    return ask(message, on_progress);
  }

  // Compiles the module from the page's own bytes and starts the first worker.
  async function start(module_bytes) {
    compiled = await WebAssembly.compile(module_bytes);
    await spawn();
  }

  // Ends the worker and whatever it was doing: its requests reject with Ended.
  function end() {
    if (worker === null)
      return;
    worker.terminate();
    worker = null;
    reject_all(new Ended('ended'));
  }

  // The file every run reads from now on; resolves to its size.
  async function use_file(chosen) {
    file = chosen;
    return (await in_worker({type: 'file', file: chosen})).size;
  }

  function run(request, on_progress) {
    return in_worker(Object.assign({type: 'run'}, request), on_progress);
  }

  return {start, end, use_file, run, Ended};
})();
