// What the page's tests share: Chromium started headless, the page opened
// from the disk with every request watched, files uploaded, downloads caught,
// and the native tool run on the same data with the same options.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';

// Chromium refuses to start as root with its sandbox on; users are not root.
export async function start_browser() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-default-apps'];
  if (process.getuid?.() === 0)
    args.push('--no-sandbox');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'bandcount-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.BANDCOUNT_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
    userDataDir: profile,
  });
  browser.on('disconnected', () => {
    try {
      fs.rmSync(profile, {recursive: true, force: true, maxRetries: 10, retryDelay: 100});
    } catch {
      // Chromium's last writes into its profile may outlive the connection; it is a temporary folder.
    }
  });
  return browser;
}

// Opens the page from its file; every request is intercepted and only the
// page itself, data: and blob: URLs pass. The worker's requests are watched
// through its own session. Returns the page and the list of refused URLs.
export async function open_page(browser, page_file, downloads, served_at = null) {
  const page = await browser.newPage();
  const url = served_at || pathToFileURL(page_file).href;
  const refused = [];
  const errors = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const u = request.url();
    if (u === url || u.startsWith('data:') || u.startsWith('blob:')) {
      request.continue();
    } else {
      refused.push(u);
      request.abort();
    }
  });
  page.on('workercreated', (worker) => {
    const session = worker.client;
    session.on('Network.requestWillBeSent', (event) => {
      const u = event.request.url;
      if (!u.startsWith('data:') && !u.startsWith('blob:'))
        refused.push(`${u} (from the worker)`);
    });
    session.send('Network.enable').catch(() => {});
    // A request that the page's security policy stops is told only in the log.
    session.on('Log.entryAdded', ({entry}) => {
      if (entry.level === 'error')
        errors.push(`${entry.text} (in the worker)`);
    });
    session.send('Log.enable').catch(() => {});
  });
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error')
      errors.push(message.text());
  });
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === 'ready', {timeout: 20000});
  return {page, refused, errors, session};
}

export async function set_downloads(session, folder) {
  fs.mkdirSync(folder, {recursive: true});
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
}

// Waits for a downloaded file to be complete and returns its bytes.
export async function downloaded(folder, name, timeout_ms = 20000) {
  const file = path.join(folder, name);
  const until = Date.now() + timeout_ms;
  while (Date.now() < until) {
    if (fs.existsSync(file) && !fs.existsSync(`${file}.crdownload`))
      return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no download ${name} in ${folder}`);
}

export async function wait_state(page, states, timeout = 60000) {
  await page.waitForFunction((wanted) => wanted.includes(document.body.dataset.state), {timeout}, states);
  return page.evaluate(() => ({state: document.body.dataset.state, status: Number(document.body.dataset.exitStatus)}));
}

// The console as the page shows it: the stretches of each stream.
export async function page_console(page, id) {
  return page.$eval(`#${id}`, (pre) => [...pre.querySelectorAll('span')].map((span) =>
    ({stream: span.classList.contains('stderr') ? 2 : 1, text: span.textContent})));
}

// The native tool in a directory of its own holding the data file: standard
// output and standard error apart, then both into one pipe as a console
// shows them, and the files it wrote.
// An argument is a string (given as UTF-8) or {bytes} (one character a byte):
// Python starts the tool, as Node.js passes only UTF-8 arguments.
const exec_bytes = 'import os, sys\n' +
  'if sys.argv[1] == "merged": os.dup2(1, 2)\n' +
  'words = [bytes.fromhex(word) for word in sys.argv[2:]]\n' +
  'os.execv(words[0], words)\n';

// data_name may name a folder too (data/infile): the data file is put there.
export function run_native(tool, data_file, data_name, args, outputs) {
  const hex = [tool, ...args].map((a) =>
    (typeof a === 'string' ? Buffer.from(a, 'utf8') : Buffer.from(a.bytes, 'latin1')).toString('hex'));
  const run = (merged) => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bandcount-native-'));
    fs.mkdirSync(path.dirname(path.join(folder, data_name)), {recursive: true});
    fs.copyFileSync(data_file, path.join(folder, data_name));
    const result = spawnSync('python3', ['-c', exec_bytes, merged ? 'merged' : 'apart', ...hex],
                             {cwd: folder, stdio: ['ignore', 'pipe', 'pipe']});
    const files = {};
    for (const name of outputs) {
      const file = path.join(folder, name);
      files[name] = fs.existsSync(file) ? fs.readFileSync(file) : null;
    }
    fs.rmSync(folder, {recursive: true, force: true});
    return {status: result.status, stdout: result.stdout.toString('utf8'), stderr: result.stderr.toString('utf8'), files};
  };
  const apart = run(false);
  apart.console = run(true).stdout;
  return apart;
}

// The page from a static web server on the loopback, as a host would serve it.
export async function serve_page(page_file) {
  const server = http.createServer((request, response) => {
    if (request.url === '/bandcount.html') {
      response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
      response.end(fs.readFileSync(page_file));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {server, url: `http://127.0.0.1:${server.address().port}/bandcount.html`};
}
