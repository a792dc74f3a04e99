// focusctl panel against the simulator: its access rules over plain HTTP,
// then the page in headless Chromium. The simulator's traffic log is the
// witness that a refused request never reached the line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const { chromium } = createRequire(`${process.env.PANEL_NODE_MODULES}/`)('playwright-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'focus-panel-test-'));

// focusctl --sim [options] panel, until it prints its URL.
async function startPanel(name, simOptions) {
  const log = path.join(work, `${name}.log`);
  const child = spawn(process.env.FOCUSCTL, ['--sim', '--log', log, ...simOptions, 'panel'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  const url = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = output.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
      if (found) resolve(found[0]);
    });
    child.on('exit', (code) => reject(new Error(`focusctl panel left with ${code}: ${output}`)));
  });
  const { port, searchParams } = new URL(url);
  return { child, url, port: Number(port), token: searchParams.get('token'), log };
}

async function stopPanel(panel) {
  if (panel.child.exitCode !== null) return panel.child.exitCode;
  panel.child.kill('SIGTERM');
  const [code] = await once(panel.child, 'exit');
  return code;
}

// A request with exactly the headers given (Host included).
function request(panel, { method = 'GET', path: target = '/', headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const outgoing = http.request({ host: '127.0.0.1', port: panel.port, method, path: target,
      headers: { Host: `127.0.0.1:${panel.port}`, ...headers } }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, text }));
    });
    outgoing.on('error', reject);
    if (body !== undefined) outgoing.write(body);
    outgoing.end();
  });
}

const bearer = (panel) => ({ Authorization: `Bearer ${panel.token}` });
const jsonType = { 'Content-Type': 'application/json' };
const frameSent = (panel) => fs.readFileSync(panel.log, 'utf8').split('\n').filter((line) => line.includes('host->dev'));

function callBody(name, args) {
  return JSON.stringify(args === undefined ? { name } : { name, args });
}

let stream;  // --rate 200: the stream, most checks
let failing; // --fail-code 7: a second panel on this machine
let browser;

before(async () => {
  [stream, failing] = await Promise.all([startPanel('stream', ['--rate', '200']),
    startPanel('failing', ['--fail-code', '7'])]);
});

after(async () => {
  await browser?.close();
  // Ctrl-C (here SIGTERM) closes the device and the server: focusctl leaves with 0.
  const codes = await Promise.all([stream, failing].filter(Boolean).map(stopPanel));
  fs.rmSync(work, { recursive: true, force: true });
  assert.deepEqual(codes, codes.map(() => 0));
});

test('a request without the token, or with another panel\'s cookie, is refused', async () => {
  const first = await request(failing, { path: `/?token=${failing.token}` });
  const otherCookie = first.headers['set-cookie'][0].split(';')[0];
  assert.match(otherCookie, new RegExp(`^focus_panel_${failing.port}=`));
  const cases = [
    { what: 'page, no token', path: '/' },
    { what: 'API, no token', path: '/api/commands' },
    { what: 'events, no token', path: '/api/events' },
    { what: 'wrong token in the query', path: `/?token=${stream.token.replace(/.$/, (c) => (c === '0' ? '1' : '0'))}` },
    { what: 'another panel\'s cookie', path: '/api/commands', headers: { Cookie: otherCookie } },
    { what: 'this token under another panel\'s cookie name', path: '/api/commands',
      headers: { Cookie: `focus_panel_${failing.port}=${stream.token}` } },
    { what: 'a token as a bare Authorization', path: '/api/commands', headers: { Authorization: stream.token } },
    { what: 'a call with another panel\'s cookie', method: 'POST', path: '/api/call',
      headers: { Cookie: otherCookie, ...jsonType }, body: callBody('laser-off') },
  ];
  for (const c of cases) {
    const answer = await request(stream, c);
    assert.equal(answer.status, 403, c.what);
    assert.ok(JSON.parse(answer.text).error, c.what);
  }
  // The right one of each kind passes: the cookie that the query's token
  // sets, and the Bearer header.
  const page = await request(stream, { path: `/?token=${stream.token}` });
  assert.equal(page.status, 200);
  const cookie = page.headers['set-cookie'][0];
  assert.match(cookie, new RegExp(`^focus_panel_${stream.port}=${stream.token}; .*HttpOnly`));
  assert.match(cookie, /SameSite=Strict/);
  assert.equal((await request(stream, { path: '/api/commands', headers: { Cookie: cookie.split(';')[0] } })).status, 200);
  assert.equal((await request(stream, { path: '/api/commands', headers: bearer(stream) })).status, 200);
  assert.equal(frameSent(stream).length, 0);
});

test('requests for other host names, from other origins or not JSON are refused before the device', async () => {
  const cases = [
    { what: 'DNS rebinding: a foreign name', status: 403, headers: { Host: `attacker.example:${stream.port}` } },
    { what: 'the right address, another port', status: 403, headers: { Host: `127.0.0.1:${stream.port + 1}` } },
    { what: 'no port', status: 403, headers: { Host: 'localhost' } },
    { what: 'foreign origin', status: 403, headers: { Origin: 'http://attacker.example' } },
    { what: 'opaque origin', status: 403, headers: { Origin: 'null' } },
    { what: 'the origin of another port', status: 403, headers: { Origin: `http://127.0.0.1:${failing.port}` } },
    { what: 'a form post', status: 400, type: 'application/x-www-form-urlencoded' },
    { what: 'plain text', status: 400, type: 'text/plain' },
    { what: 'no content type', status: 400, type: null },
  ];
  for (const c of cases) {
    const type = c.type === undefined ? jsonType : c.type === null ? {} : { 'Content-Type': c.type };
    const answer = await request(stream, { method: 'POST', path: '/api/call',
      headers: { ...bearer(stream), ...type, ...c.headers }, body: callBody('laser-on', [50]) });
    assert.equal(answer.status, c.status, c.what);
    assert.equal(answer.headers['access-control-allow-origin'], undefined, c.what);
  }
  for (const host of ['localhost', '[::1]']) {
    const answer = await request(stream, { path: '/api/commands', headers: { ...bearer(stream), Host: `${host}:${stream.port}` } });
    assert.equal(answer.status, 200, host);
  }
  assert.deepEqual(frameSent(stream), []);
});

test('GET /api/commands lists every command of the table with its arguments\' ranges', async () => {
  const table = [...fs.readFileSync(process.env.COMMAND_TABLE, 'utf8').matchAll(/\{0x([0-9A-F]{2}), "([a-z-]+)"/g)]
    .map((row) => ({ code: parseInt(row[1], 16), name: row[2] }));
  assert.ok(table.length >= 19);
  const answer = JSON.parse((await request(stream, { path: '/api/commands', headers: bearer(stream) })).text);
  assert.equal(answer.device, 'simulator');
  assert.deepEqual(answer.commands.filter((c) => c.code !== null).map(({ code, name }) => ({ code, name })), table);
  const args = Object.fromEntries(answer.commands.map((c) => [c.name, c.args.map((a) => `${a.name} ${a.min}-${a.max}`)]));
  assert.deepEqual(args['laser-power'], ['N 0-255']);
  assert.deepEqual(args['calib-move'], ['X 0-255', 'Y 0-65535']);
  assert.deepEqual(args['sync-time-set'], ['W1 0-65535', 'W2 0-65535', 'W3 0-65535', 'W4 0-65535']);
  assert.deepEqual(args['single-focus'], ['timeout_ms 0-4294967295']);
});

test('a call out of range or not a device command is refused with nothing on the line; a good one runs', async () => {
  const refused = [
    ['laser-power', [256]], ['laser-on', [-1]], ['laser-on', [1.5]], ['laser-on', ['80']], ['calib-move', [0, 65536]],
    ['lift-control', []], ['laser-off', [1]], ['single-focus', [4294967296]], ['demo', []], ['ports', []],
    ['monitor', []], ['init', []], ['no-such-command', []],
  ];
  for (const [name, args] of refused) {
    const answer = await request(stream, { method: 'POST', path: '/api/call', headers: { ...bearer(stream), ...jsonType },
      body: callBody(name, args) });
    assert.equal(answer.status, 400, `${name} ${JSON.stringify(args)}`);
  }
  assert.equal((await request(stream, { method: 'POST', path: '/api/call', headers: { ...bearer(stream), ...jsonType },
    body: '{"name": "laser-on", ' })).status, 400);
  assert.deepEqual(frameSent(stream), []);

  const answer = await request(stream, { method: 'POST', path: '/api/call', headers: { ...bearer(stream), ...jsonType },
    body: callBody('laser-power', [255]) });
  assert.equal(answer.status, 200);
  const outcome = JSON.parse(answer.text);
  assert.equal(outcome.status_name, 'FOCUS_OK');
  assert.equal(outcome.call, 'focus_laser_power(255)');
  assert.equal(frameSent(stream).length, 1);
  assert.match(frameSent(stream)[0], /laser-power \(A8\) 01 FF/);
});

test('calls from many clients at once, over a running stream, run one at a time on the one connection', async () => {
  const post = (name, args) => request(stream, { method: 'POST', path: '/api/call',
    headers: { ...bearer(stream), ...jsonType }, body: callBody(name, args) });
  assert.equal(JSON.parse((await post('continuous-focus')).text).status_name, 'FOCUS_OK');
  const calls = [['sys-info'], ['laser-on', [10]], ['single-range'], ['laser-power', [20]], ['lift-control', [30]],
    ['sys-info'], ['laser-off'], ['calib-move', [1, 2]], ['single-range'], ['fixed-cycle', [3, 4]],
    ['sys-info']];
  const answers = await Promise.all(calls.map(([name, args]) => post(name, args)));
  const outcomes = answers.map((answer) => JSON.parse(answer.text));
  assert.deepEqual(outcomes.map((o) => `${o.command} ${o.status_name}`), calls.map(([name]) => `${name} FOCUS_OK`));
  for (const [i, o] of outcomes.entries()) {
    if (calls[i][0] === 'sys-info') assert.equal(Object.keys(o.info).length, 11);
    if (calls[i][0] === 'single-range') assert.equal(o.result.kind, 3);
  }
});

test('the page in Chromium: calls, refusals, the live stream, single focus and the device code', async () => {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const external = [];
  context.on('request', (r) => { if (!r.url().startsWith(`http://127.0.0.1:`)) external.push(r.url()); });
  const scriptErrors = [];
  context.on('page', (opened) => opened.on('pageerror', (error) => scriptErrors.push(error.message)));
  const page = await context.newPage();
  await page.goto(stream.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForSelector('#link.up');
  assert.match(await page.textContent('#device'), /SIMULATOR/);

  await page.click('button[data-command="laser-off"]');
  await page.waitForSelector('#outcomes tbody tr:has-text("focus_laser_off()") :text("FOCUS_OK")');

  const linesBefore = frameSent(stream).length;
  await page.fill('.command[data-command="laser-power"] input[type=number]', '300');
  await page.click('button[data-command="laser-power"]');
  await page.waitForSelector('#outcomes tbody tr:has-text("REFUSED (400)")');
  assert.match(await page.textContent('#outcomes tbody tr:first-child'), /from 0 to 255/);
  assert.equal(frameSent(stream).length, linesBefore);

  await page.click('button[data-command="continuous-range"]');
  await page.waitForFunction(() => Number(document.querySelector('#chart').dataset.points) >= 100, null,
    { timeout: 2000 });
  assert.match(await page.textContent('#stream-state'), /running \(continuous-range\)/);
  await page.waitForSelector('#traffic tbody tr:has-text("range result")');

  // Single focus ends the stream (the device's next command) and shows its value.
  await page.fill('#single-limit', '3000');
  await page.click('#single-run');
  await page.waitForSelector('#single-outcome:has-text("FOCUS_OK")');
  assert.match(await page.textContent('#single-outcome'), /value \d+/);
  assert.match(await page.textContent('#stream-state'), /stopped/);
  await page.click('#sys-info-run');
  await page.waitForSelector('#sys-info td:text-is("info11")');
  await page.screenshot({ path: process.env.PANEL_SCREENSHOT });

  // The panel with --fail-code 7, in the same browser: its own cookie.
  const other = await context.newPage();
  await other.goto(failing.url);
  await other.waitForSelector('body[data-ready="true"]');
  await other.waitForSelector('#link.up');
  await other.click('#single-run');
  await other.waitForSelector('#single-outcome:has-text("FOCUS_ERR_DEVICE")');
  assert.match(await other.textContent('#single-outcome'), /device code 7/);
  assert.match(await other.textContent('#outcomes tbody tr:first-child'), /FOCUS_ERR_DEVICE.*7/);
  assert.deepEqual(external, []);
  assert.deepEqual(scriptErrors, []);
});
